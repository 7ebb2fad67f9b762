// The settings groups: one stored-value object per property, all on the tree's store,
// held in each class's own order.

#include <App/Settings/SettingsProviders.h>

#include <App/Settings/FotaroSettingsKey.h>

namespace app {

namespace {

// 24-bit, 48 kHz, stereo, Bluetooth allowed, back microphone preferred.
const camera::AudioConfiguration kDefaultAudioConfiguration{camera::BitDepth::b24, camera::SampleRate::k48, true, true,
                                                            camera::MicrophoneLocation::back};

std::string keyOf(FotaroSettingsKey key)
{
    return std::string(rawValue(key));
}

}  // namespace

// Construction, reflection and the accessors of a group whose Impl holds one
// stored-value object per property.
#define APP_GROUP_COMMON(Class)                                                                            \
    Class::Class(std::shared_ptr<KeyValueStore> store) : d(std::make_unique<Impl>(store)) {}               \
    Class::~Class() = default;                                                                             \
    SerializedDictionary Class::serializedValues() const { return mergedSerializedValues(d->fields()); }   \
    SerializationTypeDictionary Class::serializationTypes() const { return mergedSerializationTypes(d->fields()); }
#define APP_VALUE(Class, Type, name, Setter)                   \
    Type Class::name() const { return d->name.get(); }         \
    void Class::Setter(const Type &value) { d->name.set(value); }
#define APP_OPTIONAL(Class, Type, name, Setter)                               \
    std::optional<Type> Class::name() const { return d->name.get(); }         \
    void Class::Setter(const std::optional<Type> &value) { d->name.set(value); }

struct KeyValuePhotoSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : photoCodec(keyOf(FotaroSettingsKey::photoCodec), camera::PhotoCodecType::heif, s),
          preferredPhotoSize(keyOf(FotaroSettingsKey::preferredPhotoSize), PreferredPhotoSize::mp12, s),
          prioritizeFastCapture(keyOf(FotaroSettingsKey::prioritizeFastCapture), false, s),
          burstEnabled(keyOf(FotaroSettingsKey::burstEnabled), false, s),
          captureControlTypes(keyOf(FotaroSettingsKey::photoCaptureButtonControls), std::vector<CaptureControlType>{CaptureControlType::shutterSpeed, CaptureControlType::iso, CaptureControlType::focus, CaptureControlType::zoom}, s),
          storageLocation(keyOf(FotaroSettingsKey::customPhotoDirectory), MediaStoragePreference::cameraRoll(), s)
    {
    }
    KeyValueSerialized<camera::PhotoCodecType> photoCodec;
    KeyValueSerialized<PreferredPhotoSize> preferredPhotoSize;
    KeyValueSerialized<bool> prioritizeFastCapture;
    KeyValueSerialized<bool> burstEnabled;
    KeyValueSerialized<std::vector<CaptureControlType>> captureControlTypes;
    KeyValueSerialized<MediaStoragePreference> storageLocation;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&photoCodec, &preferredPhotoSize, &prioritizeFastCapture, &burstEnabled, &captureControlTypes, &storageLocation};
    }
};
APP_GROUP_COMMON(KeyValuePhotoSettingsProvider)
APP_VALUE(KeyValuePhotoSettingsProvider, camera::PhotoCodecType, photoCodec, setPhotoCodec)
APP_VALUE(KeyValuePhotoSettingsProvider, PreferredPhotoSize, preferredPhotoSize, setPreferredPhotoSize)
APP_VALUE(KeyValuePhotoSettingsProvider, bool, prioritizeFastCapture, setPrioritizeFastCapture)
APP_VALUE(KeyValuePhotoSettingsProvider, bool, burstEnabled, setBurstEnabled)
APP_VALUE(KeyValuePhotoSettingsProvider, std::vector<CaptureControlType>, captureControlTypes, setCaptureControlTypes)
APP_VALUE(KeyValuePhotoSettingsProvider, MediaStoragePreference, storageLocation, setStorageLocation)

