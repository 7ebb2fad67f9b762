// First frames of assets as upright still images.

#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/Filter.h>

#include <algorithm>
#include <cmath>

#include "Decoding.h"
#include "VideoColor.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace appkit {
namespace {

// In pixels, for the longer side of the picture as it is shown.
constexpr double kMaxThumbnailSide = 1000;

// The frame scaled to `width` x `height` as 'BGRA'.
Image toBGRA(const AVFrame &frame, int width, int height)
{
    auto image = platform::media::PixelBuffer::make(width, height, platform::media::pixel_format::bgra32);
    if (!image)
        return nullptr;
    // No context is reused here, so the one made is freed at the end of the scope.
    std::unique_ptr<SwsContext, void (*)(SwsContext *)> scaler(
        detail::colorScaler(nullptr, frame, width, height, AV_PIX_FMT_BGRA), sws_freeContext);
    if (!scaler)
        return nullptr;
    // BGRA is packed into one plane; the other entries stay null.
    std::uint8_t *planes[4] = {image->baseAddress(0), nullptr, nullptr, nullptr};
    int strides[4] = {int(image->bytesPerRow(0)), 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return image;
}

// The image turned by the transform's 2 x 2 part (nearest pixel).
Image oriented(const Image &source, const AffineTransform &t)
{
    // Nothing to turn: the source itself is returned, not a copy. The translation part is not
    // looked at, here or below.
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1)
        return source;
    const double det = t.a * t.d - t.b * t.c;
    // Without an inverse, output pixels cannot be mapped back.
    if (std::fabs(det) < 1e-9)
        return source;
    const double w = source->width(), h = source->height();
    // The four corners are transformed and their bounding box becomes the new picture. For a
    // quarter turn (a=0, b=1, c=-1, d=0) of 1920 x 1080, x runs from -1080 to 0 and y from 0 to
    // 1920, so the result is 1080 x 1920.
    const double xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i = 0; i < 4; ++i) {
        const double x = t.a * xs[i] + t.c * ys[i], y = t.b * xs[i] + t.d * ys[i];
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const int outW = int(std::lround(maxX - minX)), outH = int(std::lround(maxY - minY));
    auto result = platform::media::PixelBuffer::make(outW, outH, platform::media::pixel_format::bgra32);
    if (!result)
        return source;
    for (int y = 0; y < outH; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(result->row(0, y));
        for (int x = 0; x < outW; ++x) {
            // The centre of the output pixel, mapped back into the source.
            const double px = x + 0.5 + minX, py = y + 0.5 + minY;
            // The inverse of the 2 x 2 part. In the quarter turn above, output pixel (0, 0) has px
            // = -1079.5 and py = 0.5, which gives sx = 0.5 and sy = 1079.5: the source's last row,
            // first column.
            const double sx = (t.d * px - t.c * py) / det, sy = (-t.b * px + t.a * py) / det;
            // Rounding of the box, or a turn by an odd angle, can map a pixel outside the source;
            // it then takes the nearest edge pixel.
            const int ix = std::clamp(int(std::floor(sx)), 0, source->width() - 1);
            const int iy = std::clamp(int(std::floor(sy)), 0, source->height() - 1);
            row[x] = reinterpret_cast<const std::uint32_t *>(source->row(0, iy))[ix];
        }
    }
    return result;
}

// What frameImage() needs to decode one picture: the file, a time in that file and how to turn the
// frame.
struct ShownFrame {
    std::filesystem::path file;
    MediaTime time;
    AffineTransform transform;
};

// The file and its time that a composition shows at `time`, through nested
// compositions; none over a gap.
std::optional<ShownFrame> resolve(const Asset &asset, const MediaTime &time, int depth = 0)
{
    // Bounds the recursion, so deeply nested compositions end in no picture and not in a stack
    // overflow.
    if (depth > 16)
        return std::nullopt;
    if (const URLAsset *file = asURLAsset(&asset)) {
        const auto track = file->firstTrack(media_type::video);
        if (!track)
            return std::nullopt;
        return ShownFrame{file->url(), time, track->preferredTransform};
    }
    const auto *composition = dynamic_cast<const Composition *>(&asset);
    if (!composition)
        return std::nullopt;
    // The first video track alone decides: each path below returns, so a gap in it does not fall
    // through to another track.
    for (const auto &track : composition->compositionTracks()) {
        if (track->mediaType() != media_type::video)
            continue;
        const CompositionTrackSegment *segment = track->segment(time);
        if (!segment || segment->isEmpty())
            return std::nullopt;
        // The segment may play faster or slower than its source, so the time into it is rescaled:
        // 1 s into a 2 s target that shows 4 s of source is 2 s.
        const MediaTime into = scaled(time - segment->target.start, segment->source.duration, segment->target.duration);
        auto inner = resolve(*segment->sourceAsset, segment->source.start + into, depth + 1);
        // The composition track's transform replaces the one found further in; the two are not
        // combined.
        if (inner)
            inner->transform = track->preferredTransform();
        return inner;
    }
    return std::nullopt;
}

}  // namespace

