/*
 * Runs the camera model against a simulated capture backend and checks three things: the answer
 * handed to the caller, the state the camera ends in, and the calls recorded by the delegate.
 * Tests that need a running session first configure one, wait for its answer and call settle()
 * before they read anything. Where only later events matter, the recorded calls are cleared or the
 * operation count is noted first, so that the checks cover just the step under test. The
 * colour-space test makes its own model, because it only computes format descriptions and needs no
 * session.
 */
#include "CameraModelFixture.h"

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>

#include <algorithm>

namespace app_test {
namespace {

using platform::capture::ColorSpace;
using platform::capture::VideoCodecType;
using CS = camera::ChromaSubsamplingType;

TEST_F(CameraModelTest, PhotoConfigurationStartsTheSessionAndReportsTheDevice)
{
    Answer a;
    model_->applyPhotoModeDevice({}, camera::PhotoCodec::jpeg(), answer(a));
    // Loading has to show as soon as the call returns, before the answer has been waited for.
    EXPECT_TRUE(model_->isLoading());
    ASSERT_TRUE(waitFor(a.done));
    settle();
    // The streamed text is evaluated only when the expectation fails, which is when an error is
    // present, so the dereference never meets an empty error. The same pattern is used throughout
    // these tests.
    EXPECT_FALSE(a.error) << description(*a.error);
    EXPECT_FALSE(model_->isLoading());
    EXPECT_EQ(model_->camera()->status(), camera::Camera::Status::running);
    const auto calls = delegate_->calls();
    // Gives the index of the first call with this text, or calls.size() when there is none.
    auto at = [&](const std::string &text) { return std::find(calls.begin(), calls.end(), text) - calls.begin(); };
    // The finished configuration reports, after the end of loading, the device and
    // then its capabilities, in one go. (The camera's own device notifications may
    // report the device and what it allows too, before or after: they read the camera's
    // device on the main thread whenever the camera queue has set it.)
    const auto finished = at("loadingFinished");
    // A missing call gives calls.size(), so this proves loading did finish. The order check after
    // it also proves that "loadingStarted" was recorded, since a missing one would have an index
    // above finished.
    ASSERT_LT(finished, std::ptrdiff_t(calls.size())) << ::testing::PrintToString(calls);
    EXPECT_LT(at("loadingStarted"), finished);
    // The two-argument predicate sees neighbouring calls, so only a device report followed
    // directly by the capability report matches. The search begins at "loadingFinished" because an
    // earlier pair may come from the camera's own notifications.
    const auto reported = std::adjacent_find(calls.begin() + finished, calls.end(), [](const auto &a, const auto &b) {
        return a == "device builtInWideAngleCamera back" && b == "exposureManual true";
    });
    EXPECT_NE(reported, calls.end()) << "no device and capabilities after loading: " << ::testing::PrintToString(calls);
    EXPECT_EQ(delegate_->count("loadingStarted"), 1);
    EXPECT_EQ(delegate_->count("loadingFinished"), 1);
}

TEST_F(CameraModelTest, ConfigurationsAskedWhileLoadingWaitAndOnlyTheLatestRuns)
{
    // Full HD starts at once, 4K waits, and 720p then takes the place of 4K while Full HD is still
    // loading. The first and the last are therefore answered without error and 4K is answered with
    // busy. A request that is overtaken still gets its answer, so no caller is left waiting.
    Answer first, overtaken, latest;
    model_->configureForVideoMode({}, videoFormat(1920, 1080), answer(first));
    model_->configureForVideoMode({}, videoFormat(3840, 2160), answer(overtaken));
    model_->configureForVideoMode({}, videoFormat(1280, 720), answer(latest));
    // Nothing is answered as done while the camera is still loading.
    MainQueue::drain();
    EXPECT_FALSE(latest.done);
    ASSERT_TRUE(waitFor(latest.done));
    settle();
    ASSERT_TRUE(first.done);
    EXPECT_FALSE(first.error);
    ASSERT_TRUE(overtaken.done);
    EXPECT_TRUE(isCameraModelError(overtaken.error, CameraModelError::busy));
    EXPECT_FALSE(latest.error) << description(*latest.error);
    EXPECT_EQ(model_->camera()->videoResolution(), camera::Resolution(1280, 720));
    // The two configurations that ran share one loading period, so the delegate sees a single
    // start and a single finish.
    EXPECT_EQ(delegate_->count("loadingStarted"), 1);
    EXPECT_EQ(delegate_->count("loadingFinished"), 1);
    EXPECT_FALSE(model_->isLoading());
}

TEST_F(CameraModelTest, RefusedHEVCEndsInH264AndSaysSo)
{
    // The session starts with the default format while HEVC is still accepted. The refusal below
    // then hits a change of a running session, and clearing the delegate keeps the start out of
    // the counts.
    Answer started;
    model_->configureForVideoMode({}, videoFormat(), answer(started));
    ASSERT_TRUE(waitFor(started.done));
    settle();
    delegate_->clear();
    operations_->refuseHEVC = true;

    auto format = videoFormat(1280, 720);
    format.videoCodec = VideoCodecType::hevc();
    Answer a;
    model_->configureForVideoMode({}, format, answer(a));
    ASSERT_TRUE(waitFor(a.done));
    settle();
    // The fallback counts as success: the caller gets no error and the requested 720p is kept. The
    // codec change is visible only in the camera's codec, the delegate's report and the log line.
    EXPECT_FALSE(a.error) << description(*a.error);
    EXPECT_EQ(model_->camera()->videoCodec(), VideoCodecType::h264());
    EXPECT_EQ(model_->camera()->videoResolution(), camera::Resolution(1280, 720));
    EXPECT_EQ(delegate_->count("videoCodec H.264"), 1);
    EXPECT_EQ(delegate_->count("loadingStarted"), 1);
    EXPECT_EQ(delegate_->count("loadingFinished"), 1);
    const auto lines = cameraLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Video codec HEVC refused, recording with H.264"), lines.end());
}

TEST_F(CameraModelTest, AMissingDeviceAnswersFailedToFindTheDeviceAndChangesNothing)
{
    Answer started;
    model_->configureForVideoMode({}, videoFormat(), answer(started));
    ASSERT_TRUE(waitFor(started.done));
    settle();
    // The operation count and the resolution are noted after the session has settled, so any later
    // difference comes from the failing requests.
    const int callsBefore = operations_->calls;
    const auto resolutionBefore = model_->camera()->videoResolution();
    delegate_->clear();

    struct Case {
        const char *name;
        std::function<void(ConfigurationContinuation)> run;
    };
    // The running session uses the wide-angle camera, so a lookup that quietly fell back to the
    // current device would show up as a missing error.
    const DeviceRequest missing{DeviceType::builtInTelephotoCamera, DevicePosition::front, {}, {}};
    // Three public entry points make the same request, since each has to handle the failed lookup
    // by itself.
    const std::vector<Case> cases = {
        {"video format", [&](auto then) { model_->configureForVideoMode(missing, videoFormat(1280, 720), then); }},
        {"photo codec", [&](auto then) { model_->applyPhotoModeDevice(missing, camera::PhotoCodec::jpeg(), then); }},
        {"sensor switch",
         [&](auto then) {
             model_->applyCaptureDevice(missing.type, missing.position, videoFormat(1280, 720).format,
                                        VideoStabilizationMode::off, std::nullopt, std::nullopt, then);
         }},
    };
    // The delegate isn't cleared between the cases, so the totals checked after the loop are three
    // starts and three finishes, one pair for each case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Answer a;
        c.run(answer(a));
        ASSERT_TRUE(waitFor(a.done));
        settle();
        EXPECT_TRUE(isCameraModelError(a.error, CameraModelError::failedToFindTheDevice));
        EXPECT_FALSE(model_->isLoading());
    }
    // An unchanged count means that the lookup failed before any session operation was made. A
    // failure later on could leave the session half configured.
    EXPECT_EQ(operations_->calls, callsBefore) << "the session was not touched";
    EXPECT_EQ(model_->camera()->device()->deviceType(), DeviceType::builtInWideAngleCamera);
    EXPECT_EQ(model_->camera()->videoResolution(), resolutionBefore);
    EXPECT_EQ(delegate_->count("loadingStarted"), 3);
    EXPECT_EQ(delegate_->count("loadingFinished"), 3);
}

// A configuration of the running session on the same camera re-applies the photo
// codec with the rest, in either flavour, and so does a sensor switch; the camera
// reports the codec it now takes.
TEST_F(CameraModelTest, ReapplyingAConfigurationAppliesAndReportsThePhotoCodec)
{
    // Each case brings the session up in JPEG with start and then asks for TIFF with reapply,
    // through a different entry point.
    struct Case {
        const char *name;
        std::function<void(ConfigurationContinuation)> start, reapply;
    };
    const auto tiff = camera::PhotoCodec::tiff();
    const auto jpeg = camera::PhotoCodec::jpeg();
    // Builds the start step in either flavour: true gives the photo codec call, false a full video
    // format that carries the codec. The inner lambda copies photoShape and jpeg because it is
    // stored in the table and runs after this call has returned, when a reference to the parameter
    // would dangle.
    const auto inJPEG = [&](bool photoShape) {
        return [this, photoShape, jpeg](ConfigurationContinuation then) {
            if (photoShape)
                return model_->applyPhotoModeDevice({}, jpeg, then);
            auto format = videoFormat();
            format.photoCodec = jpeg;
            model_->configureForPhotoMode({}, format, then);
        };
    };
    const std::vector<Case> cases = {
        {"photo codec", inJPEG(true), [&](auto then) { model_->applyPhotoModeDevice({}, tiff, then); }},
        {"video format", inJPEG(false),
         [&](auto then) {
             auto format = videoFormat();
             format.photoCodec = tiff;
             model_->configureForPhotoMode({}, format, then);
         }},
        {"sensor switch", inJPEG(false),
         [&](auto then) {
             model_->applyCaptureDevice(DeviceType::builtInUltraWideCamera, DevicePosition::back,
                                        videoFormat().format, VideoStabilizationMode::off, std::nullopt, tiff, then);
         }},
        {"RAW sensor switch", inJPEG(true),
         [&](auto then) {
             model_->applyPhotoCodecCaptureDevice(DeviceType::builtInUltraWideCamera, DevicePosition::back, tiff,
                                                  VideoStabilizationMode::off, then);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Answer started;
        c.start(answer(started));
        ASSERT_TRUE(waitFor(started.done));
        settle();
        // These two are assertions because the rest depends on them: if the session weren't
        // running in JPEG, finding TIFF later wouldn't prove that reapplying changed the codec.
        ASSERT_FALSE(started.error) << description(*started.error);
        ASSERT_EQ(model_->camera()->photoCodec().type(), camera::PhotoCodecType::jpeg);
        delegate_->clear();

        Answer reapplied;
        c.reapply(answer(reapplied));
        ASSERT_TRUE(waitFor(reapplied.done));
        settle();
        EXPECT_FALSE(reapplied.error) << description(*reapplied.error);
        EXPECT_EQ(model_->camera()->photoCodec().type(), camera::PhotoCodecType::tiff);
        // Exactly one report is expected. None would leave the presenter showing the old codec,
        // and two would mean that the codec was reported twice for one configuration.
        EXPECT_EQ(delegate_->count(std::string("photoCodec ") + camera::description(camera::PhotoCodecType::tiff)), 1)
            << ::testing::PrintToString(delegate_->calls());
        // Stopping the camera ends this case's session, so the next case doesn't start on top of a
        // running one.
        model_->camera()->stop();
        settle();
    }
}

TEST_F(CameraModelTest, RefusedPermissionEndsLoadingWithTheAuthorizationError)
{
    // Permission is denied before the first configuration, so both rounds fail on authorization.
    backend_->setAuthorizationStatus(platform::capture::MediaType::video,
                                     platform::capture::AuthorizationStatus::denied);
    for (bool photo : {true, false}) {
        SCOPED_TRACE(photo ? "photo codec" : "video format");
        delegate_->clear();
        Answer a;
        if (photo)
            model_->applyPhotoModeDevice({}, camera::PhotoCodec::jpeg(), answer(a));
        else
            model_->configureForVideoMode({}, videoFormat(), answer(a));
        ASSERT_TRUE(waitFor(a.done));
        ASSERT_TRUE(a.error);
        // The error is nested, so it is unwrapped in two steps: first the camera's error out of
        // the answer, then the CameraError out of that. std::get_if gives null for any other
        // alternative, which the assertions catch before the pointer is used.
        const auto *cameraError = std::get_if<camera::Error>(&*a.error);
        ASSERT_TRUE(cameraError);
        const auto *e = std::get_if<camera::CameraError>(cameraError);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), camera::CameraError::Kind::authorization);
        // The whole list is compared, so a device or capability report would fail the test as
        // well. Loading must also have ended by the time the answer arrives.
        EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"loadingStarted", "loadingFinished"}));
    }
}

