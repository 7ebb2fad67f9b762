#include <Platform/Audio/Backends.h>

#include "PulseInputStream.h"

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

void SimulatedAudioBackend::requestRecordPermission(std::function<void(bool)> answer)
{
    bool granted;
    {
        std::lock_guard lock(mutex_);
        if (permission_ == RecordPermission::undetermined)
            permission_ = RecordPermission::granted;
        granted = permission_ == RecordPermission::granted;
    }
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
    std::function<void(RouteChangeReason)> handler;
    {
        std::lock_guard lock(mutex_);
        if (!inputs_)
            inputs_.emplace();
        inputs_->push_back(std::move(input));
        handler = handler_;
    }
    if (handler)
        handler(RouteChangeReason::newDeviceAvailable);
}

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

void SimulatedAudioBackend::setInputs(std::optional<std::vector<PortDescription>> inputs)
{
    std::lock_guard lock(mutex_);
    inputs_ = std::move(inputs);
}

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
class SimulatedInputStream final : public InputStream {
public:
    explicit SimulatedInputStream(std::shared_ptr<void> stream, std::function<void()> stopper)
        : stream_(std::move(stream)), stopper_(std::move(stopper))
    {
    }
    ~SimulatedInputStream() override { stop(); }
    void stop() override
    {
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
        std::erase_if(streams_, [](const auto &weak) { return weak.expired(); });
        streams_.push_back(stream);
    }
    return std::make_unique<SimulatedInputStream>(stream, [stream] {
        std::lock_guard lock(stream->mutex);
        stream->stopped = true;
    });
}

void SimulatedAudioBackend::record(double seconds, std::int64_t endNanoseconds)
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(mutex_);
        for (const auto &weak : streams_)
            if (auto stream = weak.lock())
                streams.push_back(std::move(stream));
    }
    for (const auto &stream : streams) {
        std::lock_guard lock(stream->mutex);
        if (stream->stopped)
            continue;
        const auto &format = stream->request.format;
        const auto frames = std::size_t(std::llround(seconds * format.sampleRate));
        std::vector<std::int16_t> samples(frames * format.channels);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(stream->phase + std::int64_t(i)) / format.sampleRate;
            const auto sample = std::int16_t(std::lround(8192.0 * std::sin(2 * std::numbers::pi * 1000.0 * t)));
            for (std::size_t c = 0; c < format.channels; ++c)
                samples[i * format.channels + c] = sample;
        }
        stream->phase += std::int64_t(frames);
        stream->cutter.append(samples.data(), samples.size() * sizeof(std::int16_t), endNanoseconds,
                              stream->request.handler);
    }
}

// ---------------------------------------------------------------------------
// PulseAudio

namespace {

struct PulseQuery {
    bool done = false;
    std::vector<PortDescription> ports;
};

std::string busType(pa_proplist *properties)
{
    const char *bus = pa_proplist_gets(properties, PA_PROP_DEVICE_BUS);
    return bus ? bus : "";
}

}  // namespace

std::shared_ptr<PulseAudioBackend> PulseAudioBackend::make(std::chrono::milliseconds timeout)
{
    auto backend = std::make_shared<PulseAudioBackend>();
    backend->timeout_ = timeout;
    backend->refresh();
    return backend;
}

void PulseAudioBackend::refresh()
{
    available_ = false;
    inputs_.reset();
    outputs_.clear();
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Vantor Capture");
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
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
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        connected = iterateUntil([&] {
            const auto state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) && pa_context_get_state(context) == PA_CONTEXT_READY;
    }
    if (connected) {
        PulseQuery sources, sinks;
        pa_operation *op = pa_context_get_source_info_list(
            context,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *query = static_cast<PulseQuery *>(data);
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
                port.portName = info->description ? info->description : info->name;
                port.uid = info->name;
                port.channels = info->channel_map.channels;
                query->ports.push_back(std::move(port));
            },
            &sources);
        if (op) {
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
                const std::string bus = busType(info->proplist);
                PortDescription port;
                port.portType = bus == "bluetooth" ? "BluetoothA2DPOutput"
                                : bus == "usb"     ? port_type::usbAudio
                                                   : port_type::builtInSpeaker;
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
        if (sources.done) {
            available_ = true;
            inputs_ = std::move(sources.ports);
            outputs_ = std::move(sinks.ports);
        }
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
}

std::optional<std::vector<PortDescription>> PulseAudioBackend::inputs() { return inputs_; }
std::vector<PortDescription> PulseAudioBackend::outputs() { return outputs_; }
RecordPermission PulseAudioBackend::recordPermission()
{
    return available_ ? RecordPermission::granted : RecordPermission::denied;
}
void PulseAudioBackend::requestRecordPermission(std::function<void(bool)> answer)
{
    if (answer)
        answer(available_);
}
void PulseAudioBackend::setRouteChangeHandler(std::function<void(RouteChangeReason)>) {}

std::expected<std::unique_ptr<InputStream>, SessionError> PulseAudioBackend::openInputStream(
    InputStreamRequest request)
{
    return openPulseInputStream(std::move(request), timeout_);
}

}  // namespace platform::audio
