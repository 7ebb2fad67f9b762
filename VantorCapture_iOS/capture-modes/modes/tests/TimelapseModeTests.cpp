// The time-lapse mode through the presenter on the simulated phone: runs end as
// numbered frame files in a group folder of the library, read back with exiftool,
// and the group becomes a movie through the still-to-movie writer (ffprobe).

#include <App/Presenter/CameraPresenter.h>

#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>
#include <App/StillMovie/StillImageVideoCreator.h>
#include <App/CaptureModes/MotionTimelapseGimbal.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Patinor/SlowShutterFilter.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Idle.h>
#include <Platform/Photos/Photos.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"
#include "DiscTrail.h"
#include "StillTestSupport.h"

#include <Testing/TmpfsMount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <sys/mount.h>
#include <regex>
#include <set>

namespace app_test {
namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using camera::PhotoCodecType;
using still_test::quoted;
using still_test::run;

class TimelapseScreen : public CameraPresenterCaptureDelegate,
                        public CameraPresenterHeaderMessagingDelegate,
                        public CameraPresenterGalleryDelegate,
                        public CameraPresenterTimelapseViewDelegate {
public:
    std::vector<std::string> messages;
    std::vector<std::string> alerts;
    std::vector<bool> gimbalPreparing;  // what the panel was told, in order
    std::vector<platform::photos::Thumbnail> thumbnails;
    int spinnerShown = 0, spinnerHidden = 0;
    void setGimbalPreparing(bool preparing) override { gimbalPreparing.push_back(preparing); }
    void setThumbnailImage(const platform::photos::Thumbnail &image) override { thumbnails.push_back(image); }
    void showThumbnailLoadingSpinner() override { ++spinnerShown; }
    void hideThumbnailLoadingSpinner() override { ++spinnerHidden; }
    std::optional<std::optional<fs::path>> customDirectory;  // the gallery button's folder mark, once told
    void showQuickHeaderMessage(const std::string &text) override { messages.push_back(text); }
    void presentAlert(const std::string &title, const std::string &, std::vector<AlertAction>) override
    {
        alerts.push_back(title);
    }
    void showCustomDirectory(const std::optional<fs::path> &folder) override { customDirectory = folder; }
};

// A gimbal that does what the test says, when it says it.
class ScriptedGimbal : public MotionTimelapseGimbal {
public:
    bool connected = true;
    int positions = 2;
    bool running = false;
    int starts = 0, stops = 0, duration = -1;
    Prepare prepare;
    Progress progress;
    bool isConnected() const override { return connected; }
    int pathPositionCount() const override { return positions; }
    bool isTimelapseRunning() const override { return running; }
    void startMotionTimelapse(int seconds, Prepare p, Progress g) override
    {
        ++starts;
        duration = seconds;
        prepare = std::move(p);
        progress = std::move(g);
        running = true;
    }
    void stopMotionTimelapse() override
    {
        ++stops;
        running = false;
    }
};

struct ModeEvents : CaptureModeDelegate {
    int started = 0, ended = 0, outOfStorage = 0;
    void timelapseCaptureStarted() override { ++started; }
    void updateUIForTimelapseCapture() override { ++ended; }
    void showOutOfStorageAlert() override { ++outOfStorage; }
};

class TimelapseModeTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        root_ = photo_test::freshRoot("vantor-timelapse");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        settings_->timelapse().setCodec(PhotoCodecType::jpeg);
        screen_ = std::make_shared<TimelapseScreen>();
        makePresenter(settings_, std::make_shared<CameraRollStorageProvider>(*storage_));
        presenter_->setCaptureDelegate(screen_);
        presenter_->setHeaderMessagingDelegate(screen_);
        presenter_->setTimelapseViewDelegate(screen_);
        mode_ = switchTo<TimelapseCaptureMode>(CaptureModeType::timelapse);
        ASSERT_TRUE(mode_);
        events_ = std::make_shared<ModeEvents>();
        mode_->setDelegate(events_);
        mode_->setCachesDirectory(root_ / "Caches");
        // Small photos keep the run quick.
        smallPhotos();
    }
    void TearDown() override
    {
        if (mode_) {
            mode_->stopCapture({});
            EXPECT_TRUE(waitForFrames());
            // The preview movies of ended runs write into the caches folder until answered.
            EXPECT_TRUE(pumpUntil([&] { return mode_->runMoviesBeingMade() == 0; }));
        }
        mode_.reset();
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
    }

    fs::path documents() const { return *storage_->folders().documents; }

    // Pumps the main queue, moving the dispatch clock on by 50 ms at each look.
    template<typename Pred>
    bool pumpUntil(Pred done)
    {
        return CaptureModeFixture::pumpUntil(done, std::chrono::milliseconds(50));
    }
    // The frames on their way are written.
    bool waitForFrames()
    {
        return pumpUntil([&] {
            return camera().photoCapture()->inFlightRequestCount() == 0 && mode_->framesBeingSaved() == 0;
        });
    }

    std::vector<std::string> frameNames(const fs::path &folder)
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<TimelapseScreen> screen_;
    std::shared_ptr<TimelapseCaptureMode> mode_;
    std::shared_ptr<ModeEvents> events_;
};

