/*
 * Drives the camera's format search, exposure, focus, white balance, zoom, torch and stabilisation
 * controls on simulated phones. A typical test starts the camera, issues a setter, waits with
 * run() or settle(), and then compares the device's state, the delegate calls kept by the
 * recorder, or the error. Both start() and run() give an optional error, so a false result means
 * success. Synchronous format updates are made from inside the camera queue, while most setters
 * are called from the test's thread and finish later. A different phone has to be installed before
 * start(), because the camera takes its device from the installed backend.
 */
#include "CameraFixture.h"

#include <Camera/Discovery.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <thread>

using namespace camera_test;

namespace {
// Keeps the order of the devices, so comparing the result checks the discovery order as well as
// the set.
std::vector<std::string> names(const std::vector<std::shared_ptr<Device>> &devices)
{
    std::vector<std::string> out;
    for (const auto &d : devices)
        out.push_back(d->localizedName());
    return out;
}
// Turns success into the text "no error", so a control that unexpectedly succeeds shows up as a
// readable mismatch instead of an access to an empty optional.
std::string text(const std::optional<Error> &error)
{
    return error ? description(*error) : std::string("no error");
}
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

TEST_F(CameraTest, DiscoveryOrderAndPreferences)
{
    EXPECT_EQ(names(captureDevices(DevicePosition::back)),
              (std::vector<std::string>{"Back Camera", "Back Telephoto Camera", "Back Dual Camera",
                                        "Back Dual Wide Camera", "Back Triple Camera", "Back Ultra Wide Camera"}));
    // The primary device is not simply the first one discovered: "Back Camera" heads the list
    // above, yet the triple camera is preferred.
    EXPECT_EQ(primaryVideoDevice(DevicePosition::back)->localizedName(), "Back Triple Camera");
    EXPECT_EQ(primaryVideoDevice(DevicePosition::front)->localizedName(), "Front Camera");
    EXPECT_EQ(captureDevice(DeviceType::builtInUltraWideCamera, DevicePosition::back)->localizedName(),
              "Back Ultra Wide Camera");
    // Type and position must both match. The phone has a telephoto camera, but not at the front,
    // so the result is empty and no other camera is substituted.
    EXPECT_FALSE(captureDevice(DeviceType::builtInTelephotoCamera, DevicePosition::front));
    // Cameras faster than 60 fps: the front cameras and the telephoto top out at 60.
    EXPECT_EQ(names(captureDevicesSupporting(60)),
              (std::vector<std::string>{"Back Camera", "Back Dual Camera", "Back Dual Wide Camera", "Back Triple Camera",
                                        "Back Ultra Wide Camera"}));
    EXPECT_TRUE(camera_->isCaptureDeviceAvailable(DeviceType::builtInTrueDepthCamera, DevicePosition::front));
    EXPECT_FALSE(camera_->isCaptureDeviceAvailable(DeviceType::builtInTrueDepthCamera, DevicePosition::back));
    const auto pixelFormats = camera_->availablePixelFormats();
    EXPECT_EQ(pixelFormats.size(), 3u) << "420v, 420f and x420";
    EXPECT_EQ(camera_->allAvailableColorSpaces().size(), 4u);

    // The session holds a video and an audio input, so the lookup has to go by media type;
    // returning the first input would give the camera.
    auto session = Session::make();
    ASSERT_TRUE(session->addInput(*DeviceInput::make(captureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::back))));
    ASSERT_TRUE(session->addInput(*DeviceInput::make(defaultDevice(MediaType::audio))));
    EXPECT_EQ(deviceInput(MediaType::audio, *session)->device()->localizedName(), "iPhone Microphone");

    install("iPhone9,1");
    // With no triple camera on this phone the preference falls through to the plain back camera.
    // For a position without a match the result is empty.
    EXPECT_EQ(primaryVideoDevice(DevicePosition::back)->localizedName(), "Back Camera");
    EXPECT_FALSE(primaryVideoDevice(DevicePosition::front));
}

TEST_F(CameraTest, FourK120FallsBackToFourK30OnTheSingleCameraPhone)
{
    // The phone is replaced before start(), so the camera opens a device of the new one.
    install("iPhone9,1");
    ASSERT_FALSE(start());
    const VideoFormatDescription wanted(Resolution(3840, 2160), 120, std::nullopt, std::nullopt);
    using Mod = VideoFormatDescription::Modification;
    std::optional<VideoFormatDescription> applied;
    // The description as asked is tried first, then the modifications in their order: 120 fps
    // fails, 60 fps fails, 30 fps matches. The completion receives the description that was
    // applied, not the one requested.
    camera_->updateDeviceFormat(wanted, {{Mod::frameRate(60)}, {Mod::frameRate(30)}},
                                [&](std::optional<VideoFormatDescription> d) { applied = d; });
    // This form of the update finishes asynchronously; applied is still empty until the queues
    // have run dry.
    settle();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->resolution, Resolution(3840, 2160));
    EXPECT_EQ(applied->frameRate, 30);
    EXPECT_EQ(camera_->frameRate(), 30);
    EXPECT_EQ(camera_->videoResolution(), Resolution(3840, 2160));
    bool formatReported = false;
    for (const auto &text : recorder_->texts())
        formatReported = formatReported || text.find("3840x2160") != std::string::npos;
    EXPECT_TRUE(formatReported);
    // Delegates hear about values that changed. The resolution did, so it is reported above; the
    // rate was 30 before and after, so it is not.
    EXPECT_FALSE(recorder_->contains("frameRate 30")) << "the photo format ran at 30 fps already";

    // No fallback matches: the error carries the description as asked.
    std::expected<std::optional<VideoFormatDescription>, Error> refused;
    ASSERT_TRUE(queues::camera()->sync([&] { refused = camera_->updateDeviceFormat(wanted, {{Mod::frameRate(60)}}); }));
    ASSERT_FALSE(refused);
    // The error holds the 120 fps description and not the 60 fps fallback that was tried last, so
    // callers can show what was originally asked for.
    EXPECT_EQ(std::get<CameraSettingsError>(refused.error()).formatDescription(), wanted);
}

