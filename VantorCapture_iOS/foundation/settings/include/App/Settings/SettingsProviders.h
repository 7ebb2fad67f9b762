/*
 * Declares typed accessors for persisted settings, gathered into final classes that each work on a
 * store handed to their constructor. Local macros write out the repeated declarations and are
 * undefined after the last group, so a property's getter and setter cannot drift apart in type.
 * The photo, video, slow shutter and timelapse groups also implement a common abstract base, which
 * lets a caller holding only a mode reach its control list and storage location. Each group
 * reports its keys, values and types as dictionaries, and the app-wide provider merges those into
 * one view of the whole tree.
 */
#pragma once
// The settings groups. Each property reads its stored value (its default, or none
// for optional ones, when nothing usable is stored) and writes it through one
// KeyValueSerialized on the tree's store; writing none to an optional property
// removes it. Nothing is cached, so every holder of a tree, and every tree on the
// same store, sees one state. An in-place change is read, change, write back.
//
// Thread rules: any thread; see KeyValueSerialized.h for concurrent writers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <App/Settings/KeyValueSerialized.h>
#include <App/Settings/StoredForms.h>

namespace app {

// A group that lists its keys with their current stored values and types.
class KeyValueSettingsProvider : public KeyValueReflectable {};

// The settings every capture mode has.
class CaptureModeSettingsProvider : public KeyValueSettingsProvider {
public:
    // The list comes back by value, so adding or reordering entries changes nothing until the
    // whole list is passed to setCaptureControlTypes, which replaces the earlier one.
    virtual std::vector<CaptureControlType> captureControlTypes() const = 0;
    virtual void setCaptureControlTypes(const std::vector<CaptureControlType> &value) = 0;
    // The location declared by this mode's group. The shared group separately declares
    // globalStorageLocation and the perModeStorageLocations flag, so code that decides where a
    // capture goes has to consider all three.
    virtual MediaStoragePreference storageLocation() const = 0;
    virtual void setStorageLocation(const MediaStoragePreference &value) = 0;
};

// Impl is incomplete in this header, so the destructor is only declared here and must be defined
// where Impl is complete, or the unique_ptr could not delete it. Deleting the copy operations also
// leaves the class without moves, so a group stays at one address and references to it hold for
// its lifetime. The closing public label matters: without it the properties listed after this
// macro would fall under the private section that holds Impl.
#define APP_SETTINGS_GROUP_BASICS(Class)                                 \
public:                                                                  \
    explicit Class(std::shared_ptr<KeyValueStore> store);                \
    ~Class() override;                                                   \
    Class(const Class &) = delete;                                       \
    Class &operator=(const Class &) = delete;                            \
    SerializedDictionary serializedValues() const override;              \
    SerializationTypeDictionary serializationTypes() const override;     \
                                                                         \
private:                                                                 \
    struct Impl;                                                         \
    std::unique_ptr<Impl> d;                                             \
                                                                         \
public:

// The preprocessor splits arguments at commas outside parentheses, so a type such as std::map<K,
// V> needs an alias before it can be used here; std::vector<T> has no such comma and passes as one
// argument.
#define APP_PROPERTY(Type, name, Setter) \
    Type name() const;                   \
    void Setter(const Type &value);
// The setter also accepts a plain value, which converts to an engaged optional, while std::nullopt
// takes the removing path. A default value never stands in for a missing one, so callers must
// handle none themselves.
#define APP_OPTIONAL_PROPERTY(Type, name, Setter) \
    std::optional<Type> name() const;             \
    void Setter(const std::optional<Type> &value);
// Overrides the four pure virtuals of CaptureModeSettingsProvider. A mode group that leaves this
// out stays abstract and cannot be a member of the settings tree.
#define APP_CAPTURE_MODE_PROPERTIES                                                      \
    std::vector<CaptureControlType> captureControlTypes() const override;                \
    void setCaptureControlTypes(const std::vector<CaptureControlType> &value) override;  \
    MediaStoragePreference storageLocation() const override;                             \
    void setStorageLocation(const MediaStoragePreference &value) override;

// The codec and the size are stored as integers. For preferredPhotoSize an integer that matches no
// case decodes to none, so the getter gives the default instead of an invalid enumerator.
class KeyValuePhotoSettingsProvider final : public CaptureModeSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValuePhotoSettingsProvider)
    APP_PROPERTY(camera::PhotoCodecType, photoCodec, setPhotoCodec)
    APP_PROPERTY(PreferredPhotoSize, preferredPhotoSize, setPreferredPhotoSize)
    APP_PROPERTY(bool, prioritizeFastCapture, setPrioritizeFastCapture)
    APP_PROPERTY(bool, burstEnabled, setBurstEnabled)
    APP_CAPTURE_MODE_PROPERTIES
};

