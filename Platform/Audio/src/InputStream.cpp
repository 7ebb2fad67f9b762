#include <Platform/Audio/InputStream.h>

#include <algorithm>
#include <cmath>

namespace platform::audio {

namespace {
// Drift between the stream's own count of frames and the clock that makes it
// start again from the clock: held at every read for kLossWindowSeconds, or
// reached at one read (a longer hold-up than a read may take).
constexpr double kResyncSeconds = 0.05;
constexpr double kLossWindowSeconds = 1.0;
constexpr double kLostAtOnceSeconds = 1.0;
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
    // unless sound was lost: the clock stays ahead of the stream at every read
    // for a while, or runs ahead by more than a read is ever late.
    const auto pendingFrames = std::int64_t(pending_.size() / bytesPerFrame);
    const auto clockFirst = std::int64_t(std::llround(double(readNanoseconds) * rate / 1e9)) - pendingFrames;
    if (!nextFrame_ || !handedOver_) {
        if (!nextFrame_ || clockFirst < *nextFrame_ || clockFirst - *nextFrame_ > std::int64_t(kResyncSeconds * rate))
            nextFrame_ = clockFirst;
    } else {
        const std::int64_t lead = clockFirst - *nextFrame_;
        if (lead > std::int64_t(kLostAtOnceSeconds * rate)) {
            nextFrame_ = clockFirst;
            windowStart_.reset();
        } else {
            leastLead_ = windowStart_ ? std::min(leastLead_, lead) : lead;
            if (!windowStart_)
                windowStart_ = readNanoseconds;
            if (double(readNanoseconds - *windowStart_) >= kLossWindowSeconds * 1e9) {
                if (leastLead_ > std::int64_t(kResyncSeconds * rate))
                    *nextFrame_ += leastLead_;
                windowStart_.reset();
            }
        }
    }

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
