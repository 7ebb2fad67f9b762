// The video mode through the presenter on the simulated phone: movies recorded
// from the shutter end in the photo library's folder and index, read back with
// ffprobe, ffmpeg and sqlite3; the storage limit, a full disk during a recording,
// the format fallbacks and the touch timing.

#include <App/Presenter/CameraPresenter.h>

#include <App/Files/FileHelpers.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>
#include <App/LutModel/LUTModel.h>

#include <Camera/AudioController.h>
#include <Camera/VideoCapture.h>
#include <Camera/VideoFileRecorder.h>
#include <Patinor/MetalCore.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/GPU/Commands.h>
#include <Platform/Log/Log.h>
#include <Platform/Photos/Photos.h>

#include "CaptureModeFixture.h"
#include "WriterRoom.h"
#include "support/MovieProbe.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace app_test {
namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using movietest::probe;
using movietest::shellQuote;
using movietest::stream;
using movietest::tag;
using Modification = camera::VideoFormatDescription::Modification;

// The file size limit the first write past a test's lower limit puts back (a bare
// system call, safe in a signal handler): that write fails as on a full disk, and what
// comes after it (the movie's end, its thumbnail, the library's index) has room again,
// whichever thread gets there first.
rlimit roomAfterTheFullWrite{};
void giveRoomBack(int) { ::setrlimit(RLIMIT_FSIZE, &roomAfterTheFullWrite); }

// The screen as the video mode reaches it through the presenter.
class VideoScreen : public CameraPresenterCaptureDelegate,
                    public CameraPresenterHeaderMessagingDelegate,
                    public CameraPresenterGalleryDelegate,
                    public CameraPresenterVideoToolsDelegate,
                    public CameraPresenterBottomToolbarDelegate {
public:
    struct Alert {
        std::string title, message;
        std::vector<AlertAction> actions;
    };
    int failureAlerts = 0, recordingStarts = 0, recordingStops = 0, busy = 0, storageReadoutHidden = 0;
    std::vector<std::optional<std::int64_t>> storageReadouts;
    std::vector<int> readouts;
    std::vector<std::string> timerTexts;
    std::vector<Alert> alerts;
    std::vector<bool> toolbarHidden;
    std::optional<photos::Thumbnail> thumbnail;
    std::vector<std::string> headerMessages;
    void showCaptureFailureAlert() override { ++failureAlerts; }
    void showQuickHeaderMessage(const std::string &text) override { headerMessages.push_back(text); }
    void videoRecordingDidStart() override { ++recordingStarts; }
    void videoRecordingDidStop() override { ++recordingStops; }
    void showCaptureButtonBusy() override { ++busy; }
    void setRecordingTime(int seconds) override { readouts.push_back(seconds); }
    void setTimerText(const std::string &text) override { timerTexts.push_back(text); }
    void presentAlert(const std::string &title, const std::string &message, std::vector<AlertAction> actions) override
    {
        alerts.push_back({title, message, std::move(actions)});
    }
    void setBottomToolbarHidden(bool hidden) override { toolbarHidden.push_back(hidden); }
    void updateStorageReadout(std::optional<std::int64_t> bytes) override { storageReadouts.push_back(bytes); }
    void hideWideHeader(WideHeaderType type) override { storageReadoutHidden += type == WideHeaderType::storageLow; }
    void setThumbnailImage(const photos::Thumbnail &image) override { thumbnail = image; }
    void setButtonDimmed(const AdjustmentControlType &control, bool dimmed) override
    {
        if (control.kind == AdjustmentControlType::Kind::focus)
            focusDimmed.push_back(dimmed);
    }
    std::vector<bool> focusDimmed;
};

// The camera roll's folder with a free space the test sets (none: the volume's own).
class MeasuredProvider final : public RecoverableMediaProvider {
public:
    explicit MeasuredProvider(fs::path folder) : folder_(std::move(folder)) {}
    bool saveToPhotoLibrary() const override { return true; }
    fs::path mediaDirectoryURL() const override { return folder_; }
    fs::path timelapseDirectory() const override { return folder_; }
    std::optional<std::int64_t> availableCapacity() const override
    {
        return free ? std::optional(free->load()) : volumeAvailableCapacity(folder_);
    }
    std::optional<std::int64_t> totalCapacity() const override { return volumeTotalCapacity(folder_); }
    fs::path recoveryDirectoryURL() const override { return folder_; }
    std::optional<std::atomic<std::int64_t>> free;

private:
    fs::path folder_;
};

class VideoModeTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        // Movies are encoded for real: a loaded machine takes its time.
        watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(280));
        // The microphone hears what the test plays, on the frames' clock.
        microphone_ = platform::audio::SimulatedAudioBackend::makePhone();
        platform::audio::AudioSession::sharedInstance().setBackend(microphone_);
        root_ = fs::temp_directory_path() / ("vantor-videomode-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Recovered Media");
        provider_ = std::make_shared<MeasuredProvider>(root_ / "Recovered Media");
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        settings_->shared().setFilenameFormat(CameraRollFilenameFormat::date);
        crashReporter_ = std::make_shared<RecordingCrashReporter>();
        OutsideServices::setCrashReporter(crashReporter_);
        analytics_ = std::make_shared<RecordingAnalyticsLogger>();
        OutsideServices::setAnalytics(analytics_);
        screen_ = std::make_shared<VideoScreen>();
    }
    void TearDown() override
    {
        if (mode_ && mode_->isCapturing())
            stop();
        waitForSaves();
        mode_.reset();
        presenter_.reset();
        settle();
        camera::setRecordingWriterFactory(nullptr);
        OutsideServices::reset();
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
        platform::audio::AudioSession::sharedInstance().setBackend(nullptr);
    }

    // The presenter in video mode over the test's library and folder (or `provider`).
    void startVideoMode(std::shared_ptr<MediaStorageProvider> provider = nullptr)
    {
        makePresenter(settings_, provider ? std::move(provider) : provider_);
        presenter_->setCaptureDelegate(screen_);
        presenter_->setHeaderMessagingDelegate(screen_);
        presenter_->setGalleryDelegate(screen_);
        presenter_->setVideoToolsDelegate(screen_);
        presenter_->setBottomToolbarDelegate(screen_);
        mode_ = switchTo<VideoCaptureMode>(CaptureModeType::video);
        ASSERT_TRUE(mode_);
        // The recorder takes the format of the frames that reach it.
        for (int i = 0; i < 100 && !presenter_->isCameraRunning(); ++i)
            runCamera(std::chrono::milliseconds(50));
        ASSERT_TRUE(presenter_->isCameraRunning());
        runCamera(std::chrono::milliseconds(100));
    }

    // Runs the camera for `duration` of the clock, a millisecond at a time, with the
    // microphone's sound for each frame's span; the writer keeps up (the next frame
    // waits until it has room, as on a phone that records in real time).
    void runCamera(std::chrono::milliseconds duration)
    {
        for (auto elapsed = std::chrono::milliseconds(0); elapsed < duration; elapsed += std::chrono::milliseconds(1)) {
            if (elapsed.count() % 33 == 0) {
                waitForWriterRoom(camera());
                waitForFrameEngine();
            }
            clock_->advance(std::chrono::milliseconds(1));
            backend_->waitUntilIdle();
            MainQueue::drain();
            if (elapsed.count() % 10 == 9)
                microphone_->record(0.01, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              clock_->now().time_since_epoch())
                                              .count());
        }
    }
    // The camera's clock steps faster than a loaded machine renders: before each frame
    // the frame engine's queued passes run, as they keep up with a phone's camera (one
    // frame behind it otherwise drops recorded frames instead of queueing them).
    static void waitForFrameEngine()
    {
        auto marker = patinor::MetalCore::shared().preprocessQueue()->makeCommandBuffer();
        if (marker && marker->commit())
            marker->waitUntilCompleted();
    }
    // A press of the shutter on the screen.
    ShutterPressResult press()
    {
        const auto result = mode_->shutterPressed();
        settle();
        return result;
    }
    bool waitUntilRecording()
    {
        MainQueue::runUntil([&] { return mode_->capturingState() != CapturingState::preparingToBeginCapture; },
                            std::chrono::seconds(60));
        return mode_->capturingState() == CapturingState::capturing;
    }
    // Whether a recording started since `since` has had a frame reach its movie.
    static bool framesReachedAMovieSince(std::chrono::system_clock::time_point since)
    {
        const auto entries = platform::log::LogStore::currentProcess().entries(
            since, [](const platform::log::Entry &e) { return e.message.starts_with("Started AssetWriter session"); });
        return entries && !entries->empty();
    }
    // Runs the camera until the recording's first frame is in its movie: the writer
    // gets ready on its own threads, and frames before that are dropped, so on a
    // loaded machine a short stretch of the clock may pass with none written.
    bool runUntilFramesReachTheMovie(std::chrono::system_clock::time_point pressed)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!framesReachedAMovieSince(pressed) && std::chrono::steady_clock::now() < deadline)
            runCamera(std::chrono::milliseconds(10));
        return framesReachedAMovieSince(pressed);
    }
    void stop()
    {
        mode_->stopRecording();
        ASSERT_TRUE(MainQueue::runUntil([&] { return mode_->capturingState() == CapturingState::idle; },
                                        std::chrono::seconds(60)));
    }
    void waitForSaves()
    {
        if (mode_)
            MainQueue::runUntil([&] { return mode_->movieSavesAnswered() == mode_->moviesHandedToLibrary(); },
                                std::chrono::seconds(60));
        waitForLibraryChanges();
    }
    std::vector<fs::path> movies() const
    {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(library_->library()->folder()))
            if (e.path().extension() == ".MOV")
                out.push_back(e.path());
        return out;
    }
    std::string index(const std::string &query) const
    {
        return movietest::run("sqlite3 " + shellQuote(library_->library()->indexPath().string()) + " " +
                              shellQuote(query));
    }
    // Records from the shutter for `seconds` of the readout and stops from the shutter.
    void recordFromTheShutter(int seconds)
    {
        const auto pressed = std::chrono::system_clock::now();
        ASSERT_EQ(press(), ShutterPressResult::captureStarted);
        ASSERT_TRUE(waitUntilRecording());
        ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (presenter_->recordedSeconds() < seconds && std::chrono::steady_clock::now() < deadline)
            runCamera(std::chrono::milliseconds(50));
        ASSERT_EQ(presenter_->recordedSeconds(), seconds);
        ASSERT_EQ(press(), ShutterPressResult::captureStopped);
        ASSERT_TRUE(MainQueue::runUntil([&] { return mode_->capturingState() == CapturingState::idle; },
                                        std::chrono::seconds(60)));
        waitForSaves();
    }

    fs::path root_;
    std::shared_ptr<platform::audio::SimulatedAudioBackend> microphone_;
    std::shared_ptr<MeasuredProvider> provider_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<RecordingCrashReporter> crashReporter_;
    std::shared_ptr<RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<VideoScreen> screen_;
    std::shared_ptr<VideoCaptureMode> mode_;
};

