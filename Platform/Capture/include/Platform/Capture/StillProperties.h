#pragma once
// What the camera writes into a still about how it was taken: make and model,
// orientation, exposure time and ISO, aperture and focal length, the lens, and
// the local capture time. The photo output writes these into every photo; a still
// made from the stream's frames (a long exposure folded from many frames) takes
// them too, with the exposure it stands for.

#include <Platform/Capture/Device.h>
#include <Platform/Media/StillImage.h>

#include <chrono>
#include <optional>
#include <string>

namespace platform::capture {

struct StillExposure {
    double seconds = 0;
    double iso = 0;
    std::optional<float> bias;  // none: the device's exposure target bias
};

// The exposure the device has now.
StillExposure currentExposure(const Device &device);

// The name a still gives as its camera model: the simulated phone's name under
// the simulated backend, else the device's name.
std::string stillModelName(const Device &device);

// The properties (top-level "Orientation", "{TIFF}" and "{Exif}") of a still of
// `device` taken at `when` with `exposure`; `exifOrientation` is 1-8.
platform::media::ImageProperties stillProperties(const Device &device, const std::string &model,
                                                 int exifOrientation, const StillExposure &exposure,
                                                 std::chrono::system_clock::time_point when);

// EXIF's Flash value: no flash function, or the flash mode and whether it fired.
int exifFlash(bool hasFlash, FlashMode mode, bool fired);

// `over` written over `base`: dictionaries are merged key by key, other values replaced.
void mergeStillProperties(platform::media::ImageProperties &base, const platform::media::ImageProperties &over);

}  // namespace platform::capture
