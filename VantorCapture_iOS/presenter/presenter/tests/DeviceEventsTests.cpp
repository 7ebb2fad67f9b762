// The presenter's reactions to the simulated device: battery level and low-power
// mode reach the video event log (and the battery-case slot), thermal changes are
// logged and the hot ones reported with the capture settings, the camera model
// keeps the screen awake while it exists.

#include <App/Analytics/Analytics.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <Patinor/ScreenRenderers.h>
#include <Platform/Device/Simulated.h>
#include <Platform/GPU/Drawable.h>
#include <Platform/Dispatch/Idle.h>

#include "PresenterFixture.h"

namespace app_test {
namespace {

using platform::device::SimulatedDeviceState;
using Event = VideoEventLog::Event;

class DeviceSlots : public CameraPresenterBatteryCaseDelegate, public CameraPresenterHeaderMessagingDelegate {
public:
    std::vector<float> phoneBattery;
    std::vector<std::optional<std::int64_t>> readouts;  // main thread
    void updatePhoneBattery(float level) override { phoneBattery.push_back(level); }
    void updateStorageReadout(std::optional<std::int64_t> bytesLeft) override { readouts.push_back(bytesLeft); }
};

class DeviceEventsTest : public CameraPresenterTest {
protected:
    void SetUp() override
    {
        device_ = std::make_shared<SimulatedDeviceState>();
        platform::device::setCurrent(device_);
        CameraPresenterTest::SetUp();
        slots_ = std::make_shared<DeviceSlots>();
    }
    void TearDown() override
    {
        CameraPresenterTest::TearDown();
        platform::device::setCurrent(nullptr);
    }
    void makeDevicePresenter(CaptureModeType type = CaptureModeType::video)
    {
        makePresenter(type);
        presenter_->setBatteryCaseDelegate(slots_);
    }
    // The events of the log, without their times.
    std::vector<Event> events() const
    {
        std::vector<Event> out;
        for (const auto &e : presenter_->eventLog()->events())
            out.push_back(e.event);
        return out;
    }
    std::vector<RecordingAnalyticsLogger::Event> performanceEvents() const
    {
        std::vector<RecordingAnalyticsLogger::Event> out;
        for (const auto &e : analytics_->events())
            if (e.name == "performance_thermal_state_changed")
                out.push_back(e);
        return out;
    }
    std::vector<std::string> thermalWarnings() const
    {
        std::vector<std::string> out;
        for (const auto &e : crashReporter_->errors())
            if (e.domain.find("thermal_state_warning") != std::string::npos)
                out.push_back(e.description);
        return out;
    }

    std::shared_ptr<SimulatedDeviceState> device_;
    std::shared_ptr<DeviceSlots> slots_;
};

// The locked orientation's video orientation: 1 to 4 as they are; unknown, face up and
// face down record upright.
TEST_F(DeviceEventsTest, ALockedOrientationOutsideTheFourRecordsUpright)
{
    makeDevicePresenter();
    auto camera = presenter_->cameraModel()->camera();
    const std::pair<int, int> rows[] = {{3, 3}, {0, 1}, {4, 4}, {5, 1}, {2, 2}, {6, 1}};
    for (const auto &[device, video] : rows) {
        SCOPED_TRACE(device);
        presenter_->updateVideoOrientation(device);
        settle();
        EXPECT_EQ(int(camera->videoOrientation()), video);
    }
}

TEST_F(DeviceEventsTest, BatteryLevelAndLowPowerModeGoToTheEventLogAndTheBatteryCaseSlot)
{
    makeDevicePresenter();
    device_->setBatteryLevel(0.46f);
    settle();
    device_->setLowPowerModeEnabled(true);
    settle();
    device_->setBatteryLevel(-1);  // the battery went away
    settle();
    device_->setLowPowerModeEnabled(false);
    settle();
    const std::vector<Event> expected = {Event::batteryLevel(0.46f), Event::lowPowerMode(true),
                                         Event::batteryLevel(-1), Event::lowPowerMode(false)};
    auto logged = events();
    std::erase_if(logged, [](const Event &e) { return e.kind == Event::Kind::thermalStateChanged; });
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(slots_->phoneBattery, (std::vector<float>{0.46f, -1}));

    // Without a presenter the device's changes reach nobody.
    presenter_.reset();
    settle();
    device_->setBatteryLevel(0.3f);
    settle();
    EXPECT_EQ(slots_->phoneBattery.size(), 2u);
}

TEST_F(DeviceEventsTest, ThermalChangesAreLoggedAndTheHotOnesReportedWithTheCaptureSettings)
{
    settings_->video().setVideoBitrate(VideoBitrate::extreme);
    makeDevicePresenter(CaptureModeType::video);
    // The initial state (nominal) is logged at construction.
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().front(), Event::thermalStateChanged(ThermalState::nominal));

