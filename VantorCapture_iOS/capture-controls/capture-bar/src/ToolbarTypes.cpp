#include <App/CaptureBar/ToolbarTypes.h>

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

std::string_view selectorIconName(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return "ico_camera";
    case CaptureModeType::video: return "ico_video";
    case CaptureModeType::slowShutter: return "ico_slow_shutter";
    case CaptureModeType::timelapse: return "ico_timelapse";
    }
    return "";
}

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

std::optional<std::vector<BottomToolbarOption>> bottomToolbarOptions(CaptureModeType mode)
{
    using O = BottomToolbarOption;
    switch (mode) {
    case CaptureModeType::slowShutter: return std::vector{O::motionBlur, O::lightTrails};
    case CaptureModeType::timelapse: return std::vector{O::none, O::motionBlur, O::lightTrails};
    default: return std::nullopt;
    }
}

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

}  // namespace app
