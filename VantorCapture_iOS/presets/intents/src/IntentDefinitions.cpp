/*
 * Translates between the app's own capture settings and the values intents carry. Numbers that
 * arrive from outside pass through range-checked converters, while settings that leave go through
 * total mappings that put a default in place of a value with no counterpart. The make functions
 * build an intent from a preset, and the interaction overloads flatten an intent into a class
 * name, a phrase and named parameters for donation. The functions here keep no state, so their
 * order of calls does not matter.
 */
#include <App/Intents/IntentDefinitions.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace app {

namespace {

// Relies on the enum's values running without gaps from 0 to `last`. The limit is typed by hand at
// each call, so an enum that gains a value needs its limit raised too, or the new value is turned
// away. With a limit of 3, raw 3 is converted, while 4 and -1 give none.
template<typename E>
std::optional<E> inRange(std::int64_t raw, std::int64_t last)
{
    return raw >= 0 && raw <= last ? std::optional(static_cast<E>(raw)) : std::nullopt;
}

}  // namespace

// None is an answer the callers use: the router turns it into the current mode, so a raw 5 still
// fires the shutter.
std::optional<CaptureModeIntent> captureModeIntent(std::int64_t raw) { return inRange<CaptureModeIntent>(raw, 4); }
std::optional<ResolutionIntent> resolutionIntent(std::int64_t raw) { return inRange<ResolutionIntent>(raw, 3); }
std::optional<ColorProfileIntent> colorProfileIntent(std::int64_t raw) { return inRange<ColorProfileIntent>(raw, 3); }
std::optional<PhotoFormatIntent> photoFormatIntent(std::int64_t raw) { return inRange<PhotoFormatIntent>(raw, 3); }
std::optional<FotaroWidgetColorTheme> fotaroWidgetColorTheme(std::int64_t raw)
{
    return inRange<FotaroWidgetColorTheme>(raw, 2);
}
std::optional<IntentResponseCode> intentResponseCode(std::int64_t raw) { return inRange<IntentResponseCode>(raw, 6); }

// Lossy for timelapse, which goes out as photo; an intent read back cannot tell the two apart.
CaptureModeIntent captureModeIntent(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return CaptureModeIntent::photo;
    case CaptureModeType::video: return CaptureModeIntent::video;
    case CaptureModeType::slowShutter: return CaptureModeIntent::slowShutter;
    case CaptureModeType::timelapse: return CaptureModeIntent::photo;
    }
    // Reached only by a value outside the enumerators. The switch has no default on purpose of
    // coverage: a compiler that checks switches can then point out a newly added mode.
    return CaptureModeIntent::photo;
}

// Always gives a concrete size, never `unspecified`: a missing resolution, `max` and `custom` all
// become 1080p. Turning the result back with resolution() therefore need not restore the preset's
// own value.
ResolutionIntent resolutionIntent(const std::optional<camera::Resolution> &resolution)
{
    if (!resolution)
        return ResolutionIntent::p1080;
    switch (resolution->preset()) {
    case camera::ResolutionPreset::p720: return ResolutionIntent::p720;
    case camera::ResolutionPreset::p1080: return ResolutionIntent::p1080;
    case camera::ResolutionPreset::p2160: return ResolutionIntent::p2160;
    case camera::ResolutionPreset::max:
    case camera::ResolutionPreset::custom: return ResolutionIntent::p1080;
    }
    return ResolutionIntent::p1080;
}

ColorProfileIntent colorProfileIntent(const std::optional<patinor::ColorProfile> &profile)
{
    if (!profile)
        return ColorProfileIntent::none;
    switch (*profile) {
    case patinor::ColorProfile::flat: return ColorProfileIntent::flat;
    case patinor::ColorProfile::vantorLog: return ColorProfileIntent::log;
    case patinor::ColorProfile::none: return ColorProfileIntent::none;
    }
    return ColorProfileIntent::none;
}

// Sizes are landscape, width first. `unspecified` gives none, which leaves the choice of a size to
// the caller.
std::optional<camera::Resolution> resolution(ResolutionIntent intent)
{
    switch (intent) {
    case ResolutionIntent::p720: return camera::Resolution(1280, 720);
    case ResolutionIntent::p1080: return camera::Resolution(1920, 1080);
    case ResolutionIntent::p2160: return camera::Resolution(3840, 2160);
    case ResolutionIntent::unspecified: return std::nullopt;
    }
    return std::nullopt;
}

// Having no lens is itself a value with its own identifier, so a receiver can tell "no lens" from
// a parameter that was never set.
VantorLensIntentType VantorLensIntentType::make(const std::optional<VantorLensSpecification> &lens)
{
    if (!lens)
        return {std::string(kNoLensIdentifier), "None", std::nullopt};
    return {lens->sku, fullDisplayName(*lens), std::nullopt};
}

nlohmann::json toJson(const VantorLensIntentType &lens)
{
    nlohmann::json j{{"identifier", lens.identifier}, {"displayString", lens.displayString}};
    // The key is left out when there is no hint, rather than written as null, to match the
    // presence test in the decoder below.
    if (lens.pronunciationHint)
        j["pronunciationHint"] = *lens.pronunciationHint;
    return j;
}

