/*
 * Builds pipeline states for point filters and runs a chain of them over a render pass, either for
 * one RGB target or for a Y and RGB pair. The list is touched only on a serial queue, and readers
 * work on a snapshot taken there. Current pixel formats are kept outside the queue, so appending a
 * filter and changing a format can overlap; the order of stores and queue blocks makes sure a new
 * filter still ends up with the latest formats.
 */
#include <Patinor/PointFilter.h>

#include "FrameEngine/Core.h"

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>

#include <algorithm>

namespace patinor {

namespace gpu = platform::gpu;

RenderState makeRenderState(std::string_view fragmentFunction, std::vector<gpu::PixelFormat> formats)
{
    return core::renderState(kMapTextureDefault, fragmentFunction, formats);
}

void drawQuad(gpu::RenderCommandEncoder &encoder, const RenderState &state)
{
    // Sets nothing but the pipeline, so whatever else the shaders read must be bound on the
    // encoder beforehand. The four strip vertices form two triangles.
    encoder.setRenderPipelineState(state);
    encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 1);
}

void SingleTargetPointFilter::updatePipelineState(gpu::PixelFormat pixelFormat)
{
    setPipelineState(makeRenderState(fragmentFunction(), {pixelFormat}));
}

void DualTargetPointFilter::updatePipelineState(gpu::PixelFormat pixelFormat0, gpu::PixelFormat pixelFormat1)
{
    setDualPipelineState(makeRenderState(dualFragmentFunction(), {pixelFormat0, pixelFormat1}));
}

namespace {

// Runs `block` synchronously on the queue. A call from the queue itself is refused
// by the dispatch layer (it would wait on itself) and runs nothing.
template<typename F>
void onQueue(const std::shared_ptr<platform::dispatch::Queue> &queue, F &&block)
{
    (void)queue->sync(std::function<void()>(std::forward<F>(block)));
}

}  // namespace

VideoRenderPointFilterChain::VideoRenderPointFilterChain()
    : modificationQueue_(platform::dispatch::Queue::makeSerial("Point filter modification queue"))
{
}

VideoRenderPointFilterChain::~VideoRenderPointFilterChain() = default;

std::vector<std::shared_ptr<VideoRenderFilter>> VideoRenderPointFilterChain::filters() const
{
    std::vector<std::shared_ptr<VideoRenderFilter>> snapshot;
    // The call waits for the block, so capturing the local by reference is fine. If made from the
    // queue itself the block is refused and the result is an empty list.
    onQueue(modificationQueue_, [&] { snapshot = filters_; });
    return snapshot;
}

bool VideoRenderPointFilterChain::doesAnything() const
{
    const auto list = filters();
    return std::any_of(list.begin(), list.end(), [](const auto &f) { return f->isEnabled(); });
}

bool VideoRenderPointFilterChain::hasCumulativeFilter() const
{
    const auto list = filters();
    // A cumulative filter that is switched off does not count.
    return std::any_of(list.begin(), list.end(), [](const auto &f) { return f->isEnabled() && f->isCumulative(); });
}

void VideoRenderPointFilterChain::encodeRGB(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &) const
{
    // Filters draw in the order they were appended. The snapshot shares ownership, so a filter
    // removed meanwhile stays alive until the loop ends.
    for (const auto &f : filters())
        if (f->isEnabled())
            f->encode(encoder);
}

void VideoRenderPointFilterChain::encodeYRGB(gpu::RenderCommandEncoder &encoder,
                                             const VideoRenderContext &context) const
{
    for (const auto &f : filters())
        if (f->isEnabled())
            f->encodeYRGB(encoder, context);
}

void VideoRenderPointFilterChain::updateRGBPipelineStates(gpu::PixelFormat pixelFormat)
{
    // Store before queueing the rebuild. An append block that runs after the rebuild then sees the
    // new format and corrects its filter, and one that runs before it is covered by the loop.
    // Storing afterwards would leave a gap between the two.
    viewfinderFormat_.store(pixelFormat);
    onQueue(modificationQueue_, [&] {
        for (const auto &f : filters_)
            f->SingleTargetPointFilter::updatePipelineState(pixelFormat);
    });
}

void VideoRenderPointFilterChain::updateYRGBPipelineStates(gpu::PixelFormat yPixelFormat,
                                                           gpu::PixelFormat rgbPixelFormat)
{
    yFormat_.store(yPixelFormat);
    rgbFormat_.store(rgbPixelFormat);
    onQueue(modificationQueue_, [&] {
        for (const auto &f : filters_)
            f->DualTargetPointFilter::updatePipelineState(yPixelFormat, rgbPixelFormat);
    });
}

void VideoRenderPointFilterChain::appendFilter(const std::shared_ptr<VideoRenderFilter> &filter)
{
    if (!filter)
        return;
    const gpu::PixelFormat single = currentViewfinderPixelFormat();
    const gpu::PixelFormat y = currentYPixelFormat(), rgb = currentRGBPixelFormat();
    // Both pipeline states are built before the filter enters the list, since another thread may
    // encode it as soon as it is there.
    filter->SingleTargetPointFilter::updatePipelineState(single);
    filter->DualTargetPointFilter::updatePipelineState(y, rgb);
    onQueue(modificationQueue_, [&] {
        filters_.push_back(filter);
        // The frame engine may have changed formats since they were read above; its
        // rebuild on this queue either ran before this block (so the filter missed it)
        // or runs after it. Catch the first case here.
        if (currentViewfinderPixelFormat() != single)
            filter->SingleTargetPointFilter::updatePipelineState(currentViewfinderPixelFormat());
        // The two formats are stored one after the other, so the earlier reads may have caught a
        // new Y with an old RGB. Testing both catches that mix.
        if (currentYPixelFormat() != y || currentRGBPixelFormat() != rgb)
            filter->DualTargetPointFilter::updatePipelineState(currentYPixelFormat(), currentRGBPixelFormat());
    });
}

void VideoRenderPointFilterChain::removeFilter(const std::type_info &type)
{
    onQueue(modificationQueue_, [&] {
        // Compares exact types: a filter whose class merely derives from the given type stays.
        // Every match is removed.
        std::erase_if(filters_, [&](const auto &f) { return typeid(*f) == type; });
    });
}

void VideoRenderPointFilterChain::removeFilter(const std::shared_ptr<VideoRenderFilter> &filter)
{
    // Matches by pointer and removes every occurrence, so a filter appended twice disappears
    // completely.
    onQueue(modificationQueue_, [&] { std::erase(filters_, filter); });
}

}  // namespace patinor
