/*
 * Runs a chain of texture filters on a command buffer, each receiving the chain's input and the
 * result of the filter before it. The chain holds at most one filter per identifier, which its
 * add, prepend and remove operations rely on and preserve. Changes and snapshots go through a
 * serial queue, and execution uses a snapshot. PreprocessEngine forwards to such a chain,
 * CoreImageRenderFilter is a filter that applies a list of image filters in place, and two small
 * helpers handle size fitting and colour packing.
 */
#include <Patinor/RenderFilter.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Resources.h>

#include <algorithm>
#include <functional>

namespace patinor {

namespace gpu = platform::gpu;

namespace {

template<typename F>
void syncOnQueue(const std::shared_ptr<platform::dispatch::Queue> &queue, F &&block)
{
    (void)queue->sync(std::function<void()>(std::forward<F>(block)));
}

}  // namespace

MetalRenderFilterChain::MetalRenderFilterChain()
    : modificationQueue_(platform::dispatch::Queue::makeSerial("Filter chain modification queue"))
{
}

MetalRenderFilterChain::~MetalRenderFilterChain() = default;

std::vector<std::shared_ptr<MetalRenderFilter>> MetalRenderFilterChain::filters() const
{
    std::vector<std::shared_ptr<MetalRenderFilter>> snapshot;
    syncOnQueue(modificationQueue_, [&] { snapshot = filters_; });
    return snapshot;
}

std::expected<TextureRef, MetalError> MetalRenderFilterChain::execute(const MetalRenderContext &context,
                                                                      gpu::CommandBuffer &commandBuffer,
                                                                      const TextureRef &inTexture) const
{
    // Starting from the input means an empty chain returns it unchanged. With filters A and B, A
    // gets (in, in) and B gets (in, result of A).
    TextureRef output = inTexture;
    for (const auto &filter : filters()) {
        // The first error ends the run and is returned; later filters are not encoded, but
        // commands already put in the buffer by earlier ones remain there.
        auto next = filter->encode(context, commandBuffer, inTexture, output);
        if (!next)
            return next;
        output = *next;
    }
    return output;
}

void MetalRenderFilterChain::prependFilter(const std::shared_ptr<MetalRenderFilter> &filter)
{
    // The filter must not be null, as it is dereferenced before the queue is entered.
    const MetalFilterType id = filter->identifier();
    syncOnQueue(modificationQueue_, [&] {
        // Drops the old holder of this identifier first, so a filter can be moved to the front:
        // prepending a new c to a, b, c gives c, a, b.
        std::erase_if(filters_, [&](const auto &f) { return f->identifier() == id; });
        filters_.insert(filters_.begin(), filter);
    });
}

void MetalRenderFilterChain::addFilter(const std::shared_ptr<MetalRenderFilter> &filter)
{
    const MetalFilterType id = filter->identifier();
    syncOnQueue(modificationQueue_, [&] {
        // Replaces in place, unlike prependFilter: adding a new b to a, b, c keeps it in the
        // middle. Only an unknown identifier goes to the end.
        auto it = std::find_if(filters_.begin(), filters_.end(), [&](const auto &f) { return f->identifier() == id; });
        if (it == filters_.end())
            filters_.push_back(filter);
        else
            *it = filter;
    });
}

void MetalRenderFilterChain::removeFilter(const std::shared_ptr<MetalRenderFilter> &filter)
{
    // Removal goes by identifier, not by pointer, so a different instance with the same identifier
    // is removed as well.
    removeFilter(filter->identifier());
}

void MetalRenderFilterChain::removeFilter(MetalFilterType type)
{
    syncOnQueue(modificationQueue_, [&] {
        // Erasing the first match is enough because identifiers are unique in the list.
        auto it = std::find_if(filters_.begin(), filters_.end(), [&](const auto &f) { return f->identifier() == type; });
        if (it != filters_.end())
            filters_.erase(it);
    });
}

void MetalRenderFilterChain::removeAllFilters()
{
    syncOnQueue(modificationQueue_, [&] { filters_.clear(); });
}

void PreprocessEngine::addFilter(const std::shared_ptr<MetalRenderFilter> &filter) { filterChain_.addFilter(filter); }
void PreprocessEngine::removeFilter(const std::shared_ptr<MetalRenderFilter> &filter)
{
    filterChain_.removeFilter(filter);
}
void PreprocessEngine::removeFilter(MetalFilterType type) { filterChain_.removeFilter(type); }
void PreprocessEngine::removeAllFilters() { filterChain_.removeAllFilters(); }

std::vector<MetalFilterType> PreprocessEngine::getFilterTypes() const
{
    std::vector<MetalFilterType> types;
    for (const auto &f : filterChain_.filters())
        types.push_back(f->identifier());
    return types;
}

std::expected<TextureRef, MetalError> CoreImageRenderFilter::encode(const MetalRenderContext &, gpu::CommandBuffer &,
                                                                    const TextureRef &originalSource,
                                                                    const TextureRef &)
{
    // A missing texture, or one that cannot be wrapped as an image, is handed back as it came, not
    // reported as an error, so the chain carries on.
    if (!originalSource)
        return originalSource;
    const auto &core = MetalCore::shared();
    auto image = platform::image::Image::fromTexture(*originalSource, core.colorSpace());
    if (!image)
        return originalSource;
    platform::image::Image current = std::move(*image);
    for (const auto &f : filters_) {
        if (!f)
            continue;
        f->setValue(platform::image::kInputImageKey, current);
        // A filter without output is skipped: the next one receives the image from before it.
        if (auto output = f->outputImage())
            current = std::move(*output);
    }
    (void)core.ciContext()->render(current, *originalSource,
                                   {0, 0, int(originalSource->width()), int(originalSource->height())},
                                   core.colorSpace());
    return originalSource;
}

gpu::Size aspectFit(const gpu::Size &size, const gpu::Size &inside)
{
    // Avoids dividing by zero; an empty size stays empty.
    if (size.width == 0 || size.height == 0)
        return {0, 0, 1};
    // The smaller ratio makes both sides fit: 4000 x 2000 inside 1000 x 1000 gives min(0.25, 0.5)
    // = 0.25, hence 1000 x 500. Fractions are cut off, and smaller sizes are scaled up.
    const double scale = std::min(double(inside.width) / double(size.width), double(inside.height) / double(size.height));
    return {static_cast<std::size_t>(double(size.width) * scale), static_cast<std::size_t>(double(size.height) * scale),
            1};
}

std::uint32_t asUInt(float red, float green, float blue)
{
    // Clamping keeps a channel from spilling into its neighbour, and the conversion truncates: 0.5
    // becomes 127. Red 1, green 0.5, blue 0 packs to 0xFF7F00, with the top byte left zero.
    auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f) & 0xffu; };
    return (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

}  // namespace patinor
