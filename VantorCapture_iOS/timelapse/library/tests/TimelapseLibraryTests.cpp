/*
 * Exercises the time-lapse library against real files: frames are saved into a temporary folder,
 * read back as groups, previewed and deleted. Two tests need no disk and check the rules for file,
 * folder and extension names. The others share a fixture that gives them a fresh root, a photo
 * folder below it and a cache folder for thumbnails and preview movies. Thumbnails are made in the
 * background and answered on the main queue, so a test waits for that work before it looks at the
 * cache and runs the queue before it looks at an answer. Some tests call the exiftool program, and
 * one forks a child process.
 */
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "StillTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using app::TimelapseExportFormat;
using app::TimelapsePhotoGroup;
using app::TimelapsePhotoModel;
using camera::PhotoCodecType;
using platform::dispatch::MainQueue;

// Red is the same in every pixel, while green and blue climb from 0 to 1 across 64 pixels and
// start again. A test can therefore find its frame again by the red value alone, as the thumbnail
// test does with 250.
media::Bytes jpegOf(int width, int height, std::uint8_t shade = 128)
{
    auto buffer = media::PixelBuffer::make(width, height, media::pixel_format::bgra32);
    still_test::fill(*buffer, [&](int x, int y) {
        return still_test::Rgb{double(shade) / 255.0, double(x % 64) / 63.0, double(y % 64) / 63.0};
    });
    return *media::encodeJPEG(*buffer, {});
}

// The group's thumbnail as the model answers it (none when it does not answer in a minute).
std::shared_ptr<media::PixelBuffer> loadedThumbnail(const TimelapsePhotoModel &model, const TimelapsePhotoGroup &group,
                                                   int side)
{
    std::shared_ptr<media::PixelBuffer> got;
    bool answered = false;
    // The callback writes to this function's locals by reference, and the wait below runs the main
    // queue until it has done so. The separate flag tells an answer from none, since the pointer
    // alone could be empty in both cases.
    model.loadThumbnail(group, side, [&](auto picture) {
        got = picture;
        answered = true;
    });
    (void)MainQueue::runUntil([&] { return answered; }, std::chrono::seconds(60));
    return got;
}

// Times relative to one moment, so that equal ages are equal times.
void touch(const fs::path &path, int secondsAgo)
{
    static const auto reference = fs::file_time_type::clock::now();
    fs::last_write_time(path, reference - std::chrono::seconds(secondsAgo));
}

// Missing parent folders are made too. A negative age leaves the write time as the file system set
// it, so an age is passed only where the order of files matters.
void makeFile(const fs::path &path, const media::Bytes &bytes = {1, 2, 3}, int secondsAgo = -1)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement. The bytes are thus on
    // file before the time is set below; a later flush would put the current time back.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
    if (secondsAgo >= 0)
        touch(path, secondsAgo);
}

// Keeps the order of the paths, so that a comparison with a vector checks the sorting as well as
// the names.
std::vector<std::string> names(const std::vector<fs::path> &paths)
{
    std::vector<std::string> out;
    for (const auto &p : paths)
        out.push_back(p.filename().string());
    return out;
}

// The prefix is compared letter for letter and has to stay equal to the text the model logs. A log
// that cannot be read counts as 0 lines.
std::size_t saveErrorLines()
{
    auto entries = platform::log::LogStore::currentProcess().entries(
        std::chrono::system_clock::now() - std::chrono::hours(1),
        [](const platform::log::Entry &e) { return e.message.starts_with("Could not save processed timelpase frame: "); });
    return entries ? entries->size() : 0;
}

class TimelapseLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = still_test::makeTempDir("timelapse");
        // Only the root exists after the set-up. The photo and cache folders are mere paths at
        // first, which lets tests see what the model does before its base folder is there.
        base = root / "Documents";
        caches = root / "Caches";
        // The log belongs to the whole process, so lines left by an earlier test would otherwise
        // be counted in this one.
        platform::log::LogStore::currentProcess().clear();
    }
    // The order matters: background work is finished first, then the answers it queued are run,
    // and only then do the folders go. Removed earlier, they could be written to by work still
    // under way. The error codes keep a failed clean-up from throwing.
    void TearDown() override
    {
        TimelapsePhotoModel::waitForThumbnailWork();
        MainQueue::drain();
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    fs::path root, base, caches;
};

