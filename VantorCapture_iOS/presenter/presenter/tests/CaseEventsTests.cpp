// The accessory-port cases' shutter buttons drive the presenter like the capture
// button: a half press locks the crosshairs, a full press shoots with the case's
// source, release lets go.

#include "PresenterFixture.h"

#include <App/CaptureModes/PhotoCaptureMode.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Notifications/Notifications.h>
#include <VantorCaseConnector/Profile.h>
#include <VantorVoltshell/Log.h>

#include <fmt/format.h>

#include <mutex>

namespace app_test {
namespace {

// Adds nothing to the fixture but a suite name of its own, and serves as the base of CaseOfferTest
// below.
class CaseEventsTest : public CameraPresenterTest {};

TEST_F(CaseEventsTest, TheCasesShutterButtonsShootWithTheirSource)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    smallPhotos();
    using S = voltshell::ShutterButtonState;
    // The two handlers take the same state type, so one loop can drive them through member
    // pointers. Both are expected to report the source "voltshell", the second case's handler
    // included.
    for (auto report : {&CameraPresenter::zentrixShutterStateChanged, &CameraPresenter::voltshellShutterStateChanged}) {
        // Events pile up over both rounds. The count taken here lets the checks below look at what
        // this round added and ignore the ready-made mode change and the round before.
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
        // The local copy matters: begin and end in the loop below must come from one container,
        // and nothing logged later can move it.
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(before); e != events.end(); ++e)
            if (e->name == "photo_captured_shutter_button_type")
                sources.push_back(std::get<std::string>(e->parameters.at("type")));
        EXPECT_EQ(sources, (std::vector<std::string>{"voltshell"}));
    }
}

