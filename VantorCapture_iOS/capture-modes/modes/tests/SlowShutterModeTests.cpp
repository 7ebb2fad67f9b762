// The slow-shutter mode through the presenter on the simulated phone: exposures of
// the scene's moving disc end as one photo (decoded with libjpeg-turbo, checked with
// exiftool) in the photo library or the mode's custom folder.

#include <App/CaptureModes/PhotoCaptureMode.h>
#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/Orientation/OrientationManager.h>
#include <App/Settings/KeyValueStore.h>

#include <Camera/CameraQueues.h>

#include <Patinor/SlowShutterFilter.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Log/Log.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"
#include "DiscTrail.h"
#include "StillTestSupport.h"

#include <regex>
#include <set>

#include <nlohmann/json.hpp>

namespace app_test {
namespace {

namespace fs = std::filesystem;
namespace layout = platform::capture::simulated::scene_layout;
using namespace std::chrono_literals;

// The capture button as the mode reaches it through the presenter: whether it pulses.
class PulseScreen : public CameraPresenterCaptureDelegate {
public:
    bool pulsing = false;
    void startCaptureButtonPulse() override { pulsing = true; }
    void endCaptureButtonPulse() override { pulsing = false; }
};

class SlowShutterModeTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        // Every frame of an exposure goes through the frame engine: a loaded machine takes its time.
        watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(280));
        root_ = photo_test::freshRoot("vantor-slowshutter");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        auto scene = backend_->scene();
        scene.movingObject = true;
        backend_->setScene(scene);
    }
    void TearDown() override
    {
        if (mode_) {
            mode_->stopCapture({});
            EXPECT_TRUE(finished());
            waitForLibraryChanges();
        }
        mode_.reset();
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
    }

    // The mode with `options`, writing through `provider` (the library's by default),
    // its camera streaming its smallest format.
    void start(SlowShutterOptions options, std::shared_ptr<MediaStorageProvider> provider = nullptr)
    {
        settings_->slowShutter().setSlowShutterOptions(options);
        makePresenter(settings_, provider ? provider : std::make_shared<CameraRollStorageProvider>(*storage_));
        mode_ = switchTo<SlowShutterCaptureMode>(CaptureModeType::slowShutter);
        ASSERT_TRUE(mode_);
        mode_->setResultHandler([this](const SlowShutterResult &r) { results_.push_back(r); });
        smallPhotos();
        ASSERT_TRUE(pumpUntil([&] { return presenter_->isCameraRunning(); }, 10ms));
        // Frames the start left on their way are through before anything is timed.
        const auto steady = clock_->now() + 300ms;
        ASSERT_TRUE(expose([&] { return clock_->now() >= steady; }));
    }
    // The camera's frames through the frame engine until `done`.
    template<typename Pred>
    bool expose(Pred done)
    {
        return runFrames(done);
    }
    // Runs the clock until the mode is idle with every ended exposure finished.
    bool finished()
    {
        return expose([&] { return !mode_->isCapturing() && mode_->exposuresBeingFinished() == 0; });
    }
    double now() const { return std::chrono::duration<double>(clock_->now().time_since_epoch()).count(); }
    bool filterInEngine() const
    {
        for (const auto &f : presenter_->imageProcessingModel()->metalEngine()->pointFilterChain().filters())
            if (dynamic_cast<patinor::SlowShutterFilter *>(f.get()))
                return true;
        return false;
    }
    std::vector<fs::path> files(const fs::path &folder, const std::string &extension) const
    {
        std::vector<fs::path> out;
        if (fs::exists(folder))
            for (const auto &e : fs::directory_iterator(folder))
                if (e.path().extension() == extension)
                    out.push_back(e.path());
        return out;
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<SlowShutterCaptureMode> mode_;
    std::vector<SlowShutterResult> results_;
};

