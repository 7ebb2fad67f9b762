// The case models over their facades: the second case's model on the simulated case
// (a pty), reported values handed on, limited and kept as the presenter needs them.

#include "../../../../VantorZentrix/tests/SecondCaseRig.h"

#include <App/CaseModels/CaseModels.h>

#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>

#include <gtest/gtest.h>

#include <cmath>

namespace app {
namespace {

using namespace std::chrono_literals;
using zentrix::testing::SecondCaseRig;

// Stands in for the presenter of both case models and turns each call into text, so that tests can
// compare order and number of calls. Battery levels go to a list of their own as numbers, which
// leaves calls free of them when a test compares the whole list.
struct RecordingPresenter : ZentrixModelDelegate, VoltshellModelDelegate {
    std::vector<std::string> calls;
    std::vector<float> batteries;
    void zentrixConnectionChanged(zentrix::ConnectionState s) override { calls.push_back("connection " + std::string(zentrix::description(s))); }
    void zentrixShutterStateChanged(zentrix::ShutterButtonState s) override { calls.push_back("shutter " + std::string(zentrix::description(s))); }
    void zentrixFirmwareUpdateStateChanged(zentrix::FirmwareUpdateState s) override { calls.push_back("update " + std::string(zentrix::description(s))); }
    void zentrixChargingChanged(bool c) override { calls.push_back(c ? "charging" : "not charging"); }
    void updateZentrixBattery(float f) override { batteries.push_back(f); }
    void zentrixPhoneChargingChanged(bool c) override { calls.push_back(c ? "phone charging" : "phone not charging"); }
    void zentrixPhoneChargingDisabled() override { calls.push_back("phone charging disabled"); }
    void voltshellBatteryLevelChanged(voltshell::BatteryLevel l) override { calls.push_back("band " + std::to_string(int(l))); }
    void voltshellFirmwareUpdateFinished(voltshell::FirmwareUpdateState s) override { calls.push_back("vs update " + std::string(voltshell::description(s))); }
    // Matches the whole text, so "shutter" alone would count nothing; tests that look for a kind
    // of call use starts_with instead.
    std::size_t count(const std::string &call) const { return std::size_t(std::ranges::count(calls, call)); }
};

// Gives each test its own simulated case, empty in-memory settings and recorders. Tests that need
// the case call makeOnTheCase; the others make a model without a facade and hand it reports
// directly.
struct CaseModelFixture : ::testing::Test {
    void SetUp() override { OutsideServices::setAnalytics(analytics); }
    void TearDown() override
    {
        // Tests without a facade skip this. The others disconnect while the rig still exists, and
        // the rig then runs on for a while before the shared services are reset.
        if (facade) {
            facade->disconnect();
            facade.reset();
        }
        rig.advance(5s);
        OutsideServices::reset();
    }
    // A facade on the simulated case, connected before the model asks for the initial state.
    void makeOnTheCase()
    {
        zentrix::ZentrixConfig config;
        config.defaults = rig.defaults;
        config.accessoryManager = rig.manager;
        config.firmwareServer = "https://127.0.0.1:1/";  // no firmware server: the check fails quietly
        facade = zentrix::Zentrix::make(config);
        rig.plugIn();
        facade->connect();
        model = ZentrixModel::make(settings.hardware(), facade);
        model->delegate.set(presenter);
    }

