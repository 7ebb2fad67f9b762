// The presenter's manual controls over the simulated phone: a toolbar button opens
// its dial on the tick nearest the camera's value, a tick the user chose reaches the
// device (ISO, shutter, bias, white balance, focus) and marks the buttons, a tick
// moved from elsewhere sets nothing, a second button within 0.2 s waits for the
// first, a reset returns to automatic; the drawer rule and the messages.

#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/ManualControls.h>
#include <App/Settings/KeyValueStore.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

#include <Camera/CameraQueues.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <latch>

namespace app_test {
namespace {

using K = AdjustmentControlType::Kind;

// The screen's toolbar and dial as the presenter drives them.
class RecordingControls : public CameraPresenterBottomToolbarDelegate,
                          public CameraPresenterAdjustmentDelegate,
                          public CameraPresenterHeaderMessagingDelegate {
public:
    std::vector<std::string> calls;
    std::vector<float> ticks;
    int selected = -1;
    std::map<K, bool> manual;
    void setManual(bool m, const AdjustmentControlType &c) override { manual[c.kind] = m; }
    void scrollToControl(const AdjustmentControlType &c) override { calls.push_back("scroll " + c.description()); }
    void setButtonDimmed(const AdjustmentControlType &c, bool dimmed) override { dimmedNow[c.kind] = dimmed; }
    void setLensDistortionButtonShown(bool shown) override { distortionShown = shown; }
    std::map<K, bool> dimmedNow;
    std::optional<bool> distortionShown;
    void showAdjustmentControl(const AdjustmentControlType &c, const std::vector<float> &values, int index) override
    {
        calls.push_back("dial " + c.description());
        ticks = values;
        selected = index;
    }
    void setAdjustmentControlsVisible(bool visible) override { calls.push_back(fmt::format("visible {}", visible)); }
    void showQuickHeaderMessage(const std::string &text) override { calls.push_back("header " + text); }
};

class AdjustmentControlsTest : public CameraModelTest {
protected:
    // Stored settings the presenter starts with.
    virtual void prepareSettings(AppSettingsProvider &) {}
    void SetUp() override
    {
        CameraModelTest::SetUp();
        model_.reset();
        operations_.reset();
        settle();
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        prepareSettings(*settings_);
        auto env = presenterEnvironment(refusingModels(), "iPhone 13 Pro");
        presenter_ = CameraPresenter::make(CaptureModeType::photo, settings_,
                                           std::make_shared<CameraRollStorageProvider>(), env);
        presenter_->setBottomToolbarDelegate(controls_);
        presenter_->setAdjustmentDelegate(controls_);
        presenter_->setHeaderMessagingDelegate(controls_);
        bool done = false;
        presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
        ASSERT_TRUE(waitFor(done));
        settle();
        device_ = presenter_->cameraModel()->camera()->device();
        ASSERT_TRUE(device_);
    }
    void TearDown() override
    {
        presenter_->cameraModel()->camera()->stop();
        settle();
        presenter_.reset();
        settle();
        model_ = CameraModel::make();
        CameraModelTest::TearDown();
    }
    // Opens a control's dial and lets the 0.2 s guard pass.
    void open(K kind)
    {
        presenter_->showAdjustmentControl(adjustmentControl(kind), true, false);
        passTransition();
    }
    void passTransition()
    {
        clock_->advance(std::chrono::milliseconds(200));
        MainQueue::drain();
    }
    void choose(K kind, int index)
    {
        presenter_->adjustmentTickSelected(adjustmentControl(kind), index, true);
        settle();
    }
    int indexOf(float value) const
    {
        const auto it = std::find(controls_->ticks.begin(), controls_->ticks.end(), value);
        return it == controls_->ticks.end() ? -1 : int(it - controls_->ticks.begin());
    }

    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<CameraPresenter> presenter_;
    std::shared_ptr<RecordingControls> controls_ = std::make_shared<RecordingControls>();
    std::shared_ptr<platform::capture::Device> device_;
};

TEST_F(AdjustmentControlsTest, ATickTheUserChoseReachesTheDeviceAndMarksTheButtons)
{
    const auto limits = DeviceTickLimits::of(*presenter_->cameraModel()->camera());
    ASSERT_TRUE(limits.iso);
    open(K::iso);
    // The dial shows the device's ISO list on the tick nearest its ISO.
    ASSERT_EQ(controls_->calls.at(0), "dial Iso");
    EXPECT_EQ(controls_->ticks, isoTickValues(limits.iso));
    EXPECT_EQ(controls_->selected, nearestTickIndex(controls_->ticks, device_->iso()));
    EXPECT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::iso));

