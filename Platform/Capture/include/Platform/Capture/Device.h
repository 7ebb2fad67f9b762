#pragma once
// Capture devices: their formats, the configuration lock, the manual controls
// (exposure, ISO, shutter, white balance, focus, torch, zoom) and observation of
// their properties; discovery by type and position; camera and microphone
// authorisation.
//
// Thread rules: every member may be called from any thread. Setters need the
// configuration lock (lockForConfiguration) and fail with notLockedForConfiguration
// without it. Numeric controls refuse NaN and infinite values (invalidArgument) and
// clamp other values into the device's range. Observers are called on the thread
// that made the change (for changes the device makes itself, such as automatic
// exposure, on the backend's own thread), after the device's internal lock has
// been released.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Platform/Capture/Types.h>

namespace platform::media {
class PixelBuffer;
}

namespace platform::capture {

struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    Time minFrameDuration;  // 1 / maxFrameRate
    Time maxFrameDuration;  // 1 / minFrameRate
    bool operator==(const FrameRateRange &) const = default;
};

// One way a device can run: size, pixel format, frame rates and what it supports.
// Formats are immutable and compared by identity (the same shared object).
struct Format {
    VideoDimensions dimensions;
    FourCharCode pixelFormat = 0;  // media subtype, e.g. '420f'
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;
    std::vector<ColorSpace> supportedColorSpaces;
    bool isVideoHDRSupported = false;
    bool isVideoBinned = false;
    std::vector<VideoStabilizationMode> supportedStabilizationModes;  // besides off
    AutoFocusSystem autoFocusSystem = AutoFocusSystem::none;
    double videoMaxZoomFactor = 1;
    float minISO = 100;
    float maxISO = 100;
    Time minExposureDuration;
    Time maxExposureDuration;
    float videoFieldOfView = 0;  // degrees, horizontal
    std::vector<VideoDimensions> supportedMaxPhotoDimensions;

    bool isVideoStabilizationModeSupported(VideoStabilizationMode mode) const;
    // "<Format '420f' 1920x1080, { 1- 60 fps}, fov:69.7, binned, supports HDR, ISO:33.0-3264.0, SS:0.000014-1.000000>"
    std::string description() const;
};
using FormatPtr = std::shared_ptr<const Format>;

// The observable properties of a device, with their key paths.
enum class DeviceProperty : std::uint8_t {
    focusMode,
    focusPointOfInterest,
    adjustingFocus,
    lensPosition,
    exposureMode,
    exposurePointOfInterest,
    adjustingExposure,
    exposureTargetBias,
    iso,
    exposureDuration,
    deviceWhiteBalanceGains,
    adjustingWhiteBalance,
    torchMode,
    videoZoomFactor,
    activeFormat,
};
inline constexpr int kDevicePropertyCount = 15;
// "device.focusMode", "device.focusPointOfInterest", "device.adjustingFocus",
// "device.lensPosition", "device.exposureMode", "device.exposurePointOfInterest",
// "device.adjustingExposure", "device.exposureTargetBias", "device.ISO",
// "device.exposureDuration", "device.deviceWhiteBalanceGains",
// "device.isAdjustingWhiteBalance", "device.torchMode", "device.videoZoomFactor",
// "device.activeFormat".
std::string_view keyPath(DeviceProperty property);

using PropertyValue = std::variant<bool, float, double, Point, Time, FocusMode, ExposureMode, WhiteBalanceMode,
                                   TorchMode, WhiteBalanceGains, FormatPtr>;

// Everything about a device that can change while it runs.
struct DeviceState {
    FormatPtr activeFormat;
    Time activeVideoMinFrameDuration;
    Time activeVideoMaxFrameDuration;
    ColorSpace activeColorSpace = ColorSpace::sRGB;
    bool smoothAutoFocusEnabled = false;

    FocusMode focusMode = FocusMode::continuousAutoFocus;
    Point focusPointOfInterest{0.5, 0.5};
    bool adjustingFocus = false;
    float lensPosition = 0.5f;

    ExposureMode exposureMode = ExposureMode::continuousAutoExposure;
    Point exposurePointOfInterest{0.5, 0.5};
    bool adjustingExposure = false;
    float exposureTargetBias = 0;
    float iso = 100;
    Time exposureDuration = Time::make(1, 60);

    WhiteBalanceMode whiteBalanceMode = WhiteBalanceMode::continuousAutoWhiteBalance;
    WhiteBalanceGains whiteBalanceGains;
    bool adjustingWhiteBalance = false;

