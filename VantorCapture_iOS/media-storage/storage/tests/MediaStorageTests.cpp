#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/MediaStorage/MediaRecovery.h>
#include <App/MediaStorage/StorageProviders.h>

#include <Platform/Device/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/AssetWriter.h>
#include <Platform/Media/PixelBuffer.h>

#include "TestFiles.h"
#include "UprightCases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;
using camera::PhotoCodecType;

namespace {

using photos_test::readAll;
using photos_test::run;
using photos_test::writeFile;

std::set<std::string> names(const fs::path &folder)
{
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (!e.path().filename().string().starts_with("."))
            out.insert(e.path().filename().string());
    return out;
}

std::vector<std::string> messages(const std::string &suffix)
{
    std::vector<std::string> out;
    auto entries = platform::log::LogStore::currentProcess().entries(
        std::chrono::system_clock::now() - std::chrono::minutes(5),
        [&](const platform::log::Entry &e) { return e.subsystem.ends_with(suffix); });
    for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
        out.push_back(e.message);
    return out;
}

bool logged(const std::string &text)
{
    for (const auto &m : messages(".fileIO"))
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

using photos_test::kHeif;
using photos_test::kJpeg;
using photos_test::kMovie;

// A movie that plays: three frames of H.264 made by ffmpeg (a movie without a picture
// is never saved).
const MediaBytes &playableMovie()
{
    static const MediaBytes movie = [] {
        const auto file = fs::temp_directory_path() / ("vantor-playable-" + std::to_string(::getpid()) + ".MOV");
        run("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=30:d=0.1 -c:v libx264 -pix_fmt yuv420p '" +
            file.string() + "'");
        auto bytes = readAll(file);
        fs::remove(file);
        return bytes;
    }();
    return movie;
}

// Every call and the destructor count when they run off the main thread.
class RecordingDelegate : public CameraRollDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<std::atomic<int>> offMain = std::make_shared<std::atomic<int>>(0))
        : callsOffMain(std::move(offMain))
    {
    }
    ~RecordingDelegate() override { countIfOffMain(); }
    std::atomic<int> willSave{0}, didEnd{0};
    std::vector<photos::Thumbnail> thumbnails;  // main thread only
    std::shared_ptr<std::atomic<int>> callsOffMain;
    void cameraRollWillSave() override
    {
        countIfOffMain();
        ++willSave;
    }
    void cameraRollDidEndSaving() override
    {
        countIfOffMain();
        ++didEnd;
    }
    void cameraRoll(const photos::Thumbnail &thumbnail) override
    {
        countIfOffMain();
        thumbnails.push_back(thumbnail);
    }
    void cameraRollIsEmpty() override
    {
        countIfOffMain();
        ++emptied;
    }
    int emptied = 0;  // main thread only

private:
    void countIfOffMain()
    {
        if (!platform::dispatch::MainQueue::isMainThread())
            ++*callsOffMain;
    }
};

// A library, the app's folders and the saving service over them, all temporary.
class MediaStorageTest : public ::testing::Test {
protected:
    photos::TemporaryLibrary temp;
    FileStorage storage{folders()};
    CameraRollStorageProvider provider{storage};
    std::shared_ptr<CameraRollData> cameraRoll =
        CameraRollData::make([lib = temp.library()] { return lib; }, storage.recoveredFilesDir());

    StorageFolders folders()
    {
        StorageFolders f;
        f.documents = temp.root() / "data" / "Documents";
        f.applicationSupport = temp.root() / "data";
        f.caches = temp.root() / "cache";
        f.home = temp.root();
        f.temporary = temp.root() / "tmp";
        return f;
    }
    photos::Library &library() { return *temp.library(); }
    // Waits until what the library's queue holds has run (a save's notices follow its completion there).
    void drainLibrary() { (void)library().performChangesAndWait([](photos::ChangeRequests &) {}); }
    std::size_t assetCount() { return library().fetchAssets()->count(); }
    static photos::FetchOptions newestFirst(std::size_t limit)
    {
        photos::FetchOptions o;
        o.sortDescriptors = {{"creationDate", false}};
        o.fetchLimit = limit;
        return o;
    }
    const fs::path &recovery() { return storage.recoveredFilesDir(); }
};

}  // namespace

