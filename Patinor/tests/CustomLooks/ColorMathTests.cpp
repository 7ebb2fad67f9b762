// Colour maths against outside truth: the literal values of the colour rules,
// OpenCV's conversions (HLS, XYZ, Lab) and the published CIEDE2000 test pairs
// (Sharma, Wu and Dalal, 2005).

#include <Patinor/CustomLooks/ColorMath.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <vector>

#if VANTOR_TEST_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace patinor;

namespace {

// Colours that reach every branch: greys, primaries, ties of the largest component,
// and values either side of the sRGB curve's break points.
std::vector<UIColor> sampleColors()
{
    // The hand-picked entries each aim at one case: {0.2, 0.7, 0.7} ties green and blue for the
    // largest component, {1, 0, 0.5} makes the raw hue negative, and {0.03, 0.039, 0.041}
    // straddles the 0.04045 break of the sRGB curve within one colour.
    std::vector<UIColor> colors{{0.5, 0.5, 0.5, 1}, {1, 0, 0, 1},     {0, 0, 1, 1},       {1, 0, 0.5, 1},
                                {1, 1, 0, 1},       {0, 1, 1, 1},     {1, 0, 1, 1},       {0.2, 0.7, 0.7, 1},
                                {0.03, 0.039, 0.041, 1}, {0.9, 0.85, 0.1, 1}, {0.25, 0.1, 0.6, 1}, {0, 0, 0, 1},
                                {1, 1, 1, 1}};
    // Plain multiples wrapped by fmod stay in [0, 1) and come out the same on each run, so a
    // failing colour can be reproduced. For i = 0 the colour is (0, 0.05, 0.3).
    for (int i = 0; i < 60; ++i)  // a fixed scatter through the cube
        colors.push_back({std::fmod(i * 0.137, 1.0), std::fmod(i * 0.291 + 0.05, 1.0), std::fmod(i * 0.413 + 0.3, 1.0), 1});
    return colors;
}

#if VANTOR_TEST_OPENCV
// Runs one colour through cvtColor as a 1×1 image. Alpha is dropped, and the channels go in as
// red, green, blue, so the code passed must be one of the RGB2… conversions, not a BGR2… one.
cv::Vec3f convert(const UIColor &c, int code)
{
    // The doubles narrow to 32-bit floats here, which is why comparisons with OpenCV use
    // tolerances of 1e-5 or wider, while the literal tables can ask for 1e-12.
    cv::Mat in(1, 1, CV_32FC3, cv::Scalar(c.red, c.green, c.blue)), out;
    cv::cvtColor(in, out, code);
    // Reading a Vec3f is valid because the conversions used here turn three float channels into
    // three float channels. A code with another channel count, such as one to grey, would need
    // another element type.
    return out.at<cv::Vec3f>(0, 0);
}
#endif

}  // namespace

// Hue is a fraction of a full turn, not degrees, so the expected values are written as degrees /
// 360.
TEST(ColorMath, HSLOfTheListedColours)
{
    struct Row {
        UIColor color;
        double hue, saturation, luminance;
    };
    // Take {1, 0, 0.5}: red is largest and the spread d is 1, so the hue is (0 − 0.5) × 60 / 1 =
    // −30, lifted by 360 to 330 degrees. Grey and black have no spread: hue and saturation must
    // come out as 0 there, and a NaN from dividing by d would fail EXPECT_NEAR.
    const Row rows[] = {
        {{0.5, 0.5, 0.5, 1}, 0, 0, 0.5},
        {{1, 0, 0, 1}, 0, 1, 0.5},
        {{0, 0, 1, 1}, 240.0 / 360, 1, 0.5},
        {{1, 0, 0.5, 1}, (-30.0 + 360) / 360, 1, 0.5},
        {{1, 1, 0, 1}, 60.0 / 360, 1, 0.5},  // red and green tie: the red rule gives (g − b) × 60 / d
        {{0, 0, 0, 1}, 0, 0, 0},
    };
    for (const auto &row : rows) {
        const HSL hsl = row.color.hsl();
        EXPECT_NEAR(hsl.hue, row.hue, 1e-12) << row.color.red << " " << row.color.green << " " << row.color.blue;
        EXPECT_NEAR(hsl.saturation, row.saturation, 1e-12);
        EXPECT_NEAR(hsl.luminance, row.luminance, 1e-12);
    }
}

