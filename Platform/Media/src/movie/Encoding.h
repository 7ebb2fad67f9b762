#pragma once
// The FFmpeg side of the movie writer: encoder choice and configuration from
// writer settings, and camera planes into encoder frames.

#include <Platform/Media/AssetWriter.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <expected>
#include <memory>
#include <string>

namespace platform::media::movie {

struct AVCodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct AVFrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct AVPacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;

// What a video settings dictionary asks for.
struct VideoPlan {
    const char *encoderName = nullptr;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    int frameRate = 30;
    int profile = FF_PROFILE_UNKNOWN;  // ProRes profile
    const char *x265Profile = nullptr;
    std::int64_t bitRate = 0;
    std::int64_t maxBitRate = 0;  // over one second; 0: no limit
    int gopFrames = 30;
    bool allowFrameReordering = true;
};
struct AudioPlan {
    const char *encoderName = nullptr;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int channels = 1;
    int sampleRate = 44100;
    std::int64_t bitRate = 0;
};

std::expected<VideoPlan, std::string> planVideo(const OutputSettings &settings,
                                                const std::optional<FormatDescription> &hint);
std::expected<AudioPlan, std::string> planAudio(const OutputSettings &settings,
                                                const std::optional<FormatDescription> &hint);

// An opened encoder (global headers on, for the movie header); the time base is
// 1 / timescale.
std::expected<CodecContextPtr, std::string> openVideoEncoder(const VideoPlan &plan, int timescale,
                                                             const FormatDescription *source);
std::expected<CodecContextPtr, std::string> openAudioEncoder(const AudioPlan &plan);

// Camera buffers into frames of one encoder: the buffer's own planes when their
// layout and size are the encoder's (no copy; the frame keeps the buffer alive),
// otherwise converted (and scaled) by libswscale into a new frame.
//
// Every frame carries the encoder's colour description (primaries, transfer,
// matrix, range): encoders that write it into each frame's header (ProRes) read it
// there, not in the codec context. An RGB buffer is turned into Y'CbCr with the
// encoder's matrix and range, so that the movie's pixels are what it says they are.
class FrameConverter {
public:
    FrameConverter(AVPixelFormat format, int width, int height, const AVCodecContext &colour)
        : format_(format), width_(width), height_(height), primaries_(colour.color_primaries),
          transfer_(colour.color_trc), matrix_(colour.colorspace), range_(colour.color_range) {}
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;
    // Null when the buffer's pixel format cannot be read.
    FramePtr convert(const std::shared_ptr<PixelBuffer> &pixels);
    // Whether the last frame was the buffer's own memory.
    bool lastWasDirect() const { return lastDirect_; }

private:
    FramePtr described(FramePtr frame) const;

    AVPixelFormat format_;
    int width_, height_;
    AVColorPrimaries primaries_;
    AVColorTransferCharacteristic transfer_;
    AVColorSpace matrix_;
    AVColorRange range_;
    struct SwsContext *sws_ = nullptr;
    bool lastDirect_ = false;
};

// The FFmpeg pixel format of a camera buffer format, or NONE.
AVPixelFormat ffmpegPixelFormat(FourCharCode cameraFormat);

std::string averror(int code);

}  // namespace platform::media::movie
