/*
 * Checks the export rules as plain functions first, then drives the presenter over real files in a
 * temporary folder. A test writes frame files, a group is read from that folder, and a presenter
 * made from the group reports to a delegate that records what it hears. Frames must be on disk
 * before the group is read, and the main queue has to be run or drained before the recorded
 * results are looked at. Finished movies are measured with ffprobe and albums with sqlite3, so
 * both tools must be installed. Some tests change the clock or the process's limits and put them
 * back before they end.
 */
#include <App/TimelapseExport/TimelapseExportOptions.h>
#include <App/TimelapseExport/TimelapseExportPresenter.h>

#include <App/MediaStorage/CameraRollData.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>
#include <Platform/Dispatch/Clock.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>
#include <Platform/Photos/Photos.h>

#include "StillTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using app::TimelapseExportFormat;
using app::TimelapseExportFPS;
using app::TimelapseExportPresenter;
using app::TimelapsePhotoGroup;
using app::VideoBitrate;
using camera::PhotoCodecType;
using platform::dispatch::MainQueue;
using still_test::quoted;
using still_test::run;

// Part of the folder name, of each frame's file name and of the exported movie's name; the cached
// preview movie is looked up by the folder name too.
constexpr const char *kId = "20261217093005042";

// Makes missing parent folders first, so the first frame written also creates the timelapse
// folder, which SetUp only names. An existing file is replaced, not appended to.
void writeFile(const fs::path &path, const media::Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// Calls color once for each pixel position through the fill helper and encodes at a fixed quality
// of 0.9. The result is dereferenced without a check, so sizes and colours have to be ones the
// encoder accepts.
media::Bytes jpegOf(int width, int height, const std::function<still_test::Rgb(int, int)> &color)
{
    auto buffer = media::PixelBuffer::make(width, height, media::pixel_format::bgra32);
    still_test::fill(*buffer, color);
    media::EncodeOptions options;
    options.quality = 0.9;
    return *media::encodeJPEG(*buffer, options);
}

// Frames no encoder makes small: fresh noise in every frame.
media::Bytes noiseJpeg(int width, int height, std::uint32_t seed)
{
    return jpegOf(width, height, [&](int, int) {
        // The seed is this function's own copy, captured by reference, so it carries on from pixel
        // to pixel, and the same starting seed gives the same picture. Unsigned arithmetic wraps
        // at 32 bits by definition. The lowest eight bits of such a sequence repeat within 256
        // steps, so the colours come from the upper 24.
        seed = seed * 1664525u + 1013904223u;
        return still_test::Rgb{double(seed >> 24) / 255.0, double((seed >> 16) & 255) / 255.0,
                               double((seed >> 8) & 255) / 255.0};
    });
}

// Holds the paths and writes the frames; the tests that run a whole export extend it with a
// library and a recording delegate.
class TimelapseExport : public ::testing::Test {
protected:
    // Creates the caches folder only. The timelapse folder comes into being with the first frame,
    // so group() must not be called before that.
    void SetUp() override
    {
        root = still_test::makeTempDir("timelapse-export");
        caches = root / "Caches";
        folder = root / "Documents" / (std::string("timelapse-") + kId);
        fs::create_directories(caches);
    }
    void TearDown() override
    {
        // Blocks left in the queue run now, while the files they may touch are still there.
        MainQueue::drain();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // `count` frames of `codec`, each file `bytes` long (the library reads names, not pixels).
    void placeholderFrames(PhotoCodecType codec, int count, std::size_t bytes)
    {
        // Frame numbers start at 1. Calling this again with another codec adds files beside the
        // first set, which is how a group with both RAW and JPEG is made.
        for (int i = 1; i <= count; ++i)
            writeFile(folder / app::frameFileName(kId, codec, i), media::Bytes(bytes, 0));
    }
    // Reads the folder anew on each call, so frames written since the last call are seen; a group
    // taken earlier should not be expected to change.
    TimelapsePhotoGroup group() const { return *TimelapsePhotoGroup::make(folder, caches); }

    fs::path root, caches, folder;
};

TEST(TimelapseExportChoices, LabelsValuesAndDefaults)
{
    // Label and value are joined in one string, so a single comparison covers both, and the order
    // in which the choices are offered as well.
    std::vector<std::string> fps;
    for (auto f : app::kTimelapseExportFPSAllCases)
        fps.push_back(fmt::format("{}={}", app::label(f), app::framesPerSecond(f)));
    EXPECT_EQ(fps, (std::vector<std::string>{"24=24", "25=25", "30=30", "60=60"}));
    std::vector<std::string> resolutions;
    for (const auto &r : app::timelapseExportResolutions())
        resolutions.push_back(fmt::format("{}={}x{}", app::label(r), r.dimensions.width, r.dimensions.height));
    // 0 x 0 is no real size: it marks MAX, for which exportVideoSize returns the frames' own size.
    EXPECT_EQ(resolutions, (std::vector<std::string>{"720P=1280x720", "1080P=1920x1080", "4K=3840x2160", "MAX=0x0"}));
    std::vector<std::string> qualities;
    for (auto q : app::kVideoBitrateAllCases)
        qualities.push_back(fmt::format("{}={}", app::label(q), app::exportBitRate(q)));
    // Values are bits per second. The enum names and the labels do not line up: suggested is shown
    // as Standard, high as Medium and extreme as High.
    EXPECT_EQ(qualities, (std::vector<std::string>{"Standard=40000000", "Medium=60000000", "High=100000000"}));

    const auto withHEVC = app::TimelapseExportChoice::defaults(true);
    EXPECT_EQ(withHEVC.format, TimelapseExportFormat::hevc);
    // The default resolution is MAX. Support for HEVC changes only the default format.
    EXPECT_EQ(withHEVC.resolution, camera::Resolution(0, 0));
    EXPECT_EQ(withHEVC.quality, VideoBitrate::suggested);
    EXPECT_EQ(withHEVC.fps, TimelapseExportFPS::thirty);
    EXPECT_EQ(app::TimelapseExportChoice::defaults(false).format, TimelapseExportFormat::h264);
}

TEST_F(TimelapseExport, OfferedFormatsFollowTheFramesAndTheEncoder)
{
    auto labels = [](const std::vector<TimelapseExportFormat> &formats) {
        std::vector<std::string> out;
        for (auto f : formats)
            out.push_back(app::label(f));
        return out;
    };
    // The files hold ten zero bytes each, so the formats on offer follow from the file names
    // alone.
    placeholderFrames(PhotoCodecType::raw, 3, 10);
    EXPECT_EQ(labels(app::offeredExportFormats(group(), true)), (std::vector<std::string>{"H264", "HEVC", "RAW"}));
    // With JPEG files beside the RAW ones, both JPG and RAW+JPG appear. Lack of an HEVC encoder
    // takes away only HEVC.
    placeholderFrames(PhotoCodecType::jpeg, 3, 10);
    EXPECT_EQ(labels(app::offeredExportFormats(group(), true)),
              (std::vector<std::string>{"H264", "HEVC", "RAW", "JPG", "RAW+JPG"}));
    EXPECT_EQ(labels(app::offeredExportFormats(group(), false)),
              (std::vector<std::string>{"H264", "RAW", "JPG", "RAW+JPG"}));
}

TEST_F(TimelapseExport, EstimatesAndSummaries)
{
    // 300 JPEG frames of 2,000 bytes and 300 DNG frames of 1,500 bytes.
    placeholderFrames(PhotoCodecType::jpeg, 300, 2000);
    placeholderFrames(PhotoCodecType::raw, 300, 1500);
    // A movie's duration is frames over frame rate, and its size is duration times bit rate over
    // 8: 300 / 30 = 10 s at 40 Mb/s is 400 Mb, or 50 MB; 300 / 60 = 5 s at 100 Mb/s is 62.5 MB;
    // 300 / 25 = 12 s at 60 Mb/s is 90 MB. The group holds 600 files but counts as 300 frames.
    // Still formats add up file sizes and drop the fraction, so 600,000 bytes show as 0 MB and not
    // as 1.
    struct Case {
        TimelapseExportFormat format;
        TimelapseExportFPS fps;
        VideoBitrate quality;
        std::array<std::string, 3> summary;
    } cases[] = {
        {TimelapseExportFormat::hevc, TimelapseExportFPS::thirty, VideoBitrate::suggested,
         {"ESTIMATED SIZE: 50.0 MB", "BITRATE: 40.0 Mbps", "VIDEO DURATION: 10.0 sec"}},
        {TimelapseExportFormat::h264, TimelapseExportFPS::sixty, VideoBitrate::extreme,
         {"ESTIMATED SIZE: 62.5 MB", "BITRATE: 100.0 Mbps", "VIDEO DURATION: 5.0 sec"}},
        {TimelapseExportFormat::h264, TimelapseExportFPS::twentyFive, VideoBitrate::high,
         {"ESTIMATED SIZE: 90.0 MB", "BITRATE: 60.0 Mbps", "VIDEO DURATION: 12.0 sec"}},
        // 600,000 bytes and 450,000 bytes: below a megabyte each, 1,050,000 together.
        {TimelapseExportFormat::jpg, TimelapseExportFPS::thirty, VideoBitrate::suggested, {"TOTAL SIZE: 0 MB", "", ""}},
        {TimelapseExportFormat::raw, TimelapseExportFPS::thirty, VideoBitrate::suggested, {"TOTAL SIZE: 0 MB", "", ""}},
        {TimelapseExportFormat::rawJpg, TimelapseExportFPS::thirty, VideoBitrate::suggested,
         {"TOTAL SIZE: 1 MB", "", ""}},
    };
    const auto g = group();
    for (const auto &c : cases) {
        app::TimelapseExportChoice choice;
        choice.format = c.format;
        choice.fps = c.fps;
        choice.quality = c.quality;
        EXPECT_EQ(app::exportSummary(app::estimateExport(g, choice)), c.summary) << app::label(c.format);
    }
    // The space an export needs: at least 2 GiB, else 1.25 times the whole megabytes.
    EXPECT_EQ(app::exportSpaceNeeded({62.5, 5.0, 100.0}), 2'147'483'648);
    // The fraction is dropped before multiplying: 4000 MB x 1.25 is 5,000,000,000 bytes, where
    // 4000.9 would give 5,001,125,000.
    EXPECT_EQ(app::exportSpaceNeeded({4000.9, 5.0, 100.0}), 5'000'000'000);
}

TEST(TimelapseExportPlayback, RatesAndMovieSizes)
{
    // A table and not a division by 30: 25 fps plays at 0.8, the same as 24, and 50, which is not
    // among the choices, plays at normal speed.
    struct {
        float fps, rate;
    } rates[] = {{24, 0.8f}, {25, 0.8f}, {30, 1.0f}, {60, 2.0f}, {50, 1.0f}};
    for (auto r : rates)
        EXPECT_FLOAT_EQ(TimelapseExportPresenter::playbackRate(r.fps), r.rate) << r.fps;
    // The chosen size is used as it is, even when the frames are smaller or of another shape: 640
    // x 480 frames still make a 1280 x 720 movie. Frames taller than wide swap its width and
    // height.
    struct {
        camera::Resolution resolution;
        int w, h;
        app::VideoSize out;
    } sizes[] = {
        {{1920, 1080}, 4032, 3024, {1920, 1080}},
        {{1920, 1080}, 3024, 4032, {1080, 1920}},  // portrait frames, portrait movie
        {{1280, 720}, 640, 480, {1280, 720}},
        {{0, 0}, 4032, 3024, {4032, 3024}},        // MAX: the frames' own size
    };
    for (const auto &s : sizes)
        EXPECT_EQ(TimelapseExportPresenter::exportVideoSize(s.resolution, s.w, s.h), s.out)
            << s.resolution.dimensions.width << " " << s.w << "x" << s.h;
}

// A picture source of a fixed length for the player.
struct TenSecondSource final : platform::player::PlayerSource {
    // Ten seconds match 300 frames at 30 fps, so time and frame number can be worked out from each
    // other.
    platform::player::Time duration() const override { return platform::player::Time::make(10, 1); }
    platform::player::Image frameAt(const platform::player::Time &) override
    {
        return media::PixelBuffer::make(16, 16, media::pixel_format::bgra32);
    }
};

// Counts how often a player is attached and keeps each reported position as seconds, frame and
// frame count.
struct PlaybackScreen : app::TimelapsePreviewDelegate {
    int attached = 0;
    std::vector<std::array<int, 3>> positions;
    void attachPlayer(const std::shared_ptr<platform::player::Player> &) override { ++attached; }
    void updatePlaybackPosition(int seconds, int frame, int count) override
    {
        positions.push_back({seconds, frame, count});
    }
};

// A cached, non-empty preview movie plays at once (no writer), and the periodic
// observer reports whole seconds and the frame under the time; rates follow the
// chosen frame rate.
TEST_F(TimelapseExport, ACachedPreviewPlaysAtOnceAndReportsItsPosition)
{
    // Time stands still until advance() is called, so the reported position is exact and the test
    // needs no real waiting. It is installed before the presenter is made.
    auto clock = std::make_shared<platform::dispatch::ManualClock>();
    platform::dispatch::setClock(clock);
    placeholderFrames(PhotoCodecType::jpeg, 300, 10);
    // One hundred bytes that are no movie: enough to count as a cached file, because movieSource
    // below supplies the pictures instead of a decoder.
    writeFile(app::previewMovieURL(caches, std::string("timelapse-") + kId), media::Bytes(100, 1));
    TimelapseExportPresenter::Environment environment;
    environment.cachesDirectory = caches;
    std::vector<fs::path> opened;
    // Records each path asked for, which lets the test show that the cached file was opened
    // exactly once.
    environment.movieSource = [&](const fs::path &file) -> std::shared_ptr<platform::player::PlayerSource> {
        opened.push_back(file);
        return std::make_shared<TenSecondSource>();
    };
    auto screen = std::make_shared<PlaybackScreen>();
    {
        // The presenter lives only inside this block, so it is gone before the last drain and
        // before the clock is taken out.
        auto presenter = TimelapseExportPresenter::make(group(), environment);
        presenter->setDelegate(screen);
        presenter->playTimelapse();
        EXPECT_EQ(screen->attached, 1);
        EXPECT_EQ(opened, std::vector<fs::path>{app::previewMovieURL(caches, std::string("timelapse-") + kId)});
        EXPECT_FALSE(presenter->creator()) << "no writer for a cached movie";
        clock->advance(std::chrono::milliseconds(2500));
        // Position reports wait in the main queue until it is drained.
        MainQueue::drain();
        ASSERT_FALSE(screen->positions.empty());
        // 2.5 s is cut to 2 whole seconds, while the frame uses the full time: 2.5 x 30 = 75 of
        // 300. Several reports may have come in, so the last one counts.
        EXPECT_EQ(screen->positions.back(), (std::array<int, 3>{2, 75, 300}));
        presenter->play(60);
        EXPECT_FLOAT_EQ(presenter->player()->rate(), 2.0f);
        presenter->play(25);
        EXPECT_FLOAT_EQ(presenter->player()->rate(), 0.8f);
        presenter->seek(0.5);
        MainQueue::drain();
        // Half of the ten-second movie.
        EXPECT_NEAR(presenter->player()->currentTime().seconds(), 5.0, 1e-6);
    }
    MainQueue::drain();
    // The clock is shared by the whole process, and later tests wait with timeouts, so the manual
    // one must not stay behind.
    platform::dispatch::setClock(nullptr);
}

// The picture stays null until it arrives, and the test waits on that.
struct StillScreen : app::TimelapsePreviewDelegate {
    std::shared_ptr<media::PixelBuffer> still;
    void showPreviewImage(std::shared_ptr<media::PixelBuffer> pixels) override { still = std::move(pixels); }
};

// The first frame shows upright: stored 64 x 32, red left and blue right, with
// orientation 6 it is 32 x 64 with red on top.
TEST_F(TimelapseExport, TheFirstFrameShowsUpright)
{
    auto jpeg = jpegOf(64, 32, [](int x, int) {
        return x < 32 ? still_test::Rgb{0.9, 0.1, 0.1} : still_test::Rgb{0.1, 0.1, 0.9};
    });
    // Orientation 6 means the stored left edge is the top of the picture as seen, so the red half
    // ends up above the blue one.
    auto tagged = media::writeMetadata(jpeg, media::ImageProperties{{"Orientation", 6}});
    ASSERT_TRUE(tagged);
    writeFile(folder / app::frameFileName(kId, PhotoCodecType::jpeg, 1), *tagged);
    TimelapseExportPresenter::Environment environment;
    environment.cachesDirectory = caches;
    auto presenter = TimelapseExportPresenter::make(group(), environment);
    auto screen = std::make_shared<StillScreen>();
    presenter->setDelegate(screen);
    // Setting the delegate is enough to get the still; nothing is played or exported first.
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen->still != nullptr; }, std::chrono::seconds(30)));
    ASSERT_EQ(screen->still->width(), 32);
    ASSERT_EQ(screen->still->height(), 64);
    // Rows may be padded, so the row offset uses bytesPerRow and not width x 4. The order is
    // turned round to red, green, blue for the checks.
    const auto pixel = [&](int x, int y) {
        const auto *p = screen->still->baseAddress(0) + std::size_t(y) * screen->still->bytesPerRow(0) + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};  // BGRA
    };
    // Rows 8 and 56 lie in the middle of each half, away from the edge at row 32 where JPEG mixes
    // the colours. The painted values are about 230 and 26 of 255, so the limits of 180 and 70
    // leave room for coding loss.
    EXPECT_GT(pixel(16, 8)[0], 180);
    EXPECT_LT(pixel(16, 8)[2], 70);
    EXPECT_GT(pixel(16, 56)[2], 180);
    EXPECT_LT(pixel(16, 56)[0], 70);
}

