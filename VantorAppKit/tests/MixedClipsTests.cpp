// Projects of clips shot differently: HD BT.709 and SD BT.601 colour bars made by
// ffmpeg in RGB, exported and played together. Every bar of both clips must come out
// within 2 levels of the published YCbCr formula for the export's matrix (the exports
// read back with ffmpeg as raw YCbCr, the player's frames as RGB), each clip laid into
// the project's frame whole and centred (its corners measured), a portrait clip upright;
// and a 10-bit HLG clip is exported as 10-bit HEVC with its tags (ffprobe) and its codes.

#include <VantorAppKit/CompositionExport.h>
#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/VideoExporter.h>
#include <VantorAppKit/VideoPlayer.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/Application.h"
#include "support/Clips.h"
#include "support/MovieProbe.h"
#include "support/Scratch.h"
#include "support/Times.h"

namespace appkit::mixedtest {
namespace {

using Codes = std::array<double, 3>;  // Y, Cb, Cr (or R, G, B)

constexpr int kTolerance = 2;
constexpr int kBars = 7;
// R'G'B' of the bars, 0…255: white, yellow, cyan, green, magenta, red, blue at 75 %.
constexpr std::array<std::array<int, 3>, kBars> kBarRGB = {{{191, 191, 191},
                                                            {191, 191, 0},
                                                            {0, 191, 191},
                                                            {0, 191, 0},
                                                            {191, 0, 191},
                                                            {191, 0, 0},
                                                            {0, 0, 191}}};

enum class Matrix { bt601, bt709, bt2020 };

// BT.601, BT.709 and BT.2020 (non-constant luminance): E'Y = Kr R + Kg G + Kb B,
// E'Cb = (B - E'Y) / (2 (1 - Kb)), E'Cr = (R - E'Y) / (2 (1 - Kr)); video range
// (Y 16…235, C 16…240 around 128) at `bits` bits.
Codes published(Matrix matrix, const std::array<int, 3> &rgb, int bits = 8)
{
    const double kr = matrix == Matrix::bt601 ? 0.299 : matrix == Matrix::bt709 ? 0.2126 : 0.2627;
    const double kb = matrix == Matrix::bt601 ? 0.114 : matrix == Matrix::bt709 ? 0.0722 : 0.0593;
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double scale = std::ldexp(1.0, bits - 8);
    return {scale * (16 + 219 * y), scale * (128 + 224 * (b - y) / (2 * (1 - kb))),
            scale * (128 + 224 * (r - y) / (2 * (1 - kr)))};
}

// A frame ffmpeg decodes at `seconds` as raw 4:2:0 planes of its own format.
struct Planes {
    int width = 0, height = 0, bytes = 1;
    std::string data;

    int sample(int plane, int x, int y) const
    {
        const int w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
        const std::size_t offset = plane == 0 ? 0 : plane == 1 ? std::size_t(width) * height
                                                               : std::size_t(width) * height * 5 / 4;
        const std::size_t at = (offset + std::size_t(y) * w + std::size_t(x)) * std::size_t(bytes);
        if (x < 0 || y < 0 || x >= w || y >= h || at + std::size_t(bytes) > data.size())
            return -1;
        const auto *p = reinterpret_cast<const unsigned char *>(data.data()) + at;
        return bytes == 2 ? p[0] | (p[1] << 8) : p[0];
    }
    // Mean Y, Cb, Cr over 7 x 7 luma pixels around (x, y) (and the chroma under them).
    Codes around(int x, int y) const
    {
        Codes sum{};
        int n = 0, m = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx, ++n)
                sum[0] += sample(0, x + dx, y + dy);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx, ++m) {
                sum[1] += sample(1, x / 2 + dx, y / 2 + dy);
                sum[2] += sample(2, x / 2 + dx, y / 2 + dy);
            }
        return {sum[0] / n, sum[1] / m, sum[2] / m};
    }
};

Planes decoded(const std::filesystem::path &movie, double seconds, int width, int height, bool tenBit = false)
{
    Planes planes{width, height, tenBit ? 2 : 1, {}};
    planes.data = movietest::run(fmt::format(
        "ffmpeg -nostdin -v error -ss {} -i {} -frames:v 1 -f rawvideo -pix_fmt {} - 2>/dev/null", seconds,
        movietest::shellQuote(movie.string()), tenBit ? "yuv420p10le" : "yuv420p"));
    EXPECT_EQ(planes.data.size(), std::size_t(width) * height * 3 / 2 * std::size_t(planes.bytes)) << movie;
    return planes;
}