struct KeyValueVideoSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : resolution(keyOf(FotaroSettingsKey::videoResolution), camera::Resolution(1920, 1080), s),
          frameRate(keyOf(FotaroSettingsKey::videoFrameRate), VideoFrameRate(30), s),
          colorSpace(keyOf(FotaroSettingsKey::videoColorSpace), ColorSpace::standard, s),
          colorProfile(keyOf(FotaroSettingsKey::videoColorProfile), patinor::ColorProfile::none, s),
          stabilization(keyOf(FotaroSettingsKey::videoStabilization), VideoStabilizationMode::standard, s),
          fpsMode(keyOf(FotaroSettingsKey::fpsMode), FPSMode::NTSC, s),
          videoCodecMode(keyOf(FotaroSettingsKey::videoCodecMode), VideoCodecMode::standard, s),
          standardVideoFormat(keyOf(FotaroSettingsKey::standardVideoFormat), StandardVideoFormat::hevc, s),
          proResVideoFormat(keyOf(FotaroSettingsKey::proResVideoFormat), ProResVideoFormat::proRes422LT, s),
          videoBitrate(keyOf(FotaroSettingsKey::videoBitrate), VideoBitrate::suggested, s),
          audioConfiguration(keyOf(FotaroSettingsKey::audioConfiguration), kDefaultAudioConfiguration, s),
          audioMeteringEnabled(keyOf(FotaroSettingsKey::audioMeteringEnabled), true, s),
          waveformEnabled(keyOf(FotaroSettingsKey::waveformEnabled), true, s),
          rgbHistogramEnabled(keyOf(FotaroSettingsKey::rgbHistogramEnabled), true, s),
          captureControlTypes(keyOf(FotaroSettingsKey::videoCaptureButtonControls), std::vector<CaptureControlType>{CaptureControlType::shutterSpeed, CaptureControlType::iso, CaptureControlType::focus, CaptureControlType::zoom}, s),
          storageLocation(keyOf(FotaroSettingsKey::customVideoDirectory), MediaStoragePreference::cameraRoll(), s)
    {
    }
    KeyValueSerialized<camera::Resolution> resolution;
    KeyValueSerialized<VideoFrameRate> frameRate;
    KeyValueSerialized<ColorSpace> colorSpace;
    KeyValueSerialized<patinor::ColorProfile> colorProfile;
    KeyValueSerialized<VideoStabilizationMode> stabilization;
    KeyValueSerialized<FPSMode> fpsMode;
    KeyValueSerialized<VideoCodecMode> videoCodecMode;
    KeyValueSerialized<StandardVideoFormat> standardVideoFormat;
    KeyValueSerialized<ProResVideoFormat> proResVideoFormat;
    KeyValueSerialized<VideoBitrate> videoBitrate;
    KeyValueSerialized<camera::AudioConfiguration> audioConfiguration;
    KeyValueSerialized<bool> audioMeteringEnabled;
    KeyValueSerialized<bool> waveformEnabled;
    KeyValueSerialized<bool> rgbHistogramEnabled;
    KeyValueSerialized<std::vector<CaptureControlType>> captureControlTypes;
    KeyValueSerialized<MediaStoragePreference> storageLocation;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&resolution, &frameRate, &colorSpace, &colorProfile, &stabilization, &fpsMode, &videoCodecMode, &standardVideoFormat, &proResVideoFormat, &videoBitrate, &audioConfiguration, &audioMeteringEnabled, &waveformEnabled, &rgbHistogramEnabled, &captureControlTypes, &storageLocation};
    }
};
APP_GROUP_COMMON(KeyValueVideoSettingsProvider)
APP_VALUE(KeyValueVideoSettingsProvider, camera::Resolution, resolution, setResolution)
APP_VALUE(KeyValueVideoSettingsProvider, VideoFrameRate, frameRate, setFrameRate)
APP_VALUE(KeyValueVideoSettingsProvider, ColorSpace, colorSpace, setColorSpace)
APP_VALUE(KeyValueVideoSettingsProvider, patinor::ColorProfile, colorProfile, setColorProfile)
APP_VALUE(KeyValueVideoSettingsProvider, VideoStabilizationMode, stabilization, setStabilization)
APP_VALUE(KeyValueVideoSettingsProvider, FPSMode, fpsMode, setFpsMode)
APP_VALUE(KeyValueVideoSettingsProvider, VideoCodecMode, videoCodecMode, setVideoCodecMode)
APP_VALUE(KeyValueVideoSettingsProvider, StandardVideoFormat, standardVideoFormat, setStandardVideoFormat)
APP_VALUE(KeyValueVideoSettingsProvider, ProResVideoFormat, proResVideoFormat, setProResVideoFormat)
APP_VALUE(KeyValueVideoSettingsProvider, VideoBitrate, videoBitrate, setVideoBitrate)
APP_VALUE(KeyValueVideoSettingsProvider, camera::AudioConfiguration, audioConfiguration, setAudioConfiguration)
APP_VALUE(KeyValueVideoSettingsProvider, bool, audioMeteringEnabled, setAudioMeteringEnabled)
APP_VALUE(KeyValueVideoSettingsProvider, bool, waveformEnabled, setWaveformEnabled)
APP_VALUE(KeyValueVideoSettingsProvider, bool, rgbHistogramEnabled, setRgbHistogramEnabled)
APP_VALUE(KeyValueVideoSettingsProvider, std::vector<CaptureControlType>, captureControlTypes, setCaptureControlTypes)
APP_VALUE(KeyValueVideoSettingsProvider, MediaStoragePreference, storageLocation, setStorageLocation)

