/*
 * Checks the V4L2 capture code from the bottom up: first the pure functions that turn raw control
 * values into camera quantities and back, then pixel formats, frame-rate ranges and the YUYV
 * conversion, and last the backend object. The mapping tests share a few constant control ranges
 * and touch no device. The authorisation test drives the backend through a scripted permission
 * that answers on another thread, and a helper blocks until that answer arrives. The final test
 * looks at the cameras of the running machine and is skipped when there are none.
 */
#include <Platform/Capture/internal/V4L2.h>
#include <Platform/Input/CameraPermission.h>
#include <Platform/Media/PixelBuffer.h>

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace platform::capture;
using namespace platform::capture::v4l2;

namespace {
// Each range reads minimum, maximum, step, default: kGain runs from 0 to 255 in steps of 1 and
// falls back to 32.
const ControlRange kGain{0, 255, 1, 32};
const ControlRange kExposure{3, 2047, 1, 250};
const ControlRange kFocus{0, 250, 5, 0};
const ControlRange kZoom{100, 500, 1, 100};
const ControlRange kTemperature{2800, 6500, 10, 4600};
}  // namespace

TEST(V4L2Mapping, GainIsIso)
{
    EXPECT_EQ(isoFromGain(0, kGain), kBaseISO);
    EXPECT_EQ(isoFromGain(255, kGain), 16 * kBaseISO);
    EXPECT_EQ(maxISO(kGain), 1600);
    // Gain to ISO and back must give the same gain, both ends included, so that reading a setting
    // and writing it again does not shift the control.
    for (std::int32_t gain : {0, 17, 100, 254, 255})
        EXPECT_EQ(gainFromISO(isoFromGain(gain, kGain), kGain), gain);
    EXPECT_EQ(gainFromISO(50, kGain), 0) << "clamped";
    EXPECT_EQ(gainFromISO(1e9f, kGain), 255);
    EXPECT_EQ(gainFromISO(std::numeric_limits<float>::quiet_NaN(), kGain), 32) << "NaN gives the default";
}

TEST(V4L2Mapping, ExposureCountsHundredMicroseconds)
{
    EXPECT_EQ(durationFromExposureAbsolute(100), Time::make(1, 100));
    // One unit is 100 µs: 1/60 s is 166.67 units and rounds to 167, 1/8000 s is 1.25 units and
    // falls below the minimum of 3, and a full second is 10000 units, above the maximum of 2047.
    EXPECT_EQ(exposureAbsoluteFromDuration(Time::make(1, 60), kExposure), 167);
    EXPECT_EQ(exposureAbsoluteFromDuration(Time::make(1, 8000), kExposure), 3) << "clamped to the minimum";
    EXPECT_EQ(exposureAbsoluteFromDuration(Time::make(1, 1), kExposure), 2047);
}

TEST(V4L2Mapping, FocusZoomAndTemperature)
{
    // The scales run in opposite directions: the lowest focus value is lens position 1, the
    // highest is 0.
    EXPECT_EQ(lensPositionFromFocus(0, kFocus), 1.0f);
    EXPECT_EQ(lensPositionFromFocus(250, kFocus), 0.0f);
    EXPECT_EQ(focusFromLensPosition(0.5f, kFocus), 125);
    // 0.51 leaves 0.49 of 250, which is 122.5, halfway between the steps 120 and 125; the upper
    // one is expected.
    EXPECT_EQ(focusFromLensPosition(0.51f, kFocus), 125) << "snapped to the step of 5";
    EXPECT_EQ(zoomFactorFromZoom(100, kZoom), 1);
    EXPECT_EQ(zoomFactorFromZoom(500, kZoom), kMaxZoomFactor);
    // 300 is the middle of 100 to 500, so the factor is spread over the control's whole range; 2.5
    // times the minimum would be 250.
    EXPECT_EQ(zoomFromZoomFactor(2.5, kZoom), 300);
    EXPECT_EQ(zoomFromZoomFactor(10, kZoom), 500);
    EXPECT_EQ(temperatureControl(5004, kTemperature), 5000);
    EXPECT_EQ(temperatureControl(1000, kTemperature), 2800);
}

TEST(V4L2Formats, PixelFormatsAndFrameRates)
{
    EXPECT_EQ(pixelFormatFor(V4L2_PIX_FMT_NV12), platform::media::fourCC("420v"));
    // YUYV maps to 420v as well, because convertYUYVToNV12 writes its frames into a buffer of that
    // format.
    EXPECT_EQ(pixelFormatFor(V4L2_PIX_FMT_YUYV), platform::media::fourCC("420v"));
    EXPECT_FALSE(pixelFormatFor(V4L2_PIX_FMT_MJPEG));

    // Intervals are seconds as numerator and denominator, so {1001, 60000} is 59.94 frames a
    // second. {0, 5} has no finite rate and must not affect the result.
    const std::pair<std::uint32_t, std::uint32_t> intervals[] = {{1, 30}, {1, 15}, {1001, 60000}, {0, 5}};
    const auto range = frameRateRange(intervals);
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->maxFrameRate, 59.94, 0.01);
    EXPECT_EQ(range->minFrameRate, 15);
    // Durations are the inverse of rates: the shortest duration belongs to the highest rate.
    EXPECT_EQ(range->minFrameDuration, Time::make(1001, 60000));
    EXPECT_EQ(range->maxFrameDuration, Time::make(1, 15));
    EXPECT_FALSE(frameRateRange({}));
}