// Stops at the first field that fails and hands on that field's error. The identifier and the
// display text are required; the hint may be absent, but one that is present and not readable as a
// string fails the whole lens.
Decoded<VantorLensIntentType> vantorLensIntentTypeFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto identifier = reader->string("identifier");
    if (!identifier)
        return std::unexpected(identifier.error());
    auto display = reader->string("displayString");
    if (!display)
        return std::unexpected(display.error());
    VantorLensIntentType lens{std::move(*identifier), std::move(*display), std::nullopt};
    if (reader->has("pronunciationHint")) {
        auto hint = reader->string("pronunciationHint");
        if (!hint)
            return std::unexpected(hint.error());
        lens.pronunciationHint = std::move(*hint);
    }
    return lens;
}

OpenAppIntent makeOpenAppIntent(const Preset &preset)
{
    OpenAppIntent intent;
    intent.suggestedInvocationPhrase = "Start Shooting";
    intent.captureMode = captureModeIntent(preset.captureModeType);
    intent.resolution = resolutionIntent(preset.resolution);
    // Carried as text: 60 fps gives "60", and a preset without a frame rate gives "30".
    intent.frameRate = std::to_string(preset.frameRate ? preset.frameRate->fps : 30);
    intent.colorProfile = colorProfileIntent(preset.colorProfile);
    // Light trails must be chosen explicitly; any other type, or no slow shutter option at all, is
    // described as motion blur.
    const bool lightTrails =
        preset.slowShutterOption && preset.slowShutterOption->type == SlowShutterType::lightTrails;
    intent.slowShutterMode = lightTrails ? "LIGHT TRAILS" : "MOTION BLUR";
    intent.exposureLength = preset.slowShutterOption ? displayText(preset.slowShutterOption->exposure) : "Bulb";
    // Exposure counts as manual only when shutter speed and ISO are both set. A preset with just
    // one of them goes out as automatic, and that one value is replaced by the fixed text and
    // number below.
    if (preset.shutterSpeed && preset.iso) {
        intent.autoMode = false;
        // Only the timescale is used, so a timescale of 250 reads "1/250 S".
        intent.shutterSpeed = fmt::format("1/{} S", preset.shutterSpeed->timescale);
        intent.iso = static_cast<std::int64_t>(*preset.iso);
    } else {
        intent.autoMode = true;
        intent.shutterSpeed = "1/100 S";
        intent.iso = 100;
    }
    intent.vantorLens = VantorLensIntentType::make(preset.vantorLensSpecification);
    return intent;
}

// The preset travels by name only: "Night" gives the phrase "Open Night" and the parameter
// "Night", with none of its settings.
OpenPresetIntent makeOpenPresetIntent(const Preset &preset)
{
    return OpenPresetIntent{"Open " + preset.name, preset.name};
}

namespace {

// Enum values and integers share one numeric form in the parameters, so a capture mode of 1 is
// stored as 1.0.
double number(auto value) { return static_cast<double>(value); }

}  // namespace

// The three enum parameters are written every time, whereas an optional field that is unset leaves
// no key. Receivers must treat a missing key as "not given", not as zero or false.
IntentInteraction interaction(const OpenAppIntent &intent)
{
    IntentInteraction out{std::string(OpenAppIntent::className), intent.suggestedInvocationPhrase, {}};
    auto &p = out.parameters;
    p["captureMode"] = number(intent.captureMode);
    p["resolution"] = number(intent.resolution);
    p["colorProfile"] = number(intent.colorProfile);
    if (intent.frameRate)
        p["frameRate"] = *intent.frameRate;
    if (intent.burstMode)
        p["burstMode"] = *intent.burstMode;
    if (intent.slowShutterMode)
        p["slowShutterMode"] = *intent.slowShutterMode;
    if (intent.exposureLength)
        p["exposureLength"] = *intent.exposureLength;
    if (intent.autoMode)
        p["autoMode"] = *intent.autoMode;
    if (intent.shutterSpeed)
        p["shutterSpeed"] = *intent.shutterSpeed;
    if (intent.iso)
        p["iso"] = number(*intent.iso);
    // Only the identifier is handed over; the display text and the pronunciation hint stay behind.
    if (intent.vantorLens)
        p["vantorLens"] = intent.vantorLens->identifier;
    return out;
}

IntentInteraction interaction(const OpenPresetIntent &intent)
{
    IntentInteraction out{std::string(OpenPresetIntent::className), intent.suggestedInvocationPhrase, {}};
    if (intent.presetName)
        out.parameters["presetName"] = *intent.presetName;
    return out;
}

IntentInteraction interaction(const TriggerShutterIntent &intent)
{
    return IntentInteraction{std::string(TriggerShutterIntent::className), intent.suggestedInvocationPhrase,
                             {{"captureMode", number(intent.captureMode)}}};
}

}  // namespace app
