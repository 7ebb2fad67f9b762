// The hardware camera button's controls on the simulated phone: the system's host
// lists what each mode puts on the session, its sliders and picker change the camera
// and the modes, and values pushed while the system's overlay shows are dropped.

#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/SystemCaptureControls.h>

#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Capture/CaptureControls.h>
#include <Platform/Capture/Simulated.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;
using platform::capture::CaptureControlHost;

class Toolbar : public CameraPresenterBottomToolbarDelegate {
public:
    std::vector<bool> hidden;
    void setBottomToolbarHidden(bool h) override { hidden.push_back(h); }
};

class ControlsScreen : public CameraPresenterCaptureDelegate {
public:
    std::vector<bool> hidden;
    void setCaptureControlsHidden(bool h) override { hidden.push_back(h); }
};

class SystemCaptureControlsTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        // A phone with the camera button: the session takes up to eight controls.
        backend_->setMaxSessionControls(8);
        root_ = photo_test::freshRoot("vantor-capture-controls");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        makePresenter(settings_, std::make_shared<CameraRollStorageProvider>(*storage_));
        toolbar_ = std::make_shared<Toolbar>();
        presenter_->setBottomToolbarDelegate(toolbar_);
    }
    void TearDown() override
    {
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
    }
    // The controls' work done: the controls queue (its actions wait for the main
    // queue, which is pumped meanwhile), then what it sent to the main queue and the
    // camera.
    void settleControls()
    {
        for (int i = 0; i < 3; ++i) {
            auto reached = std::make_shared<std::atomic<bool>>(false);
            presenter_->controlsQueue()->async([reached] { *reached = true; });
            ASSERT_TRUE(MainQueue::runUntil([&] { return reached->load(); }, std::chrono::seconds(60)));
            MainQueue::drain();
            settle();
        }
    }
    CaptureControlHost host() { return CaptureControlHost(camera().captureSession()); }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<Toolbar> toolbar_;
};

