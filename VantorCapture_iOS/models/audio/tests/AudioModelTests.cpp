// The audio model over the simulated phone: the input names, the gain read-out,
// monitoring set up on headphones and torn down when they go (with the speaker
// never monitored), the monitor volume as the monitoring stream's volume, a
// monitor that cannot start, and the route-change log.

#include "AudioFixture.h"

#include <Platform/Audio/Monitor.h>

#include <algorithm>
#include <cmath>
#include <time.h>

using namespace audiomodeltest;
using platform::audio::DataSourceDescription;
using platform::audio::Orientation;
using platform::audio::PolarPattern;
using platform::audio::PortDescription;
namespace pt = platform::audio::port_type;

namespace {

std::int64_t nowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

float peakOf(const std::vector<float> &samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

TEST(AudioInputNameTest, NamesFollowPortTypesAndDataSources)
{
    auto source = [](std::optional<Orientation> orientation, PolarPattern pattern) {
        return DataSourceDescription{1, "Mic", orientation, std::vector<PolarPattern>{pattern}, pattern};
    };
    struct Row {
        const char *what;
        PortDescription port;
        const char *name;
    };
    const std::vector<Row> rows = {
        {"built-in, no data source", {.portType = pt::builtInMic, .portName = "iPhone Microphone", .uid = "b"}, "INTERNAL"},
        {"front, cardioid", {pt::builtInMic, "iPhone Microphone", "b", {}, source(Orientation::front, PolarPattern::cardioid)}, "FRONT"},
        {"front, stereo", {pt::builtInMic, "iPhone Microphone", "b", {}, source(Orientation::front, PolarPattern::stereo)}, "INTERNAL"},
        {"bottom", {pt::builtInMic, "iPhone Microphone", "b", {}, source(Orientation::bottom, PolarPattern::omnidirectional)}, "BOTTOM"},
        {"back", {pt::builtInMic, "iPhone Microphone", "b", {}, source(Orientation::back, PolarPattern::cardioid)}, "BACK"},
        {"top", {pt::builtInMic, "iPhone Microphone", "b", {}, source(Orientation::top, PolarPattern::cardioid)}, "INTERNAL"},
        {"left (no location)", {pt::builtInMic, "iPhone Microphone", "b", {}, source(Orientation::left, PolarPattern::cardioid)}, "INTERNAL"},
        {"USB MV88", {.portType = pt::usbAudio, .portName = "Shure MV88", .uid = "u"}, "MV88"},
        {"USB MV88+", {.portType = pt::usbAudio, .portName = "Shure MV88+", .uid = "u"}, "MV88+"},
        {"USB MV51", {.portType = pt::usbAudio, .portName = "Shure MV51", .uid = "u"}, "USB"},
        {"Bluetooth hands-free", {.portType = pt::bluetoothHFP, .portName = "Buds", .uid = "bt"}, "BT"},
        {"Bluetooth LE", {.portType = pt::bluetoothLE, .portName = "Buds", .uid = "bt"}, "BT"},
        {"headset", {.portType = pt::headsetMic, .portName = "Headset Microphone", .uid = "h"}, "Headset"},
        {"anything else", {.portType = "CarAudio", .portName = "Car", .uid = "c"}, "Default"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(app::displayName(row.port), row.name) << row.what;
}

// The name reaches the delegate from the session's current input, with the
// data source the session has chosen.
TEST_F(AudioModelFixture, TheDelegateHearsTheSessionsInput)
{
    makeModel();
    model_->startObservingRouteChanges();
    EXPECT_EQ(delegate_->count("name BOTTOM"), 1u) << "the session takes the first data source";
    const auto mic = session().availableInputs()->front();
    ASSERT_TRUE(session().setPreferredDataSource(mic, (*mic.dataSources)[2]));  // back
    model_->audioControllerConfigurationChanged();
    EXPECT_EQ(delegate_->count("name BACK"), 1u);
    auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "audio_bt_mic_connected"), 0);

    backend_->connect({pt::bluetoothHFP, "Buds", "bt-buds", std::nullopt, std::nullopt, 1});
    ASSERT_TRUE(session().setPreferredInput(session().availableInputs()->back()));
    model_->audioControllerConfigurationChanged();
    model_->audioControllerConfigurationChanged();
    EXPECT_EQ(delegate_->count("name BT"), 2u);
    names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "audio_bt_mic_connected"), 2) << "once per name update";
}

// The gain goes to the session and reads back with two decimals; a refused
// gain gives no text and no event.
TEST_F(AudioModelFixture, GainReadsBackWithTwoDecimals)
{
    makeModel();
    ASSERT_TRUE(model_->isGainAvailable());
    EXPECT_EQ(model_->setGain(0.25f), "0.25");
    EXPECT_FLOAT_EQ(session().inputGain(), 0.25f);
    ASSERT_EQ(analytics_->events().size(), 1u);
    EXPECT_EQ(analytics_->events()[0].name, "audio_mic_gain_changed");
    EXPECT_EQ(std::get<std::string>(analytics_->events()[0].parameters.at("value")), "0.25");

    backend_->refuse("gain");
    EXPECT_EQ(model_->setGain(0.75f), std::nullopt);
    EXPECT_FLOAT_EQ(session().inputGain(), 0.25f);
    EXPECT_EQ(analytics_->events().size(), 1u);
}

