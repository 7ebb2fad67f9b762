#include <App/StillMovie/StillImageVideoCreator.h>

#include <App/TimelapseLibrary/TimelapsePhotoModel.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "StillTestSupport.h"
#include "support/MovieProbe.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <future>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using app::StillImageVideoCreator;
using app::VideoCreatorErrorCode;
using app::VideoSize;
using platform::dispatch::MainQueue;
using still_test::quoted;
using still_test::run;

struct Recorder : app::StillImageVideoCreatorDelegate {
    std::promise<std::pair<std::optional<fs::path>, std::optional<app::VideoCreatorError>>> finished;
    std::vector<float> progress;
    std::function<void()> onReady;

    // From the writing queue.
    void videoCreatorVideoReadyToPlay(const fs::path &) override
    {
        if (onReady)
            onReady();
    }
    void videoCreatorDidFinish(std::optional<fs::path> url, std::optional<app::VideoCreatorError> error) override
    {
        finished.set_value({url, error});
    }
    void videoCreatorProgressChanged(float p) override { progress.push_back(p); }  // main queue
};

media::Bytes jpegOf(int width, int height, const std::function<still_test::Rgb(int, int)> &color)
{
    auto buffer = media::PixelBuffer::make(width, height, media::pixel_format::bgra32);
    still_test::fill(*buffer, color);
    media::EncodeOptions options;
    options.quality = 0.95;
    return *media::encodeJPEG(*buffer, options);
}

void writeFile(const fs::path &path, const media::Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

nlohmann::json probeVideo(const fs::path &movie)
{
    const auto out = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,r_frame_rate,nb_read_frames,color_primaries,color_transfer,color_space "
                         "-of json " +
                         quoted(movie));
    const auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded() || !json.contains("streams") || json["streams"].empty())
        return nlohmann::json::object();
    return json["streams"][0];
}

// The movie says what its pixels are, as the camera's movies do: sRGB pictures,
// BT.709 primaries, transfer and matrix.
void expectColourDescription(const nlohmann::json &video)
{
    EXPECT_EQ(video.value("color_primaries", ""), "bt709");
    EXPECT_EQ(video.value("color_transfer", ""), "bt709");
    EXPECT_EQ(video.value("color_space", ""), "bt709");
}

// The mean RGB of one frame of the movie as ffmpeg decodes it.
std::array<double, 3> frameMean(const fs::path &movie, int frame, int x0, int y0, int w, int h)
{
    const auto raw = run(fmt::format("ffmpeg -v error -i {} -vf \"select=eq(n\\,{}),crop={}:{}:{}:{}\" -frames:v 1 "
                                     "-f rawvideo -pix_fmt rgb24 -",
                                     quoted(movie), frame, w, h, x0, y0));
    std::array<double, 3> sum{};
    if (raw.size() != std::size_t(w) * std::size_t(h) * 3)
        return {-1, -1, -1};
    for (std::size_t i = 0; i < raw.size(); ++i)
        sum[i % 3] += std::uint8_t(raw[i]);
    for (auto &s : sum)
        s /= double(w) * h;
    return sum;
}

class StillMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = still_test::makeTempDir("stillmovie");
        caches = root / "Caches";
        group = root / "Documents" / "timelapse-20261217093005042";
    }
    void TearDown() override
    {
        MainQueue::drain();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Frames of one grey level each (10, 30, 50 …), `width` x `height`.
    std::vector<fs::path> greyFrames(int count, int width, int height)
    {
        std::vector<fs::path> out;
        for (int i = 1; i <= count; ++i) {
            const double level = (10.0 + 20.0 * (i - 1)) / 255.0;
            out.push_back(group / app::frameFileName("20261217093005042", camera::PhotoCodecType::jpeg, i));
            writeFile(out.back(), jpegOf(width, height, [&](int, int) { return still_test::Rgb{level, level, level}; }));
        }
        return out;
    }

    // `count` frames `width` x `height` as the camera stores them, red on the left
    // half and blue on the right (one JPEG, encoded once, in every file).
    std::vector<fs::path> halvedFrames(int count, int width, int height)
    {
        const auto still = jpegOf(width, height, [&](int x, int) {
            return x < width / 2 ? still_test::Rgb{0.9, 0.1, 0.1} : still_test::Rgb{0.1, 0.1, 0.9};
        });
        std::vector<fs::path> out;
        for (int i = 1; i <= count; ++i) {
            out.push_back(group / ("VNTR_LAPSE_20261217093005042_" + std::to_string(i) + ".JPG"));
            writeFile(out.back(), still);
        }
        return out;
    }

    StillImageVideoCreator::Options options(int w, int h)
    {
        StillImageVideoCreator::Options o;
        o.sourceWidth = w;
        o.sourceHeight = h;
        o.groupName = group.filename().string();
        o.cachesDirectory = caches;
        return o;
    }

    std::pair<std::optional<fs::path>, std::optional<app::VideoCreatorError>>
    runToEnd(const std::shared_ptr<StillImageVideoCreator> &creator, const std::shared_ptr<Recorder> &recorder,
             std::vector<fs::path> frames)
    {
        auto done = recorder->finished.get_future();
        creator->setDelegate(recorder);
        creator->startWriting(std::move(frames));
        // Progress comes on the main queue: pump it while waiting.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(240)));
        MainQueue::drain();
        return done.get();
    }

    fs::path root, caches, group;
};

