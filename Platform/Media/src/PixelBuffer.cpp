#include <Platform/Media/PixelBuffer.h>

#include <mutex>

namespace platform::media {

struct PixelBuffer::Attachments {
    mutable std::mutex mutex;
    std::map<std::string, AttachmentValue> values;  // guarded by mutex
};

namespace {
constexpr int kMaxSide = 16384;

std::size_t alignedRow(std::size_t bytes)
{
    return (bytes + 63) / 64 * 64;
}
}  // namespace

PixelBuffer::~PixelBuffer() = default;

bool PixelBuffer::isSupportedFormat(FourCharCode f)
{
    using namespace pixel_format;
    return f == bgra32 || f == yuv420BiPlanarVideoRange || f == yuv420BiPlanarFullRange ||
           f == yuv420BiPlanar10VideoRange || f == yuv420BiPlanar10FullRange;
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height, FourCharCode pixelFormat)
{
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
        plane.bytesPerRow = alignedRow(std::size_t(w) * bytesPerPixel);
        plane.data.assign(plane.bytesPerRow * std::size_t(h), 0);
        buffer->planes_.push_back(std::move(plane));
    };
    if (pixelFormat == pixel_format::bgra32) {
        addPlane(width, height, 4);
    } else {
        const bool wide = pixelFormat == pixel_format::yuv420BiPlanar10VideoRange ||
                          pixelFormat == pixel_format::yuv420BiPlanar10FullRange;
        const std::size_t sample = wide ? 2 : 1;
        addPlane(width, height, sample);
        addPlane((width + 1) / 2, (height + 1) / 2, 2 * sample);
    }
    return buffer;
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
    return it->second;
}

void PixelBuffer::removeAttachment(const std::string &key)
{
    std::lock_guard lock(attachments_->mutex);
    attachments_->values.erase(key);
}

std::map<std::string, AttachmentValue> PixelBuffer::attachments() const
{
    std::lock_guard lock(attachments_->mutex);
    return attachments_->values;
}

}  // namespace platform::media
