// The gimbal's controls through the presenter on the simulated phone: rocker presses
// step the chosen manual control on the camera, a held rocker on the simulated SDK
// turns into 0.1 s steps from its sixth repeat, connections reach the top toolbar,
// the settings and analytics, and the motion path keeps attitudes and thumbnails
// together.

#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Gimbal/SimulatedGimbalSDK.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

#include <Platform/Bluetooth/Simulated.h>
#include <VantorOsmo/ModuleQueue.h>

#include <fmt/format.h>

namespace app_test {
namespace {

using GimbalKind = AdjustmentControlType::Kind;
using namespace std::chrono_literals;

// The screen's dial, toolbar and gimbal pieces as the presenter drives them: a step
// turns the open dial as a tap on it would (the presenter hears the tick back).
class GimbalScreen : public CameraPresenterAdjustmentDelegate,
                     public CameraPresenterBottomToolbarDelegate,
                     public CameraPresenterTopToolbarDelegate,
                     public CameraPresenterOsmoDelegate,
                     public CameraPresenterHeaderMessagingDelegate,
                     public CameraPresenterTimelapseViewDelegate {
public:
    // Weak, so the screen does not keep the presenter alive. Once the presenter is gone a step
    // still moves the dial here, but nothing is reported back.
    std::weak_ptr<CameraPresenter> presenter;
    std::shared_ptr<platform::dispatch::ManualClock> clock;
    // Set when a control is shown and not cleared when the controls are hidden, so it holds the
    // last dial opened. Whether a dial is still open has to be asked of the presenter.
    std::optional<AdjustmentControlType> dial;
    std::vector<float> ticks;
    int selected = -1;
    std::vector<std::pair<std::int64_t, int>> steps;  // ms, ticks
    std::vector<std::string> calls;
    std::optional<bool> gimbalLit;
    std::optional<bool> adjustmentVisible;
    // The bottom toolbar's buttons, the centred one, and each scroll by index (ms, index).
    std::vector<AdjustmentControlType> toolbar;
    int centred = 0;
    std::vector<std::pair<std::int64_t, int>> scrolls;

    // Reads the manual clock, so the times in steps and scrolls are simulated milliseconds that
    // move only when a test advances the clock.
    std::int64_t ms() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    }
    void showAdjustmentControl(const AdjustmentControlType &c, const std::vector<float> &values, int index) override
    {
        dial = c;
        ticks = values;
        selected = index;
    }
    void setAdjustmentControlsVisible(bool visible) override { adjustmentVisible = visible; }
    void stepAdjustmentControl(const AdjustmentControlType &c, int n) override
    {
        // Recorded before any check, so steps also holds the requests the dial refuses: those for
        // a control other than the open one and those past either end.
        steps.emplace_back(ms(), n);
        if (!dial || !(*dial == c))
            return;
        const int t = selected + n;
        // A step past an end is dropped, not clamped. With 5 ticks and tick 4 selected, a step of
        // 1 asks for 5, the selection stays at 4 and the presenter hears no tick.
        if (t < 0 || t >= int(ticks.size()))
            return;
        selected = t;
        if (auto p = presenter.lock())
            p->adjustmentTickSelected(c, t, true);
    }
    void setTopToolbarButtonConnected(TopToolbarButtonType type, bool connected) override
    {
        if (type == TopToolbarButtonType::gimbal)
            gimbalLit = connected;
    }
    std::optional<int> centeredControlIndex() const override { return centred; }
    std::optional<AdjustmentControlType> scrollToAdjustment(int index) override
    {
        // Logged before the range check, so a refused scroll shows up too. An index outside the
        // toolbar returns nothing and leaves the centred button where it was, which makes the next
        // request start from the same place.
        scrolls.emplace_back(ms(), index);
        if (index < 0 || index >= int(toolbar.size()))
            return std::nullopt;
        centred = index;
        return toolbar[std::size_t(index)];
    }
    // Sheets, header messages and path changes share one list, so comparing it whole checks their
    // order and also that nothing else was announced.
    void presentOsmoPairSuccess(osmo::OsmoVersion v) override { calls.push_back("sheet " + modelText(v)); }
    void dismissOsmoPairSuccess() override { calls.push_back("sheet away"); }
    void showQuickHeaderMessage(const std::string &text) override { calls.push_back("header " + text); }
    void motionPathChanged() override { calls.push_back("path"); }
};

// Puts a presenter on the base fixture's simulated phone, with the simulated gimbal SDK, the
// simulated Bluetooth world and recorded analytics around it. Tests cause input through the SDK or
// the presenter, move time with advance(), and read the outcome from screen_, analytics_,
// settings_ and device_.
class GimbalControlsTest : public CameraModelTest {
protected:
    // Called from SetUp once the settings exist and before the presenter is made from them, so an
    // override decides what the presenter starts with. It works as a virtual call because SetUp
    // runs after construction is complete.
    virtual void prepareSettings(AppSettingsProvider &) {}
    void SetUp() override
    {
        CameraModelTest::SetUp();
        // The base fixture's own model is dropped and its work settled first, because the
        // presenter made below brings a camera model of its own.
        model_.reset();
        operations_.reset();
        settle();
        world_ = platform::bluetooth::simulated::World::make();
        // The backend is process-wide and has to be in place before the managers below are made.
        // TearDown takes it out again.
        platform::bluetooth::setBackend(world_);
        analytics_ = std::make_shared<RecordingAnalyticsLogger>();
        OutsideServices::setAnalytics(analytics_);
        // Each memory suite is new, so no remembered gimbal passes from one test to the next. The
        // zoom handler goes in as a plain pointer to zoom_, which must outlive devices_; it is
        // declared before it and so is destroyed after it.
        devices_ = BluetoothDeviceManager::make(
            {.osmoManager = osmo::OsmoManager::make({.zoomHandler = nullptr, .defaults = std::make_shared<platform::defaults::MemorySuite>()}),
             .sdk = sdk_,
             .standard = std::make_shared<platform::defaults::MemorySuite>(),
             .zoomHandler = &zoom_});
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        prepareSettings(*settings_);
        auto env = presenterEnvironment(refusingModels(), "iPhone 13 Pro");
        env.bluetoothDevices = devices_;
        presenter_ = CameraPresenter::make(CaptureModeType::photo, settings_, std::make_shared<CameraRollStorageProvider>(), env);
        screen_->presenter = presenter_;
        screen_->clock = clock_;
        presenter_->setAdjustmentDelegate(screen_);
        presenter_->setTopToolbarDelegate(screen_);
        presenter_->setOsmoDelegate(screen_);
        presenter_->setHeaderMessagingDelegate(screen_);
        presenter_->setTimelapseViewDelegate(screen_);
        bool done = false;
        // The camera is taken from the model only after the reload has reported back and the
        // queues have settled; before that there may be no device to fetch.
        presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
        ASSERT_TRUE(waitFor(done));
        settle();
        device_ = presenter_->cameraModel()->camera()->device();
        ASSERT_TRUE(device_);
    }
    // Undone from the outside in: the camera stops, then the presenter goes, then the gimbal
    // managers it used. The pump lets work they left queued finish while the simulated world is
    // still there, and only then are the world and the backend removed.
    void TearDown() override
    {
        presenter_->cameraModel()->camera()->stop();
        settle();
        presenter_.reset();
        devices_.reset();
        pumpGimbals();
        settle();
        OutsideServices::reset();
        world_.reset();
        platform::bluetooth::setBackend(nullptr);
        // SetUp emptied model_, so a fresh one is put back for the base fixture's TearDown to work
        // on.
        model_ = CameraModel::make();
        CameraModelTest::TearDown();
    }
    // Runs what is pending in the SDK, the Bluetooth world, the link's module queue and the main
    // queue. Work in one can post to another, so a single pass could leave a reply waiting; four
    // passes carry it through several such hops. Time does not move here.
    void pumpGimbals()
    {
        for (int i = 0; i < 4; ++i) {
            sdk_->settle();
            if (world_)
                world_->settle();
            (void)osmo::dispatchQueue()->syncBarrier([] {});
            MainQueue::drain();
        }
    }
    // Moves time in 10 ms slices and pumps after each, so a timer set by a handler is counted from
    // about the moment that handler was due. One big jump would bunch the repeats together. A
    // duration that is not a multiple of 10 ms is rounded up: 25 ms advances 30.
    void advance(platform::dispatch::Duration d)
    {
        for (platform::dispatch::Duration t{0}; t < d; t += 10ms) {
            clock_->advance(10ms);
            pumpGimbals();
        }
    }
    void connectSDKGimbal()
    {
        // The own link's Bluetooth is on first (the gimbal counts as ready only then).
        (void)devices_->osmoManager()->bluetoothState();
        advance(100ms);
        ASSERT_EQ(devices_->osmoManager()->bluetoothState(), osmo::VantorCentralManagerState::poweredOn);
        // The products must be set before the search that finds them, and the pump after the
        // search delivers the result before the list is read.
        sdk_->setProducts({{"OM3", std::string("2F5A0C3E-9B1D-4E6A-8C7F-1A2B3C4D5E6F"), 65, false}});
        devices_->djiManager()->searchProducts();
        pumpGimbals();
        ASSERT_FALSE(devices_->djiManager()->peripherals().empty());
        devices_->connect(devices_->djiManager()->peripherals().front());
        pumpGimbals();
        ASSERT_TRUE(presenter_->osmoModel()->connected());
    }

