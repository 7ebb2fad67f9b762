// Every setting: its default on an empty store, a write and read-back through a real
// property-list file, and the exact stored form of the written value.

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/FotaroSettingsKey.h>

#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <Camera/Coding.h>
#include <Platform/Defaults/Suite.h>

#include <TempDir.h>

using namespace app;
using platform::defaults::FileSuite;
using Value = platform::defaults::Value;

namespace {

using Tree = KeyValueAppSettingsProvider;

// One line of the settings table. Settings have different C++ types, so the typed getter, setter
// and expected values are hidden inside three functions; that lets a single vector hold them and
// the tests loop over it without knowing a type.
struct Row {
    // Kept without the store's prefix. A test that looks into the suite itself has to put
    // kDefaultsKeyPrefix in front of it.
    std::string key;  // raw key
    // Reads the setting through the tree and compares it with the expected default; it makes sense
    // only while nothing has been written under the key.
    std::function<testing::AssertionResult(const Tree &)> isDefault;
    // Writes through the typed setter, so encoding is part of what is tested. The tree is const
    // here because the setters are reached through its groups.
    std::function<void(const Tree &)> writeOther;
    // Compares with the same value that writeOther wrote, since both functions hold a copy of it.
    std::function<testing::AssertionResult(const Tree &)> isOther;
    // Written out by hand as a literal for nearly every row. A getter and setter that were wrong
    // in the same way would still agree with each other, but not with this value.
    Value stored;  // what the suite holds after writeOther
};

// Compares with the type's own == and reports a fixed text, so a setting type needs no stream
// output to appear in the table. The caller adds the key to the message, which tells the failing
// rows apart.
template<typename T>
testing::AssertionResult same(const T &actual, const T &expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "value differs";
}

// Builds a Row from typed parts. T is named by the caller and not deduced, so the default and the
// other value may be given in a form that merely converts to T: std::nullopt works for an optional
// integer, and plain 0 for std::int64_t. Get and Set are deduced, because each lambda has a type
// of its own.
template<typename T, typename Get, typename Set>
Row row(std::string key, Get get, Set set, T expectedDefault, T other, Value stored)
{
    // The lambdas capture by copy because the Row outlives this call; references to the parameters
    // would dangle as soon as it returned. The key and the stored value are not used by the
    // lambdas and can be moved into the Row.
    return Row{std::move(key),
               [=](const Tree &t) { return same<T>(get(t), expectedDefault); },
               [=](const Tree &t) { set(t, other); },
               [=](const Tree &t) { return same<T>(get(t), other); },
               std::move(stored)};
}

// The group argument brings its own parentheses, so photo() with photoCodec expands to
// t.photo().photoCodec(). The preprocessor splits arguments at commas inside braces but not inside
// parentheses, which is why a value such as (Controls{CCT::ev, CCT::luts}) is wrapped in an extra
// pair. Leave the pair out and the macro sees one argument too many.
#define ROW(group, name, Setter, key, T, dflt, other, stored)                  \
    row<T>(key, [](const Tree &t) { return t.group.name(); },                 \
           [](const Tree &t, const T &v) { t.group.Setter(v); }, dflt, other, stored)

// Gives a Value of raw data, not of text: records encoded as JSON are stored as data, and the
// expected value has to be of the same kind. The length comes from the view, so no terminating
// zero is included.
Value bytes(std::string_view text)
{
    return Value(platform::defaults::Data(text.begin(), text.end()));
}

// Gives an array of texts, the stored form of the control lists and the lens history. Order is
// kept, so a list that came back in another order would not match.
Value strings(std::initializer_list<const char *> items)
{
    Value::Array a;
    // Each item becomes a text Value of its own; the list is not joined into one string.
    for (const char *s : items)
        a.push_back(Value(s));
    return Value(std::move(a));
}

using CCT = CaptureControlType;
using Controls = std::vector<CaptureControlType>;
using OptInt = std::optional<std::int64_t>;
using Lenses = std::vector<VantorLensSpecification>;
// The default control list that photo and video share. Slow shutter and time-lapse have longer
// defaults, spelled out in their rows.
const Controls kFour = {CCT::shutterSpeed, CCT::iso, CCT::focus, CCT::zoom};
// The default of the storage settings, both the one for each mode and the global one.
const MediaStoragePreference kRoll = MediaStoragePreference::cameraRoll();
// Differs from kRoll in both parts: the camera roll is off and a folder is present. Losing either
// part on the way through the file would make the comparison fail.
const MediaStoragePreference kFolder{false, URLBookmark{{1, 2, 3}, std::nullopt, "Clips", false}};
// Exact text expected for kFolder. The bytes 1, 2, 3 appear as the base64 text AQID, and the keys
// stand in alphabetical order. The bookmark's std::nullopt and its final false leave no trace in
// the record.
const char *kFolderJson =
    R"({"customDirectory":{"bookmarkData":"AQID","lastKnownFilename":"Clips"},"saveToCameraRoll":false})";
// Paired with kAudioOther below, which differs in each of the five fields, so a field that was
// dropped or swapped with one of another value cannot hide behind the default.
const camera::AudioConfiguration kAudioDefault{camera::BitDepth::b24, camera::SampleRate::k48, true, true,
                                               camera::MicrophoneLocation::back};
// Its record in the table shows the enums as numbers: 16 bits is 0, 44.1 kHz is 0 and the bottom
// microphone is 2. The two flags are written as JSON booleans.
const camera::AudioConfiguration kAudioOther{camera::BitDepth::b16, camera::SampleRate::k44_1, false, false,
                                             camera::MicrophoneLocation::bottom};
// The intensity 0.75 has an exact binary form, so the float is written as 0.75 without rounding
// questions. A value that has none, 0.8f, is pinned in the stored-forms tests.
const StorableLUTSettings kLut{{RelativeLUTFile::LUTBaseDirectory::user, "Film/Kodak.cube"}, 0.75f, false};

// Builds the table afresh on each call. A new setting needs a row here with its raw key, its
// default, a second value and the stored form of that second value. Choose a second value unlike
// the default, or the read-back proves nothing. The double zoom action uses ChangeDeviceLens for
// both, so for that row it is the stored 0 that shows the write took place.
std::vector<Row> allRows()
{
    using platform::capture::DevicePosition;
    using platform::capture::DeviceType;
    using platform::capture::FlashMode;
    using platform::capture::TorchMode;
    using OptLens = std::optional<VantorLensSpecification>;
    using OptVersion = std::optional<FotaroVersion>;
    // The capture mode calls row directly because it sits on the tree itself, and ROW always goes
    // through a group. Mind the kind of number in the last column: a timer of 10 seconds is stored
    // as the real 10.0, a frame rate of 24 as the integer 24. The newsletter row writes false over
    // none, which shows that a stored false is not taken for a missing answer. The resolution rows
    // get their stored form from toPropertyList, so the bytes themselves are pinned elsewhere.
    return {
        row<CaptureModeType>(
            "CaptureModeType", [](const Tree &t) { return t.captureMode(); },
            [](const Tree &t, const CaptureModeType &v) { t.setCaptureMode(v); }, CaptureModeType::photo,
            CaptureModeType::timelapse, Value(3)),
        // Photo
        ROW(photo(), photoCodec, setPhotoCodec, "PhotoCodecType", camera::PhotoCodecType,
            camera::PhotoCodecType::heif, camera::PhotoCodecType::proRaw, Value(4)),
        ROW(photo(), preferredPhotoSize, setPreferredPhotoSize, "PreferredPhotoSize", PreferredPhotoSize,
            PreferredPhotoSize::mp12, PreferredPhotoSize::mp48, Value(1)),
        ROW(photo(), prioritizeFastCapture, setPrioritizeFastCapture, "PrioritizeFastCapture", bool, false, true,
            Value(true)),
        ROW(photo(), burstEnabled, setBurstEnabled, "BurstModeEnabled", bool, false, true, Value(true)),
        ROW(photo(), captureControlTypes, setCaptureControlTypes, "CaptureControls_photo", Controls, kFour,
            (Controls{CCT::ev, CCT::luts}), strings({"ev", "luts"})),
        ROW(photo(), storageLocation, setStorageLocation, "Storage_photo", MediaStoragePreference, kRoll, kFolder,
            bytes(kFolderJson)),
        // Video
        ROW(video(), resolution, setResolution, "VideoResolution", camera::Resolution,
            camera::Resolution(1920, 1080), camera::Resolution(3840, 2160),
            Value(camera::toPropertyList(camera::Resolution(3840, 2160)))),
        ROW(video(), frameRate, setFrameRate, "VideoFrameRate", VideoFrameRate, VideoFrameRate(30),
            VideoFrameRate(24), Value(24)),
        ROW(video(), colorSpace, setColorSpace, "ColorSpace", ColorSpace, ColorSpace::standard, ColorSpace::wide,
            Value(2)),
        ROW(video(), colorProfile, setColorProfile, "ColorProfile", patinor::ColorProfile,
            patinor::ColorProfile::none, patinor::ColorProfile::vantorLog, Value(2)),
        ROW(video(), stabilization, setStabilization, "AVCaptureVideoStabilizationMode", VideoStabilizationMode,
            VideoStabilizationMode::standard, VideoStabilizationMode::automatic, Value(-1)),
        ROW(video(), fpsMode, setFpsMode, "FPSMode", FPSMode, FPSMode::NTSC, FPSMode::PAL, Value(1)),
        ROW(video(), videoCodecMode, setVideoCodecMode, "VideoCodecMode", VideoCodecMode, VideoCodecMode::standard,
            VideoCodecMode::proRes, Value(1)),
        ROW(video(), standardVideoFormat, setStandardVideoFormat, "StandardVideoFormat", StandardVideoFormat,
            StandardVideoFormat::hevc, StandardVideoFormat::h264, Value(1)),
        ROW(video(), proResVideoFormat, setProResVideoFormat, "ProResVideoFormat", ProResVideoFormat,
            ProResVideoFormat::proRes422LT, ProResVideoFormat::proRes422Proxy, Value(3)),
        ROW(video(), videoBitrate, setVideoBitrate, "VideoBitrate", VideoBitrate, VideoBitrate::suggested,
            VideoBitrate::high, Value(2)),
        ROW(video(), audioConfiguration, setAudioConfiguration, "AudioConfiguration", camera::AudioConfiguration,
            kAudioDefault, kAudioOther,
            bytes(R"({"allowBluetooth":false,"bitDepth":0,"preferMicLocation":2,"sampleRate":0,"stereo":false})")),
        ROW(video(), audioMeteringEnabled, setAudioMeteringEnabled, "AudioMeteringEnabled", bool, true, false,
            Value(false)),
        ROW(video(), waveformEnabled, setWaveformEnabled, "WaveformToolEnabled", bool, true, false, Value(false)),
        ROW(video(), rgbHistogramEnabled, setRgbHistogramEnabled, "RGBHistogramToolEnabled", bool, true, false,
            Value(false)),
        ROW(video(), captureControlTypes, setCaptureControlTypes, "CaptureControls_video", Controls, kFour,
            (Controls{CCT::zoom}), strings({"zoom"})),
        ROW(video(), storageLocation, setStorageLocation, "Storage_video", MediaStoragePreference, kRoll, kFolder,
            bytes(kFolderJson)),
        // Slow shutter
        ROW(slowShutter(), slowShutterOptions, setSlowShutterOptions, "SlowShutterOptions", SlowShutterOptions,
            (SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::bulb}),
            (SlowShutterOptions{SlowShutterType::lightTrails, SlowShutterExposureLength::fifteenSeconds}),
            bytes(R"({"exposure":15,"type":1})")),
        ROW(slowShutter(), captureControlTypes, setCaptureControlTypes, "CaptureControls_slowShutter", Controls,
            (Controls{CCT::slowShutterDuration, CCT::shutterSpeed, CCT::iso, CCT::focus, CCT::zoom}),
            (Controls{CCT::temperature}), strings({"temperature"})),
        ROW(slowShutter(), storageLocation, setStorageLocation, "Storage_slowShutter", MediaStoragePreference, kRoll,
            kFolder, bytes(kFolderJson)),
        // Time-lapse
        ROW(timelapse(), codec, setCodec, "TimelapsePhotoCodec", camera::PhotoCodecType,
            camera::PhotoCodecType::jpeg, camera::PhotoCodecType::heif, Value(1)),
        ROW(timelapse(), resolution, setResolution, "TimelapseResolution", camera::Resolution,
            camera::Resolution(1920, 1080), camera::Resolution(1280, 720),
            Value(camera::toPropertyList(camera::Resolution(1280, 720)))),
        ROW(timelapse(), interval, setInterval, "TimelapseInterval", double, 1.0, 2.5, Value(2.5)),
        ROW(timelapse(), frameCount, setFrameCount, "TimelapseFrameCount", OptInt, std::nullopt, OptInt(300),
            Value(300)),
        ROW(timelapse(), captureControlTypes, setCaptureControlTypes, "CaptureControls_timelapse", Controls,
            (Controls{CCT::interval, CCT::frameCount, CCT::shutterSpeed, CCT::iso, CCT::focus, CCT::zoom}),
            (Controls{CCT::lutIntensity}), strings({"lutIntensity"})),
        ROW(timelapse(), storageLocation, setStorageLocation, "Storage_timelapse", MediaStoragePreference, kRoll,
            kFolder, bytes(kFolderJson)),
        // Shared capture
        ROW(shared(), cameraDevice, setCameraDevice, "CameraDevice", CameraDevice,
            CameraDevice(DeviceType::builtInWideAngleCamera, DevicePosition::back),
            CameraDevice(DeviceType::builtInUltraWideCamera, DevicePosition::front),
            bytes(R"({"rawPosition":2,"rawType":"builtInUltraWideCamera"})")),
        ROW(shared(), vantorLens, setVantorLens, "CurrentLens", OptLens, std::nullopt,
            findLensSpecification("401-155"), Value("401-155")),
        ROW(shared(), recentVantorLenses, setRecentVantorLenses, "LensHistory", Lenses, Lenses{},
            (Lenses{*findLensSpecification("301-118"), *findLensSpecification("F-301-115")}),
            strings({"301-118", "F-301-115"})),
        ROW(shared(), shotTimerState, setShotTimerState, "TimedShotState", TimedShotState, TimedShotState::off(),
            TimedShotState::on(10), Value(10.0)),
        ROW(shared(), bracketingEnabled, setBracketingEnabled, "BracketingModeEnabled", bool, false, true,
            Value(true)),
        ROW(shared(), standardPhotoCodec, setStandardPhotoCodec, "StandardPhotoCodec", StandardPhotoCodec,
            StandardPhotoCodec::heif, StandardPhotoCodec::jpeg, Value(1)),
        ROW(shared(), photoQuality, setPhotoQuality, "AVCapturePhotoQualityPrioritization", QualityPrioritization,
            QualityPrioritization::balanced, QualityPrioritization::quality, Value(3)),
        ROW(shared(), photoCompression, setPhotoCompression, "PhotoCompressionQuality",
            std::optional<PhotoCompressionQuality>, std::nullopt, PhotoCompressionQuality{0.8}, Value(0.8)),
        ROW(shared(), activeLUT, setActiveLUT, "ActiveLUTSettings", std::optional<StorableLUTSettings>, std::nullopt,
            kLut,
            bytes(R"({"applyToRecording":false,"intensity":0.75,"lutFile":{"base":{"user":{}},"path":"Film/Kodak.cube"}})")),
        ROW(shared(), proRAWFormat, setProRAWFormat, "ProRAWPhotoFormat", ProRAWPhotoFormat,
            ProRAWPhotoFormat::proRaw, ProRAWPhotoFormat::proRawPlusJpg, Value(1)),
        ROW(shared(), rawFormat, setRawFormat, "RAWPhotoFormat", RAWPhotoFormat, RAWPhotoFormat::raw,
            RAWPhotoFormat::rawPlusJpg, Value(1)),
        ROW(shared(), filenameFormat, setFilenameFormat, "CameraRollFilenameFormat", CameraRollFilenameFormat,
            CameraRollFilenameFormat::standardiOS, CameraRollFilenameFormat::date, Value(1)),
        ROW(shared(), flashMode, setFlashMode, "AVCaptureFlashMode", FlashMode, FlashMode::off, FlashMode::automatic,
            Value(2)),
        ROW(shared(), torchMode, setTorchMode, "AVCaptureTorchMode", TorchMode, TorchMode::off, TorchMode::on,
            Value(1)),
        ROW(shared(), mirrorFrontCamera, setMirrorFrontCamera, "MirrorFrontCameraEnabled", bool, true, false,
            Value(false)),
        ROW(shared(), desqueezeSavedFiles, setDesqueezeSavedFiles, "DesqueezeSavedFrames", bool, true, false,
            Value(false)),
        ROW(shared(), geotaggingEnabled, setGeotaggingEnabled, "GeotaggingEnabled", bool, false, true, Value(true)),
        ROW(shared(), geotaggingAccuracy, setGeotaggingAccuracy, "LocationAccuracyMode", LocationAccuracyMode,
            LocationAccuracyMode::low, LocationAccuracyMode::high, Value(1)),
        ROW(shared(), volumeShutterEnabled, setVolumeShutterEnabled, "UserDefinedVolumeShutterState", bool, true,
            false, Value(false)),
        ROW(shared(), volumeHoldMode, setVolumeHoldMode, "VolumeBurstMode", VolumeButtonHoldMode,
            VolumeButtonHoldMode::down, VolumeButtonHoldMode::off, Value(0)),
        ROW(shared(), forceTouchEnabled, setForceTouchEnabled, "ForceTouchEnabled", bool, true, false, Value(false)),
        ROW(shared(), perModeStorageLocations, setPerModeStorageLocations, "Storage_perMode", bool, false, true,
            Value(true)),
        ROW(shared(), globalStorageLocation, setGlobalStorageLocation, "Storage_global", MediaStoragePreference,
            kRoll, kFolder, bytes(kFolderJson)),
        ROW(shared(), autoConnectToExternalDrives, setAutoConnectToExternalDrives, "Storage_autoConnect", bool, true,
            false, Value(false)),
        // Viewfinder
        ROW(viewfinder(), histogramEnabled, setHistogramEnabled, "HistogramEnabled", bool, true, false,
            Value(false)),
        ROW(viewfinder(), guidesMode, setGuidesMode, "CameraFeedGuides", CameraFeedGuides, CameraFeedGuides::none,
            CameraFeedGuides::golden, Value(3)),
        ROW(viewfinder(), gridHapticsEnabled, setGridHapticsEnabled, "GridLevelHapticsEnabled", bool, false, true,
            Value(true)),
        ROW(viewfinder(), focusPeakingEnabled, setFocusPeakingEnabled, "FocusPeakingEnabled", bool, true, false,
            Value(false)),
        ROW(viewfinder(), focusPeakingColor, setFocusPeakingColor, "FocusPeakingColor", FocusPeakingColor,
            FocusPeakingColor::green, FocusPeakingColor::matchTheme, Value(5)),
        ROW(viewfinder(), highlightClippingEnabled, setHighlightClippingEnabled, "HighlightClippingEnabled", bool,
            false, true, Value(true)),
        ROW(viewfinder(), shadowClippingEnabled, setShadowClippingEnabled, "ShadowClippingEnabled", bool, false,
            true, Value(true)),
        ROW(viewfinder(), cleanFeedEnabled, setCleanFeedEnabled, "CleanFeedEnabled", bool, true, false,
            Value(false)),
        ROW(viewfinder(), limitCleanFeedResolution, setLimitCleanFeedResolution, "LimitCleanFeedRes", bool, true,
            false, Value(false)),
        ROW(viewfinder(), limitFrameRate, setLimitFrameRate, "LimitVFFrameRate", bool, false, true, Value(true)),
        ROW(viewfinder(), orientationLock, setOrientationLock, "OrientationLock", std::optional<DeviceOrientation>,
            std::nullopt, DeviceOrientation::landscapeRight, Value(4)),
        ROW(viewfinder(), deferSystemGestures, setDeferSystemGestures, "DeferSystemGestures", bool, true, false,
            Value(false)),
        // LUT browser
        ROW(lutBrowser(), lutSort, setLutSort, "LUTSort", LUTSort, LUTSort::alphabetical, LUTSort::recentlyUsed,
            Value(1)),
        ROW(lutBrowser(), lutFilter, setLutFilter, "LUTFilter", LUTFilterMode, LUTFilterMode::all,
            LUTFilterMode::matchingInputColorSpace, Value(1)),
        ROW(lutBrowser(), showLUTColorSpaceAlerts, setShowLUTColorSpaceAlerts, "ShowLUTColorSpaceAlerts", bool, true,
            false, Value(false)),
        ROW(lutBrowser(), hasCopiedExampleLUTs, setHasCopiedExampleLUTs, "HasCopiedExampleLUTs", bool, false, true,
            Value(true)),
        // Gallery
        ROW(gallery(), hdrImageDisplay, setHdrImageDisplay, "HDRImageDisplay", bool, false, true, Value(true)),
        ROW(gallery(), hasShownDarkroomPopover, setHasShownDarkroomPopover, "HasShownDarkroom", bool, false, true,
            Value(true)),
        ROW(gallery(), lastDismissedRecoveredMediaHash, setLastDismissedRecoveredMediaHash,
            "LastDismissedRecoveredMediaHash", OptInt, std::nullopt, OptInt(-42), Value(-42)),
        // Hardware connection
        ROW(hardware(), hasSeenBluetoothMenu, setHasSeenBluetoothMenu, "UserHasSeenBluetoothSettingsMenu", bool,
            false, true, Value(true)),
        ROW(hardware(), wasConnectedToOsmo, setWasConnectedToOsmo, "UserWasPreviouslyConnectedToOsmo", bool, false,
            true, Value(true)),
        ROW(hardware(), osmoSingleZoomAction, setOsmoSingleZoomAction, "OsmoSingleZoomActionType",
            OsmoSingleZoomActionType, OsmoSingleZoomActionType::AdjustEv, OsmoSingleZoomActionType::AdjustWB,
            Value(4)),
        ROW(hardware(), osmoDoubleZoomAction, setOsmoDoubleZoomAction, "OsmoDoubleZoomActionType",
            OsmoDoubleZoomActionType, OsmoDoubleZoomActionType::ChangeDeviceLens,
            OsmoDoubleZoomActionType::ChangeDeviceLens, Value(0)),
        ROW(hardware(), vantorCaseExists, setVantorCaseExists, "VantorCaseExists", bool, false, true, Value(true)),
        ROW(hardware(), voltshellExists, setVoltshellExists, "VoltshellExists", bool, false, true, Value(true)),
        ROW(hardware(), zentrixExists, setZentrixExists, "ZentrixExists", bool, false, true, Value(true)),
        ROW(hardware(), zentrixOpensApp, setZentrixOpensApp, "ZentrixOpensApp", bool, true, false, Value(false)),
        ROW(hardware(), showVoltshellFirmwareUpdate, setShowVoltshellFirmwareUpdate,
            "ShowVoltshellFirmwareUpdateAvailable", bool, false, true, Value(true)),
        ROW(hardware(), showZentrixFirmwareUpdate, setShowZentrixFirmwareUpdate,
            "ShowZentrixFirmwareUpdateAvailable", bool, false, true, Value(true)),
        // General
        ROW(general(), colorTheme, setColorTheme, "ColorThemeKey", ColorThemeKey, ColorThemeKey::green,
            ColorThemeKey::classic, Value(3)),
        ROW(general(), userID, setUserID, "UserId", std::optional<std::string>, std::nullopt,
            std::optional<std::string>("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
            Value("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")),
        ROW(general(), lastAppVersion, setLastAppVersion, "AppVersionInfo", OptVersion, std::nullopt,
            OptVersion("6.0.1 beta"), Value("6.0.1 beta")),
        ROW(general(), appTerminatedProperly, setAppTerminatedProperly, "AppTerminatedProperly", bool, false, true,
            Value(true)),
        ROW(general(), captureCountSinceFirstLaunchOrLastCrash, setCaptureCountSinceFirstLaunchOrLastCrash,
            "CaptureCountSinceFirstLaunchOrLastCrash", std::int64_t, 0, 12, Value(12)),
        ROW(general(), isSignedUpForNewsletter, setIsSignedUpForNewsletter, "UserIsSignedUpForNewsletter",
            std::optional<bool>, std::nullopt, std::optional<bool>(false), Value(false)),
        ROW(general(), slowShutterOnboardingSeen, setSlowShutterOnboardingSeen, "SlowShutterOnboardingSeen", bool,
            false, true, Value(true)),
        ROW(general(), timelapseOnboardingSeen, setTimelapseOnboardingSeen, "TimelapseOnboardingSeen", bool, false,
            true, Value(true)),
        ROW(general(), lastReviewRequestDate, setLastReviewRequestDate, "DateSinceLastReviewRequest",
            std::optional<Date>, std::nullopt, std::optional<Date>(Date{757382400.5}), Value(Date{757382400.5})),
        ROW(general(), reviewRequestedVersion, setReviewRequestedVersion, "ReviewRequestedVersion", OptVersion,
            std::nullopt, OptVersion("5.9"), Value("5.9")),
        ROW(general(), announcementsDisabled, setAnnouncementsDisabled, "DisableAllAnnouncements", bool, false, true,
            Value(true)),
    };
}

// googletest creates a new fixture object for each test, so each one starts with its own directory
// and an empty store, and no test depends on what another wrote.
class SettingsTable : public testing::Test {
protected:
    // Lives as long as the fixture. The path below is derived from it, so suites and trees should
    // not be used beyond the test body.
    TempDir dir;
    // The same path on each call within one test. That is what lets a second suite find what the
    // first one wrote.
    std::filesystem::path file() const { return dir.path() / "Preferences" / "group.com.vantor.capture.plist"; }
    // Makes a new handle on each call, never a shared one. Two handles have just the file in
    // common, which both the read-back and the two-writer tests rely on.
    std::shared_ptr<FileSuite> openSuite() const { return std::make_shared<FileSuite>(file()); }
    // Takes the suite from outside so that a test can keep it and look at the raw entries behind
    // the typed settings.
    static std::unique_ptr<Tree> openTree(const std::shared_ptr<FileSuite> &suite)
    {
        // Joins the three layers: the tree turns typed values into stored ones, the key-value
        // store puts the prefix on the keys, and the suite holds the entries.
        return std::make_unique<Tree>(std::make_shared<UserDefaultsKeyValueStore>(suite));
    }
};

}  // namespace

