#pragma once
// Which of the phone's built-in cameras took a photo, named for the metadata
// sheet ("Wide Camera – 26mm ƒ/1.5"), from what the photo's EXIF data carries:
// the maker, the lens-model text ("iPhone 13 Pro back triple camera 5.7mm f/1.5"),
// the 35 mm-equivalent focal length and the digital zoom factor.
//
// Thread rules: pure functions; the focal-length tables are built once, on first
// use, and only read afterwards.

#include <App/CaptureModeValues/CaptureModeValues.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The 35 mm-equivalent focal length (millimetres) of each built-in back camera.
using FocalLengthTable = std::map<CameraSensor, double>;

// The table of the device named (first matching device rule); none for devices
// the rules do not know (an iPhone XS Max, an iPhone 6).
std::optional<FocalLengthTable> builtInFocalLengths(std::string_view deviceName);

// "Wide Camera", "Ultra Wide Camera", "Telephoto Camera", "Front Camera".
std::string_view cameraName(CameraSensor sensor);

// The name; " – <n>mm" with a focal length; " <aperture>" with an aperture,
// after " –" when no focal length was added.
std::string lensDescriptionText(std::string_view name, std::optional<int> focalLength,
                                const std::optional<std::string> &aperture);

// The lens record of the metadata sheet.
struct LensInfo {
    std::optional<std::string> make;
    std::optional<std::string> model;  // the lens-model text
    std::optional<std::string> sku;
    std::optional<double> focalLength;
    std::optional<int> focalLength35mm;
    std::optional<std::vector<float>> lensSpecification;
    std::optional<double> digitalZoomFactor;

    // The back camera whose focal length fits the photo's, for that device.
    std::optional<CameraSensor> builtInSensor(std::string_view deviceName) const;
    // The sheet's built-in camera line; none when the photo does not say enough.
    std::optional<std::string> builtInCameraDescription() const;
};

}  // namespace app