Codes rgbAround(const Image &image, int x, int y)
{
    Codes sum{};
    int n = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx, ++n) {
            const int px = std::clamp(x + dx, 0, image->width() - 1), py = std::clamp(y + dy, 0, image->height() - 1);
            const std::uint8_t *p = image->row(0, py) + px * 4;
            sum[0] += p[2], sum[1] += p[1], sum[2] += p[0];
        }
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

void expectNear(const Codes &got, const Codes &want, double tolerance, const std::string &where)
{
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << fmt::format("{}: ({:.1f}, {:.1f}, {:.1f}) against ({:.1f}, {:.1f}, {:.1f})",
                                                               where, got[0], got[1], got[2], want[0], want[1], want[2]);
}

// Where a clip of `clip` pixels lies in a frame of `frame` pixels when fitted whole and
// centred: left, top, width, height.
struct Box {
    double x, y, width, height;
    // The centre of bar i at the box's middle height.
    std::pair<int, int> bar(int i) const
    {
        return {int(std::lround(x + (i + 0.5) * width / kBars)), int(std::lround(y + height / 2))};
    }
};
Box fitted(double clipW, double clipH, double frameW, double frameH)
{
    const double scale = std::min(frameW / clipW, frameH / clipH);
    return {(frameW - clipW * scale) / 2, (frameH - clipH * scale) / 2, clipW * scale, clipH * scale};
}

class MixedClips : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApplication(); }

    std::shared_ptr<EditedVideo> project(const std::vector<std::shared_ptr<URLAsset>> &clips) const
    {
        // One clip edited, so that a single clip is exported too.
        EditFields fields;
        fields.start = testing::sec(0);
        fields.end = testing::sec(0.9);
        auto made = EditedVideo::make(clips, {{clips.front(), Edit::make(clips.front(), fields)}},
                                      clips.front()->firstTrack(media_type::video)->preferredTransform, nullptr, {},
                                      "mixed", false);
        EXPECT_TRUE(made.has_value());
        return made.value_or(nullptr);
    }

    std::filesystem::path exported(const std::shared_ptr<EditedVideo> &video) const
    {
        auto exporter = VideoExporter::make(video, nullptr);
        std::optional<ExportResult> result;
        exporter->exportMovie("Mixed", FileType::mpeg4, [&](ExportResult r) { result = std::move(r); });
        EXPECT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(240)));
        if (!result || !result->has_value()) {
            ADD_FAILURE() << (result ? result->error().description() : "no answer");
            return {};
        }
        return (*result)->url;
    }

    const testing::ScratchFolder scratch{"appkit-mixed"};
    const testing::EnvironmentOverride tmpdir{"TMPDIR", scratch.path().string()};
};

TEST_F(MixedClips, TheFixturesHoldThePublishedCodes)
{
    const struct {
        testing::ClipRecipe recipe;
        int width, height;
        Matrix matrix;
    } clips[] = {{testing::kClipBarsHD709, 1280, 720, Matrix::bt709}, {testing::kClipBarsSD601, 640, 480, Matrix::bt601}};
    for (const auto &clip : clips) {
        const Planes planes = decoded(testing::clip(clip.recipe), 0.5, clip.width, clip.height);
        const Box whole{0, 0, double(clip.width), double(clip.height)};
        for (int i = 0; i < kBars; ++i) {
            const auto [x, y] = whole.bar(i);
            expectNear(planes.around(x, y), published(clip.matrix, kBarRGB[std::size_t(i)]), 1,
                       fmt::format("{} bar {}", clip.recipe.name, i));
        }
    }
}