struct KeyValueSlowShutterSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : slowShutterOptions(keyOf(FotaroSettingsKey::slowShutterOptions), SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::bulb}, s),
          captureControlTypes(keyOf(FotaroSettingsKey::slowShutterCaptureButtonControls), std::vector<CaptureControlType>{CaptureControlType::slowShutterDuration, CaptureControlType::shutterSpeed, CaptureControlType::iso, CaptureControlType::focus, CaptureControlType::zoom}, s),
          storageLocation(keyOf(FotaroSettingsKey::customSlowShutterDirectory), MediaStoragePreference::cameraRoll(), s)
    {
    }
    KeyValueSerialized<SlowShutterOptions> slowShutterOptions;
    KeyValueSerialized<std::vector<CaptureControlType>> captureControlTypes;
    KeyValueSerialized<MediaStoragePreference> storageLocation;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&slowShutterOptions, &captureControlTypes, &storageLocation};
    }
};
APP_GROUP_COMMON(KeyValueSlowShutterSettingsProvider)
APP_VALUE(KeyValueSlowShutterSettingsProvider, SlowShutterOptions, slowShutterOptions, setSlowShutterOptions)
APP_VALUE(KeyValueSlowShutterSettingsProvider, std::vector<CaptureControlType>, captureControlTypes, setCaptureControlTypes)
APP_VALUE(KeyValueSlowShutterSettingsProvider, MediaStoragePreference, storageLocation, setStorageLocation)

struct KeyValueTimelapseSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : codec(keyOf(FotaroSettingsKey::timelapsePhotoCodec), camera::PhotoCodecType::jpeg, s),
          resolution(keyOf(FotaroSettingsKey::timelapseResolution), camera::Resolution(1920, 1080), s),
          interval(keyOf(FotaroSettingsKey::timelapseInterval), 1.0, s),
          frameCount(keyOf(FotaroSettingsKey::timelapseFrameCount), s),
          captureControlTypes(keyOf(FotaroSettingsKey::timelapseCaptureButtonControls), std::vector<CaptureControlType>{CaptureControlType::interval, CaptureControlType::frameCount, CaptureControlType::shutterSpeed, CaptureControlType::iso, CaptureControlType::focus, CaptureControlType::zoom}, s),
          storageLocation(keyOf(FotaroSettingsKey::customTimelapseDirectory), MediaStoragePreference::cameraRoll(), s)
    {
    }
    KeyValueSerialized<camera::PhotoCodecType> codec;
    KeyValueSerialized<camera::Resolution> resolution;
    KeyValueSerialized<double> interval;
    KeyValueOptionalSerialized<std::int64_t> frameCount;
    KeyValueSerialized<std::vector<CaptureControlType>> captureControlTypes;
    KeyValueSerialized<MediaStoragePreference> storageLocation;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&codec, &resolution, &interval, &frameCount, &captureControlTypes, &storageLocation};
    }
};
APP_GROUP_COMMON(KeyValueTimelapseSettingsProvider)
APP_VALUE(KeyValueTimelapseSettingsProvider, camera::PhotoCodecType, codec, setCodec)
APP_VALUE(KeyValueTimelapseSettingsProvider, camera::Resolution, resolution, setResolution)
APP_VALUE(KeyValueTimelapseSettingsProvider, double, interval, setInterval)
APP_OPTIONAL(KeyValueTimelapseSettingsProvider, std::int64_t, frameCount, setFrameCount)
APP_VALUE(KeyValueTimelapseSettingsProvider, std::vector<CaptureControlType>, captureControlTypes, setCaptureControlTypes)
APP_VALUE(KeyValueTimelapseSettingsProvider, MediaStoragePreference, storageLocation, setStorageLocation)

struct KeyValueSharedCaptureSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : cameraDevice(keyOf(FotaroSettingsKey::cameraDevice), CameraDevice(platform::capture::DeviceType::builtInWideAngleCamera, platform::capture::DevicePosition::back), s),
          vantorLens(keyOf(FotaroSettingsKey::vantorLens), s),
          recentVantorLenses(keyOf(FotaroSettingsKey::vantorLensHistory), std::vector<VantorLensSpecification>{}, s),
          photoQuality(keyOf(FotaroSettingsKey::photoQualityPrioritization), QualityPrioritization::balanced, s),
          photoCompression(keyOf(FotaroSettingsKey::photoCompression), s),
          filenameFormat(keyOf(FotaroSettingsKey::cameraRollFilenameFormat), CameraRollFilenameFormat::standardiOS, s),
          flashMode(keyOf(FotaroSettingsKey::flashMode), platform::capture::FlashMode::off, s),
          torchMode(keyOf(FotaroSettingsKey::torchMode), platform::capture::TorchMode::off, s),
          mirrorFrontCamera(keyOf(FotaroSettingsKey::mirrorFrontCamera), true, s),
          desqueezeSavedFiles(keyOf(FotaroSettingsKey::desqueezeSavedFiles), true, s),
          geotaggingEnabled(keyOf(FotaroSettingsKey::geotaggingEnabled), false, s),
          geotaggingAccuracy(keyOf(FotaroSettingsKey::geotaggingAccuracy), LocationAccuracyMode::low, s),
          bracketingEnabled(keyOf(FotaroSettingsKey::bracketingEnabled), false, s),
          volumeShutterEnabled(keyOf(FotaroSettingsKey::volumeShutterEnabled), true, s),
          volumeHoldMode(keyOf(FotaroSettingsKey::volumeHoldMode), VolumeButtonHoldMode::down, s),
          forceTouchEnabled(keyOf(FotaroSettingsKey::forceTouchEnabled), true, s),
          standardPhotoCodec(keyOf(FotaroSettingsKey::standardPhotoCodec), StandardPhotoCodec::heif, s),
          proRAWFormat(keyOf(FotaroSettingsKey::proRAWFormat), ProRAWPhotoFormat::proRaw, s),
          rawFormat(keyOf(FotaroSettingsKey::rawFormat), RAWPhotoFormat::raw, s),
          shotTimerState(keyOf(FotaroSettingsKey::shotTimerState), TimedShotState::off(), s),
          activeLUT(keyOf(FotaroSettingsKey::activeLUT), s),
          perModeStorageLocations(keyOf(FotaroSettingsKey::perModeCustomDirectories), false, s),
          globalStorageLocation(keyOf(FotaroSettingsKey::globalCustomDirectory), MediaStoragePreference::cameraRoll(), s),
          autoConnectToExternalDrives(keyOf(FotaroSettingsKey::autoConnectExternalStorage), true, s)
    {
    }
    KeyValueSerialized<CameraDevice> cameraDevice;
    KeyValueOptionalSerialized<VantorLensSpecification> vantorLens;
    KeyValueSerialized<std::vector<VantorLensSpecification>> recentVantorLenses;
    KeyValueSerialized<QualityPrioritization> photoQuality;
    KeyValueOptionalSerialized<PhotoCompressionQuality> photoCompression;
    KeyValueSerialized<CameraRollFilenameFormat> filenameFormat;
    KeyValueSerialized<platform::capture::FlashMode> flashMode;
    KeyValueSerialized<platform::capture::TorchMode> torchMode;
    KeyValueSerialized<bool> mirrorFrontCamera;
    KeyValueSerialized<bool> desqueezeSavedFiles;
    KeyValueSerialized<bool> geotaggingEnabled;
    KeyValueSerialized<LocationAccuracyMode> geotaggingAccuracy;
    KeyValueSerialized<bool> bracketingEnabled;
    KeyValueSerialized<bool> volumeShutterEnabled;
    KeyValueSerialized<VolumeButtonHoldMode> volumeHoldMode;
    KeyValueSerialized<bool> forceTouchEnabled;
    KeyValueSerialized<StandardPhotoCodec> standardPhotoCodec;
    KeyValueSerialized<ProRAWPhotoFormat> proRAWFormat;
    KeyValueSerialized<RAWPhotoFormat> rawFormat;
    KeyValueSerialized<TimedShotState> shotTimerState;
    KeyValueOptionalSerialized<StorableLUTSettings> activeLUT;
    KeyValueSerialized<bool> perModeStorageLocations;
    KeyValueSerialized<MediaStoragePreference> globalStorageLocation;
    KeyValueSerialized<bool> autoConnectToExternalDrives;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&cameraDevice, &vantorLens, &recentVantorLenses, &photoQuality, &photoCompression, &filenameFormat, &flashMode, &torchMode, &mirrorFrontCamera, &desqueezeSavedFiles, &geotaggingEnabled, &geotaggingAccuracy, &bracketingEnabled, &volumeShutterEnabled, &volumeHoldMode, &forceTouchEnabled, &standardPhotoCodec, &proRAWFormat, &rawFormat, &shotTimerState, &activeLUT, &perModeStorageLocations, &globalStorageLocation, &autoConnectToExternalDrives};
    }
};
APP_GROUP_COMMON(KeyValueSharedCaptureSettingsProvider)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, CameraDevice, cameraDevice, setCameraDevice)
APP_OPTIONAL(KeyValueSharedCaptureSettingsProvider, VantorLensSpecification, vantorLens, setVantorLens)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, std::vector<VantorLensSpecification>, recentVantorLenses, setRecentVantorLenses)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, QualityPrioritization, photoQuality, setPhotoQuality)
APP_OPTIONAL(KeyValueSharedCaptureSettingsProvider, PhotoCompressionQuality, photoCompression, setPhotoCompression)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, CameraRollFilenameFormat, filenameFormat, setFilenameFormat)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, platform::capture::FlashMode, flashMode, setFlashMode)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, platform::capture::TorchMode, torchMode, setTorchMode)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, mirrorFrontCamera, setMirrorFrontCamera)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, desqueezeSavedFiles, setDesqueezeSavedFiles)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, geotaggingEnabled, setGeotaggingEnabled)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, LocationAccuracyMode, geotaggingAccuracy, setGeotaggingAccuracy)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, bracketingEnabled, setBracketingEnabled)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, volumeShutterEnabled, setVolumeShutterEnabled)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, VolumeButtonHoldMode, volumeHoldMode, setVolumeHoldMode)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, forceTouchEnabled, setForceTouchEnabled)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, StandardPhotoCodec, standardPhotoCodec, setStandardPhotoCodec)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, ProRAWPhotoFormat, proRAWFormat, setProRAWFormat)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, RAWPhotoFormat, rawFormat, setRawFormat)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, TimedShotState, shotTimerState, setShotTimerState)
APP_OPTIONAL(KeyValueSharedCaptureSettingsProvider, StorableLUTSettings, activeLUT, setActiveLUT)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, perModeStorageLocations, setPerModeStorageLocations)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, MediaStoragePreference, globalStorageLocation, setGlobalStorageLocation)
APP_VALUE(KeyValueSharedCaptureSettingsProvider, bool, autoConnectToExternalDrives, setAutoConnectToExternalDrives)