// A one-second light-trails exposure keeps the disc wherever it went: along the
// disc's row the photo is bright over the whole path the scene's clock moved it
// through, not over one disc. The effect cannot change while the exposure runs,
// and the exposure's filter leaves the frame engine when it ends.
TEST_F(SlowShutterModeTest, ALightTrailsSecondKeepsTheDiscsWholePathInOnePhoto)
{
    start({SlowShutterType::lightTrails, SlowShutterExposureLength::oneSecond});
    const double began = now();
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    EXPECT_TRUE(mode_->isCapturing());
    EXPECT_TRUE(filterInEngine());
    EXPECT_FALSE(mode_->setSlowShutterOptions(SlowShutterOptions{SlowShutterType::motionBlur,
                                                                 SlowShutterExposureLength::bulb}));
    EXPECT_EQ(settings_->slowShutter().slowShutterOptions().type, SlowShutterType::lightTrails);
    ASSERT_TRUE(expose([&] { return mode_->capturingState() != CapturingState::capturing; }));
    const double ended = now();
    EXPECT_NEAR(ended - began, 1.0, 0.05);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(filterInEngine());
    EXPECT_FALSE(mode_->exposureFilter());
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_TRUE(results_[0].saved);
    waitForLibraryChanges();
    ASSERT_EQ(assetCount(), 1u);
    const auto photos = files(library_->library()->folder(), ".JPG");
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(still_test::exiftool(photos[0]).value("FileType", ""), "JPEG");
    EXPECT_EQ(still_test::missingRequiredTags(photos[0]), "");

    const auto bytes = still_test::readFile(photos[0]);
    const auto image = still_test::decodeJpeg(std::string(bytes.begin(), bytes.end()));
    ASSERT_GT(image.width, 0);
    const auto [first, last] = brightSpanOnDiscRow(image);
    ASSERT_GE(first, 0) << "no bright pixel on the disc's row";
    // Where the scene put the disc's centre over the exposure (its path may turn at
    // an edge), widened by the disc.
    double lo = 1, hi = 0;
    for (double t = began; t <= ended; t += 0.001) {
        lo = std::min(lo, layout::movingObjectPosition(t));
        hi = std::max(hi, layout::movingObjectPosition(t));
    }
    const double radius = layout::kMovingObjectRadius * image.height;
    const double slack = 0.03 * image.width;  // a frame's step of the disc, and the disc's soft edge
    EXPECT_NEAR(first, lo * image.width - radius, slack);
    EXPECT_NEAR(last, hi * image.width + radius, slack);
}


// The exposure's still says what a photo of the same camera held the same way says
// (orientation, make and model, lens, aperture, focal length, ISO, capture date, as
// exiftool reads them from a photo-mode JPEG), with the exposure's own length as its
// exposure time, and exiftool's check of the file finds nothing wrong. Held upright
// and turned to landscape.
TEST_F(SlowShutterModeTest, TheStillSaysWhatAPhotoOfTheCameraSays)
{
    settings_->slowShutter().setSlowShutterOptions({SlowShutterType::motionBlur, SlowShutterExposureLength::halfSecond});
    makePresenter(settings_, std::make_shared<CameraRollStorageProvider>(*storage_));
    const auto newest = [&](const std::set<fs::path> &before) {
        for (const auto &f : files(library_->library()->folder(), ".JPG"))
            if (!before.contains(f))
                return f;
        return fs::path();
    };
    for (const int held : {1, 4}) {
        SCOPED_TRACE(held);
        OrientationManager::shared().deviceOrientation = held;
        // A photo in the photo mode.
        auto photoMode = switchTo<PhotoCaptureMode>(CaptureModeType::photo);
        ASSERT_TRUE(photoMode);
        bool set = false;
        photoMode->setPhotoCodec(camera::PhotoCodecType::jpeg, [&](auto) { set = true; });
        ASSERT_TRUE(waitFor(set));
        smallPhotos();
        auto before = std::set<fs::path>();
        for (const auto &f : files(library_->library()->folder(), ".JPG"))
            before.insert(f);
        std::optional<bool> shot;
        photoMode->capture([&](bool ok) { shot = ok; });
        ASSERT_TRUE(pumpUntil([&] { return shot.has_value(); }));
        ASSERT_TRUE(*shot);
        waitForLibraryChanges();
        const fs::path photoFile = newest(before);
        ASSERT_FALSE(photoFile.empty());
        photoMode.reset();

        // Half a second's exposure.
        mode_ = switchTo<SlowShutterCaptureMode>(CaptureModeType::slowShutter);
        ASSERT_TRUE(mode_);
        results_.clear();
        mode_->setResultHandler([this](const SlowShutterResult &r) { results_.push_back(r); });
        smallPhotos();
        const auto steady = clock_->now() + 300ms;
        ASSERT_TRUE(expose([&] { return clock_->now() >= steady; }));
        before.insert(photoFile);
        ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
        ASSERT_TRUE(finished());
        ASSERT_EQ(results_.size(), 1u);
        ASSERT_TRUE(results_[0].saved);
        waitForLibraryChanges();
        const fs::path stillFile = newest(before);
        ASSERT_FALSE(stillFile.empty());

        const auto photo = still_test::exiftool(photoFile);
        const auto still = still_test::exiftool(stillFile);
        EXPECT_EQ(still_test::exiftool(stillFile, "-validate -warning -a").value("Validate", ""), "0 0 0")
            << still_test::run("exiftool -validate -warning -a " + still_test::quoted(stillFile));
        for (const char *tag : {"Orientation", "Make", "Model", "LensMake", "LensModel", "FNumber", "FocalLength",
                                "ISO", "Software"}) {
            ASSERT_TRUE(photo.contains(tag)) << tag << photo.dump(1);
            EXPECT_EQ(still.value(tag, nlohmann::json()), photo[tag]) << tag;
        }
        ASSERT_TRUE(still.contains("DateTimeOriginal")) << still.dump(1);
        EXPECT_EQ(still["DateTimeOriginal"].get<std::string>().substr(0, 10),
                  photo["DateTimeOriginal"].get<std::string>().substr(0, 10));
        EXPECT_NEAR(still.value("ExposureTime", 0.0), 0.5, 0.05);
        EXPECT_EQ(still.value("ImageWidth", 0), 1280);
    }
}

