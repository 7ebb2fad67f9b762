/*
 * Turns an asset into a finished MP4 or QuickTime movie on a background queue. A session claims an
 * output file, settles on a video composition and hands both to a one-shot writer, which opens
 * encoders and muxer, writes the header, then the pictures with their sound, then the trailer; the
 * partial file is committed after that succeeds. Pictures are decoded, placed, passed through the
 * optional renderer and overlaid on a drawing thread, then cross a small bounded queue to the
 * thread that encodes and muxes. An atomic cancel flag is polled along the way, and failures
 * travel back as optional values that end the export at the first one.
 */
#include <VantorAppKit/ExportSession.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include "Decoding.h"
#include "ExportSources.h"
#include "VideoColor.h"
#include "SoundStream.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace appkit {

const char *fileExtension(FileType type)
{
    return type == FileType::quickTimeMovie ? ".mov" : ".mp4";
}

namespace {

namespace media = platform::media;
using sources::kChannels;
using sources::kSampleRate;
using sources::Leaf;

const platform::log::Logger &logger()
{
    // Allocated once and not destroyed, so an export still running while the process exits can go
    // on logging.
    static const platform::log::Logger &log = *new platform::log::Logger("com.vantor.appkit", "export");
    return log;
}

// Used when the asset gives no usable rate: no video track, a nominal rate of zero, or one that is
// not finite.
constexpr double kFallbackFrameRate = 30;
constexpr double kMaxFrameRate = 240;

// ---- Frame length ----------------------------------------------------------------

// The fastest rate at which the asset's first video track shows frames: a
// segment's source rate, sped up or slowed down as the segment plays it.
double fastestFrameRate(const Asset &asset, int depth = 0)
{
    // Compositions can hold compositions, so the recursion is bounded; anything nested deeper than
    // this counts as rate 0 and cannot raise the maximum.
    if (depth > 16)
        return 0;
    if (const URLAsset *file = asURLAsset(&asset)) {
        const auto track = file->firstTrack(media_type::video);
        return track ? double(track->nominalFrameRate) : 0;
    }
    const auto *composition = dynamic_cast<const Composition *>(&asset);
    if (!composition)
        return 0;
    double fastest = 0;
    for (const auto &track : composition->compositionTracks()) {
        if (track->mediaType() != media_type::video)
            continue;
        for (const auto &segment : track->segments()) {
            // Gaps show no frames, and a target of zero length would make the division below
            // meaningless.
            if (segment.isEmpty() || segment.target.duration <= MediaTime::zero())
                continue;
            const double rate = fastestFrameRate(*segment.sourceAsset, depth + 1);
            // Source seconds per target second is the speed. A 30 fps clip whose 2 s of source
            // play in 1 s gives 30 * 2 / 1 = 60 fps; stretched over 4 s it gives 15.
            fastest = std::max(fastest, rate * segment.source.duration.seconds() / segment.target.duration.seconds());
        }
        // Tracks after the first video track are not looked at, matching the single track that the
        // composition and the writer use.
        break;
    }
    return fastest;
}

}  // namespace

// Shifts a transform so that the transformed picture's bounding box starts at the origin. All four
// corners are mapped because a turn can make any of them the smallest. A quarter turn with a = 0,
// b = 1, c = -1, d = 0 sends a 1920x1080 picture to x from -1080 to 0, so tx grows by 1080 and the
// picture lands inside a 1080x1920 render.
AffineTransform uprightTransform(const AffineTransform &t, Size size)
{
    const double xs[4] = {0, size.width, 0, size.width}, ys[4] = {0, 0, size.height, size.height};
    double minX = 0, minY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = t.a * xs[i] + t.c * ys[i] + t.tx, y = t.b * xs[i] + t.d * ys[i] + t.ty;
        // The first corner seeds the minimum. Starting from 0 instead would leave a box that lies
        // wholly at positive coordinates where it is.
        minX = i == 0 ? x : std::min(minX, x);
        minY = i == 0 ? y : std::min(minY, y);
    }
    AffineTransform moved = t;
    moved.tx -= minX;
    moved.ty -= minY;
    return moved;
}

// Derives a default composition: a frame length from the fastest clip, an upright render size, and
// one instruction that shows the first video track for the asset's whole duration.
VideoComposition VideoComposition::withPropertiesOf(const Asset &asset)
{
    VideoComposition composition;
    double rate = fastestFrameRate(asset);
    // The negated comparison also catches NaN, which compares false with everything.
    if (!(rate > 0) || !std::isfinite(rate))
        rate = kFallbackFrameRate;
    // The rate becomes a whole number of 1/600 s ticks: 29.97 fps gives 20.02, hence 20 ticks or
    // 30 fps. At the cap, 2.5 ticks round up to 3, so the shortest frame made here is 3/600 s.
    rate = std::min(rate, kMaxFrameRate);
    // Frame lengths in 1/600 s, the timescale that holds 24, 25, 30, 60 and 120 fps exactly.
    composition.frameDuration = MediaTime::make(std::max<std::int64_t>(1, std::llround(600.0 / rate)), 600);
    const auto track = asset.firstTrack(media_type::video);
    // An asset with sound alone keeps the frame length and gets no instruction; the writer then
    // finds no layer and draws black pictures.
    if (!track)
        return composition;
    const Size natural = sources::pictureFrame(asset, sources::leavesOf(asset, media_type::video));
    // A turn swaps the sides and may make one negative, which is why their absolute values are
    // taken for the render size.
    const Size turned = applyToSize(track->preferredTransform, natural);
    composition.renderSize = Size{std::round(std::fabs(turned.width)), std::round(std::fabs(turned.height))};
    composition.instructions.push_back(VideoCompositionInstruction{
        TimeRange{MediaTime::zero(), asset.duration()},
        {VideoCompositionLayerInstruction{track->trackID, uprightTransform(track->preferredTransform, natural)}}});
    return composition;
}

namespace {

// ---- Pictures ----------------------------------------------------------------------

struct SwsCloser {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using Scaler = std::unique_ptr<SwsContext, SwsCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

// Allocates a picture with its own buffers, or returns null. The samples are not initialised, so
// the caller has to write every plane.
FramePtr makeFrame(int width, int height, AVPixelFormat format)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

// Samples of a 4:2:0 picture: 8 bits in bytes, more in 16-bit words.
template <typename Sample>
Sample *rowOf(AVFrame &frame, int plane, int y)
{
    // linesize counts bytes and may exceed the visible width because of alignment. The row offset
    // is therefore added while the pointer is still a byte pointer, before the cast to the sample
    // type.
    return reinterpret_cast<Sample *>(frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane]);
}
template <typename Sample>
const Sample *rowOf(const AVFrame &frame, int plane, int y)
{
    return reinterpret_cast<const Sample *>(frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane]);
}

