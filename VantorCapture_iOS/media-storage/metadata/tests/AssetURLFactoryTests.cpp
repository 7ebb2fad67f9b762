// The export helpers: byte-identical copies under the base name, the versions by
// type, a sparse movie streamed in little memory, failures reported.
#include <App/Metadata/AssetURLFactory.h>

#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;
using photos_test::quoted;
using photos_test::run;

// Runs the export helpers against a throwaway photo library and checks the names, bytes and errors
// that come out. Source files are made in `in`, `add` hands them to the library as one asset, and
// `shareItems`, `copyFile` or `copyMovieToTemporaryFile` then writes into `out`. After `add`, a
// test compares with the `fileURL` of the stored resource, since the source was handed over to be
// moved. The cmp, ffmpeg, heif-enc and exiftool commands must be installed, because they make
// fixtures or act as the independent judge.
struct ExportLibrary {
    // Must stay declared before `in` and `out`: members are initialised in declaration order, and
    // both paths are built from `temp.root()`.
    photos::TemporaryLibrary temp;
    fs::path in = temp.root() / "in";
    fs::path out = temp.root() / "out";
    ExportLibrary()
    {
        fs::create_directories(in);
        fs::create_directories(out);
    }
    // An asset of the given resources (type, file name, bytes or a file made elsewhere).
    photos::Asset add(const std::vector<std::pair<photos::ResourceType, fs::path>> &files)
    {
        std::string id;
        EXPECT_TRUE(temp->performChangesAndWait([&](photos::ChangeRequests &c) {
            auto &r = c.creationRequestForAsset();
            photos::ResourceCreationOptions moved;
            // A move spares a second copy of the data, which matters for the 2 GiB movie below.
            moved.shouldMoveFile = true;
            for (const auto &[type, file] : files)
                r.addResource(type, file, moved);
            // The identifier exists only once the request is made, so it is carried out of the
            // block by reference and used for the fetch after the change has finished.
            id = r.placeholderForCreatedAsset()->localIdentifier;
        }));
        auto fetched = temp->fetchAssets(std::vector<std::string>{id});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(fetched && fetched->count() == 1);
        return fetched->objects.at(0);
    }
    fs::path file(const std::string &name, std::size_t size, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes(size);
        // The sum wraps at 256: with seed 1 the bytes run 1, 32, 63 and so on, byte 8 is 249 and
        // byte 9 is 24. Files with different seeds differ from their first byte, so a mix-up of
        // two sources shows.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t(seed + i * 31);
        photos_test::writeFile(in / name, bytes);
        return in / name;
    }
};

bool sameBytes(const fs::path &a, const fs::path &b)
{
    // cmp prints nothing and exits with 0 when the files match, and only then does echo run. The
    // comparison happens in another process, so large files are not loaded into this one.
    return run(fmt::format("cmp {} {} && echo same", quoted(a), quoted(b))).find("same") != std::string::npos;
}

TEST(AssetURLFactory, RawAndJpegExportAsStored)
{
    ExportLibrary lib;
    const auto asset = lib.add({{photos::ResourceType::photo, lib.file("IMG_0001.JPG", 70000, 1)},
                                {photos::ResourceType::alternatePhoto, lib.file("IMG_0001.DNG", 250000, 2)}});
    const auto resources = lib.temp->assetResources(asset);
    // The DNG comes after the JPEG, so it sets the type, and that type asks for the original
    // version of the resources.
    EXPECT_EQ(AssetURLFactory::assetType(resources), AssetType::adobeRaw);
    auto items = AssetURLFactory::shareItems(*lib.temp.library(), {asset}, lib.out);
    EXPECT_TRUE(items.failures.empty());
    // Has to stop the test on a mismatch, since the loop indexes both entries. Files are expected
    // in the order of the resources.
    ASSERT_EQ(items.files.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(items.files[i].parent_path(), lib.out);
        EXPECT_EQ(items.files[i].filename(), resources[i].originalFilename);
        EXPECT_TRUE(sameBytes(items.files[i], resources[i].fileURL)) << items.files[i];
    }
    // Nothing but the copies is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(lib.out), fs::directory_iterator()), 2);
}