TEST_F(TimelapseModeTest, TenFramesAtHalfSecondIntervalsBecomeAGroupAndAMovie)
{
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(10);
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    EXPECT_EQ(events_->started, 1);
    EXPECT_TRUE(mode_->isCapturing());
    ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(events_->ended, 1);
    EXPECT_EQ(mode_->framesCaptured(), 10);

    const auto name = mode_->currentTimelapseName();
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::regex_match(*name, std::regex("timelapse-[0-9]{17}"))) << *name;
    const std::string id = name->substr(10);
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i)
        expected.push_back("VNTR_LAPSE_" + id + "_" + std::to_string(i) + ".JPG");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(frameNames(documents() / *name), expected);
    for (const auto &file : expected) {
        const auto tags = still_test::exiftool(documents() / *name / file);
        EXPECT_EQ(tags.value("FileType", ""), "JPEG") << file;
        EXPECT_EQ(tags.value("ImageWidth", 0), 320) << file;
        // The thumbnail the camera asked for, in EXIF's IFD 1.
        EXPECT_GT(still_test::embeddedPicture(documents() / *name / file, "ThumbnailImage").width, 0) << file;
    }

    // The library lists the group; the writer makes its movie: ten frames at 30 fps.
    const auto groups = mode_->timelapseModel()->groups();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    const auto frames = groups->front().photoUrls(TimelapseExportFormat::jpg);
    ASSERT_EQ(frames.size(), 10u);
    StillImageVideoCreator::Options options;
    options.sourceWidth = 320;
    options.sourceHeight = 240;
    options.groupName = *name;
    options.cachesDirectory = root_ / "Caches";
    auto creator = StillImageVideoCreator::make(options);
    ASSERT_TRUE(creator);
    struct Done : StillImageVideoCreatorDelegate {
        std::promise<std::optional<fs::path>> url;
        void videoCreatorDidFinish(std::optional<fs::path> u, std::optional<VideoCreatorError>) override
        {
            url.set_value(u);
        }
    };
    auto done = std::make_shared<Done>();
    auto movie = done->url.get_future();
    (*creator)->setDelegate(done);
    (*creator)->startWriting(frames);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return movie.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(120)));
    const auto url = movie.get();
    ASSERT_TRUE(url);
    const auto probed = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                            quoted(*url));
    const std::string codec = StillImageVideoCreator::isHEVCAvailable() ? "hevc" : "h264";
    EXPECT_EQ(probed, codec + ",320,240,30/1,10\n");
}

