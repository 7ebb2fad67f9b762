// Focus peaking's threshold, which follows the picture's noise: pictures made here
// (sensor noise, a chart softened as a good lens softens it, a field of overlapping
// discs of ordinary contrast, the same field out of focus) run through the renderer
// for a few frames, and the marks are counted against where the edges are.

#include <Patinor/MetalCore.h>
#include <Patinor/ViewfinderFilters.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

using namespace patinor;
namespace gpu = platform::gpu;

namespace {

constexpr std::size_t kPeakingSide = 256;

// A picture in linear grey values (0 … 1 as codes / 255), row by row.
using PeakingPicture = std::vector<double>;

// A Gaussian blur of standard deviation `sigma` pixels (edges clamped).
PeakingPicture peakingBlur(const PeakingPicture &in, double sigma)
{
    if (sigma <= 0)
        return in;
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> taps(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += taps[std::size_t(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (auto &t : taps)
        t /= sum;
    const auto n = long(kPeakingSide);
    PeakingPicture across(in.size()), out(in.size());
    for (long y = 0; y < n; ++y)
        for (long x = 0; x < n; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += taps[std::size_t(i + radius)] * in[std::size_t(y * n + std::clamp(x + i, 0L, n - 1))];
            across[std::size_t(y * n + x)] = v;
        }
    for (long y = 0; y < n; ++y)
        for (long x = 0; x < n; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += taps[std::size_t(i + radius)] * across[std::size_t(std::clamp(y + i, 0L, n - 1) * n + x)];
            out[std::size_t(y * n + x)] = v;
        }
    return out;
}

// Patches of a colour chart: 0.15 to 0.85 in steps, 24-pixel squares with 8-pixel
// dark gaps.
PeakingPicture peakingChart()
{
    PeakingPicture p(kPeakingSide * kPeakingSide, 0.1);
    for (std::size_t y = 0; y < kPeakingSide; ++y)
        for (std::size_t x = 0; x < kPeakingSide; ++x)
            if (x % 32 >= 8 && y % 32 >= 8)
                p[y * kPeakingSide + x] = 0.15 + 0.1 * double((x / 32 + y / 32) % 8);
    return p;
}

// Overlapping discs of greys between 0.3 and 0.7 (a dead-leaves picture, whose edges
// and contrasts are those of ordinary scenes).
PeakingPicture peakingDiscs()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> where(0, double(kPeakingSide)), grey(0.3, 0.7), size(0, 1);
    PeakingPicture p(kPeakingSide * kPeakingSide, 0.5);
    for (int i = 0; i < 400; ++i) {
        const double cx = where(rng), cy = where(rng), r = 6 + 34 * size(rng) * size(rng), g = grey(rng);
        for (std::size_t y = 0; y < kPeakingSide; ++y)
            for (std::size_t x = 0; x < kPeakingSide; ++x)
                if ((double(x) - cx) * (double(x) - cx) + (double(y) - cy) * (double(y) - cy) < r * r)
                    p[y * kPeakingSide + x] = g;
    }
    return p;
}

struct PeakingMarks {
    double flat = 0;   // share of the pixels more than 3 pixels from an edge that marked
    double edges = 0;  // share of the edge pixels (beside a step of 0.1 or more) with a mark within 2 pixels
    double all = 0;
    float threshold = 0;
};

// Renders `frames` frames of the picture with noise of `noise` codes (the same in the
// three channels or apart) through the renderer and counts the last frame's marks;
// `edgesOf` is the sharp picture whose steps say where the edges are.
PeakingMarks peakingMarks(const PeakingPicture &picture, const PeakingPicture &edgesOf, double noise, bool greyNoise,
                          std::optional<float> fixedThreshold = std::nullopt, int frames = 3)
{
    const gpu::Size size{kPeakingSide, kPeakingSide, 1};
    const auto usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
    auto frame = MetalCore::makeTexture("frame", size, usage, gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    auto sharpened = MetalCore::makeTexture("sharpened_texture", size, usage, gpu::PixelFormat::bgra8Unorm,
                                            gpu::StorageMode::shared);
    auto output =
        MetalCore::makeTexture("output_texture", size, usage, gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    FocusPeakingRenderer peaking;
    peaking.setPeakingColor({1, 0, 1, 1});
    peaking.setPeakingThreshold(fixedThreshold);
    peaking.setTextures(sharpened, output,
                        MetalCore::getThreadgroups(
                            *MetalCore::shared().pipelineStates().pipelineState("focusPeakingThreshold"), size));
    std::mt19937 rng(5);
    std::normal_distribution<double> n(0.0, noise);
    std::vector<std::uint8_t> bytes(kPeakingSide * kPeakingSide * 4), shown(bytes.size());
    for (int f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < picture.size(); ++i) {
            const double shared = n(rng);
            for (std::size_t ch = 0; ch < 3; ++ch)
                bytes[4 * i + ch] = std::uint8_t(
                    std::clamp(std::lround(picture[i] * 255 + (greyNoise ? shared : n(rng))), 0L, 255L));
            bytes[4 * i + 3] = 255;
        }
        EXPECT_TRUE(frame->replaceRegion(gpu::makeRegion(kPeakingSide, kPeakingSide), 0, bytes.data(),
                                         kPeakingSide * 4)
                        .has_value());
        auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
        const auto out = peaking.encode({}, *cb, frame, frame);
        EXPECT_TRUE(out && *out == output);
        EXPECT_TRUE(cb->commit().has_value());
        cb->waitUntilCompleted();
    }
    EXPECT_TRUE(output->getBytes(shown.data(), kPeakingSide * 4, gpu::makeRegion(kPeakingSide, kPeakingSide), 0)
                    .has_value());
    const auto n_ = long(kPeakingSide);
    const auto at = [&](const PeakingPicture &p, long x, long y) {
        return p[std::size_t(std::clamp(y, 0L, n_ - 1) * n_ + std::clamp(x, 0L, n_ - 1))];
    };
    std::size_t flat = 0, flatMarked = 0, edges = 0, edgesMarked = 0, marked = 0;
    for (long y = 1; y + 1 < n_; ++y)
        for (long x = 1; x + 1 < n_; ++x) {
            const std::uint8_t *px = &shown[std::size_t(4 * (y * n_ + x))];
            const bool mark = px[0] == 255 && px[1] == 0 && px[2] == 255;
            marked += mark;
            const double v = at(edgesOf, x, y);
            double spread = 0;
            for (long dy = -3; dy <= 3; ++dy)
                for (long dx = -3; dx <= 3; ++dx)
                    spread = std::max(spread, std::fabs(at(edgesOf, x + dx, y + dy) - v));
            if (spread == 0) {
                ++flat;
                flatMarked += mark;
            }
            const bool edge = std::fabs(v - at(edgesOf, x + 1, y)) >= 0.1 || std::fabs(v - at(edgesOf, x, y + 1)) >= 0.1;
            if (edge) {
                bool near = false;
                for (long dy = -2; dy <= 2 && !near; ++dy)
                    for (long dx = -2; dx <= 2 && !near; ++dx) {
                        const long sx = std::clamp(x + dx, 0L, n_ - 1), sy = std::clamp(y + dy, 0L, n_ - 1);
                        const std::uint8_t *q = &shown[std::size_t(4 * (sy * n_ + sx))];
                        near = q[0] == 255 && q[1] == 0 && q[2] == 255;
                    }
                ++edges;
                edgesMarked += near;
            }
        }
    return {flat ? double(flatMarked) / double(flat) : 0, edges ? double(edgesMarked) / double(edges) : 0,
            double(marked) / double((n_ - 2) * (n_ - 2)), peaking.peakingThreshold()};
}

}  // namespace

// Sensor noise of 12 codes, on a flat grey and over a chart, marks under 1 % of the
// flat picture; a clean chart softened by a 1.2-pixel blur, and a field of discs of
// ordinary contrast softened by 0.8 pixels, mark most of their edges; the same discs
// out of focus (a 3-pixel blur) mark nearly nothing.
TEST(FocusPeaking, MarksInFocusDetailAndNotNoise)
{
    const PeakingPicture grey(kPeakingSide * kPeakingSide, 0.4), chart = peakingChart(), discs = peakingDiscs();
    struct Row {
        const char *name;
        PeakingPicture picture;
        const PeakingPicture *edges;
        double noise;
        bool greyNoise;
        double maxFlat, minEdges, maxAll;
    };
    const Row rows[] = {
        {"grey noise on grey", grey, &grey, 12, true, 0.01, 0, 0.01},
        {"noise per channel on grey", grey, &grey, 12, false, 0.01, 0, 0.01},
        {"noise over the chart", chart, &chart, 12, true, 0.01, 0.5, 1},
        {"clean chart, 1.2 px blur", peakingBlur(chart, 1.2), &chart, 0, true, 0, 0.6, 1},
        {"discs, 0.8 px blur, faint noise", peakingBlur(discs, 0.8), &discs, 2, true, 0.005, 0.3, 1},
        {"discs out of focus", peakingBlur(discs, 3), &discs, 2, true, 0.005, 0, 0.005},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const PeakingMarks marks = peakingMarks(row.picture, *row.edges, row.noise, row.greyNoise);
        RecordProperty(row.name, std::to_string(marks.flat) + " " + std::to_string(marks.edges) + " " +
                                     std::to_string(marks.all) + " " + std::to_string(marks.threshold));
        EXPECT_LE(marks.flat, row.maxFlat) << "threshold " << marks.threshold;
        EXPECT_GE(marks.edges, row.minEdges) << "threshold " << marks.threshold;
        EXPECT_LE(marks.all, row.maxAll) << "threshold " << marks.threshold;
    }
}

// The threshold from the high-pass counts: nothing counted, the largest; a clean
// picture (three quarters of the pixels at 0), the smallest; noise of a known spread,
// 2.7 times it (the 75th percentile of half-normal values is 0.6745 of their spread);
// and a fixed threshold replaces the choice.
TEST(FocusPeaking, ThresholdFromTheCountsAndAFixedOne)
{
    std::array<std::uint32_t, 3 * 256> counts{};
    EXPECT_EQ(FocusPeakingRenderer::automaticThreshold(counts.data()), FocusPeakingRenderer::kMaximumThreshold);
    for (std::size_t ch = 0; ch < 3; ++ch) {
        counts[256 * ch] = 800;
        counts[256 * ch + 200] = 200;
    }
    EXPECT_EQ(FocusPeakingRenderer::automaticThreshold(counts.data()), FocusPeakingRenderer::kMinimumThreshold);
    // Half the pixels at 0 (the clamped negative half), the other half spread as a
    // half-normal of 40 codes: the 75th percentile of all at 0.6745 x 40 codes.
    counts.fill(0);
    for (std::size_t ch = 0; ch < 3; ++ch) {
        counts[256 * ch] = 100000;
        for (std::size_t code = 1; code < 256; ++code) {
            const double lo = (double(code) - 0.5) / 40, hi = (double(code) + 0.5) / 40;
            counts[256 * ch + code] = std::uint32_t(std::lround(200000 * 0.5 * (std::erf(hi / std::sqrt(2.0)) -
                                                                                std::erf(lo / std::sqrt(2.0)))));
        }
    }
    EXPECT_NEAR(FocusPeakingRenderer::automaticThreshold(counts.data()), 2.7 * 40 / 255.0, 2.7 / 255.0 / 0.6745);

    FocusPeakingRenderer peaking;
    EXPECT_FALSE(peaking.fixedThreshold());
    EXPECT_EQ(peaking.peakingThreshold(), FocusPeakingRenderer::kMaximumThreshold);
    peaking.setPeakingThreshold(0.5f);
    peaking.setPeakingThreshold(std::nanf(""));  // ignored
    EXPECT_EQ(peaking.fixedThreshold(), 0.5f);
    peaking.setPeakingThreshold(std::nullopt);
    EXPECT_FALSE(peaking.fixedThreshold());

    // A low fixed threshold marks noise the automatic one leaves alone.
    const PeakingPicture grey(kPeakingSide * kPeakingSide, 0.4);
    const PeakingMarks fixedLow = peakingMarks(grey, grey, 12, true, 0.25f);
    EXPECT_EQ(fixedLow.threshold, 0.25f);
    EXPECT_GT(fixedLow.flat, 0.05);
}