    // Declared first, so it is destroyed last, after the model and the facade that work on it. The
    // settings likewise outlive the model that was given their hardware part.
    SecondCaseRig rig;
    AppSettingsProvider settings{std::make_shared<InMemoryKeyValueStore>()};
    std::shared_ptr<RecordingAnalyticsLogger> analytics = std::make_shared<RecordingAnalyticsLogger>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<zentrix::Zentrix> facade;
    std::shared_ptr<ZentrixModel> model;
};

TEST_F(CaseModelFixture, TheSecondCasesFirstFullStateReachesThePresenterOnceAndNoCaptureFromStoredState)
{
    makeOnTheCase();
    // Waits for both conditions, because the checks below need the full state and a battery level
    // already handed to the presenter.
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return model->hasInitialUpdates() && !presenter->batteries.empty(); }));
    EXPECT_EQ(model->connectionState(), zentrix::ConnectionState::SessionOpen);
    EXPECT_NEAR(model->batteryPct(), 0.5f, 1e-6);
    EXPECT_TRUE(settings.hardware().zentrixExists());
    EXPECT_EQ(presenter->count("connection Session Open"), 2u) << "the change, then the first full state";
    EXPECT_EQ(std::ranges::count_if(presenter->calls, [](const auto &c) { return c.starts_with("shutter"); }), 0);
    // Other events may be logged as well, so one match is enough. The name is compared first, and
    // at("state") is reached only for events of that name; it would throw on an event without the
    // parameter. The logged text is "Session open", while the presenter's description reads
    // "Session Open".
    bool logged = false;
    for (const auto &e : analytics->events())
        logged |= e.name == "battery_case_connection" && e.parameters.at("state") == AnalyticsValue(std::string("Session open"));
    EXPECT_TRUE(logged);
    // A press reaches the presenter once, as reported.
    rig.simCase->pressShutter(3);
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return presenter->count("shutter Full Press") == 1; }));
    EXPECT_EQ(model->shutterState(), zentrix::ShutterButtonState::FullPress);
    // A second status changes nothing of the first connection message.
    facade->requestInitialState();
    // Gives the answer to the second request time to arrive; without it the unchanged count would
    // prove nothing.
    rig.advance(100ms);
    EXPECT_EQ(presenter->count("connection Session Open"), 2u);
}

// Reverses the order of makeOnTheCase: facade connected and model made first, case plugged in
// afterwards.
TEST_F(CaseModelFixture, ACaseAttachedAfterTheModelWasMadeReportsItsFullStateWithoutATap)
{
    zentrix::ZentrixConfig config;
    config.defaults = rig.defaults;
    config.accessoryManager = rig.manager;
    config.firmwareServer = "https://127.0.0.1:1/";
    facade = zentrix::Zentrix::make(config);
    facade->connect();
    model = ZentrixModel::make(settings.hardware(), facade);
    model->delegate.set(presenter);
    rig.advance(1s);
    // Shows that the full state awaited below comes from plugging in and not from making the
    // model.
    EXPECT_FALSE(model->hasInitialUpdates());
    rig.plugIn();
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return model->hasInitialUpdates() && !presenter->batteries.empty(); }));
    EXPECT_EQ(model->connectionState(), zentrix::ConnectionState::SessionOpen);
    EXPECT_NEAR(model->batteryPct(), 0.5f, 1e-6);
}

// Runs without a facade, so the reports in the table are the only source of battery levels.
TEST_F(CaseModelFixture, TheSecondCasesBatteryIsLimitedOnEveryPath)
{
    model = ZentrixModel::make(settings.hardware());
    model->delegate.set(presenter);
    struct Case {
        float reported;
        float stored;
        bool reported_to_presenter;
    };
    // The order of the rows matters, as each starts from the level the previous one stored. 1.3 is
    // stored as 1.0 and announced; 1.0 then changes nothing and is not announced; -0.2 becomes 0.0
    // and is announced. NaN leaves 0.0 in place without a call, and 0.42 passes unchanged.
    for (const auto &c : {Case{1.3f, 1.0f, true}, Case{1.0f, 1.0f, false}, Case{-0.2f, 0.0f, true},
                          Case{std::nanf(""), 0.0f, false}, Case{0.42f, 0.42f, true}}) {
        // Comparing sizes before and after checks this row alone, and also catches a level
        // announced twice.
        const auto before = presenter->batteries.size();
        model->zentrixDidUpdateBatteryLevel(c.reported);
        EXPECT_EQ(model->batteryPct(), c.stored) << c.reported;
        EXPECT_EQ(presenter->batteries.size() - before, c.reported_to_presenter ? 1u : 0u) << c.reported;
    }
}