// An exposure saved to the library is a Live Photo on a model that can record one:
// one asset of the photo and its movie, the photo's maker note (exiftool) naming the
// content identifier the movie carries (ffprobe), the movie playing, nothing left in
// the temporary folder. On an "iPhone 6" the same exposure is a plain photo.
TEST_F(SlowShutterModeTest, AnExposureIsALivePhotoOnModelsThatRecordOne)
{
    struct Case {
        const char *model;  // VANTOR_DEVICE_MODEL; none: this machine ("Simulator")
        bool pair;
    };
    const Case cases[] = {{nullptr, true}, {"iPhone7,2", false}};
    start({SlowShutterType::lightTrails, SlowShutterExposureLength::oneSecond});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model ? c.model : "this machine");
        if (c.model)
            ::setenv("VANTOR_DEVICE_MODEL", c.model, 1);
        else
            ::unsetenv("VANTOR_DEVICE_MODEL");
        const auto temporary = root_ / ("tmp-" + std::string(c.model ? c.model : "pc"));
        fs::create_directories(temporary);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
        ASSERT_TRUE(expose([&] { return mode_->capturingState() != CapturingState::capturing; }));
        ASSERT_TRUE(finished());
        ASSERT_EQ(results_.size(), 1u);
        EXPECT_TRUE(results_[0].saved);
        waitForLibraryChanges();
        ::unsetenv("VANTOR_DEVICE_MODEL");
        ::unsetenv("TMPDIR");

        ASSERT_EQ(assetCount(), 1u);
        const auto asset = *(*library_)->fetchAssets()->firstObject();
        std::multiset<platform::photos::ResourceType> kinds;
        for (const auto &r : (*library_)->assetResources(asset))
            kinds.insert(r.type);
        using RT = platform::photos::ResourceType;
        const auto expected = c.pair ? std::multiset<RT>{RT::photo, RT::pairedVideo} : std::multiset<RT>{RT::photo};
        EXPECT_EQ(kinds, expected);
        const auto photos = files(library_->library()->folder(), ".JPG");
        const auto movies = files(library_->library()->folder(), ".MOV");
        ASSERT_EQ(photos.size(), 1u);
        ASSERT_EQ(movies.size(), c.pair ? 1u : 0u);
        const auto tags = still_test::exiftool(photos[0], "-Apple:all");
        const std::string identifier = tags.value("ContentIdentifier", tags.value("MediaGroupUUID", ""));
        EXPECT_TRUE(fs::is_empty(temporary)) << "the movie was left in the temporary folder";
        if (!c.pair) {
            EXPECT_EQ(identifier, "");
        } else {
            EXPECT_TRUE(std::regex_match(identifier, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
                << identifier;
            const auto movieIdentifier = still_test::run(
                "ffprobe -v error -show_entries format_tags=com.apple.quicktime.content.identifier -of csv=p=0 " +
                still_test::quoted(movies[0]));
            EXPECT_EQ(movieIdentifier, identifier + "\n");
            const auto packets = still_test::run("ffprobe -v error -select_streams v -count_packets -show_entries "
                                                 "stream=nb_read_packets -of csv=p=0 " + still_test::quoted(movies[0]));
            EXPECT_GT(std::atoi(packets.c_str()), 0) << "the movie has no picture";
            EXPECT_EQ(still_test::run("ffmpeg -v error -i " + still_test::quoted(movies[0]) + " -f null - 2>&1"), "");
        }
        EXPECT_EQ(still_test::missingRequiredTags(photos[0]), "");

        // The next case starts with an empty library.
        ASSERT_TRUE(library_->library()->performChangesAndWait(
            [&](platform::photos::ChangeRequests &r) { r.deleteAssets({asset.localIdentifier}); }));
        results_.clear();
    }
}

