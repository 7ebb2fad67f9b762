// The presenter's side of the audio model, the external microphone and the
// audio meter (and, once the camera screen is attached, the clean-feed setting): the model's reports go to the screen's audio delegate, the
// meter's slider moves to the model, and the meter's levels to the screen every
// 0.1 s while a mode that records sound with metering is shown.

#include <App/Presenter/CameraPresenter.h>

#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
// Qt's headers last (its `emit` macro meets the reactive header's names).
#include <App/ExternalDisplay/ExternalDisplayManager.h>

namespace app {

namespace {
bool recordsSoundWithMetering(const std::shared_ptr<CaptureMode> &mode)
{
    const auto *audio = dynamic_cast<const AudioCapturable *>(mode.get());
    return audio && audio->audioMeteringEnabled();
}
}  // namespace

void CameraPresenter::startAudio()
{
    audioModel_->startObservingRouteChanges();
    setAudioMetersVisible();
    applyCleanFeedSetting();
}

void CameraPresenter::applyCleanFeedSetting()
{
    if (externalDisplayManager_)
        externalDisplayManager_->applySetting();
}

void CameraPresenter::setAudioMetersVisible()
{
    const bool visible = recordsSoundWithMetering(currentCaptureMode());
    audioMeteringActive_.store(visible);
    if (auto d = audioDelegate())
        d->setAudioMetersVisible(visible);
    if (audioMeterTimer_) {
        audioMeterTimer_->cancel();
        audioMeterTimer_.reset();
    }
    if (!visible)
        return;
    audioMeterTimer_ = platform::dispatch::Timer::make(nullptr);
    audioMeterTimer_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->refreshAudioMeter();
    });
    audioMeterTimer_->schedule(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    audioMeterTimer_->resume();
}

void CameraPresenter::refreshAudioMeter()
{
    if (!recordsSoundWithMetering(currentCaptureMode())) {
        if (audioMeterTimer_) {
            audioMeterTimer_->cancel();
            audioMeterTimer_.reset();
        }
        return;
    }
    if (auto d = audioDelegate())
        d->updateAudioMeter(audioMeteringLevels());
}

std::optional<std::string> CameraPresenter::updateAudioGainReadout(bool isMix, float value)
{
    return isMix ? audioModel_->setMonitorVolume(value) : audioModel_->setGain(value);
}

void CameraPresenter::selectMicrophonePreset(std::uint32_t mode)
{
    if (const auto &manager = audioModel_->motivModel())
        manager->selectPreset(mode);
}

void CameraPresenter::selectMicrophoneStereoWidth(std::uint32_t width)
{
    if (const auto &manager = audioModel_->motivModel())
        manager->selectStereoWidth(width);
}

void CameraPresenter::selectMicrophonePolarPattern(std::uint32_t pattern)
{
    if (const auto &manager = audioModel_->motivModel())
        manager->selectPolarPattern(pattern);
}

void CameraPresenter::audioInputNameChanged(const std::string &name)
{
    if (auto d = audioDelegate())
        d->setAudioInputName(name);
}

void CameraPresenter::audioMonitoringDidStart()
{
    if (auto d = audioDelegate())
        d->setAudioMixValue(audioModel_->monitorVolume());
}

void CameraPresenter::audioGainAvailabilityChanged(bool available)
{
    if (auto d = audioDelegate())
        d->setAudioGainAvailable(available);
}

void CameraPresenter::audioMonitorMixSupportChanged(bool supported)
{
    if (auto d = audioDelegate())
        d->setAudioMonitorMixSupported(supported);
}

void CameraPresenter::setVolumeButtonsEnabled(bool enabled)
{
    audioAccessoryHoldsVolumeKeys_ = !enabled;
    applyVolumeHandlerState();
}

void CameraPresenter::microphoneConnected()
{
    if (auto d = audioDelegate())
        d->setMicrophoneButtonConnected(true);
    setVolumeButtonsEnabled(true);
}

void CameraPresenter::microphoneConnectionFailed() { setVolumeButtonsEnabled(true); }

void CameraPresenter::microphoneDisconnected()
{
    setVolumeButtonsEnabled(false);
    if (auto d = audioDelegate()) {
        d->setMicrophoneButtonConnected(false);
        d->hideMicrophoneMenu();
    }
}

void CameraPresenter::microphoneDspModeChanged(std::uint32_t mode)
{
    if (auto d = audioDelegate())
        d->microphoneDspModeChanged(mode);
}

void CameraPresenter::microphoneStereoWidthChanged(std::uint32_t width)
{
    if (auto d = audioDelegate())
        d->microphoneStereoWidthChanged(width);
}

void CameraPresenter::microphonePolarPatternChanged(std::uint32_t pattern)
{
    if (auto d = audioDelegate())
        d->microphonePolarPatternChanged(pattern);
}

void CameraPresenter::microphoneGainChanged(float gain)
{
    const auto &manager = audioModel_->motivModel();
    if (!manager)
        return;
    const auto microphone = manager->currentMicrophone();
    if (auto d = audioDelegate())
        d->setAudioGain(gain, microphone ? microphone->localizedGainText(gain, "dB") : std::string());
}

void CameraPresenter::microphoneMonitorMixChanged(float mix)
{
    if (!audioModel_->motivModel())
        return;
    if (auto d = audioDelegate())
        d->setAudioMixValue(mix / float(motiv::kMonitorMixSteps));
}

}  // namespace app
