#pragma once
// Non-fatal errors worth seeing in the crash reporter: capture errors, errors of
// the still-image movie writer and thermal-state warnings. Each becomes an
// ErrorRecord whose domain is the app identifier prefix, a dot and a fixed name,
// whose code is the case's number and whose description is the case's text.
//
// Thread rules: may be called from any thread.

#include <App/Services/OutsideServices.h>
#include <Platform/Device/DeviceState.h>

#include <cstdint>
#include <string>
#include <variant>

namespace app {

// The capture error of the camera presenter and the capture modes. Every case but
// the sensor one carries the detail text of the underlying failure.
struct CaptureError {
    enum class Kind : std::uint8_t {
        savingMedia = 0,
        capturingMedia = 1,
        settingFlashMode = 2,
        settingCaptureMode = 3,
        settingCameraFormat = 4,
        settingCameraSensor = 5,  // no detail
        settingDesqueeze = 6,
        settingBracketedMode = 7,
        settingContinuousCapture = 8,
        capturingBurst = 9,
    };
    Kind kind;
    std::string detail;  // ignored for settingCameraSensor

    // "Error saving media: " + detail, … ; "Error setting camera sensor".
    std::string message() const;
    int code() const { return static_cast<int>(kind); }
};

// Errors of the writer that turns still images into a movie.
struct VideoCreatorError {
    enum class Kind : std::uint8_t {
        tooManyFailedFrames = 0,
        notReadyForData = 1,
        assetWriterError = 2,  // with a detail
        couldNotConvertToPixelBuffer = 3,
        couldNotAppendImage = 4,
        couldNotLoadImageFromURL = 5,
        notEnoughStorageSpace = 6,
        noFrames = 7,  // an empty frame list
    };
    Kind kind;
    std::string detail;  // only for assetWriterError
    bool operator==(const VideoCreatorError &) const = default;

    std::string description() const;
    int code() const { return static_cast<int>(kind); }
};

// The process's thermal state (nominal 0 … critical 3), the device layer's; its
// text(): "nominal", "fair", "serious", "critical", empty for a value outside the four.
using ThermalState = platform::device::ThermalState;
using platform::device::text;

// The records as handed to the crash reporter.
ErrorRecord captureErrorRecord(const CaptureError &error);
ErrorRecord videoCreatorErrorRecord(const VideoCreatorError &error);

// Hand the record to the crash reporter installed in OutsideServices (nothing
// when none is). A thermal state outside the four known ones makes no record.
void recordCaptureError(const CaptureError &error);
void recordVideoCreatorError(const VideoCreatorError &error);
void recordThermalStateWarning(ThermalState state);

}  // namespace app