// Runs over a file that does not exist yet, so each getter has to fall back to its default.
TEST_F(SettingsTable, EverySettingReadsItsDefaultOnAnEmptyStore)
{
    // Held in a variable because the raw entries are inspected after the reads.
    auto suite = openSuite();
    auto tree = openTree(suite);
    // A failed row does not end the loop, so one run reports each wrong default with its key.
    for (const Row &r : allRows())
        EXPECT_TRUE(r.isDefault(*tree)) << r.key;
    // Checked after the whole loop, so it covers each getter in the table. A getter that stored
    // its default would turn a setting nobody touched into an explicit choice, and a later change
    // of the default would no longer reach it.
    EXPECT_TRUE(suite->dictionaryRepresentation().empty()) << "reading writes nothing";
}

// Covers both directions for each row: the typed value read by a second tree, and the raw entry
// under the prefixed key.
TEST_F(SettingsTable, EverySettingRoundTripsThroughThePropertyListFile)
{
    // One table serves the writing and the checking half, so both work with the same rows and the
    // same count.
    const std::vector<Row> rows = allRows();
    {
        // The inner block ends the life of this suite and tree before the file is opened again.
        // Without it the values could still be at hand in the first handle, and the test would not
        // show that they reached the file.
        auto suite = openSuite();
        auto tree = openTree(suite);
        // The writes go out one after another into the same file, so this also checks that a later
        // write keeps the entries of the earlier ones.
        for (const Row &r : rows)
            r.writeOther(*tree);
    }
    // A new handle and a new tree: everything comes from the file.
    auto suite = openSuite();
    // Shares nothing in memory with the tree that wrote, so a value it returns has been decoded
    // from the stored form.
    auto tree = openTree(suite);
    // A snapshot taken once, before the typed reads in the loop, so the raw comparison looks at
    // what the writes left behind.
    const auto stored = suite->dictionaryRepresentation();
    for (const Row &r : rows) {
        // The typed side: decoding has to give back the value that was written.
        EXPECT_TRUE(r.isOther(*tree)) << r.key;
        // The suite knows just the full key. The raw key CaptureModeType, for example, is stored
        // as com.vantor.userdefaults.CaptureModeType.
        auto it = stored.find(std::string(kDefaultsKeyPrefix) + r.key);
        // Has to be an ASSERT, because the next check goes through the iterator and the end
        // iterator must not be dereferenced. The price is that a missing key ends the test and
        // leaves the remaining rows unchecked.
        ASSERT_NE(it, stored.end()) << r.key;
        // The raw side. Existing installations hold values in this form, so a mismatch here means
        // that already stored settings may no longer be readable, even when the typed check above
        // passes.
        EXPECT_EQ(it->second, r.stored) << r.key;
    }
    // Each row has been found by now, so equal counts mean that the setters wrote no extra
    // entries. Two rows with the same key would fail here too, since they would share one entry.
    EXPECT_EQ(stored.size(), rows.size());
}

