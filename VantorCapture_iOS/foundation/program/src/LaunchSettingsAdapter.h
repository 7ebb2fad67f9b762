#pragma once
// The settings the application delegate reads and writes, over the app's
// settings tree.

#include <App/Lifecycle/AppDelegate.h>

#include <memory>

namespace app {

std::shared_ptr<LaunchSettings> makeLaunchSettings();

}  // namespace app
