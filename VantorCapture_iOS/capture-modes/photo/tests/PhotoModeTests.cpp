// The photo mode through the presenter on the simulated phone: every codec, a
// bracket and a burst end as files in the photo library's folder and rows in its
// index, read back with exiftool, heif-info, dcraw and sqlite3.

#include <App/Presenter/CameraPresenter.h>

#include <App/PhotoCapture/CaptureMetadata.h>
#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Photos/Photos.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"
#include "StillTestSupport.h"

#include <Testing/TmpfsMount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <fstream>
#include <set>

namespace app_test {
namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using camera::PhotoCodecType;

using still_test::quoted;
using still_test::run;

// The screen as the photo mode reaches it through the presenter.
class PhotoScreen : public CameraPresenterCaptureDelegate, public CameraPresenterHeaderMessagingDelegate,
                    public CameraPresenterGalleryDelegate {
public:
    int failureAlerts = 0;
    int pulses = 0, pulseEnds = 0;
    std::vector<std::string> alerts;
    std::optional<std::optional<fs::path>> customDirectory;  // the gallery button's folder mark, once told
    void showCaptureFailureAlert() override { ++failureAlerts; }
    void presentAlert(const std::string &title, const std::string &, std::vector<AlertAction>) override
    {
        alerts.push_back(title);
    }
    void showCustomDirectory(const std::optional<fs::path> &folder) override { customDirectory = folder; }
    void startCaptureButtonPulse() override { ++pulses; }
    void endCaptureButtonPulse() override { ++pulseEnds; }
};

class PhotoModeTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        root_ = photo_test::freshRoot("vantor-photomode");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        setLocationReading([] {
            Location l;
            l.latitude = 47.5;
            l.longitude = -8.25;
            l.altitude = 400;
            l.horizontalAccuracy = 5;
            l.timestamp = std::chrono::system_clock::now();
            return std::pair{std::optional<Location>(l), std::optional<Heading>(Heading{90, {}})};
        });
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        auto &shared = settings_->shared();
        shared.setGeotaggingEnabled(true);
        shared.setVantorLens(lens());
        shared.setFilenameFormat(CameraRollFilenameFormat::date);
        crashReporter_ = std::make_shared<RecordingCrashReporter>();
        OutsideServices::setCrashReporter(crashReporter_);
        screen_ = std::make_shared<PhotoScreen>();

