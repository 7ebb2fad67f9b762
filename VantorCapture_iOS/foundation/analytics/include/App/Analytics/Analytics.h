#pragma once
// The app's analytics vocabulary: the events it reports, their parameters, the
// snapshot of capture settings sent with capture and performance events, and the
// screen names of its main screens. Every event goes to the analytics event logger
// of OutsideServices (nothing is sent when none is installed); event names are
// normalised (lower case, blanks replaced by "_") just before they are sent.
//
// Thread rules: any thread. Nothing here blocks or fails.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/CaptureModeValues/CrosshairsState.h>
#include <App/CaptureControlValues/CaptureControlValues.h>
#include <App/CrashReporting/ErrorRecords.h>
#include <App/GalleryValues/GalleryFilterMode.h>
#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Services/OutsideServices.h>
#include <App/CaptureModeValues/SlowShutterOptions.h>
#include <App/Settings/VideoSettingValues.h>
#include <App/Settings/ViewfinderSettingValues.h>
#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Patinor/ColorProfile.h>
#include <Platform/Capture/Types.h>
#include <VantorOsmo/ZoomButton.h>

#include <optional>
#include <string>
#include <string_view>

class QObject;

namespace app {

class KeyValueAppSettingsProvider;

// Lower-cases (full Unicode) and replaces every blank (U+0020) by "_".
std::string normalize(std::string_view text);

// Puts one parameter: the key normalised; a text value normalised; no value
// removes the key; other values stored as they are.
void setEventParameter(const std::optional<AnalyticsValue> &value, std::string_view key, AnalyticsParameters &in);

// The capture settings at one moment, as the capture coordinator fills them.
struct MediaCapturedState {
    CaptureModeType captureMode = CaptureModeType::photo;
    std::optional<camera::PhotoCodec> photoCodec;
    std::optional<camera::Resolution> videoRes;
    std::optional<VideoFrameRate> videoFPS;
    std::optional<platform::capture::VideoStabilizationMode> videoStabilization;
    std::optional<TimedShotState> timedShot;
    std::optional<bool> audioLevelsEnabled;
    std::optional<VideoBitrate> bitrate;
    std::optional<patinor::ColorProfile> colorProfile;
    std::optional<bool> rgbHistogramEnabled;
    std::optional<bool> waveformEnabled;
    bool focusPeakingEnabled = false;
    bool highlightClipping = false;  // carried, not reported
    bool shadowClipping = false;     // carried, not reported
    std::optional<VantorLensSpecification> vantorLens;  // carried, not reported
    platform::capture::FlashMode flash = platform::capture::FlashMode::off;
    CameraFeedGuides guides = CameraFeedGuides::none;
    std::optional<platform::capture::DeviceType> cameraDeviceType;
    CrosshairsState crosshairsState = CrosshairsState::combinedUnlocked;
    bool adjCtrlsInAutoMode = false;
    bool isoSSCtrlsInAutoMode = false;
    bool focusCtrlInAutoMode = false;
    bool temperatureCtrlInAutoMode = false;
    bool exposureCtrlInAutoMode = false;
    bool osmoConnected = false;

    // The snapshot's parameters, keys and text values normalised.
    AnalyticsParameters eventParameters() const;
};

enum class ShutterSource { defaultSource, forceShutter, voltshellCase, vantorCase, volumeButton };
enum class GimbalMenuEvent { opened, closed, disconnectTapped, customizeOsmoTapped };
enum class BluetoothSettingsEvent {
    scanTapped,
    connectToOsmoTapped,
    disconnectTapped,
    howToUseOsmoTapped,
    osmoSupportCenterTapped,
    osmoSettingsTapped,
    shopGimbalsTapped,
    shopMicsTapped,
    shopBTRemotesTapped,
    troubleshootingShown,
};
enum class ImageEditorSaveType { modifyOriginal, saveAsCopy, cancel };
enum class ImageAge {
    lessThanOneHour,
    lessThanTwelveHours,
    lessThanOneDay,
    lessThanOneWeek,
    lessThanOneMonth,
    moreThanOneMonth,
    unknown,
};
enum class ReferralLocation { settings, cameraVC, lensSelector };
enum class ReferralDestination { lenses, general, batteryCase };

// The texts each case reports (before normalisation).
std::string_view text(ShutterSource source);
std::string_view text(GimbalMenuEvent event);
std::string_view text(BluetoothSettingsEvent event);
std::string_view text(ImageEditorSaveType type);
std::string_view text(ImageAge age);
std::string_view text(ReferralLocation location);
std::string_view text(ReferralDestination destination);
std::string_view text(GalleryFilterMode mode);

void logMediaCaptured(const MediaCapturedState &state);
void logPerformanceEvent(ThermalState thermalState, const MediaCapturedState &state, bool waveformRendering,
                         bool rgbHistogramRendering, bool viewfinderRendering);
void logShutterButtonEvent(bool isVideo, ShutterSource type);
void logDistortionControlValue(float value, bool is14mm);
void logSlowShutterCaptured(SlowShutterType type, std::string_view intendedDuration, double duration);
void logImageEditorDoneTapped();
void logImageEditorCancelTapped();
void logImageEditorSaveTapped(ImageEditorSaveType type);
void logImageEditorBeganEditing(std::string_view lens, ImageAge imageAge, bool correctionApplied);
void logGalleryAlbumViewed(GalleryFilterMode album);
void logReferralStore(ReferralLocation location, ReferralDestination destination);
void logReferralGettingStarted(ReferralLocation location);
void logSettingsState(const KeyValueAppSettingsProvider &settings);

// The gimbal events take the connected gimbal's model name ("DJI Osmo Mobile 2"), if known.
using GimbalVersion = std::optional<std::string>;
void logGimbalMenuEvent(const GimbalVersion &version, GimbalMenuEvent event);
void logOsmoCaptureModeEvent(const GimbalVersion &version, CaptureModeType mode);
void logOsmoConnectionEvent(const GimbalVersion &version, bool disconnected);
void logOsmoAdjustedExposure(const GimbalVersion &version, const AdjustmentControlType &type,
                             osmo::ZoomButton button, bool whileRecording);
// `captureModeDescription`: the current capture mode's description text.
void logOsmoChangedSlowShutterDuration(const GimbalVersion &version, osmo::ZoomButton button,
                                       std::string_view captureModeDescription, bool whileRecording);
void logOsmoToggledLenses(const GimbalVersion &version, osmo::ZoomButton button);
void logBluetoothSettingsEvent(const GimbalVersion &version, BluetoothSettingsEvent event);
void logOsmoControlSettingsEvent(const GimbalVersion &version, const AdjustmentControlType &type);

// The screen name of a view controller, by its class in namespace app (a subclass
// matches its base; classes of the same name elsewhere do not):
// "Camera Screen", "Photo Gallery Screen", … ; none for other screens.
std::optional<std::string> screenName(const QObject &viewController);
// Sends a screen view to the usage tracker (nothing without a tracker or a name).
void trackScreenView(const QObject &viewController);

}  // namespace app
