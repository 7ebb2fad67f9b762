/*
 * Sets up and steers the process's shared audio session for recording: category, sample rate,
 * preferred microphone, polar pattern, gain and orientation. A configuration passes from setup
 * through configure, which stores it and, when needed, has the microphone chosen again from the
 * stored copy. Route changes and app state changes enter through their own handlers and end in one
 * comparison of the current route with the last one seen; only a difference reaches the observers,
 * on the main queue. The configuration, observer list, channel count, active flag and last seen
 * route are shared under one mutex, released before observers are called.
 */
#include <Camera/AudioController.h>

#include <Camera/CameraQueues.h>
#include <Platform/Capture/Backend.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace camera {

using namespace platform::audio;

namespace {

AudioSession &session() { return AudioSession::sharedInstance(); }

std::string describe(const AudioConfiguration &c)
{
    return fmt::format("AudioConfiguration(bitDepth: {}, sampleRate: {}, stereo: {}, allowBluetooth: {}, "
                       "preferMicLocation: {})",
                       displayableTitle(c.bitDepth), displayableTitle(c.sampleRate), c.stereo, c.allowBluetooth,
                       displayableTitle(c.preferMicLocation));
}

std::string describe(const std::vector<PortDescription> &inputs)
{
    // The opening bracket makes the size 1, so a size above 1 means an entry is already there and
    // a separator is due: two inputs give "[<A: x>, <B: y>]", none gives "[]".
    std::string text = "[";
    for (const auto &input : inputs)
        text += fmt::format("{}<{}: {}>", text.size() > 1 ? ", " : "", input.portType, input.portName);
    return text + "]";
}

// A source that reports no list of polar patterns counts as having no stereo.
bool hasStereo(const DataSourceDescription &source)
{
    return source.supportedPolarPatterns &&
           std::find(source.supportedPolarPatterns->begin(), source.supportedPolarPatterns->end(),
                     PolarPattern::stereo) != source.supportedPolarPatterns->end();
}

}  // namespace

// A source with no orientation, or one outside the four cases below, gives none, which callers
// treat as "no known place".
MicrophoneLocation microphoneLocation(const DataSourceDescription &source)
{
    if (!source.orientation)
        return MicrophoneLocation::none;
    switch (*source.orientation) {
    case Orientation::top: return MicrophoneLocation::top;
    case Orientation::bottom: return MicrophoneLocation::bottom;
    case Orientation::front: return MicrophoneLocation::front;
    case Orientation::back: return MicrophoneLocation::back;
    default: return MicrophoneLocation::none;
    }
}

std::shared_ptr<AudioController> AudioController::shared()
{
    // Made by make_shared so that weak_from_this yields a usable pointer; the callbacks below rely
    // on it. The static also keeps the controller alive until the process ends.
    static const std::shared_ptr<AudioController> instance = std::make_shared<AudioController>();
    return instance;
}

// An undetermined permission counts as not authorized, the same as a denied one.
bool AudioController::isMicrophoneAuthorized()
{
    return session().recordPermission() == RecordPermission::granted;
}

// Duplicates are not filtered: an observer added twice is called twice per change, and one
// removeObserver call takes out both entries. The list holds weak pointers, so registering does
// not keep an observer alive.
void AudioController::addObserver(std::weak_ptr<AudioControllerDelegate> observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void AudioController::removeObserver(const AudioControllerDelegate *observer)
{
    std::lock_guard lock(mutex_);
    // Expired entries go out along with the wanted one. This also covers an observer that removes
    // itself from its destructor, when its weak pointer can no longer be locked.
    std::erase_if(observers_, [&](const std::weak_ptr<AudioControllerDelegate> &entry) {
        auto strong = entry.lock();
        return !strong || strong.get() == observer;
    });
}

std::size_t AudioController::observerCount() const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(observers_.begin(), observers_.end(), [](const auto &o) { return !o.expired(); }));
}

