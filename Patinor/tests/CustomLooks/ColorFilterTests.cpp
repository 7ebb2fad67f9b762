// The composite colour filters: slider positions to sub-filter parameters (the
// temperature/tint target table, the tone-curve points), curve lists to curve
// points, the HSL colour map to its 48-byte block, and what each does to pictures.

#include <Patinor/CustomLooks/ColorFilters.h>
#include <Patinor/MetalCore.h>
#include <Patinor/RenderFilter.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>

#include <gtest/gtest.h>

#include "Pictures.h"

#include <array>
#include <cmath>
#include <thread>

using namespace patinor;
namespace image = platform::image;

namespace {

using looks_test::testPicture;
using looks_test::worstDifference;

// A missing key comes back as an empty vector, so a whole-vector comparison fails with a readable
// message. Callers that index the result need the key to be there.
std::vector<float> floats(const image::FilterInputs &inputs, const std::string &key)
{
    const auto it = inputs.find(key);
    return it == inputs.end() ? std::vector<float>{} : std::get<std::vector<float>>(it->second);
}
double numberIn(const image::FilterInputs &inputs, const std::string &key)
{
    return std::get<double>(inputs.at(key));
}

// Entries are track positions, not filter values; the slider key turns one into the other. A
// slider left out of the list has no entry in the map, which is how the tests make a filter drop
// an earlier setting.
std::shared_ptr<SliderPositions> positions(std::initializer_list<std::pair<SliderValue, float>> entries)
{
    auto map = SliderPositions::make();
    for (const auto &[slider, position] : entries)
        map->set(slider, position);
    return map;
}

Image render(image::Filter &filter, const Image &input)
{
    filter.setValue(image::kInputImageKey, input);
    auto out = filter.outputImage();
    EXPECT_TRUE(out) << filter.name();
    return out ? *out : input;
}

}  // namespace

TEST(ColorSlidersFilter, TemperatureAndTintTargets)
{
    struct Row {
        const char *name;
        std::initializer_list<std::pair<SliderValue, float>> sliders;
        std::vector<float> target;
    };
    // These targets fit straight lines: 11000 - 9000 × position for temperature, so 0.5 gives
    // 6500, and 200 × position - 100 for tint. A slider without a position counts as centred.
    const Row rows[] = {
        {"temperature at 0", {{SliderValue::temperature(), 0.0f}}, {11000, 0}},
        {"temperature at 1", {{SliderValue::temperature(), 1.0f}}, {2000, 0}},
        {"centre and tint at 1", {{SliderValue::temperature(), 0.5f}, {SliderValue::tint(), 1.0f}}, {6500, 100}},
        {"tint at 0 alone", {{SliderValue::tint(), 0.0f}}, {6500, -100}},
        {"other sliders only", {{SliderValue::brightness(), 0.75f}}, {6500, 0}},
    };
    for (const auto &row : rows) {
        auto filter = ColorSlidersFilter::make();
        filter->setSliderValues(positions(row.sliders));
        const auto state = filter->state();
        EXPECT_EQ(floats(state.temperature, "inputTargetNeutral"), row.target) << row.name;
        EXPECT_EQ(floats(state.temperature, "inputNeutral"), (std::vector<float>{6500, 0})) << row.name;
    }
}

