// The tone, colour and compositing filters, colour kernels and the fusing of point
// stages: neutral parameters leave pictures alone, curves pass through their points
// and match ffmpeg's curves, an identity curve and the per-channel curves give what the
// table rows of one curve give, bit for bit, the colour matrix matches ffmpeg's colorchannelmixer,
// temperature and tint give a grey the white of a Planckian light (a locus formula
// apart from the filter's).

#include <Platform/GPU/ColorRows.h>
#include <Platform/Image/ColorKernel.h>
#include <Platform/Image/Image.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include <stdlib.h>

using namespace platform::image;
namespace fs = std::filesystem;

namespace {

// Every code of 0…255 on each channel, then scattered colours: 512 x 1.
Image testPicture()
{
    std::vector<float> px;
    for (int v = 0; v < 256; ++v)
        px.insert(px.end(), {float(v) / 255, float(255 - v) / 255, float((v * 7) % 256) / 255, 1.0f});
    std::mt19937 random(7);
    std::uniform_int_distribution<int> code(0, 255);
    for (int i = 0; i < 256; ++i)
        px.insert(px.end(), {float(code(random)) / 255, float(code(random)) / 255, float(code(random)) / 255,
                             float(code(random)) / 255});
    return Image(512, 1, std::move(px), ColorSpace::deviceRGB);
}

float worstDifference(const Image &a, const Image &b)
{
    float worst = 0;
    for (std::size_t i = 0; i < a.rgba().size(); ++i)
        worst = std::max(worst, std::fabs(a.rgba()[i] - b.rgba()[i]));
    return worst;
}

std::vector<float> vec(std::initializer_list<float> values) { return values; }

// The picture's 8-bit RGB through an ffmpeg filter graph (rgb24 in and out).
std::optional<std::vector<std::uint8_t>> throughFfmpeg(const Image &picture, const std::string &filter)
{
    std::string pattern = (fs::temp_directory_path() / "ffmpeg-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    const fs::path folder = pattern;
    const fs::path in = folder / "in.ppm", out = folder / "out.rgb";
    {
        std::ofstream file(in, std::ios::binary);
        file << "P6\n" << picture.width() << " " << picture.height() << "\n255\n";
        for (std::size_t i = 0; i < picture.rgba().size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                file.put(char(std::lround(std::clamp(picture.rgba()[i + c], 0.0f, 1.0f) * 255)));
    }
    const std::string command = "ffmpeg -v error -y -i '" + in.string() + "' -vf \"" + filter +
                                "\" -f rawvideo -pix_fmt rgb24 '" + out.string() + "'";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    std::ifstream file(out, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    fs::remove_all(folder);
    return bytes;
}

bool haveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

Image filtered(const std::string &name, const Image &input, const FilterInputs &values = {})
{
    auto filter = Filter::make(name);
    EXPECT_TRUE(filter) << name;
    filter->setValue(kInputImageKey, input);
    for (const auto &[key, value] : values)
        filter->setValue(key, value);
    auto out = filter->outputImage();
    EXPECT_TRUE(out) << name;
    return out ? *out : input;
}

}  // namespace

TEST(PointStages, RunFusedOnceInOrderAndMatchRunningEachAlone)
{
    const Image picture = testPicture();
    std::atomic<int> calls{0};
    auto scale = [&](float k) {
        return [&calls, k](float *px, std::size_t n) {
            ++calls;
            for (std::size_t i = 0; i < n * 4; i += 4)
                px[i] = px[i] * k + 0.125f;  // not commutative with another scale
        };
    };
    const Image fused = picture.applyingPointStage(scale(0.5f)).applyingPointStage(scale(3)).applyingPointStage(scale(0.25f));
    EXPECT_EQ(fused.pendingStageCount(), 3u);
    EXPECT_EQ(calls, 0);  // nothing runs until the pixels are read

    Image stepwise = picture.applyingPointStage(scale(0.5f));
    stepwise.rgba();
    stepwise = stepwise.applyingPointStage(scale(3));
    EXPECT_EQ(stepwise.pendingStageCount(), 1u);  // a read image starts a new run
    stepwise.rgba();
    stepwise = stepwise.applyingPointStage(scale(0.25f));

    EXPECT_EQ(fused.rgba(), stepwise.rgba());
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(fused.rgba()[i * 4], ((picture.rgba()[i * 4] * 0.5f + 0.125f) * 3 + 0.125f) * 0.25f + 0.125f);
    EXPECT_EQ(fused.pendingStageCount(), 0u);
    const int afterFirstRead = calls;
    fused.rgba();
    EXPECT_EQ(calls, afterFirstRead);  // read once, kept
    EXPECT_EQ(picture.pendingStageCount(), 0u);
    EXPECT_EQ(picture.rgba(), testPicture().rgba());  // the source is never written
}

// Images shared between threads: one image read by several at once runs its stages
// once; pixel buffers of dropped images go to runs on other threads, which must see
// only their own values. Meant for the thread-sanitizer build as much as for this one.
TEST(PointStages, ImagesSharedAndDroppedAcrossThreadsKeepTheirPixels)
{
    const Image picture = testPicture();
    const auto shift = [](float by) {
        return [by](float *px, std::size_t n) {
            for (std::size_t i = 0; i < n * 4; i += 4)
                px[i] += by;
        };
    };
    for (int round = 0; round < 4; ++round) {
        const Image shared = picture.applyingPointStage(shift(0.25f)).applyingPointStage(shift(0.25f));
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                if (shared.rgba()[0] != picture.rgba()[0] + 0.5f)
                    ++wrong;
                // Images made, read and dropped here hand their buffers on to the others.
                for (int i = 0; i < 8; ++i) {
                    const float by = float(t * 8 + i);
                    const Image own = shared.applyingPointStage(shift(by));
                    const auto &px = own.rgba();
                    for (std::size_t p = 0; p < px.size(); p += 4)
                        if (px[p] != picture.rgba()[p] + 0.5f + by || px[p + 1] != picture.rgba()[p + 1]) {
                            ++wrong;
                            break;
                        }
                }
            });
        for (auto &thread : threads)
            thread.join();
        EXPECT_EQ(wrong, 0) << "round " << round;
    }
}

TEST(ColorFilters, NeutralParametersLeaveThePictureAlone)
{
    const Image picture = testPicture();
    for (const char *name : {"CIToneCurve", "CIColorControls", "CIVibrance", "CITemperatureAndTint", "CIColorMatrix"}) {
        const Image out = filtered(name, picture);
        EXPECT_LE(worstDifference(out, picture), 1.0f / 255 / 16) << name;
    }
}

TEST(ColorFilters, ResetRestoresTheDefaults)
{
    auto curve = Filter::make("CIToneCurve");
    curve->setValue("inputPoint1", vec({0.3f, 0.1f}));
    curve->setValue(kInputImageKey, testPicture());
    curve->setDefaults();
    EXPECT_EQ(std::get<std::vector<float>>(*curve->value("inputPoint1")), vec({0.25f, 0.25f}));
    EXPECT_TRUE(curve->value(kInputImageKey));  // the picture is not a parameter
    EXPECT_FALSE(Filter::make("CIToneCurve")->value(kInputImageKey));
}

TEST(ColorFilters, ToneCurvePassesThroughItsPointsAndMatchesFfmpeg)
{
    struct Curve {
        const char *name;
        std::array<std::array<float, 2>, 5> points;
    };
    // ffmpeg places a point on the codes at or below it (x written rounded up): the
    // points' x are codes here, and its output is a code at or below the curve.
    const Curve curves[] = {
        {"lifted S", {{{0, 0.05f}, {64, 0.2f}, {128, 0.5f}, {191, 0.82f}, {255, 0.95f}}}},
        {"highlights down", {{{0, 0}, {77, 0.3f}, {128, 0.5f}, {140, 0.5f}, {255, 1}}}},
        {"shadows up", {{{0, 0}, {51, 0.35f}, {115, 0.5f}, {191, 0.75f}, {255, 1}}}},
    };
    const bool ffmpeg = haveFfmpeg();
    const Image picture = testPicture();
    for (const auto &curve : curves) {
        SCOPED_TRACE(curve.name);
        FilterInputs points;
        std::string ffmpegPoints;
        std::vector<float> at;
        for (int i = 0; i < 5; ++i) {
            const float code = curve.points[std::size_t(i)][0], y = curve.points[std::size_t(i)][1];
            points["inputPoint" + std::to_string(i)] = vec({code / 255, y});
            char text[64];
            std::snprintf(text, sizeof text, "%.9f/%.9f ", std::ceil(double(code) / 255 * 1e9) / 1e9, double(y));
            ffmpegPoints += text;
            at.insert(at.end(), {code / 255, code / 255, code / 255, 1});
        }
        const Image knots = filtered("CIToneCurve", Image(5, 1, at, ColorSpace::deviceRGB), points);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(knots.rgba()[i * 4 + 1], curve.points[i][1], 1e-4) << "point " << i;

        if (!ffmpeg)
            continue;
        const Image ours = filtered("CIToneCurve", picture, points);
        const auto theirs = throughFfmpeg(picture, "curves=r='" + ffmpegPoints + "':g='" + ffmpegPoints + "':b='" +
                                                       ffmpegPoints + "'");
        ASSERT_TRUE(theirs);
        ASSERT_EQ(theirs->size(), 512u * 3);
        for (std::size_t i = 0; i < 512; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(ours.rgba()[i * 4 + c] * 255, (*theirs)[i * 3 + c], 1.0) << "pixel " << i << " channel " << c;
    }
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not on PATH: the curves were checked at their points only";
}

// Values in and around 0…1 with NaN and infinities, on every channel.
Image hostileRamp()
{
    std::vector<float> px;
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, -0.0f, -1e-9f, 1.0f + 1e-7f, 2.5f, -3.0f};
    for (int i = 0; i <= 20000; ++i) {
        const float v = float(i) / 20000 * 1.2f - 0.1f;
        px.insert(px.end(), {v, std::nextafter(v, 1.0f), odd[std::size_t(i) % 8], 1.0f});
    }
    return Image(int(px.size() / 4), 1, std::move(px), ColorSpace::deviceRGB);
}

// What the table rows make of `picture` with one table of `steps` + 1 entries for all
// three channels, or one each (`tables` of three tables).
std::vector<float> throughTables(const Image &picture, const std::vector<float> &tables, std::size_t stride)
{
    std::vector<float> px = picture.rgba();
    platform::gpu::tableRowsScalar(platform::gpu::ChannelTables{tables.data(), stride, 4096, 0.0f, 1.0f, nullptr, nullptr},
                                   px.data(), px.size() / 4);
    return px;
}

void expectSameBits(const std::vector<float> &got, const std::vector<float> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(std::memcmp(&got[i], &want[i], sizeof(float)) == 0 || (std::isnan(got[i]) && std::isnan(want[i])))
            << "value " << i << ": " << got[i] << " against " << want[i];
}

TEST(ColorFilters, AnIdentityCurveHoldsValuesToTheUnitAsItsTableWould)
{
    // The identity curve skips its table: the table rows over an identity table are the
    // reference, on every value, NaN and the infinities included.
    std::vector<float> identity(4097);
    for (std::size_t s = 0; s < identity.size(); ++s)
        identity[s] = float(s) / 4096;
    const Image ramp = hostileRamp();
    const auto want = throughTables(ramp, identity, 0);
    expectSameBits(filtered("CIToneCurve", ramp).rgba(), want);
    expectSameBits(filtered("ChannelToneCurves", ramp).rgba(), want);
    // Points on the diagonal, not the defaults, are the identity too.
    const FilterInputs diagonal{{"inputPoint1", vec({0.1f, 0.1f})}, {"inputPoint3", vec({0.9f, 0.9f})}};
    expectSameBits(filtered("CIToneCurve", ramp, diagonal).rgba(), want);
}

TEST(ColorFilters, ChannelCurvesGiveEachChannelItsOwnCurve)
{
    // Each channel's curve is the tone curve of its points on that channel alone.
    const std::array<std::array<float, 2>, 5> curves[3] = {
        {{{0, 0.05f}, {0.25f, 0.2f}, {0.5f, 0.5f}, {0.75f, 0.82f}, {1, 0.95f}}},
        {{{0, 0}, {0.3f, 0.3f}, {0.5f, 0.5f}, {0.55f, 0.5f}, {1, 1}}},
        {{{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}}},  // blue straight
    };
    const char *prefixes[3] = {"inputRedPoint", "inputGreenPoint", "inputBluePoint"};
    FilterInputs channelPoints;
    const Image ramp = hostileRamp(), picture = testPicture();
    for (const Image &input : {ramp, picture}) {
        std::vector<float> want = input.rgba();
        for (std::size_t c = 0; c < 3; ++c) {
            FilterInputs one;
            for (std::size_t i = 0; i < 5; ++i) {
                one["inputPoint" + std::to_string(i)] = vec({curves[c][i][0], curves[c][i][1]});
                channelPoints[prefixes[c] + std::to_string(i)] = vec({curves[c][i][0], curves[c][i][1]});
            }
            const Image curved = filtered("CIToneCurve", input, one);
            for (std::size_t p = c; p < want.size(); p += 4)
                want[p] = curved.rgba()[p];
        }
        expectSameBits(filtered("ChannelToneCurves", input, channelPoints).rgba(), want);
    }
}

// A curve given three points keeps its defaults at points 3 and 4: where one of them
// shares x with a point given (1 here), the given one counts.
TEST(ColorFilters, ToneCurvePointsAtTheSameXTakeTheLowestNumbered)
{
    const float given[5][2] = {{0, 0}, {128, 0.5f}, {255, 0.8f}, {191, 0.75f}, {255, 1}};
    FilterInputs points;
    for (int i = 0; i < 5; ++i)
        points["inputPoint" + std::to_string(i)] = vec({given[i][0] / 255, given[i][1]});
    const Image ramp(3, 1, {0, 0, 0, 1, 128.0f / 255, 128.0f / 255, 128.0f / 255, 1, 1, 1, 1, 1}, ColorSpace::deviceRGB);
    const Image ends = filtered("CIToneCurve", ramp, points);
    EXPECT_NEAR(ends.rgba()[4], 0.5f, 1e-4);
    EXPECT_NEAR(ends.rgba()[8], 0.8f, 1e-4);
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not on PATH: the curve was checked at its points only";
    // ffmpeg's curve through the four distinct points (x written rounded up, as above).
    std::string ffmpegPoints;
    for (const int i : {0, 1, 3, 2}) {
        char text[64];
        std::snprintf(text, sizeof text, "%.9f/%.9f ", std::ceil(double(given[i][0]) / 255 * 1e9) / 1e9,
                      double(given[i][1]));
        ffmpegPoints += text;
    }
    const Image picture = testPicture();
    const Image ours = filtered("CIToneCurve", picture, points);
    const auto theirs = throughFfmpeg(picture, "curves=all='" + ffmpegPoints + "'");
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->size(), 512u * 3);
    for (std::size_t i = 0; i < 512; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(ours.rgba()[i * 4 + c] * 255, (*theirs)[i * 3 + c], 1.0) << "pixel " << i << " channel " << c;
}

TEST(ColorFilters, ColorMatrixMatchesFfmpegChannelMixer)
{
    const Image picture = testPicture();
    const Image ours = filtered("CIColorMatrix", picture,
                                {{"inputRVector", vec({0.5f, 0.3f, 0.2f, 0})},
                                 {"inputGVector", vec({0.1f, 0.8f, 0.0f, 0})},
                                 {"inputBVector", vec({0.0f, 0.25f, 0.6f, 0})},
                                 {"inputBiasVector", vec({0, 0, 0.1f, 0})}});
    // Literal rows: the first pixel (0, 1, 0) → (0.3, 0.8, 0.25 + 0.1).
    EXPECT_NEAR(ours.rgba()[0], 0.3f, 1e-6);
    EXPECT_NEAR(ours.rgba()[1], 0.8f, 1e-6);
    EXPECT_NEAR(ours.rgba()[2], 0.35f, 1e-6);
    EXPECT_EQ(ours.rgba()[3], 1.0f);
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not on PATH";
    // ffmpeg has no bias: compare the matrix alone. It rounds each of the three
    // products to a code before adding them: within 1.5 codes.
    const Image noBias = filtered("CIColorMatrix", picture,
                                  {{"inputRVector", vec({0.5f, 0.3f, 0.2f, 0})},
                                   {"inputGVector", vec({0.1f, 0.8f, 0.0f, 0})},
                                   {"inputBVector", vec({0.0f, 0.25f, 0.6f, 0})}});
    const auto theirs = throughFfmpeg(picture, "colorchannelmixer=rr=0.5:rg=0.3:rb=0.2:gr=0.1:gg=0.8:gb=0:br=0:bg=0.25:bb=0.6");
    ASSERT_TRUE(theirs);
    for (std::size_t i = 0; i < 512; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(std::clamp(noBias.rgba()[i * 4 + c], 0.0f, 1.0f) * 255, (*theirs)[i * 3 + c], 1.5) << i;
}

TEST(ColorFilters, ColorControlsAgainstTheirRules)
{
    const Image picture(3, 1, {1, 0, 0, 1, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.75f, 0.75f, 0.5f}, ColorSpace::deviceRGB);
    // Saturation 0: Rec. 709 luma (0.2126, 0.7152, 0.0722).
    const Image grey = filtered("CIColorControls", picture, {{"inputSaturation", 0.0}});
    EXPECT_NEAR(grey.rgba()[0], 0.2126f, 1e-6);
    EXPECT_NEAR(grey.rgba()[2], 0.2126f, 1e-6);
    EXPECT_NEAR(grey.rgba()[4], 0.25f * 0.2126f + 0.5f * 0.7152f + 0.75f * 0.0722f, 1e-6);
    const Image brighter = filtered("CIColorControls", picture, {{"inputBrightness", 0.125}});
    EXPECT_NEAR(brighter.rgba()[4], 0.375f, 1e-6);
    const Image steeper = filtered("CIColorControls", picture, {{"inputContrast", 2.0}});
    EXPECT_NEAR(steeper.rgba()[8], 1.0f, 1e-6);  // 0.5 + (0.75 − 0.5) × 2
    EXPECT_NEAR(steeper.rgba()[4], 0.0f, 1e-6);
    EXPECT_EQ(steeper.rgba()[11], 0.5f);  // alpha kept

    // Vibrance moves weak colours more than strong ones, and greys not at all.
    const Image vivid = filtered("CIVibrance", picture, {{"inputAmount", 1.0}});
    EXPECT_EQ(vivid.rgba()[8], 0.75f);
    const float weakBefore = 0.75f - 0.25f, weakAfter = vivid.rgba()[6] - vivid.rgba()[4];
    EXPECT_NEAR(weakAfter / weakBefore, 1.5f, 1e-5);  // chroma 0.5: × 1.5
    EXPECT_NEAR(vivid.rgba()[0] - vivid.rgba()[1], 1.0f, 1e-6);  // chroma 1: unchanged
}

// Whites of Planckian lights (kelvin, tint) in linear sRGB, Rec. 709 luma 1, from
// tests/data/planckian_whites.py: Krystek's locus in CIE 1960 uv, a locus formula apart
// from the filter's, checked there against published locus points.
namespace {
struct PlanckianWhite {
    float kelvin, tint;
    std::array<double, 3> rgb;
};
const PlanckianWhite kPlanckianWhites[] = {
    {6500, 0, {1.04399, 0.98329, 1.03594}},
    {2000, 0, {2.51987, 0.64709, 0.02045}},
    {3000, 0, {1.76979, 0.84479, 0.27073}},
    {4000, 0, {1.41452, 0.92379, 0.53435}},
    {10000, 0, {0.87064, 0.99519, 1.42857}},
    {11000, 0, {0.84520, 0.99529, 1.50249}},
    {6500, 100, {0.78555, 1.08217, 0.81753}},
    {6500, -100, {1.32302, 0.87655, 1.27176}},
    {3000, 50, {1.69706, 0.88116, 0.12461}},
};
}  // namespace

TEST(ColorFilters, TemperatureAndTintMapTheNeutralWhiteToTheTargetWhite)
{
    const PlanckianWhite &neutral = kPlanckianWhites[0];  // the filter's default neutral
    const std::vector<float> sixtyFiveHundred = vec({6500, 0});
    for (const PlanckianWhite &light : kPlanckianWhites) {
        SCOPED_TRACE(std::to_string(int(light.kelvin)) + " K, tint " + std::to_string(int(light.tint)));
        const std::vector<float> target = vec({light.kelvin, light.tint});
        // What the light's white is to the neutral one, per channel.
        std::array<double, 3> cast;
        for (std::size_t c = 0; c < 3; ++c)
            cast[c] = light.rgb[c] / neutral.rgb[c];
        // A grey card, held in linear light, takes on the target's white: its channels
        // stand to each other as the cast does (within 2 %, or 0.002 where a channel is
        // almost gone: the two locus formulas), and its luma stays.
        std::vector<float> greys, lit;
        for (float level : {0.1f, 0.4f, 0.8f}) {
            greys.insert(greys.end(), {level, level, level, 1});
            lit.insert(lit.end(), {float(level * cast[0]), float(level * cast[1]), float(level * cast[2]), 1});
        }
        const Image warmed = filtered("CITemperatureAndTint", Image(3, 1, greys, ColorSpace::linearSRGB),
                                      {{"inputNeutral", sixtyFiveHundred}, {"inputTargetNeutral", target}});
        // The same card photographed under that light and balanced for it (the light is
        // the neutral, 6500 K the target) comes out grey.
        const Image balanced = filtered("CITemperatureAndTint", Image(3, 1, lit, ColorSpace::linearSRGB),
                                        {{"inputNeutral", target}, {"inputTargetNeutral", sixtyFiveHundred}});
        for (std::size_t i = 0; i < 3; ++i) {
            const float *p = &warmed.rgba()[i * 4];
            for (const std::size_t c : {0, 2}) {
                const double want = cast[c] / cast[1];
                EXPECT_NEAR(p[c] / p[1], want, std::max(0.02 * want, 0.002))
                    << "card " << i << " channel " << c << ": " << p[0] << " " << p[1] << " " << p[2];
            }
            EXPECT_NEAR(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2], greys[i * 4], 1e-4) << "card " << i;
            const float *q = &balanced.rgba()[i * 4];
            const float mean = (q[0] + q[1] + q[2]) / 3;
            EXPECT_NEAR(q[0] / mean, 1, 0.02) << "card " << i;
            EXPECT_NEAR(q[2] / mean, 1, 0.02) << "card " << i;
        }
    }
    // The slider ends on an sRGB mid grey: 2000 K is warm (red over green over blue),
    // 11000 K cool, a tint of 100 green, of -100 magenta.
    const Image grey(1, 1, {0.5f, 0.5f, 0.5f, 1}, ColorSpace::deviceRGB);
    const auto at = [&](float kelvin, float tint) {
        const Image out = filtered("CITemperatureAndTint", grey, {{"inputTargetNeutral", vec({kelvin, tint})}});
        return std::array<float, 3>{out.rgba()[0], out.rgba()[1], out.rgba()[2]};
    };
    const auto warm = at(2000, 0), cool = at(11000, 0), green = at(6500, 100), magenta = at(6500, -100);
    EXPECT_GT(warm[0], warm[1]);
    EXPECT_GT(warm[1], warm[2]);
    EXPECT_GT(cool[2], cool[0]);
    EXPECT_GT(green[1], green[0]);
    EXPECT_GT(green[1], green[2]);
    EXPECT_LT(magenta[1], magenta[0]);
    EXPECT_LT(magenta[1], magenta[2]);
}

TEST(ColorFilters, SourceAtopLaysTheSourceOverTheBackgroundByItsAlpha)
{
    // The third and fourth sources' alpha lies outside 0…1: held to it.
    const Image source(4, 1, {1, 0, 0, 0.25f, 0, 1, 0, 1, 1, 1, 1, -0.5f, 0, 0, 0, 2}, ColorSpace::deviceRGB);
    const Image background(4, 1, {0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f, 1, 0.2f, 0.2f, 0.2f, 1},
                           ColorSpace::deviceRGB);
    const Image out = filtered("CISourceAtopCompositing", source, {{"inputBackgroundImage", background}});
    const std::vector<float> expected{0.25f, 0, 0.75f, 1, 0, 1, 0, 0.5f, 0.2f, 0.2f, 0.2f, 1, 0, 0, 0, 1};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out.rgba()[i], expected[i], 1e-6) << i;
}