TEST_F(CameraTest, FormatSearchPreferencesAndColourSpaceFallback)
{
    ASSERT_FALSE(start());
    auto device = camera_->device();
    // 1080p at 30 fps: the 1-30 format, full range, HDR (lowest fastest rate wins).
    auto format = getFormat(*device, VideoFormatDescription(Resolution(1920, 1080), 30, std::nullopt, std::nullopt));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->pixelFormat, platform::media::fourCC("420f"));
    // Several 1080p formats can run at 30 fps. Taking the one with the lowest maximum rate avoids
    // a high-speed format when nothing asks for it.
    EXPECT_EQ(maxFrameRate(*format), 30);
    EXPECT_TRUE(format->isVideoHDRSupported);
    // 60 fps needs the 1-60 format (at least, not exactly).
    format = getFormat(*device, VideoFormatDescription(Resolution(1920, 1080), 60, std::nullopt, std::nullopt));
    EXPECT_EQ(maxFrameRate(*format), 60);
    // 4032x3024 and 0x0 both mean the tallest format.
    for (auto r : {Resolution(4032, 3024), Resolution(0, 0), Resolution(2560, 1440)})
        EXPECT_EQ(getFormat(*device, VideoFormatDescription(r, 30, std::nullopt, std::nullopt))->dimensions,
                  (VideoDimensions{4032, 3024}));
    // Width and height are not interchangeable: a portrait size finds nothing, whereas 2560x1440
    // above still resolved to the tallest format.
    EXPECT_FALSE(getFormat(*device, VideoFormatDescription(Resolution(1080, 1920), 30, std::nullopt, std::nullopt)));
    // A colour space no 720p format has, with a fallback that drops it.
    using Mod = VideoFormatDescription::Modification;
    const VideoFormatDescription log720(Resolution(1280, 720), 30, ColorSpace::appleLog, std::nullopt);
    // The form with fallbacks returns the format together with the description that matched it.
    // The empty colour space in that description shows that the fallback was used and not the
    // original request.
    const auto found = getFormat(*device, log720, {{Mod::colorSpace(std::nullopt)}});
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->second.colorSpace);
    // 10-bit Apple Log at 4K: chroma 4:2:0.
    const VideoFormatDescription log4K(Resolution(3840, 2160), 30, ColorSpace::appleLog, ChromaSubsamplingType::s420);
    EXPECT_EQ(getFormat(*device, log4K)->pixelFormat, platform::media::fourCC("x420"));
    // The chroma subsampling is a hard requirement: the same request with 4:2:2 in place of 4:2:0
    // yields no format, not a near match.
    EXPECT_FALSE(getFormat(*device, log4K.applyingModifications({Mod::chromaSubsampling(ChromaSubsamplingType::s422)})));
}

// A phone whose two 1440p HDR formats differ only in stabilisation, the
// unstabilised one listed first: only the automatic-stabilisation preference
// tells them apart.
TEST(FormatSearch, PrefersAutomaticStabilisationOnTheSimulatedPhone)
{
    // The second and third formats inherit "standard" stabilisation from the defaults, while the
    // first overrides it with an empty list. Only the second has phase detection. Size, pixel
    // format, rate and HDR are equal, so the earlier preferences cannot separate them.
    const auto backend = simulated::SimulatedBackend::makeFromJson(R"({"phones": [{
        "model": "Test1,1", "name": "Test Phone",
        "formatSets": {"wide": {
            "defaults": {"iso": [34, 3264], "minExposure": [14, 1000000], "maxExposure": [1, 1],
                         "hdr": true, "stabilization": ["standard"]},
            "formats": [
                {"size": [1920, 1440], "pixelFormats": ["420f"], "rates": [[1, 30]], "stabilization": []},
                {"size": [1920, 1440], "pixelFormats": ["420f"], "rates": [[1, 30]], "autoFocus": "phaseDetection"},
                {"size": [1920, 1440], "pixelFormats": ["420f"], "rates": [[1, 30]]}
            ]}},
        "devices": [{"id": "wide", "name": "Back Camera", "type": "builtInWideAngleCamera", "position": "back",
                     "formats": "wide", "activeFormat": [1920, 1440, "420f", 30]}]}]})",
                                                                   "Test1,1");
    ASSERT_TRUE(backend) << backend.error();
    // The backend prefixes a device's id from the JSON with the model, so "wide" is looked up as
    // "Test1,1:wide".
    const auto device = (*backend)->device("Test1,1:wide");
    ASSERT_TRUE(device);
    const auto &formats = device->formats();
    // Asserted before the indexing below. The test also relies on the device listing its formats
    // in the order of the JSON.
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_FALSE(formats[0]->isVideoStabilizationModeSupported(VideoStabilizationMode::automatic));
    EXPECT_TRUE(formats[1]->isVideoStabilizationModeSupported(VideoStabilizationMode::automatic))
        << "a format with a stabilisation mode supports automatic too";
    EXPECT_TRUE(formats[1]->isVideoStabilizationModeSupported(VideoStabilizationMode::standard));

    // The fourth preference drops the unstabilised format; the fifth then keeps the
    // phase-detection one, though the plain stabilised format follows it.
    const auto chosen = getFormat(*device, VideoFormatDescription(Resolution(1920, 1440), 30, std::nullopt, std::nullopt));
    // Compares pointers: the search returns one of the device's own format objects, so
    // equal-looking formats are still told apart.
    EXPECT_EQ(chosen, formats[1]);
    // Leaves out the phase-detection format to isolate the stabilisation preference. The
    // unstabilised format is listed first and still loses, so list order did not decide.
    EXPECT_EQ(narrowByPreferences({formats[0], formats[2]}), std::vector<FormatPtr>{formats[2]});
}