// Three seconds from the shutter with the default settings (1080p30 HEVC): the
// readout ticks 1, 2, 3, the movie is a .MOV row of the library with its first
// frame as the gallery thumbnail, and ffprobe reads the settings back.
TEST_F(VideoModeTest, ThreeSecondsFromTheShutterEndInTheLibrary)
{
    startVideoMode();
    recordFromTheShutter(3);
    EXPECT_EQ(screen_->readouts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(screen_->timerTexts, (std::vector<std::string>{"Saving..."}));
    EXPECT_EQ(screen_->recordingStarts, 1);
    EXPECT_EQ(screen_->recordingStops, 1);
    EXPECT_EQ(screen_->toolbarHidden, (std::vector<bool>{true, false}));
    EXPECT_EQ(screen_->failureAlerts, 0);
    EXPECT_FALSE(camera().isRecording());
    // Plenty of space: no readout; the monitoring ended with the recording.
    EXPECT_TRUE(screen_->storageReadouts.empty());
    EXPECT_FALSE(presenter_->isMonitoringStorage());

    const auto found = movies();
    ASSERT_EQ(found.size(), 1u) << movietest::run("ls -laR " + shellQuote(root_.string()));
    EXPECT_TRUE(found[0].filename().string().starts_with("VNTR_")) << found[0];
    EXPECT_EQ(index("SELECT COUNT(*) FROM assets"), "1\n");
    // One video resource (type 2) named as the file.
    EXPECT_EQ(index("SELECT type, file FROM resources"), "2|" + found[0].filename().string() + "\n");
    EXPECT_EQ(index("SELECT COUNT(*) FROM thumbnail_refs"), "1\n");
    EXPECT_TRUE(fs::is_empty(root_ / "Recovered Media")) << "the movie moved into the library";

    const auto probed = probe(found[0]);
    const auto *video = stream(probed, "video");
    const auto *sound = stream(probed, "audio");
    ASSERT_TRUE(video && sound) << probed.dump();
    EXPECT_EQ((*video)["codec_name"], "hevc");
    EXPECT_EQ((*video)["codec_tag_string"], "hvc1");
    EXPECT_EQ((*video)["width"], 1920);
    EXPECT_EQ((*video)["height"], 1080);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    // Frames reach the writer through the frame engine's own threads, which a
    // manual clock outruns now and then (the writer then drops and reports a frame).
    EXPECT_GE(movietest::frameCount(*video), 72);
    EXPECT_LE(movietest::frameCount(*video), 91);
    EXPECT_EQ(movietest::rotation(*video), -90) << "held in portrait";
    EXPECT_EQ((*sound)["codec_name"], "aac");
    EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.make"), "Apple");
    EXPECT_FALSE(tag(probed["format"], "com.apple.quicktime.creationdate").empty()) << probed["format"].dump();
    EXPECT_FALSE(tag(probed["format"], "creation_time").empty()) << probed["format"].dump();
    EXPECT_EQ(movietest::run("ffmpeg -nostdin -v error -i " + shellQuote(found[0].string()) + " -f null - 2>&1"), "");

    // The gallery button shows the movie's first frame: portrait, the library's size.
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen_->thumbnail.has_value(); }, std::chrono::seconds(30)));
    EXPECT_LT(screen_->thumbnail->width, screen_->thumbnail->height);
    EXPECT_EQ(screen_->thumbnail->width, kThumbnailPixelSize);

    const auto lines = crashReporter_->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Started capture: Video"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Ended capture: Video"), lines.end());

    // The recording's analytics: its whole seconds, then the capture with its settings.
    const auto events = analytics_->events();
    const auto duration = std::find_if(events.begin(), events.end(),
                                       [](const auto &e) { return e.name == "video_captured_duration"; });
    ASSERT_NE(duration, events.end());
    EXPECT_EQ(std::get<double>(duration->parameters.at("duration")), 3.0);
    ASSERT_NE(duration + 1, events.end());
    EXPECT_EQ((duration + 1)->name, "video_captured");
    EXPECT_EQ(std::get<std::string>((duration + 1)->parameters.at("video_res")), "1080p");
    // The free storage after the recording, for a crash report.
    EXPECT_TRUE(MainQueue::runUntil([&] { return crashReporter_->customValues().contains("volume_available_total"); },
                                    std::chrono::seconds(30)));
    // The next launch's gallery button shows the movie at once.
    mode_.reset();
    presenter_.reset();
    settle();
    screen_->thumbnail.reset();
    startVideoMode();
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen_->thumbnail.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(screen_->thumbnail->width, kThumbnailPixelSize);
}

// A folder chosen for the video mode only takes its movies (the library none). The
// provider is not replaced under a running recording: "Stop Using" during one takes
// effect when its movie is written. A folder gone before the next recording (its
// drive unplugged) is not made again: the recording goes to the library and
// "Storage Unavailable" is shown.
// A recording whose writer keeps refusing frames (the recorder reports each one "not
// ready") shows "DROPPING FRAMES" once 15 are lost within 2 s, and logs it; a few lost
// frames say nothing, and a run of losses is told again after 5 s at the earliest.
// A movie the library refuses is kept in the recovery folder, whole, and the user
// is told by the capture-failure alert (a failed save is never silent).
TEST_F(VideoModeTest, AMovieTheLibraryRefusesIsKeptAndTheFailureShown)
{
    startVideoMode();
    library_->library()->failNextChanges(1);
    recordFromTheShutter(1);
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen_->failureAlerts > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(screen_->failureAlerts, 1);
    EXPECT_TRUE(movies().empty());
    std::vector<fs::path> kept;
    for (const auto &e : fs::directory_iterator(root_ / "Recovered Media"))
        kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].extension(), ".MOV");
    const auto probed = probe(kept[0]);
    EXPECT_NE(stream(probed, "video"), nullptr) << "the kept movie plays: " << probed.dump();
}

