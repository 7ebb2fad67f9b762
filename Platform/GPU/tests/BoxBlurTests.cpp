// The box blur's fast loops (AVX2 and portable, on the pool) against the double-sum
// reference, and both against OpenCV's cv::blur with the same box and edge rule.
#include <Platform/GPU/BoxBlur.h>
#include <Platform/GPU/SrgbBytes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#ifdef VANTOR_TEST_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace gpu = platform::gpu;

namespace {

// The header's bound: float running sums over a frame's 1920 rows drift by a few 1e-5
// (a 40th of an 8-bit level at most).
constexpr float kTolerance = 1e-4f;

// Noise over a gradient, values in 0…1 (and a few above, as exposure leaves them).
std::vector<float> picture(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] =
                    float(x + c * y) / float(w + 3 * h) + noise(random) * (c == 3 ? 0.0f : 1.0f) + (c == 3 ? 0.5f : 0.0f);
    px[px.size() / 2] = 1.4f;
    return px;
}

float largestDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

struct Shape {
    int width, height, radius;
};
// Odd sizes (a strip and a band cut short, one pixel, a single row or column) and
// radii of nothing, one pixel, the tutorial's 20 and wider than the picture.
const Shape kShapes[] = {{67, 53, 1}, {67, 53, 3}, {67, 53, 20}, {67, 53, 80}, {1, 1, 5},
                         {131, 1, 4}, {1, 97, 4}, {300, 40, 20}, {67, 53, 0}};

std::string name(const Shape &s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " r" + std::to_string(s.radius);
}

}  // namespace

TEST(BoxBlur, FastLoopsStayWithinTheStatedToleranceOfTheReference)
{
    for (const auto loops : {gpu::BoxBlurLoops::best, gpu::BoxBlurLoops::portable}) {
        gpu::setBoxBlurLoops(loops);
        for (const auto &s : kShapes) {
            const auto in = picture(s.width, s.height, unsigned(s.width * 7 + s.radius));
            std::vector<float> reference(in.size(), -1), fast(in.size(), -1);
            gpu::boxBlurScalar(in.data(), reference.data(), s.width, s.height, s.radius);
            gpu::boxBlur(in.data(), fast.data(), s.width, s.height, s.radius);
            EXPECT_LE(largestDifference(reference, fast), kTolerance)
                << name(s) << (loops == gpu::BoxBlurLoops::portable ? " portable" : " best");
            if (s.radius == 0) {
                EXPECT_EQ(fast, in) << "radius 0 copies";
            }
        }
    }
    gpu::setBoxBlurLoops(gpu::BoxBlurLoops::best);
}

// A 1080 × 1920 frame at the tutorial's radius: the float sums over the full height
// and width stay within the tolerance as well.
TEST(BoxBlur, AFullFrameStaysWithinTheTolerance)
{
    const int w = 1080, h = 1920;
    const auto in = picture(w, h, 7);
    std::vector<float> reference(in.size()), fast(in.size());
    gpu::boxBlurScalar(in.data(), reference.data(), w, h, 20);
    gpu::boxBlur(in.data(), fast.data(), w, h, 20);
    EXPECT_LE(largestDifference(reference, fast), kTolerance);
}

// The blur straight into the view's bytes gives the bytes of the float blur converted
// afterwards (the same loops), with either set of loops and at every shape; against
// the double-sum reference converted by the scalar loop, within one level (a float sum
// a hair across a table step).
TEST(BoxBlur, IntoTheViewsBytesIsTheFloatBlurConverted)
{
    std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.push_back({1080, 1920, 20});
    for (const auto loops : {gpu::BoxBlurLoops::best, gpu::BoxBlurLoops::portable}) {
        gpu::setBoxBlurLoops(loops);
        for (const auto &s : shapes) {
            SCOPED_TRACE(name(s) + (loops == gpu::BoxBlurLoops::portable ? " portable" : " best"));
            const auto in = picture(s.width, s.height, unsigned(s.height * 3 + s.radius));
            const std::size_t pixels = std::size_t(s.width) * std::size_t(s.height);
            std::vector<float> floats(in.size()), reference(in.size());
            std::vector<std::uint8_t> converted(in.size()), fused(in.size(), 7), referenceBytes(in.size());
            gpu::boxBlur(in.data(), floats.data(), s.width, s.height, s.radius);
            gpu::linearToSrgbBytes(floats.data(), converted.data(), pixels);
            gpu::boxBlurToSrgbBytes(in.data(), fused.data(), s.width, s.height, s.radius);
            EXPECT_EQ(fused, converted);
            gpu::boxBlurScalar(in.data(), reference.data(), s.width, s.height, s.radius);
            gpu::linearToSrgbBytesScalar(reference.data(), referenceBytes.data(), pixels);
            int worst = 0;
            for (std::size_t i = 0; i < in.size(); ++i)
                worst = std::max(worst, std::abs(int(fused[i]) - int(referenceBytes[i])));
            EXPECT_LE(worst, 1);
        }
    }
    gpu::setBoxBlurLoops(gpu::BoxBlurLoops::best);
}

