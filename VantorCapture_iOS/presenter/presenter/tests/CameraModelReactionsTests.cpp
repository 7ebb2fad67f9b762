// The presenter's reactions to the camera's reports (zoom label, flash, frame rate,
// colour space, device, capability markers), the general settings re-applied, and
// the crash reporter's keys of the settings and the storage.

#include <App/Analytics/Analytics.h>

#include "PresenterFixture.h"

namespace app_test {
namespace {

using platform::capture::FlashMode;

// One object stands in for three delegates and writes every call as text into one list. That way a
// test can check the order across delegates, such as the sensor control before the toolbar's flash
// icon. Enum values are logged as their integers.
class Screens : public CameraPresenterCaptureDelegate,
                public CameraPresenterTopToolbarDelegate,
                public CameraPresenterSettingsDelegate {
public:
    std::vector<std::string> calls;
    void updateZoomLabel(const std::string &text, bool visible) override
    {
        calls.push_back(fmt::format("zoom {} {}", text, visible));
    }
    void setSelectedSensor(CameraSensor sensor) override { calls.push_back(fmt::format("sensor {}", int(sensor))); }
    // The entry is the opposite of the argument: it says whether the control is shown, so a front
    // camera gives "sensorControl false".
    void updateSensorControlVisibility(bool front) override { calls.push_back(fmt::format("sensorControl {}", !front)); }
    void setFlashButtonImage(const std::string &name) override { calls.push_back("flash " + name); }
    void updateFrameRateIcon(std::int32_t fps) override { calls.push_back(fmt::format("fps {}", fps)); }
    void updateColorSpace(ColorSpace space) override { calls.push_back(fmt::format("colorSpace {}", int(space))); }
    void setVolumeButtonAction(VolumeButtonHoldMode mode) override { calls.push_back(fmt::format("volume {}", int(mode))); }
    void updateGuides(CameraFeedGuides guides) override { calls.push_back(fmt::format("guides {}", int(guides))); }
};

class CameraModelReactionsTest : public CameraPresenterTest {
protected:
    // The screens are attached only after the presenter is built, so nothing it reports during
    // construction lands in their list. The fixture keeps the shared pointer because the
    // presenter's delegate slots are weak; a temporary would be gone at once.
    void makeWithScreens(CaptureModeType type = CaptureModeType::photo)
    {
        makePresenter(type);
        screens_ = std::make_shared<Screens>();
        presenter_->setCaptureDelegate(screens_);
        presenter_->setTopToolbarDelegate(screens_);
        presenter_->setSettingsDelegate(screens_);
    }
    // The calls since the last look.
    std::vector<std::string> calls() { return std::exchange(screens_->calls, {}); }
    // Returns the log lines added since the last call and moves the mark to the end. With 5 lines
    // seen and 7 in the log it gives the last two. The log must only grow, since a shorter one
    // would put the start iterator past the end.
    std::vector<std::string> newLines()
    {
        auto all = crashReporter_->lines();
        std::vector<std::string> fresh(all.begin() + std::ptrdiff_t(linesSeen_), all.end());
        linesSeen_ = all.size();
        return fresh;
    }
    std::shared_ptr<Screens> screens_;
    // Starting at 0 makes the first newLines() return everything logged so far, construction
    // included, so tests throw one result away before they compare.
    std::size_t linesSeen_ = 0;
};

TEST_F(CameraModelReactionsTest, ZoomFlashTorchColourSpaceAndDevice)
{
    makeWithScreens();
    (void)newLines();
    // The label has one decimal and shows only for a zoom that reads above 1.0x. 1.04 rounds to
    // 1.0 and stays hidden, while 1.05 is the first case to round up, to 1.1, and is shown. Below
    // 1x the text is still sent, but hidden.
    const struct {
        double factor;
        const char *call;
    } zooms[] = {{1.04, "zoom 1.0x false"}, {1.05, "zoom 1.1x true"}, {2.0, "zoom 2.0x true"}, {0.5, "zoom 0.5x false"}};
    for (const auto &z : zooms) {
        presenter_->zoomFactorChanged(z.factor);
        // calls() empties the list as it reads it, so each factor is compared with its own single
        // call.
        EXPECT_EQ(calls(), std::vector<std::string>{z.call}) << z.factor;
    }

    // The same flash mode again only refreshes the icon.
    presenter_->flashModeChanged(FlashMode::automatic, FlashMode::automatic);
    EXPECT_EQ(calls(), std::vector<std::string>{"flash ico_flash_auto"});
    EXPECT_TRUE(newLines().empty());
    // The new mode comes first and the old one second, so this is a change from off to on. Only a
    // real change writes a log line and the crash key.
    presenter_->flashModeChanged(FlashMode::on, FlashMode::off);
    EXPECT_EQ(calls(), std::vector<std::string>{"flash ico_flash_on"});
    EXPECT_EQ(newLines(), std::vector<std::string>{"Flash mode changed: On"});
    EXPECT_EQ(crashReporter_->customValues().at("flash_mode"), "On");
    // Both torch reports are made before the list is read. The single entry expected below
    // therefore belongs to the first, and the second added nothing.
    presenter_->torchModeChanged(platform::capture::TorchMode::on);
    presenter_->torchModeChanged(platform::capture::TorchMode::off);
    EXPECT_EQ(calls(), std::vector<std::string>{"flash ico_flash_on"}) << "only a torch that is on changes the icon";

    presenter_->colorSpaceChanged(platform::capture::ColorSpace::HLG_BT2020);
    EXPECT_EQ(calls(), std::vector<std::string>{"colorSpace 1"});
    EXPECT_EQ(newLines(), std::vector<std::string>{"Color space changed: HDR (Rec.2020)"});
    presenter_->colorSpaceChanged(static_cast<platform::capture::ColorSpace>(4));
    EXPECT_TRUE(calls().empty()) << "an unknown colour space is ignored";
    EXPECT_TRUE(newLines().empty());

    // The front camera hides the sensor control and leaves the selector as it was; the
    // top toolbar is refreshed for the new camera (its flash icon).
    presenter_->captureDeviceChanged(DeviceType::builtInWideAngleCamera, DevicePosition::front);
    // No "sensor" entry appears here: the front device is logged as a change, but the selector is
    // not told about it.
    EXPECT_EQ(calls(), (std::vector<std::string>{"sensorControl false", "flash ico_flash_off"}));
    presenter_->captureDeviceChanged(DeviceType::builtInUltraWideCamera, DevicePosition::back);
    // For a back camera the selector follows the device, between the visibility call and the
    // toolbar refresh.
    EXPECT_EQ(calls(), (std::vector<std::string>{"sensorControl true", "sensor 2", "flash ico_flash_off"}));
    EXPECT_EQ(newLines(), (std::vector<std::string>{"Camera Device changed: wide", "Camera Device changed: ultraWide"}));
    EXPECT_EQ(crashReporter_->customValues().at("cameraDevice"), "ultraWide");
}

TEST_F(CameraModelReactionsTest, FrameRateNeedsAVideoResolution)
{
    makeWithScreens(CaptureModeType::video);
    Switch s;
    // Building the presenter does not prepare its mode, so the mode is reloaded first; the camera
    // then has the video resolution that the frame rate report is logged with.
    presenter_->reloadCurrentCaptureMode(completion(s));
    ASSERT_TRUE(waitFor(s.done));
    settle();
    const auto resolution = presenter_->cameraModel()->camera()->videoResolution();
    // This has to be an ASSERT, because the optional is dereferenced below.
    ASSERT_TRUE(resolution);
    (void)calls();
    (void)newLines();
    presenter_->frameRateChanged(24);
    EXPECT_EQ(calls(), (std::vector<std::string>{"fps 24", "flash ico_flash_off"})) << "the icon, then the toolbar";
    // The expected text comes from the camera's own resolution, so the test holds for whichever
    // one the settings chose. One frame rate report writes two lines, resolution first and then
    // rate, and sets both crash keys.
    const std::string preset = camera::presetText(resolution->preset());
    EXPECT_EQ(newLines(), (std::vector<std::string>{"Video resolution changed: " + preset, "Video FPS changed: 24 FPS"}));
    EXPECT_EQ(crashReporter_->customValues().at("video_fps"), "24 FPS");
    EXPECT_EQ(crashReporter_->customValues().at("video_res"), preset);
}

// A RAW codec takes the resolution menu away and the zoom back to 1x; a photo-capable
// mode's codec change is told to the crash reporter.
TEST_F(CameraModelReactionsTest, APhotoCodecChangeToRawDisablesTheResolutionZoomsOutAndIsLogged)
{
    makeWithScreens();
    Switch s;
    presenter_->reloadCurrentCaptureMode(completion(s));
    ASSERT_TRUE(waitFor(s.done));
    settle();
    struct Toolbar : CameraPresenterTopToolbarDelegate {
        std::map<TopToolbarButtonType, bool> disabled;
        void setTopToolbarButtonDisabled(TopToolbarButtonType type, bool d) override { disabled[type] = d; }
    };
    // From here this toolbar replaces the shared one. It keeps only the last disabled state for
    // each button.
    auto toolbar = std::make_shared<Toolbar>();
    presenter_->setTopToolbarDelegate(toolbar);
    auto camera = presenter_->cameraModel()->camera();
    ASSERT_TRUE(camera->device());
    // The zoom is moved to 2x and checked on the device first; otherwise finding 1x after the
    // codec change would prove nothing.
    camera->setZoomFactor(2.0);
    settle();
    ASSERT_DOUBLE_EQ(camera->device()->videoZoomFactor(), 2.0);
    (void)newLines();

    presenter_->photoCodecChanged(camera::PhotoCodecType::raw);
    settle();
    // at() throws when the button was never addressed, so this also shows that the call arrived.
    EXPECT_TRUE(toolbar->disabled.at(TopToolbarButtonType::resolution));
    EXPECT_DOUBLE_EQ(camera->device()->videoZoomFactor(), 1.0);
    EXPECT_EQ(newLines(), std::vector<std::string>{"Photo format changed: RAW"});
    EXPECT_EQ(crashReporter_->customValues().at("photo_format"), "RAW");

    // RAW has put the zoom back to 1x, so it is raised again before the HEIF report. The
    // resolution entry still holds true from RAW, so reading false afterwards needs a fresh call
    // that enables the button.
    camera->setZoomFactor(2.0);
    settle();
    presenter_->photoCodecChanged(camera::PhotoCodecType::heif);
    settle();
    EXPECT_FALSE(toolbar->disabled.at(TopToolbarButtonType::resolution));
    EXPECT_DOUBLE_EQ(camera->device()->videoZoomFactor(), 2.0) << "only RAW zooms out";
    EXPECT_EQ(crashReporter_->customValues().at("photo_format"), "HEIF");
}

TEST_F(CameraModelReactionsTest, CapabilityMarkersPutUnsupportedControlsBackToAutomatic)
{
    makeWithScreens();
    // The argument says whether manual control is available, while the log says whether the button
    // is dimmed, so the two are opposite. One exposure report covers both Shutter and Iso. The
    // calls are read from the fixture's own screen, as Screens does not take them.
    presenter_->updateExposureButtonsManualState(false);
    presenter_->updateWhiteBalanceButtonManualState(true);
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"dim Shutter true", "dim Iso true", "dim Temperature false"}));
}

