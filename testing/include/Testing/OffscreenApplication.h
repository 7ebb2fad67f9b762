#pragma once
// One Qt application on the offscreen platform for a test program (fonts, text and
// widgets need one), made on first use on the test's main thread and kept for the
// process. `App` is QGuiApplication or QApplication.

#include <cstdlib>
#include <string>

namespace testing_support {

template<typename App>
void ensureOffscreenApplication(const char *programName)
{
    if (App::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string name = programName;
    static int argc = 1;
    static char *argv[] = {name.data(), nullptr};
    new App(argc, argv);
}

}  // namespace testing_support