        makePresenter(settings_, std::make_shared<CameraRollStorageProvider>(*storage_));
        presenter_->setCaptureDelegate(screen_);
        presenter_->setHeaderMessagingDelegate(screen_);
        presenter_->setGalleryDelegate(screen_);
        mode_ = switchTo<PhotoCaptureMode>(CaptureModeType::photo);
        ASSERT_TRUE(mode_);
        setCodec(PhotoCodecType::jpeg);
    }
    void TearDown() override
    {
        // Nothing is removed while a burst's frames are still written or saved.
        if (mode_) {
            EXPECT_TRUE(waitForBurstFiles());
        }
        waitForSaves();
        mode_.reset();
        presenter_.reset();
        settle();
        OutsideServices::reset();
        setLocationReading({});
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
    }

    static VantorLensSpecification lens() { return wSeriesLenses().front(); }

    void setCodec(PhotoCodecType type)
    {
        bool done = false;
        mode_->setPhotoCodec(type, [&](PhotoCodecType answered) {
            EXPECT_EQ(answered, type);
            done = true;
        });
        ASSERT_TRUE(waitFor(done));
        settle();
        smallPhotos();
    }
    void waitForSaves() { waitForLibraryChanges(); }
    // Every frame a burst captured has its file written and its save answered (the
    // burst ends before its last frames' files are written).
    bool waitForBurstFiles()
    {
        return pumpUntil(
            [&] {
                return mode_->burstCapturingState() == CapturingState::idle &&
                       camera().photoCapture()->inFlightRequestCount() == 0 &&
                       mode_->burstFilesAnswered() == mode_->burstFramesCaptured() &&
                       mode_->burstImagesToSaveCounter() == 0;
            },
            std::chrono::milliseconds(100));
    }
    // "<assets with a thumbnail>|<their thumbnails' heights>" from the index.
    std::string thumbnailRows() const
    {
        return run("sqlite3 " + quoted(library_->library()->indexPath()) +
                    " 'SELECT COUNT(*), GROUP_CONCAT(DISTINCT t.width), GROUP_CONCAT(DISTINCT t.height) FROM assets a JOIN thumbnail_refs t ON t.asset_id = a.id'");
    }
    bool shoot()
    {
        std::optional<bool> answer;
        mode_->capture([&](bool ok) { answer = ok; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }
    std::vector<fs::path> files(const std::string &extension) const
    {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(library_->library()->folder()))
            if (e.path().extension() == extension)
                out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string exif(const fs::path &file)
    {
        return run("exiftool -s -n -Orientation -GPSLatitude -GPSLongitude -LensMake -LensModel -LensSerialNumber "
                   "-Model " + quoted(file));
    }
    // The thumbnail the camera asked for is in the file: a JPEG in EXIF's IFD 1 (JPEG)
    // or in the chained IFD 1 (TIFF) that exiftool extracts and decodes, a thumbnail
    // item heif-info lists (HEIF). `exiftool -validate -warning` misses no tag.
    void expectEmbeddedThumbnail(const fs::path &file)
    {
        if (file.extension() == ".HEIC") {
            const auto info = run("heif-info " + quoted(file));
            EXPECT_NE(info.find("thumbnail: "), std::string::npos) << info;
        } else {
            const auto thumbnail = still_test::embeddedPicture(file, "ThumbnailImage");
            EXPECT_GT(thumbnail.width, 0) << file;
            EXPECT_GT(thumbnail.height, 0) << file;
        }
        EXPECT_EQ(still_test::missingRequiredTags(file), "") << file;
    }
    void expectMetadata(const fs::path &file)
    {
        const auto text = exif(file);
        EXPECT_NE(text.find("Orientation                     : 6"), std::string::npos) << text;
        EXPECT_NE(text.find("GPSLatitude                     : 47.5"), std::string::npos) << text;
        EXPECT_NE(text.find("GPSLongitude                    : -8.25"), std::string::npos) << text;
        EXPECT_NE(text.find("LensMake                        : Vantor"), std::string::npos) << text;
        EXPECT_NE(text.find("LensModel                       : Vantor Wide 18mm [W-Series]"), std::string::npos)
            << text;
        EXPECT_NE(text.find("LensSerialNumber                : " + lens().sku), std::string::npos) << text;
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<RecordingCrashReporter> crashReporter_;
    std::shared_ptr<PhotoScreen> screen_;
    std::shared_ptr<PhotoCaptureMode> mode_;
};

TEST_F(PhotoModeTest, EveryCodecEndsInTheLibraryWithItsMetadata)
{
    // JPEG.
    setCodec(PhotoCodecType::jpeg);
    ASSERT_TRUE(shoot());
    waitForSaves();
    ASSERT_EQ(assetCount(), 1u);
    auto jpegs = files(".JPG");
    ASSERT_EQ(jpegs.size(), 1u) << run("ls -laR " + quoted(library_->library()->folder()) + " " + quoted(root_));
    EXPECT_TRUE(jpegs[0].filename().string().starts_with("VNTR_")) << jpegs[0];
    expectMetadata(jpegs[0]);
    expectEmbeddedThumbnail(jpegs[0]);
    EXPECT_EQ(settings_->general().captureCountSinceFirstLaunchOrLastCrash(), 1);

    // HEIF.
    setCodec(PhotoCodecType::heif);
    ASSERT_TRUE(shoot());
    waitForSaves();
    auto heics = files(".HEIC");
    ASSERT_EQ(heics.size(), 1u);
    // 320 x 240 pixels, shown turned (orientation 6).
    EXPECT_NE(run("heif-info " + quoted(heics[0])).find("image: 240x320"), std::string::npos)
        << run("heif-info " + quoted(heics[0]));
    expectMetadata(heics[0]);
    expectEmbeddedThumbnail(heics[0]);

    // TIFF.
    setCodec(PhotoCodecType::tiff);
    ASSERT_TRUE(shoot());
    waitForSaves();
    auto tiffs = files(".TIF");
    ASSERT_EQ(tiffs.size(), 1u);
    expectMetadata(tiffs[0]);
    expectEmbeddedThumbnail(tiffs[0]);

    // RAW with its JPEG: one asset of two files of one name.
    settings_->shared().setRawFormat(RAWPhotoFormat::rawPlusJpg);
    setCodec(PhotoCodecType::raw);
    ASSERT_TRUE(shoot());
    waitForSaves();
    ASSERT_EQ(assetCount(), 4u);
    auto dngs = files(".DNG");
    ASSERT_EQ(dngs.size(), 1u);
    jpegs = files(".JPG");
    ASSERT_EQ(jpegs.size(), 2u);
    EXPECT_TRUE(fs::exists(fs::path(dngs[0]).replace_extension(".JPG")));
    EXPECT_NE(run("dcraw -i " + quoted(dngs[0]) + " 2>&1").find("is a"), std::string::npos)
        << run("dcraw -i " + quoted(dngs[0]) + " 2>&1");
    EXPECT_EQ(settings_->general().captureCountSinceFirstLaunchOrLastCrash(), 4);

    // The index lists them newest first.
    const auto rows = run("sqlite3 " + quoted(library_->library()->indexPath()) +
                          " 'SELECT filename FROM assets ORDER BY creation_date DESC'");
    const auto first = rows.substr(0, rows.find('\n'));
    EXPECT_TRUE(first.ends_with(".JPG") || first.ends_with(".DNG")) << rows;
    EXPECT_LT(rows.find(".DNG") == std::string::npos ? rows.find(first) : std::min(rows.find(first), rows.find(".DNG")),
              rows.find(".TIF"))
        << rows;
    EXPECT_LT(rows.find(".TIF"), rows.find(".HEIC")) << rows;
    // Each keeps its gallery thumbnail, made from the shot's pixels, upright as the
    // phone is held (portrait: the 4:3 landscape frame turned a quarter).
    EXPECT_EQ(thumbnailRows(), "4|165|220\n") << "photos with a thumbnail, its width and height";
    // Nothing stays behind in the recovery folder.
    EXPECT_TRUE(fs::is_empty(storage_->recoveredFilesDir()));
    EXPECT_EQ(screen_->failureAlerts, 0);
}

TEST_F(PhotoModeTest, ABracketIsThreeFilesNamedAfterTheirBias)
{
    mode_->setBracketedExposureSettings(camera::BracketedCaptureConfiguration{{-2, 2}, 3});
    mode_->setBracketingEnabled(true);
    ASSERT_TRUE(shoot());
    waitForSaves();
    ASSERT_EQ(assetCount(), 3u);
    std::set<std::string> suffixes;
    for (const auto &f : files(".JPG")) {
        const auto stem = f.stem().string();
        suffixes.insert(stem.substr(stem.rfind('_')));
        expectMetadata(f);
    }
    EXPECT_EQ(suffixes, (std::set<std::string>{"_EV-2", "_EV0", "_EV2"}));
    EXPECT_EQ(settings_->general().captureCountSinceFirstLaunchOrLastCrash(), 3);
    // A long press with bracketing on takes one bracket, not a burst.
    mode_->shutterLongPressed(true);
    EXPECT_EQ(mode_->burstCapturingState(), CapturingState::idle);
    ASSERT_TRUE(pumpUntil([&] { return assetCount() == 6; }));
}

TEST_F(PhotoModeTest, ALongPressBurstSavesEveryFrame)
{
    // The mode selector takes no choice while the burst runs.
    struct Selector : CameraPresenterBottomToolbarDelegate {
        std::vector<bool> enabled;
        void setCaptureModeSelectorEnabled(bool e) override { enabled.push_back(e); }
    };
    auto selector = std::make_shared<Selector>();
    presenter_->setBottomToolbarDelegate(selector);
    mode_->captureButtonTouchDown();
    clock_->advance(std::chrono::milliseconds(500));
    MainQueue::drain();
    ASSERT_EQ(mode_->burstCapturingState(), CapturingState::capturing);
    EXPECT_TRUE(mode_->isCapturing());
    EXPECT_EQ(screen_->pulses, 1);
    EXPECT_EQ(selector->enabled, std::vector<bool>{false});
    // Released once five frames are captured (not saved: while the saves catch up
    // the burst would go on, and a loaded machine would make it ever longer).
    ASSERT_TRUE(pumpUntil([&] { return mode_->burstFramesCaptured() >= 5; }));
    mode_->captureButtonTouchUp(0);
    ASSERT_TRUE(pumpUntil([&] { return mode_->burstCapturingState() == CapturingState::idle; }));
    EXPECT_EQ(screen_->pulseEnds, 1);
    ASSERT_FALSE(selector->enabled.empty());
    EXPECT_TRUE(selector->enabled.back()) << "the selector takes choices again after the burst";
    ASSERT_TRUE(waitForBurstFiles());
    waitForSaves();
    const auto saved = assetCount();
    EXPECT_GE(saved, 5u);
    EXPECT_EQ(saved, std::size_t(mode_->burstFramesCaptured())) << "every captured frame is in the library";
    EXPECT_EQ(files(".JPG").size(), saved);
    for (const auto &f : files(".JPG"))
        EXPECT_TRUE(f.filename().string().starts_with("VNTR_BURST_")) << f;
    expectEmbeddedThumbnail(files(".JPG").front());
    // Burst files come without pixels: their thumbnails are made from the files, turned
    // upright by their EXIF orientation (the 16:9 frame held in portrait).
    EXPECT_EQ(thumbnailRows(), std::to_string(saved) + "|165|293\n");
    EXPECT_TRUE(fs::is_empty(storage_->recoveredFilesDir()));
}

// A folder chosen for the photo mode only takes its photos (the library none); when
// the folder goes away before the next shot (its drive unplugged), the photo is kept
// in the recovery folder, not lost and not written where the folder was.
TEST_F(PhotoModeTest, APhotoFolderTakesThePhotosAndAGoneFolderKeepsThem)
{
    const auto clips = root_ / "Clips";
    fs::create_directories(clips);
    settings_->shared().setPerModeStorageLocations(true);
    settings_->photo().setStorageLocation({false, URLBookmark::make(clips)});
    bool done = false;
    presenter_->reloadCurrentCaptureMode([&](auto error) {
        EXPECT_FALSE(error);
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    mode_ = std::dynamic_pointer_cast<PhotoCaptureMode>(presenter_->currentCaptureMode());
    ASSERT_TRUE(mode_);
    EXPECT_EQ(mode_->storageProvider()->mediaDirectoryURL(), fs::canonical(clips));
    smallPhotos();
    ASSERT_TRUE(shoot());
    std::vector<fs::path> written;
    for (const auto &e : fs::directory_iterator(clips))
        written.push_back(e.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(exif(written.front()).find("LensMake                        : Vantor"), std::string::npos);
    waitForSaves();
    EXPECT_EQ(assetCount(), 0u);
    EXPECT_TRUE(settings_->video().storageLocation().saveToCameraRoll);

    fs::rename(clips, root_ / "unplugged");
    ASSERT_TRUE(shoot());
    EXPECT_FALSE(fs::exists(clips));
    std::size_t kept = 0;
    for (const auto &e : fs::directory_iterator(storage_->recoveredFilesDir()))
        kept += e.path().extension() == ".JPG";
    EXPECT_EQ(kept, 1u);
}

// A folder on a drive (a tmpfs the test mounts): a photo goes into it; then the drive
// is unmounted (its mount point left behind) or another drive is mounted in its place,
// and the next photo is kept in the recovery folder, "Storage Unavailable" is shown,
// the gallery button drops the folder's mark, and nothing is written where the folder
// was.
TEST_F(PhotoModeTest, APhotoAfterTheDriveWentIsKeptAndNothingGoesWhereItWas)
{
    struct Case {
        const char *name;
        bool anotherDrive;
    };
    const Case cases[] = {{"unmounted, mount point left behind", false}, {"another drive at the same place", true}};
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto drive = root_ / ("drive" + std::to_string(index++));
        fs::create_directories(drive);
        const testing_support::TmpfsMount card(drive, "8m");
        if (!card.mounted())
            GTEST_SKIP() << card.refusal();
        settings_->shared().setPerModeStorageLocations(true);
        settings_->photo().setStorageLocation({false, URLBookmark::make(drive)});
        bool done = false;
        presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        mode_ = std::dynamic_pointer_cast<PhotoCaptureMode>(presenter_->currentCaptureMode());
        ASSERT_TRUE(mode_);
        smallPhotos();
        ASSERT_TRUE(pumpUntil([&] { return screen_->customDirectory == std::optional<fs::path>(drive); }));
        ASSERT_TRUE(shoot());
        ASSERT_EQ(std::distance(fs::directory_iterator(drive), fs::directory_iterator{}), 1);

        screen_->alerts.clear();
        ASSERT_EQ(::umount2(drive.c_str(), 0), 0) << std::strerror(errno);
        if (c.anotherDrive) {
            ASSERT_EQ(::mount("other", drive.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
        }
        ASSERT_TRUE(shoot());
        EXPECT_TRUE(fs::is_empty(drive)) << "nothing where the folder was";
        std::size_t kept = 0;
        for (const auto &e : fs::directory_iterator(storage_->recoveredFilesDir()))
            kept += e.path().extension() == ".JPG";
        EXPECT_EQ(kept, 1u);
        ASSERT_TRUE(pumpUntil([&] { return !screen_->alerts.empty(); }));
        EXPECT_EQ(screen_->alerts, std::vector<std::string>{"Storage Unavailable"});
        ASSERT_TRUE(pumpUntil([&] { return screen_->customDirectory && !*screen_->customDirectory; }));
        EXPECT_TRUE(settings_->photo().storageLocation().saveToCameraRoll);
        fs::remove_all(storage_->recoveredFilesDir());
    }
}

TEST_F(PhotoModeTest, ATapTakesOnePhotoAndNoBurst)
{
    mode_->captureButtonTouchDown();
    mode_->captureButtonTouchUp(0);
    ASSERT_TRUE(pumpUntil([&] { return assetCount() == 1; }));
    clock_->advance(std::chrono::seconds(1));
    MainQueue::drain();
    EXPECT_EQ(mode_->burstCapturingState(), CapturingState::idle);
    waitForSaves();
    EXPECT_EQ(assetCount(), 1u);
}

TEST_F(PhotoModeTest, TheSelfTimerShootsOnceAndASecondPressCancelsIt)
{
    settings_->shared().setShotTimerState(TimedShotState::on(3));
    mode_->shutterPressed();
    EXPECT_TRUE(mode_->timedShotExecuting());
    clock_->advance(std::chrono::milliseconds(2900));
    MainQueue::drain();
    EXPECT_EQ(assetCount(), 0u);
    clock_->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(pumpUntil([&] { return assetCount() == 1; }));
    EXPECT_FALSE(mode_->timedShotExecuting());

    mode_->shutterPressed();
    EXPECT_TRUE(mode_->timedShotExecuting());
    mode_->shutterPressed();
    EXPECT_FALSE(mode_->timedShotExecuting());
    clock_->advance(std::chrono::seconds(5));
    MainQueue::drain();
    waitForSaves();
    EXPECT_EQ(assetCount(), 1u);
}

TEST_F(PhotoModeTest, AFailedWriteAlertsAndIsNotCounted)
{
    // The recovery folder's place is taken: the photo cannot be written.
    fs::remove_all(storage_->recoveredFilesDir());
    std::ofstream(storage_->recoveredFilesDir()) << "in the way";
    EXPECT_FALSE(shoot());
    EXPECT_EQ(screen_->failureAlerts, 1);
    EXPECT_EQ(settings_->general().captureCountSinceFirstLaunchOrLastCrash(), 0);
    waitForSaves();
    EXPECT_EQ(assetCount(), 0u);
    bool logged = false;
    for (const auto &line : cameraLogLines())
        logged = logged || line.starts_with("Error capturing image: ");
    EXPECT_TRUE(logged);
    fs::remove(storage_->recoveredFilesDir());
}

// A shot whose files were written but that the photo library did not take is no
// silent loss: the alert shows, the failure is logged, and the file stays in the
// recovery folder for the next launch.
TEST_F(PhotoModeTest, ASaveTheLibraryRefusesAlertsAndKeepsTheFile)
{
    library_->library()->failNextChanges(1);
    EXPECT_TRUE(shoot()) << "the files are written";
    ASSERT_TRUE(pumpUntil([&] { return screen_->failureAlerts == 1; }));
    waitForSaves();
    EXPECT_EQ(assetCount(), 0u);
    std::vector<std::string> kept;
    for (const auto &e : fs::directory_iterator(storage_->recoveredFilesDir()))
        kept.push_back(e.path().filename().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("VNTR_") && kept[0].ends_with(".JPG")) << kept[0];
    bool logged = false;
    for (const auto &line : cameraLogLines())
        logged = logged || line.starts_with("Error capturing image: ");
    EXPECT_TRUE(logged);
    // The next shot goes through.
    ASSERT_TRUE(shoot());
    waitForSaves();
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_EQ(screen_->failureAlerts, 1);
}

// Quitting right after the click: the screens, the presenter and the mode are
// released while the photo is still taken and encoded; it still reaches the library.
TEST_F(PhotoModeTest, APhotoClickedJustBeforeQuittingIsSaved)
{
    mode_->capture({});
    mode_.reset();
    presenter_.reset();
    ASSERT_TRUE(pumpUntil([&] { return assetCount() == 1; }));
    waitForSaves();
    EXPECT_EQ(assetCount(), 1u);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(storage_->recoveredFilesDir(), ec) || ec);
}

TEST_F(PhotoModeTest, ToolbarCodecsFollowTheStandardCodec)
{
    settings_->shared().setStandardPhotoCodec(StandardPhotoCodec::jpeg);
    auto types = mode_->photoCodecTypesToDisplayInTopToolbar();
    EXPECT_EQ(std::count(types.begin(), types.end(), PhotoCodecType::heif), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), PhotoCodecType::jpeg), 1);
    settings_->shared().setStandardPhotoCodec(StandardPhotoCodec::heif);
    types = mode_->photoCodecTypesToDisplayInTopToolbar();
    EXPECT_EQ(std::count(types.begin(), types.end(), PhotoCodecType::jpeg), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), PhotoCodecType::heif), 1);
}


// What a press answers in each state of the mode: only a press that asked the camera
// for a photo started a capture; the other modes do not capture yet.
TEST_F(PhotoModeTest, APressAnswersWhatItDid)
{
    EXPECT_TRUE(mode_->isShutterAvailable());
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(pumpUntil([&] { return assetCount() == 1; }));

    // Applying a new format: refused, nothing taken.
    bool applied = false;
    mode_->setPhotoCodec(PhotoCodecType::jpeg, [&](PhotoCodecType) { applied = true; });
    ASSERT_TRUE(mode_->isLoadingSettings());
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::busy);
    ASSERT_TRUE(pumpUntil([&] { return applied; }));
    settle();

    // A countdown, and the press that ends it.
    settings_->shared().setShotTimerState(TimedShotState::on(3));
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::countdownStarted);
    EXPECT_EQ(mode_->shutterPressed(), ShutterPressResult::captureStopped);
    settings_->shared().setShotTimerState(TimedShotState::off());
    clock_->advance(std::chrono::seconds(5));
    MainQueue::drain();
    waitForSaves();
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_EQ(text(ShutterPressResult::busy), "CAMERA BUSY, TRY AGAIN");
    EXPECT_TRUE(text(ShutterPressResult::captureStarted).empty());

    // Every mode captures now.
    for (auto type : {CaptureModeType::video, CaptureModeType::slowShutter, CaptureModeType::timelapse})
        EXPECT_TRUE(presenter_->makeCaptureMode(type)->isShutterAvailable()) << int(type);
    EXPECT_TRUE(refused(ShutterPressResult::unavailable));
}

}  // namespace
}  // namespace app_test