TEST_F(CameraModelReactionsTest, GeneralSettingsAreReappliedAndBurstKeepsTheUsersChoice)
{
    // The choices are stored before the presenter exists, and burst is set to false so that a
    // re-apply that switched it on would show.
    settings_->photo().setBurstEnabled(false);
    settings_->shared().setVolumeHoldMode(VolumeButtonHoldMode::down);
    settings_->viewfinder().setGuidesMode(CameraFeedGuides::thirds);
    settings_->shared().setMirrorFrontCamera(false);
    makeWithScreens();
    presenter_->applyGeneralSettings();
    EXPECT_FALSE(settings_->photo().burstEnabled());
    // The top toolbar is refreshed too: the stored camera options give the flash its icon.
    EXPECT_EQ(calls(), (std::vector<std::string>{fmt::format("volume {}", int(VolumeButtonHoldMode::down)),
                                                 fmt::format("guides {}", int(CameraFeedGuides::thirds)),
                                                 "flash ico_flash_off"}));
    EXPECT_FALSE(presenter_->cameraModel()->camera()->mirrorFrontCamera());
    // Only the setting changes here; the camera follows when applyGeneralSettings() runs again,
    // which shows that each run reads the stored value anew.
    settings_->shared().setMirrorFrontCamera(true);
    presenter_->applyGeneralSettings();
    EXPECT_TRUE(presenter_->cameraModel()->camera()->mirrorFrontCamera());

    // The top toolbar is brought up to date: the stored flash mode's icon.
    struct Toolbar : CameraPresenterTopToolbarDelegate {
        std::vector<std::pair<TopToolbarButtonType, std::string>> images;
        void setTopToolbarButtonImage(TopToolbarButtonType type, const std::string &name) override
        {
            images.emplace_back(type, name);
        }
    };
    auto toolbar = std::make_shared<Toolbar>();
    presenter_->setTopToolbarDelegate(toolbar);
    settings_->shared().setFlashMode(platform::capture::FlashMode::on);
    presenter_->applyGeneralSettings();
    // The pair is searched for rather than compared by position, since a refresh may set images on
    // other buttons too.
    EXPECT_NE(std::ranges::find(toolbar->images, std::pair{TopToolbarButtonType::flash, std::string("ico_flash_on")}),
              toolbar->images.end());
}

