// The settings screen's video switches and bitrate row: the setting first, then the
// running mode. The modes read the presenter's own settings tree, so what is written
// here is what the running mode reads.

#include <App/Presenter/CameraPresenter.h>

#include <App/Settings/VideoSettingValues.h>

namespace app {

void CameraPresenter::setCustomVideoBitrate(VideoBitrate bitrate)
{
    settingsProvider_->video().setVideoBitrate(bitrate);
    if (dynamic_cast<VideoCapturable *>(currentCaptureMode().get()))
        cameraModel_->camera()->setCustomVideoBitrate(averageBitrate(bitrate));
    if (auto d = settingsDelegate())
        d->setSettingsBitrate(bitrate);
}

void CameraPresenter::setVideoStabilizationEnabled(bool enabled)
{
    settingsProvider_->video().setStabilization(enabled ? VideoStabilizationMode::automatic
                                                        : VideoStabilizationMode::off);
    if (const auto mode = currentCaptureMode())
        mode->setVideoStabilization(settingsProvider_->video().stabilization());
    if (auto d = settingsDelegate())
        d->setSettingsSwitch(SettingsSwitch::stabilization, enabled);
}

void CameraPresenter::setRGBHistogramEnabled(bool enabled)
{
    settingsProvider_->video().setRgbHistogramEnabled(enabled);
    showVideoAnalysisTools();
    if (auto d = settingsDelegate())
        d->setSettingsSwitch(SettingsSwitch::rgbHistogram, enabled);
}

void CameraPresenter::setWaveformEnabled(bool enabled)
{
    settingsProvider_->video().setWaveformEnabled(enabled);
    showVideoAnalysisTools();
    if (auto d = settingsDelegate())
        d->setSettingsSwitch(SettingsSwitch::waveform, enabled);
}

void CameraPresenter::setAudioMeteringEnabled(bool enabled)
{
    settingsProvider_->video().setAudioMeteringEnabled(enabled);
    setAudioMetersVisible();
    if (auto d = settingsDelegate())
        d->setSettingsSwitch(SettingsSwitch::audioLevels, enabled);
}

}  // namespace app
