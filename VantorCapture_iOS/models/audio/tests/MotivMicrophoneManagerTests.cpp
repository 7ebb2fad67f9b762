// The external microphone through the simulated SDK: connection and its
// reports, the monitor-mix steps (clamped, the user's mix sent again after a
// reconnection), a preset's re-reads, unknown values ignored, the gain text,
// and the audio model's use of the microphone.

#include "AudioFixture.h"

#include <App/Lifecycle/ApplicationLifecycle.h>

#include <App/AudioModel/MotivMicrophoneManager.h>

#include <cmath>

using namespace audiomodeltest;
using app::motiv::SimulatedMotivMicrophone;
namespace pt = platform::audio::port_type;

namespace {

// Everything a test here needs hangs on the manager being made first: `microphone()` and
// `callCount()` go through `manager_`, and the SDK, delegate and analytics recorder they are
// checked against come from the base fixture.
class MotivManagerTest : public AudioModelFixture {
protected:
    // A manager connected to an attached microphone, its reports delivered.
    void connectManager() { connectManager(SimulatedMotivMicrophone::Options()); }
    // The microphone is attached before `connect()` so that there is something to find, and the
    // delegate is set before it so that the connection's report is not missed. Two drains are
    // needed because work queued while the first one runs is delivered by the second.
    void connectManager(SimulatedMotivMicrophone::Options options)
    {
        sdk_->attach(options);
        // The background state is passed as a closure over the fixture, so a test can change
        // `background_` after the manager was made and the next `connect()` sees the new value.
        manager_ = app::MotivMicrophoneManager::make({sdk_, [] { return std::string(pt::builtInMic); },
                                                      [this] { return background_; }});
        manager_->delegate.set(delegate_);
        manager_->connect();
        platform::dispatch::MainQueue::drain();
        platform::dispatch::MainQueue::drain();
    }
    std::shared_ptr<SimulatedMotivMicrophone> microphone() const
    {
        // Null when nothing is connected; `callCount()` dereferences the result unchecked, so it
        // may be used only while a microphone is current.
        return std::dynamic_pointer_cast<SimulatedMotivMicrophone>(manager_->currentMicrophone());
    }
    // Counts exact matches in the log of the current microphone only. After a reconnection the
    // count therefore starts afresh with the new object and leaves out what the previous one was
    // told.
    std::size_t callCount(const std::string &call) const
    {
        const auto calls = microphone()->calls();
        return std::size_t(std::count(calls.begin(), calls.end(), call));
    }
    bool background_ = false;
    std::shared_ptr<app::MotivMicrophoneManager> manager_;
};

TEST_F(MotivManagerTest, ConnectsTheMakersMicrophoneAndReportsIt)
{
    connectManager();
    ASSERT_TRUE(microphone());
    EXPECT_EQ(delegate_->count("micConnected"), 1u);
    EXPECT_EQ(callCount("notifyAllPropertyUpdates true"), 1u);
    EXPECT_EQ(callCount("setLockEnabled false"), 1u);
    // The mix runs over steps 0 to 27, so the middle is 0.5 × 27 = 13.5, which rounds up to 14.
    EXPECT_EQ(callCount("setMonitorMixBalance 14"), 1u) << "the middle before the user chose";
    ASSERT_FALSE(analytics_->events().empty());
    EXPECT_EQ(analytics_->events()[0].name, "shure_motiv_connected");
    EXPECT_EQ(std::get<std::string>(analytics_->events()[0].parameters.at("name")), "Shure MV88+");
}

TEST_F(MotivManagerTest, NoMakersAccessoryMeansNoMicrophone)
{
    manager_ = app::MotivMicrophoneManager::make({sdk_, [] { return std::string(pt::builtInMic); }, nullptr});
    manager_->connect();
    platform::dispatch::MainQueue::drain();
    EXPECT_FALSE(manager_->currentMicrophone());
    // With no microphone both setters answer false rather than keeping the value as if it had been
    // sent.
    EXPECT_FALSE(manager_->setGain(0.5f));
    EXPECT_FALSE(manager_->setMonitorMix(0.5f));
}

TEST_F(MotivManagerTest, MonitorMixStepsAreClampedAndHalvesGoAwayFromZero)
{
    connectManager();
    struct Row {
        float mix;
        bool sent;
        // The exact log entry expected, or null for a row that must leave the log untouched.
        const char *call;
    };
    // 1.7 and -0.2 are clamped to the ends, steps 27 and 0, and still count as sent. NaN has no
    // nearest end, so it is refused.
    const std::vector<Row> rows = {
        {0.0f, true, "setMonitorMixBalance 0"},  {1.0f, true, "setMonitorMixBalance 27"},
        {0.5f, true, "setMonitorMixBalance 14"}, {1.7f, true, "setMonitorMixBalance 27"},
        {-0.2f, true, "setMonitorMixBalance 0"}, {std::nanf(""), false, nullptr},
    };
    for (const auto &row : rows) {
        // The log already holds the connection's own calls and those of earlier rows, so each row
        // is judged by its growth: one entry when sent, none when refused.
        const auto before = microphone()->calls().size();
        EXPECT_EQ(manager_->setMonitorMix(row.mix), row.sent) << row.mix;
        const auto calls = microphone()->calls();
        if (row.call) {
            ASSERT_EQ(calls.size(), before + 1) << row.mix;
            EXPECT_EQ(calls.back(), row.call) << row.mix;
        } else {
            EXPECT_EQ(calls.size(), before) << row.mix;
        }
    }
}

// The user's mix is sent again after a reconnection, not the middle.
TEST_F(MotivManagerTest, TheUsersMixReturnsAfterAReconnection)
{
    connectManager();
    // 0.8 × 27 = 21.6, rounded to 22; a value away from the middle is needed to tell the user's
    // mix from the default 14.
    ASSERT_TRUE(manager_->setMonitorMix(0.8f));  // step 22
    manager_->connect();
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    ASSERT_TRUE(microphone());
    // Connecting again yields a second microphone object for the same attachment, so the counts
    // below read a log that cannot contain the `setMonitorMix()` call made above.
    EXPECT_EQ(sdk_->handedOut().size(), 2u);
    EXPECT_EQ(callCount("setMonitorMixBalance 22"), 1u);
    EXPECT_EQ(callCount("setMonitorMixBalance 14"), 0u);
    EXPECT_EQ(sdk_->handedOut().front()->calls().back(), "disconnect") << "the previous one was let go";
}

TEST_F(MotivManagerTest, ConnectingInTheBackgroundLeavesThePreviousMicrophone)
{
    connectManager();
    const auto first = manager_->currentMicrophone();
    background_ = true;
    manager_->connect();
    platform::dispatch::MainQueue::drain();
    // Compares identity, not just presence: a reconnection would have put a different object here.
    EXPECT_EQ(manager_->currentMicrophone(), first);
    EXPECT_EQ(callCount("disconnect"), 0u);
}

// A preset reported by the microphone makes exactly one stereo-width read and
// one polar-pattern read; values outside the SDK's tables are ignored.
TEST_F(MotivManagerTest, APresetRereadsWidthAndPatternAndUnknownValuesAreIgnored)
{
    connectManager();
    // Only the delegate's record is cleared. The microphone's log keeps running from the
    // connection, so the counts of 1 below also show that connecting reads neither width nor
    // pattern.
    delegate_->calls.clear();
    microphone()->report(app::motiv::property::dspMode, 1);
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(delegate_->count("dsp 1"), 1u);
    EXPECT_EQ(callCount("readStereoWidth"), 1u);
    EXPECT_EQ(callCount("readPolarPattern"), 1u);
    platform::dispatch::MainQueue::drain();  // the answers
    EXPECT_EQ(delegate_->count("width 8"), 1u);
    EXPECT_EQ(delegate_->count("pattern 0"), 1u);

    delegate_->calls.clear();
    // Near misses matter here: 2.5 must not be cut down to preset 2, and 28 is one past the last
    // mix step.
    for (auto [name, value] : std::vector<std::pair<std::string_view, double>>{
             {app::motiv::property::dspMode, 9},
             {app::motiv::property::stereoWidth, 11},
             {app::motiv::property::polarPattern, 4},
             {app::motiv::property::polarPattern, -1},
             {app::motiv::property::dspMode, 2.5},
             {app::motiv::property::monitorMix, 28},
             {app::motiv::property::gain, std::nan("")},
         })
        microphone()->report(name, value);
    platform::dispatch::MainQueue::drain();
    // The streamed `front()` is evaluated only when the expectation fails, so it is never called
    // on an empty list.
    EXPECT_TRUE(delegate_->calls.empty()) << delegate_->calls.front();
    // Still the one read from before: an ignored preset must not trigger the re-reads either.
    EXPECT_EQ(callCount("readStereoWidth"), 1u);

    // The last valid step gets through, and it reaches the delegate as the raw step, not as a
    // fraction of 1.
    microphone()->report(app::motiv::property::monitorMix, 27);
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(delegate_->count("mix 27.000000"), 1u);
}

TEST_F(MotivManagerTest, ChoicesReachTheMicrophoneWithTheirAnalytics)
{
    SimulatedMotivMicrophone::Options options;
    options.stereoWidthAnswersSet = false;
    connectManager(options);
    // A fresh recorder, installed after connecting, keeps the connection event out of the list, so
    // the indexes below start at the first choice.
    analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
    app::OutsideServices::setAnalytics(analytics_);
    manager_->selectPreset(3);
    manager_->selectPreset(12);  // unknown: nothing
    manager_->selectStereoWidth(5);
    manager_->selectPolarPattern(2);
    EXPECT_EQ(callCount("setDspMode 3"), 1u);
    EXPECT_EQ(callCount("setDspMode 12"), 0u);
    EXPECT_EQ(callCount("setStereoWidth 5"), 0u) << "the microphone does not answer the set";
    EXPECT_EQ(callCount("setPolarPattern 2"), 1u);
    const auto events = analytics_->events();
    // Four choices, three events: the unknown preset logs nothing, while the width is logged
    // although its set never reached the microphone.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "shure_motiv_preset_selected");
    EXPECT_EQ(std::get<std::string>(events[0].parameters.at("name")), "Loud");
    EXPECT_EQ(events[1].name, "shure_motiv_stereo_width_selected");
    EXPECT_EQ(std::get<std::string>(events[1].parameters.at("width")), "90°");
    EXPECT_EQ(events[2].name, "shure_motiv_pattern_selected");
}

// The audio model with the maker's microphone attached: the gain goes to the
// microphone and reads as its text with "dB"; the monitor slider moves its mix
// and stops the app's own monitoring.
TEST_F(MotivManagerTest, TheAudioModelUsesTheMicrophonesGainAndMix)
{
    // Attached before the model exists, so no arrival announces this microphone; the model has to
    // find it when it starts observing.
    sdk_->attach();
    backend_->connect(headset());
    makeModel();
    model_->startObservingRouteChanges();
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    ASSERT_TRUE(model_->motivModel());
    ASSERT_TRUE(model_->motivModel()->currentMicrophone());
    EXPECT_EQ(delegate_->count("micConnected"), 1u);
    EXPECT_EQ(model_->setGain(40), "40.0 dB");
    model_->configureAudio(true);
    // Monitoring has to be on at this point, otherwise the later check that it stopped would prove
    // nothing.
    ASSERT_TRUE(model_->isMonitoring());
    const auto text = model_->setMonitorVolume(0.5f);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("dB"), std::string::npos);
    EXPECT_FALSE(model_->isMonitoring()) << "the microphone's own monitor output replaces the app's";
    EXPECT_EQ(delegate_->count("systemVolume 0.5"), 0u) << "the microphone's mix is no output volume";