TEST_F(VideoModeTest, ARecordingThatKeepsDroppingFramesSaysSo)
{
    startVideoMode();
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    // The camera's own frames are held back: on a loaded machine they come late, and
    // their real drops would add to the counted ones. What they told before is left
    // behind (past the window and the notice's interval).
    camera().pauseVideoConnection(true);
    settle();
    clock_->advance(std::chrono::seconds(6));
    MainQueue::drain();
    const auto pressed = std::chrono::system_clock::now();
    const auto before = std::count(screen_->headerMessages.begin(), screen_->headerMessages.end(),
                                   std::string(CameraPresenter::droppingFramesMessage()));
    const auto drop = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            presenter_->sampleBufferDropped(camera::DroppedBufferType::video, camera::DroppedBufferReason::writerNotReady);
            clock_->advance(std::chrono::milliseconds(33));
        }
        MainQueue::drain();
    };
    const auto told = [&] {
        return std::count(screen_->headerMessages.begin(), screen_->headerMessages.end(),
                          std::string(CameraPresenter::droppingFramesMessage())) - before;
    };
    drop(10);
    clock_->advance(std::chrono::seconds(3));
    drop(10);
    EXPECT_EQ(told(), 0) << "ten lost frames at a time, seconds apart";
    drop(10);
    EXPECT_EQ(told(), 1);
    drop(60);
    EXPECT_EQ(told(), 1) << "told again only after 5 s";
    clock_->advance(std::chrono::seconds(3));
    drop(15);
    EXPECT_EQ(told(), 2);
    const auto logged = platform::log::LogStore::currentProcess().entries(pressed, [](const platform::log::Entry &e) {
        return e.message.starts_with("The recording is dropping frames: ");
    });
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->size(), 2u);
    camera().pauseVideoConnection(false);
    stop();
}

TEST_F(VideoModeTest, AMovieFolderTakesTheMoviesAndAGoneFolderFallsBack)
{
    const auto clips = root_ / "Clips";
    fs::create_directories(clips);
    settings_->shared().setPerModeStorageLocations(true);
    settings_->video().setStorageLocation({false, URLBookmark::make(clips)});
    startVideoMode();
    EXPECT_EQ(mode_->storageProvider()->mediaDirectoryURL(), fs::canonical(clips));
    auto inClips = [&] {
        std::vector<fs::path> out;
        if (fs::exists(clips))
            for (const auto &e : fs::directory_iterator(clips))
                out.push_back(e.path());
        return out;
    };

    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    runCamera(std::chrono::milliseconds(500));
    presenter_->ejectCustomDirectory();
    settle();
    EXPECT_EQ(mode_->storageProvider()->mediaDirectoryURL(), fs::canonical(clips)) << "replaced while recording";
    runCamera(std::chrono::milliseconds(500));
    stop();
    waitForSaves();
    const auto written = inClips();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].extension(), ".MOV");
    EXPECT_EQ(movietest::run("ffmpeg -nostdin -v error -i " + shellQuote(written[0].string()) + " -f null - 2>&1"), "");
    EXPECT_EQ(index("SELECT COUNT(*) FROM assets"), "0\n");
    EXPECT_TRUE(MainQueue::runUntil([&] { return mode_->storageProvider()->saveToPhotoLibrary(); }));
    EXPECT_TRUE(settings_->video().storageLocation().saveToCameraRoll);
    EXPECT_TRUE(settings_->photo().storageLocation().saveToCameraRoll);
    EXPECT_TRUE(screen_->alerts.empty());

    // The folder again, then its drive goes before the next recording.
    settings_->video().setStorageLocation({false, URLBookmark::make(clips)});
    mode_->updateStorageProvider(false);
    ASSERT_EQ(mode_->storageProvider()->mediaDirectoryURL(), fs::canonical(clips));
    // Away from its place and its neighbours: not to be found again.
    fs::create_directories(root_ / "elsewhere");
    fs::rename(clips, root_ / "elsewhere" / "Clips");
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    runCamera(std::chrono::milliseconds(500));
    stop();
    waitForSaves();
    EXPECT_FALSE(fs::exists(clips)) << "made again where the drive was";
    EXPECT_EQ(movies().size(), 1u);
    EXPECT_EQ(index("SELECT COUNT(*) FROM assets"), "1\n");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !screen_->alerts.empty(); }));
    EXPECT_EQ(screen_->alerts.back().title, "Storage Unavailable");
    EXPECT_TRUE(settings_->video().storageLocation().saveToCameraRoll);
    EXPECT_TRUE(settings_->video().storageLocation().customDirectory.has_value());
    EXPECT_TRUE(mode_->storageProvider()->saveToPhotoLibrary());
}

// ProRes 422 HQ at 4K30 on the simulated phone: ProRes asks for a 4:2:2 format,
// which the phone lacks, so the fallbacks end at 1080p30 (the movie keeps the codec).
TEST_F(VideoModeTest, ProRes422HQAt4K)
{
    auto &video = settings_->video();
    video.setResolution(camera::Resolution(3840, 2160));
    video.setFrameRate(VideoFrameRate(30));
    video.setVideoCodecMode(VideoCodecMode::proRes);
    video.setProResVideoFormat(ProResVideoFormat::proRes422HQ);
    startVideoMode();
    recordFromTheShutter(1);
    const auto found = movies();
    ASSERT_EQ(found.size(), 1u);
    const auto probed = probe(found[0]);
    const auto *v = stream(probed, "video");
    ASSERT_TRUE(v && stream(probed, "audio")) << probed.dump();
    EXPECT_EQ((*v)["codec_name"], "prores");
    EXPECT_EQ((*v)["codec_tag_string"], "apch");
    EXPECT_EQ((*v)["width"], 1920);
    EXPECT_EQ((*v)["height"], 1080);
    EXPECT_EQ((*v)["profile"], "HQ");
    EXPECT_EQ(settings_->video().resolution(), camera::Resolution(1920, 1080)) << "the reached format is stored";
    EXPECT_EQ((*v)["r_frame_rate"], "30/1");
}