// A disk that fills during a run (a small tmpfs under the library's folder): the first
// frame that cannot be written ends the run with "Out of Storage", what was written
// stays, and the run counts exactly the frames whose files are in its group.
TEST_F(TimelapseModeTest, AFullDiskEndsTheRunCountingOnlyTheFramesOnDisk)
{
    fs::create_directories(documents());
    if (::mount("lapse", documents().c_str(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{documents()};
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(100);
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing() && !mode_->isRunEnding(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(events_->outOfStorage, 1);
    EXPECT_EQ(events_->ended, 1);
    const auto name = mode_->currentTimelapseName();
    ASSERT_TRUE(name);
    std::vector<std::string> frames;
    for (const auto &file : frameNames(documents() / *name))
        if (!file.starts_with("."))
            frames.push_back(file);
    EXPECT_GT(frames.size(), 0u);
    EXPECT_LT(frames.size(), 100u);
    EXPECT_EQ(mode_->framesCaptured(), std::int64_t(frames.size())) << ::testing::PrintToString(frames);
    for (const auto &file : frames)
        EXPECT_EQ(run("ffmpeg -v error -i " + quoted(documents() / *name / file) + " -f null - 2>&1"), "") << file;
    // Its preview movie reads the frames off the drive: made before the drive goes.
    EXPECT_TRUE(pumpUntil([&] { return mode_->runMoviesBeingMade() == 0; }));
}

// A run into a folder on a drive (a tmpfs the test mounts) whose drive is unmounted
// before the third frame is written: that frame (and those taken before the run ended)
// is kept in the recovery folder, the run ends with "Storage Unavailable" (not "Out of
// Storage"), nothing is written into the mount point left behind, and the run counts
// the two frames the drive took.
TEST_F(TimelapseModeTest, AGoneDriveEndsTheRunAndItsFrameIsKept)
{
    const auto drive = root_ / "drive";
    fs::create_directories(drive);
    const testing_support::TmpfsMount card(drive, "8m");
    if (!card.mounted())
        GTEST_SKIP() << card.refusal();
    presenter_->setGalleryDelegate(screen_);
    settings_->shared().setPerModeStorageLocations(true);
    settings_->timelapse().setStorageLocation({false, URLBookmark::make(drive)});
    bool done = false;
    presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    mode_ = std::dynamic_pointer_cast<TimelapseCaptureMode>(presenter_->currentCaptureMode());
    ASSERT_TRUE(mode_);
    mode_->setDelegate(events_);
    mode_->setCachesDirectory(root_ / "Caches");
    smallPhotos();
    ASSERT_TRUE(pumpUntil([&] { return screen_->customDirectory == std::optional<fs::path>(drive); }));

    // Filled by the frame writer's hook (a worker of the utility queue), read here once
    // `driveGone` is.
    std::vector<std::string> onTheDrive;  // the group's files when the drive went
    std::string group;
    std::atomic<bool> driveGone = false;
    mode_->setBeforeFrameWrite([&](std::int64_t index, const std::string &name) {
        if (index != 3)
            return;
        group = name;
        onTheDrive = frameNames(drive / name);
        EXPECT_EQ(::umount2(drive.c_str(), 0), 0) << std::strerror(errno);
        driveGone = true;
    });
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(20);
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(pumpUntil([&] { return driveGone && !mode_->isCapturing() && !mode_->isRunEnding(); }));
    ASSERT_TRUE(waitForFrames());
    std::erase_if(onTheDrive, [](const std::string &name) { return name.starts_with("."); });
    EXPECT_EQ(onTheDrive.size(), 2u) << ::testing::PrintToString(onTheDrive);
    EXPECT_EQ(mode_->framesCaptured(), std::int64_t(onTheDrive.size()));
    EXPECT_TRUE(fs::is_empty(drive)) << "nothing where the folder was";
    // The third frame and those taken before the run had ended (the clock runs on while
    // the writes are slow): each once, none lost.
    std::set<std::string> kept;
    for (const auto &e : fs::directory_iterator(storage_->recoveredFilesDir()))
        kept.insert(e.path().filename().string());
    std::set<std::string> expectedKept;
    for (std::size_t index = 3; index < 3 + kept.size(); ++index)
        expectedKept.insert("VNTR_LAPSE_" + group.substr(10) + "_" + std::to_string(index) + ".JPG");
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, expectedKept);
    EXPECT_EQ(events_->outOfStorage, 0);
    ASSERT_TRUE(pumpUntil([&] { return !screen_->alerts.empty(); }));
    EXPECT_EQ(screen_->alerts, std::vector<std::string>{"Storage Unavailable"});
    ASSERT_TRUE(pumpUntil([&] { return screen_->customDirectory && !*screen_->customDirectory; }))
        << "the gallery button keeps the folder's mark";
}

// An ended run makes its own preview movie of its frames in the caches folder.
TEST_F(TimelapseModeTest, AnEndedRunBecomesItsPreviewMovie)
{
    std::optional<std::optional<fs::path>> movie;
    mode_->setRunMovieHandler([&](std::optional<fs::path> url) { movie = std::move(url); });
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(4);
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing(); }));
    ASSERT_TRUE(CaptureModeFixture::pumpUntil([&] { return movie.has_value(); }));
    ASSERT_TRUE(*movie);
    const auto name = mode_->currentTimelapseName();
    ASSERT_TRUE(name);
    EXPECT_EQ(**movie, root_ / "Caches" / (*name + "-preview.mov"));
    const auto probed = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                            quoted(**movie));

    // The frames keep the sensor's pixels and say how the phone was held (EXIF); the
    // movie shows them as a viewer does: its first picture is the first frame turned
    // by ImageMagick's -auto-orient.
    std::vector<fs::path> frames;
    for (const auto &e : fs::recursive_directory_iterator(root_))
        if (e.path().parent_path().filename() == *name && e.path().extension() == ".JPG")
            frames.push_back(e.path());
    std::sort(frames.begin(), frames.end());
    ASSERT_EQ(frames.size(), 4u);
    const int exifOrientation = std::atoi(run("exiftool -s3 -n -Orientation " + quoted(frames.front())).c_str());
    ASSERT_GE(exifOrientation, 1);
    const bool turnedQuarter = exifOrientation >= 5;
    ASSERT_EQ(probed, turnedQuarter ? "240,320,30/1,4\n" : "320,240,30/1,4\n");
    const fs::path upright = root_ / "frame-upright.png", turnedHalf = root_ / "frame-half.png",
                   shown = root_ / "movie-first.png";
    run("convert " + quoted(frames.front()) + " -auto-orient " + quoted(upright));
    run("convert " + quoted(upright) + " -rotate 180 " + quoted(turnedHalf));
    run("ffmpeg -v error -y -i " + quoted(**movie) + " -frames:v 1 " + quoted(shown));
    // ImageMagick's mean absolute error, normalised to 0…1 ("… (0.0123)").
    const auto meanError = [&](const fs::path &a) {
        const std::string out = run("compare -metric MAE " + quoted(a) + " " + quoted(shown) + " null: 2>&1");
        const auto open = out.find('(');
        return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
    };
    const double right = meanError(upright), wrong = meanError(turnedHalf);
    EXPECT_LT(right, 0.05) << "the movie's first picture against the upright frame";
    EXPECT_GT(wrong, 2 * right + 0.02) << "the comparison tells a turned picture apart";
}