TEST(TimelapseNames, FrameNamesFollowTheGrammarAndReadBack)
{
    // Each row is checked both ways: the fields must give the name, and the name must give the
    // fields back. The codec is not read back, since raw and proRaw both end in DNG. An empty id
    // leaves two underscores in a row.
    struct Case {
        std::string id;
        PhotoCodecType codec;
        std::int64_t index;
        std::optional<std::int64_t> bracket;
        std::string name;
    } cases[] = {
        {"20261217093005042", PhotoCodecType::heif, 1, {}, "VNTR_LAPSE_20261217093005042_1.HEIC"},
        {"20261217093005042", PhotoCodecType::jpeg, 12, 2, "VNTR_LAPSE_20261217093005042_12_EV-2.JPG"},
        {"7", PhotoCodecType::tiff, 100, {}, "VNTR_LAPSE_7_100.TIF"},
        {"7", PhotoCodecType::raw, 3, 3, "VNTR_LAPSE_7_3_EV-3.DNG"},
        {"7", PhotoCodecType::proRaw, 3, {}, "VNTR_LAPSE_7_3.DNG"},
        {"", PhotoCodecType::jpeg, 1, {}, "VNTR_LAPSE__1.JPG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::frameFileName(c.id, c.codec, c.index, c.bracket), c.name);
        const auto parsed = app::parseFrameFileName(c.name);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->id, c.id);
        EXPECT_EQ(parsed->index, c.index);
        EXPECT_EQ(parsed->bracketNumber, c.bracket);
    }
    // Each name breaks the grammar in one place: another prefix, an index with a leading zero, an
    // index that is no number, an exposure mark without its number, no extension, and a single
    // number where id and index are both needed.
    for (const char *foreign : {"IMG_0001.JPG", "VNTR_LAPSE_1_01.JPG", "VNTR_LAPSE_1_x.JPG", "VNTR_LAPSE_1_2_EV-.JPG",
                                "VNTR_LAPSE_1_2", "VNTR_LAPSE_12.JPG"})
        EXPECT_FALSE(app::parseFrameFileName(foreign)) << foreign;
}

TEST(TimelapseNames, FolderNamesIdsAndKinds)
{
    // The folder name is the local start time: with TZ=UTC the epoch second of
    // 2026-12-17 09:30:05 UTC and 42 ms.
    const char *old = std::getenv("TZ");
    // The value is copied because changing the environment may make the pointer from getenv
    // invalid.
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    // The C library takes over a changed TZ when tzset runs, hence one call after setting it and
    // one after putting it back.
    tzset();
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1797499805)) +
                       std::chrono::milliseconds(42);
    EXPECT_EQ(app::timelapseFolderName(start), "timelapse-20261217093005042");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // Ten characters of \"timelapse-\" and 17 digits of time down to the millisecond make 27,
    // whatever the local zone is.
    EXPECT_EQ(app::timelapseFolderName(std::chrono::system_clock::now()).size(), 27u);

    // The id runs from the first digit to the last and keeps what lies between: \"x1a2y\" gives
    // \"1a2\". Without a digit it is empty.
    struct IdCase {
        const char *folder, *id;
    } ids[] = {{"timelapse-20261217093005042", "20261217093005042"}, {"trip", ""}, {"x1a2y", "1a2"},
               {"timelapse-3", "3"}};
    for (const auto &c : ids)
        EXPECT_EQ(app::timelapseId(c.folder), c.id) << c.folder;

    // Two rules of different width. The strict one wants lower-case \"timelapse-\" and exactly 17
    // digits, so 16 digits or a trailing letter fail. The loose one accepts the word anywhere in
    // any case. Listing goes by the loose rule, while deletion asks for the strict one.
    struct NameCase {
        const char *name;
        bool grammar, listed;
    } folders[] = {{"timelapse-20261217093005042", true, true}, {"timelapse-2026121709300504", false, true},
                   {"TimeLapse-20261217093005042", false, true}, {"my-timelapse-trip", false, true},
                   {"timelapse-20261217093005042x", false, true}, {"LUTs", false, false}};
    for (const auto &c : folders) {
        EXPECT_EQ(app::isTimelapseFolderName(c.name), c.grammar) << c.name;
        EXPECT_EQ(app::looksLikeTimelapseFolder(c.name), c.listed) << c.name;
    }

    // Case does not matter, and tif and tiff are one kind. The spelling \"jpeg\" has no kind, so a
    // file with that extension does not count as a frame.
    struct KindCase {
        const char *ext;
        std::optional<TimelapseExportFormat> kind;
    } kinds[] = {{"DNG", TimelapseExportFormat::raw}, {"jpg", TimelapseExportFormat::jpg},
                 {"HeIc", TimelapseExportFormat::heif}, {"tif", TimelapseExportFormat::tiff},
                 {"TIFF", TimelapseExportFormat::tiff}, {"jpeg", {}}, {"png", {}}, {"mov", {}}, {"", {}}};
    for (const auto &c : kinds)
        EXPECT_EQ(app::frameKindOfExtension(c.ext), c.kind) << c.ext;
    // Comparing the whole vector fixes the order of the formats along with their labels.
    std::vector<std::string> labels;
    for (auto f : app::kAllTimelapseExportFormats)
        labels.push_back(app::label(f));
    EXPECT_EQ(labels, (std::vector<std::string>{"H264", "HEVC", "RAW", "HEIF", "JPG", "RAW+JPG", "TIFF"}));
}

