/*
 * Checks the camera object from outside: its defaults, starts and refusals, settings, permission
 * handling, queue rules, frame delivery and teardown. Tests typically start a session through the
 * fixture, provoke something on the backend or the clock, and then read the camera's getters.
 * Where a test looks at a result without settling first, the missing wait is part of the check:
 * the callback must have run before the call returned. Tests that need work from another queue
 * wait for that queue before they read.
 */
#include "CameraFixture.h"
#include "FakeV4L2.h"

#include <Camera/Discovery.h>
#include <Platform/Media/StillImage.h>

#include <thread>

using namespace camera_test;

TEST_F(CameraTest, FreshCameraDefaults)
{
    EXPECT_EQ(camera_->status(), Camera::Status::stopped);
    EXPECT_FALSE(camera_->device());
    EXPECT_FALSE(camera_->devicePosition());
    EXPECT_FALSE(camera_->sessionPreset());
    EXPECT_FALSE(camera_->formatsSupportedByCurrentDevice());
    EXPECT_FALSE(camera_->canSetCaptureSessionPreset(SessionPreset::photo()));
    EXPECT_EQ(camera_->photoCodec(), PhotoCodec::jpeg());
    EXPECT_EQ(camera_->photoQuality(), QualityPrioritization::quality);
    EXPECT_FALSE(camera_->isRecording());
    EXPECT_EQ(camera_->videoOrientation(), VideoOrientation::portrait);
    EXPECT_TRUE(camera_->useMultipleCameraCaptureDevices());
    EXPECT_EQ(camera_->videoConfiguration().livePhotoFrameRate, Time::make(30, 30));
    // The comparison covers order as well as content. HEIF depends on the machine's encoder, so it
    // is added just where one is available.
    std::vector<PhotoCodecType> processed{PhotoCodecType::jpeg, PhotoCodecType::tiff};
    if (platform::media::isHEIFEncoderAvailable())
        processed.push_back(PhotoCodecType::heif);
    EXPECT_EQ(camera_->supportedPhotoCodecTypes(), processed) << "without a camera no RAW";
    // A lower bound, because other observers may be registered with the same controller.
    EXPECT_GE(camera_->audioController()->observerCount(), 1u) << "registered with the audio controller";

    // The permission is read when status() is called: the same untouched camera changes from
    // stopped to notAuthorized. It comes last because the denial stays in force on this backend.
    backend_->setAuthorizationStatus(MediaType::video, AuthorizationStatus::denied);
    EXPECT_EQ(camera_->status(), Camera::Status::notAuthorized);
}

TEST_F(CameraTest, StatusStaysRunningWhileTheSessionExists)
{
    ASSERT_FALSE(start());
    EXPECT_EQ(camera_->status(), Camera::Status::running);
    // An interruption leaves the session object in place, and status() follows that object.
    // Position and preset must stay readable too.
    backend_->interrupt(*camera_->captureSession(), InterruptionReason::videoDeviceInUseByAnotherClient);
    EXPECT_EQ(camera_->status(), Camera::Status::running);
    EXPECT_EQ(camera_->devicePosition(), DevicePosition::back);
    EXPECT_EQ(camera_->sessionPreset(), SessionPreset::photo());
    std::vector<PhotoCodecType> all{PhotoCodecType::jpeg, PhotoCodecType::tiff};
    if (platform::media::isHEIFEncoderAvailable())
        all.push_back(PhotoCodecType::heif);
    // With a device present the RAW kinds follow the processed ones, giving jpeg, tiff, heif if
    // available, raw, proRaw.
    all.insert(all.end(), {PhotoCodecType::raw, PhotoCodecType::proRaw});
    EXPECT_EQ(camera_->supportedPhotoCodecTypes(), all);
}

