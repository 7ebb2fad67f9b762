/*
 * Supplies the fixed texts and control lists for each capture mode, and turns camera values and
 * free storage into display strings. The functions keep no state; the numeric readouts share one
 * formatter and two rounding helpers that show non-finite values as zero. Only the storage message
 * follows the default locale, while the other texts are fixed English.
 */
#include <App/CaptureBar/ToolbarTypes.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

std::string_view title(BottomToolbarOption option)
{
    switch (option) {
    case BottomToolbarOption::lightTrails: return "LIGHT TRAILS";
    case BottomToolbarOption::motionBlur: return "MOTION BLUR";
    case BottomToolbarOption::none: return "EFFECT";
    }
    return "EFFECT";
}

std::string_view selectorTitle(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return "PHOTO";
    case CaptureModeType::video: return "VIDEO";
    case CaptureModeType::slowShutter: return "SLOW SHUTTER";
    case CaptureModeType::timelapse: return "TIME LAPSE";
    }
    return "";
}

std::string_view selectorIconName(CaptureModeType mode) { return captureModeIconName(mode); }

std::vector<TopToolbarButtonType> topToolbarButtonTypes(CaptureModeType mode)
{
    using T = TopToolbarButtonType;
    switch (mode) {
    case CaptureModeType::photo: return {T::gimbal, T::flash, T::timer, T::photoFormat};
    case CaptureModeType::video: return {T::gimbal, T::shureMOTIV, T::flash, T::color, T::resolution, T::fps};
    case CaptureModeType::slowShutter: return {T::gimbal, T::flash, T::timer};
    case CaptureModeType::timelapse: return {T::gimbal, T::photoFormat, T::flash, T::resolution};
    }
    return {};
}

// Photo and video give nullopt rather than an empty list, so callers must check before reading.
// Slow shutter leaves out none, so its list holds effects only.
std::optional<std::vector<BottomToolbarOption>> bottomToolbarOptions(CaptureModeType mode)
{
    using O = BottomToolbarOption;
    switch (mode) {
    case CaptureModeType::slowShutter: return std::vector{O::motionBlur, O::lightTrails};
    case CaptureModeType::timelapse: return std::vector{O::none, O::motionBlur, O::lightTrails};
    default: return std::nullopt;
    }
}

// These starting texts match the formats of the readout functions below, so a change of format
// belongs in both places.
std::vector<AdjustmentButtonSpec> makeDefaultAdjustmentButtons()
{
    using K = AdjustmentControlType::Kind;
    return {
        {"S 1/60", std::nullopt, {K::shutterSpeed, std::nullopt}},
        {"ISO 100", std::nullopt, {K::iso, std::nullopt}},
        {"EV 0.0", "EV 0.0", {K::exposure, std::nullopt}},
        {"AUTO F", "AUTO F", {K::focus, std::nullopt}},
        {"AWB", "AWB", {K::temperature, std::nullopt}},
    };
}

namespace {
template<typename... Args>
std::string format(const char *pattern, Args... args)
{
    char text[64];
    // Arguments must match the pattern exactly, long for %ld and double for %f; text beyond 63
    // characters is cut.
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}
long nearest(float value) { return std::isfinite(value) ? std::lround(value) : 0; }
// One decimal, without a minus sign on a value that shows as zero.
double oneDecimal(float value)
{
    const double rounded = std::isfinite(value) ? std::round(double(value) * 10) / 10 : 0;
    // Negative zero equals zero, so -0.04, which rounds to -0.0, becomes plain 0.0 here.
    return rounded == 0 ? 0.0 : rounded;
}
}  // namespace

std::string isoReadoutTitle(float iso, float tickValue)
{
    // Within 1.5 of a tick, limit included, the tick's value is shown: 99.4 near 100 reads 100,
    // but 98 stays 98. A tick of zero or less turns this off.
    const float shown = tickValue > 0 && std::abs(iso - tickValue) <= 1.5f ? tickValue : iso;
    return format("ISO %ld", nearest(shown));
}

std::string shutterSpeedReadoutTitle(float denominator) { return format("S 1/%ld", nearest(denominator)); }

std::string exposureReadoutTitle(float bias) { return format("EV %.1f", oneDecimal(bias)); }

std::string focusReadoutTitle(float lensPosition, bool manual)
{
    return manual ? format("FOCUS: %.2f", double(lensPosition)) : std::string("AUTO F");
}

std::string whiteBalanceReadoutTitle(float kelvin, bool manual)
{
    return manual ? format("WB %ldK", nearest(kelvin)) : std::string("AWB");
}

std::string lowStorageMessage(std::optional<std::int64_t> bytesLeft)
{
    if (!bytesLeft)
        return "STORAGE LOW";
    // A negative count is treated as zero and reads "0 MB".
    const double bytes = double(std::max<std::int64_t>(*bytesLeft, 0));
    const bool gigabytes = bytes >= 1e9;
    const QLocale locale;
    QString number = locale.toString(bytes / (gigabytes ? 1e9 : 1e6), 'f', gigabytes ? 2 : 1);
    // Whole figures without their zeros: "2 GB", "1.5 GB".
    const QString point = locale.decimalPoint();
    // Zeros are trimmed only after a decimal point, since trimming a bare 50 would leave 5. With
    // the point present, 50.0 loses its zero, then the point, and ends as 50.
    if (number.contains(point)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return "STORAGE LOW: " + number.toStdString() + (gigabytes ? " GB" : " MB") + " REMAINING";
}

}  // namespace app