// Ties three lists together: the rows of this table, the keys the tree binds and the enum's key
// table. A setting added to one of them and forgotten in another fails here and does not go
// untested.
TEST_F(SettingsTable, TheTableCoversEveryKeyOfTheTree)
{
    // Sets make the comparisons independent of order, so rows may be grouped as suits the reader.
    std::set<std::string> tableKeys;
    // insert reports false in second when the key is already present. A setting offered by two
    // groups, such as the filename format in shared and gallery, therefore gets one row and not
    // two.
    for (const Row &r : allRows())
        EXPECT_TRUE(tableKeys.insert(r.key).second) << "twice: " << r.key;

    std::set<std::string> treeKeys;
    // The tree lists its bindings by itself. An in-memory store is enough because just the key
    // names are wanted, not stored values.
    for (const auto &[key, type] : Tree(std::make_shared<InMemoryKeyValueStore>()).serializationTypes())
        treeKeys.insert(key);
    // Set equality works both ways: it catches a bound setting without a row as well as a row
    // whose key the tree does not bind.
    EXPECT_EQ(tableKeys, treeKeys);

    // Every settings key is bound by the tree, except the application's own
    // last-migration record.
    std::set<std::string> allKeys;
    // Collects the raw strings, since the tree reports its keys as strings and not as enum values.
    for (const auto &[key, raw] : kFotaroSettingsKeyTable)
        allKeys.insert(std::string(raw));
    // Remove a name here only for a key that the tree leaves unbound. If the tree did bind it, the
    // comparison below would fail.
    allKeys.erase("LastPreferencesMigration");
    // With the first comparison this closes the chain: a new enum key needs a binding in the tree,
    // and the binding needs a row in the table.
    EXPECT_EQ(treeKeys, allKeys);
}

