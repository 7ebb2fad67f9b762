/*
 * Supplies ports, permission, volume and streams in two ways: a simulated device held in memory,
 * and a PulseAudio client. The simulated one records a computed tone through record(), called
 * directly or by a live thread, and mixes what output streams render in play(). The PulseAudio one
 * caches the server's device lists in refresh(); a watcher thread repeats that on source events
 * and reports what came or went. In both, mutex_ guards the lists and is released before handlers
 * run. Each simulated stream has its own mutex as well, which makes stop() wait for a running
 * callback.
 */
#include <Platform/Audio/Backends.h>

#include "PulseInputStream.h"
#include "PulseLoop.h"
#include "PulseOutputStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace platform::audio {

// ---------------------------------------------------------------------------
// Simulated

std::shared_ptr<SimulatedAudioBackend> SimulatedAudioBackend::makePhone()
{
    // Only the front source gets the stereo pattern, so the session's notSupported answer can be
    // had from the other two. Bottom comes first and so is the session's default source.
    const std::vector<PolarPattern> mono = {PolarPattern::omnidirectional, PolarPattern::cardioid,
                                            PolarPattern::subcardioid};
    auto stereo = mono;
    stereo.push_back(PolarPattern::stereo);
    PortDescription mic{port_type::builtInMic, "iPhone Microphone", "Built-In Microphone",
                        std::vector<DataSourceDescription>{
                            {1, "Bottom", Orientation::bottom, mono, PolarPattern::omnidirectional},
                            {2, "Front", Orientation::front, stereo, PolarPattern::omnidirectional},
                            {3, "Back", Orientation::back, mono, PolarPattern::omnidirectional},
                        },
                        std::nullopt, 1};
    return make(std::vector<PortDescription>{mic});
}

// No value and an empty list both make openInputStream() fail with noAudioInput, but inputs()
// keeps them apart.
std::shared_ptr<SimulatedAudioBackend> SimulatedAudioBackend::make(std::optional<std::vector<PortDescription>> inputs)
{
    auto backend = std::make_shared<SimulatedAudioBackend>();
    backend->inputs_ = std::move(inputs);
    return backend;
}

std::optional<std::vector<PortDescription>> SimulatedAudioBackend::inputs()
{
    std::lock_guard lock(mutex_);
    return inputs_;
}

// Reports one port, worked out from the inputs: connecting a headset microphone is what moves the
// sound to the headphones, and disconnecting it moves the sound back.
std::vector<PortDescription> SimulatedAudioBackend::outputs()
{
    std::lock_guard lock(mutex_);
    // Headphones take the sound when plugged in; otherwise the speaker.
    if (inputs_)
        for (const auto &input : *inputs_)
            if (input.portType == port_type::headsetMic || input.portType == port_type::headphones)
                return {PortDescription{port_type::headphones, "Headphones", "Wired Headphones", {}, {}, 2}};
    return {PortDescription{port_type::builtInSpeaker, "Speaker", "Speaker", {}, {}, 2}};
}

// Has no effect beyond noting the name, in order of arrival. A refused name is not noted, so
// applied() lists just the accepted changes.
std::expected<void, SessionError> SimulatedAudioBackend::apply(const std::string &what)
{
    std::lock_guard lock(mutex_);
    if (refused_.count(what))
        return std::unexpected(SessionError::refused);
    applied_.push_back(what);
    return {};
}

RecordPermission SimulatedAudioBackend::recordPermission()
{
    std::lock_guard lock(mutex_);
    return permission_;
}

// Asking settles an undetermined permission as granted; a denied one stays denied and is answered
// with false.
void SimulatedAudioBackend::requestRecordPermission(std::function<void(bool)> answer)
{
    bool granted;
    {
        std::lock_guard lock(mutex_);
        if (permission_ == RecordPermission::undetermined)
            permission_ = RecordPermission::granted;
        granted = permission_ == RecordPermission::granted;
    }
    // Called after the lock is released, so the answer may open a stream right away.
    if (answer)
        answer(granted);
}

