// Bookmarks find their folder again after a rename, a move to the trash or a drive
// mounted elsewhere; trash and removable-drive tests look at path components.

#include <Platform/Storage/Bookmark.h>
#include <Platform/Storage/Drives.h>
#include <Platform/Storage/Volumes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace platform::storage;

namespace {

class BookmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("bookmarks-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        previousDataHome_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void TearDown() override
    {
        setProcessVolumes({});
        if (previousDataHome_.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
        fs::remove_all(root_);
    }
    fs::path folder(const std::string &relative)
    {
        fs::create_directories(root_ / relative);
        return fs::canonical(root_ / relative);
    }
    fs::path root_;
    std::string previousDataHome_;
};

TEST_F(BookmarkTest, ResolvesUnchangedFolderAsNotStale)
{
    const auto clips = folder("Clips");
    auto data = makeBookmark(clips);
    ASSERT_TRUE(data.has_value());
    auto resolved = resolveBookmark(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, clips);
    EXPECT_FALSE(resolved->isStale);
}

TEST_F(BookmarkTest, FollowsRenameWithinItsParentAsStale)
{
    const auto clips = folder("shoot/Clips");
    auto data = makeBookmark(clips);
    ASSERT_TRUE(data.has_value());
    fs::rename(clips, root_ / "shoot/Clips 2026");
    // A folder that takes the old name is another folder: the bookmark keeps its own.
    fs::create_directories(root_ / "shoot/Clips");
    auto resolved = resolveBookmark(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, fs::canonical(root_ / "shoot/Clips 2026"));
    EXPECT_TRUE(resolved->isStale);
    auto renewed = makeBookmark(resolved->path);
    ASSERT_TRUE(renewed.has_value());
    EXPECT_FALSE(resolveBookmark(*renewed)->isStale);
}

TEST_F(BookmarkTest, FindsFolderMovedToTheUsersTrash)
{
    const auto clips = folder("Clips");
    auto data = makeBookmark(clips);
    ASSERT_TRUE(data.has_value());
    fs::create_directories(root_ / "data/Trash/files");
    fs::rename(clips, root_ / "data/Trash/files/Clips");
    auto resolved = resolveBookmark(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, fs::canonical(root_ / "data/Trash/files/Clips"));
    EXPECT_TRUE(isInTrash(resolved->path));
}

TEST_F(BookmarkTest, FindsFolderOnADriveMountedElsewhere)
{
    const auto first = folder("mnt/a");
    setProcessVolumes({{"0A1B-2C3D", first, true}});
    const auto dcim = folder("mnt/a/DCIM");
    auto data = makeBookmark(dcim);
    ASSERT_TRUE(data.has_value());
    // The drive comes back under another name (renaming the mount keeps the inodes).
    fs::rename(first, root_ / "mnt/b");
    setProcessVolumes({{"0A1B-2C3D", fs::canonical(root_ / "mnt/b"), true}});
    auto resolved = resolveBookmark(*data);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, fs::canonical(root_ / "mnt/b/DCIM"));
    EXPECT_TRUE(resolved->isStale);
}

// A folder is its drive's only while that drive is mounted there: an unmounted drive's
// mount point left behind, or another drive mounted at the same place, is found at the
// recorded path (stale) but never holds the bookmarked folder; the drive mounted again
// does. The simulated drives, which act so.
TEST_F(BookmarkTest, AFolderIsOnlyOnItsOwnDrive)
{
    SimulatedDrives drives(folder("drives"));
    const auto point = drives.mount("CARD", 1 << 30, 1 << 29);
    auto data = makeBookmark(point);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(holdsBookmarkedFolder(*data, point), true);

    struct Step {
        const char *name;
        std::function<void()> act;
        bool holds;
    };
    const Step steps[] = {
        {"unmounted, its mount point left behind", [&] { drives.unmount("CARD", SimulatedDrives::MountPoint::leftBehind); },
         false},
        {"another drive at the same place", [&] { drives.mount("OTHER", 1 << 30, 1 << 29, "exfat", {}, "CARD"); }, false},
        {"the other drive unmounted: the mount point again", [&] { drives.unmount("OTHER"); }, false},
        {"the drive mounted again", [&] { drives.mount("CARD", 1 << 30, 1 << 29); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(fs::is_directory(point));
        EXPECT_EQ(holdsBookmarkedFolder(*data, point), step.holds);
        auto resolved = resolveBookmark(*data);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->path, point);
        EXPECT_EQ(resolved->isStale, !step.holds);
    }
    EXPECT_EQ(holdsBookmarkedFolder(std::vector<std::uint8_t>{'{', '}'}, point).error(), BookmarkError::invalidData);
}

// The same with the kernel's mounts: a tmpfs "drive" unmounted leaves its mount point
// (a folder of the disk beneath), and a new tmpfs at the same place is another drive
// (it may even get the same device number and root inode).
TEST_F(BookmarkTest, KernelMountsOfAnotherDriveAreNotTheFolder)
{
    const auto point = folder("mnt/card");
    if (::mount("card", point.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    auto data = makeBookmark(point);
    ::umount(point.c_str());
    ASSERT_TRUE(data.has_value());
    ASSERT_TRUE(fs::is_directory(point));
    EXPECT_EQ(holdsBookmarkedFolder(*data, point), false) << "the mount point left behind";
    // The kernel stamps a tmpfs root's birth with its coarse clock (a few ms a tick): a
    // second mount within the same tick, with the same device number and root inode, is
    // the same folder by every mark a file system gives. A drive swapped by hand takes
    // far longer than a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::mount("other", point.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    EXPECT_EQ(holdsBookmarkedFolder(*data, point), false) << "another drive at the same place";
    ::umount(point.c_str());
}

TEST_F(BookmarkTest, MissingReplacedAndForeignData)
{
    const auto clips = folder("Clips");
    auto data = makeBookmark(clips);
    ASSERT_TRUE(data.has_value());
    // Replaced by a plain file: the recorded path, stale (validation tells it is no folder).
    fs::remove(clips);
    std::ofstream(clips) << "x";
    auto replaced = resolveBookmark(*data);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->path, clips);
    EXPECT_TRUE(replaced->isStale);
    fs::remove(clips);
    EXPECT_EQ(resolveBookmark(*data).error(), BookmarkError::unresolved);

    EXPECT_EQ(makeBookmark(root_ / "absent").error(), BookmarkError::notFound);
    for (const std::string foreign : {"", "not json", "{}", R"({"version":2,"path":"/x","inode":1,"device":1,"birth":0,"volume":"","volumePath":""})",
                                      R"({"version":1,"path":"relative","inode":1,"device":1,"birth":0,"volume":"","volumePath":""})",
                                      R"({"version":1,"path":"/x","inode":-1,"device":1,"birth":0,"volume":"","volumePath":""})"}) {
        std::vector<std::uint8_t> bytes(foreign.begin(), foreign.end());
        EXPECT_EQ(resolveBookmark(bytes).error(), BookmarkError::invalidData) << foreign;
    }
}

TEST_F(BookmarkTest, TrashIsAPathComponent)
{
    const struct {
        std::string path;
        bool trashed;
    } cases[] = {
        {"/media/u/STICK/.Trash-1000/files/Clips", true},
        {"/media/u/STICK/.Trash/1000/files/Clips", true},
        {"/home/u/.Trash/Clips", true},
        {root_.string() + "/data/Trash/files/Clips", true},
        {"/home/u/My.Trashy Photos", false},
        {"/home/u/.Trash-old/Clips", false},
        {"/home/u/.Trashcan/Clips", false},
        {"/home/u/Trash/files/Clips", false},
        {"/home/u/Pictures", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isInTrash(c.path), c.trashed) << c.path;
}

TEST_F(BookmarkTest, RemovableDrivesByMountPlace)
{
    const auto stick = folder("sim/STICK");
    const auto disk = folder("sim/DISK");
    setProcessVolumes({{"1111", stick, true}, {"2222", disk, false}});
    const struct {
        fs::path path;
        bool removable;
    } cases[] = {
        {"/media/u/STICK/DCIM", true},      {"/run/media/u/STICK", true}, {"/media", false},
        {"/mediafiles/DCIM", false},        {"/home/u/media/DCIM", false}, {stick / "DCIM", true},
        {disk / "DCIM", false},             {root_ / "sim/STICKER", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemovableDrivePath(c.path), c.removable) << c.path;
    auto volume = volumeOf(stick / ".");
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->uuid, "1111");
    EXPECT_EQ(mountPointOfVolume("2222"), disk);
}

}  // namespace