TEST(ColorSlidersFilter, HighlightAndShadowPoints)
{
    struct Row {
        float value;
        std::array<double, 2> highlight, shadow;
    };
    // Values run from -1 to 1 here, with 0 in the middle. Raising highlights lifts only y, from
    // 0.7 to 0.9, while lowering them moves the point left and down to (0.55, 0.5). Shadows mirror
    // this: raising moves both coordinates, to (0.45, 0.5), and lowering takes only y down to 0.1.
    const Row rows[] = {{0, {0.7, 0.7}, {0.3, 0.3}}, {1, {0.7, 0.9}, {0.45, 0.5}}, {-1, {0.55, 0.5}, {0.3, 0.1}}};
    for (const auto &row : rows) {
        const auto h = ColorSlidersFilter::highlightPoint(row.value), s = ColorSlidersFilter::shadowPoint(row.value);
        EXPECT_NEAR(h[0], row.highlight[0], 1e-6) << row.value;
        EXPECT_NEAR(h[1], row.highlight[1], 1e-6) << row.value;
        EXPECT_NEAR(s[0], row.shadow[0], 1e-6) << row.value;
        EXPECT_NEAR(s[1], row.shadow[1], 1e-6) << row.value;
    }
    auto filter = ColorSlidersFilter::make();
    // Position 0.5 means value 0, so highlights give (0.7, 0.7); shadows at 1.0 mean value 1 and
    // give (0.45, 0.5). Highlights drive point 3 of the tone curve and shadows point 1.
    filter->setSliderValues(positions({{SliderValue::highlights(), 0.5f}, {SliderValue::shadows(), 1.0f}}));
    auto state = filter->state();
    const auto p3 = floats(state.toneCurve, "inputPoint3"), p1 = floats(state.toneCurve, "inputPoint1");
    EXPECT_NEAR(p3[0], 0.7, 1e-6);
    EXPECT_NEAR(p3[1], 0.7, 1e-6);
    EXPECT_NEAR(p1[0], 0.45, 1e-6);
    EXPECT_NEAR(p1[1], 0.5, 1e-6);

    // Shadows gone: the whole curve back to its defaults, then highlights written again.
    filter->setSliderValues(positions({{SliderValue::highlights(), 0.2f}, {SliderValue::shadows(), 0.9f}}));
    // The highlights position is the same in both calls, yet it has to be written again, or point
    // 3 would keep the default from the reset.
    filter->setSliderValues(positions({{SliderValue::highlights(), 0.2f}}));
    state = filter->state();
    // The reset value is the curve's own default (0.25, 0.25), not shadowPoint(0), which would be
    // (0.3, 0.3).
    EXPECT_EQ(floats(state.toneCurve, "inputPoint1"), (std::vector<float>{0.25f, 0.25f}));
    const auto again = ColorSlidersFilter::highlightPoint(SliderValue::highlights().value(0.2f));
    EXPECT_NEAR(floats(state.toneCurve, "inputPoint3")[0], again[0], 1e-6);
    EXPECT_NEAR(floats(state.toneCurve, "inputPoint3")[1], again[1], 1e-6);
}

TEST(ColorSlidersFilter, ValuesResetsAndRanges)
{
    auto filter = ColorSlidersFilter::make();
    // Brightness follows 4 × (position - 0.5), so 0.75 gives 1.0. Contrast at the bottom of its
    // track gives 0.5, not 0.
    filter->setSliderValues(positions({{SliderValue::brightness(), 0.75f}, {SliderValue::saturation(), 0.0f},
                                       {SliderValue::vibrance(), 1.0f}, {SliderValue::contrast(), 0.0f}}));
    auto state = filter->state();
    EXPECT_FLOAT_EQ(state.brightness, 1.0f);
    EXPECT_FLOAT_EQ(state.contrast, 0.5f);
    EXPECT_EQ(numberIn(state.colorControls, "inputSaturation"), 0.0);
    EXPECT_EQ(numberIn(state.vibrance, "inputAmount"), 1.0);

    // setDefaults: the tone curve and colour controls only.
    filter->setDefaults();
    state = filter->state();
    EXPECT_FLOAT_EQ(state.brightness, 1.0f);
    EXPECT_EQ(numberIn(state.colorControls, "inputSaturation"), 1.0);
    EXPECT_EQ(numberIn(state.vibrance, "inputAmount"), 1.0);

    // Gone from the positions: back to the built-in defaults; the target neutral stays.
    filter->setSliderValues(positions({{SliderValue::temperature(), 0.0f}}));
    filter->setSliderValues(positions({}));
    state = filter->state();
    EXPECT_FLOAT_EQ(state.brightness, 0.0f);
    EXPECT_FLOAT_EQ(state.contrast, 1.0f);
    EXPECT_EQ(numberIn(state.vibrance, "inputAmount"), 0.0);
    EXPECT_EQ(floats(state.temperature, "inputTargetNeutral"), (std::vector<float>{6500, 0}));  // reset, not rewritten

    // A key's own range, and no clamping.
    const SliderValue wideContrast("Contrast", 4, 0, 2, {});
    // The range comes from the key stored in the map: half way along 0 to 4 is 2.0. Brightness at
    // 1.5 goes past the end of its track and gives 4 × (1.5 - 0.5) = 4.0.
    filter->setSliderValues(positions({{wideContrast, 0.5f}, {SliderValue::brightness(), 1.5f}}));
    state = filter->state();
    EXPECT_FLOAT_EQ(state.contrast, 2.0f);
    EXPECT_FLOAT_EQ(state.brightness, 4.0f);
    EXPECT_EQ(filter->sliderValues()->get(SliderValue::contrast()), 0.5f);  // found by name
}