TEST_F(TimelapseLibrary, SavingFramesWritesTheNamedFilesAndTheFirstFramesThumbnail)
{
    TimelapsePhotoModel model(base, caches);
    const std::string folder = "timelapse-20261217093005042";
    const auto processed = jpegOf(640, 480, 200);
    // These bytes are no real RAW picture. That is enough here, because the file is only compared
    // byte for byte with what was passed in.
    const media::Bytes raw(5000, 7);

    // ProRAW: the processed file is a JPG, the RAW file a DNG; base and folder are made.
    const auto written = model.saveProcessedFrame(processed, raw, 1, folder, PhotoCodecType::proRaw, std::nullopt);
    ASSERT_TRUE(written) << written.error().description();
    // The processed file comes first in the answer and the RAW file second, which is also the
    // order in which they are written.
    EXPECT_EQ(names(*written), (std::vector<std::string>{"VNTR_LAPSE_20261217093005042_1.JPG",
                                                         "VNTR_LAPSE_20261217093005042_1.DNG"}));
    EXPECT_EQ(still_test::readFile(base / folder / "VNTR_LAPSE_20261217093005042_1.JPG"), processed);
    EXPECT_EQ(still_test::readFile(base / folder / "VNTR_LAPSE_20261217093005042_1.DNG"), raw);
    // exiftool reads the frame as the JPEG it is.
    const auto tags = still_test::exiftool(base / folder / "VNTR_LAPSE_20261217093005042_1.JPG");
    EXPECT_EQ(tags.value("FileType", ""), "JPEG");
    EXPECT_EQ(tags.value("ImageWidth", 0), 640);

    // Frame 1 leaves a square JPEG thumbnail of the frame's shorter side at most.
    TimelapsePhotoModel::waitForThumbnailWork();
    const auto thumb = app::thumbnailCacheURL(caches, folder);
    ASSERT_TRUE(fs::exists(thumb));
    const auto thumbTags = still_test::exiftool(thumb);
    EXPECT_EQ(thumbTags.value("FileType", ""), "JPEG");
    // The frame is 640 x 480, so its shorter side of 480 is cut down to the limit of 300. A
    // smaller frame keeps its own shorter side: 400 x 200 gives 200 in the cache test.
    EXPECT_EQ(thumbTags.value("ImageWidth", 0), 300);
    EXPECT_EQ(thumbTags.value("ImageHeight", 0), 300);

    // Frame 2 makes none; brackets carry their position; the same name twice is replaced.
    fs::remove(thumb);
    for (int ev = 1; ev <= 3; ++ev)
        ASSERT_TRUE(model.saveProcessedFrame(processed, std::nullopt, 2, folder, PhotoCodecType::jpeg, ev));
    // A picture of another size and shade, so that its bytes differ from the first save and show
    // which of the two is on file.
    const media::Bytes other = jpegOf(64, 48, 10);
    ASSERT_TRUE(model.saveProcessedFrame(other, std::nullopt, 2, folder, PhotoCodecType::jpeg, 3));
    TimelapsePhotoModel::waitForThumbnailWork();
    // The thumbnail of frame 1 was removed above, so a file here could only come from one of the
    // saves with index 2.
    EXPECT_FALSE(fs::exists(thumb));
    EXPECT_EQ(still_test::readFile(base / folder / "VNTR_LAPSE_20261217093005042_2_EV-3.JPG"), other);
    EXPECT_TRUE(fs::exists(base / folder / "VNTR_LAPSE_20261217093005042_2_EV-1.JPG"));

    // A folder name without digits gives an empty id.
    const auto plain = model.saveProcessedFrame(processed, std::nullopt, 4, "timelapse-trip", PhotoCodecType::heif,
                                                std::nullopt);
    ASSERT_TRUE(plain);
    // The extension follows the codec that was passed, not the content: the bytes saved here are a
    // JPEG.
    EXPECT_EQ(names(*plain), std::vector<std::string>{"VNTR_LAPSE__4.HEIC"});
    EXPECT_EQ(saveErrorLines(), 0u);
}