TEST(StillMovieSize, SizesFollowTheRequestTheLimitAndTheSourceShape)
{
    struct Case {
        int sw, sh;
        std::optional<int> w, h;
        VideoSize out;
    } cases[] = {
        {6000, 4000, {}, {}, {4032, 2688}},       // the longer side at most 4032
        {5000, 5000, {}, {}, {4032, 4032}},
        {4000, 3000, 1920, 1080, {1920, 1080}},   // 4:3 is not wide: the request holds, frames cover it
        {4000, 1000, 1920, 1080, {1920, 480}},    // a wide source keeps its shape
        {1000, 4000, 1080, 1920, {480, 1920}},    // portrait too
        {641, 479, {}, {}, {640, 478}},           // even sides
        {1, 1, {}, {}, {2, 2}},
        {4032, 3024, 1280, {}, {1280, 3024}},     // one side asked, the other the source's
    };
    for (const auto &c : cases)
        EXPECT_EQ(StillImageVideoCreator::outputSize(c.sw, c.sh, c.w, c.h), c.out)
            << c.sw << "x" << c.sh << " -> " << c.out.width << "x" << c.out.height;
    EXPECT_EQ(StillImageVideoCreator::movieFileName("timelapse-20261217093005042", false),
              "VNTR_LAPSE_20261217093005042.mov");
    EXPECT_EQ(StillImageVideoCreator::movieFileName("timelapse-20261217093005042", true),
              "timelapse-20261217093005042-preview.mov");
}

TEST_F(StillMovie, TenFramesMakeATenFrameMovieAtThirtyFramesASecond)
{
    const auto frames = greyFrames(10, 161, 121);
    auto made = StillImageVideoCreator::make(options(161, 121));
    ASSERT_TRUE(made) << made.error().description();
    auto creator = *made;
    auto recorder = std::make_shared<Recorder>();
    std::size_t readyCount = 0;
    recorder->onReady = [&] { ++readyCount; };
    const auto [url, error] = runToEnd(creator, recorder, frames);
    ASSERT_TRUE(url);
    EXPECT_FALSE(error) << error->description();
    EXPECT_EQ(*url, caches / "VNTR_LAPSE_20261217093005042.mov");
    EXPECT_EQ(readyCount, 2u) << "after the 2nd and the 5th frame";
    EXPECT_TRUE(creator->isVideoReadyToPlay());
    EXPECT_FLOAT_EQ(creator->progress(), 1.0f);
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f);

    const auto video = probeVideo(*url);
    EXPECT_EQ(video.value("codec_name", ""), StillImageVideoCreator::isHEVCAvailable() ? "hevc" : "h264");
    EXPECT_EQ(video.value("width", 0), 160);
    EXPECT_EQ(video.value("height", 0), 120);
    EXPECT_EQ(video.value("r_frame_rate", ""), "30/1");
    EXPECT_EQ(video.value("nb_read_frames", ""), "10");
    expectColourDescription(video);
    EXPECT_EQ(run("ffmpeg -v error -i " + quoted(*url) + " -f null - 2>&1"), "");
    // Each movie frame is its still, in order (grey 10, 30, …, 190; within the codec's loss).
    for (int i : {0, 4, 9}) {
        const auto mean = frameMean(*url, i, 40, 30, 80, 60);
        for (double c : mean)
            EXPECT_NEAR(c, 10.0 + 20.0 * i, 6.0) << "frame " << i;
    }
}

