// The settings screen's video switches through the presenter on the simulated
// phone: what is stored, and what the running mode and the camera take at once.

#include <App/Presenter/CameraPresenter.h>

#include <App/Settings/VideoSettingValues.h>

#include "PresenterOverSettingsFixture.h"

namespace app_test {
namespace {

// Keeps the last state reported for each tool. Reading a tool that was never reported inserts
// false, so an "off" check passes both when the tool was hidden and when no call came.
class ToolsShown : public CameraPresenterVideoToolsDelegate {
public:
    std::map<VideoToolType, bool> shown;
    void setVideoToolShown(VideoToolType tool, bool on) override { shown[tool] = on; }
};

class SettingsTogglesTest : public PresenterOverSettingsFixture {
protected:
    // The order matters: start comes before presenter_ is used, and the delegate is set before the
    // reload so that whatever the reload reports lands in tools_. CaptureModeFixture::SetUp is
    // named directly, so an override in PresenterOverSettingsFixture would not run.
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        start("vantor-settings-toggles");
        tools_ = std::make_shared<ToolsShown>();
        presenter_->setVideoToolsDelegate(tools_);
        reload();
    }
    std::shared_ptr<ToolsShown> tools_;
};

}  // namespace

TEST_F(SettingsTogglesTest, TheBitrateReachesTheCameraOnlyInAModeThatRecords)
{
    ASSERT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::photo);
    // Read from the camera rather than assumed, so the check holds whatever bitrate it starts
    // with.
    const auto before = camera().customVideoBitrate();
    presenter_->setCustomVideoBitrate(VideoBitrate::extreme);
    EXPECT_EQ(settings_->video().videoBitrate(), VideoBitrate::extreme);
    EXPECT_EQ(camera().customVideoBitrate(), before) << "the photo mode changes no engine value";

    // No setter is called after the switch: entering video mode must itself pass the stored
    // bitrate to the camera.
    switchTo<CaptureMode>(CaptureModeType::video);
    EXPECT_EQ(camera().customVideoBitrate(), averageBitrate(VideoBitrate::extreme)) << "the stored value is used";
    presenter_->setCustomVideoBitrate(VideoBitrate::high);
    EXPECT_EQ(camera().customVideoBitrate(), averageBitrate(VideoBitrate::high));
    // If both settings gave the same bitrate, the check above would pass without the camera having
    // changed.
    EXPECT_NE(averageBitrate(VideoBitrate::high), averageBitrate(VideoBitrate::extreme));
}

TEST_F(SettingsTogglesTest, SwitchesAreStoredAndTakenByTheRunningMode)
{
    // The switch is a bool but the setting is a mode: false stores off, true stores automatic.
    presenter_->setVideoStabilizationEnabled(false);
    EXPECT_EQ(settings_->video().stabilization(), VideoStabilizationMode::off);
    presenter_->setVideoStabilizationEnabled(true);
    EXPECT_EQ(settings_->video().stabilization(), VideoStabilizationMode::automatic);

    // In photo mode the tools stay off; the setting is kept for the video mode.
    presenter_->setRGBHistogramEnabled(true);
    EXPECT_TRUE(settings_->video().rgbHistogramEnabled());
    EXPECT_FALSE(tools_->shown[VideoToolType::rgbHistogram]);
    presenter_->setAudioMeteringEnabled(true);
    EXPECT_TRUE(settings_->video().audioMeteringEnabled());
    EXPECT_FALSE(presenter_->audioMetersVisible()) << "the photo mode records no sound";

    // Both switches were turned on in photo mode, so the change of mode alone must bring the tools
    // up.
    switchTo<CaptureMode>(CaptureModeType::video);
    EXPECT_TRUE(tools_->shown[VideoToolType::rgbHistogram]);
    EXPECT_TRUE(presenter_->audioMetersVisible());
    presenter_->setRGBHistogramEnabled(false);
    EXPECT_FALSE(tools_->shown[VideoToolType::rgbHistogram]);
    presenter_->setAudioMeteringEnabled(false);
    EXPECT_FALSE(presenter_->audioMetersVisible());
    presenter_->setWaveformEnabled(true);
    EXPECT_TRUE(settings_->video().waveformEnabled());
}

// The RGB histogram and the waveform each follow their own switch.
TEST_F(SettingsTogglesTest, TheHistogramAndTheWaveformFollowTheirOwnSwitches)
{
    switchTo<CaptureMode>(CaptureModeType::video);
    // All four combinations. The first two rows have the switches opposed, so a tool that followed
    // the other's switch would fail there.
    const struct {
        bool histogram, waveform;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto c : cases) {
        // The trace reads "10" for histogram on and waveform off.
        SCOPED_TRACE(std::to_string(c.histogram) + std::to_string(c.waveform));
        presenter_->setRGBHistogramEnabled(c.histogram);
        presenter_->setWaveformEnabled(c.waveform);
        EXPECT_EQ(tools_->shown[VideoToolType::rgbHistogram], c.histogram);
        EXPECT_EQ(tools_->shown[VideoToolType::waveform], c.waveform);
    }
    // In photo mode neither shows, whatever is stored.
    presenter_->setRGBHistogramEnabled(true);
    presenter_->setWaveformEnabled(true);
    // The last row left both off, so they are turned on again first; otherwise the checks below
    // would hold without the mode change doing anything.
    switchTo<CaptureMode>(CaptureModeType::photo);
    EXPECT_FALSE(tools_->shown[VideoToolType::rgbHistogram]);
    EXPECT_FALSE(tools_->shown[VideoToolType::waveform]);
}

}  // namespace app_test