// Unusable numbers are not treated alike here. A stored frameRate of 0 reads as 30, a videoBitrate
// of 1 reads as suggested and a colorProfile of 5 reads as the first case, all without reaching
// the property's default; a colorSpace of 7 decodes to none and does reach it. Stabilization keeps
// any integer that fits 32 bits, so code switching on it must cope with unnamed values. The
// standard and ProRes formats are separate properties beside videoCodecMode, so each choice can be
// kept while the other mode is active.
class KeyValueVideoSettingsProvider final : public CaptureModeSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueVideoSettingsProvider)
    APP_PROPERTY(camera::Resolution, resolution, setResolution)
    APP_PROPERTY(VideoFrameRate, frameRate, setFrameRate)
    APP_PROPERTY(ColorSpace, colorSpace, setColorSpace)
    APP_PROPERTY(patinor::ColorProfile, colorProfile, setColorProfile)
    APP_PROPERTY(VideoStabilizationMode, stabilization, setStabilization)
    APP_PROPERTY(FPSMode, fpsMode, setFpsMode)
    APP_PROPERTY(VideoCodecMode, videoCodecMode, setVideoCodecMode)
    APP_PROPERTY(StandardVideoFormat, standardVideoFormat, setStandardVideoFormat)
    APP_PROPERTY(ProResVideoFormat, proResVideoFormat, setProResVideoFormat)
    APP_PROPERTY(VideoBitrate, videoBitrate, setVideoBitrate)
    APP_PROPERTY(camera::AudioConfiguration, audioConfiguration, setAudioConfiguration)
    APP_PROPERTY(bool, audioMeteringEnabled, setAudioMeteringEnabled)
    APP_PROPERTY(bool, waveformEnabled, setWaveformEnabled)
    APP_PROPERTY(bool, rgbHistogramEnabled, setRgbHistogramEnabled)
    APP_CAPTURE_MODE_PROPERTIES
};

// The options are stored as one JSON record, so changing a single field means reading the record,
// editing the copy and writing all of it back. Two writers doing this at once can lose one of the
// edits.
class KeyValueSlowShutterSettingsProvider final : public CaptureModeSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueSlowShutterSettingsProvider)
    APP_PROPERTY(SlowShutterOptions, slowShutterOptions, setSlowShutterOptions)
    APP_CAPTURE_MODE_PROPERTIES
};

// For frameCount, none and 0 are different states: none removes the entry, while 0 is stored as a
// number. The interval is a plain double, so its type puts no lower bound on what a caller may
// store.
class KeyValueTimelapseSettingsProvider final : public CaptureModeSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueTimelapseSettingsProvider)
    APP_PROPERTY(camera::PhotoCodecType, codec, setCodec)
    APP_PROPERTY(camera::Resolution, resolution, setResolution)
    APP_PROPERTY(double, interval, setInterval)
    APP_OPTIONAL_PROPERTY(std::int64_t, frameCount, setFrameCount)
    APP_CAPTURE_MODE_PROPERTIES
};