TEST_F(MediaStorageTest, PhotosAreWrittenUnderFreeNamesWithTheCodecsExtension)
{
    struct Case {
        PhotoCodecType codec;
        std::string file;
    };
    const std::vector<Case> cases = {{PhotoCodecType::jpeg, "VNTR_1.JPG"}, {PhotoCodecType::heif, "VNTR_1.HEIC"},
                                     {PhotoCodecType::tiff, "VNTR_1.TIF"},  {PhotoCodecType::raw, "VNTR_1.DNG"},
                                     {PhotoCodecType::proRaw, "VNTR_1_1.DNG"}};
    // The recovery folder was removed while empty: writing makes it again.
    storage.removeRecoveryDirectoryIfEmpty();
    ASSERT_FALSE(fs::exists(recovery()));
    for (const auto &c : cases) {
        auto written = provider.writeImageData(kJpeg, "VNTR_1", c.codec);
        ASSERT_TRUE(written) << c.file;
        EXPECT_EQ(*written, recovery() / c.file);
        EXPECT_TRUE(PendingSaves::shared().isHeld(*written));
        PendingSaves::shared().release(*written);
    }
    EXPECT_EQ(provider.mediaURL("VNTR_x", "JPG"), temp.root() / "data" / "Documents" / "Recovered Media" / "VNTR_x.JPG");

    // A custom folder: nothing overwritten, nothing held for the library.
    const auto custom = temp.root() / "Custom";
    writeFile(custom / "shot.JPG", {7});
    CustomDirectoryStorageProvider folder(custom);
    auto second = folder.writeImageData(kJpeg, "shot", PhotoCodecType::jpeg);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, custom / "shot_1.JPG");
    EXPECT_EQ(readAll(custom / "shot.JPG"), MediaBytes{7});
    EXPECT_FALSE(PendingSaves::shared().isHeld(*second));

    // A folder that is gone (or cannot be written): the photo is kept in the recovery
    // folder, the folder is not made, and the owner is told where the photo went.
    writeFile(temp.root() / "plainfile", {1});
    std::vector<fs::path> kept;
    CustomDirectoryStorageProvider gone(temp.root() / "plainfile" / "sub", recovery(),
                                        [&](const fs::path &file) { kept.push_back(file); });
    auto diverted = gone.writeImageData(kJpeg, "x", PhotoCodecType::jpeg);
    ASSERT_TRUE(diverted);
    EXPECT_EQ(*diverted, recovery() / "x.JPG");
    EXPECT_EQ(readAll(*diverted), kJpeg);
    EXPECT_EQ(kept, std::vector<fs::path>{recovery() / "x.JPG"});
    const auto unplugged = temp.root() / "Unplugged" / "DCIM";
    CustomDirectoryStorageProvider drive(unplugged, recovery());
    ASSERT_TRUE(drive.writeImageData(kJpeg, "y", PhotoCodecType::jpeg));
    EXPECT_FALSE(fs::exists(temp.root() / "Unplugged"));

    // Neither the folder nor the recovery folder: a typed error naming the target.
    CustomDirectoryStorageProvider broken(temp.root() / "plainfile" / "sub", temp.root() / "plainfile" / "recovery");
    auto failed = broken.writeImageData(kJpeg, "x", PhotoCodecType::jpeg);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FileStorageError::Kind::saveImageFailed);
    EXPECT_EQ(failed.error().filePath, temp.root() / "plainfile" / "sub" / "x.JPG");
}

// Every file a save path writes (the recovery folder's photo, a custom folder's, the
// recovery copy of a custom folder that is gone, an in-memory photo on its way into
// the library) gets the mode the umask gives, as `stat` reads it.
TEST_F(MediaStorageTest, SavedFilesTakeTheModeTheUmaskGives)
{
    const auto custom = temp.root() / "Custom";
    fs::create_directories(custom);
    CustomDirectoryStorageProvider folder(custom, recovery());
    CustomDirectoryStorageProvider gone(temp.root() / "Unplugged", recovery());
    const auto mode = [](const fs::path &file) { return run("stat -c %a '" + file.string() + "'"); };
    for (const auto &[mask, expected] : {std::pair{mode_t(022), "644\n"}, std::pair{mode_t(027), "640\n"}}) {
        SCOPED_TRACE(expected);
        const mode_t old = ::umask(mask);
        auto roll = provider.writeImageData(kJpeg, "VNTR_mode", PhotoCodecType::jpeg);
        auto inFolder = folder.writeImageData(kJpeg, "VNTR_mode", PhotoCodecType::jpeg);
        auto kept = gone.writeImageData(kJpeg, "VNTR_kept", PhotoCodecType::jpeg);
        const auto before = names(library().folder());
        const bool saved =
            cameraRoll->saveAssetAndWait({asset_to_save::ProcessedImageData{kHeif}}, CameraRollFilenameFormat::date, false);
        ::umask(old);
        ASSERT_TRUE(roll && inFolder && kept && saved);
        PendingSaves::shared().release(*roll);
        EXPECT_EQ(mode(*roll), expected);
        EXPECT_EQ(mode(*inFolder), expected);
        EXPECT_EQ(*kept, recovery() / kept->filename());
        EXPECT_EQ(mode(*kept), expected);
        std::vector<std::string> added;
        for (const auto &name : names(library().folder()))
            if (!before.contains(name))
                added.push_back(name);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(mode(library().folder() / added[0]), expected);
    }
}

