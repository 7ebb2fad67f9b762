#pragma once
// A chain of single-target point filters that need no frame context (the LUT filter
// is one), drawn one after the other into a pass over one RGB target; and Matchable,
// matching values by their case alone.
//
// Thread rules: the list is changed only through the chain's serial modification
// queue; encode works on a snapshot. Never call the chain from that queue.

#include <Patinor/FilterTypes.h>
#include <Patinor/PointFilter.h>

#include <Platform/GPU/Types.h>

#include <atomic>
#include <memory>
#include <vector>

namespace patinor {

// A point filter the chain can hold.
class ContextlessSingleTargetPointFilter : public ContextlessMetalPointFilter, public SingleTargetPointFilter {};

class MetalPointFilterChain {
public:
    MetalPointFilterChain();
    const std::shared_ptr<platform::dispatch::Queue> &modificationQueue() const { return modificationQueue_; }
    platform::gpu::PixelFormat currentPixelFormat() const { return currentPixelFormat_.load(); }

    // Builds the filter's state for the current format, then appends it.
    void appendFilter(const std::shared_ptr<ContextlessSingleTargetPointFilter> &filter);
    void removeAllFilters();
    std::vector<std::shared_ptr<ContextlessSingleTargetPointFilter>> filters() const;
    // Rebuilds every filter's state for a new target format.
    void updatePipelineStates(platform::gpu::PixelFormat pixelFormat);
    // Encodes every enabled filter, in order, into the open pass.
    void encode(platform::gpu::RenderCommandEncoder &encoder) const;

private:
    std::shared_ptr<platform::dispatch::Queue> modificationQueue_;
    std::vector<std::shared_ptr<ContextlessSingleTargetPointFilter>> filters_;  // only on the queue
    std::atomic<platform::gpu::PixelFormat> currentPixelFormat_{platform::gpu::PixelFormat::bgra8Unorm};
};

// Values that match when their case matches, whatever their payload.
template<typename T>
struct Matchable;

template<>
struct Matchable<MetalRenderFilterType> {
    static bool matches(const MetalRenderFilterType &a, const MetalRenderFilterType &b) { return a.kind == b.kind; }
};

}  // namespace patinor
