// The Bluetooth photo case's model over the connector and a simulated case in a
// simulated Bluetooth world: the case's state read when it is first reported, its
// later reports handed on, the connect/disconnect action, and the values the model
// keeps for the presenter (battery limited to 0..100, the case's own update flag, a
// stored press never fired).

#include "../../../../VantorCaseConnector/tests/CaseFixture.h"

#include <App/CaseModels/VantorCaseModel.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>

#include <fmt/format.h>

namespace app {
namespace {

using caseconnector::CaseShutterState;
using namespace std::chrono_literals;
using caseconnector::VantorCentralManagerState;

struct RecordingCaseModelPresenter : VantorCaseModelDelegate {
    std::vector<std::string> calls;
    void vantorCaseConnectedChanged(bool v) override { calls.push_back(fmt::format("connected {}", v)); }
    void vantorCaseShutterStateChanged(CaseShutterState s) override { calls.push_back(fmt::format("shutter {}", caseconnector::text(s))); }
    void vantorCaseBatteryLevelChanged(std::optional<int> v) override { calls.push_back(fmt::format("battery {}", v.value_or(-1))); }
    void vantorCaseFirmwareVersionChanged(std::optional<float> v) override { calls.push_back(fmt::format("version {}", v.value_or(-1))); }
    void vantorCaseFirmwareUpdateAvailableChanged(bool v) override { calls.push_back(fmt::format("update {}", v)); }
    void vantorCaseNeedsRepairingChanged(bool v) override { calls.push_back(fmt::format("repair {}", v)); }
    void vantorCaseBluetoothStateChanged(VantorCentralManagerState s) override { calls.push_back(fmt::format("bluetooth {}", int(s))); }
    void vantorCaseScanningChanged(bool v) override { calls.push_back(fmt::format("scanning {}", v)); }
    bool saw(const std::string &call) const { return std::ranges::find(calls, call) != calls.end(); }
};

class VantorCaseModelTest : public casetest::CaseWorld {
protected:
    void SetUp() override
    {
        CaseWorld::SetUp();
        settings = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        model = VantorCaseModel::make(settings->hardware(), manager);
        model->delegate.set(presenter);
    }
    void TearDown() override
    {
        model.reset();
        CaseWorld::TearDown();
    }
    std::shared_ptr<AppSettingsProvider> settings;
    std::shared_ptr<RecordingCaseModelPresenter> presenter = std::make_shared<RecordingCaseModelPresenter>();
    std::shared_ptr<VantorCaseModel> model;
};

TEST_F(VantorCaseModelTest, ConnectingReadsTheCaseOnceThenFollowsItsReports)
{
    EXPECT_FALSE(settings->hardware().vantorCaseExists());
    model->scanAndConnect();  // no case yet: scan and connect the first one found
    advance(400ms);
    ASSERT_TRUE(model->vantorCase());
    EXPECT_TRUE(model->connected());
    EXPECT_TRUE(settings->hardware().vantorCaseExists());
    EXPECT_TRUE(presenter->saw("connected true"));
    EXPECT_TRUE(presenter->saw("scanning true"));
    EXPECT_EQ(model->batteryLevel(), 80) << "the simulated case's level";
    ASSERT_TRUE(model->firmwareVersion());
    EXPECT_FLOAT_EQ(*model->firmwareVersion(), 1.2f) << "\"FW1.2\"";
    EXPECT_EQ(model->shutterState(), CaseShutterState::none);

    // Later reports of the case reach the presenter.
    presenter->calls.clear();
    theCase->setBatteryLevel(55);
    theCase->sendFullShutter(1);
    pump();
    EXPECT_EQ(model->batteryLevel(), 55);
    EXPECT_TRUE(presenter->saw("battery 55"));
    EXPECT_TRUE(presenter->saw("shutter down")) << ::testing::PrintToString(presenter->calls);

    // With the case connected the action disconnects it; again, it reconnects it
    // through the case's own toggle.
    model->scanAndConnect();
    advance(400ms);
    EXPECT_FALSE(model->connected());
    EXPECT_TRUE(presenter->saw("connected false"));
    ASSERT_TRUE(model->vantorCase()) << "a case that disconnects stays the model's case";
    manager->setEnabled(true);
    model->scanAndConnect();
    advance(400ms);
    EXPECT_TRUE(model->connected());
}

// What the model keeps of what it is handed, whatever the connector reports.
TEST_F(VantorCaseModelTest, KeptValuesAreLimitedAndCarryTheCasesOwnFlags)
{
    struct Row {
        std::optional<int> reported;
        std::optional<int> kept;
    };
    for (const auto &row : {Row{150, 100}, Row{-5, 0}, Row{42, 42}, Row{std::nullopt, std::nullopt}}) {
        model->caseBatteryLevelChanged(row.reported);
        EXPECT_EQ(model->batteryLevel(), row.kept);
    }
    // The update flag keeps what the case reports, both ways.
    model->caseFirmwareUpdateAvailableChanged(true);
    EXPECT_TRUE(model->firmwareUpdateAvailable());
    EXPECT_TRUE(presenter->saw("update true"));
    model->caseFirmwareUpdateAvailableChanged(false);
    EXPECT_FALSE(model->firmwareUpdateAvailable());

    // The manager reporting no case still records that a case was used.
    model->connectedCaseChanged(nullptr);
    EXPECT_TRUE(settings->hardware().vantorCaseExists());
    EXPECT_FALSE(model->vantorCase());
}

// A case first reported while its stored state says the shutter is down does not
// shoot: the stored state is kept, never handed on as a press.
TEST_F(VantorCaseModelTest, AStoredPressIsNeverFired)
{
    manager->delegate = app;  // the case connects before the model hears of it
    auto theModel = connectCase();
    ASSERT_TRUE(theModel);
    theCase->sendFullShutter(1);
    pump();
    ASSERT_EQ(theModel->shutterState(), CaseShutterState::down);
    presenter->calls.clear();
    model->connectedCaseChanged(theModel);
    EXPECT_EQ(model->shutterState(), CaseShutterState::down);
    EXPECT_TRUE(model->connected());
    EXPECT_EQ(model->batteryLevel(), 80);
    for (const auto &call : presenter->calls)
        EXPECT_EQ(call.rfind("shutter", 0), std::string::npos) << call;
    EXPECT_TRUE(presenter->saw("connected true"));
    EXPECT_TRUE(presenter->saw(fmt::format("update {}", theModel->firmwareUpdateAvailable())))
        << "the case's own flag, as it stands";
    EXPECT_EQ(model->firmwareUpdateAvailable(), theModel->firmwareUpdateAvailable());

    // The next report of the case is a press again.
    theCase->sendFullShutter(2);
    pump();
    EXPECT_TRUE(presenter->saw("shutter up")) << ::testing::PrintToString(presenter->calls);
}

}  // namespace
}  // namespace app
