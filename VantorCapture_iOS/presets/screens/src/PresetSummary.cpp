/*
 * Turns a preset into the titled text rows that the editor shows in its summary table. Small
 * lookups give the wording for each enumerated value, and number helpers settle decimals, shutter
 * fractions and the "Auto" fallback. The final function joins them in display order, with rows
 * that depend on the capture mode between a common head and tail. Nothing here keeps state, so the
 * same preset gives the same rows.
 */
#include <App/PresetScreens/PresetSummary.h>

#include <fmt/format.h>

#include <cctype>
#include <cmath>

namespace app {

// Raises the first letter of each word and lowers the rest, with whitespace alone starting a new
// word. "slow shutter" becomes "Slow Shutter", "LIGHT TRAILS" becomes "Light Trails" and
// "ultraWide" becomes "Ultrawide".
std::string capitalized(std::string_view text)
{
    std::string out(text);
    bool wordStart = true;
    for (char &c : out) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for bytes beyond ASCII.
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            wordStart = true;
            continue;
        }
        c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
        wordStart = false;
    }
    return out;
}

namespace {

// A number as a decimal with at least one fractional digit (2 gives "2.0").
std::string decimal(float value)
{
    std::string text = fmt::format("{}", value);
    // A point or an exponent means the text is already complete, and the n catches "nan" and
    // "inf". So 0.5 stays "0.5" while 2 gains its ".0".
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

std::string_view modeText(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return "photo";
    case CaptureModeType::video: return "video";
    case CaptureModeType::slowShutter: return "slow shutter";
    case CaptureModeType::timelapse: return "timelapse";
    }
    return "";
}

// The front camera shares the wide label, so the summary does not tell the two apart.
std::string_view sensorText(CameraSensor sensor)
{
    switch (sensor) {
    case CameraSensor::wide:
    case CameraSensor::front: return "wide";
    case CameraSensor::tele: return "tele";
    case CameraSensor::ultraWide: return "ultraWide";
    }
    return "";
}

// Shown as written here, without capitalized, which would turn "ProRAW" into "Proraw".
std::string_view photoFormatText(camera::PhotoCodecType codec)
{
    switch (codec) {
    case camera::PhotoCodecType::jpeg: return "JPEG";
    case camera::PhotoCodecType::heif: return "HEIF";
    case camera::PhotoCodecType::tiff: return "TIFF";
    case camera::PhotoCodecType::raw: return "RAW";
    case camera::PhotoCodecType::proRaw: return "ProRAW";
    }
    return "";
}

std::string_view effectText(SlowShutterType type)
{
    return type == SlowShutterType::lightTrails ? "LIGHT TRAILS" : "MOTION BLUR";
}

std::string flashText(platform::capture::FlashMode flash)
{
    switch (flash) {
    case platform::capture::FlashMode::off: return "Off";
    case platform::capture::FlashMode::on: return "On";
    case platform::capture::FlashMode::automatic: return "Auto";
    }
    return "Off";
}

// Missing, infinite and not-a-number values all read "Auto". The pattern is checked at run time,
// so a malformed one throws instead of failing to compile. A white balance of 5600 comes out as
// "5600k", because capitalized lowers a letter that follows digits.
std::string orAuto(const std::optional<float> &value, const char *format)
{
    if (!value || !std::isfinite(*value))
        return "Auto";
    return capitalized(fmt::format(fmt::runtime(format), *value));
}

}  // namespace

std::optional<std::string> shutterSpeedText(const appkit::MediaTime &time)
{
    // Rules out division by zero below; the caller shows the empty result as "Auto".
    if (time.timescale <= 0 || time.value <= 0)
        return std::nullopt;
    const double seconds = double(time.value) / double(time.timescale);
    if (seconds >= 1.0)
        return fmt::format("{} S", seconds);
    // Rounding absorbs floating-point error: value 1 with timescale 50 is 0.02 seconds and gives
    // "1/50 S". From one second up the branch above applies, so 3 over 2 gives "1.5 S".
    return fmt::format("1/{} S", std::llround(1.0 / seconds));
}