// Knows just the two formats the writer picks between; any other format would be taken as 8 bits.
int depthOf(const AVFrame &frame) { return frame.format == AV_PIX_FMT_YUV420P10LE ? 10 : 8; }

// Video-range black of a plane at a depth.
int blackOf(int plane, int depth) { return (plane == 0 ? 16 : 128) << (depth - 8); }

// Writes 16 for luma and 128 for chroma at 8 bits, and 16 << 2 = 64 and 128 << 2 = 512 at 10 bits.
// Chroma sides round up, so a picture 5 wide has 3 chroma samples per row.
template <typename Sample>
void fillBlackOf(AVFrame &frame)
{
    const int depth = depthOf(frame);
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? frame.width : (frame.width + 1) / 2, h = p == 0 ? frame.height : (frame.height + 1) / 2;
        for (int y = 0; y < h; ++y)
            std::fill_n(rowOf<Sample>(frame, p, y), w, Sample(blackOf(p, depth)));
    }
}

void fillBlack(AVFrame &frame)
{
    depthOf(frame) > 8 ? fillBlackOf<std::uint16_t>(frame) : fillBlackOf<std::uint8_t>(frame);
}

// Compares exactly, with no tolerance: a transform that is off by a rounding error goes through
// the sampler, which still draws it correctly, instead of through the plain copy.
bool isIdentity(const AffineTransform &t)
{
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// Draws `source` (a 4:2:0 picture of the target's format) through `transform`
// into `target` (black where no source point falls), sampling bilinearly.
template <typename Sample>
void drawTransformedOf(const AVFrame &source, const AffineTransform &t, AVFrame &target)
{
    // The loop walks the target's pixels and asks where each came from, so it needs the inverse. A
    // transform without one squashes the picture to a line or a point, leaving nothing to show.
    const auto inverse = inverted(t);
    if (!inverse) {
        fillBlack(target);
        return;
    }
    // Render point -> picture point.
    const double ia = inverse->a, ib = inverse->b, ic = inverse->c, id = inverse->d;
    const double itx = inverse->tx, ity = inverse->ty;
    const int depth = depthOf(target);
    for (int plane = 0; plane < 3; ++plane) {
        // Luma pixels per sample along each axis. All planes are computed in luma coordinates, so
        // one transform serves the three of them.
        const int k = plane == 0 ? 1 : 2;
        const int tw = plane == 0 ? target.width : (target.width + 1) / 2;
        const int th = plane == 0 ? target.height : (target.height + 1) / 2;
        const int sw = plane == 0 ? source.width : (source.width + 1) / 2;
        const int sh = plane == 0 ? source.height : (source.height + 1) / 2;
        const Sample blank = Sample(blackOf(plane, depth));
        for (int y = 0; y < th; ++y) {
            Sample *row = rowOf<Sample>(target, plane, y);
            // Samples are taken at their centres. Luma row 0 lies at 0.5, while chroma row 0
            // covers luma rows 0 and 1 and lies at (0 + 0.5) * 2 = 1.
            const double ry = (y + 0.5) * k;
            for (int x = 0; x < tw; ++x) {
                const double rx = (x + 0.5) * k;
                const double px = ia * rx + ic * ry + itx, py = ib * rx + id * ry + ity;
                // Tested in picture coordinates rather than plane coordinates, so luma and chroma
                // use the same picture edges.
                if (px < 0 || py < 0 || px >= source.width || py >= source.height) {
                    row[x] = blank;
                    continue;
                }
                // Goes back from a position to a sample index by undoing the half-sample shift.
                // Under the identity, luma x = 3 gives px = 3.5 and sx = 3.0, which picks sample 3
                // unmixed. The clamp repeats the border sample within half a sample of the edge,
                // where the index would fall outside the plane.
                const double sx = std::clamp(px / k - 0.5, 0.0, double(sw - 1));
                const double sy = std::clamp(py / k - 0.5, 0.0, double(sh - 1));
                const int x0 = int(sx), y0 = int(sy);
                // On the last column or row the second neighbour is the sample itself, so nothing
                // past the plane is read.
                const int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                const double fx = sx - x0, fy = sy - y0;
                const Sample *r0 = rowOf<Sample>(source, plane, y0);
                const Sample *r1 = rowOf<Sample>(source, plane, y1);
                const double top = r0[x0] + (r0[x1] - r0[x0]) * fx;
                const double bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
                // A weighted mean of four samples stays between the smallest and the largest of
                // them, so the rounded value fits the sample type without clamping.
                row[x] = Sample(std::lround(top + (bottom - top) * fy));
            }
        }
    }
}

// The sample type is chosen from the target alone, so the source must already have the target's
// format; sourcePicture() converts it when it differs.
void drawTransformed(const AVFrame &source, const AffineTransform &t, AVFrame &target)
{
    depthOf(target) > 8 ? drawTransformedOf<std::uint16_t>(source, t, target)
                        : drawTransformedOf<std::uint8_t>(source, t, target);
}

// Copies the planes unscaled. The sizes come from the target, so the source must have the same
// size and format, which drawPicture() establishes before it chooses this path. Widths are passed
// in bytes, twice the sample count at 10 bits.
void copyPicture(const AVFrame &source, AVFrame &target)
{
    const int bytes = depthOf(target) > 8 ? 2 : 1;
    const int widths[3] = {target.width, (target.width + 1) / 2, (target.width + 1) / 2};
    const int heights[3] = {target.height, (target.height + 1) / 2, (target.height + 1) / 2};
    for (int p = 0; p < 3; ++p)
        av_image_copy_plane(target.data[p], target.linesize[p], source.data[p], source.linesize[p], widths[p] * bytes,
                            heights[p]);
}

// The overlay in the picture's own terms: per luma pixel its alpha and its
// premultiplied luma, per chroma pixel the mean alpha and premultiplied chroma,
// over the smallest even-aligned box that holds every visible pixel.
class Overlay {
public:
    // Prepares an image for blending: stretches it to the picture size if needed, finds the box of
    // its visible pixels, and converts that box to the movie's colour. Gives nothing for a missing
    // image, a format other than BGRA, a failed allocation or a fully transparent image, and the
    // export then goes on without an overlay.
    static std::optional<Overlay> make(const Image &image, int width, int height, const detail::VideoColor &color)
    {
        if (!image || image->pixelFormat() != media::pixel_format::bgra32)
            return std::nullopt;
        Image sized = image;
        if (image->width() != width || image->height() != height) {
            sized = media::PixelBuffer::make(width, height, media::pixel_format::bgra32);
            Scaler scaler(sws_getContext(image->width(), image->height(), AV_PIX_FMT_BGRA, width, height,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!sized || !scaler)
                return std::nullopt;
            const std::uint8_t *in[4] = {image->baseAddress(0), nullptr, nullptr, nullptr};
            const int inStride[4] = {int(image->bytesPerRow(0)), 0, 0, 0};
            std::uint8_t *out[4] = {sized->baseAddress(0), nullptr, nullptr, nullptr};
            const int outStride[4] = {int(sized->bytesPerRow(0)), 0, 0, 0};
            sws_scale(scaler.get(), in, inStride, 0, image->height(), out, outStride);
        }
        Overlay overlay;
        // The box starts inside out, so the first visible pixel sets all four sides and x1 still
        // at -1 means that none was found.
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t *row = sized->row(0, y);
            for (int x = 0; x < width; ++x)
                if (row[x * 4 + 3] != 0)
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        if (x1 < 0)
            return std::nullopt;
        // Rounds the start down and the exclusive end up to even numbers, since a chroma sample
        // covers two pixels each way. Visible columns 5 to 8 become the range 4 to 10.
        overlay.x0_ = x0 & ~1, overlay.y0_ = y0 & ~1;
        overlay.x1_ = std::min(width, (x1 + 2) & ~1), overlay.y1_ = std::min(height, (y1 + 2) & ~1);
        const int w = overlay.x1_ - overlay.x0_, h = overlay.y1_ - overlay.y0_;
        const detail::YCbCrRows ycbcr = detail::ycbcrRows(color);
        // Gives alpha times the component level, both on the 0 to 255 scale, so the result is 255
        // times the premultiplied level. The offset is multiplied by alpha because r, g and b
        // already are. With a luma offset of 16, opaque black gives 16 * 255 = 4080, which
        // blending divides back to 16. Video-range levels reach 235 * 255 = 59925 for luma, which
        // fits 16 bits.
        const auto term = [&](std::size_t row, double a, double r, double g, double b) {
            const auto &k = ycbcr.rows[row];
            return ycbcr.offset[row] * a + 255 * (k[0] * r + k[1] * g + k[2] * b);
        };
        overlay.luma_.assign(std::size_t(w) * std::size_t(h) * 2, 0);
        overlay.chroma_.assign(std::size_t(w / 2) * std::size_t(h / 2) * 3, 0);
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                double sumA = 0, sumU = 0, sumV = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int gx = overlay.x0_ + x + dx, gy = overlay.y0_ + y + dy;
                        // A pixel outside the picture adds nothing, yet the means below still
                        // divide by four, so it counts as transparent.
                        if (gx >= width || gy >= height)
                            continue;
                        const std::uint8_t *px = sized->row(0, gy) + gx * 4;
                        const double a = px[3];
                        const double b = px[0], g = px[1], r = px[2];
                        // With premultiplied r, g, b: alpha times the luma (and chroma) of the straight colour.
                        const double yTerm = term(0, a, r, g, b);
                        const std::size_t cell = (std::size_t(y + dy) * std::size_t(w) + std::size_t(x + dx)) * 2;
                        overlay.luma_[cell] = std::uint16_t(std::lround(yTerm));
                        overlay.luma_[cell + 1] = std::uint16_t(a);
                        sumA += a;
                        sumU += term(1, a, r, g, b);
                        sumV += term(2, a, r, g, b);
                    }
                const std::size_t c = (std::size_t(y / 2) * std::size_t(w / 2) + std::size_t(x / 2)) * 3;
                // Averaging premultiplied values weights each pixel's colour by its alpha, so
                // transparent neighbours do not tint the edge. One opaque pixel in four gives an
                // alpha of 64, from 63.75, and a neutral chroma term of 128 * 255 / 4 = 8160.
                overlay.chroma_[c] = std::uint16_t(std::lround(sumA / 4));
                overlay.chroma_[c + 1] = std::uint16_t(std::lround(sumU / 4));
                overlay.chroma_[c + 2] = std::uint16_t(std::lround(sumV / 4));
            }
        return overlay;
    }

    // Draws the overlay over a finished picture in place. The frame must have the size and colour
    // that were given to make(), because the stored box and terms are used without further checks.
    // The overlay itself is not changed, so one serves every frame.
    void blend(AVFrame &frame) const
    {
        depthOf(frame) > 8 ? blendOf<std::uint16_t>(frame, 4) : blendOf<std::uint8_t>(frame, 1);
    }

private:
    // The terms are of 8-bit levels; `scale` brings them to the frame's depth.
    template <typename Sample>
    void blendOf(AVFrame &frame, unsigned scale) const
    {
        // Source-over in integers, where adding 127 before dividing by 255 rounds to nearest. For
        // a pixel of 100 under alpha 128 and a stored term of 30080, (100 * 127 + 30080 + 127) /
        // 255 gives 168. At 10 bits the factor 4 lifts the 8-bit term to the frame's levels, and
        // alpha stays on its 255 scale.
        const int w = x1_ - x0_, h = y1_ - y0_;
        for (int y = 0; y < h; ++y) {
            Sample *row = rowOf<Sample>(frame, 0, y0_ + y) + x0_;
            const std::uint16_t *cells = luma_.data() + std::size_t(y) * std::size_t(w) * 2;
            for (int x = 0; x < w; ++x) {
                const unsigned a = cells[x * 2 + 1];
                if (a != 0)
                    row[x] = Sample((row[x] * (255 - a) + cells[x * 2] * scale + 127) / 255);
            }
        }
        // The box starts on even coordinates, so halving them lands exactly on the chroma sample
        // that was averaged from the same 2x2 block.
        for (int y = 0; y < h / 2; ++y) {
            Sample *u = rowOf<Sample>(frame, 1, y0_ / 2 + y) + x0_ / 2;
            Sample *v = rowOf<Sample>(frame, 2, y0_ / 2 + y) + x0_ / 2;
            const std::uint16_t *cells = chroma_.data() + std::size_t(y) * std::size_t(w / 2) * 3;
            for (int x = 0; x < w / 2; ++x) {
                const unsigned a = cells[x * 3];
                if (a == 0)
                    continue;
                u[x] = Sample((u[x] * (255 - a) + cells[x * 3 + 1] * scale + 127) / 255);
                v[x] = Sample((v[x] * (255 - a) + cells[x * 3 + 2] * scale + 127) / 255);
            }
        }
    }

    // Box in picture pixels; x1_ and y1_ are exclusive.
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    std::vector<std::uint16_t> luma_;    // (premultiplied Y, alpha) per pixel
    std::vector<std::uint16_t> chroma_;  // (alpha, premultiplied U, premultiplied V) per chroma pixel
};