TEST(ColorSlidersFilter, CentredSlidersLeaveThePictureAloneAndSaturationZeroIsGrey)
{
    const Image picture = testPicture();
    auto filter = ColorSlidersFilter::make();
    // Without an input picture there is no output. This has to come before the first render, which
    // leaves its input set on the filter.
    EXPECT_FALSE(filter->outputImage());
    auto centred = SliderPositions::make();
    for (const auto &slider : SliderValue::all())
        centred->set(slider, 0.5f);
    filter->setSliderValues(centred);
    EXPECT_LE(worstDifference(render(*filter, picture), picture), 1.0f / 255);

    filter->setSliderValues(positions({{SliderValue::saturation(), 0.0f}}));
    const Image grey = render(*filter, picture);
    for (std::size_t i = 0; i < grey.rgba().size(); i += 4) {
        ASSERT_NEAR(grey.rgba()[i], grey.rgba()[i + 1], 1e-6) << i / 4;
        ASSERT_NEAR(grey.rgba()[i], grey.rgba()[i + 2], 1e-6) << i / 4;
    }
    // The temperature and tint sliders move a grey toward their track's colour at each
    // end: temperature from blue (position 0, 11000 K) to yellow (1, 2000 K), tint from
    // purple (0) to green (1).
    const Image midGrey(1, 1, {0.5f, 0.5f, 0.5f, 1}, image::ColorSpace::deviceRGB);
    // A call passes a map with one slider, which clears the slider of the call before. The input
    // channels are equal, so a difference between the output channels comes from that slider.
    const auto greyAt = [&](const SliderValue &slider, float position) {
        filter->setSliderValues(positions({{slider, position}}));
        const Image out = render(*filter, midGrey);
        return std::array<float, 3>{out.rgba()[0], out.rgba()[1], out.rgba()[2]};
    };
    const auto yellowEnd = greyAt(SliderValue::temperature(), 1.0f);
    EXPECT_GT(yellowEnd[0], yellowEnd[2]);
    EXPECT_GT(yellowEnd[1], yellowEnd[2]);
    const auto blueEnd = greyAt(SliderValue::temperature(), 0.0f);
    EXPECT_GT(blueEnd[2], blueEnd[0]);
    const auto greenEnd = greyAt(SliderValue::tint(), 1.0f);
    EXPECT_GT(greenEnd[1], greenEnd[0]);
    EXPECT_GT(greenEnd[1], greenEnd[2]);
    const auto purpleEnd = greyAt(SliderValue::tint(), 0.0f);
    EXPECT_LT(purpleEnd[1], purpleEnd[0]);
    EXPECT_LT(purpleEnd[1], purpleEnd[2]);
}