TEST_F(CameraModelReactionsTest, CrashKeysDescribeTheSettingsAndTheStorage)
{
    // A catalogue lens (the setting keeps its part number).
    ASSERT_FALSE(wSeriesLenses().empty());
    settings_->shared().setVantorLens(wSeriesLenses().front());
    settings_->video().setVideoCodecMode(VideoCodecMode::proRes);
    makeWithScreens(CaptureModeType::video);
    // The keys come back as an ordered list of pairs. The check below fixes names and order
    // together, so a key that is added, dropped or moved fails it.
    const auto keys = presenter_->settingsCrashReporterKeys(true);
    std::vector<std::string> names;
    for (const auto &[key, value] : keys)
        names.push_back(key);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "capture_mode", "flash_mode", "timer_mode", "vantor_lens", "color_profile", "video_fps",
                         "video_res", "slowshutter_effect", "cameraDevice", "isCapturing", "grids",
                         "volume_button_shutter_enabled", "focus_peaking_enabled", "histogram_enabled",
                         "highlights_enabled", "shadows_enabled", "bracketing_enabled", "standard_image_format",
                         "standard_video_format", "video_mode", "stabilization_enabled", "bitrate",
                         "rgb_histogram_enabled", "waveform_enabled", "apply_desqueeze_to_saved_file_enabled",
                         "audio_levels_enabled", "frame_rates_format", "processed_photo_quality", "photo_compression",
                         "sample_rate", "bit_depth", "recording", "built_in_mic", "bluetooth_mic_enabled"}));

    // Written off the main thread, then the storage keys.
    presenter_->updateCrashReporterKeys();
    // The storage keys are written after the settings keys, so once this one is there the settings
    // keys can be read as well.
    ASSERT_TRUE(MainQueue::runUntil([&] { return crashReporter_->customValues().contains("volume_available_total"); },
                                    std::chrono::seconds(30)));
    const auto values = crashReporter_->customValues();
    EXPECT_EQ(values.at("isCapturing"), "false") << "the real state: nothing records";
    EXPECT_EQ(values.at("capture_mode"), presenter_->currentCaptureMode()->description());
    EXPECT_EQ(values.at("vantor_lens"), normalize(fullDisplayName(wSeriesLenses().front())))
        << "lower case, blanks as underscores";
    EXPECT_EQ(values.at("video_mode"), "ProRes");
    EXPECT_EQ(values.at("photo_compression"), "Default");
    // stoll also requires the values to begin with a number; at() fails the test when a key is
    // missing.
    for (const char *key : {"volume_available_important", "volume_available_opportunistic", "volume_available_total"})
        EXPECT_GT(std::stoll(values.at(key)), 0) << key;
    EXPECT_FALSE(values.contains("volume_available_custom")) << "the photo library adds no custom key";

    settings_->shared().setVantorLens(std::nullopt);
    ASSERT_FALSE(settings_->shared().vantorLens());
    presenter_->updateCrashReporterKeys();
    // The key already exists from the first update, so the wait compares its value instead of its
    // presence. Clearing the lens has to overwrite the old name with "no_lens", or reports would
    // go on naming a lens that is no longer chosen.
    ASSERT_TRUE(MainQueue::runUntil([&] { return crashReporter_->customValues().at("vantor_lens") == "no_lens"; },
                                    std::chrono::seconds(30)));
}

}  // namespace
}  // namespace app_test
