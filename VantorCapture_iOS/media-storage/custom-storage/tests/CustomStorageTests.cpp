// The storage manager on real folders: per-mode and global preferences, renewal
// written back only when it happened, auto-connect of a removable drive, the
// provider each mode writes through, and captures kept when the drive goes away.
// A simulated unmount moves the drive's mount folder away: everything under it is
// out of reach, as after a real unmount.

#include <App/CustomStorage/CustomDirectoryStorable.h>
#include <App/CustomStorage/CustomStorageManager.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Storage/Drives.h>
#include <Platform/Storage/Volumes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace app;
using platform::dispatch::MainQueue;
using Reason = URLBookmark::CustomDirectoryInvalidReason;

namespace {

// Turns each callback into a short string, so a test can compare the whole sequence of events,
// their order and number included, in one check. Folders are recorded by their last path part,
// which keeps the temporary root out of the expected values.
struct RecordingDelegate : CustomDirectoryStorableDelegate {
    std::vector<std::string> calls;
    void customDirectoryDidChange(const std::optional<fs::path> &folder) override
    {
        calls.push_back(folder ? "folder " + folder->filename().string() : "library");
    }
    void customDirectoryWasDeleted(const std::optional<std::string> &name) override
    {
        calls.push_back("deleted " + name.value_or("(none)"));
    }
    void customDirectoryBecameUnavailable() override { calls.push_back("unavailable"); }
    void captureKeptInRecoveryFolder(const fs::path &keptAt) override { calls.push_back("kept " + keptAt.filename().string()); }
};

// The tests check where these bytes land and, in one case, that they read back unchanged.
std::vector<std::uint8_t> jpegBytes()
{
    return {0xff, 0xd8, 0xff, 0xd9};
}

// Gives each test its own folder tree, an empty in-memory store, and a manager, library provider
// and delegate built on them. Tests change folders and preferences, call update() as the app
// would, then read the slot, the store and the recorded calls.
class CustomStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs at the same time apart. Tests in one process share the
        // name, so the folder is removed before it is made again.
        root_ = fs::temp_directory_path() / ("custom-storage-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        // Must follow create_directories, since canonical fails on a path that does not exist. The
        // tests compare paths for equality, and a temporary folder reached through a symbolic link
        // would otherwise appear in two spellings.
        root_ = fs::canonical(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        store_ = std::make_shared<InMemoryKeyValueStore>();
        // Logs the key of each change in the store, which lets a test prove that a read wrote
        // nothing.
        store_->setOnChange([this](std::string_view key) { writes_.emplace_back(key); });
        settings_ = std::make_shared<AppSettingsProvider>(store_);
        manager_ = CustomStorageManager::make(settings_);
        files_ = std::make_unique<FileStorage>(StorageFolders::under(root_ / "app"));
        // The tests hand this one object to each slot, so "fell back to the library" can be
        // checked by comparing pointers.
        library_ = std::make_shared<CameraRollStorageProvider>(*files_);
        delegate_ = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override
    {
        // Tasks still queued run here, while the folders and the fixture's members they may use
        // still exist.
        MainQueue::drain();
        // Clears the list plugIn() filled, so that a drive of this test is not seen by the next
        // one.
        platform::storage::setProcessVolumes({});
        fs::remove_all(root_);
    }
    // Makes the folder and returns its canonical path, the spelling the expected values use.
    fs::path folder(const std::string &relative)
    {
        fs::create_directories(root_ / relative);
        return fs::canonical(root_ / relative);
    }
    // A preference that saves to the folder. Tests set saveToCameraRoll to true afterwards to get
    // a folder that is remembered while media goes to the library.
    MediaStoragePreference chosen(const fs::path &path) { return {false, URLBookmark::make(path)}; }
    // A removable drive mounted at drives/<name>.
    fs::path plugIn(const std::string &name)
    {
        // The mount folder is made first, then listed as the one volume, so a test has at most one
        // such drive at a time.
        const auto mount = folder("drives/" + name);
        platform::storage::setProcessVolumes({{name + "-UUID", mount, true}});
        return mount;
    }
    // A rename within root_ keeps the folder and its contents intact, so plugBack() brings back
    // the very same folder and not a copy. The list of volumes set by plugIn() is not touched.
    void unplug(const std::string &name) { fs::rename(root_ / "drives" / name, root_ / ("unplugged-" + name)); }
    void plugBack(const std::string &name) { fs::rename(root_ / ("unplugged-" + name), root_ / "drives" / name); }
    // Runs one update and then the main queue, so that queued work is done before the test looks
    // at the slot or the recorded calls.
    void update(StorageProviderSlot &slot, CaptureModeType mode, bool autoConnect)
    {
        updateStorageProvider(slot, *manager_, mode, delegate_, autoConnect);
        MainQueue::drain();
    }
    std::vector<std::string> takeCalls()
    {
        auto calls = std::move(delegate_->calls);
        // A moved-from vector is valid but its contents are unspecified; clear() makes sure that
        // the next check starts from an empty list.
        delegate_->calls.clear();
        return calls;
    }

    fs::path root_;
    std::shared_ptr<InMemoryKeyValueStore> store_;
    // Keys in the order they were written, repeats kept, so the length is the number of writes.
    std::vector<std::string> writes_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<CustomStorageManager> manager_;
    // Declared before library_, which is built from it, and therefore destroyed after it.
    std::unique_ptr<FileStorage> files_;
    std::shared_ptr<CameraRollStorageProvider> library_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

// Follows the two ways of storing a location, shared and per mode, through the switch between
// them, then checks how the screen model hears of a write.
TEST_F(CustomStorageTest, GlobalAndPerModePreferences)
{
    const auto clips = chosen(folder("Clips"));
    // One shared preference: a write for video changes every mode.
    manager_->setPreference(clips, CaptureModeType::video);
    for (auto mode : kCaptureModeTypeAllCases)
        EXPECT_EQ(manager_->preference(mode), clips) << static_cast<int>(mode);
    EXPECT_EQ(manager_->storageModeTitle(), "Custom");
    // The shared write left the photo mode's own location alone, which is why the modes read as
    // the library once separate locations are turned on below.
    EXPECT_EQ(settings_->photo().storageLocation(), MediaStoragePreference::cameraRoll());

    settings_->shared().setPerModeStorageLocations(true);
    // With separate locations on, the title stays "Custom" even though each mode still reads as
    // the library.
    EXPECT_EQ(manager_->storageModeTitle(), "Custom");
    for (auto mode : kCaptureModeTypeAllCases)
        EXPECT_EQ(manager_->preference(mode), MediaStoragePreference::cameraRoll());
    const auto stills = chosen(folder("Stills"));
    const auto slow = chosen(folder("Slow"));
    manager_->setPreference(stills, CaptureModeType::photo);
    // Slow shutter has no location of its own yet and follows the one for photos. Once it gets
    // one, the two are independent, and the photo location keeps its value.
    EXPECT_EQ(manager_->preference(CaptureModeType::slowShutter), stills);
    manager_->setPreference(slow, CaptureModeType::slowShutter);
    EXPECT_EQ(manager_->preference(CaptureModeType::photo), stills);
    EXPECT_EQ(manager_->preference(CaptureModeType::slowShutter), slow);
    EXPECT_EQ(manager_->preference(CaptureModeType::video), MediaStoragePreference::cameraRoll());
    EXPECT_EQ(manager_->preference(CaptureModeType::timelapse), MediaStoragePreference::cameraRoll());

    // Back to the shared location, where the title follows the preference again and no longer the
    // switch.
    settings_->shared().setPerModeStorageLocations(false);
    manager_->setGlobalPreference(MediaStoragePreference::cameraRoll());
    EXPECT_EQ(manager_->storageModeTitle(), "Camera Roll");

    // Every write reaches the screen model on the main queue, made on first need.
    EXPECT_EQ(manager_->existingViewModel(), nullptr);
    int changes = 0;
    // The writes above had only queued work for the model. It exists after this drain, not before.
    MainQueue::drain();
    ASSERT_NE(manager_->existingViewModel(), nullptr);
    // Added after the drain, so the earlier writes are not counted: one more write must give 0
    // before the next drain and 1 after it.
    manager_->viewModel()->addObserver([&] { ++changes; });
    manager_->setPreference(clips, CaptureModeType::photo);
    EXPECT_EQ(changes, 0);
    MainQueue::drain();
    EXPECT_EQ(changes, 1);
}

// A read may have to renew a bookmark whose folder has moved. These checks pin down that such a
// renewal is stored once and that an ordinary read stores nothing.
TEST_F(CustomStorageTest, ReadingWritesBackOnlyARenewedBookmark)
{
    const auto clips = folder("Shoot/Clips");
    manager_->setPreference(chosen(clips), CaptureModeType::photo);
    // Drops the writes of the setup, so that what follows counts those made by reading.
    writes_.clear();
    for (int i = 0; i < 3; ++i)
        manager_->preference(CaptureModeType::photo);
    (void)manager_->storageModeTitle();
    (void)manager_->resolveLocation(CaptureModeType::video, true);
    // Five reads by three different methods, one of them with auto-connect on, and no write.
    EXPECT_TRUE(writes_.empty());

    // The folder stays the same one under a new path, so the bookmark still finds it but is out of
    // date.
    fs::rename(clips, root_ / "Shoot/Clips renamed");
    auto read = manager_->preference(CaptureModeType::photo);
    // One entry, so the renewal was written exactly once, under the shared key.
    EXPECT_EQ(writes_, std::vector<std::string>{"Storage_global"});
    EXPECT_EQ(read.customDirectory->url, root_ / "Shoot/Clips renamed");
    // The caller gets the renewed bookmark from this same read, not from the next one.
    EXPECT_FALSE(read.customDirectory->isStale);
    // What is stored now resolves without renewal.
    EXPECT_FALSE(settings_->shared().globalStorageLocation().customDirectory->isStale);
    writes_.clear();
    // Had the renewal not been stored, this read would find the old bookmark again and write once
    // more.
    manager_->preference(CaptureModeType::photo);
    EXPECT_TRUE(writes_.empty());
}

// One row for each outcome of resolving a location: the library, a usable folder, or a reason why
// there is none.
TEST_F(CustomStorageTest, ResolvingFolders)
{
    const auto kept = folder("Kept");
    const auto trashed = folder("Trashed");
    const auto deleted = folder("Deleted");
    // The bookmarks are made while all three folders exist. Two of the folders are then taken
    // away, as happens to a location chosen earlier.
    const auto keptPref = chosen(kept), trashedPref = chosen(trashed), deletedPref = chosen(deleted);
    // XDG_DATA_HOME points at root_/data, so this is where the desktop trash standard keeps
    // trashed files for this test.
    fs::create_directories(root_ / "data/Trash/files");
    fs::rename(trashed, root_ / "data/Trash/files/Trashed");
    fs::remove(deleted);
    const struct {
        const char *name;
        MediaStoragePreference preference;
        std::expected<ResolvedMediaStorageLocation, Reason> expected;
    } cases[] = {
        {"library", MediaStoragePreference::cameraRoll(), ResolvedMediaStorageLocation::cameraRoll()},
        {"folder", keptPref, ResolvedMediaStorageLocation{kept}},
        {"trashed", trashedPref, std::unexpected(Reason::trashed)},
        {"deleted", deletedPref, std::unexpected(Reason::bookmarkUnresolved)},
        {"no bookmark", {false, std::nullopt}, std::unexpected(Reason::bookmarkUnresolved)},
    };
    for (const auto &c : cases) {
        manager_->setPreference(c.preference, CaptureModeType::photo);
        // Re-read from the stored JSON, as a later launch would.
        auto stored = settings_->shared().globalStorageLocation();
        manager_->setPreference(stored, CaptureModeType::photo);
        // Compares the complete result, so a failure with the wrong reason does not pass either.
        EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, false), c.expected) << c.name;
        // A failed resolution changes nothing stored.
        EXPECT_EQ(settings_->shared().globalStorageLocation(), stored) << c.name;
    }
}

// Steps through auto-connect with a remembered folder: drive present but switch off, switch on but
// drive away, then both. Only the last may return to the folder.
TEST_F(CustomStorageTest, AutoConnectTakesBackARemovableDriveFolder)
{
    plugIn("STICK");
    const auto dcim = folder("drives/STICK/DCIM");
    auto remembered = chosen(dcim);
    // The state after a fallback: media goes to the library and the bookmark is kept for later.
    remembered.saveToCameraRoll = true;
    manager_->setPreference(remembered, CaptureModeType::photo);

    // The drive is there, but auto-connect is off, so the remembered folder is not taken.
    EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, false), ResolvedMediaStorageLocation::cameraRoll());
    EXPECT_TRUE(settings_->shared().globalStorageLocation().saveToCameraRoll);

    unplug("STICK");
    // Auto-connect is on, but the folder is out of reach. The result is the library and not an
    // error, and the stored choice stays as it was.
    EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, true), ResolvedMediaStorageLocation::cameraRoll());
    EXPECT_TRUE(settings_->shared().globalStorageLocation().saveToCameraRoll);

    plugBack("STICK");
    // Resolving does two things here: it returns the folder and clears saveToCameraRoll in the
    // store, as the next check shows.
    EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, true), ResolvedMediaStorageLocation{dcim});
    EXPECT_FALSE(settings_->shared().globalStorageLocation().saveToCameraRoll);

    // A folder that is not on a removable drive is never taken back by itself.
    auto home = chosen(folder("home/Pictures"));
    home.saveToCameraRoll = true;
    manager_->setPreference(home, CaptureModeType::photo);
    EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, true), ResolvedMediaStorageLocation::cameraRoll());
}