TEST(ColorChannelCurveFilter, PointListsSetTheCurves)
{
    using Curve = ColorChannelCurveFilter::Curve;
    auto filter = ColorChannelCurveFilter::make();
    const std::vector<CurvePoint> five{{0, 0.1}, {0.25, 0.3}, {0.5, 0.55}, {0.75, 0.8}, {1, 0.9}};
    filter->setPoints(Curve::red, five);
    auto points = filter->curvePoints(Curve::red);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(points[i].x, five[i].x, 1e-7);
        EXPECT_NEAR(points[i].y, five[i].y, 1e-7);
    }
    // Points are written by index: three points replace slots 0 to 2 and leave slots 3 and 4 as
    // they were.
    filter->setPoints(Curve::red, {{0, 0}, {0.3, 0.2}, {0.6, 0.7}});
    points = filter->curvePoints(Curve::red);
    EXPECT_NEAR(points[1].x, 0.3, 1e-7);
    EXPECT_NEAR(points[2].y, 0.7, 1e-7);
    EXPECT_NEAR(points[3].y, 0.8, 1e-7);  // kept from the five-point list
    EXPECT_NEAR(points[4].y, 0.9, 1e-7);

    // One point or six: nothing changes. The list itself is kept as set.
    filter->setPoints(Curve::red, {{0.5, 0.9}});
    // A list of an unusable length is stored but does not reach the curve, so points and
    // curvePoints can differ: six entries in one, the earlier red curve in the other.
    filter->setPoints(Curve::red, {{0, 0}, {0.2, 0.2}, {0.4, 0.4}, {0.6, 0.6}, {0.8, 0.8}, {1, 1}});
    EXPECT_NEAR(filter->curvePoints(Curve::red)[1].x, 0.3, 1e-7);
    EXPECT_EQ(filter->points(Curve::red).size(), 6u);

    // An emptied master list resets the master curve.
    filter->setPoints(Curve::all, five);
    // For the master curve an empty list restores the straight line, whereas the single red point
    // above changed nothing.
    filter->setPoints(Curve::all, {});
    EXPECT_NEAR(filter->curvePoints(Curve::all)[0].y, 0.0, 1e-7);
    EXPECT_NEAR(filter->curvePoints(Curve::all)[4].y, 1.0, 1e-7);

    // setDefaults: all four curves and the lists.
    filter->setPoints(Curve::all, five);
    filter->setPoints(Curve::blue, five);
    filter->setDefaults();
    for (Curve curve : {Curve::all, Curve::red, Curve::green, Curve::blue}) {
        const auto p = filter->curvePoints(curve);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(p[i].y, i * 0.25, 1e-7);
        EXPECT_TRUE(filter->points(curve).empty());
    }
}

TEST(ColorChannelCurveFilter, EachChannelCurveMovesItsChannelOnly)
{
    using Curve = ColorChannelCurveFilter::Curve;
    const Image picture = testPicture();
    auto filter = ColorChannelCurveFilter::make();
    EXPECT_FALSE(filter->outputImage());
    EXPECT_LE(worstDifference(render(*filter, picture), picture), 1.0f / 255);

    // Red through (0.5 → 0.7); green and blue straight. A red value on a point lands on it.
    filter->setPoints(Curve::red, {{0, 0}, {0.25, 0.35}, {0.5, 0.7}, {0.75, 0.85}, {1, 1}});
    // The reds 0.5, 0.25 and 0.75 sit on control points, so the expected values do not depend on
    // how the curve bends between points. Green and blue vary to show that they pass unchanged.
    const Image knots(3, 1, {0.5f, 0.5f, 0.5f, 1, 0.25f, 0.6f, 0.1f, 1, 0.75f, 0.2f, 0.9f, 1}, image::ColorSpace::deviceRGB);
    const Image out = render(*filter, knots);
    const std::vector<float> expected{0.7f, 0.5f, 0.5f, 1, 0.35f, 0.6f, 0.1f, 1, 0.85f, 0.2f, 0.9f, 1};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out.rgba()[i], expected[i], 1e-4) << i;
    EXPECT_FALSE(filter->compositeHadAlphaImage());

    // The master curve runs first: a master that maps 0.5 to 0.25 and a red curve that
    // maps 0.25 to 0.35 give red 0.35.
    filter->setPoints(Curve::all, {{0, 0}, {0.5, 0.25}, {1, 1}});
    // The master gives 0.25 in each colour channel, and red then maps its 0.25 to 0.35. In the
    // other order red would become 0.7 first and the master would be read there, not at 0.5.
    const Image both = render(*filter, Image(1, 1, {0.5f, 0.5f, 0.5f, 1}, image::ColorSpace::deviceRGB));
    EXPECT_NEAR(both.rgba()[0], 0.35f, 1e-4);
    EXPECT_NEAR(both.rgba()[1], 0.25f, 1e-4);

    // A look's three red points over the kept defaults (0.75, 0.75) and (1, 1): its
    // (1, 0.8) counts, not the default at the same x. Red 1 → 0.8, 0.5 → 0.5.
    auto look = ColorChannelCurveFilter::make();
    // The list fills slots 0 to 2, so in slot order x runs 0, 0.5, 1, 0.75, 1. The filter has to
    // cope with points that are out of order and share an x.
    look->setPoints(Curve::red, {{0, 0}, {0.5, 0.5}, {1, 0.8}});
    const Image reds = render(*look, Image(2, 1, {1, 0.2f, 0.9f, 1, 0.5f, 1, 0, 1}, image::ColorSpace::deviceRGB));
    EXPECT_NEAR(reds.rgba()[0], 0.8f, 1.0f / 255);
    EXPECT_NEAR(reds.rgba()[1], 0.2f, 1e-4);
    EXPECT_NEAR(reds.rgba()[2], 0.9f, 1e-4);
    EXPECT_NEAR(reds.rgba()[4], 0.5f, 1.0f / 255);
}

