// The app installed as a desktop program into a prefix of the test's own, and links
// opened with xdg-open as a widget or another program opens them: xdg-utils finds
// the entry by its scheme and starts its Exec line, which hands the link to the
// running app or starts it. The app runs under Xvfb (xdg-open wants a display). The
// prefix's bin is not on PATH, as for a user who never added it: the entry names the
// program by its path, and the installed intent and widget hosts start the program
// beside them.

#include "ProgramTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Ran {
    int exitCode = -1;
    std::string out, err;
};

class DesktopEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "AppDesktopEntryTests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication application(argc, argv);
        xvfb_ = new QProcess;
        display_ = program_test::startXvfb(*xvfb_);
    }
    static void TearDownTestSuite()
    {
        if (xvfb_) {
            xvfb_->terminate();
            xvfb_->waitForFinished(5000);
            delete xvfb_;
            xvfb_ = nullptr;
        }
    }
    void SetUp() override
    {
        for (const char *tool : {"xdg-open", "xdg-mime", "desktop-file-validate", "update-desktop-database", "jq"})
            if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        display_ = program_test::answeringXvfb(*xvfb_, display_);
        if (display_.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it) or did not start";
        home_ = program_test::makeShortHomeFolder("vd");
        ASSERT_FALSE(home_.empty());
        program_test::makeHome(home_);
        prefix_ = home_ / "local";
        env_ = program_test::offscreenEnvironmentIn(home_);
        env_.insert("DISPLAY", display_);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        // The entry is found where the user's own entries live; the prefix's bin is
        // not on PATH.
        env_.insert("XDG_DATA_HOME", QString::fromStdString((prefix_ / "share").string()));
        env_.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        env_.remove("BROWSER");
        env_.remove("XDG_CURRENT_DESKTOP");
        env_.remove("DESKTOP_SESSION");
        Ran installed = run(QString(VANTOR_SOURCE_DIR) + "/scripts/install-desktop.sh",
                            {QString::fromStdString(prefix_.string())}, {{"VANTOR_INSTALL_BUILD_DIR", VANTOR_BUILD_DIR}});
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
    }
    void TearDown() override
    {
        if (app_)
            endGroup();
        if (!home_.empty())
            fs::remove_all(home_);
    }

    Ran run(const QString &program, const QStringList &arguments,
            const std::vector<std::pair<QString, QString>> &extra = {}, int timeoutMs = 120000) const
    {
        QProcess process;
        auto env = env_;
        for (const auto &[k, v] : extra)
            env.insert(k, v);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Ran ran;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            ran.err = "did not finish: " + program.toStdString();
            return ran;
        }
        ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = process.readAllStandardOutput().toStdString();
        ran.err = process.readAllStandardError().toStdString();
        return ran;
    }
    // Starts a program in a process group of its own (the app it starts is in it too).
    void startInOwnGroup(const QString &program, const QStringList &arguments)
    {
        app_ = std::make_unique<QProcess>();
        app_->setProcessEnvironment(env_);
        app_->setChildProcessModifier([] { ::setsid(); });
        app_->start(program, arguments);
        ASSERT_TRUE(app_->waitForStarted(10000));
        group_ = app_->processId();  // the group's id is its first process's
        ASSERT_GT(group_, 0);
    }
    // Ends the process group started by startInOwnGroup (the app quits on SIGTERM) and
    // waits until none of it is left: xdg-open may have ended long before the app it
    // started, which goes on writing into the home folder until it quits.
    void endGroup()
    {
        if (group_ > 0)
            ::kill(-group_, SIGTERM);
        if (app_)
            app_->waitForFinished(90000);
        if (group_ > 0) {
            EXPECT_TRUE(waitUntil([&] { return ::kill(-group_, 0) != 0; }, std::chrono::seconds(90)))
                << "the app started by the link did not quit";
        }
        group_ = 0;
    }
    // Waits until `done` holds (polling every 100 ms, at most `bound`).
    template<typename Pred>
    static bool waitUntil(Pred done, std::chrono::seconds bound = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    // The values the crash reporter's sink was given for `key`, in order.
    std::vector<std::string> crashValues(const std::string &key) const
    {
        std::vector<std::string> values;
        for (const auto &line : program_test::readLines(home_ / "data" / "crash-reporter.jsonl")) {
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.value("key", "") == key)
                values.push_back(j.value("value", ""));
        }
        return values;
    }
    // Whether the last value given for `key` holds `text`.
    bool lastValueHas(const std::string &key, const std::string &text) const
    {
        const auto values = crashValues(key);
        return !values.empty() && values.back().find(text) != std::string::npos;
    }
    std::string jq(const std::string &filter, const fs::path &file) const
    {
        return run("jq", {"-c", QString::fromStdString(filter), QString::fromStdString(file.string())}).out;
    }
    fs::path presetsFolder() const { return prefix_ / "share" / "group.com.vantor.capture" / "presets"; }
    QString installed(const char *program) const { return QString::fromStdString((prefix_ / "bin" / program).string()); }
    // The Exec line of a group of the installed entry ("Desktop Entry" or an action's).
    std::string execOf(const std::string &group) const
    {
        std::string exec;
        bool inGroup = false;
        for (const auto &line : program_test::readLines(prefix_ / "share" / "applications" / "com.vantor.capture.desktop")) {
            if (line.starts_with("["))
                inGroup = line == "[" + group + "]";
            else if (inGroup && line.starts_with("Exec="))
                exec = line.substr(5);
        }
        return exec;
    }
    // Waits until the app started by startInOwnGroup runs the camera in photo mode.
    void waitForTheCamera()
    {
        ASSERT_TRUE(waitUntil([&] {
            const auto modes = crashValues("capture_mode");
            return !modes.empty() && modes.back().find("photo") != std::string::npos;
        })) << app_->readAllStandardError().toStdString();
    }

    fs::path home_, prefix_;
    QProcessEnvironment env_;
    std::unique_ptr<QProcess> app_;
    pid_t group_ = 0;
    static inline QProcess *xvfb_ = nullptr;
    static inline QString display_;
};

}  // namespace

