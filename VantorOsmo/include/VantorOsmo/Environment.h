#pragma once
// What the link needs of its host program: the standard settings suite, where the
// remembered gimbals are kept.
//
// Thread rules: every function may be called from any thread.

#include <Platform/Defaults/Suite.h>

#include <memory>

namespace osmo {

// The standard settings suite ("com.vantor.capture" in the app group's container, or
// the one set; tests set a MemorySuite or a FileSuite of their own). null restores
// the default.
void setStandardDefaults(std::shared_ptr<platform::defaults::Suite> suite);
std::shared_ptr<platform::defaults::Suite> standardDefaults();

}  // namespace osmo
