// The program on Qt's offscreen platform with the cases attached through port links
// (--accessory-ports): a simulated battery case and a simulated second case, each on
// a pseudo-terminal, are linked in once the camera runs. Each opens its session, and
// a full press of its shutter button takes a photo with the cases' shutter source,
// read back from the analytics sink and the photo library (exiftool). The battery
// case's attachment shows "BATTERY CASE CONNECTED" and nothing else about it; the
// second case's shows that it connected.

#include "ProgramTestSupport.h"

#include <Platform/Accessory/SimulatedBatteryCase.h>
#include <Platform/Accessory/SimulatedSecondCase.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::accessory::SimulatedBatteryCase;
using platform::accessory::SimulatedSecondCase;

namespace {

// The analytics events the app wrote so far: name and parameters.
std::vector<QJsonObject> analyticsEvents(const fs::path &sink)
{
    std::vector<QJsonObject> events;
    for (const auto &line : program_test::readLines(sink)) {
        const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (document.isObject())
            events.push_back(document.object());
    }
    return events;
}

std::string text(const QJsonObject &event, const char *key)
{
    const auto direct = event.value(key);
    if (direct.isString())
        return direct.toString().toStdString();
    return event.value("parameters").toObject().value(key).toString().toStdString();
}

std::vector<fs::path> photosIn(const fs::path &folder)
{
    std::vector<fs::path> photos;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(folder, error)) {
        const auto extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".JPG" || extension == ".jpg" || extension == ".HEIC" ||
                                        extension == ".heic" || extension == ".jpeg"))
            photos.push_back(entry.path());
    }
    return photos;
}

// Now as the exported log writes its times ("2026-12-18T13:43:23.670936", UTC), so
// that the two compare as text.
std::string logTime()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%06lld", static_cast<long long>(micros));
    return text;
}

class CaseLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = program_test::makeShortHomeFolder("vc");
        ASSERT_FALSE(home_.empty());
        program_test::makeHome(home_);
        fs::create_directories(home_ / "ports");
    }
    void TearDown() override
    {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(30000);
        }
        if (!home_.empty())
            fs::remove_all(home_);
    }

    QProcessEnvironment environment() const { return program_test::offscreenEnvironmentIn(home_); }

    // Runs the app's event-less wait until `done` holds or `bound` passed.
    bool waitUntil(const std::function<bool()> &done, std::chrono::seconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || app_.state() != QProcess::Running)
                return done();
            app_.waitForFinished(100);  // returns after 100 ms while the app runs
        }
        return true;
    }

    // Starts the app with the port folder and `extra` arguments; returns once its camera runs.
    void start(const QProcessEnvironment &env, QStringList extra = {})
    {
        app_.setProcessEnvironment(env);
        app_.start(VANTOR_APP_PROGRAM,
                   QStringList{"--accessory-ports", QString::fromStdString((home_ / "ports").string())} + extra);
        ASSERT_TRUE(app_.waitForStarted(10000));
        std::string out;
        while (out.find("VantorCapture: camera running") == std::string::npos) {
            ASSERT_TRUE(app_.waitForReadyRead(120000))
                << "the camera did not come up: " << appErrors();
            out += app_.readAllStandardOutput().toStdString();
        }
    }
    // The photos taken so far, each read back by exiftool as a JPEG or HEIC file.
    void expectPhotosReadBack()
    {
        const QString exiftool = QStandardPaths::findExecutable("exiftool");
        ASSERT_FALSE(exiftool.isEmpty()) << "exiftool is not installed (scripts/install-deps.sh installs it)";
        for (const auto &photo : photosIn(home_ / "pictures")) {
            QProcess read;
            read.start(exiftool, {"-s3", "-FileType", QString::fromStdString(photo.string())});
            ASSERT_TRUE(read.waitForFinished(60000));
            const auto type = read.readAllStandardOutput().trimmed().toStdString();
            EXPECT_TRUE(type == "JPEG" || type == "HEIC") << photo << ": " << type;
        }
    }
    // SIGTERM: the app quits cleanly, without a sanitizer's report.
    void quitCleanly()
    {
        ASSERT_EQ(::kill(pid_t(app_.processId()), SIGTERM), 0);
        ASSERT_TRUE(app_.waitForFinished(120000)) << "the app did not quit";
        const std::string errors = appErrors(std::string::npos);
        ASSERT_EQ(app_.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(app_.exitCode(), 0) << errors;
        for (const char *report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
    }

    // What the app wrote to its standard error so far (its log), the last `tail`
    // characters of it: a failed wait says what the app was doing.
    std::string appErrors(std::size_t tail = 6000)
    {
        errors_ += app_.readAllStandardError().toStdString();
        return tail < errors_.size() ? "..." + errors_.substr(errors_.size() - tail) : errors_;
    }

    std::vector<QJsonObject> events(const char *name) const
    {
        auto all = analyticsEvents(home_ / "data" / "analytics.jsonl");
        std::erase_if(all, [&](const QJsonObject &e) { return text(e, "name") != name; });
        return all;
    }

    fs::path home_;
    QProcess app_;
    std::string errors_;
};

TEST_F(CaseLaunch, AttachedCasesConnectAndShootWithTheirShutterButtons)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("exiftool").isEmpty()) << "exiftool is not installed";
    auto battery = SimulatedBatteryCase::make();
    ASSERT_TRUE(battery) << battery.error().text();
    auto second = SimulatedSecondCase::make();
    ASSERT_TRUE(second) << second.error().text();

    const fs::path exported = home_ / "export.log";
    ASSERT_NO_FATAL_FAILURE(start(environment(), {"--export-logs", QString::fromStdString(exported.string())}));

    struct Case {
        const char *name;
        const char *link;
        std::string port;
        std::function<void(std::uint8_t)> press;
        const char *sessionOpen;  // the "battery_case_connection" state once it answers
    };
    const std::vector<Case> cases{
        {"battery case", "1209-5643", (*battery)->devicePath(), [&](std::uint8_t s) { (*battery)->pressShutter(s); },
         "Session open"},
        {"second case", "1209-5644", (*second)->devicePath(), [&](std::uint8_t s) { (*second)->pressShutter(s); },
         "Session open"},
    };
    std::size_t photos = 0;
    std::size_t shots = 0;
    std::vector<std::string> linkedAt;  // the log's time when each case was linked in
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        linkedAt.push_back(logTime());
        const auto connectionsBefore = events("battery_case_connection").size();
        fs::create_symlink(c.port, home_ / "ports" / c.link);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto connections = events("battery_case_connection");
                return std::any_of(connections.begin() + std::ptrdiff_t(connectionsBefore), connections.end(),
                                   [&](const QJsonObject &e) { return text(e, "state") == c.sessionOpen; });
            },
            std::chrono::seconds(60)))
            << "the case's session did not open\n" << appErrors();

        c.press(3);  // full press
        c.press(0);  // up
        ++shots;
        ASSERT_TRUE(waitUntil([&] { return photosIn(home_ / "pictures").size() > photos; }, std::chrono::minutes(2)))
            << "no photo was taken\n" << appErrors();
        photos = photosIn(home_ / "pictures").size();
        // The press's event may reach its sink after the photo reaches the library.
        EXPECT_TRUE(waitUntil([&] { return events("photo_captured_shutter_button_type").size() >= shots; },
                              std::chrono::seconds(60)));
        const auto presses = events("photo_captured_shutter_button_type");
        ASSERT_EQ(presses.size(), shots);
        EXPECT_EQ(text(presses.back(), "type"), "voltshell") << "the cases' shutter source";
    }
    expectPhotosReadBack();
    ASSERT_NO_FATAL_FAILURE(quitCleanly());

    // The case messages while each case was the last one linked in: the battery
    // case's session shows only that it connected; the second case's shows that it
    // connected (again with its first full state) and, at quit, that it left.
    std::vector<std::string> batteryHeaders, secondHeaders;
    const std::regex header(R"(Header message: (.*BATTERY CASE.*)$)");
    for (const auto &line : program_test::readLines(exported)) {
        std::smatch match;
        if (std::regex_search(line, match, header))
            (line.compare(0, linkedAt[1].size(), linkedAt[1]) < 0 ? batteryHeaders : secondHeaders).push_back(match[1]);
    }
    EXPECT_EQ(batteryHeaders, std::vector<std::string>{"BATTERY CASE CONNECTED"});
    ASSERT_FALSE(secondHeaders.empty());
    EXPECT_EQ(secondHeaders.front(), "BATTERY CASE CONNECTED");
    for (const auto &h : secondHeaders)
        EXPECT_TRUE(h == "BATTERY CASE CONNECTED" || h == "BATTERY CASE DISCONNECTED") << h;
}

