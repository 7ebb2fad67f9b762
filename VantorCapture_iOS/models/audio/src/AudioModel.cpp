/*
 * Keeps the audio meter, gain, monitoring and external microphone in step with the current input
 * and output. Notifications from the audio controller, the accessory manager, the application and
 * the audio session come in, and results go out through the delegate. Gain and monitor changes try
 * the external microphone first and fall back to the audio session or output volume. Monitoring
 * has one stream at most, which only configureAudio starts. startObservingRouteChanges comes
 * first, on a model owned by a shared_ptr, since its observers hold weak references to it.
 */
#include <App/AudioModel/AudioModel.h>

#include <App/Lifecycle/ApplicationLifecycle.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <Platform/Accessory/Accessory.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Monitor.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Reactive/Reactive.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace app {

namespace pt = platform::audio::port_type;

// Port type decides first, and the data source or port name only refines it. A built-in microphone
// whose preferred source is the back one gives "BACK", but "INTERNAL" if that source is set to
// stereo, because the pattern is tested before the location.
std::string displayName(const platform::audio::PortDescription &port)
{
    const std::string &type = port.portType;
    if (type == pt::bluetoothHFP || type == pt::bluetoothLE || type == pt::bluetoothA2DP)
        return "BT";
    if (type == pt::builtInMic || type == pt::builtInSpeaker) {
        if (!port.preferredDataSource)
            return "INTERNAL";
        const auto &source = *port.preferredDataSource;
        if (source.preferredPolarPattern == platform::audio::PolarPattern::stereo)
            return "INTERNAL";
        switch (camera::microphoneLocation(source)) {
        case camera::MicrophoneLocation::bottom: return "BOTTOM";
        case camera::MicrophoneLocation::back: return "BACK";
        case camera::MicrophoneLocation::front: return "FRONT";
        default: return "INTERNAL";
        }
    }
    // The names must match exactly; a USB port with any other name is plain "USB".
    if (type == pt::usbAudio) {
        if (port.portName == "Shure MV88")
            return "MV88";
        if (port.portName == "Shure MV88+")
            return "MV88+";
        return "USB";
    }
    if (type == pt::headsetMic)
        return "Headset";
    return "Default";
}

// 5 has no case of its own, so it gives "unknown default", as does any number above 8.
std::string routeChangeReasonText(std::uint32_t reason)
{
    switch (reason) {
    case 0: return "unknown";
    case 1: return "new device available";
    case 2: return "old device unavailable";
    case 3: return "category change";
    case 4: return "override";
    case 6: return "wake from sleep";
    case 7: return "no suitable route";
    case 8: return "route configuration change";
    default: return "unknown default";
    }
}

// Lists what is allowed, so an unfamiliar output type gets no monitoring. A live microphone played
// on a speaker beside it would pick itself up and howl.
bool outputAllowsMonitoring(const std::string &type)
{
    return type == pt::bluetoothA2DP || type == pt::bluetoothLE || type == pt::bluetoothHFP || type == pt::headphones ||
           type == pt::lineOut;
}

namespace {
// Without an analytics service the event is dropped silently.
void logEvent(const std::string &name, AnalyticsParameters parameters = {})
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, parameters);
}
}  // namespace

// The controller is chosen from environment_, not from the parameter, which has been moved from by
// then. This relies on environment_ being declared before audioController_.
AudioModel::AudioModel(Environment environment)
    : environment_(std::move(environment)),
      audioController_(environment_.audioController ? environment_.audioController : camera::AudioController::shared())
{
}

// The constructor is private, which std::make_shared can't reach, hence the plain new.
std::shared_ptr<AudioModel> AudioModel::make(Environment environment)
{
    return std::shared_ptr<AudioModel>(new AudioModel(std::move(environment)));
}

AudioModel::~AudioModel()
{
    // accessories_ is set together with accessoryObservers_, so one test covers both, and the
    // unregistering pairs with the registering done at the same time.
    if (accessoryObservers_) {
        accessoryObservers_->dispose();
        accessories_->unregisterForLocalNotifications();
    }
    if (routeObserver_)
        platform::audio::AudioSession::sharedInstance().removeRouteChangeObserver(routeObserver_);
    tearDownMonitoring();
}

bool AudioModel::motivHasGain() const
{
    const auto microphone = motivModel_ ? motivModel_->currentMicrophone() : nullptr;
    return microphone && microphone->isMotivMicrophone() && microphone->supportsGainBoost();
}

bool AudioModel::isGainAvailable() const { return motivHasGain() || audioController_->isCurrentInputGainable(); }