// A case's button eased from a full press back to a half press tells the capture mode
// so: a quick press takes its shot there, before the button is let go (here the
// shot is a 3 s self-timer, so that it shows at once); the photo case does the same
// when its half press ends.
TEST_F(CaseEventsTest, EasingTheCaseButtonBackToHalfPressTakesTheShot)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    smallPhotos();
    // With a 3 s self-timer a shot that was taken shows as a running countdown, which
    // timedShotExecuting() reports right away; without it the test would have to catch a photo in
    // progress.
    settings_->shared().setShotTimerState(TimedShotState::on(3));
    using S = voltshell::ShutterButtonState;
    using P = caseconnector::CaseShutterState;
    // One way to report a full press and one to ease it back. The functions read presenter_ when
    // they are called, not when the table is built.
    struct Case {
        const char *name;
        std::function<void()> press, ease;
    };
    const std::vector<Case> cases{
        {"battery case", [this] { presenter_->voltshellShutterStateChanged(S::FullPress); },
         [this] { presenter_->voltshellShutterStateChanged(S::HalfPress); }},
        {"second case", [this] { presenter_->zentrixShutterStateChanged(S::FullPress); },
         [this] { presenter_->zentrixShutterStateChanged(S::HalfPress); }},
        {"photo case", [this] { presenter_->vantorCaseShutterStateChanged(P::down); },
         [this] { presenter_->vantorCaseShutterStateChanged(P::halfUp); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the photo mode has the timed-shot state the checks need, so the cast also proves
        // that the current mode is still the photo mode.
        auto mode = std::dynamic_pointer_cast<PhotoCaptureMode>(presenter_->currentCaptureMode());
        ASSERT_TRUE(mode);
        ASSERT_FALSE(mode->timedShotExecuting());
        c.press();
        // The queue is drained before looking, so that the countdown is absent because the press
        // did not start it and not because its work was still waiting.
        MainQueue::drain();
        EXPECT_FALSE(mode->timedShotExecuting()) << "the press alone waits for the long-press time";
        c.ease();
        MainQueue::drain();
        EXPECT_TRUE(mode->timedShotExecuting()) << "eased back: the shot starts";
        // 600 ms is well short of the 3 s countdown, so the countdown is still running when the
        // press below cancels it. Without that cancel the next row would fail its first check on
        // timedShotExecuting().
        clock_->advance(std::chrono::milliseconds(600));
        MainQueue::drain();
        EXPECT_FALSE(mode->isCapturing()) << "no burst follows";
        mode->shutterPressed();  // cancels the countdown for the next case
        settle();
    }
}

// The header messages the presenter shows, in order.
struct Headers : CameraPresenterHeaderMessagingDelegate, CameraPresenterSettingsDelegate {
    // Messages and dismissals share one list, so a comparison also fixes their order, for example
    // "dismiss" before the result of an update.
    std::vector<std::string> shown;
    void showQuickHeaderMessage(const std::string &text) override { shown.push_back(text); }
    void showActionableHeader(HeaderType type, const std::string &text) override
    {
        // A failed battery case update is the one type that gets the "actionable: " prefix. No
        // expected list contains "other: ", so a banner of the wrong type fails the comparison
        // even if its text is right.
        shown.push_back((type == HeaderType::batteryCaseFWUpdateFailed ? "actionable: " : "other: ") + text);
    }
    void dismissPresentedScreens() override { shown.push_back("dismiss"); }
    // The open settings screen's case rows: "battery <connected> second <connected>".
    std::vector<std::string> caseRows;
    void setSettingsCaseStates(bool battery, bool second) override
    {
        caseRows.push_back(fmt::format("battery {} second {}", battery, second));
    }
};

// The battery case's connection on the virtual clock: what the screen shows, what
// the analytics hear, and the 11 s wait for a session (one at a time, gone once it
// fired or the session opened, so a case attached again is waited for again).
TEST_F(CaseEventsTest, TheBatteryCaseConnectionShowsItsHeaderMessages)
{
    using C = voltshell::ConnectionState;
    using namespace std::chrono_literals;
    // A step first reports its state, if it has one, and then lets its time pass.
    // {C::Disconnected} alone therefore reports and moves on with no time in between.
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
    // The waits are chosen around the 11 s limit. In the first row the session opens at 10 s, and
    // the 30 s after it show that the limit no longer fires. In "closed while waiting" 6 s and 5 s
    // make 11 s from the first report, so the message comes then, and the next 30 s would reveal a
    // second wait started by SessionClosed.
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
        // Cleared for each row, so that the check for voltshellExists() below proves that this
        // row's reports set it and not an earlier row's.
        settings_->hardware().setVoltshellExists(false);
        // A new tracker for each row, put in place before the presenter is made, so that its first
        // entry belongs to this row.
        auto usage = std::make_shared<RecordingUsageTracker>();
        OutsideServices::setUsageTracker(usage);
        makePresenter();
        auto headers = std::make_shared<Headers>();
        presenter_->setHeaderMessagingDelegate(headers);
        const auto before = analytics_->events().size();
        for (const auto &step : c.steps) {
            if (step.state)
                presenter_->voltshellConnectionChanged(*step.state);
            // Moving the virtual clock makes the wait due; draining the main queue then runs what
            // has been put there, so the message is in the list before the next step reports.
            clock_->advance(step.wait);
            MainQueue::drain();
        }
        EXPECT_EQ(headers->shown, c.shown);
        std::vector<std::string> states;
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(before); e != events.end(); ++e)
            if (e->name == "battery_case_connection")
                states.push_back(std::get<std::string>(e->parameters.at("state")));
        // Repeats count too: a case that is attached, detached and attached again has to leave
        // "Connected" twice, in the order of the reports.
        EXPECT_EQ(states, c.states);
        EXPECT_TRUE(settings_->hardware().voltshellExists()) << "a case was seen";
        EXPECT_EQ(usage->customDimensions().front(), (std::pair<int, std::string>{4, "1"}));
        // The presenter goes before the next row reads its starting count of events, so that
        // nothing it still has queued is counted there.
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
    // connectionBeforeResult is reported while the update is still running. It shows nothing
    // itself but decides how a failure is told.
    struct Case {
        const char *name;
        std::optional<C> connectionBeforeResult;
        F result;
        std::vector<std::string> shown;
    };
    // The two failures differ only in the last connection: in the boot loader the case is still
    // attached and the banner can offer a retry, while after Disconnected the plain disconnected
    // message takes its place. FirmwareFileLoaded is a stage on the way, so the list stays empty.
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
        // The update has to be under way before the connection reports below; in the other order
        // they would be shown as ordinary connection changes.
        model->voltshellDidChangeFirmwareUpdateState(F::Updating);
        ASSERT_TRUE(model->caseIsUpdating());
        // Outside an update these states would show a message or start the 11 s wait, as the test
        // above has it. The 30 s that follow are longer than that wait, so one started by mistake
        // would show up in the list.
        for (auto state : {C::Disconnected, C::Connected, C::SessionClosed, C::Bootloader})
            model->voltshellDidChangeConnectionState(state);
        clock_->advance(std::chrono::seconds(30));
        MainQueue::drain();
        EXPECT_TRUE(headers->shown.empty()) << ::testing::PrintToString(headers->shown);
        if (c.connectionBeforeResult)
            model->voltshellDidChangeConnectionState(*c.connectionBeforeResult);
        headers->shown.clear();
        model->voltshellDidChangeFirmwareUpdateState(c.result);
        // Nothing drains the main queue between the report and this check, so the result has to
        // reach the header within the call itself.
        EXPECT_EQ(headers->shown, c.shown);
        presenter_.reset();
        settle();
    }
}

// The names used in the expected call lists. The switch has no default label, so a compiler that
// warns about unhandled enumerators points to a state added later; a value outside the enumeration
// falls through to "?".
const char *name(CaseSoftwareUpdateState state)
{
    switch (state) {
    case CaseSoftwareUpdateState::install: return "install";
    case CaseSoftwareUpdateState::downloadAndInstall: return "downloadAndInstall";
    case CaseSoftwareUpdateState::downloading: return "downloading";
    case CaseSoftwareUpdateState::updating: return "updating";
    case CaseSoftwareUpdateState::error: return "error";
    case CaseSoftwareUpdateState::batteryLow: return "batteryLow";
    case CaseSoftwareUpdateState::noInternet: return "noInternet";
    }
    return "?";
}