TEST_F(DesktopEntry, TheInstalledEntryIsValidAndHandlesTheScheme)
{
    const fs::path entry = prefix_ / "share" / "applications" / "com.vantor.capture.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(prefix_ / "bin" / "VantorCapture"));
    const fs::path icons = prefix_ / "share" / "icons" / "hicolor" / "scalable" / "apps";
    EXPECT_TRUE(fs::exists(icons / "com.vantor.capture.svg"));
    // Each alternate icon the entry's Icon= may name, well-formed (xmllint).
    for (const char *name : {"GreenTheme", "OrangeTheme", "BlueTheme", "ClassicTheme", "Classic", "BlueHour", "Contrast", "Gradient"}) {
        const auto icon = icons / ("com.vantor.capture." + std::string(name) + ".svg");
        ASSERT_TRUE(fs::exists(icon)) << icon;
        if (!QStandardPaths::findExecutable("xmllint").isEmpty()) {
            EXPECT_EQ(run("xmllint", {"--noout", QString::fromStdString(icon.string())}).exitCode, 0) << name;
        }
    }
    const Ran valid = run("desktop-file-validate", {QString::fromStdString(entry.string())});
    EXPECT_EQ(valid.exitCode, 0);
    EXPECT_EQ(valid.out + valid.err, "");
    const Ran handler = run("xdg-mime", {"query", "default", "x-scheme-handler/vantorcapture"});
    EXPECT_EQ(handler.out, "com.vantor.capture.desktop\n");
    EXPECT_NE(program_test::readLines(prefix_ / "share" / "applications" / "mimeinfo.cache").size(), 0u);

    // The entry names the installed program by its path, which starts with no PATH at
    // all; the intent and widget hosts are installed beside it.
    const std::string program = (prefix_ / "bin" / "VantorCapture").string();
    EXPECT_EQ(execOf("Desktop Entry"), program + " %u");
    const auto lines = program_test::readLines(entry);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TryExec=" + program), lines.end());
    const std::string exec = execOf("Desktop Entry");
    const Ran help = run("/usr/bin/env", {"-i", "PATH=", "QT_QPA_PLATFORM=offscreen",
                                          QString::fromStdString(exec.substr(0, exec.find(' '))), "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("--activity"), std::string::npos) << help.out;
    for (const char *host : {"VantorIntentHost", "VantorWidgetHost"})
        EXPECT_EQ(::access(installed(host).toStdString().c_str(), X_OK), 0) << host;
}

TEST_F(DesktopEntry, AWidgetsPresetLinkReachesTheRunningApp)
{
    const fs::path exported = home_ / "export.log";
    startInOwnGroup(installed("VantorCapture"),
                    {"--export-logs", QString::fromStdString(exported.string())});
    // The first launch wrote the default presets; the camera runs in photo mode.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(presetsFolder() / "Slow Mo.json") && !crashValues("capture_mode").empty(); }))
        << app_->readAllStandardError().toStdString();

    const auto opened = std::chrono::steady_clock::now();
    const Ran link = run("xdg-open", {"vantorcapture://preset?name=Slow%20Mo&source=widget"});
    ASSERT_EQ(link.exitCode, 0) << link.err;
    ASSERT_TRUE(waitUntil([&] { return lastValueHas("video_fps", "240 FPS"); })) << "the Slow Mo preset records at 240";
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    RecordProperty("link_to_240fps_seconds", std::to_string(took));
    EXPECT_TRUE(waitUntil([&] { return lastValueHas("capture_mode", "video"); }))
        << testing::PrintToString(crashValues("capture_mode"));

    ::kill(-group_, SIGTERM);
    group_ = 0;
    ASSERT_TRUE(app_->waitForFinished(90000));
    EXPECT_EQ(app_->exitCode(), 0);
    app_.reset();
    const auto lines = program_test::readLines(exported);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.ends_with("]: Setting preset with mode: Video");
    }));
    EXPECT_EQ(jq(R"(select(.name=="widget_opened_app") | .name)", home_ / "data" / "analytics.jsonl"),
              "\"widget_opened_app\"\n");
}