    model_->didEnterBackground();
    auto mic = std::dynamic_pointer_cast<SimulatedMotivMicrophone>(model_->motivModel()->currentMicrophone());
    EXPECT_EQ(mic->calls().back(), "disconnect");
    model_->accessoryDidConnect();
    EXPECT_EQ(delegate_->count("volumeButtons 0"), 1u);
}

// The model follows the machine's accessories and the app's moves by itself: a
// microphone attached connects and takes the volume buttons off the shutter, its going
// gives them back; in the background the microphone is let go and back in front it
// connects again.
TEST_F(MotivManagerTest, TheModelFollowsTheAccessoriesAndTheAppsMoves)
{
    // Declared before the driver that refers to it, so it is destroyed after it.
    struct Delegate final : app::ApplicationDelegate {
        bool willFinishLaunching(const std::optional<LaunchOptions> &) override { return true; }
        bool didFinishLaunching(const std::optional<LaunchOptions> &) override { return true; }
        bool openURL(const std::string &, const std::map<std::string, std::string> &) override { return false; }
        bool continueUserActivity(const app::UserActivity &) override { return false; }
    } appDelegate;
    app::LifecycleDriver driver(appDelegate);
    driver.launch(std::nullopt);
    driver.setState(app::ApplicationState::active);

    makeModel();
    model_->startObservingRouteChanges();
    platform::dispatch::MainQueue::drain();
    EXPECT_FALSE(model_->motivModel()) << "no microphone yet";

    // Attaching to the SDK comes first; adding the port is what the model notices, and by then the
    // microphone must be there to connect to.
    sdk_->attach();
    ports_->add(kMicrophonePort);
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(delegate_->count("volumeButtons 0"), 1u);
    ASSERT_TRUE(model_->motivModel());
    // Holding the pointer keeps this microphone's log readable after the model has let go of it.
    auto mic = std::dynamic_pointer_cast<SimulatedMotivMicrophone>(model_->motivModel()->currentMicrophone());
    ASSERT_TRUE(mic);
    EXPECT_EQ(delegate_->count("micConnected"), 1u);

    driver.setState(app::ApplicationState::background);
    platform::dispatch::MainQueue::drain();
    ASSERT_FALSE(mic->calls().empty());
    EXPECT_EQ(mic->calls().back(), "disconnect") << "let go in the background";
    driver.setState(app::ApplicationState::active);
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    // The delegate's counts add up over the whole test, so 2 means exactly one further connection.
    EXPECT_EQ(delegate_->count("micConnected"), 2u) << "connected again back in front";

    ports_->remove(kMicrophonePort.devicePath);
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(delegate_->count("volumeButtons 1"), 1u);

    // Released, the model hears nothing more.
    model_.reset();
    ports_->add(kMicrophonePort);
    platform::dispatch::MainQueue::drain();
    // Unchanged since the first attachment: neither the return to the front nor the port added
    // after the model's release sent it again.
    EXPECT_EQ(delegate_->count("volumeButtons 0"), 1u);
}

}  // namespace