struct Screen : app::TimelapsePreviewDelegate {
    // Two levels of optional: the outer one is empty until a movie export has ended, and the pair
    // inside then tells a file from an error.
    std::optional<std::pair<std::optional<fs::path>, std::optional<app::VideoCreatorError>>> finished;
    std::optional<app::AlbumExportResult> album;
    std::vector<float> progress;
    int stills = 0;
    void showPreviewImage(std::shared_ptr<media::PixelBuffer>) override { ++stills; }
    void updateExportProgress(float p) override { progress.push_back(p); }
    void exportDidFinish(std::optional<fs::path> url, std::optional<app::VideoCreatorError> error) override
    {
        finished = {url, error};
    }
    // Kept apart from finished, so a test can tell which kind of export came to its end.
    void albumExportDidFinish(const app::AlbumExportResult &result) override { album = result; }
};

// The movie's first video stream as ffprobe reports it, after decoding every frame
// of it (nb_read_frames). What the decoder said on the way, at error level, goes to
// `decodeErrors`: a movie whose frames all decode leaves it empty.
nlohmann::json probeVideo(const fs::path &movie, const fs::path &decodeErrors)
{
    // The shell creates the error file even when ffprobe writes nothing to it, so an existing
    // empty file means the tool was started and had no complaint.
    const auto out = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,r_frame_rate,nb_read_frames,bit_rate -of json " +
                         quoted(movie) + " 2>" + quoted(decodeErrors));
    // Parsing runs with exceptions off. Bad output or a movie without a video stream gives an
    // empty object, so later lookups fall back to their defaults and fail as ordinary
    // expectations.
    const auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded() || !json.contains("streams") || json["streams"].empty())
        return nlohmann::json::object();
    return json["streams"][0];
}

