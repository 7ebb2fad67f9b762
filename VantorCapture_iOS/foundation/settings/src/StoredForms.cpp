/*
 * Converts settings values between their C++ types and the integers, texts or bytes kept in a
 * settings store. Most of the byte forms are JSON and share one decoding helper, while a
 * resolution is kept as a property list. Stored input that cannot be decoded mostly gives none,
 * but a colour profile falls back to a fixed case instead.
 */
#include <App/Settings/StoredForms.h>

#include <limits>

#include <nlohmann/json.hpp>

#include <Camera/Coding.h>

namespace app {

// The largest accepted value is 2147483647; 2147483648 already gives none.
std::optional<VideoFrameRate> Serializable<VideoFrameRate>::deserialize(std::int64_t fps)
{
    if (fps > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return VideoFrameRate(fps);
}

// Never gives none: positions other than 1 and 2, such as 0, 3 or -1, all yield the first case.
std::optional<patinor::ColorProfile> Serializable<patinor::ColorProfile>::deserialize(std::int64_t position)
{
    // Compared at full width before the cast, so 4294967297 cannot be narrowed to 1 and pass as a
    // valid position.
    if (position == 1 || position == 2)
        return patinor::colorProfileFromIndex(static_cast<int>(position));
    return patinor::kColorProfileAllCases[0];
}

std::optional<VantorLensSpecification> Serializable<VantorLensSpecification>::deserialize(const std::string &sku)
{
    // The identifier for "no lens" is answered before the lookup, so it is never searched for as a
    // SKU.
    if (sku == kNoLensIdentifier)
        return std::nullopt;
    return findLensSpecification(sku);
}

namespace {

// A record's JSON bytes, and back through its decoder.
template<typename T, typename Decode>
std::optional<T> decodeJsonRecord(const Data &bytes, Decode decode)
{
    // Decoding can fail twice, first as JSON and then as a record of type T, and both failures end
    // as none.
    auto json = JSONCoder::decode(bytes);
    if (!json)
        return std::nullopt;
    auto value = decode(*json);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

}  // namespace

// Defines both directions for one type, so the toJson and fromJson functions of a type must stay a
// matching pair.
#define APP_JSON_RECORD(T, name, fromJson)                                                        \
    Data Serializable<T>::serialized(const T &value) { return JSONCoder::encode(toJson(value), name); } \
    std::optional<T> Serializable<T>::deserialize(const Data &stored)                            \
    {                                                                                             \
        return decodeJsonRecord<T>(stored, [](const nlohmann::json &j) { return fromJson(j); });  \
    }

APP_JSON_RECORD(MediaStoragePreference, "MediaStoragePreference", mediaStoragePreferenceFromJson)
APP_JSON_RECORD(SlowShutterOptions, "SlowShutterOptions", slowShutterOptionsFromJson)
APP_JSON_RECORD(CameraSensorWithZoom, "CameraSensorWithZoom", cameraSensorWithZoomFromJson)
APP_JSON_RECORD(StorableLUTSettings, "StorableLUTSettings", storableLUTSettingsFromJson)
APP_JSON_RECORD(CameraDevice, "CameraDevice", cameraDeviceFromJson)
#undef APP_JSON_RECORD

Data Serializable<camera::AudioConfiguration>::serialized(const camera::AudioConfiguration &value)
{
    // Same JSON form as the records above, written out because its conversion functions are named
    // through the camera namespace.
    return JSONCoder::encode(camera::toJson(value), "AudioConfiguration");
}

std::optional<camera::AudioConfiguration> Serializable<camera::AudioConfiguration>::deserialize(const Data &stored)
{
    return decodeJsonRecord<camera::AudioConfiguration>(
        stored, [](const nlohmann::json &j) { return camera::audioConfigurationFromJson(j); });
}

Data Serializable<camera::Resolution>::serialized(const camera::Resolution &value)
{
    // These bytes are a property list, so decodeJsonRecord cannot read them back.
    return camera::toPropertyList(value);
}

std::optional<camera::Resolution> Serializable<camera::Resolution>::deserialize(const Data &stored)
{
    auto r = camera::resolutionFromPropertyList(stored);
    if (!r)
        return std::nullopt;
    return *r;
}

}  // namespace app
