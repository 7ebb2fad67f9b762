/*
 * Keeps at most one current MOTIV microphone and carries settings between it and the app.
 * Connecting runs on the main queue: the old microphone is dropped, the SDK is asked for one that
 * fits the input, and the manager becomes its delegate. Choices go down through the select and set
 * methods, which do nothing while no microphone is current. Reports come back through the delegate
 * callbacks, are checked against the SDK's tables or ranges, and then reach the app's own
 * delegate.
 */
#include <App/AudioModel/MotivMicrophoneManager.h>

#include <App/Services/OutsideServices.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

namespace {
// Without an analytics service the event is dropped, so callers need no check of their own.
void logEvent(const std::string &name, AnalyticsParameters parameters = {})
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, parameters);
}

// A reported value as a raw value of the SDK's tables; none when it is not one.
std::optional<std::uint32_t> rawValue(double value)
{
    // The bounds come before the cast because converting a double outside the range of uint32_t is
    // undefined. So 3.0 gives 3, while 2.5, -1 and NaN give none; whether 3 is in a given table is
    // left to the title and image lookups.
    if (!std::isfinite(value) || value < 0 || value > 1e6 || value != std::floor(value))
        return std::nullopt;
    return std::uint32_t(value);
}
}  // namespace

MotivMicrophoneManager::MotivMicrophoneManager(Environment environment) : environment_(std::move(environment)) {}

// weak_from_this, which connect and connectNow rely on, needs an object already owned by a
// shared_ptr.
std::shared_ptr<MotivMicrophoneManager> MotivMicrophoneManager::make(Environment environment)
{
    return std::shared_ptr<MotivMicrophoneManager>(new MotivMicrophoneManager(std::move(environment)));
}

// An SDK given in the environment wins over the shared one. The shared one is looked up on each
// call, so a later setShared takes effect at the next connection.
std::shared_ptr<motiv::MotivSdk> MotivMicrophoneManager::sdk() const
{
    return environment_.sdk ? environment_.sdk : motiv::MotivSdk::shared();
}

void MotivMicrophoneManager::connect()
{
    // The queued block holds a weak pointer, so a pending connection neither keeps the manager
    // alive nor runs once it is gone.
    std::weak_ptr<MotivMicrophoneManager> weak = weak_from_this();
    platform::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock())
            self->connectNow();
    });
}

void MotivMicrophoneManager::connectNow()
{
    // In the background a current microphone is left as it is. A missing callback counts as
    // foreground.
    if (environment_.isInBackground && environment_.isInBackground())
        return;
    // The old microphone goes before the lookup, so if the new one is null or not a MOTIV
    // microphone, currentMicrophone_ stays null.
    if (currentMicrophone_) {
        currentMicrophone_->disconnect();
        currentMicrophone_.reset();
    }
    auto sdk = this->sdk();
    const std::string inputType = sdk->hasConnectedAccessory()
                                      ? std::string(platform::audio::port_type::usbAudio)
                                      : (environment_.inputType ? environment_.inputType() : std::string());
    auto microphone = sdk->microphone(inputType);
    if (!microphone || !microphone->isMotivMicrophone())
        return;
    // Stored before connect, because microphoneConnectionSuccessful compares its sender with this
    // pointer.
    currentMicrophone_ = microphone;
    microphone->setDelegate(weak_from_this());
    microphone->connect();
    microphone->notifyAllPropertyUpdates(true);
}

void MotivMicrophoneManager::selectPreset(std::uint32_t mode)
{
    const auto title = motiv::dspModeTitle(mode);
    if (!title || !currentMicrophone_)
        return;
    if (auto *modes = currentMicrophone_->dspModes()) {
        modes->setDspMode(mode);
        logEvent("shure_motiv_preset_selected", {{"name", *title}});
    }
}

void MotivMicrophoneManager::selectStereoWidth(std::uint32_t width)
{
    const auto title = motiv::stereoWidthTitle(width);
    if (!title || !currentMicrophone_)
        return;
    if (auto *widths = currentMicrophone_->stereoWidths()) {
        if (widths->answersSetStereoWidth())
            widths->setStereoWidth(width);
        logEvent("shure_motiv_stereo_width_selected", {{"width", *title}});
    }
}

void MotivMicrophoneManager::selectPolarPattern(std::uint32_t pattern)
{
    if (!motiv::polarPatternImage(pattern) || !currentMicrophone_)
        return;
    if (auto *patterns = currentMicrophone_->polarPatterns()) {
        patterns->setPolarPattern(pattern);
        logEvent("shure_motiv_pattern_selected", {{"name", std::string()}});
    }
}

