/*
 * Works out which colours a frame or file holds, carries that to scalers, encoders and format
 * descriptions, and converts frames from one colour to another. Tags are read through one function
 * that fills in what is missing, so each user sees the same answer. The converter scales directly
 * when only range or pixel format differs, and otherwise goes through 16-bit R'G'B', where light
 * can be changed by tables. It keeps its scalers, frames and tables between calls, so a returned
 * frame holds only until the next conversion.
 */
#include "VideoColor.h"

#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace appkit::detail {

namespace media = platform::media;

namespace {

// The J formats mean full range by themselves, whatever the range tag says.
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

// Starts from defaults and lets each usable tag replace its own part, so a file with only some
// tags gets a mix of both.
VideoColor described(AVColorSpace matrix, AVColorRange range, AVColorPrimaries primaries,
                     AVColorTransferCharacteristic transfer, int format, int width, int height)
{
    VideoColor color;
    // Untagged pictures of standard-definition size are taken as BT.601: 720 x 576 is, 1280 x 720
    // keeps VideoColor's own defaults. Unknown sizes (0) keep them too.
    if (width > 0 && height > 0 && width < 1280 && height <= 576)
        color = {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
    // An RGB matrix tag names no YCbCr matrix, and values from AVCOL_SPC_NB on are unknown to the
    // library; both leave the default.
    if (matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RESERVED && matrix != AVCOL_SPC_RGB &&
        matrix < AVCOL_SPC_NB)
        color.matrix = matrix;
    // The pixel format outranks the tag. Without either sign of full range, the default range
    // stays.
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
    // Green's weight is not given, as the three add up to 1; ycbcrRows() derives it.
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

bool isYUV(AVPixelFormat format)
{
    // Grey formats have fewer than three components and count as not YUV, as does a format the
    // library does not know.
    const AVPixFmtDescriptor *described = av_pix_fmt_desc_get(format);
    return described && !(described->flags & AV_PIX_FMT_FLAG_RGB) && described->nb_components >= 3;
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

// A file that cannot be opened or has no video gives the default colour, not an error.
VideoColor colorOfFile(const std::filesystem::path &file)
{
    AVFormatContext *format = nullptr;
    // On failure the library frees the context itself, so there is nothing to close on this path.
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

// `cached` is used up by the call: the library returns it when size, format and flags match and
// otherwise frees it. Callers must therefore replace their pointer with the result, even when that
// is null.
SwsContext *colorScaler(SwsContext *cached, const PictureFormat &source, const PictureFormat &target, bool exact)
{
    const bool rgb = !isYUV(source.format) || !isYUV(target.format);
    // The slower, more precise steps matter where YCbCr meets RGB, so they are left out between
    // two YCbCr formats.
    const int flags = SWS_BILINEAR | (exact && rgb ? SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP : 0);
    SwsContext *scaler = sws_getCachedContext(cached, source.width, source.height, source.format, target.width,
                                              target.height, target.format, flags, nullptr, nullptr, nullptr);
    // The cache does not compare colours, so the details below are set on every call, also for a
    // reused context. The last three arguments are neutral: brightness 0, and contrast and
    // saturation 1.0 in 16.16 fixed point.
    if (!scaler)
        return nullptr;
    // The library sets the range of a side without YCbCr itself.
    sws_setColorspaceDetails(scaler, scalerCoefficients(source.color.matrix), isFull(source.color),
                             scalerCoefficients(target.color.matrix), isFull(target.color), 0, 1 << 16, 1 << 16);
    return scaler;
}

SwsContext *colorScaler(SwsContext *cached, const AVFrame &frame, int width, int height, AVPixelFormat format,
                        const VideoColor &targetColor, bool exact)
{
    return colorScaler(cached, {frame.width, frame.height, AVPixelFormat(frame.format), colorOf(frame)},
                       {width, height, format, targetColor}, exact);
}

// Encoders read these fields when they are opened, so this belongs before avcodec_open2.
void tagEncoder(AVCodecContext &encoder, const VideoColor &color)
{
    encoder.colorspace = color.matrix;
    encoder.color_range = color.range;
    encoder.color_primaries = color.primaries;
    encoder.color_trc = color.transfer;
}

// Writes only values that have a constant listed here; for others the extension stays as it was.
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

// Bits per component of the file's video, never under 8. Files that cannot be read also count as
// 8; a yuv420p10 file gives 10.
int pictureDepthOfFile(const std::filesystem::path &file)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
        return 8;
    int depth = 8;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0)
            if (const AVPixFmtDescriptor *described =
                    av_pix_fmt_desc_get(AVPixelFormat(format->streams[index]->codecpar->format)))
                depth = std::max(8, described->comp[0].depth);
    }
    avformat_close_input(&format);
    return depth;
}

namespace {

// Every transfer other than HLG and PQ is treated as SDR, with the one curve in sdrSignal() and
// sdrLight().
enum class TransferKind { sdr, hlg, pq };
TransferKind transferKind(AVColorTransferCharacteristic transfer)
{
    switch (transfer) {
    case AVCOL_TRC_ARIB_STD_B67:
        return TransferKind::hlg;
    case AVCOL_TRC_SMPTE2084:
        return TransferKind::pq;
    default:
        return TransferKind::sdr;
    }
}

// Every other set of primaries is computed with BT.709's in toXYZ().
bool wideGamut(AVColorPrimaries primaries) { return primaries == AVCOL_PRI_BT2020; }

// BT.2100 HLG's opto-electronic function and its inverse (scene light 0…1).
constexpr double kHlgA = 0.17883277, kHlgB = 0.28466892, kHlgC = 0.55991073;
// The two pieces meet at 1/12, where the root gives 0.5; light 1 gives signal 1.
double hlgSignal(double e)
{
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : kHlgA * std::log(12 * e - kHlgB) + kHlgC;
}
// Switches at 0.5, the signal at which the forward function does. A signal of 0.75 gives about
// 0.265.
double hlgLight(double signal)
{
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - kHlgC) / kHlgA) + kHlgB) / 12;
}
// SMPTE ST 2084 (PQ): signal <-> display light as a fraction of 10000 cd/m².
constexpr double kPqM1 = 2610.0 / 16384, kPqM2 = 2523.0 / 4096 * 128, kPqC1 = 3424.0 / 4096,
                 kPqC2 = 2413.0 / 4096 * 32, kPqC3 = 2392.0 / 4096 * 32;