// The Bluetooth photo case in the app's simulated world (on a phone it fits), driven
// through the program's control pipe: the connect row's action connects it, and a
// full press of its shutter takes a photo with the photo case's own source.
TEST_F(CaseLaunch, ThePhotoCasesShutterShootsWithItsOwnSource)
{
    const fs::path control = home_ / "photo-case";
    ASSERT_EQ(::mkfifo(control.c_str(), 0600), 0);
    auto env = environment();
    env.insert("VANTOR_SIMULATED_PHOTO_CASE", QString::fromStdString(control.string()));
    env.insert("VANTOR_DEVICE_MODEL", "iPhone 6s");
    env.remove("VANTOR_BLUETOOTH_BACKEND");
    ASSERT_NO_FATAL_FAILURE(start(env));
    // The app holds the pipe open for reading: without a reader this open fails at once.
    const int pipe = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0) << "the app does not read the photo case's pipe";
    const auto send = [pipe](const std::string &line) {
        ASSERT_EQ(::write(pipe, line.data(), line.size()), ssize_t(line.size()));
    };
    send("connect\n");
    ASSERT_TRUE(waitUntil([&] { return !events("legacy_bt_case_connected").empty(); }, std::chrono::seconds(60)))
        << "the photo case did not connect\n" << appErrors();
    send("full 1\n");
    send("full 2\n");
    ASSERT_TRUE(waitUntil([&] { return !photosIn(home_ / "pictures").empty(); }, std::chrono::minutes(2)))
        << "no photo was taken\n" << appErrors();
    EXPECT_TRUE(waitUntil([&] { return !events("photo_captured_shutter_button_type").empty(); },
                          std::chrono::seconds(60)));
    const auto presses = events("photo_captured_shutter_button_type");
    ASSERT_EQ(presses.size(), 1u) << appErrors();
    EXPECT_EQ(text(presses.back(), "type"), "vantor_case") << "the photo case's shutter source";
    expectPhotosReadBack();
    ::close(pipe);
    ASSERT_NO_FATAL_FAILURE(quitCleanly());
}

}  // namespace