TEST_F(DesktopEntry, ALinkWithNoAppRunningStartsItInItsMode)
{
    startInOwnGroup("xdg-open", {"vantorcapture://timelapse"});
    ASSERT_TRUE(waitUntil([&] {
        const auto modes = crashValues("capture_mode");
        return !modes.empty() && modes.back().find("timelapse") != std::string::npos;
    })) << "the modes installed: " << testing::PrintToString(crashValues("capture_mode"));
}

TEST_F(DesktopEntry, TheNewTimeLapseActionStartsTheAppInTimeLapseMode)
{
    // The action's Exec line as a launcher runs it (its quoting is the shell's).
    const std::string exec = execOf("Desktop Action new-timelapse");
    ASSERT_EQ(exec, (prefix_ / "bin" / "VantorCapture").string() + R"( "vantorcapture://timelapse?source=widget")");
    startInOwnGroup("sh", {"-c", QString::fromStdString("exec " + exec)});
    ASSERT_TRUE(waitUntil([&] {
        const auto modes = crashValues("capture_mode");
        return !modes.empty() && modes.back().find("timelapse") != std::string::npos;
    })) << "the modes installed: " << testing::PrintToString(crashValues("capture_mode"));
}

// As a person would: render the launch widget, then tap it; xdg-open starts the app in
// photo mode and the app counts one open from a widget.
TEST_F(DesktopEntry, TappingTheLaunchWidgetOpensTheApp)
{
    const QString host = installed("VantorWidgetHost");
    const fs::path image = home_ / "launch.png";
    const Ran rendered = run(host, {"render", "LaunchAppWidget", "--family", "small", QString::fromStdString(image.string())});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(rendered.out, "tap 0: 0,0 340x340 vantorcapture://?source=widget\n");
    EXPECT_TRUE(fs::file_size(image) > 0);

    startInOwnGroup(host, {"tap", "LaunchAppWidget", "0"});
    ASSERT_TRUE(waitUntil([&] {
        const auto modes = crashValues("capture_mode");
        return !modes.empty() && modes.back().find("photo") != std::string::npos &&
               !jq(R"(select(.name=="widget_opened_app") | .name)", home_ / "data" / "analytics.jsonl").empty();
    })) << "the modes installed: " << testing::PrintToString(crashValues("capture_mode"));
    EXPECT_EQ(jq(R"(select(.name=="widget_opened_app") | .name)", home_ / "data" / "analytics.jsonl"),
              "\"widget_opened_app\"\n");
}

// The preset widget's tap for a preset whose name is not ASCII: the host's link goes
// through xdg-open and the desktop's handler to the running app, which switches to it.
TEST_F(DesktopEntry, APresetWidgetsTapWithANonASCIINameSwitchesTheRunningApp)
{
    const fs::path exported = home_ / "export.log";
    startInOwnGroup(installed("VantorCapture"), {"--export-logs", QString::fromStdString(exported.string())});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(presetsFolder() / "Slow Mo.json") && !crashValues("capture_mode").empty(); }))
        << app_->readAllStandardError().toStdString();
    // A stored preset of its own: the Slow Mo default (video at 240) under the name.
    auto preset = nlohmann::ordered_json::parse(std::ifstream(presetsFolder() / "Slow Mo.json"));
    preset["name"] = "Night Sky \u00e9";
    std::ofstream(presetsFolder() / "Night Sky \u00e9.json") << preset.dump();

    const Ran tap = run(installed("VantorWidgetHost"), {"tap", "PresetWidget", "0", "--preset", QStringLiteral("Night Sky \u00e9")});
    ASSERT_EQ(tap.exitCode, 0) << tap.err;
    EXPECT_EQ(tap.out, "tap 0: vantorcapture://preset?name=Night%20Sky%20%C3%A9&source=widget\n");
    ASSERT_TRUE(waitUntil([&] { return lastValueHas("video_fps", "240 FPS"); })) << "the preset records at 240";
    EXPECT_TRUE(waitUntil([&] { return lastValueHas("capture_mode", "video"); }))
        << testing::PrintToString(crashValues("capture_mode"));
    ::kill(-group_, SIGTERM);
    group_ = 0;
    ASSERT_TRUE(app_->waitForFinished(90000));
    app_.reset();
    const auto lines = program_test::readLines(exported);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.ends_with("]: Setting preset with mode: Video");
    }));
}

