// Share and export: the private share folder, the exported files, the clean-up when
// the (recording) sheet closes.
#include <App/GalleryResources/PhotoExporting.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;
using photos_test::quoted;
using photos_test::run;

// Keeps the source files in a library subfolder, apart from the share folders that the tests make
// directly under root.
struct ExportFolder : photos_test::ScratchFolder {
    ExportFolder() : ScratchFolder("export") { std::filesystem::create_directories(root / "library"); }
};

TEST(ShareFolder, PrivateAndNamedByTheMillisecond)
{
    ExportFolder folder;
    // 2026-03-04 05:06:07.089 local time.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 is 2026 and 2 is March.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    // Leaves daylight saving for mktime to work out, so that the local time converted back by
    // shareFolderName is the one set here.
    t.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(89);
    EXPECT_EQ(PhotoExporting::shareFolderName(when), "share-20260304050607089");
    auto made = PhotoExporting::makeTemporaryShareDirectory(when, folder.root);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Within the same millisecond the folder is shared.
    EXPECT_EQ(PhotoExporting::makeTemporaryShareDirectory(when, folder.root), made);
    // A link or a folder others can enter under that name is refused.
    const auto later = when + std::chrono::milliseconds(1);
    // The link leads to a real folder, so a check that followed links would accept it.
    fs::create_directory_symlink(folder.root / "library", folder.root / PhotoExporting::shareFolderName(later));
    EXPECT_FALSE(PhotoExporting::makeTemporaryShareDirectory(later, folder.root));
    // One more millisecond gives a name the link has not taken.
    const auto open = later + std::chrono::milliseconds(1);
    fs::create_directory(folder.root / PhotoExporting::shareFolderName(open));
    // Set in a separate step because the process's umask can narrow the mode of a newly created
    // folder.
    fs::permissions(folder.root / PhotoExporting::shareFolderName(open), fs::perms(0777));
    EXPECT_FALSE(PhotoExporting::makeTemporaryShareDirectory(open, folder.root));
    // The parent does not exist and is not created on the way.
    EXPECT_FALSE(PhotoExporting::makeTemporaryShareDirectory(when, folder.root / "missing"));
}

TEST(ShareFolder, PreviewBaseNames)
{
    // The last three rows are the dot cases: dots alone and an empty name have no piece to use,
    // while a leading dot is passed over.
    const std::pair<const char *, std::optional<std::string>> rows[] = {
        {"IMG_0001.DNG", "IMG_0001"}, {"a.b.DNG", "a"}, {"IMG", "IMG"}, {"...", std::nullopt}, {"", std::nullopt}, {".x.DNG", "x"}};
    for (const auto &[name, base] : rows)
        EXPECT_EQ(previewBaseName(name), base) << name;
}