// A 4:3 still in a 16:9 movie is scaled to cover it, centred, the rest cut, in
// the colours the movie names: its first frame matches ffmpeg's own scaling and
// cropping of the same JPEG (gradients across and down, so a squeezed or shifted
// picture differs by tens of levels; smooth, as the two place the crop half a
// source pixel apart), in each codec.
TEST_F(StillMovie, ACoveringFrameMatchesFfmpegsScaledAndCroppedStill)
{
    constexpr int kW = 400, kH = 300, kOutW = 320, kOutH = 180;
    const fs::path still = group / "VNTR_LAPSE_20261217093005042_1.JPG";
    writeFile(still, jpegOf(kW, kH, [](int x, int y) {
                  return still_test::Rgb{0.1 + 0.8 * x / kW, 0.1 + 0.8 * y / kH,
                                         0.5 + 0.3 * std::sin(x / 20.0) * std::cos(y / 20.0)};
              }));
    const auto reference = run(fmt::format("ffmpeg -v error -i {} -vf scale={}:{}:force_original_aspect_ratio=increase,"
                                           "crop={}:{} -f rawvideo -pix_fmt rgb24 -",
                                           quoted(still), kOutW, kOutH, kOutW, kOutH));
    ASSERT_EQ(reference.size(), std::size_t(kOutW) * kOutH * 3);
    for (const bool h264 : {false, true}) {
        if (!h264 && !StillImageVideoCreator::isHEVCAvailable())
            continue;
        SCOPED_TRACE(h264 ? "H.264" : "HEVC");
        std::error_code ec;
        fs::remove_all(caches, ec);
        auto o = options(kW, kH);
        o.width = kOutW;
        o.height = kOutH;
        o.forceH264 = h264;
        o.bitRate = 20'000'000;
        auto creator = *StillImageVideoCreator::make(o);
        const auto [url, error] = runToEnd(creator, std::make_shared<Recorder>(), {still});
        ASSERT_TRUE(url);
        const auto movie = run("ffmpeg -v error -i " + quoted(*url) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(movie.size(), reference.size());
        std::array<double, 3> difference{};
        for (std::size_t i = 0; i < movie.size(); ++i)
            difference[i % 3] += std::abs(int(std::uint8_t(movie[i])) - int(std::uint8_t(reference[i])));
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(difference[std::size_t(c)] / (kOutW * kOutH), 3.0) << "channel " << c;
    }
}

TEST_F(StillMovie, OrientationTurnsEveryFrameAndH264CanBeForced)
{
    // Stored 64 x 32 with red on the left, blue on the right; orientation 6 turns
    // it a quarter clockwise: 32 x 64, red on top.
    const auto frames = halvedFrames(3, 64, 32);
    auto o = options(32, 64);
    o.orientation = 6;
    o.forceH264 = true;
    o.isPreview = true;
    auto creator = *StillImageVideoCreator::make(o);
    auto recorder = std::make_shared<Recorder>();
    const auto [url, error] = runToEnd(creator, recorder, frames);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filename(), "timelapse-20261217093005042-preview.mov");
    const auto video = probeVideo(*url);
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    expectColourDescription(video);
    EXPECT_EQ(video.value("width", 0), 32);
    EXPECT_EQ(video.value("height", 0), 64);
    const auto top = frameMean(*url, 1, 8, 4, 16, 20), bottom = frameMean(*url, 1, 8, 40, 16, 20);
    EXPECT_GT(top[0], 180);
    EXPECT_LT(top[2], 70);
    EXPECT_GT(bottom[2], 180);
    EXPECT_LT(bottom[0], 70);
}

// A short time-lapse of the camera's 12 MP stills, turned upright, in each codec: a
// run of one to three frames makes a movie of that many frames that ffmpeg
// decodes without a word. (The HEVC encoder reorders frames and leaves the decode
// times of a run of one or two to memory it never set: a two-frame run's first
// picture got a time of 6.7e15 ticks, which the muxer refused. The runs are made
// with a dirty heap so that such memory is not zero.)
TEST_F(StillMovie, ShortTurnedRunsMakeWholeMoviesInEachCodec)
{
    const auto stills = halvedFrames(3, 4032, 3024);  // made once: a 12 MP still is slow to make
    for (const bool h264 : {false, true}) {
        if (!h264 && !StillImageVideoCreator::isHEVCAvailable())
            continue;
        for (const int count : {1, 2, 3}) {
            SCOPED_TRACE((h264 ? "H.264, " : "HEVC, ") + std::to_string(count) + " frames");
            std::error_code ec;
            fs::remove_all(caches, ec);
            const std::vector<fs::path> frames(stills.begin(), stills.begin() + count);
            auto o = options(3024, 4032);
            o.orientation = 6;
            o.forceH264 = h264;
            std::optional<movietest::DirtyHeap> dirty(std::in_place);
            auto made = StillImageVideoCreator::make(o);
            ASSERT_TRUE(made) << made.error().description();
            auto recorder = std::make_shared<Recorder>();
            const auto [url, error] = runToEnd(*made, recorder, frames);
            dirty.reset();
            ASSERT_TRUE(url) << (error ? error->description() : std::string("no movie, no error"));
            const auto video = probeVideo(*url);
            EXPECT_EQ(video.value("codec_name", ""), h264 ? "h264" : "hevc");
            EXPECT_EQ(video.value("width", 0), 3024);
            EXPECT_EQ(video.value("height", 0), 4032);
            EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(count));
            EXPECT_EQ(run("ffmpeg -v error -i " + quoted(*url) + " -f null - 2>&1"), "");
        }
    }
}

