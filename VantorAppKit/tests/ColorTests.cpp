// Pictures keep their colour through the kit: a BT.709 bars clip made with ffmpeg,
// decoded for a thumbnail, the player and a look, and exported on both writers, against
// what ffmpeg reads from the clip and from the exports (within 2 levels at the bars'
// centres, away from chroma edges), and the exports tagged BT.709 as ffprobe reads them.

#include <VantorAppKit/CompositionExport.h>
#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/Filter.h>
#include <VantorAppKit/VideoExporter.h>
#include <VantorAppKit/VideoPlayer.h>
#include <VantorAppKit/WatermarkElement.h>

#include <Platform/Dispatch/Dispatch.h>

#include <array>
#include <functional>
#include <mutex>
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

namespace appkit {
namespace {

using Colour = std::array<int, 3>;  // red, green, blue

constexpr int kBarsWidth = 320, kBarsHeight = 180;
// The centres of the seven top bars, below where the watermark goes.
constexpr int kBarRow = 80;
constexpr std::array<int, 7> kBarColumns = {22, 67, 112, 157, 202, 247, 292};
constexpr int kColourTolerance = 2;

// The frame ffmpeg shows at `seconds`, as RGB (it reads the stream's colour tags).
std::vector<std::uint8_t> barsFrame(const std::filesystem::path &movie, double seconds)
{
    const std::string bytes =
        movietest::run(fmt::format("ffmpeg -nostdin -v error -ss {} -i {} -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                                   seconds, movietest::shellQuote(movie.string())));
    EXPECT_EQ(bytes.size(), std::size_t(kBarsWidth) * kBarsHeight * 3) << movie;
    return {bytes.begin(), bytes.end()};
}

// The mean of 9 x 9 pixels around (x, y), rounded: ffmpeg's conversion to RGB
// dithers by a level or two.
Colour meanAround(int x, int y, const std::function<std::optional<Colour>(int, int)> &at)
{
    std::array<int, 3> sum{};
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const auto c = at(x + dx, y + dy);
            if (!c)
                return {-1, -1, -1};
            for (std::size_t i = 0; i < 3; ++i)
                sum[i] += (*c)[i];
        }
    return {(sum[0] + 40) / 81, (sum[1] + 40) / 81, (sum[2] + 40) / 81};
}

Colour barsColour(const std::vector<std::uint8_t> &rgb, int x, int y)
{
    return meanAround(x, y, [&](int px, int py) -> std::optional<Colour> {
        const std::size_t at = (std::size_t(py) * kBarsWidth + std::size_t(px)) * 3;
        if (px < 0 || py < 0 || px >= kBarsWidth || at + 2 >= rgb.size())
            return std::nullopt;
        return Colour{rgb[at], rgb[at + 1], rgb[at + 2]};
    });
}

Colour bgraColour(const Image &image, int x, int y)
{
    return meanAround(x, y, [&](int px, int py) -> std::optional<Colour> {
        if (!image || px < 0 || py < 0 || px >= image->width() || py >= image->height())
            return std::nullopt;
        const std::uint8_t *p = image->row(0, py) + px * 4;
        return Colour{p[2], p[1], p[0]};
    });
}

void expectSameColour(const Colour &got, const Colour &want, const std::string &where)
{
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], kColourTolerance)
            << where << ": (" << got[0] << ", " << got[1] << ", " << got[2] << ") against (" << want[0] << ", "
            << want[1] << ", " << want[2] << ")";
}

void expectBT709(const std::filesystem::path &movie)
{
    const auto probed = movietest::probe(movie);
    const auto *picture = movietest::stream(probed, "video");
    ASSERT_TRUE(picture) << probed.dump();
    EXPECT_EQ(picture->value("color_space", ""), "bt709");
    EXPECT_EQ(picture->value("color_primaries", ""), "bt709");
    EXPECT_EQ(picture->value("color_transfer", ""), "bt709");
    EXPECT_EQ(picture->value("color_range", ""), "tv");
}

// Hands the frames on unchanged and keeps the colours it was given at the bars' centres.
class RecordingLook final : public Filter {
public:
    UUID identifier() const override { return id; }
    std::string name() const override { return "Record"; }
    double intensity() const override { return 1; }
    void setIntensity(double) override {}
    std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &, std::optional<AffineTransform>,
                                                     const Image &overlay, const EditedVideo &,
                                                     std::optional<MediaTime>) override
    {
        VideoComposition composition;
        composition.overlayImage = overlay;
        composition.renderFrame = [this](const Image &frame, const MediaTime &) {
            const std::scoped_lock lock(mutex);
            if (given.empty())
                for (const int x : kBarColumns)
                    given.push_back(bgraColour(frame, x, kBarRow));
            return frame;
        };
        return composition;
    }
    Image outputImage(const Image &image) override { return image; }
    FilterInfo info() const override { return FilterInfo{"Record", id, 1, false}; }
    std::vector<std::shared_ptr<WatermarkElement>> watermarks() const override { return {}; }
    void setRenderSpeed(float) override {}

    UUID id = UUID::random();
    std::mutex mutex;
    std::vector<Colour> given;  // guarded by mutex
};

class TheLook final : public FilterProvider {
public:
    explicit TheLook(std::shared_ptr<Filter> look) : look_(std::move(look)) {}
    std::shared_ptr<Filter> filter(const FilterInfo &info) override
    {
        return info.identifier == look_->identifier() ? look_ : nullptr;
    }

private:
    std::shared_ptr<Filter> look_;
};

