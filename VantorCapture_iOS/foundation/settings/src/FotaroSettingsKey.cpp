/*
 * Maps settings keys to their raw text names and back again. One table serves both directions:
 * going from key to text indexes it by the key's numeric value, and going from text to key scans
 * it from the top. The first direction needs the table in enum order, the second needs the texts
 * to be distinct. The lock screen exchange depends on the scan to recognise the raw keys it must
 * not share.
 */
#include <App/Settings/FotaroSettingsKey.h>

namespace app {

using K = FotaroSettingsKey;

// Row n must belong to the key whose numeric value is n, because rawValue never looks at the first
// member of the pair. captureMode sits in slot 0 and photoCodec in slot 1, so the enum must give
// them the values 0 and 1; swapping two rows here alone would make each key return the other's
// text. A new key needs its row at the matching position and a larger array size: surplus rows do
// not compile, and a size that is too large leaves value-initialised rows at the end.
const std::array<std::pair<FotaroSettingsKey, std::string_view>, 97> kFotaroSettingsKeyTable = {{
    {K::captureMode, "CaptureModeType"},
    {K::photoCodec, "PhotoCodecType"},
    {K::standardPhotoCodec, "StandardPhotoCodec"},
    {K::proRAWFormat, "ProRAWPhotoFormat"},
    {K::rawFormat, "RAWPhotoFormat"},
    {K::preferredPhotoSize, "PreferredPhotoSize"},
    {K::prioritizeFastCapture, "PrioritizeFastCapture"},
    {K::burstEnabled, "BurstModeEnabled"},
    {K::videoResolution, "VideoResolution"},
    {K::videoFrameRate, "VideoFrameRate"},
    {K::videoColorSpace, "ColorSpace"},
    {K::videoColorProfile, "ColorProfile"},
    {K::videoStabilization, "AVCaptureVideoStabilizationMode"},
    {K::fpsMode, "FPSMode"},
    {K::videoCodecMode, "VideoCodecMode"},
    {K::standardVideoFormat, "StandardVideoFormat"},
    {K::proResVideoFormat, "ProResVideoFormat"},
    {K::videoBitrate, "VideoBitrate"},
    {K::audioConfiguration, "AudioConfiguration"},
    {K::audioMeteringEnabled, "AudioMeteringEnabled"},
    {K::slowShutterOptions, "SlowShutterOptions"},
    {K::timelapsePhotoCodec, "TimelapsePhotoCodec"},
    {K::timelapseResolution, "TimelapseResolution"},
    {K::timelapseInterval, "TimelapseInterval"},
    {K::timelapseFrameCount, "TimelapseFrameCount"},
    {K::activeLUT, "ActiveLUTSettings"},
    {K::showLUTColorSpaceAlerts, "ShowLUTColorSpaceAlerts"},
    {K::lutSort, "LUTSort"},
    {K::lutFilter, "LUTFilter"},
    {K::hasCopiedExampleLUTs, "HasCopiedExampleLUTs"},
    {K::photoCaptureButtonControls, "CaptureControls_photo"},
    {K::videoCaptureButtonControls, "CaptureControls_video"},
    {K::slowShutterCaptureButtonControls, "CaptureControls_slowShutter"},
    {K::timelapseCaptureButtonControls, "CaptureControls_timelapse"},
    {K::perModeCustomDirectories, "Storage_perMode"},
    {K::globalCustomDirectory, "Storage_global"},
    {K::customPhotoDirectory, "Storage_photo"},
    {K::customVideoDirectory, "Storage_video"},
    {K::customSlowShutterDirectory, "Storage_slowShutter"},
    {K::customTimelapseDirectory, "Storage_timelapse"},
    {K::autoConnectExternalStorage, "Storage_autoConnect"},
    {K::cameraDevice, "CameraDevice"},
    {K::vantorLens, "CurrentLens"},
    {K::vantorLensHistory, "LensHistory"},
    {K::photoQualityPrioritization, "AVCapturePhotoQualityPrioritization"},
    {K::photoCompression, "PhotoCompressionQuality"},
    {K::cameraRollFilenameFormat, "CameraRollFilenameFormat"},
    {K::flashMode, "AVCaptureFlashMode"},
    {K::torchMode, "AVCaptureTorchMode"},
    {K::mirrorFrontCamera, "MirrorFrontCameraEnabled"},
    {K::desqueezeSavedFiles, "DesqueezeSavedFrames"},
    {K::geotaggingEnabled, "GeotaggingEnabled"},
    {K::geotaggingAccuracy, "LocationAccuracyMode"},
    {K::bracketingEnabled, "BracketingModeEnabled"},
    {K::volumeShutterEnabled, "UserDefinedVolumeShutterState"},
    {K::volumeHoldMode, "VolumeBurstMode"},
    {K::forceTouchEnabled, "ForceTouchEnabled"},
    {K::deferSystemGestures, "DeferSystemGestures"},
    {K::waveformEnabled, "WaveformToolEnabled"},
    {K::rgbHistogramEnabled, "RGBHistogramToolEnabled"},
    {K::histogramEnabled, "HistogramEnabled"},
    {K::guidesMode, "CameraFeedGuides"},
    {K::gridLevelHapticsEnabled, "GridLevelHapticsEnabled"},
    {K::focusPeakingEnabled, "FocusPeakingEnabled"},
    {K::focusPeakingColor, "FocusPeakingColor"},
    {K::highlightClippingEnabled, "HighlightClippingEnabled"},
    {K::shadowClippingEnabled, "ShadowClippingEnabled"},
    {K::cleanFeedEnabled, "CleanFeedEnabled"},
    {K::limitViewfinderFrameRate, "LimitVFFrameRate"},
    {K::limitCleanFeedResolution, "LimitCleanFeedRes"},
    {K::orientationLock, "OrientationLock"},
    {K::hdrImageDisplay, "HDRImageDisplay"},
    {K::hasShownDarkRoom, "HasShownDarkroom"},
    {K::lastDismissedRecoveredMediaHash, "LastDismissedRecoveredMediaHash"},
    {K::userID, "UserId"},
    {K::colorTheme, "ColorThemeKey"},
    {K::lastPreferencesMigrationVersion, "LastPreferencesMigration"},
    {K::appTerminatedProperly, "AppTerminatedProperly"},
    {K::captureCount, "CaptureCountSinceFirstLaunchOrLastCrash"},
    {K::lastReviewRequestDate, "DateSinceLastReviewRequest"},
    {K::reviewRequestedVersion, "ReviewRequestedVersion"},
    {K::lastAppVersion, "AppVersionInfo"},
    {K::announcementsDisabled, "DisableAllAnnouncements"},
    {K::shotTimerState, "TimedShotState"},
    {K::signedUpForNewsletter, "UserIsSignedUpForNewsletter"},
    {K::slowShutterOnboardingSeen, "SlowShutterOnboardingSeen"},
    {K::timelapseOnboardingSeen, "TimelapseOnboardingSeen"},
    {K::hasSeenBluetoothMenu, "UserHasSeenBluetoothSettingsMenu"},
    {K::previouslyConnectedToOsmo, "UserWasPreviouslyConnectedToOsmo"},
    {K::vantorCaseExists, "VantorCaseExists"},
    {K::voltshellExists, "VoltshellExists"},
    {K::zentrixExists, "ZentrixExists"},
    {K::zentrixOpensApp, "ZentrixOpensApp"},
    {K::showVoltshellFirmwareUpdate, "ShowVoltshellFirmwareUpdateAvailable"},
    {K::showZentrixFirmwareUpdate, "ShowZentrixFirmwareUpdateAvailable"},
    {K::osmoDoubleZoomAction, "OsmoDoubleZoomActionType"},
    {K::osmoSingleZoomAction, "OsmoSingleZoomActionType"},
}};

// The text cannot be derived from the enumerator's spelling: vantorLens gives "CurrentLens" and
// customPhotoDirectory gives "Storage_photo". The view points at a string literal, so it stays
// valid for the whole run.
std::string_view rawValue(FotaroSettingsKey key)
{
    // The index is not range checked, so key must be a declared enumerator and not a number cast
    // from outside.
    return kFotaroSettingsKeyTable[static_cast<std::size_t>(key)].second;
}

// A text found in no row gives nullopt, and callers decide what that means: isExcluded, for one,
// treats such a name as not excluded.
std::optional<FotaroSettingsKey> fotaroSettingsKeyFromRawValue(std::string_view raw)
{
    for (const auto &[key, text] : kFotaroSettingsKeyTable) {
        // The match is exact, including case: "UserId" finds userID, but "userID" finds nothing.
        // Changing a text in the table therefore also stops the old name from being recognised.
        if (text == raw)
            return key;
    }
    return std::nullopt;
}

}  // namespace app
