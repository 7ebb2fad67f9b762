/*
 * Builds the values that tell a caller why a camera operation failed. Both classes work alike: a
 * named factory picks the kind and stores what that case carries, after which the public interface
 * only reads the value, compares it or turns it into text. CameraError carries at most a message,
 * while CameraSettingsError keeps typed payloads beside its kind. Completions carry either class,
 * or a bare CaptureError, inside the Error variant, so a receiver first finds the alternative held
 * and then looks at kind() before reading a payload.
 */
#pragma once
// The camera's errors with their fixed texts, and the error that completions of
// device and session operations carry (one of the two, or the capture layer's own
// error passed on unchanged, e.g. a refused configuration lock).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Camera/VideoFormatDescription.h>
#include <Platform/Capture/Types.h>

namespace camera {

using platform::capture::CaptureError;

// "H.264", "HEVC", "ProRes 422", "ProRes 422 HQ", "ProRes 422 LT", "ProRes 422 Proxy";
// every other codec (ProRes 4444 too) "unknown codec".
std::string description(const platform::capture::VideoCodecType &codec);
// ProRes 422, 422 HQ, 422 LT, 422 Proxy and 4444.
bool isProRes(const platform::capture::VideoCodecType &codec);

// A failure told by its kind and, for four of the six kinds, a message from the caller. The
// constructor is private, so the factories are the way to make a new value, and they keep kind and
// message in step.
class CameraError {
public:
    enum class Kind : std::uint8_t {
        updateFailed,
        saveFailed,
        videoRecordingFailed,
        updateDeviceFormatFailed,
        authorization,
        alreadyStarted,
    };

    // The message is taken by value and moved on, so a temporary string reaches message_ without a
    // copy.
    static CameraError updateFailed(std::string message) { return {Kind::updateFailed, std::move(message)}; }
    static CameraError saveFailed(std::string message) { return {Kind::saveFailed, std::move(message)}; }
    static CameraError videoRecordingFailed(std::string message)
    {
        return {Kind::videoRecordingFailed, std::move(message)};
    }
    static CameraError updateDeviceFormatFailed(std::string message)
    {
        return {Kind::updateDeviceFormatFailed, std::move(message)};
    }
    // The empty braces become an empty string, so message() is still valid to call here and
    // returns "".
    static CameraError authorization() { return {Kind::authorization, {}}; }
    static CameraError alreadyStarted() { return {Kind::alreadyStarted, {}}; }

    Kind kind() const { return kind_; }
    // The payload of the four cases that carry a message; empty for the others.
    const std::string &message() const { return message_; }
    std::string description() const;

    // Compares the message as well as the kind: updateFailed("a") and updateFailed("b") are
    // unequal. Compare kind() to test for a case alone.
    bool operator==(const CameraError &) const = default;

private:
    // Not explicit, because the factories return a braced list, which an explicit constructor
    // would reject. With no default constructor here, Error, whose first alternative is this
    // class, cannot be default-constructed either.
    CameraError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// A refused device or session setting. One flat record serves all cases: kind_ says which optional
// members are meaningful, and the rest stay empty.
class CameraSettingsError {
public:
    enum class Kind : std::uint8_t {
        unableToLockDeviceForConfiguration,
        addDeviceInputFailed,
        addDeviceOutputFailed,
        unsupportedVideoCodec,
        videoFormatUnsupportedByDevice,
        noDeviceFormatsForDescription,
        resolutionNotSupported,
        frameRateNotSupported,
        videoStabilizationNotSupportedWithActiveFormat,
        videoStabilizationNotSupportedWithFormat,
        videoStabilizationNotSupportedWithConnection,
        videoStabilizationNotSupportedWithiPhone8Plus,
        photoCodecNotSupported,
        unableToSetSessionPreset,
        captureSessionIsNil,
        captureDeviceIsNil,
        unsupportedFrameDuration,
        unsupportedCaptureDevice,
        videoStabilizationCannotBeSetWithNilConnection,
        rawPhotoCodecRequiresPhotoSessionPreset,
        sessionPresetPhotoIsNotSupportedWithLivePhotos,
    };

    using DeviceType = platform::capture::DeviceType;
    using DevicePosition = platform::capture::DevicePosition;
    using StabilizationMode = platform::capture::VideoStabilizationMode;