// The settings screen's codec change reaches the running video mode: after the switch
// from HEVC to H.264 (both 4:2:0, so the format stays) the next movie is H.264
// (ffprobe reads it back), with no new mode in between.
TEST_F(VideoModeTest, ACodecChangedInTheSettingsRecordsTheNextMovie)
{
    startVideoMode();
    const auto h264 = codecType(StandardVideoFormat::h264);
    ASSERT_EQ(camera().videoCodec(), codecType(StandardVideoFormat::hevc));
    const auto before = mode_;
    const auto formatBefore = camera().currentVideoFormatDescription();
    settings_->video().setStandardVideoFormat(StandardVideoFormat::h264);
    presenter_->applyVideoCodecSetting(false, StandardVideoFormat::h264);
    for (int i = 0; i < 200 && camera().videoCodec() != h264; ++i)
        runCamera(std::chrono::milliseconds(50));
    ASSERT_EQ(camera().videoCodec(), h264);
    ASSERT_TRUE(formatBefore);
    EXPECT_EQ(camera().currentVideoFormatDescription(), formatBefore) << "the format is kept";
    runCamera(std::chrono::milliseconds(200));
    recordFromTheShutter(1);
    EXPECT_EQ(mode_, before);
    const auto found = movies();
    ASSERT_EQ(found.size(), 1u);
    const auto probed = probe(found[0]);
    const auto *v = stream(probed, "video");
    ASSERT_TRUE(v) << probed.dump();
    EXPECT_EQ((*v)["codec_name"], "h264");
}

// A resolution the running frame rate cannot reach: the camera falls back to 30 fps,
// and the format reached is what is stored (its frame rate too), so the next start of
// the mode asks for what runs now.
TEST_F(VideoModeTest, AResolutionChangeStoresTheFormatReached)
{
    auto &video = settings_->video();
    video.setResolution(camera::Resolution(1920, 1080));
    video.setFrameRate(VideoFrameRate(120));
    startVideoMode();
    ASSERT_EQ(camera().frameRate(), std::optional<std::int32_t>(120));
    presenter_->topToolbarOptionSelected(camera::Resolution(3840, 2160), TopToolbarButtonType::resolution);
    ASSERT_TRUE(mode_->isLoadingSettings()) << "the change runs";
    for (int i = 0; i < 200 && mode_->isLoadingSettings(); ++i)
        runCamera(std::chrono::milliseconds(50));
    ASSERT_FALSE(mode_->isLoadingSettings());
    const auto current = camera().currentVideoFormatDescription();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->resolution, camera::Resolution(3840, 2160));
    EXPECT_EQ(current->frameRate, 30) << current->description();
    EXPECT_EQ(video.resolution(), camera::Resolution(3840, 2160));
    EXPECT_EQ(video.frameRate().fps, 30) << "the frame rate reached is stored with the resolution";
}

