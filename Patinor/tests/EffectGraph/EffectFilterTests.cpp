// The effect filter: sizes it works at (whole pixels of a finite size) and refuses,
// the clock of its own, which road it renders (single input, generator, neither), and
// pictures checked against what a flat input must give.
#include <Patinor/EffectGraph/EffectFilter.h>

#include <Platform/GPU/PassLog.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace patinor {
namespace {

namespace image = platform::image;
namespace gpu = platform::gpu;

EffectNode::Ptr filterNode(EffectNodeType type)
{
    auto node = EffectNode::make(type);
    EXPECT_TRUE(node.has_value());
    return node ? *node : nullptr;
}

image::Image flatImage(int w, int h, float r, float g, float b)
{
    std::vector<float> rgba;
    for (int i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(), {r, g, b, 1.0f});
    return image::Image(w, h, std::move(rgba), image::ColorSpace::deviceRGB);
}

TEST(EffectFilter, WorksAtWholePixelsOfAFiniteSizeAndGivesNothingWithoutOne)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::optional<EffectFilterSize> size;
        std::optional<std::pair<std::size_t, std::size_t>> pixels;
    };
    const std::vector<Row> rows = {
        {EffectFilterSize{1000.7, 500.2}, std::pair<std::size_t, std::size_t>{1000, 500}},
        {EffectFilterSize{8, 4}, std::pair<std::size_t, std::size_t>{8, 4}},
        {std::nullopt, std::nullopt},
        {EffectFilterSize{nan, 4}, std::nullopt},
        {EffectFilterSize{8, inf}, std::nullopt},
        {EffectFilterSize{0.5, 4}, std::nullopt},
        {EffectFilterSize{-8, 4}, std::nullopt},
        {EffectFilterSize{1e12, 4}, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size ? std::to_string(row.size->width) + " x " + std::to_string(row.size->height) : "none");
        EffectFilter filter(filterNode(EffectNodeType::vignette), row.size, UVMapType::ImportVideo);
        filter.setInputImage(flatImage(8, 4, 0.5f, 0.5f, 0.5f));
        const auto out = filter.outputImage();
        ASSERT_EQ(out.has_value(), row.pixels.has_value());
        if (out) {
            EXPECT_EQ(std::size_t(out->width()), row.pixels->first);
            EXPECT_EQ(std::size_t(out->height()), row.pixels->second);
        }
    }
}

// Each output steps the filter's own time by 0.0333 (float sums) and writes it with the
// intensity into the global arguments every pass binds at 0.
TEST(EffectFilter, EachOutputStepsItsTimeAndWritesItWithTheIntensity)
{
    EffectFilter filter(filterNode(EffectNodeType::vignette), EffectFilterSize{6, 4}, UVMapType::CamPhotoPortrait);
    filter.setInputImage(flatImage(6, 4, 0.2f, 0.4f, 0.6f));
    filter.setIntensity(0.75f);
    float want = 0;
    for (int i = 0; i < 3; ++i) {
        gpu::PassLog log;
        {
            gpu::PassLogScope scope(log);
            ASSERT_TRUE(filter.outputImage());
        }
        want += 0.0333f;
        EXPECT_EQ(filter.time(), want);
        ASSERT_GE(log.count(), 1u);
        const auto passes = log.passes();
        const auto &globals = passes[0].buffers[0];
        ASSERT_TRUE(globals.has_value());
        float written[2];
        std::memcpy(written, globals->bytes.data(), sizeof written);
        EXPECT_EQ(written[0], want);
        EXPECT_EQ(written[1], 0.75f);
    }
    EXPECT_FLOAT_EQ(filter.time(), 0.0999f);
}

TEST(EffectFilter, RendersTheInputOrTheGeneratorOrNothing)
{
    // A single-input node without input and without a generator road: nothing.
    EffectFilter vignette(filterNode(EffectNodeType::vignette), EffectFilterSize{8, 8}, UVMapType::ImportVideo);
    EXPECT_FALSE(vignette.outputImage());
    // A node that is a generator too draws without input.
    EffectFilter sprocket(filterNode(EffectNodeType::sprocket), EffectFilterSize{8, 8}, UVMapType::ImportVideo);
    EXPECT_TRUE(sprocket.outputImage());
    // The filter is an image filter of the image layer: the input arrives by its key.
    EffectFilter byKey(filterNode(EffectNodeType::vignette), EffectFilterSize{8, 8}, UVMapType::ImportVideo);
    byKey.setValue(image::kInputImageKey, flatImage(8, 8, 1, 1, 1));
    EXPECT_TRUE(byKey.outputImage());
    EXPECT_EQ(byKey.name(), EffectFilter::kFilterName);
}

// A flat picture through a blur stays flat; through a sharpen (weights summing to one)
// it stays as it is. The result is a copy: the next output does not change it.
TEST(EffectFilter, FlatPicturesStayFlatAndResultsStandApart)
{
    for (const auto type : {EffectNodeType::blur, EffectNodeType::sharpen}) {
        SCOPED_TRACE(rawValue(type));
        EffectFilter filter(filterNode(type), EffectFilterSize{16, 12}, UVMapType::ImportVideo);
        filter.setInputImage(flatImage(16, 12, 0.2f, 0.6f, 0.8f));
        const auto first = filter.outputImage();
        ASSERT_TRUE(first);
        const auto pixels = first->rgba();
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            EXPECT_NEAR(pixels[i], 0.2f, 1.5f / 255) << i / 4;
            EXPECT_NEAR(pixels[i + 1], 0.6f, 1.5f / 255) << i / 4;
            EXPECT_NEAR(pixels[i + 2], 0.8f, 1.5f / 255) << i / 4;
        }
        filter.setInputImage(flatImage(16, 12, 0, 0, 0));
        ASSERT_TRUE(filter.outputImage());
        EXPECT_EQ(first->rgba(), pixels);
    }
}

}  // namespace
}  // namespace patinor