void SimulatedAudioBackend::setRouteChangeHandler(std::function<void(RouteChangeReason)> handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void SimulatedAudioBackend::connect(PortDescription input)
{
    // The handler is copied and called without mutex_, since it leads to observers that may ask
    // for inputs() or outputs() again.
    std::function<void(RouteChangeReason)> handler;
    {
        std::lock_guard lock(mutex_);
        // A backend that had no list at all gets one with its first port.
        if (!inputs_)
            inputs_.emplace();
        inputs_->push_back(std::move(input));
        handler = handler_;
    }
    if (handler)
        handler(RouteChangeReason::newDeviceAvailable);
}

// The handler is told even if no port had this uid. Streams already open on the port keep
// recording.
void SimulatedAudioBackend::disconnect(const std::string &uid)
{
    std::function<void(RouteChangeReason)> handler;
    {
        std::lock_guard lock(mutex_);
        if (inputs_)
            std::erase_if(*inputs_, [&](const PortDescription &p) { return p.uid == uid; });
        handler = handler_;
    }
    if (handler)
        handler(RouteChangeReason::oldDeviceUnavailable);
}

// Swaps the list silently; use connect() or disconnect() when the route handler should hear of it.
void SimulatedAudioBackend::setInputs(std::optional<std::vector<PortDescription>> inputs)
{
    std::lock_guard lock(mutex_);
    inputs_ = std::move(inputs);
}

// Takes the names given to apply(), such as "gain", and also "stream", "output" and
// "outputVolume", which the methods for these look up themselves.
void SimulatedAudioBackend::refuse(const std::string &what, bool refuse)
{
    std::lock_guard lock(mutex_);
    if (refuse)
        refused_.insert(what);
    else
        refused_.erase(what);
}

void SimulatedAudioBackend::setRecordPermission(RecordPermission permission)
{
    std::lock_guard lock(mutex_);
    permission_ = permission;
}

std::vector<std::string> SimulatedAudioBackend::applied() const
{
    std::lock_guard lock(mutex_);
    return applied_;
}

// A stream of the simulated microphone: the backend holds it weakly; the stream's
// mutex is held while it records, so that stop() waits for a running handler.
struct SimulatedAudioBackend::Stream {
    explicit Stream(InputStreamRequest r) : request(std::move(r)), cutter(request.format) {}
    std::mutex mutex;
    InputStreamRequest request;
    InputBufferCutter cutter;  // guarded
    std::int64_t phase = 0;    // guarded: frames of tone recorded so far
    bool stopped = false;      // guarded
};

namespace {
// The handle owns the stream: the backend has only a weak pointer, so destroying the handle lets
// the entry expire and be dropped later.
class SimulatedInputStream final : public InputStream {
public:
    explicit SimulatedInputStream(std::shared_ptr<void> stream, std::function<void()> stopper)
        : stream_(std::move(stream)), stopper_(std::move(stopper))
    {
    }
    ~SimulatedInputStream() override { stop(); }
    void stop() override
    {
        // The stopper is emptied before it runs, so the destructor does nothing more after an
        // explicit stop().
        if (stopper_)
            std::exchange(stopper_, {})();
    }

private:
    std::shared_ptr<void> stream_;
    std::function<void()> stopper_;
};
}  // namespace

std::expected<std::unique_ptr<InputStream>, SessionError> SimulatedAudioBackend::openInputStream(
    InputStreamRequest request)
{
    if (!request.format.isValid())
        return std::unexpected(SessionError::valueOutOfRange);
    // The request is moved into the stream here, so the checks below must read the uid from there.
    auto stream = std::make_shared<Stream>(std::move(request));
    {
        std::lock_guard lock(mutex_);
        if (refused_.count("stream"))
            return std::unexpected(SessionError::refused);
        if (!inputs_ || inputs_->empty())
            return std::unexpected(SessionError::noAudioInput);
        const auto &uid = stream->request.uid;
        if (uid && std::none_of(inputs_->begin(), inputs_->end(), [&](const auto &p) { return p.uid == *uid; }))
            return std::unexpected(SessionError::unknownPort);
        // Entries of destroyed handles are dropped at each open, which keeps the list from
        // growing.
        std::erase_if(streams_, [](const auto &weak) { return weak.expired(); });
        streams_.push_back(stream);
        if (live_ && !liveRunning_) {
            // runLive() clears liveRunning_ with mutex_ held and then only returns, so the old
            // thread no longer needs the lock and joining it here cannot deadlock. The join is
            // required: assigning to a std::thread that is still joinable ends the program.
            if (liveThread_.joinable())
                liveThread_.join();  // one that found no stream a moment ago
            liveRunning_ = true;
            liveThread_ = std::thread([this] { runLive(); });
        }
    }
    // Taking the stream's mutex is what waits for a running handler. The handler must not stop its
    // own stream, because its thread already holds that mutex.
    return std::make_unique<SimulatedInputStream>(stream, [stream] {
        std::lock_guard lock(stream->mutex);
        stream->stopped = true;
    });
}

// Gives each open stream the given length of a 1000 Hz tone, in its own format. 0.01 s at 48000 Hz
// makes 480 frames, or 960 samples in stereo. The end time goes to the cutter unchanged.
void SimulatedAudioBackend::record(double seconds, std::int64_t endNanoseconds)
{
    // Strong copies keep the streams alive through the loop below, while mutex_ is free again for
    // other callers.
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(mutex_);
        for (const auto &weak : streams_)
            if (auto stream = weak.lock())
                streams.push_back(std::move(stream));
    }
    for (const auto &stream : streams) {
        std::lock_guard lock(stream->mutex);
        // Checked under the stream's mutex, so once stop() has returned no handler call can begin.
        if (stream->stopped)
            continue;
        const auto &format = stream->request.format;
        const auto frames = std::size_t(std::llround(seconds * format.sampleRate));
        std::vector<std::int16_t> samples(frames * format.channels);
        for (std::size_t i = 0; i < frames; ++i) {
            // Counting from phase carries the tone on from the last block; starting at 0 would
            // make a jump wherever a block does not end on a full period.
            const double t = double(stream->phase + std::int64_t(i)) / format.sampleRate;
            // The peak of 8192 is a quarter of the 16-bit range, so even the session's highest
            // gain, twice as loud, does not clip it. At 48000 Hz the first peak is at frame 12.
            const auto sample = std::int16_t(std::lround(8192.0 * std::sin(2 * std::numbers::pi * 1000.0 * t)));
            for (std::size_t c = 0; c < format.channels; ++c)
                samples[i * format.channels + c] = sample;
        }
        stream->phase += std::int64_t(frames);
        stream->cutter.append(samples.data(), samples.size() * sizeof(std::int16_t), endNanoseconds,
                              stream->request.handler);
    }
}