// ---- Writing ---------------------------------------------------------------------------

struct OutputCloser {
    // avformat_free_context() does not close the file, so the I/O context is closed first, which
    // also flushes its buffer. Muxers flagged AVFMT_NOFILE manage their own output and are left
    // alone.
    void operator()(AVFormatContext *c) const
    {
        if (!c)
            return;
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// Values are strings because they go straight into the encoder's option dictionary. libx265 gets
// the same two settings as libx264.
struct PresetSettings {
    const char *x264Preset;
    const char *crf;
};
PresetSettings settingsOf(ExportPreset preset)
{
    // A lower crf means higher quality and a larger file; the slower preset spends more time to
    // compress better.
    return preset == ExportPreset::highestQuality ? PresetSettings{"medium", "18"} : PresetSettings{"veryfast", "23"};
}

// Drawn pictures on their way from the drawing thread to the encoder: a few at
// most wait (each a whole frame); close() ends both sides' waits.
class PictureQueue {
public:
    // Carries either a picture or the failure that ended the drawing, so the encoder learns of a
    // failure in order, after the pictures drawn before it.
    struct Drawn {
        FramePtr picture;
        std::optional<ExportFailure> failure;
    };
    // Bounds memory as well as lead: an 8-bit 1920x1080 picture takes about 3.1 MB, so up to some
    // 12 MB wait here.
    static constexpr std::size_t kAhead = 4;

    // Waits for room; false once closed (the picture is dropped).
    bool push(Drawn drawn)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked again after each wake-up, which covers spurious ones. Testing
        // closed_ as well lets a drawing thread stuck on a full queue leave.
        room_.wait(lock, [&] { return closed_ || waiting_.size() < kAhead; });
        if (closed_)
            return false;
        waiting_.push_back(std::move(drawn));
        ready_.notify_one();
        return true;
    }
    // Waits for the next picture (a failure once closed and empty).
    Drawn pop()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
        // Pictures still waiting after close() are handed out first; the made-up failure appears
        // when none are left.
        if (waiting_.empty())
            return {nullptr, ExportFailure{ExportError::writeFailed, "no picture"}};
        Drawn drawn = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
        return drawn;
    }
    void close()
    {
        // The flag changes under the mutex, so a thread between testing its condition and going to
        // sleep cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        closed_ = true;
        room_.notify_all();
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable room_, ready_;
    std::deque<Drawn> waiting_;  // guarded by mutex_
    bool closed_ = false;        // guarded by mutex_
};

// Writes one movie and is then used up: positions such as leafIndex_ and soundWritten_ move
// forward and are not reset. While the pictures are written, the drawing thread owns the decoding
// and drawing state and the calling thread owns the encoders and the muxer. The settings that both
// read are fixed in openOutput(), before the second thread starts.
class Writer {
public:
    // The composition, mix, cancel flag and progress are kept as references, so they must outlive
    // the writer.
    Writer(const std::shared_ptr<const Asset> &asset, const VideoComposition &composition, const AudioMix &mix,
           ExportPreset preset, FileType type, bool fastStart, const std::atomic<bool> &cancelled,
           std::atomic<float> &progress)
        : asset_(asset), composition_(composition), mix_(mix), preset_(preset), type_(type), fastStart_(fastStart),
          cancelled_(cancelled), progress_(progress)
    {
    }

