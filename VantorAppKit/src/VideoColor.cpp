#include "VideoColor.h"

#include <Platform/Media/PixelBuffer.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace appkit::detail {

namespace media = platform::media;

namespace {

bool isFullRangeFormat(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

VideoColor described(AVColorSpace matrix, AVColorRange range, AVColorPrimaries primaries,
                     AVColorTransferCharacteristic transfer, int format, int width, int height)
{
    VideoColor color;
    if (width > 0 && height > 0 && width < 1280 && height <= 576)
        color = {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
    if (matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RESERVED && matrix != AVCOL_SPC_RGB &&
        matrix < AVCOL_SPC_NB)
        color.matrix = matrix;
    if (isFullRangeFormat(format))
        color.range = AVCOL_RANGE_JPEG;
    else if (range == AVCOL_RANGE_JPEG)
        color.range = range;
    if (primaries != AVCOL_PRI_UNSPECIFIED && primaries != AVCOL_PRI_RESERVED && primaries != AVCOL_PRI_RESERVED0 &&
        primaries < AVCOL_PRI_NB)
        color.primaries = primaries;
    if (transfer != AVCOL_TRC_UNSPECIFIED && transfer != AVCOL_TRC_RESERVED && transfer != AVCOL_TRC_RESERVED0 &&
        transfer < AVCOL_TRC_NB)
        color.transfer = transfer;
    return color;
}

// Luma weights of red and blue.
std::array<double, 2> lumaWeights(AVColorSpace matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return {0.299, 0.114};
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return {0.2627, 0.0593};
    case AVCOL_SPC_SMPTE240M:
        return {0.212, 0.087};
    case AVCOL_SPC_FCC:
        return {0.30, 0.11};
    default:
        return {0.2126, 0.0722};
    }
}

bool isFull(const VideoColor &color) { return color.range == AVCOL_RANGE_JPEG; }

// The scaler's coefficients of a matrix; BT.709's for those it has none of (it would
// take BT.601's).
const int *scalerCoefficients(AVColorSpace matrix)
{
    switch (matrix) {
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return sws_getCoefficients(matrix);
    default:
        return sws_getCoefficients(SWS_CS_ITU709);
    }
}

}  // namespace

VideoColor colorOf(const AVFrame &frame)
{
    return described(frame.colorspace, frame.color_range, frame.color_primaries, frame.color_trc, frame.format,
                     frame.width, frame.height);
}

VideoColor colorOf(const AVCodecParameters &parameters)
{
    return described(parameters.color_space, parameters.color_range, parameters.color_primaries,
                     parameters.color_trc, parameters.format, parameters.width, parameters.height);
}

VideoColor colorOfFile(const std::filesystem::path &file)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return {};
    VideoColor color;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0)
            color = colorOf(*format->streams[index]->codecpar);
    }
    avformat_close_input(&format);
    return color;
}

SwsContext *colorScaler(SwsContext *cached, const PictureFormat &source, const PictureFormat &target)
{
    SwsContext *scaler = sws_getCachedContext(cached, source.width, source.height, source.format, target.width,
                                              target.height, target.format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return nullptr;
    // The library sets the range of a side without YCbCr itself.
    sws_setColorspaceDetails(scaler, scalerCoefficients(source.color.matrix), isFull(source.color),
                             scalerCoefficients(target.color.matrix), isFull(target.color), 0, 1 << 16, 1 << 16);
    return scaler;
}

SwsContext *colorScaler(SwsContext *cached, const AVFrame &frame, int width, int height, AVPixelFormat format,
                        const VideoColor &targetColor)
{
    return colorScaler(cached, {frame.width, frame.height, AVPixelFormat(frame.format), colorOf(frame)},
                       {width, height, format, targetColor});
}

void tagEncoder(AVCodecContext &encoder, const VideoColor &color)
{
    encoder.colorspace = color.matrix;
    encoder.color_range = color.range;
    encoder.color_primaries = color.primaries;
    encoder.color_trc = color.transfer;
}

void tagFormat(media::FormatDescription &description, const VideoColor &color)
{
    auto &extensions = description.extensions;
    switch (color.primaries) {
    case AVCOL_PRI_BT709:
        extensions[media::attachment_key::colorPrimaries] = media::color_primaries::itu_r_709_2;
        break;
    case AVCOL_PRI_BT2020:
        extensions[media::attachment_key::colorPrimaries] = media::color_primaries::itu_r_2020;
        break;
    case AVCOL_PRI_SMPTE432:
        extensions[media::attachment_key::colorPrimaries] = media::color_primaries::p3_d65;
        break;
    default:
        break;
    }
    switch (color.transfer) {
    case AVCOL_TRC_BT709:
        extensions[media::attachment_key::transferFunction] = media::transfer_function::itu_r_709_2;
        break;
    case AVCOL_TRC_ARIB_STD_B67:
        extensions[media::attachment_key::transferFunction] = media::transfer_function::itu_r_2100_hlg;
        break;
    default:
        break;
    }
    switch (color.matrix) {
    case AVCOL_SPC_BT709:
        extensions[media::attachment_key::yCbCrMatrix] = media::ycbcr_matrix::itu_r_709_2;
        break;
    case AVCOL_SPC_BT2020_NCL:
        extensions[media::attachment_key::yCbCrMatrix] = media::ycbcr_matrix::itu_r_2020;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        extensions[media::attachment_key::yCbCrMatrix] = media::ycbcr_matrix::itu_r_601_4;
        break;
    default:
        break;
    }
}

YCbCrRows ycbcrRows(const VideoColor &color)
{
    const auto [kr, kb] = lumaWeights(color.matrix);
    const double kg = 1 - kr - kb;
    const bool full = isFull(color);
    const double lumaScale = (full ? 255.0 : 219.0) / 255, chromaScale = (full ? 255.0 : 224.0) / 255;
    YCbCrRows rows;
    rows.offset = {full ? 0.0 : 16.0, 128.0, 128.0};
    rows.rows[0] = {lumaScale * kr, lumaScale * kg, lumaScale * kb};
    const double cb = chromaScale / (2 * (1 - kb)), cr = chromaScale / (2 * (1 - kr));
    rows.rows[1] = {-cb * kr, -cb * kg, cb * (1 - kb)};
    rows.rows[2] = {cr * (1 - kr), -cr * kg, -cr * kb};
    return rows;
}

}  // namespace appkit::detail
