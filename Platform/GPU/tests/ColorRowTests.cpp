// The colour stages' row loops: the vectorised ones give the scalar references' floats
// bit for bit, and the references follow a double-precision reading written here, on
// random pixels and on the edges (NaN, infinities, 0, −0, 1, values beyond the ends,
// rows of odd lengths and shorter than a step).
#include <Platform/GPU/ColorRows.h>
#include <Platform/GPU/VectorVariants.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace platform::gpu {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();

// RGBA pixels: random values over [low, high], then the edge values in every channel.
std::vector<float> pixels(std::size_t count, float low, float high, std::uint32_t seed)
{
    // The generator is seeded from the argument alone, so the same call gives the same pixels on
    // each run and a failing pixel can be looked at again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> any(low, high);
    std::vector<float> px(count * 4);
    for (auto &v : px)
        v = any(rng);
    // Each edge lands five floats after the last: NaN in red of pixel 0, infinity in green of
    // pixel 1, −infinity in blue of pixel 2, 0 in alpha of pixel 3, −0 in red of pixel 5. No pixel
    // gets more than one. All eleven need 13 pixels; a row of 3 takes only the first three, and an
    // empty row none.
    const float edges[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1.0f, std::nextafter(1.0f, 0.0f), 1e-30f, -1e-30f, 2.0f, -0.5f};
    for (std::size_t i = 0; i < std::size(edges) && i * 5 < px.size(); ++i)
        px[i * 5] = edges[i];  // steps through all four channels
    return px;
}

// Bytes are compared, not floats: == would take −0 for 0 and would call a NaN different from
// itself. Empty vectors are answered before memcmp, since their data() may be null.
bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Puts in the log what a pass is worth: where no vector variant runs, the bit comparison has no
// second loop to set against the scalar one.
void sayWhatIsCompared(const char *what)
{
    if (vectorVariantsRun())
        std::cout << "comparing the " << what << " rows' " << kVectorVariantName << " loop with the scalar reference\n";
    else
        std::cout << "only the scalar " << what << " rows run here: " << vectorVariantsAbsence() << "\n";
}

// The short counts end before a wide step is full. 4097 is one more than a power of two, so steps
// of 2, 4, 8 or 16 pixels all leave one pixel over after a long run.
constexpr std::size_t kCounts[] = {0, 1, 2, 3, 7, 64, 4097};

// Trilinear interpolation written apart: the eight corners' weights as products.
double trilinear(const std::vector<float> &cube, int n, const float *px, int channel)
{
    // pos is the place on the lattice in cells and lo the entry below it. With n = 17, a value of
    // 0.3 gives pos 4.8 and lo 4, so entry 5 weighs 0.8 and entry 4 weighs 0.2.
    double pos[3];
    int lo[3];
    for (int c = 0; c < 3; ++c) {
        // NaN reads as 0 and has to be caught before the clamp, which would pass it on to the
        // conversion to int, where it has no defined result. Infinities go to the ends.
        const double v = std::isnan(px[c]) ? 0.0 : std::clamp(double(px[c]), 0.0, 1.0);
        pos[c] = v * (n - 1);
        // The lower entry stops at n - 2 so that lo + 1 is still in the cube. With n = 17, the
        // value 1 gives pos 16 and lo 15, and the whole weight falls on entry 16.
        lo[c] = std::min(int(pos[c]), n - 2);
    }
    double sum = 0;
    // Each bit of corner picks the lower or upper entry of one channel: corner 5 is upper red,
    // lower green, upper blue. The eight weights add up to 1.
    for (int corner = 0; corner < 8; ++corner) {
        double weight = 1;
        std::size_t at = 0, step = 1;
        for (int c = 0; c < 3; ++c) {
            const int up = (corner >> c) & 1;
            const double f = pos[c] - lo[c];
            weight *= up ? f : 1 - f;
            // Red varies fastest, then green, then blue. With n = 17, the entries 1, 2, 3 give 1 +
            // 2 × 17 + 3 × 289 = 902, and as an entry takes four floats its red is at float 3608.
            at += std::size_t(lo[c] + up) * step;
            step *= std::size_t(n);
        }
        sum += weight * cube[at * 4 + std::size_t(channel)];
    }
    return sum;
}