class TimelapseExportRun : public TimelapseExport {
protected:
    // Reads the group at this moment, so the frames have to be written first. Presenters made in
    // one test share the same delegate, and results of an earlier run stay there until they are
    // reset.
    std::shared_ptr<TimelapseExportPresenter> makePresenter()
    {
        TimelapseExportPresenter::Environment environment;
        environment.cachesDirectory = caches;
        environment.cameraRoll = app::CameraRollData::make([lib = library.library()] { return lib; },
                                                           root / "Recovered");
        auto presenter = TimelapseExportPresenter::make(group(), environment);
        presenter->setDelegate(screen);
        return presenter;
    }
    // Runs the main queue until a movie or an album export reports its end, and returns false on
    // timeout. An old result still in the delegate ends the wait at once.
    bool waitForEnd(std::chrono::seconds timeout = std::chrono::seconds(300))
    {
        return MainQueue::runUntil([&] { return screen->finished || screen->album; }, timeout);
    }
    // Lists names without their path. The caches path must be a folder, or the iterator throws.
    std::vector<fs::path> cachedFiles() const
    {
        std::vector<fs::path> out;
        for (const auto &entry : fs::directory_iterator(caches))
            out.push_back(entry.path().filename());
        return out;
    }

    platform::photos::TemporaryLibrary library;
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};