TEST_F(CameraModelTest, FramesReachTheDelegateOnTheRenderQueueAndAreDroppedWithoutOne)
{
    Answer a;
    model_->configureForVideoMode({}, videoFormat(1280, 720), answer(a));
    ASSERT_TRUE(waitFor(a.done));
    settle();
    // At 30 frames a second a frame is due about every 33.3 ms, so a step of 34 ms covers one
    // interval. The render queue is flushed after each step because the frames are handed over
    // there. Four steps have to deliver at least two frames, which leaves room for a slow start.
    for (int i = 0; i < 4; ++i) {
        clock_->advance(std::chrono::milliseconds(34));
        backend_->waitUntilIdle();
        ASSERT_TRUE(flushedWithin(camera::queues::renderVideo()));
    }
    EXPECT_GE(delegate_->frames.load(), 2);
    EXPECT_FALSE(delegate_->framesOnMain.load());

    // The weak pointer expires only if nobody else owns the delegate. A model holding a strong
    // reference would fail here.
    std::weak_ptr<RecordingModelDelegate> gone = delegate_;
    delegate_.reset();
    EXPECT_TRUE(gone.expired());
    // Another 100 ms, about three frame intervals at 30 frames a second, passes with no delegate,
    // so the render path has to cope with an empty slot.
    clock_->advance(std::chrono::milliseconds(100));
    backend_->waitUntilIdle();
    ASSERT_TRUE(flushedWithin(camera::queues::renderVideo()));
    // Fills the fixture's member again, so that it isn't null once the test body ends. The new
    // delegate isn't given to the model here.
    delegate_ = std::make_shared<RecordingModelDelegate>();
}

