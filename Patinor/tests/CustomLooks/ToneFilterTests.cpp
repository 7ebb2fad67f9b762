// The tone and channel filters and the cube with intensity: neutral parameters leave
// pictures alone, each kernel matches a scalar reference written here, and a real
// cube matches ffmpeg's lut3d.

#include <Patinor/CustomLooks/ToneFilters.h>

#include <Lutrix/Lutrix.h>

#include <gtest/gtest.h>

#include "Pictures.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace patinor;
namespace image = platform::image;

namespace {

using looks_test::testPicture;

// Runs one filter on one image and hands back the result. A missing output is recorded as a
// failure, and the input is returned in its place so that the calling test can go on and compare.
// The filter keeps the input it was given, so any check of a filter without an input has to come
// before this call.
template<typename F>
Image withFilter(F &filter, const Image &input)
{
    filter.setValue(image::kInputImageKey, input);
    auto out = filter.outputImage();
    EXPECT_TRUE(out);
    return out ? *out : input;
}

// Compares every pixel with the reference's; prints both pixels at the first miss.
template<typename Reference>
void expectMatches(const Image &ours, const Image &input, Reference reference, float tolerance)
{
    // The loop below indexes both pictures by the input's size, so a different size has to stop
    // here. An ASSERT leaves only this helper, and the calling test continues with its next line.
    ASSERT_EQ(ours.rgba().size(), input.rgba().size());
    for (std::size_t i = 0; i < input.rgba().size(); i += 4) {
        std::array<float, 4> px{input.rgba()[i], input.rgba()[i + 1], input.rgba()[i + 2], input.rgba()[i + 3]};
        // The reference rewrites the pixel in place, so an empty lambda means that the output must
        // equal the input.
        reference(px);
        for (std::size_t c = 0; c < 4; ++c)
            ASSERT_NEAR(ours.rgba()[i + c], px[c], tolerance)
                << "pixel " << i / 4 << " channel " << c << ": ours (" << ours.rgba()[i] << ", " << ours.rgba()[i + 1]
                << ", " << ours.rgba()[i + 2] << "), reference (" << px[0] << ", " << px[1] << ", " << px[2] << ")";
    }
}

// A file that cannot be opened gives an empty vector, not an error, so callers have to check the
// size before they index.
std::vector<std::uint8_t> readBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

const std::string kData = std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data";

}  // namespace

