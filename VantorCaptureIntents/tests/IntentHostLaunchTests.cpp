// The intent host as a person runs it, against the real app on Qt's offscreen
// platform with the simulated phone: a trigger-shutter intent takes one photo in the
// current mode (a new row of the photo library's index, read with sqlite3), and an
// open-app intent switches the camera to the settings it carries (the crash
// reporter's sink, read as JSON lines; the exported log).
#include "../../VantorCapture_iOS/program/tests/ProgramTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Gives each test a home folder of its own. The app and the host are both started with env_, so
// they work on the same folder, and the helpers read the results from the files left in it.
class IntentHostLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before a folder is made, because photoRows depends on this program. The skip
        // leaves SetUp at once with home_ still empty, which TearDown allows for.
        if (std::system("command -v sqlite3 >/dev/null") != 0)
            GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps.sh installs it)";
        home_ = program_test::makeShortHomeFolder("vi");
        ASSERT_FALSE(home_.empty());
        program_test::makeHome(home_);
        env_ = program_test::offscreenEnvironmentIn(home_);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion, when the app may still be up. It has to end
        // before its home folder is removed, or it could go on writing there.
        if (app_ && app_->state() != QProcess::NotRunning) {
            app_->terminate();
            app_->waitForFinished(90000);
        }
        if (!home_.empty())
            fs::remove_all(home_);
    }

    // Returns the exit code with standard output followed by standard error, so the text is not in
    // the order of writing. A crash, a failed start and a timeout all give -1, which no caller
    // mistakes for success.
    std::pair<int, std::string> run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(env_);
        process.start(program, arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return {-1, "did not finish"};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString()};
    }
    std::vector<std::string> crashValues(const std::string &key) const
    {
        std::vector<std::string> values;
        for (const auto &line : program_test::readLines(home_ / "data" / "crash-reporter.jsonl")) {
            // With exceptions switched off, a line that is only half written gives a discarded
            // value. That is not an object, so the line is passed over and read again on the next
            // call.
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.value("key", "") == key)
                values.push_back(j.value("value", ""));
        }
        return values;
    }
    std::string last(const std::string &key) const
    {
        const auto values = crashValues(key);
        // A key that was not recorded yet gives an empty text, so a wait on it simply goes on.
        return values.empty() ? std::string() : values.back();
    }
    int photoRows() const
    {
        const fs::path index = home_ / "pictures" / ".library" / "index.sqlite";
        // Without an index file no photo has been stored yet, which counts as 0 and not as a
        // failure.
        if (!fs::exists(index))
            return 0;
        // Opened read-only because the app may be using the same database at this moment.
        const auto [code, out] =
            run("sqlite3", {"-readonly", QString::fromStdString(index.string()), "SELECT count(*) FROM assets"});
        // A failed query gives -1 to keep it apart from an empty library. Inside a wait this just
        // means another try.
        return code == 0 ? std::atoi(out.c_str()) : -1;
    }
    template<typename Pred>
    static bool waitUntil(Pred done, std::chrono::seconds bound = std::chrono::seconds(180))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The condition is tested before the deadline, so it is evaluated at least once. The
        // deadline is looked at only between two evaluations, so a slow condition can overrun the
        // bound.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    fs::path home_;
    QProcessEnvironment env_;
    std::unique_ptr<QProcess> app_;
};