TEST(ColorRows, CubeLoopsGiveTheReferencesFloats)
{
    sayWhatIsCompared("colour cube");
    // 2 is the smallest cube that can be interpolated: one cell, whose upper entries are also the
    // last ones.
    for (const int n : {2, 17, 33}) {
        std::mt19937 rng{std::uint32_t(n)};
        // Entries reach past 0 and 1, so a loop that clamped its result and not only its input
        // would miss the reference.
        std::uniform_real_distribution<float> entry(-0.1f, 1.1f);
        std::vector<float> cube(std::size_t(n) * n * n * 4);
        for (auto &v : cube)
            v = entry(rng);
        for (const std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << "size " << n << ", " << count << " pixels");
            const auto in = pixels(count, -0.3f, 1.3f, std::uint32_t(count + n));
            // The loops work in place. Each gets its own copy, and the input stays whole for the
            // double-precision reading.
            auto scalar = in, best = in;
            cubeRowsScalar(ColorCube{cube.data(), n}, scalar.data(), count);
            cubeRows(ColorCube{cube.data(), n}, best.data(), count);
            EXPECT_TRUE(sameBits(scalar, best));
            // Only the scalar floats are held against the doubles; the best loop is covered
            // through the bit comparison before.
            for (std::size_t i = 0; i < count; ++i) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(scalar[i * 4 + std::size_t(c)], trilinear(cube, n, &in[i * 4], c), 2e-6) << i;
                // Alpha must pass through untouched. The cube's fourth floats are random and the
                // alphas reach beyond 0…1, so a loop that wrote the cube's value or clamped alpha
                // would be seen.
                const float alpha = in[i * 4 + 3], kept = scalar[i * 4 + 3];
                ASSERT_TRUE(std::memcmp(&alpha, &kept, sizeof alpha) == 0) << "alpha of pixel " << i;
            }
        }
    }
}

TEST(ColorRows, MixedCubeLoopsGiveTheReferencesFloats)
{
    sayWhatIsCompared("mixed colour cube");
    const int n = 17;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> entry(-0.1f, 1.1f);
    std::vector<float> cube(std::size_t(n) * n * n * 4);
    for (auto &v : cube)
        v = entry(rng);
    // 0 keeps the finite colours, and the shares beyond 0…1 try the clamp of share times alpha.
    for (const float share : {0.0f, 0.35f, 0.8f, 1.0f, 1.5f, -0.5f})
        for (const std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << "share " << share << ", " << count << " pixels");
            const auto in = pixels(count, -0.3f, 1.3f, std::uint32_t(count + 3));
            auto scalar = in, best = in;
            mixedCubeRowsScalar(ColorCube{cube.data(), n}, share, scalar.data(), count);
            mixedCubeRows(ColorCube{cube.data(), n}, share, best.data(), count);
            EXPECT_TRUE(sameBits(scalar, best));
            for (std::size_t i = 0; i < count; ++i) {
                const float *p = &in[i * 4];
                const float alpha = p[3], kept = scalar[i * 4 + 3];
                ASSERT_TRUE(std::memcmp(&alpha, &kept, sizeof alpha) == 0) << "alpha of pixel " << i;
                if (!std::isfinite(alpha) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                    continue;  // the matrix's zero products spread a NaN: only the bits above
                // The product is clamped, not its factors. Share 1.5 at alpha 0.5 gives 0.75,
                // where a share clamped first would give 0.5; share −0.5 at alpha −0.2 gives 0.1.
                // The pixel's own part of the blend stays unclamped.
                const double a = std::clamp(double(share) * alpha, 0.0, 1.0);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(scalar[i * 4 + std::size_t(c)], trilinear(cube, n, p, c) * a + p[c] * (1 - a), 4e-6)
                        << i;
            }
        }
}

