#pragma once
// Point filters: filters that change each pixel by itself, drawn as one full-frame
// quad into a render pass whose colour attachments are the frame's working textures
// (their fragment functions read the attachment's current value and write the new
// one). A single-target form writes the RGB attachment alone; a dual-target form
// works on a pass with attachment 0 the luma plane and 1 the RGB texture.
//
// VideoRenderPointFilterChain keeps the frame engine's point filters in drawing
// order, keeps their pipeline states matched to the pass's attachment formats and
// encodes them into the pass.
//
// Thread rules: a filter's pipeline states may be replaced from one thread while the
// frame thread reads them (each read is whole). The chain's list is touched only on
// its serial modification queue; never call a chain operation from that queue.

#include <Platform/GPU/Types.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace platform::dispatch {
class Queue;
}
namespace platform::gpu {
class RenderCommandEncoder;
class RenderPipelineState;
}  // namespace platform::gpu

namespace patinor {

struct VideoRenderContext;

using RenderState = std::shared_ptr<platform::gpu::RenderPipelineState>;

// The vertex function of every point filter: a full-frame quad.
inline constexpr std::string_view kMapTextureDefault = "mapTextureDefault";

// A render pipeline state for the full-frame quad vertex function, a fragment
// function and one pixel format per colour attachment, from the shared table; null
// when a function is missing or the state cannot be made.
RenderState makeRenderState(std::string_view fragmentFunction, std::vector<platform::gpu::PixelFormat> formats);
// Sets `state`, then draws the full-frame quad (4-vertex strip, 1 instance).
void drawQuad(platform::gpu::RenderCommandEncoder &encoder, const RenderState &state);

// A pipeline state that one thread replaces while another reads it.
class RenderStateSlot {
public:
    RenderState load() const { return state_.load(); }
    void store(RenderState state) { state_.store(std::move(state)); }

private:
    std::atomic<RenderState> state_;
};

class MetalPointFilter {
public:
    virtual ~MetalPointFilter() = default;
    bool isEnabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    // A cumulative filter keeps state from frame to frame and must see every frame.
    virtual bool isCumulative() const = 0;

private:
    std::atomic<bool> enabled_{true};
};

class ContextlessMetalPointFilter : public virtual MetalPointFilter {
public:
    virtual void encode(platform::gpu::RenderCommandEncoder &encoder) = 0;
};

class MetalPointFilterWithContext : public virtual MetalPointFilter {
public:
    virtual void encode(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) = 0;
};

class SingleTargetPointFilter : public virtual MetalPointFilter {
public:
    std::string_view vertexFunction() const { return kMapTextureDefault; }
    virtual std::string fragmentFunction() const = 0;
    RenderState pipelineState() const { return pipelineState_.load(); }
    void setPipelineState(RenderState state) { pipelineState_.store(std::move(state)); }
    // A new state for the fragment function and one attachment format.
    void updatePipelineState(platform::gpu::PixelFormat pixelFormat);

private:
    RenderStateSlot pipelineState_;
};

class DualTargetPointFilter : public virtual MetalPointFilter {
public:
    std::string_view vertexFunction() const { return kMapTextureDefault; }
    virtual std::string dualFragmentFunction() const = 0;
    RenderState dualPipelineState() const { return dualPipelineState_.load(); }
    void setDualPipelineState(RenderState state) { dualPipelineState_.store(std::move(state)); }
    // A new state for attachment 0 (luma) in `pixelFormat0` and 1 (RGB) in `pixelFormat1`.
    void updatePipelineState(platform::gpu::PixelFormat pixelFormat0, platform::gpu::PixelFormat pixelFormat1);

private:
    RenderStateSlot dualPipelineState_;
};

class DualYRGBMetalPointFilter : public DualTargetPointFilter {
public:
    virtual void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) = 0;
};

// The filters the frame engine's chain holds: every point-filter form.
class VideoRenderFilter : public ContextlessMetalPointFilter,
                          public DualYRGBMetalPointFilter,
                          public SingleTargetPointFilter {
public:
    using DualTargetPointFilter::updatePipelineState;
    using SingleTargetPointFilter::updatePipelineState;
    using SingleTargetPointFilter::vertexFunction;
};

class VideoRenderPointFilterChain {
public:
    VideoRenderPointFilterChain();
    ~VideoRenderPointFilterChain();
    VideoRenderPointFilterChain(const VideoRenderPointFilterChain &) = delete;
    VideoRenderPointFilterChain &operator=(const VideoRenderPointFilterChain &) = delete;

    // A snapshot of the list.
    std::vector<std::shared_ptr<VideoRenderFilter>> filters() const;
    const std::shared_ptr<platform::dispatch::Queue> &modificationQueue() const { return modificationQueue_; }

    // The attachment formats of the passes (written by the frame engine only).
    platform::gpu::PixelFormat currentViewfinderPixelFormat() const { return viewfinderFormat_.load(); }
    platform::gpu::PixelFormat currentYPixelFormat() const { return yFormat_.load(); }
    platform::gpu::PixelFormat currentRGBPixelFormat() const { return rgbFormat_.load(); }

    // Some filter is enabled.
    bool doesAnything() const;
    // Some enabled filter is cumulative.
    bool hasCumulativeFilter() const;
    // Each enabled filter's single-target draw.
    void encodeRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) const;
    // Each enabled filter's dual-target draw.
    void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) const;
    // Sets the single-target format and rebuilds every filter's single-target state.
    void updateRGBPipelineStates(platform::gpu::PixelFormat pixelFormat);
    // Sets the dual-target formats and rebuilds every filter's dual-target state.
    void updateYRGBPipelineStates(platform::gpu::PixelFormat yPixelFormat, platform::gpu::PixelFormat rgbPixelFormat);
    // Builds the filter's states for the current formats (on the caller's thread),
    // then appends it. No check for duplicates.
    void appendFilter(const std::shared_ptr<VideoRenderFilter> &filter);
    // Removes every filter whose dynamic class is exactly `type` (a subclass
    // instance does not match its base class).
    void removeFilter(const std::type_info &type);
    template<typename T>
    void removeFilter()
    {
        removeFilter(typeid(T));
    }
    // Removes that filter alone (the one its owner added); others of its class stay.
    void removeFilter(const std::shared_ptr<VideoRenderFilter> &filter);

private:
    std::shared_ptr<platform::dispatch::Queue> modificationQueue_;
    std::vector<std::shared_ptr<VideoRenderFilter>> filters_;  // only on modificationQueue_
    std::atomic<platform::gpu::PixelFormat> viewfinderFormat_{platform::gpu::PixelFormat::bgra8Unorm};
    std::atomic<platform::gpu::PixelFormat> yFormat_{platform::gpu::PixelFormat::r8Unorm};
    std::atomic<platform::gpu::PixelFormat> rgbFormat_{platform::gpu::PixelFormat::bgra8Unorm};
};

}  // namespace patinor