// Some values change on the way through the store. The lens is kept as its SKU, so one the
// catalogue no longer holds reads as none even though text is still stored. The shot timer is kept
// as seconds: 0 reads as off and 5 as a single timer of 5, whatever kind of state wrote it. Flash,
// torch and photo quality accept any 32-bit integer, so switches over them need a path for unnamed
// values.
class KeyValueSharedCaptureSettingsProvider final : public KeyValueSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueSharedCaptureSettingsProvider)
    APP_PROPERTY(CameraDevice, cameraDevice, setCameraDevice)
    APP_OPTIONAL_PROPERTY(VantorLensSpecification, vantorLens, setVantorLens)
    APP_PROPERTY(std::vector<VantorLensSpecification>, recentVantorLenses, setRecentVantorLenses)
    APP_PROPERTY(TimedShotState, shotTimerState, setShotTimerState)
    APP_PROPERTY(bool, bracketingEnabled, setBracketingEnabled)
    APP_PROPERTY(StandardPhotoCodec, standardPhotoCodec, setStandardPhotoCodec)
    APP_PROPERTY(QualityPrioritization, photoQuality, setPhotoQuality)
    APP_OPTIONAL_PROPERTY(PhotoCompressionQuality, photoCompression, setPhotoCompression)
    APP_OPTIONAL_PROPERTY(StorableLUTSettings, activeLUT, setActiveLUT)
    APP_PROPERTY(ProRAWPhotoFormat, proRAWFormat, setProRAWFormat)
    APP_PROPERTY(RAWPhotoFormat, rawFormat, setRawFormat)
    APP_PROPERTY(CameraRollFilenameFormat, filenameFormat, setFilenameFormat)
    APP_PROPERTY(platform::capture::FlashMode, flashMode, setFlashMode)
    APP_PROPERTY(platform::capture::TorchMode, torchMode, setTorchMode)
    APP_PROPERTY(bool, mirrorFrontCamera, setMirrorFrontCamera)
    APP_PROPERTY(bool, desqueezeSavedFiles, setDesqueezeSavedFiles)
    APP_PROPERTY(bool, geotaggingEnabled, setGeotaggingEnabled)
    APP_PROPERTY(LocationAccuracyMode, geotaggingAccuracy, setGeotaggingAccuracy)
    APP_PROPERTY(bool, volumeShutterEnabled, setVolumeShutterEnabled)
    APP_PROPERTY(VolumeButtonHoldMode, volumeHoldMode, setVolumeHoldMode)
    APP_PROPERTY(bool, forceTouchEnabled, setForceTouchEnabled)
    APP_PROPERTY(bool, perModeStorageLocations, setPerModeStorageLocations)
    APP_PROPERTY(MediaStoragePreference, globalStorageLocation, setGlobalStorageLocation)
    APP_PROPERTY(bool, autoConnectToExternalDrives, setAutoConnectToExternalDrives)
};

// A guidesMode of 7 lies outside the cases 0 to 4 and falls back to the default, but
// orientationLock accepts any 32-bit integer and is none only when nothing usable is stored. A
// focusPeakingColor of matchTheme is not a colour in itself; uiColor needs the current theme to
// resolve it.
class KeyValueViewfinderSettingsProvider final : public KeyValueSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueViewfinderSettingsProvider)
    APP_PROPERTY(bool, histogramEnabled, setHistogramEnabled)
    APP_PROPERTY(CameraFeedGuides, guidesMode, setGuidesMode)
    APP_PROPERTY(bool, gridHapticsEnabled, setGridHapticsEnabled)
    APP_PROPERTY(bool, focusPeakingEnabled, setFocusPeakingEnabled)
    APP_PROPERTY(FocusPeakingColor, focusPeakingColor, setFocusPeakingColor)
    APP_PROPERTY(bool, highlightClippingEnabled, setHighlightClippingEnabled)
    APP_PROPERTY(bool, shadowClippingEnabled, setShadowClippingEnabled)
    APP_PROPERTY(bool, cleanFeedEnabled, setCleanFeedEnabled)
    APP_PROPERTY(bool, limitCleanFeedResolution, setLimitCleanFeedResolution)
    APP_PROPERTY(bool, limitFrameRate, setLimitFrameRate)
    APP_OPTIONAL_PROPERTY(DeviceOrientation, orientationLock, setOrientationLock)
    APP_PROPERTY(bool, deferSystemGestures, setDeferSystemGestures)
};

// Sort and filter integers outside their case lists fall back to the defaults. The two flags are
// plain bools, so a reader cannot tell a value never written from one stored equal to the default.
class KeyValueLUTBrowserSettingsProvider final : public KeyValueSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueLUTBrowserSettingsProvider)
    APP_PROPERTY(LUTSort, lutSort, setLutSort)
    APP_PROPERTY(LUTFilterMode, lutFilter, setLutFilter)
    APP_PROPERTY(bool, showLUTColorSpaceAlerts, setShowLUTColorSpaceAlerts)
    APP_PROPERTY(bool, hasCopiedExampleLUTs, setHasCopiedExampleLUTs)
};

// The shared group declares a filenameFormat of the same type. Whether a write to one shows in the
// other depends on the key behind each, not on the matching name. For the media hash, 0 is an
// ordinary value and only none means that nothing is recorded.
class KeyValueGallerySettingsProvider final : public KeyValueSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueGallerySettingsProvider)
    APP_PROPERTY(bool, hdrImageDisplay, setHdrImageDisplay)
    APP_PROPERTY(CameraRollFilenameFormat, filenameFormat, setFilenameFormat)
    APP_PROPERTY(bool, hasShownDarkroomPopover, setHasShownDarkroomPopover)
    APP_OPTIONAL_PROPERTY(std::int64_t, lastDismissedRecoveredMediaHash, setLastDismissedRecoveredMediaHash)
};