// The cases' buttons, drawers and update screens as the presenter drives them.
struct CaseScreen : CameraPresenterVoltshellDelegate, CameraPresenterZentrixDelegate, CameraPresenterBatteryCaseDelegate {
    // The three interfaces write to one list, each call as one line of text, so tests compare
    // arguments and order together. State 1 with version "1.4" reads "open battery drawer 1 1.4".
    std::vector<std::string> calls;
    void openVoltshellDrawer(int state, const std::string &version) override
    {
        calls.push_back("open battery drawer " + std::to_string(state) + " " + version);
    }
    void closeVoltshellDrawer() override { calls.push_back("close battery drawer"); }
    void setVoltshellUpdateState(CaseSoftwareUpdateState s) override
    {
        calls.push_back(std::string("battery update ") + name(s));
    }
    void openZentrixDrawer(int notice, const std::string &version) override
    {
        calls.push_back("open " + std::to_string(notice) + " " + version);
    }
    void closeZentrixDrawer() override { calls.push_back("close drawer"); }
    // Off by default, because the drawer and update tests compare whole lists and would otherwise
    // have to name the button calls that their reports cause.
    bool withButton = false;  // the second case's button and charging calls noted too
    void handleZentrixEvent(zentrix::ConnectionState s, bool initial, bool update) override
    {
        // The state goes through voltshell::description, so both cases' states read alike. A flag
        // adds its word only when it is set: an open session with its first state known and an
        // update offered reads "button Session Open ready update".
        if (withButton)
            calls.push_back(std::string("button ") + std::string(voltshell::description(s)) + (initial ? " ready" : "") +
                        (update ? " update" : ""));
    }
    void updateZentrixButton() override
    {
        if (withButton)
            calls.push_back("button reset");
    }
    void showZentrixCharging(bool charging, bool phone) override
    {
        if (withButton)
            calls.push_back(std::string("charging ") + (charging ? "yes" : "no") + (phone ? " phone" : ""));
    }
    void showZentrixFirmwareStatus(bool available, const std::string &version, const std::string &message) override
    {
        calls.push_back("status " + std::string(available ? "available " : "none ") + version + " " + message);
    }
    void setZentrixUpdateState(CaseSoftwareUpdateState s) override
    {
        calls.push_back(std::string("update ") + name(s));
    }
};

// The battery case's toolbar button follows every capture-mode change: the modes
// with a slow-shutter effect take it out of the toolbar, the others show the case's
// state again.
TEST_F(CaseEventsTest, TheBatteryCaseButtonFollowsTheCaptureMode)
{
    // Records just the two toolbar calls, which CaseScreen leaves out, so that drawer calls do not
    // mix into the lists compared here.
    struct Button : CameraPresenterVoltshellDelegate {
        std::vector<std::string> calls;
        void handleVantorCaseEvent(voltshell::ConnectionState s, bool low, bool update) override
        {
            calls.push_back(std::string("show ") + std::string(voltshell::description(s)) + (low ? " low" : "") +
                            (update ? " update" : ""));
        }
        void removeCaseButton() override { calls.push_back("remove"); }
    };
    makePresenter();
    auto button = std::make_shared<Button>();
    presenter_->setVoltshellDelegate(button);
    // The state and the low battery are reported once, before any mode change. The later "show
    // Session Open low" lines therefore prove that the model keeps them while the button is out of
    // the toolbar.
    presenter_->voltshellModel()->voltshellDidChangeConnectionState(voltshell::ConnectionState::SessionOpen);
    presenter_->voltshellModel()->voltshellDidChangeBatteryLevel(voltshell::BatteryLevel::LOW);
    // The order matters: each mode that removes the button is followed by one that has to bring it
    // back, so a button that stayed away or stayed visible fails the next row.
    const struct {
        CaptureModeType mode;
        const char *call;
    } rows[] = {
        {CaptureModeType::slowShutter, "remove"},
        {CaptureModeType::photo, "show Session Open low"},
        {CaptureModeType::timelapse, "remove"},
        {CaptureModeType::video, "show Session Open low"},
    };
    for (const auto &row : rows) {
        // Dropping earlier calls, those from the reports above included, makes the check below
        // mean exactly one call for each mode change.
        button->calls.clear();
        Switch s;
        change(row.mode, s);
        ASSERT_FALSE(s.error) << int(row.mode);
        EXPECT_EQ(button->calls, (std::vector<std::string>{row.call})) << int(row.mode);
    }
}

// Both cases' facades on one port list (the cases attached, no session opened) with
// their offers stored in memory: the second case offers "2.0.0", the battery case
// the files of `batteryFiles`.
class CaseOfferTest : public CaseEventsTest {
protected:
    void SetUp() override
    {
        // The base comes first, because wall() below reads the fixture's clock at once to fix its
        // starting point.
        CaseEventsTest::SetUp();
        voltshell::Log::sharedInstance().setPrinting(false);
        notifications_ = std::make_shared<platform::notifications::NotificationCenter>(notifier_, std::nullopt, wall());
    }
    // Builds a presenter on facades for both cases and connects screen_ as the delegate for each
    // of them. The device name goes to the battery case's configuration and to the environment, so
    // both judge the same phone. Tests may call it once for each row, provided that they drop the
    // presenter of the row before.
    void makeCasePresenter(const std::string &device, platform::defaults::Value::Array batteryFiles = {})
    {
        auto ports = std::make_unique<platform::accessory::StaticPortSource>();
        // No port exists at these paths, so no real case ever answers. The tests play its part by
        // reporting states straight to the models.
        ports->add({"/nonexistent/battery-case", 0x1209, 0x5643, {}});
        ports->add({"/nonexistent/second-case", 0x1209, 0x5644, {}});
        manager_ = platform::accessory::AccessoryManager::make({}, std::move(ports));
        // One suite serves both facades, and its values come back in the expected calls: "2.0.0"
        // in the second case's drawer, "1.4" in the battery case's, and "Faster" in the status
        // line of the update screen.
        auto defaults = std::make_shared<platform::defaults::MemorySuite>();
        (void)defaults->setValues({{"com.vantor.zentrix.available.firmwareversion", std::string("2.0.0")},
                                   {"com.vantor.voltshell.available.firmwareversion", std::string("1.4")},
                                   {"com.vantor.cases.available.firmware.description", std::string("Faster")},
                                   {"com.vantor.voltshell.available.firmware.fileInfo", batteryFiles}});
        voltshell::VoltshellConfig battery;
        battery.defaults = defaults;
        battery.accessoryManager = manager_;
        battery.modelName = device;
        zentrix::ZentrixConfig second;
        second.defaults = defaults;
        second.accessoryManager = manager_;
        // A loopback address keeps a request for firmware on this machine, so the tests do not
        // depend on a server.
        second.firmwareServer = "https://127.0.0.1:1/";
        auto env = environment(device);
        env.voltshell = voltshell::Voltshell::make(battery);
        env.zentrix = zentrix::Zentrix::make(second);
        env.notifications = notifications_;
        // The function reads network_ each time it is asked, so a test can take the network away
        // or bring it back under a running presenter. It holds a pointer to the fixture, which
        // TearDown respects by dropping the presenter first.
        env.isConnectedToNetwork = [this] { return network_; };
        makePresenter(CaptureModeType::photo, env);
        presenter_->setVoltshellDelegate(screen_);
        presenter_->setZentrixDelegate(screen_);
        presenter_->setBatteryCaseDelegate(screen_);
        // Work queued while the presenter was built runs here, with the delegates already set, so
        // that its calls land before a test clears the list and not in the middle of a check.
        MainQueue::drain();
    }
    void TearDown() override
    {
        // The presenter goes first and its remaining work is run out, because it uses the manager
        // and the notification center released after it. The base comes last, since these objects
        // rest on what it set up.
        presenter_.reset();
        settle();
        manager_.reset();
        notifications_.reset();
        CaseEventsTest::TearDown();
    }