TEST(HSLAdjustFilter, ParameterBlockBytes)
{
    // Hand-made binary16: hue centres 0, 30°, 60°, 120°, 240°, 300° as fractions of a
    // turn; shift 0; factors 1.0 (0x3C00).
    const std::uint16_t hues[6] = {0x0000, 0x2D55, 0x3155, 0x3555, 0x3955, 0x3AAB};
    auto expectBlock = [&](const std::array<std::uint8_t, 48> &block, std::array<std::array<std::uint16_t, 3>, 6> rest) {
        for (std::size_t band = 0; band < 6; ++band) {
            // A band is four fields in this order: hue centre, hue shift, saturation factor,
            // luminance factor.
            const std::uint16_t fields[4] = {hues[band], rest[band][0], rest[band][1], rest[band][2]};
            for (std::size_t f = 0; f < 4; ++f) {
                // A band takes eight bytes and a field two, so band 2, field 3 starts at byte 22;
                // the low byte comes first.
                const std::size_t at = band * 8 + f * 2;
                EXPECT_EQ(block[at] | block[at + 1] << 8, fields[f]) << "band " << band << " field " << f;
            }
        }
    };
    std::array<std::array<std::uint16_t, 3>, 6> neutral;
    neutral.fill({0x0000, 0x3C00, 0x3C00});

    HSLAdjustFilter filter;
    EXPECT_FALSE(filter.kernelError());
    expectBlock(filter.parameterBlock(), neutral);

    filter.colorMap()->set(ColorChoice::rgb(), HSLAdjustment{0.5, 0.5, 0.5});  // not a band: nothing
    expectBlock(filter.parameterBlock(), neutral);

    filter.colorMap()->set(ColorChoice::red(), HSLAdjustment{0.1, -1, 0});
    // This key is named Orange but coloured blue, and its setting still lands in band 1: the band
    // is found by name, not by colour.
    filter.colorMap()->set(ColorChoice("Orange", UIColor{0, 0, 1, 1}), HSLAdjustment{-0.25, 0.0004, 0.5});
    auto changed = neutral;
    // Saturation and luminance travel as 1 + delta, so -1 becomes a factor of 0. Just above 1,
    // binary16 steps by 1 / 1024, which is why 1.0004 rounds back to 1.0.
    changed[0] = {0x2E66, 0x0000, 0x3C00};  // 0.1, 0, 1
    changed[1] = {0xB400, 0x3C00, 0x3E00};  // −0.25, 1.0004 → 1.0, 1.5
    expectBlock(filter.parameterBlock(), changed);

    // A shared map shows later entries at the next block.
    auto shared = HSLAdjustFilter::ColorMap::make();
    filter.setColorMap(shared);
    shared->set(ColorChoice::violet(), HSLAdjustment{0, 1, -1});
    // Red and orange are neutral again, because their settings stayed behind in the map that was
    // replaced.
    auto violet = neutral;
    violet[5] = {0x0000, 0x4000, 0x0000};  // 0, 2, 0
    expectBlock(filter.parameterBlock(), violet);
}