struct KeyValueViewfinderSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : histogramEnabled(keyOf(FotaroSettingsKey::histogramEnabled), true, s),
          guidesMode(keyOf(FotaroSettingsKey::guidesMode), CameraFeedGuides::none, s),
          gridHapticsEnabled(keyOf(FotaroSettingsKey::gridLevelHapticsEnabled), false, s),
          focusPeakingEnabled(keyOf(FotaroSettingsKey::focusPeakingEnabled), true, s),
          focusPeakingColor(keyOf(FotaroSettingsKey::focusPeakingColor), FocusPeakingColor::green, s),
          highlightClippingEnabled(keyOf(FotaroSettingsKey::highlightClippingEnabled), false, s),
          shadowClippingEnabled(keyOf(FotaroSettingsKey::shadowClippingEnabled), false, s),
          deferSystemGestures(keyOf(FotaroSettingsKey::deferSystemGestures), true, s),
          cleanFeedEnabled(keyOf(FotaroSettingsKey::cleanFeedEnabled), true, s),
          limitFrameRate(keyOf(FotaroSettingsKey::limitViewfinderFrameRate), false, s),
          limitCleanFeedResolution(keyOf(FotaroSettingsKey::limitCleanFeedResolution), true, s),
          orientationLock(keyOf(FotaroSettingsKey::orientationLock), s)
    {
    }
    KeyValueSerialized<bool> histogramEnabled;
    KeyValueSerialized<CameraFeedGuides> guidesMode;
    KeyValueSerialized<bool> gridHapticsEnabled;
    KeyValueSerialized<bool> focusPeakingEnabled;
    KeyValueSerialized<FocusPeakingColor> focusPeakingColor;
    KeyValueSerialized<bool> highlightClippingEnabled;
    KeyValueSerialized<bool> shadowClippingEnabled;
    KeyValueSerialized<bool> deferSystemGestures;
    KeyValueSerialized<bool> cleanFeedEnabled;
    KeyValueSerialized<bool> limitFrameRate;
    KeyValueSerialized<bool> limitCleanFeedResolution;
    KeyValueOptionalSerialized<DeviceOrientation> orientationLock;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&histogramEnabled, &guidesMode, &gridHapticsEnabled, &focusPeakingEnabled, &focusPeakingColor, &highlightClippingEnabled, &shadowClippingEnabled, &deferSystemGestures, &cleanFeedEnabled, &limitFrameRate, &limitCleanFeedResolution, &orientationLock};
    }
};
APP_GROUP_COMMON(KeyValueViewfinderSettingsProvider)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, histogramEnabled, setHistogramEnabled)
APP_VALUE(KeyValueViewfinderSettingsProvider, CameraFeedGuides, guidesMode, setGuidesMode)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, gridHapticsEnabled, setGridHapticsEnabled)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, focusPeakingEnabled, setFocusPeakingEnabled)
APP_VALUE(KeyValueViewfinderSettingsProvider, FocusPeakingColor, focusPeakingColor, setFocusPeakingColor)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, highlightClippingEnabled, setHighlightClippingEnabled)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, shadowClippingEnabled, setShadowClippingEnabled)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, deferSystemGestures, setDeferSystemGestures)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, cleanFeedEnabled, setCleanFeedEnabled)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, limitFrameRate, setLimitFrameRate)
APP_VALUE(KeyValueViewfinderSettingsProvider, bool, limitCleanFeedResolution, setLimitCleanFeedResolution)
APP_OPTIONAL(KeyValueViewfinderSettingsProvider, DeviceOrientation, orientationLock, setOrientationLock)

struct KeyValueLUTBrowserSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : lutSort(keyOf(FotaroSettingsKey::lutSort), LUTSort::alphabetical, s),
          lutFilter(keyOf(FotaroSettingsKey::lutFilter), LUTFilterMode::all, s),
          showLUTColorSpaceAlerts(keyOf(FotaroSettingsKey::showLUTColorSpaceAlerts), true, s),
          hasCopiedExampleLUTs(keyOf(FotaroSettingsKey::hasCopiedExampleLUTs), false, s)
    {
    }
    KeyValueSerialized<LUTSort> lutSort;
    KeyValueSerialized<LUTFilterMode> lutFilter;
    KeyValueSerialized<bool> showLUTColorSpaceAlerts;
    KeyValueSerialized<bool> hasCopiedExampleLUTs;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&lutSort, &lutFilter, &showLUTColorSpaceAlerts, &hasCopiedExampleLUTs};
    }
};
APP_GROUP_COMMON(KeyValueLUTBrowserSettingsProvider)
APP_VALUE(KeyValueLUTBrowserSettingsProvider, LUTSort, lutSort, setLutSort)
APP_VALUE(KeyValueLUTBrowserSettingsProvider, LUTFilterMode, lutFilter, setLutFilter)
APP_VALUE(KeyValueLUTBrowserSettingsProvider, bool, showLUTColorSpaceAlerts, setShowLUTColorSpaceAlerts)
APP_VALUE(KeyValueLUTBrowserSettingsProvider, bool, hasCopiedExampleLUTs, setHasCopiedExampleLUTs)

