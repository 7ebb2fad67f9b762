// The box blur's fast loops (AVX2 and portable, on the pool) against the double-sum
// reference, and both against OpenCV's cv::blur with the same box and edge rule.
#include <Platform/GPU/BoxBlur.h>
#include <Platform/GPU/SrgbBytes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