    const int i400 = indexOf(400);
    ASSERT_GE(i400, 0);
    controls_->manual.clear();
    choose(K::iso, i400);
    EXPECT_FLOAT_EQ(device_->iso(), 400);
    EXPECT_EQ(device_->exposureMode(), platform::capture::ExposureMode::custom);
    EXPECT_TRUE(presenter_->isISOManual() && presenter_->isShutterSpeedManual());
    EXPECT_FALSE(presenter_->isExposureManual());
    EXPECT_EQ(controls_->manual, (std::map<K, bool>{{K::iso, true}, {K::shutterSpeed, true}, {K::exposure, false}}));

    // A tick moved from elsewhere is shown, never applied; an index past the list is ignored.
    const int i800 = indexOf(800);
    presenter_->adjustmentTickSelected(adjustmentControl(K::iso), i800, false);
    presenter_->adjustmentTickSelected(adjustmentControl(K::iso), int(controls_->ticks.size()), true);
    presenter_->adjustmentTickSelected(adjustmentControl(K::iso), -1, true);
    settle();
    EXPECT_FLOAT_EQ(device_->iso(), 400);

    // An exposure tick hands ISO and shutter back to the camera.
    open(K::exposure);
    const int plusOne = nearestTickIndex(controls_->ticks, 1.0f).value_or(-1);
    choose(K::exposure, plusOne);
    EXPECT_NEAR(device_->exposureTargetBias(), 1.0, 1e-5);
    EXPECT_TRUE(presenter_->isExposureManual());
    EXPECT_FALSE(presenter_->isISOManual() || presenter_->isShutterSpeedManual());
}

// A tick the user chose is a control change: with the camera's queue idle the device
// has it when the call returns; behind a block of that queue it waits for the block.
TEST_F(AdjustmentControlsTest, ATickReachesTheDeviceBeforeTheCallReturnsWhenTheCameraQueueIsIdle)
{
    const auto cameraOfPresenter = presenter_->cameraModel()->camera();
    struct TickCase {
        K kind;
        std::function<bool(float tick)> onDevice;
    };
    const std::vector<TickCase> cases = {
        {K::iso, [&](float tick) { return device_->iso() == tick; }},
        {K::shutterSpeed,
         [&](float tick) { return device_->exposureDuration() == platform::media::Time::make(1, std::int32_t(tick)); }},
        {K::exposure, [&](float tick) { return std::abs(device_->exposureTargetBias() - tick) < 1e-5f; }},
        {K::focus, [&](float tick) { return device_->lensPosition() == std::clamp(tick, 0.0f, 1.0f); }},
        {K::temperature, [&](float tick) { return std::abs(cameraOfPresenter->temperature() - tick) < 50; }},
    };
    for (const auto &tick : cases) {
        SCOPED_TRACE(adjustmentControl(tick.kind).description());
        open(tick.kind);
        ASSERT_GE(controls_->ticks.size(), 3u);
        // Two neighbouring ticks past the middle, neither of them the device's value now.
        int first = int(controls_->ticks.size()) / 2;
        while (first + 2 < int(controls_->ticks.size()) && (tick.onDevice(controls_->ticks[std::size_t(first)]) ||
                                                            tick.onDevice(controls_->ticks[std::size_t(first + 1)])))
            ++first;
        const float firstValue = controls_->ticks[std::size_t(first)];
        const float secondValue = controls_->ticks[std::size_t(first + 1)];
        ASSERT_FALSE(tick.onDevice(firstValue) || tick.onDevice(secondValue));
        // What opening the dial set off has run: nothing waits on the camera's queue.
        settle();
        ASSERT_TRUE(camera::queues::camera()->sync([] {}));
        presenter_->adjustmentTickSelected(adjustmentControl(tick.kind), first, true);
        EXPECT_TRUE(tick.onDevice(firstValue)) << "not on the device when the call returned";

        std::latch started(1), release(1);
        camera::queues::camera()->async([&] {
            started.count_down();
            release.wait();
        });
        started.wait();
        presenter_->adjustmentTickSelected(adjustmentControl(tick.kind), first + 1, true);
        EXPECT_TRUE(tick.onDevice(firstValue)) << "ran past the camera queue's block";
        release.count_down();
        settle();
        EXPECT_TRUE(tick.onDevice(secondValue));
        presenter_->hideAdjustmentControl(adjustmentControl(tick.kind));
    }
}