TEST_F(TimelapseLibrary, AFailedSaveIsLoggedOnceAndKeepsWhatWasWritten)
{
    const std::string folder = "timelapse-20261217093005042";
    {
        // The processed file cannot be written (a folder has its name): no RAW file.
        TimelapsePhotoModel model(base, caches);
        // A folder in the place of the file makes the write fail without touching permissions, so
        // the test also works for a user whom permissions do not stop.
        fs::create_directories(base / folder / "VNTR_LAPSE_20261217093005042_2.JPG");
        const auto failed =
            model.saveProcessedFrame(jpegOf(32, 32), media::Bytes(100, 1), 2, folder, PhotoCodecType::raw, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, app::TimelapseSaveError::writeFailed);
        // The processed file is written first, and its failure ends the save before the RAW file
        // is begun.
        EXPECT_FALSE(fs::exists(base / folder / "VNTR_LAPSE_20261217093005042_2.DNG"));
        EXPECT_EQ(saveErrorLines(), 1u);
    }
    {
        // The RAW file cannot be written: the processed file stays.
        TimelapsePhotoModel model(base, caches);
        fs::create_directories(base / folder / "VNTR_LAPSE_20261217093005042_3.DNG");
        const auto failed =
            model.saveProcessedFrame(jpegOf(32, 32), media::Bytes(100, 1), 3, folder, PhotoCodecType::raw, {});
        ASSERT_FALSE(failed);
        EXPECT_TRUE(fs::exists(base / folder / "VNTR_LAPSE_20261217093005042_3.JPG"));
        // The log is cleared once per test, not per block, so the count adds up: one line from the
        // block above and one from this one.
        EXPECT_EQ(saveErrorLines(), 2u);
    }
    {
        // A base directory whose parent is missing is not made (no intermediate folders).
        TimelapsePhotoModel model(root / "missing" / "Documents", caches);
        const auto failed = model.saveProcessedFrame(jpegOf(32, 32), {}, 1, folder, PhotoCodecType::jpeg, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, app::TimelapseSaveError::noFolder);
        EXPECT_FALSE(fs::exists(root / "missing"));
        // Neither is a folder name that is a path.
        TimelapsePhotoModel here(base, caches);
        // The base folder exists by now, made in the first block, so it is the name that causes
        // the refusal. Followed as a path, it would lead out of the base to the folder checked in
        // the next line.
        EXPECT_FALSE(here.saveProcessedFrame(jpegOf(32, 32), {}, 1, "../escape", PhotoCodecType::jpeg, {}));
        EXPECT_FALSE(fs::exists(root / "escape"));
        // Two lines from the blocks above, one for the missing parent and one for the name that is
        // a path.
        EXPECT_EQ(saveErrorLines(), 4u);
    }
}