// Bulb runs until the second press; with a custom folder as storage the motion-blur
// photo is a "VNTR_<date>_<time>.JPG" file there and nothing goes to the library.
TEST_F(SlowShutterModeTest, BulbRunsUntilStoppedAndGoesToTheCustomFolder)
{
    const fs::path folder = root_ / "Exposures";
    fs::create_directories(folder);
    start({SlowShutterType::motionBlur, SlowShutterExposureLength::bulb},
          std::make_shared<CustomDirectoryStorageProvider>(folder));
    auto screen = std::make_shared<PulseScreen>();
    presenter_->setCaptureDelegate(screen);
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    EXPECT_TRUE(screen->pulsing) << "the button pulses while the exposure runs";
    EXPECT_TRUE(dynamic_cast<patinor::MotionBlurFilter *>(mode_->exposureFilter().get()));
    const auto later = clock_->now() + 1500ms;
    ASSERT_TRUE(expose([&] { return clock_->now() >= later; }));
    EXPECT_EQ(mode_->capturingState(), CapturingState::capturing) << "bulb ended by itself";
    EXPECT_TRUE(screen->pulsing);
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStopped);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(screen->pulsing) << "and stops with it";
    ASSERT_EQ(results_.size(), 1u);
    ASSERT_TRUE(results_[0].saved);
    ASSERT_TRUE(results_[0].file);
    EXPECT_EQ(results_[0].file->parent_path(), folder);
    EXPECT_TRUE(std::regex_match(results_[0].file->filename().string(), std::regex("VNTR_[0-9]{8}_[0-9]{9}\\.JPG")))
        << *results_[0].file;
    const auto tags = still_test::exiftool(*results_[0].file);
    EXPECT_EQ(tags.value("FileType", ""), "JPEG");
    EXPECT_EQ(tags.value("ImageWidth", 0), 1280);
    waitForLibraryChanges();
    EXPECT_EQ(assetCount(), 0u);
}

// Through the 1.33x anamorphic lens the still is de-squeezed as a photo is: 1280 x 960
// widened to 1702 and cut to the lens's 2.36:1, its EXIF pixel dimensions with it.
TEST_F(SlowShutterModeTest, TheStillOfAnAnamorphicLensIsDesqueezed)
{
    const fs::path folder = root_ / "Exposures";
    fs::create_directories(folder);
    start({SlowShutterType::motionBlur, SlowShutterExposureLength::halfSecond},
          std::make_shared<CustomDirectoryStorageProvider>(folder));
    mode_->setVantorLens(findLensSpecification("301-133"));
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(finished());
    ASSERT_EQ(results_.size(), 1u);
    ASSERT_TRUE(results_[0].saved && results_[0].file);
    const auto tags = still_test::exiftool(*results_[0].file);
    EXPECT_EQ(tags.value("FileType", ""), "JPEG");
    EXPECT_EQ(tags.value("ImageWidth", 0), 1702);
    EXPECT_EQ(tags.value("ImageHeight", 0), 720);
    EXPECT_EQ(tags.value("ExifImageWidth", 0), 1702);
    EXPECT_EQ(tags.value("ExifImageHeight", 0), 720);
    EXPECT_NEAR(tags.value("ExposureTime", 0.0), 0.5, 0.05);
}