TEST_F(AdjustmentControlsTest, ShutterWhiteBalanceAndFocusTicksSetTheDevice)
{
    open(K::shutterSpeed);
    const int i250 = indexOf(240);
    ASSERT_GE(i250, 0) << "NTSC lists 240";
    choose(K::shutterSpeed, i250);
    EXPECT_EQ(device_->exposureDuration(), platform::media::Time::make(1, 240));

    presenter_->hideAdjustmentControl(adjustmentControl(K::shutterSpeed));
    open(K::temperature);
    ASSERT_EQ(controls_->ticks.size(), 41u);
    // Warm light needs more blue gain against red than daylight does.
    const auto blueOverRed = [&] {
        const auto g = device_->deviceWhiteBalanceGains();
        return g.blueGain / g.redGain;
    };
    choose(K::temperature, indexOf(3200));
    EXPECT_EQ(device_->whiteBalanceMode(), platform::capture::WhiteBalanceMode::locked);
    const float warm = blueOverRed();
    choose(K::temperature, indexOf(7000));
    EXPECT_GT(warm, blueOverRed() * 1.2f);
    EXPECT_TRUE(presenter_->isTempManual());

    presenter_->hideAdjustmentControl(adjustmentControl(K::temperature));
    open(K::focus);
    choose(K::focus, 4);  // 0.1
    EXPECT_NEAR(device_->lensPosition(), 0.1, 1e-6);
    EXPECT_TRUE(presenter_->isFocusManual());

    // Back to automatic, one control at a time.
    presenter_->resetManualControl(adjustmentControl(K::shutterSpeed));
    settle();
    EXPECT_EQ(device_->exposureMode(), platform::capture::ExposureMode::continuousAutoExposure);
    EXPECT_FALSE(presenter_->isShutterSpeedManual() || presenter_->isISOManual());
    presenter_->resetManualControl(adjustmentControl(K::focus));
    settle();
    EXPECT_EQ(device_->focusMode(), platform::capture::FocusMode::continuousAutoFocus);
    EXPECT_FALSE(presenter_->isFocusManual());
    EXPECT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::none));
}

TEST_F(AdjustmentControlsTest, TheOpenButtonClosesItsDialAndASecondButtonWaitsForTheGuard)
{
    presenter_->showAdjustmentControl(adjustmentControl(K::iso), true, false);
    presenter_->showAdjustmentControl(adjustmentControl(K::exposure), true, false);
    // The second dial waits for the first one's 0.2 s.
    EXPECT_EQ(std::count(controls_->calls.begin(), controls_->calls.end(), "dial Exposure"), 0);
    passTransition();
    EXPECT_EQ(std::count(controls_->calls.begin(), controls_->calls.end(), "dial Exposure"), 1);
    EXPECT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::exposure));
    passTransition();
    // Kept open when asked, closed otherwise.
    presenter_->showAdjustmentControl(adjustmentControl(K::exposure), false, true);
    EXPECT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::exposure));
    controls_->calls.clear();
    presenter_->showAdjustmentControl(adjustmentControl(K::exposure), false, false);
    EXPECT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::none));
    EXPECT_EQ(controls_->calls, (std::vector<std::string>{"visible false"}));
}