// Vibrance and the colour controls, written apart in doubles.
TEST(ColorRows, LumaLoopsGiveTheReferencesFloats)
{
    sayWhatIsCompared("vibrance and colour control");
    // The Rec. 709 weights add up to 1, so a grey pixel's luma is its own value and the formulas
    // below find no colour in it to strengthen or weaken.
    const auto luma = [](const float *p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; };
    for (const std::size_t count : kCounts)
        for (const float amount : {-1.0f, 0.0f, 0.4f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "amount " << amount << ", " << count << " pixels");
            const auto in = pixels(count, -0.3f, 1.3f, std::uint32_t(count + 17));
            auto scalar = in, best = in;
            vibranceRowsScalar(amount, scalar.data(), count);
            vibranceRows(amount, best.data(), count);
            EXPECT_TRUE(sameBits(scalar, best));
            // One amount moves all three controls: −1 gives 0.7, −0.1 and 1.2, while 0 gives 1, 0
            // and 1, which should leave finite colours as they are but for rounding.
            const ColorControls controls{1.0f + amount * 0.3f, amount * 0.1f, 1.0f - amount * 0.2f};
            auto scalarControls = in, bestControls = in;
            colorControlRowsScalar(controls, scalarControls.data(), count);
            colorControlRows(controls, bestControls.data(), count);
            EXPECT_TRUE(sameBits(scalarControls, bestControls));
            for (std::size_t i = 0; i < count; ++i) {
                const float *p = &in[i * 4];
                // Luma mixes the channels, so a single NaN or infinity reaches all three results.
                if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                    continue;  // only the bits above
                const double l = luma(p);
                // The more colourful the pixel, the less vibrance does: at chroma 0.4 an amount of
                // 0.4 scales the distance from luma by 1 + 0.4 × 0.6 = 1.24, at chroma 1 by 1.
                // These pixels can differ by up to 2.3 between channels; without the clamp a
                // positive amount would then weaken the colour.
                const double chroma = std::clamp(double(std::max({p[0], p[1], p[2]})) - std::min({p[0], p[1], p[2]}), 0.0, 1.0);
                for (int c = 0; c < 3; ++c) {
                    const auto at = i * 4 + std::size_t(c);
                    ASSERT_NEAR(scalar[at], l + (p[c] - l) * (1 + amount * (1 - chroma)), 2e-6) << i;
                    // Saturation comes first, then brightness, then contrast about 0.5, so
                    // contrast scales the brightness too: 0.1 at contrast 0.8 moves the result by
                    // 0.08.
                    ASSERT_NEAR(scalarControls[at],
                                ((l + (p[c] - l) * controls.saturation + controls.brightness) - 0.5) * controls.contrast + 0.5,
                                2e-6)
                        << i;
                }
                ASSERT_TRUE(std::memcmp(&p[3], &scalar[i * 4 + 3], sizeof(float)) == 0) << "alpha of pixel " << i;
                ASSERT_TRUE(std::memcmp(&p[3], &scalarControls[i * 4 + 3], sizeof(float)) == 0) << "alpha of pixel " << i;
            }
        }
}