    struct Step {
        ThermalState state;
        bool logged;    // a change: the reporter passes it on
        bool reported;  // serious or critical: crash-reporter warning and performance event
    };
    const Step steps[] = {
        {ThermalState::fair, true, false},     {ThermalState::serious, true, true},
        {ThermalState::serious, false, false},  // repeated: neither logged nor reported
        {ThermalState::critical, true, true},  {ThermalState::nominal, true, false},
    };
    std::size_t logged = events().size(), reported = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(text(step.state)));
        device_->setThermalState(step.state);
        settle();
        logged += step.logged;
        reported += step.reported;
        ASSERT_EQ(events().size(), logged);
        if (step.logged) {
            EXPECT_EQ(events().back(), Event::thermalStateChanged(step.state));
        }
        ASSERT_EQ(performanceEvents().size(), reported);
        ASSERT_EQ(thermalWarnings().size(), reported);
        if (!step.reported)
            continue;
        EXPECT_EQ(thermalWarnings().back(), text(step.state));
        const auto p = performanceEvents().back().parameters;
        EXPECT_EQ(std::get<std::string>(p.at("thermal_state")), text(step.state));
        for (const char *flag : {"waveform_rendering", "rgb_histogram_rendering", "viewfinder_rendering"})
            EXPECT_TRUE(std::get<bool>(p.at(flag))) << flag;
        // The settings of the video mode's capture.
        EXPECT_EQ(std::get<std::string>(p.at("bitrate")), "high");
    }
}

// The hot report says which drawing surfaces run: the waveform and RGB-histogram views
// the screen bound are asked whether they are paused, as is the viewfinder.
TEST_F(DeviceEventsTest, AHotReportSaysWhichOfTheScreensViewsArePaused)
{
    makeDevicePresenter(CaptureModeType::video);
    const auto engine = presenter_->imageProcessingModel()->viewfinderEngine();
    const auto waveformView = platform::gpu::RenderView::make({}, 1.0);
    const auto histogramView = platform::gpu::RenderView::make({}, 1.0);
    const auto viewfinderView = platform::gpu::RenderView::make({}, 1.0);
    engine->addScreenRenderer(patinor::ScreenRendererView::waveform(waveformView));
    engine->addScreenRenderer(patinor::ScreenRendererView::rgbHistogram(histogramView));
    engine->addScreenRenderer(patinor::ScreenRendererView::viewfinder(viewfinderView));
    ASSERT_TRUE(engine->statisticalEngine().waveformRenderer());
    ASSERT_TRUE(engine->statisticalEngine().rgbHistogramRenderer());

    struct Row {
        bool waveformPaused, histogramPaused, viewfinderPaused;
    };
    const Row rows[] = {{true, true, false}, {false, true, true}, {true, false, false}, {false, false, false}};
    ThermalState state = ThermalState::serious;
    for (const auto &row : rows) {
        waveformView->setPaused(row.waveformPaused);
        histogramView->setPaused(row.histogramPaused);
        viewfinderView->setPaused(row.viewfinderPaused);
        const auto before = performanceEvents().size();
        device_->setThermalState(state);
        settle();
        ASSERT_EQ(performanceEvents().size(), before + 1);
        const auto p = performanceEvents().back().parameters;
        EXPECT_EQ(std::get<bool>(p.at("waveform_rendering")), !row.waveformPaused);
        EXPECT_EQ(std::get<bool>(p.at("rgb_histogram_rendering")), !row.histogramPaused);
        EXPECT_EQ(std::get<bool>(p.at("viewfinder_rendering")), !row.viewfinderPaused);
        state = state == ThermalState::serious ? ThermalState::critical : ThermalState::serious;
    }
}