struct KeyValueGallerySettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : hdrImageDisplay(keyOf(FotaroSettingsKey::hdrImageDisplay), false, s),
          filenameFormat(keyOf(FotaroSettingsKey::cameraRollFilenameFormat), CameraRollFilenameFormat::standardiOS, s),
          hasShownDarkroomPopover(keyOf(FotaroSettingsKey::hasShownDarkRoom), false, s),
          lastDismissedRecoveredMediaHash(keyOf(FotaroSettingsKey::lastDismissedRecoveredMediaHash), s)
    {
    }
    KeyValueSerialized<bool> hdrImageDisplay;
    KeyValueSerialized<CameraRollFilenameFormat> filenameFormat;
    KeyValueSerialized<bool> hasShownDarkroomPopover;
    KeyValueOptionalSerialized<std::int64_t> lastDismissedRecoveredMediaHash;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&hdrImageDisplay, &filenameFormat, &hasShownDarkroomPopover, &lastDismissedRecoveredMediaHash};
    }
};
APP_GROUP_COMMON(KeyValueGallerySettingsProvider)
APP_VALUE(KeyValueGallerySettingsProvider, bool, hdrImageDisplay, setHdrImageDisplay)
APP_VALUE(KeyValueGallerySettingsProvider, CameraRollFilenameFormat, filenameFormat, setFilenameFormat)
APP_VALUE(KeyValueGallerySettingsProvider, bool, hasShownDarkroomPopover, setHasShownDarkroomPopover)
APP_OPTIONAL(KeyValueGallerySettingsProvider, std::int64_t, lastDismissedRecoveredMediaHash, setLastDismissedRecoveredMediaHash)

struct KeyValueHardwareConnectionSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : hasSeenBluetoothMenu(keyOf(FotaroSettingsKey::hasSeenBluetoothMenu), false, s),
          wasConnectedToOsmo(keyOf(FotaroSettingsKey::previouslyConnectedToOsmo), false, s),
          osmoSingleZoomAction(keyOf(FotaroSettingsKey::osmoSingleZoomAction), OsmoSingleZoomActionType::AdjustEv, s),
          osmoDoubleZoomAction(keyOf(FotaroSettingsKey::osmoDoubleZoomAction), OsmoDoubleZoomActionType::ChangeDeviceLens, s),
          vantorCaseExists(keyOf(FotaroSettingsKey::vantorCaseExists), false, s),
          voltshellExists(keyOf(FotaroSettingsKey::voltshellExists), false, s),
          zentrixExists(keyOf(FotaroSettingsKey::zentrixExists), false, s),
          zentrixOpensApp(keyOf(FotaroSettingsKey::zentrixOpensApp), true, s),
          showVoltshellFirmwareUpdate(keyOf(FotaroSettingsKey::showVoltshellFirmwareUpdate), false, s),
          showZentrixFirmwareUpdate(keyOf(FotaroSettingsKey::showZentrixFirmwareUpdate), false, s)
    {
    }
    KeyValueSerialized<bool> hasSeenBluetoothMenu;
    KeyValueSerialized<bool> wasConnectedToOsmo;
    KeyValueSerialized<OsmoSingleZoomActionType> osmoSingleZoomAction;
    KeyValueSerialized<OsmoDoubleZoomActionType> osmoDoubleZoomAction;
    KeyValueSerialized<bool> vantorCaseExists;
    KeyValueSerialized<bool> voltshellExists;
    KeyValueSerialized<bool> zentrixExists;
    KeyValueSerialized<bool> zentrixOpensApp;
    KeyValueSerialized<bool> showVoltshellFirmwareUpdate;
    KeyValueSerialized<bool> showZentrixFirmwareUpdate;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&hasSeenBluetoothMenu, &wasConnectedToOsmo, &osmoSingleZoomAction, &osmoDoubleZoomAction, &vantorCaseExists, &voltshellExists, &zentrixExists, &zentrixOpensApp, &showVoltshellFirmwareUpdate, &showZentrixFirmwareUpdate};
    }
};
APP_GROUP_COMMON(KeyValueHardwareConnectionSettingsProvider)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, hasSeenBluetoothMenu, setHasSeenBluetoothMenu)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, wasConnectedToOsmo, setWasConnectedToOsmo)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, OsmoSingleZoomActionType, osmoSingleZoomAction, setOsmoSingleZoomAction)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, OsmoDoubleZoomActionType, osmoDoubleZoomAction, setOsmoDoubleZoomAction)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, vantorCaseExists, setVantorCaseExists)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, voltshellExists, setVoltshellExists)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, zentrixExists, setZentrixExists)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, zentrixOpensApp, setZentrixOpensApp)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, showVoltshellFirmwareUpdate, setShowVoltshellFirmwareUpdate)
APP_VALUE(KeyValueHardwareConnectionSettingsProvider, bool, showZentrixFirmwareUpdate, setShowZentrixFirmwareUpdate)

