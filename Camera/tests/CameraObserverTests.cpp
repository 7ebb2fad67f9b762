/*
 * Starts a camera on a simulated backend and checks what its observers pass on, reading the
 * recorder's delegate calls, the log and the restart counter. Time comes from a clock that the
 * tests move by hand, and events travel over the camera queue and the main queue, so a test has to
 * settle, drain or pump before it reads a result. The restart tests share one path: post a runtime
 * error, move the clock so that the waiting attempt runs, then wait until no restart is open
 * before reading the counter. Clearing the recorder after start() keeps calls made while starting
 * out of later checks.
 */
#include "CameraFixture.h"

using namespace camera_test;

namespace {
// Has the same Code as the error in OtherRuntimeErrorsAreOnlyLogged; just the message and the last
// argument differ, so the Code alone cannot decide whether a restart follows.
const CaptureError kPriorityLoss(CaptureError::Code::sessionRuntimeError, "Taken by a client with higher priority",
                                 "!pri");
}

TEST_F(CameraTest, AttachingADeviceSendsItsValuesOnTheMainQueue)
{
    // Drops whatever fixture setup recorded, so each text found below was sent by start().
    recorder_->clear();
    ASSERT_FALSE(start());
    const auto calls = recorder_->calls();
    for (const auto &call : calls)  // the codec is told on the camera queue
        EXPECT_TRUE(call.onMain || call.text == "photoCodec JPEG" || call.text.rfind("orientation", 0) == 0)
            << call.text;
    const auto device = camera_->device();
    // Modes, lens position and ISO are expected as the device reports them now, whatever the
    // simulation chose. The literal texts, such as the centre point 0.5,0.5 and the zoom of 1, pin
    // the starting values themselves.
    const auto state = device->state();
    const std::vector<std::string> expected = {
        fmt::format("focusMode {}", int(state.focusMode)),
        "focusPoint 0.5,0.5",
        "focusAdjustmentEnded",
        fmt::format("lensPosition {}", state.lensPosition),
        fmt::format("exposureMode {}", int(state.exposureMode)),
        "exposurePoint 0.5,0.5",
        "exposureAdjustmentEnded",
        "exposureBias 0",
        fmt::format("iso {}", state.iso),
        "shutterSpeed 1/60",
        "temperature 5000",
        "whiteBalanceAdjustmentEnded",
        "torch 0",
        "zoom 1",
    };
    for (const auto &text : expected)
        EXPECT_TRUE(recorder_->contains(text)) << text;
    // Matched by prefix because the rest of the text depends on the chosen format.
    bool format = false;
    for (const auto &call : calls)
        format = format || call.text.rfind("activeFormat", 0) == 0;
    EXPECT_TRUE(format);
    EXPECT_TRUE(recorder_->contains("isoLimits 34 3264"));
    EXPECT_TRUE(recorder_->contains("photoCodec JPEG"));
    EXPECT_TRUE(recorder_->contains("started"));
    EXPECT_TRUE(camera_->hasCaptureDeviceObserver());
}

TEST_F(CameraTest, DeviceChangesReachTheDelegate)
{
    ASSERT_FALSE(start());
    clock_->advance(std::chrono::milliseconds(100));  // the new format's exposure settles
    settle();
    // Must come after the settling above: an "exposureAdjustmentEnded" left over from start()
    // would otherwise be found first and break the order check.
    recorder_->clear();
    ASSERT_FALSE(run([&](Completion c) { camera_->setExposureMode(ExposureMode::autoExpose, c); }));
    clock_->advance(std::chrono::milliseconds(100));
    settle();
    // One copy serves both searches; the iterators can only be compared because they point into
    // the same vector.
    const auto texts = recorder_->texts();
    const auto started = std::find(texts.begin(), texts.end(), "exposureAdjustmentStarted");
    const auto ended = std::find(texts.begin(), texts.end(), "exposureAdjustmentEnded");
    // Both texts must exist before their positions mean anything, since end() for a missing start
    // would also fail the comparison, but with a misleading message.
    ASSERT_NE(started, texts.end());
    ASSERT_NE(ended, texts.end());
    EXPECT_LT(started, ended);
    EXPECT_TRUE(recorder_->contains("exposureMode 0")) << "auto exposure locks once settled";

    recorder_->clear();
    ASSERT_FALSE(run([&](Completion c) { camera_->setISOAndShutterSpeed(200, Time::make(1, 50), c); }));
    EXPECT_TRUE(recorder_->contains("shutterSpeed 1/50"));
    EXPECT_TRUE(recorder_->contains("iso 200"));
}