// Brightness, contrast, lift and gain: each colour channel on its own, written apart in doubles.
TEST(ColorRows, ChannelLoopsGiveTheReferencesFloats)
{
    sayWhatIsCompared("brightness, contrast and lift-gain");
    // Plain function pointers hold the lambdas, which therefore capture nothing and carry their
    // constants themselves. The three lambdas of a row must use the same numbers. The expected one
    // keeps them as floats widened to double, so that rounding 0.07 to float does not count as an
    // error of the loop.
    struct Loop {
        const char *name;
        void (*scalar)(float *, std::size_t);
        void (*best)(float *, std::size_t);
        double (*expected)(double v, int c);
    };
    const Loop loops[] = {
        {"brightness", [](float *p, std::size_t n) { brightnessRowsScalar(0.07f, p, n); },
         [](float *p, std::size_t n) { brightnessRows(0.07f, p, n); }, [](double v, int) { return v + 0.07f; }},
        {"contrast", [](float *p, std::size_t n) { contrastRowsScalar(1.3f, p, n); },
         [](float *p, std::size_t n) { contrastRows(1.3f, p, n); }, [](double v, int) { return (v - 0.5) * 1.3f + 0.5; }},
        {"lift-gain", [](float *p, std::size_t n) { liftGainRowsScalar({-0.2f, 0.0f, 0.15f}, {1.1f, 1.0f, 0.8f}, p, n); },
         [](float *p, std::size_t n) { liftGainRows({-0.2f, 0.0f, 0.15f}, {1.1f, 1.0f, 0.8f}, p, n); },
         [](double v, int c) {
             // Lift acts fully at 0 and not at all at 1, and gain multiplies the lifted value: red
             // 0.5 gives (0.5 − 0.2 × 0.5) × 1.1 = 0.44. Green, with lift 0 and gain 1, must come
             // back as it was.
             const double o[] = {-0.2f, 0.0f, 0.15f}, s[] = {1.1f, 1.0f, 0.8f};
             return (v + o[c] * (1 - v)) * s[c];
         }},
    };
    for (const auto &loop : loops)
        for (const std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << loop.name << ", " << count << " pixels");
            const auto in = pixels(count, -0.3f, 1.3f, std::uint32_t(count + 29));
            auto scalar = in, best = in;
            loop.scalar(scalar.data(), count);
            loop.best(best.data(), count);
            EXPECT_TRUE(sameBits(scalar, best));
            // No channel reads another here, so a NaN or infinity excuses only its own value from
            // the comparison, not the whole pixel.
            for (std::size_t i = 0; i < count * 4; ++i) {
                if (i % 4 == 3) {
                    ASSERT_TRUE(std::memcmp(&in[i], &scalar[i], sizeof(float)) == 0) << "alpha of pixel " << i / 4;
                } else if (std::isfinite(in[i])) {
                    ASSERT_NEAR(scalar[i], loop.expected(in[i], int(i % 4)), 2e-6) << i;
                }
            }
        }
}

// Outside the tables' range: a value that says which channel asked, and for what.
float outside(const void *context, int channel, float v)
{
    // With the mark at 100, blue at −0.5 gives 100 + 20 − 0.25 = 119.75, and a NaN in red gives
    // 99. Table entries lie between −0.2 and 1.2, so an answer from the wrong source or for the
    // wrong channel stands out.
    return *static_cast<const float *>(context) + float(channel) * 10.0f + (std::isnan(v) ? -1.0f : v * 0.5f);
}