// A long burst reads the photo mode's free space at its 0th, 10th, 20th … photo and
// shows the readout when it runs low (50 MiB), never stopping the burst; with room
// (3 GiB) it shows nothing. The self-timer's changes leave their breadcrumb and key.
TEST_F(DeviceEventsTest, ABurstChecksTheSpaceEveryTenPhotosAndTimerChangesAreNoted)
{
    makeDevicePresenter(CaptureModeType::photo);
    presenter_->setHeaderMessagingDelegate(slots_);
    const auto burst = [&](int photos) {
        for (int count = 0; count < photos; ++count)
            presenter_->updateBurstCounter(count);
        platform::dispatch::waitUntilPoolIdle(std::chrono::seconds(20));
        settle();
    };
    constexpr std::int64_t kLow = std::int64_t{50} << 20;
    device_->setAvailableCapacity(kLow);
    burst(25);
    EXPECT_EQ(slots_->readouts, (std::vector<std::optional<std::int64_t>>{kLow, kLow, kLow}));
    slots_->readouts.clear();
    device_->setAvailableCapacity(std::int64_t{3} << 30);
    burst(25);
    EXPECT_TRUE(slots_->readouts.empty());

    presenter_->updateTimerButton(TimedShotState::on(3));
    presenter_->updateTimerButton(TimedShotState::off());
    const auto lines = crashReporter_->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Timer mode changed: 3.0s"), lines.end());
    EXPECT_EQ(lines.back(), "Timer mode changed: Off");
    EXPECT_EQ(crashReporter_->customValues().at("timer_mode"), "Off");
}

// "Full" is the current mode's own storage: each mode saving into a folder of its
// own is full when that folder's volume is out of space, whatever room the library
// has, and not full when the folder has room and the library has none.
TEST_F(DeviceEventsTest, TheFullStorageIsTheCurrentModesOwn)
{
    const auto made = std::filesystem::temp_directory_path() / "Clips";
    std::filesystem::create_directories(made);
    settings_->shared().setGlobalStorageLocation({false, URLBookmark::make(made)});
    const auto folder = std::filesystem::canonical(made);
    for (const auto type : {CaptureModeType::photo, CaptureModeType::video, CaptureModeType::slowShutter,
                            CaptureModeType::timelapse}) {
        SCOPED_TRACE(int(type));
        makeDevicePresenter(type);
        Switch s;
        change(type, s);
        ASSERT_TRUE(presenter_->currentCaptureMode());
        ASSERT_EQ(presenter_->currentCaptureMode()->captureModeType(), type);
        device_->setAvailableCapacity(std::int64_t{8} << 30);  // every volume
        device_->setAvailableCapacity(folder, 0);
        EXPECT_TRUE(presenter_->isCurrentStorageFull());
        device_->setAvailableCapacity(folder, std::int64_t{8} << 30);
        EXPECT_FALSE(presenter_->isCurrentStorageFull());
        device_->setAvailableCapacity(folder, std::nullopt);
        EXPECT_FALSE(presenter_->isCurrentStorageFull()) << "an unreadable volume is not full";
    }
}

TEST_F(DeviceEventsTest, TheScreenStaysAwakeWhileTheCameraModelExists)
{
    EXPECT_FALSE(device_->isIdleTimerDisabled());
    makeDevicePresenter(CaptureModeType::photo);
    EXPECT_TRUE(device_->isIdleTimerDisabled());
    presenter_.reset();
    settle();
    EXPECT_FALSE(device_->isIdleTimerDisabled());
}

TEST_F(DeviceEventsTest, AppActivityFollowsTheNotifications)
{
    makeDevicePresenter(CaptureModeType::photo);
    EXPECT_TRUE(presenter_->appIsActive());
    presenter_->appWillResignActive();
    EXPECT_FALSE(presenter_->appIsActive());
    presenter_->appBecameActive();
    settle();
    EXPECT_TRUE(presenter_->appIsActive());
}

}  // namespace
}  // namespace app_test