// A stream to the simulated speaker: held weakly by the backend; its mutex is
// held while it renders, so that stop() waits for a running render.
struct SimulatedAudioBackend::Output {
    explicit Output(OutputStreamRequest r) : request(std::move(r)) {}
    std::mutex mutex;
    OutputStreamRequest request;
    bool stopped = false;  // guarded
    float gain = 1;        // guarded: scales what the stream renders (volume³)
};

namespace {
class SimulatedOutputStream final : public OutputStream {
public:
    SimulatedOutputStream(std::function<void()> stopper, std::function<void(float)> volume)
        : stopper_(std::move(stopper)), volume_(std::move(volume))
    {
    }
    ~SimulatedOutputStream() override { stop(); }
    void stop() override
    {
        // An empty stopper_ also marks the stream as stopped for setVolume() below.
        if (stopper_)
            std::exchange(stopper_, {})();
    }
    bool setVolume(float volume) override
    {
        // A stopped stream refuses a volume, as do NaN and values outside 0 to 1; the previous
        // gain then stays.
        if (!std::isfinite(volume) || volume < 0 || volume > 1 || !stopper_)
            return false;
        volume_(volume);
        return true;
    }

private:
    std::function<void()> stopper_;
    std::function<void(float)> volume_;
};
}  // namespace

std::expected<std::unique_ptr<OutputStream>, SessionError> SimulatedAudioBackend::openOutputStream(
    OutputStreamRequest request)
{
    if (!request.format.isValid() || !request.render)
        return std::unexpected(SessionError::valueOutOfRange);
    // outputs() takes mutex_ itself, so it is read before the lock below.
    const auto ports = outputs();
    if (request.uid && std::none_of(ports.begin(), ports.end(), [&](const auto &p) { return p.uid == *request.uid; }))
        return std::unexpected(SessionError::unknownPort);
    auto output = std::make_shared<Output>(std::move(request));
    {
        std::lock_guard lock(mutex_);
        if (refused_.count("output"))
            return std::unexpected(SessionError::refused);
        std::erase_if(outputStreams_, [](const auto &weak) { return weak.expired(); });
        outputStreams_.push_back(output);
    }
    return std::make_unique<SimulatedOutputStream>(
        [output] {
            std::lock_guard lock(output->mutex);
            output->stopped = true;
        },
        [output](float volume) {
            std::lock_guard lock(output->mutex);
            // The cube turns volume 0.5 into a factor of 0.125, while 0 and 1 stay as they are.
            output->gain = volume * volume * volume;
        });
}

