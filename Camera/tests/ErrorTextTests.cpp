/*
 * Pins the exact wording of the camera module's errors and codec names, comparing whole strings,
 * so a reworded message fails here until its row is changed too. The two error tables build each
 * error through its factory, then read its text both from the error itself and after wrapping it
 * in the general Error type; the two must agree. The settings table also gathers kinds and texts
 * to check its own coverage and that no two messages coincide. The remaining tests check that an
 * error gives back the values it was built with, and that codec names and the ProRes flag are
 * right. The tests share only two constants and can run in any order.
 */
#include <Camera/CameraError.h>

#include <gtest/gtest.h>

#include <set>

using namespace camera;
using namespace platform::capture;

namespace {
const VideoFormatDescription k4K30(Resolution(3840, 2160), 30, ColorSpace::sRGB, ChromaSubsamplingType::s420);
// Must stay in step with the format above: the settings table splices this string into three
// expected messages, so a change to the size, rate, color space or chroma has to be made in both
// constants.
const std::string k4K30Text = "3840x2160, 30 fps, color space: sRGB, chroma: s420";
}  // namespace

// The caller's detail follows a fixed prefix and a colon, so "disk full" becomes "Saving asset
// failed: disk full". The last two rows take no detail and their sentence stands alone.
TEST(CameraError, Texts)
{
    const std::pair<CameraError, std::string> cases[] = {
        {CameraError::updateFailed("AVCaptureDevice is nil"),
         "AVCaptureDevice failed while performing configuration: AVCaptureDevice is nil"},
        {CameraError::saveFailed("disk full"), "Saving asset failed: disk full"},
        {CameraError::videoRecordingFailed("Failed to start video recorder"),
         "Video Recording Failed: Failed to start video recorder"},
        {CameraError::updateDeviceFormatFailed("x"), "Update device format failed: x"},
        {CameraError::authorization(), "Camera permissions are not authorized"},
        {CameraError::alreadyStarted(), "Camera has already been started"},
    };
    for (const auto &[error, expected] : cases) {
        EXPECT_EQ(error.description(), expected);
        EXPECT_EQ(text(error), expected);
        // Wrapping in Error drops the static type, so this shows that the specific wording
        // survives where a caller holds only the general error.
        EXPECT_EQ(description(Error(error)), expected);
    }
}

