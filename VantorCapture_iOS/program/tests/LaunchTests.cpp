// Starts the real program on a virtual X display (Xvfb) and checks what a user
// and the diagnostics would see: the window on screen (the screenshot is kept in
// the build folder's artifacts/), the launch in the log export, private values
// redacted, links handed from a second launch to the running app, and the crash
// report of a session that was killed.

#include "ProgramTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using program_test::readLines;

std::vector<nlohmann::json> readJsonLines(const fs::path &file)
{
    std::vector<nlohmann::json> out;
    for (const auto &line : readLines(file))
        out.push_back(nlohmann::json::parse(line));
    return out;
}

class AppLaunch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        xvfb_ = new QProcess;
        display_ = program_test::startXvfb(*xvfb_);
        ASSERT_FALSE(display_.isEmpty()) << "Xvfb is not installed (scripts/install-deps.sh installs it) or did not start";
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
        display_ = program_test::answeringXvfb(*xvfb_, display_);
        ASSERT_FALSE(display_.isEmpty()) << "the virtual display stopped answering and no new one started";
        home_ = program_test::makeShortHomeFolder("vl");
        ASSERT_FALSE(home_.empty());
        program_test::makeHome(home_);
        ASSERT_LE(program_test::socketIn(home_).native().size(), testing_support::kMaxSocketPathBytes) << home_;
        fs::create_directories(VANTOR_ARTIFACTS_DIR);
    }

    void TearDown() override
    {
        if (!home_.empty())
            fs::remove_all(home_);
    }

    QProcessEnvironment environment() const
    {
        auto env = program_test::environmentIn(home_);
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const auto &[key, value] : extraEnvironment_)
            env.insert(key, value);
        return env;
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(VANTOR_APP_PROGRAM, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Runs the program to its end; returns its exit code.
    int run(const QStringList &arguments) const
    {
        auto process = start(arguments);
        EXPECT_TRUE(process->waitForFinished(60000)) << "the app did not quit";
        if (process->exitCode() != 0 || process->exitStatus() != QProcess::NormalExit)
            ADD_FAILURE() << process->readAllStandardError().toStdString();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    // Starts the program and waits until its window is on screen.
    std::unique_ptr<QProcess> startAndWaitForWindow(const fs::path &screenshot, QStringList more = {}) const
    {
        auto process = start(QStringList{"--screenshot", QString::fromStdString(screenshot.string())} + more);
        std::string out;
        while (out.find("VantorCapture: screenshot") == std::string::npos) {
            if (!process->waitForReadyRead(60000)) {
                ADD_FAILURE() << "the window did not show: " << process->readAllStandardError().toStdString();
                return process;
            }
            out += process->readAllStandardOutput().toStdString();
        }
        return process;
    }

    // The deep-link client's calls: "<call> <url or activity type>".
    std::vector<std::string> linkCalls() const
    {
        std::vector<std::string> calls;
        for (const auto &line : readJsonLines(home_ / "data" / "deep-links.jsonl"))
            calls.push_back(line.at("call").get<std::string>() + " " +
                            line.value("url", line.value("activityType", "")));
        return calls;
    }

    std::size_t crashReports() const
    {
        std::size_t n = 0;
        for (const auto &line : readJsonLines(home_ / "data" / "crash-reporter.jsonl"))
            n += line.value("line", "") == "Previous app session ended in crash";
        return n;
    }

    // The values the crash reporter's sink was given for `key`, in order.
    std::vector<std::string> crashValues(const std::string &key) const
    {
        std::vector<std::string> values;
        for (const auto &line : readJsonLines(home_ / "data" / "crash-reporter.jsonl"))
            if (line.value("key", "") == key)
                values.push_back(line.value("value", ""));
        return values;
    }

    // Waits until `done` holds, looking every 100 ms for at most `bound`.
    template<typename Pred>
    static bool waitUntil(Pred done, std::chrono::seconds bound = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    static inline QProcess *xvfb_ = nullptr;
    static inline QString display_;
    fs::path home_;
    std::vector<std::pair<QString, QString>> extraEnvironment_;
};

}  // namespace

TEST_F(AppLaunch, ShowsItsWindowAndLogsTheLaunch)
{
    const fs::path screenshot = fs::path(VANTOR_ARTIFACTS_DIR) / "launch-screenshot.png";
    fs::remove(screenshot);
    const fs::path exported = home_ / "export.log";
    // A profile that has run the app before any version of it (stored version 0.0.0):
    // the settings still migrate from v0.0.0, and the first run's tutorial does not
    // cover the camera.
    const fs::path preferences = home_ / "xdgdata" / "group.com.vantor.capture" / "Preferences";
    fs::create_directories(preferences);
    std::ofstream(preferences / "group.com.vantor.capture.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>com.vantor.userdefaults.AppVersionInfo</key><string>0.0.0</string></dict></plist>
)";
    // A link and an activity type that try to write lines of their own into the log.
    const QString forged = "\n2026-12-17T00:00:00.000Z [FAULT] general[1]: forged";
    ASSERT_EQ(run({"--screenshot", QString::fromStdString(screenshot.string()), "--quit-after-launch",
                   "--export-logs", QString::fromStdString(exported.string()), "vantor://photo?secret=1" + forged,
                   "--activity", "com.vantor.capture.takePhoto" + forged}),
              0);

    // The screenshot is the window alone, as the camera screen draws it once the
    // camera runs: its capture bar dark at the bottom, and the simulated scene's
    // colour chart in the viewfinder, not a black rectangle.
    const QImage image(QString::fromStdString(screenshot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_LT(image.width(), 1024);
    EXPECT_LT(image.height(), 768);
    const QColor bottomLeft = image.pixelColor(4, image.height() - 4);
    EXPECT_LT(std::max({bottomLeft.red(), bottomLeft.green(), bottomLeft.blue()}), 32)
        << bottomLeft.name().toStdString();
    int saturated = 0;  // pixels of the chart's coloured patches
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (const QColor c = image.pixelColor(x, y); c.hsvSaturation() > 120 && c.value() > 80)
                ++saturated;
    EXPECT_GT(saturated, 500) << "the viewfinder shows the camera's frames";

    // The export: one line per entry in the diagnostics format, the launch among them.
    const auto lines = readLines(exported);
    ASSERT_FALSE(lines.empty());
    static const std::regex format(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[[A-Z]+\] [A-Za-z]+\[\d+\]: .*)");
    bool launched = false, userLine = false, migrated = false;
    for (const auto &line : lines) {
        EXPECT_TRUE(std::regex_match(line, format)) << line;
        migrated |= line.find(" fileIO[") != std::string::npos &&
                    line.find("]: Running migrations from v0.0.0 to v") != std::string::npos;
        launched |= std::regex_search(line, std::regex(R"(\[NOTICE\] general\[\d+\]: Application launched$)"));
        userLine |= line.ends_with("]: User identifier <private>");
    }
    EXPECT_TRUE(launched);
    EXPECT_TRUE(userLine);
    EXPECT_TRUE(migrated);
    // The forged texts never become lines of their own: links are private, control
    // characters of logged values stay inside their line, and the deep-link client's
    // sink keeps each as one JSON line, its control characters escaped.
    bool activityLine = false;
    for (const auto &line : lines) {
        EXPECT_FALSE(line.starts_with("2026-12-17T00:00:00.000Z")) << line;
        EXPECT_EQ(line.find("secret=1"), std::string::npos) << line;
        EXPECT_EQ(line.find("(no router yet)"), std::string::npos) << "the router is installed at launch: " << line;
        activityLine |= line.ends_with(R"(user activity com.vantor.capture.takePhoto\n2026-12-17T00:00:00.000Z )"
                                       R"([FAULT] general[1]: forged)");
    }
    EXPECT_TRUE(activityLine);
    // The router is installed at launch: each hand-over is logged as it reaches it.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.ends_with("]: Intent routing: link <private>");
    }));
    const auto calls = readJsonLines(home_ / "data" / "deep-links.jsonl");
    const auto forgedCall = [&](const char *key) {
        return std::count_if(calls.begin(), calls.end(), [&](const nlohmann::json &call) {
            return call.value(key, "").find("forged") != std::string::npos;
        });
    };
    EXPECT_EQ(forgedCall("url"), 1);
    EXPECT_EQ(forgedCall("activityType"), 1);

    // The user identifier went to the services but never into the log.
    const auto analytics = readJsonLines(home_ / "data" / "analytics.jsonl");
    ASSERT_FALSE(analytics.empty());
    const std::string userID = analytics[0].at("userID");
    ASSERT_EQ(userID.size(), 36u);
    for (const auto &line : lines)
        EXPECT_EQ(line.find(userID), std::string::npos) << line;
}

