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

// The Qt application of a test program whose main makes it (`App(argc, argv)`), kept
// for the process like the one above, and its argc with it (Qt's arguments removed, as
// the application's constructor leaves them). Destroyed on return from main, it would
// end Qt's pool's threads while the program exits: their thread data, whose last
// reference the ending threads hold, can meet the leak check at exit.
template<typename App>
void keepApplication(int &argc, char **argv)
{
    static int kept = argc;
    new App(kept, argv);
    argc = kept;
}

}  // namespace testing_support
