// Starts the real program on Qt's offscreen platform as the README's run command
// does with --quit-after-launch and --export-logs, and checks that the camera came
// up before the export: the photo mode's photo-shaped session on the back wide
// camera and frames reaching the frame engine in the exported log, and the capture
// mode in the crash reporter's sink, read with jq as a user would.

#include "ProgramTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

class CameraStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::temp_directory_path() / ("vantor-camera-start-" + std::to_string(::getpid()));
        program_test::makeHome(home_);
    }
    void TearDown() override { fs::remove_all(home_); }

    QProcessEnvironment environment() const
    {
        auto env = program_test::environmentIn(home_);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("VANTOR_PHOTOS_LIBRARY", QString::fromStdString((home_ / "pictures").string()));
        env.remove("VANTOR_CAPTURE_BACKEND");
        env.remove("VANTOR_AUDIO_BACKEND");
        return env;
    }

    fs::path home_;
};

}  // namespace

TEST_F(CameraStart, QuitWithLogExportWaitsForTheCamera)
{
    const fs::path exported = home_ / "export.log";
    QProcess app;
    app.setProcessEnvironment(environment());
    app.start(VANTOR_APP_PROGRAM, {"--quit-after-launch", "--export-logs", QString::fromStdString(exported.string())});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(app.waitForFinished(120000)) << "the app did not quit";
    ASSERT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAllStandardError().toStdString();
    ASSERT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

    const auto lines = program_test::readLines(exported);
    ASSERT_FALSE(lines.empty());
    const auto has = [&](const std::regex &pattern) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &line) { return std::regex_search(line, pattern); });
    };
    EXPECT_TRUE(has(std::regex(
        R"(\[NOTICE\] camera\[\d+\]: Capture mode CaptureMode\.photo installed on wide \(back\), session preset photo$)")));
    EXPECT_TRUE(has(std::regex(R"(\[NOTICE\] camera\[\d+\]: Camera frames reach the frame engine: \d+x\d+$)")));
    EXPECT_FALSE(has(std::regex("Quitting before the camera came up")));

    // The crash reporter's custom value, as `jq` reads the sink.
    const QString jq = QStandardPaths::findExecutable("jq");
    ASSERT_FALSE(jq.isEmpty()) << "jq is not installed (scripts/install-deps.sh installs it)";
    QProcess query;
    query.start(jq, {"-r", "select(.capture_mode)|.capture_mode",
                     QString::fromStdString((home_ / "data" / "crash-reporter.jsonl").string())});
    ASSERT_TRUE(query.waitForFinished(30000));
    EXPECT_EQ(query.exitCode(), 0) << query.readAllStandardError().toStdString();
    // The mode's description, as the crash reporter's capture-mode key stores it.
    const auto values = query.readAllStandardOutput().trimmed().split('\n');
    ASSERT_FALSE(values.isEmpty());
    for (const auto &value : values)
        EXPECT_EQ(value.toStdString(), "CaptureMode.photo");
}