void AudioController::notifyConfigurationChanged()
{
    // Works on a copy taken under the lock, so that an observer may add or remove observers from
    // its callback without meeting a held mutex. One removed after the copy was taken can still
    // get this call if it is alive.
    std::vector<std::weak_ptr<AudioControllerDelegate>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    platform::dispatch::Queue::main()->async([observers] {
        for (const auto &entry : observers)
            if (auto observer = entry.lock())
                observer->audioControllerConfigurationChanged();
    });
}

std::optional<AudioConfiguration> AudioController::audioConfiguration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

// Only stores the value; applying it to the session is the work of configure.
void AudioController::setAudioConfiguration(std::optional<AudioConfiguration> configuration)
{
    std::lock_guard lock(mutex_);
    configuration_ = configuration;
}

std::int32_t AudioController::numberOfInputChannels() const
{
    std::lock_guard lock(mutex_);
    return numberOfInputChannels_;
}

bool AudioController::applicationIsActive() const
{
    std::lock_guard lock(mutex_);
    return applicationIsActive_;
}

void AudioController::registerForNotifications()
{
    std::lock_guard lock(mutex_);
    // Drops the earlier registration first, so repeated setup leaves one route observer and each
    // route change is handled once.
    if (routeObserver_)
        session().removeRouteChangeObserver(routeObserver_);
    // The session keeps this callback, so it captures a weak pointer; a strong one would keep the
    // controller alive as long as the registration.
    std::weak_ptr<AudioController> weak = weak_from_this();
    routeObserver_ = session().addRouteChangeObserver([weak](RouteChangeReason reason) {
        if (auto self = weak.lock())
            self->audioSessionRouteChanged(reason);
    });
}

// Runs as a chain: each session call is made only if the one before succeeded, so the logged error
// is that of the first step that failed. Steps already taken are not undone on failure.
bool AudioController::setUpAudioController(const AudioConfiguration &configuration)
{
    registerForNotifications();
    // In seconds: 5 ms, which is 240 frames at 48000 Hz. It is a preference, so the session may
    // settle on another length.
    auto result = session().setPreferredIOBufferDuration(0.005);
    if (result)
        result = session().setCategory("AVAudioSessionCategoryPlayAndRecord", "AVAudioSessionModeVideoRecording",
                                       category_options::mixWithOthers | category_options::allowBluetooth |
                                           category_options::defaultToSpeaker);
    if (result)
        result = session().setActive(true);
    if (!result) {
        OSLogging::audio().error("Failed to set up shared AVAudioSession: {}", text(result.error()));
        return false;
    }
    if (!configure(configuration)) {
        OSLogging::audio().error("Failed to configure audio settings: {}", describe(configuration));
        return false;
    }
    setAudioConfiguration(configuration);
    registerForNotifications();
    return true;
}

bool AudioController::setSampleRate(std::uint32_t sampleRate, std::uint32_t)
{
    if (!session().setPreferredSampleRate(sampleRate))
        return false;
    std::lock_guard lock(mutex_);
    // A session reporting 0 channels is stored as 1, so the count never drops below mono here.
    numberOfInputChannels_ = std::max(1, session().inputNumberOfChannels());
    return true;
}

// Applies a configuration in a fixed order: rate, store, microphone, notification. When the
// session refuses the rate, it returns before the store, so a configuration held from before stays
// in place.
bool AudioController::configure(const AudioConfiguration &configuration)
{
    std::optional<AudioConfiguration> old;
    {
        std::lock_guard lock(mutex_);
        // With nothing stored yet, the new configuration becomes its own predecessor, so `old`
        // always has a value for the comparisons below.
        if (!configuration_)
            configuration_ = configuration;
        old = configuration_;
    }
    const std::uint32_t rate = configuration.sampleRate == SampleRate::k48 ? 48000 : 44100;
    const std::uint32_t bits = configuration.bitDepth == BitDepth::b24 ? 24 : 16;
    // The stream format is the session's; no audio unit plays anything back.
    if (!setSampleRate(rate, bits))
        return false;
    // Must come before the microphone is chosen, since enableTopPriorityMic reads the stored
    // configuration and takes no argument.
    setAudioConfiguration(configuration);
    bool result = true;
    // Only these three fields affect the choice of microphone. Going from mono to stereo chooses
    // again; going from 44100 to 48000 Hz alone does not.
    if (old->allowBluetooth != configuration.allowBluetooth || old->preferMicLocation != configuration.preferMicLocation ||
        old->stereo != configuration.stereo)
        result = enableTopPriorityMic();
    notifyListenersConfigChangeIfNeeded();
    return result;
}

