#pragma once
// A live recording from an audio input: the sound of one source cut into audio
// sample buffers of interleaved 16-bit PCM, as the movie writer's audio input
// takes them.
//
// Times: each buffer carries the time of its first frame on the monotonic clock,
// the clock of the camera's frames, as the sample count at the sample rate. The
// first buffer's time is the earliest that the arrival of the sound before it
// gives; then buffers follow each other without gaps (the next starts where the
// previous one ended) unless sound was lost: the clock runs ahead of the stream
// by more than 50 ms at every read for a second (by the least of those leads the
// times then jump), or by more than a second at one read (the times jump to the
// clock). A read that is merely late (a loaded machine held the stream's thread
// up) finds the sound of meanwhile waiting, and that sound keeps its times. They
// never go back.
//
// Threads: the handler runs on the stream's own thread, one buffer at a time; it
// must not block for long (it delays the next buffers) and must not stop its own
// stream. stop() (and the destructor) returns once no handler call runs any more.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Media/SampleBuffer.h>

namespace platform::audio {

struct InputStreamFormat {
    double sampleRate = 48000;
    std::uint32_t channels = 1;
    // Frames per delivered buffer.
    std::uint32_t framesPerBuffer = 1024;

    media::AudioStreamBasicDescription description() const
    {
        return media::AudioStreamBasicDescription::pcm(sampleRate, channels, 16);
    }
    bool isValid() const
    {
        return sampleRate >= 8000 && sampleRate <= 192000 && channels >= 1 && channels <= 8 && framesPerBuffer >= 16 &&
               framesPerBuffer <= 65536;
    }
};

struct InputStreamRequest {
    // The source's port uid; none: the default source.
    std::optional<std::string> uid;
    InputStreamFormat format;
    std::function<void(std::shared_ptr<media::SampleBuffer>)> handler;
};

class InputStream {
public:
    virtual ~InputStream() = default;
    // Ends the recording; no handler call runs after it returns. Idempotent.
    virtual void stop() = 0;
};

// Cuts sound into buffers of a stream's format and stamps them (see above). Used
// by the backends; one thread at a time.
class InputBufferCutter {
public:
    explicit InputBufferCutter(InputStreamFormat format) : format_(format) {}
    // Interleaved 16-bit frames (or silence of `bytes` when `data` is null, a
    // hole the server reported) read at monotonic time `readNanoseconds`, the
    // time when the last of them was recorded.
    void append(const void *data, std::size_t bytes, std::int64_t readNanoseconds,
                const std::function<void(std::shared_ptr<media::SampleBuffer>)> &handler);

private:
    InputStreamFormat format_;
    std::vector<std::uint8_t> pending_;
    std::optional<std::int64_t> nextFrame_;  // of the first pending frame, in frames since 0 ns
    bool handedOver_ = false;                // a buffer has left: times only go on
    // The least lead of the clock over the stream (frames) in the reads since
    // `windowStart_` (nanoseconds): lost sound leads at every read, a late read once.
    std::optional<std::int64_t> windowStart_;
    std::int64_t leastLead_ = 0;
};

}  // namespace platform::audio