    // Runs the steps in the order they depend on: the leaves decide which streams exist, the
    // streams must exist before the header, the encoders must be emptied before the trailer, and
    // the file is closed last. Any failure returns at once, and the destructors release what was
    // opened.
    std::optional<ExportFailure> write(const std::filesystem::path &file)
    {
        duration_ = asset_->duration();
        // An indefinite or otherwise non-numeric duration gives no frame count, so it is refused
        // together with an empty one.
        if (!duration_.isNumeric() || duration_ <= MediaTime::zero())
            return ExportFailure{ExportError::nothingToExport, {}};
        // Checked up front, so a file that cannot be read fails the export before any encoding;
        // the first such file is the one reported.
        if (const auto broken = sources::unreadableFiles(*asset_); !broken.empty())
            return ExportFailure{ExportError::cannotDecode, broken.front().string()};
        videoLeaves_ = sources::leavesOf(*asset_, media_type::video);
        soundLeaves_ = sources::leavesOf(*asset_, media_type::audio);
        if (auto failed = openOutput(file))
            return failed;
        if (auto failed = prepareSound())
            return failed;
        if (auto failed = writeHeader())
            return failed;
        if (auto failed = writePictures())
            return failed;
        // The picture loop encodes sound as far as the end of its last frame. This call takes
        // whatever remains, the mixed sound's total being the real limit.
        if (auto failed = writeSoundUntil(std::numeric_limits<std::int64_t>::max()))
            return failed;
        if (auto failed = flush())
            return failed;
        if (av_write_trailer(output_.get()) < 0)
            return ExportFailure{ExportError::writeFailed, "the movie could not be finished"};
        // Closes the file here, so it is complete on disk before the caller commits it.
        output_.reset();
        return std::nullopt;
    }

private:
    // Sets up the muxer, the picture stream and, if there are sound clips, the sound stream. The
    // file is opened last, so a missing encoder or refused settings are reported before that.
    std::optional<ExportFailure> openOutput(const std::filesystem::path &file)
    {
        AVFormatContext *raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, type_ == FileType::mpeg4 ? "mp4" : "mov", file.c_str()) < 0)
            return ExportFailure{ExportError::writeFailed, "no muxer"};
        output_.reset(raw);

