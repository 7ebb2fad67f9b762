// The PulseAudio recording stream: a threaded main loop of its own, one record
// stream on the source, and the cutter that turns what the server hands over into
// sample buffers.

#include "PulseInputStream.h"
#include "PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <ctime>
#include <mutex>

namespace platform::audio {

namespace {

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class PulseInputStream final : public InputStream {
public:
    explicit PulseInputStream(InputStreamRequest request)
        : handler_(std::move(request.handler)), cutter_(request.format)
    {
    }
    ~PulseInputStream() override { stop(); }

    std::expected<void, SessionError> open(const InputStreamRequest &request, std::chrono::milliseconds timeout)
    {
        if (!pulse_.connect(timeout))
            return std::unexpected(SessionError::noAudioInput);
        const auto &format = request.format;
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, std::uint32_t(format.sampleRate),
                                          std::uint8_t(format.channels)};
        stream_ = pa_stream_new(pulse_.context(), "Camera sound", &sampleFormat, nullptr);
        if (!stream_) {
            pulse_.unlock();
            return std::unexpected(SessionError::notSupported);
        }
        pa_stream_set_read_callback(
            stream_, [](pa_stream *stream, std::size_t, void *self) { static_cast<PulseInputStream *>(self)->read(stream); },
            this);
        // One buffer's worth per fragment: the server hands sound over as it comes.
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = format.framesPerBuffer * 2 * format.channels;
        const char *device = request.uid ? request.uid->c_str() : nullptr;
        if (pa_stream_connect_record(stream_, device, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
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
    // On the loop's thread, with its lock held.
    void read(pa_stream *stream)
    {
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // Null data with a size is a hole in the recording: it becomes silence.
            cutter_.append(data, bytes, monotonicNanoseconds(), handler_);
            pa_stream_drop(stream);
        }
    }

    std::function<void(std::shared_ptr<media::SampleBuffer>)> handler_;
    InputBufferCutter cutter_;  // the loop's thread only
    std::mutex stopMutex_;
    PulseLoop pulse_;
    pa_stream *stream_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<InputStream>, SessionError> openPulseInputStream(InputStreamRequest request,
                                                                               std::chrono::milliseconds timeout)
{
    if (!request.format.isValid())
        return std::unexpected(SessionError::valueOutOfRange);
    auto stream = std::make_unique<PulseInputStream>(request);
    if (auto opened = stream->open(request, timeout); !opened)
        return std::unexpected(opened.error());  // the destructor stops what was started
    return stream;
}

}  // namespace platform::audio
