#pragma once
// The voice-assistant intents the app and its extensions share: five intents with
// their responses and codes, the enumerations of their parameters, the add-on lens
// as an intent object (with its archived form), the resolution results the intents
// framework asks for, and the intents the app makes from a preset.
//
// Every value here is plain data; the behaviour around them lives with the router
// (IntentRouter.h), the presenter (donations) and the extensions.
//
// Thread rules: plain values; any thread.

#include <App/Coding/DecodingError.h>
#include <App/PresetStore/Preset.h>
#include <App/Services/OutsideServices.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

// Parameter enumerations (integers; building one from another integer gives none).
enum class CaptureModeIntent : std::int64_t { unspecified = 0, photo = 1, video = 2, slowShutter = 3, currentMode = 4 };
enum class ResolutionIntent : std::int64_t { unspecified = 0, p720 = 1, p1080 = 2, p2160 = 3 };
enum class ColorProfileIntent : std::int64_t { unspecified = 0, flat = 1, log = 2, none = 3 };
// Declared with their resolution results; no parameter uses them.
enum class PhotoFormatIntent : std::int64_t { unspecified = 0, jpeg = 1, heif = 2, raw = 3 };
enum class FotaroWidgetColorTheme : std::int64_t { unspecified = 0, dark = 1, light = 2 };

std::optional<CaptureModeIntent> captureModeIntent(std::int64_t raw);
std::optional<ResolutionIntent> resolutionIntent(std::int64_t raw);
std::optional<ColorProfileIntent> colorProfileIntent(std::int64_t raw);
std::optional<PhotoFormatIntent> photoFormatIntent(std::int64_t raw);
std::optional<FotaroWidgetColorTheme> fotaroWidgetColorTheme(std::int64_t raw);

// The app's values as intent values: time-lapse has no intent mode (photo); any
// resolution but the three video presets, and none, is 1080p; no profile is none.
CaptureModeIntent captureModeIntent(CaptureModeType mode);
ResolutionIntent resolutionIntent(const std::optional<camera::Resolution> &resolution);
ColorProfileIntent colorProfileIntent(const std::optional<patinor::ColorProfile> &profile);
// And back, as the intents extension reads them: the dimensions of the three
// presets, none for unspecified.
std::optional<camera::Resolution> resolution(ResolutionIntent intent);

// The response codes of every intent (the same seven values).
enum class IntentResponseCode : std::int64_t {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};
std::optional<IntentResponseCode> intentResponseCode(std::int64_t raw);
using OpenAppIntentResponseCode = IntentResponseCode;
using OpenPresetIntentResponseCode = IntentResponseCode;
using TriggerShutterIntentResponseCode = IntentResponseCode;
using PresetWidgetIntentResponseCode = IntentResponseCode;
using MultiPresetWidgetIntentResponseCode = IntentResponseCode;

// The add-on lens as an intent object: the SKU and the full display name, or
// "NO_LENS" and "None" without a lens.
struct VantorLensIntentType {
    std::string identifier;
    std::string displayString;
    std::optional<std::string> pronunciationHint;

    static VantorLensIntentType make(const std::optional<VantorLensSpecification> &lens);

    friend bool operator==(const VantorLensIntentType &, const VantorLensIntentType &) = default;
};
// The archived form: {"identifier": …, "displayString": …, "pronunciationHint": …
// (only when present)}; reading needs the first two as texts.
nlohmann::json toJson(const VantorLensIntentType &lens);
Decoded<VantorLensIntentType> vantorLensIntentTypeFromJson(const nlohmann::json &json);