TEST_F(MediaStorageTest, CustomFolderUseAndRecoveryFolderRemoval)
{
    CustomDirectoryStorageProvider folder(temp.root());
    folder.stopUsingDirectory();
    EXPECT_FALSE(logged("Finished using custom directory"));
    folder.startUsingDirectory();
    EXPECT_TRUE(folder.isInUse());
    EXPECT_TRUE(folder.secureAccess());
    folder.startUsingDirectory();
    EXPECT_TRUE(logged("Custom directory already in use"));
    folder.stopUsingDirectory();
    EXPECT_FALSE(folder.isInUse());
    EXPECT_TRUE(folder.secureAccess());

    writeFile(recovery() / "left.JPG", kJpeg);
    storage.removeRecoveryDirectoryIfEmpty();
    EXPECT_TRUE(fs::exists(recovery() / "left.JPG"));
    EXPECT_TRUE(logged("Not removing recovery directory – recovered files present"));

    // No Documents folder: the recovery folder lives in the temporary folder.
    auto f = folders();
    f.documents.reset();
    EXPECT_EQ(FileStorage(f).recoveredFilesDir(), temp.root() / "tmp" / "Recovered Media");
    auto made = storage.directory("announcement_images");
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(*made));
    f.applicationSupport.reset();
    auto none = FileStorage(f).directory("x");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, FileStorageError::Kind::couldNotRetrieveDocumentsDirectory);
}

// The free bytes of the home folder's volume, whichever kind is asked: never the
// volume's size; none when the volume cannot be read.
TEST_F(MediaStorageTest, EveryKindOfAvailableCapacityIsTheVolumesFreeSpace)
{
    auto device = std::make_shared<platform::device::SimulatedDeviceState>();
    platform::device::setCurrent(device);
    struct Restore {
        ~Restore() { platform::device::setCurrent(nullptr); }
    } restore;
    device->setAvailableCapacity(123'456'789);
    ASSERT_GT(device->volumeCapacities(storage.folders().home)->total, 123'456'789);
    EXPECT_EQ(storage.availableCapacityForImportantUsage(), 123'456'789);
    EXPECT_EQ(storage.availableCapacityForOpportunisticUsage(), 123'456'789);
    EXPECT_EQ(storage.availableTotalCapacity(), 123'456'789);
    device->setAvailableCapacity(std::nullopt);
    EXPECT_EQ(storage.availableTotalCapacity(), std::nullopt);
}

// The Caches folder's top-level files are measured and cleared; sub-folders (with
// what they hold) and hidden files stay and are not counted. A missing folder has no
// size and cannot be cleared.
TEST_F(MediaStorageTest, CachesAreMeasuredAndClearedKeepingFoldersAndHiddenFiles)
{
    const auto caches = *storage.folders().caches;
    writeFile(caches / "a.bin", MediaBytes(3, 1));
    writeFile(caches / "b.bin", MediaBytes(5, 2));
    writeFile(caches / ".hidden", MediaBytes(7, 3));
    writeFile(caches / "sub" / "c.bin", MediaBytes(11, 4));
    EXPECT_EQ(storage.cachesSize(), 8);
    EXPECT_TRUE(storage.clearCaches());
    EXPECT_EQ(names(caches), std::set<std::string>{"sub"});
    EXPECT_TRUE(fs::exists(caches / ".hidden"));
    EXPECT_TRUE(fs::exists(caches / "sub" / "c.bin"));
    EXPECT_EQ(storage.cachesSize(), 0);

    auto f = folders();
    f.caches = temp.root() / "no-such-cache";
    EXPECT_EQ(FileStorage(f).cachesSize(), std::nullopt);
    EXPECT_FALSE(FileStorage(f).clearCaches());
    f.caches.reset();
    EXPECT_EQ(FileStorage(f).cachesSize(), std::nullopt);
    EXPECT_FALSE(FileStorage(f).clearCaches());
}

// Each kind of file goes from the recovery folder into the library: a file there, a
// row in the index, nothing left behind, listed newest first by the sqlite3 tool.
TEST_F(MediaStorageTest, SavedFilesEndInTheLibraryFolderAndIndex)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    cameraRoll->setDelegate(delegate);
    struct Case {
        std::string name;
        MediaBytes data;
        bool movie;
    };
    const std::vector<Case> cases = {{"VNTR_20261217_010203001.JPG", kJpeg, false},
                                     {"VNTR_20261217_010203002.HEIC", kHeif, false},
                                     {"VNTR_20261217_010203003.MOV", playableMovie(), true}};
    for (const auto &c : cases) {
        writeFile(recovery() / c.name, c.data);
        AssetToSave asset{c.movie ? AssetToSaveType(asset_to_save::VideoURL{recovery() / c.name})
                                  : AssetToSaveType(asset_to_save::ImageURL{recovery() / c.name})};
        ASSERT_TRUE(cameraRoll->saveAssetAndWait(asset, CameraRollFilenameFormat::date, true)) << c.name;
        EXPECT_FALSE(fs::exists(recovery() / c.name));
        EXPECT_EQ(readAll(library().folder() / c.name), c.data);
        EXPECT_FALSE(PendingSaves::shared().isHeld(recovery() / c.name));
    }
    EXPECT_EQ(run("sqlite3 '" + library().indexPath().string() + "' 'SELECT filename FROM assets ORDER BY creation_date DESC'"),
              "VNTR_20261217_010203003.MOV\nVNTR_20261217_010203002.HEIC\nVNTR_20261217_010203001.JPG\n");
    drainLibrary();
    const auto newest = library().fetchAssets(std::vector<std::string>{}, newestFirst(1))->firstObject()->localIdentifier;
    EXPECT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return cameraRoll->thumbnailAssetIdentifier() == newest; }));
    EXPECT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->didEnd.load() == 3; }));
    EXPECT_EQ(delegate->willSave.load(), 3);
    EXPECT_EQ(delegate->callsOffMain->load(), 0);

    // The library's own names: the photo's bytes go in and the file is removed.
    writeFile(recovery() / "VNTR_std.JPG", kJpeg);
    ASSERT_TRUE(cameraRoll->saveAssetAndWait({asset_to_save::ImageURL{recovery() / "VNTR_std.JPG"}},
                                             CameraRollFilenameFormat::standardiOS, false));
    EXPECT_FALSE(fs::exists(recovery() / "VNTR_std.JPG"));
    EXPECT_TRUE(names(library().folder()).contains("IMG_0004.JPG"));
    storage.removeRecoveryDirectoryIfEmpty();
    EXPECT_FALSE(fs::exists(recovery()));
}

