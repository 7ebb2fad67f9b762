#pragma once
// A capture preset: a named snapshot of the capture settings, and its JSON file.
//
// The file is one JSON object, read by the app and the extensions alike. The writer
// emits its keys in one pinned order (an ordered object, unlike the ascending keys
// of the settings' records): "name", "id", "order", "captureMode", the present
// optionals among "slowShutterOption" … "proRawFormat" … "whiteBalanceTemp", then
// "timerState" and "flash", "vantorLensSKU" when a lens is set, then the present
// optionals among "deviceSensor" … "lutSettings" (kPresetCodingKeys has the order).
// "burstMode" and "vantorLens" are never written.
//
// The reader is lenient key by key: only a missing or unreadable "name",
// "timerState" or "flash", or a document that is not an object, fails it. Any other
// key that is missing, null, of the wrong type, or holds a value its type does not
// take reads as absent (or its default), and reading goes on. Besides what the
// writer emits it takes the legacy forms of earlier versions: "resolution" as an
// integer (0 720p, 1 1080p, 2 2160p, 3 the 0 x 0 maximum) and "vantorLens" as the
// older lens number (read first; "vantorLensSKU" only when it is absent or
// unreadable). A 32-bit float field whose number is not finite as a float is
// unreadable, and so is a LUT whose path could leave its base folder (absolute, a
// ".." component, a NUL).
//
// Thread rules: plain values; any thread.

#include <App/CaptureControlValues/CaptureControlValues.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/CaptureModeValues/SlowShutterOptions.h>
#include <App/Coding/DecodingError.h>
#include <App/LutValues/LutValues.h>
#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Settings/PhotoSettingValues.h>
#include <App/Settings/VideoSettingValues.h>

#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Patinor/ColorProfile.h>
#include <Platform/Capture/Types.h>
#include <VantorAppKit/MediaTime.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The resolution of presets written by earlier versions, stored as its position;
// only read.
enum class LegacyResolution : std::int32_t { p720 = 0, p1080 = 1, p2160 = 2, max = 3 };
camera::Resolution resolution(LegacyResolution legacy);

struct Preset {
    std::string name;
    // Seconds since 2001-01-01 00:00:00 UTC when the preset (or its draft) was made.
    double id = 0;
    std::int64_t order = 0;
    CaptureModeType captureModeType = CaptureModeType::photo;
    std::optional<SlowShutterOptions> slowShutterOption;
    std::optional<patinor::ColorProfile> colorProfile;
    std::optional<ColorSpace> colorSpace;
    std::optional<VideoCodecMode> videoCodecMode;
    std::optional<VideoFrameRate> frameRate;
    std::optional<camera::Resolution> resolution;
    std::optional<camera::PhotoCodecType> photoCodecType;
    std::optional<RAWPhotoFormat> rawFormat;
    std::optional<ProRAWPhotoFormat> proRawFormat;
    std::optional<appkit::MediaTime> shutterSpeed;
    std::optional<float> iso;
    std::optional<float> whiteBalanceTemp;
    TimedShotState timerState;
    platform::capture::FlashMode flash = platform::capture::FlashMode::off;
    std::optional<VantorLensSpecification> vantorLensSpecification;
    std::optional<CameraSensor> sensor;
    std::optional<float> focus;
    std::optional<float> ev;
    std::optional<float> timelapseInterval;
    std::optional<std::int64_t> timelapseDuration;
    std::optional<SlowShutterType> timelapseEffect;
    std::optional<SlowShutterExposureLength> timelapseExposure;
    std::optional<float> minBracketEV;
    std::optional<float> maxBracketEV;
    std::optional<StorableLUTSettings> lutSettings;

    // "draft-preset", made now, order 0, photo, timer and flash off, nothing else.
    static Preset draft();

    // Presets are the same preset when their names are the same (case-sensitive).
    friend bool operator==(const Preset &a, const Preset &b) { return a.name == b.name; }
};

// Every field alike (equality is by name alone).
bool sameSettings(const Preset &a, const Preset &b);

// The keys of the file, in the writer's order (with the two it never writes).
inline constexpr std::array<std::string_view, 31> kPresetCodingKeys = {
    "name",          "id",           "order",          "captureMode",       "slowShutterOption", "colorProfile",
    "frameRate",     "resolution",   "colorSpace",     "videoCodecMode",    "photoCodecType",    "rawFormat",
    "proRawFormat",  "shutterSpeed", "iso",            "whiteBalanceTemp",  "timerState",        "flash",
    "burstMode",     "vantorLens",   "vantorLensSKU",  "deviceSensor",      "exposureValue",     "focus",
    "timelapseInterval", "timelapseDuration", "timelapseEffect", "timelapseExposure", "minBracketEV",
    "maxBracketEV",  "lutSettings"};

// Seconds since 2001-01-01 00:00:00 UTC now.
double secondsSinceReferenceDate();

// Why a preset could not be written: a number that is not finite.
struct PresetEncodingError {
    std::string key;
    std::string description() const;
};

// The file's object, keys in the pinned order.
std::expected<nlohmann::ordered_json, PresetEncodingError> toJson(const Preset &preset);
// Its compact UTF-8 text.
std::expected<std::string, PresetEncodingError> encodePreset(const Preset &preset);

Decoded<Preset> presetFromJson(const nlohmann::json &json);
// Parses the bytes first; text that is not JSON is dataCorrupted.
Decoded<Preset> decodePreset(std::string_view bytes);
Decoded<Preset> decodePreset(std::span<const std::uint8_t> bytes);

}  // namespace app
