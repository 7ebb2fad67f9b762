/*
 * Keeps the app's audio choices and merges them with what a replaceable backend reports. A setter
 * first asks the backend to apply a named change and stores the value only once that succeeds, so
 * a refused change leaves the old value readable. Getters return a stored value or rebuild one
 * from the backend's current ports. One mutex guards the choices, the observers and the backend
 * pointer; it is released before calls into the backend or to observers, because both may come
 * back here. Recorded buffers pass through the gain stage on their way to the stream's handler.
 */
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::audio {

const char *text(SessionError error)
{
    switch (error) {
    case SessionError::noAudioInput: return "No audio input";
    case SessionError::unknownPort: return "The audio port or data source is not available";
    case SessionError::notSupported: return "The audio input does not support this";
    case SessionError::valueOutOfRange: return "The value is out of range";
    case SessionError::refused: return "The audio system refused the change";
    }
    // Reached by a value with no case above. The switch has no default, so a compiler that warns
    // about unhandled enumerators can point at a new one.
    return "Unknown audio session error";
}

AudioSession &AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

// Makes a backend on first use: the environment variable must be exactly "pulse" for PulseAudio;
// another value, or none, gives the simulated phone. Takes mutex_ itself, so callers here release
// it first.
std::shared_ptr<Backend> AudioSession::backend() const
{
    // A strong copy is taken under the lock, so the caller's backend stays alive even if
    // setBackend() replaces it meanwhile.
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        backend = backend_;
    }
    if (backend)
        return backend;
    const char *name = std::getenv(kAudioBackendEnvironmentVariable);
    std::shared_ptr<Backend> made;
    if (name && std::strcmp(name, "pulse") == 0)
        made = PulseAudioBackend::make();
    else {
        // The phone's microphone hears its tone live while a stream records.
        auto phone = SimulatedAudioBackend::makePhone();
        phone->setLive(true);
        made = phone;
    }
    // Going through setBackend() installs the route handler and resets the choices, so a backend
    // made on demand starts in the same state as one set by hand.
    const_cast<AudioSession *>(this)->setBackend(made);
    return made;
}

// Forgets what was chosen on the old backend, since port and data source ids mean nothing to
// another one. Observers stay registered. Null is accepted: the next backend() call then makes a
// default one.
void AudioSession::setBackend(std::shared_ptr<Backend> backend)
{
    // The backends' handlers are set outside the session's lock: a backend takes its own
    // lock to set one, and holds it while it takes a stream's, whose sound asks the
    // session for its gain (a lock-order cycle with the backend's thread).
    std::shared_ptr<Backend> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(backend_, backend);
        preferredInputUID_.reset();
        preferredSources_.clear();
        patterns_.clear();
        orientation_ = StereoOrientation::none;
        active_ = false;
        // 0 means no choice was made; sampleRate() then asks the hardware.
        sampleRate_ = 0;
        // 0.5 is the neutral gain: applyInputGain() multiplies by twice this value.
        gain_ = 0.5f;
    }
    // The old backend may live on in other hands; without this it would keep reporting its route
    // changes to this session.
    if (old)
        old->setRouteChangeHandler({});
    if (backend)
        backend->setRouteChangeHandler([this](RouteChangeReason reason) { routeChanged(reason); });
}

// Returns a copy of the port with the session's choices written into it. A port without data
// sources comes back unchanged. The result holds a value in each case, which is why
// availableInputs() dereferences it unchecked.
std::optional<PortDescription> AudioSession::inputWithPreferences(const PortDescription &port) const
{
    PortDescription result = port;
    std::lock_guard lock(mutex_);
    if (result.dataSources) {
        for (auto &source : *result.dataSources) {
            auto it = patterns_.find({port.uid, source.dataSourceID});
            if (it != patterns_.end())
                source.preferredPolarPattern = it->second;
        }
        // With no stored choice the first data source counts as preferred. The -1 stands for an
        // empty list, where the loop below has nothing to compare it with.
        auto preferred = preferredSources_.find(port.uid);
        const std::int64_t id = preferred != preferredSources_.end()
                                    ? preferred->second
                                    : (result.dataSources->empty() ? -1 : result.dataSources->front().dataSourceID);
        // Runs after the patterns were filled in, so the copy in preferredDataSource carries its
        // pattern too; inputNumberOfChannels() reads it there. A stored id the port no longer
        // lists matches nothing.
        for (const auto &source : *result.dataSources)
            if (source.dataSourceID == id)
                result.preferredDataSource = source;
    }
    return result;
}

