/*
 * Turns output settings into encoder plans, opens FFmpeg encoders from those plans, and brings
 * pixel buffers into the picture format an encoder takes. Planning comes first and rejects bad
 * input with a text error before a codec context exists; opening then copies the plan into a
 * context together with the codec's private options. The frame converter either lends a buffer's
 * planes to the frame or scales them into new memory, and both ways end by stamping the frame with
 * the converter's colour tags. Planning and opening report failure as an error string, the
 * converter as a null frame.
 */
#include "Encoding.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <cstdint>
#include <algorithm>

#include <nlohmann/json.hpp>

namespace platform::media::movie {

namespace {

// A missing key, a value of another type and settings that are no object all give nullopt, so
// callers fall back to defaults instead of meeting a JSON exception. The text "30" therefore
// counts as absent.
std::optional<double> number(const OutputSettings &settings, const char *key)
{
    if (!settings.is_object())
        return std::nullopt;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> textValue(const OutputSettings &settings, const char *key)
{
    if (!settings.is_object())
        return std::nullopt;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Formats outside these four, bgra32 among them, count as video range, so openVideoEncoder tags
// them AVCOL_RANGE_MPEG.
bool isFullRange(FourCharCode f)
{
    using namespace pixel_format;
    return f == yuv420BiPlanarFullRange || f == yuv420BiPlanar10FullRange || f == yuv422BiPlanarFullRange ||
           f == yuv422BiPlanar10FullRange;
}

// An extension that holds something other than text reads the same as a missing one.
std::string attachmentText(const FormatDescription &description, const char *key)
{
    auto it = description.extensions.find(key);
    if (it == description.extensions.end())
        return {};
    if (auto text = std::get_if<std::string>(&it->second))
        return *text;
    return {};
}

}  // namespace

std::string averror(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// Video-range and full-range variants share one FFmpeg format, so the range is lost here and has
// to travel separately as color_range. AV_PIX_FMT_NONE makes convert return null.
AVPixelFormat ffmpegPixelFormat(FourCharCode f)
{
    using namespace pixel_format;
    if (f == yuv420BiPlanarVideoRange || f == yuv420BiPlanarFullRange)
        return AV_PIX_FMT_NV12;
    if (f == yuv420BiPlanar10VideoRange || f == yuv420BiPlanar10FullRange)
        return AV_PIX_FMT_P010LE;
    if (f == yuv422BiPlanarVideoRange || f == yuv422BiPlanarFullRange)
        return AV_PIX_FMT_NV16;
    if (f == yuv422BiPlanar10VideoRange || f == yuv422BiPlanar10FullRange)
        return AV_PIX_FMT_P210LE;
    if (f == bgra32)
        return AV_PIX_FMT_BGRA;
    return AV_PIX_FMT_NONE;
}

std::expected<VideoPlan, std::string> planVideo(const OutputSettings &settings,
                                                const std::optional<FormatDescription> &hint)
{
    VideoPlan plan;
    auto codec = textValue(settings, settings_key::videoCodec);
    if (!codec)
        return std::unexpected("no video codec");
    // With no compression properties an empty object stands in, so the lookups below find nothing
    // and the defaults apply.
    const OutputSettings compression = settings.is_object() && settings.contains(settings_key::compressionProperties)
                                           ? settings.at(settings_key::compressionProperties)
                                           : OutputSettings::object();
    auto profileLevel = textValue(compression, compression_key::profileLevel).value_or("");
    if (*codec == video_codec::h264) {
        plan.encoderName = "libx264";
        // Of the formats planned here, only NV12 can also come out of ffmpegPixelFormat. A
        // converter targeting one of the planar formats below therefore always has to rescale.
        plan.pixelFormat = AV_PIX_FMT_NV12;
    } else if (*codec == video_codec::hevc) {
        plan.encoderName = "libx265";
        if (profileLevel == profile_level::hevcMain42210AutoLevel) {
            plan.pixelFormat = AV_PIX_FMT_YUV422P10LE;
            plan.x265Profile = "main422-10";
        } else if (profileLevel == profile_level::hevcMain10AutoLevel) {
            plan.pixelFormat = AV_PIX_FMT_YUV420P10LE;
            plan.x265Profile = "main10";
        } else {
            // A missing or unrecognised profile is no error: it gives 8-bit 4:2:0.
            plan.pixelFormat = AV_PIX_FMT_YUV420P;
            plan.x265Profile = "main";
        }
    } else if (*codec == video_codec::proRes422Proxy || *codec == video_codec::proRes422LT ||
               *codec == video_codec::proRes422 || *codec == video_codec::proRes422HQ) {
        plan.encoderName = "prores_ks";
        plan.pixelFormat = AV_PIX_FMT_YUV422P10LE;
        // These are the encoder's own profile numbers. The branch admits just four codecs, so the
        // last case can only be HQ.
        plan.profile = *codec == video_codec::proRes422Proxy ? 0
                       : *codec == video_codec::proRes422LT  ? 1
                       : *codec == video_codec::proRes422    ? 2
                                                             : 3;
    } else if (*codec == video_codec::proRes4444) {
        plan.encoderName = "prores_ks";
        plan.pixelFormat = AV_PIX_FMT_YUV444P10LE;
        plan.profile = 4;
    } else {
        return std::unexpected("unknown video codec " + *codec);
    }
    auto width = number(settings, settings_key::videoWidth);
    auto height = number(settings, settings_key::videoHeight);
    // Width and height fall back to the hint independently. With neither a setting nor a hint the
    // side becomes 0, which the next check rejects.
    plan.width = width ? int(*width) : hint ? hint->dimensions.width : 0;
    plan.height = height ? int(*height) : hint ? hint->dimensions.height : 0;
    if (plan.width <= 0 || plan.height <= 0 || plan.width > 16384 || plan.height > 16384)
        return std::unexpected("no valid frame size");
    // Subsampled chroma planes store one sample for two pixels across, and in 4:2:0 also down. The
    // check asks for both sides to be even in either case, so 1920x1081 passes only with the 4:4:4
    // format.
    if (plan.pixelFormat != AV_PIX_FMT_YUV444P10LE && (plan.width % 2 || plan.height % 2))
        return std::unexpected("odd frame size for subsampled chroma");
    auto rate = number(compression, compression_key::expectedSourceFrameRate);
    // The second key is read only when the first is absent, not when the first is out of range. A
    // rate outside 1 to 240 leaves the plan's initial frame rate in place.
    if (!rate)
        rate = number(compression, compression_key::expectedFrameRate);
    if (rate && *rate >= 1 && *rate <= 240)
        plan.frameRate = int(*rate);
    if (auto bitRate = number(compression, compression_key::averageBitRate); bitRate && *bitRate > 0)
        plan.bitRate = std::int64_t(*bitRate);
    if (auto limit = number(compression, compression_key::dataRateLimit); limit && *limit > 0)
        plan.maxBitRate = std::int64_t(*limit);
    auto keyInterval = number(compression, compression_key::maxKeyFrameIntervalDuration);
    // The interval is in seconds and defaults to one. At 30 frames per second, 2.5 seconds gives
    // 75 frames, while 0.01 seconds would truncate to 0 and is raised to 1. The frame rate must be
    // settled before this line.
    plan.gopFrames = std::max(1, int(plan.frameRate * (keyInterval && *keyInterval > 0 ? *keyInterval : 1.0)));
    if (compression.is_object() && compression.contains(compression_key::allowFrameReordering) &&
        compression.at(compression_key::allowFrameReordering).is_boolean())
        plan.allowFrameReordering = compression.at(compression_key::allowFrameReordering).get<bool>();
    // Which encoders exist depends on how FFmpeg was built, so a missing one is reported while
    // planning rather than at opening.
    if (!avcodec_find_encoder_by_name(plan.encoderName))
        return std::unexpected(std::string("encoder not available: ") + plan.encoderName);
    return plan;
}

std::expected<AudioPlan, std::string> planAudio(const OutputSettings &settings,
                                                const std::optional<FormatDescription> &)
{
    AudioPlan plan;
    // Format names are compared with their padding: "aac" without the trailing space ends in the
    // unknown format error.
    auto format = textValue(settings, settings_key::audioFormatID).value_or("aac ");
    auto channels = number(settings, settings_key::numberOfChannels);
    auto rate = number(settings, settings_key::sampleRate);
    plan.channels = channels ? int(*channels) : 1;
    plan.sampleRate = rate ? int(*rate) : 44100;
    if (plan.channels < 1 || plan.channels > 2)
        return std::unexpected("unsupported channel count");
    if (plan.sampleRate < 8000 || plan.sampleRate > 96000)
        return std::unexpected("unsupported sample rate");
    if (format == "aac ") {
        plan.encoderName = "aac";
        plan.sampleFormat = AV_SAMPLE_FMT_FLTP;
        // The default is 64000 bits per second for each channel, so stereo gets 128000.
        plan.bitRate = std::int64_t(number(settings, settings_key::encoderBitRate).value_or(64000 * plan.channels));
    } else if (format == "lpcm") {
        const int bits = int(number(settings, settings_key::linearPCMBitDepth).value_or(16));
        if (bits == 16) {
            plan.encoderName = "pcm_s16le";
            plan.sampleFormat = AV_SAMPLE_FMT_S16;
        } else if (bits == 24) {
            plan.encoderName = "pcm_s24le";
            // FFmpeg has no packed 24-bit sample format, so the samples travel in 32-bit words and
            // the encoder writes 24 bits of each.
            plan.sampleFormat = AV_SAMPLE_FMT_S32;
        } else {
            return std::unexpected("unsupported PCM bit depth");
        }
    } else {
        return std::unexpected("unknown audio format " + format);
    }
    if (!avcodec_find_encoder_by_name(plan.encoderName))
        return std::unexpected(std::string("encoder not available: ") + plan.encoderName);
    return plan;
}

// Every context field has to be set before avcodec_open2, which reads them to configure the
// encoder. Without a source description the colour fields stay at FFmpeg's unspecified defaults.
std::expected<CodecContextPtr, std::string> openVideoEncoder(const VideoPlan &plan, int timescale,
                                                             const FormatDescription *source)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(plan.encoderName);
    if (!codec)
        return std::unexpected(std::string("encoder not available: ") + plan.encoderName);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = plan.width;
    context->height = plan.height;
    context->pix_fmt = plan.pixelFormat;
    // Timestamps count ticks of the timescale, not frames: at timescale 600 and 30 frames per
    // second, frames lie 20 ticks apart. The frame rate is given separately for rate control.
    context->time_base = AVRational{1, timescale};
    context->framerate = AVRational{plan.frameRate, 1};
    context->gop_size = plan.gopFrames;
    // Codec headers go into the context's extradata instead of being repeated in the stream, where
    // a QuickTime writer can take them for the sample description.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Zero lets FFmpeg choose the number of threads.
    context->thread_count = 0;
    if (plan.bitRate > 0)
        context->bit_rate = plan.bitRate;
    // A limit holds the rate within a one-second buffer: the encoder's average alone
    // runs a fifth over on grainy pictures.
    if (plan.maxBitRate > 0) {
        context->rc_max_rate = plan.maxBitRate;
        // The buffer size is an int counted in bits, so a limit of 3000000000 is capped at
        // 2147483647 instead of overflowing.
        context->rc_buffer_size = int(std::min<std::int64_t>(plan.maxBitRate, INT32_MAX));
    }
    // With no B-frames, packets leave the encoder in presentation order. Otherwise the encoder's
    // own default stands.
    if (!plan.allowFrameReordering)
        context->max_b_frames = 0;
    if (source) {
        context->color_range = isFullRange(source->mediaSubType) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        const auto primaries = attachmentText(*source, attachment_key::colorPrimaries);
        const auto transfer = attachmentText(*source, attachment_key::transferFunction);
        const auto matrix = attachmentText(*source, attachment_key::yCbCrMatrix);
        // The three tags are matched independently, and a name not listed leaves its field
        // unspecified rather than failing.
        if (primaries == color_primaries::itu_r_709_2)
            context->color_primaries = AVCOL_PRI_BT709;
        else if (primaries == color_primaries::itu_r_2020)
            context->color_primaries = AVCOL_PRI_BT2020;
        else if (primaries == color_primaries::p3_d65)
            context->color_primaries = AVCOL_PRI_SMPTE432;
        if (transfer == transfer_function::itu_r_709_2)
            context->color_trc = AVCOL_TRC_BT709;
        else if (transfer == transfer_function::itu_r_2100_hlg)
            context->color_trc = AVCOL_TRC_ARIB_STD_B67;
        if (matrix == ycbcr_matrix::itu_r_709_2)
            context->colorspace = AVCOL_SPC_BT709;
        else if (matrix == ycbcr_matrix::itu_r_2020)
            context->colorspace = AVCOL_SPC_BT2020_NCL;
        else if (matrix == ycbcr_matrix::itu_r_601_4)
            context->colorspace = AVCOL_SPC_SMPTE170M;
    }
    AVDictionary *options = nullptr;
    const std::string name = plan.encoderName;
    if (name == "libx264") {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "profile", "high", 0);
        // A frame that the caller forces to be a key frame becomes an IDR frame, so decoding can
        // start there without earlier frames.
        av_dict_set(&options, "forced-idr", "1", 0);
    } else if (name == "libx265") {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "profile", plan.x265Profile, 0);
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    } else if (name == "prores_ks") {
        av_dict_set_int(&options, "profile", plan.profile, 0);
        av_dict_set(&options, "vendor", "apl0", 0);
    }
    const int result = avcodec_open2(context.get(), codec, &options);
    // avcodec_open2 leaves the entries it did not consume in the dictionary, so it is freed before
    // the result is tested and the error return does not leak it.
    av_dict_free(&options);
    if (result < 0)
        return std::unexpected("cannot open " + name + ": " + averror(result));
    return context;
}

std::expected<CodecContextPtr, std::string> openAudioEncoder(const AudioPlan &plan)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(plan.encoderName);
    if (!codec)
        return std::unexpected(std::string("encoder not available: ") + plan.encoderName);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->sample_fmt = plan.sampleFormat;
    context->sample_rate = plan.sampleRate;
    av_channel_layout_default(&context->ch_layout, plan.channels);
    // One tick is one sample, so timestamps count samples: at 48000 Hz, a 1024-sample frame
    // advances them by 1024.
    context->time_base = AVRational{1, plan.sampleRate};
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (plan.bitRate > 0)
        context->bit_rate = plan.bitRate;
    // S32 is planned only for 24-bit PCM; this says how many bits of each word carry sound.
    if (plan.sampleFormat == AV_SAMPLE_FMT_S32)
        context->bits_per_raw_sample = 24;
    const int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0)
        return std::unexpected(std::string("cannot open ") + plan.encoderName + ": " + averror(result));
    return context;
}

