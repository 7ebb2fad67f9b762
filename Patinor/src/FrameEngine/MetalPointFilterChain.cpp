/*
 * Keeps an ordered list of single-target point filters and encodes the enabled ones into a
 * caller's render pass. The list is changed and copied on one serial queue, while encoding walks a
 * copy, so an append or removal during a pass only shows in the next one.
 */
#include <Patinor/MetalPointFilterChain.h>

#include <Platform/Dispatch/Dispatch.h>

namespace patinor {

namespace gpu = platform::gpu;

MetalPointFilterChain::MetalPointFilterChain()
    : modificationQueue_(platform::dispatch::Queue::makeSerial("Metal point filter chain modification queue"))
{
}

void MetalPointFilterChain::appendFilter(const std::shared_ptr<ContextlessSingleTargetPointFilter> &filter)
{
    if (!filter)
        return;
    filter->updatePipelineState(currentPixelFormat());
    (void)modificationQueue_->sync([&] { filters_.push_back(filter); });
}

void MetalPointFilterChain::removeAllFilters()
{
    (void)modificationQueue_->sync([&] { filters_.clear(); });
}

std::vector<std::shared_ptr<ContextlessSingleTargetPointFilter>> MetalPointFilterChain::filters() const
{
    std::vector<std::shared_ptr<ContextlessSingleTargetPointFilter>> snapshot;
    (void)modificationQueue_->sync([&] { snapshot = filters_; });
    return snapshot;
}

void MetalPointFilterChain::updatePipelineStates(gpu::PixelFormat pixelFormat)
{
    (void)modificationQueue_->sync([&] {
        // Stored inside the block, so the remembered format and the rebuilt filters change
        // together as seen from this queue.
        currentPixelFormat_.store(pixelFormat);
        for (const auto &f : filters_)
            f->updatePipelineState(pixelFormat);
    });
}

void MetalPointFilterChain::encode(gpu::RenderCommandEncoder &encoder) const
{
    for (const auto &f : filters())
        if (f->isEnabled())
            f->encode(encoder);
}

}  // namespace patinor