    // A refused lock can also arrive as the bare CaptureError alternative of Error, so code that
    // looks for it has to check both forms.
    static CameraSettingsError unableToLockDeviceForConfiguration(CaptureError underlying);
    static CameraSettingsError addDeviceInputFailed(CaptureError underlying);
    static CameraSettingsError addDeviceOutputFailed(std::string output);
    static CameraSettingsError unsupportedVideoCodec(platform::capture::VideoCodecType codec);
    // A device is named by its type and position, the only facts the text uses.
    static CameraSettingsError videoFormatUnsupportedByDevice(VideoFormatDescription description, DeviceType type,
                                                              DevicePosition position);
    // When updateFormat finds no match even with its fallbacks, it fails with this case, carrying
    // the description first asked for and not a fallback's.
    static CameraSettingsError noDeviceFormatsForDescription(VideoFormatDescription description);
    static CameraSettingsError resolutionNotSupported(Resolution resolution);
    static CameraSettingsError frameRateNotSupported(std::int32_t frameRate);
    // A format or connection is carried as its descriptive text.
    static CameraSettingsError videoStabilizationNotSupportedWithActiveFormat(StabilizationMode mode,
                                                                              std::string formatText);
    static CameraSettingsError videoStabilizationNotSupportedWithFormat(StabilizationMode mode,
                                                                        VideoFormatDescription description);
    static CameraSettingsError videoStabilizationNotSupportedWithConnection(StabilizationMode mode,
                                                                            std::string connectionText);
    static CameraSettingsError videoStabilizationNotSupportedWithiPhone8Plus(StabilizationMode mode, DeviceType type,
                                                                             DevicePosition position);
    static CameraSettingsError photoCodecNotSupported(PhotoCodecType type);
    static CameraSettingsError unableToSetSessionPreset(platform::capture::SessionPreset preset);
    // The cases without a payload set the kind alone, so two errors of the same such kind compare
    // equal.
    static CameraSettingsError captureSessionIsNil() { return CameraSettingsError(Kind::captureSessionIsNil); }
    static CameraSettingsError captureDeviceIsNil() { return CameraSettingsError(Kind::captureDeviceIsNil); }
    static CameraSettingsError unsupportedFrameDuration() { return CameraSettingsError(Kind::unsupportedFrameDuration); }
    static CameraSettingsError unsupportedCaptureDevice() { return CameraSettingsError(Kind::unsupportedCaptureDevice); }
    static CameraSettingsError videoStabilizationCannotBeSetWithNilConnection()
    {
        return CameraSettingsError(Kind::videoStabilizationCannotBeSetWithNilConnection);
    }
    static CameraSettingsError rawPhotoCodecRequiresPhotoSessionPreset()
    {
        return CameraSettingsError(Kind::rawPhotoCodecRequiresPhotoSessionPreset);
    }
    static CameraSettingsError sessionPresetPhotoIsNotSupportedWithLivePhotos()
    {
        return CameraSettingsError(Kind::sessionPresetPhotoIsNotSupportedWithLivePhotos);
    }

    Kind kind() const { return kind_; }
    std::string description() const;

    // Payloads; each is set only for the cases that carry it.
    const std::optional<CaptureError> &underlyingError() const { return underlying_; }
    // Set for three kinds: a format the device does not support, no format found, and
    // stabilization refused for a format. The reference lives only as long as the error, so copy
    // the value when reading from a temporary.
    const std::optional<VideoFormatDescription> &formatDescription() const { return formatDescription_; }
    const std::optional<Resolution> &resolution() const { return resolution_; }
    const std::optional<platform::capture::VideoCodecType> &videoCodec() const { return codec_; }
    // Four kinds carry the mode. The nil-connection case has none, although it also concerns
    // stabilization.
    std::optional<StabilizationMode> stabilizationMode() const { return mode_; }
    std::optional<std::int32_t> frameRate() const { return frameRate_; }
    std::optional<PhotoCodecType> photoCodecType() const { return photoCodec_; }
    // One string shared by several cases: the output, the format text or the connection text. Only
    // kind() tells which it is.
    const std::string &text() const { return text_; }

    // Compares every payload too, so the type of a new member must itself support ==.
    bool operator==(const CameraSettingsError &) const = default;

private:
    // Leaves every payload empty; a factory for a case with data has to fill in its own.
    explicit CameraSettingsError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<CaptureError> underlying_;
    std::optional<VideoFormatDescription> formatDescription_;
    std::optional<Resolution> resolution_;
    std::optional<platform::capture::VideoCodecType> codec_;
    std::optional<StabilizationMode> mode_;
    std::optional<std::int32_t> frameRate_;
    std::optional<PhotoCodecType> photoCodec_;
    // Type, position and preset have no accessor of their own, but they still count in equality.
    std::optional<DeviceType> deviceType_;
    std::optional<DevicePosition> position_;
    std::optional<platform::capture::SessionPreset> preset_;
    std::string text_;
};

// Overloads for the two camera classes only; an Error variant goes through description(const Error
// &) instead.
inline std::string text(const CameraError &error) { return error.description(); }
inline std::string text(const CameraSettingsError &error) { return error.description(); }

// What the completion of a device or session operation carries when it failed.
using Error = std::variant<CameraError, CameraSettingsError, CaptureError>;
// The error's description (the capture layer's error: its localized description).
std::string description(const Error &error);

}  // namespace camera
