/*
 * Converts the capture enums to text and, for device types, back again. Most conversions index a
 * table with the enumerator's numeric value, so the order of names in a table must match the enum;
 * stabilization modes and interruption reasons are shifted by one first. Values outside a table
 * give an "unknown" text, except in rawValue, which throws.
 */
#include <Platform/Capture/Types.h>

#include <array>

#include <fmt/format.h>

namespace platform::capture {

namespace {
// The position in this table is the DeviceType's numeric value. rawValue and
// deviceTypeFromRawValue both rely on it, so moving an entry changes both directions.
constexpr std::array<std::string_view, 9> kDeviceTypeNames = {
    "builtInWideAngleCamera", "builtInTelephotoCamera", "builtInDualCamera",
    "builtInDualWideCamera",  "builtInTripleCamera",    "builtInUltraWideCamera",
    "builtInTrueDepthCamera", "builtInMicrophone",      "external",
};

// The views point at string literals, so the result outlives the temporary arrays that callers
// pass in.
template<std::size_t N>
std::string_view pick(const std::array<std::string_view, N> &names, std::int32_t index)
{
    return index >= 0 && std::size_t(index) < N ? names[std::size_t(index)] : std::string_view("unknown");
}
}  // namespace

std::string_view text(MediaType type)
{
    // Any value other than video yields "soun".
    return type == MediaType::video ? "vide" : "soun";
}

std::string_view rawValue(DeviceType type)
{
    // at() throws std::out_of_range for a value beyond the table.
    return kDeviceTypeNames.at(std::size_t(type));
}

std::optional<DeviceType> deviceTypeFromRawValue(std::string_view raw)
{
    // The match is exact, including case; a name not in the table gives no type.
    for (std::size_t i = 0; i < kDeviceTypeNames.size(); ++i)
        if (kDeviceTypeNames[i] == raw)
            return DeviceType(i);
    return std::nullopt;
}

std::string_view text(DevicePosition position)
{
    return pick(std::array<std::string_view, 3>{"unspecified", "back", "front"}, std::int32_t(position));
}

std::string_view text(FocusMode mode)
{
    return pick(std::array<std::string_view, 3>{"locked", "autoFocus", "continuousAutoFocus"}, std::int32_t(mode));
}

std::string_view text(ExposureMode mode)
{
    return pick(std::array<std::string_view, 4>{"locked", "autoExpose", "continuousAutoExposure", "custom"},
                std::int32_t(mode));
}

std::string_view text(WhiteBalanceMode mode)
{
    return pick(std::array<std::string_view, 3>{"locked", "autoWhiteBalance", "continuousAutoWhiteBalance"},
                std::int32_t(mode));
}

std::string_view text(TorchMode mode)
{
    return pick(std::array<std::string_view, 3>{"off", "on", "auto"}, std::int32_t(mode));
}

std::string_view text(FlashMode mode)
{
    return pick(std::array<std::string_view, 3>{"off", "on", "auto"}, std::int32_t(mode));
}

std::string text(VideoStabilizationMode mode)
{
    static constexpr std::array<std::string_view, 7> names = {
        "auto", "off", "standard", "cinematic", "cinematicExtended", "previewOptimized", "cinematicExtendedEnhanced"};
    // The first mode, auto, has the value -1, so adding one makes it index 0 and off index 1.
    const auto index = std::int32_t(mode) + 1;
    if (index >= 0 && std::size_t(index) < names.size())
        return std::string(names[std::size_t(index)]);
    return fmt::format("unknown ({})", std::int32_t(mode));
}

std::string text(InterruptionReason reason)
{
    static constexpr std::array<std::string_view, 5> names = {
        "videoDeviceNotAvailableInBackground", "audioDeviceInUseByAnotherClient",
        "videoDeviceInUseByAnotherClient", "videoDeviceNotAvailableWithMultipleForegroundApps",
        "videoDeviceNotAvailableDueToSystemPressure"};
    // The reasons count from 1. A value of 0 becomes index -1 and prints as "unknown (0)".
    const auto index = std::int32_t(reason) - 1;
    if (index >= 0 && std::size_t(index) < names.size())
        return std::string(names[std::size_t(index)]);
    return fmt::format("unknown ({})", std::int32_t(reason));
}

}  // namespace platform::capture