TEST(FormatSearch, EveryStabilisingFormatOfThePhonesSupportsAutomatic)
{
    // Runs over every format of every phone the simulator knows, so a phone added to its data is
    // covered without touching this test.
    for (const auto &phone : simulated::SimulatedBackend::phones()) {
        const auto backend = simulated::SimulatedBackend::make(phone.model);
        for (const auto &device : backend->devices())
            for (const auto &format : device->formats()) {
                // Names the phone, the camera and the format in a failure; without it a mismatch
                // in the nested loops could not be located.
                SCOPED_TRACE(phone.model + " " + device->localizedName() + " " + format->description());
                EXPECT_EQ(format->isVideoStabilizationModeSupported(VideoStabilizationMode::automatic),
                          format->isVideoStabilizationModeSupported(VideoStabilizationMode::standard));
            }
    }
}

TEST_F(CameraTest, FormatUpdateReportsWhatChangedAndSkipsWhatMatches)
{
    ASSERT_FALSE(start());
    const VideoFormatDescription hd(Resolution(1920, 1080), 60, ColorSpace::P3_D65, std::nullopt);
    // The inner ASSERT leaves just the lambda, not the test; it records the failure and the test
    // carries on. The outer one checks that the queue ran the block at all.
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(hd, {})); }));
    settle();
    EXPECT_TRUE(recorder_->contains("frameRate 60"));
    EXPECT_TRUE(recorder_->contains("colorSpace 1"));
    // Delegate calls must arrive on the main thread, with two exceptions recognised by how their
    // text begins: photoCodec and orientation. rfind with position 0 is a starts-with test.
    for (const auto &call : recorder_->calls())
        EXPECT_TRUE(call.onMain || call.text.rfind("photoCodec", 0) == 0 || call.text.rfind("orientation", 0) == 0)
            << call.text;
    // Forgets the calls of the first update, so whatever is recorded from here on comes from the
    // second.
    recorder_->clear();
    // The description now differs from the one applied, because it names 4:2:0 explicitly, but the
    // active format already satisfies it. The skip must therefore compare with the device and not
    // with the previous request.
    const auto matched = hd.applyingModifications({VideoFormatDescription::Modification::chromaSubsampling(ChromaSubsamplingType::s420)});
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(matched, {})); }));
    settle();
    EXPECT_EQ(countLog("No device format update needed"), 1u);
    for (const auto &text : recorder_->texts())
        EXPECT_TRUE(text.rfind("frameRate", 0) != 0 && text.rfind("colorSpace", 0) != 0 &&
                    text.rfind("activeFormat", 0) != 0)
            << text;
}

TEST_F(CameraTest, FormatLockFailureIsPassedOn)
{
    ASSERT_FALSE(start());
    // Armed after start(), so that the single failing lock is spent on the update and not on
    // opening the camera.
    backend_->failNextLocks(camera_->device()->uniqueID(), 1);
    std::expected<std::optional<VideoFormatDescription>, Error> result;
    ASSERT_TRUE(queues::camera()->sync([&] {
        result = camera_->updateDeviceFormat(VideoFormatDescription(Resolution(1280, 720), 30, std::nullopt, std::nullopt), {});
    }));
    ASSERT_FALSE(result);
    const auto &error = std::get<CameraSettingsError>(result.error());
    EXPECT_EQ(error.kind(), CameraSettingsError::Kind::unableToLockDeviceForConfiguration);
    // The settings error wraps the device's own error, so the original cause remains available to
    // the caller.
    EXPECT_EQ(error.underlyingError()->code, CaptureError::Code::deviceLocked);
}

