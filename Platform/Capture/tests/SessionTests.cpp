/*
 * Drives a capture session on the simulated phone and checks its state, its notifications and what
 * it does to the camera. The shared fixture observes one session and collects its notifications in
 * a list under a mutex, which the tests compare as a sequence of names. Failures and interruptions
 * are injected through the backend before or between calls to the session. Tests of presets and
 * streams look at the device's active format or the count of rendered frames to see the effect
 * outside the session.
 */
#include "Fixture.h"

#include <Platform/Capture/Session.h>

#include <chrono>
#include <future>
#include <thread>

using namespace capture_test;
using Name = SessionNotification::Name;

// Gives each test a fresh, empty session that is not running, with an observer attached before
// anything can be posted.
class SessionLayer : public SimulatedPhone {
protected:
    void SetUp() override
    {
        SimulatedPhone::SetUp();
        session_ = Session::make();
        // Filtered to session_, so other sessions leave no trace in notes_. The callback captures
        // this and locks mutex_, so no test may hold that mutex while it makes the session post
        // something.
        observer_ = SessionNotificationCenter::addObserver(session_.get(), [this](const SessionNotification &n) {
            std::lock_guard lock(mutex_);
            notes_.push_back(n);
        });
    }
    void TearDown() override
    {
        // Removed first, since the callback writes to members of this fixture and the filter
        // refers to the session released next.
        SessionNotificationCenter::removeObserver(observer_);
        session_.reset();
        SimulatedPhone::TearDown();
    }
    // Copies the names under the lock. A caller that already holds mutex_ would lock it twice, so
    // tests call this before taking the lock themselves.
    std::vector<Name> names()
    {
        std::lock_guard lock(mutex_);
        std::vector<Name> out;
        for (const auto &n : notes_)
            out.push_back(n.name);
        return out;
    }
    // Takes the result without checking it, so it suits devices that can be opened. The test of a
    // refused device calls DeviceInput::make() directly.
    std::shared_ptr<DeviceInput> input(const std::string &id) { return *DeviceInput::make(device(id)); }

    std::shared_ptr<Session> session_;
    ObservationId observer_ = 0;
    std::mutex mutex_;
    std::vector<SessionNotification> notes_;
};

TEST_F(SessionLayer, ConfigurationTakesEffectAtTheOutermostCommit)
{
    auto wide = device("back-wide");
    const auto format = wide->activeFormat();
    auto output = VideoDataOutput::make();
    // Two nested blocks need two commits. The links between inputs and outputs exist inside the
    // block, but the preset reaches the device at the second commit.
    session_->beginConfiguration();
    session_->beginConfiguration();
    ASSERT_TRUE(session_->addInput(input("back-wide")));
    ASSERT_TRUE(session_->addOutput(output));
    ASSERT_TRUE(session_->setSessionPreset(SessionPreset::photo()));
    EXPECT_TRUE(output->connection(MediaType::video)) << "outputs are linked at once";
    EXPECT_FALSE(output->connection(MediaType::audio));
    session_->commitConfiguration();
    EXPECT_EQ(wide->activeFormat(), format) << "inner commit: the preset waits";
    session_->commitConfiguration();
    EXPECT_EQ(wide->activeFormat()->dimensions, (VideoDimensions{4032, 3024}));
    EXPECT_EQ(session_->inputs().size(), 1u);
}

TEST_F(SessionLayer, InputsAndOutputsCanBeRefused)
{
    EXPECT_TRUE(session_->addInput(input("back-wide")));
    EXPECT_FALSE(session_->canAddInput(input("back-telephoto"))) << "one camera input at a time";
    EXPECT_TRUE(session_->canAddInput(input("microphone")));

    backend_->refuseInputs(true);
    // The same input was acceptable a moment ago, so the refusal comes from the switch and not
    // from a rule of the session.
    EXPECT_FALSE(session_->addInput(input("microphone")));
    backend_->refuseOutputs(true);
    EXPECT_FALSE(session_->addOutput(PhotoOutput::make()));
    backend_->refuseDeviceOpen(device("front-wide")->uniqueID(), true);
    const auto refused = DeviceInput::make(device("front-wide"));
    // Fatal, because error() below may be read only when there is no input.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().localizedDescription, "Cannot use Front Camera");
}

TEST_F(SessionLayer, StartStopAndTheirNotifications)
{
    auto other = Session::make();
    // Started first, so that its notification would head the list if the filter let it through.
    other->startRunning();
    session_->startRunning();
    session_->startRunning();  // already running: nothing posted
    EXPECT_TRUE(session_->isRunning());
    session_->stopRunning();
    EXPECT_FALSE(session_->isRunning());
    EXPECT_EQ(names(), (std::vector<Name>{Name::didStartRunning, Name::didStopRunning})) << "filtered by session";
}