// A run through a gimbal starts when the gimbal moves; a failed start, whichever way
// the gimbal reports it, leaves the mode idle with the user told, no group, the
// gimbal stopped, and the next press starts again.
TEST_F(TimelapseModeTest, AGimbalStartRunsWhenItMovesAndAFailedOneReturnsToIdle)
{
    mode_->setDelegate(presenter_);
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(3);
    enum class Script { moves, actionFails, progressFails, pressWhilePreparing };
    for (const auto script : {Script::moves, Script::actionFails, Script::progressFails, Script::pressWhilePreparing}) {
        SCOPED_TRACE(static_cast<int>(script));
        auto gimbal = std::make_shared<ScriptedGimbal>();
        mode_->setMotionGimbal(gimbal);
        screen_->messages.clear();
        screen_->gimbalPreparing.clear();
        const auto groupsBefore = mode_->timelapseModel()->groups().value_or(std::vector<TimelapsePhotoGroup>{}).size();
        EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
        ASSERT_EQ(gimbal->starts, 1);
        EXPECT_EQ(gimbal->duration, 1);  // 0.5 s x 3 frames, whole seconds
        gimbal->prepare(true, false);    // getting ready: the run waits
        MainQueue::drain();
        EXPECT_EQ(mode_->capturingState(), CapturingState::preparingToBeginCapture);
        // The panel shows the run from the first answer on, with the gimbal's view.
        EXPECT_EQ(screen_->gimbalPreparing, std::vector<bool>{true});
        if (script == Script::pressWhilePreparing) {
            // A press while the gimbal gets ready gives the start up.
            EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStopped);
            EXPECT_EQ(mode_->capturingState(), CapturingState::idle);
            EXPECT_EQ(gimbal->stops, 1);
            EXPECT_EQ(screen_->gimbalPreparing, (std::vector<bool>{true, false}));
            continue;
        }
        ASSERT_EQ(mode_->capturingState(), CapturingState::preparingToBeginCapture);
        switch (script) {
        case Script::moves: gimbal->prepare(false, false); break;
        case Script::actionFails: gimbal->prepare(false, true); break;
        case Script::progressFails: gimbal->progress(0, true); break;
        case Script::pressWhilePreparing: break;
        }
        if (script == Script::moves) {
            ASSERT_TRUE(pumpUntil([&] { return mode_->isCapturing(); }));
            // The gimbal moves: its view goes as the run begins.
            EXPECT_EQ(screen_->gimbalPreparing, (std::vector<bool>{true, false}));
            ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing(); }));
            ASSERT_TRUE(waitForFrames());
            EXPECT_EQ(mode_->framesCaptured(), 3);
            EXPECT_EQ(gimbal->stops, 1);  // the run's end stops the motion
            EXPECT_TRUE(screen_->messages.empty());
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return mode_->capturingState() == CapturingState::idle; }));
        EXPECT_EQ(screen_->messages, std::vector<std::string>{"UNABLE TO BEGIN TIME-LAPSE"});
        EXPECT_EQ(screen_->gimbalPreparing, (std::vector<bool>{true, false}));
        EXPECT_EQ(gimbal->stops, 1);
        EXPECT_FALSE(gimbal->running);
        EXPECT_EQ(mode_->timelapseModel()->groups().value_or(std::vector<TimelapsePhotoGroup>{}).size(), groupsBefore);
        // A late answer of the given-up start changes nothing.
        gimbal->prepare(false, false);
        MainQueue::drain();
        EXPECT_EQ(mode_->capturingState(), CapturingState::idle);
    }
    // Without a path of two positions the run starts at once.
    auto gimbal = std::make_shared<ScriptedGimbal>();
    gimbal->positions = 1;
    mode_->setMotionGimbal(gimbal);
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    EXPECT_TRUE(mode_->isCapturing());
    EXPECT_EQ(gimbal->starts, 0);
}

