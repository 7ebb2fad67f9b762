// The presenter's side of the audio model, the external microphone and the
// audio meter (and, once the camera screen is attached, the clean-feed setting): the model's reports go to the screen's audio delegate, the
// meter's slider moves to the model, and the meter's levels to the screen every
// 0.1 s while a mode that records sound with metering is shown.

#include <App/Presenter/CameraPresenter.h>

#include <App/Logging/OSLogging.h>
#include <Camera/VideoCapture.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/InputStream.h>
#include <Platform/Dispatch/Clock.h>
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

// Levels older than this mean the input stopped (the server went, the source is
// gone): the meter shows silence within the next tick. An input that hands its sound
// on in bursts is given one and a half of its longest gap (of the last few seconds,
// and a gap counts up to kLongestGap: a pause longer than that is a stop).
constexpr std::int64_t kLevelsGoStale = std::chrono::nanoseconds(std::chrono::milliseconds(300)).count();
constexpr std::int64_t kGapWindow = std::chrono::nanoseconds(std::chrono::seconds(4)).count();
constexpr std::int64_t kLongestGap = std::chrono::nanoseconds(std::chrono::milliseconds(2500)).count();

std::int64_t dispatchNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               platform::dispatch::clock()->now().time_since_epoch())
        .count();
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
    updateAudioLevelStream();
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
    if (levelArrivals_.stale(dispatchNow()))
        zeroAudioLevels();
    if (auto d = audioDelegate())
        d->updateAudioMeter(audioMeteringLevels());
}

void CameraPresenter::LevelArrivals::arrived(std::int64_t now)
{
    std::lock_guard lock(mutex);
    if (last > 0 && now > last) {
        if (now - windowStart > kGapWindow) {
            previousLongest = windowLongest;
            windowLongest = 0;
            windowStart = now;
        }
        windowLongest = std::max(windowLongest, std::min(now - last, kLongestGap));
    }
    last = now;
}

bool CameraPresenter::LevelArrivals::stale(std::int64_t now)
{
    std::lock_guard lock(mutex);
    const std::int64_t allowed = std::max(kLevelsGoStale, std::max(windowLongest, previousLongest) * 3 / 2);
    return now - last > allowed;
}

void CameraPresenter::LevelArrivals::forget()
{
    std::lock_guard lock(mutex);
    last = windowStart = windowLongest = previousLongest = 0;
}

void CameraPresenter::zeroAudioLevels()
{
    for (auto *level : {&ch1Raw_, &ch1Peak_, &ch1Avg_, &ch2Raw_, &ch2Peak_, &ch2Avg_})
        level->store(0);
}

void CameraPresenter::silenceAudioMeter()
{
    // Another input (or none) from here on: what was learnt of the last one's pace goes.
    levelArrivals_.forget();
    zeroAudioLevels();
}

void CameraPresenter::updateAudioLevelStream()
{
    if (!audioMeteringActive_.load() || recordingSound_) {
        stopAudioLevelStream();
        return;
    }
    if (audioLevelStream_)
        return;
    // Stereo, 10 ms a buffer: a mono input reads the same on both bars.
    const platform::audio::InputStreamFormat format{48000, 2, 480};
    auto opened = platform::audio::AudioSession::sharedInstance().openInputStream(
        format, [target = audioLevelTarget_](std::shared_ptr<platform::media::SampleBuffer> sound) {
            // No owner taken here: a presenter released while this ran would be
            // destroyed on the sound's thread, stopping this stream from its own
            // handler (a wait on itself). The destructor clears the target and then
            // stops the stream, which waits for a handler still running.
            if (auto *self = target->load(); self && sound)
                self->audioLevelsUpdated(camera::audioLevels(*sound));
        });
    if (!opened) {
        OSLogging::audio().notice("The audio meter cannot read the input: {}", platform::audio::text(opened.error()));
        return;
    }
    audioLevelStream_ = std::move(*opened);
}

void CameraPresenter::stopAudioLevelStream()
{
    // Stopped outside any lock of ours: its last handler call may still be delivering.
    if (auto stream = std::exchange(audioLevelStream_, nullptr))
        stream->stop();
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

void CameraPresenter::audioRouteChanged()
{
    // The old input's sound is no level of the new one (or of none), which the meter
    // reads from now on.
    stopAudioLevelStream();
    silenceAudioMeter();
    updateAudioLevelStream();
}

void CameraPresenter::audioMonitoringDidStart()
{
    const auto volume = platform::audio::AudioSession::sharedInstance().outputVolume();
    if (!volume) {
        OSLogging::audio().notice("The output volume cannot be read: {}", platform::audio::text(volume.error()));
        return;
    }
    if (auto d = audioDelegate())
        d->setAudioMixValue(*volume);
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