// Picks a port, then a data source on it, then a polar pattern, and hands each to the session. It
// stops with false at the first refusal, leaving the earlier choices applied. Success also
// triggers the check for a changed route.
bool AudioController::enableTopPriorityMic()
{
    const auto inputs = session().availableInputs();
    if (!inputs) {
        OSLogging::audio().error("No available audio inputs");
        return false;
    }
    OSLogging::audio().notice("Available inputs: {}", describe(*inputs));
    const auto configuration = audioConfiguration();
    auto has = [&](const char *type) {
        return std::any_of(inputs->begin(), inputs->end(), [&](const auto &p) { return p.portType == type; });
    };
    const char *preferred = nullptr;
    // The order of the branches is the priority. With Bluetooth and a headset microphone both
    // present but allowBluetooth off, the Bluetooth branch is passed over and the headset is
    // taken. With no match, `preferred` stays null and the first listed input is used.
    if (has(port_type::usbAudio)) {
        preferred = port_type::usbAudio;
        OSLogging::audio().notice("Using USB audio device");
    } else if (has(port_type::bluetoothHFP) && configuration && configuration->allowBluetooth) {
        preferred = port_type::bluetoothHFP;
        OSLogging::audio().notice("Using bluetooth audio device");
    } else if (has(port_type::headphones)) {
        preferred = port_type::headphones;
        OSLogging::audio().notice("Using headphone audio device");
    } else if (has(port_type::headsetMic)) {
        preferred = port_type::headsetMic;
        OSLogging::audio().notice("Using headset audio device");
    }
    // Has to precede the choice below, which calls front() on the list when no preferred type was
    // found.
    if (inputs->empty()) {
        OSLogging::qcamera().error("No preferred input types were found.");
        return false;
    }
    // The search result is dereferenced unchecked because `preferred` is set only after has()
    // found that type in this same list.
    auto chosen = preferred ? *std::find_if(inputs->begin(), inputs->end(),
                                            [&](const auto &p) { return p.portType == preferred; })
                            : inputs->front();
    auto fail = [](SessionError error) {
        OSLogging::qcamera().error("Unable to set top priority mic: {}", text(error));
        return false;
    };
    if (auto set = session().setPreferredInput(chosen); !set)
        return fail(set.error());
    if (!chosen.dataSources || chosen.dataSources->empty()) {
        OSLogging::audio().error("No audio data source found");
        return false;
    }
    const auto &sources = *chosen.dataSources;
    std::optional<DataSourceDescription> source;
    const bool stereo = configuration && configuration->stereo;
    // Stereo looks for a source able to record it and ignores the preferred location; mono goes by
    // location, with back as the default when no configuration is stored.
    if (stereo) {
        auto it = std::find_if(sources.begin(), sources.end(), hasStereo);
        if (it != sources.end())
            source = *it;
    } else {
        const auto wanted = configuration ? configuration->preferMicLocation : MicrophoneLocation::back;
        auto it = std::find_if(sources.begin(), sources.end(),
                               [&](const auto &s) { return microphoneLocation(s) == wanted; });
        if (it != sources.end())
            source = *it;
    }
    // No source matched, so the first one serves; the list was checked above and is not empty.
    if (!source)
        source = sources.front();
    OSLogging::audio().notice("Using audio data source: {}", source->dataSourceName);
    // Stereo wanted and patterns listed, but none of them stereo: the pattern and channel count
    // stay as they were. A source listing no patterns at all takes the mono branch even when
    // stereo was asked for.
    if (stereo && source->supportedPolarPatterns) {
        if (hasStereo(*source)) {
            if (auto set = session().setPreferredPolarPattern(chosen, *source, PolarPattern::stereo); !set)
                return fail(set.error());
            std::lock_guard lock(mutex_);
            numberOfInputChannels_ = 2;
            OSLogging::audio().notice("Setup stereo audio");
        }
    } else {
        if (auto set = session().setPreferredPolarPattern(chosen, *source, PolarPattern::omnidirectional); !set)
            return fail(set.error());
        {
            std::lock_guard lock(mutex_);
            numberOfInputChannels_ = 1;
        }
        OSLogging::audio().notice("Setup mono audio");
    }
    if (auto set = session().setPreferredDataSource(chosen, *source); !set)
        return fail(set.error());
    // Every successful pass puts the orientation back to landscape left, replacing one given
    // earlier through setInputOrientation.
    if (auto set = session().setPreferredInputOrientation(StereoOrientation::landscapeLeft); !set)
        return fail(set.error());
    notifyListenersConfigChangeIfNeeded();
    return true;
}