// The full list of texts is compared, so an extra delegate call or a swapped order fails as well
// as a missing one.
TEST_F(CameraTest, SessionEventsReachTheCameraDelegate)
{
    ASSERT_FALSE(start());
    recorder_->clear();
    auto session = camera_->captureSession();
    backend_->interrupt(*session, InterruptionReason::videoDeviceInUseByAnotherClient);
    backend_->endInterruption(*session);
    MainQueue::drain();
    EXPECT_EQ(recorder_->texts(), (std::vector<std::string>{"interrupted", "interruptionEnded"}));
    EXPECT_EQ(countLog("AVCaptureSession was interrupted: videoDeviceInUseByAnotherClient"), 1u);
    EXPECT_EQ(countLog("AVCaptureSession interruption ended"), 1u);
}

TEST_F(CameraTest, PriorityLossRestartsTheSessionAndResetsTheCounterOnSuccess)
{
    ASSERT_FALSE(start());
    backend_->postRuntimeError(*camera_->captureSession(), kPriorityLoss);
    EXPECT_FALSE(camera_->captureSession()->isRunning());
    // The counter goes up when the restart is scheduled, before the clock has moved and before the
    // attempt is logged.
    EXPECT_EQ(camera_->numSessionRestarts(), 1);
    clock_->advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(MainQueue::runUntil([&] {
        return countLog("Trying to restart session: attempt 1") == 1 && camera_->captureSession()->isRunning();
    }));
    // A running session does not yet mean a finished attempt. The success line and the reset to 0
    // are read only once the restart has closed.
    ASSERT_TRUE(advanceUntil([&] { return !camera_->isRestartingSession(); }));
    EXPECT_EQ(countLog("Restart attempt succeeded"), 1u);
    EXPECT_EQ(camera_->numSessionRestarts(), 0);
    EXPECT_EQ(countLog("AVCaptureSession error: Taken by a client with higher priority"), 1u);
}

// Errors 1 to 4 each get one attempt, none of which brings the session back, so the counter climbs
// to 4. Error 5 meets the bound: it logs the refusal, starts no attempt and leaves the counter at
// 4.
TEST_F(CameraTest, PriorityLossRestartsAreBounded)
{
    ASSERT_FALSE(start());
    backend_->failNextSessionStarts(100, {});  // the session never comes back; its starts post no code
    for (int error = 1; error <= 5; ++error) {
        backend_->postRuntimeError(*camera_->captureSession(), kPriorityLoss);
        // The fifth error gets no attempt, so waiting for its log line would only time out.
        if (error == 5)
            break;
        clock_->advance(std::chrono::milliseconds(300));
        const auto line = fmt::format("Trying to restart session: attempt {}", error);
        ASSERT_TRUE(MainQueue::runUntil([&] { return countLog(line) == 1; })) << line;
        // The next error must find no restart open, or it would be turned away as overlapping
        // instead of being counted.
        ASSERT_TRUE(advanceUntil([&] { return !camera_->isRestartingSession(); }));
    }
    EXPECT_EQ(countLog("Too many failed session restarts"), 1u);
    EXPECT_EQ(countLog("Restart attempt succeeded"), 0u);
    EXPECT_EQ(camera_->numSessionRestarts(), 4);
    EXPECT_EQ(countLog("Trying to restart session: attempt 5"), 0u);
}