TEST_F(CameraTest, StartRefusalsReachTheCompletion)
{
    ASSERT_FALSE(start());
    // The first session is still running, so the same request is now refused, and the text of the
    // error is checked.
    const auto again = start();
    ASSERT_TRUE(again);
    EXPECT_EQ(description(*again), "Camera has already been started");

    // Without this stop the next start would be refused as already started, and the missing device
    // would never be looked at.
    camera_->stop();
    settle();
    EXPECT_EQ(camera_->status(), Camera::Status::stopped);
    const auto missing = start(DeviceType::builtInTripleCamera, DevicePosition::front);
    ASSERT_TRUE(missing);
    EXPECT_EQ(std::get<CameraSettingsError>(*missing).kind(), CameraSettingsError::Kind::unsupportedCaptureDevice);

    // Calls start() on a second camera directly, since the fixture's helper settles and would hide
    // whether the refusal came at once.
    auto other = Camera::make();
    backend_->setAuthorizationStatus(MediaType::video, AuthorizationStatus::denied);
    std::optional<Error> refused;
    other->start(DeviceType::builtInWideAngleCamera, DevicePosition::back, PhotoCodec::jpeg(),
                 VideoStabilizationMode::off, {}, [&](std::optional<Error> e) { refused = e; });
    ASSERT_TRUE(refused) << "refused at once on the caller's thread";
    EXPECT_EQ(description(*refused), "Camera permissions are not authorized");
}

// A start that fails part-way leaves nothing behind: the camera reads as stopped,
// holds no session, device or input, and the next start succeeds.
TEST_F(CameraTest, AFailedStartLeavesNoSessionBehind)
{
    const std::string backWide = captureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::back)->uniqueID();
    // One way to make a start fail. The function gets true to switch the refusal on and false to
    // lift it; the missing device needs no switch, because the simulated phone has no such front
    // camera.
    struct Case {
        const char *name;
        std::function<void(bool)> refuse;
        DeviceType type;
        DevicePosition position;
        CameraSettingsError::Kind kind;
    };
    // The cases fail at successive points: finding the device, opening it, adding the input,
    // adding the output. Opening and adding the input report the same kind, so the trace name
    // tells them apart.
    const std::vector<Case> cases{
        {"missing device", [](bool) {}, DeviceType::builtInTripleCamera, DevicePosition::front,
         CameraSettingsError::Kind::unsupportedCaptureDevice},
        {"device will not open", [&](bool on) { backend_->refuseDeviceOpen(backWide, on); },
         DeviceType::builtInWideAngleCamera, DevicePosition::back, CameraSettingsError::Kind::addDeviceInputFailed},
        {"input refused", [&](bool on) { backend_->refuseInputs(on); }, DeviceType::builtInWideAngleCamera,
         DevicePosition::back, CameraSettingsError::Kind::addDeviceInputFailed},
        {"output refused", [&](bool on) { backend_->refuseOutputs(on); }, DeviceType::builtInWideAngleCamera,
         DevicePosition::back, CameraSettingsError::Kind::addDeviceOutputFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.refuse(true);
        const auto failed = start(c.type, c.position);
        // Lifted before any assertion, so that the retry below meets a backend that accepts
        // everything again.
        c.refuse(false);
        ASSERT_TRUE(failed);
        // The text after << is evaluated only when the check fails. That matters for the retry
        // below, where the optional may be read only if it holds an error.
        ASSERT_TRUE(std::holds_alternative<CameraSettingsError>(*failed)) << description(*failed);
        EXPECT_EQ(std::get<CameraSettingsError>(*failed).kind(), c.kind);
        EXPECT_FALSE(camera_->captureSession());
        EXPECT_EQ(camera_->status(), Camera::Status::stopped);
        EXPECT_FALSE(camera_->device());
        EXPECT_FALSE(camera_->videoInput());
        EXPECT_FALSE(camera_->hasCaptureDeviceObserver());

        // The retry on the same camera shows that the failure left no state that blocks a start;
        // one still counted as started would be refused.
        const auto again = start();
        EXPECT_FALSE(again) << description(*again);
        EXPECT_EQ(camera_->status(), Camera::Status::running);
        EXPECT_EQ(camera_->devicePosition(), DevicePosition::back);
        // Returns to stopped for the next case, whose start would otherwise fail as already
        // started instead of for its own reason.
        camera_->stop();
        settle();
    }
}