// After each save the saved asset's thumbnail is loaded and handed to the delegate on
// the main thread (a burst save without the spinner too); a movie has none.
TEST_F(MediaStorageTest, SavesLoadTheThumbnailForTheGalleryButton)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    cameraRoll->setDelegate(delegate);
    const photos::Thumbnail made{4, 3, MediaBytes(36, 90)};
    writeFile(recovery() / "VNTR_thumb.JPG", kJpeg);
    AssetToSave photo{asset_to_save::ImageURL{recovery() / "VNTR_thumb.JPG"}, made};
    ASSERT_TRUE(cameraRoll->saveAssetAndWait(photo, CameraRollFilenameFormat::date, false));
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->thumbnails.size() == 1; }));
    EXPECT_EQ(delegate->thumbnails[0].rgb, made.rgb);
    EXPECT_EQ(delegate->callsOffMain->load(), 0);
    ASSERT_TRUE(cameraRoll->latestThumbnail());
    EXPECT_EQ(cameraRoll->latestThumbnail()->width, 4);
    const auto saved = library().fetchAssets(std::vector<std::string>{}, newestFirst(1))->firstObject()->localIdentifier;
    EXPECT_EQ(cameraRoll->thumbnailAssetIdentifier(), saved);
    EXPECT_EQ(delegate->willSave.load(), 0);

    // A movie brings no pixels: the button shows its first frame as the library
    // decodes it (64x48, smaller than the thumbnail's square, so as it is).
    writeFile(recovery() / "VNTR_clip.MOV", playableMovie());
    ASSERT_TRUE(cameraRoll->saveAssetAndWait({asset_to_save::VideoURL{recovery() / "VNTR_clip.MOV"}},
                                             CameraRollFilenameFormat::date, true));
    const auto clip = library().fetchAssets(std::vector<std::string>{}, newestFirst(1))->firstObject()->localIdentifier;
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->thumbnails.size() == 2; }));
    EXPECT_EQ(cameraRoll->thumbnailAssetIdentifier(), clip);
    const auto &frame = delegate->thumbnails[1];
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    ASSERT_TRUE(cameraRoll->latestThumbnail());
    EXPECT_EQ(cameraRoll->latestThumbnail()->rgb, frame.rgb);

    // A photo the library cannot read gives no image: the button's asset is the new
    // one, with no thumbnail, and the delegate hears nothing.
    writeFile(recovery() / "VNTR_damaged.JPG", MediaBytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    ASSERT_TRUE(cameraRoll->saveAssetAndWait({asset_to_save::ImageURL{recovery() / "VNTR_damaged.JPG"}},
                                             CameraRollFilenameFormat::date, true));
    const auto damaged = library().fetchAssets(std::vector<std::string>{}, newestFirst(1))->firstObject()->localIdentifier;
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return cameraRoll->thumbnailAssetIdentifier() == damaged; }));
    EXPECT_FALSE(cameraRoll->latestThumbnail());
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(delegate->thumbnails.size(), 2u);
}

// After deletions the gallery button follows the library: the newest remaining
// asset's thumbnail, then, with nothing left, the empty state.
TEST_F(MediaStorageTest, ARefreshAfterDeletionsShowsTheNewestLeftOrNothing)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    cameraRoll->setDelegate(delegate);
    const photos::Thumbnail older{4, 3, MediaBytes(36, 90)}, newer{3, 4, MediaBytes(36, 200)};
    std::vector<std::string> ids;
    for (const auto &[name, thumbnail] : {std::pair{"VNTR_a.JPG", older}, std::pair{"VNTR_b.JPG", newer}}) {
        writeFile(recovery() / name, kJpeg);
        ASSERT_TRUE(cameraRoll->saveAssetAndWait({asset_to_save::ImageURL{recovery() / name}, thumbnail},
                                                 CameraRollFilenameFormat::date, false));
        ids.push_back(library().fetchAssets(std::vector<std::string>{}, newestFirst(1))->firstObject()->localIdentifier);
    }
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->thumbnails.size() == 2; }));
    ASSERT_NE(ids[0], ids[1]);

    ASSERT_TRUE(library().performChangesAndWait([&](photos::ChangeRequests &r) { r.deleteAssets({ids[1]}); }));
    cameraRoll->refreshLatestThumbnail();
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->thumbnails.size() == 3; }));
    EXPECT_EQ(delegate->thumbnails.back().rgb, older.rgb);
    EXPECT_EQ(cameraRoll->thumbnailAssetIdentifier(), ids[0]);
    EXPECT_EQ(delegate->emptied, 0);

    ASSERT_TRUE(library().performChangesAndWait([&](photos::ChangeRequests &r) { r.deleteAssets({ids[0]}); }));
    cameraRoll->refreshLatestThumbnail();
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->emptied == 1; }));
    EXPECT_FALSE(cameraRoll->latestThumbnail());
    EXPECT_FALSE(cameraRoll->thumbnailAssetIdentifier());
    EXPECT_EQ(delegate->thumbnails.size(), 3u);
    EXPECT_EQ(delegate->callsOffMain->load(), 0);
}