TEST_F(TimelapseLibrary, GroupsAreListedNewestFirstWithTheirFramesInOrder)
{
    TimelapsePhotoModel model(base, caches);
    EXPECT_FALSE(model.groups()) << "no base directory yet";
    fs::create_directories(base / "LUTs");
    makeFile(base / "LUTs" / "a.cube");
    // A missing base folder gives no list, while one without time-lapses gives an empty list.
    // Callers can tell the two apart.
    ASSERT_TRUE(model.groups());
    EXPECT_TRUE(model.groups()->empty());

    const fs::path older = base / "timelapse-20261201000000000";
    const fs::path newer = base / "timelapse-20261202000000000";
    // Frames with one time sort by index (10 after 2), then exposure; otherwise by time.
    for (int i : {10, 2, 1})
        makeFile(older / app::frameFileName("20261201000000000", PhotoCodecType::jpeg, i), {1}, 100);
    makeFile(older / "VNTR_LAPSE_20261201000000000_11.JPG", {1}, 200);  // older than the rest
    makeFile(older / "VNTR_LAPSE_20261201000000000_1.DNG", {1}, 100);
    makeFile(older / "notes.txt", {1}, 100);
    // A hidden file stays out of the group although its extension is that of a frame; the expected
    // JPG list below does not have it.
    makeFile(older / ".hidden.JPG", {1}, 100);
    makeFile(newer / "VNTR_LAPSE_20261202000000000_1.HEIC", {1}, 50);
    makeFile(newer / "VNTR_LAPSE_20261202000000000_1.JPG", {1}, 50);
    makeFile(base / "timelapse-file");                      // a file is no group
    fs::create_directories(base / "timelapse-20261203000000000");  // empty: no group
    makeFile(base / "Trip-TimeLapse-x" / "notes.txt");      // a group without frames
    // The folder times are set last, because making a file in a folder renews the folder's own
    // time. Set before the files, these ages would be lost and the order of the groups with them.
    touch(older, 3000);
    touch(newer, 2000);
    touch(base / "Trip-TimeLapse-x", 1000);

    std::promise<std::optional<std::vector<TimelapsePhotoGroup>>> fetched;
    model.fetchGroups([&](auto groups) { fetched.set_value(std::move(groups)); });
    auto future = fetched.get_future();
    // This wait does not run the main queue, unlike the waits for thumbnails. An answer that was
    // posted there would not arrive, and the test would fail after a minute.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto groups = future.get();
    ASSERT_TRUE(groups);
    std::vector<std::string> order;
    for (const auto &g : *groups)
        order.push_back(g.name);
    // The ages are 1000, 2000 and 3000 seconds, newest first. The empty folder of 20261203 is the
    // newest of all and would lead the list if it counted as a group.
    EXPECT_EQ(order, (std::vector<std::string>{"Trip-TimeLapse-x", "timelapse-20261202000000000",
                                               "timelapse-20261201000000000"}));

    const auto &noFrames = (*groups)[0];
    EXPECT_FALSE(noFrames.previewPhotoUrls());
    // The two movie formats are offered even without a single frame; the photo formats depend on
    // the files found.
    EXPECT_EQ(noFrames.availableExportFormats(),
              (std::set<TimelapseExportFormat>{TimelapseExportFormat::h264, TimelapseExportFormat::hevc}));

    const auto &heifAndJpg = (*groups)[1];
    ASSERT_TRUE(heifAndJpg.previewPhotoUrls());
    // With both kinds present, the preview takes the HEIC frames and leaves the JPG out, so no
    // moment appears twice.
    EXPECT_EQ(names(*heifAndJpg.previewPhotoUrls()), std::vector<std::string>{"VNTR_LAPSE_20261202000000000_1.HEIC"});

    const auto &mixed = (*groups)[2];
    EXPECT_FALSE(mixed.isBracketed);
    // Frame 11 is 200 seconds old and the others 100, so time puts it first. The rest tie and go
    // by index as a number: 1, 2, 10, where sorting as text would put 10 before 2.
    EXPECT_EQ(names(mixed.photoUrls(TimelapseExportFormat::jpg)),
              (std::vector<std::string>{"VNTR_LAPSE_20261201000000000_11.JPG", "VNTR_LAPSE_20261201000000000_1.JPG",
                                        "VNTR_LAPSE_20261201000000000_2.JPG", "VNTR_LAPSE_20261201000000000_10.JPG"}));
    // Four JPG frames and one DNG. The DNG comes last although its time and index equal those of a
    // JPG.
    EXPECT_EQ(mixed.photoUrls(TimelapseExportFormat::rawJpg).size(), 5u);
    EXPECT_EQ(mixed.photoUrls(TimelapseExportFormat::rawJpg).back().extension(), ".DNG");
    EXPECT_TRUE(mixed.photoUrls(TimelapseExportFormat::tiff).empty());
    EXPECT_EQ(mixed.availableExportFormats(),
              (std::set<TimelapseExportFormat>{TimelapseExportFormat::h264, TimelapseExportFormat::hevc,
                                               TimelapseExportFormat::jpg, TimelapseExportFormat::raw,
                                               TimelapseExportFormat::rawJpg}));

    // Writing into the older group brings it to the front.
    ASSERT_TRUE(model.saveProcessedFrame(jpegOf(16, 16), {}, 12, older.filename().string(), PhotoCodecType::jpeg, {}));
    // The new file renews the time of its folder, and that time is what the groups are sorted by.
    // The group moves from 3000 seconds old to the newest.
    EXPECT_EQ(model.groups()->front().name, "timelapse-20261201000000000");
}