// Renders the open outputs once each and adds them up. The result is as long as the widest stream
// needs: 480 frames with a mono and a stereo stream give 960 values. It is empty when no stream is
// open, and sums are not limited to 1.
std::vector<float> SimulatedAudioBackend::play(std::size_t frames)
{
    std::vector<std::shared_ptr<Output>> outputs;
    {
        std::lock_guard lock(mutex_);
        for (const auto &weak : outputStreams_)
            if (auto output = weak.lock())
                outputs.push_back(std::move(output));
    }
    std::vector<float> mixed;
    std::vector<float> rendered;
    for (const auto &output : outputs) {
        std::lock_guard lock(output->mutex);
        if (output->stopped)
            continue;
        // Zeroed for each stream, so a render that writes less than asked adds silence and not the
        // previous stream's sound.
        rendered.assign(frames * output->request.format.channels, 0.0f);
        output->request.render(rendered.data(), frames, 0);
        if (mixed.size() < rendered.size())
            mixed.resize(rendered.size(), 0.0f);
        for (std::size_t i = 0; i < rendered.size(); ++i)
            mixed[i] += rendered[i] * output->gain;
    }
    return mixed;
}

// Counts streams whose handle exists and was not stopped. Taking each stream's mutex means this
// waits for a render in progress.
std::size_t SimulatedAudioBackend::outputStreamCount() const
{
    std::vector<std::shared_ptr<Output>> outputs;
    {
        std::lock_guard lock(mutex_);
        for (const auto &weak : outputStreams_)
            if (auto output = weak.lock())
                outputs.push_back(std::move(output));
    }
    return std::size_t(std::count_if(outputs.begin(), outputs.end(), [](const auto &output) {
        std::lock_guard lock(output->mutex);
        return !output->stopped;
    }));
}

std::expected<float, SessionError> SimulatedAudioBackend::outputVolume()
{
    std::lock_guard lock(mutex_);
    return outputVolume_;
}

std::expected<void, SessionError> SimulatedAudioBackend::setOutputVolume(float volume)
{
    std::lock_guard lock(mutex_);
    if (refused_.count("outputVolume"))
        return std::unexpected(SessionError::refused);
    outputVolume_ = volume;
    // Notes each accepted volume in order, repeats included; a refused one leaves both the list
    // and the volume alone.
    outputVolumesSet_.push_back(volume);
    return {};
}

std::vector<float> SimulatedAudioBackend::outputVolumesSet() const
{
    std::lock_guard lock(mutex_);
    return outputVolumesSet_;
}

// Starts no thread: openInputStream() does that when live is on. Switching off wakes the thread at
// once instead of at its next block.
void SimulatedAudioBackend::setLive(bool live)
{
    std::lock_guard lock(mutex_);
    live_ = live;
    liveWake_.notify_all();
}

// The thread is moved out and joined without mutex_, because runLive() has to take that lock to
// see that live_ is off.
SimulatedAudioBackend::~SimulatedAudioBackend()
{
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        live_ = false;
        liveWake_.notify_all();
        thread = std::move(liveThread_);
    }
    if (thread.joinable())
        thread.join();
}

// The live microphone: every 10 ms the sound since the last block, until no
// stream is open (or live is switched off).
void SimulatedAudioBackend::runLive()
{
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Lets go of mutex_ while waiting. The wait ends early only when live_ goes off; other
        // wake-ups go back to waiting for the same deadline.
        liveWake_.wait_until(lock, last + std::chrono::milliseconds(10), [&] { return !live_; });
        std::erase_if(streams_, [](const auto &weak) {
            auto stream = weak.lock();
            if (!stream)
                return true;
            // Declared after the strong pointer, so the mutex is unlocked before the stream that
            // contains it can be destroyed.
            std::lock_guard streamLock(stream->mutex);
            return stream->stopped;
        });
        if (!live_ || streams_.empty()) {
            // Set under the same lock as the check for streams. A stream being opened is thus
            // either seen by this check or finds liveRunning_ false and starts a new thread; none
            // is left without one.
            liveRunning_ = false;
            return;
        }
        const auto now = Clock::now();
        // Uses the time that really passed, so a late wake-up loses no sound: after 13 ms a 48000
        // Hz stream gets 624 frames, not 480.
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        // record() takes mutex_ itself and runs the handlers, so the lock has to be released
        // around it.
        lock.unlock();
        record(seconds, std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
        lock.lock();
    }
}