// The live luminance histogram: shown in the photo mode when its setting is on,
// hidden in every other mode; while the second case's menu is open the screen is
// the menu's and the histogram is left as it was.
TEST_F(AdjustmentControlsTest, TheHistogramShowsInThePhotoModeOnlyAndWaitsForTheCaseMenu)
{
    struct Tools : CameraPresenterVideoToolsDelegate {
        std::vector<bool> shown;
        void setHistogramVisible(bool visible) override { shown.push_back(visible); }
    };
    const auto tools = std::make_shared<Tools>();
    presenter_->setVideoToolsDelegate(tools);
    const struct {
        CaptureModeType mode;
        bool setting;
        bool menuOpen;
        std::vector<bool> shown;
    } cases[] = {
        {CaptureModeType::video, true, false, {false}},
        {CaptureModeType::photo, true, false, {true}},
        {CaptureModeType::slowShutter, true, false, {false}},
        {CaptureModeType::timelapse, true, false, {false}},
        {CaptureModeType::photo, false, false, {false}},
        {CaptureModeType::video, true, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fmt::format("mode {} setting {} menu {}", int(c.mode), c.setting, c.menuOpen));
        settings_->viewfinder().setHistogramEnabled(c.setting);
        presenter_->setZentrixMenuOpen(c.menuOpen);
        tools->shown.clear();
        bool done = false;
        presenter_->changeCaptureMode(c.mode, [&](auto) { done = true; });
        ASSERT_TRUE(waitFor(done));
        settle();
        EXPECT_EQ(tools->shown, c.shown);
    }
    presenter_->setZentrixMenuOpen(false);
}

// A new format or camera closes the dial the user opened; the slow-shutter mode's own
// row of exposure lengths stays open through the reports of its switch and answers.
TEST_F(AdjustmentControlsTest, FormatAndCameraReportsCloseTheOpenDialButNotTheModesRow)
{
    bool done = false;
    presenter_->changeCaptureMode(CaptureModeType::video, [&](auto) { done = true; });
    ASSERT_TRUE(waitFor(done));
    settle();
    auto camera = presenter_->cameraModel()->camera();
    const auto resolution = camera->videoResolution();
    ASSERT_TRUE(resolution);
    const std::pair<const char *, std::function<void()>> reports[] = {
        {"frame rate", [&] { presenter_->frameRateChanged(25); }},
        {"resolution", [&] { presenter_->videoResolutionChanged(*resolution); }},
        {"device", [&] { presenter_->captureDeviceChanged(device_->deviceType(), device_->position()); }},
    };
    for (const auto &[name, report] : reports) {
        SCOPED_TRACE(name);
        passTransition();
        open(K::exposure);
        ASSERT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::exposure));
        controls_->calls.clear();
        report();
        settle();
        EXPECT_EQ(presenter_->showingAdjustmentControl(), adjustmentControl(K::none));
        EXPECT_EQ(presenter_->selectedToolbarButton(), adjustmentControl(K::none));
        EXPECT_NE(std::find(controls_->calls.begin(), controls_->calls.end(), "visible false"), controls_->calls.end());
    }

    done = false;
    presenter_->changeCaptureMode(CaptureModeType::slowShutter, [&](auto) { done = true; });
    ASSERT_TRUE(waitFor(done));
    settle();
    ASSERT_EQ(presenter_->showingAdjustmentControl().kind, K::slowShutter);
    presenter_->captureDeviceChanged(device_->deviceType(), device_->position());
    if (camera->videoResolution())
        presenter_->frameRateChanged(30);
    settle();
    EXPECT_EQ(presenter_->showingAdjustmentControl().kind, K::slowShutter);
    ASSERT_NE(settings_->slowShutter().slowShutterOptions().exposure, SlowShutterExposureLength::fourSeconds);
    presenter_->exposureLengthButtonSelected(4.0);
    settle();
    EXPECT_EQ(settings_->slowShutter().slowShutterOptions().exposure, SlowShutterExposureLength::fourSeconds);
}

