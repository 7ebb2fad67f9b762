// Recordings of the simulated camera and a microphone tone through the recording
// delegate and the movie recorder, read back with ffprobe.

#include "CameraFixture.h"

#include <Testing/ShortFolder.h>

#include <Camera/VideoCapture.h>
#include <Camera/WriterSettings.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include "../../Platform/Media/tests/support/MovieProbe.h"
#include "../../Platform/Audio/tests/support/PulseServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace camera_test;
using namespace movietest;
using audiotest::PulseServer;
using platform::media::MetadataItem;

constexpr const char *kChildEnvironment = "VANTOR_RECORDING_CHILD_MOVIE";

class Reports final : public QCameraVideoDelegate {
public:
    void audioLevelsUpdated(const std::vector<AudioChannelLevels> &levels) override
    {
        std::lock_guard lock(mutex);
        if (!levels.empty()) {
            lastLevels = levels;
            ++soundBuffers;
        }
    }
    void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &, const platform::media::FormatDescription &,
                            Time time, bool) override
    {
        std::lock_guard lock(mutex);
        lastFrameTime = time;
        ++frames;
    }
    // With holdFrames, frames wait for the test to hand them on (as a frame engine
    // that writes into the buffer on its own threads does).
    void handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &buffer,
                          const platform::media::FormatDescription &description, Time time, bool recording,
                          const FrameHandOn &handOn) override
    {
        videoFrameCaptured(buffer, description, time, recording);
        if (!holdFrames) {
            handOn(buffer);
            return;
        }
        std::lock_guard lock(mutex);
        held.emplace_back(buffer, handOn);
    }
    void videoRecordingStarted(const std::filesystem::path &) override {}
    void videoRecordingBeganSaving() override {}
    void videoRecordingFinished(const std::optional<std::filesystem::path> &, const std::optional<std::string> &) override {}
    void videoRecordingFailed(const CameraError &) override {}
    void sampleBufferDropped(DroppedBufferType type, DroppedBufferReason reason) override
    {
        std::lock_guard lock(mutex);
        if (!MainQueue::isMainThread())
            ++dropsOffMain;
        if (reason == DroppedBufferReason::frameWasLate)
            ++lateDrops;
        if (reason == DroppedBufferReason::writerNotReady)
            ++writerDrops;
        if (type == DroppedBufferType::video && reason == DroppedBufferReason::outOfBuffers)
            ++enginesDrops;
        if (type == DroppedBufferType::audio)
            ++soundDrops;
    }
    void mediaAppendFailed(const MediaAppendFailureReason &) override {}

    std::mutex mutex;
    Time lastFrameTime;
    int frames = 0;
    int writerDrops = 0;
    int enginesDrops = 0;  // frames the delegate handed on as dropped
    int soundDrops = 0;
    int lateDrops = 0;     // frames the camera's output dropped, late
    int dropsOffMain = 0;  // drops reported on another thread than the main one
    int soundBuffers = 0;
    std::atomic<bool> holdFrames{false};
    std::vector<std::pair<std::shared_ptr<platform::media::PixelBuffer>, FrameHandOn>> held;
    std::vector<AudioChannelLevels> lastLevels;
};

std::vector<MetadataItem> movieItems();