// The intents. `className` is the type of the user activity the intents extension
// hands over for it.
struct OpenAppIntent {
    static constexpr std::string_view className = "OpenAppIntent";
    std::string suggestedInvocationPhrase;
    CaptureModeIntent captureMode = CaptureModeIntent::unspecified;
    ResolutionIntent resolution = ResolutionIntent::unspecified;
    std::optional<std::string> frameRate;       // "30"
    ColorProfileIntent colorProfile = ColorProfileIntent::unspecified;
    std::optional<bool> burstMode;
    std::optional<std::string> slowShutterMode;  // "LIGHT TRAILS", "MOTION BLUR"
    std::optional<std::string> exposureLength;   // "0.5 seconds", "Bulb"
    std::optional<bool> autoMode;
    std::optional<std::string> shutterSpeed;     // "1/100 S"
    std::optional<std::int64_t> iso;
    std::optional<VantorLensIntentType> vantorLens;
};
struct OpenPresetIntent {
    static constexpr std::string_view className = "OpenPresetIntent";
    std::string suggestedInvocationPhrase;
    std::optional<std::string> presetName;
};
struct TriggerShutterIntent {
    static constexpr std::string_view className = "TriggerShutterIntent";
    std::string suggestedInvocationPhrase;
    CaptureModeIntent captureMode = CaptureModeIntent::unspecified;
};
struct PresetWidgetIntent {
    static constexpr std::string_view className = "PresetWidgetIntent";
    std::string suggestedInvocationPhrase;
    std::optional<std::string> presetName;
};
struct MultiPresetWidgetIntent {
    static constexpr std::string_view className = "MultiPresetWidgetIntent";
    std::string suggestedInvocationPhrase;
    std::vector<std::string> presetNames;
};

// A response: its code (unspecified when made) and the activity it hands on.
template<typename Intent>
struct IntentResponse {
    IntentResponseCode code = IntentResponseCode::unspecified;
    std::optional<UserActivity> userActivity;

    IntentResponse() = default;
    IntentResponse(IntentResponseCode code, std::optional<UserActivity> activity)
        : code(code), userActivity(std::move(activity))
    {
    }
};
using OpenAppIntentResponse = IntentResponse<OpenAppIntent>;
using OpenPresetIntentResponse = IntentResponse<OpenPresetIntent>;
using TriggerShutterIntentResponse = IntentResponse<TriggerShutterIntent>;
using PresetWidgetIntentResponse = IntentResponse<PresetWidgetIntent>;
using MultiPresetWidgetIntentResponse = IntentResponse<MultiPresetWidgetIntent>;

// What resolving a parameter answers. The untyped forms of the platform are not
// offered: only the typed factories below make results.
template<typename T>
struct IntentResolutionResult {
    enum class Kind : std::uint8_t { success, confirmationRequired, disambiguation, unsupported };
    Kind kind = Kind::unsupported;
    std::vector<T> values;  // one for success and confirmation, the choices for disambiguation
    std::int64_t reason = 0;  // of unsupported

    static IntentResolutionResult success(T value) { return {Kind::success, {std::move(value)}, 0}; }
    static IntentResolutionResult confirmationRequired(T value)
    {
        return {Kind::confirmationRequired, {std::move(value)}, 0};
    }
    static IntentResolutionResult disambiguation(std::vector<T> values)
    {
        return {Kind::disambiguation, std::move(values), 0};
    }
    static IntentResolutionResult unsupported(std::int64_t reason) { return {Kind::unsupported, {}, reason}; }
};
using CaptureModeIntentResolutionResult = IntentResolutionResult<CaptureModeIntent>;
using ColorProfileIntentResolutionResult = IntentResolutionResult<ColorProfileIntent>;
using ResolutionIntentResolutionResult = IntentResolutionResult<ResolutionIntent>;
using PhotoFormatIntentResolutionResult = IntentResolutionResult<PhotoFormatIntent>;
using FotaroWidgetColorThemeResolutionResult = IntentResolutionResult<FotaroWidgetColorTheme>;
using VantorLensIntentTypeResolutionResult = IntentResolutionResult<VantorLensIntentType>;
using OpenAppIsoResolutionResult = IntentResolutionResult<std::int64_t>;

// The open-app intent of a preset (phrase "Start Shooting"; burst mode unset) and
// the open-preset intent of its name (phrase "Open <name>").
OpenAppIntent makeOpenAppIntent(const Preset &preset);
OpenPresetIntent makeOpenPresetIntent(const Preset &preset);

// The interactions donated for the intents: the class name, the phrase and every
// parameter that is set (enumerations as their integers).
IntentInteraction interaction(const OpenAppIntent &intent);
IntentInteraction interaction(const OpenPresetIntent &intent);
IntentInteraction interaction(const TriggerShutterIntent &intent);

}  // namespace app