// Uses optionals with different stored kinds: two integers, a date and a JSON record. Each kind
// has to take the removal path when it is given none.
TEST_F(SettingsTable, WritingNoneRemovesAnOptionalSetting)
{
    auto suite = openSuite();
    auto tree = openTree(suite);
    // The four writes come first so that the removals below have an entry to remove; on an empty
    // store the test would pass without removing anything.
    tree->timelapse().setFrameCount(10);
    tree->gallery().setLastDismissedRecoveredMediaHash(99);
    tree->general().setLastReviewRequestDate(Date{1.0});
    tree->shared().setActiveLUT(kLut);
    // For an optional setting std::nullopt means delete the key, not store a marker for none.
    tree->timelapse().setFrameCount(std::nullopt);
    tree->gallery().setLastDismissedRecoveredMediaHash(std::nullopt);
    tree->general().setLastReviewRequestDate(std::nullopt);
    tree->shared().setActiveLUT(std::nullopt);
    // The getters show just half of it, because an entry that cannot be decoded may read as none
    // too.
    EXPECT_FALSE(tree->timelapse().frameCount().has_value());
    EXPECT_FALSE(tree->gallery().lastDismissedRecoveredMediaHash().has_value());
    EXPECT_FALSE(tree->general().lastReviewRequestDate().has_value());
    EXPECT_FALSE(tree->shared().activeLUT().has_value());
    // The other half: no entry is left behind. An empty data value under the LUT key, for
    // instance, would get past the getters but not past this line.
    EXPECT_TRUE(suite->dictionaryRepresentation().empty());
}