    TorchMode torchMode = TorchMode::off;
    double videoZoomFactor = 1;
    bool rampingVideoZoom = false;

    // The value of an observable property.
    PropertyValue value(DeviceProperty property) const;
};

// What cannot change: identity, formats and capabilities.
struct DeviceSpec {
    std::string uniqueID;
    std::string localizedName;
    DeviceType deviceType = DeviceType::builtInWideAngleCamera;
    DevicePosition position = DevicePosition::unspecified;
    MediaType mediaType = MediaType::video;
    std::vector<FormatPtr> formats;
    std::vector<FocusMode> focusModes;
    std::vector<ExposureMode> exposureModes;
    std::vector<WhiteBalanceMode> whiteBalanceModes;
    std::vector<TorchMode> torchModes;  // empty without a torch
    bool hasFlash = false;
    bool hasTorch = false;
    bool focusPointOfInterestSupported = false;
    bool exposurePointOfInterestSupported = false;
    bool smoothAutoFocusSupported = false;
    bool lockingFocusWithCustomLensPositionSupported = false;
    bool lockingWhiteBalanceWithCustomDeviceGainsSupported = false;
    float maxWhiteBalanceGain = 4;
    float minExposureTargetBias = -8;
    float maxExposureTargetBias = 8;
    std::vector<std::string> constituentDeviceIDs;  // for devices made of several lenses
    std::vector<double> virtualDeviceSwitchOverVideoZoomFactors;
};

class Device;

// A backend's part of a device (Platform/Capture/internal/DeviceDriver.h).
class DeviceDriver;

using ObservationId = std::uint64_t;

class Device : public std::enable_shared_from_this<Device> {
public:
    using Observer = std::function<void(DeviceProperty, const PropertyValue &)>;

    static std::shared_ptr<Device> make(DeviceSpec descriptor, DeviceState initial, std::shared_ptr<DeviceDriver> driver);
    ~Device();

    const DeviceSpec &descriptor() const { return spec_; }
    const std::string &uniqueID() const { return spec_.uniqueID; }
    const std::string &localizedName() const { return spec_.localizedName; }
    DeviceType deviceType() const { return spec_.deviceType; }
    DevicePosition position() const { return spec_.position; }
    bool hasMediaType(MediaType type) const { return spec_.mediaType == type; }
    const std::vector<FormatPtr> &formats() const { return spec_.formats; }
    bool hasFlash() const { return spec_.hasFlash; }
    bool hasTorch() const { return spec_.hasTorch; }
    DeviceDriver &driver() const { return *driver_; }
    // "<Device 'Back Camera' builtInWideAngleCamera back>"
    std::string description() const;

    // A copy of the whole current state.
    DeviceState state() const;

    // The configuration lock: counted, released by as many unlocks as locks.
    [[nodiscard]] std::expected<void, CaptureError> lockForConfiguration();
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    using Result = std::expected<void, CaptureError>;

    // Format and frame rate.
    FormatPtr activeFormat() const;
    [[nodiscard]] Result setActiveFormat(const FormatPtr &format);  // must be one of formats()
    Time activeVideoMinFrameDuration() const;
    Time activeVideoMaxFrameDuration() const;
    [[nodiscard]] Result setActiveVideoMinFrameDuration(Time duration);
    [[nodiscard]] Result setActiveVideoMaxFrameDuration(Time duration);
    ColorSpace activeColorSpace() const;
    [[nodiscard]] Result setActiveColorSpace(ColorSpace colorSpace);  // must be supported by the active format
    bool isSmoothAutoFocusSupported() const { return spec_.smoothAutoFocusSupported; }
    bool isSmoothAutoFocusEnabled() const;
    [[nodiscard]] Result setSmoothAutoFocusEnabled(bool enabled);

    // Focus.
    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    [[nodiscard]] Result setFocusMode(FocusMode mode);
    bool isFocusPointOfInterestSupported() const { return spec_.focusPointOfInterestSupported; }
    Point focusPointOfInterest() const;
    [[nodiscard]] Result setFocusPointOfInterest(Point point);  // normalised, clamped to 0...1
    bool isAdjustingFocus() const;
    float lensPosition() const;
    bool isLockingFocusWithCustomLensPositionSupported() const
    {
        return spec_.lockingFocusWithCustomLensPositionSupported;
    }
    // Locks focus at the lens position (0 near ... 1 far, clamped).
    [[nodiscard]] Result setFocusModeLocked(float lensPosition);