TEST_F(SessionLayer, InterruptionsAndRuntimeErrors)
{
    session_->startRunning();
    backend_->interrupt(*session_, InterruptionReason::videoDeviceInUseByAnotherClient);
    EXPECT_TRUE(session_->isInterrupted());
    // An interruption does not end the running state, whereas the runtime error further down does.
    EXPECT_TRUE(session_->isRunning());
    backend_->endInterruption(*session_);
    EXPECT_FALSE(session_->isInterrupted());
    backend_->postRuntimeError(*session_,
                               CaptureError(CaptureError::Code::sessionRuntimeError, "Taken by a client with priority", "!pri"));
    EXPECT_FALSE(session_->isRunning());
    EXPECT_EQ(names(), (std::vector<Name>{Name::didStartRunning, Name::wasInterrupted, Name::interruptionEnded,
                                          Name::runtimeError, Name::didStopRunning}));
    // Taken after names(), which locks the same mutex. The indices 1 and 3 follow from the order
    // just compared.
    std::lock_guard lock(mutex_);
    EXPECT_EQ(notes_[1].reason, InterruptionReason::videoDeviceInUseByAnotherClient);
    ASSERT_TRUE(notes_[3].error);
    EXPECT_EQ(notes_[3].error->fourCharCode, "!pri");
}

TEST_F(SessionLayer, FailedStartPostsARuntimeError)
{
    // Covers one start, so the second attempt succeeds. No didStopRunning is expected for the
    // first, as the session never ran.
    backend_->failNextSessionStarts(1);
    session_->startRunning();
    EXPECT_FALSE(session_->isRunning());
    session_->startRunning();
    EXPECT_TRUE(session_->isRunning());
    EXPECT_EQ(names(), (std::vector<Name>{Name::runtimeError, Name::didStartRunning}));
}

TEST_F(SessionLayer, UnfilteredObserversHearEverySession)
{
    std::atomic<int> heard{0};
    const auto id = SessionNotificationCenter::addObserver(nullptr, [&](const SessionNotification &) { ++heard; });
    auto other = Session::make();
    other->startRunning();
    session_->startRunning();
    // Removed before the stop, so the count is 2: one start from each session. It also has to go
    // before heard leaves scope.
    SessionNotificationCenter::removeObserver(id);
    session_->stopRunning();
    EXPECT_EQ(heard, 2);
}

TEST_F(SessionLayer, ConnectionsFollowTheDevice)
{
    auto output = VideoDataOutput::make();
    auto photo = PhotoOutput::make();
    ASSERT_TRUE(session_->setSessionPreset(SessionPreset::inputPriority()));
    ASSERT_TRUE(session_->addInput(input("front-wide")));
    ASSERT_TRUE(session_->addOutput(output));
    ASSERT_TRUE(session_->addOutput(photo));
    auto connection = output->connection(MediaType::video);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isVideoMirrored()) << "automatic mirroring of the front camera";
    // Automatic mirroring is turned off before the explicit value is set, so that the connection
    // keeps the latter.
    connection->setAutomaticallyAdjustsVideoMirroring(false);
    connection->setVideoMirrored(false);
    EXPECT_FALSE(connection->isVideoMirrored());

    connection->setPreferredVideoStabilizationMode(VideoStabilizationMode::standard);
    EXPECT_EQ(connection->activeVideoStabilizationMode(), VideoStabilizationMode::standard);
    // An unsupported preference turns stabilisation off; the standard mode that was active before
    // does not remain.
    connection->setPreferredVideoStabilizationMode(VideoStabilizationMode::cinematic);
    EXPECT_EQ(connection->activeVideoStabilizationMode(), VideoStabilizationMode::off)
        << "the front format has no cinematic stabilisation";
    EXPECT_FALSE(photo->connection(MediaType::video)->isVideoStabilizationSupported());
    EXPECT_EQ(photo->supportedFlashModes(), std::vector<FlashMode>{FlashMode::off});
    EXPECT_FALSE(photo->isAppleProRAWSupported());
}