// ---------------------------------------------------------------------------
// PulseAudio

namespace {

// Collects one device list. The callbacks add a port per entry and set done at the end, which is
// what the waiting loop looks at.
struct PulseQuery {
    bool done = false;
    std::vector<PortDescription> ports;
};

std::string busType(pa_proplist *properties)
{
    const char *bus = pa_proplist_gets(properties, PA_PROP_DEVICE_BUS);
    // A device without this property gives an empty bus, which matches neither kind tested by the
    // callers.
    return bus ? bus : "";
}

// An output's kind: Bluetooth by its bus; else by its active port (headphones,
// a headset's, line out, a speaker), else by the device's form factor
// ("headphone", "headset"); USB; otherwise the speaker.
std::string sinkPortType(const pa_sink_info *info)
{
    const std::string bus = busType(info->proplist);
    if (bus == "bluetooth")
        return port_type::bluetoothA2DP;
    if (info->active_port) {
        switch (info->active_port->type) {
        case PA_DEVICE_PORT_TYPE_HEADPHONES:
        case PA_DEVICE_PORT_TYPE_HEADSET: return port_type::headphones;
        case PA_DEVICE_PORT_TYPE_LINE: return port_type::lineOut;
        case PA_DEVICE_PORT_TYPE_BLUETOOTH:
        case PA_DEVICE_PORT_TYPE_HANDSFREE: return port_type::bluetoothA2DP;
        case PA_DEVICE_PORT_TYPE_SPEAKER: return port_type::builtInSpeaker;
        // Port types without a case fall through to the form factor. A USB headset with such a
        // port still counts as headphones, since form factor is looked at before the USB bus.
        default: break;
        }
    }
    const char *form = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    const std::string formFactor = form ? form : "";
    if (formFactor == "headphone" || formFactor == "headset")
        return port_type::headphones;
    return bus == "usb" ? port_type::usbAudio : port_type::builtInSpeaker;
}

}  // namespace

// The lists are read once before the backend is handed out, so the caller may wait here for about
// the timeout.
std::shared_ptr<PulseAudioBackend> PulseAudioBackend::make(std::chrono::milliseconds timeout)
{
    auto backend = std::make_shared<PulseAudioBackend>();
    backend->timeout_ = timeout;
    backend->refresh();
    return backend;
}

