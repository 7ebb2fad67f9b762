// The accessory-port cases' shutter buttons drive the presenter like the capture
// button: a half press locks the crosshairs, a full press shoots with the case's
// source, release lets go.

#include "PresenterFixture.h"

namespace app_test {
namespace {

class CaseEventsTest : public CameraPresenterTest {};

TEST_F(CaseEventsTest, TheCasesShutterButtonsShootWithTheirSource)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    using S = voltshell::ShutterButtonState;
    for (auto report : {&CameraPresenter::zentrixShutterStateChanged, &CameraPresenter::voltshellShutterStateChanged}) {
        const auto before = analytics_->events().size();
        ((*presenter_).*report)(S::None);
        EXPECT_FALSE(presenter_->combinedCrosshairLocked());
        ((*presenter_).*report)(S::HalfPress);
        EXPECT_TRUE(presenter_->combinedCrosshairLocked());
        EXPECT_EQ(analytics_->events().size(), before) << "a half press does not shoot";
        ((*presenter_).*report)(S::FullPress);
        ((*presenter_).*report)(S::Up);
        settle();
        EXPECT_FALSE(presenter_->combinedCrosshairLocked()) << "release lets the half-press lock go";
        std::vector<std::string> sources;
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(before); e != events.end(); ++e)
            if (e->name == "photo_captured_shutter_button_type")
                sources.push_back(std::get<std::string>(e->parameters.at("type")));
        EXPECT_EQ(sources, (std::vector<std::string>{"voltshell"}));
    }
}

// The header messages the presenter shows, in order.
struct Headers : CameraPresenterHeaderMessagingDelegate, CameraPresenterSettingsDelegate {
    std::vector<std::string> shown;
    void showQuickHeaderMessage(const std::string &text) override { shown.push_back(text); }
    void showActionableHeader(HeaderType type, const std::string &text) override
    {
        shown.push_back((type == HeaderType::batteryCaseFWUpdateFailed ? "actionable: " : "other: ") + text);
    }
    void dismissPresentedScreens() override { shown.push_back("dismiss"); }
};

// The battery case's connection on the virtual clock: what the screen shows, what
// the analytics hear, and the 11 s wait for a session (one at a time, gone once it
// fired or the session opened, so a case attached again is waited for again).
TEST_F(CaseEventsTest, TheBatteryCaseConnectionShowsItsHeaderMessages)
{
    using C = voltshell::ConnectionState;
    using namespace std::chrono_literals;
    struct Step {
        std::optional<C> state;         // reported, or none: only time passes
        std::chrono::seconds wait{0};  // after the report
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::string> shown;
        std::vector<std::string> states;  // "battery_case_connection" events
    };
    const std::string connected = "BATTERY CASE CONNECTED", unable = "UNABLE TO CONNECT BATTERY CASE",
                      disconnected = "BATTERY CASE DISCONNECTED";
    const std::vector<Case> cases{
        {"session within 11 s", {{C::Connected, 10s}, {C::SessionOpen, 30s}}, {connected}, {"Connected", "Session open"}},
        {"no session", {{C::Connected, 11s}, {std::nullopt, 60s}}, {unable}, {"Connected"}},
        {"closed while waiting: one wait", {{C::Connected, 6s}, {C::SessionClosed, 5s}, {std::nullopt, 30s}},
         {unable}, {"Connected", "Session closed"}},
        {"boot loader", {{C::Connected, 1s}, {C::Bootloader, 20s}}, {connected}, {"Connected", "Bootloader"}},
        {"attached again after a failure",
         {{C::Connected, 11s}, {C::Disconnected}, {C::Connected, 11s}},
         {unable, disconnected, unable},
         {"Connected", "Disconnected", "Connected"}},
        {"closed again after a failure: waited for again", {{C::Connected, 11s}, {C::SessionClosed, 11s}},
         {unable, unable}, {"Connected", "Session closed"}},
        {"detached while waiting", {{C::Connected, 3s}, {C::Disconnected, 30s}}, {disconnected},
         {"Connected", "Disconnected"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings_->hardware().setVoltshellExists(false);
        auto usage = std::make_shared<RecordingUsageTracker>();
        OutsideServices::setUsageTracker(usage);
        makePresenter();
        auto headers = std::make_shared<Headers>();
        presenter_->setHeaderMessagingDelegate(headers);
        const auto before = analytics_->events().size();
        for (const auto &step : c.steps) {
            if (step.state)
                presenter_->voltshellConnectionChanged(*step.state);
            clock_->advance(step.wait);
            MainQueue::drain();
        }
        EXPECT_EQ(headers->shown, c.shown);
        std::vector<std::string> states;
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(before); e != events.end(); ++e)
            if (e->name == "battery_case_connection")
                states.push_back(std::get<std::string>(e->parameters.at("state")));
        EXPECT_EQ(states, c.states);
        EXPECT_TRUE(settings_->hardware().voltshellExists()) << "a case was seen";
        EXPECT_EQ(usage->customDimensions().front(), (std::pair<int, std::string>{4, "1"}));
        presenter_.reset();
        settle();
    }
}

// While the case updates its firmware, its connection changes show nothing and start
// no wait; the update's end shows its result (a failure with the case still attached
// as the banner that offers a retry).
TEST_F(CaseEventsTest, TheBatteryCaseUpdateShowsOnlyItsResult)
{
    using C = voltshell::ConnectionState;
    using F = voltshell::FirmwareUpdateState;
    struct Case {
        const char *name;
        std::optional<C> connectionBeforeResult;
        F result;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {"finished", C::SessionOpen, F::UpdateFinished, {"dismiss", "BATTERY CASE FIRMWARE UPDATED"}},
        {"failed, attached", C::Bootloader, F::UpdateFailed, {"dismiss", "actionable: BATTERY CASE UPDATED FAILED"}},
        {"failed, detached", C::Disconnected, F::UpdateFailed, {"dismiss", "BATTERY CASE DISCONNECTED"}},
        {"not a result", C::SessionOpen, F::FirmwareFileLoaded, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makePresenter();
        auto headers = std::make_shared<Headers>();
        presenter_->setHeaderMessagingDelegate(headers);
        presenter_->setSettingsDelegate(headers);
        auto model = presenter_->voltshellModel();
        model->voltshellDidChangeFirmwareUpdateState(F::Updating);
        ASSERT_TRUE(model->caseIsUpdating());
        for (auto state : {C::Disconnected, C::Connected, C::SessionClosed, C::Bootloader})
            model->voltshellDidChangeConnectionState(state);
        clock_->advance(std::chrono::seconds(30));
        MainQueue::drain();
        EXPECT_TRUE(headers->shown.empty()) << ::testing::PrintToString(headers->shown);
        if (c.connectionBeforeResult)
            model->voltshellDidChangeConnectionState(*c.connectionBeforeResult);
        headers->shown.clear();
        model->voltshellDidChangeFirmwareUpdateState(c.result);
        EXPECT_EQ(headers->shown, c.shown);
        presenter_.reset();
        settle();
    }
}

}  // namespace
}  // namespace app_test