    std::shared_ptr<platform::bluetooth::simulated::World> world_;
    std::shared_ptr<gimbalsdk::SimulatedSDK> sdk_ = gimbalsdk::SimulatedSDK::make();
    Osmo3ZoomEventHandler zoom_;
    std::shared_ptr<BluetoothDeviceManager> devices_;
    std::shared_ptr<RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<CameraPresenter> presenter_;
    std::shared_ptr<GimbalScreen> screen_ = std::make_shared<GimbalScreen>();
    std::shared_ptr<platform::capture::Device> device_;
};

// One case of the table: the setting that picks the control, the rocker side pressed, and the dial
// and signed tick count expected from them.
struct ZoomStepRow {
    const char *name;
    OsmoSingleZoomActionType setting;
    GimbalKind control;
    osmo::ZoomButton button;
    int ticks;
};
// GoogleTest finds this by argument lookup and prints the row's name; without it a failing case
// would show the struct's raw bytes.
void PrintTo(const ZoomStepRow &row, std::ostream *os) { *os << row.name; }

class GimbalZoomSteps : public GimbalControlsTest, public ::testing::WithParamInterface<ZoomStepRow> {
    void prepareSettings(AppSettingsProvider &s) override { s.hardware().setOsmoSingleZoomAction(GetParam().setting); }
};

TEST_P(GimbalZoomSteps, AQuickPressStepsTheChosenControlOneTick)
{
    const auto &row = GetParam();
    // Goes straight to the presenter, without a connected gimbal, so this covers the step alone
    // and not the timing of repeats.
    presenter_->osmoZoomPressed(row.button);
    settle();
    ASSERT_TRUE(screen_->dial);
    EXPECT_EQ(screen_->dial->kind, row.control);
    ASSERT_EQ(screen_->steps.size(), 1u);
    EXPECT_EQ(screen_->steps[0].second, row.ticks);
    if (row.control == GimbalKind::iso) {
        // The whole loop is checked here: the presenter steps the screen's dial, the screen
        // reports the new tick, and the presenter sets that value on the camera.
        EXPECT_FLOAT_EQ(device_->iso(), screen_->ticks.at(std::size_t(screen_->selected))) << "the camera's ISO followed";
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GimbalZoomSteps,
    ::testing::Values(ZoomStepRow{"IsoUp", OsmoSingleZoomActionType::AdjustISO, GimbalKind::iso, osmo::ZoomButton::up, 1},
                      ZoomStepRow{"IsoDown", OsmoSingleZoomActionType::AdjustISO, GimbalKind::iso, osmo::ZoomButton::down, -1},
                      ZoomStepRow{"WhiteBalance", OsmoSingleZoomActionType::AdjustWB, GimbalKind::temperature,
                                  osmo::ZoomButton::up, 1},
                      ZoomStepRow{"Exposure", OsmoSingleZoomActionType::AdjustEv, GimbalKind::exposure,
                                  osmo::ZoomButton::down, -1}),
    [](const auto &info) { return std::string(info.param.name); });

class GimbalHeldRocker : public GimbalControlsTest {
    void prepareSettings(AppSettingsProvider &s) override { s.hardware().setOsmoSingleZoomAction(OsmoSingleZoomActionType::AdjustISO); }
};

TEST_F(GimbalHeldRocker, StepsFromTheSixthRepeatEvery100msAndStopsAfterTheRelease)
{
    connectSDKGimbal();
    // Taken before the press, so the last check can show that the steps reached the camera and not
    // only the dial.
    const float before = device_->iso();
    const auto start = screen_->ms();
    sdk_->setZoomState(1);
    pumpGimbals();
    advance(2000ms);
    sdk_->setZoomState(0);
    pumpGimbals();
    advance(1000ms);

    std::vector<std::int64_t> at;
    for (auto &[t, n] : screen_->steps) {
        at.push_back(t - start);
        EXPECT_EQ(n, 1);
    }
    // Also guards the indexing below, which reads at[5] directly.
    ASSERT_GE(at.size(), 12u) << fmt::format("{}", fmt::join(at, " "));
    // Five single steps 0.2 s apart, then the long press: every 0.1 s.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(double(at[i]), 200.0 * double(i + 1), 20.0) << i;
    // The repeats come every 0.2 s, so the sixth is at 1200 ms. It starts the long press instead
    // of stepping, and the first long-press step follows 100 ms later, at 1300.
    EXPECT_NEAR(double(at[5]), 1300.0, 30.0);
    for (std::size_t i = 6; i < at.size(); ++i)
        EXPECT_NEAR(double(at[i] - at[i - 1]), 100.0, 15.0) << i;
    // The rocker is let go at 2000 ms, so the last repeat is no later than that and the steps run
    // out by about 2250. The limit leaves 100 ms to spare.
    EXPECT_LT(at.back(), 2350) << "the steps end 0.25 s after the last repeat";
    EXPECT_FALSE(presenter_->osmoIsAdjustingWithLongPress());
    EXPECT_GT(device_->iso(), before);
}

// In the slow-shutter mode the rocker moves the bottom toolbar's selection instead: each
// of the SDK's 0.2 s repeats one button on (up) or back (down), nothing past the ends,
// and never the long press's steps.
TEST_F(GimbalHeldRocker, InSlowShutterMovesTheToolbarSelectionEveryRepeatAndNeverStepsADial)
{
    // SetUp leaves this delegate unset; only this test needs the toolbar.
    presenter_->setBottomToolbarDelegate(screen_);
    bool switched = false;
    presenter_->changeCaptureMode(CaptureModeType::slowShutter, [&](auto error) {
        EXPECT_FALSE(error);
        switched = true;
    });
    ASSERT_TRUE(waitFor(switched));
    settle();
    connectSDKGimbal();
    // Filled in after the mode switch, and the logs are cleared after it too, so that only the
    // rocker's own scrolls are counted. The selection starts at index 1, ISO.
    screen_->toolbar = {adjustmentControl(GimbalKind::shutterSpeed), adjustmentControl(GimbalKind::iso),
                        adjustmentControl(GimbalKind::exposure), adjustmentControl(GimbalKind::focus)};
    screen_->centred = 1;
    screen_->scrolls.clear();
    screen_->steps.clear();
    const auto start = screen_->ms();

    sdk_->setZoomState(1);  // up, held for 1.3 s: six repeats
    pumpGimbals();
    // Looked at after every 10 ms slice, since a long press that began and ended between two
    // coarser checks would go unseen.
    for (int i = 0; i < 130; ++i) {
        advance(10ms);
        ASSERT_FALSE(presenter_->osmoIsAdjustingWithLongPress()) << i;
    }
    sdk_->setZoomState(0);
    pumpGimbals();
    advance(500ms);
    // Works out to 2, 3, 4, 4, 4, 4 at 200 to 1200 ms. The refused index 4 leaves button 3
    // centred, so each later repeat asks for 4 again.
    std::vector<std::pair<std::int64_t, int>> expected;
    for (int i = 1; i <= 6; ++i)
        expected.emplace_back(200 * i, std::min(1 + i, 4));  // 4 is past the end: refused, asked for again
    // Makes the times relative to the press and rounds them to the nearest 10 ms in place, so they
    // can be compared exactly: 203 and 197 both become 200.
    for (auto &[t, index] : screen_->scrolls)
        t = (t - start + 5) / 10 * 10;
    EXPECT_EQ(screen_->scrolls, expected);
    EXPECT_EQ(screen_->centred, 3);
    EXPECT_EQ(presenter_->selectedToolbarButton(), adjustmentControl(GimbalKind::focus));
    EXPECT_TRUE(screen_->steps.empty()) << "no dial was stepped";

    screen_->scrolls.clear();
    sdk_->setZoomState(2);  // down, one repeat
    pumpGimbals();
    // Long enough for the repeat at 200 ms and too short for the one at 400, so the selection
    // moves just once, from 3 back to 2.
    advance(250ms);
    sdk_->setZoomState(0);
    pumpGimbals();
    advance(300ms);
    ASSERT_EQ(screen_->scrolls.size(), 1u);
    EXPECT_EQ(screen_->scrolls[0].second, 2);
    EXPECT_EQ(presenter_->selectedToolbarButton(), adjustmentControl(GimbalKind::exposure));
    bool logged = false;
    for (auto &e : analytics_->events())
        logged = logged || e.name.find("slow_shutter") != std::string::npos;
    EXPECT_TRUE(logged) << "the toolbar moves are logged";
}

TEST_F(GimbalControlsTest, AConnectionLightsTheButtonShowsTheSheetOnceAndIsRemembered)
{
    connectSDKGimbal();
    EXPECT_EQ(screen_->gimbalLit, std::optional<bool>(true));
    EXPECT_TRUE(settings_->hardware().wasConnectedToOsmo());
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"sheet DJI Osmo Mobile 3"}));
    bool logged = false;
    // Each matching event overwrites the result, so with several the last one decides.
    for (auto &e : analytics_->events())
        if (e.name == "osmo_new_connection")
            logged = std::get<std::string>(e.parameters.at("osmo_version")) == "dji_osmo_mobile_3";
    EXPECT_TRUE(logged);

    screen_->calls.clear();
    sdk_->dropConnection();
    pumpGimbals();
    EXPECT_EQ(screen_->gimbalLit, std::optional<bool>(false));
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"sheet away"}));
    // Uses the peripheral found by the first search; no new search is made after the drop.
    devices_->connect(devices_->djiManager()->peripherals().front());
    pumpGimbals();
    // The list was not cleared after the drop, so its one entry must still be alone.
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"sheet away"})) << "a second connect shows no sheet";
}