TEST(HSLAdjustFilter, BandsMoveTheirHuesAndLeaveGreysAlone)
{
    const Image picture = testPicture();
    HSLAdjustFilter filter;
    EXPECT_FALSE(filter.outputImage());
    EXPECT_EQ(worstDifference(render(filter, picture), picture), 0.0f);  // neutral map: every bit kept

    // Red shifted by a sixth of a turn is yellow; greys stay.
    filter.colorMap()->set(ColorChoice::red(), HSLAdjustment{1.0 / 6, 0, 0});
    const Image out = render(filter, Image(2, 1, {1, 0, 0, 1, 0.4f, 0.4f, 0.4f, 1}, image::ColorSpace::deviceRGB));
    const std::vector<float> expected{1, 1, 0, 1, 0.4f, 0.4f, 0.4f, 1};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out.rgba()[i], expected[i], 2e-3) << i;  // the shift travels as binary16

    // Against a reference written here (double-precision HSL of the colour maths): every
    // band at other settings, a hue between two bands takes both in proportion.
    const double centres[6] = {0, 30.0 / 360, 60.0 / 360, 120.0 / 360, 240.0 / 360, 300.0 / 360};
    const HSLAdjustment settings[6] = {{0.02, 0.5, -0.2}, {-0.03, -0.5, 0.1}, {0.05, 0.2, 0.3},
                                       {-0.04, -0.3, -0.1}, {0.01, 0.4, 0.2}, {0.0, -0.8, 0.05}};
    for (std::size_t b = 0; b < 6; ++b)
        filter.colorMap()->set(ColorChoice::hueBands()[b], settings[b]);
    const Image adjusted = render(filter, picture);
    // The parameter block holds binary16 values, so the reference rounds the same way; plain
    // doubles would add an error that is not the filter's.
    auto half = [](double v) { return double(platform::gpu::halfToFloat(platform::gpu::floatToHalf(float(v)))); };
    for (std::size_t i = 0; i < picture.rgba().size(); i += 4) {
        const UIColor color{picture.rgba()[i], picture.rgba()[i + 1], picture.rgba()[i + 2], 1};
        HSL hsl = color.hsl();
        double shift = 0, sScale = 1, lScale = 1;
        // Adjustments fade in with saturation: none at grey, half at 0.05 and full from 0.1
        // upward.
        const double strength = std::clamp(hsl.saturation / 0.1, 0.0, 1.0);
        if (strength > 0) {
            // Finds the last centre at or below the hue, which relies on the centres being in
            // rising order. Hue 0.25 (90°) lies between 60° and 120°, so lo is 2, hi is 3 and t is
            // about 0.5.
            std::size_t lo = 5;
            for (std::size_t b = 0; b < 6; ++b)
                if (half(centres[b]) <= hsl.hue)
                    lo = b;
            const std::size_t hi = (lo + 1) % 6;
            // Past the last band the neighbour is red again, but at 1.0 and not 0, so the span
            // stays positive. For 330° this gives about (0.9167 - 0.8333) / (1 - 0.8333) = 0.5.
            const double loHue = half(centres[lo]), hiHue = hi == 0 ? 1.0 : half(centres[hi]);
            const double span = hiHue - loHue, into = hsl.hue - loHue;
            const double t = span > 0 ? into / span : 0;
            auto mix = [&](double a, double b) { return a + (b - a) * t; };
            shift = mix(half(settings[lo].deltaH), half(settings[hi].deltaH)) * strength;
            // Only the distance from 1 is scaled by strength: a factor of 1.5 at half strength
            // becomes 1.25, and at strength 0 it is 1.
            sScale = 1 + (mix(half(1 + settings[lo].deltaS), half(1 + settings[hi].deltaS)) - 1) * strength;
            lScale = 1 + (mix(half(1 + settings[lo].deltaL), half(1 + settings[hi].deltaL)) - 1) * strength;
        }
        const double hue = hsl.hue + shift;
        // Subtracting the floor wraps the hue into one turn, so -0.02 becomes 0.98. Saturation and
        // luminance clamp instead.
        const UIColor back = UIColor::fromHSL(hue - std::floor(hue), std::clamp(hsl.saturation * sScale, 0.0, 1.0),
                                               std::clamp(hsl.luminance * lScale, 0.0, 1.0));
        const double expectedPixel[3] = {back.red, back.green, back.blue};
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(adjusted.rgba()[i + c], expectedPixel[c], 2e-4)
                << "pixel " << i / 4 << " (" << color.red << ", " << color.green << ", " << color.blue << ") channel " << c;
    }
}