void AudioController::setInputOrientation(DeviceOrientation orientation)
{
    const auto raw = std::int32_t(orientation);
    // Raw values 1 to 4 are carried over number for number into StereoOrientation; other device
    // orientations are ignored and the last setting stays.
    if (raw < 1 || raw > 4)
        return;
    if (auto set = session().setPreferredInputOrientation(StereoOrientation(raw)); !set)
        OSLogging::qcamera().error("Failed to set input orientation: {}", text(set.error()));
}

// Describes the built-in microphone only, whatever input is in use. The result is absent without
// inputs, a built-in microphone or its data sources; sources with no known location still count
// towards stereo support.
std::optional<AvailableAudioOptions> AudioController::retrieveAvailableAudioOptions() const
{
    const auto inputs = session().availableInputs();
    if (!inputs)
        return std::nullopt;
    auto mic = std::find_if(inputs->begin(), inputs->end(),
                            [](const auto &p) { return p.portType == port_type::builtInMic; });
    if (mic == inputs->end()) {
        std::printf("The device must have a built-in microphone.\n");
        return std::nullopt;
    }
    if (!mic->dataSources)
        return std::nullopt;
    AvailableAudioOptions options;
    std::vector<MicrophoneLocation> locations;
    for (const auto &source : *mic->dataSources) {
        options.stereoSupport = options.stereoSupport || hasStereo(source);
        if (auto location = microphoneLocation(source); location != MicrophoneLocation::none)
            locations.push_back(location);
    }
    if (!locations.empty())
        options.micLocations = std::move(locations);
    return options;
}

bool AudioController::hasRecordPermission() const { return isMicrophoneAuthorized(); }

void AudioController::authorizeMicrophone(std::function<void(bool)> completion)
{
    if (session().recordPermission() == RecordPermission::undetermined) {
        // The camera queue stands still until the user answers, so work queued there cannot run
        // before the permission is known. The callback holds the same queue and resumes it once,
        // matching this one suspend.
        auto queue = queues::camera();
        queue->suspend();
        queues::setSerialQueueSuspended(true);
        session().requestRecordPermission([queue, completion = std::move(completion)](bool granted) {
            queues::setSerialQueueSuspended(false);
            queue->resume();
            if (completion)
                dispatchMain(true, [completion, granted] { completion(granted); });
        });
        return;
    }
    // The answer is already settled, so no queue is suspended and the completion receives the
    // current permission.
    if (completion)
        dispatchMain(true, [completion, granted = isMicrophoneAuthorized()] { completion(granted); });
}

bool AudioController::isCurrentInputGainable() const { return session().isInputGainSettable(); }
float AudioController::currentGain() const { return session().inputGain(); }

bool AudioController::adjustInputGain(float gain)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(gain >= 0 && gain <= 1) || !session().isInputGainSettable())
        return false;
    return session().setInputGain(gain).has_value();
}

std::optional<PortDescription> AudioController::inputPort() const
{
    const auto route = session().currentRoute();
    if (route.inputs.empty())
        return std::nullopt;
    return route.inputs.front();
}