// The walk: a folder for photos only, videos to the library; the drive goes
// (fallback, told), comes back with auto-connect (silently back in the folder).
TEST_F(CustomStorageTest, PhotoFolderOnADriveFallsBackAndReconnects)
{
    settings_->shared().setPerModeStorageLocations(true);
    plugIn("CARD");
    const auto dcim = folder("drives/CARD/DCIM");
    manager_->setPreference(chosen(dcim), CaptureModeType::photo);
    // Two slots share one fallback provider but are updated for different modes, so a change in
    // one must not move the other.
    StorageProviderSlot photo(library_), video(library_);
    update(photo, CaptureModeType::photo, true);
    update(video, CaptureModeType::video, true);
    // The video slot held the library from the start, yet its first update still reports it.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"folder DCIM", "library"}));

    // The name is passed without an extension; the provider adds one for the codec, so "IMG_0001"
    // becomes "IMG_0001.JPG".
    auto still = photo.current()->writeImageData(jpegBytes(), "IMG_0001", camera::PhotoCodecType::jpeg);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(*still, dcim / "IMG_0001.JPG");
    EXPECT_TRUE(fs::exists(dcim / "IMG_0001.JPG"));
    EXPECT_TRUE(video.current()->saveToPhotoLibrary());
    // The library provider has a folder on disk as well, the one for recovered files.
    EXPECT_EQ(video.current()->mediaDirectoryURL(), files_->recoveredFilesDir());

    unplug("CARD");
    update(photo, CaptureModeType::photo, false);
    EXPECT_EQ(photo.current(), library_);
    // The fallback is told as "unavailable" alone, without a "library" call beside it.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"unavailable"});

    // The presenter's answer to the alert: the library, folder remembered.
    auto p = manager_->preference(CaptureModeType::photo);
    // Only the flag changes. The bookmark stays in the preference, and auto-connect needs it
    // later.
    p.saveToCameraRoll = true;
    manager_->setPreference(p, CaptureModeType::photo);
    // Auto-connect is already on but the drive is still away, so this update settles on the
    // library.
    update(photo, CaptureModeType::photo, true);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"library"});

    plugBack("CARD");
    update(photo, CaptureModeType::photo, true);
    // A single call and no alert: the return to the folder is silent.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"folder DCIM"});
    EXPECT_EQ(photo.current()->mediaDirectoryURL(), dcim);
    EXPECT_FALSE(manager_->preference(CaptureModeType::photo).saveToCameraRoll);
    EXPECT_TRUE(fs::exists(dcim / "IMG_0001.JPG"));
}