TEST_F(CameraTest, VideoOutputSettings)
{
    ASSERT_FALSE(start());
    struct Case {
        Size written, stored;
    };
    // An odd width moves to an even neighbour in either direction: 1921 becomes 1920, 1923 becomes
    // 1924. For 5000x2000 the width is brought down to 4032 and the height follows the ratio: 2000
    // * 4032 / 5000 = 1612.8, stored as 1612. A portrait size is kept as written.
    const Case cases[] = {
        {{1920, 1080}, {1920, 1080}}, {{1921, 1080}, {1920, 1080}}, {{1080, 1920}, {1080, 1920}},
        {{5000, 2000}, {4032, 1612}}, {{5001, 3750.75}, {5000, 3750.75}}, {{1923, 1080}, {1924, 1080}},
    };
    for (const auto &c : cases) {
        camera_->setCustomVideoOutputDimensions(c.written);
        EXPECT_EQ(camera_->customVideoOutputDimensions(), c.stored) << c.written.width << "x" << c.written.height;
    }
    // Empty is a valid setting that removes the custom size; it is not ignored like a missing
    // argument.
    camera_->setCustomVideoOutputDimensions(std::nullopt);
    EXPECT_FALSE(camera_->customVideoOutputDimensions());

    EXPECT_TRUE(camera_->isVideoResolutionSupported(Resolution(4032, 3024)));
    EXPECT_FALSE(camera_->isVideoResolutionSupported(Resolution(1080, 1920)));
    // Asks about the device's formats as a whole, not the active one: some 1080p format reaches
    // 240 fps, but no 4K format reaches 120.
    EXPECT_TRUE(camera_->isVideoResolutionAndFrameRateSupported(Resolution(1920, 1080), 240));
    EXPECT_FALSE(camera_->isVideoResolutionAndFrameRateSupported(Resolution(3840, 2160), 120));
    for (const auto &format : camera_->formatsThatSupportResolution(Resolution(1920, 1080), *camera_->device()))
        EXPECT_EQ(format->pixelFormat, platform::media::fourCC("420f"));

    std::optional<CameraSettingsError> codecError;
    camera_->setVideoCodec(VideoCodecType{"xxxx"}, [&](auto e) { codecError = e; });
    // Checked without waiting, so the completion has to run before setVideoCodec() returns. A
    // refused codec also leaves the previous one in place, as the check of videoCodec() shows.
    ASSERT_TRUE(codecError);
    EXPECT_EQ(codecError->kind(), CameraSettingsError::Kind::unsupportedVideoCodec);
    EXPECT_EQ(camera_->videoCodec(), VideoCodecType::h264());
    camera_->setVideoCodec(VideoCodecType::hevc(), [&](auto e) { codecError = e; });
    // codecError still held the earlier failure, so finding it empty proves that the second
    // completion ran and reported success.
    EXPECT_FALSE(codecError);
    EXPECT_EQ(camera_->videoCodec(), VideoCodecType::hevc());

    EXPECT_FALSE(camera_->setColorSpace(ColorSpace::appleLog)) << "the photo format has no Apple Log";
    const auto active = camera_->device()->activeColorSpace();
    recorder_->clear();
    // Setting the colour space that is already active succeeds and is still reported. This differs
    // from the format update, which stays silent when nothing changes.
    EXPECT_TRUE(camera_->setColorSpace(active));
    MainQueue::drain();
    EXPECT_TRUE(recorder_->contains(fmt::format("colorSpace {}", int(active))));
}

TEST_F(CameraTest, IsoBeyondTheRangeClampsAndKeepsTheDuration)
{
    ASSERT_FALSE(start());
    const auto device = camera_->device();
    // Taken before the change, while exposure is still automatic. Setting the ISO switches to
    // custom exposure, which must carry this duration over and not pick one of its own.
    const auto duration = device->exposureDuration();
    const auto limits = *camera_->isoLimits();
    // A value outside the range is not an error: 10000 is applied as the upper limit and, further
    // down, 1 as the lower.
    EXPECT_FALSE(run([&](Completion c) { camera_->setISO(10000, c); }));
    EXPECT_EQ(device->iso(), limits.max);
    EXPECT_EQ(device->exposureDuration(), duration);
    EXPECT_EQ(device->exposureMode(), ExposureMode::custom);
    EXPECT_EQ(camera_->currentCustomExposureDuration(), duration);
    // Custom exposure also forces the photo quality prioritisation to speed. The override has to
    // disappear again with the mode, which the last two checks of this test confirm.
    EXPECT_EQ(camera_->photoConfiguration().overridePhotoQualityPrioritization, QualityPrioritization::speed);
    EXPECT_FALSE(run([&](Completion c) { camera_->setISO(1, c); }));
    EXPECT_EQ(device->iso(), limits.min);

    // Leaving custom exposure clears both the remembered duration and the photo override; either
    // one left behind would affect later captures.
    camera_->setCustomExposureMode(false);
    EXPECT_FALSE(camera_->currentCustomExposureDuration());
    EXPECT_FALSE(camera_->photoConfiguration().overridePhotoQualityPrioritization);
}