    // Shows on the notification center's queue; the case counts on the main thread.
    struct Notifier : platform::notifications::Notifier {
        // Called on another queue than the test's, hence the lock around the list. The empty
        // result reports success to the center.
        std::expected<void, platform::notifications::NotificationError>
        show(const platform::notifications::Notification &n) override
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(n);
            return {};
        }
        // Hands out a count and not the list, so a test cannot read the list without the lock.
        std::size_t shown() const
        {
            std::lock_guard lock(mutex_);
            return shown_.size();
        }
        void clear()
        {
            std::lock_guard lock(mutex_);
            shown_.clear();
        }

    private:
        mutable std::mutex mutex_;
        std::vector<platform::notifications::Notification> shown_;
    };
    // Wall time: a fixed date plus the virtual clock's time.
    static inline const std::chrono::system_clock::time_point kWallStart{std::chrono::seconds(1'800'000'000)};
    // The virtual time at this call becomes the zero point, so a new WallClock first reads
    // kWallStart and then moves with the virtual clock. Two of them agree only if no virtual time
    // passed between the calls that made them.
    platform::notifications::WallClock wall()
    {
        // Clock and starting point are captured by value, so the function does not refer back to
        // the fixture object.
        return [clock = clock_, start = clock_->now()] {
            return kWallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(clock->now() - start);
        };
    }

    // One screen serves as delegate for all presenters of a test, so its list has to be cleared
    // before each call under test.
    std::shared_ptr<CaseScreen> screen_ = std::make_shared<CaseScreen>();
    std::shared_ptr<Notifier> notifier_ = std::make_shared<Notifier>();
    std::shared_ptr<platform::notifications::NotificationCenter> notifications_;
    bool network_ = true;
    std::shared_ptr<platform::accessory::AccessoryManager> manager_;
};

TEST_F(CaseOfferTest, TheSecondCasesDrawerOpensWithTheNoticeItsStateGives)
{
    using C = zentrix::ConnectionState;
    using F = zentrix::FirmwareUpdateState;
    // The inputs that decide the notice, and the calls a press on the button should cause. An
    // empty list means that the drawer stays shut.
    struct Case {
        const char *name;
        const char *device;
        bool answered;  // the case answered its initial state
        C connection;
        F firmware;
        bool offered;  // showZentrixFirmwareUpdate
        std::vector<std::string> calls;
    };
    // The first number in a call is the notice: 1 for an optional update, 3 for a required one, 2
    // for the boot loader and 0 for none. A required update with its offer switched off drops from
    // 3 to 0. Connected alone does not open the drawer, but Updating opens it in the same
    // connection state.
    const std::vector<Case> cases{
        {"optional update", "iPhone X", true, C::SessionOpen, F::UpdateAvailableOptional, true, {"open 1 2.0.0"}},
        {"required update", "iPhone XS", true, C::SessionOpen, F::UpdateAvailableRequired, true, {"open 3 2.0.0"}},
        {"required, reminded later", "iPhone X", true, C::SessionOpen, F::UpdateAvailableRequired, false,
         {"open 0 2.0.0"}},
        {"boot loader: retry", "iPhone X", true, C::Bootloader, F::None, false, {"open 2 2.0.0"}},
        {"failed update, session open", "iPhone X", true, C::SessionOpen, F::UpdateFailed, true, {"open 0 2.0.0"}},
        {"still communicating", "iPhone X", true, C::Connected, F::UpdateAvailableOptional, true, {}},
        {"session closed", "iPhone X", true, C::SessionClosed, F::None, true, {}},
        {"updating opens", "iPhone X", true, C::Connected, F::Updating, true, {"open 0 2.0.0"}},
        {"phone the case does not fit", "iPhone 8", true, C::SessionOpen, F::UpdateAvailableOptional, true, {}},
        {"no answer yet", "iPhone X", false, C::SessionOpen, F::None, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // settings_ outlives the presenter of each row, so the offer is set anew before the next
        // one is built.
        settings_->hardware().setShowZentrixFirmwareUpdate(c.offered);
        makeCasePresenter(c.device);
        auto model = presenter_->zentrixModel();
        // The connection is reported first, then the answer, then the firmware state. F::None is
        // not reported at all, so those rows test a model that has heard nothing about firmware.
        model->zentrixDidChangeConnectionState(c.connection);
        if (c.answered)
            model->zentrixDidReceiveStatus();
        if (c.firmware != F::None)
            model->zentrixDidChangeFirmwareUpdateState(c.firmware);
        // The reports may have called the screen already. After this what remains is the toggle's
        // own effect, and since the queue is not drained before the check, the drawer has to open
        // within the call.
        screen_->calls.clear();
        presenter_->toggleZentrixDrawer();
        EXPECT_EQ(screen_->calls, c.calls);
        // The screen reports the drawer open: the button closes it.
        presenter_->setZentrixMenuOpen(true);
        // Closing depends on the reported open menu and not on the conditions above, so it is
        // checked in each row, even for the phone that the case does not fit.
        screen_->calls.clear();
        presenter_->toggleZentrixDrawer();
        EXPECT_EQ(screen_->calls, std::vector<std::string>{"close drawer"});
        presenter_.reset();
        settle();
    }
}

// The second case's reports: its button (handed over on the main queue, nothing
// while it updates), the header messages and what closes the drawer.
TEST_F(CaseOfferTest, TheSecondCasesReportsReachItsButtonAndTheHeader)
{
    using C = zentrix::ConnectionState;
    using F = zentrix::FirmwareUpdateState;
    makeCasePresenter("iPhone X");
    screen_->withButton = true;
    auto headers = std::make_shared<Headers>();
    presenter_->setHeaderMessagingDelegate(headers);
    presenter_->setSettingsDelegate(headers);
    auto model = presenter_->zentrixModel();
    // Starts as false, so the check at the end of the test proves that the reports recorded the
    // second case as seen.
    settings_->hardware().setZentrixExists(false);
    presenter_->cameraLoadingFinished();  // the screen shows header messages
    MainQueue::drain();
    // The steps run on one presenter and build on each other, so a step cannot be moved or left
    // out without changing what later ones expect. For example "ready", once the first full state
    // has come, is still there in the detached step.
    struct Step {
        const char *name;
        std::function<void()> report;
        std::vector<std::string> calls, shown;
    };
    // A detached case still gets its button call, now without "update": the failed update before
    // it has replaced the offer. The two failures make the same report and differ only because the
    // case was detached in between.
    const std::vector<Step> steps{
        {"attached", [&] { model->zentrixDidChangeConnectionState(C::Connected); },
         {"close drawer", "button Connected"}, {"dismiss"}},
        {"session open", [&] { model->zentrixDidChangeConnectionState(C::SessionOpen); },
         {"button Session Open"}, {"BATTERY CASE CONNECTED"}},
        {"first full state", [&] { model->zentrixDidReceiveStatus(); },
         {"button Session Open ready"}, {"BATTERY CASE CONNECTED"}},
        {"update offered", [&] { model->zentrixDidChangeFirmwareUpdateState(F::UpdateAvailableOptional); },
         {"button Session Open ready update"}, {}},
        {"charging", [&] { presenter_->zentrixChargingChanged(true); }, {"charging yes"}, {}},
        {"updating: no button, no header", [&] {
             // Updating has to be reported before the boot loader. It is what holds back the
             // button call and the message that the connection change would otherwise cause.
             model->zentrixDidChangeFirmwareUpdateState(F::Updating);
             model->zentrixDidChangeConnectionState(C::Bootloader);
         }, {}, {}},
        {"updated", [&] {
             // The session opens while the update still counts as running, so this report shows
             // nothing. The finished update then resets the button and brings the one message.
             model->zentrixDidChangeConnectionState(C::SessionOpen);
             model->zentrixDidChangeFirmwareUpdateState(F::UpdateFinished);
         }, {"button reset"}, {"BATTERY CASE FIRMWARE UPDATED"}},
        {"failed while attached", [&] { model->zentrixDidChangeFirmwareUpdateState(F::UpdateFailed); },
         {}, {"dismiss", "actionable: BATTERY CASE UPDATED FAILED"}},
        {"detached", [&] { model->zentrixDidChangeConnectionState(C::Disconnected); },
         {"close drawer", "button Disconnected ready"}, {"BATTERY CASE DISCONNECTED"}},
        {"failed while detached", [&] { model->zentrixDidChangeFirmwareUpdateState(F::UpdateFailed); },
         {}, {"dismiss", "BATTERY CASE DISCONNECTED"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        screen_->calls.clear();
        headers->shown.clear();
        step.report();
        // The button calls are handed over on the main queue, so without draining it they would be
        // missing here and turn up in the next step's list.
        MainQueue::drain();
        EXPECT_EQ(screen_->calls, step.calls);
        EXPECT_EQ(headers->shown, step.shown);
    }
    EXPECT_TRUE(settings_->hardware().zentrixExists());
}

// Each change of the second case's connection reaches the open settings screen's case
// rows, also while the case updates (when its header messages are held back).
TEST_F(CaseOfferTest, TheSecondCasesConnectionReachesTheSettingsRows)
{
    using C = zentrix::ConnectionState;
    using F = zentrix::FirmwareUpdateState;
    makeCasePresenter("iPhone X");
    auto headers = std::make_shared<Headers>();
    presenter_->setHeaderMessagingDelegate(headers);
    presenter_->setSettingsDelegate(headers);
    auto model = presenter_->zentrixModel();
    // As above, the steps share one presenter; rows holds what the open settings screen is told in
    // this step alone.
    struct Step {
        const char *name;
        std::function<void()> report;
        std::vector<std::string> rows;
    };
    // "second true" means attached, not ready for use: it holds for Connected, Session Open and
    // the boot loader alike. The battery case reports nothing in this test and stays false. A
    // repeated state yields an empty list, because it is not a change.
    const std::vector<Step> steps{
        {"attached", [&] { model->zentrixDidChangeConnectionState(C::Connected); }, {"battery false second true"}},
        {"session open", [&] { model->zentrixDidChangeConnectionState(C::SessionOpen); }, {"battery false second true"}},
        {"the same state again: no change", [&] { model->zentrixDidChangeConnectionState(C::SessionOpen); }, {}},
        {"updating, in the boot loader", [&] {
             model->zentrixDidChangeFirmwareUpdateState(F::Updating);
             model->zentrixDidChangeConnectionState(C::Bootloader);
         }, {"battery false second true"}},
        {"detached while updating", [&] { model->zentrixDidChangeConnectionState(C::Disconnected); },
         {"battery false second false"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        headers->caseRows.clear();
        step.report();
        MainQueue::drain();
        EXPECT_EQ(headers->caseRows, step.rows);
    }
}

// A second-case message that comes while the camera loads (the screen shows no header
// then) is shown once loading ends; the newest one only, and none while it updates.
TEST_F(CaseOfferTest, TheSecondCasesMessageDuringCameraLoadingComesWhenItHasLoaded)
{
    using C = zentrix::ConnectionState;
    // The loading calls are left out on purpose here: a new presenter counts as still loading
    // until cameraLoadingFinished() is called for the first time.
    makeCasePresenter("iPhone X");
    auto headers = std::make_shared<Headers>();
    presenter_->setHeaderMessagingDelegate(headers);
    auto model = presenter_->zentrixModel();
    model->zentrixDidChangeConnectionState(C::Connected);
    model->zentrixDidChangeConnectionState(C::SessionOpen);  // before the first load
    MainQueue::drain();
    // The queue has been drained, so the list is empty because the message is held back and not
    // because it is still on its way.
    EXPECT_TRUE(headers->shown.empty());
    presenter_->cameraLoadingFinished();
    MainQueue::drain();
    EXPECT_EQ(headers->shown, std::vector<std::string>{"BATTERY CASE CONNECTED"});

    headers->shown.clear();
    presenter_->cameraLoadingStarted();
    // Reported between the start and the end of loading, so this message has to be kept for later
    // instead of being shown or lost.
    model->zentrixDidChangeConnectionState(C::Disconnected);
    MainQueue::drain();
    EXPECT_TRUE(headers->shown.empty()) << "the camera is loading";
    // Loading ends twice with another start in between. A message that was not forgotten after the
    // first end would appear again at the second, and the list would hold it two times.
    presenter_->cameraLoadingFinished();
    presenter_->cameraLoadingStarted();
    presenter_->cameraLoadingFinished();
    MainQueue::drain();
    EXPECT_EQ(headers->shown, std::vector<std::string>{"BATTERY CASE DISCONNECTED"}) << "once";

    headers->shown.clear();
    // Loading has ended for good at this point, so the same kind of report goes through without
    // another cameraLoadingFinished().
    model->zentrixDidChangeConnectionState(C::SessionOpen);
    MainQueue::drain();
    EXPECT_EQ(headers->shown, std::vector<std::string>{"BATTERY CASE CONNECTED"}) << "a loaded camera: at once";
}

// The battery case's toolbar button opens its drawer with the notice the case's
// state gives, on the phones the case fits, once a newer revision is known.
TEST_F(CaseOfferTest, TheBatteryCasesDrawerOpensWithTheNoticeItsStateGives)
{
    using C = voltshell::ConnectionState;
    using F = voltshell::FirmwareUpdateState;
    // The same layout as for the second case, without the answered flag: the battery case's drawer
    // does not wait for a first full state.
    struct Case {
        const char *name;
        const char *device;
        C connection;
        F firmware;
        bool offered;  // showVoltshellFirmwareUpdate
        std::vector<std::string> calls;
    };
    // Notice 1 has two sources, the firmware state (the iPhone 7 row) or the stored setting (the
    // iPhone 8 Plus row). The boot loader outranks both and gives 2. The phones are the reverse of
    // the second case's: an iPhone 8 opens this drawer and an iPhone X does not.
    const std::vector<Case> cases{
        {"session open", "iPhone 8", C::SessionOpen, F::None, false, {"open battery drawer 0 1.4"}},
        {"update available", "iPhone 7", C::SessionOpen, F::UpdateAvailable, false, {"open battery drawer 1 1.4"}},
        {"update offered by the setting", "iPhone 8 Plus", C::SessionOpen, F::None, true, {"open battery drawer 1 1.4"}},
        {"boot loader: retry", "iPhone SE 2", C::Bootloader, F::UpdateAvailable, true, {"open battery drawer 2 1.4"}},
        {"no session yet", "iPhone 8", C::Connected, F::None, false, {}},
        {"updating opens", "iPhone 8", C::Connected, F::Updating, false, {"open battery drawer 0 1.4"}},
        {"session closed", "iPhone 8", C::SessionClosed, F::None, false, {}},
        {"phone the case does not fit", "iPhone X", C::SessionOpen, F::None, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings_->hardware().setShowVoltshellFirmwareUpdate(c.offered);
        makeCasePresenter(c.device);
        auto model = presenter_->voltshellModel();
        model->voltshellDidChangeConnectionState(c.connection);
        if (c.firmware != F::None)
            model->voltshellDidChangeFirmwareUpdateState(c.firmware);
        // Runs what the reports have queued, so that the clearing below removes those calls too
        // and they cannot be taken for the drawer's.
        MainQueue::drain();
        screen_->calls.clear();
        presenter_->showVoltshellDrawer();
        EXPECT_EQ(screen_->calls, c.calls);
        presenter_.reset();
        settle();
    }
}

// "Remind me later" stops the drawer offering the update; for the battery case on a
// phone it fits, the reminder is shown the next day at the same time, once.
TEST_F(CaseOfferTest, RemindMeLaterOffersTheUpdateAgainTheNextDay)
{
    // battery chooses which case's reminder is asked for, and reminder says whether a notification
    // should then be pending.
    struct Case {
        const char *name;
        const char *device;
        bool battery;
        bool reminder;
    };
    const Case cases[] = {
        {"battery case on an iPhone 8", "iPhone 8", true, true},
        {"battery case on a phone it does not fit", "iPhone 13 Pro Max", true, false},
        {"second case", "iPhone X", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both offers are switched on for each row, so that the checks can tell the one that goes
        // off from the one that must stay on.
        settings_->hardware().setShowVoltshellFirmwareUpdate(true);
        settings_->hardware().setShowZentrixFirmwareUpdate(true);
        // The notifier is shared by all rows, so a reminder shown for an earlier row must not
        // count in this one.
        notifier_->clear();
        makeCasePresenter(c.device);
        screen_->calls.clear();
        // This clock is made here and the center's in SetUp, so they agree while no virtual time
        // has passed between the two. The row with the reminder therefore comes first, before the
        // 72 hours that it lets go by.
        const auto requested = wall()();
        if (c.battery)
            presenter_->remindLaterVoltshellUpdate();
        else
            presenter_->remindLaterZentrixUpdate();
        EXPECT_EQ(screen_->calls, std::vector<std::string>{c.battery ? "close battery drawer" : "close drawer"});
        EXPECT_FALSE(c.battery ? settings_->hardware().showVoltshellFirmwareUpdate()
                               : settings_->hardware().showZentrixFirmwareUpdate());
        EXPECT_TRUE(c.battery ? settings_->hardware().showZentrixFirmwareUpdate()
                              : settings_->hardware().showVoltshellFirmwareUpdate())
            << "the other case still offers its update";
        const auto pending = notifications_->pending();
        // Has to be an ASSERT, because pending[0] is read below and does not exist when nothing
        // was scheduled.
        ASSERT_EQ(pending.size(), c.reminder ? 1u : 0u);
        if (c.reminder) {
            EXPECT_EQ(pending[0].notification.identifier, "UpdateAvailableAlert");
            EXPECT_EQ(pending[0].notification.title, "Case Update Available");
            EXPECT_EQ(pending[0].notification.body,
                      "A software update for your Battery Case is ready to download and install.");
            EXPECT_EQ(pending[0].fireAt, requested + std::chrono::hours(24));
            // Goes to 23:59:59 after the request, where nothing may be shown yet. The single
            // second further down then reaches the full 24 hours.
            clock_->advance(std::chrono::hours(24) - std::chrono::seconds(1));
            MainQueue::drain();
            EXPECT_EQ(notifier_->shown(), 0u) << "a second early";
            clock_->advance(std::chrono::seconds(1));
            // The notifier is called on the center's own queue, so draining the main queue once
            // would not be enough; this waits until the notification has come through.
            ASSERT_TRUE(MainQueue::runUntil([&] { return notifier_->shown() > 0; }));
            // Two more days pass to show that the reminder does not repeat, neither on the second
            // day nor on the third.
            clock_->advance(std::chrono::hours(48));
            MainQueue::drain();
            EXPECT_EQ(notifier_->shown(), 1u);
        }
        presenter_.reset();
        settle();
    }
}

// The update screen's checks: a case that may update stays on its screen's state when
// the network is there, shows "no internet" until it is back (then offers the
// download again), and a low battery says so.
TEST_F(CaseOfferTest, UpdatePreconditionsLookAtTheBatteryAndTheNetwork)
{
    using C = voltshell::ConnectionState;
    using L = voltshell::BatteryLevel;
    // The battery case judges its charge by level and the second case by fraction, from 0 to 1.
    // Each row fills in both, but the one that belongs to the other case is not used.
    struct Case {
        const char *name;
        bool battery;  // else the second case
        C connection;
        L level;        // battery case
        float fraction;  // second case
        bool qi;
        bool network;
        std::vector<std::string> calls;
    };
    // The second case's check shows its firmware status before anything else, so each of its rows
    // begins with this line, built from the version and description kept in the stored defaults.
    const std::string status = "status available 2.0.0 Faster";
    // The second case's limit lies between 0.2, which is too low, and 0.21, which passes. A
    // charger lifts it, so 0.2 with qi set passes too. For the battery case LOW is refused and
    // MID_LOW passes. In the boot loader the charge does not count, and even an empty battery goes
    // through.
    const std::vector<Case> cases{
        {"battery LOW", true, C::SessionOpen, L::LOW, 0, false, true, {"battery update batteryLow"}},
        {"battery MID_LOW", true, C::SessionOpen, L::MID_LOW, 0, false, true, {}},
        {"battery MID_LOW, no network", true, C::SessionOpen, L::MID_LOW, 0, false, false,
         {"battery update noInternet", "battery update downloadAndInstall"}},
        {"battery empty in the boot loader", true, C::Bootloader, L::EMPTY, 0, false, true, {}},
        {"second 20 %", false, C::SessionOpen, L::EMPTY, 0.2f, false, true, {status, "update batteryLow"}},
        {"second 20 % on a charger", false, C::SessionOpen, L::EMPTY, 0.2f, true, true, {status}},
        {"second 21 %, no network", false, C::SessionOpen, L::EMPTY, 0.21f, false, false,
         {status, "update noInternet", "update downloadAndInstall"}},
        {"second in the boot loader", false, C::Bootloader, L::EMPTY, 0, false, true, {status}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the presenter is built, because the row before has switched the network back
        // on.
        network_ = c.network;
        makeCasePresenter("iPhone X");
        if (c.battery) {
            presenter_->voltshellModel()->voltshellDidChangeConnectionState(c.connection);
            presenter_->voltshellModel()->voltshellDidChangeBatteryLevel(c.level);
        } else {
            auto model = presenter_->zentrixModel();
            model->zentrixDidChangeConnectionState(c.connection);
            model->zentrixDidUpdateBatteryLevel(c.fraction);
            model->zentrixDidDetectQiCharger(c.qi);
        }
        // Drops the calls that the reports above caused, so the list compared at the end starts
        // with the check itself.
        screen_->calls.clear();
        c.battery ? presenter_->checkVoltshellUpdatePreconditions() : presenter_->checkZentrixUpdatePreconditions();
        // The network comes back after a while; the screen hears of it within a second.
        clock_->advance(std::chrono::seconds(5));
        MainQueue::drain();
        network_ = true;
        // One second is the longest the screen may take to hear of the network; the next ten show
        // that it is told once and not again at each later look.
        clock_->advance(std::chrono::seconds(1));
        MainQueue::drain();
        clock_->advance(std::chrono::seconds(10));
        MainQueue::drain();
        EXPECT_EQ(screen_->calls, c.calls);
        presenter_.reset();
        settle();
    }
}

// The battery case's update takes the phone's image from the offered files; without
// one (or with a name that would leave the release folder) the screen shows the
// error at once. An update that starts and fails ends in the error too, logged.
TEST_F(CaseOfferTest, TheBatteryCaseUpdateTakesThePhonesImage)
{
    using Dictionary = platform::defaults::Value::Dictionary;
    // Builds one entry as the stored defaults hold it. A null fileName leaves the key out
    // altogether, which is different from an empty name and is what the "entry without a name" row
    // needs.
    const auto file = [](const char *url, const char *fileName) {
        Dictionary entry{{"URL", std::string(url)}, {"crc", std::int64_t(0x1234)}, {"length", std::int64_t(512)}};
        if (fileName)
            entry.emplace("fileName", std::string(fileName));
        return platform::defaults::Value(entry);
    };
    // files is what the stored offer lists for this row. started separates a refusal by the
    // presenter itself from an update that was handed on and failed afterwards.
    struct Case {
        const char *name;
        const char *device;
        platform::defaults::Value::Array files;
        std::vector<std::string> calls;
        bool started;  // the facade was asked (its refusal ends in the error)
    };
    // "7.ihx" alone does not serve an iPhone 8 Plus, while an iPhone 8 with both files listed gets
    // its update started, although the other phone's file comes first. In the row with "../7.ihx"
    // the name would lead out of the release folder, so it ends in the error without
    // "downloading".
    const std::vector<Case> cases{
        {"phone without an image", "iPhone X", {file("https://h/7.ihx", "7.ihx")}, {"battery update error"}, false},
        {"no file for the phone", "iPhone 8 Plus", {file("https://h/7.ihx", "7.ihx")}, {"battery update error"},
         false},
        {"entry without a name", "iPhone 8", {file("https://h/7.ihx", nullptr)}, {"battery update error"}, false},
        {"a name leaving the folder", "iPhone 8", {file("https://h/7.ihx", "../7.ihx")}, {"battery update error"},
         false},
        {"the phone's image", "iPhone 8", {file("https://h/plus.ihx", "plus.ihx"), file("https://h/7.ihx", "7.ihx")},
         {"battery update downloading", "battery update error"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeCasePresenter(c.device, c.files);
        const auto before = analytics_->events().size();
        screen_->calls.clear();
        presenter_->startVoltshellFirmwareUpdate();
        // A started update fails some time later, so the test waits for the second call. The other
        // rows have no such wait, since their error has to be there at once.
        if (c.started) {
            ASSERT_TRUE(MainQueue::runUntil([&] { return screen_->calls.size() == 2; }));
        }
        // Gives a surplus call the chance to arrive before the lists are compared.
        MainQueue::drain();
        EXPECT_EQ(screen_->calls, c.calls);
        std::vector<bool> results;
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(before); e != events.end(); ++e)
            if (e->name == "battery_case_fw_update_success")
                results.push_back(std::get<bool>(e->parameters.at("success")));
        // An update that was started logs one result, false. One that was refused beforehand logs
        // none, so the empty list is not the same as a logged failure.
        EXPECT_EQ(results, c.started ? std::vector<bool>{false} : std::vector<bool>{});
        presenter_.reset();
        settle();
    }
}

}  // namespace
}  // namespace app_test