FrameConverter::~FrameConverter()
{
    // The scaler context belongs to this object. It is null if no frame needed scaling, which
    // sws_freeContext accepts.
    sws_freeContext(sws_);
}

// Sets tags only and leaves the pixels alone. Ownership of the frame passes in and back out.
FramePtr FrameConverter::described(FramePtr frame) const
{
    frame->color_primaries = primaries_;
    frame->color_trc = transfer_;
    frame->colorspace = matrix_;
    frame->color_range = range_;
    return frame;
}

// Returns null for a pixel format without an FFmpeg counterpart and when a buffer or scaler cannot
// be made.
FramePtr FrameConverter::convert(const std::shared_ptr<PixelBuffer> &pixels)
{
    const AVPixelFormat source = ffmpegPixelFormat(pixels->pixelFormat());
    if (source == AV_PIX_FMT_NONE)
        return nullptr;
    FramePtr frame(av_frame_alloc());
    // Planes can be lent only if format and both dimensions match the target. The flag records
    // which path this call chose, even if that path then fails.
    lastDirect_ = source == format_ && pixels->width() == width_ && pixels->height() == height_;
    if (lastDirect_) {
        // The frame uses the buffer's planes; the reference keeps the buffer alive
        // for as long as the encoder holds the frame.
        auto *owner = new std::shared_ptr<PixelBuffer>(pixels);
        // One buffer reference covers all planes, because its callback drops the shared pointer
        // that owns them. The read-only flag makes FFmpeg copy the data before changing it, so the
        // source pixels are not written through this frame.
        frame->buf[0] = av_buffer_create(
            pixels->baseAddress(0), int(pixels->bytesPerRow(0) * std::size_t(pixels->planeHeight(0))),
            [](void *opaque, std::uint8_t *) { delete static_cast<std::shared_ptr<PixelBuffer> *>(opaque); }, owner,
            AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0]) {
            // The callback does not run when the buffer could not be created, so the extra
            // reference is released by hand.
            delete owner;
            return nullptr;
        }
        for (std::size_t plane = 0; plane < pixels->planeCount(); ++plane) {
            frame->data[plane] = pixels->baseAddress(plane);
            frame->linesize[plane] = int(pixels->bytesPerRow(plane));
        }
        frame->width = width_;
        frame->height = height_;
        frame->format = format_;
        return described(std::move(frame));
    }
    // The context is reused while sizes and formats stay the same; otherwise the old one is freed
    // and replaced. The result must go back into sws_, since the earlier pointer may no longer be
    // valid.
    sws_ = sws_getCachedContext(sws_, pixels->width(), pixels->height(), source, width_, height_, format_,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_)
        return nullptr;
    if (const auto *from = av_pix_fmt_desc_get(source); from && (from->flags & AV_PIX_FMT_FLAG_RGB)) {
        // libswscale's default is BT.601 into video range; the encoder may say otherwise.
        const int matrix = matrix_ == AVCOL_SPC_BT709        ? SWS_CS_ITU709
                           : matrix_ == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020
                                                             : SWS_CS_DEFAULT;
        const int *coefficients = sws_getCoefficients(matrix);
        // The RGB input is declared full range, while the output range follows the converter's
        // tag. Brightness 0 and the two 1 << 16 values, 1.0 in 16.16 fixed point, leave the
        // picture neutral.
        sws_setColorspaceDetails(sws_, coefficients, 1, coefficients, range_ == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    }
    frame->width = width_;
    frame->height = height_;
    frame->format = format_;
    // The size and format must be set first, as the allocation is computed from them.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // sws_scale takes arrays of plane pointers and strides; entries for planes the buffer lacks
    // stay null and zero.
    const std::uint8_t *src[4] = {};
    int srcStride[4] = {};
    for (std::size_t plane = 0; plane < pixels->planeCount() && plane < 4; ++plane) {
        src[plane] = pixels->baseAddress(plane);
        srcStride[plane] = int(pixels->bytesPerRow(plane));
    }
    // The whole picture goes in as one slice from row 0. The pixels are copied, so unlike a direct
    // frame this one does not keep the source buffer alive.
    sws_scale(sws_, src, srcStride, 0, pixels->height(), frame->data, frame->linesize);
    return described(std::move(frame));
}

}  // namespace platform::media::movie
