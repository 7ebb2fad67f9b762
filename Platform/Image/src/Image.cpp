/*
 * Keeps images as RGBA floats whose stages run lazily, and builds them from textures, pixel
 * buffers and encoded bytes. An Image is a small value: size, colour space, orientation and origin
 * sit beside a shared Pixels, so copying or retagging moves no samples. Adding a stage makes a new
 * Pixels with a longer stage list, and the work waits until the pixels are read. rgba() keeps its
 * result for later readers, while forEachChunk() hands out chunks and stores nothing. Vectors for
 * stage results come from a pool and return to it when their last owner lets go.
 */
#include <Platform/Image/Image.h>
#include <Platform/Image/PNG.h>

#include <Platform/GPU/Half.h>
#include <Platform/GPU/Parallel.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Types.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <cmath>
#include <memory>

#include <libheif/heif.h>
#include <turbojpeg.h>

#include "ColorMath.h"

namespace platform::image {

const char *text(ImageError error)
{
    // There is no default label, so a compiler that checks switches can point out an enumerator
    // without a message. The return after it serves values outside the enumeration.
    switch (error) {
    case ImageError::unreadableSource: return "The image source cannot be read.";
    case ImageError::invalidTarget: return "The image cannot be written into that target.";
    case ImageError::encodingFailed: return "The image could not be encoded.";
    }
    return "Unknown image error.";
}

namespace {

// Pixel vectors of images no longer held, kept for the next run of the same size. A
// new vector is zero-filled on one thread and its pages fault in one at a time: at 4K
// that costs more than the stages themselves. At most kMaxBytes are kept.
class PixelPool {
public:
    // Hands out a vector of exactly size floats. A recycled one still holds the samples of its
    // former image, so the caller must write every float before anyone reads it.
    std::shared_ptr<std::vector<float>> take(std::size_t size)
    {
        std::unique_ptr<std::vector<float>> vector;
        {
            std::lock_guard lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if ((*it)->size() == size) {
                    vector = std::move(*it);
                    free_.erase(it);
                    bytes_ -= size * sizeof(float);
                    break;
                }
        }
        // Allocated after the lock is released, so the zero fill of a large vector does not hold
        // up other threads.
        if (!vector)
            vector = std::make_unique<std::vector<float>>(size);
        // The deleter gives the vector back instead of freeing it. It captures this, so the pool
        // must outlive every vector it has handed out.
        return std::shared_ptr<std::vector<float>>(vector.release(), [this](std::vector<float> *v) { give(v); });
    }

private:
    // A 3840 × 2160 image takes 3840 · 2160 · 16 = 132,710,400 bytes, so six idle ones fit into
    // these 805,306,368 bytes and a seventh pushes out the oldest.
    static constexpr std::size_t kMaxBytes = std::size_t(768) << 20;

    void give(std::vector<float> *v)
    {
        // Owned from the first line, so the early return for an oversized vector frees it.
        std::unique_ptr<std::vector<float>> owned(v);
        const std::size_t bytes = v->size() * sizeof(float);
        if (bytes > kMaxBytes)
            return;
        std::lock_guard lock(mutex_);
        while (bytes_ + bytes > kMaxBytes && !free_.empty()) {  // the oldest go first
            bytes_ -= free_.front()->size() * sizeof(float);
            free_.erase(free_.begin());
        }
        bytes_ += bytes;
        free_.push_back(std::move(owned));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<std::vector<float>>> free_;  // guarded by mutex_
    std::size_t bytes_ = 0;                                  // guarded by mutex_
};

PixelPool &pixelPool()
{
    static PixelPool *pool = new PixelPool;  // never destroyed: images may outlive static destruction
    return *pool;
}

}  // namespace

// The pixels of an image: a source and the point stages still to run over it. The
// result is made once (under `once`) and kept; `ready` says it is there.
struct Image::Pixels {
    // Shared with the Pixels of other images, hence const. Source and stages must stay unchanged
    // once an Image holds this Pixels, because readers on other threads use them without a lock.
    std::shared_ptr<const std::vector<float>> source;
    std::vector<PlacedStage> stages;
    std::once_flag once;
    std::shared_ptr<const std::vector<float>> result;
    // Lets other methods ask for the result without entering call_once. Whoever loads true with
    // acquire order also sees the finished result pointer.
    std::atomic<bool> ready{false};