TEST_F(CustomStorageTest, TrashedFolderIsReportedByName)
{
    const auto clips = folder("Clips");
    manager_->setPreference(chosen(clips), CaptureModeType::photo);
    StorageProviderSlot photo(library_);
    update(photo, CaptureModeType::photo, false);
    fs::create_directories(root_ / "data/Trash/files");
    fs::rename(clips, root_ / "data/Trash/files/Clips");
    update(photo, CaptureModeType::photo, false);
    // Covers both updates. The trashed folder is reported as deleted, with its name, and not as
    // unavailable.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"folder Clips", "deleted Clips"}));
    EXPECT_EQ(photo.current(), library_);
}

// A slot must not change its provider under a running capture. Two overlapping leases and two
// changes of preference show when the waiting change takes place.
TEST_F(CustomStorageTest, ProviderStaysWhileACaptureWrites)
{
    const auto clips = folder("Clips");
    const auto other = folder("Other");
    manager_->setPreference(chosen(clips), CaptureModeType::photo);
    StorageProviderSlot photo(library_);
    update(photo, CaptureModeType::photo, false);
    // Discards the "folder Clips" call of the setup.
    takeCalls();

    // Two writers at once, so that the end of the first can be told apart from the end of the
    // last.
    auto lease = photo.beginWriting();
    auto second = photo.beginWriting();
    manager_->setPreference(chosen(other), CaptureModeType::photo);
    update(photo, CaptureModeType::photo, false);
    // A second change while the first still waits. It replaces the one for Other, which is never
    // installed.
    manager_->setPreference(MediaStoragePreference::cameraRoll(), CaptureModeType::photo);
    update(photo, CaptureModeType::photo, false);
    EXPECT_EQ(photo.current()->mediaDirectoryURL(), clips);
    EXPECT_TRUE(takeCalls().empty());
    // The lease still writes to the folder that was current when it began, whatever the preference
    // says now.
    ASSERT_TRUE(lease->provider()->writeImageData(jpegBytes(), "A", camera::PhotoCodecType::jpeg).has_value());
    lease.reset();
    MainQueue::drain();
    // One lease has ended, but the other still holds the provider in place.
    EXPECT_EQ(photo.current()->mediaDirectoryURL(), clips);
    second.reset();
    MainQueue::drain();
    // Only the latest waiting install happens.
    EXPECT_EQ(photo.current(), library_);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"library"});
    EXPECT_TRUE(fs::exists(clips / "A.JPG"));
}

