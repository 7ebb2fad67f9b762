#pragma once
// Render filters: a texture in, a texture out, each encoding the passes it needs into
// a command buffer the caller owns. MetalRenderFilterChain runs them in order;
// PreprocessEngine and the viewfinder hold one chain each.
//
// Thread rules: a chain's list is touched only on its serial modification queue, by
// synchronous submissions; encoding works on a snapshot outside the queue. Never
// call a chain operation from that queue.

#include <Patinor/FilterTypes.h>
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace platform::dispatch {
class Queue;
}
namespace platform::gpu {
class CommandBuffer;
class Texture;
}  // namespace platform::gpu

namespace patinor {

using TextureRef = std::shared_ptr<platform::gpu::Texture>;

class MetalRenderFilter {
public:
    virtual ~MetalRenderFilter() = default;
    virtual MetalFilterType identifier() const = 0;
    // Encodes the filter; gives the texture that holds its result.
    virtual std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                         platform::gpu::CommandBuffer &commandBuffer,
                                                         const TextureRef &originalSource,
                                                         const TextureRef &previousOutput) = 0;
};

class MetalRenderFilterChain {
public:
    MetalRenderFilterChain();
    ~MetalRenderFilterChain();
    MetalRenderFilterChain(const MetalRenderFilterChain &) = delete;
    MetalRenderFilterChain &operator=(const MetalRenderFilterChain &) = delete;

    std::vector<std::shared_ptr<MetalRenderFilter>> filters() const;
    const std::shared_ptr<platform::dispatch::Queue> &modificationQueue() const { return modificationQueue_; }

    // Runs every filter in order, each given the chain's input and the previous
    // result; stops at the first error. An empty chain gives the input.
    std::expected<TextureRef, MetalError> execute(const MetalRenderContext &context,
                                                  platform::gpu::CommandBuffer &commandBuffer,
                                                  const TextureRef &inTexture) const;
    // Removes every filter of the same identifier, then inserts the new one first.
    void prependFilter(const std::shared_ptr<MetalRenderFilter> &filter);
    // Takes the place of the first filter of the same identifier, or appends.
    void addFilter(const std::shared_ptr<MetalRenderFilter> &filter);
    // Removes the first filter whose identifier equals the given filter's.
    void removeFilter(const std::shared_ptr<MetalRenderFilter> &filter);
    void removeFilter(MetalFilterType type);
    void removeAllFilters();

private:
    std::shared_ptr<platform::dispatch::Queue> modificationQueue_;
    std::vector<std::shared_ptr<MetalRenderFilter>> filters_;  // only on modificationQueue_
};

class MetalRenderingEngine {
public:
    virtual ~MetalRenderingEngine() = default;
    virtual void addFilter(const std::shared_ptr<MetalRenderFilter> &filter) = 0;
    virtual void removeFilter(const std::shared_ptr<MetalRenderFilter> &filter) = 0;
    virtual void removeFilter(MetalFilterType type) = 0;
    virtual std::vector<MetalFilterType> getFilterTypes() const = 0;
};

// The frame engine's container of render filters (kept for callers; the per-frame
// road does not run it).
class PreprocessEngine final : public MetalRenderingEngine {
public:
    void addFilter(const std::shared_ptr<MetalRenderFilter> &filter) override;
    void removeFilter(const std::shared_ptr<MetalRenderFilter> &filter) override;
    void removeFilter(MetalFilterType type) override;
    void removeAllFilters();
    std::vector<MetalFilterType> getFilterTypes() const override;

private:
    MetalRenderFilterChain filterChain_;
};

// The effect-graph filter the app puts into a chain, over an effect chain, is
// VintageRenderFilter (<Patinor/EffectGraph/VintageRenderFilter.h>).

// The image-filter form of a look: the chain's input, taken as a device-RGB image,
// passes through its image filters in order (each output, when there is one, feeds
// the next) and is rendered back into the input with MetalCore's image context, at
// once and outside the command buffer; the input is given back. A texture the CPU
// cannot read is given back untouched.
class CoreImageRenderFilter final : public MetalRenderFilter {
public:
    using ImageFilter = std::shared_ptr<platform::image::Filter>;
    explicit CoreImageRenderFilter(std::vector<ImageFilter> filters) : filters_(std::move(filters)) {}
    MetalFilterType identifier() const override { return identifier_; }
    void setIdentifier(MetalFilterType identifier) { identifier_ = identifier; }
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &, platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource, const TextureRef &) override;

private:
    std::vector<ImageFilter> filters_;
    MetalFilterType identifier_ = MetalFilterType::colorProfile;
};

// `size` scaled by the smaller of inside.width / width and inside.height / height,
// each side truncated toward zero; depth 1.
platform::gpu::Size aspectFit(const platform::gpu::Size &size, const platform::gpu::Size &inside);

// 0xRRGGBB of a colour with components in [0, 1] (each × 255, truncated).
std::uint32_t asUInt(float red, float green, float blue);

}  // namespace patinor