TEST_F(CaseModelFixture, ChargingUpdatesAndPhoneChargingFollowTheCase)
{
    makeOnTheCase();
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return model->hasInitialUpdates(); }));
    // Drops the calls made while connecting, so the exact comparison below sees just the two
    // charger reports.
    presenter->calls.clear();
    model->zentrixDidDetectUSBCharger(true);
    // Either charger is enough to count as charging: with USB on, Qi going off still gives
    // "charging". The presenter is called for both reports although the result is the same.
    model->zentrixDidDetectQiCharger(false);  // port charging still on
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"charging", "charging"}));
    // Update offers after the first full state call no further connection message.
    model->zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState::UpdateAvailableRequired);
    model->zentrixDidChangeFirmwareUpdateState(zentrix::FirmwareUpdateState::UpdateAvailableOptional);
    EXPECT_EQ(std::ranges::count_if(presenter->calls, [](const auto &c) { return c.starts_with("connection"); }), 0);
    EXPECT_EQ(model->firmwareUpdateState(), zentrix::FirmwareUpdateState::UpdateAvailableOptional);
    // Reset still counts as updating for this case, and a failed update ends it. The battery
    // case's model, tested below, treats Reset as no longer updating.
    for (auto [state, updating] : {std::pair{zentrix::FirmwareUpdateState::Updating, true},
                                   std::pair{zentrix::FirmwareUpdateState::Reset, true},
                                   std::pair{zentrix::FirmwareUpdateState::UpdateFailed, false}}) {
        model->zentrixDidChangeFirmwareUpdateState(state);
        EXPECT_EQ(model->caseIsUpdating(), updating);
    }
    // Phone charging follows only what the case confirms.
    std::optional<bool> confirmed;
    model->setPhoneCharging(true, [&](bool ok) { confirmed = ok; });
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return confirmed.has_value(); }));
    EXPECT_TRUE(model->phoneChargingEnabled());
    // The simulated case now fails the request to switch off. The completion answers false, the
    // flag stays true and the presenter hears nothing.
    rig.simCase->failNext(6);
    confirmed.reset();
    model->setPhoneCharging(false, [&](bool ok) { confirmed = ok; });
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return confirmed.has_value(); }));
    EXPECT_FALSE(*confirmed);
    EXPECT_TRUE(model->phoneChargingEnabled());
    EXPECT_EQ(presenter->count("phone charging disabled"), 0u);
    // The same request now succeeds. The count of one covers both attempts, since calls has not
    // been cleared in between.
    confirmed.reset();
    model->setPhoneCharging(false, [&](bool ok) { confirmed = ok; });
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return confirmed.has_value(); }));
    EXPECT_FALSE(model->phoneChargingEnabled());
    EXPECT_EQ(presenter->count("phone charging disabled"), 1u);
}

// Hands reports straight to a model made without a facade; the second battery level replaces the
// first.
TEST_F(CaseModelFixture, TheBatteryCaseModelKeepsTheLastReports)
{
    auto battery = VoltshellModel::make();
    battery->delegate.set(presenter);
    battery->voltshellDidChangeBatteryLevel(voltshell::BatteryLevel::MID);
    battery->voltshellDidChangeBatteryLevel(voltshell::BatteryLevel::LOW);
    EXPECT_EQ(battery->batteryLevel(), voltshell::BatteryLevel::LOW);
    using S = voltshell::FirmwareUpdateState;
    for (auto [state, updating] : {std::pair{S::UpdateStarted, true}, std::pair{S::Updating, true},
                                   std::pair{S::Reset, false}, std::pair{S::UpdateFinished, false}}) {
        battery->voltshellDidChangeFirmwareUpdateState(state);
        EXPECT_EQ(battery->caseIsUpdating(), updating);
    }
    // Four update states were reported, and the finished message must have come exactly once.
    EXPECT_EQ(presenter->count("vs update Update Finished"), 1u);
    // Without a facade no release is known: nothing is logged.
    EXPECT_TRUE(analytics->events().empty());
}

}  // namespace
}  // namespace app