TEST_F(CustomStorageTest, DriveRemovedDuringASaveKeepsTheCapture)
{
    plugIn("STICK");
    const auto dcim = folder("drives/STICK/DCIM");
    manager_->setPreference(chosen(dcim), CaptureModeType::photo);
    StorageProviderSlot photo(library_);
    update(photo, CaptureModeType::photo, false);
    takeCalls();
    auto lease = photo.beginWriting();
    // No update follows, so the lease still holds the provider for the folder that has just gone.
    unplug("STICK");
    auto written = lease->provider()->writeImageData(jpegBytes(), "IMG_0002", camera::PhotoCodecType::jpeg);
    // Losing the folder is not an error for the caller: the write succeeds and returns the place
    // where the file really is.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, files_->recoveredFilesDir() / "IMG_0002.JPG");
    std::ifstream in(*written, std::ios::binary);
    // Where char is signed, 0xff is read as -1; the conversion to uint8_t wraps it back to 255, so
    // the bytes compare equal.
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), jpegBytes());
    // Nothing was made where the drive was mounted.
    EXPECT_FALSE(fs::exists(root_ / "drives/STICK"));
    // The report of the kept file arrives through the main queue, so it can be checked only after
    // this.
    MainQueue::drain();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"kept IMG_0002.JPG"});
}

