#pragma once
// Fixed descriptive texts of capture values for logs and messages, and small
// facts about device types.

#include <cstdint>
#include <optional>
#include <string>

#include <Platform/Capture/Types.h>

namespace camera {

// The orientation of an image's pixels.
enum class ImageOrientation : std::int32_t {
    up = 0,
    down = 1,
    left = 2,
    right = 3,
    upMirrored = 4,
    downMirrored = 5,
    leftMirrored = 6,
    rightMirrored = 7,
};

// "AVCaptureVideoOrientation.portrait" … (the texts the logs use); values outside
// the enumeration give "AVCaptureVideoOrientation(<n>)".
std::string description(platform::capture::VideoOrientation orientation);
// "UIImageOrientation.up" …; values outside give "UIImageOrientation(<n>)".
std::string description(ImageOrientation orientation);
// "Locked", "Auto", "Continuous"; other values "FocusMode(<n>)".
std::string description(platform::capture::FocusMode mode);
// "Locked", "Auto", "Continuous", "Custom"; other values "ExposureMode(<n>)".
std::string description(platform::capture::ExposureMode mode);
// "sRGB", "P3", "HLG BT.2020", "Apple Log"; other values "unknown (<n>)".
std::string description(platform::capture::ColorSpace colorSpace);

// The nominal zoom of a lens type: wide 1.0, telephoto 2.0, ultra-wide 0.5, else absent.
std::optional<double> zoomValue(platform::capture::DeviceType type);
// False for the cameras made of several lenses (dual, dual wide, triple).
bool isCompatibleWithRAW(platform::capture::DeviceType type);

}  // namespace camera