TEST_F(StillMovie, RefusalsFailuresAndCancelling)
{
    {
        SCOPED_TRACE("an empty list");
        auto creator = *StillImageVideoCreator::make(options(64, 48));
        auto recorder = std::make_shared<Recorder>();
        const auto [url, error] = runToEnd(creator, recorder, {});
        EXPECT_FALSE(url);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, VideoCreatorErrorCode::noFrames);
        EXPECT_FALSE(fs::exists(creator->videoUrl()));
    }
    {
        SCOPED_TRACE("a missing frame: retried, then left out");
        auto frames = greyFrames(3, 64, 48);
        fs::remove(frames[1]);
        auto creator = *StillImageVideoCreator::make(options(64, 48));
        auto recorder = std::make_shared<Recorder>();
        const auto [url, error] = runToEnd(creator, recorder, frames);
        ASSERT_TRUE(url);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, VideoCreatorErrorCode::couldNotLoadImageFromURL);
        EXPECT_EQ(creator->totalFailedFrames(), 1);
        EXPECT_EQ(probeVideo(*url).value("nb_read_frames", ""), "2");
        // A file that is no picture is left out at once.
        writeFile(frames[1], {1, 2, 3});
        auto again = *StillImageVideoCreator::make(options(64, 48));
        const auto [url2, error2] = runToEnd(again, std::make_shared<Recorder>(), frames);
        ASSERT_TRUE(url2);
        EXPECT_EQ(again->totalFailedFrames(), 0);
        EXPECT_EQ(probeVideo(*url2).value("nb_read_frames", ""), "2");
    }
    {
        SCOPED_TRACE("cancelled after the first quarter: no URL, no file, the handler runs");
        const auto frames = greyFrames(8, 64, 48);
        auto creator = *StillImageVideoCreator::make(options(64, 48));
        auto recorder = std::make_shared<Recorder>();
        std::atomic<int> handled{0};
        recorder->onReady = [&] { creator->cancel([&] { ++handled; }); };
        const auto [url, error] = runToEnd(creator, recorder, frames);
        EXPECT_FALSE(url);
        EXPECT_EQ(handled.load(), 1);
        EXPECT_FALSE(fs::exists(creator->videoUrl()));
    }
    {
        SCOPED_TRACE("no folder for the movie: the writer's own error");
        writeFile(root / "not-a-folder", {1});
        auto o = options(64, 48);
        o.cachesDirectory = root / "not-a-folder";
        const auto made = StillImageVideoCreator::make(o);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, VideoCreatorErrorCode::assetWriterError);
        EXPECT_GT(made.error().description().size(), std::string("asset writer error: ").size());
    }
}

TEST_F(StillMovie, AFullDiskEndsTheRunWithTheWritersErrorAndNoMovie)
{
    // Frames of noise: no encoder makes them small.
    std::vector<fs::path> frames;
    std::uint32_t seed = 1;
    for (int i = 1; i <= 40; ++i) {
        frames.push_back(group / ("VNTR_LAPSE_20261217093005042_" + std::to_string(i) + ".JPG"));
        writeFile(frames.back(), jpegOf(320, 240, [&](int, int) {
                      seed = seed * 1664525u + 1013904223u;
                      return still_test::Rgb{double(seed >> 24) / 255.0, double((seed >> 16) & 255) / 255.0, 0.5};
                  }));
    }
    auto creator = *StillImageVideoCreator::make(options(320, 240));
    auto recorder = std::make_shared<Recorder>();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited{8 * 1024, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto [url, error] = runToEnd(creator, recorder, frames);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(url);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, VideoCreatorErrorCode::assetWriterError);
    EXPECT_NE(error->description(), "asset writer error: ") << "the writer says why";
    EXPECT_FALSE(fs::exists(creator->videoUrl()));
}

}  // namespace