// A user's control change: the device takes it before the call returns when the camera
// queue is idle (its block ran on the caller, as the queue's), and it waits its turn
// behind a block of the queue.
TEST_F(CameraTest, ControlChangesReachTheDeviceAtOnceWhenTheQueueIsIdle)
{
    ASSERT_FALSE(start());
    // Each control set to one of two values (0 and 1) and read back from the device.
    struct ControlCase {
        const char *name;
        std::function<void(Camera &, int, Completion)> set;
        std::function<bool(Camera &, int)> applied;
    };
    const std::vector<ControlCase> cases = {
        {"iso",
         [](Camera &c, int v, Completion done) { c.setISO(v ? c.isoLimits()->min : c.isoLimits()->max, std::move(done)); },
         [](Camera &c, int v) { return c.iso() == (v ? c.isoLimits()->min : c.isoLimits()->max); }},
        {"shutterSpeed",
         [](Camera &c, int v, Completion done) { c.setShutterSpeed(Time::make(1, v ? 500 : 250), std::move(done)); },
         [](Camera &c, int v) { return c.shutterSpeed() == Time::make(1, v ? 500 : 250); }},
        {"exposureBias", [](Camera &c, int v, Completion done) { c.setExposure(v ? -2.0f : 2.0f, std::move(done)); },
         [](Camera &c, int v) { return c.exposureBias() == (v ? -2.0f : 2.0f); }},
        {"lensPosition", [](Camera &c, int v, Completion done) { c.setFocus(v ? 0.75f : 0.25f, std::move(done)); },
         [](Camera &c, int v) { return c.lensPosition() == (v ? 0.75f : 0.25f) && c.focusMode() == FocusMode::locked; }},
        {"temperature", [](Camera &c, int v, Completion done) { c.setTemperature(v ? 6000 : 4000, std::move(done)); },
         [](Camera &c, int v) {
             // The temperature is turned into white balance gains and back, so it is compared with
             // a tolerance of 10 instead of exactly.
             return c.whiteBalanceMode() == WhiteBalanceMode::locked && std::abs(c.temperature() - (v ? 6000 : 4000)) < 10;
         }},
    };
    for (const auto &control : cases) {
        SCOPED_TRACE(control.name);
        // If the device already had value 0, the check after the call would pass without the
        // control doing anything.
        ASSERT_FALSE(control.applied(*camera_, 0));
        // Idle queue: applied on this thread, inside the camera queue's turn.
        std::optional<bool> onCameraQueue;
        std::thread::id completedOn;
        // With the queue idle the block runs on the calling thread but in the queue's turn. Both
        // facts are checked together: isOnCameraQueue() is true inside the completion, and the
        // thread is still this one.
        camera_->applyControlChange([&] {
            control.set(*camera_, 0, [&](std::optional<Error> error) {
                EXPECT_FALSE(error) << description(*error);
                onCameraQueue = queues::isOnCameraQueue();
                completedOn = std::this_thread::get_id();
            });
        });
        EXPECT_TRUE(control.applied(*camera_, 0)) << "not on the device when the call returned";
        EXPECT_EQ(onCameraQueue, true);
        EXPECT_EQ(completedOn, std::this_thread::get_id());

        // A block of the queue runs: the change waits for it, then runs on the queue.
        std::latch started(1), release(1);
        queues::camera()->async([&] {
            started.count_down();
            release.wait();
        });
        // Without this wait the queue might not have picked up the block yet and could look idle,
        // and the change would be applied at once.
        started.wait();
        std::atomic<bool> completed{false};
        camera_->applyControlChange([&] { control.set(*camera_, 1, [&](std::optional<Error>) { completed = true; }); });
        EXPECT_FALSE(completed);
        // Value 0 from the first half is still in place, so the change neither overtook the block
        // nor was lost; value 1 shows up after the release.
        EXPECT_TRUE(control.applied(*camera_, 0)) << "ran past the queue's block";
        release.count_down();
        // Also keeps the locals alive long enough: the queued blocks refer to the latches and to
        // completed, which end with this iteration.
        settle();
        EXPECT_TRUE(completed);
        EXPECT_TRUE(control.applied(*camera_, 1));
    }
    // Outside a control change a setter goes through the queue's thread as before.
    std::thread::id completedOn;
    ASSERT_FALSE(run([&](Completion c) {
        // c is captured by value because the setter returns before its completion runs, while
        // completedOn outlives run(), which waits for c.
        camera_->setISO(*camera_->iso() + 1, [&, c](std::optional<Error> error) {
            completedOn = std::this_thread::get_id();
            c(error);
        });
    }));
    EXPECT_NE(completedOn, std::this_thread::get_id());
}

TEST_F(CameraTest, ShutterSpeedsAreClampedToTheFormat)
{
    ASSERT_FALSE(start());
    const auto limit = *camera_->shutterSpeedLimits();  // 14/1000000 s ... 1/1 s
    // 1000000 / 14 is 71428.57, and a larger N means a shorter time. N is therefore rounded down
    // to 71428, which gives a duration just above the minimum; rounding to 71429 would fall below
    // it.
    EXPECT_EQ(limit.min, Time::make(1, 71428)) << "1/71429 s would be shorter than the format allows";
    EXPECT_EQ(limit.max, Time::make(1, 1)) << "already in 1/N form";
    EXPECT_EQ(camera_->clampedShutterSpeed(Time::make(1, 100000)), limit.min);
    EXPECT_EQ(camera_->clampedShutterSpeed(Time::make(1, 1)), limit.max);
    EXPECT_EQ(camera_->clampedShutterSpeed(Time::make(1, 250)), Time::make(1, 250));
    // A duration not written as 1/N is read as the nearest 1/N first.
    EXPECT_EQ(camera_->clampedShutterSpeed(Time::make(16666667, 1000000000)), Time::make(1, 60));
    // A zero or invalid time gives an empty result and not the nearest limit, so callers must
    // check before using it.
    EXPECT_FALSE(camera_->clampedShutterSpeed(Time::make(0, 60)));
    EXPECT_FALSE(camera_->clampedShutterSpeed(Time::invalid()));

    // Sets both halves of the exposure in one step. The next call changes the duration alone and
    // must leave the ISO of 400 as it is.
    EXPECT_FALSE(run([&](Completion c) { camera_->setISOAndShutterSpeed(400, Time::make(1, 250), c); }));
    EXPECT_EQ(camera_->device()->exposureDuration(), Time::make(1, 250));
    EXPECT_EQ(camera_->device()->iso(), 400);
    EXPECT_EQ(camera_->shutterSpeed(), Time::make(1, 250));
    EXPECT_FALSE(run([&](Completion c) { camera_->setShutterSpeed(Time::make(1, 60), c); }));
    EXPECT_EQ(camera_->shutterSpeed(), Time::make(1, 60)) << "shown as 1/60, not 1/59";
    EXPECT_EQ(camera_->device()->iso(), 400) << "the ISO is kept";
    EXPECT_EQ(camera_->currentCustomExposureDuration(), Time::make(1, 60));

    // The fastest speed is stored as the device runs it: inside the format.
    EXPECT_FALSE(run([&](Completion c) { camera_->setShutterSpeed(Time::make(1, 100000), c); }));
    const auto format = camera_->device()->activeFormat();
    // Compares with the clamped limit and not with the requested 1/100000 s. The camera's
    // remembered duration must equal what the device runs, otherwise restoring it later would ask
    // for something else.
    EXPECT_EQ(camera_->device()->exposureDuration(), limit.min);
    EXPECT_EQ(camera_->currentCustomExposureDuration(), camera_->device()->exposureDuration());
    // compare() is not negative when the first time is at least as long as the second, so the
    // stored speed is not shorter than the format's minimum.
    EXPECT_GE(compare(camera_->device()->exposureDuration(), format->minExposureDuration), 0);
}