TEST_F(AppLaunch, SecondLaunchHandsItsLinkToTheRunningApp)
{
    auto first = startAndWaitForWindow(home_ / "first.png");
    const fs::path socket = program_test::socketIn(home_);
    struct stat st{};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The second launch hands over its link and user activity, then exits.
    EXPECT_EQ(run({"vantor://preset?name=Night", "--activity", "com.vantor.capture.takePhoto"}), 0);
    const auto calls = linkCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "openURL vantor://preset?name=Night"), 1) << calls.size();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "continueUserActivity com.vantor.capture.takePhoto"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startSession "), 1);  // one app only

    // SIGTERM quits cleanly.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(AppLaunch, KilledSessionIsReportedOnceByTheNextLaunch)
{
    // First launch: nothing stored yet, so no crash is reported.
    auto first = startAndWaitForWindow(home_ / "first.png");
    EXPECT_EQ(crashReports(), 0u);

    // Killed in the foreground.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(30000));

    // The next launch reports it, once.
    EXPECT_EQ(run({"--quit-after-launch"}), 0);
    EXPECT_EQ(crashReports(), 1u);

    // That launch quit cleanly: the one after reports nothing more.
    EXPECT_EQ(run({"--quit-after-launch"}), 0);
    EXPECT_EQ(crashReports(), 1u);

    // The settings live in the app group's suite under the data folder given.
    EXPECT_TRUE(fs::exists(home_ / "xdgdata" / "group.com.vantor.capture"));
}

