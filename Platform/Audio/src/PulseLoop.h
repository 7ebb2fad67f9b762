#pragma once
// A PulseAudio connection of a stream's own: a threaded main loop and a context
// connected to the server (no autospawn) within a bounded wait.

#include <Platform/Audio/AudioSession.h>

#include <pulse/pulseaudio.h>

#include <expected>

#include <chrono>
#include <thread>

namespace platform::audio {

class PulseLoop {
public:
    PulseLoop() = default;
    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;
    ~PulseLoop() { close(); }

    // Starts the loop and connects; on success the loop's lock is held (the caller
    // sets its stream up, then unlocks). On failure the lock is not held.
    bool connect(std::chrono::milliseconds timeout)
    {
        deadline_ = std::chrono::steady_clock::now() + timeout;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vantor Capture");
        if (!context_)
            return false;
        pa_context_set_state_callback(context_, &PulseLoop::signal, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0)
            return false;
        started_ = true;
        pa_threaded_mainloop_lock(loop_);
        auto ready = [&] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        if (!waitUntil(ready) || pa_context_get_state(context_) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(loop_);
            return false;
        }
        return true;
    }

    // With the lock held: waits (in short steps, so the connection's deadline holds
    // without a server) until `done`; false when the deadline came first.
    template <typename Done>
    bool waitUntil(Done done)
    {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline_)
                return false;
            pa_threaded_mainloop_unlock(loop_);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(loop_);
        }
        return true;
    }

    // A new deadline for the waits from now (a request made after the connection).
    void extendDeadline(std::chrono::milliseconds timeout) { deadline_ = std::chrono::steady_clock::now() + timeout; }

    // With the lock held: waits until the stream is ready or failed.
    bool waitForStream(pa_stream *stream)
    {
        pa_stream_set_state_callback(stream, &PulseLoop::streamSignal, loop_);
        auto ready = [&] {
            const auto state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        return waitUntil(ready) && pa_stream_get_state(stream) == PA_STREAM_READY;
    }

    // With the lock held, after the stream's connect call: waits for it, unlocks,
    // and says why it failed (no such device: unknownPort; else refused).
    std::expected<void, SessionError> finishStream(pa_stream *stream)
    {
        const bool ready = waitForStream(stream);
        const int error = pa_context_errno(context_);
        unlock();
        if (!ready)
            return std::unexpected(error == PA_ERR_NOENTITY ? SessionError::unknownPort : SessionError::refused);
        return {};
    }

    // With the lock held: the stream's callbacks cleared, disconnected, released.
    static void dropStream(pa_stream *&stream)
    {
        if (!stream)
            return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    pa_threaded_mainloop *loop() const { return loop_; }
    pa_context *context() const { return context_; }
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }

    // Tears down (with the loop's lock: `tearDown` first, for the caller's stream,
    // then the context), then joins the loop's thread: no callback runs after it.
    template <typename TearDown>
    void close(TearDown tearDown)
    {
        if (!loop_)
            return;
        if (started_)
            pa_threaded_mainloop_lock(loop_);
        tearDown();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (started_) {
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    void close()
    {
        close([] {});
    }

private:
    static void signal(pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); }
    static void streamSignal(pa_stream *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    bool started_ = false;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace platform::audio
