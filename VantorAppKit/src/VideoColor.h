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
SwsContext *colorScaler(SwsContext *cached, const PictureFormat &source, const PictureFormat &target);
// From a decoded frame, in the colour it says it has.
SwsContext *colorScaler(SwsContext *cached, const AVFrame &frame, int width, int height, AVPixelFormat format,
                        const VideoColor &targetColor = {});

// The colour written into an encoder's stream description (primaries, transfer,
// matrix, range) and into the extensions the platform's movie writer reads (those it
// knows; a value it has no text for is left out).
void tagEncoder(AVCodecContext &encoder, const VideoColor &color);
void tagFormat(platform::media::FormatDescription &description, const VideoColor &color);

// 8-bit YCbCr of a straight RGB colour with components 0…255, as the matrix and range
// give it: {Y, Cb, Cr} = offset + rows · (r, g, b). Unrounded.
struct YCbCrRows {
    std::array<double, 3> offset;
    std::array<std::array<double, 3>, 3> rows;
};
YCbCrRows ycbcrRows(const VideoColor &color);

}  // namespace appkit::detail