        // Picture.
        const auto track = asset_->firstTrack(media_type::video);
        videoTrackID_ = track ? track->trackID : kInvalidTrackID;
        frameOrientation_ = track ? track->preferredTransform : AffineTransform{};
        frame_ = sources::pictureFrame(*asset_, videoLeaves_);
        // The negated test falls back to the picture frame for sizes below one pixel and for NaN
        // alike.
        Size render = composition_.renderSize;
        if (!(render.width >= 1 && render.height >= 1))
            render = frame_;
        // Clearing the lowest bit makes the sides even, as 4:2:0 encoding wants: 1081 becomes
        // 1080. The floor of 2 keeps a one-pixel side from becoming 0.
        width_ = std::max(2, int(std::lround(render.width)) & ~1);
        height_ = std::max(2, int(std::lround(render.height)) & ~1);
        // Falls back to 20/600 s, which is 30 fps, when the composition has no usable frame
        // length.
        frameDuration_ = composition_.frameDuration.isNumeric() && composition_.frameDuration > MediaTime::zero()
                             ? composition_.frameDuration
                             : MediaTime::make(20, 600);
        // One tick lasts one frame, so a picture's timestamp is simply its index. With 20/600 s,
        // picture 30 is shown at 1 s. The numerator is limited because AVRational holds ints.
        const AVRational tick{int(std::min<std::int64_t>(frameDuration_.value, INT32_MAX)), frameDuration_.timescale};
        // The picture keeps the colour of the first clip (in video range) and says so; every
        // other clip is converted to it. At the highest quality a first clip of more than 8 bits
        // keeps its depth: 10-bit HEVC (Main 10), as the platform writes HDR.
        color_ = videoLeaves_.empty() ? detail::VideoColor{} : detail::colorOfFile(videoLeaves_.front().file);
        // sourcePicture() compares each decoded frame with this colour, so a full-range first clip
        // is converted too.
        color_.range = AVCOL_RANGE_MPEG;
        const bool deep = preset_ == ExportPreset::highestQuality && !videoLeaves_.empty() &&
                          detail::pictureDepthOfFile(videoLeaves_.front().file) > 8;
        pixelFormat_ = deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        const char *encoderName = deep ? "libx265" : "libx264";
        const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName);
        if (!encoder)
            return ExportFailure{ExportError::noEncoder, encoderName};
        video_.reset(avcodec_alloc_context3(encoder));
        detail::tagEncoder(*video_, color_);
        video_->width = width_;
        video_->height = height_;
        video_->pix_fmt = pixelFormat_;
        video_->time_base = tick;
        video_->framerate = av_inv_q(tick);
        video_->sample_aspect_ratio = AVRational{1, 1};
        // Some containers keep the codec headers once in the file header instead of in the stream.
        // The flag has to be set before the encoder is opened, which is when those headers are
        // made.
        if (output_->oformat->flags & AVFMT_GLOBALHEADER)
            video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const PresetSettings settings = settingsOf(preset_);
        AVDictionary *options = nullptr;
        av_dict_set(&options, "preset", settings.x264Preset, 0);
        av_dict_set(&options, "crf", settings.crf, 0);
        if (deep) {
            av_dict_set(&options, "profile", "main10", 0);
            av_dict_set(&options, "x265-params", "log-level=error", 0);
        }
        // The encoder removes the options it recognises from the dictionary; the rest is freed
        // below whether or not opening succeeded.
        const int opened = avcodec_open2(video_.get(), encoder, &options);
        av_dict_free(&options);
        if (opened < 0)
            return ExportFailure{ExportError::noEncoder, fmt::format("{} refused the picture settings", encoderName)};
        videoStream_ = avformat_new_stream(output_.get(), nullptr);
        avcodec_parameters_from_context(videoStream_->codecpar, video_.get());
        if (deep)  // the tag the platform's players take HEVC under
            videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // A request rather than a promise: the muxer may choose another time base when the header
        // is written, which is why drain() rescales.
        videoStream_->time_base = tick;
        videoStream_->avg_frame_rate = av_inv_q(tick);

        // Sound.
        if (!soundLeaves_.empty()) {
            const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!aac)
                return ExportFailure{ExportError::noEncoder, "aac"};
            // The sound encoder takes planar floats, one plane per channel, while the mix arrives
            // interleaved; writeSoundUntil() separates them.
            sound_.reset(avcodec_alloc_context3(aac));
            sound_->sample_fmt = AV_SAMPLE_FMT_FLTP;
            sound_->sample_rate = kSampleRate;
            av_channel_layout_default(&sound_->ch_layout, kChannels);
            // 128 kb/s for two channels, in proportion for other counts.
            sound_->bit_rate = 128000 * kChannels / 2;
            sound_->time_base = AVRational{1, kSampleRate};
            if (output_->oformat->flags & AVFMT_GLOBALHEADER)
                sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(sound_.get(), aac, nullptr) < 0)
                return ExportFailure{ExportError::noEncoder, "aac refused the sound settings"};
            soundStream_ = avformat_new_stream(output_.get(), nullptr);
            avcodec_parameters_from_context(soundStream_->codecpar, sound_.get());
            soundStream_->time_base = AVRational{1, kSampleRate};
        }
        if (avio_open(&output_->pb, file.c_str(), AVIO_FLAG_WRITE) < 0)
            return ExportFailure{ExportError::cannotCreateFile, file.string()};
        return std::nullopt;
    }

    std::optional<ExportFailure> writeHeader()
    {
        // With fast start, the trailer step moves the index to the front of the file, so playback
        // can begin before the whole file has arrived.
        AVDictionary *options = nullptr;
        if (fastStart_)
            av_dict_set(&options, "movflags", "+faststart", 0);
        const int written = avformat_write_header(output_.get(), &options);
        av_dict_free(&options);
        if (written < 0)
            return ExportFailure{ExportError::writeFailed, "the movie header was refused"};
        return std::nullopt;
    }

    // The composition's sound, read as it is encoded.
    std::optional<ExportFailure> prepareSound()
    {
        // Without sound clips openOutput() made no sound encoder, and this and the other sound
        // steps become no-ops.
        if (!sound_)
            return std::nullopt;
        // The length comes from the asset's duration and not from the frame count, so the sound
        // does not stretch when the last picture runs past the end.
        mixedSound_ = std::make_unique<sources::SoundStream>(*asset_, mix_,
                                                               std::llround(duration_.seconds() * kSampleRate));
        soundFrame_ = makeSoundFrame();
        soundSamples_.resize(std::size_t(soundFrame_ ? soundFrame_->nb_samples : 0) * kChannels);
        return soundFrame_ ? std::nullopt
                           : std::optional<ExportFailure>(ExportFailure{ExportError::writeFailed, "no sound frame"});
    }

    // Takes its sample count from the opened encoder, so openOutput() must have run. An encoder
    // that reports no fixed frame size gets 1024 samples.
    FramePtr makeSoundFrame() const
    {
        FramePtr frame(av_frame_alloc());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSampleRate;
        av_channel_layout_default(&frame->ch_layout, kChannels);
        frame->nb_samples = sound_->frame_size > 0 ? sound_->frame_size : 1024;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return nullptr;
        return frame;
    }

    // Encodes sound up to `untilSample` (of kSampleRate).
    std::optional<ExportFailure> writeSoundUntil(std::int64_t untilSample)
    {
        if (!sound_)
            return std::nullopt;
        const std::int64_t total = mixedSound_->totalFrames();
        // Works in whole encoder frames and so may run past untilSample; soundWritten_ carries the
        // position to the next call. With frames of 1024, a limit of 1600 writes 2048 samples, and
        // a later limit of 3200 goes on from there to 4096.
        while (soundWritten_ < total && soundWritten_ < untilSample) {
            if (cancelled_.load())
                return ExportFailure{ExportError::cancelled, {}};
            // The encoder may still hold a reference to the last buffer. This gives the frame a
            // fresh one in that case, so samples already handed over are not overwritten.
            if (av_frame_make_writable(soundFrame_.get()) < 0)
                return ExportFailure{ExportError::writeFailed, "no sound frame"};
            // Shorter than a full frame at the end of the sound alone: a total of 2500 goes out as
            // 1024, 1024 and 452.
            const std::int64_t count = std::min<std::int64_t>(soundFrame_->nb_samples, total - soundWritten_);
            if (auto failed = mixedSound_->read(std::size_t(count), soundSamples_.data()))
                return failed;
            auto *left = reinterpret_cast<float *>(soundFrame_->data[0]);
            auto *right = reinterpret_cast<float *>(soundFrame_->data[1]);
            for (std::int64_t i = 0; i < soundFrame_->nb_samples; ++i) {
                const bool inside = i < count;
                const std::size_t at = std::size_t(i) * kChannels;
                left[i] = inside ? soundSamples_[at] : 0.0f;
                right[i] = inside ? soundSamples_[at + 1] : 0.0f;
            }
            // The last frame is shorter: the encoder takes a short final frame.
            soundFrame_->nb_samples = int(count);
            // Timestamps count samples, matching the encoder's time base of one sample.
            soundFrame_->pts = soundWritten_;
            const int sent = avcodec_send_frame(sound_.get(), soundFrame_.get());
            // Restored before the result is looked at, since the next round takes the frame's size
            // from this field when it makes the buffer writable and when it fills it.
            soundFrame_->nb_samples = sound_->frame_size > 0 ? sound_->frame_size : 1024;
            if (sent < 0)
                return ExportFailure{ExportError::writeFailed, "sound refused by the encoder"};
            soundWritten_ += count;
            if (auto failed = drain(*sound_, *soundStream_))
                return failed;
        }
        return std::nullopt;
    }

    // Moves every packet the encoder has ready into the movie. It runs after each frame sent, so
    // the encoder's output does not pile up until it refuses input. Needing more input and having
    // reached the end both count as success.
    std::optional<ExportFailure> drain(AVCodecContext &encoder, AVStream &stream)
    {
        std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
        for (;;) {
            const int got = avcodec_receive_packet(&encoder, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return std::nullopt;
            if (got < 0)
                return ExportFailure{ExportError::writeFailed, "the encoder failed"};
            // Packets carry encoder ticks, while the muxer expects the stream's. Picture 3 at 1/30
            // s becomes 1536 if the stream counts in 1/15360 s.
            av_packet_rescale_ts(packet.get(), encoder.time_base, stream.time_base);
            packet->stream_index = stream.index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // is reused on the next round.
            if (av_interleaved_write_frame(output_.get(), packet.get()) < 0)
                return ExportFailure{ExportError::writeFailed, "the movie could not be written (disk full?)"};
        }
    }

    std::optional<ExportFailure> flush()
    {
        for (auto [encoder, stream] : {std::pair{video_.get(), videoStream_}, std::pair{sound_.get(), soundStream_}}) {
            if (!encoder)
                continue;
            // A null frame marks the end of input: the encoder then releases the frames it was
            // holding back, and drain() reads until end of stream.
            avcodec_send_frame(encoder, nullptr);
            if (auto failed = drain(*encoder, *stream))
                return failed;
        }
        return std::nullopt;
    }

    const VideoCompositionLayerInstruction *layerAt(const MediaTime &time) const
    {
        // The first instruction that covers the time decides. If it has no layer for the video
        // track the picture is black, even when a later instruction covers the same time.
        for (const auto &instruction : composition_.instructions)
            if (instruction.timeRange.contains(time)) {
                for (const auto &layer : instruction.layerInstructions)
                    if (layer.trackID == videoTrackID_)
                        return &layer;
                return nullptr;
            }
        return nullptr;
    }

    // The source picture under a composition time in the written format and colour
    // and where it lies in the picture frame, or null over a gap; a failure when the
    // file gives no picture.
    struct Placed {
        // Borrowed from the clip's decoder or from converter_; drawPicture() uses it up before
        // asking for the next picture.
        const AVFrame *picture = nullptr;
        AffineTransform placement;
    };
    std::expected<Placed, ExportFailure> sourcePicture(const MediaTime &time)
    {
        // The index moves forward and never back, so calls must come with times that do not
        // decrease, as the drawing loop makes them. A clip's end is exclusive: at exactly that
        // time the next clip is taken.
        while (leafIndex_ < videoLeaves_.size() && videoLeaves_[leafIndex_].target.end() <= time)
            ++leafIndex_;
        // Past the last clip, or before the current one starts, there is a gap: an empty result,
        // not a failure.
        if (leafIndex_ >= videoLeaves_.size() || time < videoLeaves_[leafIndex_].target.start)
            return Placed{};
        const Leaf &leaf = videoLeaves_[leafIndex_];
        // One decoder per file, opened at first use and kept, so several clips cut from the same
        // file share it.
        auto [it, inserted] = frameSources_.try_emplace(leaf.file);
        if (inserted && !it->second.open(leaf.file, 0))
            return std::unexpected(ExportFailure{ExportError::cannotDecode, leaf.file.string()});
        // Maps time within the clip to time within its source, which covers speed changes. For a
        // clip at 10 s lasting 2 s that plays 4 s of source from 30 s, time 11 s is 1 s in, scaled
        // to 2 s, so the frame at 32 s is asked for.
        const MediaTime into = scaled(time - leaf.target.start, leaf.source.duration, leaf.target.duration);
        const AVFrame *frame = it->second.frameAt((leaf.source.start + into).seconds());
        if (!frame)
            return std::unexpected(ExportFailure{ExportError::cannotDecode, "no picture in " + leaf.file.string()});
        const Size coded{double(frame->width), double(frame->height)};
        const AffineTransform placement =
            sources::clipPlacement(coded, leaf.preferredTransform, frame_, frameOrientation_);
        // Frames that already match are used as decoded, which spares a conversion and its
        // rounding.
        if (frame->format == pixelFormat_ && detail::colorOf(*frame) == color_)
            return Placed{frame, placement};
        const AVFrame *converted = converter_.convert(*frame, pixelFormat_, color_);
        if (!converted)
            return std::unexpected(ExportFailure{ExportError::cannotDecode, "unusable picture in " + leaf.file.string()});
        return Placed{converted, placement};
    }

    // The rendered frame through the composition's renderer.
    std::optional<ExportFailure> applyRenderer(AVFrame &picture, const MediaTime &time)
    {
        // The look works in BGRA, so the drawn picture is converted into a new canvas, rendered,
        // and converted back into the same frame.
        auto canvas = media::PixelBuffer::make(width_, height_, media::pixel_format::bgra32);
        if (!canvas)
            return ExportFailure{ExportError::writeFailed, "no memory"};
        // release() gives the previous scaler to colorScaler() and reset() takes the returned one,
        // so the unique_ptr does not free a context it has given up.
        toBGRA_.reset(detail::colorScaler(toBGRA_.release(), {width_, height_, pixelFormat_, color_},
                                          {width_, height_, AV_PIX_FMT_BGRA, color_}));
        std::uint8_t *out[4] = {canvas->baseAddress(0), nullptr, nullptr, nullptr};
        int outStride[4] = {int(canvas->bytesPerRow(0)), 0, 0, 0};
        sws_scale(toBGRA_.get(), picture.data, picture.linesize, 0, height_, out, outStride);
        const Image rendered = composition_.renderFrame(canvas, time);
        if (!rendered || rendered->pixelFormat() != media::pixel_format::bgra32)
            return std::nullopt;  // the look gave nothing: the frame stays as drawn
        // The rendered image may have another size than the movie; this scaler brings it back to
        // the written size as well as to the written format and colour.
        fromBGRA_.reset(detail::colorScaler(fromBGRA_.release(),
                                            {rendered->width(), rendered->height(), AV_PIX_FMT_BGRA, color_},
                                            {width_, height_, pixelFormat_, color_}));
        if (!fromBGRA_)
            return ExportFailure{ExportError::writeFailed, "the look's frame cannot be used"};
        const std::uint8_t *in[4] = {rendered->baseAddress(0), nullptr, nullptr, nullptr};
        const int inStride[4] = {int(rendered->bytesPerRow(0)), 0, 0, 0};
        sws_scale(fromBGRA_.get(), in, inStride, 0, rendered->height(), picture.data, picture.linesize);
        return std::nullopt;
    }

    // The picture of frame `i` (its time `at`) drawn into `picture`.
    std::optional<ExportFailure> drawPicture(const std::optional<Overlay> &overlay, const MediaTime &at,
                                             AVFrame &picture)
    {
        // Builds one frame from the bottom up: clip or black, then the renderer, then the overlay.
        // The source is looked up only where a layer applies, so times without one decode nothing.
        const VideoCompositionLayerInstruction *layer = layerAt(at);
        Placed source;
        if (layer) {
            auto found = sourcePicture(at);
            if (!found)
                return found.error();
            source = *found;
        }
        if (!source.picture) {
            fillBlack(picture);
        } else {
            // Joins the clip's place in the picture frame with the layer's transform to the
            // render, so the picture is resampled once instead of twice.
            const AffineTransform drawn = concatenating(source.placement, layer->transform);
            if (isIdentity(drawn) && source.picture->width == width_ && source.picture->height == height_)
                copyPicture(*source.picture, picture);
            else
                drawTransformed(*source.picture, drawn, picture);
        }
        // Runs on black frames too, and before the overlay, so the look does not alter the
        // overlay's colours.
        if (composition_.renderFrame)
            if (auto failed = applyRenderer(picture, at))
                return failed;
        if (overlay)
            overlay->blend(picture);
        return std::nullopt;
    }

    // Pictures are decoded and drawn on a thread of their own, a few frames ahead
    // of the encoder (which takes them, and the sound between them, on this one),
    // so that the drawing of one frame overlaps the encoding of the ones before.
    std::optional<ExportFailure> writePictures()
    {
        // Built once, before the thread starts, and only read afterwards, so it needs no lock.
        const auto overlay = Overlay::make(composition_.overlayImage, width_, height_, color_);
        // Frames until the one that starts at or after the end.
        const std::int64_t frames = std::max<std::int64_t>(
            1, std::int64_t(std::ceil(duration_.seconds() / frameDuration_.seconds() - 1e-9)));
        PictureQueue queue;
        std::thread drawing([&] {
            // The count rounds up: 1.01 s at 1/30 s makes 30.3, so 31 pictures. Subtracting 1e-9
            // keeps a division that lands a hair above 30 from adding a picture.
            for (std::int64_t i = 0; i < frames; ++i) {
                // The cancellation goes through the queue like any other failure, so an encoder
                // waiting in pop() is woken by it.
                if (cancelled_.load())
                    return void(queue.push({nullptr, ExportFailure{ExportError::cancelled, {}}}));
                FramePtr picture = makeFrame(width_, height_, pixelFormat_);
                if (!picture)
                    return void(queue.push({nullptr, ExportFailure{ExportError::writeFailed, "no memory"}}));
                // Computed from the index instead of summed up, so no error gathers: picture 45 at
                // 20/600 s is exactly 900/600 s.
                const MediaTime at = MediaTime::make(i * frameDuration_.value, frameDuration_.timescale);
                if (auto failed = drawPicture(overlay, at, *picture))
                    return void(queue.push({nullptr, std::move(failed)}));
                picture->pts = i;
                if (!queue.push({std::move(picture), std::nullopt}))
                    return;  // the encoder stopped
            }
        });
        auto failed = encodePictures(queue, frames);
        // Closing must come before joining. If the encoder stopped early, the drawing thread may
        // be waiting for room in a full queue, and join() would then wait forever. The join also
        // has to happen before the locals that the lambda refers to go away.
        queue.close();
        drawing.join();
        return failed;
    }

    // Takes exactly as many pictures as the drawing loop makes, unless a failure arrives in place
    // of one.
    std::optional<ExportFailure> encodePictures(PictureQueue &queue, std::int64_t frames)
    {
        for (std::int64_t i = 0; i < frames; ++i) {
            auto drawn = queue.pop();
            if (drawn.failure)
                return drawn.failure;
            if (cancelled_.load())
                return ExportFailure{ExportError::cancelled, {}};
            if (avcodec_send_frame(video_.get(), drawn.picture.get()) < 0)
                return ExportFailure{ExportError::writeFailed, "a picture was refused by the encoder"};
            // Drops this side's reference early; the encoder keeps its own for as long as it needs
            // the picture.
            drawn.picture.reset();
            if (auto failed = drain(*video_, *videoStream_))
                return failed;
            // Sound is encoded up to the end of the picture just sent, so both streams advance
            // together and the interleaving muxer has little to hold back.
            const MediaTime next = MediaTime::make((i + 1) * frameDuration_.value, frameDuration_.timescale);
            if (auto failed = writeSoundUntil(std::llround(next.seconds() * kSampleRate)))
                return failed;
            // Held at 0.99 because the remaining sound, the trailer and the commit are still to
            // come; the session sets 1 once all have succeeded.
            progress_.store(std::min(0.99f, float(i + 1) / float(frames)));
        }
        return std::nullopt;
    }

    std::shared_ptr<const Asset> asset_;
    const VideoComposition &composition_;
    const AudioMix &mix_;
    ExportPreset preset_;
    FileType type_;
    bool fastStart_;
    const std::atomic<bool> &cancelled_;
    std::atomic<float> &progress_;

    MediaTime duration_;
    std::vector<Leaf> videoLeaves_, soundLeaves_;
    // Used by the drawing thread during the export, as are the decoders, the colour converter and
    // the two scalers below; no lock guards them.
    std::size_t leafIndex_ = 0;
    std::map<std::filesystem::path, FrameSource> frameSources_;
    TrackID videoTrackID_ = kInvalidTrackID;
    Size frame_;                     // the picture frame the clips are laid into
    AffineTransform frameOrientation_;  // the composition's track's
    int width_ = 0, height_ = 0;
    detail::VideoColor color_;  // of the picture written
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_YUV420P;
    MediaTime frameDuration_;
    detail::ColorConverter converter_;
    Scaler toBGRA_, fromBGRA_;

    std::unique_ptr<AVFormatContext, OutputCloser> output_;
    std::unique_ptr<AVCodecContext, CodecCloser> video_, sound_;
    // Owned by output_ and valid as long as it is; soundStream_ stays null when there is no sound.
    AVStream *videoStream_ = nullptr, *soundStream_ = nullptr;
    std::unique_ptr<sources::SoundStream> mixedSound_;
    std::vector<float> soundSamples_;  // one encoder frame, interleaved
    FramePtr soundFrame_;
    // Samples per channel already given to the encoder, which is also the next sound frame's
    // timestamp.
    std::int64_t soundWritten_ = 0;
};

}  // namespace