TEST(AssetURLFactory, VersionsByType)
{
    const std::pair<std::optional<AssetType>, AssetURLFactory::Version> rows[] = {
        {AssetType::raw, AssetURLFactory::Version::original},   {AssetType::adobeRaw, AssetURLFactory::Version::original},
        {AssetType::heic, AssetURLFactory::Version::current},   {AssetType::jpg, AssetURLFactory::Version::current},
        {std::nullopt, AssetURLFactory::Version::current},
    };
    for (const auto &[type, version] : rows)
        EXPECT_EQ(AssetURLFactory::version(type), version);
    // The last of the six types decides.
    auto r = [](const char *name) { return photos::AssetResource{"A", photos::ResourceType::photo, name, name}; };
    // The same two names in opposite orders give different answers, so callers must keep the order
    // of the resources.
    EXPECT_EQ(AssetURLFactory::assetType({r("a.DNG"), r("a.JPG")}), AssetType::jpg);
    EXPECT_EQ(AssetURLFactory::assetType({r("a.JPG"), r("a.DNG")}), AssetType::adobeRaw);
    EXPECT_EQ(AssetURLFactory::assetType({r("a.gif")}), std::nullopt);
}

TEST(AssetURLFactory, EditedPhotosExportTheirRendition)
{
    ExportLibrary lib;
    const auto asset = lib.add({{photos::ResourceType::photo, lib.file("IMG_0002.JPG", 5000, 3)},
                                {photos::ResourceType::fullSizePhoto, lib.file("FullSizeRender.JPG", 6000, 4)}});
    auto items = AssetURLFactory::shareItems(*lib.temp.library(), {asset}, lib.out);
    // One file, not two: a JPEG asset shares its current version, so the full-size rendition
    // replaces the original instead of joining it.
    ASSERT_EQ(items.files.size(), 1u);
    EXPECT_EQ(items.files[0].filename(), "FullSizeRender.JPG");
}