TEST_F(CameraModelTest, FlashReportsTheModeAfterTheCallAndTheOneBefore)
{
    Answer a;
    model_->applyPhotoModeDevice({}, camera::PhotoCodec::jpeg(), answer(a));
    ASSERT_TRUE(waitFor(a.done));
    settle();
    delegate_->clear();
    model_->setFlashMode(platform::capture::FlashMode::on);
    model_->setFlashMode(platform::capture::FlashMode::on);
    // The first number is the mode after the call, the second the one before it. Setting the same
    // mode again is still reported, as "1 1", so repeats aren't filtered out.
    EXPECT_EQ(delegate_->calls(), (std::vector<std::string>{"flash 1 0", "flash 1 1"}));
}

// A bracket the camera refuses reaches the crash reporter's capture errors with the
// EV pair; an accepted one reports nothing and is the camera's.
TEST_F(CameraModelTest, ARefusedBracketIsReportedWithItsEVs)
{
    using B = camera::BracketedCaptureConfiguration;
    delegate_->clear();
    // The two refusals have different causes: -2 to 2 fails on its count of 2, while 0.5 to 1.5
    // has an accepted count of 3 but fails on its limits. The message prints both EVs with one
    // decimal.
    EXPECT_FALSE(model_->setBracketedExposureSettings(B{{-2, 2}, 2}));
    EXPECT_FALSE(model_->setBracketedExposureSettings(B{{0.5f, 1.5f}, 3}));
    EXPECT_EQ(delegate_->calls(),
              (std::vector<std::string>{
                  "captureError Error setting bracketed mode: With minEV: -2.0 and maxEV: 2.0. Error: invalidExposureCount",
                  "captureError Error setting bracketed mode: With minEV: 0.5 and maxEV: 1.5. Error: invalidMinMax"}));
    delegate_->clear();
    EXPECT_TRUE(model_->setBracketedExposureSettings(B{{-1, 1}, 3}));
    // Passing no configuration is accepted too and reports nothing.
    EXPECT_TRUE(model_->setBracketedExposureSettings(std::nullopt));
    EXPECT_TRUE(delegate_->calls().empty());
    // Without a configuration the detail leaves out the EV part and holds only the error.
    EXPECT_EQ(CameraModel::bracketingErrorDetail(std::nullopt, "refused"), "Error: refused");
}

