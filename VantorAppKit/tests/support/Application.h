#pragma once
// One offscreen Qt application for the kit's tests (fonts and widgets need it),
// made on first use on the test's main thread and kept for the process.

#include <cstdlib>

#include <QApplication>

namespace appkit::testing {

inline void ensureApplication()
{
    if (QApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "VantorAppKitTests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace appkit::testing