// The restarted session fails again by itself: each failed start posts a priority
// loss while its attempt runs, and the attempts go on up to the bound.
TEST_F(CameraTest, RestartsGoOnWhileTheRestartedSessionFailsAgain)
{
    // Attempts is the number of the last attempt expected. With 2 failing starts, attempts 1 and 2
    // fail and attempt 3 recovers; with 4, the bound is used up and there is no attempt 5.
    struct Case {
        int failingStarts;
        int attempts;
        bool recovers;
    };
    const Case cases[] = {
        {2, 3, true},
        {3, 4, true},  // back on the last attempt the bound allows
        {4, 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fmt::format("{} failing starts", c.failingStarts));
        // Each row needs a new camera and counts from zero, as the log lines are expected exactly
        // once. Tearing down first and setting up last leaves a live fixture for the framework's
        // own TearDown.
        TearDown();
        SetUp();
        ASSERT_FALSE(start());
        backend_->failNextSessionStarts(c.failingStarts);
        backend_->postRuntimeError(*camera_->captureSession(), kPriorityLoss);
        // Removes the "started" of the first start, so that the last check of the row sees only
        // one sent by a recovery.
        recorder_->clear();
        // The attempts' steps run on the camera queue, which settle() waits for.
        const auto last = fmt::format("Trying to restart session: attempt {}", c.attempts);
        // At most 40 steps of 100 ms, or 4 s of simulated time. If the last attempt never comes,
        // the loop ends and the expectations below report it instead of hanging.
        for (int step = 0; step < 40 && (countLog(last) == 0 || camera_->isRestartingSession()); ++step) {
            clock_->advance(std::chrono::milliseconds(100));
            settle();
        }
        for (int step = 0; step < 4; ++step) {  // and nothing follows
            clock_->advance(std::chrono::milliseconds(300));
            settle();
        }
        for (int attempt = 1; attempt <= 5; ++attempt)
            EXPECT_EQ(countLog(fmt::format("Trying to restart session: attempt {}", attempt)),
                      attempt <= c.attempts ? 1u : 0u)
                << attempt;
        EXPECT_EQ(camera_->captureSession()->isRunning(), c.recovers);
        EXPECT_EQ(countLog("Restart attempt succeeded"), c.recovers ? 1u : 0u);
        EXPECT_EQ(countLog("Too many failed session restarts"), c.recovers ? 0u : 1u);
        EXPECT_EQ(camera_->numSessionRestarts(), c.recovers ? 0 : 4);
        EXPECT_EQ(recorder_->contains("started"), c.recovers);
    }
}

TEST_F(CameraTest, RestartsNeverOverlap)
{
    ASSERT_FALSE(start());
    backend_->postRuntimeError(*camera_->captureSession(), kPriorityLoss);
    camera_->tryRestartSession(0.3, 3);  // a second request while the first waits
    // The refused request must not count: the value stays at 1, the one from the posted error.
    EXPECT_EQ(camera_->numSessionRestarts(), 1);
    EXPECT_EQ(countLog("Session restart already in progress"), 1u);
    clock_->advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(MainQueue::runUntil([&] { return countLog("Trying to restart session: attempt 1") == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return !camera_->isRestartingSession(); }));
    EXPECT_EQ(countLog("Trying to restart session: attempt 1"), 1u);
    EXPECT_EQ(countLog("Trying to restart session: attempt 2"), 0u);
}

// The error is logged like a priority loss, but no restart is opened and the counter is untouched.
TEST_F(CameraTest, OtherRuntimeErrorsAreOnlyLogged)
{
    ASSERT_FALSE(start());
    backend_->postRuntimeError(*camera_->captureSession(),
                               CaptureError(CaptureError::Code::sessionRuntimeError, "Media services were reset", "!rst"));
    EXPECT_EQ(camera_->numSessionRestarts(), 0);
    EXPECT_FALSE(camera_->isRestartingSession());
    EXPECT_EQ(countLog("AVCaptureSession error: Media services were reset"), 1u);
}

TEST_F(CameraTest, DeviceObserverIsSingleAndRemovable)
{
    ASSERT_FALSE(start());
    // start() has already installed the observer, so this second add only logs. The single removal
    // that follows is enough to leave none.
    camera_->addCaptureDeviceObservers(*camera_->videoInput());
    EXPECT_EQ(countLog("_kvoCaptureDeviceObserver is not nil in addObservers()"), 1u);
    camera_->removeCaptureDeviceObservers(nullptr);
    EXPECT_FALSE(camera_->hasCaptureDeviceObserver());
    // Removing twice is allowed and only logs.
    camera_->removeCaptureDeviceObservers(nullptr);
    EXPECT_EQ(countLog("_kvoCaptureDeviceObserver is nil in removeObservers()"), 1u);
    recorder_->clear();
    ASSERT_FALSE(run([&](Completion c) { camera_->setZoomFactor(2, c); }));
    EXPECT_FALSE(recorder_->contains("zoom 2")) << "removed even when no input is named";
}