// A fisheye lens in the photo mode brings the DISTORTION button; its dial sets the
// mode's correction; a RAW codec dims it, resets the correction and refuses the dial.
class FisheyeTest : public AdjustmentControlsTest {
protected:
    void prepareSettings(AppSettingsProvider &settings) override
    {
        settings.shared().setVantorLens(findLensSpecification("301-114"));
    }
};

TEST_F(FisheyeTest, DistortionShowsForAFisheyeLensAndDimsForRaw)
{
    ASSERT_EQ(settings_->shared().vantorLens()->category, VantorLensCategory::fisheye);
    EXPECT_EQ(controls_->distortionShown, true);
    EXPECT_FALSE(controls_->dimmedNow[K::distortion]);
    open(K::distortion);
    EXPECT_EQ(controls_->calls, (std::vector<std::string>{"dial Distortion", "scroll Distortion"}));
    EXPECT_EQ(controls_->ticks.size(), 41u);
    choose(K::distortion, 20);
    auto *mode = dynamic_cast<DistortionCorrectable *>(presenter_->currentCaptureMode().get());
    ASSERT_TRUE(mode);
    EXPECT_FLOAT_EQ(mode->distortionCorrectionValue(), 0.5f);
    EXPECT_EQ(controls_->calls.back(), "header DISTORTION: 0.500");

    // Closing the dial brings the stored guides back (the dial shows a grid of its own).
    struct Guides : CameraPresenterSettingsDelegate {
        std::vector<CameraFeedGuides> shown;
        void updateGuides(CameraFeedGuides g) override { shown.push_back(g); }
    };
    auto guides = std::make_shared<Guides>();
    presenter_->setSettingsDelegate(guides);
    settings_->viewfinder().setGuidesMode(CameraFeedGuides::thirds);
    presenter_->showAdjustmentControl(adjustmentControl(K::distortion), true, false);
    EXPECT_EQ(guides->shown, std::vector<CameraFeedGuides>{CameraFeedGuides::thirds});
    EXPECT_EQ(settings_->viewfinder().guidesMode(), CameraFeedGuides::thirds);

    // The camera's codec turns RAW: dimmed, the correction back to 0, the dial refused.
    presenter_->photoCodecChanged(camera::PhotoCodecType::raw);
    EXPECT_TRUE(controls_->dimmedNow[K::distortion]);
    EXPECT_FLOAT_EQ(mode->distortionCorrectionValue(), 0.0f);
    // Leaving for the video mode removes the button.
    bool done = false;
    presenter_->changeCaptureMode(CaptureModeType::video, [&](auto) { done = true; });
    ASSERT_TRUE(waitFor(done));
    settle();
    EXPECT_EQ(controls_->distortionShown, false);
}

TEST(ManualControls, MessagesAndTheBatteryDrawerRule)
{
    EXPECT_EQ(unsupportedControlMessage(K::iso), "ISO IS NOT SUPPORTED");
    EXPECT_EQ(unsupportedControlMessage(K::temperature), "WHITE BALANCE IS NOT SUPPORTED");
    EXPECT_EQ(unsupportedControlMessage(K::exposure), std::nullopt);
    using C = VoltshellConnectionState;
    using U = VoltshellFirmwareUpdateState;
    const std::optional<std::string> rev = "1.2.3";
    const struct {
        bool fits;
        C connection;
        U update;
        bool offer;
        std::optional<std::string> revision;
        std::optional<int> state;
    } cases[] = {
        {true, C::bootloader, U::none, false, rev, 2},
        {true, C::disconnected, U::updateAvailable, false, rev, 1},
        {true, C::sessionOpen, U::none, true, rev, 1},
        {true, C::sessionOpen, U::none, false, rev, 0},
        {true, C::connected, U::none, false, rev, std::nullopt},
        {true, C::sessionClosed, U::updating, false, rev, 0},
        {true, C::disconnected, U::none, false, std::nullopt, std::nullopt},
        {false, C::disconnected, U::none, false, rev, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(voltshellDrawerState(c.fits, c.connection, c.update, c.offer, c.revision), c.state)
            << int(c.connection) << " " << int(c.update);
}

}  // namespace
}  // namespace app_test
