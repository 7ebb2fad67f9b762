// Storage preferences: the stored JSON, bookmarks that follow their folder, the
// reasons a folder cannot take media, renewal of stale bookmarks, removable drives.

#include <App/MediaStorageValues/MediaStoragePreference.h>
#include <Platform/Storage/Volumes.h>

#include <Testing/ChildProcess.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace app;
using Reason = URLBookmark::CustomDirectoryInvalidReason;

namespace {

const auto run = testing_support::commandOutput;

MediaStoragePreference decode(const std::string &json)
{
    auto decoded = mediaStoragePreferenceFromJson(nlohmann::json::parse(json));
    EXPECT_TRUE(decoded.has_value()) << json;
    return decoded.value_or(MediaStoragePreference{});
}

class StoragePreferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("prefs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void TearDown() override
    {
        platform::storage::setProcessVolumes({});
        fs::remove_all(root_);
    }
    fs::path folder(const std::string &relative)
    {
        fs::create_directories(root_ / relative);
        return fs::canonical(root_ / relative);
    }
    fs::path root_;
};

// The stored form, byte for byte, as another reader of the settings sees it.
TEST_F(StoragePreferenceTest, StoredJsonIsPinned)
{
    // A bookmark of a folder that no longer exists anywhere: it reads with the
    // stored name and no URL, and writes back exactly what was stored.
    const std::string stored =
        R"({"customDirectory":{"bookmarkData":"eyJiaXJ0aCI6MCwiZGV2aWNlIjoyMDQ4LCJpbm9kZSI6NDIsInBhdGgiOiIvbm93aGVyZS9DbGlwcyIsInZlcnNpb24iOjEsInZvbHVtZSI6IiIsInZvbHVtZVBhdGgiOiIifQ==","lastKnownFilename":"Clips"},"saveToCameraRoll":false})";
    EXPECT_EQ(run("printf %s eyJiaXJ0aCI6MCwiZGV2aWNlIjoyMDQ4LCJpbm9kZSI6NDIsInBhdGgiOiIvbm93aGVyZS9DbGlwcyIsInZlcnNpb24iOjEsInZvbHVtZSI6IiIsInZvbHVtZVBhdGgiOiIifQ== | base64 -d"),
              R"({"birth":0,"device":2048,"inode":42,"path":"/nowhere/Clips","version":1,"volume":"","volumePath":""})");
    auto preference = decode(stored);
    EXPECT_FALSE(preference.saveToCameraRoll);
    ASSERT_TRUE(preference.customDirectory.has_value());
    EXPECT_FALSE(preference.customDirectory->url.has_value());
    EXPECT_EQ(preference.customDirectoryName(), "Clips");
    EXPECT_EQ(preference.customDirectory->validatedDirectoryURL().error(), Reason::bookmarkUnresolved);
    EXPECT_EQ(toJson(preference).dump(), stored);

    EXPECT_EQ(toJson(MediaStoragePreference::cameraRoll()).dump(), R"({"saveToCameraRoll":true})");
    MediaStoragePreference unnamed{true, URLBookmark{{0x7b, 0x7d}, std::nullopt, std::nullopt, false}};
    EXPECT_EQ(toJson(unnamed).dump(), R"({"customDirectory":{"bookmarkData":"e30=","lastKnownFilename":null},"saveToCameraRoll":true})");
    for (const char *bad : {R"({})", R"({"saveToCameraRoll":1})", R"({"saveToCameraRoll":true,"customDirectory":{"bookmarkData":"%%"}})",
                            R"({"saveToCameraRoll":true,"customDirectory":{"lastKnownFilename":"x"}})"})
        EXPECT_FALSE(mediaStoragePreferenceFromJson(nlohmann::json::parse(bad)).has_value()) << bad;
}

// A bookmark made now names the folder's path and inode as `stat` reports them.
TEST_F(StoragePreferenceTest, BookmarkRecordsPathAndInode)
{
    const auto clips = folder("Clips");
    auto bookmark = URLBookmark::make(clips);
    ASSERT_TRUE(bookmark.has_value());
    EXPECT_EQ(bookmark->lastKnownFilename, "Clips");
    const auto encoded = toJson(MediaStoragePreference{false, bookmark}).at("customDirectory").at("bookmarkData").get<std::string>();
    const auto data = nlohmann::json::parse(run("printf %s " + encoded + " | base64 -d"));
    EXPECT_EQ(data.at("path"), clips.string());
    EXPECT_EQ(std::to_string(data.at("inode").get<std::uint64_t>()), run("stat -c %i '" + clips.string() + "'"));
    EXPECT_FALSE(URLBookmark::make(root_ / "absent").has_value());
}

TEST_F(StoragePreferenceTest, RenamedFolderResolvesStaleAndIsRenewed)
{
    const auto clips = folder("Shoot/Clips");
    const MediaStoragePreference chosen{false, URLBookmark::make(clips)};
    const auto stored = toJson(chosen).dump();
    ASSERT_EQ(run("mv '" + clips.string() + "' '" + (root_ / "Shoot/Clips Day 2").string() + "' && echo ok"), "ok");

    auto read = decode(stored);
    const auto renamed = fs::canonical(root_ / "Shoot/Clips Day 2");
    EXPECT_EQ(read.customDirectory->url, renamed);
    EXPECT_TRUE(read.customDirectory->isStale);
    EXPECT_EQ(read.customDirectoryName(), "Clips Day 2");
    EXPECT_EQ(read.customDirectory->validatedDirectoryURL(), renamed);

    auto renewed = read.refreshStaleBookmark();
    EXPECT_EQ(renewed, read);
    EXPECT_FALSE(read.customDirectory->isStale);
    EXPECT_NE(toJson(read).dump(), stored);
    auto again = decode(toJson(read).dump());
    EXPECT_EQ(again.customDirectory->url, renamed);
    EXPECT_FALSE(again.customDirectory->isStale);
    EXPECT_EQ(again, read);

    // Not stale: nothing changes.
    auto fresh = again;
    EXPECT_EQ(fresh.refreshStaleBookmark(), again);
}

TEST_F(StoragePreferenceTest, ValidationReasons)
{
    const auto kept = folder("Kept");
    const auto trashed = folder("ToTrash");
    const auto deleted = folder("Deleted");
    const auto replaced = folder("Replaced");
    const auto dotted = folder("My.Trash Photos");
    auto make = [](const fs::path &p) { return toJson(MediaStoragePreference{false, URLBookmark::make(p)}).dump(); };
    const auto keptJson = make(kept), trashedJson = make(trashed), deletedJson = make(deleted),
               replacedJson = make(replaced), dottedJson = make(dotted);
    fs::create_directories(root_ / "data/Trash/files");
    fs::rename(trashed, root_ / "data/Trash/files/ToTrash");
    fs::remove(deleted);
    fs::remove(replaced);
    std::ofstream(replaced) << "not a folder";
    const auto volumeTrash = folder(".Trash-1000/files/Sub");

    const struct {
        const char *name;
        std::string json;
        std::optional<Reason> reason;
    } cases[] = {
        {"kept", keptJson, std::nullopt},
        {"substring is not a trash folder", dottedJson, std::nullopt},
        {"user's trash", trashedJson, Reason::trashed},
        {"volume trash", make(volumeTrash), Reason::trashed},
        {"deleted", deletedJson, Reason::bookmarkUnresolved},
        {"plain file at the path", replacedJson, Reason::unreachable},
    };
    for (const auto &c : cases) {
        auto p = decode(c.json);
        auto result = p.customDirectory->validatedDirectoryURL();
        if (c.reason)
            EXPECT_EQ(result.error(), *c.reason) << c.name;
        else
            EXPECT_TRUE(result.has_value()) << c.name;
    }
    EXPECT_EQ(URLBookmark{}.validatedDirectoryURL().error(), Reason::bookmarkUnresolved);
    // A replaced folder is not renewed into a bookmark of the file.
    auto file = decode(replacedJson);
    auto before = file;
    EXPECT_EQ(file.refreshStaleBookmark(), before);
}

TEST_F(StoragePreferenceTest, ExternalDriveTests)
{
    const auto stick = folder("drives/STICK");
    platform::storage::setProcessVolumes({{"AB12-CD34", stick, true}});
    const auto dcim = folder("drives/STICK/DCIM");
    const auto json = toJson(MediaStoragePreference{true, URLBookmark::make(dcim)}).dump();
    auto present = decode(json);
    EXPECT_TRUE(present.isExternalDrivePath());
    EXPECT_TRUE(present.isOnExternalDrive());
    EXPECT_FALSE(decode(toJson(MediaStoragePreference{true, URLBookmark::make(folder("home/Pictures"))}).dump()).isExternalDrivePath());

    // Unplugged: the folder is out of reach, the remembered place still counts.
    MediaStoragePreference unplugged{true, URLBookmark{{1}, stick / "DCIM", "DCIM", false}};
    fs::remove_all(dcim);
    EXPECT_TRUE(unplugged.isExternalDrivePath());
    EXPECT_FALSE(unplugged.isOnExternalDrive());
    MediaStoragePreference media{true, URLBookmark{{1}, fs::path("/media/u/STICK/DCIM"), "DCIM", false}};
    EXPECT_TRUE(media.isExternalDrivePath());
    EXPECT_FALSE(MediaStoragePreference::cameraRoll().isExternalDrivePath());
}

TEST(StoragePreference, EqualityLooksAtEveryBookmarkField)
{
    const URLBookmark base{{1, 2}, fs::path("/a"), "a", false};
    auto stale = base;
    stale.isStale = true;
    auto moved = base;
    moved.url = fs::path("/b");
    EXPECT_NE((MediaStoragePreference{false, base}), (MediaStoragePreference{false, stale}));
    EXPECT_NE((MediaStoragePreference{false, base}), (MediaStoragePreference{false, moved}));
    EXPECT_EQ((MediaStoragePreference{false, base}), (MediaStoragePreference{false, base}));
}

}  // namespace