class MovieRecording : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // A short folder: the microphone test's PulseAudio server puts its socket inside.
        dir_ = testing_support::makeShortFolder("vr", std::string("pulse/native").size());
        ASSERT_FALSE(dir_.empty());
        ASSERT_LE((dir_ / "pulse" / "native").native().size(), testing_support::kMaxSocketPathBytes) << dir_;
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
        if (!dir_.empty() && !std::getenv("VANTOR_KEEP_TEST_MOVIES"))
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
        if (!toneWithFrames_)
            return;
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

    // `format`: the device format the settings follow (the frames are 1280 x 720).
    bool startRecording(const std::filesystem::path &movie, const VideoConfiguration &configuration,
                        std::vector<MetadataItem> metadata, Resolution format = Resolution(1280, 720))
    {
        std::optional<bool> started;
        ASSERT_TRUE_OR(queues::camera()->sync([&] {
            camera_->videoCapture()->startRecording(
                movie, configuration, VideoFormatDescription(format, 30, std::nullopt, std::nullopt),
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
    // The frames the delegate holds (holdFrames), taken from it.
    std::vector<std::pair<std::shared_ptr<platform::media::PixelBuffer>, QCameraVideoDelegate::FrameHandOn>> takeHeld()
    {
        std::vector<std::pair<std::shared_ptr<platform::media::PixelBuffer>, QCameraVideoDelegate::FrameHandOn>> held;
        std::lock_guard lock(reports_->mutex);
        held.swap(reports_->held);
        return held;
    }
    // An H.264 movie recording into `movie`, its frames held by the delegate.
    bool startHeldRecording(const std::filesystem::path &movie)
    {
        VideoConfiguration configuration;
        configuration.videoCodecFormat = platform::capture::VideoCodecType::h264();
        if (!startRecording(movie, configuration, movieItems()))
            return false;
        reports_->holdFrames = true;
        return true;
    }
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
    bool toneWithFrames_ = true;  // each frame brings its 1/30 s of the 440 Hz tone
    std::shared_ptr<Reports> reports_;
    std::shared_ptr<platform::capture::AudioDataOutput> audio_;
};

// Where a stream ends in the movie's time line (ffprobe's start and duration), in seconds.
double streamEnd(const nlohmann::json &s)
{
    return std::stod(s.value("start_time", std::string("0"))) + std::stod(s.value("duration", std::string("0")));
}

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

// The frames stamped on the monotonic clock, as the live microphone's sound is; the
// parameter is the least number of frames (at 30 a second) recorded.
class MicrophoneRecording : public MovieRecording, public ::testing::WithParamInterface<int> {
protected:
    platform::dispatch::Clock::TimePoint clockStart() const override
    {
        return std::chrono::time_point_cast<platform::dispatch::Duration>(std::chrono::steady_clock::now());
    }
};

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
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.creationdate"), "2024-01-31T14:25:01+02:00");
    EXPECT_EQ(tag(probed["format"], "creation_time"), "2024-01-31T12:25:01.000000Z");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.make"), "Apple");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.model"), "iPhone Camera");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.software"), "Vantor Capture");
    // Finished: the fragments written while recording became one regular movie.
    EXPECT_EQ(topLevelBoxes(movie), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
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

// A frame goes into the movie when its delegate hands it on, with what the
// delegate wrote into it meanwhile, from the delegate's own thread.
TEST_F(MovieRecording, FramesReachTheMovieWhenTheDelegateHandsThemOn)
{
    const auto movie = dir_ / "handed-on.mov";
    ASSERT_TRUE(startHeldRecording(movie));
    for (int i = 0; i < 15; ++i) {
        nextFrame();
        auto held = takeHeld();
        ASSERT_EQ(held.size(), 1u) << "a held frame";
        std::thread([&held] {
            for (auto &[buffer, handOn] : held) {
                for (int y = 0; y < buffer->planeHeight(0); ++y)
                    std::memset(buffer->row(0, y), 235, std::size_t(buffer->planeWidth(0)));
                handOn(buffer);
            }
        }).join();
    }
    reports_->holdFrames = false;
    const auto stopped = stopRecording();
    ASSERT_TRUE(stopped.done);
    EXPECT_FALSE(stopped.error) << *stopped.error;

    const auto probed = probe(movie);
    const auto *video = stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_EQ(movietest::frameCount(*video), 15);
    // Every frame is the white the delegate wrote before handing it on.
    const std::string luma = movietest::run("ffmpeg -nostdin -v error -i " + shellQuote(movie.string()) +
                                            " -f rawvideo -pix_fmt gray - 2>/dev/null");
    const std::size_t frameBytes = 1280 * 720;
    ASSERT_EQ(luma.size(), 15 * frameBytes);
    for (std::size_t f = 0; f < 15; ++f) {
        double sum = 0;
        for (std::size_t i = 0; i < frameBytes; i += 97)
            sum += static_cast<unsigned char>(luma[f * frameBytes + i]);
        EXPECT_GT(sum / double((frameBytes + 96) / 97), 225) << "frame " << f;
    }
}

// A frame the delegate hands on without a buffer (a frame engine that fell behind)
// is dropped: reported as out of buffers, not in the movie, and not waited for by
// the stop; the others are.
TEST_F(MovieRecording, FramesTheDelegateDropsAreReportedAndNotWaitedFor)
{
    const auto movie = dir_ / "dropped.mov";
    ASSERT_TRUE(startHeldRecording(movie));
    int kept = 0, dropped = 0;
    // The dropped frames' ways on, kept past the stop (as an engine may keep its copy).
    std::vector<QCameraVideoDelegate::FrameHandOn> droppedWays;
    for (int i = 0; i < 16; ++i) {
        nextFrame();
        auto held = takeHeld();
        ASSERT_EQ(held.size(), 1u) << "a held frame";
        const bool drop = i % 4 == 3;
        held[0].second(drop ? nullptr : held[0].first);
        (drop ? dropped : kept) += 1;
        if (drop)
            droppedWays.push_back(held[0].second);
    }
    reports_->holdFrames = false;
    const auto stopped = stopRecording();
    ASSERT_TRUE(stopped.done);
    EXPECT_FALSE(stopped.error) << *stopped.error;
    {
        std::lock_guard lock(reports_->mutex);
        EXPECT_EQ(reports_->enginesDrops, dropped);
    }
    const auto probed = probe(movie);
    const auto *video = stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_EQ(movietest::frameCount(*video), kept);
}

// Frames the camera's output drops (late, its queue still busy with the one before)
// come on the output's queue while the writer's drops come on the main thread: the
// delegate hears all of them on the main thread, never two at once.
TEST_F(MovieRecording, DropsOfTheOutputAndTheWriterReachTheDelegateOnTheMainThread)
{
    const auto movie = dir_ / "late.mov";
    ASSERT_TRUE(startHeldRecording(movie));
    auto output = camera_->videoCapture()->captureOutput();
    ASSERT_TRUE(output);
    auto connection = output->connection(MediaType::video);
    ASSERT_TRUE(connection);
    platform::capture::SampleBuffer late;
    late.mediaType = MediaType::video;
    late.attachments[platform::media::sample_attachment_key::droppedFrameReason] =
        std::string(platform::media::dropped_frame_reason::frameWasLate);
    constexpr int kLate = 40;
    auto delegate = camera_->videoCapture()->captureDelegate();
    std::thread outputQueue([&] {
        for (int i = 0; i < kLate; ++i)
            delegate->didDrop(late, *connection);
    });
    // Meanwhile frames the engine drops, reported from the main thread's queue.
    for (int i = 0; i < 8; ++i) {
        nextFrame();
        for (auto &[buffer, handOn] : takeHeld())
            handOn(nullptr);
    }
    outputQueue.join();
    reports_->holdFrames = false;
    const auto stopped = stopRecording();
    ASSERT_TRUE(stopped.done);
    MainQueue::drain();
    std::lock_guard lock(reports_->mutex);
    EXPECT_EQ(reports_->lateDrops, kLate);
    EXPECT_EQ(reports_->enginesDrops, 8);
    EXPECT_EQ(reports_->dropsOffMain, 0);
}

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
    // The Live Photo size, 1920 x 1440, is never an upscale of the 1280 x 720 frames.
    EXPECT_EQ((*video)["width"], 1280);
    EXPECT_EQ((*video)["height"], 720);
    EXPECT_EQ((*data)["codec_tag_string"], "mebx");
    EXPECT_EQ(tag(*data, "handler_name"), "Core Media Metadata");
    // The identifier item replaces the capture items.
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.content.identifier"), *stopped.assetID);
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.title"), "");
}

// A movie has the size of the frames the output delivers, or the size asked for:
// settings that follow a larger device format (a photo format whose preview-sized
// frames are recorded) never make an upscale.
TEST_F(MovieRecording, AMovieIsNeverLargerThanItsFrames)
{
    struct Case {
        const char *name;
        Resolution deviceFormat;
        std::optional<platform::capture::Size> custom;
        int width, height;
    };
    const Case cases[] = {
        {"device format larger than the frames", Resolution(4032, 3024), std::nullopt, 1280, 720},
        {"size asked for", Resolution(4032, 3024), platform::capture::Size{640, 360}, 640, 360},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VideoConfiguration configuration;
        configuration.videoCodecFormat = platform::capture::VideoCodecType::h264();
        configuration.customOutputDimensions = c.custom;
        const auto movie = dir_ / (std::string(c.name) + ".mov");
        ASSERT_TRUE(startRecording(movie, configuration, movieItems(), c.deviceFormat));
        for (int i = 0; i < 10; ++i)
            nextFrame();
        ASSERT_EQ(stopRecording().url, movie);
        const auto probed = probe(movie);
        const auto *video = stream(probed, "video");
        ASSERT_TRUE(video) << probed.dump();
        EXPECT_EQ((*video)["width"], c.width);
        EXPECT_EQ((*video)["height"], c.height);
        EXPECT_EQ(movietest::frameCount(*video), 10);
    }
}

// The recording process is killed two seconds into a recording, once a fragment is
// on disk whole: the movie left behind plays, with at least a second of frames.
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
            // A whole fragment: a moof and the mdat after it, to its last byte (the
            // muxer writes a fragment in several writes; killed between them, the
            // first fragment would hold nothing that plays).
            const auto layout = topLevelBoxLayout(movie);
            const auto size = std::filesystem::file_size(movie);
            for (std::size_t i = 0; i + 1 < layout.boxes.size(); ++i)
                fragmentWritten = fragmentWritten || (layout.boxes[i].type == "moof" &&
                                                      layout.boxes[i + 1].type == "mdat" &&
                                                      layout.boxes[i + 1].offset + layout.boxes[i + 1].size <= size);
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    const std::string ended = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "exited with " + std::to_string(WEXITSTATUS(status));
    ASSERT_GE(frames, 60) << "the recording child " << ended << " after: " << output;
    ASSERT_TRUE(fragmentWritten) << "the recording child " << ended;
    EXPECT_TRUE(WIFSIGNALED(status));
    const auto probed = probe(movie);
    const auto *video = stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_GE(movietest::frameCount(*video), 30);
    EXPECT_EQ((*video)["codec_name"], "h264");
}

// On a machine with an audio server the recording's sound is the live microphone
// (PulseAudio's default source): recorded from the start of the recording to its
// stop, never played back, and the stream gone once the recording stopped.
// Two seconds, and thirty (the length that showed the sound drifting from the picture
// on a loaded machine: run it beside a CPU load to see that it holds).
TEST_P(MicrophoneRecording, MovieCarriesThePulseAudioMicrophoneAndPlaysNothingBack)
{
    const int leastFrames = GetParam();
    PulseServer server(dir_ / "pulse");
    if (!server.unavailableReason().empty())
        GTEST_SKIP() << server.unavailableReason();
    // The backend and its streams reach the server named by PULSE_SERVER.
    audiotest::UsePulseServer useServer(server.address());
    // The server is known to answer: a generous connection bound, so that a loaded
    // machine (a sanitizer build among parallel tests) does not pass for one without sound.
    auto backend = platform::audio::PulseAudioBackend::make(std::chrono::seconds(15));
    ASSERT_TRUE(backend->serverAvailable());
    platform::audio::AudioSession::sharedInstance().setBackend(backend);
    toneWithFrames_ = false;

    VideoConfiguration configuration;
    configuration.videoCodecFormat = platform::capture::VideoCodecType::h264();
    const auto movie = dir_ / "microphone.mov";
    EXPECT_TRUE(server.list("source-outputs").empty()) << "nothing records before the recording";
    const std::string playingBefore = server.list("sink-inputs");  // the speaker's player
    ASSERT_TRUE(startRecording(movie, configuration, movieItems()));
    // Frames at the pace of the clock the microphone's sound is stamped on (the
    // manual clock follows the monotonic one): the least number of frames, then until
    // 1.4 s of sound has come (a new record stream may wait for the server's first
    // block, over a second on a loaded machine), six seconds more at most.
    const auto soundBuffers = [&] {
        std::lock_guard lock(reports_->mutex);
        return reports_->soundBuffers;
    };
    std::string recordingStreams, playbackStreams;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < leastFrames + 180 && (i < leastFrames || soundBuffers() < 60); ++i) {
        std::this_thread::sleep_until(begin + i * std::chrono::microseconds(33333));
        const auto behind = std::chrono::duration_cast<platform::dispatch::Duration>(
            std::chrono::steady_clock::now().time_since_epoch() - clock_->now().time_since_epoch());
        if (behind.count() > 0)
            clock_->advance(behind);
        nextFrame();
        if (i == 30) {
            recordingStreams = server.list("source-outputs");
            playbackStreams = server.list("sink-inputs");
        }
    }
    const auto stopped = stopRecording();
    ASSERT_TRUE(stopped.done);
    EXPECT_FALSE(stopped.error) << *stopped.error;
    EXPECT_NE(recordingStreams.find("\t"), std::string::npos) << "the microphone was recorded: " << recordingStreams;
    EXPECT_EQ(playbackStreams, playingBefore) << "nothing is played back";
    EXPECT_EQ(server.list("source-outputs"), "") << "the microphone is released at the stop";
    // 1024-frame buffers at 44.1 kHz: about 43 a second.
    EXPECT_GE(soundBuffers(), 45) << "the microphone's buffers reached the camera's delegate";
    {
        std::lock_guard lock(reports_->mutex);
        EXPECT_EQ(reports_->soundDrops, 0) << "no sound buffer was dropped on its way to the movie";
    }

    const auto probed = probe(movie);
    const auto *sound = stream(probed, "audio");
    const auto *picture = stream(probed, "video");
    ASSERT_TRUE(sound && picture) << probed.dump();
    EXPECT_EQ((*sound)["codec_name"], "aac");
    EXPECT_EQ((*sound)["channels"], 1);
    // The sound lasts as long as the picture: the sound of the last frames, still
    // on its way from the server when the stop came, is in the movie.
    EXPECT_NEAR(streamEnd(*sound), streamEnd(*picture), 0.040) << probed.dump();
    // The sound is the microphone's 880 Hz tone: count its rising zero crossings in the
    // 50 ms windows that sound, a tenth of a second in from either end. A stretch the
    // server did not deliver (the start, when the stream opened late) stays silent at
    // its time; the windows at its edges are left out with it: the coder's ringing
    // around an onset crosses zero many times at a low level.
    const std::string pcm = movietest::run("ffmpeg -nostdin -v error -i " + shellQuote(movie.string()) +
                                           " -vn -f s16le -ac 1 -ar 44100 - 2>/dev/null");
    ASSERT_GT(pcm.size(), 2u * 44100u) << "a second of the microphone's sound at least";
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    constexpr std::size_t kWindow = 2205;
    int crossings = 0, peak = 0;
    std::size_t sounding = 0;
    const auto sounds = [&](std::size_t from) { return movietest::rms(samples, from, from + kWindow) >= 0.05; };
    for (std::size_t from = 4410; from + 2 * kWindow + 4410 <= samples.size(); from += kWindow) {
        if (!sounds(from - kWindow) || !sounds(from) || !sounds(from + kWindow))
            continue;
        sounding += kWindow;
        for (std::size_t i = from + 1; i < from + kWindow; ++i) {
            crossings += samples[i - 1] < 0 && samples[i] >= 0;
            peak = std::max(peak, std::abs(int(samples[i])));
        }
    }
    ASSERT_GT(sounding, 44100u) << "a second of sound at least";
    EXPECT_NEAR(crossings / (double(sounding) / 44100), 880, 25);
    EXPECT_GT(peak, 1000) << "the microphone's sound, not silence";
}

INSTANTIATE_TEST_SUITE_P(Lengths, MicrophoneRecording, ::testing::Values(60, 900),
                         [](const auto &info) { return info.param == 60 ? "TwoSeconds" : "ThirtySeconds"; });