TEST(ColorMath, HSLBackToColourAtTheEnds)
{
    // At luminance 0 the hue and the full saturation must leave no trace, so black is compared
    // exactly, including the alpha of 1.
    const UIColor black = UIColor::fromHSL(0.3, 1, 0);
    EXPECT_EQ(black, (UIColor{0, 0, 0, 1}));
    // White allows for rounding: at luminance 1 the chroma (1 − |2L − 1|) × S is 0, whatever the
    // saturation.
    const UIColor white = UIColor::fromHSL(0.7, 0.4, 1);
    EXPECT_NEAR(white.red, 1, 1e-12);
    EXPECT_NEAR(white.green, 1, 1e-12);
    EXPECT_NEAR(white.blue, 1, 1e-12);
    EXPECT_EQ(UIColor::fromHSL(0, 1, 0.5), (UIColor{1, 0, 0, 1}));
}

TEST(ColorMath, HSLBothWaysMatchesOpenCV)
{
#if VANTOR_TEST_OPENCV
    for (const auto &color : sampleColors()) {
        // OpenCV's order is hue, luminance, saturation, so index 1 pairs with luminance and index
        // 2 with saturation below.
        const cv::Vec3f hls = convert(color, cv::COLOR_RGB2HLS);  // H in degrees, L, S
        const HSL hsl = color.hsl();
        SCOPED_TRACE(testing::Message() << color.red << " " << color.green << " " << color.blue);
        if (hsl.saturation > 1e-4) {  // OpenCV leaves the hue 0 below FLT_EPSILON of spread
            // This is a plain difference with no wrap at the full turn: 359.9999 against 0 would
            // fail although the hues are neighbours. Keep that in mind when adding reds with a
            // trace of blue to the samples.
            EXPECT_NEAR(hsl.hue * 360, hls[0], 1e-3);
        }
        EXPECT_NEAR(hsl.luminance, hls[1], 1e-5);
        EXPECT_NEAR(hsl.saturation, hls[2], 1e-5);

        // The way back starts from our own HSL, not from OpenCV's, so both inverses get the same
        // input and an error in the forward step can't be mistaken for one in fromHSL.
        cv::Mat in(1, 1, CV_32FC3, cv::Scalar(hsl.hue * 360, hsl.luminance, hsl.saturation)), out;
        cv::cvtColor(in, out, cv::COLOR_HLS2RGB);
        const cv::Vec3f rgb = out.at<cv::Vec3f>(0, 0);
        const UIColor back = UIColor::fromHSL(hsl.hue, hsl.saturation, hsl.luminance);
        EXPECT_NEAR(back.red, rgb[0], 1e-5);
        EXPECT_NEAR(back.green, rgb[1], 1e-5);
        EXPECT_NEAR(back.blue, rgb[2], 1e-5);
        EXPECT_EQ(back.alpha, 1);
    }
#else
    GTEST_SKIP() << "OpenCV (libopencv-dev) was not found when this test was built";
#endif
}

// XYZ is scaled so that white has Y = 100, not 1. The closing distance follows from the table of
// primaries: the differences 20.9438, 0.9050 and 175.0634 give √(438.64 + 0.82 + 30647.19) ≈
// 176.314.
TEST(ColorMath, XYZAndLabOfWhiteAndBlack)
{
    const CIEXYZ white = UIColor{1, 1, 1, 1}.XYZ();
    EXPECT_NEAR(white.X, 95.047, 1e-3);
    EXPECT_NEAR(white.Y, 100.0, 1e-3);
    EXPECT_NEAR(white.Z, 108.883, 1e-3);
    // White divided by the reference white is 1 on each axis, so L = 116 × 1 − 16 = 100 and a and
    // b cancel to 0. A reference white that disagrees with the RGB matrix would show up as a tint
    // here.
    const CIELAB whiteLab = UIColor{1, 1, 1, 1}.Lab();
    EXPECT_NEAR(whiteLab.L, 100, 1e-3);
    EXPECT_NEAR(whiteLab.a, 0, 1e-3);
    EXPECT_NEAR(whiteLab.b, 0, 1e-3);
    // Black falls on the linear part of the Lab curve, where the 16/116 offset has to cancel. The
    // comparison is exact, so no rounding residue is allowed in L, a or b.
    EXPECT_EQ(UIColor{}.Lab(), (CIELAB{0, 0, 0}));

    // The sRGB primaries' published Lab values (D65).
    struct Row {
        UIColor color;
        CIELAB lab;
    };
    const Row primaries[] = {
        {{1, 0, 0, 1}, {53.2408, 80.0925, 67.2032}},
        {{0, 1, 0, 1}, {87.7347, -86.1827, 83.1793}},
        {{0, 0, 1, 1}, {32.2970, 79.1875, -107.8602}},
    };
    for (const auto &row : primaries) {
        const CIELAB lab = row.color.Lab();
        EXPECT_NEAR(lab.L, row.lab.L, 2e-3);
        EXPECT_NEAR(lab.a, row.lab.a, 2e-3);
        EXPECT_NEAR(lab.b, row.lab.b, 2e-3);
    }
    // Red against blue, CIE76: the distance of those published values.
    EXPECT_NEAR((UIColor{1, 0, 0, 1}).deltaE(UIColor{0, 0, 1, 1}), 176.314, 5e-3);
}

