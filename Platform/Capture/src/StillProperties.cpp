/*
 * Builds the nested property dictionary that describes a still: a top-level orientation and the
 * TIFF and Exif groups. stillProperties assembles it from the device's current state and from the
 * model, exposure and time passed in; the helpers above it supply lens figures, the 35 mm
 * equivalent and the time strings, and exifFlash the flash value. currentExposure and
 * stillModelName produce values that fit its exposure and model parameters. mergeStillProperties
 * lays one dictionary over another. Nothing is kept between calls.
 */
#include <Platform/Capture/StillProperties.h>

#include <Platform/Capture/Simulated.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace platform::capture {

namespace media = platform::media;

namespace {

struct Optics {
    double fNumber, focalLength;
};
Optics opticsOf(const Device &device)
{
    // Position is tested before type, so a front camera gets these figures whatever its device
    // type.
    if (device.position() == DevicePosition::front)
        return {2.2, 2.7};
    switch (device.deviceType()) {
    case DeviceType::builtInTelephotoCamera: return {2.8, 9.0};
    case DeviceType::builtInUltraWideCamera: return {1.8, 1.6};
    default: return {1.5, 5.7};
    }
}

// The focal length a 35 mm film camera would need for the same horizontal view
// (36 mm across), with the zoom the device applies; none without a field of view.
std::optional<int> focalLengthIn35mmFilm(const Device &device)
{
    const auto format = device.activeFormat();
    // The tangent below needs an angle strictly between 0 and 180 degrees. The negated form also
    // turns away NaN, which fails both comparisons.
    if (!format || !(format->videoFieldOfView > 0 && format->videoFieldOfView < 180))
        return std::nullopt;
    const double halfAngle = double(format->videoFieldOfView) * std::numbers::pi / 360.0;
    // Half the 36 mm width over the tangent of half the view: 60 degrees gives 18 / tan(30°) =
    // 31.18, so 31, and at zoom 2 it gives 62. A zoom below 1 counts as 1.
    return int(std::lround(18.0 / std::tan(halfAngle) * std::max(1.0, device.videoZoomFactor())));
}

// Local time in EXIF's forms: "2024:01:31 14:25:01", the milliseconds "123" and
// the offset from UTC "+01:00".
struct CaptureTime {
    std::string dateTime, subseconds, offset;
};
CaptureTime captureTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    // The remainder takes the sign of the count, so a time before the epoch gives a negative one:
    // -250 becomes 750.
    if (ms < 0)
        ms += 1000;
    // tm_gmtoff is in seconds east of UTC. The sign is split off so that both parts print
    // unsigned: -12600 s is -210 minutes and prints as "-03:30".
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    return {text, fmt::format("{:03}", ms), fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60)};
}

}  // namespace

StillExposure currentExposure(const Device &device)
{
    // The bias stays empty, which makes stillProperties fall back to the device's own
    // exposureTargetBias.
    return {device.exposureDuration().seconds(), double(device.iso()), std::nullopt};
}

std::string stillModelName(const Device &device)
{
    // The cast gives null for any other kind of backend, and the camera's own name then serves as
    // the model.
    if (auto simulated = std::dynamic_pointer_cast<simulated::SimulatedBackend>(backend()))
        return simulated->phone().name;
    return device.localizedName();
}

media::ImageProperties stillProperties(const Device &device, const std::string &model, int exifOrientation,
                                       const StillExposure &exposure, std::chrono::system_clock::time_point when)
{
    const Optics optics = opticsOf(device);
    const CaptureTime time = captureTime(when);
    media::ImageProperties p = {
        {"Orientation", exifOrientation},
        {"{TIFF}", {{"Make", "Apple"}, {"Model", model}, {"Orientation", exifOrientation}, {"DateTime", time.dateTime}}},
        {"{Exif}",
         {{"ExposureTime", exposure.seconds},
          {"ISOSpeedRatings", {int(std::lround(exposure.iso))}},
          {"FNumber", optics.fNumber},
          {"FocalLength", optics.focalLength},
          {"ExposureBiasValue", double(exposure.bias.value_or(device.exposureTargetBias()))},
          {"DateTimeOriginal", time.dateTime},
          {"DateTimeDigitized", time.dateTime},
          {"SubsecTime", time.subseconds},
          {"SubsecTimeOriginal", time.subseconds},
          {"SubsecTimeDigitized", time.subseconds},
          {"OffsetTime", time.offset},
          {"OffsetTimeOriginal", time.offset},
          {"OffsetTimeDigitized", time.offset},
          {"LensMake", "Apple"},
          {"LensModel", fmt::format("{} {} {}mm f/{}", model, device.localizedName(), optics.focalLength,
                                    optics.fNumber)}}},
    };
    // Without a usable field of view the key is left out, not written as zero or null.
    if (const auto equivalent = focalLengthIn35mmFilm(device))
        p["{Exif}"]["FocalLenIn35mmFilm"] = *equivalent;
    // How the exposure and the white balance were set: the user's own exposure is
    // manual (program 1, mode 1), everything else the camera's programme (2, 0); a
    // locked white balance is manual (1). A still made from the stream had no flash.
    const bool manualExposure = device.exposureMode() == ExposureMode::custom;
    auto &exif = p["{Exif}"];
    exif["ExposureProgram"] = manualExposure ? 1 : 2;
    exif["ExposureMode"] = manualExposure ? 1 : 0;
    exif["WhiteBalance"] = device.whiteBalanceMode() == WhiteBalanceMode::locked ? 1 : 0;
    exif["Flash"] = exifFlash(device.hasFlash(), FlashMode::off, false);
    return p;
}

int exifFlash(bool hasFlash, FlashMode mode, bool fired)
{
    // Bit 0: fired; bits 3-4: 1 compulsory firing, 2 compulsory suppression, 3 auto;
    // bit 5: no flash function.
    if (!hasFlash)
        return 0x20;
    // Flash on and fired gives 1 << 3 | 1 = 9, automatic and not fired 24, off 16. With the mode
    // off the fired bit stays clear even if `fired` is true.
    const int firing = mode == FlashMode::on ? 1 : mode == FlashMode::automatic ? 3 : 2;
    return (firing << 3) | (fired && mode != FlashMode::off ? 1 : 0);
}

void mergeStillProperties(media::ImageProperties &base, const media::ImageProperties &over)
{
    if (!over.is_object())
        return;
    // A null or other non-object base is replaced, since the loop below needs something that takes
    // keys.
    if (!base.is_object())
        base = media::ImageProperties::object();
    for (const auto &[key, value] : over.items()) {
        // Groups merge one level deep: an Exif group holding only Flash replaces Flash and keeps
        // the base's other Exif keys. Anything nested deeper is replaced whole, and so is a key
        // that is not an object on both sides.
        if (value.is_object() && base.contains(key) && base[key].is_object())
            base[key].update(value);
        else
            base[key] = value;
    }
}

}  // namespace platform::capture
