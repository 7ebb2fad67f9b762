#pragma once
// Buffers, textures and sampler states of the GPU layer.
//
// Resources are made by a Device and shared through std::shared_ptr. GPU work that
// uses a resource keeps it alive until the work has completed.
//
// Thread rules: every member may be called from any thread. CPU access to a shared
// resource's memory (contents(), replaceRegion, getBytes) is not ordered with GPU
// work: call it when no committed command buffer that uses the resource is running
// (after waitUntilCompleted or in a completed handler), as on the phone platform.

#include <Platform/GPU/Types.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace platform::gpu {

namespace detail {
struct ResourceAccess;
}

// A labelled object of the layer.
class Labelled {
public:
    std::string label() const;
    void setLabel(std::string label);

private:
    mutable std::mutex labelMutex_;
    std::string label_;
};

class Buffer : public Labelled {
public:
    std::size_t length() const { return length_; }
    StorageMode storageMode() const { return storageMode_; }
    // The CPU address of the buffer's memory; null for private storage.
    void *contents() const;

    ~Buffer();
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

private:
    friend class Device;
    friend struct detail::ResourceAccess;
    Buffer(std::size_t length, StorageMode mode, std::unique_ptr<std::byte[]> memory);

    std::size_t length_;
    StorageMode storageMode_;
    std::unique_ptr<std::byte[]> memory_;
};

struct TextureDescriptor {
    TextureType textureType = TextureType::type2D;
    PixelFormat pixelFormat = PixelFormat::rgba8Unorm;
    std::size_t width = 1;
    std::size_t height = 1;
    std::size_t depth = 1;
    std::size_t mipmapLevelCount = 1;  // only 1 is supported
    std::size_t sampleCount = 1;       // only 1 is supported
    std::size_t arrayLength = 1;       // only 1 is supported
    TextureUsage usage = TextureUsage::shaderRead;
    StorageMode storageMode = StorageMode::shared;

    static TextureDescriptor texture2D(PixelFormat format, std::size_t width, std::size_t height,
                                       TextureUsage usage = TextureUsage::shaderRead,
                                       StorageMode storageMode = StorageMode::shared);
    static TextureDescriptor texture3D(PixelFormat format, std::size_t width, std::size_t height,
                                       std::size_t depth, TextureUsage usage = TextureUsage::shaderRead,
                                       StorageMode storageMode = StorageMode::shared);
};

// Memory that a texture uses in place instead of its own (a plane of a pixel buffer,
// a buffer's contents). `owner` is kept alive as long as the texture, so the memory
// stays valid while GPU work that uses the texture is in flight. The memory must hold
// `height` rows of `bytesPerRow` bytes (`depth` images of `bytesPerImage` bytes for
// 3-D textures) and be aligned to the size of one channel of the pixel format.
struct ExternalMemory {
    void *base = nullptr;
    std::size_t bytesPerRow = 0;
    std::size_t bytesPerImage = 0;  // 3-D only; 0 means bytesPerRow × height
    std::shared_ptr<const void> owner;
};

class Texture : public Labelled {
public:
    TextureType textureType() const { return type_; }
    PixelFormat pixelFormat() const { return format_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t depth() const { return depth_; }
    Size size() const { return Size{width_, height_, depth_}; }
    TextureUsage usage() const { return usage_; }
    StorageMode storageMode() const { return storageMode_; }
    // Distance in bytes between rows, and between images (3-D), of the texture's memory.
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t bytesPerImage() const { return bytesPerImage_; }
    // Whether the texture uses memory it does not own (ExternalMemory).
    bool isExternal() const { return owned_ == nullptr; }

    // Copies texels from CPU memory into `region`. `bytesPerRow` is the source's row
    // stride; `bytesPerImage` its image stride for 3-D regions (0: bytesPerRow × rows).
    // Refused for private storage, mipmap levels other than 0, regions outside the
    // texture and strides smaller than a row of the region.
    std::expected<void, GPUError> replaceRegion(const Region &region, std::size_t mipmapLevel, const void *bytes,
                                                std::size_t bytesPerRow, std::size_t bytesPerImage = 0);
    // Copies texels of `region` into CPU memory with the given strides; the same rules.
    std::expected<void, GPUError> getBytes(void *bytes, std::size_t bytesPerRow, std::size_t bytesPerImage,
                                           const Region &region, std::size_t mipmapLevel = 0) const;
    std::expected<void, GPUError> getBytes(void *bytes, std::size_t bytesPerRow, const Region &region,
                                           std::size_t mipmapLevel = 0) const
    {
        return getBytes(bytes, bytesPerRow, 0, region, mipmapLevel);
    }

    ~Texture();
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;

private:
    friend class Device;
    friend struct detail::ResourceAccess;
    Texture(const TextureDescriptor &descriptor, std::byte *memory, std::size_t bytesPerRow,
            std::size_t bytesPerImage, std::unique_ptr<std::byte[]> owned, std::shared_ptr<const void> owner);

    TextureType type_;
    PixelFormat format_;
    std::size_t width_, height_, depth_;
    TextureUsage usage_;
    StorageMode storageMode_;
    std::byte *memory_;
    std::size_t bytesPerRow_, bytesPerImage_;
    std::unique_ptr<std::byte[]> owned_;
    std::shared_ptr<const void> owner_;
};

class SamplerState : public Labelled {
public:
    const SamplerDescriptor &descriptor() const { return descriptor_; }

private:
    friend class Device;
    explicit SamplerState(const SamplerDescriptor &descriptor) : descriptor_(descriptor) {}
    SamplerDescriptor descriptor_;
};

}  // namespace platform::gpu