// Returns a single section. The editor sizes its table from the rows, so one added here appears
// there without further change.
std::vector<PresetSection> presetSections(const Preset &preset)
{
    PresetSection section{"Settings", {}};
    auto &rows = section.settings;
    const auto add = [&](std::string title, std::string value) { rows.emplace_back(std::move(title), std::move(value)); };

    add("CAPTURE MODE", capitalized(modeText(preset.captureModeType)));
    if (preset.sensor)
        add("DEVICE LENS", capitalized(sensorText(*preset.sensor)));
    add("VANTOR LENS", preset.vantorLensSpecification ? fullDisplayName(*preset.vantorLensSpecification) : "No lens");

    // An unset option is handled in two ways: some rows are left out, others, such as the photo
    // format, stay with a blank value.
    switch (preset.captureModeType) {
    case CaptureModeType::photo:
        add("FORMAT", preset.photoCodecType ? std::string(photoFormatText(*preset.photoCodecType)) : "");
        break;
    case CaptureModeType::video:
        if (preset.resolution)
            add("RESOLUTION", preset.resolution->string());
        if (preset.frameRate)
            add("FPS", fmt::format("{} FPS", preset.frameRate->fps));
        if (preset.colorSpace)
            add("COLOR SPACE", std::string(displayText(*preset.colorSpace)));
        if (preset.colorProfile && *preset.colorProfile != patinor::ColorProfile::none)
            add("COLOR PROFILE", capitalized(*preset.colorProfile == patinor::ColorProfile::flat ? "flat" : "log"));
        if (preset.videoCodecMode)
            add("VIDEO CODEC TYPE", *preset.videoCodecMode == VideoCodecMode::proRes ? "ProRes" : "Standard");
        if (preset.lutSettings) {
            add("LUT", preset.lutSettings->lutFile.path);
            // Rounded, not truncated: 0.35 as a float is slightly below 0.35 and would otherwise
            // show as 34%.
            add("LUT INTENSITY", fmt::format("{}%", std::lround(double(preset.lutSettings->intensity) * 100.0)));
            add("LUT MODE", preset.lutSettings->applyToRecording ? "Baked-in" : "Display only");
        }
        break;
    case CaptureModeType::slowShutter:
        add("EXPOSURE LENGTH", preset.slowShutterOption ? capitalized(displayText(preset.slowShutterOption->exposure)) : "");
        add("EXPOSURE TYPE", preset.slowShutterOption ? capitalized(effectText(preset.slowShutterOption->type)) : "");
        break;
    case CaptureModeType::timelapse:
        add("RESOLUTION", preset.resolution ? preset.resolution->string() : "");
        if (preset.timelapseInterval)
            add("INTERVAL", decimal(*preset.timelapseInterval) + "s");
        // Zero stands for no limit and shows the infinity sign, 300 shows "300 frames", and an
        // unset duration adds no row.
        if (preset.timelapseDuration)
            add("DURATION", *preset.timelapseDuration == 0 ? "\u221E" : fmt::format("{} frames", *preset.timelapseDuration));
        if (preset.timelapseEffect)
            add("TIMELAPSE EFFECT", capitalized(effectText(*preset.timelapseEffect)));
        break;
    }

    add("FLASH", flashText(preset.flash));
    // An unset speed and one that shutterSpeedText rejects both end up as "Auto".
    const auto shutter = preset.shutterSpeed ? shutterSpeedText(*preset.shutterSpeed) : std::nullopt;
    add("SHUTTER SPEED", shutter ? capitalized(*shutter) : "Auto");
    add("ISO", orAuto(preset.iso, "{:.0f}"));
    add("FOCUS", orAuto(preset.focus, "{:.1f}"));
    add("WHITE BALANCE", orAuto(preset.whiteBalanceTemp, "{:.0f}K"));
    add("EV", orAuto(preset.ev, "{:.1f}"));
    if (preset.minBracketEV)
        add("MIN BRACKET EV", decimal(*preset.minBracketEV));
    if (preset.maxBracketEV)
        add("MAX BRACKET EV", decimal(*preset.maxBracketEV));
    return {section};
}

}  // namespace app