    // The pixels with the stages run: chunk by chunk, each chunk copied and taken through
    // every stage while it is in the cache, chunks spread over the pool.
    const std::vector<float> &read()
    {
        // Without stages the source is the answer, and neither result nor ready is ever set;
        // callers that test ready have to test for empty stages as well.
        if (stages.empty())
            return *source;
        // Threads that arrive during the run wait here and then share its result. If a stage
        // throws out of the run, the flag stays unset and the next reader tries again.
        std::call_once(once, [this] {
            constexpr std::size_t kChunkPixels = 4096;
            auto out = pixelPool().take(source->size());
            const std::size_t pixels = source->size() / 4;
            // Rounded up so that a partial chunk counts: 10,000 pixels make 3 chunks, the last
            // with 10,000 − 8,192 = 1,808 pixels.
            const std::size_t chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
            gpu::parallelFor(chunks, [&](std::size_t chunk) {
                const std::size_t first = chunk * kChunkPixels, count = std::min(kChunkPixels, pixels - first);
                float *px = out->data() + first * 4;
                // Stages write in place, so they get a copy; the shared source stays intact. This
                // copy also overwrites whatever a recycled vector held.
                std::memcpy(px, source->data() + first * 4, count * 4 * sizeof(float));
                for (const auto &stage : stages)
                    stage(px, first, count);
            });
            result = std::move(out);
            // Must follow the assignment to result: a reader that sees true dereferences result at
            // once.
            ready.store(true, std::memory_order_release);
        });
        return *result;
    }
};

// The caller passes width × height × 4 floats, top row first; cropped() computes its offsets from
// that layout.
Image::Image(int width, int height, std::vector<float> rgba, ColorSpace colorSpace, int orientation)
    : width_(width), height_(height), pixels_(std::make_shared<Pixels>()), colorSpace_(colorSpace),
      orientation_(orientation)
{
    pixels_->source = std::make_shared<const std::vector<float>>(std::move(rgba));
}

// Lets write fill a pooled vector directly, without an intermediate copy. The memory may hold old
// samples, so write has to set every float, alpha included. A zero or negative side gives an empty
// vector, and write is not called.
Image Image::made(int width, int height, ColorSpace colorSpace, int orientation,
                  const std::function<void(float *rgba)> &write)
{
    const std::size_t size = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
    auto pixels = std::make_shared<Pixels>();
    auto out = pixelPool().take(size);
    if (size > 0)
        write(out->data());
    pixels->source = std::move(out);
    return Image(width, height, std::move(pixels), colorSpace, orientation);
}

Image::Image(int width, int height, std::shared_ptr<Pixels> pixels, ColorSpace colorSpace, int orientation)
    : width_(width), height_(height), pixels_(std::move(pixels)), colorSpace_(colorSpace), orientation_(orientation)
{
}

// The reference points into the shared Pixels, so it stays valid as long as some Image still holds
// them.
const std::vector<float> &Image::rgba() const { return pixels_->read(); }

// Gives body the first pixel's index, the samples and the pixel count of each chunk, without
// building the whole result. Chunks may run on several threads at once and in any order, so body
// must cope with that. Pending stages run again at each call until rgba() has stored a result.
void Image::forEachChunk(const std::function<void(std::size_t, const float *, std::size_t)> &body) const
{
    constexpr std::size_t kChunkPixels = 4096;
    Pixels &p = *pixels_;
    // Read once for the whole call, so its chunks all take the same path even if another thread
    // finishes the result meanwhile.
    const bool ready = p.stages.empty() || p.ready.load(std::memory_order_acquire);
    const std::vector<float> &source = ready ? (p.stages.empty() ? *p.source : *p.result) : *p.source;
    const std::size_t pixels = source.size() / 4;
    const std::size_t chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
    gpu::parallelFor(chunks, [&](std::size_t chunk) {
        const std::size_t first = chunk * kChunkPixels, count = std::min(kChunkPixels, pixels - first);
        const float *from = source.data() + first * 4;
        if (ready) {
            body(first, from, count);
            return;
        }
        // One buffer of 4096 · 16 = 65,536 bytes per thread, reused by the next chunk there. The
        // pointer given to body is therefore good only until body returns.
        thread_local std::vector<float> scratch;
        scratch.resize(kChunkPixels * 4);
        std::memcpy(scratch.data(), from, count * 4 * sizeof(float));
        for (const auto &stage : p.stages)
            stage(scratch.data(), first, count);
        body(first, scratch.data(), count);
    });
}

Image Image::applyingPointStage(PointStage stage) const
{
    // Drops the index of the chunk's first pixel, which a stage that treats pixels alike does not
    // need.
    return applyingPlacedStage([stage = std::move(stage)](float *px, std::size_t, std::size_t count) { stage(px, count); });
}

// Returns a new image and leaves this one as it was. The stage may be called from several threads
// at once, on chunks in any order, so it must depend on nothing but its samples and their
// position.
Image Image::applyingPlacedStage(PlacedStage stage) const
{
    auto pixels = std::make_shared<Pixels>();
    // If another thread finishes the result just after this test, the stages simply run once more
    // in the new image, over the same source.
    if (!pixels_->stages.empty() && !pixels_->ready.load(std::memory_order_acquire)) {
        pixels->source = pixels_->source;  // fused with the stages still pending
        pixels->stages = pixels_->stages;
    } else {
        // The finished samples become the new source, so stages that have already run are not
        // repeated.
        pixels->source = pixels_->stages.empty() ? pixels_->source : pixels_->result;
    }
    pixels->stages.push_back(std::move(stage));
    return Image(width_, height_, std::move(pixels), colorSpace_, orientation_).withExtentOrigin(originX_, originY_);
}

// Falls to zero once rgba() has stored the result; forEachChunk() does not change it.
std::size_t Image::pendingStageCount() const
{
    return pixels_->ready.load(std::memory_order_acquire) ? 0 : pixels_->stages.size();
}

Image Image::convertedTo(ColorSpace target) const
{
    // Same encoding under another tag: the Pixels are shared, so a result computed through either
    // image serves both.
    if (detail::sameEncoding(colorSpace_, target))
        return Image(width_, height_, pixels_, target, orientation_).withExtentOrigin(originX_, originY_);
    // Copied by value, because the stage may run long after this image is gone.
    const ColorSpace from = colorSpace_;
    return Image(width_, height_, pixels_, target, orientation_).withExtentOrigin(originX_, originY_).applyingPointStage([from, target](float *px, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            detail::convert(px + i * 4, from, target);
    });
}

Image Image::withExtentOrigin(int x, int y) const
{
    Image copy = *this;
    copy.originX_ = x;
    copy.originY_ = y;
    return copy;
}

// Cuts rect, given in the same plane as the origin, out of the finished pixels, which runs pending
// stages. Parts of rect outside the image come out as transparent black, and negative sides count
// as zero.
Image Image::cropped(Rect rect) const
{
    if (rect.x == originX_ && rect.y == originY_ && rect.width == width_ && rect.height == height_ && rect.x == 0 &&
        rect.y == 0)
        return *this;
    const int w = std::max(rect.width, 0), h = std::max(rect.height, 0);
    std::vector<float> out(std::size_t(w) * std::size_t(h) * 4, 0.0f);
    const auto &px = rgba();
    // Rows top first on both sides: a row's height in the plane is origin + height − 1 − row.
    for (int row = 0; row < h; ++row) {
        // For a 100-row image at origin 0 and a rect with y 10 and height 20, row 0 reads 99 − 29
        // = row 70 and row 19 reads row 89.
        const int fromRow = (originY_ + height_ - 1) - (rect.y + h - 1 - row);
        if (fromRow < 0 || fromRow >= height_)
            continue;
        // The overlap in plane columns. With rect.x −5, width 20 and an image 10 wide at 0, it is
        // 0 to 10 and lands in output columns 5 to 14.
        const int from = std::max(rect.x, originX_), to = std::min(rect.x + w, originX_ + width_);
        if (from >= to)
            continue;
        std::copy_n(px.data() + (std::size_t(fromRow) * std::size_t(width_) + std::size_t(from - originX_)) * 4,
                    std::size_t(to - from) * 4, out.data() + (std::size_t(row) * std::size_t(w) + std::size_t(from - rect.x)) * 4);
    }
    return Image(w, h, std::move(out), colorSpace_, orientation_);
}

// Changes the tag alone; no pixel is turned.
Image Image::withOrientation(int orientation) const
{
    Image copy = *this;
    copy.orientation_ = orientation;
    return copy;
}

// Reads the texture back into tightly packed rows and widens each component to float. Formats
// without four channels, empty textures and failed reads give unreadableSource.
std::expected<Image, ImageError> Image::fromTexture(const gpu::Texture &texture, ColorSpace colorSpace)
{
    const auto &info = gpu::pixelFormatInfo(texture.pixelFormat());
    if (info.channels != 4 || texture.width() == 0 || texture.height() == 0)
        return std::unexpected(ImageError::unreadableSource);
    const std::size_t w = texture.width(), h = texture.height();
    const std::size_t rowBytes = w * info.bytesPerPixel;
    std::vector<std::uint8_t> bytes(rowBytes * h);
    if (!texture.getBytes(bytes.data(), rowBytes, gpu::makeRegion(w, h)))
        return std::unexpected(ImageError::unreadableSource);
    std::vector<float> rgba(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        float px[4];
        switch (info.component) {
        case gpu::ComponentType::unorm8:
            for (int c = 0; c < 4; ++c)
                px[c] = float(bytes[i * 4 + std::size_t(c)]) / 255.0f;
            break;
        case gpu::ComponentType::unorm16:
            for (int c = 0; c < 4; ++c) {
                std::uint16_t v;
                // memcpy, since the byte vector holds no uint16_t objects to point at.
                std::memcpy(&v, &bytes[i * 8 + std::size_t(c) * 2], 2);
                px[c] = float(v) / 65535.0f;
            }
            break;
        case gpu::ComponentType::float16:
            for (int c = 0; c < 4; ++c) {
                std::uint16_t v;
                std::memcpy(&v, &bytes[i * 8 + std::size_t(c) * 2], 2);
                px[c] = gpu::halfToFloat(v);
            }
            break;
        case gpu::ComponentType::float32: std::memcpy(px, &bytes[i * 16], 16); break;
        }
        // Blue comes first in these formats: stored 10, 20, 30, 255 becomes 30, 20, 10, 255 before
        // scaling, with alpha left in place.
        if (info.bgr)
            std::swap(px[0], px[2]);
        std::copy(px, px + 4, &rgba[i * 4]);
    }
    return Image(int(w), int(h), std::move(rgba), colorSpace);
}

std::expected<Image, ImageError> Image::fromPixelBuffer(const media::PixelBuffer &buffer)
{
    // The same 65535 is the divisor below, so a full sample becomes exactly 1.0.
    const auto rgb = media::rgbSamples(buffer, 65535);
    std::vector<float> rgba(std::size_t(buffer.width()) * std::size_t(buffer.height()) * 4);
    for (std::size_t i = 0; i * 3 < rgb.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i * 4 + c] = float(rgb[i * 3 + c]) / 65535.0f;
        rgba[i * 4 + 3] = 1.0f;
    }
    // Any profile other than Display P3 is tagged sRGB.
    const auto space = media::colorProfileOf(buffer) == media::ColorProfile::displayP3 ? ColorSpace::displayP3
                                                                                        : ColorSpace::sRGB;
    return Image(buffer.width(), buffer.height(), std::move(rgba), space);
}

namespace {

std::optional<Image> decodeJPEG(const media::Bytes &data)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return std::nullopt;
    int w = 0, h = 0, sub = 0, cs = 0;
    std::optional<Image> out;
    // The limit is on area, not on sides: 32768 × 8192 just passes. The 64-bit product keeps the
    // comparison from overflowing, and the test comes before the buffers are allocated.
    if (tjDecompressHeader3(tj, data.data(), data.size(), &w, &h, &sub, &cs) == 0 && w > 0 && h > 0 &&
        std::int64_t(w) * h <= 16384LL * 16384LL) {
        std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
        if (tjDecompress2(tj, data.data(), data.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0) {
            std::vector<float> rgba(std::size_t(w) * std::size_t(h) * 4);
            for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
                for (std::size_t c = 0; c < 3; ++c)
                    rgba[i * 4 + c] = float(rgb[i * 3 + c]) / 255.0f;
                rgba[i * 4 + 3] = 1.0f;
            }
            out = Image(w, h, std::move(rgba), ColorSpace::sRGB);
        }
    }
    tjDestroy(tj);
    return out;
}

std::optional<Image> decodeHEIF(const media::Bytes &data)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
    // The context reads straight from data, which must outlive it; here the caller's reference
    // does. The owners below are destroyed in reverse order: image, handle, context.
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handleOwner(handle,
                                                                                        heif_image_handle_release);
    heif_image *img = nullptr;
    if (heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image *)> imgOwner(img, heif_image_release);
    const int w = heif_image_get_width(img, heif_channel_interleaved);
    const int h = heif_image_get_height(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t *p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    if (!p || w <= 0 || h <= 0)
        return std::nullopt;
    std::vector<float> rgba(std::size_t(w) * std::size_t(h) * 4);
    // Source rows advance by stride, which may include padding, while output rows are exactly w ·
    // 4 floats.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            rgba[std::size_t(y) * std::size_t(w) * 4 + std::size_t(x)] =
                float(p[std::size_t(y) * std::size_t(stride) + std::size_t(x)]) / 255.0f;
    return Image(w, h, std::move(rgba), ColorSpace::sRGB);
}

}  // namespace

// Chooses a decoder by the leading bytes. Other ISO media files also carry "ftyp" at byte 4; when
// the HEIF or JPEG decoder refuses the data, control falls through to the final error, whereas a
// PNG returns its decoder's own answer.
std::expected<Image, ImageError> Image::fromData(const media::Bytes &data)
{
    if (data.size() > 3 && data[0] == 0xff && data[1] == 0xd8)
        if (auto img = decodeJPEG(data))
            return *img;
    if (data.size() > 12 && data[4] == 'f' && data[5] == 't' && data[6] == 'y' && data[7] == 'p')
        if (auto img = decodeHEIF(data))
            return *img;
    if (data.size() > 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return decodePNG(data);
    return std::unexpected(ImageError::unreadableSource);
}

}  // namespace platform::image