// Follows a whole share: resources become items, items write files, the sheet receives them, and
// closing it removes files and folder but not the library's originals.
TEST(ShareExport, ItemsWriteTheirFilesAndTheSheetRemovesThem)
{
    ExportFolder folder;
    // A DNG with a preview and a JPEG beside it.
    platform::media::RawImage raw;
    raw.width = 64;
    raw.height = 48;
    raw.samples.assign(64 * 48, 2000);
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The preview is 96 wide and the RAW picture 64, so the width read back further down tells
    // which of the two was exported.
    auto preview = platform::media::PixelBuffer::make(96, 72, platform::media::pixel_format::bgra32);
    auto dng = platform::media::encodeDNG(raw, nlohmann::json::object(), preview.get());
    ASSERT_TRUE(dng);
    photos_test::writeFile(folder.root / "library" / "IMG_0042.DNG", *dng);
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -y {}", quoted(folder.root / "library" / "IMG_0042.JPG")));
    const photos::AssetResource dngResource{"A", photos::ResourceType::alternatePhoto, "IMG_0042.DNG", folder.root / "library" / "IMG_0042.DNG"};
    // The name climbs out of its folder on purpose: the exported file must still land in the share
    // folder as IMG_0042.JPG.
    const photos::AssetResource jpgResource{"A", photos::ResourceType::photo, "../IMG_0042.JPG", folder.root / "library" / "IMG_0042.JPG"};
    // Points at the JPEG's bytes, as the export of a video copies data and the test looks at its
    // file name alone.
    const photos::AssetResource movResource{"B", photos::ResourceType::video, "IMG_0043.MOV", folder.root / "library" / "IMG_0042.JPG"};

    auto share = PhotoExporting::makeTemporaryShareDirectory(std::chrono::system_clock::now(), folder.root);
    ASSERT_TRUE(share);
    // Two resources give three entries, because the DNG is listed both as itself and as its
    // preview.
    const auto list = PHAssetResourceLoader::resources({jpgResource, dngResource}, false);
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::unique_ptr<UIAlertActionExportable>> items;
    for (const auto &d : list)
        items.push_back(std::make_unique<ExportableImageResource>(d));
    items.push_back(std::make_unique<TypedPHAssetResource>(AssetType::mov, movResource));
    std::vector<std::string> titles;
    std::vector<fs::path> files;
    // Titles and paths are gathered in item order, so index 2 is the RAW preview in both lists.
    for (const auto &item : items) {
        titles.push_back(item->title());
        auto file = item->exportTo(*share);
        ASSERT_TRUE(file) << item->title();
        EXPECT_EQ(file->parent_path(), *share);
        files.push_back(*file);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"JPG", "RAW", "RAW Preview", "MOV"}));
    EXPECT_EQ(files[0].filename(), "IMG_0042.JPG");  // the base name only
    // The JPEG and the DNG must arrive byte for byte, not encoded again.
    EXPECT_EQ(photos_test::readAll(files[0]), photos_test::readAll(jpgResource.fileURL));
    EXPECT_EQ(photos_test::readAll(files[1]), *dng);
    EXPECT_EQ(files[2].filename(), "IMG_0042_preview.JPG");
    EXPECT_NE(run(fmt::format("exiftool -s3 -ImageWidth {}", quoted(files[2]))).find("96"), std::string::npos);
    EXPECT_EQ(files[3].filename(), "IMG_0043.MOV");

    platform::share::RecordingShareSheet sheet;
    bool closed = false;
    PhotoExporting::presentShareSheet(sheet, files, true, nullptr, [&](const platform::share::ShareResult &) { closed = true; });
    ASSERT_EQ(sheet.presented().size(), 1u);
    EXPECT_EQ(sheet.presented()[0], files);
    // Presenting must not remove anything; the files have to last until the sheet closes.
    for (const auto &f : files)
        EXPECT_TRUE(fs::exists(f));
    sheet.close();  // cancelled: the files still go
    EXPECT_TRUE(closed);
    for (const auto &f : files)
        EXPECT_FALSE(fs::exists(f)) << f;
    // The folder goes too, since removing the four files left it empty.
    EXPECT_FALSE(fs::exists(*share));
    // The library's files are untouched.
    EXPECT_TRUE(fs::exists(dngResource.fileURL));
    EXPECT_TRUE(fs::exists(jpgResource.fileURL));
}

// A result that says the files are still needed wins over the request to clean up, and a later
// direct clean-up still removes them.
TEST(ShareExport, FilesAProgramStillReadsStay)
{
    ExportFolder folder;
    auto share = PhotoExporting::makeTemporaryShareDirectory(std::chrono::system_clock::now(), folder.root);
    ASSERT_TRUE(share);
    photos_test::writeFile(*share / "a.JPG", {1, 2, 3});
    platform::share::RecordingShareSheet sheet;
    PhotoExporting::presentShareSheet(sheet, {*share / "a.JPG"}, true, nullptr);
    platform::share::ShareResult mailed;
    mailed.action = platform::share::ShareAction::mail;
    // The share both succeeded and left its files in use, as when a mail program has yet to read
    // an attachment.
    mailed.completed = mailed.filesStillNeeded = true;
    sheet.close(mailed);
    EXPECT_TRUE(fs::exists(*share / "a.JPG"));
    // Both items have the same parent, which is removed once, after the loop over the items, when
    // a.JPG has left it empty.
    PhotoExporting::cleanUpSharedItems({*share / "a.JPG", *share / "gone.JPG"}, true);  // a missing one is logged, the rest go
    EXPECT_FALSE(fs::exists(*share));
}

}  // namespace