TEST_F(SystemCaptureControlsTest, TheHostListsEachModesControlsAndTheyChangeTheCameraAndTheMode)
{
    // Each mode's stored list, in its order: the defaults, and lists the user made
    // (another mode's own types are left out).
    using T = CaptureControlType;
    const std::vector<T> everything = {T::slowShutterDuration, T::zoom, T::temperature, T::ev, T::focus,
                                       T::iso, T::shutterSpeed, T::interval, T::frameCount};
    const struct {
        const char *name;
        CaptureModeType mode;
        std::optional<std::vector<T>> stored;
        std::vector<std::string> titles;
    } cases[] = {
        {"slow shutter", CaptureModeType::slowShutter, std::nullopt, {"Exposure Duration", "SS", "ISO", "Focus", "Zoom"}},
        {"time-lapse", CaptureModeType::timelapse, std::nullopt, {"Interval", "Frames", "SS", "ISO", "Focus", "Zoom"}},
        {"video, reordered", CaptureModeType::video, std::vector<T>{T::zoom, T::temperature, T::ev},
         {"Zoom", "WB", "EV"}},
        {"slow shutter, with the time-lapse's types", CaptureModeType::slowShutter, everything,
         {"Exposure Duration", "Zoom", "WB", "EV", "Focus", "ISO", "SS"}},
        {"time-lapse, its own last", CaptureModeType::timelapse, std::vector<T>{T::ev, T::frameCount, T::interval},
         {"EV", "Frames", "Interval"}},
        {"photo", CaptureModeType::photo, std::nullopt, {"SS", "ISO", "Focus", "Zoom"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            settings_->captureModeSettings(c.mode).setCaptureControlTypes(*c.stored);
        ASSERT_TRUE(switchTo<CaptureMode>(c.mode));
        settleControls();
        EXPECT_EQ(host().titles(), c.titles);
        EXPECT_EQ(presenter_->systemCaptureControls()->activeControls().size(), c.titles.size());
    }

    // The shutter slider: 1/120 s on the device, shutter and ISO manual, exposure not.
    auto device = camera().device();
    ASSERT_TRUE(device);
    auto shutter = host().slider("SS");
    ASSERT_TRUE(shutter);
    EXPECT_EQ(shutter->localizedValueFormat(), "1/%@");
    ASSERT_TRUE(shutter->userMoved(119.7f));  // stops on the listed value nearest
    const float denominator = shutter->value();
    settleControls();
    const auto duration = device->exposureDuration();
    EXPECT_NEAR(duration.seconds(), 1.0 / std::floor(denominator), 1e-6) << platform::media::text(duration);
    EXPECT_TRUE(presenter_->isShutterSpeedManual());
    EXPECT_TRUE(presenter_->isISOManual());
    EXPECT_FALSE(presenter_->isExposureManual());
    // ISO: the device's.
    auto iso = host().slider("ISO");
    ASSERT_TRUE(iso);
    ASSERT_TRUE(iso->userMoved(400));
    settleControls();
    EXPECT_FLOAT_EQ(device->iso(), iso->value());
    // Zoom: the system's own slider zooms the device.
    auto zoom = host().zoomSlider();
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(zoom->userMoved(2));
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 2);

    // While the overlay shows, pushed values are dropped and the toolbar steps aside
    // (0.3 s later); once it goes, they reach the slider again.
    host().showOverlay();
    ASSERT_TRUE(pumpUntil([&] { return !toolbar_->hidden.empty(); }, std::chrono::milliseconds(50)));
    EXPECT_EQ(toolbar_->hidden, std::vector<bool>{true});
    EXPECT_TRUE(presenter_->systemCaptureControls()->overlayShowing());
    const float shown = shutter->value();
    const float other = shutter->values().back();
    ASSERT_NE(shown, other);
    presenter_->systemCaptureControls()->update(CaptureControlType::shutterSpeed, other);
    settleControls();
    EXPECT_EQ(shutter->value(), shown);
    host().hideOverlay();
    settleControls();
    EXPECT_EQ(toolbar_->hidden, (std::vector<bool>{true, false}));
    presenter_->systemCaptureControls()->update(CaptureControlType::shutterSpeed, other);
    // Outside the slider's values: dropped.
    presenter_->systemCaptureControls()->update(CaptureControlType::shutterSpeed, shutter->maxValue() * 2);
    settleControls();
    EXPECT_EQ(shutter->value(), other);
}

// The screen's own controls make way for the system's only in their full-screen
// look, and come back when it leaves.
// The camera's own changes of ISO and focus move the camera button's sliders, except
// while the system's overlay shows (the user is on them).
TEST_F(SystemCaptureControlsTest, TheCamerasValuesMoveTheSlidersUnlessTheOverlayShows)
{
    ASSERT_TRUE(switchTo<PhotoCaptureMode>(CaptureModeType::photo));
    settleControls();
    auto iso = host().slider("ISO");
    auto focus = host().slider("Focus");
    ASSERT_TRUE(iso && focus);
    ASSERT_GE(iso->values().size(), 3u);
    const float isoValue = iso->values()[iso->values().size() / 2];
    ASSERT_NE(iso->value(), isoValue);
    camera().setISO(isoValue);
    camera().setFocus(0.25f);
    settle();
    settleControls();
    EXPECT_FLOAT_EQ(iso->value(), isoValue);
    EXPECT_FLOAT_EQ(focus->value(), 0.25f);

    host().showOverlay();
    settleControls();
    camera().setFocus(0.75f);
    settle();
    settleControls();
    EXPECT_FLOAT_EQ(focus->value(), 0.25f) << "the overlay shows";
    host().hideOverlay();
    settleControls();

    // New ISO or shutter limits put sliders over the new ticks on the session.
    for (const auto report : {&CameraPresenter::isoLimitsChanged, &CameraPresenter::shutterSpeedLimitsChanged}) {
        const auto before = host().slider("ISO");
        ((*presenter_).*report)();
        settleControls();
        ASSERT_TRUE(host().slider("ISO"));
        EXPECT_NE(host().slider("ISO"), before);
    }
}

TEST_F(SystemCaptureControlsTest, TheFullScreenLookHidesTheScreensControlsUntilItLeaves)
{
    switchTo<PhotoCaptureMode>(CaptureModeType::photo);
    auto screen = std::make_shared<ControlsScreen>();
    presenter_->setCaptureDelegate(screen);
    host().showOverlay();
    settleControls();
    host().hideOverlay();
    settleControls();
    EXPECT_TRUE(screen->hidden.empty()) << "no full screen, nothing to hide or show";
    host().showOverlay(true);
    settleControls();
    EXPECT_EQ(screen->hidden, std::vector<bool>{true});
    host().hideOverlay();
    settleControls();
    EXPECT_EQ(screen->hidden, (std::vector<bool>{true, false}));
}

TEST_F(SystemCaptureControlsTest, TheModesOwnControlsSetTheIntervalTheFramesAndTheExposureLength)
{
    auto timelapse = switchTo<TimelapseCaptureMode>(CaptureModeType::timelapse);
    ASSERT_TRUE(timelapse);
    settleControls();
    auto interval = host().slider("Interval");
    auto frames = host().slider("Frames");
    ASSERT_TRUE(interval && frames);
    EXPECT_EQ(interval->symbolName(), "clock");
    EXPECT_FLOAT_EQ(interval->value(), float(timelapse->timelapseFrameInterval()));
    ASSERT_TRUE(interval->userMoved(2.2f));
    ASSERT_TRUE(frames->userMoved(40));  // the frame counts step by 30
    settleControls();
    EXPECT_DOUBLE_EQ(timelapse->timelapseFrameInterval(), 2);
    EXPECT_EQ(timelapse->timelapseFramesToCapture(), 30);
    ASSERT_TRUE(frames->userMoved(0));
    settleControls();
    EXPECT_EQ(timelapse->timelapseFramesToCapture(), 0);
    // The screen's interval and frame dials move the camera button's sliders.
    using Kind = AdjustmentControlType::Kind;
    presenter_->adjustmentTickSelected(adjustmentControl(Kind::interval), 5, true);  // 0.4 … 0.8, then 1 s
    presenter_->adjustmentTickSelected(adjustmentControl(Kind::duration), 2, true);  // 0, 30, 60
    settleControls();
    EXPECT_FLOAT_EQ(interval->value(), 1.0f);
    EXPECT_FLOAT_EQ(frames->value(), 60.0f);

    settings_->slowShutter().setSlowShutterOptions({SlowShutterType::lightTrails, SlowShutterExposureLength::oneSecond});
    auto slow = switchTo<SlowShutterCaptureMode>(CaptureModeType::slowShutter);
    ASSERT_TRUE(slow);
    settleControls();
    auto picker = host().picker("Exposure Duration");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->indexTitles(),
              (std::vector<std::string>{"0.5s", "1.0s", "2.0s", "4.0s", "8.0s", "15.0s", "30.0s", "BULB"}));
    EXPECT_EQ(picker->selectedIndex(), 1);
    ASSERT_TRUE(picker->userPicked(7));
    settleControls();
    EXPECT_EQ(settings_->slowShutter().slowShutterOptions(),
              (SlowShutterOptions{SlowShutterType::lightTrails, SlowShutterExposureLength::bulb}));
    EXPECT_EQ(slow->slowShutterOptions(), settings_->slowShutter().slowShutterOptions());
    EXPECT_FALSE(picker->userPicked(8));
}