    // Exposure.
    bool isExposureModeSupported(ExposureMode mode) const;
    ExposureMode exposureMode() const;
    [[nodiscard]] Result setExposureMode(ExposureMode mode);
    bool isExposurePointOfInterestSupported() const { return spec_.exposurePointOfInterestSupported; }
    Point exposurePointOfInterest() const;
    [[nodiscard]] Result setExposurePointOfInterest(Point point);
    bool isAdjustingExposure() const;
    Time exposureDuration() const;
    float iso() const;
    float exposureTargetBias() const;
    float minExposureTargetBias() const { return spec_.minExposureTargetBias; }
    float maxExposureTargetBias() const { return spec_.maxExposureTargetBias; }
    [[nodiscard]] Result setExposureTargetBias(float bias);  // clamped to the bias range
    // Custom exposure: an invalid duration keeps the current one, and so does a
    // negative ISO (the "current" values). Both are clamped to the active format.
    [[nodiscard]] Result setExposureModeCustom(Time duration, float iso);
    static constexpr float kISOCurrent = -1;

    // White balance.
    bool isWhiteBalanceModeSupported(WhiteBalanceMode mode) const;
    WhiteBalanceMode whiteBalanceMode() const;
    [[nodiscard]] Result setWhiteBalanceMode(WhiteBalanceMode mode);
    WhiteBalanceGains deviceWhiteBalanceGains() const;
    float maxWhiteBalanceGain() const { return spec_.maxWhiteBalanceGain; }
    bool isAdjustingWhiteBalance() const;
    bool isLockingWhiteBalanceWithCustomDeviceGainsSupported() const
    {
        return spec_.lockingWhiteBalanceWithCustomDeviceGainsSupported;
    }
    // Locks white balance at the gains; each must lie in 1...maxWhiteBalanceGain.
    [[nodiscard]] Result setWhiteBalanceModeLocked(WhiteBalanceGains gains);
    // Conversions between gains and a correlated colour temperature with tint.
    WhiteBalanceTemperatureAndTintValues temperatureAndTintValues(WhiteBalanceGains gains) const;
    WhiteBalanceGains deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTintValues values) const;

    // Torch.
    bool isTorchModeSupported(TorchMode mode) const;
    TorchMode torchMode() const;
    [[nodiscard]] Result setTorchMode(TorchMode mode);

    // Zoom: 1 ... active format's videoMaxZoomFactor.
    double videoZoomFactor() const;
    [[nodiscard]] Result setVideoZoomFactor(double factor);
    bool isRampingVideoZoom() const;
    [[nodiscard]] Result rampToVideoZoomFactor(double factor, float rate);
    [[nodiscard]] Result cancelVideoZoomRamp();

    // Observation of one property. With `initial`, the handler is called once with
    // the current value before this returns.
    ObservationId addObserver(DeviceProperty property, Observer observer, bool initial);
    void removeObserver(ObservationId id);

    // For backends: changes the state as the hardware did (automatic exposure,
    // a zoom ramp step …) and notifies the observers of what changed. Needs no lock.
    void updateFromDriver(const std::function<void(DeviceState &)> &change);

private:
    Device(DeviceSpec descriptor, DeviceState initial, std::shared_ptr<DeviceDriver> driver);
    Result mutate(const std::function<Result(DeviceState &)> &change);
    void notify(const DeviceState &before, const DeviceState &after);

    struct Impl;
    const DeviceSpec spec_;
    const std::shared_ptr<DeviceDriver> driver_;
    std::unique_ptr<Impl> d;
};

// Finds devices of the given types at a position (unspecified: any), ordered by
// the order of the types asked for, then by the backend's order.
class DiscoverySession {
public:
    DiscoverySession(std::vector<DeviceType> deviceTypes, MediaType mediaType, DevicePosition position);
    const std::vector<std::shared_ptr<Device>> &devices() const { return devices_; }

private:
    std::vector<std::shared_ptr<Device>> devices_;
};

// The default device for a media type (the first back wide camera, the built-in
// microphone), or null.
std::shared_ptr<Device> defaultDevice(MediaType mediaType);

// Camera (video) and microphone (audio) permission of this process.
class Authorization {
public:
    static AuthorizationStatus status(MediaType mediaType);
    // Asks the user when undetermined; the answer arrives on a backend thread.
    // When already decided, answers at once on a backend thread too.
    static void requestAccess(MediaType mediaType, std::function<void(bool granted)> completion);
};

}  // namespace platform::capture
