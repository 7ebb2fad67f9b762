// The Bluetooth photo case through the presenter: a simulated case in a simulated
// Bluetooth world, connected through the phone-case connector and the case's model,
// drives the capture mode with its own shutter source; the case's state becomes the
// texts of its settings screen.

#include "PresenterFixture.h"

#include "../../../../VantorCaseConnector/tests/CaseFixture.h"

namespace app_test {
namespace {

using caseconnector::CaseShutterState;
using caseconnector::VantorCentralManagerState;
using namespace std::chrono_literals;

// The photo case's settings screen as the presenter writes it (last value of each row).
struct CaseSettingsScreen : CameraPresenterVantorCaseDelegate {
    std::string bluetooth, connection, version;
    std::optional<int> battery = -1;  // -1: never written
    std::optional<VantorCaseConnectButtonState> button;
    std::optional<bool> updateAvailable;
    void showVantorCaseBluetoothState(const std::string &t) override { bluetooth = t; }
    void showVantorCaseConnectionState(const std::string &t) override { connection = t; }
    void showVantorCaseSoftwareVersion(const std::string &t) override { version = t; }
    void showVantorCaseBatteryLevel(std::optional<int> l) override { battery = l; }
    void updateVantorCaseConnectButton(VantorCaseConnectButtonState b) override { button = b; }
    void showVantorCaseFirmwareUpdateAvailable(bool a) override { updateAvailable = a; }
};

class PhoneCaseEventsTest : public CameraPresenterTest {
protected:
    void TearDown() override
    {
        presenter_.reset();
        settle();
        if (world_) {
            manager_.reset();
            casetest::pumpCaseWorld(*world_);
            world_.reset();
            platform::bluetooth::setBackend(nullptr);
            caseconnector::setStandardDefaults(nullptr);
        }
        CameraPresenterTest::TearDown();
    }
    // A simulated case in a world of its own (made once), and a presenter on a phone it fits.
    void makePresenterWithCase()
    {
        if (!world_) {
            caseconnector::setStandardDefaults(std::make_shared<platform::defaults::MemorySuite>());
            world_ = platform::bluetooth::simulated::World::make();
            platform::bluetooth::setBackend(world_);
            case_ = caseconnector::simulation::SimulatedCase::make();
            world_->add(case_);
        }
        auto env = environment("iPhone 6s");
        env.vantorCaseManager = [this] { return manager_ = caseconnector::VantorCaseManager::make(); };
        makePresenter(CaptureModeType::photo, env);
        presenter_->setVantorCaseDelegate(screen_);
        pump();
    }
    void pump() { casetest::pumpCaseWorld(*world_); }
    void advance(platform::dispatch::Duration d)
    {
        for (platform::dispatch::Duration t{0}; t < d; t += 10ms) {
            clock_->advance(10ms);
            pump();
        }
    }
    std::vector<std::string> shutterSources(std::size_t from) const
    {
        std::vector<std::string> sources;
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(from); e != events.end(); ++e)
            if (e->name == "photo_captured_shutter_button_type")
                sources.push_back(std::get<std::string>(e->parameters.at("type")));
        return sources;
    }
    std::size_t count(const std::string &name) const
    {
        const auto events = analytics_->events();
        return std::size_t(std::ranges::count_if(events, [&](const auto &e) { return e.name == name; }));
    }