// Reads the server's sources and sinks; a server that does not answer leaves no
// inputs. The lists change in one step, so readers never see them half read.
void PulseAudioBackend::refresh()
{
    bool answered = false;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop) {
        std::lock_guard lock(mutex_);
        available_ = false;
        inputs_.reset();
        outputs_.clear();
        return;
    }
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Vantor Capture");
    // One deadline covers connecting and the three queries together, so a slow server cannot use
    // up the timeout several times over.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    // Turns the loop on this thread until done() holds. False means the deadline passed or the
    // loop failed.
    auto iterateUntil = [&](const std::function<bool()> &done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Waits at most 20 ms per turn, so the deadline holds.
            if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    };
    bool connected = false;
    // The no-autospawn flag keeps a mere look at the devices from starting a sound server.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        connected = iterateUntil([&] {
            const auto state = pa_context_get_state(context);
            // A failed or closed connection ends the wait as well, so the state has to be checked
            // once more afterwards.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) && pa_context_get_state(context) == PA_CONTEXT_READY;
    }
    if (connected) {
        PulseQuery sources, sinks;
        pa_operation *op = pa_context_get_source_info_list(
            context,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *query = static_cast<PulseQuery *>(data);
                // The call that closes the list carries no entry, so eol must be tested before
                // info is read.
                if (eol) {
                    query->done = true;
                    return;
                }
                if (info->monitor_of_sink != PA_INVALID_INDEX)
                    return;  // the sound of an output, not a microphone
                const std::string bus = busType(info->proplist);
                PortDescription port;
                port.portType = bus == "usb" ? port_type::usbAudio
                                : bus == "bluetooth" ? port_type::bluetoothHFP
                                                     : port_type::builtInMic;
                // The description is optional; the name stands in for it and also serves as the
                // uid by which the session finds the port again.
                port.portName = info->description ? info->description : info->name;
                port.uid = info->name;
                port.channels = info->channel_map.channels;
                query->ports.push_back(std::move(port));
            },
            &sources);
        if (op) {
            // The result is not needed here: done tells below whether the list was completed.
            iterateUntil([&] { return sources.done; });
            pa_operation_unref(op);
        }
        op = pa_context_get_sink_info_list(
            context,
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *query = static_cast<PulseQuery *>(data);
                if (eol) {
                    query->done = true;
                    return;
                }
                PortDescription port;
                port.portType = sinkPortType(info);
                port.portName = info->description ? info->description : info->name;
                port.uid = info->name;
                port.channels = info->channel_map.channels;
                query->ports.push_back(std::move(port));
            },
            &sinks);
        if (op) {
            iterateUntil([&] { return sinks.done; });
            pa_operation_unref(op);
        }
        // The server's default sink first: it is where the sound goes.
        std::string defaultSink;
        bool serverRead = false;
        struct ServerQuery {
            std::string *sink;
            bool *done;
        } serverQuery{&defaultSink, &serverRead};
        op = pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *query = static_cast<ServerQuery *>(data);
                if (info && info->default_sink_name)
                    *query->sink = info->default_sink_name;
                *query->done = true;
            },
            &serverQuery);
        if (op) {
            iterateUntil([&] { return serverRead; });
            pa_operation_unref(op);
        }
        // Moves the default sink to the front and keeps the others in the server's order. If the
        // server named none, nothing matches and the order stays.
        std::stable_partition(sinks.ports.begin(), sinks.ports.end(),
                              [&](const PortDescription &port) { return port.uid == defaultSink; });
        // The source list alone decides whether the server counts as available.
        if (sources.done) {
            answered = true;
            std::lock_guard lock(mutex_);
            available_ = true;
            inputs_ = std::move(sources.ports);
            outputs_ = std::move(sinks.ports);
        }
    }
    if (!answered) {
        std::lock_guard lock(mutex_);
        available_ = false;
        inputs_.reset();
        outputs_.clear();
    }
    if (context) {
        // The context works through the loop's API, so it must be gone before the loop is freed.
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
}

std::optional<std::vector<PortDescription>> PulseAudioBackend::inputs()
{
    std::lock_guard lock(mutex_);
    return inputs_;
}
std::vector<PortDescription> PulseAudioBackend::outputs()
{
    std::lock_guard lock(mutex_);
    return outputs_;
}
bool PulseAudioBackend::serverAvailable() const
{
    std::lock_guard lock(mutex_);
    return available_;
}
// Follows the last refresh() and asks nobody: a server that answered means granted. Undetermined
// does not occur here.
RecordPermission PulseAudioBackend::recordPermission()
{
    return serverAvailable() ? RecordPermission::granted : RecordPermission::denied;
}
void PulseAudioBackend::requestRecordPermission(std::function<void(bool)> answer)
{
    if (answer)
        answer(serverAvailable());
}

// The server's source events, on a main loop of their own: each new or removed
// source wakes a thread that reads the lists again and tells the handler.
struct PulseAudioBackend::Watcher {
    // Two threads share this: the loop's thread only sets flags, and the worker does the slow
    // reading, which would otherwise hold up the server's events.
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    bool changed = false;     // guarded
    bool stopping = false;    // guarded
    bool subscribed = false;  // guarded: the server sends source events
    std::thread worker;

    // The order matters. Stopping the loop ends the callbacks that use this object, the join lets
    // the worker finish a reading or handler call in progress, and only then are the context and,
    // last, its loop released. Also copes with a watcher that was only half set up.
    ~Watcher()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (worker.joinable())
            worker.join();
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }
    // Several events before the worker wakes merge into one flag. Nothing is lost, because
    // sourcesChanged() compares whole lists.
    void signal()
    {
        {
            std::lock_guard lock(mutex);
            changed = true;
        }
        wake.notify_all();
    }
};

