#pragma once
// What the tests that start the real program share: a home folder of its own for
// each run (runtime, data, settings and cache folders) and the environment that
// points the program at it.

#include <Testing/ShortFolder.h>
#include <Testing/VirtualDisplay.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace program_test {

// A virtual X display of its own (-wr: a white root window, so that the app's black
// window stands out). Its display name, empty when Xvfb is missing or did not start.
inline QString startXvfb(QProcess &xvfb)
{
    return testing_support::startVirtualDisplay(xvfb, {"-screen", "0", "1024x768x24", "-wr", "-nolisten", "tcp"});
}

// A display startXvfb gave, as a test finds it: started anew in `xvfb` when it stopped
// answering since (its server gone); empty stays empty.
inline QString answeringXvfb(QProcess &xvfb, const QString &display)
{
    return display.isEmpty() || testing_support::displayAnswers(display) ? display : startXvfb(xvfb);
}

inline std::vector<std::string> readLines(const std::filesystem::path &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The program's socket in a home made by makeHome.
inline std::filesystem::path socketIn(const std::filesystem::path &home)
{
    return home / "run" / "com.vantor.capture.sock";
}

// A new folder for a home whose socket path fits a local socket (see socketIn).
inline std::filesystem::path makeShortHomeFolder(const std::string &prefix)
{
    return testing_support::makeShortFolder(prefix, socketIn("").native().size());
}

// An empty home with the folders the program uses ("run" private to the user).
inline void makeHome(const std::filesystem::path &home)
{
    std::filesystem::remove_all(home);
    for (const char *sub : {"run", "data", "config", "xdgdata", "cache"})
        std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

// The system's environment with every folder of the program in `home`, as the
// program's default phone.
inline QProcessEnvironment environmentIn(const std::filesystem::path &home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    const auto in = [&](const char *sub) { return QString::fromStdString((home / sub).string()); };
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_RUNTIME_DIR", in("run"));
    env.insert("XDG_CONFIG_HOME", in("config"));
    env.insert("XDG_DATA_HOME", in("xdgdata"));
    env.insert("XDG_CACHE_HOME", in("cache"));
    env.insert("VANTOR_DATA_DIR", in("data"));
    env.remove("VANTOR_DEVICE_MODEL");
    // Leaks are checked; the strict string checks are not: the X keyboard library
    // duplicates a string out of a reply that is not terminated.
    env.insert("ASAN_OPTIONS", "detect_leaks=1");
    return env;
}

// environmentIn(home) on Qt's offscreen platform, with the simulated camera and
// microphone and the photo library in home/pictures.
inline QProcessEnvironment offscreenEnvironmentIn(const std::filesystem::path &home)
{
    auto env = environmentIn(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("VANTOR_PHOTOS_LIBRARY", QString::fromStdString((home / "pictures").string()));
    env.remove("VANTOR_CAPTURE_BACKEND");
    env.remove("VANTOR_AUDIO_BACKEND");
    return env;
}

}  // namespace program_test
