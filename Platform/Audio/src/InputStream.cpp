#include <Platform/Audio/InputStream.h>

#include <cmath>

namespace platform::audio {

namespace {
// Drift between the stream's own count of frames and the clock that makes it
// start again from the clock.
constexpr double kResyncSeconds = 0.05;
}  // namespace

void InputBufferCutter::append(const void *data, std::size_t bytes, std::int64_t readNanoseconds,
                               const std::function<void(std::shared_ptr<media::SampleBuffer>)> &handler)
{
    const std::size_t bytesPerFrame = 2 * std::size_t(format_.channels);
    const double rate = format_.sampleRate;
    const std::size_t before = pending_.size();
    if (data) {
        const auto *bytesIn = static_cast<const std::uint8_t *>(data);
        pending_.insert(pending_.end(), bytesIn, bytesIn + bytes);
    } else {
        pending_.resize(before + bytes, 0);
    }
    // The clock's frame number of the first pending frame, taking the last read
    // frame as recorded at readNanoseconds. Sound reaches us some time after it
    // was recorded, so each estimate is late by that delay: before the first
    // buffer leaves, the earliest estimate wins. After that the times only go
    // on (never back, which would overlap the buffers already handed over),
    // unless the clock is ahead by more than the drift bound: sound was lost.
    const auto pendingFrames = std::int64_t(pending_.size() / bytesPerFrame);
    const auto clockFirst = std::int64_t(std::llround(double(readNanoseconds) * rate / 1e9)) - pendingFrames;
    if (!nextFrame_ || clockFirst - *nextFrame_ > std::int64_t(kResyncSeconds * rate) ||
        (!handedOver_ && clockFirst < *nextFrame_))
        nextFrame_ = clockFirst;

    const std::size_t bufferBytes = std::size_t(format_.framesPerBuffer) * bytesPerFrame;
    std::size_t offset = 0;
    while (pending_.size() - offset >= bufferBytes) {
        std::vector<std::uint8_t> samples(pending_.begin() + std::ptrdiff_t(offset),
                                          pending_.begin() + std::ptrdiff_t(offset + bufferBytes));
        auto buffer = media::SampleBuffer::makeAudio(format_.description(), std::move(samples),
                                                     media::Time::make(*nextFrame_, std::int32_t(rate)));
        *nextFrame_ += format_.framesPerBuffer;
        offset += bufferBytes;
        handedOver_ = true;
        if (buffer && handler)
            handler(std::move(buffer));
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(offset));
}

}  // namespace platform::audio
