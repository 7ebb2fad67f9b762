// The PulseAudio playback stream: a threaded main loop of its own and one
// playback stream on the sink, filled by the render function whenever the server
// asks for more.

#include "PulseOutputStream.h"
#include "PulseLoop.h"

#include <algorithm>
#include <mutex>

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
        return pulse_.finishStream(stream_);
    }

    void stop() override
    {
        std::lock_guard lock(stopMutex_);
        pulse_.close([&] { PulseLoop::dropStream(stream_); });
    }

private:
    std::uint32_t bytesPerFrame() const { return std::uint32_t(sizeof(float)) * request_.format.channels; }

    // On the loop's thread, with its lock held: `bytes` more are wanted.
    void write(std::size_t bytes)
    {
        const std::size_t frameBytes = bytesPerFrame();
        while (bytes >= frameBytes) {
            void *data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data || size < frameBytes)
                return;
            // Until the first of these frames is heard: what waits in the
            // server now (unknown before the first timing update: none).
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative)
                latency = 0;
            const std::size_t frames = std::min(size, bytes) / frameBytes;
            auto *samples = static_cast<float *>(data);
            std::fill_n(samples, frames * request_.format.channels, 0.0f);
            request_.render(samples, frames, std::int64_t(latency) * 1000);
            if (pa_stream_write(stream_, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= frames * frameBytes;
        }
    }

    OutputStreamRequest request_;
    std::mutex stopMutex_;
    PulseLoop pulse_;
    pa_stream *stream_ = nullptr;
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