std::optional<PortDescription> AudioController::outputPort() const
{
    const auto route = session().currentRoute();
    if (route.outputs.empty())
        return std::nullopt;
    return route.outputs.front();
}

std::string AudioController::inputType() const
{
    auto port = inputPort();
    return port ? port->portType : "Unknown";
}

std::string AudioController::outputType() const
{
    auto port = outputPort();
    return port ? port->portType : "Unknown";
}

void AudioController::audioSessionRouteChanged(RouteChangeReason reason)
{
    // Only a newly connected device prompts a new choice of microphone; other reasons, such as a
    // device going away, lead just to the comparison.
    if (reason == RouteChangeReason::newDeviceAvailable)
        enableTopPriorityMic();
    notifyListenersConfigChangeIfNeeded();
}

void AudioController::handleAppDidBecomeActive()
{
    std::lock_guard lock(mutex_);
    applicationIsActive_ = true;
}

void AudioController::handleAppWillResignActive()
{
    std::lock_guard lock(mutex_);
    applicationIsActive_ = false;
}

void AudioController::handleAppDidEnterBackground()
{
    if (auto result = session().setActive(false); !result)
        OSLogging::qcamera().error("Unable to deactivate audio session: {}", text(result.error()));
}

void AudioController::handleAppWillEnterForeground()
{
    {
        // Set before the setup below, because the change check does nothing while the app counts
        // as inactive.
        std::lock_guard lock(mutex_);
        applicationIsActive_ = true;
    }
    // Reactivates the session that handleAppDidEnterBackground deactivated, with the stored
    // configuration, or with this default when none was ever stored.
    setUpAudioController(audioConfiguration().value_or(
        AudioConfiguration{BitDepth::b24, SampleRate::k48, true, true, MicrophoneLocation::back}));
    notifyListenersConfigChangeIfNeeded();
}

void AudioController::notifyListenersConfigChangeIfNeeded()
{
    // The route is read here, on the calling thread, and captured by value; the comparison may run
    // later on the main queue and then judges this snapshot, not the route of that moment.
    const auto input = inputPort();
    const auto output = outputPort();
    const auto channels = session().inputNumberOfChannels();
    std::weak_ptr<AudioController> weak = weak_from_this();
    auto detect = [weak, input, output, channels] {
        auto self = weak.lock();
        if (!self)
            return;
        bool changed = false;
        {
            std::lock_guard lock(self->mutex_);
            // Returns without updating the remembered route, so a change made while inactive is
            // still found by the first check after the app becomes active.
            if (!self->applicationIsActive_)
                return;
            // A report of 0 channels is ignored. With 1 stored, a report of 2 is saved and counts
            // as a change.
            if (channels >= 1 && channels != self->numberOfInputChannels_) {
                self->numberOfInputChannels_ = channels;
                changed = true;
            }
            const auto source = input ? input->preferredDataSource : std::nullopt;
            const auto pattern = source ? source->preferredPolarPattern : std::nullopt;
            // An absent value, old or new, counts as a change here and in the data source and
            // output checks. The first check therefore notifies, and so does each later one while
            // the input has no preferred data source.
            changed = changed || !self->previousInputPort_ ||
                      !input || self->previousInputPort_->portType != input->portType;
            changed = changed || !self->previousInputDataSource_ || !source ||
                      self->previousInputDataSource_->dataSourceID != source->dataSourceID;
            changed = changed || !self->previousInputPolarPattern_ || self->previousInputPolarPattern_ != pattern;
            changed = changed || !self->previousOutputPort_ || !output ||
                      self->previousOutputPort_->portType != output->portType;
            if (changed) {
                self->previousInputPort_ = input;
                self->previousOutputPort_ = output;
                self->previousInputDataSource_ = source;
                self->previousInputPolarPattern_ = pattern;
            }
        }
        // Called after the lock's scope has closed, since notifyConfigurationChanged takes the
        // same mutex.
        if (changed)
            self->notifyConfigurationChanged();
    };
    if (queues::currentQueueTag() == 255)
        detect();
    else
        platform::dispatch::Queue::main()->async(detect);
}

}  // namespace camera