// Returns null for a null asset. Sessions live in a shared_ptr from the start, which
// shared_from_this() relies on when the export begins.
std::shared_ptr<ExportSession> ExportSession::make(std::shared_ptr<const Asset> asset, ExportPreset preset)
{
    if (!asset)
        return nullptr;
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once and not per session.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });  // the encoders' statistics are not errors
    return std::shared_ptr<ExportSession>(new ExportSession(std::move(asset), preset));
}

ExportSession::~ExportSession() = default;

std::optional<ExportFailure> ExportSession::error() const
{
    // The worker stores the error from another thread, so a copy is taken under the lock.
    std::lock_guard lock(mutex_);
    return error_;
}

void ExportSession::cancelExport()
{
    // Returns at once; the writer notices the flag at its next check. Set before the export
    // starts, it makes run() end as cancelled before a file is claimed.
    cancelled_.store(true);
}

// Does the whole export on the calling thread. Everything is written to the partial file, and the
// output appears under its own name through the commit at the end.
std::optional<ExportFailure> ExportSession::run()
{
    if (cancelled_.load())
        return ExportFailure{ExportError::cancelled, {}};
    if (outputURL_.empty())
        return ExportFailure{ExportError::cannotCreateFile, "no output file"};
    // A file already held by the session is used as it is; otherwise the output is claimed now,
    // and a refusal ends the export before any work.
    if (!file_) {
        auto claimed = ExportFile::claim(outputURL_);
        if (!claimed)
            return claimed.error();
        file_ = std::move(*claimed);
    }
    // A local copy, alive for as long as the writer that refers to it.
    const VideoComposition composition = videoComposition_ ? *videoComposition_ : VideoComposition::withPropertiesOf(*asset_);
    Writer writer(asset_, composition, audioMix_, preset_, fileType_, fastStart_, cancelled_, progress_);
    if (auto failed = writer.write(file_->partialURL()))
        return failed;
    // Catches a cancellation that came after the writer's last check, so it still prevents the
    // commit.
    if (cancelled_.load())
        return ExportFailure{ExportError::cancelled, {}};
    if (auto committed = file_->commit(); !committed)
        return committed.error();
    return std::nullopt;
}