TEST_F(CameraTest, ExposureBiasAndPoint)
{
    ASSERT_FALSE(start());
    EXPECT_FALSE(run([&](Completion c) { camera_->setExposure(5.0f, c); }));
    EXPECT_EQ(camera_->exposureBias(), 5);
    // The bias is clamped like the ISO: 5 passes unchanged, 50 ends at 8, and no error is
    // reported.
    EXPECT_FALSE(run([&](Completion c) { camera_->setExposure(50.0f, c); }));
    EXPECT_EQ(camera_->exposureBias(), 8);
    // The reset takes no completion, so settle() is what waits for it. It also returns the
    // exposure mode to continuous, not just the bias to 0.
    camera_->resetExposureBias();
    settle();
    EXPECT_EQ(camera_->exposureBias(), 0);
    EXPECT_EQ(camera_->exposureMode(), ExposureMode::continuousAutoExposure);
    // An overload with a point and a mode. The point is read back exactly, since 0.25 and 0.75
    // have exact binary values.
    EXPECT_FALSE(run([&](Completion c) { camera_->setExposure(Point{0.25, 0.75}, ExposureMode::autoExpose, c); }));
    EXPECT_EQ(camera_->exposurePoint(), (Point{0.25, 0.75}));
}

TEST_F(CameraTest, FailureTextsOfTheControls)
{
    // A phone whose camera has no custom exposure and no flash.
    const char *json = R"({"phones":[{"model":"test","name":"Test",
        "formatSets":{"s":{"defaults":{"iso":[50,800],"minExposure":[1,8000],"maxExposure":[1,4]},
                     "formats":[{"size":[1280,720],"pixelFormats":["420v"],"rates":[[1,30]]}]}},
        "devices":[{"id":"cam","name":"Cam","type":"builtInWideAngleCamera","position":"back","formats":"s",
                    "activeFormat":[1280,720,"420v",30],"customExposure":false,"lockingFocus":false}]}]})";
    // The JSON switches off customExposure and lockingFocus; each makes a different group of
    // controls fail. The backend must be set before start(), which opens the "cam" device.
    backend_ = *simulated::SimulatedBackend::makeFromJson(json, "test");
    setBackend(backend_);
    ASSERT_FALSE(start());
    // call receives the completion from run(), so rows with different setters can share one loop.
    struct Case {
        const char *name;
        std::function<void(Completion)> call;
        const char *text;
    };
    // The texts are compared in full because callers see them. The same missing feature reads
    // differently by route: the ISO and shutter setters name AVCaptureExposureMode.custom, the
    // mode setter says "(Custom) = false". In the "nan" row the device has no custom exposure
    // either, so the check for a finite number comes first.
    const Case cases[] = {
        {"iso", [&](Completion c) { camera_->setISO(100, c); },
         "AVCaptureDevice failed while performing configuration: "
         "AVCaptureDevice.isExposureModeSupported(AVCaptureExposureMode.custom) is false"},
        {"shutter", [&](Completion c) { camera_->setShutterSpeed(Time::make(1, 100), c); },
         "AVCaptureDevice failed while performing configuration: "
         "AVCaptureDevice.isExposureModeSupported(AVCaptureExposureMode.custom) is false"},
        {"exposure mode", [&](Completion c) { camera_->setExposureMode(ExposureMode::custom, c); },
         "AVCaptureDevice failed while performing configuration: AVCaptureDevice.isExposureModeSupported(Custom) = false"},
        {"torch", [&](Completion c) { camera_->setTorchMode(TorchMode::on, c); },
         "AVCaptureDevice failed while performing configuration: Unsupported torch mode: on"},
        {"lens", [&](Completion c) { camera_->setFocus(0.5f, c); },
         "AVCaptureDevice failed while performing configuration: "
         "AVCaptureDevice.isLockingFocusWithCustomLensPositionSupported is false"},
        {"nan", [&](Completion c) { camera_->setISO(kNaN, c); },
         "AVCaptureDevice failed while performing configuration: Value is not a finite number"},
        {"infinite bias", [&](Completion c) { camera_->setExposure(std::numeric_limits<float>::infinity(), c); },
         "AVCaptureDevice failed while performing configuration: Value is not a finite number"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(run(c.call)), c.text) << c.name;
}

TEST_F(CameraTest, NonFiniteValuesNeverReachTheDevice)
{
    ASSERT_FALSE(start());
    // A copy of the whole state before the calls, to be compared field by field afterwards.
    const auto before = camera_->device()->state();
    bool synchronous = false;
    // The flag is read without waiting for a queue, so the refusal has to happen before
    // setTemperature() returns.
    camera_->setTemperature(kNaN, [&](std::optional<Error> e) { synchronous = e.has_value(); });
    EXPECT_TRUE(synchronous) << "refused on the caller's thread";
    // Covers both overloads of setFocus, a point with one bad coordinate, a bad ISO beside a valid
    // shutter speed, and the two zoom calls. One non-finite part is enough to refuse the whole
    // request.
    for (auto call : std::vector<std::function<void(Completion)>>{
             [&](Completion c) { camera_->setFocus(kNaN, c); },
             [&](Completion c) { camera_->setFocus(Point{kNaN, 0}, FocusMode::autoFocus, c); },
             [&](Completion c) { camera_->setExposure(Point{0, -std::numeric_limits<double>::infinity()}, ExposureMode::autoExpose, c); },
             [&](Completion c) { camera_->setISOAndShutterSpeed(kNaN, Time::make(1, 100), c); },
             [&](Completion c) { camera_->setZoomFactor(kNaN, c); },
             [&](Completion c) { camera_->setZoomRamp(std::numeric_limits<double>::infinity(), c); }})
        EXPECT_TRUE(run(call));
    const auto after = camera_->device()->state();
    // An error alone would not prove that the device was spared, so the values these setters could
    // have altered are compared as well.
    EXPECT_EQ(after.lensPosition, before.lensPosition);
    EXPECT_EQ(after.iso, before.iso);
    EXPECT_EQ(after.videoZoomFactor, before.videoZoomFactor);
    EXPECT_EQ(after.whiteBalanceGains, before.whiteBalanceGains);
}

