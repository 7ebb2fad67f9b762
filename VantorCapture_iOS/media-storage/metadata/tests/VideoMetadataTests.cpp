// The video reader against ffprobe: movies made by ffmpeg with QuickTime metadata items.
#include <App/Formatters/Formatters.h>
#include <App/Metadata/AssetMetadata.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;
using photos_test::quoted;
using photos_test::run;

// The folder name is the same for both movie cases.
struct MovieFolder : photos_test::ScratchFolder {
    MovieFolder() : ScratchFolder("video-metadata") {}
};

// A movie of 192 x 108 coded pictures; `rotation` (degrees) is its track's turn as
// shown, written by exiftool into the track matrix.
fs::path makeMovie(const fs::path &folder, const std::string &name, const std::string &codec, const std::string &rate,
                   double seconds, const std::string &metadata, int rotation = 0)
{
    const auto file = folder / name;
    // `codec` and `metadata` go in unquoted on purpose, since each holds several ffmpeg arguments
    // that the shell has to split; the file path is one argument and is quoted. Without
    // `use_metadata_tags` the mov muxer would drop the com.apple.quicktime keys, and the model,
    // location and date checks would have nothing to read.
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc=size=192x108:rate={} -t {} {} -movflags use_metadata_tags {} -y {}",
                    rate, seconds, codec, metadata, quoted(file)));
    // Rotation 0 skips exiftool and leaves the track matrix as ffmpeg wrote it.
    // `-overwrite_original` keeps exiftool from leaving a backup copy beside the movie.
    if (rotation)
        run(fmt::format("exiftool -q -overwrite_original -Rotation={} {}", rotation, quoted(file)));
    return file;
}