struct KeyValueGeneralSettingsProvider::Impl {
    explicit Impl(const std::shared_ptr<KeyValueStore> &s)
        : colorTheme(keyOf(FotaroSettingsKey::colorTheme), ColorThemeKey::green, s),
          userID(keyOf(FotaroSettingsKey::userID), s),
          appTerminatedProperly(keyOf(FotaroSettingsKey::appTerminatedProperly), false, s),
          captureCountSinceFirstLaunchOrLastCrash(keyOf(FotaroSettingsKey::captureCount), std::int64_t{0}, s),
          isSignedUpForNewsletter(keyOf(FotaroSettingsKey::signedUpForNewsletter), s),
          slowShutterOnboardingSeen(keyOf(FotaroSettingsKey::slowShutterOnboardingSeen), false, s),
          timelapseOnboardingSeen(keyOf(FotaroSettingsKey::timelapseOnboardingSeen), false, s),
          lastReviewRequestDate(keyOf(FotaroSettingsKey::lastReviewRequestDate), s),
          reviewRequestedVersion(keyOf(FotaroSettingsKey::reviewRequestedVersion), s),
          lastAppVersion(keyOf(FotaroSettingsKey::lastAppVersion), s),
          announcementsDisabled(keyOf(FotaroSettingsKey::announcementsDisabled), false, s)
    {
    }
    KeyValueSerialized<ColorThemeKey> colorTheme;
    KeyValueOptionalSerialized<std::string> userID;
    KeyValueSerialized<bool> appTerminatedProperly;
    KeyValueSerialized<std::int64_t> captureCountSinceFirstLaunchOrLastCrash;
    KeyValueOptionalSerialized<bool> isSignedUpForNewsletter;
    KeyValueSerialized<bool> slowShutterOnboardingSeen;
    KeyValueSerialized<bool> timelapseOnboardingSeen;
    KeyValueOptionalSerialized<Date> lastReviewRequestDate;
    KeyValueOptionalSerialized<FotaroVersion> reviewRequestedVersion;
    KeyValueOptionalSerialized<FotaroVersion> lastAppVersion;
    KeyValueSerialized<bool> announcementsDisabled;
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&colorTheme, &userID, &appTerminatedProperly, &captureCountSinceFirstLaunchOrLastCrash, &isSignedUpForNewsletter, &slowShutterOnboardingSeen, &timelapseOnboardingSeen, &lastReviewRequestDate, &reviewRequestedVersion, &lastAppVersion, &announcementsDisabled};
    }
};
APP_GROUP_COMMON(KeyValueGeneralSettingsProvider)
APP_VALUE(KeyValueGeneralSettingsProvider, ColorThemeKey, colorTheme, setColorTheme)
APP_OPTIONAL(KeyValueGeneralSettingsProvider, std::string, userID, setUserID)
APP_VALUE(KeyValueGeneralSettingsProvider, bool, appTerminatedProperly, setAppTerminatedProperly)
APP_VALUE(KeyValueGeneralSettingsProvider, std::int64_t, captureCountSinceFirstLaunchOrLastCrash, setCaptureCountSinceFirstLaunchOrLastCrash)
APP_OPTIONAL(KeyValueGeneralSettingsProvider, bool, isSignedUpForNewsletter, setIsSignedUpForNewsletter)
APP_VALUE(KeyValueGeneralSettingsProvider, bool, slowShutterOnboardingSeen, setSlowShutterOnboardingSeen)
APP_VALUE(KeyValueGeneralSettingsProvider, bool, timelapseOnboardingSeen, setTimelapseOnboardingSeen)
APP_OPTIONAL(KeyValueGeneralSettingsProvider, Date, lastReviewRequestDate, setLastReviewRequestDate)
APP_OPTIONAL(KeyValueGeneralSettingsProvider, FotaroVersion, reviewRequestedVersion, setReviewRequestedVersion)
APP_OPTIONAL(KeyValueGeneralSettingsProvider, FotaroVersion, lastAppVersion, setLastAppVersion)
APP_VALUE(KeyValueGeneralSettingsProvider, bool, announcementsDisabled, setAnnouncementsDisabled)

#undef APP_GROUP_COMMON
#undef APP_VALUE
#undef APP_OPTIONAL

}  // namespace app
