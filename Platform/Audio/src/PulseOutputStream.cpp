// The PulseAudio playback stream: a threaded main loop of its own and one
// playback stream on the sink, filled by the render function whenever the server
// asks for more.

#include "PulseOutputStream.h"
#include "PulseLoop.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace platform::audio {

namespace {

class PulseOutputStream final : public OutputStream {
public:
    explicit PulseOutputStream(OutputStreamRequest request) : request_(std::move(request)) {}
    ~PulseOutputStream() override { stop(); }

    std::expected<void, SessionError> open(std::chrono::milliseconds timeout)
    {
        if (!pulse_.connect(timeout))
            return std::unexpected(SessionError::noAudioInput);
        const auto &format = request_.format;
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, std::uint32_t(format.sampleRate),
                                          std::uint8_t(format.channels)};
        stream_ = pa_stream_new(pulse_.context(), "Playback", &sampleFormat, nullptr);
        if (!stream_) {
            pulse_.unlock();
            return std::unexpected(SessionError::notSupported);
        }
        pa_stream_set_write_callback(
            stream_, [](pa_stream *, std::size_t bytes, void *self) { static_cast<PulseOutputStream *>(self)->write(bytes); },
            this);
        // What was asked for before the first timing information is written with
        // it; while playing, each update tells the renderer the latency anew.
        pa_stream_set_latency_update_callback(
            stream_, [](pa_stream *, void *self) { static_cast<PulseOutputStream *>(self)->timingUpdated(); }, this);
        // Two buffers ahead: the output's latency stays near that.
        const std::uint32_t bufferBytes = format.framesPerBuffer * bytesPerFrame();
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = 2 * bufferBytes;
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = bufferBytes;
        attributes.fragsize = std::uint32_t(-1);
        const char *device = request_.uid ? request_.uid->c_str() : nullptr;
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, device, &attributes, flags, nullptr, nullptr) < 0) {
            pulse_.unlock();
            return std::unexpected(SessionError::unknownPort);
        }
        if (auto ready = pulse_.finishStream(stream_); !ready)
            return ready;
        // Primed: the first frames are written (and placed) before the stream is
        // handed out, so that a player can start its clock from their latency.
        // A server that does not ask in time still gives a stream.
        // Then until it plays and has said when its next frame is heard: only
        // then is it known when the sink starts playing the first (it joins the
        // sink's next block).
        pulse_.lock();
        pulse_.waitUntil([&] {
            if (primed_ && !playingReported_)
                if (pa_operation *update = pa_stream_update_timing_info(stream_, nullptr, nullptr))
                    pa_operation_unref(update);
            return playingReported_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
        });
        pulse_.unlock();
        return {};
    }

    void stop() override
    {
        std::lock_guard lock(stopMutex_);
        pulse_.close([&] { PulseLoop::dropStream(stream_); });
    }

    // The sink input's own volume (the sink's stays): PA_VOLUME_NORM × volume on
    // every channel, as a volume slider shows it, waited for (bounded).
    bool setVolume(float volume) override
    {
        if (!std::isfinite(volume) || volume < 0 || volume > 1)
            return false;
        std::lock_guard lock(stopMutex_);
        if (!stream_ || !pulse_.context())
            return false;
        pulse_.lock();
        pa_cvolume levels;
        pa_cvolume_set(&levels, std::uint8_t(request_.format.channels),
                       pa_volume_t(std::lround(double(volume) * PA_VOLUME_NORM)));
        struct Answer {
            bool done = false, success = false;
        } answer;
        pa_operation *op = pa_context_set_sink_input_volume(
            pulse_.context(), pa_stream_get_index(stream_), &levels,
            [](pa_context *, int success, void *data) {
                auto *a = static_cast<Answer *>(data);
                a->success = success != 0;
                a->done = true;
            },
            &answer);
        if (op) {
            pulse_.extendDeadline(std::chrono::milliseconds(1500));
            if (!pulse_.waitUntil([&] { return answer.done; }))
                pa_operation_cancel(op);  // the callback never runs after a cancel
            pa_operation_unref(op);
        }
        pulse_.unlock();
        return answer.done && answer.success;
    }

private:
    std::uint32_t bytesPerFrame() const { return std::uint32_t(sizeof(float)) * request_.format.channels; }

    // Until the next frame written is heard (ns): the sink's own delay and what
    // waits in the stream, as the latest timing information has them, less the
    // time since. Counted so (not interpolated from the stream's clock) it also
    // holds before the stream has started playing, where the sink may still have
    // much to play (an idle null sink renders seconds ahead). None before the
    // first timing information.
    std::optional<std::int64_t> latency() const
    {
        const pa_timing_info *timing = pa_stream_get_timing_info(stream_);
        if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
            return std::nullopt;
        const double bytesPerSecond = double(bytesPerFrame()) * request_.format.sampleRate;
        const double waiting = double(timing->write_index - timing->read_index) / bytesPerSecond;
        const double age = double(pa_timeval_age(&timing->timestamp)) * 1e-6;
        const double seconds = double(timing->sink_usec) * 1e-6 + waiting - age;
        return std::int64_t(std::max(0.0, seconds) * 1e9);
    }

    // On the loop's thread, with its lock held: new timing information.
    void timingUpdated()
    {
        const std::size_t writable = pa_stream_writable_size(stream_);
        if (writable != std::size_t(-1) && writable > 0)
            write(writable);
        const pa_timing_info *timing = pa_stream_get_timing_info(stream_);
        if (!primed_ || !timing || !timing->playing)
            return;
        if (const auto latency = this->latency()) {
            request_.render(nullptr, 0, *latency);
            playingReported_ = true;
        }
    }

    // On the loop's thread, with its lock held: `bytes` more are wanted. Before
    // the first timing information nothing is written (its frames could not be
    // placed in time): the latency update that brings it writes them.
    void write(std::size_t bytes)
    {
        const std::size_t frameBytes = bytesPerFrame();
        while (bytes >= frameBytes) {
            const auto latency = this->latency();
            if (!latency)
                return;
            void *data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data || size < frameBytes)
                return;
            const std::size_t frames = std::min(size, bytes) / frameBytes;
            auto *samples = static_cast<float *>(data);
            std::fill_n(samples, frames * request_.format.channels, 0.0f);
            request_.render(samples, frames, *latency);
            primed_ = true;
            if (pa_stream_write(stream_, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= frames * frameBytes;
        }
    }

    OutputStreamRequest request_;
    std::mutex stopMutex_;
    PulseLoop pulse_;
    pa_stream *stream_ = nullptr;
    bool primed_ = false;           // the loop's lock: a block has been written
    bool playingReported_ = false;  // the loop's lock: its latency told while playing
};

}  // namespace

std::expected<std::unique_ptr<OutputStream>, SessionError> openPulseOutputStream(OutputStreamRequest request,
                                                                                 std::chrono::milliseconds timeout)
{
    if (!request.format.isValid() || !request.render)
        return std::unexpected(SessionError::valueOutOfRange);
    auto stream = std::make_unique<PulseOutputStream>(std::move(request));
    if (auto opened = stream->open(timeout); !opened)
        return std::unexpected(opened.error());  // the destructor stops what was started
    return stream;
}

}  // namespace platform::audio
