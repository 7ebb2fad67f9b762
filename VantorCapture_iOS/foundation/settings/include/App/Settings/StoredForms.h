#pragma once
// The stored form of every value the settings keep (Serializable conformances).
// Enumerations keep their raw value; records are JSON bytes, the capture resolution
// a binary property list of its dimensions.

#include <App/CaptureControlValues/CaptureControlValues.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/LutValues/LutValues.h>
#include <App/MediaStorageValues/MediaStoragePreference.h>
#include <App/PresetValues/CameraSensorWithZoom.h>
#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Settings/Coders.h>
#include <App/Settings/FotaroVersion.h>
#include <App/Settings/GimbalSettingValues.h>
#include <App/Settings/PhotoSettingValues.h>
#include <App/Settings/Serializable.h>
#include <App/CaptureModeValues/SlowShutterOptions.h>
#include <App/Settings/VideoSettingValues.h>
#include <App/Settings/ViewfinderSettingValues.h>
#include <App/UiKitValues/UiKitValues.h>
#include <Camera/AudioValues.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Patinor/ColorProfile.h>

namespace app {

// Enumerations stored as an integer raw value; other integers read as none.
template<> struct Serializable<CaptureModeType> : IntRawValueSerializable<CaptureModeType, kCaptureModeTypeAllCases> {};
template<> struct Serializable<ColorThemeKey> : IntRawValueSerializable<ColorThemeKey, kColorThemeKeyAllCases> {};
template<> struct Serializable<LUTSort> : IntRawValueSerializable<LUTSort, kLUTSortAllCases> {};
template<> struct Serializable<LUTFilterMode> : IntRawValueSerializable<LUTFilterMode, kLUTFilterModeAllCases> {};
template<> struct Serializable<CameraRollFilenameFormat>
    : IntRawValueSerializable<CameraRollFilenameFormat, kCameraRollFilenameFormatAllCases> {};
template<> struct Serializable<PreferredPhotoSize>
    : IntRawValueSerializable<PreferredPhotoSize, kPreferredPhotoSizeAllCases> {};
template<> struct Serializable<StandardPhotoCodec>
    : IntRawValueSerializable<StandardPhotoCodec, kStandardPhotoCodecAllCases> {};
template<> struct Serializable<RAWPhotoFormat> : IntRawValueSerializable<RAWPhotoFormat, kRAWPhotoFormatAllCases> {};
template<> struct Serializable<ProRAWPhotoFormat>
    : IntRawValueSerializable<ProRAWPhotoFormat, kProRAWPhotoFormatAllCases> {};
template<> struct Serializable<FPSMode> : IntRawValueSerializable<FPSMode, kFPSModeAllCases> {};
template<> struct Serializable<VideoCodecMode> : IntRawValueSerializable<VideoCodecMode, kVideoCodecModeAllCases> {};
template<> struct Serializable<StandardVideoFormat>
    : IntRawValueSerializable<StandardVideoFormat, kStandardVideoFormatAllCases> {};
template<> struct Serializable<LocationAccuracyMode>
    : IntRawValueSerializable<LocationAccuracyMode, kLocationAccuracyModeAllCases> {};
template<> struct Serializable<ColorSpace> : IntRawValueSerializable<ColorSpace, kColorSpaceAllCases> {};
template<> struct Serializable<ProResVideoFormat>
    : IntRawValueSerializable<ProResVideoFormat, kProResVideoFormatAllCases> {};
template<> struct Serializable<VolumeButtonHoldMode>
    : IntRawValueSerializable<VolumeButtonHoldMode, kVolumeButtonHoldModeAllCases> {};
template<> struct Serializable<CameraFeedGuides> : IntRawValueSerializable<CameraFeedGuides, kCameraFeedGuidesAllCases> {};
template<> struct Serializable<FocusPeakingColor>
    : IntRawValueSerializable<FocusPeakingColor, kFocusPeakingColorAllCases> {};
template<> struct Serializable<OsmoSingleZoomActionType>
    : IntRawValueSerializable<OsmoSingleZoomActionType, kOsmoSingleZoomActionTypeAllCases> {};
template<> struct Serializable<OsmoDoubleZoomActionType>
    : IntRawValueSerializable<OsmoDoubleZoomActionType, kOsmoDoubleZoomActionTypeAllCases> {};
template<> struct Serializable<camera::PhotoCodecType> {
    using SerializedType = std::int64_t;
    static std::int64_t serialized(camera::PhotoCodecType t) { return camera::photo_codec_type::rawValue(t); }
    static std::optional<camera::PhotoCodecType> deserialize(std::int64_t raw)
    {
        return camera::photo_codec_type::fromRawValue(raw);
    }
};

// Enumerations stored as their text raw value.
template<> struct Serializable<CaptureControlType>
    : StringRawValueSerializable<CaptureControlType, kCaptureControlTypeRawValues> {};

// Platform enumerations: any integer (within 32 bits) is taken as it stands.
template<> struct Serializable<QualityPrioritization> : OpenIntRawValueSerializable<QualityPrioritization> {};
template<> struct Serializable<platform::capture::FlashMode> : OpenIntRawValueSerializable<platform::capture::FlashMode> {};
template<> struct Serializable<platform::capture::TorchMode> : OpenIntRawValueSerializable<platform::capture::TorchMode> {};
template<> struct Serializable<DeviceOrientation> : OpenIntRawValueSerializable<DeviceOrientation> {};
template<> struct Serializable<VideoStabilizationMode> : OpenIntRawValueSerializable<VideoStabilizationMode> {};

// Values with a stored form of their own.
template<> struct Serializable<TimedShotState> {
    // The seconds (0 for off); reads back as a single timer (or off for 0).
    using SerializedType = double;
    static double serialized(const TimedShotState &s) { return s.rawValue(); }
    static std::optional<TimedShotState> deserialize(double seconds) { return TimedShotState::fromRawValue(seconds); }
};
template<> struct Serializable<VideoFrameRate> {
    // Frames per second; zero or less reads as 30, a number beyond 32 bits as none.
    using SerializedType = std::int64_t;
    static std::int64_t serialized(const VideoFrameRate &r) { return r.fps; }
    static std::optional<VideoFrameRate> deserialize(std::int64_t fps);
};
template<> struct Serializable<VideoBitrate> {
    // The raw value 0, 2 or 3; 3 and 2 read as their cases, anything else as suggested.
    using SerializedType = std::int64_t;
    static std::int64_t serialized(VideoBitrate b) { return static_cast<std::int64_t>(b); }
    static std::optional<VideoBitrate> deserialize(std::int64_t raw) { return videoBitrateFromStored(raw); }
};
template<> struct Serializable<PhotoCompressionQuality> {
    using SerializedType = double;
    static double serialized(const PhotoCompressionQuality &q) { return q.compressionQuality; }
    static std::optional<PhotoCompressionQuality> deserialize(double q) { return PhotoCompressionQuality{q}; }
};
template<> struct Serializable<patinor::ColorProfile> {
    // The case position; 1 and 2 read as their cases, anything else as the first.
    using SerializedType = std::int64_t;
    static std::int64_t serialized(patinor::ColorProfile p) { return patinor::index(p); }
    static std::optional<patinor::ColorProfile> deserialize(std::int64_t position);
};
template<> struct Serializable<VantorLensSpecification> {
    // The SKU; "NO_LENS" and SKUs the catalogue does not hold read as none.
    using SerializedType = std::string;
    static std::string serialized(const VantorLensSpecification &lens) { return lens.sku; }
    static std::optional<VantorLensSpecification> deserialize(const std::string &sku);
};

// Records stored as JSON bytes (JSONCoder).
APP_DECLARE_DATA_SERIALIZABLE(MediaStoragePreference);
APP_DECLARE_DATA_SERIALIZABLE(SlowShutterOptions);
APP_DECLARE_DATA_SERIALIZABLE(CameraSensorWithZoom);
APP_DECLARE_DATA_SERIALIZABLE(StorableLUTSettings);
APP_DECLARE_DATA_SERIALIZABLE(camera::AudioConfiguration);
APP_DECLARE_DATA_SERIALIZABLE(CameraDevice);
// The resolution as a binary property list of its dimensions (PropertyListCoder).
APP_DECLARE_DATA_SERIALIZABLE(camera::Resolution);

}  // namespace app
