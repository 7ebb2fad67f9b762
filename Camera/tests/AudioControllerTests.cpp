// The audio controller's microphone choice, route changes and gain against the
// simulated audio session.

#include <Camera/AudioController.h>
#include <Camera/CameraQueues.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace camera;
using namespace platform::audio;
using platform::dispatch::MainQueue;

namespace {

// Only kStereo lists the stereo pattern, and of the built-in sources only Front carries it. That
// is what lets the tests tell a choice made by polar pattern from one made by orientation.
const std::vector<PolarPattern> kMono = {PolarPattern::omnidirectional, PolarPattern::cardioid};
const std::vector<PolarPattern> kStereo = {PolarPattern::omnidirectional, PolarPattern::stereo};

// There is no top source on purpose: asking for MicrophoneLocation::top has to fall back to the
// first entry, Bottom. The order of the entries therefore matters to the tests.
PortDescription builtIn()
{
    return {port_type::builtInMic, "Microphone", "mic",
            std::vector<DataSourceDescription>{{1, "Bottom", Orientation::bottom, kMono, {}},
                                               {2, "Front", Orientation::front, kStereo, {}},
                                               {3, "Back", Orientation::back, kMono, {}}},
            {}, 1};
}
// The uid doubles as the port's name. The port has no data sources, so choosing it makes
// enableTopPriorityMic() return false; wrap it in withSources() for a choice that succeeds.
PortDescription port(const char *type, const char *uid)
{
    return {type, uid, uid, {}, {}, 1};
}
// The added source has neither an orientation nor polar patterns, so it cannot match a requested
// location. "Capsule" is still expected for a request for the back, which covers the fallback on
// external inputs.
PortDescription withSources(PortDescription p)
{
    p.dataSources = std::vector<DataSourceDescription>{{7, "Capsule", std::nullopt, std::nullopt, {}}};
    return p;
}

class Observer final : public AudioControllerDelegate {
public:
    // Read this after MainQueue::drain(), since the notifications are delivered through the main
    // queue.
    int changes = 0;
    void audioControllerConfigurationChanged() override { ++changes; }
};

class AudioControllerTest : public ::testing::Test {
protected:
    // The main queue is bound first so that drain() can run its blocks on the test's thread, and
    // the simulated session is in place before a controller is built on it.
    void SetUp() override
    {
        MainQueue::bindToCurrentThread();
        backend_ = SimulatedAudioBackend::make(std::vector<PortDescription>{builtIn()});
        AudioSession::sharedInstance().setBackend(backend_);
        controller_ = std::make_shared<AudioController>();
    }
    // The controller goes first and the queue is then drained, so blocks it left behind still run
    // with the simulated backend installed. The session is shared by the tests, hence the reset to
    // null.
    void TearDown() override
    {
        controller_.reset();
        MainQueue::drain();
        AudioSession::sharedInstance().setBackend(nullptr);
    }
    // Bit depth and sample rate are fixed. The two flags are adjacent and of the same type, stereo
    // before bluetooth, so the compiler will not notice if a caller swaps them.
    static AudioConfiguration config(bool stereo, bool bluetooth, MicrophoneLocation location)
    {
        return {BitDepth::b24, SampleRate::k48, stereo, bluetooth, location};
    }
    std::shared_ptr<SimulatedAudioBackend> backend_;
    std::shared_ptr<AudioController> controller_;
};

}  // namespace

