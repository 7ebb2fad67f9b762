/*
 * Wraps camera pixel buffers as GPU textures and lends textures from a fixed set. The wrapper
 * checks plane, size and texel width, then builds a texture over the buffer's own memory. The pool
 * makes its textures up front; a loan marks one as taken and carries a semaphore whose signal()
 * gives it back. Pool and semaphores share one state object behind a mutex, so a loan can still be
 * returned after the pool itself is gone.
 */
#include <Patinor/MetalCore.h>
#include <Patinor/TexturePool.h>

#include <Platform/GPU/Device.h>
#include <Platform/Media/PixelBuffer.h>

#include <mutex>
#include <string>

namespace patinor {

namespace gpu = platform::gpu;
namespace media = platform::media;

// ---- texture cache ------------------------------------------------------------

MetalTextureCache::MetalTextureCache() : MetalTextureCache(MetalCore::shared().device()) {}

// Holds the device and nothing else: no texture is kept here, so two createTexture calls for one
// plane ask the device twice.
MetalTextureCache::MetalTextureCache(std::shared_ptr<gpu::Device> device) : textureCache_(std::move(device)) {}

namespace {

// Bytes of one texel of a plane of the camera formats; 0 for planes that do not exist.
std::size_t planeTexelBytes(media::FourCharCode format, std::size_t plane)
{
    namespace pf = media::pixel_format;
    // The 8-bit biplanar formats have one byte of luma in plane 0 and a chroma pair, two bytes, in
    // plane 1. The 10-bit ones keep each sample in 16 bits, which doubles both to 2 and 4.
    switch (format) {
    case pf::bgra32:
        return plane == 0 ? 4 : 0;
    case pf::yuv420BiPlanarVideoRange:
    case pf::yuv420BiPlanarFullRange:
    case pf::yuv422BiPlanarVideoRange:
    case pf::yuv422BiPlanarFullRange:
        return plane == 0 ? 1 : plane == 1 ? 2 : 0;
    case pf::yuv420BiPlanar10VideoRange:
    case pf::yuv420BiPlanar10FullRange:
    case pf::yuv422BiPlanar10VideoRange:
    case pf::yuv422BiPlanar10FullRange:
        return plane == 0 ? 2 : plane == 1 ? 4 : 0;
    default:
        return 0;
    }
}

}  // namespace

// Returns null, with no reason given, for a missing buffer, a plane out of range, an empty size, a
// pixel format of the wrong texel width or a failure in the device.
std::shared_ptr<gpu::Texture> MetalTextureCache::createTexture(const std::shared_ptr<media::PixelBuffer> &buffer,
                                                               std::size_t planeIndex,
                                                               gpu::PixelFormat pixelFormat) const
{
    if (!buffer)
        return nullptr;
    const bool planar = buffer->isPlanar();
    if (planar && planeIndex >= buffer->planeCount())
        return nullptr;
    // A buffer that is not planar has one image, so planeIndex is ignored for it and plane 0 is
    // used.
    const std::size_t plane = planar ? planeIndex : 0;
    const int width = planar ? buffer->planeWidth(plane) : buffer->width();
    const int height = planar ? buffer->planeHeight(plane) : buffer->height();
    if (!textureCache_ || width <= 0 || height <= 0)
        return nullptr;
    // Only the byte width is compared: plane 1 of an 8-bit biplanar buffer needs a format of 2
    // bytes a texel, and one of 1 or 4 is refused. With another width the texture would step
    // through the rows at the wrong pace.
    if (gpu::pixelFormatInfo(pixelFormat).bytesPerPixel != planeTexelBytes(buffer->pixelFormat(), plane))
        return nullptr;  // a format that does not fit the plane's texels
    const auto descriptor = gpu::TextureDescriptor::texture2D(
        pixelFormat, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
        gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite | gpu::TextureUsage::renderTarget);
    // The row stride comes from the buffer because rows may be padded beyond width times texel
    // size. The buffer itself goes along with the address, as it owns that memory.
    auto texture = textureCache_->makeTexture(
        descriptor, gpu::ExternalMemory{buffer->baseAddress(plane), buffer->bytesPerRow(plane), 0, buffer});
    return texture ? *texture : nullptr;
}

// ---- texture pool -------------------------------------------------------------

namespace detail {

// Invariant: free equals the number of false entries in lent. Both change together under the
// mutex, in getUnusedTexture() and signal().
struct TexturePoolState {
    std::mutex mutex;
    std::vector<bool> lent;  // guarded by mutex
    std::size_t free = 0;    // guarded by mutex: the semaphore's count
    std::size_t currentIndex = 0;  // guarded by mutex
};

}  // namespace detail

TexturePoolSemaphore::TexturePoolSemaphore(std::shared_ptr<detail::TexturePoolState> pool, std::size_t index)
    : pool_(std::move(pool)), index_(index)
{
}

void TexturePoolSemaphore::signal()
{
    // The exchange lets one call through, even when two threads signal at once. A second pass
    // would raise the free count again and could clear the mark of a later loan of the same
    // texture.
    if (signalled_.exchange(true))
        return;  // this loan was given back already
    std::lock_guard lock(pool_->mutex);
    pool_->lent[index_] = false;
    ++pool_->free;
}

std::shared_ptr<MetalTexturePool> MetalTexturePool::make(gpu::Size textureSize, gpu::TextureUsage usage,
                                                         gpu::PixelFormat pixelFormat, gpu::StorageMode storageMode,
                                                         std::size_t count)
{
    return make(MetalCore::shared().device(), textureSize, usage, pixelFormat, storageMode, count);
}

std::shared_ptr<MetalTexturePool> MetalTexturePool::make(const std::shared_ptr<gpu::Device> &device,
                                                         gpu::Size textureSize, gpu::TextureUsage usage,
                                                         gpu::PixelFormat pixelFormat, gpu::StorageMode storageMode,
                                                         std::size_t count)
{
    std::shared_ptr<MetalTexturePool> pool(new MetalTexturePool());
    pool->state_ = std::make_shared<detail::TexturePoolState>();
    pool->state_->lent.assign(count, false);
    // A count of 0 gives a valid pool that never lends anything.
    pool->state_->free = count;
    const auto descriptor = gpu::TextureDescriptor::texture2D(pixelFormat, textureSize.width, textureSize.height,
                                                              usage, storageMode);
    for (std::size_t i = 0; i < count; ++i) {
        auto texture = device->makeTexture(descriptor);
        if (!texture)
            return nullptr;  // the textures made so far go with the pool
        (*texture)->setLabel("Pool texture #" + std::to_string(i));
        pool->texturePool_.push_back(std::move(*texture));
    }
    return pool;
}

// Never waits: with everything lent it returns nullopt at once. An empty pool also leaves here,
// before the modulo by n.
std::optional<ManagedTexture> MetalTexturePool::getUnusedTexture()
{
    const std::size_t n = texturePool_.size();
    std::lock_guard lock(state_->mutex);
    if (state_->free == 0)
        return std::nullopt;
    // The search starts at currentIndex and wraps. With three textures, currentIndex 2 and
    // textures 2 and 0 lent, it tries 2, 0, then takes 1 and leaves currentIndex at 2.
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t i = (state_->currentIndex + step) % n;
        if (state_->lent[i])
            continue;
        state_->lent[i] = true;
        --state_->free;
        // Starting after the last loan makes the textures take turns, so one just returned is not
        // the first choice again while others are free.
        state_->currentIndex = (i + 1) % n;
        return ManagedTexture{texturePool_[i], std::make_shared<TexturePoolSemaphore>(state_, i)};
    }
    return std::nullopt;  // not reached: the count and the marks agree
}

std::size_t MetalTexturePool::currentIndex() const
{
    std::lock_guard lock(state_->mutex);
    return state_->currentIndex;
}

void MetalTexturePool::setCurrentIndex(std::size_t index)
{
    std::lock_guard lock(state_->mutex);
    // Wraps instead of rejecting: index 7 in a pool of three becomes 1.
    state_->currentIndex = texturePool_.empty() ? 0 : index % texturePool_.size();
}

// A snapshot: another thread may take the last texture right after, so the result of
// getUnusedTexture() is what decides.
std::size_t MetalTexturePool::freeCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->free;
}

}  // namespace patinor