// Two threads write different keys of one file through separate handles. If a handle wrote back
// its own outdated copy of the whole file, it would undo the other thread's latest value.
TEST_F(SettingsTable, TwoWritersWithTheirOwnHandlesLoseNeitherWrite)
{
    // Enough repetitions to let the writes of the two threads overlap. It is also the final value,
    // and 25 differs from both defaults, 30 for the frame rate and 1.0 for the interval, so a lost
    // key cannot pass for a written one.
    constexpr int kRounds = 25;
    // Captures this to reach openSuite. The flag picks the setting, so the threads never write the
    // same key and the expected result does not depend on their timing.
    auto writer = [this](bool video) {
        // Opened inside the thread, so that no suite or tree is shared and the file is the one
        // meeting point.
        auto tree = openTree(openSuite());
        // Counts from 1 because a stored frame rate of 0 reads as the default. Each round
        // overwrites the one before, and the last leaves 25.
        for (int i = 1; i <= kRounds; ++i) {
            if (video)
                tree->video().setFrameRate(VideoFrameRate(i));
            else
                tree->timelapse().setInterval(double(i));
        }
    };
    // Each thread gets its own copy of the lambda; the fixture behind the captured this has to
    // stay alive until both are joined.
    std::thread a(writer, true);
    std::thread b(writer, false);
    // Both joins come before the reading, so the last round of each writer is complete. A
    // std::thread destroyed while still joinable would end the program.
    a.join();
    b.join();
    // A third handle, opened after the writers are done, so the result comes from the file and not
    // from what a writer remembers.
    auto tree = openTree(openSuite());
    // Both keys must hold the last round. An older number or the default would mean that one
    // writer's save had overwritten the other's.
    EXPECT_EQ(tree->video().frameRate(), VideoFrameRate(kRounds));
    EXPECT_EQ(tree->timelapse().interval(), double(kRounds));
}