// The end of a run brings the gallery button up to date with the run: its spinner
// while the newest run's thumbnail (a square of the group's first frame) loads; the
// photo library holds nothing, so what the button shows can only be the run.
TEST_F(TimelapseModeTest, ARunsEndShowsTheNewestRunOnTheGalleryButton)
{
    auto reporter = std::make_shared<RecordingCrashReporter>();
    OutsideServices::setCrashReporter(reporter);
    presenter_->setGalleryDelegate(screen_);
    mode_->setDelegate(presenter_);
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(2);
    screen_->thumbnails.clear();
    const int shownBefore = screen_->spinnerShown;
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    // The run is watched for the storage it fills and told to the crash reporter.
    EXPECT_TRUE(presenter_->isMonitoringStorage());
    EXPECT_EQ(reporter->customValues().at("isCapturing"), "true");
    ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing(); }));
    EXPECT_FALSE(presenter_->isMonitoringStorage());
    EXPECT_EQ(reporter->customValues().at("isCapturing"), "false");
    const auto lines = reporter->lines();
    EXPECT_NE(std::ranges::find(lines, "Started capture: Timelapse"), lines.end());
    EXPECT_NE(std::ranges::find(lines, "Ended capture: Timelapse"), lines.end());
    OutsideServices::setCrashReporter(nullptr);
    EXPECT_EQ(screen_->spinnerShown, shownBefore + 1);
    ASSERT_TRUE(waitForFrames());
    ASSERT_TRUE(pumpUntil([&] {
        TimelapsePhotoModel::waitForThumbnailWork();
        return !screen_->thumbnails.empty();
    }));
    const auto &shown = screen_->thumbnails.back();
    EXPECT_GT(shown.width, 0);
    EXPECT_EQ(shown.width, shown.height) << "the run's square thumbnail";
    // The spinner goes, at the latest 5 s after the end.
    EXPECT_TRUE(pumpUntil([&] { return screen_->spinnerHidden >= screen_->spinnerShown; }));
}

TEST_F(TimelapseModeTest, ABracketedRunWritesThreeExposuresATick)
{
    mode_->setBracketingEnabled(true);
    mode_->setTimelapseFrameInterval(1.0);
    mode_->setTimelapseFramesToCapture(2);
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing(); }));
    ASSERT_TRUE(waitForFrames());
    mode_->setBracketingEnabled(false);
    const auto name = *mode_->currentTimelapseName();
    const std::string id = name.substr(10);
    std::vector<std::string> expected;
    for (int i = 1; i <= 2; ++i)
        for (int ev = 1; ev <= 3; ++ev)
            expected.push_back("VNTR_LAPSE_" + id + "_" + std::to_string(i) + "_EV-" + std::to_string(ev) + ".JPG");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(frameNames(documents() / name), expected);
    EXPECT_EQ(mode_->framesCaptured(), 2);
    // The three exposures differ: the first is the darkest.
    const auto first = still_test::exiftool(documents() / name / expected[0]);
    const auto third = still_test::exiftool(documents() / name / expected[2]);
    EXPECT_LT(first.value("ExposureTime", 1.0), third.value("ExposureTime", 0.0));
    const auto group = mode_->timelapseModel()->groups()->front();
    EXPECT_TRUE(group.isBracketed);
    ASSERT_TRUE(group.previewPhotoUrls());
    EXPECT_EQ(group.previewPhotoUrls()->size(), 2u) << "the middle exposures stand for the frames";
}