// Rows with payloads show how each value is spelled inside a message: a wrapped capture error
// contributes its own message, stabilization modes appear as numbers (automatic is -1, cinematic
// 2), and a resolution appears by name, 3840x2160 as 4K, while 1080x1920 contributes an empty
// string.
TEST(CameraSettingsError, Texts)
{
    const CaptureError lockError{CaptureError::Code::deviceLocked, "The device is locked by another client"};
    const std::pair<CameraSettingsError, std::string> cases[] = {
        {CameraSettingsError::unableToLockDeviceForConfiguration(lockError),
         "Unable to lock the capture device for configuration: The device is locked by another client"},
        {CameraSettingsError::addDeviceInputFailed(
             CaptureError{CaptureError::Code::deviceNotAvailable, "Cannot use Back Camera"}),
         "addDeviceInputFailed: Cannot use Back Camera"},
        {CameraSettingsError::addDeviceOutputFailed("photoOutput"), "addDeviceOutputFailed: photoOutput"},
        {CameraSettingsError::unsupportedVideoCodec(VideoCodecType::hevc()),
         "Video codec HEVC is not supported by the current video format. Please use "
         "Camera.isVideoCodecSupportedByCurrentFormat before setting this property."},
        {CameraSettingsError::unsupportedVideoCodec(VideoCodecType::proRes4444()),
         "Video codec unknown codec is not supported by the current video format. Please use "
         "Camera.isVideoCodecSupportedByCurrentFormat before setting this property."},
        {CameraSettingsError::videoFormatUnsupportedByDevice(k4K30, DeviceType::builtInTripleCamera,
                                                             DevicePosition::back),
         "Video format description: " + k4K30Text +
             " is not supported by the current device: builtInTripleCamera, back. Please use "
             "Camera.isVideoDescriptionSupported(description:) before setting these properties."},
        {CameraSettingsError::noDeviceFormatsForDescription(k4K30),
         "No device formats found for description: " + k4K30Text +
             ". Please use Camera.isVideoDescriptionSupported(description:) before updating the format."},
        {CameraSettingsError::resolutionNotSupported(Resolution(3840, 2160)),
         "Resolution not supported: 4K. Please check Camera.isVideoResolutionSupported(videoResolution:) or "
         "Camera.formatsSupportedByCurrentDevice before setting resolution."},
        {CameraSettingsError::resolutionNotSupported(Resolution(1080, 1920)),
         "Resolution not supported: . Please check Camera.isVideoResolutionSupported(videoResolution:) or "
         "Camera.formatsSupportedByCurrentDevice before setting resolution."},
        {CameraSettingsError::frameRateNotSupported(240),
         "Frame rate not supported: 240. Please check Camera.isVideoFrameRateSupported(min: Int32, max: Int32) or "
         "Camera.formatsSupportedByCurrentDevice before setting frame rate."},
        {CameraSettingsError::videoStabilizationNotSupportedWithActiveFormat(VideoStabilizationMode::cinematic,
                                                                             "<format 1920x1080>"),
         "Video stabilization mode 2 not supported with active format: <format 1920x1080>"},
        {CameraSettingsError::videoStabilizationNotSupportedWithFormat(VideoStabilizationMode::automatic, k4K30),
         "Video stabilization mode: -1 is not supported with format: " + k4K30Text +
             ". Please use Camera.isVideoStabilizationModeSupported(mode:description:)"},
        {CameraSettingsError::videoStabilizationNotSupportedWithConnection(VideoStabilizationMode::standard,
                                                                           "<connection video>"),
         "Video stabilization mode 1 cannot be set with connection: <connection video>. Something is wrong with the "
         "camera output connection."},
        {CameraSettingsError::videoStabilizationNotSupportedWithiPhone8Plus(
             VideoStabilizationMode::cinematicExtended, DeviceType::builtInDualCamera, DevicePosition::back),
         "Video stabilization mode: 3 cannot be set with iPhone 8 Plus with specific settings: builtInDualCamera, "
         "position: back."},
        {CameraSettingsError::photoCodecNotSupported(PhotoCodecType::proRaw),
         "Photo codec: ProRAW not supported. Please check Camera.photoCodecTypeSupported(codec:) or "
         "Camera.supportedPhotoCodecs before setting photo format."},
        {CameraSettingsError::unableToSetSessionPreset(SessionPreset::photo()),
         "The capture session cannot use the session preset \"photo\""},
        {CameraSettingsError::captureSessionIsNil(), "captureSessionIsNil"},
        {CameraSettingsError::captureDeviceIsNil(), "captureDeviceIsNil"},
        {CameraSettingsError::unsupportedFrameDuration(), "The frame duration is not supported by the active format"},
        {CameraSettingsError::unsupportedCaptureDevice(),
         "No capture device of the requested type and position is available"},
        {CameraSettingsError::videoStabilizationCannotBeSetWithNilConnection(),
         "Video stabilization mode cannot be set with nil connection"},
        {CameraSettingsError::rawPhotoCodecRequiresPhotoSessionPreset(),
         "RAW photo codecs require AVCaptureSessionPreset.Photo"},
        {CameraSettingsError::sessionPresetPhotoIsNotSupportedWithLivePhotos(),
         "sessionPresetPhotoIsNotSupportedWithLivePhotos"},
    };
    // Sets drop duplicates, so their sizes count distinct kinds and distinct texts whatever the
    // order of the rows.
    std::set<CameraSettingsError::Kind> kinds;
    std::set<std::string> texts;
    for (const auto &[error, expected] : cases) {
        // The checks below sit on the same source lines for each row; the trace adds the row's
        // expected text to a failure.
        SCOPED_TRACE(expected);
        EXPECT_EQ(error.description(), expected);
        EXPECT_EQ(description(Error(error)), expected);
        kinds.insert(error.kind());
        // Storing the expected text is enough, since the checks above already hold the actual text
        // equal to it.
        texts.insert(expected);
    }
    // The table has 23 rows, but unsupportedVideoCodec and resolutionNotSupported appear twice
    // each, which leaves 21 kinds. The number is kept by hand: a row for a new kind raises it, a
    // second row for an existing kind does not.
    EXPECT_EQ(kinds.size(), 21u) << "every case is in the table";
    // A log line or an alert names what went wrong: no two errors read alike.
    EXPECT_EQ(texts.size(), std::size(cases));
}

// Callers can get at the cause or the format as a value, without parsing the message.
TEST(CameraSettingsError, PayloadsTravelWithTheError)
{
    const CaptureError lockError{CaptureError::Code::deviceLocked, "locked"};
    const auto error = CameraSettingsError::unableToLockDeviceForConfiguration(lockError);
    EXPECT_EQ(error.underlyingError(), lockError);
    EXPECT_EQ(CameraSettingsError::noDeviceFormatsForDescription(k4K30).formatDescription(), k4K30);
    // On its own, a capture error reads as its bare message; the prefix about locking for
    // configuration comes only from the settings error around it.
    EXPECT_EQ(description(Error(lockError)), "locked");
}

// The name and the ProRes flag are independent: proRes4444 has no name of its own and reads
// "unknown codec", yet counts as ProRes, while jpeg shares that text and does not. The flag
// therefore can't be derived from the text.
TEST(VideoCodecType, TextsAndProRes)
{
    const std::tuple<VideoCodecType, const char *, bool> cases[] = {
        {VideoCodecType::h264(), "H.264", false},
        {VideoCodecType::hevc(), "HEVC", false},
        {VideoCodecType::proRes422(), "ProRes 422", true},
        {VideoCodecType::proRes422HQ(), "ProRes 422 HQ", true},
        {VideoCodecType::proRes422LT(), "ProRes 422 LT", true},
        {VideoCodecType::proRes422Proxy(), "ProRes 422 Proxy", true},
        {VideoCodecType::proRes4444(), "unknown codec", true},
        {VideoCodecType::jpeg(), "unknown codec", false},
        {VideoCodecType::hevcWithAlpha(), "unknown codec", false},
    };
    // Inside this loop the binding called text hides the free function text that the first test
    // calls.
    for (const auto &[codec, text, proRes] : cases) {
        // Three rows share "unknown codec", so the identifier is what tells them apart in a
        // failure.
        EXPECT_EQ(description(codec), text) << codec.identifier;
        EXPECT_EQ(isProRes(codec), proRes) << codec.identifier;
    }
}