TEST(V4L2Formats, YuyvBecomesNv12)
{
    // A 4x2 YUYV image, 12 bytes of row padding: Y0 U Y1 V per pixel pair.
    const int width = 4, height = 2;
    // 8 bytes of pixels plus 12 of padding make 20 per row. The padding keeps the fill value 0xee,
    // so a converter that took the width for the stride would read it and fail.
    const std::size_t stride = 2 * width + 12;
    std::vector<std::uint8_t> yuyv(stride * height, 0xee);
    const std::uint8_t rows[2][8] = {{10, 100, 11, 200, 12, 101, 13, 201}, {20, 110, 21, 210, 22, 111, 23, 211}};
    for (int y = 0; y < height; ++y)
        std::copy(rows[y], rows[y] + 8, yuyv.begin() + std::ptrdiff_t(y * stride));
    auto nv12 = platform::media::PixelBuffer::make(width, height, platform::media::fourCC("420v"));
    convertYUYVToNV12(yuyv.data(), stride, *nv12);
    const std::uint8_t luma[2][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(nv12->row(0, y)[x], luma[y][x]) << x << "," << y;
    // Chroma of each 2x2 block: the rounded mean of its two rows.
    const std::uint8_t chroma[4] = {105, 205, 106, 206};
    // The first block has U 100 and 110, giving 105, and V 200 and 210, giving 205; U and V
    // alternate in plane 1.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(nv12->row(1, 0)[i], chroma[i]) << i;
}

TEST(V4L2Backend, NoDevicesInAnEmptyFolder)
{
    const auto dir = std::filesystem::temp_directory_path() / "vantor-v4l2-empty";
    std::filesystem::create_directories(dir);
    const auto backend = V4L2Backend::make(dir.string());
    EXPECT_TRUE(backend->devices().empty());
    EXPECT_EQ(backend->authorizationStatus(MediaType::video), AuthorizationStatus::authorized);
    EXPECT_EQ(backend->name(), "v4l2");
    std::filesystem::remove_all(dir);
}

namespace {
// A camera permission that the test decides, answering on a thread of its own.
struct ScriptedCameraPermission : platform::input::CameraPermission {
    std::atomic<platform::input::CameraPermissionState> current{platform::input::CameraPermissionState::undetermined};
    // Set before request(), since the answering thread reads it.
    bool userSays = true;
    std::atomic<int> asked{0};
    platform::input::CameraPermissionState state() override { return current; }
    void request(std::function<void(bool)> completion) override
    {
        ++asked;
        // The detached thread uses this object until it calls the completion, so the permission
        // must live at least until the answer arrives.
        std::thread([this, completion = std::move(completion)] {
            // The state changes before the completion runs, so whoever gets the answer already
            // reads the new status.
            current = userSays ? platform::input::CameraPermissionState::granted
                               : platform::input::CameraPermissionState::denied;
            completion(userSays);
        }).detach();
    }
};

// The answer of a request, and whether it came on the caller's thread.
std::pair<bool, bool> requestAndWait(Backend &backend, MediaType mediaType)
{
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<bool, bool>> answer;
    const auto caller = std::this_thread::get_id();
    backend.requestAccess(mediaType, [&](bool granted) {
        std::lock_guard lock(m);
        answer = {granted, std::this_thread::get_id() == caller};
        // Notifying under the lock keeps cv alive: the waiter cannot take the mutex and return
        // before this call is done.
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); });
    // No answer within the time limit yields {false, true}, which matches none of the expected
    // pairs, so the test fails instead of hanging.
    return answer.value_or(std::pair{false, true});
}
}  // namespace

// The camera's authorisation is the permission's word (a sandbox asks the portal);
// the microphone is always authorised and never asks.
TEST(V4L2Backend, TheCameraIsAuthorisedByItsPermission)
{
    using platform::input::CameraPermissionState;
    struct Case {
        bool userSays;
        AuthorizationStatus after;
    };
    for (const auto &c : {Case{true, AuthorizationStatus::authorized}, Case{false, AuthorizationStatus::denied}}) {
        SCOPED_TRACE(c.userSays);
        // A fresh permission for each case starts undetermined with a count of zero.
        auto permission = std::make_shared<ScriptedCameraPermission>();
        permission->userSays = c.userSays;
        const auto backend = V4L2Backend::make("/nonexistent", nullptr, permission);
        EXPECT_EQ(backend->authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
        EXPECT_EQ(backend->authorizationStatus(MediaType::audio), AuthorizationStatus::authorized);
        EXPECT_EQ(requestAndWait(*backend, MediaType::audio), std::pair(true, false));
        EXPECT_EQ(permission->asked, 0) << "the microphone asks nobody";
        EXPECT_EQ(requestAndWait(*backend, MediaType::video), std::pair(c.userSays, false));
        EXPECT_EQ(permission->asked, 1);
        EXPECT_EQ(backend->authorizationStatus(MediaType::video), c.after);
    }
    // Without a permission of its own, a plain desktop's: granted.
    EXPECT_EQ(V4L2Backend::make("/nonexistent", nullptr)->authorizationStatus(MediaType::video),
              AuthorizationStatus::authorized);
}

TEST(V4L2Backend, ListsTheCamerasOfThisMachineIfAny)
{
    const auto backend = V4L2Backend::make();
    const auto devices = backend->devices();
    if (devices.empty())
        GTEST_SKIP() << "no V4L2 capture device on this machine";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto &device = devices[i];
        EXPECT_FALSE(device->formats().empty());
        // The first two devices in the list count as built in, the later ones as external.
        EXPECT_EQ(device->deviceType(), i < 2 ? DeviceType::builtInWideAngleCamera : DeviceType::external);
    }
}