// The capture control starts the camera of the locked screen: a session apart from
// the app (the session's lock, not the app's), which ends without a hand-over. Ended
// by a termination signal once it runs, or as soon as it holds its lock (before it
// has a window), it ends in order: no folder left, its context written.
TEST_F(DesktopEntry, TheCaptureControlStartsALockedCaptureApartFromTheApp)
{
    const auto held = [](const fs::path &lock) {
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return taken;
    };
    const fs::path sessionLock = prefix_ / "share" / "group.com.vantor.capture" / "LockedCapture" / "session.lock";
    const fs::path content = sessionLock.parent_path() / "content";
    const auto names = [&] {
        std::vector<std::string> found;
        std::error_code error;
        for (auto it = fs::directory_iterator(content, error); !error && it != fs::directory_iterator(); it.increment(error))
            found.push_back(it->path().filename().string());
        return found;
    };
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "ended while it runs" : "ended as soon as it holds its lock");
        fs::remove(sessionLock.parent_path() / "app-context.json");
        const Ran tap = run(installed("VantorWidgetHost"), {"tap", "com.vantor.widget.captureControl"});
        ASSERT_EQ(tap.exitCode, 0) << tap.err;
        std::smatch started;
        ASSERT_TRUE(std::regex_search(tap.out, started, std::regex("locked capture started \\(pid ([0-9]+)\\)")))
            << tap.out;
        const pid_t session = pid_t(std::stol(started[1]));
        EXPECT_NE(tap.out.find("tap 0: intent LockedCaptureIntent"), std::string::npos) << tap.out;
        if (running) {
            // Its content folder, while it runs: hidden, so the app does not take it yet.
            ASSERT_TRUE(waitUntil([&] { return held(sessionLock) && names().size() == 1; }))
                << "the locked session did not start";
            EXPECT_EQ(names()[0].front(), '.');
            EXPECT_FALSE(held(home_ / "run" / "com.vantor.capture.lock")) << "the session is not the app";
        } else {
            ASSERT_TRUE(waitUntil([&] { return held(sessionLock); })) << "the locked session did not start";
        }

        ::kill(session, SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return !held(sessionLock); }, std::chrono::seconds(90)));
        EXPECT_TRUE(fs::is_empty(content)) << "nothing captured: no folder is left";
        EXPECT_FALSE(held(home_ / "run" / "com.vantor.capture.lock")) << "no hand-over was asked for";
        EXPECT_TRUE(fs::exists(sessionLock.parent_path() / "app-context.json"));
    }
}

// A shortcut through the installed intent host: it hands its activity to the
// installed app by starting the program beside it.
TEST_F(DesktopEntry, AnIntentThroughTheInstalledIntentHostReachesTheInstalledApp)
{
    startInOwnGroup(installed("VantorCapture"), {});
    waitForTheCamera();
    const Ran open = run(installed("VantorIntentHost"), {"intent", "OpenApp", "captureMode=video"});
    ASSERT_EQ(open.exitCode, 0) << open.out << open.err;
    EXPECT_NE(open.out.find("hand-over: delivered (0)"), std::string::npos) << open.out;
    ASSERT_TRUE(waitUntil([&] {
        const auto modes = crashValues("capture_mode");
        return !modes.empty() && modes.back().find("video") != std::string::npos;
    })) << "the modes installed: " << testing::PrintToString(crashValues("capture_mode"));
}

// One app per user, which takes links only from its own program: a launch of the
// build tree's program beside the installed app (and the reverse) is refused, and
// says which program runs, so that it never ends without a word.
TEST_F(DesktopEntry, ALaunchOfAnotherProgramFileSaysWhichProgramRuns)
{
    const struct {
        QString app, launch;
    } cases[] = {
        {installed("VantorCapture"), VANTOR_APP_PROGRAM},
        {VANTOR_APP_PROGRAM, installed("VantorCapture")},
    };
    for (const auto &[app, launch] : cases) {
        SCOPED_TRACE("app " + app.toStdString() + ", launch " + launch.toStdString());
        fs::remove(home_ / "data" / "crash-reporter.jsonl");
        startInOwnGroup(app, {});
        waitForTheCamera();
        const Ran refused = run(launch, {"vantorcapture://video"});
        EXPECT_EQ(refused.exitCode, 4);
        EXPECT_NE(refused.err.find("a different VantorCapture program is running (" +
                                   fs::canonical(app.toStdString()).string() + ")"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.err.find("another user"), std::string::npos) << refused.err;
        EXPECT_FALSE(lastValueHas("capture_mode", "video")) << "the link was not taken";
        endGroup();
        app_.reset();
    }
}