// A capture's pixels give a thumbnail shown as their file is: turned by the TIFF
// orientation the file was written with, from 'BGRA' and from 4:2:0 two-plane pixels
// (a phone held in portrait writes 6: the landscape frame becomes a portrait picture).
TEST(GalleryThumbnail, CapturePixelsAreTurnedUpright)
{
    namespace media = platform::media;
    using namespace upright_cases;
    const int w = 4, h = 3;
    auto bgra = media::PixelBuffer::make(w, h, media::pixel_format::bgra32);
    auto planes = media::PixelBuffer::make(w, h, media::pixel_format::yuv420BiPlanarFullRange);
    planes->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_601_4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t grey = fixtureGrey(x, y, w, 1);
            std::fill_n(bgra->row(0, y) + 4 * x, 4, grey);
            planes->row(0, y)[x] = grey;
        }
    for (int y = 0; y < (h + 1) / 2; ++y)
        std::fill_n(planes->row(1, y), w, std::uint8_t(128));
    for (const Case &c : kCases)
        for (const auto &pixels : {bgra, planes}) {
            auto t = thumbnailOf(*pixels, c.orientation);
            ASSERT_TRUE(t);
            EXPECT_TRUE(isUpright(*t, c, w, h, 0, 1)) << (pixels == bgra ? "BGRA" : "4:2:0");
        }
}

TEST_F(MediaStorageTest, CombinedAssetsKeepAllTheirResources)
{
    writeFile(recovery() / "R.DNG", {'I', 'I', 42, 0});
    writeFile(recovery() / "R.JPG", kJpeg);
    writeFile(recovery() / "E.JPG", kJpeg);
    writeFile(recovery() / "L.MOV", playableMovie());
    // A Live Photo movie without a picture (ffmpeg's movie of no frame): the photo alone
    // is saved, the movie removed.
    run("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=30:d=1 -frames:v 0 -c:v libx264 -f mov '" +
        (recovery() / "N.MOV").string() + "'");
    ASSERT_TRUE(fs::exists(recovery() / "N.MOV"));
    photos::AdjustmentData adjustment{"com.vantor.capture", "1.0", {1, 2, 3}};
    const std::vector<std::pair<AssetToSave, std::multiset<photos::ResourceType>>> cases = {
        {{asset_to_save::RAWFileWithProcessedFile{recovery() / "R.DNG", recovery() / "R.JPG"}},
         {photos::ResourceType::alternatePhoto, photos::ResourceType::photo}},
        {{asset_to_save::ProcessedImageWithEditedData{recovery() / "E.JPG", kJpeg, adjustment}},
         {photos::ResourceType::photo, photos::ResourceType::fullSizePhoto}},
        {{asset_to_save::LivePhoto{kJpeg, recovery() / "L.MOV"}},
         {photos::ResourceType::photo, photos::ResourceType::pairedVideo}},
        {{asset_to_save::LivePhoto{kJpeg, recovery() / "N.MOV"}}, {photos::ResourceType::photo}},
    };
    for (const auto &[asset, expected] : cases) {
        ASSERT_TRUE(cameraRoll->saveAssetAndWait(asset, CameraRollFilenameFormat::date, true)) << description(asset);
        const auto id = library().fetchAssets(std::vector<std::string>{}, newestFirst(1))->firstObject()->localIdentifier;
        ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return cameraRoll->thumbnailAssetIdentifier() == id; }));
        auto fetched = library().fetchAssets(std::vector<std::string>{id});
        std::multiset<photos::ResourceType> types;
        for (const auto &r : library().assetResources(*fetched->firstObject())) {
            types.insert(r.type);
            EXPECT_TRUE(fs::exists(r.fileURL)) << r.fileURL;
        }
        EXPECT_EQ(types, expected) << description(asset);
    }
    EXPECT_TRUE(names(recovery()).empty());
    EXPECT_TRUE(logged("Removed N.MOV: the movie holds no picture; saving the photo alone"));
}