double pqLight(double signal)
{
    // Signal 0 makes p smaller than kPqC1, and the clamp in the next line turns that into light 0.
    // Signal 1 makes p = 1, and the fraction becomes exactly 1.
    const double p = std::pow(std::max(signal, 0.0), 1 / kPqM2);
    return std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1 / kPqM1);
}
// Inverse of pqLight(), with negative light taken as 0 because pow() has no real result for it.
double pqSignal(double light)
{
    const double p = std::pow(std::max(light, 0.0), kPqM1);
    return std::pow((kPqC1 + kPqC2 * p) / (1 + kPqC3 * p), kPqM2);
}
// BT.709's (and BT.601's, BT.2020's) function.
double sdrSignal(double e) { return e < 0.018 ? 4.5 * e : 1.099 * std::pow(e, 0.45) - 0.099; }
// The switch at 0.081 is 4.5 * 0.018, the signal at the forward function's own switch.
double sdrLight(double signal) { return signal < 0.081 ? signal / 4.5 : std::pow((signal + 0.099) / 1.099, 1 / 0.45); }

// Light of each kind in units of SDR white, and the most a kind holds.
const double kHlgWhite = hlgLight(0.75);
// 203 cd/m² as a fraction of PQ's 10000.
constexpr double kPqWhite = 203.0 / 10000;
// SDR white in the kind's own light. Its inverse is the most light the kind holds, counted in SDR
// whites: 1 for SDR, about 3.8 for HLG and 49 for PQ.
double whiteScale(TransferKind kind)
{
    return kind == TransferKind::hlg ? kHlgWhite : kind == TransferKind::pq ? kPqWhite : 1.0;
}
// Dividing by the white level puts all kinds on one scale, where 1 is SDR white; signalOf()
// multiplies it back for the target.
double lightOf(TransferKind kind, double signal)
{
    switch (kind) {
    case TransferKind::hlg:
        return hlgLight(signal) / kHlgWhite;
    case TransferKind::pq:
        return pqLight(signal) / kPqWhite;
    default:
        return sdrLight(signal);
    }
}
double signalOf(TransferKind kind, double light)
{
    // Light beyond what the target holds is clipped, not compressed: an HLG peak of about 3.8
    // becomes 1 in SDR.
    const double level = std::clamp(light * whiteScale(kind), 0.0, 1.0);
    switch (kind) {
    case TransferKind::hlg:
        return hlgSignal(level);
    case TransferKind::pq:
        return pqSignal(level);
    default:
        return sdrSignal(level);
    }
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3 &a, const Matrix3 &b)
{
    // Must start at zero, as the loop adds to it.
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

// The adjugate over the determinant. There is no test for a zero determinant, so the rows must be
// independent, as those of real primaries are.
Matrix3 invert(const Matrix3 &m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 r;
    r[0] = {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
            (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det};
    r[1] = {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det};
    r[2] = {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det};
    return r;
}

// Linear RGB -> XYZ of a set of primaries with the D65 white.
Matrix3 toXYZ(bool wide)
{
    // Chromaticities (x, y) of red, green and blue: BT.2020's when wide, else BT.709's.
    const double p[3][2] = {{wide ? 0.708 : 0.640, wide ? 0.292 : 0.330},
                            {wide ? 0.170 : 0.300, wide ? 0.797 : 0.600},
                            {wide ? 0.131 : 0.150, wide ? 0.046 : 0.060}};
    const double white[3] = {0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290};
    Matrix3 m;
    for (int c = 0; c < 3; ++c) {
        const double x = p[c][0], y = p[c][1];
        // Each column is one primary's XYZ scaled to Y = 1; how strong each really is comes next.
        m[0][c] = x / y;
        m[1][c] = 1;
        m[2][c] = (1 - x - y) / y;
    }
    // Solves for the three strengths that make R = G = B = 1 come out as the white point. The
    // inverse is taken before the columns of `m` are scaled.
    const Matrix3 inverse = invert(m);
    for (int c = 0; c < 3; ++c) {
        const double s = inverse[c][0] * white[0] + inverse[c][1] * white[1] + inverse[c][2] * white[2];
        for (int r = 0; r < 3; ++r)
            m[r][c] *= s;
    }
    return m;
}

// Takes over `frame` and returns it or a new one in its place; the caller must store the result.
// Null means the old frame is gone too.
AVFrame *sizedFrame(AVFrame *frame, int width, int height, AVPixelFormat format)
{
    // If someone still holds a reference to the buffer, av_frame_make_writable gives this frame
    // its own, so their picture is not overwritten.
    if (frame && frame->width == width && frame->height == height && frame->format == format &&
        av_frame_make_writable(frame) >= 0)
        return frame;
    av_frame_free(&frame);
    frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // av_frame_free sets the pointer to null, which is then what is returned.
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}

}  // namespace

// Compares the kinds used in the conversion, not the tags: BT.709 and SMPTE 170M transfers differ
// as codes but count as the same light. The matrix is not part of it; convert() checks that
// separately.
bool sameLight(const VideoColor &a, const VideoColor &b)
{
    return transferKind(a.transfer) == transferKind(b.transfer) && wideGamut(a.primaries) == wideGamut(b.primaries);
}

// Tables of one conversion of light: 16-bit R'G'B' codes to light, the primaries'
// matrix, and light (indexed by its square root, finer near black) to codes.
struct ColorConverter::Light {
    // The colours the tables were built for; convertLight() rebuilds them when either changes.
    VideoColor from, to;
    std::vector<float> toLight;
    std::array<std::array<float, 3>, 3> matrix;
    std::vector<std::uint16_t> toCode;
    // One entry for each 16-bit code, so `toLight` can be indexed by a pixel value without a range
    // check.
    static constexpr int kSteps = 65536;
};

ColorConverter::ColorConverter() = default;

ColorConverter::~ColorConverter()
{
    // Both kinds of free function accept null, so members that were never used need no test.
    sws_freeContext(direct_);
    sws_freeContext(toRGB_);
    sws_freeContext(fromRGB_);
    av_frame_free(&rgb_);
    av_frame_free(&out_);
}

// Changes the RGB48 picture in place: codes to light, light through the primaries' matrix, light
// back to codes.
void ColorConverter::convertLight(AVFrame &rgb, const VideoColor &from, const VideoColor &to)
{
    // Building takes 65536 curve evaluations for each table, so it is done once per pair of
    // colours and not per frame.
    if (!light_ || light_->from != from || light_->to != to) {
        auto light = std::make_unique<Light>();
        light->from = from;
        light->to = to;
        const TransferKind source = transferKind(from.transfer), target = transferKind(to.transfer);
        light->toLight.resize(Light::kSteps);
        for (int i = 0; i < Light::kSteps; ++i)
            light->toLight[std::size_t(i)] = float(lightOf(source, i / double(Light::kSteps - 1)));
        // Read from the right: source RGB to XYZ, then XYZ to the target's RGB. With equal
        // primaries it comes to the identity, within rounding.
        const Matrix3 m = multiply(invert(toXYZ(wideGamut(to.primaries))), toXYZ(wideGamut(from.primaries)));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                light->matrix[std::size_t(r)][std::size_t(c)] = float(m[r][c]);
        // The table runs over the target's whole range of light, in SDR white's units.
        const double most = 1.0 / whiteScale(target);
        light->toCode.resize(Light::kSteps);
        for (int i = 0; i < Light::kSteps; ++i) {
            // Entry i stands for the light (i / 65535)² of the maximum. A level of 0.0001 then
            // lands near entry 655; spaced evenly by light it would be entry 7, far too coarse for
            // shadows.
            const double root = i / double(Light::kSteps - 1);
            light->toCode[std::size_t(i)] =
                std::uint16_t(std::lround(signalOf(target, root * root * most) * (Light::kSteps - 1)));
        }
        light_ = std::move(light);
    }
    const Light &light = *light_;
    const float most = float(1.0 / whiteScale(transferKind(to.transfer)));
    const auto code = [&](float value) {
        // Must mirror the table's layout. The clamp catches negative values from colours outside
        // the target's gamut and values above its maximum, so the index stays within the table.
        const float root = std::sqrt(std::clamp(value / most, 0.0f, 1.0f));
        return light.toCode[std::size_t(std::lround(root * float(Light::kSteps - 1)))];
    };
    for (int y = 0; y < rgb.height; ++y) {
        // Rows are found by linesize, as they may be padded past width * 3 codes.
        auto *px = reinterpret_cast<std::uint16_t *>(rgb.data[0] + std::ptrdiff_t(y) * rgb.linesize[0]);
        for (int x = 0; x < rgb.width; ++x, px += 3) {
            // All three are read before the first is written, because each output needs each
            // input.
            const float r = light.toLight[px[0]], g = light.toLight[px[1]], b = light.toLight[px[2]];
            const auto &k = light.matrix;
            px[0] = code(k[0][0] * r + k[0][1] * g + k[0][2] * b);
            px[1] = code(k[1][0] * r + k[1][1] * g + k[1][2] * b);
            px[2] = code(k[2][0] * r + k[2][1] * g + k[2][2] * b);
        }
    }
}

// Keeps the size and changes format and colour. The result belongs to the converter and is
// overwritten by the next call; null when a frame or scaler cannot be made.
const AVFrame *ColorConverter::convert(const AVFrame &source, AVPixelFormat format, const VideoColor &target)
{
    const VideoColor from = colorOf(source);
    out_ = sizedFrame(out_, source.width, source.height, format);
    if (!out_)
        return nullptr;
    // It says the colour it holds.
    out_->colorspace = target.matrix;
    out_->color_range = target.range;
    out_->color_primaries = target.primaries;
    out_->color_trc = target.transfer;
    const AVPixelFormat sourceFormat = AVPixelFormat(source.format);
    // With matrix and light equal, only range and pixel format can differ, and one scaler pass
    // handles those.
    if (from.matrix == target.matrix && sameLight(from, target)) {
        direct_ = colorScaler(direct_, {source.width, source.height, sourceFormat, from},
                              {source.width, source.height, format, target});
        if (!direct_)
            return nullptr;
        sws_scale(direct_, source.data, source.linesize, 0, source.height, out_->data, out_->linesize);
        return out_;
    }
    // Through R'G'B': the library keeps the matrix between two YCbCr formats.
    rgb_ = sizedFrame(rgb_, source.width, source.height, AV_PIX_FMT_RGB48);
    if (!rgb_)
        return nullptr;
    // The RGB side carries the source's colour here and the target's in the next scaler, so each
    // pass applies just one matrix.
    toRGB_ = colorScaler(toRGB_, {source.width, source.height, sourceFormat, from},
                         {source.width, source.height, AV_PIX_FMT_RGB48, from}, true);
    fromRGB_ = colorScaler(fromRGB_, {source.width, source.height, AV_PIX_FMT_RGB48, target},
                           {source.width, source.height, format, target}, true);
    if (!toRGB_ || !fromRGB_)
        return nullptr;
    sws_scale(toRGB_, source.data, source.linesize, 0, source.height, rgb_->data, rgb_->linesize);
    // When only the matrix differs, such as BT.601 to BT.709 in SDR, decoding and encoding through
    // R'G'B' is enough and the light stays.
    if (!sameLight(from, target))
        convertLight(*rgb_, from, target);
    sws_scale(fromRGB_, rgb_->data, rgb_->linesize, 0, source.height, out_->data, out_->linesize);
    return out_;
}

// Coefficients for 8-bit codes: a row times R'G'B' in 0 to 255, plus its offset, gives Y, Cb or
// Cr.
YCbCrRows ycbcrRows(const VideoColor &color)
{
    const auto [kr, kb] = lumaWeights(color.matrix);
    const double kg = 1 - kr - kb;
    const bool full = isFull(color);
    // Limited range squeezes luma into 219 steps and chroma into 224. White then gives 219 + 16 =
    // 235, and pure blue gives a Cb of 112 + 128 = 240.
    const double lumaScale = (full ? 255.0 : 219.0) / 255, chromaScale = (full ? 255.0 : 224.0) / 255;
    YCbCrRows rows;
    rows.offset = {full ? 0.0 : 16.0, 128.0, 128.0};
    rows.rows[0] = {lumaScale * kr, lumaScale * kg, lumaScale * kb};
    // Scales B' - Y and R' - Y so that each spans the whole chroma range. The coefficients of each
    // chroma row add up to 0, so greys come out at 128.
    const double cb = chromaScale / (2 * (1 - kb)), cr = chromaScale / (2 * (1 - kr));
    rows.rows[1] = {-cb * kr, -cb * kg, cb * (1 - kb)};
    rows.rows[2] = {cr * (1 - kr), -cr * kg, -cr * kb};
    return rows;
}

}  // namespace appkit::detail