// Passes on the backend's missing list as it is, so a caller can tell it from a list with no
// ports.
std::optional<std::vector<PortDescription>> AudioSession::availableInputs() const
{
    auto inputs = backend()->inputs();
    if (!inputs)
        return std::nullopt;
    for (auto &input : *inputs)
        input = *inputWithPreferences(input);
    return inputs;
}

// Empty both when nothing was chosen and when the chosen port is not listed now. The uid stays
// stored in the second case, so a port that is plugged in again becomes the preferred one again.
std::optional<PortDescription> AudioSession::preferredInput() const
{
    std::optional<std::string> uid;
    {
        std::lock_guard lock(mutex_);
        uid = preferredInputUID_;
    }
    if (!uid)
        return std::nullopt;
    for (const auto &input : availableInputs().value_or(std::vector<PortDescription>{}))
        if (input.uid == *uid)
            return input;
    return std::nullopt;
}

// Reports at most one input: the preferred one if present, else the first the backend lists. The
// order of the backend's list therefore decides the default.
RouteDescription AudioSession::currentRoute() const
{
    RouteDescription route;
    const auto inputs = availableInputs().value_or(std::vector<PortDescription>{});
    if (auto preferred = preferredInput())
        route.inputs.push_back(*preferred);
    else if (!inputs.empty())
        route.inputs.push_back(inputs.front());
    route.outputs = backend()->outputs();
    return route;
}