// A folder at a drive's root is the folder only while that drive is mounted there:
// when the drive goes and leaves its empty mount point behind, or another drive is
// mounted at the same place, a capture goes to the recovery folder (nothing is written
// where the folder was), the mode falls back to the library with the alert, the
// bookmark is not renewed onto that place, and auto-connect does not take it. The
// drive mounted again is taken back.
TEST_F(CustomStorageTest, AnotherFolderAtTheDrivesPlaceIsNeverWritten)
{
    // Both cases leave a directory at the drive's old path, which a plain check for existence
    // would take for the chosen folder.
    struct Case {
        const char *name;
        std::function<void(platform::storage::SimulatedDrives &)> away;
    };
    using platform::storage::SimulatedDrives;
    const Case cases[] = {
        {"unmounted, its mount point left behind",
         [](SimulatedDrives &d) { d.unmount("CARD", SimulatedDrives::MountPoint::leftBehind); }},
        {"another drive at the same place",
         [](SimulatedDrives &d) {
             d.unmount("CARD");
             // The last argument mounts OTHER at the place CARD had, so the path is the same and
             // the drive is not.
             d.mount("OTHER", 1 << 30, 1 << 29, "exfat", {}, "CARD");
         }},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, sim0 and sim1, so that what the first leaves behind is not there for
        // the second.
        SimulatedDrives drives(folder("sim" + std::to_string(run++)));
        const auto card = drives.mount("CARD", 1 << 30, 1 << 29);
        manager_->setPreference(chosen(card), CaptureModeType::photo);
        // Kept to compare byte for byte after the drive is gone; a renewal onto the other folder
        // would change it.
        const auto stored = manager_->preference(CaptureModeType::photo).customDirectory->bookmarkData;
        StorageProviderSlot photo(library_);
        update(photo, CaptureModeType::photo, false);
        ASSERT_EQ(takeCalls(), std::vector<std::string>{"folder " + card.filename().string()});

        auto lease = photo.beginWriting();
        c.away(drives);
        // Confirms the premise: there is a directory at the path. Without it the checks below
        // would pass for the wrong reason.
        ASSERT_TRUE(fs::is_directory(card));
        EXPECT_FALSE(lease->provider()->isReachable());
        auto written = lease->provider()->writeImageData(jpegBytes(), "IMG_0003", camera::PhotoCodecType::jpeg);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, files_->recoveredFilesDir() / "IMG_0003.JPG");
        EXPECT_TRUE(fs::is_empty(card)) << "nothing is written where the folder was";
        lease.reset();
        MainQueue::drain();
        // The lease has ended without an update, so the kept capture is the one thing reported so
        // far.
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"kept IMG_0003.JPG"});

        update(photo, CaptureModeType::photo, false);
        EXPECT_EQ(photo.current(), library_);
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"unavailable"});
        // The reason is "unreachable" and not "bookmarkUnresolved", which stands for a deleted
        // folder in ResolvingFolders.
        EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, false).error(), Reason::unreachable);
        EXPECT_EQ(manager_->preference(CaptureModeType::photo).customDirectory->bookmarkData, stored)
            << "never renewed onto another folder";

        // Remembered while saving to the library: auto-connect leaves it there.
        auto remembered = manager_->preference(CaptureModeType::photo);
        remembered.saveToCameraRoll = true;
        manager_->setPreference(remembered, CaptureModeType::photo);
        EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, true), ResolvedMediaStorageLocation::cameraRoll());

        // The drive itself again.
        if (drives.drives().size() == 1)
            drives.unmount("OTHER");
        // In the second case OTHER was unmounted just before, since both drives use the same
        // place. In the first case no drive was mounted.
        drives.mount("CARD", 1 << 30, 1 << 29);
        EXPECT_EQ(manager_->resolveLocation(CaptureModeType::photo, true), ResolvedMediaStorageLocation{card});
        manager_->setPreference(MediaStoragePreference::cameraRoll(), CaptureModeType::photo);
        // The second case expects the same name, IMG_0003.JPG, in the recovery folder, so the file
        // of the first case has to go.
        fs::remove_all(files_->recoveredFilesDir());
        MainQueue::drain();
        // Drops the calls still recorded, so that the next case starts with an empty list.
        takeCalls();
    }
}