TEST_F(CameraTest, WhiteBalanceFocusAndTorch)
{
    ASSERT_FALSE(start());
    EXPECT_FALSE(run([&](Completion c) { camera_->setTemperature(5000, c); }));
    EXPECT_EQ(camera_->whiteBalanceMode(), WhiteBalanceMode::locked);
    // The device stores gains and not a temperature; reading it back converts them, hence the
    // tolerance.
    EXPECT_NEAR(camera_->temperature(), 5000, 10);
    const auto gains = camera_->device()->deviceWhiteBalanceGains();
    // The smallest of the three channels is checked: after the conversion none may be below 1.0.
    EXPECT_GE(std::min({gains.redGain, gains.greenGain, gains.blueGain}), 1.0f);
    // The reset hands white balance back to the automatic mode; it does not lock it at a default
    // temperature.
    EXPECT_FALSE(run([&](Completion c) { camera_->resetTemperature(c); }));
    EXPECT_EQ(camera_->whiteBalanceMode(), WhiteBalanceMode::continuousAutoWhiteBalance);

    // Lens positions are clamped to 0...1: 1.7 becomes 1 and -0.2 becomes 0. Both count as success
    // and leave the focus locked.
    EXPECT_FALSE(run([&](Completion c) { camera_->setFocus(1.7f, c); }));
    EXPECT_EQ(camera_->lensPosition(), 1.0f);
    EXPECT_FALSE(run([&](Completion c) { camera_->setFocus(-0.2f, c); }));
    EXPECT_EQ(camera_->lensPosition(), 0.0f);
    EXPECT_EQ(camera_->focusMode(), FocusMode::locked);

    EXPECT_FALSE(run([&](Completion c) { camera_->setTorchMode(TorchMode::on, c); }));
    EXPECT_EQ(camera_->torchMode(), TorchMode::on);
    // Has no completion, and the mode is read back at once, so the setter stores it before
    // returning.
    camera_->setFlashMode(FlashMode::on);
    EXPECT_EQ(camera_->flashMode(), FlashMode::on);
}

TEST_F(CameraTest, FrontCameraHasNoTorchOrFlash)
{
    ASSERT_FALSE(start(DeviceType::builtInWideAngleCamera, DevicePosition::front));
    EXPECT_FALSE(camera_->deviceHasTorch());
    // The two controls treat a missing lamp differently: the torch setter reports an error, while
    // the flash setter below silently keeps the mode off.
    EXPECT_EQ(text(run([&](Completion c) { camera_->setTorchMode(TorchMode::on, c); })),
              "AVCaptureDevice failed while performing configuration: Unsupported torch mode: on");
    camera_->setFlashMode(FlashMode::automatic);
    EXPECT_EQ(camera_->flashMode(), FlashMode::off) << "ignored without a flash";
}

TEST_F(CameraTest, FrameRateAndZoom)
{
    ASSERT_FALSE(start());
    const VideoFormatDescription hd(Resolution(1920, 1080), 60, std::nullopt, std::nullopt);
    // Selects the 1080p format that runs at 1 to 60 fps; the refusal of 240 below depends on it.
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(hd, {})); }));
    recorder_->clear();
    // The device does have a 1080p format for 240 fps, but setFrameRate() stays within the active
    // format and does not look for another.
    EXPECT_FALSE(camera_->setFrameRate(240));
    EXPECT_TRUE(camera_->setFrameRate(30));
    EXPECT_EQ(camera_->frameRate(), 30);
    // Asserted because back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(recorder_->calls().empty());
    EXPECT_EQ(recorder_->calls().back().text, "frameRate 30");
    EXPECT_TRUE(recorder_->calls().back().onMain) << "the caller's thread, which is the main thread here";
    EXPECT_EQ(camera_->supportedVideoFrameRateRangeWithCurrentDeviceFormat(), (Camera::Range<std::int32_t>{1, 60}));

    // The clamped factor is returned at once, before the device has moved: 0.5 gives 1 and 25
    // gives 10. The empty argument stands for no completion.
    EXPECT_EQ(camera_->setZoomFactor(0.5, {}), 1);
    EXPECT_EQ(camera_->setZoomFactor(25, {}), 10) << "at most 10";
    settle();
    EXPECT_EQ(camera_->zoomFactor(), 10);
    // Returns the target of the ramp and not the current factor. The device is still moving from
    // 10 towards 3 until the simulated clock is advanced.
    EXPECT_EQ(camera_->setZoomRamp(3, {}), 3);
    settle();
    EXPECT_TRUE(camera_->device()->isRampingVideoZoom());
    // The simulated clock moves the ramp, so four seconds pass without a real wait. The settle()
    // that follows lets the work this triggers finish.
    clock_->advance(std::chrono::seconds(4));
    settle();
    EXPECT_EQ(camera_->zoomFactor(), 3);
}