// The colour-space descriptions: the chroma subsampling HEVC needs for the space.
TEST(CameraModelFormats, DescriptionForAColourSpace)
{
    // `from` is the subsampling of the format started from, `chroma` the expected one, and
    // `chromaChanged` whether the two differ. With HEVC, the standard space turns 4:2:2 into 4:2:0
    // and gives true, and a format with no subsampling also counts as changed. With H.264 the
    // subsampling stays as it was, even for Apple Log.
    struct Case {
        app::ColorSpace space;
        VideoCodecType codec;
        std::optional<CS> from;
        ColorSpace deviceSpace;
        std::optional<CS> chroma;
        bool chromaChanged;
    };
    const std::vector<Case> cases = {
        {app::ColorSpace::standard, VideoCodecType::hevc(), CS::s420, ColorSpace::sRGB, CS::s420, false},
        {app::ColorSpace::standard, VideoCodecType::hevc(), CS::s422, ColorSpace::sRGB, CS::s420, true},
        {app::ColorSpace::wide, VideoCodecType::hevc(), std::nullopt, ColorSpace::P3_D65, CS::s420, true},
        {app::ColorSpace::hdr, VideoCodecType::hevc(), CS::s420, ColorSpace::HLG_BT2020, CS::s420, false},
        {app::ColorSpace::appleLog, VideoCodecType::hevc(), CS::s420, ColorSpace::appleLog, CS::s422, true},
        {app::ColorSpace::appleLog, VideoCodecType::hevc(), CS::s422, ColorSpace::appleLog, CS::s422, false},
        {app::ColorSpace::appleLog, VideoCodecType::h264(), CS::s420, ColorSpace::appleLog, CS::s420, false},
        {app::ColorSpace::standard, VideoCodecType::h264(), CS::s422, ColorSpace::sRGB, CS::s422, false},
    };
    auto model = CameraModel::make();
    for (const auto &c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", int(c.space), camera::description(c.codec)));
        // Every case starts from the same sRGB format at 1920x1080 and 30 fps, so that only the
        // subsampling varies. Resolution and frame rate must come through untouched.
        const camera::VideoFormatDescription from(camera::Resolution(1920, 1080), 30, ColorSpace::sRGB, c.from);
        auto result = model->videoFormatDescription(c.space, c.codec, from);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->first.colorSpace, c.deviceSpace);
        EXPECT_EQ(result->first.chromaSubsampling, c.chroma);
        EXPECT_EQ(result->second, c.chromaChanged);
        EXPECT_EQ(result->first.resolution, from.resolution);
        EXPECT_EQ(result->first.frameRate, 30);
    }
    // The camera may go last in one of its own blocks on the camera queue: wait for
    // it, so no teardown runs on after the test (and the process) ended.
    model.reset();
    EXPECT_TRUE(flushedWithin(camera::queues::camera()));
}