// A refused or failed save (also one whose recovery folder could not be synced) keeps
// every byte in the recovery folder, in-memory images too; the next launch saves each
// once.
TEST_F(MediaStorageTest, FailedSavesLeaveTheBytesForTheNextLaunch)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    cameraRoll->setDelegate(delegate);
    library().failNextChanges(1);
    EXPECT_FALSE(cameraRoll->saveAssetAndWait({asset_to_save::ProcessedImageData{kHeif}}, CameraRollFilenameFormat::date, true));
    EXPECT_TRUE(logged("Failed to save PHAsset"));
    // A move out of the recovery folder counts only once that folder is synced
    // without the file: until then the file stays where it was.
    writeFile(recovery() / "VNTR_unsynced.JPG", kJpeg);
    library().failSyncsOf(recovery());
    EXPECT_FALSE(cameraRoll->saveAssetAndWait({asset_to_save::ImageURL{recovery() / "VNTR_unsynced.JPG"}},
                                              CameraRollFilenameFormat::date, true));
    EXPECT_TRUE(names(library().folder()).empty());
    library().setAuthorizationStatus(photos::AuthorizationStatus::denied);
    writeFile(recovery() / "clip.MOV", playableMovie());
    EXPECT_FALSE(cameraRoll->saveAssetAndWait({asset_to_save::VideoURL{recovery() / "clip.MOV"}},
                                              CameraRollFilenameFormat::date, true));
    drainLibrary();
    EXPECT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->didEnd.load() == 3; }));
    EXPECT_EQ(delegate->callsOffMain->load(), 0);
    EXPECT_EQ(assetCount(), 0u);
    auto left = names(recovery());
    ASSERT_EQ(left.size(), 3u);
    EXPECT_TRUE(left.contains("clip.MOV"));
    EXPECT_EQ(readAll(recovery() / "VNTR_unsynced.JPG"), kJpeg);
    const auto kept = *std::find_if(left.begin(), left.end(), [](auto &n) { return n.ends_with(".HEIC"); });
    EXPECT_EQ(readAll(recovery() / kept), kHeif);

    // A launch while access is still denied changes nothing and says so per file.
    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    EXPECT_TRUE(logged("Failed to recover AssetToSave(type: VideoURL("));
    EXPECT_EQ(names(recovery()).size(), 3u);

    // Access given: the next launch saves all three once; a third launch finds nothing.
    library().setAuthorizationStatus(photos::AuthorizationStatus::authorized);
    writeFile(recovery() / "notes.txt", {'x'});
    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    EXPECT_EQ(assetCount(), 3u);
    EXPECT_EQ(names(recovery()), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(readAll(library().folder() / kept), kHeif);
}

// A movie without a single video sample is never an asset: one whose recording was
// killed (SIGKILL, in a process of its own) before its first fragment reached the disk,
// found by launch recovery, and one recorded onto a full disk (a small tmpfs) and
// handed to the save. ffprobe reads no video packet in either; both are removed, logged.
// A library folder that cannot be written: the save answers why in the user's words,
// the log names the folder and the errno the system gives for it, and the photo stays
// in the recovery folder for the next launch.
TEST_F(MediaStorageTest, ALibraryFolderThatCannotBeWrittenSaysSoAndLogsThePathAndErrno)
{
    const fs::path folder = library().folder();
    if (!photos_test::makeReadOnly(folder / ".library", true) || !photos_test::makeReadOnly(folder, true))
        GTEST_SKIP() << "the folder cannot be made read-only here";
    struct Writable {
        fs::path folder;
        ~Writable()
        {
            photos_test::makeReadOnly(folder, false);
            photos_test::makeReadOnly(folder / ".library", false);
        }
    } writableAgain{folder};
    const int expectedErrno = ::access(folder.c_str(), W_OK) == 0 ? 0 : errno;
    ASSERT_NE(expectedErrno, 0);

    std::promise<CameraRollData::SaveResult> answer;
    cameraRoll->saveAsset({asset_to_save::ProcessedImageData{kHeif}}, CameraRollFilenameFormat::date, false,
                          [&answer](CameraRollData::SaveResult result) { answer.set_value(result); });
    const auto result = answer.get_future().get();
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.failure, "The library folder cannot be written");
    EXPECT_TRUE(logged("The library folder cannot be written: " + folder.string() + " (" +
                       std::strerror(expectedErrno) + ", errno " + std::to_string(expectedErrno) + ")"));
    EXPECT_EQ(names(recovery()).size(), 1u) << "the photo is kept for the next launch";
}