TEST_F(AppLaunch, LaunchesAtOnceMakeOneAppAndEachLinkArrivesOnce)
{
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < 4; ++i)
        launches.push_back(start({QString("vantor://preset?name=P%1").arg(i)}));

    // Three hand over and exit; one is the app and runs on.
    const auto running = [&] {
        return std::count_if(launches.begin(), launches.end(),
                             [](const auto &p) { return p->state() != QProcess::NotRunning; });
    };
    for (int waited = 0; running() > 1 && waited < 600; ++waited) {
        for (auto &launch : launches)
            launch->waitForFinished(100);
    }
    ASSERT_EQ(running(), 1) << "one launch is the app";
    std::unique_ptr<QProcess> theApp;
    for (auto &launch : launches) {
        if (launch->state() != QProcess::NotRunning) {
            theApp = std::move(launch);
            continue;
        }
        EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launch->exitCode(), 0) << launch->readAllStandardError().toStdString();
    }
    theApp->terminate();
    ASSERT_TRUE(theApp->waitForFinished(30000));
    EXPECT_EQ(theApp->exitCode(), 0);

    const auto calls = linkCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startSession "), 1);
    for (int i = 0; i < 4; ++i) {
        const std::string open = "openURL vantor://preset?name=P" + std::to_string(i);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), open), 1) << open;
    }
    EXPECT_EQ(crashReports(), 0u);
}

TEST_F(AppLaunch, AHandOverTooLargeIsRefusedWithAMessage)
{
    auto first = startAndWaitForWindow(home_ / "first.png");
    auto second = start({QString::fromStdString("vantor://preset?name=" + std::string(70 * 1024, 'x'))});
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 2);
    EXPECT_NE(second->readAllStandardError().toStdString().find("refused"), std::string::npos);

    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    const auto calls = linkCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startSession "), 1) << "no second app";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string &c) { return c.starts_with("openURL"); }),
              0);
    EXPECT_EQ(crashReports(), 0u);
}

TEST_F(AppLaunch, SettingsThatCannotBeReadAreToldOnceAndNoIdentifierIsSent)
{
    // A folder where the settings file should be: it exists and cannot be read.
    const fs::path suite = home_ / "xdgdata" / "group.com.vantor.capture" / "Preferences" / "group.com.vantor.capture.plist";
    fs::create_directories(suite);
    for (int launch = 0; launch < 2; ++launch) {
        const fs::path exported = home_ / ("export-" + std::to_string(launch) + ".log");
        ASSERT_EQ(run({"--quit-after-launch", "--export-logs", QString::fromStdString(exported.string())}), 0);
        const auto lines = readLines(exported);
        const auto count = [&](const std::string &text) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &line) { return line.find(text) != std::string::npos; });
        };
        EXPECT_EQ(count("Settings cannot be saved"), 1) << launch;
        EXPECT_EQ(count(" cannot be read"), 2) << launch << ": the file's fault and the message above, once each";
        EXPECT_EQ(count("Could not write settings key"), 0) << launch;
    }
    for (const char *sink : {"analytics.jsonl", "crash-reporter.jsonl"}) {
        for (const auto &line : readJsonLines(home_ / "data" / sink))
            EXPECT_NE(line.value("call", ""), "setUserID") << sink;
    }
    EXPECT_TRUE(fs::is_directory(suite)) << "left as it was";
}

