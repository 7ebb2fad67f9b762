#pragma once
// Monitoring: the microphone played back live to the output (headphones), in a
// playback stream of its own whose volume is the monitor's volume. The recorded
// sound waits in a bounded ring between the two streams: when the playback falls
// behind (the output stalls, the machine is loaded) the oldest sound goes, so the
// monitor never lags by more than the ring holds; when the ring runs dry the
// output plays silence.
//
// Threads: start, setVolume and stop from any thread (one at a time); the ring is
// written on the input stream's thread and read on the output stream's, under its
// own lock, held only to copy samples.

#include <Platform/Audio/AudioSession.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::audio {

// Interleaved float frames, at most `capacityFrames`; writing into a full ring
// drops its oldest frames.
class MonitorRing {
public:
    MonitorRing(std::size_t capacityFrames, std::uint32_t channels);
    // Appends 16-bit interleaved frames (`frames` × channels samples).
    void push(const std::int16_t *samples, std::size_t frames);
    // Copies up to `frames` of the oldest frames into `out` and removes them; the
    // rest of `out` is left as it was. Returns the frames copied.
    std::size_t pull(float *out, std::size_t frames);
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }
    // Frames dropped because the ring was full, since it was made.
    std::uint64_t droppedFrames() const;

private:
    const std::size_t capacity_;
    const std::uint32_t channels_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;  // guarded: capacity × channels
    std::size_t head_ = 0;        // guarded: frame index of the oldest frame
    std::size_t size_ = 0;        // guarded
    std::uint64_t dropped_ = 0;   // guarded
};

struct MonitorFormat {
    double sampleRate = 48000;
    std::uint32_t channels = 2;
    // Frames of each recorded and each played block.
    std::uint32_t framesPerBuffer = 512;
    // The ring's bound: the most the monitor lags behind the microphone.
    std::uint32_t ringFrames = 4096;
};

class Monitor {
public:
    // Opens the input (the session's preferred input) and the playback stream on
    // the default output. Fails, with nothing left open, when either cannot start.
    static std::expected<std::unique_ptr<Monitor>, SessionError> start(AudioSession &session, MonitorFormat format);
    ~Monitor();
    Monitor(const Monitor &) = delete;
    Monitor &operator=(const Monitor &) = delete;

    // The playback stream's volume (0...1); the output's own volume stays.
    bool setVolume(float volume);
    // Both streams end; no stream thread touches the ring afterwards. Idempotent.
    void stop();
    bool isRunning() const;
    const MonitorRing &ring() const { return *ring_; }

private:
    Monitor() = default;
    std::shared_ptr<MonitorRing> ring_;
    std::unique_ptr<InputStream> input_;
    std::unique_ptr<OutputStream> output_;
    mutable std::mutex mutex_;
    bool running_ = false;  // guarded
};

}  // namespace platform::audio