TEST_F(AudioControllerTest, InputPriorityTable)
{
    // One row of the table: the inputs on offer, the configuration, and what the controller should
    // pick. chosenUID is checked even for a choice that fails; channels is checked only for one
    // that succeeds.
    struct Case {
        const char *name;
        std::vector<PortDescription> inputs;
        std::optional<AudioConfiguration> configuration;
        std::string chosenUID;
        std::string dataSource;  // empty: none expected (the choice fails)
        std::int32_t channels;
    };
    const auto mono = config(false, false, MicrophoneLocation::back);
    // In the first row Bluetooth is allowed, so it is USB's priority that decides and not the
    // absence of a rival. The two rows after it differ in the bluetooth flag alone and move the
    // choice from "mic" to "bt".
    const Case cases[] = {
        {"USB over built-in and Bluetooth", {builtIn(), withSources(port(port_type::usbAudio, "usb")),
                                             withSources(port(port_type::bluetoothHFP, "bt"))},
         config(false, true, MicrophoneLocation::back), "usb", "Capsule", 1},
        {"Bluetooth not allowed", {builtIn(), withSources(port(port_type::bluetoothHFP, "bt"))}, mono, "mic", "Back", 1},
        {"Bluetooth allowed", {builtIn(), withSources(port(port_type::bluetoothHFP, "bt"))},
         config(false, true, MicrophoneLocation::back), "bt", "Capsule", 1},
        {"Bluetooth without a configuration", {builtIn(), withSources(port(port_type::bluetoothHFP, "bt"))},
         std::nullopt, "mic", "Back", 1},
        {"headphones over headset", {builtIn(), withSources(port(port_type::headsetMic, "headset")),
                                     withSources(port(port_type::headphones, "phones"))},
         mono, "phones", "Capsule", 1},
        {"stereo picks the front source", {builtIn()}, config(true, false, MicrophoneLocation::bottom), "mic", "Front", 2},
        {"mono at the bottom", {builtIn()}, config(false, false, MicrophoneLocation::bottom), "mic", "Bottom", 1},
        {"no top source: the first", {builtIn()}, config(false, false, MicrophoneLocation::top), "mic", "Bottom", 1},
        {"an input without data sources", {port(port_type::usbAudio, "bare")}, mono, "bare", "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend_->setInputs(c.inputs);
        AudioSession::sharedInstance().setBackend(backend_);
        // A new controller for each row keeps the previous row's configuration and choice from
        // influencing this one.
        controller_ = std::make_shared<AudioController>();
        controller_->setAudioConfiguration(c.configuration);
        const bool applied = controller_->enableTopPriorityMic();
        // For the "bare" row the call returns false, yet inputPort() below still reports "bare":
        // the port was taken and the step that failed was finding a data source.
        EXPECT_EQ(applied, !c.dataSource.empty());
        const auto input = controller_->inputPort();
        ASSERT_TRUE(input);
        EXPECT_EQ(input->uid, c.chosenUID);
        if (!c.dataSource.empty()) {
            EXPECT_EQ(input->preferredDataSource->dataSourceName, c.dataSource);
            EXPECT_EQ(controller_->numberOfInputChannels(), c.channels);
            EXPECT_EQ(AudioSession::sharedInstance().preferredInputOrientation(), StereoOrientation::landscapeLeft);
        }
    }
    // An unavailable list (nullopt) and an empty one are separate inputs to the controller; both
    // end in false.
    backend_->setInputs(std::nullopt);
    EXPECT_FALSE(controller_->enableTopPriorityMic());
    backend_->setInputs(std::vector<PortDescription>{});
    EXPECT_FALSE(controller_->enableTopPriorityMic());
}

TEST_F(AudioControllerTest, RouteChangeReasonsOneAndTwo)
{
    controller_->setAudioConfiguration(config(false, false, MicrophoneLocation::back));
    ASSERT_TRUE(controller_->setUpAudioController(config(false, false, MicrophoneLocation::back)));
    ASSERT_TRUE(controller_->enableTopPriorityMic());
    auto observer = std::make_shared<Observer>();
    controller_->addObserver(observer);
    // Setting up and choosing the microphone may have queued notifications. They are flushed and
    // the count put back to zero, so the totals below count the route changes alone.
    MainQueue::drain();
    observer->changes = 0;

    // Reason 1: a USB microphone arrives and is chosen; the observers hear it.
    backend_->connect(withSources(port(port_type::usbAudio, "usb")));
    MainQueue::drain();
    EXPECT_EQ(controller_->inputType(), port_type::usbAudio);
    EXPECT_EQ(observer->changes, 1);

    // Reason 2: it goes away; no re-selection, but the route fell back and the
    // observers are told.
    backend_->disconnect("usb");
    MainQueue::drain();
    EXPECT_EQ(controller_->inputType(), port_type::builtInMic);
    EXPECT_EQ(observer->changes, 2);

    // While inactive nobody is told; the change is seen on the next detection.
    controller_->handleAppWillResignActive();
    // The input really changes here although the count stays at 2. After the app is active again,
    // the explicit check finds the difference and sends one notification, which makes 3.
    backend_->connect(withSources(port(port_type::usbAudio, "usb2")));
    MainQueue::drain();
    EXPECT_EQ(observer->changes, 2);
    controller_->handleAppDidBecomeActive();
    controller_->notifyListenersConfigChangeIfNeeded();
    MainQueue::drain();
    EXPECT_EQ(observer->changes, 3);
}

TEST_F(AudioControllerTest, SetUpGainOptionsAndWeakObservers)
{
    ASSERT_TRUE(controller_->setUpAudioController(config(true, true, MicrophoneLocation::back)));
    EXPECT_EQ(AudioSession::sharedInstance().category(), "AVAudioSessionCategoryPlayAndRecord");
    EXPECT_EQ(AudioSession::sharedInstance().mode(), "AVAudioSessionModeVideoRecording");
    EXPECT_EQ(AudioSession::sharedInstance().categoryOptions(), 13u);
    EXPECT_TRUE(AudioSession::sharedInstance().isActive());
    EXPECT_DOUBLE_EQ(AudioSession::sharedInstance().sampleRate(), 48000);

    // The gain is refused when out of range, not clamped: 1.0 is still accepted, while 1.01 and
    // -0.01 return false.
    for (const auto &[gain, ok] : std::vector<std::pair<float, bool>>{{1.0f, true}, {1.01f, false}, {-0.01f, false}})
        EXPECT_EQ(controller_->adjustInputGain(gain), ok) << gain;

    const auto options = controller_->retrieveAvailableAudioOptions();
    ASSERT_TRUE(options);
    // Stereo is reported although the request was for the back microphone, whose patterns lack it:
    // the Front source is enough. The locations below come in the order of the port's sources.
    EXPECT_TRUE(options->stereoSupport);
    EXPECT_EQ(options->micLocations, (std::vector<MicrophoneLocation>{MicrophoneLocation::bottom,
                                                                      MicrophoneLocation::front,
                                                                      MicrophoneLocation::back}));

    // A refused session step fails the set-up.
    backend_->refuse("category");
    EXPECT_FALSE(controller_->setUpAudioController(config(false, false, MicrophoneLocation::back)));

    // Observers are not kept alive by the controller; one added twice goes with one removal.
    auto observer = std::make_shared<Observer>();
    controller_->addObserver(observer);
    controller_->addObserver(observer);
    // Adding does not filter duplicates, so the same pointer counts twice. removeObserver() takes
    // a raw pointer and drops both entries.
    EXPECT_EQ(controller_->observerCount(), 2u);
    controller_->removeObserver(observer.get());
    EXPECT_EQ(controller_->observerCount(), 0u);
    controller_->addObserver(observer);
    std::weak_ptr<Observer> weak = observer;
    observer.reset();
    // The reset above released the last strong reference, so an unexpired pointer would mean the
    // controller owns its observers. The count must also leave out the dead entry.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(controller_->observerCount(), 0u);
}

namespace {

// A session whose permission prompt stays open until the test answers it.
class PromptingBackend final : public Backend {
public:
    // Holds the controller's answer callback. While it is non-empty the prompt counts as open, and
    // the test decides when and on which thread to call it.
    std::function<void(bool)> pending;
    std::string name() const override { return "prompting"; }
    std::optional<std::vector<PortDescription>> inputs() override { return std::vector<PortDescription>{}; }
    std::vector<PortDescription> outputs() override { return {}; }
    // Undetermined is what forces the controller to ask; with a settled permission there would be
    // no prompt to hold the queue.
    RecordPermission recordPermission() override { return RecordPermission::undetermined; }
    void requestRecordPermission(std::function<void(bool)> answer) override { pending = std::move(answer); }
    void setRouteChangeHandler(std::function<void(RouteChangeReason)>) override {}
    std::expected<std::unique_ptr<InputStream>, SessionError> openInputStream(InputStreamRequest) override
    {
        return std::unexpected(SessionError::notSupported);
    }
};

}  // namespace

// While the permission prompt is open the camera queue is held and says so; the
// answer frees it and reaches the completion on the main thread.
TEST_F(AudioControllerTest, PermissionPromptHoldsTheCameraQueueUntilItsAnswer)
{
    auto prompting = std::make_shared<PromptingBackend>();
    AudioSession::sharedInstance().setBackend(prompting);
    std::optional<bool> answered;
    // Atomic because the camera queue's thread writes it while the test reads it. answered needs
    // no such care, as its completion runs inside drain() on this thread.
    std::atomic<bool> cameraWorkRan{false};
    // The suspension belongs to the shared camera queue and not to the controller, so one left
    // over from elsewhere would make the later checks meaningless.
    ASSERT_FALSE(queues::serialQueueSuspended());
    controller_->authorizeMicrophone([&](bool granted) { answered = granted; });
    ASSERT_TRUE(prompting->pending) << "the prompt is open";
    EXPECT_TRUE(queues::serialQueueSuspended());
    queues::camera()->async([&] { cameraWorkRan = true; });
    // The pause gives a queue that was not held the time to run the block and be caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cameraWorkRan.load()) << "camera work waits for the answer";

    // The answer comes from a foreign thread, to show that the completion is brought back to the
    // main queue. The exchange empties pending, and the join makes sure the answer has been
    // handled before the next check.
    std::thread([answer = std::exchange(prompting->pending, nullptr)] { answer(true); }).join();
    EXPECT_FALSE(queues::serialQueueSuspended());
    MainQueue::drain();
    EXPECT_EQ(answered, std::optional<bool>(true));
    // The queue is serial, so an empty synchronous block returns only once the earlier
    // asynchronous one has finished. No second pause is needed.
    ASSERT_TRUE(queues::camera()->sync([] {}));
    EXPECT_TRUE(cameraWorkRan.load());
}
