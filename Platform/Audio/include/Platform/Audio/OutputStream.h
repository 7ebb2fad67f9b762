#pragma once
// Sound played to an output: the stream asks its render function for the next
// frames whenever the output needs them (a pull, as a sound card does), as
// interleaved 32-bit float samples in the stream's format.
//
// Timing: each call says how long it will be (nanoseconds from the call) until
// its first frame is heard, the output's latency, so that a renderer can place
// its sound on a clock. A call may ask for no frames: it only says when the next
// frame will be heard (an output that learns its timing better between blocks,
// as when it has just started playing). A renderer that has nothing to play
// writes silence.
//
// Threads: the render function runs on the stream's own thread, one call at a
// time; it must not block for long (the output runs dry meanwhile) and must not
// stop its own stream. stop() (and the destructor) returns once no render call
// runs any more.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace platform::audio {

struct OutputStreamFormat {
    double sampleRate = 48000;
    std::uint32_t channels = 2;
    // Frames the output asks for at a time, at most (and its target latency).
    std::uint32_t framesPerBuffer = 1024;

    bool isValid() const
    {
        return sampleRate >= 8000 && sampleRate <= 192000 && channels >= 1 && channels <= 8 && framesPerBuffer >= 16 &&
               framesPerBuffer <= 65536;
    }
};

// Fills `frames` frames (frames × channels floats) that will be heard
// `latencyNanoseconds` after the call.
using RenderFunction = std::function<void(float *samples, std::size_t frames, std::int64_t latencyNanoseconds)>;

struct OutputStreamRequest {
    // The output's port uid; none: the default output.
    std::optional<std::string> uid;
    OutputStreamFormat format;
    RenderFunction render;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Ends the playback; no render call runs after it returns. Idempotent.
    virtual void stop() = 0;
    // The stream's own volume, 0 (silent) to 1 (as rendered), as a volume slider
    // has it: the sound's amplitude is scaled by volume³ (PulseAudio's volume
    // law, whose percentages are these values). Applied by the output to this
    // stream alone: the output's (the user's) volume stays as it is. Returns once
    // the output took it; false where it cannot (false also for a value outside
    // 0...1 or not finite, which changes nothing).
    virtual bool setVolume(float volume)
    {
        (void)volume;
        return false;
    }
};

}  // namespace platform::audio