// Headphones plugged in build monitoring once (a second call while it runs does
// nothing); unplugging tears it down; the speaker is never monitored.
TEST_F(AudioModelFixture, HeadphonesBuildMonitoringOnceAndUnpluggingTearsItDown)
{
    makeModel();
    model_->startObservingRouteChanges();
    model_->configureAudio(true);
    EXPECT_FALSE(model_->isMonitoring()) << "the speaker";
    EXPECT_EQ(backend_->outputStreamCount(), 0u);

    backend_->connect(headset());  // the route change reaches the controller, then the model
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    ASSERT_TRUE(model_->isMonitoring());
    EXPECT_EQ(backend_->outputStreamCount(), 1u);
    EXPECT_EQ(delegate_->count("monitoringDidStart"), 1u);
    model_->configureAudio(true);
    EXPECT_EQ(model_->monitorsStarted(), 1u);
    EXPECT_EQ(backend_->outputStreamCount(), 1u);

    // The microphone is heard in the headphones.
    backend_->record(0.05, nowNanoseconds());
    EXPECT_GT(peakOf(backend_->play(480)), 0.2f);

    backend_->disconnect(headset().uid);
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    EXPECT_FALSE(model_->isMonitoring());
    EXPECT_EQ(backend_->outputStreamCount(), 0u);
    EXPECT_EQ(model_->monitorsStarted(), 1u);
}

// The monitor volume is the machine's output volume, which the model hands to its
// delegate (the presenter sets it): 0.5 reads "0.5" and starts monitoring, whose
// stream plays at its natural level (the microphone's tone at a quarter of full
// scale); 1.2 is refused and changes nothing; the microphone's own monitor mix
// asks for no output volume.
TEST_F(AudioModelFixture, MonitorVolumeIsTheOutputVolume)
{
    backend_->connect(headset());
    makeModel();
    EXPECT_EQ(model_->setMonitorVolume(1.2f), std::nullopt);
    EXPECT_FALSE(model_->isMonitoring());
    EXPECT_TRUE(analytics_->events().empty());
    EXPECT_EQ(delegate_->calls, std::vector<std::string>{});

    EXPECT_EQ(model_->setMonitorVolume(0.5f), "0.5");  // starts monitoring
    ASSERT_TRUE(model_->isMonitoring());
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"systemVolume 0.5", "monitoringDidStart"}));
    ASSERT_EQ(analytics_->events().size(), 1u);
    EXPECT_EQ(analytics_->events()[0].name, "audio_monitor_volume_changed");
    EXPECT_EQ(std::get<std::string>(analytics_->events()[0].parameters.at("value")), "0.5");
    backend_->record(0.05, nowNanoseconds());
    EXPECT_NEAR(peakOf(backend_->play(480)), 0.25f, 0.002f);
    EXPECT_EQ(model_->setMonitorVolume(0.25f), "0.25");
    EXPECT_EQ(delegate_->count("systemVolume 0.25"), 1u);
    EXPECT_EQ(delegate_->count("monitoringDidStart"), 1u) << "a running monitor is kept";
    backend_->record(0.05, nowNanoseconds());
    EXPECT_NEAR(peakOf(backend_->play(480)), 0.25f, 0.002f) << "the stream itself stays at its level";
    EXPECT_EQ(model_->monitorsStarted(), 1u);
}

// A monitor that cannot start is neither kept nor reported started; the
// failure is logged; the next call tries again.
TEST_F(AudioModelFixture, MonitoringThatCannotStartIsDroppedAndReportedAsAFailure)
{
    backend_->connect(headset());
    makeModel();
    backend_->refuse("output");
    model_->configureAudio(true);
    EXPECT_FALSE(model_->isMonitoring());
    EXPECT_EQ(delegate_->count("monitoringDidStart"), 0u);
    EXPECT_EQ(backend_->outputStreamCount(), 0u);
    const auto lines = crashReporter_->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Audio configuration failed: The audio system refused the change"),
              lines.end());

    backend_->refuse("output", false);
    model_->configureAudio(true);
    EXPECT_TRUE(model_->isMonitoring());
    EXPECT_EQ(delegate_->count("monitoringDidStart"), 1u);
}

TEST_F(AudioModelFixture, RouteChangesAreLoggedWithTheirReasonTexts)
{
    makeModel();
    model_->startObservingRouteChanges();
    backend_->connect(headset());  // reason 1, from the session
    model_->audioSessionRouteChanged(8);
    model_->audioSessionRouteChanged(5);
    const auto lines = crashReporter_->lines();
    for (const char *text : {"Audio route changed: new device available", "Audio route changed: route configuration change",
                             "Audio route changed: unknown default"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
}

}  // namespace