TEST(ColorMath, XYZAndLabMatchOpenCV)
{
#if VANTOR_TEST_OPENCV
    // OpenCV's XYZ takes linear light; its Lab takes sRGB. Its white point and
    // matrix are rounded differently and its curve breaks at 0.04045: a few
    // hundredths in XYZ. Its float Lab runs through interpolated tables (steps of
    // 1/64 in a and b): within 0.3 there.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    for (const auto &color : sampleColors()) {
        SCOPED_TRACE(testing::Message() << color.red << " " << color.green << " " << color.blue);
        // The inputs are linearised first, then OpenCV's result is multiplied by 100 to reach our
        // scale. For 0.039 the linear branch gives about 0.00302, for 0.041 the power branch gives
        // about 0.00317.
        const cv::Vec3f xyz =
            convert(UIColor{linear(color.red), linear(color.green), linear(color.blue), 1}, cv::COLOR_RGB2XYZ);
        const CIEXYZ ours = color.XYZ();
        EXPECT_NEAR(ours.X, xyz[0] * 100, 0.02);
        EXPECT_NEAR(ours.Y, xyz[1] * 100, 0.02);
        EXPECT_NEAR(ours.Z, xyz[2] * 100, 0.02);
        // This call takes the colour as it is, since linearising it first would apply the curve
        // twice. With float input OpenCV returns L in 0 to 100 and a and b unscaled, so no factor
        // is needed.
        const cv::Vec3f lab = convert(color, cv::COLOR_RGB2Lab);
        const CIELAB ourLab = color.Lab();
        EXPECT_NEAR(ourLab.L, lab[0], 0.3);
        EXPECT_NEAR(ourLab.a, lab[1], 0.3);
        EXPECT_NEAR(ourLab.b, lab[2], 0.3);
    }
#else
    GTEST_SKIP() << "OpenCV (libopencv-dev) was not found when this test was built";
#endif
}

// Without OpenCV this test still runs and checks only that a colour is at distance 0 from itself;
// it is not reported as skipped like the other comparisons.
TEST(ColorMath, DeltaEIsTheLabDistance)
{
    const auto colors = sampleColors();
    for (const auto &color : colors)
        EXPECT_EQ(color.deltaE(color), 0);
#if VANTOR_TEST_OPENCV
    // Each colour is paired with its successor, 72 pairs from 73 samples. Writing i + 1 < size()
    // also avoids the unsigned wrap that size() − 1 would have on an empty list.
    for (std::size_t i = 0; i + 1 < colors.size(); ++i) {
        const cv::Vec3f a = convert(colors[i], cv::COLOR_RGB2Lab), b = convert(colors[i + 1], cv::COLOR_RGB2Lab);
        // The norm over the three channels is the CIE76 distance. The tolerance is wider than the
        // 0.3 for a single Lab component because the table errors of two conversions meet in it.
        EXPECT_NEAR(colors[i].deltaE(colors[i + 1]), cv::norm(a - b), 0.5) << i;
    }
#endif
}

