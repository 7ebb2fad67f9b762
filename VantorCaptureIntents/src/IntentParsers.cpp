/*
 * Turns the loose texts and numbers of an open-app intent into a complete preset. presetFromIntent
 * drives the work and calls the text parsers only for the fields that the capture mode and the
 * auto setting make relevant. Bad input does not stop it: a parser gives none, or a default such
 * as 30 frames or bulb, and the preset is still built. The offered lists serve both as the choices
 * shown and as the test for a valid frame rate.
 */
#include <VantorCaptureIntents/IntentParsers.h>

#include <algorithm>
#include <charconv>
#include <climits>

namespace intents {

namespace {

// A decimal integer, the whole text: an optional sign, then digits only.
std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    // from_chars accepts a minus but no plus, so a leading plus is taken off here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    else if (text.size() > 1 && text.front() == '-' && text[1] == '+')
        return std::nullopt;
    if (text.empty() || text == "-")
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<appkit::MediaTime> shutterSpeed(std::string_view text)
{
    std::vector<std::string_view> parts;
    // Splits at the slashes and drops empty pieces: "1/250 S" gives "1" and "250 S", while "1/"
    // gives one piece and therefore no speed.
    while (!text.empty()) {
        const auto slash = text.find('/');
        const auto part = text.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    if (parts.size() < 2)
        return std::nullopt;
    std::string_view second = parts[1];
    // Only this exact ending is removed. "250 S" becomes "250"; "250 s" keeps its ending and then
    // fails as an integer.
    if (second.size() >= 2 && second.substr(second.size() - 2) == " S")
        second.remove_suffix(2);
    const auto value = decimalInteger(parts[0]);
    const auto timescale = decimalInteger(second);
    // The upper bound has to be tested before the cast below, which would otherwise change the
    // value of a timescale above 32 bits.
    if (!value || !timescale || *value <= 0 || *timescale <= 0 || *timescale > INT32_MAX)
        return std::nullopt;
    return appkit::MediaTime::make(*value, std::int32_t(*timescale));
}

std::optional<app::SlowShutterExposureLength> exposureLength(const std::optional<std::string> &text)
{
    using app::SlowShutterExposureLength;
    if (!text)
        return std::nullopt;
    if (*text == "Bulb")
        return SlowShutterExposureLength::bulb;
    const auto space = text->find(' ');
    // The number must be followed by a space: "4.0" alone counts as bulb.
    if (space == std::string::npos)
        return SlowShutterExposureLength::bulb;
    // Takes the text up to and including the first space, which the trimming below removes: "4.0
    // seconds" gives "4.0 " and then "4.0". A text that starts with a space leaves nothing and
    // becomes bulb.
    std::string_view number(text->data(), space + 1);
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t'))
        number.remove_prefix(1);
    while (!number.empty() && (number.back() == ' ' || number.back() == '\t'))
        number.remove_suffix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    if (number.empty() || error != std::errc() || end != number.data() + number.size())
        return SlowShutterExposureLength::bulb;
    // A readable number that matches no exposure length also becomes bulb.
    return app::slowShutterExposureLength(seconds).value_or(SlowShutterExposureLength::bulb);
}

std::vector<int> offeredFrameRates(app::FPSMode mode)
{
    if (mode == app::FPSMode::PAL)
        return {25, 30, 50, 60, 120, 240};
    return {24, 30, 48, 60, 120, 240};
}

std::vector<int> offeredShutterDenominators(app::FPSMode mode)
{
    if (mode == app::FPSMode::PAL)
        return {25, 30, 50, 60, 100, 120, 200, 240, 300, 480};
    return {24, 30, 48, 60, 100, 120, 200, 240, 300, 480};
}

int frameRate(const std::optional<std::string> &text, app::FPSMode mode)
{
    // 30 is in both lists, so the fallback is an offered rate in either mode. "60" gives 60; "48"
    // under PAL gives 30.
    constexpr int fallback = 30;
    if (!text)
        return fallback;
    const auto value = decimalInteger(*text);
    const auto offered = offeredFrameRates(mode);
    if (!value || std::find(offered.begin(), offered.end(), *value) == offered.end())
        return fallback;
    return int(*value);
}

app::Preset presetFromIntent(const app::OpenAppIntent &intent, app::FPSMode mode,
                             std::optional<std::pair<float, float>> isoRange)
{
    using app::CaptureModeIntent;
    app::Preset preset;
    preset.name = "Preset from Intent";
    // The creation time serves as the id.
    preset.id = app::secondsSinceReferenceDate();
    preset.order = 0;
    switch (intent.captureMode) {
    case CaptureModeIntent::video: preset.captureModeType = app::CaptureModeType::video; break;
    case CaptureModeIntent::slowShutter: preset.captureModeType = app::CaptureModeType::slowShutter; break;
    // currentMode and unspecified end up as photo, since a preset has to name a definite mode.
    default: preset.captureModeType = app::CaptureModeType::photo; break;
    }
    if (intent.captureMode == CaptureModeIntent::slowShutter && intent.slowShutterMode) {
        std::optional<app::SlowShutterType> type;
        if (*intent.slowShutterMode == "MOTION BLUR")
            type = app::SlowShutterType::motionBlur;
        else if (*intent.slowShutterMode == "LIGHT TRAILS")
            type = app::SlowShutterType::lightTrails;
        const auto exposure = exposureLength(intent.exposureLength);
        // Both halves are needed: an unknown mode text or a missing exposure length leaves the
        // option unset.
        if (type && exposure)
            preset.slowShutterOption = app::SlowShutterOptions{*type, *exposure};
    }
    // Colour, frame rate and resolution are set for video alone; in the other modes the preset
    // keeps its defaults, whatever the intent says.
    if (intent.captureMode == CaptureModeIntent::video) {
        switch (intent.colorProfile) {
        case app::ColorProfileIntent::flat: preset.colorProfile = patinor::ColorProfile::flat; break;
        case app::ColorProfileIntent::log: preset.colorProfile = patinor::ColorProfile::vantorLog; break;
        default: preset.colorProfile = patinor::ColorProfile::none; break;
        }
        preset.frameRate = app::VideoFrameRate(frameRate(intent.frameRate, mode));
        preset.resolution = app::resolution(intent.resolution);
    }
    // Compares an optional, so this is true only for an explicit false. With autoMode unset, a
    // given ISO and shutter speed are ignored.
    if (intent.autoMode == false) {
        if (intent.shutterSpeed)
            preset.shutterSpeed = shutterSpeed(*intent.shutterSpeed);
        float iso = intent.iso ? float(*intent.iso) : 50.0f;
        // std::clamp is undefined when the lower bound is above the upper, hence the test. With a
        // range of 100 to 3200, an ISO of 6400 becomes 3200 and the default of 50 becomes 100.
        if (isoRange && isoRange->first <= isoRange->second)
            iso = std::clamp(iso, isoRange->first, isoRange->second);
        preset.iso = iso;
    }
    if (intent.vantorLens)
        preset.vantorLensSpecification = app::findLensSpecification(intent.vantorLens->identifier);
    preset.timerState = app::TimedShotState::off();
    preset.flash = platform::capture::FlashMode::off;
    return preset;
}

}  // namespace intents