// Each order of an HD BT.709 and an SD BT.601 clip (and an SD clip in full range): the
// export is in the first clip's matrix at the widest clip's size, the other clip converted
// to it and fitted whole, centred, black beside it; the player shows the same placement
// in the bars' own RGB.
TEST_F(MixedClips, EachClipIsExportedAndPlayedInTheProjectsColourAndFrame)
{
    struct Clip {
        testing::ClipRecipe recipe;
        double width, height;
    };
    const Clip hd{testing::kClipBarsHD709, 1280, 720}, sd{testing::kClipBarsSD601, 640, 480},
        sdFull{testing::kClipBarsSD601Full, 640, 480};
    const struct {
        const char *name;
        Clip first, second;
        Matrix exportMatrix;
    } cases[] = {
        {"HD then SD", hd, sd, Matrix::bt709},
        {"SD then HD", sd, hd, Matrix::bt601},
        {"HD then full-range SD", hd, sdFull, Matrix::bt709},
    };
    constexpr int kWidth = 1280, kHeight = 720;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = URLAsset::make(testing::clip(c.first.recipe));
        const auto second = URLAsset::make(testing::clip(c.second.recipe));
        const auto video = project({first, second});
        ASSERT_TRUE(video);
        const auto player = makePlayerSource(video->composition());
        const auto movie = exported(video);
        ASSERT_FALSE(movie.empty());
        const auto probed = movietest::probe(movie);
        const auto *picture = movietest::stream(probed, "video");
        ASSERT_TRUE(picture);
        EXPECT_EQ((*picture)["width"], kWidth);
        EXPECT_EQ((*picture)["height"], kHeight);
        EXPECT_EQ(picture->value("color_space", ""), c.exportMatrix == Matrix::bt709 ? "bt709" : "smpte170m");

        // The first clip plays over 0-0.9 s, the second over 0.9-1.9 s.
        for (const auto &[clip, seconds] : {std::pair{c.first, 0.45}, std::pair{c.second, 1.4}}) {
            const std::string what = fmt::format("{} at {} s", clip.recipe.name, seconds);
            const Box box = fitted(clip.width, clip.height, kWidth, kHeight);
            const Planes planes = decoded(movie, seconds, kWidth, kHeight);
            const Image shown = player->frameAt(toPlatformTime(testing::sec(seconds)));
            ASSERT_TRUE(shown) << what;
            EXPECT_EQ(shown->width(), kWidth) << what;
            EXPECT_EQ(shown->height(), kHeight) << what;
            for (int i = 0; i < kBars; ++i) {
                const auto [x, y] = box.bar(i);
                const auto &rgb = kBarRGB[std::size_t(i)];
                expectNear(planes.around(x, y), published(c.exportMatrix, rgb), kTolerance,
                           fmt::format("{}, exported bar {}", what, i));
                expectNear(rgbAround(shown, x, y), {double(rgb[0]), double(rgb[1]), double(rgb[2])}, kTolerance,
                           fmt::format("{}, played bar {}", what, i));
            }
            // The corners: 6 pixels inside the fitted box its corner bars, 6 pixels outside
            // black (where the box leaves room).
            const Codes black{16, 128, 128};
            const int left = int(std::lround(box.x)), right = int(std::lround(box.x + box.width)) - 1;
            for (const int y : {6, kHeight - 7}) {
                expectNear(planes.around(left + 6, y), published(c.exportMatrix, kBarRGB.front()), kTolerance,
                           fmt::format("{}, inside the left corner at row {}", what, y));
                expectNear(planes.around(right - 6, y), published(c.exportMatrix, kBarRGB.back()), kTolerance,
                           fmt::format("{}, inside the right corner at row {}", what, y));
                expectNear(rgbAround(shown, left + 6, y), {191, 191, 191}, kTolerance,
                           fmt::format("{}, played, inside the left corner at row {}", what, y));
                if (left >= 10) {
                    expectNear(planes.around(left - 6, y), black, kTolerance,
                               fmt::format("{}, left of the box at row {}", what, y));
                    expectNear(planes.around(right + 6, y), black, kTolerance,
                               fmt::format("{}, right of the box at row {}", what, y));
                    expectNear(rgbAround(shown, right + 6, y), {0, 0, 0}, kTolerance,
                               fmt::format("{}, played, right of the box at row {}", what, y));
                }
            }
        }
    }
}