// The chosen quality reaches the encoder: a 300-frame group at 1080p, 30 fps, High
// is a 300-frame 1920 x 1080 movie at 30 fps whose stream runs at about 100 Mb/s.
TEST_F(TimelapseExportRun, AMovieHasTheChosenSizeRateAndBitRate)
{
    // Eight noise pictures are encoded once and used in turn, which saves encoding 300.
    // Neighbouring frames still differ, so the encoder finds little to reuse and has to spend the
    // bits it is allowed.
    std::vector<media::Bytes> noise;
    for (std::uint32_t s = 1; s <= 8; ++s)
        noise.push_back(noiseJpeg(960, 540, s));
    for (int i = 1; i <= 300; ++i)
        writeFile(folder / app::frameFileName(kId, PhotoCodecType::jpeg, i), noise[std::size_t(i) % noise.size()]);
    auto presenter = makePresenter();
    ASSERT_TRUE(presenter->exportTimelapse(TimelapseExportFormat::h264, {1920, 1080}, VideoBitrate::extreme,
                                           std::nullopt, 30));
    ASSERT_TRUE(waitForEnd());
    // The references point into the delegate's result, which is only filled once the wait above
    // has succeeded.
    const auto &[url, error] = *screen->finished;
    ASSERT_FALSE(error) << error->description();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filename(), fmt::format("VNTR_LAPSE_{}.mov", kId));
    ASSERT_FALSE(screen->progress.empty());
    EXPECT_FLOAT_EQ(screen->progress.back(), 1.0f);
    // One decode of the movie for its frame count and its soundness.
    const fs::path decodeErrors = root / "decode-errors.txt";
    const auto video = probeVideo(*url, decodeErrors);
    ASSERT_TRUE(fs::exists(decodeErrors));
    const auto complaints = still_test::readFile(decodeErrors);
    EXPECT_EQ(std::string(complaints.begin(), complaints.end()), "") << "every frame decodes";
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    // ffprobe writes the frame count and the bit rate as strings but width and height as numbers.
    // The default passed to value() must have the matching type, or the lookup throws.
    EXPECT_EQ(video.value("nb_read_frames", ""), "300");
    EXPECT_EQ(video.value("width", 0), 1920);
    EXPECT_EQ(video.value("height", 0), 1080);
    EXPECT_EQ(video.value("r_frame_rate", ""), "30/1");
    const double bitRate = std::stod(video.value("bit_rate", "0"));
    // Accepts 85 to 115 Mb/s. The other two qualities, 40 and 60 Mb/s, fall well outside, so a
    // choice that never reached the encoder would show.
    EXPECT_NEAR(bitRate, 100e6, 15e6);
}