// Drives the screen model as the page does: choosing a mode, finishing or cancelling a pick, and
// dismissing the alert.
TEST_F(CustomStorageTest, ScreenModelChoices)
{
    MainQueue::drain();
    auto model = manager_->viewModel();
    using Mode = CustomStorageSelectionViewModel::StorageMode;
    // No folder yet: the picker opens, nothing stored; a cancelled pick changes nothing.
    model->selectStorageMode(Mode::custom);
    EXPECT_TRUE(model->isPickingDirectory());
    // An empty result stands for a cancelled dialog.
    model->importerCompleted(std::nullopt);
    EXPECT_EQ(model->storageMode(), Mode::standard);

    const auto clips = folder("Clips");
    // A successful pick also switches to the folder; no second selectStorageMode() is needed.
    model->importerCompleted(clips);
    EXPECT_EQ(model->storageMode(), Mode::custom);
    EXPECT_EQ(model->currentPreference().customDirectoryName(), "Clips");

    // The library keeps the folder; choosing the folder again needs no picker.
    model->setPickingDirectory(false);
    model->selectStorageMode(Mode::standard);
    EXPECT_EQ(model->storageMode(), Mode::standard);
    EXPECT_EQ(model->currentPreference().customDirectoryName(), "Clips");
    model->selectStorageMode(Mode::custom);
    EXPECT_EQ(model->storageMode(), Mode::custom);
    EXPECT_FALSE(model->isPickingDirectory());

    // A trashed folder is refused with the alert; so is a picked folder in the trash.
    model->selectStorageMode(Mode::standard);
    fs::create_directories(root_ / "data/Trash/files");
    fs::rename(clips, root_ / "data/Trash/files/Clips");
    // The folder is still remembered, but it now lies in the trash, so the model raises the alert
    // and stays with the library.
    model->selectStorageMode(Mode::custom);
    EXPECT_TRUE(model->showInvalidDirectoryAlert());
    EXPECT_EQ(model->storageMode(), Mode::standard);
    // Cleared so that the next alert can come only from the pick that follows.
    model->setShowInvalidDirectoryAlert(false);
    model->importerCompleted(root_ / "data/Trash/files/Clips");
    EXPECT_TRUE(model->showInvalidDirectoryAlert());
    EXPECT_EQ(model->storageMode(), Mode::standard);
}

}  // namespace