// The movie writer's road (the composition at its natural size, the smallest clip's)
// converts a later clip of another matrix too.
TEST_F(MixedClips, TheMovieWriterConvertsEachClipToTheFirstClipsMatrix)
{
    const auto hd = URLAsset::make(testing::clip(testing::kClipBarsHD709));
    const auto sd = URLAsset::make(testing::clip(testing::kClipBarsSD601));
    const auto video = project({hd, sd});
    const auto movie = scratch.path() / "written.mov";
    const auto written = exportComposition(*video->composition(), video->audioMix(), movie);
    ASSERT_TRUE(written.has_value()) << written.error().description();
    const Planes planes = decoded(movie, 1.4, 640, 480);
    const Box whole{0, 0, 640, 480};
    for (int i = 0; i < kBars; ++i) {
        const auto [x, y] = whole.bar(i);
        expectNear(planes.around(x, y), published(Matrix::bt709, kBarRGB[std::size_t(i)]), kTolerance,
                   fmt::format("SD bar {}", i));
    }
}

// A clip recorded turned, after a landscape one: upright (its bars run across, the
// first at the top, as ffmpeg shows the clip), fitted to the frame's height, centred.
TEST_F(MixedClips, APortraitClipKeepsItsOrientation)
{
    const auto landscape = URLAsset::make(testing::clip(testing::kClipBarsHD709));
    const auto portraitFile = testing::clip(testing::kClipBarsPortrait);
    const auto portrait = URLAsset::make(portraitFile);
    // ffmpeg's own reading of the clip: upright 180 x 320, bars across.
    const std::string upright = movietest::run(fmt::format(
        "ffmpeg -nostdin -v error -ss 0.5 -i {} -frames:v 1 -f rawvideo -pix_fmt yuv420p - 2>/dev/null",
        movietest::shellQuote(portraitFile.string())));
    ASSERT_EQ(upright.size(), std::size_t(180) * 320 * 3 / 2);
    const Planes truth{180, 320, 1, upright};
    const std::string uprightRGB = movietest::run(fmt::format(
        "ffmpeg -nostdin -v error -ss 0.5 -i {} -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
        movietest::shellQuote(portraitFile.string())));
    ASSERT_EQ(uprightRGB.size(), std::size_t(180) * 320 * 3);

    const auto video = project({landscape, portrait});
    const auto movie = exported(video);
    ASSERT_FALSE(movie.empty());
    const Planes planes = decoded(movie, 1.4, 1280, 720);
    const auto player = makePlayerSource(video->composition());
    const Image shown = player->frameAt(toPlatformTime(testing::sec(1.4)));
    ASSERT_TRUE(shown);
    const Box box = fitted(180, 320, 1280, 720);  // 405 x 720 from x = 437.5
    for (int i = 0; i < kBars; ++i) {
        const int sourceY = int(std::lround((i + 0.5) * 320 / kBars));
        const int y = int(std::lround((i + 0.5) * 720 / kBars));
        expectNear(planes.around(640, y), truth.around(90, sourceY), kTolerance, fmt::format("exported band {}", i));
        const auto *p = reinterpret_cast<const unsigned char *>(uprightRGB.data()) + (std::size_t(sourceY) * 180 + 90) * 3;
        expectNear(rgbAround(shown, 640, y), {double(p[0]), double(p[1]), double(p[2])}, kTolerance + 1,
                   fmt::format("played band {}", i));
    }
    // Black beside it, the picture inside its edges.
    const Codes black{16, 128, 128};
    for (const int y : {100, 360, 520}) {  // white, green and red bands
        expectNear(planes.around(int(box.x) - 8, y), black, kTolerance, fmt::format("left of it at {}", y));
        expectNear(planes.around(int(box.x + box.width) + 8, y), black, kTolerance, fmt::format("right of it at {}", y));
        EXPECT_GT(planes.around(int(box.x) + 8, y)[0], 30) << "inside its left edge at " << y;
        const Codes inside = rgbAround(shown, int(box.x + box.width) - 8, y);
        EXPECT_GT(inside[0] + inside[1] + inside[2], 150) << "played inside its right edge at " << y;
        expectNear(rgbAround(shown, int(box.x) - 8, y), {0, 0, 0}, kTolerance, fmt::format("played left of it at {}", y));
    }
}