// Only the uid is compared and kept, so a description obtained earlier still works as long as its
// port is listed.
std::expected<void, SessionError> AudioSession::setPreferredInput(const PortDescription &input)
{
    const auto inputs = backend()->inputs();
    if (!inputs || inputs->empty())
        return std::unexpected(SessionError::noAudioInput);
    if (std::none_of(inputs->begin(), inputs->end(), [&](const auto &p) { return p.uid == input.uid; }))
        return std::unexpected(SessionError::unknownPort);
    if (auto applied = backend()->apply("preferredInput"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    preferredInputUID_ = input.uid;
    return {};
}

// A missing port, a port without data sources and an unlisted source all give unknownPort.
std::expected<void, SessionError> AudioSession::setPreferredDataSource(const PortDescription &input,
                                                                       const DataSourceDescription &source)
{
    const auto inputs = backend()->inputs().value_or(std::vector<PortDescription>{});
    auto port = std::find_if(inputs.begin(), inputs.end(), [&](const auto &p) { return p.uid == input.uid; });
    if (port == inputs.end() || !port->dataSources ||
        std::none_of(port->dataSources->begin(), port->dataSources->end(),
                     [&](const auto &s) { return s.dataSourceID == source.dataSourceID; }))
        return std::unexpected(SessionError::unknownPort);
    if (auto applied = backend()->apply("dataSource"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    // Stored per port, so switching to another input and back keeps each port's own source.
    preferredSources_[input.uid] = source.dataSourceID;
    return {};
}

std::expected<void, SessionError> AudioSession::setPreferredPolarPattern(const PortDescription &input,
                                                                         const DataSourceDescription &source,
                                                                         PolarPattern pattern)
{
    const auto inputs = backend()->inputs().value_or(std::vector<PortDescription>{});
    auto port = std::find_if(inputs.begin(), inputs.end(), [&](const auto &p) { return p.uid == input.uid; });
    if (port == inputs.end() || !port->dataSources)
        return std::unexpected(SessionError::unknownPort);
    auto found = std::find_if(port->dataSources->begin(), port->dataSources->end(),
                              [&](const auto &s) { return s.dataSourceID == source.dataSourceID; });
    if (found == port->dataSources->end())
        return std::unexpected(SessionError::unknownPort);
    const auto &supported = found->supportedPolarPatterns;
    // Omnidirectional passes even for a source that lists no patterns. On the simulated phone,
    // stereo is accepted for source 2, which lists it, and gives notSupported for source 1.
    if (pattern != PolarPattern::omnidirectional &&
        (!supported || std::find(supported->begin(), supported->end(), pattern) == supported->end()))
        return std::unexpected(SessionError::notSupported);
    if (auto applied = backend()->apply("polarPattern"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    // This does not select the source: a pattern set on source 2 has no effect on the channel
    // count while source 1 is the preferred one.
    patterns_[{input.uid, source.dataSourceID}] = pattern;
    return {};
}

std::expected<void, SessionError> AudioSession::setPreferredInputOrientation(StereoOrientation orientation)
{
    if (auto applied = backend()->apply("orientation"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
    return {};
}

StereoOrientation AudioSession::preferredInputOrientation() const
{
    std::lock_guard lock(mutex_);
    return orientation_;
}

std::expected<void, SessionError> AudioSession::setPreferredIOBufferDuration(double seconds)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too. 0 is refused, 1 accepted.
    if (!(seconds > 0 && seconds <= 1))
        return std::unexpected(SessionError::valueOutOfRange);
    if (auto applied = backend()->apply("bufferDuration"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    bufferDuration_ = seconds;
    return {};
}

std::expected<void, SessionError> AudioSession::setCategory(const std::string &category, const std::string &mode,
                                                            std::uint32_t options)
{
    if (auto applied = backend()->apply("category"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    category_ = category;
    mode_ = mode;
    options_ = options;
    return {};
}

std::expected<void, SessionError> AudioSession::setActive(bool active)
{
    // The two directions carry different names, so a backend can refuse one and still accept the
    // other.
    if (auto applied = backend()->apply(active ? "active" : "inactive"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    active_ = active;
    return {};
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}
std::string AudioSession::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}
std::string AudioSession::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}
std::uint32_t AudioSession::categoryOptions() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

std::expected<void, SessionError> AudioSession::setPreferredSampleRate(double rate)
{
    // Both limits are themselves allowed.
    if (!(rate >= 8000 && rate <= 192000))
        return std::unexpected(SessionError::valueOutOfRange);
    if (auto applied = backend()->apply("sampleRate"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    sampleRate_ = rate;
    return {};
}

// The chosen rate wins over the hardware's. The inner block ends the lock before backend() takes
// it again.
double AudioSession::sampleRate() const
{
    {
        std::lock_guard lock(mutex_);
        if (sampleRate_ > 0)
            return sampleRate_;
    }
    return backend()->hardwareSampleRate();
}

// 0 without an input. A port with data sources counts as 2 channels when its preferred source is
// set to stereo and as 1 otherwise, whatever its channels field says. Other ports use that field,
// raised to at least 1: a two-channel USB input gives 2, one that reports 0 gives 1.
std::int32_t AudioSession::inputNumberOfChannels() const
{
    const auto route = currentRoute();
    if (route.inputs.empty())
        return 0;
    const auto &input = route.inputs.front();
    if (input.preferredDataSource && input.preferredDataSource->preferredPolarPattern == PolarPattern::stereo)
        return 2;
    return input.dataSources && !input.dataSources->empty() ? 1 : std::max(1, input.channels);
}

// Any input will do, because the session scales the samples itself and needs nothing from the
// device.
bool AudioSession::isInputGainSettable() const
{
    return !currentRoute().inputs.empty();
}

float AudioSession::inputGain() const
{
    std::lock_guard lock(mutex_);
    return gain_;
}

std::expected<void, SessionError> AudioSession::setInputGain(float gain)
{
    if (!(gain >= 0 && gain <= 1))
        return std::unexpected(SessionError::valueOutOfRange);
    // The range is checked first, so a bad value gives valueOutOfRange even when no input is
    // connected.
    if (!isInputGainSettable())
        return std::unexpected(SessionError::noAudioInput);
    if (auto applied = backend()->apply("gain"); !applied)
        return applied;
    std::lock_guard lock(mutex_);
    gain_ = gain;
    return {};
}

RecordPermission AudioSession::recordPermission() const
{
    return backend()->recordPermission();
}

// The simulated and PulseAudio backends call the answer on the caller's thread before this
// returns, so it must not wait for a lock the caller holds.
void AudioSession::requestRecordPermission(std::function<void(bool)> answer)
{
    backend()->requestRecordPermission(std::move(answer));
}

// Asks for no permission itself: an undetermined one is refused just like a denied one, so
// requestRecordPermission() has to come first.
std::expected<std::unique_ptr<InputStream>, SessionError> AudioSession::openInputStream(
    InputStreamFormat format, std::function<void(std::shared_ptr<media::SampleBuffer>)> handler)
{
    // Held for the whole call, so the permission check and the open go to the same backend.
    auto source = backend();
    if (source->recordPermission() != RecordPermission::granted)
        return std::unexpected(SessionError::refused);
    std::optional<std::string> uid;
    {
        std::lock_guard lock(mutex_);
        uid = preferredInputUID_;
    }
    // A preferred input that is gone leaves the choice to the backend.
    if (uid && !preferredInput())
        uid.reset();
    // The input gain is the session's own stage: the sources here (a sound server's,
    // the simulated microphone) have no gain the app may set without changing it for
    // every other program. 0.5 records the source as it is, 1 twice as loud
    // (saturating), 0 silence; a change reaches the streams already open.
    auto gained = [this, handler = std::move(handler)](std::shared_ptr<media::SampleBuffer> buffer) {
        // The gain is read for each buffer, which takes mutex_ on the thread that delivers the
        // sound. A null buffer skips the gain and is still handed on.
        if (buffer)
            buffer = applyInputGain(std::move(buffer), inputGain());
        if (handler)
            handler(std::move(buffer));
    };
    // The wrapped handler keeps a plain pointer to the session, which must therefore outlive the
    // stream.
    return source->openInputStream(InputStreamRequest{uid, format, std::move(gained)});
}

// Needs a non-null buffer. Returns the same object when there is nothing to change, else a new one
// with the same format and time. Gain 0.75 gives factor 1.5: a sample of 1000 becomes 1500, and
// 30000 would become 45000 and stops at 32767.
std::shared_ptr<media::SampleBuffer> applyInputGain(std::shared_ptr<media::SampleBuffer> buffer, float gain)
{
    const auto &format = buffer->audioFormat();
    // Samples that are not 16 bits wide pass unscaled, whatever the gain.
    if (gain == 0.5f || format.bitsPerChannel != 16)
        return buffer;
    const float factor = 2 * gain;
    std::vector<std::uint8_t> data = buffer->audioData();
    // The i + 1 test leaves an odd last byte alone instead of reading past the end.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        std::int16_t sample;
        // Copied out because a byte vector holds no int16_t objects to point at.
        std::memcpy(&sample, &data[i], 2);
        // The clamp must come before the cast: converting a float that does not fit in int16_t is
        // undefined.
        const float scaled = std::clamp(std::nearbyint(float(sample) * factor), -32768.0f, 32767.0f);
        sample = std::int16_t(scaled);
        std::memcpy(&data[i], &sample, 2);
    }
    auto gained = media::SampleBuffer::makeAudio(format, std::move(data), buffer->presentationTime());
    // If no new buffer can be made, the sound goes on at its original level rather than being
    // lost.
    return gained ? gained : buffer;
}

std::expected<std::unique_ptr<OutputStream>, SessionError> AudioSession::openOutputStream(OutputStreamFormat format,
                                                                                          RenderFunction render)
{
    if (!format.isValid() || !render)
        return std::unexpected(SessionError::valueOutOfRange);
    // The empty uid names no port, which leaves the choice of output to the backend.
    return backend()->openOutputStream(OutputStreamRequest{std::nullopt, format, std::move(render)});
}

std::uint64_t AudioSession::addRouteChangeObserver(RouteObserver observer)
{
    backend();  // the backend reports to the session from now on
    std::lock_guard lock(mutex_);
    // Both kinds of observer draw ids from this counter, so an id is unique across them, but it
    // must go back to the remove method of its own kind.
    const auto id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

std::expected<float, SessionError> AudioSession::outputVolume() const { return backend()->outputVolume(); }

// Observers hear of a volume only after the backend took it, on the caller's thread. Changes made
// by other programs do not pass through here.
std::expected<void, SessionError> AudioSession::setOutputVolume(float volume)
{
    if (!std::isfinite(volume) || volume < 0 || volume > 1)
        return std::unexpected(SessionError::valueOutOfRange);
    if (auto set = backend()->setOutputVolume(volume); !set)
        return set;
    // Calling copies without the lock lets an observer add or remove observers. One that is
    // removed after the copy was made can still get this call.
    std::vector<OutputVolumeObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[id, observer] : volumeObservers_)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        observer(volume);
    return {};
}

// Needs no backend() call, unlike the route observers, because setOutputVolume() does the
// notifying.
std::uint64_t AudioSession::addOutputVolumeObserver(OutputVolumeObserver observer)
{
    std::lock_guard lock(mutex_);
    const auto id = nextObserver_++;
    volumeObservers_[id] = std::move(observer);
    return id;
}

// An id that is not registered is ignored.
void AudioSession::removeOutputVolumeObserver(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    volumeObservers_.erase(id);
}

void AudioSession::removeRouteChangeObserver(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

// Runs on the backend's reporting thread, which for PulseAudio is its watcher's worker and not the
// thread that added the observer.
void AudioSession::routeChanged(RouteChangeReason reason)
{
    std::vector<RouteObserver> observers;
    {
        std::lock_guard lock(mutex_);
        // A preferred input that is gone no longer counts.
        for (const auto &[id, observer] : observers_)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        observer(reason);
}

}  // namespace platform::audio