TEST(ColorRows, TableLoopsGiveTheReferencesFloats)
{
    sayWhatIsCompared("table");
    const int steps = 256;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> entry(-0.2f, 1.2f);
    // 256 steps need 257 entries, because the last cell reads the entry after it. Three tables lie
    // one after the other.
    std::vector<float> values(3 * std::size_t(steps + 1));
    for (auto &v : values)
        v = entry(rng);
    const float mark = 100.0f;
    // Stride 0 makes the three channels share the first table; steps + 1 gives each its own.
    struct Case {
        std::size_t stride;
        float low, span;
        bool held;  // no function for values outside: the ends' entries
    };
    for (const Case tc : {Case{0, 0.0f, 1.0f, false}, Case{std::size_t(steps + 1), -0.5f, 2.0f, false},
                          Case{0, 0.0f, 1.0f, true}, Case{std::size_t(steps + 1), -0.5f, 2.0f, true},
                          // A span that is no power of two (a quotient, not a product).
                          Case{std::size_t(steps + 1), -0.25f, 1.5f, false}, Case{0, 0.1f, 0.7f, true}})
        for (const std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << "stride " << tc.stride << (tc.held ? ", held" : "") << ", " << count
                                            << " pixels");
            // The tables hold only pointers to the values and to the mark, so both must outlive
            // the calls.
            const ChannelTables tables{values.data(), tc.stride, steps, tc.low, tc.span, tc.held ? nullptr : outside, &mark};
            // Most values inside the range, some pairs with one outside.
            const auto in = pixels(count, tc.low - 0.05f * tc.span, tc.low + 1.02f * tc.span, std::uint32_t(count));
            auto scalar = in, best = in;
            tableRowsScalar(tables, scalar.data(), count);
            tableRows(tables, best.data(), count);
            EXPECT_TRUE(sameBits(scalar, best));
            for (std::size_t i = 0; i < count * 4; ++i) {
                const int c = int(i % 4);
                const float v = in[i];
                if (c == 3) {
                    ASSERT_TRUE(std::memcmp(&v, &scalar[i], sizeof v) == 0) << "alpha at " << i;
                    continue;
                }
                const double t = (double(v) - tc.low) / tc.span;
                double want;
                // The range is half open: a value exactly at low + span already counts as outside
                // and goes to the function, or to the last entry when held. NaN fails both
                // comparisons and takes the same way out.
                if (t >= 0 && t < 1) {
                    const double pos = t * steps;
                    // For t = 0.3, pos is 76.8: entry 76 and 0.8 of the way to entry 77.
                    const int k = std::min(int(pos), steps - 1);
                    const float *table = values.data() + std::size_t(c) * tc.stride;
                    want = table[k] + (double(table[k + 1]) - table[k]) * (pos - k);
                } else if (tc.held) {
                    // Held values at or above the end take the last entry, those below take the
                    // first. A NaN is not >= 1 and so also takes the first.
                    want = values[std::size_t(c) * tc.stride + (t >= 1 ? std::size_t(steps) : 0)];
                } else {
                    want = outside(&mark, c, v);
                }
                // An infinite input makes the function's answer infinite. The difference of two
                // equal infinities is NaN, which no tolerance accepts, so those are compared for
                // equality.
                if (std::isfinite(want)) {
                    // The float position against a double one, on steps of up to 1.4 a cell.
                    ASSERT_NEAR(scalar[i], want, 1e-4) << "value " << i << " (" << v << ")";
                } else {
                    ASSERT_EQ(scalar[i], float(want)) << "value " << i << " (" << v << ")";
                }
            }
        }
}

// The scalar references can be forced; the results stay the same either way.
TEST(ColorRows, ForcedScalarLoopsGiveTheSameFloats)
{
    const std::vector<float> cube = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1,
                                     0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    const auto in = pixels(33, -0.2f, 1.2f, 9);
    auto forced = in, best = in;
    // The setting outlasts the call, so it goes back to best before the second run; that also
    // leaves the best loops on for whatever runs later.
    setColorRowLoops(ColorRowLoops::scalar);
    cubeRows(ColorCube{cube.data(), 2}, forced.data(), 33);
    setColorRowLoops(ColorRowLoops::best);
    cubeRows(ColorCube{cube.data(), 2}, best.data(), 33);
    EXPECT_TRUE(sameBits(forced, best));
    // The identity cube gives every colour held to 0…1 back.
    for (std::size_t i = 0; i < 33 * 4; ++i) {
        // NaN is left out because std::clamp would hand it on and no tolerance accepts it; the bit
        // comparison above has covered it.
        if (i % 4 != 3 && !std::isnan(in[i])) {
            EXPECT_NEAR(best[i], std::clamp(in[i], 0.0f, 1.0f), 1e-6f) << i;
        }
    }
}

}  // namespace
}  // namespace platform::gpu
