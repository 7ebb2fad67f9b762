#pragma once
// Sample buffers: one video frame (a pixel buffer) or a run of audio frames
// (interleaved PCM), with its presentation time, its duration and a dictionary of
// attachments (for instance why a capture output dropped it).
//
// Memory layout of audio data: frames in time order, each frame the channels in
// order, each sample `bitsPerChannel / 8` bytes little-endian (signed integer
// or 32-bit float as the flags say); bytesPerFrame = channels * bytes per sample.
//
// Thread rules: the samples are immutable once made; attachments may be read and
// written from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/Time.h>

namespace platform::media {

// Media types of buffers, tracks and writer inputs.
namespace media_type {
inline constexpr FourCharCode video = fourCC("vide");
inline constexpr FourCharCode audio = fourCC("soun");
inline constexpr FourCharCode metadata = fourCC("meta");
}  // namespace media_type

namespace audio_format_id {
inline constexpr FourCharCode linearPCM = fourCC("lpcm");
inline constexpr FourCharCode mpeg4AAC = fourCC("aac ");
}  // namespace audio_format_id

namespace audio_format_flags {
inline constexpr std::uint32_t isFloat = 1;
inline constexpr std::uint32_t isSignedInteger = 4;
inline constexpr std::uint32_t isPacked = 8;
}  // namespace audio_format_flags

// The format of linear-PCM audio.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    FourCharCode formatID = audio_format_id::linearPCM;
    std::uint32_t formatFlags = audio_format_flags::isSignedInteger | audio_format_flags::isPacked;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 1;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    // Packed interleaved PCM: signed integers of 16 or 24 bits, or 32-bit floats.
    static AudioStreamBasicDescription pcm(double sampleRate, std::uint32_t channels, std::uint32_t bits,
                                           bool isFloat = false);
    bool isValidPCM() const;
    bool operator==(const AudioStreamBasicDescription &) const = default;
};

// Keys and values of sample-buffer attachments.
namespace sample_attachment_key {
inline constexpr const char *droppedFrameReason = "DroppedFrameReason";
}
namespace dropped_frame_reason {
inline constexpr const char *frameWasLate = "FrameWasLate";
inline constexpr const char *outOfBuffers = "OutOfBuffers";
inline constexpr const char *discontinuity = "Discontinuity";
}  // namespace dropped_frame_reason

class SampleBuffer {
public:
    // A video frame; null without a pixel buffer.
    static std::shared_ptr<SampleBuffer> makeVideo(std::shared_ptr<PixelBuffer> pixels, Time presentationTime,
                                                   Time duration = Time::invalid());
    // Audio frames; null when the format is not valid PCM or the data is not a
    // whole number of frames.
    static std::shared_ptr<SampleBuffer> makeAudio(const AudioStreamBasicDescription &format,
                                                   std::vector<std::uint8_t> data, Time presentationTime);

    FourCharCode mediaType() const { return mediaType_; }
    Time presentationTime() const { return presentationTime_; }
    // Video: as given; audio: the frame count over the sample rate.
    Time duration() const { return duration_; }

    // Video buffers.
    const std::shared_ptr<PixelBuffer> &imageBuffer() const { return pixels_; }
    std::optional<FormatDescription> videoFormatDescription() const;

    // Audio buffers.
    const AudioStreamBasicDescription &audioFormat() const { return audioFormat_; }
    const std::vector<std::uint8_t> &audioData() const { return audioData_; }
    std::int64_t numSamples() const;

    void setAttachment(const std::string &key, AttachmentValue value);
    std::optional<AttachmentValue> attachment(const std::string &key) const;

private:
    SampleBuffer() = default;
    FourCharCode mediaType_ = 0;
    Time presentationTime_;
    Time duration_;
    std::shared_ptr<PixelBuffer> pixels_;
    AudioStreamBasicDescription audioFormat_;
    std::vector<std::uint8_t> audioData_;
    mutable std::mutex mutex_;
    std::map<std::string, AttachmentValue> attachments_;  // guarded by mutex_
};

}  // namespace platform::media