TEST_F(TimelapseExportRun, AFailingWriterEndsTheExportWithAnErrorAndNoFile)
{
    // Noise again, so that the movie soon outgrows the small file limit set below.
    for (int i = 1; i <= 40; ++i)
        writeFile(folder / app::frameFileName(kId, PhotoCodecType::jpeg, i), noiseJpeg(320, 240, std::uint32_t(i)));
    {
        SCOPED_TRACE("the disk fills while the movie is written");
        auto presenter = makePresenter();
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops, to 8 KiB; the hard limit stays, so the old value can be set
        // again without extra rights. The limit covers each file this process writes, which is why
        // the frames are written beforehand.
        rlimit limited{8 * 1024, before.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        ASSERT_TRUE(presenter->exportTimelapse(TimelapseExportFormat::h264, {1280, 720}, VideoBitrate::suggested,
                                               std::nullopt, 30));
        // The outcome is kept in a variable so that the limit and the signal handler are put back
        // before an assertion on it can leave the test.
        const bool ended = waitForEnd(std::chrono::seconds(120));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(ended);
        EXPECT_FALSE(screen->finished->first) << "a failed movie is never handed on";
        ASSERT_TRUE(screen->finished->second);
        // The part already written is removed as well, so no broken movie is left among the
        // caches.
        EXPECT_EQ(cachedFiles(), std::vector<fs::path>{});
        EXPECT_FALSE(presenter->isExporting());
    }
    {
        SCOPED_TRACE("the writer cannot be made");
        // Without this the result of the first block would end the next wait at once.
        screen->finished.reset();
        fs::remove_all(caches);
        writeFile(caches, media::Bytes{1, 2, 3});  // a file where the folder should be
        auto presenter = makePresenter();
        // The start itself succeeds although nothing can be written; the failure arrives later
        // through exportDidFinish.
        ASSERT_TRUE(presenter->exportTimelapse(TimelapseExportFormat::h264, {1280, 720}, VideoBitrate::suggested,
                                               std::nullopt, 30));
        ASSERT_TRUE(waitForEnd(std::chrono::seconds(30)));
        EXPECT_FALSE(screen->finished->first);
        EXPECT_TRUE(screen->finished->second) << "the export ends with a result, not in silence";
        EXPECT_TRUE(fs::is_regular_file(caches));
    }
}

TEST_F(TimelapseExportRun, AlbumExportsAddEveryFrameToOneAlbumAndSayHowMany)
{
    for (int i = 1; i <= 10; ++i)
        writeFile(folder / app::frameFileName(kId, PhotoCodecType::jpeg, i),
                  jpegOf(64, 48, [&](int, int) { return still_test::Rgb{0.1 * i / 2, 0.5, 0.2}; }));
    auto presenter = makePresenter();
    // A missing name and an empty one are both refused by the return value, and the same presenter
    // then accepts a proper name.
    for (std::optional<std::string> refused : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const auto started = presenter->exportTimelapse(TimelapseExportFormat::jpg, {0, 0}, VideoBitrate::suggested,
                                                        refused, 30);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), app::TimelapseExportError::emptyAlbumName);
    }
    ASSERT_TRUE(presenter->exportTimelapse(TimelapseExportFormat::jpg, {0, 0}, VideoBitrate::suggested,
                                           std::string("Sunset"), 30));
    ASSERT_TRUE(waitForEnd(std::chrono::seconds(60)));
    ASSERT_TRUE(screen->album);
    EXPECT_TRUE(screen->album->success);
    EXPECT_EQ(screen->album->frameCount, 10u);
    EXPECT_FALSE(screen->finished) << "an album export is not a movie";
    // The library's index is read with the sqlite3 tool, so the check does not lean on the code
    // that wrote it. A second album would add a line to the list of titles.
    const auto index = library->indexPath().string();
    EXPECT_EQ(run("sqlite3 '" + index + "' \"SELECT title FROM albums\""), "Sunset\n");
    EXPECT_EQ(run("sqlite3 '" + index + "' \"SELECT COUNT(*) FROM album_assets JOIN albums ON albums.id = "
                  "album_id WHERE title = 'Sunset'\""),
              "10\n");
}

}  // namespace