// The controller, microphone and delegate steps run on every call, while the two guards below keep
// a repeated call from adding the accessory, application and route observers twice.
void AudioModel::startObservingRouteChanges()
{
    audioController_->addObserver(weak_from_this());
    connectMicrophoneIfAvailable();
    if (auto d = delegate.get())
        d->audioGainAvailabilityChanged(isGainAvailable());
    updateInputName();
    // The model owns these observers, so a strong capture would form a cycle and the destructor
    // that removes them would never run.
    if (!accessoryObservers_) {
        // An accessory attached or gone, and the app's moves to and from the background.
        std::weak_ptr<AudioModel> weak = weak_from_this();
        accessories_ = environment_.accessories ? environment_.accessories
                                                : platform::accessory::AccessoryManager::shared();
        accessoryObservers_ = std::make_unique<platform::reactive::Lifetime>();
        accessoryObservers_->add(accessories_->accessoryDidConnect().start([weak](const auto &) {
            if (auto self = weak.lock())
                self->accessoryDidConnect();
        }));
        accessoryObservers_->add(accessories_->accessoryDidDisconnect().start([weak](const auto &) {
            if (auto self = weak.lock())
                self->accessoryDidDisconnect();
        }));
        accessories_->registerForLocalNotifications();
        applicationObserver_ = ApplicationNotifications::observe([weak](ApplicationEvent event) {
            auto self = weak.lock();
            if (!self)
                return;
            // Every event other than willEnterForeground is taken as a move to the background,
            // including any added to the enum later.
            if (event == ApplicationEvent::willEnterForeground)
                self->willEnterForeground();
            else
                self->didEnterBackground();
        });
    }
    if (!routeObserver_) {
        std::weak_ptr<AudioModel> weak = weak_from_this();
        routeObserver_ = platform::audio::AudioSession::sharedInstance().addRouteChangeObserver(
            [weak](platform::audio::RouteChangeReason reason) {
                if (auto self = weak.lock())
                    self->audioSessionRouteChanged(std::uint32_t(reason));
            });
    }
}

// The manager is made once and kept when the accessory goes, so the monitor mix the user chose is
// still there for the next connection. microphoneDelegate is read only at that making; setting it
// afterwards does not reach the manager.
void AudioModel::connectMicrophoneIfAvailable()
{
    auto sdk = environment_.sdk ? environment_.sdk : motiv::MotivSdk::shared();
    if (!sdk->hasConnectedAccessory())
        return;
    if (!motivModel_) {
        std::weak_ptr<camera::AudioController> controller = audioController_;
        motivModel_ = MotivMicrophoneManager::make({sdk,
                                                    [controller] {
                                                        auto c = controller.lock();
                                                        return c ? c->inputType() : std::string();
                                                    },
                                                    environment_.isInBackground});
        if (auto d = microphoneDelegate.get())
            motivModel_->delegate.set(d);
    }
    // This only queues the connection, so on return currentMicrophone() may still be null or the
    // previous one.
    motivModel_->connect();
}

void AudioModel::accessoryDidConnect()
{
    if (auto d = delegate.get())
        d->setVolumeButtonsEnabled(false);
    connectMicrophoneIfAvailable();
}

void AudioModel::accessoryDidDisconnect()
{
    if (auto d = delegate.get())
        d->setVolumeButtonsEnabled(true);
}

void AudioModel::willEnterForeground() { connectMicrophoneIfAvailable(); }

// Drops the connection but keeps the manager; willEnterForeground connects again through it if an
// accessory is still attached.
void AudioModel::didEnterBackground()
{
    if (motivModel_)
        if (auto microphone = motivModel_->currentMicrophone())
            microphone->disconnect();
}

// With no input port the delegate keeps the last name it was given.
void AudioModel::updateInputName()
{
    const auto port = audioController_->inputPort();
    if (!port)
        return;
    if (auto d = delegate.get())
        d->audioInputNameChanged(displayName(*port));
    if (port->portType == pt::bluetoothHFP || port->portType == pt::bluetoothLE || port->portType == pt::bluetoothA2DP)
        logEvent("audio_bt_mic_connected");
}

void AudioModel::audioControllerConfigurationChanged()
{
    if (motivModel_)
        motivModel_->connect();
    const bool gain = isGainAvailable();
    if (auto d = delegate.get()) {
        d->audioGainAvailabilityChanged(gain);
        d->audioMonitorMixSupportChanged(gain);
    }
    updateInputName();
    // The stop has to come first: configureAudio(true) returns early while a stream runs, which
    // would leave the old stream, with its old channel count, playing after the change.
    configureAudio(false);
    configureAudio(true);
}