// The video mode's LUT picker and intensity slider come when its list holds them;
// with the Log colour space there is no intensity to set.
TEST_F(SystemCaptureControlsTest, TheVideoModesLutControlsComeWhenListedAndNoIntensityInLog)
{
    using T = CaptureControlType;
    settings_->video().setCaptureControlTypes({T::luts, T::lutIntensity, T::ev, T::zoom});
    ASSERT_TRUE(switchTo<CaptureMode>(CaptureModeType::video));
    for (const auto space : {ColorSpace::standard, ColorSpace::appleLog}) {
        SCOPED_TRACE(static_cast<int>(space));
        // The colour space the mode runs in (stored once the camera has it).
        settings_->video().setColorSpace(space);
        presenter_->systemCaptureControls()->install();
        settleControls();
        if (space == ColorSpace::appleLog) {
            EXPECT_EQ(host().titles(), (std::vector<std::string>{"LUT", "EV", "Zoom"}));
            continue;
        }
        EXPECT_EQ(host().titles(), (std::vector<std::string>{"LUT", "Intensity", "EV", "Zoom"}));
        auto picker = host().picker("LUT");
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->symbolName(), "camera.filters");
        EXPECT_EQ(picker->indexTitles(), std::vector<std::string>{""});
        EXPECT_TRUE(picker->userPicked(0));
        EXPECT_TRUE(picker->userPicked(0));
        auto intensity = host().slider("Intensity");
        ASSERT_TRUE(intensity);
        EXPECT_EQ(intensity->symbolName(), "slider.horizontal.below.rectangle");
        EXPECT_FLOAT_EQ(intensity->minValue(), 0.0f);
        EXPECT_FLOAT_EQ(intensity->maxValue(), 1.0f);
        EXPECT_TRUE(intensity->userMoved(0.5f));
        settleControls();
        // The exposure dial's reset brings the camera button's EV slider back to 0.
        auto ev = host().slider("EV");
        ASSERT_TRUE(ev);
        using Kind = AdjustmentControlType::Kind;
        presenter_->adjustmentTickSelected(adjustmentControl(Kind::exposure), 0, true);  // the lowest bias
        settleControls();
        ASSERT_TRUE(presenter_->isExposureManual());
        presenter_->systemCaptureControls()->update(CaptureControlType::ev, ev->minValue());
        settleControls();
        ASSERT_NE(ev->value(), 0.0f);
        presenter_->resetManualControl(adjustmentControl(Kind::exposure));
        settleControls();
        EXPECT_FLOAT_EQ(ev->value(), 0.0f);
    }
}

// A phone without the button: nothing is put on the session.
TEST_F(SystemCaptureControlsTest, APhoneWithoutTheButtonGetsNoControls)
{
    backend_->setMaxSessionControls(0);
    ASSERT_TRUE(switchTo<CaptureMode>(CaptureModeType::timelapse));
    settleControls();
    EXPECT_TRUE(host().titles().empty());
    EXPECT_TRUE(presenter_->systemCaptureControls()->activeControls().empty());
}

}  // namespace
}  // namespace app_test