TEST_F(TimelapseLibrary, BracketedGroupsStandForThemselvesByTheirSecondExposure)
{
    // A group is bracketed as soon as its frames carry an exposure number, even a single one. Its
    // preview keeps the frames with number 2, one for each index; if there are none, it falls back
    // to all frames instead of showing nothing.
    struct Case {
        const char *name;
        std::vector<std::string> files;
        bool bracketed;
        std::vector<std::string> preview;
    } cases[] = {
        {"three exposures", {"VNTR_LAPSE_1_1_EV-1.JPG", "VNTR_LAPSE_1_1_EV-2.JPG", "VNTR_LAPSE_1_1_EV-3.JPG",
                             "VNTR_LAPSE_1_2_EV-1.JPG", "VNTR_LAPSE_1_2_EV-2.JPG", "VNTR_LAPSE_1_2_EV-3.JPG"},
         true, {"VNTR_LAPSE_1_1_EV-2.JPG", "VNTR_LAPSE_1_2_EV-2.JPG"}},
        {"no second exposure", {"VNTR_LAPSE_1_1_EV-1.JPG", "VNTR_LAPSE_1_1_EV-3.JPG"}, true,
         {"VNTR_LAPSE_1_1_EV-1.JPG", "VNTR_LAPSE_1_1_EV-3.JPG"}},
        {"one exposure alone", {"VNTR_LAPSE_1_1_EV-1.JPG"}, true, {"VNTR_LAPSE_1_1_EV-1.JPG"}},
        {"single exposures", {"VNTR_LAPSE_1_1.JPG", "VNTR_LAPSE_1_2.JPG"}, false,
         {"VNTR_LAPSE_1_1.JPG", "VNTR_LAPSE_1_2.JPG"}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The letters EV in the folder's path make nothing bracketed.
        const fs::path folder = root / "EVENTS" / ("timelapse-EV" + std::to_string(++n));
        for (const auto &f : c.files)
            makeFile(folder / f, {1}, 10);
        // A group can be made straight from a folder, without a model and without a cache folder.
        const auto group = TimelapsePhotoGroup::make(folder, std::nullopt);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->isBracketed, c.bracketed);
        ASSERT_TRUE(group->previewPhotoUrls());
        EXPECT_EQ(names(*group->previewPhotoUrls()), c.preview);
    }
    makeFile(root / "png" / "timelapse-1" / "a.png");
    const auto pngOnly = TimelapsePhotoGroup::make(root / "png" / "timelapse-1", std::nullopt);
    ASSERT_TRUE(pngOnly);
    // A folder with files but no frames still makes a group; only its preview is missing.
    EXPECT_FALSE(pngOnly->previewPhotoUrls());
}

// Notes its id in a list shared by all observers, so one comparison shows how often each was told
// and in which order. The list is held by plain pointer and has to outlive the observer.
struct Observer : app::TimelapsePhotoModelDelegate {
    std::vector<int> *calls;
    int id;
    Observer(std::vector<int> *c, int i) : calls(c), id(i) {}
    void timelapseGroupsDidChange() override { calls->push_back(id); }
};

