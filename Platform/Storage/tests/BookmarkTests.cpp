// Bookmarks find their folder again after a rename, a move to the trash or a drive
// mounted elsewhere; trash and removable-drive tests look at path components.

#include <Platform/Storage/Bookmark.h>
#include <Platform/Storage/Volumes.h>

#include <gtest/gtest.h>

#include <cstdlib>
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
