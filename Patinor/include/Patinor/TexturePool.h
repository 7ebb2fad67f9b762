#pragma once
// Moving images between the camera, the GPU and the viewfinder without copies or
// per-frame allocations:
// - MetalTextureCache wraps one plane of a camera pixel buffer as a texture that uses
//   the buffer's memory in place;
// - MetalTexturePool owns a fixed set of equal textures and lends them in turn,
//   never waiting;
// - ManagedTexture is what the pool lends: the texture and the semaphore whose
//   signal gives it back.

#include <Platform/GPU/Types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

namespace platform::media {
class PixelBuffer;
}

namespace patinor {

// Thread rules: createTexture may be called from the frame thread while the GPU still
// reads textures made earlier; a texture keeps its pixel buffer alive.
class MetalTextureCache {
public:
    // A cache bound to the shared device.
    MetalTextureCache();
    // A cache bound to `device`; with a null device the cache is absent (creating it
    // failed) and every createTexture gives nothing.
    explicit MetalTextureCache(std::shared_ptr<platform::gpu::Device> device);

    bool isValid() const { return textureCache_ != nullptr; }

    // A texture over plane `planeIndex` of a planar buffer (plane sizes), or over the
    // whole buffer when it is not planar (its size, whatever the plane index). Null
    // when the cache is absent, the plane does not exist or `pixelFormat` does not
    // match the plane's texel size. The texture reads and writes the buffer's memory.
    std::shared_ptr<platform::gpu::Texture> createTexture(const std::shared_ptr<platform::media::PixelBuffer> &imageBuffer,
                                                          std::size_t planeIndex,
                                                          platform::gpu::PixelFormat pixelFormat) const;

private:
    std::shared_ptr<platform::gpu::Device> textureCache_;
};

namespace detail {
struct TexturePoolState;
}

// The pool's semaphore as one loan holds it. signal() gives the lent texture back:
// the pool counts the texture as free again (the mark first, then the count). A
// second signal of the same loan does nothing, so a texture is never lent twice at
// once. Safe from any thread, also after the pool itself is gone.
class TexturePoolSemaphore {
public:
    TexturePoolSemaphore(std::shared_ptr<detail::TexturePoolState> pool, std::size_t index);
    void signal();
    bool isSignalled() const { return signalled_.load(); }

private:
    std::shared_ptr<detail::TexturePoolState> pool_;
    std::size_t index_;
    std::atomic<bool> signalled_{false};
};

struct ManagedTexture {
    std::shared_ptr<platform::gpu::Texture> texture;
    std::shared_ptr<TexturePoolSemaphore> semaphore;
};

// Thread rules: getUnusedTexture is called from one thread at a time (the frame
// engine's frame thread) and never waits; textures come back from any thread.
class MetalTexturePool {
public:
    // `count` textures "Pool texture #0" … of the size's width and height, or null
    // when the device refuses any of them.
    static std::shared_ptr<MetalTexturePool> make(platform::gpu::Size textureSize, platform::gpu::TextureUsage usage,
                                                  platform::gpu::PixelFormat pixelFormat,
                                                  platform::gpu::StorageMode storageMode, std::size_t count);
    static std::shared_ptr<MetalTexturePool> make(const std::shared_ptr<platform::gpu::Device> &device,
                                                  platform::gpu::Size textureSize, platform::gpu::TextureUsage usage,
                                                  platform::gpu::PixelFormat pixelFormat,
                                                  platform::gpu::StorageMode storageMode, std::size_t count);

    // The next free texture from currentIndex on, or none at once when all are lent.
    std::optional<ManagedTexture> getUnusedTexture();

    std::size_t textureCount() const { return texturePool_.size(); }
    const std::vector<std::shared_ptr<platform::gpu::Texture>> &texturePool() const { return texturePool_; }
    std::size_t currentIndex() const;
    void setCurrentIndex(std::size_t index);
    // How many textures are free now.
    std::size_t freeCount() const;

private:
    MetalTexturePool() = default;
    std::shared_ptr<detail::TexturePoolState> state_;
    std::vector<std::shared_ptr<platform::gpu::Texture>> texturePool_;
};

}  // namespace patinor
