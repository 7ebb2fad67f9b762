#pragma once
// One offscreen Qt application for the kit's tests (fonts and widgets need it),
// made on first use on the test's main thread and kept for the process.

#include <Testing/OffscreenApplication.h>

#include <QApplication>

namespace appkit::testing {

inline void ensureApplication()
{
    testing_support::ensureOffscreenApplication<QApplication>("VantorAppKitTests");
}

}  // namespace appkit::testing