TEST(ToneFilters, StartNeutralAndLeaveThePictureAlone)
{
    const Image picture = testPicture();
    BrightnessFilter brightness;
    ContrastFilter contrast;
    HighlightShadowFilter highlightShadow;
    LiftGammaGainFilter liftGammaGain;
    EXPECT_EQ(brightness.brightness(), 0);
    EXPECT_EQ(contrast.contrast(), 1);
    EXPECT_EQ(highlightShadow.highlights(), 1);
    EXPECT_EQ(highlightShadow.shadows(), 1);
    EXPECT_EQ(liftGammaGain.lift(), (UIColor{0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(liftGammaGain.gamma(), (UIColor{0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(liftGammaGain.gain(), (UIColor{0.5, 0.5, 0.5, 1}));
    for (image::Filter *filter : std::initializer_list<image::Filter *>{&brightness, &contrast, &highlightShadow, &liftGammaGain}) {
        // The cast is unchecked and holds only because the four listed filters are colour kernel
        // filters. A filter of another kind must not be added to this list.
        EXPECT_FALSE(static_cast<ColorKernelFilter *>(filter)->kernelError()) << filter->name();
        EXPECT_FALSE(filter->outputImage()) << filter->name() << " without an input";
        // The tolerance is a sixteenth of one 8-bit step, about 0.00025.
        expectMatches(withFilter(*filter, picture), picture, [](auto &) {}, 1.0f / 255 / 16);
    }
    RGBAChannelFilter all;
    all.setChannels({1, 1, 1, 1});
    expectMatches(withFilter(all, picture), picture, [](auto &) {}, 0);
    RGBACompositeFilter composite;
    EXPECT_FALSE(composite.outputImage());  // no image at all
    // The alpha image stays unset, which makes the output's alpha 1. The comparison therefore
    // needs an opaque picture.
    composite.setRedImage(picture), composite.setGreenImage(picture), composite.setBlueImage(picture);
    expectMatches(*composite.outputImage(), picture, [](auto &) {}, 0);  // opaque: alpha 1 either way
}

TEST(ToneFilters, KernelsMatchTheirReferences)
{
    const Image picture = testPicture();
    // The weights add up to 1, so white has luma 1. The clamp keeps values outside 0 to 1 from
    // pushing the squared terms of the highlight and shadow gain past their ends.
    auto luma = [](const std::array<float, 4> &p) {
        return std::clamp(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2], 0.0, 1.0);
    };

    BrightnessFilter brightness;
    brightness.setBrightness(-0.3f);
    // Nothing is clamped at zero: a channel of 0.1 is expected to come out as -0.2.
    expectMatches(withFilter(brightness, picture), picture, [](auto &p) { for (int c = 0; c < 3; ++c) p[c] -= 0.3f; }, 1e-6f);

    ContrastFilter contrast;
    contrast.setContrast(1.4f);
    // Contrast turns around 0.5, which stays put, while 0.75 becomes 0.5 + 0.25 * 1.4 = 0.85.
    expectMatches(withFilter(contrast, picture), picture,
                  [](auto &p) { for (int c = 0; c < 3; ++c) p[c] = 0.5f + (p[c] - 0.5f) * 1.4f; }, 1e-6f);

    HighlightShadowFilter highlightShadow;
    highlightShadow.setHighlights(0.6f);
    highlightShadow.setShadows(1.8f);
    expectMatches(withFilter(highlightShadow, picture), picture,
                  [&](auto &p) {
                      const double y = luma(p);
                      // 0.8 is shadows minus 1 and 0.4 is 1 minus highlights. Black gets the gain
                      // 1.8, white 0.6, and a luma of 0.5 gets 1 + 0.2 - 0.1 = 1.1. One gain
                      // serves all three channels, so their proportions stay as they were.
                      const double g = 1 + 0.8 * (1 - y) * (1 - y) - 0.4 * y * y;
                      for (int c = 0; c < 3; ++c) p[c] = float(p[c] * g);
                  }, 1e-5f);

    LiftGammaGainFilter lgg;
    lgg.setLift({0.6, 0.5, 0.4, 1});
    lgg.setGamma({0.5, 0.7, 0.4, 1});
    lgg.setGain({0.55, 0.5, 0.45, 1});
    expectMatches(withFilter(lgg, picture), picture,
                  [](auto &p) {
                      const double lift[3] = {0.6, 0.5, 0.4}, gamma[3] = {0.5, 0.7, 0.4}, gain[3] = {0.55, 0.5, 0.45};
                      for (int c = 0; c < 3; ++c) {
                          // Each parameter is neutral at 0.5. Lift acts most on black and not at
                          // all on white: red 0.2 becomes (0.2 + 0.1 * 0.8) * 2 * 0.55 = 0.308.
                          const double lifted = (p[c] + (lift[c] - 0.5) * (1 - p[c])) * 2 * gain[c];
                          // A negative base with a fractional exponent would give NaN, so values
                          // at or below zero skip the power. Blue 0 reaches this point as -0.1 * 2
                          // * 0.45 = -0.09 and stays there.
                          p[c] = float(lifted > 0 ? std::pow(lifted, 1 / (2 * gamma[c])) : lifted);
                      }
                  }, 1e-5f);

    RGBAChannelFilter channel;
    channel.setChannels({1, 0, 0, 1});
    EXPECT_EQ(channel.channelVector(), (std::array<float, 4>{1, 0, 0, 1}));
    expectMatches(withFilter(channel, picture), picture, [](auto &p) { p[1] = 0, p[2] = 0; }, 0);
}

TEST(ToneFilters, CompositeTakesEachChannelFromItsImage)
{
    const Image red(2, 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, image::ColorSpace::deviceRGB);
    const Image green(2, 1, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}, image::ColorSpace::deviceRGB);
    RGBACompositeFilter composite;
    composite.setGreenImage(green);
    const auto args = composite.kernelArguments();
    ASSERT_TRUE(args);
    ASSERT_EQ(args->size(), 4u);
    // An unset colour image is passed to the kernel as a zero vector, and an unset alpha image as
    // one whose alpha is 1, so a lone green image still gives an opaque result.
    EXPECT_EQ(std::get<std::vector<float>>((*args)[0]), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_TRUE(std::holds_alternative<Image>((*args)[1]));
    EXPECT_EQ(std::get<std::vector<float>>((*args)[2]), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(std::get<std::vector<float>>((*args)[3]), (std::vector<float>{0, 0, 0, 1}));
    const auto greenOnly = composite.outputImage();
    ASSERT_TRUE(greenOnly);
    EXPECT_EQ(greenOnly->width(), 2);  // the green image's extent
    EXPECT_EQ(greenOnly->rgba(), (std::vector<float>{0, 0.8f, 0, 1, 0, 0.4f, 0, 1}));

    composite.setRedImage(red);
    composite.setBlueImage(red);
    composite.setAlphaImage(green);
    // Alpha now comes from the green image, 0.6 and 0.2, and the colours are expected unchanged by
    // it.
    EXPECT_EQ(composite.outputImage()->rgba(), (std::vector<float>{0.1f, 0.8f, 0.3f, 0.6f, 0.5f, 0.4f, 0.7f, 0.2f}));
}

TEST(ToneFilters, RealCubeMatchesFfmpegLut3d)
{
    const auto cube = lutrix::Lutrix::fromFileURL(kData + "/grade33.cube").parse();
    ASSERT_TRUE(cube);
    const auto rgb = readBytes(kData + "/lut_input_64x48.rgb"), ffmpeg = readBytes(kData + "/lut_ffmpeg_64x48.rgb");
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    ASSERT_EQ(ffmpeg.size(), rgb.size());
    std::vector<float> px;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        px.insert(px.end(), {rgb[i] / 255.0f, rgb[i + 1] / 255.0f, rgb[i + 2] / 255.0f, 1});
    const Image input(64, 48, px, image::ColorSpace::deviceRGB);

    ColorCubeWithIntensityFilter filter(*cube);
    EXPECT_TRUE(filter.usesCube());
    EXPECT_EQ(filter.intensity(), 1);
    const Image full = withFilter(filter, input);
    // The reference holds whole bytes, so the comparison allows one 8-bit step.
    for (std::size_t i = 0; i < 64u * 48; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(full.rgba()[i * 4 + c] * 255, ffmpeg[i * 3 + c], 1.0) << "pixel " << i << " channel " << c;

    // Above 1 behaves as 1; below, the cube's result is laid over the input by that share.
    filter.setIntensity(1.5);
    EXPECT_EQ(withFilter(filter, input).rgba(), full.rgba());
    for (double intensity : {0.999, 0.25}) {
        filter.setIntensity(intensity);
        const Image mixed = withFilter(filter, input);
        for (std::size_t i = 0; i < mixed.rgba().size(); i += 4) {
            // With intensity 0.25, a cube result of 0.8 over an input of 0.4 gives 0.2 + 0.3 =
            // 0.5.
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(mixed.rgba()[i + c], full.rgba()[i + c] * intensity + px[i + c] * (1 - intensity), 1e-5)
                    << intensity << " at " << i / 4;
            ASSERT_EQ(mixed.rgba()[i + 3], 1.0f);
        }
    }
    filter.setIntensity(0);
    expectMatches(withFilter(filter, input), input, [](auto &) {}, 1e-6f);
    EXPECT_EQ(std::get<std::vector<float>>(*filter.matrixFilter().value("inputAVector")), (std::vector<float>{0, 0, 0, 0}));
    filter.setIntensity(-0.5);  // no more than none of the cube
    expectMatches(withFilter(filter, input), input, [](auto &) {}, 1e-6f);
}

TEST(ToneFilters, CubeWhoseSizeDoesNotFitItsValuesIsNotUsed)
{
    const Image picture = testPicture();
    struct Row {
        const char *name;
        std::optional<std::uint64_t> size;
        std::size_t values;
    };
    // A table of size n needs n * n * n values: size 2 needs 8 and size 3 needs 27. The last row
    // has the matching count, 2146689, and is refused for its size alone.
    const Row rows[] = {{"two values, size 2", 2, 2},
                        {"no size", std::nullopt, 8},
                        {"eight values, size 3", 3, 8},
                        {"size 129, larger than the cube filter takes", 129, 129u * 129u * 129u}};
    for (const auto &row : rows) {
        std::vector<lutrix::RGB> values;
        for (std::size_t i = 0; i < row.values; ++i)
            values.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1), 0.5f);
        const lutrix::Cube cube(std::nullopt, std::nullopt, std::nullopt, row.size, {}, values);
        ColorCubeWithIntensityFilter filter(cube);
        EXPECT_FALSE(filter.usesCube()) << row.name;
        // The data is still built for a refused cube, with four floats, or 16 bytes, for each
        // value.
        EXPECT_EQ(filter.cubeData().size() * sizeof(float), row.values * 16) << row.name;
        if (row.values == 2) {
            EXPECT_EQ(filter.cubeData(), (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 1}));  // alpha 1, not the entry's
        }
        expectMatches(withFilter(filter, picture), picture, [](auto &) {}, 0);
    }
    // The identity table of size 2 is used and changes nothing.
    std::vector<lutrix::RGB> identity;
    // Red changes fastest: entry 1 is (1, 0, 0) and entry 6 is (0, 1, 1).
    for (int i = 0; i < 8; ++i)
        identity.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    ColorCubeWithIntensityFilter filter(lutrix::Cube(std::nullopt, std::nullopt, std::nullopt, 2, {}, identity));
    // An ignored cube would also leave the picture alone, so the next comparison means something
    // only together with this check.
    EXPECT_TRUE(filter.usesCube());
    expectMatches(withFilter(filter, picture), picture, [](auto &) {}, 1e-6f);
}