TEST_F(GimbalControlsTest, TheDrawerClosesAnOpenDialAndLogsItsRowsBeforeTheyAct)
{
    connectSDKGimbal();
    presenter_->osmoZoomPressed(osmo::ZoomButton::up);  // opens the chosen control's dial
    settle();
    // Without an open dial the next checks would pass without showing that the drawer closed
    // anything.
    ASSERT_NE(presenter_->showingAdjustmentControl().kind, GimbalKind::none);
    presenter_->selectTopToolButton(TopToolbarButtonType::gimbal);
    EXPECT_EQ(presenter_->showingAdjustmentControl().kind, GimbalKind::none) << "the drawer closed the dial";
    EXPECT_EQ(screen_->adjustmentVisible, std::optional<bool>(false));
    // Settings comes before disconnect because the second choice ends the connection that both
    // rows are logged against.
    presenter_->topToolbarOptionSelected(GimbalRowOption::settings, TopToolbarButtonType::gimbal);
    presenter_->topToolbarOptionSelected(GimbalRowOption::disconnect, TopToolbarButtonType::gimbal);
    pumpGimbals();
    std::vector<std::string> logged;
    for (auto &e : analytics_->events())
        if (e.name == "osmo_gimbal_menu_event")
            logged.push_back(std::get<std::string>(e.parameters.at("osmo_version")) + " " +
                             std::get<std::string>(e.parameters.at("gimbal_menu_event")));
    // The drawer names gimbals of the own link only (this one is the SDK's).
    EXPECT_EQ(logged, (std::vector<std::string>{"Unknown customize_osmo_tapped", "Unknown disconnect_tapped"}));
    EXPECT_FALSE(presenter_->osmoModel()->connected());
    // Connecting had set this flag; choosing to disconnect clears it.
    EXPECT_FALSE(settings_->hardware().wasConnectedToOsmo());
}