TEST(ColorKernels, MadeByNameAndAppliedOverTheirImages)
{
    registerColorKernelLibrary("TestKernels", {
        {"scale", [](const std::vector<KernelArgument> &args) -> std::optional<PixelProgram> {
             if (args.size() != 2 || !std::holds_alternative<double>(args[1]))
                 return std::nullopt;
             const float k = float(std::get<double>(args[1]));
             return [k](const float *const *in, float *out, std::size_t n) {
                 for (std::size_t i = 0; i < n * 4; ++i)
                     out[i] = in[0][i] * k;
             };
         }},
        {"pick", [](const std::vector<KernelArgument> &) -> std::optional<PixelProgram> {
             return [](const float *const *in, float *out, std::size_t n) {
                 for (std::size_t i = 0; i < n * 4; i += 4)
                     for (std::size_t c = 0; c < 4; ++c)
                         out[i + c] = in[c % 2][i + c];
             };
         }},
    });
    EXPECT_EQ(ColorKernel::make("Nothing", "scale").error(), ColorKernelError::libraryNotFound);
    EXPECT_EQ(ColorKernel::make("TestKernels", "nothing").error(), ColorKernelError::functionNotFound);
    const auto scale = *ColorKernel::make("TestKernels", "scale");
    const Image a(1, 1, {0.5f, 0.25f, 1, 1}, ColorSpace::deviceRGB), b(1, 1, {0, 1, 0, 0}, ColorSpace::deviceRGB);
    const auto half = scale->apply({a, 0.5});
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pendingStageCount(), 1u);  // one image: a point stage
    EXPECT_EQ(half->rgba(), vec({0.25f, 0.125f, 0.5f, 0.5f}));
    EXPECT_FALSE(scale->apply({a, std::int64_t(2)}));  // arguments it does not take
    EXPECT_FALSE(scale->apply({0.5, 0.5}));           // no image
    const auto picked = (*ColorKernel::make("TestKernels", "pick"))->apply({a, b});
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->rgba(), vec({0.5f, 1, 1, 0}));
    EXPECT_FALSE((*ColorKernel::make("TestKernels", "pick"))->apply({a, Image(2, 1, std::vector<float>(8), ColorSpace::deviceRGB)}));
}