void ExportSession::exportAsynchronously(std::function<void()> handler)
{
    // The exchange is atomic, so of two racing calls exactly one goes on. The ignored call does
    // not have its handler called.
    if (started_.exchange(true)) {
        logger().error("an export session exports once; a second export was ignored");
        return;
    }
    status_.store(ExportStatus::exporting);
    // The queued block holds this reference, so the session lives until the export is over even if
    // the caller lets go of it.
    auto self = shared_from_this();
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated)
        ->async([self, handler = std::move(handler)] {
            auto failed = self->run();
            // Without a commit the partial goes with it.
            self->file_.reset();
            if (failed) {
                logger().info("export to {} ended: {}", platform::log::Private{self->outputURL_.string()},
                              failed->description());
            } else {
                self->progress_.store(1.0f);
            }
            {
                // The error is stored before the status changes, so whoever sees a failed or
                // cancelled status finds the matching error.
                std::lock_guard lock(self->mutex_);
                self->error_ = failed;
            }
            self->status_.store(!failed ? ExportStatus::completed
                                : failed->code == ExportError::cancelled ? ExportStatus::cancelled
                                                                         : ExportStatus::failed);
            // Called last, on the queue's thread, when status, error and progress are final and
            // the session no longer holds the file.
            if (handler)
                handler();
        });
}

}  // namespace appkit
