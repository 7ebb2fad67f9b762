// A gimbal through the camera screen: a simulated Osmo Mobile 2 on the own link
// lights the top toolbar's gimbal button, and a quick press of its rocker turns the
// ISO dial one tick, which the simulated camera takes.

// The Bluetooth layer's headers before Qt's (its reactive header names a lambda `emit`).
#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/SimulatedGimbalSDK.h>
#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Bluetooth/SimulatedGimbal.h>
#include <VantorOsmo/ModuleQueue.h>

#include "CameraScreenFixture.h"

#include <App/ManualControls/ManualDial.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/NewFeatures/NewFeatureOnboardingViewController.h>
#include <App/OsmoDevices/OsmoDevicesViewController.h>
#include <App/TopToolbar/TopToolbarView.h>

namespace app_test {
namespace {

using namespace std::chrono_literals;
using GimbalOnScreen = platform::bluetooth::simulated::Gimbal;

class GimbalScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        closeScreen();
        world_ = platform::bluetooth::simulated::World::make();
        platform::bluetooth::setBackend(world_);
        gimbal_ = GimbalOnScreen::make("OsmoMobile2", GimbalOnScreen::Model::osmoMobile2);
        world_->add(gimbal_);
        link_ = osmo::OsmoManager::make({.zoomHandler = nullptr, .defaults = std::make_shared<platform::defaults::MemorySuite>()});
        bluetoothDevices_ = BluetoothDeviceManager::make(
            {.osmoManager = link_, .sdk = gimbalsdk::SimulatedSDK::make(), .standard = std::make_shared<platform::defaults::MemorySuite>()});
        settings_->hardware().setOsmoSingleZoomAction(OsmoSingleZoomActionType::AdjustISO);
        makeScreen();
        show();
        ASSERT_TRUE(runCamera([&] { return screen_->cameraLoaded(); }, 10));
    }
    void TearDown() override
    {
        closeScreen();
        bluetoothDevices_.reset();
        link_.reset();
        pumpLink(100ms);
        world_.reset();
        platform::bluetooth::setBackend(nullptr);
        CameraScreenTest::TearDown();
    }
    // The camera's clock moved on in frames, the link's queues run after each.
    bool pumpLink(platform::dispatch::Duration d, const std::function<bool()> &done = [] { return false; })
    {
        return runCamera(
            [&] {
                if (world_)
                    world_->settle();
                (void)osmo::dispatchQueue()->syncBarrier([] {});
                MainQueue::drain();
                return done();
            },
            std::chrono::duration<double>(d).count());
    }
    std::shared_ptr<platform::bluetooth::simulated::World> world_;
    std::shared_ptr<GimbalOnScreen> gimbal_;
    std::shared_ptr<osmo::OsmoManager> link_;
};

TEST_F(GimbalScreenTest, AQuickRockerPressTurnsTheIsoDialOneTickOnTheCamera)
{
    link_->startScanning();
    ASSERT_TRUE(pumpLink(3s, [&] { return !link_->discoveredOsmos().empty(); }));
    link_->connect(link_->discoveredOsmos().front());
    auto *button = screen_->topToolbarView()->button(TopToolbarButtonType::gimbal);
    ASSERT_TRUE(button);
    ASSERT_TRUE(pumpLink(3s, [&] { return button->isConnected; })) << "the gimbal button lights";

    auto device = screen_->cameraPresenter()->cameraModel()->camera()->device();
    const float before = device->iso();
    gimbal_->press(GimbalOnScreen::Rocker::up);
    auto *adjustment = screen_->captureAdjustmentView();
    ASSERT_TRUE(pumpLink(3s, [&] {
        return adjustment->dial() && adjustment->adjustmentControlType() &&
               adjustment->adjustmentControlType()->kind == AdjustmentControlType::Kind::iso && device->iso() != before;
    })) << "ISO " << before << " -> " << device->iso();
    const int tick = adjustment->dial()->curTick();
    pumpLink(1s);
    EXPECT_EQ(adjustment->dial()->curTick(), tick) << "one press, one tick";

    // The drawer's settings row: the gimbal's page over the screen, the gimbal connected.
    screen_->cameraPresenter()->openGimbalSettings();
    pumpLink(200ms);
    auto *page = screen_->gimbalSettingsPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->rowTitles(1), std::vector<QString>{"DJI Osmo Mobile 2"});
}

