/*
 * Allocates video frames as one or two planes with padded rows, and keeps a lock count and keyed
 * attachments beside them. The shorter make functions and makeForOverwrite only choose the
 * alignment and fill; the last make checks the arguments, lays out the planes and gives null for
 * what it refuses. The later methods here change only the lock count and the attachments, under
 * one mutex, which does not guard the pixels.
 */
#include <Platform/Media/PixelBuffer.h>

#include <cstring>
#include <mutex>

namespace platform::media {

// Created in make before the buffer is handed out, so the methods use it without a null check.
struct PixelBuffer::Attachments {
    mutable std::mutex mutex;
    std::map<std::string, AttachmentValue> values;  // guarded by mutex
    int locks = 0;                                  // guarded by mutex
};

namespace {
// At this side a bgra32 plane with 64-byte rows takes 16384 * 4 * 16384 bytes, which is 1 GiB.
constexpr int kMaxSide = 16384;

// Rounds up to a multiple of `alignment`, which must not be 0: a bgra32 row of 1080 pixels uses
// 4320 bytes and takes 4352 at an alignment of 64.
std::size_t alignedRow(std::size_t bytes, std::size_t alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}
}  // namespace

PixelBuffer::~PixelBuffer() = default;

bool PixelBuffer::isSupportedFormat(FourCharCode f)
{
    using namespace pixel_format;
    // make lays out every format but bgra32 as two planes, so a format added here needs its layout
    // there too.
    return f == bgra32 || f == yuv420BiPlanarVideoRange || f == yuv420BiPlanarFullRange ||
           f == yuv420BiPlanar10VideoRange || f == yuv420BiPlanar10FullRange || f == yuv422BiPlanarVideoRange ||
           f == yuv422BiPlanarFullRange || f == yuv422BiPlanar10VideoRange || f == yuv422BiPlanar10FullRange;
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height, FourCharCode pixelFormat)
{
    return make(width, height, pixelFormat, 64, Fill::zeroed);
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height, FourCharCode pixelFormat,
                                               std::size_t rowAlignment)
{
    return make(width, height, pixelFormat, rowAlignment, Fill::zeroed);
}

// The pixels start out undefined, so the caller has to write every one of them before any is read.
std::shared_ptr<PixelBuffer> PixelBuffer::makeForOverwrite(int width, int height, FourCharCode pixelFormat)
{
    return make(width, height, pixelFormat, 64, Fill::padding);
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height, FourCharCode pixelFormat,
                                               std::size_t rowAlignment, Fill fill)
{
    // Any multiple of 64 up to 1 MiB passes, also one that is no power of two such as 192, which
    // is why alignedRow divides and does not mask.
    if (rowAlignment == 0 || rowAlignment % 64 != 0 || rowAlignment > (std::size_t{1} << 20))
        return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !isSupportedFormat(pixelFormat))
        return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer);
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = pixelFormat;
    buffer->attachments_ = std::make_unique<Attachments>();
    auto addPlane = [&](int w, int h, std::size_t bytesPerPixel) {
        Plane plane;
        plane.width = w;
        plane.height = h;
        const std::size_t used = std::size_t(w) * bytesPerPixel;
        plane.bytesPerRow = alignedRow(used, rowAlignment);
        const std::size_t size = plane.bytesPerRow * std::size_t(h);
        if (fill == Fill::zeroed) {
            // This form of make_unique zeroes the whole plane, padding included.
            plane.data = std::make_unique<std::uint8_t[]>(size);
        } else {
            // Zeroing a frame the producer overwrites anyway costs a pass over
            // its memory per frame; only the padding no producer writes is set.
            plane.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            if (plane.bytesPerRow > used)
                for (int y = 0; y < h; ++y)
                    std::memset(plane.data.get() + std::size_t(y) * plane.bytesPerRow + used, 0,
                                plane.bytesPerRow - used);
        }
        buffer->planes_.push_back(std::move(plane));
    };
    if (pixelFormat == pixel_format::bgra32) {
        addPlane(width, height, 4);
    } else {
        using namespace pixel_format;
        const bool wide = pixelFormat == yuv420BiPlanar10VideoRange || pixelFormat == yuv420BiPlanar10FullRange ||
                          pixelFormat == yuv422BiPlanar10VideoRange || pixelFormat == yuv422BiPlanar10FullRange;
        // 4:2:2 halves the chroma only across, 4:2:0 in both directions.
        const bool fullHeightChroma = pixelFormat == yuv422BiPlanarVideoRange ||
                                      pixelFormat == yuv422BiPlanarFullRange ||
                                      pixelFormat == yuv422BiPlanar10VideoRange ||
                                      pixelFormat == yuv422BiPlanar10FullRange;
        const std::size_t sample = wide ? 2 : 1;
        addPlane(width, height, sample);
        // Each chroma pixel is a pair of samples. Odd sides round up so that the last column and
        // row have chroma too: an 8-bit 4:2:0 frame of 5 x 3 gets a chroma plane of 3 x 2 with 6
        // bytes used per row.
        addPlane((width + 1) / 2, fullHeightChroma ? height : (height + 1) / 2, 2 * sample);
    }
    return buffer;
}

// Only counts: it neither waits nor keeps others out, and calls nest, each needing its own
// unlockBaseAddress.
bool PixelBuffer::lockBaseAddress()
{
    std::lock_guard lock(attachments_->mutex);
    ++attachments_->locks;
    return true;
}

bool PixelBuffer::unlockBaseAddress()
{
    std::lock_guard lock(attachments_->mutex);
    // An unlock without a matching lock is refused, so the count never drops below zero.
    if (attachments_->locks == 0)
        return false;
    --attachments_->locks;
    return true;
}

bool PixelBuffer::isLocked() const
{
    std::lock_guard lock(attachments_->mutex);
    return attachments_->locks > 0;
}

void PixelBuffer::setAttachment(const std::string &key, AttachmentValue value)
{
    std::lock_guard lock(attachments_->mutex);
    attachments_->values[key] = std::move(value);
}

std::optional<AttachmentValue> PixelBuffer::attachment(const std::string &key) const
{
    std::lock_guard lock(attachments_->mutex);
    auto it = attachments_->values.find(key);
    if (it == attachments_->values.end())
        return std::nullopt;
    // Returned as a copy, so the caller holds nothing that refers into the guarded map.
    return it->second;
}

void PixelBuffer::removeAttachment(const std::string &key)
{
    std::lock_guard lock(attachments_->mutex);
    attachments_->values.erase(key);
}

// A snapshot: attachments set or removed later do not show in it.
std::map<std::string, AttachmentValue> PixelBuffer::attachments() const
{
    std::lock_guard lock(attachments_->mutex);
    return attachments_->values;
}

}  // namespace platform::media