TEST_F(CameraTest, StabilisationOrientationAndMirroring)
{
    ASSERT_FALSE(start());
    const VideoFormatDescription hd(Resolution(1920, 1080), 30, std::nullopt, std::nullopt);
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(hd, {})); }));
    // Starts out with an error on purpose: finding it empty later proves that the completion ran
    // and reported success.
    std::optional<CameraSettingsError> error{CameraSettingsError::captureSessionIsNil()};
    camera_->setVideoStabilization(VideoStabilizationMode::cinematic, [&](auto e) { error = e; });
    settle();
    EXPECT_FALSE(error);
    EXPECT_EQ(camera_->videoStabilization(), VideoStabilizationMode::cinematic);
    EXPECT_TRUE(camera_->isVideoStabilizationModeSupported(VideoStabilizationMode::cinematic));
    // Support belongs to a format and not to the device: the active 1080p format offers cinematic,
    // the 4032x3024 one does not.
    EXPECT_FALSE(camera_->isVideoStabilizationModeSupported(VideoStabilizationMode::cinematic,
                                                           VideoFormatDescription(Resolution(4032, 3024), 30, std::nullopt, std::nullopt)));

    recorder_->clear();
    camera_->setVideoOrientation(VideoOrientation::landscapeLeft);
    // Read without settling, so this delegate call is made before the setter returns.
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{"orientation 4"});
    camera_->setVideoOrientation(VideoOrientation::landscapeLeft);
    EXPECT_EQ(recorder_->texts().size(), 1u) << "no change, no call";
    // Landscape is swapped on the way to the connection: landscapeLeft on the camera becomes
    // landscapeRight there.
    EXPECT_EQ(camera_->videoDataOutput()->connection(MediaType::video)->videoOrientation(), VideoOrientation::landscapeRight);

    // The camera must be stopped and its queue settled before it is started again with another
    // device.
    camera_->stop();
    settle();
    ASSERT_FALSE(start(DeviceType::builtInWideAngleCamera, DevicePosition::front));
    // The video connection of the front camera is mirrored regardless of the setting. What the
    // setting moves is the photo connection, from unmirrored to mirrored, and the capture
    // delegate's flag, which goes the opposite way, from true to false.
    EXPECT_TRUE(camera_->videoDataOutput()->connection(MediaType::video)->isVideoMirrored());
    EXPECT_FALSE(camera_->photoOutput()->connection(MediaType::video)->isVideoMirrored());
    EXPECT_TRUE(camera_->videoCapture()->captureDelegate()->shouldMirror());
    camera_->setMirrorFrontCamera(true);
    EXPECT_TRUE(camera_->photoOutput()->connection(MediaType::video)->isVideoMirrored());
    EXPECT_FALSE(camera_->videoCapture()->captureDelegate()->shouldMirror());

    EXPECT_TRUE(camera_->videoStabilizationWorks(*camera_->device())) << "this phone is no iPhone 8 Plus";
}

TEST_F(CameraTest, SettersWithoutADeviceReportIt)
{
    // This test never calls start(), so there is no device. A setter reports that as an error,
    // while the getters below answer with neutral values: 0 for the temperature and 1 for the
    // zoom.
    EXPECT_EQ(text(run([&](Completion c) { camera_->setISO(100, c); })),
              "AVCaptureDevice failed while performing configuration: AVCaptureDevice is nil");
    EXPECT_EQ(camera_->temperature(), 0);
    EXPECT_EQ(camera_->zoomFactor(), 1);
    EXPECT_EQ(camera_->maxAvailableZoom(), 1);
    EXPECT_FALSE(camera_->setFrameRate(30));
    EXPECT_FALSE(camera_->isVideoStabilizationModeSupported(VideoStabilizationMode::standard));
    // With no stabilisation mode requested there is nothing to apply, so even a missing device
    // counts as success.
    EXPECT_TRUE(camera_->updateVideoStabilization()) << "nothing requested";
}

TEST_F(CameraTest, StabilisationVetoOnTheDualCameraOfOneModel)
{
    ASSERT_FALSE(start(DeviceType::builtInDualCamera, DevicePosition::back));
    const VideoFormatDescription uhd(Resolution(3840, 2160), 30, std::nullopt, std::nullopt);
    const VideoFormatDescription hd(Resolution(1920, 1080), 30, std::nullopt, std::nullopt);
    // Kept so that both cameras can be asked about independently; videoStabilizationWorks() takes
    // the device as an argument.
    auto dual = camera_->device();
    auto wide = captureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::back);
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(uhd, {})); }));
    EXPECT_TRUE(camera_->videoStabilizationWorks(*dual)) << "any other model";

    ::setenv("VANTOR_DEVICE_MODEL", "iPhone10,2", 1);  // "iPhone 8 Plus"
    // The camera was started before the model changed, so the model is looked up at each call and
    // not remembered. The veto needs three things together: this model, the dual camera and the 4K
    // format. The checks around this one remove one of them at a time.
    EXPECT_FALSE(camera_->videoStabilizationWorks(*dual));
    EXPECT_TRUE(camera_->videoStabilizationWorks(*wide)) << "only the dual camera";
    std::optional<CameraSettingsError> error;
    camera_->setVideoStabilization(VideoStabilizationMode::cinematic, [&](auto e) { error = e; });
    settle();
    // A veto is not a failure: the completion reports no error and the mode simply stays off, so
    // callers have to read videoStabilization() to learn the outcome.
    EXPECT_FALSE(error);
    EXPECT_EQ(camera_->videoStabilization(), VideoStabilizationMode::off) << "vetoed";
    // Changes nothing but the format, from 4K to 1080p, while the model and the device stay the
    // same. The veto is therefore lifted by the resolution alone.
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(hd, {})); }));
    EXPECT_TRUE(camera_->videoStabilizationWorks(*dual)) << "at 1080p it works";
    ::unsetenv("VANTOR_DEVICE_MODEL");
}