// Decodes the frame shown at `time`, shrinks it so that its longer side is at most `maxSide`, then
// turns it. Null when there is no video, no frame or no memory for the picture.
Image frameImage(const Asset &asset, const MediaTime &time, double maxSide)
{
    const auto source = resolve(asset, time);
    if (!source)
        return nullptr;
    FrameSource frames;
    if (!frames.open(source->file))
        return nullptr;
    // A time that is no number reads as the start of the file.
    const AVFrame *frame = frames.frameAt(source->time.isNumeric() ? source->time.seconds() : 0.0);
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    // The limit applies to the turned picture, whose size may differ from the stored frame's.
    const Size turned = applyToSize(source->transform, Size{double(frame->width), double(frame->height)});
    const double longest = std::max(std::fabs(turned.width), std::fabs(turned.height));
    // Only shrinks: 4000 x 2000 with a limit of 1000 gives 0.25, so 1000 x 500, while 640 x 360
    // stays.
    const double scale = longest > maxSide ? maxSide / longest : 1.0;
    const int width = std::max(1, int(std::lround(frame->width * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));
    // Scaling before turning leaves oriented() fewer pixels to go through one by one.
    auto image = toBGRA(*frame, width, height);
    return image ? oriented(image, source->transform) : nullptr;
}

namespace {

Image firstFrame(const Asset &asset)
{
    return frameImage(asset, MediaTime::zero(), kMaxThumbnailSide);
}

}  // namespace

// The requested size is not used; the limit is the constant above. A missing filter or a filter
// that gives no picture falls back to the plain frame, and a preapplied one is not applied a
// second time.
Image thumbnail(const Asset &asset, std::optional<Size>, const std::optional<FilterInfo> &filterInfo,
                FilterProvider *filterProvider)
{
    Image plain = firstFrame(asset);
    if (!plain || !filterInfo || filterInfo->isPreapplied || !filterProvider)
        return plain;
    const auto look = filterProvider->filter(*filterInfo);
    if (!look)
        return plain;
    Image withLook = look->outputImage(plain);
    return withLook ? withLook : plain;
}

// The same for a filter already at hand, so no provider is asked.
Image thumbnail(const Asset &asset, std::optional<Size>, Filter &filter)
{
    Image plain = firstFrame(asset);
    if (!plain || filter.info().isPreapplied)
        return plain;
    Image withLook = filter.outputImage(plain);
    return withLook ? withLook : plain;
}

Image EditedVideo::thumbnail(FilterProvider *filterProvider) const
{
    // The qualified name is needed, as the member function hides the free one.
    return appkit::thumbnail(*composition_, std::nullopt, filter(), filterProvider);
}

}  // namespace appkit
