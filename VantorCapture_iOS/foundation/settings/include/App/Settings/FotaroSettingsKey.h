#pragma once
// Every persisted settings key. The raw value of a key is the text it is stored
// under (after the defaults-key prefix): a stored format shared with the app's
// extensions, written exactly as listed, also where it differs from the case name.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace app {

enum class FotaroSettingsKey : std::uint8_t {
    captureMode,
    photoCodec,
    standardPhotoCodec,
    proRAWFormat,
    rawFormat,
    preferredPhotoSize,
    prioritizeFastCapture,
    burstEnabled,
    videoResolution,
    videoFrameRate,
    videoColorSpace,
    videoColorProfile,
    videoStabilization,
    fpsMode,
    videoCodecMode,
    standardVideoFormat,
    proResVideoFormat,
    videoBitrate,
    audioConfiguration,
    audioMeteringEnabled,
    slowShutterOptions,
    timelapsePhotoCodec,
    timelapseResolution,
    timelapseInterval,
    timelapseFrameCount,
    activeLUT,
    showLUTColorSpaceAlerts,
    lutSort,
    lutFilter,
    hasCopiedExampleLUTs,
    photoCaptureButtonControls,
    videoCaptureButtonControls,
    slowShutterCaptureButtonControls,
    timelapseCaptureButtonControls,
    perModeCustomDirectories,
    globalCustomDirectory,
    customPhotoDirectory,
    customVideoDirectory,
    customSlowShutterDirectory,
    customTimelapseDirectory,
    autoConnectExternalStorage,
    cameraDevice,
    vantorLens,
    vantorLensHistory,
    photoQualityPrioritization,
    photoCompression,
    cameraRollFilenameFormat,
    flashMode,
    torchMode,
    mirrorFrontCamera,
    desqueezeSavedFiles,
    geotaggingEnabled,
    geotaggingAccuracy,
    bracketingEnabled,
    volumeShutterEnabled,
    volumeHoldMode,
    forceTouchEnabled,
    deferSystemGestures,
    waveformEnabled,
    rgbHistogramEnabled,
    histogramEnabled,
    guidesMode,
    gridLevelHapticsEnabled,
    focusPeakingEnabled,
    focusPeakingColor,
    highlightClippingEnabled,
    shadowClippingEnabled,
    cleanFeedEnabled,
    limitViewfinderFrameRate,
    limitCleanFeedResolution,
    orientationLock,
    hdrImageDisplay,
    hasShownDarkRoom,
    lastDismissedRecoveredMediaHash,
    userID,
    colorTheme,
    lastPreferencesMigrationVersion,
    appTerminatedProperly,
    captureCount,
    lastReviewRequestDate,
    reviewRequestedVersion,
    lastAppVersion,
    announcementsDisabled,
    shotTimerState,
    signedUpForNewsletter,
    slowShutterOnboardingSeen,
    timelapseOnboardingSeen,
    hasSeenBluetoothMenu,
    previouslyConnectedToOsmo,
    vantorCaseExists,
    voltshellExists,
    zentrixExists,
    zentrixOpensApp,
    showVoltshellFirmwareUpdate,
    showZentrixFirmwareUpdate,
    osmoDoubleZoomAction,
    osmoSingleZoomAction,
};

// The raw key of every case, in declaration order.
extern const std::array<std::pair<FotaroSettingsKey, std::string_view>, 97> kFotaroSettingsKeyTable;

// The raw key text.
std::string_view rawValue(FotaroSettingsKey key);
// The case whose raw key equals `raw` exactly (case-sensitive, whole text).
std::optional<FotaroSettingsKey> fotaroSettingsKeyFromRawValue(std::string_view raw);

}  // namespace app
