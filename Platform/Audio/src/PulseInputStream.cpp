// The PulseAudio recording stream: a threaded main loop of its own, one record
// stream on the source, and the cutter that turns what the server hands over into
// sample buffers.

#include "PulseInputStream.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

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
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return std::unexpected(SessionError::noAudioInput);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vantor Capture");
        if (!context_)
            return std::unexpected(SessionError::noAudioInput);
        pa_context_set_state_callback(
            context_, [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
            loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0)
            return std::unexpected(SessionError::noAudioInput);
        started_ = true;

        const auto deadline = std::chrono::steady_clock::now() + timeout;
        pa_threaded_mainloop_lock(loop_);
        // Waits in short steps so that the deadline holds without a server.
        auto waitUntil = [&](auto done) {
            while (!done()) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                pa_threaded_mainloop_unlock(loop_);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                pa_threaded_mainloop_lock(loop_);
            }
            return true;
        };
        auto contextReady = [&] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        if (!waitUntil(contextReady) || pa_context_get_state(context_) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(loop_);
            return std::unexpected(SessionError::noAudioInput);
        }

        const auto &format = request.format;
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, std::uint32_t(format.sampleRate),
                                          std::uint8_t(format.channels)};
        stream_ = pa_stream_new(context_, "Camera sound", &sampleFormat, nullptr);
        if (!stream_) {
            pa_threaded_mainloop_unlock(loop_);
            return std::unexpected(SessionError::notSupported);
        }
        pa_stream_set_state_callback(
            stream_, [](pa_stream *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
            loop_);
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
            pa_threaded_mainloop_unlock(loop_);
            return std::unexpected(SessionError::unknownPort);
        }
        auto streamReady = [&] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        const bool ready = waitUntil(streamReady) && pa_stream_get_state(stream_) == PA_STREAM_READY;
        const int error = pa_context_errno(context_);
        pa_threaded_mainloop_unlock(loop_);
        if (!ready)
            return std::unexpected(error == PA_ERR_NOENTITY ? SessionError::unknownPort : SessionError::refused);
        return {};
    }

    void stop() override
    {
        std::lock_guard lock(stopMutex_);
        if (!loop_)
            return;
        if (started_) {
            pa_threaded_mainloop_lock(loop_);
            tearDownStreamAndContext();
            pa_threaded_mainloop_unlock(loop_);
            // Joins the loop's thread: no read callback runs after this.
            pa_threaded_mainloop_stop(loop_);
        } else {
            tearDownStreamAndContext();
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

private:
    void tearDownStreamAndContext()
    {
        if (stream_) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }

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
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    bool started_ = false;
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