    std::shared_ptr<platform::bluetooth::simulated::World> world_;
    std::shared_ptr<caseconnector::simulation::SimulatedCase> case_;
    std::shared_ptr<caseconnector::VantorCaseManager> manager_;
    std::shared_ptr<CaseSettingsScreen> screen_ = std::make_shared<CaseSettingsScreen>();
};

TEST_F(PhoneCaseEventsTest, TheCasesShutterShootsWithItsOwnSource)
{
    makePresenterWithCase();
    ASSERT_TRUE(presenter_->vantorCaseModel());
    ASSERT_TRUE(manager_);
    EXPECT_FALSE(manager_->enabled()) << "no case was used before";
    presenter_->vantorCaseModel()->scanAndConnect();
    advance(400ms);
    ASSERT_TRUE(presenter_->vantorCaseModel()->connected());
    EXPECT_EQ(count("legacy_bt_case_connected"), 1u);
    EXPECT_EQ(screen_->connection, "Yes");
    EXPECT_EQ(screen_->button, VantorCaseConnectButtonState::disconnect);
    EXPECT_EQ(screen_->version, "1.2");
    EXPECT_EQ(screen_->battery, 80);
    EXPECT_EQ(screen_->bluetooth, "On");

    Switch ready;
    change(CaptureModeType::photo, ready);
    smallPhotos();
    const auto before = analytics_->events().size();
    case_->sendHalfShutter(3);  // half down, held past the case's filter
    advance(300ms);
    EXPECT_TRUE(presenter_->combinedCrosshairLocked()) << "a half press locks the crosshairs";
    EXPECT_TRUE(shutterSources(before).empty()) << "a half press does not shoot";
    case_->sendFullShutter(1);  // down
    pump();
    settle();
    EXPECT_EQ(shutterSources(before), (std::vector<std::string>{"vantor_case"}));
    case_->sendFullShutter(2);  // up
    advance(300ms);
    settle();
    EXPECT_FALSE(presenter_->combinedCrosshairLocked()) << "release lets the half-press lock go";
    EXPECT_EQ(shutterSources(before).size(), 1u) << "one press, one photo";

    // Disconnected: the row says so and the battery is no longer known.
    presenter_->vantorCaseModel()->scanAndConnect();
    advance(400ms);
    EXPECT_EQ(screen_->connection, "No");
    EXPECT_EQ(screen_->battery, std::nullopt);
    EXPECT_EQ(screen_->button, VantorCaseConnectButtonState::connect);
    EXPECT_TRUE(settings_->hardware().vantorCaseExists());

    // The next start on this phone enables the connector at once: it finds the
    // remembered case without a scan once the app is active.
    presenter_.reset();
    settle();
    manager_.reset();
    pump();
    case_->dropLinks(std::nullopt);
    makePresenterWithCase();
    ASSERT_TRUE(manager_);
    EXPECT_TRUE(manager_->enabled());
    caseconnector::application::didBecomeActive();
    advance(400ms);
    EXPECT_TRUE(presenter_->vantorCaseModel()->connected());
    EXPECT_EQ(count("legacy_bt_case_connected"), 2u);
}

// The settings screen's rows from the model's state (the model is handed each state).
TEST_F(PhoneCaseEventsTest, TheSettingsRowsFollowTheCasesState)
{
    settings_->hardware().setVantorCaseExists(true);
    makePresenter(CaptureModeType::photo, environment("iPhone 6"));
    presenter_->setVantorCaseDelegate(screen_);
    auto &model = *presenter_->vantorCaseModel();
    using B = VantorCaseConnectButtonState;
    struct Row {
        const char *name;
        VantorCentralManagerState bluetooth;
        bool connected, scanning;
        B button;
        const char *bluetoothText;
    };
    using S = VantorCentralManagerState;
    const Row rows[] = {
        {"Bluetooth off wins over a connection", S::poweredOff, true, true, B::turnOnBluetooth, "Off"},
        {"connected", S::poweredOn, true, true, B::disconnect, "On"},
        {"scanning without a case", S::poweredOn, false, true, B::pressShutterButton, "On"},
        {"idle", S::unauthorized, false, false, B::connect, "Unauthorized"},
        {"unknown adapter", S::unknown, false, false, B::connect, "Unknown"},
        {"resetting adapter", S::resetting, false, false, B::connect, "Resetting"},
        {"no adapter", S::unsupported, false, false, B::connect, "Unsupported"},
    };
    for (const auto &row : rows) {
        model.bluetoothStateChanged(row.bluetooth);
        model.caseConnectedChanged(row.connected);
        model.scanningChanged(row.scanning);
        EXPECT_EQ(screen_->button, row.button) << row.name;
        EXPECT_EQ(screen_->bluetooth, row.bluetoothText) << row.name;
        EXPECT_EQ(screen_->connection, row.connected ? "Yes" : "No") << row.name;
    }

    // A battery level arriving while not connected shows no level; the refresh first
    // shows the stored level, then the connection status replaces it.
    model.caseConnectedChanged(false);
    model.caseBatteryLevelChanged(64);
    EXPECT_EQ(screen_->battery, std::nullopt);
    std::vector<std::optional<int>> levels;
    struct Levels : CaseSettingsScreen {
        std::vector<std::optional<int>> *seen;
        void showVantorCaseBatteryLevel(std::optional<int> l) override { seen->push_back(l); }
    };
    auto levelsScreen = std::make_shared<Levels>();
    levelsScreen->seen = &levels;
    presenter_->setVantorCaseDelegate(levelsScreen);
    presenter_->refreshVantorCaseStatus();
    EXPECT_EQ(levels, (std::vector<std::optional<int>>{64, std::nullopt}));
    presenter_->setVantorCaseDelegate(screen_);

    // A version of 1.2 reads "1.2" while connected, "Unknown" while not; no version
    // leaves the row as it was.
    model.caseConnectedChanged(true);
    model.caseFirmwareVersionChanged(1.2f);
    EXPECT_EQ(screen_->version, "1.2");
    model.caseConnectedChanged(false);
    EXPECT_EQ(screen_->version, "Unknown");
    screen_->version = "as it was";
    model.caseFirmwareVersionChanged(std::nullopt);
    EXPECT_EQ(screen_->version, "as it was");

    // The update flag the case reports reaches the screen as it is.
    model.caseFirmwareUpdateAvailableChanged(true);
    EXPECT_EQ(screen_->updateAvailable, true);
    model.caseFirmwareUpdateAvailableChanged(false);
    EXPECT_EQ(screen_->updateAvailable, false);
    EXPECT_EQ(count("legacy_bt_case_connected"), 3u) << "each report of a connection is logged";
}

}  // namespace
}  // namespace app_test