// A flat picture stays flat (the mean of equal values); a single bright pixel spreads
// into a (2r + 1)² square of 1 / (2r + 1)² and nothing outside it.
TEST(BoxBlur, TheBoxIsTheMeanOfItsSquare)
{
    const int w = 30, h = 20, r = 3;
    std::vector<float> in(std::size_t(w) * h * 4, 0.0f), out(in.size());
    in[(std::size_t(10) * w + 15) * 4] = 1.0f;
    gpu::boxBlur(in.data(), out.data(), w, h, r);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = std::abs(x - 15) <= r && std::abs(y - 10) <= r;
            EXPECT_NEAR(out[(std::size_t(y) * w + std::size_t(x)) * 4], inside ? 1.0f / 49.0f : 0.0f, 1e-7f)
                << x << "," << y;
        }
}

#ifdef VANTOR_TEST_OPENCV
// OpenCV's normalised box filter with replicated edges is the same blur: within the
// tolerance on float RGBA, radius r as a (2r + 1)² kernel.
TEST(BoxBlur, MatchesOpenCVsBlurWithReplicatedEdges)
{
    for (const auto loops : {gpu::BoxBlurLoops::best, gpu::BoxBlurLoops::portable}) {
        gpu::setBoxBlurLoops(loops);
        for (const auto &s : kShapes) {
            if (s.radius == 0 || s.width < 2 || s.height < 2)
                continue;  // OpenCV's box needs a picture it can replicate in both directions
            auto in = picture(s.width, s.height, 11);
            std::vector<float> ours(in.size());
            gpu::boxBlur(in.data(), ours.data(), s.width, s.height, s.radius);
            cv::Mat src(s.height, s.width, CV_32FC4, in.data()), dst;
            cv::blur(src, dst, cv::Size(2 * s.radius + 1, 2 * s.radius + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            ASSERT_TRUE(dst.isContinuous());
            const std::vector<float> theirs(dst.ptr<float>(), dst.ptr<float>() + in.size());
            EXPECT_LE(largestDifference(ours, theirs), kTolerance) << name(s);
        }
    }
    gpu::setBoxBlurLoops(gpu::BoxBlurLoops::best);
}
#endif

namespace {

// The test picture held to 0…1 as 16-bit linear light, and those values as floats.
struct Unorm16Picture {
    std::vector<std::uint16_t> values;
    std::vector<float> floats;
};

Unorm16Picture unorm16Picture(int w, int h, unsigned seed)
{
    auto px = picture(w, h, seed);
    for (float &v : px)
        v = std::min(v, 1.0f);
    Unorm16Picture p{std::vector<std::uint16_t>(px.size()), std::vector<float>(px.size())};
    EXPECT_TRUE(gpu::linearToUnorm16(px.data(), p.values.data(), px.size()));
    for (std::size_t i = 0; i < px.size(); ++i)
        p.floats[i] = float(p.values[i]) / 65535.0f;
    return p;
}

}  // namespace

// The 16-bit blur into the view's bytes: its loops (either set) give the bytes of the
// whole-number reference, and those stay within one level of the double-precision
// blur of the same values converted by the table, at every shape, the tutorial's
// frame and the largest radius it takes.
TEST(BoxBlur, SixteenBitBlurGivesTheReferencesBytesWithinALevelOfTheFloatBlur)
{
    std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.push_back({1080, 1920, 20});
    shapes.push_back({200, 190, gpu::kBoxBlur16MaxRadius});
    for (const auto &s : shapes) {
        const auto in = unorm16Picture(s.width, s.height, unsigned(s.width + s.radius));
        const std::size_t pixels = std::size_t(s.width) * std::size_t(s.height);
        std::vector<std::uint8_t> reference(in.values.size(), 7);
        ASSERT_TRUE(gpu::boxBlur16ToSrgbBytesScalar(in.values.data(), reference.data(), s.width, s.height, s.radius));
        std::vector<float> blurred(in.floats.size());
        std::vector<std::uint8_t> floatBytes(in.floats.size());
        gpu::boxBlurScalar(in.floats.data(), blurred.data(), s.width, s.height, s.radius);
        gpu::linearToSrgbBytesScalar(blurred.data(), floatBytes.data(), pixels);
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            worst = std::max(worst, std::abs(int(reference[i]) - int(floatBytes[i])));
        EXPECT_LE(worst, 1) << name(s);
        for (const auto loops : {gpu::BoxBlurLoops::best, gpu::BoxBlurLoops::portable}) {
            gpu::setBoxBlurLoops(loops);
            std::vector<std::uint8_t> fast(in.values.size(), 9);
            ASSERT_TRUE(gpu::boxBlur16ToSrgbBytes(in.values.data(), fast.data(), s.width, s.height, s.radius));
            EXPECT_EQ(fast, reference) << name(s) << (loops == gpu::BoxBlurLoops::portable ? " portable" : " best");
        }
    }
    gpu::setBoxBlurLoops(gpu::BoxBlurLoops::best);
}

// An opaque picture blurred from its colours alone (three 16-bit values a pixel) gives
// the bytes of the whole-number reference of all four channels with alpha 1, in both
// sets of loops, at every shape, the tutorial's frame and the largest radius.
TEST(BoxBlur, SixteenBitColoursAloneGiveTheReferencesBytesOfTheOpaquePicture)
{
    std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.push_back({1080, 1920, 20});
    shapes.push_back({200, 190, gpu::kBoxBlur16MaxRadius});
    shapes.push_back({2, 3, 1});
    for (const auto &s : shapes) {
        auto px = picture(s.width, s.height, unsigned(s.width * 3 + s.radius));
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = i % 4 == 3 ? 1.0f : std::min(px[i], 1.0f);
        const std::size_t pixels = std::size_t(s.width) * std::size_t(s.height);
        std::vector<std::uint16_t> rgba(px.size()), rgb(pixels * 3);
        ASSERT_TRUE(gpu::linearToUnorm16(px.data(), rgba.data(), px.size()));
        ASSERT_TRUE(gpu::linearToUnorm16Rgb(px.data(), rgb.data(), pixels));
        for (std::size_t i = 0; i < pixels * 3; ++i)
            ASSERT_EQ(rgb[i], rgba[i / 3 * 4 + i % 3]) << i;
        std::vector<std::uint8_t> reference(px.size(), 7);
        ASSERT_TRUE(gpu::boxBlur16ToSrgbBytesScalar(rgba.data(), reference.data(), s.width, s.height, s.radius));
        for (std::size_t i = 3; i < reference.size(); i += 4)
            ASSERT_EQ(reference[i], 255) << name(s);
        for (const auto loops : {gpu::BoxBlurLoops::best, gpu::BoxBlurLoops::portable}) {
            gpu::setBoxBlurLoops(loops);
            std::vector<std::uint8_t> fast(px.size(), 9);
            ASSERT_TRUE(gpu::boxBlur16RgbToSrgbBytes(rgb.data(), fast.data(), s.width, s.height, s.radius));
            EXPECT_EQ(fast, reference) << name(s) << (loops == gpu::BoxBlurLoops::portable ? " portable" : " best");
        }
    }
    gpu::setBoxBlurLoops(gpu::BoxBlurLoops::best);
}

// Every 16-bit value through the blur's curve (radius 0: each pixel its own mean):
// colours within one level of the exact curve and on its byte almost everywhere (a
// value within a tenth of a level of a rounding edge may fall either side), alpha the
// rounded 255ths; the same bytes in both sets of loops.
TEST(BoxBlur, SixteenBitCurveFollowsTheExactCurve)
{
    const int w = 65536 / 4 * 4;  // each value once in each channel across 4 rows
    std::vector<std::uint16_t> values(std::size_t(w) * 4 * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint16_t((i / 4 + (i % 4) * 16384 + (i / (std::size_t(w) * 4)) * 4096) % 65536);
    std::vector<std::uint8_t> reference(values.size());
    ASSERT_TRUE(gpu::boxBlur16ToSrgbBytesScalar(values.data(), reference.data(), w, 4, 0));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i] / 65535.0;
        if (i % 4 == 3) {
            ASSERT_EQ(reference[i], std::uint8_t(std::lround(v * 255))) << values[i];
            continue;
        }
        const int exact = gpu::srgbByteOfLinearExact(float(v));
        ASSERT_LE(std::abs(int(reference[i]) - exact), 1) << values[i];
        differ += reference[i] != exact;
    }
    EXPECT_LT(double(differ) / double(values.size() / 4 * 3), 0.05);
    for (const auto loops : {gpu::BoxBlurLoops::best, gpu::BoxBlurLoops::portable}) {
        gpu::setBoxBlurLoops(loops);
        std::vector<std::uint8_t> fast(values.size());
        ASSERT_TRUE(gpu::boxBlur16ToSrgbBytes(values.data(), fast.data(), w, 4, 0));
        EXPECT_EQ(fast, reference);
    }
    gpu::setBoxBlurLoops(gpu::BoxBlurLoops::best);
}

// What the 16-bit path refuses: a radius whose sums would pass 2³¹ (nothing written),
// and values outside 0…1 or NaN when the floats are turned into 16 bits.
TEST(BoxBlur, SixteenBitPathRefusesWhatItCannotHold)
{
    std::vector<std::uint16_t> in(8 * 8 * 4, 65535);
    std::vector<std::uint8_t> out(in.size(), 3);
    EXPECT_FALSE(gpu::boxBlur16ToSrgbBytes(in.data(), out.data(), 8, 8, gpu::kBoxBlur16MaxRadius + 1));
    EXPECT_FALSE(gpu::boxBlur16ToSrgbBytesScalar(in.data(), out.data(), 8, 8, gpu::kBoxBlur16MaxRadius + 1));
    EXPECT_FALSE(gpu::boxBlur16ToSrgbBytes(in.data(), out.data(), 8, 8, -1));
    EXPECT_EQ(out, std::vector<std::uint8_t>(in.size(), 3));
    ASSERT_TRUE(gpu::boxBlur16ToSrgbBytes(in.data(), out.data(), 8, 8, gpu::kBoxBlur16MaxRadius));
    EXPECT_EQ(out, std::vector<std::uint8_t>(in.size(), 255)) << "white stays white at the largest sums";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint16_t held[4] = {};
    for (const float bad : {-0.001f, 1.001f, nan, std::numeric_limits<float>::infinity()}) {
        const float values[4] = {0.5f, 0.25f, bad, 1.0f};
        EXPECT_FALSE(gpu::linearToUnorm16(values, held, 4)) << bad;
    }
    std::vector<std::uint8_t> rgbOut(8 * 8 * 4, 3);
    EXPECT_FALSE(gpu::boxBlur16RgbToSrgbBytes(in.data(), rgbOut.data(), 8, 8, gpu::kBoxBlur16MaxRadius + 1));
    EXPECT_FALSE(gpu::boxBlur16RgbToSrgbBytes(in.data(), rgbOut.data(), 8, 8, -1));
    EXPECT_EQ(rgbOut, std::vector<std::uint8_t>(rgbOut.size(), 3));
    ASSERT_TRUE(gpu::boxBlur16RgbToSrgbBytes(in.data(), rgbOut.data(), 8, 8, gpu::kBoxBlur16MaxRadius));
    EXPECT_EQ(rgbOut, std::vector<std::uint8_t>(rgbOut.size(), 255)) << "white stays white from the colours alone";
    // The colours alone only of opaque pixels, each colour in 0…1.
    std::uint16_t rgb[6] = {};
    for (const float bad : {-0.001f, 1.001f, nan}) {
        const float pixels[8] = {0.5f, 0.25f, 0.75f, 1.0f, 0.5f, bad, 0.25f, 1.0f};
        EXPECT_FALSE(gpu::linearToUnorm16Rgb(pixels, rgb, 2)) << bad;
    }
    for (const float alpha : {0.999f, 0.0f, nan}) {
        const float pixels[8] = {0.5f, 0.25f, 0.75f, 1.0f, 0.5f, 0.5f, 0.25f, alpha};
        EXPECT_FALSE(gpu::linearToUnorm16Rgb(pixels, rgb, 2)) << "alpha " << alpha;
    }
    const float opaque[8] = {0.0f, 1.0f, 0.25f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f};
    ASSERT_TRUE(gpu::linearToUnorm16Rgb(opaque, rgb, 2));
    EXPECT_EQ(std::vector<std::uint16_t>(rgb, rgb + 6), (std::vector<std::uint16_t>{0, 65535, 16384, 32768, 0, 65535}));

    const float values[4] = {0.0f, 1.0f, 0.25f, 0.5f};
    ASSERT_TRUE(gpu::linearToUnorm16(values, held, 4));
    EXPECT_EQ(held[0], 0);
    EXPECT_EQ(held[1], 65535);
    EXPECT_EQ(held[2], 16384);
    EXPECT_EQ(held[3], 32768);
}