// An edit of a HEIF photo is a JPEG rendition: it is shared as a .JPG file that the
// readers take for what it is, with the user's usual mode.
TEST(AssetURLFactory, AnEditedHeifSharesItsJpegRenditionAsJpg)
{
    ExportLibrary lib;
    const auto original = lib.in / "IMG_0003.HEIC";
    // One PNG is the source of both the HEIF original and the JPEG edit.
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -y {}", quoted(lib.in / "edit.png")));
    run(fmt::format("heif-enc -q 50 -o {} {}", quoted(original), quoted(lib.in / "edit.png")));
    ASSERT_TRUE(fs::exists(original));
    const auto asset = lib.add({{photos::ResourceType::photo, original}});
    const auto input = lib.temp->contentEditingInput(asset, {});
    ASSERT_TRUE(input);
    auto output = lib.temp->contentEditingOutput(*input);
    run(fmt::format("ffmpeg -v error -i {} -y {}", quoted(lib.in / "edit.png"), quoted(lib.in / "edit.jpg")));
    std::ifstream in(lib.in / "edit.jpg", std::ios::binary);
    const std::vector<std::uint8_t> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(jpeg.empty());
    auto written = photos::writeNewFile(output.renderedContentURL, jpeg);
    ASSERT_TRUE(written);
    // The edit must point at the path that `writeNewFile` reports, so it is put back before the
    // output is committed.
    output.renderedContentURL = *written;
    output.adjustmentData = photos::AdjustmentData{"com.example.test", "1", {1}};
    ASSERT_TRUE(lib.temp->performChangesAndWait(
        [&](photos::ChangeRequests &c) { c.setContentEditingOutput(asset.localIdentifier, output); }));

    // The expected mode depends on the umask: 0666 without the bits of 022 is 0644. The umask
    // belongs to the whole process, so it is put back before any assertion can leave the test.
    const mode_t before = ::umask(022);
    auto items = AssetURLFactory::shareItems(*lib.temp.library(), {asset}, lib.out);
    ::umask(before);
    ASSERT_EQ(items.files.size(), 1u);
    // The base name comes from the original and the extension from the rendition.
    EXPECT_EQ(items.files[0].filename(), "IMG_0003.JPG");
    EXPECT_EQ(run(fmt::format("exiftool -s3 -FileType -FileTypeExtension {}", quoted(items.files[0]))), "JPEG\njpg\n");
    EXPECT_EQ(run(fmt::format("exiftool -validate -warning -a -s3 {}", quoted(items.files[0]))).find("extension"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(items.files[0].c_str(), &st), 0);
    // The mask drops the file-type bits of `st_mode` and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(AssetURLFactory, NamesKeepTheirBaseOnly)
{
    // Folders in a stored name are dropped, so "../../etc/evil.JPG" becomes "evil.JPG" in the
    // export folder. A name with nothing usable left gives no value.
    const std::pair<const char *, std::optional<std::string>> rows[] = {
        {"IMG_0001.DNG", "IMG_0001.DNG"}, {"../../etc/evil.JPG", "evil.JPG"}, {"/abs/x.JPG", "x.JPG"},
        {"IMG", "IMG"},                   {"...", std::nullopt},              {"", std::nullopt},
    };
    for (const auto &[name, base] : rows)
        EXPECT_EQ(AssetURLFactory::exportName({"A", photos::ResourceType::photo, name, {}}), base) << name;
}

TEST(AssetURLFactory, ClashingNamesAndFailures)
{
    ExportLibrary lib;
    const auto a = lib.file("a.MOV", 1000, 5);
    ASSERT_TRUE(AssetURLFactory::copyFile(a, lib.out, "clip.MOV"));
    // A taken name gets a number before its extension.
    auto second = AssetURLFactory::copyFile(a, lib.out, "clip.MOV");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "clip_1.MOV");
    EXPECT_EQ(AssetURLFactory::copyFile(lib.in / "missing", lib.out, "m").error(), ExportError::readFailed);
    // A missing target folder is not created; the copy fails on the writing side.
    EXPECT_EQ(AssetURLFactory::copyFile(a, lib.out / "no-folder", "m").error(), ExportError::writeFailed);
    // Built by hand and never added, so the library has no resources for it.
    photos::Asset ghost{"ghost", photos::MediaType::video, {}, false};
    auto items = AssetURLFactory::shareItems(*lib.temp.library(), {ghost}, lib.out);
    ASSERT_EQ(items.failures.size(), 1u);
    EXPECT_EQ(items.failures[0].second, ExportError::noSource);
}


TEST(AssetURLFactory, SparseMovieStreamsInLittleMemory)
{
    ExportLibrary lib;
    const auto big = lib.in / "BIG.MOV";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the 2,147,483,648 bytes take almost no disk
        // space. The cast comes before the shift because 2 << 30 overflows a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        // The literal is split because a hex escape takes every hex digit that follows, and the
        // "f" would be read as part of it.
        const char head[] = "\0\0\0\x14" "ftypqt  ";
        ASSERT_EQ(::pwrite(fd, head, sizeof head, 0), ssize_t(sizeof head));
        ASSERT_EQ(::pwrite(fd, "middle", 6, off_t(1) << 30), 6);
        // Starts three bytes before the end, so the length stays exact. Marks at the start, middle
        // and end reveal a copy that loses data after a hole.
        ASSERT_EQ(::pwrite(fd, "end", 3, (off_t(2) << 30) - 3), 3);
        ::close(fd);
    }
    const auto asset = lib.add({{photos::ResourceType::video, big}});
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again here
    const auto before = photos_test::procStatusKiB("VmRSS:");
    auto copy = AssetURLFactory::copyMovieToTemporaryFile(*lib.temp.library(), asset, lib.out);
    // Read straight after the copy, before later work can raise the peak.
    const auto peak = photos_test::procStatusKiB("VmHWM:");
    ASSERT_TRUE(copy);
    // 51,200 KiB is 50 MiB, about a fortieth of the movie, so reading the file whole would fail
    // here.
    EXPECT_LT(peak - before, 50 * 1024) << "KiB over the start";
    EXPECT_EQ(fs::file_size(*copy), std::uintmax_t(2) << 30);
    EXPECT_TRUE(sameBytes(*copy, lib.temp->assetResources(asset).at(0).fileURL));
}

}  // namespace