class Colours : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::ensureApplication();
        bars = URLAsset::make(testing::clip(testing::kClipBars709));
        source = barsFrame(bars->url(), 0.5);
        ASSERT_EQ(source.size(), std::size_t(kBarsWidth) * kBarsHeight * 3);
        // The bars are what they should be: ffmpeg reads 75 % green back (within its
        // own conversions' rounding).
        const Colour green = barsColour(source, kBarColumns[3], kBarRow);
        EXPECT_LT(green[0], 8);
        EXPECT_NEAR(green[1], 191, 8);
        EXPECT_LT(green[2], 8);
    }

    // The project of the clip trimmed to 0-0.9 s, with a look when given.
    std::shared_ptr<EditedVideo> project(const std::shared_ptr<Filter> &look = nullptr) const
    {
        EditFields fields;
        fields.start = testing::sec(0);
        fields.end = testing::sec(0.9);
        if (look)
            fields.filter = look->info();
        auto made = EditedVideo::make({bars}, {{bars, Edit::make(bars, fields)}}, AffineTransform{}, nullptr, {}, "bars",
                                      false);
        EXPECT_TRUE(made.has_value());
        return made.value_or(nullptr);
    }

    void expectBarsAsTheSource(const std::function<Colour(int x, int y)> &colourAt, const std::string &what) const
    {
        for (const int x : kBarColumns)
            expectSameColour(colourAt(x, kBarRow), barsColour(source, x, kBarRow), fmt::format("{}, bar at {}", what, x));
    }

    // Exports the project with the exporter, pumping the main queue; the movie's path.
    std::filesystem::path exported(const std::shared_ptr<VideoExporter> &exporter) const
    {
        std::optional<ExportResult> result;
        exporter->exportMovie("Bars", FileType::mpeg4, [&](ExportResult r) { result = std::move(r); });
        EXPECT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
        if (!result || !result->has_value()) {
            ADD_FAILURE() << (result ? result->error().description() : "no answer");
            return {};
        }
        return (*result)->url;
    }

    std::shared_ptr<URLAsset> bars;
    std::vector<std::uint8_t> source;
    const testing::ScratchFolder scratch{"appkit-colour"};
    const testing::EnvironmentOverride tmpdir{"TMPDIR", scratch.path().string()};
};

TEST_F(Colours, DecodedPicturesAreWhatFfmpegReads)
{
    const auto video = project();
    const Image still = thumbnail(*bars, std::nullopt, std::nullopt, nullptr);
    ASSERT_TRUE(still);
    expectBarsAsTheSource([&](int x, int y) { return bgraColour(still, x, y); }, "thumbnail");

    const auto player = makePlayerSource(video->composition());
    const Image shown = player->frameAt(toPlatformTime(testing::sec(0.5)));
    ASSERT_TRUE(shown);
    expectBarsAsTheSource([&](int x, int y) { return bgraColour(shown, x, y); }, "player");
}

TEST_F(Colours, ExportsSayBT709AndReadBackAsTheSource)
{
    // The movie writer's road.
    const auto video = project();
    const auto written = scratch.path() / "bars.mov";
    const auto composed = exportComposition(*video->composition(), video->audioMix(), written);
    ASSERT_TRUE(composed.has_value()) << composed.error().description();
    expectBT709(written);
    const auto composedRGB = barsFrame(written, 0.5);
    expectBarsAsTheSource([&](int x, int y) { return barsColour(composedRGB, x, y); }, "composition export");

    // The exporter's plain road, with a watermark of a known colour (right(8), top(8):
    // pixels 266-296 across and 24-54 down at this size).
    auto plain = VideoExporter::make(project(), nullptr);
    plain->setWatermarks({WatermarkElement::filledRect(Size{10, 10}, QColor(0, 100, 0),
                                                       WatermarkElement::Horizontal::right(8),
                                                       WatermarkElement::Vertical::top(8))});
    const auto plainMovie = exported(plain);
    ASSERT_FALSE(plainMovie.empty());
    EXPECT_EQ(plain->lastRoad(), VideoExporter::Road::plain);
    expectBT709(plainMovie);
    const auto plainRGB = barsFrame(plainMovie, 0.5);
    expectBarsAsTheSource([&](int x, int y) { return barsColour(plainRGB, x, y); }, "plain export");
    expectSameColour(barsColour(plainRGB, 281, 39), {0, 100, 0}, "watermark");

    // The look's road: the look is handed the colours ffmpeg reads, and what it hands
    // back unchanged is written as it was.
    auto look = std::make_shared<RecordingLook>();
    auto withLook = VideoExporter::make(project(look), std::make_shared<TheLook>(look));
    const auto lookMovie = exported(withLook);
    ASSERT_FALSE(lookMovie.empty());
    EXPECT_EQ(withLook->lastRoad(), VideoExporter::Road::look);
    {
        const std::scoped_lock lock(look->mutex);
        ASSERT_EQ(look->given.size(), kBarColumns.size());
        for (std::size_t i = 0; i < kBarColumns.size(); ++i)
            expectSameColour(look->given[i], barsColour(source, kBarColumns[i], kBarRow),
                             fmt::format("given to the look, bar at {}", kBarColumns[i]));
    }
    expectBT709(lookMovie);
    const auto lookRGB = barsFrame(lookMovie, 0.5);
    expectBarsAsTheSource([&](int x, int y) { return barsColour(lookRGB, x, y); }, "look export");
}

}  // namespace
}  // namespace appkit