TEST_F(TimelapseLibrary, DeletingRemovesOnlyFramesOfAGroupNamedByTheCaptureMode)
{
    TimelapsePhotoModel model(base, caches);
    std::vector<int> calls;
    auto first = std::make_shared<Observer>(&calls, 1), second = std::make_shared<Observer>(&calls, 2);
    model.addObserver(first);
    model.addObserver(second);

    const std::string name = "timelapse-20261217093005042";
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(model.saveProcessedFrame(jpegOf(16, 16), {}, i, name, PhotoCodecType::jpeg, {}));
    // The thumbnail of frame 1 must be on file before the group is deleted. Still under way, it
    // could be written after the deletion and leave a cache file behind.
    TimelapsePhotoModel::waitForThumbnailWork();
    makeFile(app::previewMovieURL(caches, name));
    makeFile(app::previewMovieURL(caches, "timelapse-20261217093005043"));
    auto group = TimelapsePhotoGroup::make(base / name, caches);
    ASSERT_TRUE(group);
    ASSERT_TRUE(fs::exists(app::thumbnailCacheURL(caches, name)));
    EXPECT_TRUE(model.deleteGroup(*group));
    EXPECT_FALSE(fs::exists(base / name));
    // The folder is gone, so a second deletion reports false. It also tells no observer, as the
    // next line shows.
    EXPECT_FALSE(model.deleteGroup(*group));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // The group's caches go with it, another group's stay.
    EXPECT_FALSE(fs::exists(app::thumbnailCacheURL(caches, name)));
    EXPECT_FALSE(fs::exists(app::previewMovieURL(caches, name)));
    EXPECT_TRUE(fs::exists(app::previewMovieURL(caches, "timelapse-20261217093005043")));

    // A foreign file keeps its folder; the frames go.
    makeFile(base / name / "VNTR_LAPSE_20261217093005042_1.JPG");
    makeFile(base / name / "VNTR_LAPSE_20261217093005042_1.DNG");
    makeFile(base / name / "my notes.txt");
    makeFile(base / name / "clip.mov");
    group = TimelapsePhotoGroup::make(base / name, caches);
    ASSERT_TRUE(group);
    // The answer is true although the folder stays: success means that the frames are gone, not
    // that the folder is.
    EXPECT_TRUE(model.deleteGroup(*group));
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(base / name))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"my notes.txt", "clip.mov"}));

    // Folders the capture mode did not name, or outside the library, are refused.
    for (const fs::path &folder : {base / "my-timelapse-trip", base / "Timelapse-20261217093005042",
                                  root / "elsewhere" / "timelapse-20261217093005042"}) {
        // Each folder fails for a reason of its own: a name without the 17 digits, a capital T,
        // and a correct name outside the base folder.
        makeFile(folder / "VNTR_LAPSE_1_1.JPG");
        const auto foreign = TimelapsePhotoGroup::make(folder, caches);
        ASSERT_TRUE(foreign);
        EXPECT_FALSE(model.deleteGroup(*foreign)) << folder;
        EXPECT_TRUE(fs::exists(folder / "VNTR_LAPSE_1_1.JPG"));
    }
    // Two deletions succeeded and told both observers each time; the three refusals added nothing.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(TimelapseLibrary, ThumbnailsComeFromTheCacheOrFromTheFirstPreviewFrame)
{
    TimelapsePhotoModel model(base, caches);
    const std::string name = "timelapse-20261217093005042";
    ASSERT_TRUE(model.saveProcessedFrame(jpegOf(400, 200, 250), {}, 1, name, PhotoCodecType::jpeg, {}));
    TimelapsePhotoModel::waitForThumbnailWork();
    const auto group = TimelapsePhotoGroup::make(base / name, caches);
    ASSERT_TRUE(group);

    // Cached at capture: the same 200 x 200 square whatever size is asked.
    std::shared_ptr<media::PixelBuffer> got;
    bool answered = false;
    model.loadThumbnail(*group, 50, [&](auto picture) {
        got = picture;
        answered = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, std::chrono::seconds(60)));
    ASSERT_TRUE(got);
    // The size asked for was 50, but a cached picture is answered as it is. Its side of 200 is the
    // shorter side of the 400 x 200 frame.
    EXPECT_EQ(got->width(), 200);
    EXPECT_EQ(got->height(), 200);
    // Its red is the frame's (250 of 255, within JPEG's loss).
    EXPECT_NEAR(got->row(0, 100)[100 * 4 + 2], 250, 6);

    // Without the cache: made again from the frame at the size asked, and cached.
    fs::remove(app::thumbnailCacheURL(caches, name));
    // Flag and picture are both reset, or the next wait would end at once with the answer of the
    // first load.
    answered = false;
    got.reset();
    model.loadThumbnail(*group, 64, [&](auto picture) {
        got = picture;
        answered = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, std::chrono::seconds(60)));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width(), 64);
    EXPECT_EQ(got->height(), 64);
    EXPECT_TRUE(fs::exists(app::thumbnailCacheURL(caches, name)));

    // A frame that is no picture: no answer at all.
    makeFile(base / "timelapse-20261217093005043" / "VNTR_LAPSE_20261217093005043_1.JPG", {0, 1, 2});
    // Making a group looks at names only, so three bytes that are no picture pass here and fail
    // later, when the thumbnail is made.
    const auto broken = TimelapsePhotoGroup::make(base / "timelapse-20261217093005043", caches);
    ASSERT_TRUE(broken);
    answered = false;
    model.loadThumbnail(*broken, 64, [&](auto) { answered = true; });
    // To prove that no answer comes, the work has to end first and the queue has to be emptied
    // after it. The other way round, an answer posted late would be missed.
    TimelapsePhotoModel::waitForThumbnailWork();
    MainQueue::drain();
    EXPECT_FALSE(answered);
}