TEST_F(SessionLayer, PresetsChooseTheDeviceFormat)
{
    auto wide = device("back-wide");
    // Refused before the session has any input.
    EXPECT_FALSE(session_->canSetSessionPreset(SessionPreset{"hd8K"}));
    ASSERT_TRUE(session_->addInput(input("back-wide")));
    ASSERT_TRUE(session_->setSessionPreset(SessionPreset::photo()));
    EXPECT_EQ(wide->activeFormat()->dimensions, (VideoDimensions{4032, 3024}));
    ASSERT_TRUE(session_->setSessionPreset(SessionPreset::hd1280x720()));
    EXPECT_EQ(wide->activeFormat()->dimensions, (VideoDimensions{1280, 720}));
    ASSERT_TRUE(session_->setSessionPreset(SessionPreset::inputPriority()));
    EXPECT_EQ(wide->activeFormat()->dimensions, (VideoDimensions{1280, 720})) << "input priority keeps the format";
    EXPECT_EQ(session_->sessionPreset(), SessionPreset::inputPriority());
}

// A device observer that reads the session while the session changes the device
// (here: the preset's format) finds the session free.
TEST_F(SessionLayer, ObserversMayReadTheSessionWhileItChangesTheDevice)
{
    auto wide = device("back-wide");
    ASSERT_TRUE(session_->addInput(input("back-wide")));
    ASSERT_TRUE(session_->addOutput(VideoDataOutput::make()));
    // Atomic because the changes below run on other threads.
    std::atomic<int> reads{0};
    const auto id = wide->addObserver(
        DeviceProperty::activeFormat,
        [&](DeviceProperty, const PropertyValue &) {
            (void)session_->sessionPreset();
            (void)session_->inputs();
            (void)session_->isRunning();
            ++reads;
        },
        false);
    struct Case {
        const char *name;
        std::function<void()> change;
        VideoDimensions size;
    };
    const Case cases[] = {
        {"preset", [&] { ASSERT_TRUE(session_->setSessionPreset(SessionPreset::hd1280x720())); }, {1280, 720}},
        {"preset in a configuration block",
         [&] {
             session_->beginConfiguration();
             ASSERT_TRUE(session_->setSessionPreset(SessionPreset::hd4K3840x2160()));
             session_->commitConfiguration();
         },
         {3840, 2160}},
        {"start", [&] { session_->startRunning(); }, {3840, 2160}},
        {"preset while running", [&] { ASSERT_TRUE(session_->setSessionPreset(SessionPreset::photo())); }, {4032, 3024}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // On another thread, so that a deadlock fails the test instead of hanging it.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // Detached, since joining a deadlocked thread would hang as well. The promise is held by
        // shared pointer, so it outlives this iteration if the wait times out.
        std::thread([&c, done] {
            c.change();
            done->set_value();
        }).detach();
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlocked";
        EXPECT_EQ(wide->activeFormat()->dimensions, c.size);
    }
    // Four changes but three calls: the start finds the camera already at 3840 by 2160 and leaves
    // the format alone.
    EXPECT_EQ(reads.load(), 3);
    wide->removeObserver(id);
}

// A stream that cannot start is a runtime error: at start the session does not
// run; on a running session (the stream could not follow a new format) it stops.
TEST_F(SessionLayer, AStreamThatCannotStartFailsTheSession)
{
    auto wide = device("back-wide");
    ASSERT_TRUE(session_->setSessionPreset(SessionPreset::inputPriority()));
    ASSERT_TRUE(session_->addInput(input("back-wide")));
    ASSERT_TRUE(session_->addOutput(VideoDataOutput::make()));

    backend_->failNextStreamStarts(wide->uniqueID(), 1);
    session_->startRunning();
    EXPECT_FALSE(session_->isRunning());
    EXPECT_EQ(names(), std::vector<Name>{Name::runtimeError});
    {
        // The lock is confined to this block because the next start posts a notification, and the
        // observer needs the mutex.
        std::lock_guard lock(mutex_);
        ASSERT_TRUE(notes_.back().error);
        EXPECT_EQ(notes_.back().error->fourCharCode, "!dev");
    }

    session_->startRunning();
    ASSERT_TRUE(session_->isRunning());
    backend_->failNextStreamStarts(wide->uniqueID(), 1);
    ASSERT_TRUE(wide->lockForConfiguration());
    // Changing the format of a running camera makes its stream start again, and that start uses up
    // the injected failure.
    ASSERT_TRUE(wide->setActiveFormat(wide->formats().front()));
    wide->unlockForConfiguration();
    EXPECT_FALSE(session_->isRunning());
    EXPECT_EQ(names(), (std::vector<Name>{Name::runtimeError, Name::didStartRunning, Name::runtimeError,
                                          Name::didStopRunning}));
    // Half a second on the manual clock would add frames if a stream were still running, so an
    // unchanged count shows that it stopped.
    const auto rendered = backend_->framesRendered();
    advance(std::chrono::milliseconds(500));
    EXPECT_EQ(backend_->framesRendered(), rendered) << "no stream is left running";
}