// Replaces the watcher; an empty handler just removes it. Must not be called from the handler
// itself, whose thread the old watcher's destructor joins.
void PulseAudioBackend::setRouteChangeHandler(std::function<void(RouteChangeReason)> handler)
{
    std::unique_ptr<Watcher> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(watcher_);
    }
    // Destroyed without mutex_: the worker takes that lock while reading the lists, so joining it
    // with the lock held could wait forever.
    old.reset();
    if (!handler || !serverAvailable())
        return;
    auto watcher = std::make_unique<Watcher>();
    watcher->loop = pa_threaded_mainloop_new();
    if (!watcher->loop)
        return;
    watcher->context = pa_context_new(pa_threaded_mainloop_get_api(watcher->loop), "Vantor Capture routes");
    if (!watcher->context)
        return;
    // The callbacks keep this plain pointer. It stays valid when the unique_ptr is moved into
    // watcher_, since the object itself does not move.
    Watcher *w = watcher.get();
    // Set before connecting, so the change to the ready state cannot be missed.
    pa_context_set_state_callback(
        w->context,
        [](pa_context *context, void *data) {
            if (pa_context_get_state(context) != PA_CONTEXT_READY)
                return;
            // Installed before the subscription is requested, so the first event already finds its
            // receiver.
            pa_context_set_subscribe_callback(
                context,
                [](pa_context *, pa_subscription_event_type_t type, std::uint32_t, void *watcher) {
                    // The type also carries the kind of device in other bits, which the mask
                    // removes. Mere changes to a source, such as its volume, are ignored.
                    const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                    if (what == PA_SUBSCRIPTION_EVENT_NEW || what == PA_SUBSCRIPTION_EVENT_REMOVE)
                        static_cast<Watcher *>(watcher)->signal();
                },
                data);
            if (pa_operation *op = pa_context_subscribe(
                    context, PA_SUBSCRIPTION_MASK_SOURCE,
                    [](pa_context *, int success, void *watcher) {
                        auto *w = static_cast<Watcher *>(watcher);
                        {
                            std::lock_guard lock(w->mutex);
                            w->subscribed = success != 0;
                        }
                        w->wake.notify_all();
                    },
                    data))
                pa_operation_unref(op);
        },
        w);
    // The loop's thread starts only after the connect call, so the setup above needs no loop lock.
    // On failure the local watcher cleans up after itself.
    if (pa_context_connect(w->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(w->loop) < 0)
        return;
    // Changes from here on are seen: the subscription is in place (bounded wait).
    {
        std::unique_lock lock(w->mutex);
        // The result is not checked: after a timeout the watcher is kept, and a subscription that
        // succeeds later still works.
        w->wake.wait_for(lock, timeout_, [&] { return w->subscribed; });
    }
    // An event that came before this thread starts is not lost: changed is already set, so the
    // first wait returns at once.
    w->worker = std::thread([this, w, handler] {
        std::unique_lock lock(w->mutex);
        for (;;) {
            w->wake.wait(lock, [&] { return w->changed || w->stopping; });
            if (w->stopping)
                return;
            // Cleared before the lists are read, so an event that arrives during the reading
            // causes another round.
            w->changed = false;
            // Released while reading, so signal() does not block the loop's thread for that time.
            lock.unlock();
            sourcesChanged(handler);
            lock.lock();
        }
    });
    std::lock_guard lock(mutex_);
    watcher_ = std::move(watcher);
}

// Tells the handler what differs between the lists before and after a refresh, by uid. If the only
// input is replaced by another, both reasons are reported, the new device first. If the server has
// gone, the list is empty and the inputs count as removed. Without a difference the handler is not
// called.
void PulseAudioBackend::sourcesChanged(const std::function<void(RouteChangeReason)> &handler)
{
    auto before = inputs().value_or(std::vector<PortDescription>{});
    refresh();
    auto after = inputs().value_or(std::vector<PortDescription>{});
    auto has = [](const std::vector<PortDescription> &ports, const std::string &uid) {
        return std::any_of(ports.begin(), ports.end(), [&](const auto &p) { return p.uid == uid; });
    };
    const bool added = std::any_of(after.begin(), after.end(), [&](const auto &p) { return !has(before, p.uid); });
    const bool removed = std::any_of(before.begin(), before.end(), [&](const auto &p) { return !has(after, p.uid); });
    if (added)
        handler(RouteChangeReason::newDeviceAvailable);
    if (removed)
        handler(RouteChangeReason::oldDeviceUnavailable);
}

PulseAudioBackend::~PulseAudioBackend()
{
    // Destroyed at the end of this body, after the lock is released but before the members go, so
    // the worker can still use mutex_ and the lists until it is joined.
    std::unique_ptr<Watcher> watcher;
    {
        std::lock_guard lock(mutex_);
        watcher = std::move(watcher_);
    }
}

