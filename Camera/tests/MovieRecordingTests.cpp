// Recordings of the simulated camera and a microphone tone through the recording
// delegate and the movie recorder, read back with ffprobe.

#include "CameraFixture.h"

#include <Camera/VideoCapture.h>
#include <Camera/WriterSettings.h>

#include "../../Platform/Media/tests/support/MovieProbe.h"

#include <algorithm>
#include <csignal>
#include <thread>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace camera_test;
using namespace movietest;
using platform::media::MetadataItem;

constexpr const char *kChildEnvironment = "VANTOR_RECORDING_CHILD_MOVIE";

class Reports final : public QCameraVideoDelegate {
public:
    void audioLevelsUpdated(const std::vector<AudioChannelLevels> &levels) override
    {
        std::lock_guard lock(mutex);
        if (!levels.empty())
            lastLevels = levels;
    }
    void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &, const platform::media::FormatDescription &,
                            Time time, bool) override
    {
        std::lock_guard lock(mutex);
        lastFrameTime = time;
        ++frames;
    }
    void videoRecordingStarted(const std::filesystem::path &) override {}
    void videoRecordingBeganSaving() override {}
    void videoRecordingFinished(const std::optional<std::filesystem::path> &, const std::optional<std::string> &) override {}
    void videoRecordingFailed(const CameraError &) override {}
    void sampleBufferDropped(DroppedBufferType, DroppedBufferReason reason) override
    {
        std::lock_guard lock(mutex);
        if (reason == DroppedBufferReason::writerNotReady)
            ++writerDrops;
    }
    void mediaAppendFailed(const MediaAppendFailureReason &) override {}

    std::mutex mutex;
    Time lastFrameTime;
    int frames = 0;
    int writerDrops = 0;
    std::vector<AudioChannelLevels> lastLevels;
};

class MovieRecording : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::filesystem::temp_directory_path() / ("vantor-recording-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        reports_ = std::make_shared<Reports>();
        camera_->setQcameraVideoDelegate(reports_);
        ASSERT_FALSE(start());
        const auto small = VideoFormatDescription(Resolution(1280, 720), 30, std::nullopt, std::nullopt);
        ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(small, {})); }));
        audio_ = platform::capture::AudioDataOutput::make();
        camera_->videoCapture()->setAudioOutput(audio_);
        audio_->setSampleBufferDelegate(camera_->videoCapture()->captureDelegate(), queues::renderAudio());
        nextFrame();
    }
    void TearDown() override
    {
        CameraTest::TearDown();
        if (!std::getenv("VANTOR_KEEP_TEST_MOVIES"))
            std::filesystem::remove_all(dir_);
    }

    // One camera frame (and, while recording, 1/30 s of a 440 Hz tone at the
    // frame's time).
    void nextFrame()
    {
        // A writer that keeps up: the next frame comes once the encoder has room
        // (a busy writer drops frames and reports them, which a real-time camera
        // would see on a slow machine).
        if (auto recorder = camera_->videoCapture()->captureDelegate()->videoFileRecorder()) {
            (void)queues::assetFile()->sync([] {});
            while (recorder->status() == RecordingStatus::recording &&
                   !recorder->assetWriter().isReadyForMoreMediaData(RecordingWriter::Track::video))
                std::this_thread::yield();
        }
        const int before = camerasFrames();
        for (int i = 0; i < 1000 && camerasFrames() == before; ++i) {
            clock_->advance(std::chrono::milliseconds(1));
            backend_->waitUntilIdle();
            ASSERT_TRUE(queues::renderVideo()->sync([] {}));
        }
        Time time;
        {
            std::lock_guard lock(reports_->mutex);
            time = reports_->lastFrameTime;
        }
        const std::int64_t first = std::int64_t(std::llround(time.seconds() * 44100));
        platform::capture::SampleBuffer sound;
        sound.mediaType = MediaType::audio;
        sound.sampleBuffer = tone(44100, 1, first, 1470);
        sound.presentationTime = sound.sampleBuffer->presentationTime();
        audio_->deliver(sound);
        ASSERT_TRUE(queues::renderAudio()->sync([] {}));
    }
    int camerasFrames()
    {
        std::lock_guard lock(reports_->mutex);
        return reports_->frames;
    }

    bool startRecording(const std::filesystem::path &movie, const VideoConfiguration &configuration,
                        std::vector<MetadataItem> metadata)
    {
        std::optional<bool> started;
        ASSERT_TRUE_OR(queues::camera()->sync([&] {
            camera_->videoCapture()->startRecording(
                movie, configuration, VideoFormatDescription(Resolution(1280, 720), 30, std::nullopt, std::nullopt),
                AudioConfiguration{BitDepth::b16, SampleRate::k44_1, false, false, MicrophoneLocation::back}, metadata,
                [&](bool ok) { started = ok; });
        }));
        // Opening the encoders can take seconds on a loaded machine under the sanitizers.
        MainQueue::runUntil([&] { return started.has_value(); }, std::chrono::seconds(60));
        return started.value_or(false);
    }
    struct Stopped {
        std::optional<std::filesystem::path> url;
        std::optional<std::string> assetID, error;
        bool done = false;
    };
    Stopped stopRecording()
    {
        Stopped stopped;
        (void)queues::camera()->sync([&] {
            camera_->videoCapture()->stopRecording({}, [&](auto url, auto assetID, auto error) {
                stopped = {url, assetID, error, true};
            });
        });
        MainQueue::runUntil([&] { return stopped.done; }, std::chrono::seconds(60));
        return stopped;
    }
    static bool ASSERT_TRUE_OR(const std::expected<void, platform::dispatch::DispatchError> &result)
    {
        EXPECT_TRUE(result.has_value());
        return result.has_value();
    }

    std::filesystem::path dir_;
    std::shared_ptr<Reports> reports_;
    std::shared_ptr<platform::capture::AudioDataOutput> audio_;
};

