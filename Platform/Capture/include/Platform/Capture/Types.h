#pragma once
// Values of the capture layer: device types and positions, control modes,
// colour spaces, codecs, presets, geometry, white-balance gains and the layer's
// error. Raw values are fixed: the app stores some of them.
//
// Thread rules: plain values; every function may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <Platform/Media/Time.h>

namespace platform::capture {

using media::FourCharCode;
using media::Time;
using media::VideoDimensions;

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size &) const = default;
};

enum class MediaType : std::uint8_t { video, audio };
// "vide" or "soun".
std::string_view text(MediaType type);

// The kind of a camera. The raw value is its identifier string (stored by the app).
enum class DeviceType : std::uint8_t {
    builtInWideAngleCamera,
    builtInTelephotoCamera,
    builtInDualCamera,
    builtInDualWideCamera,
    builtInTripleCamera,
    builtInUltraWideCamera,
    builtInTrueDepthCamera,
    builtInMicrophone,
    external,
};
// The identifier string, e.g. "builtInWideAngleCamera".
std::string_view rawValue(DeviceType type);
std::optional<DeviceType> deviceTypeFromRawValue(std::string_view raw);
inline std::string_view text(DeviceType type) { return rawValue(type); }

enum class DevicePosition : std::int32_t { unspecified = 0, back = 1, front = 2 };
// "unspecified", "back", "front".
std::string_view text(DevicePosition position);

enum class FocusMode : std::int32_t { locked = 0, autoFocus = 1, continuousAutoFocus = 2 };
enum class ExposureMode : std::int32_t { locked = 0, autoExpose = 1, continuousAutoExposure = 2, custom = 3 };
enum class WhiteBalanceMode : std::int32_t { locked = 0, autoWhiteBalance = 1, continuousAutoWhiteBalance = 2 };
enum class TorchMode : std::int32_t { off = 0, on = 1, automatic = 2 };
enum class FlashMode : std::int32_t { off = 0, on = 1, automatic = 2 };
enum class AutoFocusSystem : std::int32_t { none = 0, contrastDetection = 1, phaseDetection = 2 };
std::string_view text(FocusMode mode);         // "locked", "autoFocus", "continuousAutoFocus"
std::string_view text(ExposureMode mode);      // "locked", "autoExpose", "continuousAutoExposure", "custom"
std::string_view text(WhiteBalanceMode mode);  // "locked", "autoWhiteBalance", "continuousAutoWhiteBalance"
std::string_view text(TorchMode mode);         // "off", "on", "auto"
std::string_view text(FlashMode mode);         // "off", "on", "auto"

enum class VideoStabilizationMode : std::int32_t {
    automatic = -1,
    off = 0,
    standard = 1,
    cinematic = 2,
    cinematicExtended = 3,
    previewOptimized = 4,
    cinematicExtendedEnhanced = 5,
};
// "auto", "off", "standard", "cinematic", "cinematicExtended", "previewOptimized",
// "cinematicExtendedEnhanced"; other values "unknown (<n>)".
std::string text(VideoStabilizationMode mode);

enum class VideoOrientation : std::int32_t {
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeRight = 3,
    landscapeLeft = 4,
};

enum class QualityPrioritization : std::int32_t { speed = 1, balanced = 2, quality = 3 };

// Colour spaces a format can deliver. Other raw values may arrive from a driver.
enum class ColorSpace : std::int32_t { sRGB = 0, P3_D65 = 1, HLG_BT2020 = 2, appleLog = 3 };

enum class InterruptionReason : std::int32_t {
    videoDeviceNotAvailableInBackground = 1,
    audioDeviceInUseByAnotherClient = 2,
    videoDeviceInUseByAnotherClient = 3,
    videoDeviceNotAvailableWithMultipleForegroundApps = 4,
    videoDeviceNotAvailableDueToSystemPressure = 5,
};
std::string text(InterruptionReason reason);

enum class AuthorizationStatus : std::int32_t { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// A session preset, named by its identifier string.
struct SessionPreset {
    std::string name;
    bool operator==(const SessionPreset &) const = default;

    static SessionPreset photo() { return {"photo"}; }
    static SessionPreset high() { return {"high"}; }
    static SessionPreset medium() { return {"medium"}; }
    static SessionPreset low() { return {"low"}; }
    static SessionPreset inputPriority() { return {"inputPriority"}; }
    static SessionPreset hd1280x720() { return {"hd1280x720"}; }
    static SessionPreset hd1920x1080() { return {"hd1920x1080"}; }
    static SessionPreset hd4K3840x2160() { return {"hd4K3840x2160"}; }
};

// A video codec, named by its identifier string (a four-character code).
struct VideoCodecType {
    std::string identifier;
    bool operator==(const VideoCodecType &) const = default;

    static VideoCodecType h264() { return {"avc1"}; }
    static VideoCodecType hevc() { return {"hvc1"}; }
    static VideoCodecType hevcWithAlpha() { return {"muxa"}; }
    static VideoCodecType proRes422() { return {"apcn"}; }
    static VideoCodecType proRes422HQ() { return {"apch"}; }
    static VideoCodecType proRes422LT() { return {"apcs"}; }
    static VideoCodecType proRes422Proxy() { return {"apco"}; }
    static VideoCodecType proRes4444() { return {"ap4h"}; }
    static VideoCodecType jpeg() { return {"jpeg"}; }
};

// Per-channel gains of the sensor's white balance; 1.0 is the neutral gain.
struct WhiteBalanceGains {
    float redGain = 1;
    float greenGain = 1;
    float blueGain = 1;
    bool operator==(const WhiteBalanceGains &) const = default;
};

struct WhiteBalanceTemperatureAndTintValues {
    float temperature = 0;  // kelvin
    float tint = 0;
    bool operator==(const WhiteBalanceTemperatureAndTintValues &) const = default;
};

// The error of the capture layer (a refused configuration lock, a refused input,
// a runtime failure of the session). Code and text are the backend's.
struct CaptureError {
    enum class Code : std::int32_t {
        unknown = 1,
        deviceLocked = 2,            // the configuration lock is held elsewhere
        deviceNotAvailable = 3,      // the camera is gone or in use
        invalidArgument = 4,         // a value outside the device's range, NaN or infinite
        notSupported = 5,            // the device lacks the feature
        sessionRuntimeError = 6,     // the running session failed
        systemError = 7,             // a system call failed; systemErrno says why
        notLockedForConfiguration = 8,  // a device setter was called without the configuration lock
    };
    CaptureError() = default;
    CaptureError(Code code, std::string localizedDescription, std::string fourCharCode = {}, int systemErrno = 0)
        : code(code), localizedDescription(std::move(localizedDescription)), fourCharCode(std::move(fourCharCode)),
          systemErrno(systemErrno)
    {
    }

    Code code = Code::unknown;
    std::string localizedDescription;
    // A four-character code from the backend that says more (e.g. "!pri" when the
    // camera was taken by a client with higher priority). Empty when none.
    std::string fourCharCode;
    // An errno value when the failure came from a system call, else 0.
    int systemErrno = 0;

    bool operator==(const CaptureError &) const = default;
};

}  // namespace platform::capture