namespace {

// The server resolves this name to whichever sink is the default at the time of the call.
constexpr const char *kDefaultSink = "@DEFAULT_SINK@";

// The default sink's volume, read on a connected loop (its lock held).
struct SinkVolume {
    bool done = false;
    bool found = false;
    pa_cvolume volume{};
};

// An operation that cannot be sent gives refused, no answer in time noAudioInput, and an answer
// without a usable sink unknownPort. The lock stays held on each path, so the caller unlocks.
std::expected<pa_cvolume, SessionError> readDefaultSinkVolume(PulseLoop &pulse)
{
    SinkVolume query;
    pa_operation *op = pa_context_get_sink_info_by_name(
        pulse.context(), kDefaultSink,
        [](pa_context *, const pa_sink_info *info, int eol, void *data) {
            auto *q = static_cast<SinkVolume *>(data);
            if (info) {
                q->found = true;
                q->volume = info->volume;
            }
            if (eol)
                q->done = true;  // the list's end (or an error) comes after the sink
        },
        &query);
    if (!op)
        return std::unexpected(SessionError::refused);
    const bool answered = pulse.waitUntil([&] { return query.done; });
    if (!answered)
        pa_operation_cancel(op);  // its callback never runs on the query gone
    pa_operation_unref(op);
    if (!answered)
        return std::unexpected(SessionError::noAudioInput);
    if (!query.found || query.volume.channels == 0)
        return std::unexpected(SessionError::unknownPort);
    return query.volume;
}

}  // namespace

// Connects anew for each call, so it reads the current volume and does not depend on refresh().
std::expected<float, SessionError> PulseAudioBackend::outputVolume()
{
    PulseLoop pulse;
    if (!pulse.connect(timeout_))
        return std::unexpected(SessionError::noAudioInput);
    const auto volume = readDefaultSinkVolume(pulse);
    pulse.unlock();
    if (!volume)
        return std::unexpected(volume.error());
    // Averages the channels against the server's 100 % mark, 65536. Left at 65536 and right at
    // 32768 give 0.75. A sink amplified beyond that mark gives more than 1.
    return float(double(pa_cvolume_avg(&*volume)) / double(PA_VOLUME_NORM));
}

// Changes the sink itself, so other programs playing through it get louder or quieter too.
std::expected<void, SessionError> PulseAudioBackend::setOutputVolume(float volume)
{
    if (!std::isfinite(volume) || volume < 0 || volume > 1)
        return std::unexpected(SessionError::valueOutOfRange);
    PulseLoop pulse;
    if (!pulse.connect(timeout_))
        return std::unexpected(SessionError::noAudioInput);
    auto current = readDefaultSinkVolume(pulse);
    if (!current) {
        pulse.unlock();
        return std::unexpected(current.error());
    }
    pa_cvolume wanted = *current;
    // Only the channel count is taken from the current volume. The channels all get the same
    // value, so 0.5 sets 32768 on each and a left-right balance is evened out.
    pa_cvolume_set(&wanted, current->channels, pa_volume_t(std::lround(double(volume) * PA_VOLUME_NORM)));
    struct Result {
        bool done = false;
        bool success = false;
    } result;
    pa_operation *op = pa_context_set_sink_volume_by_name(
        pulse.context(), kDefaultSink, &wanted,
        [](pa_context *, int success, void *data) {
            auto *r = static_cast<Result *>(data);
            r->success = success != 0;
            r->done = true;
        },
        &result);
    if (!op) {
        pulse.unlock();
        return std::unexpected(SessionError::refused);
    }
    // result lives on this stack frame, so an operation that has not answered must be cancelled
    // before returning.
    const bool answered = pulse.waitUntil([&] { return result.done; });
    if (!answered)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    // Comes after the operation is released, because the loop's thread may use such objects as
    // soon as the lock is free.
    pulse.unlock();
    if (!answered)
        return std::unexpected(SessionError::noAudioInput);
    if (!result.success)
        return std::unexpected(SessionError::refused);
    return {};
}

std::expected<std::unique_ptr<InputStream>, SessionError> PulseAudioBackend::openInputStream(
    InputStreamRequest request)
{
    // Passes on the same time limit that the device queries use.
    return openPulseInputStream(std::move(request), timeout_);
}

std::expected<std::unique_ptr<OutputStream>, SessionError> PulseAudioBackend::openOutputStream(
    OutputStreamRequest request)
{
    return openPulseOutputStream(std::move(request), timeout_);
}

}  // namespace platform::audio