TEST_F(CameraTest, LivePhotoIsRefusedWithAPhotoPresetSession)
{
    std::optional<Error> error;
    bool called = false;
    camera_->setLivePhotoCapture(true, [&](std::optional<Error> e) {
        error = e;
        called = true;
    });
    // Nothing has settled yet, so the completion must have run inside the call. Without a session
    // there is no preset to conflict with, and the setting is accepted.
    EXPECT_TRUE(called);
    EXPECT_FALSE(error);
    EXPECT_TRUE(camera_->livePhotoEnabled());

    // A photo session cannot start with live photos on; nothing is left behind.
    const auto refused = start();
    ASSERT_TRUE(refused);
    EXPECT_EQ(description(*refused), "sessionPresetPhotoIsNotSupportedWithLivePhotos");
    EXPECT_FALSE(camera_->captureSession());
    camera_->setLivePhotoCapture(false, [&](std::optional<Error> e) { error = e; });
    ASSERT_FALSE(start());
    // The same conflict from the other side: the photo session runs first, so the setter is
    // refused and the flag stays false.
    camera_->setLivePhotoCapture(true, [&](std::optional<Error> e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_EQ(description(*error), "sessionPresetPhotoIsNotSupportedWithLivePhotos");
    EXPECT_FALSE(camera_->livePhotoEnabled());
    // The variable still holds the refusal from above, so finding it empty proves that this
    // completion ran and reported success.
    camera_->setLivePhotoCapture(false, [&](std::optional<Error> e) { error = e; });
    EXPECT_FALSE(error) << "switching off never fails";
}

TEST_F(CameraTest, ProcessedCounterpartsFollowTheCodec)
{
    // With JPEG as the photo codec the request has no effect: the flag reads back false and the
    // codec is unchanged.
    camera_->setProRawProcessedCounterpartEnabled(true);
    EXPECT_FALSE(camera_->proRawProcessedCounterpartEnabled());
    EXPECT_EQ(camera_->photoCodec(), PhotoCodec::jpeg());
    EXPECT_EQ(camera_->preferredProcessedFormat(),
              platform::media::isHEIFEncoderAvailable() ? PhotoCodec::heif() : PhotoCodec::jpeg());
}

TEST_F(CameraTest, PhotoOutputFlagsNeedSupport)
{
    // Without a camera the output supports nothing: asking for true writes false.
    camera_->setResponsiveCaptureEnabled(true);
    EXPECT_FALSE(camera_->isResponsiveCaptureEnabled());
    ASSERT_FALSE(start());
    // The same request as before the start, now with a device behind the output, reads back true.
    camera_->setResponsiveCaptureEnabled(true);
    EXPECT_TRUE(camera_->isResponsiveCaptureEnabled());
    camera_->setFastCapturePrioritizationEnabled(true);
    EXPECT_TRUE(camera_->isFastCapturePrioritizationEnabled());
}

TEST_F(CameraTest, AuthorisationAnswersOnTheMainThread)
{
    bool answered = false;
    camera_->authorizeCapture([&](bool granted) {
        EXPECT_TRUE(granted);
        EXPECT_TRUE(MainQueue::isMainThread());
        answered = true;
    });
    EXPECT_TRUE(answered) << "already granted, called on the main thread: inline";

    std::atomic<bool> fromOther{false};
    // The stored flag is the thread check itself. A callback run directly on the other thread
    // would leave it false and fail the check after the drain. Joining first means the request has
    // been made before the flag is read.
    std::thread([&] { camera_->authorizeCapture([&](bool) { fromOther = MainQueue::isMainThread(); }); }).join();
    EXPECT_FALSE(fromOther);
    MainQueue::drain();
    EXPECT_TRUE(fromOther) << "queued to the main thread";
}

TEST_F(CameraTest, CameraQueueWaitsWhileThePermissionQuestionIsOpen)
{
    backend_->setAuthorizationStatus(MediaType::video, AuthorizationStatus::notDetermined);
    // No answer is set, so the request stays pending until answerPendingRequests() below.
    backend_->setAccessAnswer(MediaType::video, std::nullopt);
    std::optional<bool> answer;
    camera_->authorizeCapture([&](bool granted) { answer = granted; });
    std::atomic<bool> ran{false};
    camera_->dispatchOnSerialCameraQueue([&] { ran = true; });
    // settle() would not do here: it syncs with the camera queue, which is suspended while the
    // question is open. Waiting for the backend alone gives a wrongly released block the chance to
    // show.
    backend_->waitUntilIdle();
    EXPECT_FALSE(ran) << "the camera queue is suspended";
    backend_->answerPendingRequests(MediaType::video, false);
    // Runs the main queue until both the answer and the held block have come through. The answer
    // is a refusal, so the queue has to resume after a denial as well.
    ASSERT_TRUE(MainQueue::runUntil([&] { return answer.has_value() && ran.load(); }));
    EXPECT_EQ(answer, false);
}

TEST_F(CameraTest, QueueRules)
{
    EXPECT_EQ(queues::camera()->label(), "com.vantor.camera.dispatch_queue");
    EXPECT_EQ(queues::renderVideo()->label(), "com.vantor.camera.render_video_queue");
    // Labels are compared exactly, including the double underscore in this one.
    EXPECT_EQ(queues::renderAudio()->label(), "com.vantor.camera.render__audio_queue");
    EXPECT_EQ(queues::assetFile()->label(), "com.vantor.assetFileQueue");

    bool inline_ = false;
    ASSERT_TRUE(queues::camera()->sync([&] {
        bool ran = false;
        camera_->dispatchOnSerialCameraQueue([&] { ran = true; });
        // Read while still inside the synced block. A queued block could not have run by now,
        // because the serial queue is busy with this one, so true means it ran inline.
        inline_ = ran;
    }));
    EXPECT_TRUE(inline_) << "on the camera queue: inline";

    bool ran = false;
    camera_->dispatchOnSerialCameraQueue([&] { ran = true; });
    // Off the camera queue the block is queued, and whether it has run yet is open. Syncing behind
    // it settles that before the flag is read.
    ASSERT_TRUE(queues::camera()->sync([] {}));
    EXPECT_TRUE(ran);

    bool quick = false, queued = false;
    // Already on the main thread, so the quick form runs before it returns, while the other waits
    // for the drain.
    dispatchMain(true, [&] { quick = true; });
    dispatchMain(false, [&] { queued = true; });
    EXPECT_TRUE(quick);
    EXPECT_FALSE(queued) << "without quickly, always queued";
    MainQueue::drain();
    EXPECT_TRUE(queued);
}

TEST_F(CameraTest, VideoDelegateReachesThePipelineAndFramesFlow)
{
    struct Frames : QCameraVideoDelegate {
        void audioLevelsUpdated(const std::vector<AudioChannelLevels> &) override {}
        void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &, const platform::media::FormatDescription &f,
                                Time, bool) override
        {
            // Frames are delivered away from the test's thread, so the list is locked here and
            // again when the test reads it.
            std::lock_guard lock(mutex);
            sizes.push_back(f.dimensions);
        }
        void videoRecordingStarted(const std::filesystem::path &) override {}
        void videoRecordingBeganSaving() override {}
        void videoRecordingFinished(const std::optional<std::filesystem::path> &, const std::optional<std::string> &) override {}
        void videoRecordingFailed(const CameraError &) override {}
        void sampleBufferDropped(DroppedBufferType, DroppedBufferReason) override {}
        void mediaAppendFailed(const MediaAppendFailureReason &) override {}
        std::mutex mutex;
        std::vector<VideoDimensions> sizes;
    };
    auto frames = std::make_shared<Frames>();
    camera_->setQcameraVideoDelegate(frames);
    // The delegate is passed on from the camera to the video capture and to its capture delegate.
    // Both hold it weakly, hence lock(), so the test has to keep its own reference.
    EXPECT_EQ(camera_->videoCapture()->qcameraVideoDelegate().lock(), frames);
    EXPECT_EQ(camera_->videoCapture()->captureDelegate()->qcameraVideoDelegate().lock(), frames);

    ASSERT_FALSE(start());
    // The photo preset runs the tallest format; take a small one for the frame.
    const auto small = VideoFormatDescription(Resolution(1280, 720), 30, std::nullopt, std::nullopt);
    // The format change is made on the camera queue. The inner ASSERT leaves just the block; the
    // outer one checks that the sync itself worked.
    ASSERT_TRUE(queues::camera()->sync([&] { ASSERT_TRUE(camera_->updateDeviceFormat(small, {})); }));
    // At 30 frames a second a frame lasts 33.3 ms, so 34 ms is enough for one.
    clock_->advance(std::chrono::milliseconds(34));
    settle();
    // settle() does not cover the video render queue, so it is waited for separately, after the
    // frame has been sent on.
    ASSERT_TRUE(queues::renderVideo()->sync([] {}));
    std::lock_guard lock(frames->mutex);
    ASSERT_FALSE(frames->sizes.empty());
    // The last size is taken, since earlier frames may still have the photo preset's format.
    EXPECT_EQ(frames->sizes.back(), (VideoDimensions{1280, 720}));
}

TEST_F(CameraTest, TeardownUnregisters)
{
    ASSERT_FALSE(start());
    // Kept beyond the camera's life, so that the device can be changed once its observer should be
    // gone.
    const auto device = camera_->device();
    std::weak_ptr<Camera> weak = camera_;
    camera_.reset();
    settle();
    EXPECT_TRUE(weak.expired()) << "the audio controller holds the camera weakly";
    // Drops the calls made by the start and the teardown; whatever is recorded from here on comes
    // from the zoom change.
    recorder_->clear();
    ASSERT_TRUE(device->lockForConfiguration());
    // An observer still attached would report this as a zoom call. The device is locked around the
    // change, as capture devices require.
    ASSERT_TRUE(device->setVideoZoomFactor(2));
    device->unlockForConfiguration();
    MainQueue::drain();
    EXPECT_TRUE(recorder_->calls().empty()) << "no observer outlives the camera";
}

TEST_F(CameraTest, TeardownInsideABlockSyncedFromTheCameraQueueUnregisters)
{
    ASSERT_FALSE(start());
    auto other = platform::dispatch::Queue::makeSerial("com.vantor.test.other");
    // Moves the fixture's reference out, so the reset below drops it and TearDown finds no camera
    // to stop.
    std::shared_ptr<Camera> last = std::move(camera_);
    ASSERT_TRUE(queues::camera()->sync([&] {
        // The innermost queue is not the camera queue, though the thread runs one of
        // its blocks further up.
        ASSERT_TRUE(other->sync([&] { last.reset(); }));
    }));
    settle();
    EXPECT_FALSE(last);
    // Leaves the log with just what follows the teardown, so the counts below can be compared with
    // zero.
    platform::log::LogStore::currentProcess().clear();
    auto session = Session::make();
    backend_->postRuntimeError(*session, CaptureError(CaptureError::Code::sessionRuntimeError, "After teardown", "!pri"));
    EXPECT_EQ(countLog("AVCaptureSession error: After teardown"), 0u) << "the session observers were removed";
    EXPECT_EQ(countLog("Too many failed session restarts"), 0u);
}

// A PC with one webcam: its node is the back camera, and the camera starts on it
// through the same path as on a phone.
TEST_F(CameraTest, OneV4L2CameraIsTheBackCameraOfTheNormalStart)
{
    // The test keeps its own reference to the fake, to read the call log and the open descriptors
    // after the camera has used it.
    auto io = std::make_shared<capture_test::FakeV4L2>(std::vector<capture_test::FakeNode>{capture_test::FakeNode{}});
    // Replaces the backend under a camera that already exists, so the answers below show that it
    // asks the current backend on each call.
    setBackend(platform::capture::v4l2::V4L2Backend::make("/fake", io));
    EXPECT_TRUE(camera_->isCaptureDeviceAvailable(DeviceType::builtInWideAngleCamera, DevicePosition::back));
    EXPECT_FALSE(camera_->isCaptureDeviceAvailable(DeviceType::builtInWideAngleCamera, DevicePosition::front));
    ASSERT_FALSE(start()) << "started";
    ASSERT_TRUE(camera_->device());
    EXPECT_EQ(camera_->device()->localizedName(), "Fake Camera");
    EXPECT_EQ(camera_->devicePosition(), DevicePosition::back);
    EXPECT_TRUE(camera_->captureSession()->isRunning());
    const auto log = io->log();
    // STREAMON is the V4L2 request that starts streaming and S_FMT the one that sets the format;
    // finding both shows that the start reached the device.
    EXPECT_NE(std::find(log.begin(), log.end(), "STREAMON"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "S_FMT 1280x720"), log.end()) << "the photo preset's tallest format";
    camera_->stop();
    settle();
    // Read after settling, because the stop does its work on the camera queue and the descriptor
    // may still be open when stop() returns.
    EXPECT_EQ(io->openDescriptors(), 0) << "the stop has closed the device";
}