// Each row becomes a movie that is read twice, by ffprobe and by the reader. Size, frame rate,
// duration, file size and camera are expected as ffprobe reports them; codec, location and date
// come from the row.
TEST(VideoMetadataReader, EqualsWhatFfprobeReads)
{
    MovieFolder folder;
    // An empty `videoCodec` or `location` is itself an expectation: the reader must return none,
    // as for the ProRes 4444 row, whose codec has no value here.
    struct Row {
        const char *name;
        std::string codec, rate;
        double seconds;
        std::string metadata;
        std::optional<VideoCodec> videoCodec;
        std::optional<Coordinate> location;
        int rotation = 0;
        bool dated = false;  // 2026-01-02 01:04:05 UTC
    };
    // The first row's date, 03:04:05 at +02:00, is 01:04:05 UTC. Its location string carries a
    // third number, +035.000, which the expected coordinate leaves out.
    const Row rows[] = {
        {"hevc.mov", "-c:v libx265 -x265-params log-level=none -tag:v hvc1", "30000/1001", 1.5,
         "-metadata com.apple.quicktime.model=Phone -metadata com.apple.quicktime.location.ISO6709=+48.8577+002.2950+035.000/ "
         "-metadata com.apple.quicktime.creationdate=2026-01-02T03:04:05+02:00",
         VideoCodec::hevc, Coordinate{48.8577, 2.295}, 0, true},
        // Held upright: coded on its side, shown 108 x 192. Its key as older builds
        // of the recorder spelled it.
        {"portrait.mov", "-c:v libx264 -tag:v avc1", "30", 1,
         "-metadata com.apple.quicktime.creationDate=2026-01-02T03:04:05+02:00", VideoCodec::h264, std::nullopt, 90, true},
        {"upside-down.mov", "-c:v libx264 -tag:v avc1", "30", 1, "", VideoCodec::h264, std::nullopt, 180},
        {"h264.mov", "-c:v libx264 -tag:v avc1", "25", 2,
         "-metadata com.apple.quicktime.location.ISO6709=+48.8577+002.2950/", VideoCodec::h264, Coordinate{48.8577, 2.295}},
        {"prores.mov", "-c:v prores_ks -profile:v 2", "24", 1, "", VideoCodec::proRes422, std::nullopt},
        {"prores4444.mov", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", "24", 1, "", std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        const auto file = makeMovie(folder.root, row.name, row.codec, row.rate, row.seconds, row.metadata, row.rotation);
        // With exceptions turned off, output that is not JSON gives a discarded value. `contains`
        // is false for it, so the assertion below fails with the row's name before
        // `probe["streams"]` is indexed.
        auto probe = nlohmann::json::parse(
            run(fmt::format("ffprobe -v error -select_streams v:0 -show_streams -show_format -of json {}", quoted(file))), nullptr,
            false);
        ASSERT_TRUE(probe.contains("streams") && !probe["streams"].empty()) << row.name;
        const auto &stream = probe["streams"][0];
        auto model = AssetMetadata::makeVideoMetadata(file);
        ASSERT_TRUE(model) << row.name;
        SCOPED_TRACE(row.name);
        // ffprobe's width and height are the coded ones, the model's are as shown. A turn of 90
        // leaves 90 % 180 = 90, so the sides swap and 192 x 108 is expected as "108 X 192"; a turn
        // of 180 leaves 0 and keeps them.
        const bool sideways = row.rotation % 180 != 0;
        const int width = stream[sideways ? "height" : "width"], height = stream[sideways ? "width" : "height"];
        EXPECT_EQ(model->dimension, fmt::format("{} X {}", width, height));
        EXPECT_EQ(model->width, std::to_string(width));
        EXPECT_EQ(model->height, std::to_string(height));
        EXPECT_EQ(model->pixelWidth, width);
        // The rate is a fraction: "30000/1001" is 29.97 and is expected as "30 FPS". `den` starts
        // at 1, so a rate without a slash would still divide.
        int num = 0, den = 1;
        std::sscanf(stream["avg_frame_rate"].get<std::string>().c_str(), "%d/%d", &num, &den);
        EXPECT_EQ(model->frameRate, fmt::format("{:.0f} FPS", double(num) / den));
        EXPECT_EQ(model->videoCodec, row.videoCodec) << stream["codec_tag_string"];
        // The comparison works both ways: an hvc1 track must be named HEVC, and a track with
        // another tag must not be. The guard keeps the empty codec from being dereferenced.
        if (row.videoCodec) {
            EXPECT_EQ(displayName(*row.videoCodec) == "HEVC", stream["codec_tag_string"] == "hvc1");
        }
        // ffprobe gives the format's duration and size as JSON strings, so both are converted
        // before comparing.
        EXPECT_EQ(model->duration, VideoTimeFormatter().string(std::stod(probe["format"]["duration"].get<std::string>())));
        EXPECT_EQ(model->fileSize, std::stoll(probe["format"]["size"].get<std::string>()));
        EXPECT_EQ(model->fileName, row.name);
        EXPECT_EQ(model->location, row.location);
        // A movie without tags gets an empty object, so the lookup below finds no model and
        // expects no camera.
        const auto tags = probe["format"].value("tags", nlohmann::json::object());
        EXPECT_EQ(model->camera, tags.contains("com.apple.quicktime.model")
                                     ? std::optional(tags["com.apple.quicktime.model"].get<std::string>()) : std::nullopt);
        // Rows without a date key must give no date, so a reader falling back to the file's own
        // time would fail here.
        if (row.dated)
            EXPECT_EQ(model->date, MetadataDate(std::chrono::seconds(1767315845)));  // 2026-01-02 01:04:05 UTC
        else
            EXPECT_FALSE(model->date);
        EXPECT_EQ(model->type, photos::MediaType::video);
    }
}

// Three bytes are too few for even one box header, which takes eight. Both this file and a missing
// one must give an empty result.
TEST(VideoMetadataReader, NotAMovie)
{
    MovieFolder folder;
    photos_test::writeFile(folder.root / "x.mov", {1, 2, 3});
    EXPECT_FALSE(AssetMetadata::makeVideoMetadata(folder.root / "x.mov"));
    EXPECT_FALSE(AssetMetadata::makeVideoMetadata(folder.root / "missing.mov"));
}

// The retrieval answers off the main thread; the hand-over answers on it, after the
// work already queued there.
TEST(AssetMetadataRetrieval, AnswersOnTheMainQueueAfterItsWork)
{
    using platform::dispatch::MainQueue;
    photos::TemporaryLibrary library;
    const auto in = library.root() / "in";
    fs::create_directories(in);
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -y {}", quoted(in / "a.jpg")));
    std::string id;
    ASSERT_TRUE(library->performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(photos::ResourceType::photo, in / "a.jpg", moved);
        // The identifier is taken from the placeholder inside the change and used to fetch the
        // asset once the change is done.
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    auto assets = library->fetchAssets(std::vector<std::string>{id});
    ASSERT_TRUE(assets && assets->count() == 1);

    std::vector<std::string> order;
    // Written on the reader's thread, hence atomic. The start value -1 tells "never called" from
    // 0, called off the main thread, and 1, called on it.
    std::atomic<int> readerOnMain{-1};
    std::optional<MetadataModel> got;
    bool answered = false;
    AssetMetadata::retrieveMetadata(library.library(), assets->objects[0], [&](std::optional<MetadataModel> model) {
        readerOnMain = MainQueue::isMainThread();
        // Queued before the hand-over, so it has to run first. A hand-over that called back at
        // once or jumped the queue would change the order checked below.
        platform::dispatch::Queue::main()->async([&] { order.push_back("queued before"); });
        AssetMetadata::deliverOnMain(std::move(model), [&](std::optional<MetadataModel> m) {
            EXPECT_TRUE(MainQueue::isMainThread());
            order.push_back("model");
            got = std::move(m);
            // Set last, so that `order` and `got` are complete when the wait sees it.
            answered = true;
        });
    });
    // The main queue has to be run here, or the blocks queued on it would not get their turn while
    // the test waits.
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, std::chrono::seconds(20)));
    EXPECT_EQ(readerOnMain, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"queued before", "model"}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->primaryFormat, FileFormat::jpg);

    // Audio and typeless assets: none, without the library.
    for (auto type : {photos::MediaType::audio, photos::MediaType::unknown}) {
        // Becomes true only for an empty answer; a delivered model leaves it false, and the wait
        // below fails after 20 seconds.
        bool none = false;
        photos::Asset other{"X", type, {}, false};
        AssetMetadata::retrieveMetadata(nullptr, other, [&](std::optional<MetadataModel> m) {
            AssetMetadata::deliverOnMain(std::move(m), [&](std::optional<MetadataModel> m2) { none = !m2; });
        });
        ASSERT_TRUE(MainQueue::runUntil([&] { return none; }, std::chrono::seconds(20)));
    }
}

}  // namespace