// The external microphone is tried first; if it does not take the gain, the session's input gain
// is used, provided that input has one. There the gain is read back after the change, so the text
// shows what is in force: 0.5 is returned as "0.50" and logged as "0.5".
std::optional<std::string> AudioModel::setGain(float gain)
{
    if (!isGainAvailable()) {
        if (auto d = delegate.get())
            d->audioGainAvailabilityChanged(false);
        return std::nullopt;
    }
    if (motivModel_ && motivHasGain() && motivModel_->setGain(gain))
        return motivModel_->currentMicrophone()->localizedGainText(gain, "dB");
    if (!audioController_->isCurrentInputGainable() || !std::isfinite(gain))
        return std::nullopt;
    if (!audioController_->adjustInputGain(gain))
        return std::nullopt;
    const float current = audioController_->currentGain();
    logEvent("audio_mic_gain_changed", {{"value", fmt::format("{}", current)}});
    return fmt::format("{:.2f}", current);
}

std::optional<std::string> AudioModel::setMonitorVolume(float volume)
{
    if (motivModel_) {
        const auto microphone = motivModel_->currentMicrophone();
        if (microphone && microphone->isMotivMicrophone() && microphone->supportsMonitorMixing() &&
            motivModel_->setMonitorMix(volume)) {
            configureAudio(false);  // the microphone's own monitor output takes over
            return microphone->localizedGainText(volume, "dB");
        }
    }
    // The range check guards the output volume alone. A mix of 1.2 sent to the microphone above is
    // clamped by its manager, whereas here it is refused with no text.
    if (!std::isfinite(volume) || volume < 0 || volume > 1)
        return std::nullopt;
    if (auto d = delegate.get())
        d->setSystemOutputVolume(volume);
    if (!isMonitoring())
        configureAudio(true);
    const std::string text = fmt::format("{}", volume);
    logEvent("audio_monitor_volume_changed", {{"value", text}});
    return text;
}

// A stream that exists but has stopped counts as not monitoring, so the next configureAudio(true)
// replaces it.
bool AudioModel::isMonitoring() const { return monitor_ && monitor_->isRunning(); }

void AudioModel::reportFailure(const std::string &description)
{
    if (auto reporter = OutsideServices::crashReporter())
        reporter->log("Audio configuration failed: " + description);
    OSLogging::audio().error("Could not start audio engine: {}", description);
}

void AudioModel::configureAudio(bool enabled)
{
    configureCalls_.push_back(enabled);
    // An output that does not allow monitoring also ends a running stream, even when the call asks
    // for monitoring.
    if (!enabled || !outputAllowsMonitoring(audioController_->outputType())) {
        tearDownMonitoring();
        return;
    }
    if (isMonitoring())
        return;  // already set up
    // Clears away a stream that has stopped by itself before a new one is built.
    tearDownMonitoring();
    auto &session = platform::audio::AudioSession::sharedInstance();
    if (auto active = session.setActive(true); !active) {
        reportFailure(platform::audio::text(active.error()));
        return;
    }
    if (session.inputNumberOfChannels() <= 0) {
        OSLogging::audio().error("Input unavailable: no input channels");
        return;
    }
    // Mono stays mono and anything above two channels becomes stereo: 1 gives 1, 4 gives 2.
    const std::uint32_t channels = std::uint32_t(std::clamp(session.inputNumberOfChannels(), 1, 2));
    platform::audio::MonitorFormat format;
    format.channels = channels;
    auto started = platform::audio::Monitor::start(session, format);
    if (!started) {
        reportFailure(platform::audio::text(started.error()));
        return;  // nothing kept: the next configureAudio(true) tries again
    }
    // The stream is stored before the delegate is told, so isMonitoring() already refers to it
    // inside the callback.
    monitor_ = std::move(*started);
    ++monitorsStarted_;
    if (auto d = delegate.get())
        d->audioMonitoringDidStart();
}

void AudioModel::tearDownMonitoring()
{
    if (monitor_) {
        monitor_->stop();
        monitor_.reset();
    }
}

// May run on any thread, so it only logs here and leaves the delegate to the main queue. If the
// model is gone by then, the queued block does nothing.
void AudioModel::audioSessionRouteChanged(std::uint32_t reason)
{
    const std::string text = routeChangeReasonText(reason);
    OSLogging::audio().notice("Audio route changed with reason: {}", text);
    if (auto reporter = OutsideServices::crashReporter())
        reporter->log("Audio route changed: " + text);
    platform::dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (auto d = self->delegate.get())
                d->audioRouteChanged();
    });
}

}  // namespace app