// Switching to the mode applies its own photo settings over the shared ones (no
// brackets, balanced quality, whatever the photo mode left), and the lens decides the
// recorded output size: de-squeezed for an anamorphic lens on the back camera, none
// once it is taken off.
TEST_F(SlowShutterModeTest, TheModesSettingsAndTheLensReachTheCamera)
{
    settings_->shared().setBracketingEnabled(true);
    settings_->shared().setPhotoQuality(platform::capture::QualityPrioritization::quality);
    settings_->shared().setDesqueezeSavedFiles(true);
    start({SlowShutterType::motionBlur, SlowShutterExposureLength::halfSecond});
    EXPECT_EQ(camera().photoQuality(), platform::capture::QualityPrioritization::balanced);
    EXPECT_TRUE(camera().livePhotoEnabled());
    EXPECT_FALSE(camera().bracketedExposureCount());
    EXPECT_FALSE(camera().customVideoOutputDimensions());
    EXPECT_FALSE(mode_->isLoadingSettings());

    mode_->setVantorLens(findLensSpecification("301-133"));
    const auto dims = camera().customVideoOutputDimensions();
    ASSERT_TRUE(dims);
    EXPECT_GT(dims->width / dims->height, 16.0 / 9.0 * 1.2) << dims->width << "x" << dims->height;
    mode_->setVantorLens(std::nullopt);
    EXPECT_FALSE(camera().customVideoOutputDimensions());
}

// The self-timer: a press during the countdown cancels it and no exposure begins; a
// countdown left to run begins the exposure, which runs its own length (0.5 s).
TEST_F(SlowShutterModeTest, TheSelfTimerCountsDownOnceAndAPressCancelsIt)
{
    start({SlowShutterType::lightTrails, SlowShutterExposureLength::halfSecond});
    mode_->setShotTimerState(TimedShotState::repeating(1));
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::countdownStarted);
    EXPECT_TRUE(mode_->timedShotExecuting());
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStopped);
    auto later = clock_->now() + 1500ms;
    ASSERT_TRUE(expose([&] { return clock_->now() >= later; }));
    EXPECT_FALSE(mode_->isCapturing());
    EXPECT_FALSE(filterInEngine());

    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::countdownStarted);
    const auto pressed = clock_->now();
    ASSERT_TRUE(expose([&] { return mode_->capturingState() == CapturingState::capturing; }));
    EXPECT_NEAR(std::chrono::duration<double>(clock_->now() - pressed).count(), 1.0, 0.05);
    const auto began = clock_->now();
    ASSERT_TRUE(expose([&] { return mode_->capturingState() != CapturingState::capturing; }));
    EXPECT_NEAR(std::chrono::duration<double>(clock_->now() - began).count(), 0.5, 0.05);
    ASSERT_TRUE(finished());
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_TRUE(results_[0].saved);
    // One countdown, one exposure: nothing more comes.
    later = clock_->now() + 1500ms;
    ASSERT_TRUE(expose([&] { return clock_->now() >= later; }));
    EXPECT_FALSE(mode_->isCapturing());
    EXPECT_EQ(results_.size(), 1u);
}

// When no frame comes to finish the exposure (the camera was taken away), the mode
// gives up after the grab's bound: no photo, the filter gone, idle again.
TEST_F(SlowShutterModeTest, AnExposureWhoseLastFrameNeverComesEndsWithoutAPhoto)
{
    start({SlowShutterType::lightTrails, SlowShutterExposureLength::bulb});
    ASSERT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    const auto later = clock_->now() + 500ms;
    ASSERT_TRUE(expose([&] { return clock_->now() >= later; }));
    auto session = camera().captureSession();
    ASSERT_TRUE(session);
    backend_->interrupt(*session, platform::capture::InterruptionReason::videoDeviceInUseByAnotherClient);
    settle();
    const auto stopped = clock_->now();
    mode_->stopCapture({});
    ASSERT_TRUE(finished());
    EXPECT_GE(clock_->now() - stopped, SlowShutterCaptureMode::kFrameGrabTimeout);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_FALSE(results_[0].saved);
    EXPECT_FALSE(filterInEngine());
    waitForLibraryChanges();
    EXPECT_EQ(assetCount(), 0u);
    backend_->endInterruption(*session);
    settle();
}

}  // namespace
}  // namespace app_test