// The top toolbar's photo-format and resolution menus reach the mode: the choices are
// stored, the camera takes them, and the run's frames come in the chosen format.
TEST_F(TimelapseModeTest, TheTopToolbarsFormatAndResolutionReachTheCameraAndTheFrames)
{
    using T = TopToolbarButtonType;
    const auto waitIdle = [&] { return pumpUntil([&] { return !mode_->isLoadingSettings(); }); };
    // The stored 1080p with a processed codec: a 1080p video format at 30 fps.
    ASSERT_EQ(settings_->timelapse().resolution(), camera::Resolution(1920, 1080));
    mode_->prepare({});
    ASSERT_TRUE(waitIdle());
    settle();
    EXPECT_EQ(camera().videoResolution(), camera::Resolution(1920, 1080));

    // The list always ends with the full photo resolution.
    const auto offered = mode_->supportedResolutions();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), camera::Resolution(0, 0));
    EXPECT_NE(std::find(offered.begin(), offered.end(), camera::Resolution(1280, 720)), offered.end());

    struct Case {
        camera::Resolution chosen;
        std::optional<camera::Resolution> running;  // the camera's video resolution afterwards
    };
    for (const Case &c : {Case{camera::Resolution(1280, 720), camera::Resolution(1280, 720)},
                          Case{camera::Resolution(0, 0), std::nullopt}}) {
        presenter_->topToolbarOptionSelected(c.chosen, T::resolution);
        ASSERT_TRUE(waitIdle());
        settle();
        EXPECT_EQ(settings_->timelapse().resolution(), c.chosen) << c.chosen.string();
        const auto running = camera().videoResolution();
        if (c.running)
            EXPECT_EQ(running, c.running) << c.chosen.string();
        else
            EXPECT_TRUE(!running || running->preset() == camera::ResolutionPreset::max) << running->string();
    }

    // A camera change keeps the stored full photo resolution: no video format comes back.
    bool changed = false;
    mode_->changeCaptureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front, [&](auto error) {
        EXPECT_FALSE(error);
        changed = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return changed && !mode_->isLoadingSettings(); }));
    settle();
    ASSERT_TRUE(camera().device());
    EXPECT_EQ(camera().device()->position(), DevicePosition::front);
    const auto afterSwitch = camera().videoResolution();
    EXPECT_TRUE(!afterSwitch || afterSwitch->preset() == camera::ResolutionPreset::max) << afterSwitch->string();
    EXPECT_EQ(settings_->shared().cameraDevice(), CameraDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front));

    // HEIF from the format menu, the codec the camera took written back; the frames are HEIF.
    presenter_->topToolbarOptionSelected(PhotoCodecType::heif, T::photoFormat);
    ASSERT_TRUE(waitIdle());
    settle();
    EXPECT_EQ(settings_->timelapse().codec(), PhotoCodecType::heif);
    EXPECT_EQ(camera().photoCodec().type(), PhotoCodecType::heif);
    smallPhotos();
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(2);
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    // While a run goes on the menus change nothing.
    presenter_->topToolbarOptionSelected(PhotoCodecType::jpeg, T::photoFormat);
    EXPECT_FALSE(mode_->setResolution(camera::Resolution(1920, 1080), {}));
    ASSERT_TRUE(pumpUntil([&] { return !mode_->isCapturing(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(settings_->timelapse().codec(), PhotoCodecType::heif);
    EXPECT_EQ(settings_->timelapse().resolution(), camera::Resolution(0, 0));
    const auto name = *mode_->currentTimelapseName();
    const auto files = frameNames(documents() / name);
    ASSERT_EQ(files.size(), 2u);
    for (const auto &file : files) {
        EXPECT_TRUE(file.ends_with(".HEIC")) << file;
        EXPECT_EQ(still_test::exiftool(documents() / name / file).value("FileType", ""), "HEIC") << file;
    }
}

TEST_F(TimelapseModeTest, StoppingKeepsEveryFrameAndTheGroupListable)
{
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(0);  // no limit
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(pumpUntil([&] { return mode_->framesCaptured() >= 3; }));
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStopped);
    EXPECT_FALSE(mode_->isCapturing());
    ASSERT_TRUE(waitForFrames());
    const auto frames = mode_->framesCaptured();
    const auto groups = mode_->timelapseModel()->groups();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(std::int64_t(groups->front().photoUrls(TimelapseExportFormat::jpg).size()), frames);
    // Nothing more comes once stopped.
    clock_->advance(std::chrono::seconds(5));
    MainQueue::drain();
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(mode_->framesCaptured(), frames);
    EXPECT_EQ(events_->ended, 1);
}

// A stop while a frame is still on its way (the camera still takes it, or a slow disk
// still writes it) makes the mode idle at once, but the run ends only once that frame
// is written: the stop is answered after it, it is counted, it is in the group once
// and in the run's preview movie. A run started meanwhile keeps to its own group and
// count; a quit (the presenter's stop, then everything released and the queues run
// dry) loses and doubles nothing.
TEST_F(TimelapseModeTest, AStopWaitsForTheFramesOnTheirWay)
{
    std::vector<std::optional<fs::path>> movies;
    mode_->setRunMovieHandler([&](std::optional<fs::path> url) { movies.push_back(std::move(url)); });
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(0);
    const auto frameFiles = [&](const std::string &group) {
        std::vector<std::string> names;
        for (const auto &name : frameNames(documents() / group))
            if (name.front() != '.')
                names.push_back(name);
        return names;
    };
    const auto expectedFiles = [](const std::string &group, int count) {
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i)
            names.push_back("VNTR_LAPSE_" + group.substr(10) + "_" + std::to_string(i) + ".JPG");
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto movieFrames = [&](const fs::path &movie) {
        return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                   "-of csv=p=0 " + quoted(movie));
    };
    // Stops the run in the same turn of the main queue as its first tick: the camera
    // has the request, its answer comes after the stop.
    const auto startAndStopAtTheFirstTick = [&](std::function<void()> stop) {
        EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
        platform::dispatch::Queue::main()->async([&mode = mode_, stop] {
            EXPECT_EQ(mode->framesBeingSaved(), 1) << "the first frame is asked for";
            stop();
            EXPECT_FALSE(mode->isCapturing());
            EXPECT_TRUE(mode->isRunEnding());
        });
        MainQueue::drain();
    };

    enum class Stop { whileTaken, whileWritten, atQuit };
    for (const auto when : {Stop::whileTaken, Stop::whileWritten, Stop::atQuit}) {
        SCOPED_TRACE(static_cast<int>(when));
        movies.clear();
        int answered = 0;
        std::vector<std::string> filesWhenAnswered;
        std::string group;
        const auto stop = [&] {
            const auto name = *mode_->currentTimelapseName();
            const auto answer = [&, name] {
                ++answered;
                filesWhenAnswered = frameFiles(name);
            };
            if (when == Stop::atQuit)
                presenter_->stopCurrentCapture(answer);
            else
                mode_->stopCapture(answer);
        };
        if (when == Stop::whileWritten) {
            // The disk takes the run's second frame but finishes writing it only when
            // the test says so.
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            std::atomic<int> held{0};
            mode_->setBeforeFrameWrite([&held, released](std::int64_t index, const std::string &) {
                if (index == 2) {
                    ++held;
                    released.wait();
                }
            });
            EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
            group = *mode_->currentTimelapseName();
            // The clock moves only here: one tick, no third frame.
            ASSERT_TRUE(CaptureModeFixture::pumpUntil(
                [&] { return mode_->framesCaptured() == 1 && mode_->framesBeingSaved() == 0; }));
            clock_->advance(std::chrono::milliseconds(500));
            ASSERT_TRUE(CaptureModeFixture::pumpUntil([&] { return held.load() == 1; }));
            EXPECT_EQ(mode_->framesCaptured(), 2);
            stop();
            EXPECT_FALSE(mode_->isCapturing());
            EXPECT_TRUE(mode_->isRunEnding());
            MainQueue::drain();
            EXPECT_EQ(answered, 0) << "answered before its frame is written";
            EXPECT_TRUE(movies.empty());

            // A run started meanwhile has a group and a count of its own.
            startAndStopAtTheFirstTick([&] { mode_->stopCapture({}); });
            const auto next = *mode_->currentTimelapseName();
            EXPECT_NE(next, group);
            ASSERT_TRUE(CaptureModeFixture::pumpUntil([&] { return movies.size() == 1; }));
            EXPECT_EQ(mode_->framesCaptured(), 1);
            EXPECT_EQ(frameFiles(next), expectedFiles(next, 1));
            ASSERT_TRUE(movies[0]);
            EXPECT_EQ(movieFrames(*movies[0]), "1\n");
            EXPECT_EQ(answered, 0);

            release.set_value();
            ASSERT_TRUE(CaptureModeFixture::pumpUntil([&] { return answered == 1 && movies.size() == 2; }));
            mode_->setBeforeFrameWrite(nullptr);
            EXPECT_EQ(filesWhenAnswered, expectedFiles(group, 2));
            EXPECT_EQ(frameFiles(group), expectedFiles(group, 2));
            ASSERT_TRUE(movies[1]);
            EXPECT_EQ(movieFrames(*movies[1]), "2\n");
            continue;
        }
        startAndStopAtTheFirstTick(stop);
        group = *mode_->currentTimelapseName();
        EXPECT_EQ(answered, 0);
        if (when == Stop::atQuit) {
            // As the program quits: it waits for the stop's answer, then lets the
            // screen, the presenter and the mode go and the queues run dry.
            ASSERT_TRUE(CaptureModeFixture::pumpUntil([&] { return answered == 1; }));
            mode_.reset();
            presenter_.reset();
            ASSERT_TRUE(platform::dispatch::waitUntilIdle(std::chrono::seconds(120)));
            EXPECT_EQ(filesWhenAnswered, expectedFiles(group, 1));
            EXPECT_EQ(frameFiles(group), expectedFiles(group, 1));
            // The next launch lists the group with its frame.
            const auto groups = TimelapsePhotoModel(documents(), std::nullopt).groups();
            ASSERT_TRUE(groups);
            const auto listed = std::find_if(groups->begin(), groups->end(),
                                             [&](const auto &g) { return g.directoryUrl.filename() == group; });
            ASSERT_NE(listed, groups->end());
            EXPECT_EQ(listed->photoUrls(TimelapseExportFormat::jpg).size(), 1u);
            continue;
        }
        ASSERT_TRUE(CaptureModeFixture::pumpUntil([&] { return answered == 1 && movies.size() == 1; }));
        EXPECT_EQ(mode_->framesCaptured(), 1);
        EXPECT_EQ(filesWhenAnswered, expectedFiles(group, 1));
        EXPECT_EQ(frameFiles(group), expectedFiles(group, 1));
        ASSERT_TRUE(movies[0]);
        EXPECT_EQ(movieFrames(*movies[0]), "1\n");
    }
}

// With a light-trails effect (bulb) a frame is the moving disc folded by the frame
// engine over a whole interval: every tick takes one, each a trail along the disc's
// row more than twice the disc long, with the interval as its exposure time. A stop
// during an exposure keeps what it folded so far as the run's next frame, and no
// filter stays in the engine.
TEST_F(TimelapseModeTest, LightTrailsFramesFoldTheIntervalAndAStopKeepsThePartOne)
{
    // Every frame goes through the frame engine: minutes on a loaded machine.
    watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(280));
    using namespace std::chrono_literals;
    namespace layout = platform::capture::simulated::scene_layout;
    auto scene = backend_->scene();
    scene.movingObject = true;
    backend_->setScene(scene);
    ASSERT_TRUE(mode_->setSlowShutterOptions(SlowShutterOptions{SlowShutterType::lightTrails,
                                                                SlowShutterExposureLength::bulb}));
    mode_->setTimelapseFrameInterval(0.5);
    mode_->setTimelapseFramesToCapture(0);
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(runFrames([&] { return mode_->framesCaptured() >= 3 && mode_->exposureFilter(); }));
    const auto later = clock_->now() + 240ms;
    ASSERT_TRUE(runFrames([&] { return clock_->now() >= later; }));
    mode_->stopCapture({});
    ASSERT_TRUE(runFrames([&] { return mode_->framesBeingSaved() == 0; }));
    EXPECT_EQ(mode_->framesCaptured(), 4);
    EXPECT_FALSE(mode_->exposureFilter());
    for (const auto &f : presenter_->imageProcessingModel()->metalEngine()->pointFilterChain().filters())
        EXPECT_FALSE(dynamic_cast<patinor::SlowShutterFilter *>(f.get()));

    const auto name = mode_->currentTimelapseName();
    ASSERT_TRUE(name);
    const std::string id = name->substr(10);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const auto file = documents() / *name / ("VNTR_LAPSE_" + id + "_" + std::to_string(i) + ".JPG");
        ASSERT_TRUE(fs::exists(file)) << run("ls " + quoted(documents() / *name));
        const auto tags = still_test::exiftool(file);
        EXPECT_NEAR(tags.value("ExposureTime", 0.0), i < 4 ? 0.5 : 0.24, 0.05);
        EXPECT_TRUE(tags.contains("ISO") && tags.contains("DateTimeOriginal") && tags.contains("Orientation"));
        if (i == 4)
            continue;
        const auto bytes = still_test::readFile(file);
        const auto image = still_test::decodeJpeg(std::string(bytes.begin(), bytes.end()));
        ASSERT_GT(image.width, 0);
        const auto [first, last] = brightSpanOnDiscRow(image);
        const double disc = 2 * layout::kMovingObjectRadius * image.height;
        EXPECT_GT(last - first, 2 * disc) << "no trail: " << first << ".." << last;
    }
}

}  // namespace
}  // namespace app_test