// The new-feature pages up over the camera screen, not yet left.
std::vector<app::NewFeatureOnboardingViewController *> pagesUp(const QWidget &screen)
{
    std::vector<app::NewFeatureOnboardingViewController *> up;
    for (auto *pages : screen.findChildren<app::NewFeatureOnboardingViewController *>())
        if (pages->isVisible() && !pages->isDismissed())
            up.push_back(pages);
    return up;
}

// How often the devices page logged that the troubleshooting page showed.
int troubleshootingLogged(const app::RecordingAnalyticsLogger &analytics)
{
    int n = 0;
    for (const auto &e : analytics.events()) {
        const auto it = e.parameters.find("bt_settings_event");
        if (e.name == "osmo_bt_settings_event" && it != e.parameters.end() &&
            it->second == app::AnalyticsValue(std::string("troubleshooting_shown")))
            ++n;
    }
    return n;
}

// No gimbal around: "How to use Osmo" opened while the page searches stays the only
// pages up when the search gives up (and the one after, of the SDK), and the held-back
// troubleshooting page is not logged as shown; once they are left, the next search
// that finds nothing shows the troubleshooting page, once, and logs it.
TEST_F(GimbalScreenTest, ASearchFindingNothingShowsTroubleshootingOnlyWhenNoOtherPagesAreUp)
{
    auto analytics = std::make_shared<app::RecordingAnalyticsLogger>();
    app::OutsideServices::setAnalytics(analytics);
    struct Unset {
        ~Unset() { app::OutsideServices::setAnalytics(nullptr); }
    } unset;
    world_->remove(gimbal_);
    screen_->cameraPresenter()->openGimbalSettings();
    pumpLink(200ms);
    auto *page = screen_->gimbalSettingsPage();
    ASSERT_TRUE(page && page->isVisible());
    std::optional<IndexPath> howTo;
    for (int section = 0; section < page->tableView()->numberOfSections(); ++section) {
        const auto titles = page->rowTitles(section);
        for (std::size_t row = 0; row < titles.size(); ++row)
            if (titles[row] == "How to use Osmo")
                howTo = IndexPath{section, int(row)};
    }
    ASSERT_TRUE(howTo);
    page->tableView()->selectRow(*howTo);
    auto up = pagesUp(*screen_);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up.front()->numberOfPages(), 2) << "the gimbal's two introduction pages";
    auto *introduction = up.front();

    pumpLink(22s);  // past both searches' give-ups
    EXPECT_EQ(page->rowTitles(1), std::vector<QString>{"No devices found"});
    up = pagesUp(*screen_);
    ASSERT_EQ(up.size(), 1u) << "the troubleshooting page is not laid over the introduction";
    EXPECT_EQ(up.front(), introduction);
    EXPECT_EQ(troubleshootingLogged(*analytics), 0) << "held back, not shown";

    introduction->skipButtonTapped();
    pumpLink(100ms);
    EXPECT_TRUE(pagesUp(*screen_).empty());
    page->searchTapped();
    pumpLink(22s);
    up = pagesUp(*screen_);
    ASSERT_EQ(up.size(), 1u) << "one troubleshooting page for one search";
    EXPECT_EQ(up.front()->newFeatureContents().front().campaignName, "Osmo Troubleshooting");
    EXPECT_EQ(up.front()->skipButton()->text(), "Okay");
    EXPECT_EQ(troubleshootingLogged(*analytics), 1);
}

}  // namespace
}  // namespace app_test