// The wasConnectedToOsmo flag is a single value for the whole group, unlike the pairing records,
// which are kept per gimbal UUID in the standard defaults. Removing a pairing record therefore
// does not reset this flag.
class KeyValueHardwareConnectionSettingsProvider final : public KeyValueSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueHardwareConnectionSettingsProvider)
    APP_PROPERTY(bool, hasSeenBluetoothMenu, setHasSeenBluetoothMenu)
    APP_PROPERTY(bool, wasConnectedToOsmo, setWasConnectedToOsmo)
    APP_PROPERTY(OsmoSingleZoomActionType, osmoSingleZoomAction, setOsmoSingleZoomAction)
    APP_PROPERTY(OsmoDoubleZoomActionType, osmoDoubleZoomAction, setOsmoDoubleZoomAction)
    APP_PROPERTY(bool, vantorCaseExists, setVantorCaseExists)
    APP_PROPERTY(bool, voltshellExists, setVoltshellExists)
    APP_PROPERTY(bool, zentrixExists, setZentrixExists)
    APP_PROPERTY(bool, zentrixOpensApp, setZentrixOpensApp)
    APP_PROPERTY(bool, showVoltshellFirmwareUpdate, setShowVoltshellFirmwareUpdate)
    APP_PROPERTY(bool, showZentrixFirmwareUpdate, setShowZentrixFirmwareUpdate)
};

// The newsletter property is an optional bool with three states, so a bare if on it tests whether
// an answer exists, not whether it is true. Raising the capture count takes a get and a set: if
// two threads both read 41, both write 42 and one capture goes uncounted.
class KeyValueGeneralSettingsProvider final : public KeyValueSettingsProvider {
    APP_SETTINGS_GROUP_BASICS(KeyValueGeneralSettingsProvider)
    APP_PROPERTY(ColorThemeKey, colorTheme, setColorTheme)
    APP_OPTIONAL_PROPERTY(std::string, userID, setUserID)
    APP_OPTIONAL_PROPERTY(FotaroVersion, lastAppVersion, setLastAppVersion)
    APP_PROPERTY(bool, appTerminatedProperly, setAppTerminatedProperly)
    APP_PROPERTY(std::int64_t, captureCountSinceFirstLaunchOrLastCrash, setCaptureCountSinceFirstLaunchOrLastCrash)
    APP_OPTIONAL_PROPERTY(bool, isSignedUpForNewsletter, setIsSignedUpForNewsletter)
    APP_PROPERTY(bool, slowShutterOnboardingSeen, setSlowShutterOnboardingSeen)
    APP_PROPERTY(bool, timelapseOnboardingSeen, setTimelapseOnboardingSeen)
    APP_OPTIONAL_PROPERTY(Date, lastReviewRequestDate, setLastReviewRequestDate)
    APP_OPTIONAL_PROPERTY(FotaroVersion, reviewRequestedVersion, setReviewRequestedVersion)
    APP_PROPERTY(bool, announcementsDisabled, setAnnouncementsDisabled)
};

#undef APP_SETTINGS_GROUP_BASICS
#undef APP_PROPERTY
#undef APP_OPTIONAL_PROPERTY
#undef APP_CAPTURE_MODE_PROPERTIES

// The interface names of the groups.
using PhotoCaptureModeSettingsProvider = KeyValuePhotoSettingsProvider;
using VideoCaptureModeSettingsProvider = KeyValueVideoSettingsProvider;
using SlowShutterCaptureModeSettingsProvider = KeyValueSlowShutterSettingsProvider;
using TimelapseCaptureModeSettingsProvider = KeyValueTimelapseSettingsProvider;
using SharedCaptureSettingsProvider = KeyValueSharedCaptureSettingsProvider;
using ViewfinderSettingsProvider = KeyValueViewfinderSettingsProvider;
using LUTBrowserSettingsProvider = KeyValueLUTBrowserSettingsProvider;
using GallerySettingsProvider = KeyValueGallerySettingsProvider;
using HardwareConnectionSettingsProvider = KeyValueHardwareConnectionSettingsProvider;
using GeneralSettingsProvider = KeyValueGeneralSettingsProvider;

}  // namespace app