TEST(RenderBridge, ColourFiltersRunInsideTheFrameChain)
{
    auto device = platform::gpu::Device::systemDefault();
    auto texture = *device->makeTexture(platform::gpu::TextureDescriptor::texture2D(
        platform::gpu::PixelFormat::bgra8Unorm, 4, 1, platform::gpu::TextureUsage::shaderRead | platform::gpu::TextureUsage::renderTarget));
    // Bytes are in blue, green, red, alpha order, so the first pixel has red 90, green 200 and
    // blue 10.
    const std::uint8_t bgra[16] = {10, 200, 90, 255, 255, 0, 0, 255, 40, 40, 40, 255, 0, 128, 255, 255};
    texture->replaceRegion(platform::gpu::makeRegion(4, 1), 0, bgra, 16);

    auto sliders = ColorSlidersFilter::make();
    sliders->setSliderValues(positions({{SliderValue::saturation(), 0.0f}}));
    auto hsl = std::make_shared<HSLAdjustFilter>();
    CoreImageRenderFilter bridge({sliders, hsl});
    EXPECT_EQ(bridge.identifier(), MetalFilterType::colorProfile);
    auto queue = device->makeCommandQueue();
    auto commandBuffer = queue->makeCommandBuffer();
    const auto result = bridge.encode({}, *commandBuffer, texture, texture);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, texture);
    std::uint8_t out[16];
    // The bytes are read back without committing the command buffer here, so encode must have
    // written the texture before it returns.
    texture->getBytes(out, 16, platform::gpu::makeRegion(4, 1));
    for (int p = 0; p < 4; ++p) {
        EXPECT_NEAR(out[p * 4], out[p * 4 + 1], 1) << p;  // grey
        EXPECT_NEAR(out[p * 4 + 2], out[p * 4 + 1], 1) << p;
    }
    EXPECT_NEAR(out[8], 40, 1);  // a grey stays itself
}

// Settings changed from one thread while another renders: the changes go through each
// filter's queue, the renders wait on it, and every render gives a whole picture. Meant
// for the thread-sanitizer build as much as for this one.
TEST(ColourFilterQueues, SettingsChangeWhileAnotherThreadRenders)
{
    using Curve = ColorChannelCurveFilter::Curve;
    const Image picture = testPicture();
    auto sliders = ColorSlidersFilter::make();
    auto curves = ColorChannelCurveFilter::make();
    HSLAdjustFilter hsl;
    const auto hslMap = hsl.colorMap();
    constexpr int kRounds = 12;

    std::thread changer([&] {
        for (int i = 0; i < kRounds; ++i) {
            const float v = float(i % 5) / 4 - 0.5f;
            sliders->setSliderValues(positions({{SliderValue::brightness(), v}, {SliderValue::temperature(), v},
                                                {SliderValue::highlights(), -v}}));
            // Curve(i % 4) relies on the four curves having the values 0 to 3. The middle point's
            // y moves between 0.375 and 0.625.
            curves->setPoints(Curve(i % 4), {{0, 0}, {0.5, 0.5 + v / 4}, {1, 1}});
            hslMap->set(ColorChoice::hueBands()[std::size_t(i) % 6], HSLAdjustment{v / 10, v, -v / 2});
            // Resets fall in rounds 1, 5 and 9. The last two rounds run after the final reset, so
            // their curve settings survive for the check at the end.
            if (i % 4 == 1) {
                sliders->setDefaults();
                curves->setDefaults();
            }
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        for (image::Filter *filter : {static_cast<image::Filter *>(sliders.get()), static_cast<image::Filter *>(curves.get()),
                                      static_cast<image::Filter *>(&hsl)}) {
            // Which settings a render sees depends on timing, so the test checks size and finite
            // values and not colours.
            const Image out = render(*filter, picture);
            ASSERT_EQ(out.rgba().size(), picture.rgba().size()) << filter->name();
            for (const float c : out.rgba())
                ASSERT_TRUE(std::isfinite(c)) << filter->name();
        }
        (void)sliders->state();
        (void)curves->curvePoints(Curve::all);
    }
    // The thread captures locals by reference, so it must end before they do; the final check also
    // needs its last round done.
    changer.join();

    // Once the queues are through, the last settings hold.
    const auto last = curves->curvePoints(Curve((kRounds - 1) % 4));
    EXPECT_NEAR(last[1].x, 0.5, 1e-7);
    EXPECT_NEAR(last[1].y, 0.4375, 1e-7);  // 0.5 + v / 4 with v = 1/4 − 1/2
}