TEST(ColorMath, DeltaE2000OfThePublishedPairs)
{
    struct Pair {
        CIELAB first, second;
        double deltaE;
    };
    // Pairs 9 to 12 sit on the hue discontinuity. Against (2.49, −0.0010), a b of 0.0010 keeps the
    // hues 180 degrees apart and gives 7.1792, while 0.0011 pushes them just past it, so the mean
    // hue flips to the opposite side and the result jumps to 7.2195. Pairs 7 and 8 contain a
    // neutral colour, which has no hue of its own.
    const Pair pairs[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
        {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    int index = 1;
    for (const auto &pair : pairs) {
        // The published results have four decimals, so 5e-5 is half a unit in the last place:
        // agreement to the printed precision.
        EXPECT_NEAR(deltaE2000(pair.first, pair.second), pair.deltaE, 5e-5) << "pair " << index;
        // Swapping the colours reverses the sign of the hue difference, but the distance must stay
        // the same.
        EXPECT_NEAR(deltaE2000(pair.second, pair.first), pair.deltaE, 5e-5) << "pair " << index << " reversed";
        ++index;
    }
}

TEST(ColorMath, PackingTruncatesAndClamps)
{
    struct Row {
        UIColor color;
        std::uint32_t packed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The layout is 0xRRGGBB. Clamping has to come before packing: 1.5 × 255 is about 382, which
    // doesn't fit in 8 bits and would spill into a neighbouring channel. NaN packs as 0 and needs
    // its own handling, because converting it to an integer is undefined in C++.
    const Row rows[] = {
        {{1, 1, 1, 1}, 0xFFFFFFu},
        {{0.999, 0, 0, 1}, 0xFE0000u},           // 254.745 truncates
        {{0, 0.5, 1, 0}, 0x007FFFu},             // alpha plays no part
        {{1.5, -0.2, 0.2, 1}, 0xFF0033u},        // wide-gamut components held at the ends
        {{nan, 0, 1, 1}, 0x0000FFu},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.color.asUInt(), row.packed) << std::hex << row.packed;
}

TEST(ColorMath, WrappersStoreAndReadBack)
{
    const ColorWrapper wrapper(UIColor{0.25, 0.5, 1.25, 0.75});
    const nlohmann::json json = toJson(wrapper);
    // The 1.25 survives storage: wrappers keep components beyond 1, which asUInt would clamp. JSON
    // objects compare by key and value, so the order of the keys doesn't matter.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"red":0.25,"green":0.5,"blue":1.25,"alpha":0.75})"));
    EXPECT_EQ(colorWrapperFromJson(json), wrapper);
    EXPECT_EQ(colorWrapperFromJson(json)->color(), (UIColor{0.25, 0.5, 1.25, 0.75}));
    EXPECT_EQ(std::hash<ColorWrapper>{}(wrapper), std::hash<ColorWrapper>{}(*colorWrapperFromJson(json)));

    struct Bad {
        const char *json;
        ValueDecodingError error;
    };
    using F = ValueDecodingError::Failure;
    // Failures come back as values that name the kind and the key. An array has no keys at all, so
    // it is reported as missing "red" and not as a wrong type.
    const Bad bad[] = {
        {R"({"red":0.25,"green":0.5,"blue":1})", {F::missingKey, "alpha"}},
        {R"({"red":"0.25","green":0.5,"blue":1,"alpha":1})", {F::wrongType, "red"}},
        {R"([0.25,0.5,1,1])", {F::missingKey, "red"}},
    };
    for (const auto &row : bad) {
        const auto read = colorWrapperFromJson(nlohmann::json::parse(row.json));
        // ASSERT stops here because error() may be read only when the result holds no value.
        ASSERT_FALSE(read) << row.json;
        EXPECT_EQ(read.error(), row.error) << read.error().description();
    }
    EXPECT_EQ(ValueDecodingError({F::missingKey, "alpha"}).description(), "No value for key \"alpha\".");

    EXPECT_EQ(toJson(CIVectorCodableWrapper{}), nlohmann::json::array());
    EXPECT_EQ(vectorWrapperFromJson(nlohmann::json::array()), CIVectorCodableWrapper{});
    const CIVectorCodableWrapper vector{{0.5, -2, 7}};
    // The text is compared because nlohmann::json treats −2 and −2.0 as equal; only dump() shows
    // that whole numbers are still stored as floating point.
    EXPECT_EQ(toJson(vector).dump(), "[0.5,-2.0,7.0]");
    EXPECT_EQ(vectorWrapperFromJson(toJson(vector)), vector);
    // One element that isn't a number rejects the whole vector; it is neither skipped nor read as
    // 0.
    EXPECT_FALSE(vectorWrapperFromJson(nlohmann::json::parse(R"([0.5,"x"])")));
    EXPECT_FALSE(vectorWrapperFromJson(nlohmann::json::parse(R"({"x":1})")));
}