// A capture with a gimbal on the phone names that gimbal and the mode.
TEST_F(GimbalControlsTest, ACaptureWithTheGimbalNamesItInTheAnalytics)
{
    connectSDKGimbal();
    const auto model = presenter_->osmoModel()->connectedModelText();
    ASSERT_TRUE(model);
    presenter_->logCaptureAnalytics();
    std::vector<std::string> logged;
    // Drawer choices are logged under the same event name, so the capture_mode parameter is what
    // singles out the capture.
    for (auto &e : analytics_->events())
        if (e.name == "osmo_gimbal_menu_event" && e.parameters.count("capture_mode"))
            logged.push_back(std::get<std::string>(e.parameters.at("osmo_version")) + " " +
                             std::get<std::string>(e.parameters.at("capture_mode")));
    // Builds the analytics form of the model text: lower case with underscores, as in "DJI Osmo
    // Mobile 3" to "dji_osmo_mobile_3". The cast matters because tolower is undefined for negative
    // char values.
    std::string expected = *model;
    for (auto &c : expected)
        c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(logged, std::vector<std::string>{expected + " photo"});
}

TEST_F(GimbalControlsTest, DeletingAPathPointRemovesItsAttitudeAndThumbnailTogether)
{
    // With no gimbal connected there is no attitude to store, so the presenter gives a message,
    // and the exact comparison shows that no path change was announced.
    presenter_->addMotionPathPoint();
    pumpGimbals();
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"header Unable to add motion time-lapse path."}));
    connectSDKGimbal();
    screen_->calls.clear();
    // The yaw is set before each point and the queues are pumped after it, so the three points get
    // distinct attitudes that tell them apart after the removal.
    for (double yaw : {0.0, 45.0, 90.0}) {
        sdk_->setAttitude(gimbalsdk::KeyValue{gimbalsdk::Attitude{0, 0, yaw}});
        presenter_->addMotionPathPoint();
        pumpGimbals();
    }
    // The thumbnails are the next frames of the viewfinder (the camera runs on the manual clock).
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            clock_->advance(34ms);
            pumpGimbals();
            const auto &points = presenter_->motionPathPoints();
            // The size is checked first because all_of is true for an empty list.
            return points.size() == 3 &&
                   std::all_of(points.begin(), points.end(), [](auto &p) { return p.thumbnail != nullptr; });
        },
        std::chrono::seconds(60)));
    // A reference to the manager's own list, so the checks after the removal see its new contents
    // without fetching it again.
    auto &positions = devices_->djiManager()->pathPositions;
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_TRUE(presenter_->removeMotionPathPoint(1));
    // After the removal the valid indexes are 0 and 1, so 2 is refused and both lists stay as they
    // are.
    EXPECT_FALSE(presenter_->removeMotionPathPoint(2)) << "two points are left";
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].yaw, 0.0);
    EXPECT_EQ(positions[1].yaw, 90.0);
    // The presenter's points must match the manager's positions entry by entry: the point at yaw
    // 45 is gone from both, and 90 has moved to index 1.
    ASSERT_EQ(presenter_->motionPathPoints().size(), 2u);
    EXPECT_EQ(presenter_->motionPathPoints()[1].attitude.yaw, 90.0);
}

}  // namespace
}  // namespace app_test
