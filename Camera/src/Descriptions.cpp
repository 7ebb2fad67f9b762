/*
 * Turns capture enum values into readable text and answers two small questions about device types.
 * The orientation and mode overloads look names up by position through one shared helper, so the
 * order of each table has to follow the numeric order of its enum. A value outside its table still
 * gives text, made of the type name and the raw number.
 */
#include <Camera/Descriptions.h>

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace camera {

using namespace platform::capture;

namespace {
template<std::size_t N>
std::string fromTable(const std::array<std::string_view, N> &names, std::int32_t index, std::string_view typeName,
                      std::int32_t raw)
{
    // N is deduced from the array, so the bound follows the table when a name is added.
    if (index >= 0 && std::size_t(index) < N)
        return std::string(names[std::size_t(index)]);
    return fmt::format("{}({})", typeName, raw);
}
}  // namespace

std::string description(VideoOrientation orientation)
{
    static constexpr std::array<std::string_view, 4> names = {
        "AVCaptureVideoOrientation.portrait", "AVCaptureVideoOrientation.portraitUpsideDown",
        "AVCaptureVideoOrientation.landscapeRight", "AVCaptureVideoOrientation.landscapeLeft"};
    const auto raw = std::int32_t(orientation);
    // These raw values start at 1, so portrait (1) reads names[0]. The unshifted raw goes along
    // for the fallback: 0 gives index -1 and the text "AVCaptureVideoOrientation(0)".
    return fromTable(names, raw - 1, "AVCaptureVideoOrientation", raw);
}

std::string description(ImageOrientation orientation)
{
    static constexpr std::array<std::string_view, 8> names = {
        "UIImageOrientation.up",           "UIImageOrientation.down",         "UIImageOrientation.left",
        "UIImageOrientation.right",        "UIImageOrientation.upMirrored",   "UIImageOrientation.downMirrored",
        "UIImageOrientation.leftMirrored", "UIImageOrientation.rightMirrored"};
    const auto raw = std::int32_t(orientation);
    return fromTable(names, raw, "UIImageOrientation", raw);
}

std::string description(FocusMode mode)
{
    static constexpr std::array<std::string_view, 3> names = {"Locked", "Auto", "Continuous"};
    return fromTable(names, std::int32_t(mode), "FocusMode", std::int32_t(mode));
}

std::string description(ExposureMode mode)
{
    static constexpr std::array<std::string_view, 4> names = {"Locked", "Auto", "Continuous", "Custom"};
    return fromTable(names, std::int32_t(mode), "ExposureMode", std::int32_t(mode));
}

std::string description(ColorSpace colorSpace)
{
    switch (colorSpace) {
    case ColorSpace::sRGB: return "sRGB";
    case ColorSpace::P3_D65: return "P3";
    case ColorSpace::HLG_BT2020: return "HLG BT.2020";
    case ColorSpace::appleLog: return "Apple Log";
    }
    // With no default in the switch, a value outside the cases ends here and keeps its number in
    // the text.
    return fmt::format("unknown ({})", std::int32_t(colorSpace));
}

std::optional<double> zoomValue(DeviceType type)
{
    switch (type) {
    case DeviceType::builtInWideAngleCamera: return 1.0;
    case DeviceType::builtInTelephotoCamera: return 2.0;
    case DeviceType::builtInUltraWideCamera: return 0.5;
    default: return std::nullopt;
    }
}

bool isCompatibleWithRAW(DeviceType type)
{
    // A list of exclusions: a device type added to the enum counts as compatible until it is named
    // here.
    return type != DeviceType::builtInDualCamera && type != DeviceType::builtInDualWideCamera &&
           type != DeviceType::builtInTripleCamera;
}

}  // namespace camera