// The gain is passed on without clamping. True means that it was handed to the microphone, not
// that the microphone has reported it back.
bool MotivMicrophoneManager::setGain(float gain)
{
    if (!std::isfinite(gain) || !currentMicrophone_ || !currentMicrophone_->supportsGainAdjustment() ||
        !currentMicrophone_->isMotivMicrophone())
        return false;
    currentMicrophone_->setGain(gain);
    logEvent("shure_motiv_gain_set", {{"level", fmt::format("{}", gain)}});
    return true;
}

// The mix must be finite and not negative, since the rounded step is converted to an unsigned
// number. setMonitorMix ensures this for its callers.
bool MotivMicrophoneManager::sendMix(float mix)
{
    if (!currentMicrophone_ || !currentMicrophone_->isMotivMicrophone())
        return false;
    auto *balance = currentMicrophone_->monitorMix();
    if (!balance)
        return false;
    // Halves away from zero: 0.5 is step 14.
    balance->setMonitorMixBalance(std::uint32_t(std::lround(double(mix) * motiv::kMonitorMixSteps)));
    logEvent("shure_motiv_monitor_set", {{"level", fmt::format("{}", mix)}});
    return true;
}

bool MotivMicrophoneManager::setMonitorMix(float mix)
{
    // NaN would pass through clamp unchanged. Infinities are refused here too, whereas 1.4 is
    // clamped to 1.
    if (!std::isfinite(mix))
        return false;
    mix = std::clamp(mix, 0.0f, 1.0f);
    if (!sendMix(mix))
        return false;
    // Remembered only after a microphone took it, so a refused mix leaves the earlier one in
    // place.
    userMix_ = mix;
    return true;
}

void MotivMicrophoneManager::microphoneConnectionSuccessful(motiv::Microphone &microphone)
{
    if (microphone.isMotivMicrophone()) {
        if (auto d = delegate.get())
            d->microphoneConnected();
        logEvent("shure_motiv_connected", {{"name", microphone.displayName()}});
    }
    if (auto *lock = microphone.lock()) {
        lock->setLockEnabled(false);
        // sendMix writes to currentMicrophone_, so a late callback from a replaced microphone must
        // not trigger it. Calling it directly leaves userMix_ alone.
        if (&microphone == currentMicrophone_.get())
            sendMix(monitorMix());
    }
}

void MotivMicrophoneManager::microphoneConnectionFailed(motiv::Microphone &microphone, const std::string &)
{
    if (microphone.isMotivMicrophone())
        if (auto d = delegate.get())
            d->microphoneConnectionFailed();
}

void MotivMicrophoneManager::microphoneDisconnected(motiv::Microphone &microphone)
{
    if (microphone.isMotivMicrophone())
        if (auto d = delegate.get())
            d->microphoneDisconnected();
}

void MotivMicrophoneManager::microphonePropertyChanged(motiv::Microphone &microphone, std::string_view name,
                                                       double value)
{
    // A string_view need not end in a null character, hence the explicit length.
    std::printf("property name: %.*s, value: %g\n", int(name.size()), name.data(), value);
    auto d = delegate.get();
    if (name == motiv::property::stereoWidth) {
        const auto raw = rawValue(value);
        if (raw && motiv::stereoWidthTitle(*raw) && d)
            d->microphoneStereoWidthChanged(*raw);
    } else if (name == motiv::property::polarPattern) {
        const auto raw = rawValue(value);
        if (raw && motiv::polarPatternImage(*raw) && d)
            d->microphonePolarPatternChanged(*raw);
    } else if (name == motiv::property::dspMode) {
        const auto raw = rawValue(value);
        // An unknown mode returns here, so it causes no further reads. A known one causes them
        // even without a delegate, and their answers arrive as separate property changes.
        if (!raw || !motiv::dspModeTitle(*raw))
            return;
        if (d)
            d->microphoneDspModeChanged(*raw);
        // A preset changes the other settings: read them again.
        if (auto *widths = microphone.stereoWidths(); widths && widths->answersReadStereoWidth())
            widths->readStereoWidth();
        if (auto *patterns = microphone.polarPatterns())
            patterns->readPolarPattern();
    } else if (name == motiv::property::gain) {
        if (std::isfinite(value) && d)
            d->microphoneGainChanged(float(value));
    } else if (name == motiv::property::monitorMix) {
        // The delegate gets the step number, not the 0 to 1 fraction that setMonitorMix takes.
        if (std::isfinite(value) && value >= 0 && value <= motiv::kMonitorMixSteps && d)
            d->microphoneMonitorMixChanged(float(value));
    }
}

}  // namespace app