// A frame of a run held in portrait is stored turned (EXIF orientation 6, set here by
// exiftool): its group's thumbnail is the centre of the picture as shown, upright,
// both the one cached at capture and one made again without the cache.
TEST_F(TimelapseLibrary, ThumbnailsOfTurnedFramesAreUpright)
{
    // Wider than high, so turning changes its shape: it is shown as 200 x 400, and the centre
    // square has blue on its left half and red on its right. Left unturned, it would be red above
    // and blue below, with no difference between left and right.
    auto buffer = media::PixelBuffer::make(400, 200, media::pixel_format::bgra32);
    // Stored: the top half red, the bottom half blue; shown turned a quarter clockwise,
    // the stored top is the right side.
    still_test::fill(*buffer, [](int, int y) { return y < 100 ? still_test::Rgb{0.9, 0.1, 0.1} : still_test::Rgb{0.1, 0.1, 0.9}; });
    const auto file = root / "turned.JPG";
    {
        const auto jpeg = media::encodeJPEG(*buffer, {});
        ASSERT_TRUE(jpeg);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(jpeg->data()), std::streamsize(jpeg->size()));
    }
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -n -Orientation=6 '" + file.string() + "'").c_str()), 0);
    // Read back from the file, because exiftool changed it there; the bytes encoded above lack the
    // orientation.
    const auto turned = app::readWholeFile(file);
    ASSERT_TRUE(turned);
    TimelapsePhotoModel model(base, caches);
    const std::string name = "timelapse-20261217093005044";
    ASSERT_TRUE(model.saveProcessedFrame(*turned, {}, 1, name, PhotoCodecType::jpeg, {}));
    TimelapsePhotoModel::waitForThumbnailWork();
    const auto group = TimelapsePhotoGroup::make(base / name, caches);
    ASSERT_TRUE(group);
    // The cached pass has to come first, since the other one removes the cache file and has the
    // thumbnail made again.
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached at capture" : "made again");
        if (!cached)
            fs::remove(app::thumbnailCacheURL(caches, name));
        const auto got = loadedThumbnail(model, *group, 64);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->width(), got->height());
        // The side is taken from the picture, because the cached one keeps its own size whatever
        // was asked for.
        const int side = got->width(), mid = side / 2;
        // Samples an eighth of the width in from each edge, away from the border between the
        // colours. With a side of 64 these are columns 8 and 55 of row 32. A pixel has four bytes,
        // blue first and red third, hence the indexes 0 and 2.
        const std::uint8_t *left = got->row(0, mid) + std::size_t(side / 8) * 4;
        const std::uint8_t *right = got->row(0, mid) + std::size_t(side - 1 - side / 8) * 4;
        // A share of 0.9 is about 230 of 255 and 0.1 about 26, so the limits of 180 and 80 leave
        // room for JPEG's loss.
        EXPECT_GT(left[0], 180) << "blue on the left";
        EXPECT_LT(left[2], 80);
        EXPECT_GT(right[2], 180) << "red on the right";
        EXPECT_LT(right[0], 80);
    }
}

// A time-lapse killed while it writes keeps every frame it wrote, each whole, and
// its group stays listable.
TEST_F(TimelapseLibrary, AKilledTimeLapseKeepsEveryWholeFrame)
{
    const std::string name = "timelapse-20261217093005042";
    // Four MiB make each write long enough that the kill is likely to fall into the middle of one.
    media::Bytes frame(4 << 20);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i * 31);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child saves without end and never gets back to the test runner; only the signal stops
    // it. It starts at index 2 because frame 1 would set off a thumbnail, and these bytes are no
    // picture.
    if (child == 0) {
        TimelapsePhotoModel model(base, std::nullopt);
        for (std::int64_t i = 2;; ++i)
            (void)model.saveProcessedFrame(frame, std::nullopt, i, name, PhotoCodecType::jpeg, {});
    }
    // Wait (bounded) for a few frames, then kill it mid-stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Counts only names that begin as a frame's does, so a file still being written under a hidden
    // name is left out. While the folder does not exist yet, the error ends the loop at once and
    // the count is 0.
    auto frames = [&] {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(base / name, ec), end; !ec && it != end; it.increment(ec))
            n += it->path().filename().string().starts_with("VNTR_") ? 1 : 0;
        return n;
    };
    while (frames() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // SIGKILL cannot be caught, so the child gets no chance to finish a frame or tidy up.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child makes sure that it is gone before its files are counted and measured.
    waitpid(child, &status, 0);
    ASSERT_GE(frames(), 5u);

    TimelapsePhotoModel model(base, caches);
    const auto groups = model.groups();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    const auto listed = groups->front().photoUrls(TimelapseExportFormat::jpg);
    EXPECT_GE(listed.size(), 5u);
    // A frame cut short would be smaller than the 4 MiB passed in, so the size alone shows whether
    // it is whole.
    for (const auto &file : listed)
        EXPECT_EQ(fs::file_size(file), frame.size()) << file;
    // Whatever was half written is hidden, and deleting the group removes it too.
    EXPECT_TRUE(model.deleteGroup(groups->front()));
    // A folder goes only when nothing is left in it, as the foreign files in the deletion test
    // show. Its absence thus proves that the half-written file was removed as well.
    EXPECT_FALSE(fs::exists(base / name));
}

}  // namespace