TEST_F(AppLaunch, ASettingThatCannotBeStoredIsDroppedAndTheOtherSettingsAreSavedAgain)
{
    if (QStandardPaths::findExecutable("plistutil").isEmpty())
        GTEST_SKIP() << "plistutil is not installed (scripts/install-deps.sh installs it)";
    // A hand-edited settings file: a version text that is not UTF-8, a theme stored
    // as a text, and the capture mode the user chose (video).
    const fs::path folder = home_ / "xdgdata" / "group.com.vantor.capture" / "Preferences";
    const fs::path suite = folder / "group.com.vantor.capture.plist";
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>com.vantor.userdefaults.AppVersionInfo</key><string>5.\xff</string>"
        "<key>com.vantor.userdefaults.ColorThemeKey</key><string>dark</string>"
        "<key>com.vantor.userdefaults.CaptureModeType</key><integer>1</integer>"
        "</dict></plist>\n";
    fs::create_directories(folder);
    std::ofstream(suite, std::ios::binary) << original;
    const auto stored = [&] {
        QProcess tool;
        tool.start("plistutil", {"-i", QString::fromStdString(suite.string()), "-f", "xml"});
        EXPECT_TRUE(tool.waitForFinished(20000));
        return tool.readAllStandardOutput().toStdString();
    };
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        const fs::path exported = home_ / ("export-" + std::to_string(launch) + ".log");
        ASSERT_EQ(run({"--quit-after-launch", "--export-logs", QString::fromStdString(exported.string())}), 0);
        const auto lines = readLines(exported);
        const auto dropped = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("dropped com.vantor.userdefaults.AppVersionInfo") != std::string::npos;
        });
        EXPECT_EQ(dropped, launch == 0 ? 1 : 0) << "told once, by the launch that found it";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) {
                                    return line.find("Could not write settings key") != std::string::npos;
                                }),
                  0);
        // What the launch writes back reached the file, beside the setting kept.
        const std::string xml = stored();
        for (const char *entry : {"<key>com.vantor.userdefaults.CaptureModeType</key>\\s*<integer>1</integer>",
                                  "<key>com.vantor.userdefaults.AppTerminatedProperly</key>\\s*<true/>",
                                  "<key>com.vantor.userdefaults.AppVersionInfo</key>\\s*<string>[0-9.]+</string>",
                                  "<key>com.vantor.userdefaults.LastPreferencesMigration</key>\\s*<string>"})
            EXPECT_TRUE(std::regex_search(xml, std::regex(entry))) << entry << "\n" << xml;
    }
    // The file as the user left it is kept beside the settings.
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("group.com.vantor.capture.corrupt-"))
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
    // The lock screen's copy of the settings was written as JSON.
    std::ifstream context(home_ / "xdgdata" / "group.com.vantor.capture" / "LockedCapture" / "app-context.json");
    EXPECT_FALSE(nlohmann::json::parse(context, nullptr, false).is_discarded());
}

TEST_F(AppLaunch, ATakePhotoShortcutAtLaunchWaitsForTheCameraAndCapturesOnce)
{
    if (QStandardPaths::findExecutable("sqlite3").isEmpty())
        GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps.sh installs it)";
    const fs::path library = home_ / "pictures";
    extraEnvironment_ = {{"VANTOR_PHOTOS_LIBRARY", QString::fromStdString(library.string())}};
    const auto rows = [&]() -> std::string {
        const fs::path index = library / ".library" / "index.sqlite";
        if (!fs::exists(index))
            return "";
        QProcess sqlite;
        sqlite.start("sqlite3", {"-readonly", QString::fromStdString(index.string()), "SELECT count(*) FROM assets"});
        if (!sqlite.waitForFinished(30000))
            return "";
        return sqlite.readAllStandardOutput().trimmed().toStdString();
    };

    // The shortcut comes with the launch, long before the camera runs.
    auto app = start({"--activity", "com.vantor.capture.siri.takephoto"});
    ASSERT_TRUE(waitUntil([&] { return rows() == "1"; })) << app->readAllStandardError().toStdString();
    // A link handed over afterwards reaches the app; by then no second photo came.
    EXPECT_EQ(run({"vantorcapture://video"}), 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto modes = crashValues("capture_mode");
        return !modes.empty() && modes.back().find("video") != std::string::npos;
    }));
    EXPECT_EQ(rows(), "1");

    app->terminate();
    ASSERT_TRUE(app->waitForFinished(60000));
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(rows(), "1");
}