// "Highest quality" keeps a 10-bit HLG clip 10-bit: HEVC Main 10 with its transfer,
// primaries and matrix, each bar's codes within 2 (of 1023) of the source's.
TEST_F(MixedClips, ATenBitHlgClipIsExportedAsTenBitHevcWithItsTags)
{
    const auto file = testing::clip(testing::kClipBarsHLG10);
    const auto hlg = URLAsset::make(file);
    const auto movie = exported(project({hlg}));
    ASSERT_FALSE(movie.empty());
    const auto probed = movietest::probe(movie);
    const auto *picture = movietest::stream(probed, "video");
    ASSERT_TRUE(picture) << probed.dump();
    EXPECT_EQ(picture->value("codec_name", ""), "hevc");
    EXPECT_EQ(picture->value("profile", ""), "Main 10");
    EXPECT_EQ(picture->value("pix_fmt", ""), "yuv420p10le");
    EXPECT_EQ(picture->value("color_transfer", ""), "arib-std-b67");
    EXPECT_EQ(picture->value("color_primaries", ""), "bt2020");
    EXPECT_EQ(picture->value("color_space", ""), "bt2020nc");
    EXPECT_EQ(picture->value("color_range", ""), "tv");
    EXPECT_EQ(picture->value("codec_tag_string", ""), "hvc1");

    const Planes source = decoded(file, 0.5, 640, 360, true), written = decoded(movie, 0.5, 640, 360, true);
    const Box whole{0, 0, 640, 360};
    for (int i = 0; i < kBars; ++i) {
        const auto [x, y] = whole.bar(i);
        expectNear(source.around(x, y), published(Matrix::bt2020, kBarRGB[std::size_t(i)], 10), 4,
                   fmt::format("source bar {}", i));
        expectNear(written.around(x, y), source.around(x, y), kTolerance, fmt::format("exported bar {}", i));
    }
}

// An SDR clip (BT.601, whose primaries players take as BT.709's) after the HLG one is
// converted to the export's light, fitted into its frame: each bar through BT.709's
// inverse function, BT.2087's matrix to BT.2020's primaries, SDR
// white at HLG's 75 % (BT.2408) and BT.2100's HLG function, then BT.2020's matrix.
TEST_F(MixedClips, AnSdrClipInAnHlgProjectIsConvertedToItsLight)
{
    const auto hlg = URLAsset::make(testing::clip(testing::kClipBarsHLG10));
    const auto sdr = URLAsset::make(testing::clip(testing::kClipBarsSD601));
    const auto movie = exported(project({hlg, sdr}));
    ASSERT_FALSE(movie.empty());
    const auto probed = movietest::probe(movie);
    const auto *picture = movietest::stream(probed, "video");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->value("color_transfer", ""), "arib-std-b67");
    EXPECT_EQ((*picture)["width"], 640);
    EXPECT_EQ((*picture)["height"], 360);
    const Planes planes = decoded(movie, 1.4, 640, 360, true);

    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    const auto hlgSignal = [&](double e) { return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c; };
    const double white = (std::exp((0.75 - c) / a) + b) / 12;  // the scene light HLG's 75 % stands for
    const double toWide[3][3] = {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
    const Box box = fitted(640, 480, 640, 360);
    for (int i = 0; i < kBars; ++i) {
        double linear[3];
        for (int k = 0; k < 3; ++k) {
            const double v = kBarRGB[std::size_t(i)][std::size_t(k)] / 255.0;
            linear[k] = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
        }
        double signal[3];
        for (int k = 0; k < 3; ++k) {
            const double wide = toWide[k][0] * linear[0] + toWide[k][1] * linear[1] + toWide[k][2] * linear[2];
            signal[k] = hlgSignal(std::clamp(wide * white, 0.0, 1.0));
        }
        // BT.2020's matrix on the HLG signal, 10-bit video range.
        const double y = 0.2627 * signal[0] + 0.6780 * signal[1] + 0.0593 * signal[2];
        const Codes want{4 * (16 + 219 * y), 4 * (128 + 224 * (signal[2] - y) / 1.8814),
                         4 * (128 + 224 * (signal[0] - y) / 1.4746)};
        const auto [x, yAt] = box.bar(i);
        expectNear(planes.around(x, yAt), want, 3, fmt::format("SDR bar {} in HLG", i));
    }
}

}  // namespace
}  // namespace appkit::mixedtest