TEST_F(IntentHostLaunch, ShortcutsReachTheRunningApp)
{
    const fs::path exported = home_ / "export.log";
    // What the simulated camera is asked to expose at, line by line.
    const fs::path requests = home_ / "camera-requests.jsonl";
    // Has to be set before env_ is handed to the process below, since the process takes its own
    // copy.
    env_.insert("VANTOR_SIMULATED_CAMERA_REQUESTS", QString::fromStdString(requests.string()));
    // The last request written whole (a line being written does not parse), or an
    // empty object.
    const auto lastRequest = [&] {
        const auto lines = program_test::readLines(requests);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (auto request = nlohmann::json::parse(*line, nullptr, false); request.is_object())
                return request;
        return nlohmann::json::object();
    };
    app_ = std::make_unique<QProcess>();
    app_->setProcessEnvironment(env_);
    app_->start(VANTOR_APP_PROGRAM, {"--export-logs", QString::fromStdString(exported.string())});
    ASSERT_TRUE(app_->waitForStarted(10000));
    // The first photo entry is the sign that the app has its camera mode set up. Counting photos
    // or sending intents before this would race with the launch.
    ASSERT_TRUE(waitUntil([&] { return last("capture_mode").find("photo") != std::string::npos; }))
        << app_->readAllStandardError().toStdString();
    const int before = photoRows();
    // Rules out the -1 of a failed query. With it, before + 1 would be 0 and an empty library
    // would pass for a photo taken.
    ASSERT_GE(before, 0);

    const auto trigger = run(VANTOR_INTENT_HOST, {"intent", "TriggerShutter", "captureMode=4"});
    ASSERT_EQ(trigger.first, 0) << trigger.second;
    // Mode 4 goes through as it is. It is left to the app to turn it into the mode it is in, and
    // the photo mode is checked to be unchanged below.
    EXPECT_NE(trigger.second.find("code 2\nactivity TriggerShutterIntent mode=4\nhand-over: delivered (0)"),
              std::string::npos)
        << trigger.second;
    ASSERT_TRUE(waitUntil([&] { return photoRows() == before + 1; })) << photoRows();
    EXPECT_NE(last("capture_mode").find("photo"), std::string::npos);

    const std::string resolutionBefore = last("video_res");
    // If 4K were already recorded, the wait for it below would prove nothing.
    EXPECT_NE(resolutionBefore, "4K");
    // "abc" is no frame rate, so the 30 FPS awaited below is the fallback and not a value from
    // this command.
    const auto open = run(VANTOR_INTENT_HOST, {"intent", "OpenApp", "captureMode=video", "frameRate=abc",
                                               "resolution=3", "autoMode=off", "shutterSpeed=1/250 S"});
    ASSERT_EQ(open.first, 0) << open.second;
    EXPECT_NE(open.second.find("hand-over: delivered (0)"), std::string::npos) << open.second;
    // The mode, its frame rate and its resolution each reach the crash reporter as the
    // mode applies them, one after the other: each is waited for.
    const auto video = [&] {
        return last("capture_mode").find("video") != std::string::npos && last("video_fps") == "30 FPS" &&
               last("video_res") == "4K";
    };
    EXPECT_TRUE(waitUntil(video)) << "modes " << testing::PrintToString(crashValues("capture_mode")) << ", rates "
                                  << testing::PrintToString(crashValues("video_fps")) << ", resolutions "
                                  << testing::PrintToString(crashValues("video_res"));
    // Switching to video must not take another photo, so the count is still the one from the
    // trigger.
    EXPECT_EQ(photoRows(), before + 1);
    // Inside the camera: a 4K format at 30 frames a second, exposing 1/250 s.
    const auto inside = [&] {
        const auto request = lastRequest();
        // The null default makes a request without the field compare unequal instead of throwing.
        // Times are pairs of value and timescale, so 1/250 s is [1, 250].
        return request.value("exposureDuration", nlohmann::json()) == nlohmann::json::array({1, 250}) &&
               request.value("format", nlohmann::json()) == nlohmann::json::array({3840, 2160}) &&
               request.value("frameDuration", nlohmann::json()) == nlohmann::json::array({1, 30});
    };
    EXPECT_TRUE(waitUntil(inside)) << lastRequest().dump();

    // The app is asked to quit and must do so by itself with code 0. The exported log is read only
    // after that, when nothing is being added to it.
    app_->terminate();
    ASSERT_TRUE(app_->waitForFinished(90000));
    EXPECT_EQ(app_->exitCode(), 0);
    const auto lines = program_test::readLines(exported);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        // Comparing the end of the line leaves out whatever the log puts before the message.
        return line.ends_with("]: Setting preset with mode: Video");
    }));
}

TEST_F(IntentHostLaunch, RendersTheIntentAsTheSystemPresentsIt)
{
    const fs::path image = home_ / "intent.png";
    // Without the hand-over the host needs no running app, so this test starts none.
    const auto rendered = run(VANTOR_INTENT_HOST, {"--no-hand-over", "--render", QString::fromStdString(image.string()),
                                                   "intent", "OpenApp", "captureMode=video", "frameRate=60"});
    ASSERT_EQ(rendered.first, 0) << rendered.second;
    EXPECT_NE(rendered.second.find("rendered " + image.string() + " 720x480"), std::string::npos) << rendered.second;
    // The PNG's own header: its width and height, big-endian, at bytes 16 to 23.
    std::ifstream in(image, std::ios::binary);
    // Zeroed first, so a missing or short file fails the signature check below instead of
    // comparing leftover memory.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char *>(header), sizeof header);
    // The first byte of the PNG signature is not a letter, so the name starts at byte 1.
    ASSERT_EQ(std::string(reinterpret_cast<char *>(header) + 1, 3), "PNG");
    // For 720 the bytes are 0, 0, 2 and 208, and 2 * 256 + 208 = 720.
    const auto word = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    EXPECT_EQ(word(16), 720);
    EXPECT_EQ(word(20), 480);
}

}  // namespace