// ProRes to the photo library while the system caches hold more than a third of the
// volume's free space: "Storage Warning" with the share in its text, once while the
// presenter lives (a mode switch does not bring it back); 33 % gives none. The check
// runs when the settings screen switches the codec to ProRes.
TEST_F(VideoModeTest, TheSystemCacheWarningComesOnceAboveAThird)
{
    // The open settings (and whatever else covers the camera screen) close before the
    // warning shows.
    struct Settings : CameraPresenterSettingsDelegate {
        std::shared_ptr<VideoScreen> screen;
        std::vector<std::size_t> dismissedWithAlerts;  // the alerts shown at each dismissal
        void dismissPresentedScreens() override { dismissedWithAlerts.push_back(screen->alerts.size()); }
    };
    auto settings = std::make_shared<Settings>();
    settings->screen = screen_;
    startVideoMode(std::make_shared<CameraRollStorageProvider>());
    presenter_->setSettingsDelegate(settings);
    auto warnings = [&] {
        return std::ranges::count_if(screen_->alerts, [](const auto &a) { return a.title == "Storage Warning"; });
    };
    ASSERT_EQ(warnings(), 0) << "no warning for the standard codec";
    settings_->video().setVideoCodecMode(VideoCodecMode::proRes);
    struct Row {
        const char *name;
        std::int64_t opportunistic;  // of 100 GB for important usage
        long warnings;               // shown so far
    };
    // 33 % first: it leaves the warning to come.
    const Row rows[] = {{"33 %", 67'000'000'000, 0}, {"34 %", 66'000'000'000, 1}, {"34 % again", 66'000'000'000, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto opportunistic = row.opportunistic;
        mode_->setCacheCapacities([opportunistic] {
            return std::pair{std::optional<std::int64_t>(100'000'000'000), std::optional(opportunistic)};
        });
        presenter_->applyVideoCodecSetting(true, ProResVideoFormat::proRes422HQ);
        runCamera(std::chrono::milliseconds(500));
        ASSERT_EQ(warnings(), row.warnings);
        if (row.warnings == 0)
            continue;
        const auto &alert = *std::ranges::find_if(screen_->alerts, [](const auto &a) { return a.title == "Storage Warning"; });
        EXPECT_NE(alert.message.find("34% of that space is currently occupied by system caches."), std::string::npos)
            << alert.message;
        ASSERT_EQ(alert.actions.size(), 1u);
        EXPECT_EQ(alert.actions[0].title, "OK");
        EXPECT_EQ(settings->dismissedWithAlerts, std::vector<std::size_t>{0}) << "closed once, before the warning";
        // Once while the presenter lives, even after a mode change.
        ASSERT_TRUE(switchTo<CaptureMode>(CaptureModeType::photo));
        mode_ = switchTo<VideoCaptureMode>(CaptureModeType::video);
        ASSERT_TRUE(mode_);
    }
}

// The colour profiles the colour menu offers: both with HEVC, whose formats here
// offer no log colour space (its log needs 4:2:2); none with H.264, whose formats offer
// the log colour space (the camera's own log takes the profiles' place).
TEST_F(VideoModeTest, ColourProfilesAreOfferedOnlyWithoutTheLogColourSpace)
{
    struct Row {
        const char *name;
        StandardVideoFormat codec;
        bool logOffered;
    };
    for (const Row row : {Row{"HEVC", StandardVideoFormat::hevc, false}, Row{"H.264", StandardVideoFormat::h264, true}}) {
        SCOPED_TRACE(row.name);
        if (!presenter_) {
            settings_->video().setStandardVideoFormat(row.codec);
            startVideoMode();
        } else {
            settings_->video().setStandardVideoFormat(row.codec);
            presenter_->applyVideoCodecSetting(false, row.codec);
            for (int i = 0; i < 100 && camera().videoCodec() != codecType(row.codec); ++i)
                runCamera(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(camera().videoCodec(), codecType(row.codec));
        const auto spaces = presenter_->cameraModel()->supportedColorSpaces();
        ASSERT_EQ(std::ranges::find(spaces, ColorSpace::appleLog) != spaces.end(), row.logOffered);
        const auto profiles = mode_->supportedColorProfiles();
        if (row.logOffered)
            EXPECT_TRUE(profiles.empty());
        else
            EXPECT_EQ(profiles, (std::vector<patinor::ColorProfile>{patinor::ColorProfile::flat,
                                                                     patinor::ColorProfile::vantorLog}));
    }
}

// Exactly the limit free refuses with "Out of Storage"; one byte more records.
TEST_F(VideoModeTest, TheStorageLimitIsExact)
{
    startVideoMode();
    provider_->free.emplace(kOutOfStorageBytes);
    EXPECT_EQ(press(), ShutterPressResult::outOfStorage);
    EXPECT_EQ(mode_->capturingState(), CapturingState::idle);
    ASSERT_EQ(screen_->alerts.size(), 1u);
    EXPECT_EQ(screen_->alerts[0].title, "Out of Storage");
    EXPECT_EQ(screen_->alerts[0].message,
              "It looks like your device is out of storage. Please free some space to continue recording.");
    ASSERT_EQ(screen_->alerts[0].actions.size(), 1u);
    EXPECT_EQ(screen_->alerts[0].actions[0].title, "OK");

    *provider_->free = kOutOfStorageBytes + 1;
    EXPECT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    EXPECT_EQ(screen_->alerts.size(), 1u);
    runCamera(std::chrono::milliseconds(300));
    stop();
    waitForSaves();
    EXPECT_EQ(movies().size(), 1u);
}

// The disk fills up during a recording (a file-size limit on this process): the
// recording stops with "Out of Storage", the camera no longer records, and the
// movie written so far is in the library and plays.
TEST_F(VideoModeTest, AFullDiskStopsTheRecordingAndKeepsTheMovie)
{
    settings_->video().setStandardVideoFormat(StandardVideoFormat::h264);
    startVideoMode();
    const auto pressed = std::chrono::system_clock::now();
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
    runCamera(std::chrono::milliseconds(1500));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // The disk is full for the recording only: the limit stays until a write meets it
    // (the movie's, the one file that grows), not until the mode is idle, or under load
    // the library's save of the movie could meet it too.
    roomAfterTheFullWrite = before;
    const auto oldHandler = std::signal(SIGXFSZ, giveRoomBack);
    auto recording = mode_->recordingURL();
    ASSERT_TRUE(recording);
    const auto written = static_cast<rlim_t>(fs::file_size(*recording));
    rlimit limited{written + 64 * 1024, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The movie's next fragment (every 5 s of the movie) meets the limit. The bound is
    // the camera's time, not the machine's: a loaded machine under the thread sanitizer
    // took more than two minutes of real time for those five seconds (a step that never
    // ends is the watchdog's).
    for (int step = 0; step < 300 && mode_->capturingState() != CapturingState::idle; ++step)
        runCamera(std::chrono::milliseconds(100));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(mode_->capturingState(), CapturingState::idle);
    waitForSaves();

    EXPECT_FALSE(camera().isRecording());
    ASSERT_EQ(screen_->alerts.size(), 1u);
    EXPECT_EQ(screen_->alerts[0].title, "Out of Storage");
    EXPECT_EQ(screen_->failureAlerts, 0) << "the full disk is told once, as out of storage";
    const auto found = movies();
    ASSERT_EQ(found.size(), 1u) << movietest::run("ls -laR " + shellQuote(root_.string()));
    const auto probed = probe(found[0]);
    const auto *video = stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_GE(movietest::frameCount(*video), 30);
    EXPECT_EQ(index("SELECT COUNT(*) FROM assets"), "1\n");

    // The camera records again afterwards.
    EXPECT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    runCamera(std::chrono::milliseconds(300));
    stop();
}

// The writer's full disk comes back once per track (picture and sound, in any order):
// the user is told once.
TEST_F(VideoModeTest, AFullDiskReportedByEachTrackIsToldOnce)
{
    startVideoMode();
    const auto pressed = std::chrono::system_clock::now();
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
    auto full = camera::MediaAppendFailureReason::writerError("The disk is full: No space left on device");
    full.outOfStorage = true;
    presenter_->mediaAppendFailed(full);
    presenter_->mediaAppendFailed(full);
    ASSERT_TRUE(MainQueue::runUntil([&] { return mode_->capturingState() == CapturingState::idle; },
                                    std::chrono::seconds(60)));
    waitForSaves();
    ASSERT_EQ(screen_->alerts.size(), 1u);
    EXPECT_EQ(screen_->alerts[0].title, "Out of Storage");
}

// A recording stopped before the camera delivered its first frame leaves no movie:
// nothing in the library, no file behind, and the failure is told.
TEST_F(VideoModeTest, ARecordingStoppedBeforeItsFirstFrameLeavesNoMovie)
{
    startVideoMode();
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    const auto recording = mode_->recordingURL();
    ASSERT_TRUE(recording);
    stop();  // the camera's clock has not moved: no frame came
    waitForSaves();
    EXPECT_TRUE(movies().empty());
    EXPECT_EQ(index("SELECT COUNT(*) FROM assets"), "0\n");
    EXPECT_FALSE(fs::exists(*recording));
    EXPECT_EQ(screen_->failureAlerts, 1);

    // The next recording is whole.
    const auto pressed = std::chrono::system_clock::now();
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
    runCamera(std::chrono::milliseconds(300));
    stop();
    waitForSaves();
    EXPECT_EQ(movies().size(), 1u);
}

// The free space shrinks during a recording: 1 GiB shows the readout at the start;
// at 400 MiB the next 5 s check ends the recording, hides the readout and shows
// "Out of Storage", and the movie so far is in the library and plays.
TEST_F(VideoModeTest, LowStorageDuringARecordingEndsItAndKeepsTheMovie)
{
    startVideoMode();
    provider_->free.emplace(std::int64_t{1} << 30);
    ASSERT_EQ(press(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(waitUntilRecording());
    EXPECT_TRUE(presenter_->isMonitoringStorage());
    EXPECT_EQ(screen_->storageReadouts, (std::vector<std::optional<std::int64_t>>{std::int64_t{1} << 30}));
    runCamera(std::chrono::milliseconds(1000));
    *provider_->free = std::int64_t{400} << 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    while (mode_->capturingState() != CapturingState::idle && std::chrono::steady_clock::now() < deadline)
        runCamera(std::chrono::milliseconds(100));
    ASSERT_EQ(mode_->capturingState(), CapturingState::idle);
    waitForSaves();

    EXPECT_LE(presenter_->recordedSeconds(), 0) << "the readout was reset when the recording ended";
    EXPECT_FALSE(presenter_->isMonitoringStorage());
    EXPECT_GE(screen_->storageReadoutHidden, 1);
    ASSERT_EQ(screen_->alerts.size(), 1u);
    EXPECT_EQ(screen_->alerts[0].title, "Out of Storage");
    EXPECT_EQ(screen_->failureAlerts, 0);
    EXPECT_FALSE(camera().isRecording());
    const auto found = movies();
    ASSERT_EQ(found.size(), 1u) << movietest::run("ls -laR " + shellQuote(root_.string()));
    const auto probed = probe(found[0]);
    const auto *video = stream(probed, "video");
    ASSERT_TRUE(video && stream(probed, "audio")) << probed.dump();
    // Stopped at the first check, 5 s after the start.
    EXPECT_GE(movietest::frameCount(*video), 100);
    EXPECT_LE(movietest::frameCount(*video), 151);
    EXPECT_EQ(movietest::run("ffmpeg -nostdin -v error -i " + shellQuote(found[0].string()) + " -f null - 2>&1"), "");
}

// The format fallbacks in their order, and the stabilisation the camera gets.
TEST(VideoModeSettings, FallbacksAndStabilisation)
{
    using camera::ChromaSubsamplingType;
    using platform::capture::ColorSpace;
    const camera::Resolution k4(3840, 2160), hd(1920, 1080);
    const auto fallbacks =
        VideoCaptureMode::formatFallbacks(camera::VideoFormatDescription(k4, 120, ColorSpace::sRGB, ChromaSubsamplingType::s422));
    const std::vector<camera::VideoFormatFallback> expected = {
        {Modification::frameRate(30)},
        {Modification::resolution(hd)},
        {Modification::colorSpace(std::nullopt)},
        {Modification::frameRate(30), Modification::resolution(hd), Modification::colorSpace(std::nullopt)},
        {Modification::frameRate(30), Modification::resolution(hd), Modification::colorSpace(std::nullopt),
         Modification::chromaSubsampling(std::nullopt)},
    };
    EXPECT_EQ(fallbacks, expected);
    EXPECT_EQ(VideoCaptureMode::formatFallbacks(
                  camera::VideoFormatDescription(hd, 30, ColorSpace::sRGB, ChromaSubsamplingType::s420)),
              (std::vector<camera::VideoFormatFallback>{{Modification::colorSpace(std::nullopt)}}));

    using S = VideoStabilizationMode;
    const std::pair<S, S> stabilisation[] = {{S::automatic, S::standard},  {S::cinematic, S::standard},
                                             {S::cinematicExtended, S::standard}, {S::off, S::off},
                                             {S::standard, S::standard},   {S::previewOptimized, S::previewOptimized}};
    for (const auto &[stored, applied] : stabilisation)
        EXPECT_EQ(VideoCaptureMode::appliedStabilization(stored), applied) << platform::capture::text(stored);
}

// 4K120 ProRes on the simulated phone: the camera is asked with the five fallbacks
// and records what it reached, stored back into the settings.
TEST_F(VideoModeTest, FourK120ProResReachesAFormatThroughTheFallbacks)
{
    auto &video = settings_->video();
    video.setResolution(camera::Resolution(3840, 2160));
    video.setFrameRate(VideoFrameRate(120));
    video.setVideoCodecMode(VideoCodecMode::proRes);
    video.setVideoBitrate(VideoBitrate::extreme);
    video.setStabilization(VideoStabilizationMode::cinematic);
    startVideoMode();
    const auto reached = camera().currentVideoFormatDescription();
    ASSERT_TRUE(reached);
    EXPECT_LE(reached->frameRate, 60) << reached->description();
    EXPECT_EQ(settings_->video().frameRate().fps, reached->frameRate) << "the reached format is stored";
    EXPECT_EQ(camera().customVideoBitrate(), std::optional<std::int64_t>(100'000'000));
}

// Another lens in video mode: the new camera takes the running format and the stored
// stabilisation, and the presenter remembers it.
TEST_F(VideoModeTest, ALensChangeKeepsTheFormatAndTheStabilisation)
{
    using platform::capture::DevicePosition;
    using platform::capture::DeviceType;
    auto &video = settings_->video();
    video.setResolution(camera::Resolution(1920, 1080));
    video.setFrameRate(VideoFrameRate(60));
    video.setStabilization(VideoStabilizationMode::cinematic);  // applied as standard
    startVideoMode();
    ASSERT_EQ(camera().videoStabilization(), VideoStabilizationMode::standard);

    presenter_->switchSensor(CameraSensor::tele);
    const auto onTele = [&] {
        const auto device = camera().device();
        return device && device->deviceType() == DeviceType::builtInTelephotoCamera;
    };
    for (int i = 0; i < 100 && !onTele(); ++i)
        runCamera(std::chrono::milliseconds(50));
    ASSERT_TRUE(onTele());
    runCamera(std::chrono::milliseconds(100));

    EXPECT_EQ(camera().videoStabilization(), VideoStabilizationMode::standard);
    const auto reached = camera().currentVideoFormatDescription();
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached->resolution, camera::Resolution(1920, 1080)) << reached->description();
    EXPECT_EQ(reached->frameRate, 60) << reached->description();
    EXPECT_EQ(settings_->shared().cameraDevice(),
              CameraDevice(DeviceType::builtInTelephotoCamera, DevicePosition::back));
}

// The ultra-wide camera cannot hold a lens position: after a lens change to it in
// video mode the focus control is dimmed, and back on the wide camera it is not.
TEST_F(VideoModeTest, ALensChangeTellsWhichManualControlsTheNewCameraAllows)
{
    using platform::capture::DeviceType;
    startVideoMode();
    const auto switchTo = [&](CameraSensor sensor, DeviceType type) {
        screen_->focusDimmed.clear();
        presenter_->switchSensor(sensor);
        const auto done = [&] {
            const auto device = camera().device();
            return device && device->deviceType() == type && !screen_->focusDimmed.empty();
        };
        for (int i = 0; i < 100 && !done(); ++i)
            runCamera(std::chrono::milliseconds(50));
        return done();
    };
    ASSERT_TRUE(switchTo(CameraSensor::ultraWide, DeviceType::builtInUltraWideCamera));
    EXPECT_TRUE(screen_->focusDimmed.back());
    ASSERT_TRUE(switchTo(CameraSensor::wide, DeviceType::builtInWideAngleCamera));
    EXPECT_FALSE(screen_->focusDimmed.back());
}

// A tap leaves the recording running; a press held over a second stops it on
// release.
// A LUT baked into recordings is in the movie; a display-only one is not. The LUT
// maps every colour to pure red, so ffmpeg's decoding of a recorded frame tells them
// apart well beyond the codec's error.
TEST_F(VideoModeTest, ABakedInLUTIsRecordedAndADisplayOnlyOneIsNot)
{
    const auto cube = root_ / "red.cube";
    {
        std::ofstream out(cube);
        out << "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i)
            out << "1 0 0\n";
    }
    const auto loaded = app::loadLUTTexture(cube);
    ASSERT_TRUE(loaded.texture) << loaded.failure;
    const auto table = std::optional<patinor::LUTSpecification>(std::in_place, loaded.texture);
    startVideoMode();
    std::vector<fs::path> recorded;
    for (const bool bakedIn : {true, false}) {
        SCOPED_TRACE(bakedIn ? "baked in" : "display only");
        mode_->imageProcessingModel()->applyLUT(*table, 1.0f, bakedIn);
        const auto pressed = std::chrono::system_clock::now();
        ASSERT_EQ(press(), ShutterPressResult::captureStarted);
        ASSERT_TRUE(waitUntilRecording());
        ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
        runCamera(std::chrono::milliseconds(1000));
        stop();
        waitForSaves();
        for (const auto &movie : movies())
            if (std::find(recorded.begin(), recorded.end(), movie) == recorded.end())
                recorded.push_back(movie);
        ASSERT_EQ(recorded.size(), bakedIn ? 1u : 2u);

        // The mean colour of the movie's sixth frame (the filter is surely in place by
        // then), decoded by ffmpeg.
        const std::string rgb = movietest::run("ffmpeg -nostdin -v error -i " + shellQuote(recorded.back().string()) +
                                    " -vf 'select=gte(n\\,5),scale=64:36' -frames:v 1 -f rawvideo -pix_fmt rgb24 - "
                                    "2>/dev/null");
        ASSERT_EQ(rgb.size(), 64u * 36u * 3u) << probe(recorded.back()).dump();
        double mean[3] = {0, 0, 0};
        for (std::size_t i = 0; i < rgb.size(); ++i)
            mean[i % 3] += static_cast<unsigned char>(rgb[i]);
        for (double &m : mean)
            m /= 64.0 * 36.0;
        if (bakedIn) {
            EXPECT_GT(mean[0], 200.0);
            EXPECT_LT(mean[1], 40.0);
            EXPECT_LT(mean[2], 40.0);
        } else {
            EXPECT_GT(mean[1], 60.0) << "the scene's own colours";
            EXPECT_LT(std::abs(mean[0] - mean[1]), 60.0);
        }
    }
}

TEST_F(VideoModeTest, TouchTiming)
{
    startVideoMode();
    double now = 100;
    mode_->setMediaTime([&] { return now; });
    auto pressed = std::chrono::system_clock::now();
    mode_->captureButtonTouchDown();
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
    now += 1.0;
    mode_->captureButtonTouchUp(0);
    settle();
    EXPECT_EQ(mode_->capturingState(), CapturingState::capturing) << "released after exactly 1.0 s";
    runCamera(std::chrono::milliseconds(200));
    mode_->captureButtonTouchDown();  // the second touch stops at once
    ASSERT_TRUE(MainQueue::runUntil([&] { return mode_->capturingState() == CapturingState::idle; },
                                    std::chrono::seconds(60)));

    pressed = std::chrono::system_clock::now();
    mode_->captureButtonTouchDown();
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_TRUE(runUntilFramesReachTheMovie(pressed));
    runCamera(std::chrono::milliseconds(200));
    now += 1.01;
    mode_->captureButtonTouchUp(0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return mode_->capturingState() == CapturingState::idle; },
                                    std::chrono::seconds(60)))
        << "held over a second: released, it stops";
    waitForSaves();
    EXPECT_EQ(movies().size(), 2u);
}

}  // namespace
}  // namespace app_test
