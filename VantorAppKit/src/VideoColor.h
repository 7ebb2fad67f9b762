#pragma once
// The colour of the kit's pictures: the YCbCr matrix, range, primaries and transfer
// function a stream or a decoded frame says it has. What it leaves unsaid is guessed
// from the size, as players do: BT.709 (the app records BT.709) for pictures at least
// 1280 wide or more than 576 high, BT.601 (SMPTE 170M) for smaller ones, which is what
// ffmpeg reads an untagged picture as; video range. Every conversion between YCbCr and
// RGB in the kit (decoding for the player, thumbnails and looks; encoding what a look
// drew; the watermark's colours) takes its matrix from here, and every movie the kit
// writes is tagged with the colour it holds.

#include <Platform/Media/FormatDescription.h>

#include <array>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace appkit::detail {

struct VideoColor {
    AVColorSpace matrix = AVCOL_SPC_BT709;
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;

    friend bool operator==(const VideoColor &, const VideoColor &) = default;
};

// What a decoded frame, a stream's parameters or a file's first video stream say,
// each part left unspecified guessed from the size as above (video range; full range
// for the "J" pixel formats, which are full range whatever they say). BT.709 for a file
// without a picture.
VideoColor colorOf(const AVFrame &frame);
VideoColor colorOf(const AVCodecParameters &parameters);
VideoColor colorOfFile(const std::filesystem::path &file);

// A scaler (reusing `cached` when it fits, as sws_getCachedContext does) from
// `source` pixels of colour `sourceColor` to `target` pixels of colour `targetColor`:
// YCbCr is read and written with the matrix and range of its side. Between two YCbCr
// formats only the range is converted (the library keeps the matrix). Null when the
// library has no such conversion.
struct PictureFormat {
    int width, height;
    AVPixelFormat format;
    VideoColor color;
};
// `exact`: between YCbCr and RGB with exact rounding and every chroma sample
// interpolated, within a level of the matrix's formula (the library's fast road,
// what ffmpeg's tools show, is up to 3 levels off).
SwsContext *colorScaler(SwsContext *cached, const PictureFormat &source, const PictureFormat &target,
                        bool exact = false);
// From a decoded frame, in the colour it says it has.
SwsContext *colorScaler(SwsContext *cached, const AVFrame &frame, int width, int height, AVPixelFormat format,
                        const VideoColor &targetColor = {}, bool exact = false);

// The colour written into an encoder's stream description (primaries, transfer,
// matrix, range) and into the extensions the platform's movie writer reads (those it
// knows; a value it has no text for is left out).
void tagEncoder(AVCodecContext &encoder, const VideoColor &color);
void tagFormat(platform::media::FormatDescription &description, const VideoColor &color);

// The bits of a file's first video stream's samples (8 when it has none or says none).
int pictureDepthOfFile(const std::filesystem::path &file);

// Whether pictures of the two colours hold the same light once decoded to R'G'B':
// the same kind of transfer (the SDR curves of BT.601, BT.709 and BT.2020 count as
// one; HLG; PQ) and the same primaries (BT.2020's, or the BT.601/BT.709 kind).
bool sameLight(const VideoColor &a, const VideoColor &b);

// Turns decoded pictures into another format and colour at their own size: the
// matrix and range of each side (through R'G'B' at 16 bits where the matrices
// differ), and where the light differs (sameLight) the light itself, from the
// source's transfer and primaries to the target's, on scene light with SDR white
// at HLG's 75 % and at PQ's 203 cd/m² (BT.2100's reference white), clipped to
// the target's range. Reuses its buffers from picture to picture.
class ColorConverter {
public:
    ColorConverter();
    ColorConverter(const ColorConverter &) = delete;
    ColorConverter &operator=(const ColorConverter &) = delete;
    ~ColorConverter();

    // The converted picture (the converter's own, valid until the next call), or
    // null when the library has no such conversion.
    const AVFrame *convert(const AVFrame &source, AVPixelFormat format, const VideoColor &target);

private:
    void convertLight(AVFrame &rgb, const VideoColor &from, const VideoColor &to);

    SwsContext *direct_ = nullptr, *toRGB_ = nullptr, *fromRGB_ = nullptr;
    AVFrame *rgb_ = nullptr, *out_ = nullptr;
    struct Light;
    std::unique_ptr<Light> light_;
};

// 8-bit YCbCr of a straight RGB colour with components 0…255, as the matrix and range
// give it: {Y, Cb, Cr} = offset + rows · (r, g, b). Unrounded.
struct YCbCrRows {
    std::array<double, 3> offset;
    std::array<std::array<double, 3>, 3> rows;
};
YCbCrRows ycbcrRows(const VideoColor &color);

}  // namespace appkit::detail