TEST_F(CameraModelTest, VideoFormatOperationsOnTheSimulatedPhone)
{
    Answer a;
    model_->configureForVideoMode({}, videoFormat(), answer(a));
    ASSERT_TRUE(waitFor(a.done));
    settle();

    // PAL swaps 24 and 48 for 25 and 50.
    const auto ntsc = model_->supportedFrameRates(false);
    const auto pal = model_->supportedFrameRates(true);
    // Compares whole VideoFrameRate values, so the plain number is wrapped first.
    auto has = [](const std::vector<VideoFrameRate> &rates, int fps) {
        return std::find(rates.begin(), rates.end(), VideoFrameRate(fps)) != rates.end();
    };
    EXPECT_TRUE(has(ntsc, 30));
    EXPECT_TRUE(has(pal, 30));
    EXPECT_FALSE(has(pal, 24));
    EXPECT_FALSE(has(pal, 48));
    EXPECT_FALSE(has(ntsc, 25));

    EXPECT_EQ(model_->activeColorSpace(), app::ColorSpace::standard);
    const auto spaces = model_->supportedColorSpaces();
    EXPECT_NE(std::find(spaces.begin(), spaces.end(), app::ColorSpace::standard), spaces.end());

    // The frame rate already in use answers true without a format change.
    const int callsBefore = operations_->calls;
    delegate_->clear();
    // Starts as false, so a completion that is never called fails the test just like a refusal.
    // The flag is captured by reference and has to outlive the call, which settle() gives time to
    // answer.
    bool same = false;
    model_->applyFrameRate(30, [&](bool ok) { same = ok; });
    settle();
    EXPECT_TRUE(same);
    // Neither a session operation nor a new resolution report may follow, since applying the
    // format again would disturb a running session for nothing.
    EXPECT_EQ(operations_->calls, callsBefore);
    EXPECT_EQ(delegate_->count("resolution 1920x1080"), 0);

    bool resized = false;
    model_->applyResolution(camera::Resolution(1280, 720), [&](bool ok) { resized = ok; });
    settle();
    EXPECT_TRUE(resized);
    EXPECT_EQ(model_->camera()->videoResolution(), camera::Resolution(1280, 720));

    // Saving stores the active format.
    app::KeyValueAppSettingsProvider tree(std::make_shared<app::InMemoryKeyValueStore>());
    // The saved values come from the running camera: 1280x720 from the change just made, 30 fps
    // and the standard space from the start. This also shows that changing the resolution kept the
    // other two.
    model_->saveVideoFormat(tree.video());
    EXPECT_EQ(tree.video().resolution(), camera::Resolution(1280, 720));
    EXPECT_EQ(tree.video().frameRate(), VideoFrameRate(30));
    EXPECT_EQ(tree.video().colorSpace(), app::ColorSpace::standard);
}

}  // namespace
}  // namespace app_test