std::vector<MetadataItem> movieItems()
{
    using namespace platform::media;
    return {
        {metadata_key_space::common, metadata_common_key::creationDate, std::string("2024-01-31T14:25:01+02:00"), {}},
        {metadata_key_space::common, metadata_common_key::title, std::string("VNTR_20240131_142501123"), {}},
        {metadata_key_space::common, metadata_common_key::software, std::string("Vantor Capture"), {}},
        {metadata_key_space::common, metadata_common_key::make, std::string("Apple"), {}},
        {metadata_key_space::common, metadata_common_key::model, std::string("iPhone Camera"), {}},
    };
}

struct CodecCase {
    const char *name;
    platform::capture::VideoCodecType codec;
    VideoOrientation orientation;
    const char *ffprobeCodec;
    int rotation;
};
// Listed test names show the case's name, not its bytes (which hold addresses).
void PrintTo(const CodecCase &c, std::ostream *out) { *out << c.name; }

class MovieRecordingCodecs : public MovieRecording, public ::testing::WithParamInterface<CodecCase> {};

}  // namespace

TEST_P(MovieRecordingCodecs, ThreeSecondsReadBackWithTheirCodecSizeRateRotationItemsSoundAndFragments)
{
    const auto &c = GetParam();
    camera_->videoCapture()->captureDelegate()->setOutputOrientation(c.orientation);
    VideoConfiguration configuration;
    configuration.videoCodecFormat = c.codec;
    const auto movie = dir_ / "Movies" / "VNTR_20240131_142501123.mov";
    ASSERT_TRUE(startRecording(movie, configuration, movieItems()));
    for (int i = 0; i < 90; ++i)
        nextFrame();
    const auto stopped = stopRecording();
    ASSERT_TRUE(stopped.done);
    ASSERT_EQ(stopped.url, movie);
    EXPECT_FALSE(stopped.error) << *stopped.error;
    EXPECT_FALSE(stopped.assetID);

    const auto probed = probe(movie);
    const auto *video = stream(probed, "video");
    const auto *sound = stream(probed, "audio");
    ASSERT_TRUE(video && sound) << probed.dump();
    EXPECT_EQ((*video)["codec_name"], c.ffprobeCodec);
    EXPECT_EQ((*video)["width"], 1280);
    EXPECT_EQ((*video)["height"], 720);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_EQ((*video)["time_base"], "1/30");
    EXPECT_EQ(rotation(*video), c.rotation);
    int drops;
    {
        std::lock_guard lock(reports_->mutex);
        drops = reports_->writerDrops;
    }
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(movietest::frameCount(*video), 90);
    EXPECT_EQ((*sound)["codec_name"], "aac");
    EXPECT_EQ((*sound)["sample_rate"], "44100");
    EXPECT_EQ((*sound)["channels"], 1);
    EXPECT_NEAR(std::stod((*sound)["duration"].get<std::string>()), 3.0, 0.1);
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.title"), "VNTR_20240131_142501123");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.creationDate"), "2024-01-31T14:25:01+02:00");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.make"), "Apple");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.model"), "iPhone Camera");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.software"), "Vantor Capture");
    const auto boxes = topLevelBoxes(movie);
    EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 2) << ::testing::PrintToString(boxes);
    // The tone's level: a 8000/32768 sine is about -15.3 dB RMS, -12.2 dB peak.
    std::lock_guard lock(reports_->mutex);
    ASSERT_EQ(reports_->lastLevels.size(), 1u);
    EXPECT_NEAR(reports_->lastLevels[0].averagePowerLevel, -15.27, 0.2);
    EXPECT_NEAR(reports_->lastLevels[0].peakHoldLevel, -12.24, 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieRecordingCodecs,
    ::testing::Values(CodecCase{"HEVC", platform::capture::VideoCodecType::hevc(), VideoOrientation::landscapeRight,
                                "hevc", 0},
                      CodecCase{"H264Portrait", platform::capture::VideoCodecType::h264(), VideoOrientation::portrait,
                                "h264", -90},
                      CodecCase{"ProRes422", platform::capture::VideoCodecType::proRes422(),
                                VideoOrientation::landscapeRight, "prores", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MovieRecording, LivePhotoMovieCarriesItsIdentifierAndStillImageTimeTrack)
{
    VideoConfiguration configuration;
    configuration.livePhotoEnabled = true;
    configuration.livePhotoFrameRate = Time::make(1, 30);
    const auto movie = dir_ / "live.mov";
    ASSERT_TRUE(startRecording(movie, configuration, movieItems()));
    for (int i = 0; i < 20; ++i)
        nextFrame();
    const auto stopped = stopRecording();
    ASSERT_EQ(stopped.url, movie);
    ASSERT_TRUE(stopped.assetID);

    const auto probed = probe(movie);
    const auto *video = stream(probed, "video");
    const auto *data = stream(probed, "data");
    ASSERT_TRUE(video && data) << probed.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 1920);
    EXPECT_EQ((*video)["height"], 1440);
    EXPECT_EQ((*data)["codec_tag_string"], "mebx");
    EXPECT_EQ(tag(*data, "handler_name"), "Core Media Metadata");
    // The identifier item replaces the capture items.
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.content.identifier"), *stopped.assetID);
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.title"), "");
}

// The recording process is killed two seconds into a recording: the movie left
// behind plays, with at least a second of frames.
TEST_F(MovieRecording, KilledRecordingProcessLeavesAPlayableMovie)
{
    const char *childMovie = std::getenv(kChildEnvironment);
    if (childMovie) {
        // The child: records until it is killed, telling the parent its progress.
        VideoConfiguration configuration;
        configuration.videoCodecFormat = platform::capture::VideoCodecType::h264();
        if (!startRecording(childMovie, configuration, movieItems()))
            std::_Exit(3);
        for (int i = 0;; ++i) {
            nextFrame();
            (void)queues::assetFile()->sync([] {});
            std::printf("frames %d\n", i + 1);
            std::fflush(stdout);
        }
    }
    std::filesystem::create_directories(dir_);
    const auto movie = dir_ / "killed.mov";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=MovieRecording.KilledRecordingProcessLeavesAPlayableMovie";
    const std::string env = std::string(kChildEnvironment) + "=" + movie.string();
    std::vector<char *> environment;
    for (char **e = environ; *e; ++e)
        environment.push_back(*e);
    environment.push_back(const_cast<char *>(env.c_str()));
    environment.push_back(nullptr);
    char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);

    // Two seconds of frames handed to the writer, and its first fragment on disk.
    std::string output;
    int frames = 0;
    bool fragmentWritten = false;
    for (int wait = 0; wait < 6000 && !(frames >= 60 && fragmentWritten); ++wait) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0) {
            char buffer[256];
            const auto n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, std::size_t(n));
            if (auto at = output.rfind("frames "); at != std::string::npos)
                frames = std::atoi(output.c_str() + at + 7);
        }
        if (frames >= 60 && std::filesystem::exists(movie)) {
            const auto boxes = topLevelBoxes(movie);
            fragmentWritten = std::count(boxes.begin(), boxes.end(), "moof") >= 1;
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_GE(frames, 60) << output;
    ASSERT_TRUE(fragmentWritten);
    EXPECT_TRUE(WIFSIGNALED(status));
    const auto probed = probe(movie);
    const auto *video = stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_GE(movietest::frameCount(*video), 30);
    EXPECT_EQ((*video)["codec_name"], "h264");
}
