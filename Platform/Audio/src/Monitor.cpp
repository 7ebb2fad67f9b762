/*
 * Plays recorded sound back live: the input stream's handler pushes 16-bit frames into a ring, and
 * the output stream's render function pulls them out as floats. The two streams share nothing but
 * that ring, whose mutex guards every access. When the reader falls behind, the oldest frames give
 * way, so the delay cannot grow past the ring's capacity.
 */
#include <Platform/Audio/Monitor.h>

#include <algorithm>

namespace platform::audio {

// Both sizes are raised to at least 1, since the index arithmetic takes remainders by capacity_.
MonitorRing::MonitorRing(std::size_t capacityFrames, std::uint32_t channels)
    : capacity_(std::max<std::size_t>(capacityFrames, 1)), channels_(std::max<std::uint32_t>(channels, 1)),
      samples_(capacity_ * channels_, 0.0f)
{
}

void MonitorRing::push(const std::int16_t *samples, std::size_t frames)
{
    std::lock_guard lock(mutex_);
    // More than the ring holds: only the newest capacity frames can stay.
    if (frames > capacity_) {
        // With capacity 4 and 3 frames held, a push of 6 skips 2, counts 2 + 3 = 5 as dropped and
        // refills the ring from slot 0.
        const std::size_t skipped = frames - capacity_;
        dropped_ += skipped + size_;
        samples += skipped * channels_;
        frames = capacity_;
        head_ = 0;
        size_ = 0;
    }
    // Capacity 4, head_ 1, size_ 3 and 2 new frames: overflow is 1, head_ moves to 2, and writing
    // starts at slot 0.
    const std::size_t overflow = size_ + frames > capacity_ ? size_ + frames - capacity_ : 0;
    if (overflow) {
        head_ = (head_ + overflow) % capacity_;
        size_ -= overflow;
        dropped_ += overflow;
    }
    std::size_t tail = (head_ + size_) % capacity_;
    for (std::size_t f = 0; f < frames; ++f) {
        float *frame = samples_.data() + tail * channels_;
        for (std::uint32_t c = 0; c < channels_; ++c)
            frame[c] = float(samples[f * channels_ + c]) / 32768.0f;
        tail = tail + 1 == capacity_ ? 0 : tail + 1;
    }
    size_ += frames;
}

// Returns how many frames were copied; the rest of out is left untouched, so the caller must have
// silenced it beforehand.
std::size_t MonitorRing::pull(float *out, std::size_t frames)
{
    std::lock_guard lock(mutex_);
    const std::size_t count = std::min(frames, size_);
    for (std::size_t f = 0; f < count; ++f) {
        std::copy_n(samples_.data() + head_ * channels_, channels_, out + f * channels_);
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    }
    size_ -= count;
    return count;
}

std::size_t MonitorRing::size() const
{
    std::lock_guard lock(mutex_);
    return size_;
}

std::uint64_t MonitorRing::droppedFrames() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::expected<std::unique_ptr<Monitor>, SessionError> Monitor::start(AudioSession &session, MonitorFormat format)
{
    std::unique_ptr<Monitor> monitor(new Monitor());
    auto ring = std::make_shared<MonitorRing>(format.ringFrames, format.channels);
    monitor->ring_ = ring;
    const InputStreamFormat inputFormat{format.sampleRate, format.channels, format.framesPerBuffer};
    // The lambdas hold the ring itself, not the monitor, so it outlives whichever callback is
    // released last.
    auto input = session.openInputStream(inputFormat, [ring](std::shared_ptr<media::SampleBuffer> buffer) {
        if (!buffer)
            return;
        const auto &data = buffer->audioData();
        const std::size_t frameBytes = std::size_t(buffer->audioFormat().bytesPerFrame);
        if (frameBytes == 0 || buffer->audioFormat().bitsPerChannel != 16)
            return;
        ring->push(reinterpret_cast<const std::int16_t *>(data.data()), data.size() / frameBytes);
    });
    if (!input)
        return std::unexpected(input.error());
    const OutputStreamFormat outputFormat{format.sampleRate, format.channels, format.framesPerBuffer};
    auto output = session.openOutputStream(outputFormat, [ring](float *samples, std::size_t frames, std::int64_t) {
        if (samples && frames)
            ring->pull(samples, frames);  // what the ring lacks stays silent
    });
    if (!output) {
        (*input)->stop();
        return std::unexpected(output.error());
    }
    monitor->input_ = std::move(*input);
    monitor->output_ = std::move(*output);
    monitor->running_ = true;
    return monitor;
}

Monitor::~Monitor() { stop(); }

bool Monitor::setVolume(float volume)
{
    std::lock_guard lock(mutex_);
    // running_ is tested first: it becomes true only after output_ is set.
    return running_ && output_->setVolume(volume);
}

// May be called repeatedly, as the destructor does after an explicit stop; the null checks cover a
// monitor whose start failed.
void Monitor::stop()
{
    std::lock_guard lock(mutex_);
    if (input_)
        input_->stop();
    if (output_)
        output_->stop();
    running_ = false;
}

bool Monitor::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace platform::audio
