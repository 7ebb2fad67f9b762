/*
 * Builds samples that hold either one picture or a run of interleaved PCM sound, and describes the
 * PCM layout. The two factories are the gate: they give null for input they can't use, and
 * otherwise set media type, payload and times together. The sample count and sound duration follow
 * from dividing the byte count by the format's frame size. Attachments may be set later, and the
 * mutex guards that map alone.
 */
#include <Platform/Media/SampleBuffer.h>

namespace platform::media {

AudioStreamBasicDescription AudioStreamBasicDescription::pcm(double sampleRate, std::uint32_t channels,
                                                             std::uint32_t bits, bool isFloat)
{
    // Nothing is checked here; isValidPCM() judges the result. 16-bit stereo gives 16 / 8 * 2 = 4
    // bytes per frame, and a packet is one frame.
    AudioStreamBasicDescription d;
    d.sampleRate = sampleRate;
    d.formatID = audio_format_id::linearPCM;
    d.formatFlags = (isFloat ? audio_format_flags::isFloat : audio_format_flags::isSignedInteger) |
                    audio_format_flags::isPacked;
    d.channelsPerFrame = channels;
    d.bitsPerChannel = bits;
    d.bytesPerFrame = bits / 8 * channels;
    d.bytesPerPacket = d.bytesPerFrame;
    d.framesPerPacket = 1;
    return d;
}

bool AudioStreamBasicDescription::isValidPCM() const
{
    // The range is tested positively and then negated so that a NaN rate, which fails both
    // comparisons, is refused too.
    if (formatID != audio_format_id::linearPCM || !(sampleRate >= 1000 && sampleRate <= 384000))
        return false;
    if (channelsPerFrame < 1 || channelsPerFrame > 8 || framesPerPacket != 1)
        return false;
    const bool isFloat = formatFlags & audio_format_flags::isFloat;
    if (isFloat ? bitsPerChannel != 32 : (bitsPerChannel != 16 && bitsPerChannel != 24 && bitsPerChannel != 32))
        return false;
    // Samples must be tightly packed: 24-bit mono takes 3 bytes, not 4. With the checks above, a
    // valid frame has at least 2 bytes.
    return bytesPerFrame == bitsPerChannel / 8 * channelsPerFrame && bytesPerPacket == bytesPerFrame;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeVideo(std::shared_ptr<PixelBuffer> pixels, Time presentationTime,
                                                      Time duration)
{
    if (!pixels)
        return nullptr;
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->mediaType_ = media_type::video;
    buffer->pixels_ = std::move(pixels);
    buffer->presentationTime_ = presentationTime;
    buffer->duration_ = duration;
    return buffer;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeAudio(const AudioStreamBasicDescription &format,
                                                      std::vector<std::uint8_t> data, Time presentationTime)
{
    // The format check comes first because it rules out a zero bytesPerFrame, by which the
    // remainder divides. A trailing partial frame refuses the whole block.
    if (!format.isValidPCM() || data.empty() || data.size() % format.bytesPerFrame != 0)
        return nullptr;
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->mediaType_ = media_type::audio;
    buffer->audioFormat_ = format;
    buffer->presentationTime_ = presentationTime;
    // Counted before the move below, which takes the bytes out of data.
    const auto frames = std::int64_t(data.size() / format.bytesPerFrame);
    buffer->audioData_ = std::move(data);
    // The sample rate serves as the timescale, so 1600 frames at 48000 Hz last 1600/48000, or 1/30
    // s.
    buffer->duration_ = Time::make(frames, std::int32_t(format.sampleRate));
    return buffer;
}

std::optional<FormatDescription> SampleBuffer::videoFormatDescription() const
{
    if (!pixels_)
        return std::nullopt;
    return FormatDescription::forPixelBuffer(*pixels_);
}

std::int64_t SampleBuffer::numSamples() const
{
    if (mediaType_ == media_type::video)
        return 1;
    // A zero frame size gives 0 samples instead of a division by zero.
    return audioFormat_.bytesPerFrame ? std::int64_t(audioData_.size() / audioFormat_.bytesPerFrame) : 0;
}

void SampleBuffer::setAttachment(const std::string &key, AttachmentValue value)
{
    std::lock_guard lock(mutex_);
    attachments_[key] = std::move(value);
}

std::optional<AttachmentValue> SampleBuffer::attachment(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto it = attachments_.find(key);
    if (it == attachments_.end())
        return std::nullopt;
    // The result is built before the lock is released, so a concurrent setAttachment() can't
    // change the value halfway through.
    return it->second;
}

}  // namespace platform::media