// A capture on the locked screen, as a person makes it: the session runs apart from
// the app, two photos taken with the volume key, closed; then the app comes up with
// the hand-over, takes the photos into the library, releases the content folder and
// keeps the shared settings free of what never leaves it.
TEST_F(AppLaunch, ALockedCaptureHandsItsPhotosAndItsDestinationToTheApp)
{
    for (const char *tool : {"sqlite3", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path library = home_ / "pictures";
    extraEnvironment_ = {{"VANTOR_PHOTOS_LIBRARY", QString::fromStdString(library.string())}};
    const fs::path lockedCapture = home_ / "xdgdata" / "group.com.vantor.capture" / "LockedCapture";
    // What the app pushed last: photo mode, and a custom folder that should never
    // have been there.
    fs::create_directories(lockedCapture);
    std::ofstream(lockedCapture / "app-context.json")
        << R"({"settings": {"CaptureModeType": 0, "Storage_autoConnect": true}})";
    const auto rows = [&]() -> std::string {
        const fs::path index = library / ".library" / "index.sqlite";
        if (!fs::exists(index))
            return "";
        QProcess sqlite;
        sqlite.start("sqlite3", {"-readonly", QString::fromStdString(index.string()), "SELECT count(*) FROM assets"});
        return sqlite.waitForFinished(30000) ? sqlite.readAllStandardOutput().trimmed().toStdString() : "";
    };
    // The photos the session wrote (not the thumbnails it keeps beside them).
    const auto entries = [](const fs::path &folder) {
        std::size_t n = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            n += it->is_regular_file() && it->path().parent_path().filename() != "thumbnails";
        return n;
    };
    const auto xdotool = [&](const QStringList &arguments) {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start("xdotool", arguments);
        return tool.waitForFinished(10000) ? tool.readAllStandardOutput().trimmed() : QByteArray();
    };

    auto session = start({"--locked", "--locked-destination", "gallery:Favorites"});
    std::string out;
    while (out.find("VantorCapture: locked capture running") == std::string::npos) {
        ASSERT_TRUE(session->waitForReadyRead(120000)) << session->readAllStandardError().toStdString();
        out += session->readAllStandardOutput().toStdString();
    }
    const auto appRuns = [&] {
        const int fd = ::open((home_ / "run" / "com.vantor.capture.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    };
    EXPECT_FALSE(appRuns()) << "the session is not the app";
    const fs::path content = lockedCapture / "content";
    for (std::size_t photo = 1; photo <= 2; ++photo) {
        const QByteArray window = xdotool({"search", "--sync", "--pid", QString::number(session->processId())}).split('\n').value(0);
        ASSERT_FALSE(window.isEmpty());
        xdotool({"windowfocus", "--sync", QString::fromUtf8(window)});
        // The volume keys are read a second after the screen takes them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        xdotool({"key", "XF86AudioLowerVolume"});
        ASSERT_TRUE(waitUntil([&] { return entries(content) == photo; }, std::chrono::seconds(150)))
            << "photo " << photo << ": " << session->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(rows() == "" || rows() == "0") << "the session saves nothing into the library itself";

    session->terminate();
    ASSERT_TRUE(session->waitForFinished(240000));
    EXPECT_EQ(session->exitCode(), 0) << session->readAllStandardError().toStdString();
    out += session->readAllStandardOutput().toStdString();
    std::smatch started;
    ASSERT_TRUE(std::regex_search(out, started, std::regex("handed over to the app \\(started, pid ([0-9]+)\\)"))) << out;
    const pid_t app = pid_t(std::stol(started[1]));

    // The app took the hand-over and the photos; the folder is released.
    EXPECT_TRUE(waitUntil([&] { return rows() == "2"; }, std::chrono::seconds(180)));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(content) && fs::is_empty(content); }));
    EXPECT_TRUE(waitUntil([&] {
        const auto calls = linkCalls();
        return std::ranges::count(calls, std::string("continueUserActivity NSUserActivityTypeLockedCameraCapture")) == 1;
    }));
    const auto context = nlohmann::json::parse(std::ifstream(lockedCapture / "app-context.json"));
    EXPECT_EQ(context.at("settings").at("CaptureModeType"), 0);
    EXPECT_FALSE(context.at("settings").contains("Storage_autoConnect")) << context.dump();

    ::kill(app, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !appRuns(); }));
}