TEST_F(MediaStorageTest, AMovieWithoutAPictureIsNeverAnAsset)
{
    // The video packets ffprobe reads, one line each.
    const auto packets = [](const fs::path &movie) {
        return run("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" + movie.string() +
                   "' 2>/dev/null | wc -l");
    };
    // Killed before its first fragment.
    fs::create_directories(recovery());
    const auto killed = recovery() / "VNTR_killed.MOV";
    // Its path is looked up (and allocated) before the fork, never in the child.
    const char *const killChild = APP_MOVIE_KILL_CHILD;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(killChild, killChild, killed.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char said[16] = {};
    const auto got = ::read(out[0], said, sizeof said - 1);
    ::close(out[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GT(got, 0);
    ASSERT_EQ(std::string(said, std::size_t(got)), "recording\n");
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(packets(killed), "0\n");
    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    EXPECT_EQ(assetCount(), 0u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(logged("Removed VNTR_killed.MOV: the movie holds no picture"));

    // Recorded onto a full disk.
    const auto full = temp.root() / "full";
    fs::create_directories(full);
    if (::mount("full", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{full};
    run("head -c 61000 /dev/zero > '" + (full / "filler").string() + "'");
    const auto movie = full / "VNTR_full.MOV";
    {
        namespace media = platform::media;
        auto writer = media::AssetWriter::make(movie);
        ASSERT_TRUE(writer);
        const media::OutputSettings settings = {{media::settings_key::videoCodec, media::video_codec::h264},
                                                {media::settings_key::videoWidth, 320},
                                                {media::settings_key::videoHeight, 240}};
        auto input = media::AssetWriterInput::make(
            media::media_type::video, settings,
            media::FormatDescription{media::pixel_format::yuv420BiPlanarVideoRange, {320, 240}, {}});
        input->setMediaTimeScale(30);
        // Fragmented as the camera's recordings are.
        (*writer)->setInitialMovieFragmentInterval(media::Time::make(1, 1));
        (*writer)->setMovieFragmentInterval(media::Time::make(5, 1));
        (*writer)->add(input);
        auto adaptor = media::PixelBufferAdaptor::make(input);
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSession(media::Time::make(0, 30));
        for (int i = 0; i < 60 && (*writer)->status() == media::WriterStatus::writing; ++i) {
            while (!input->isReadyForMoreMediaData() && (*writer)->status() == media::WriterStatus::writing)
                std::this_thread::yield();
            // Noise: every frame takes far more than the disk has left.
            auto noise = media::PixelBuffer::make(320, 240, media::pixel_format::yuv420BiPlanarVideoRange);
            for (std::size_t plane = 0; plane < noise->planeCount(); ++plane)
                for (int y = 0; y < noise->planeHeight(plane); ++y)
                    for (std::size_t x = 0; x < noise->bytesPerRow(plane); ++x)
                        noise->row(plane, y)[x] = std::uint8_t((x * 7919 + std::size_t(y) * 104729 + std::size_t(i) * 31) % 251);
            adaptor->append(noise, media::Time::make(i, 30));
        }
        std::promise<void> finished;
        (*writer)->finishWriting([&] { finished.set_value(); });
        finished.get_future().wait();
        EXPECT_EQ((*writer)->status(), media::WriterStatus::failed);
    }
    ASSERT_TRUE(fs::exists(movie));
    ASSERT_EQ(packets(movie), "0\n");
    EXPECT_FALSE(cameraRoll->saveAssetAndWait({asset_to_save::VideoURL{movie}}, CameraRollFilenameFormat::date, true));
    EXPECT_EQ(assetCount(), 0u);
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_TRUE(logged("Removed VNTR_full.MOV: the movie holds no picture"));
}

// A file a save still holds is left to that save: one asset, not two.
TEST_F(MediaStorageTest, LaunchRecoverySkipsFilesOfSavesInFlight)
{
    auto written = provider.writeImageData(kJpeg, "VNTR_inflight", PhotoCodecType::jpeg);
    ASSERT_TRUE(written);
    saveRecoveryFolderMedia(CameraRollFilenameFormat::standardiOS, storage, *cameraRoll);
    EXPECT_EQ(assetCount(), 0u);
    EXPECT_TRUE(fs::exists(*written));
    ASSERT_TRUE(cameraRoll->saveAssetAndWait({asset_to_save::ImageURL{*written}}, CameraRollFilenameFormat::standardiOS, true));
    saveRecoveryFolderMedia(CameraRollFilenameFormat::standardiOS, storage, *cameraRoll);
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_FALSE(fs::exists(*written));
}

// The app is killed between writing a photo and moving it into the library: the next
// launch saves it once and the recovery folder goes away.
TEST_F(MediaStorageTest, KilledBeforeTheMoveThenSavedOnceAtTheNextLaunch)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto written = provider.writeImageData(kJpeg, "VNTR_20261217_013000000", PhotoCodecType::jpeg);
        ::kill(::getpid(), written ? SIGKILL : SIGTERM);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(names(recovery()), std::set<std::string>{"VNTR_20261217_013000000.JPG"});

    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    storage.removeRecoveryDirectoryIfEmpty();
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_EQ(readAll(library().folder() / "VNTR_20261217_013000000.JPG"), kJpeg);
    EXPECT_FALSE(fs::exists(recovery()));
}

// A movie left in the recovery folder by a crash enters the library with a thumbnail
// of its first frame, upright as its rotation shows it (made by ffmpeg, turned by
// exiftool), and the gallery button shows it.
TEST_F(MediaStorageTest, ARecoveredMovieGetsAThumbnail)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    cameraRoll->setDelegate(delegate);
    const auto movie = recovery() / "VNTR_20261217_020000000.MOV";
    fs::create_directories(recovery());
    run("ffmpeg -v error -f lavfi -i color=c=0xC83214:size=320x180:rate=10 -frames:v 5 -c:v libx264 -pix_fmt yuv420p "
        "-f mov -y '" + movie.string() + "' && exiftool -q -overwrite_original -Rotation=90 '" + movie.string() + "'");
    ASSERT_TRUE(fs::exists(movie));
    saveRecoveryFolderMedia(CameraRollFilenameFormat::date, storage, *cameraRoll);
    ASSERT_EQ(assetCount(), 1u);
    const auto asset = *library().fetchAssets()->firstObject();
    const auto stored = library().storedThumbnail(asset);
    ASSERT_TRUE(stored) << "the movie's asset has no thumbnail";
    EXPECT_GT(stored->height, stored->width) << "turned as the movie is shown";
    EXPECT_EQ(std::min(stored->width, stored->height), kThumbnailPixelSize);
    const auto *centre = &stored->rgb[(std::size_t(stored->height / 2) * std::size_t(stored->width) + std::size_t(stored->width / 2)) * 3];
    EXPECT_NEAR(centre[0], 0xC8, 12);
    EXPECT_NEAR(centre[1], 0x32, 12);
    EXPECT_NEAR(centre[2], 0x14, 12);
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return delegate->thumbnails.size() == 1; }));
    EXPECT_EQ(delegate->thumbnails[0].width, stored->width);
    EXPECT_EQ(delegate->thumbnails[0].height, stored->height);
}

TEST_F(MediaStorageTest, RecoverableFilesAreTheFoldersPhotosAndMovies)
{
    writeFile(recovery() / "a.MOV", kMovie);
    writeFile(recovery() / "b.JPG", kJpeg);
    writeFile(recovery() / "c.txt", {'x'});
    fs::create_directories(recovery() / "d.JPG");
    std::set<std::string> found;
    for (const auto &asset : recoverableAssets(recovery())) {
        if (auto v = std::get_if<asset_to_save::VideoURL>(&asset.type))
            found.insert("video " + v->url.filename().string());
        else if (auto i = std::get_if<asset_to_save::ImageURL>(&asset.type))
            found.insert("image " + i->url.filename().string());
    }
    EXPECT_EQ(found, (std::set<std::string>{"video a.MOV", "image b.JPG"}));
    EXPECT_TRUE(recoverableAssets(temp.root() / "missing").empty());
    EXPECT_TRUE(logged("Failed to get contents of"));
}

// The fingerprint: XOR of the first four bytes (little-endian) of each name's SHA-256.
// SHA-256("abc") = ba7816bf…, SHA-256("hello") = 2cf24dba…
TEST_F(MediaStorageTest, FingerprintOfFileNames)
{
    const auto folder = temp.root() / "fp";
    fs::create_directories(folder);
    EXPECT_EQ(MediaRecovery::unsavedMediaHash(folder), 0u);
    writeFile(folder / "abc", {1});
    EXPECT_EQ(MediaRecovery::unsavedMediaHash(folder), 0xbf1678bau);
    writeFile(folder / "hello", {2, 3});
    const std::uint32_t both = 0xbf1678bau ^ 0xba4df22cu;
    EXPECT_EQ(MediaRecovery::unsavedMediaHash(folder), both);
    // Contents and order do not count; names do.
    writeFile(folder / "abc", {9, 9, 9});
    EXPECT_EQ(MediaRecovery::unsavedMediaHash(folder), both);
    fs::rename(folder / "hello", folder / "hello2");
    EXPECT_NE(MediaRecovery::unsavedMediaHash(folder), both);
    fs::rename(folder / "hello2", folder / "hello");
    writeFile(folder / ".hidden", {});
    EXPECT_NE(MediaRecovery::unsavedMediaHash(folder), both);
    fs::remove(folder / ".hidden");
    EXPECT_EQ(MediaRecovery::unsavedMediaHash(folder), both);
    EXPECT_EQ(MediaRecovery::unsavedMediaHash(temp.root() / "missing"), std::nullopt);
    EXPECT_TRUE(logged("Failed to make directory hash"));
}

TEST_F(MediaStorageTest, FramesGoIntoOneAlbumOfThatTitle)
{
    writeFile(temp.root() / "f1.JPG", kJpeg);
    writeFile(temp.root() / "f2.JPG", kJpeg);
    for (int round = 0; round < 2; ++round) {
        std::promise<bool> done;
        cameraRoll->saveFrames({temp.root() / "f1.JPG", temp.root() / "f2.JPG"}, "Timelapse",
                               [&](bool ok) { done.set_value(ok); });
        ASSERT_TRUE(done.get_future().get());
    }
    auto albums = library().fetchAssetCollections(photos::AssetCollectionType::album, photos::AssetCollectionSubtype::any);
    ASSERT_EQ(albums->count(), 1u);
    EXPECT_EQ(library().fetchAssets(*albums->firstObject())->count(), 4u);
    EXPECT_TRUE(fs::exists(temp.root() / "f1.JPG"));  // frames are copied, not moved
}
