// Starts the real program on Qt's offscreen platform as the README's run command
// does with --quit-after-launch and --export-logs, and checks that the camera came
// up before the export: the photo mode's photo-shaped session on the back wide
// camera and frames reaching the frame engine in the exported log, and the capture
// mode in the crash reporter's sink, read with jq as a user would. Then the quit
// while the camera runs: a clean exit, the camera stopped and the queues drained
// first, and a movie being recorded finished so that ffprobe reads all of it.

#include "ProgramTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CameraStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = program_test::makeShortHomeFolder("vs");
        ASSERT_FALSE(home_.empty());
        program_test::makeHome(home_);
        ASSERT_LE(program_test::socketIn(home_).native().size(), testing_support::kMaxSocketPathBytes) << home_;
    }
    void TearDown() override
    {
        if (!home_.empty())
            fs::remove_all(home_);
    }

    QProcessEnvironment environment() const { return program_test::offscreenEnvironmentIn(home_); }

    fs::path home_;
};

bool hasLine(const std::vector<std::string> &lines, const std::regex &pattern)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return std::regex_search(line, pattern); });
}

// The types of a movie's top-level boxes, in file order.
std::vector<std::string> topLevelBoxes(const fs::path &file)
{
    std::vector<std::string> boxes;
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::uint64_t length = std::uint64_t(in.tellg());
    std::uint64_t at = 0;
    while (at + 8 <= length) {
        unsigned char header[16] = {};
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char *>(header), 16);
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | header[i];
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | header[i];
        } else if (size == 0) {
            size = length - at;
        }
        if (size < 8)
            break;
        boxes.emplace_back(reinterpret_cast<const char *>(header + 4), 4);
        at += size;
    }
    return boxes;
}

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

// Quitting while frames flow, by --quit-after-launch (once frames reach the frame
// engine) and by SIGTERM while a movie is being recorded (once its first fragment is
// on disk): the process exits with 0 and no sanitizer report, having stopped the
// capture session and let the queues run dry; the movie is finished (a movie cut
// off ends in a fragment, a finished one is a regular movie: one index) and ffprobe
// reads its frames. The app runs in video mode with H.264 movies.
TEST_F(CameraStart, QuitStopsTheCameraAndFinishesTheRecordingFirst)
{
    const fs::path preferences = home_ / "xdgdata" / "group.com.vantor.capture" / "Preferences";
    fs::create_directories(preferences);
    std::ofstream(preferences / "group.com.vantor.capture.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>com.vantor.userdefaults.CaptureModeType</key><integer>1</integer>
<key>com.vantor.userdefaults.StandardVideoFormat</key><integer>1</integer>
<key>com.vantor.userdefaults.PhotoCodecType</key><integer>0</integer>
</dict></plist>)";
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    ASSERT_FALSE(ffprobe.isEmpty()) << "ffprobe is not installed (scripts/install-deps.sh installs it)";

    struct Case {
        const char *name;
        bool recording;  // record a movie and quit with SIGTERM; else --quit-after-launch
    };
    for (const Case &c : {Case{"quit after launch", false}, Case{"SIGTERM while recording", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path exported = home_ / (std::string(c.name) + ".log");
        const fs::path movie = home_ / "movie.mov";
        fs::remove(movie);
        QStringList arguments{"--export-logs", QString::fromStdString(exported.string())};
        arguments << (c.recording ? QStringList{"--record-movie", QString::fromStdString(movie.string())}
                                  : QStringList{"--quit-after-launch"});
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(VANTOR_APP_PROGRAM, arguments);
        ASSERT_TRUE(app.waitForStarted(10000));
        if (c.recording) {
            std::string out;
            while (out.find("VantorCapture: recording") == std::string::npos) {
                ASSERT_TRUE(app.waitForReadyRead(120000))
                    << "the recording did not start: " << app.readAllStandardError().toStdString();
                out += app.readAllStandardOutput().toStdString();
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            auto fragmentWritten = [&] {
                const auto boxes = topLevelBoxes(movie);
                return std::count(boxes.begin(), boxes.end(), "moof") >= 1;
            };
            while (!fragmentWritten() && std::chrono::steady_clock::now() < deadline)
                app.waitForFinished(100);  // returns after 100 ms while the app runs
            ASSERT_TRUE(fragmentWritten()) << "no frames reached the movie";
            ASSERT_EQ(app.state(), QProcess::Running);
            ASSERT_EQ(::kill(pid_t(app.processId()), SIGTERM), 0);
        }
        ASSERT_TRUE(app.waitForFinished(120000)) << "the app did not quit";
        const std::string errors = app.readAllStandardError().toStdString();
        ASSERT_EQ(app.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(app.exitCode(), 0) << errors;
        for (const char *report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;

        const auto lines = program_test::readLines(exported);
        EXPECT_TRUE(hasLine(lines, std::regex(R"(\[NOTICE\] general\[\d+\]: Capture session stopped at quit$)")));
        EXPECT_TRUE(hasLine(lines, std::regex(R"(\[NOTICE\] general\[\d+\]: Queues drained at quit$)")));
        EXPECT_FALSE(hasLine(lines, std::regex("did not (stop|finish)|still (ran|held)")));
        if (!c.recording)
            continue;
        EXPECT_TRUE(hasLine(lines, std::regex(R"(\[NOTICE\] general\[\d+\]: Recording finished at quit$)")));
        const auto boxes = topLevelBoxes(movie);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "moov", "mdat"})) << ::testing::PrintToString(boxes);
        QProcess probe;
        probe.start(ffprobe, {"-v", "error", "-count_frames", "-show_streams", "-of", "json",
                              QString::fromStdString(movie.string())});
        ASSERT_TRUE(probe.waitForFinished(60000));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        const auto streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray();
        const auto video = std::find_if(streams.begin(), streams.end(), [](const QJsonValue &stream) {
            return stream.toObject()["codec_type"].toString() == "video";
        });
        ASSERT_NE(video, streams.end());
        EXPECT_EQ(video->toObject()["codec_name"].toString().toStdString(), "h264");
        EXPECT_GE(video->toObject()["nb_read_frames"].toString().toInt(), 1);
        // The default microphone (the simulated phone's, live) is in the movie and
        // audible: ffmpeg's astats gives its overall RMS level.
        const auto sound = std::find_if(streams.begin(), streams.end(), [](const QJsonValue &stream) {
            return stream.toObject()["codec_type"].toString() == "audio";
        });
        ASSERT_NE(sound, streams.end());
        EXPECT_GE(sound->toObject()["nb_read_frames"].toString().toInt(), 10) << "sound packets";
        QProcess stats;
        stats.start(QStandardPaths::findExecutable("ffmpeg"),
                    {"-nostdin", "-hide_banner", "-i", QString::fromStdString(movie.string()), "-map", "0:a:0", "-af",
                     "astats", "-f", "null", "-"});
        ASSERT_TRUE(stats.waitForFinished(60000));
        const std::string report = stats.readAllStandardError().toStdString();
        std::smatch level;
        std::optional<double> rms;
        for (auto at = report.cbegin(); std::regex_search(at, report.cend(), level, std::regex(R"(RMS level dB: (-?[0-9.]+|-inf))"));
             at = level.suffix().first)
            rms = level[1] == "-inf" ? -1000.0 : std::stod(level[1]);  // the last one is the overall level
        ASSERT_TRUE(rms) << report;
        EXPECT_GT(*rms, -40.0) << "audible sound";
    }
}
