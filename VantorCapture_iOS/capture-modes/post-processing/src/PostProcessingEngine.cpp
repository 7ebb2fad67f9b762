#include <App/PostProcessing/PostProcessingEngine.h>

#include <App/Logging/OSLogging.h>

#include <Patinor/MetalCore.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Drawable.h>
#include <Platform/GPU/Resources.h>

#include <algorithm>
#include <vector>

namespace app {

namespace gpu = platform::gpu;

bool PostProcessingViewRenderer::draw(const TextureRef &texture)
{
    auto view = view_.lock();
    if (!view || !texture)
        return false;
    auto drawable = view->layer()->nextDrawable();
    if (!drawable)
        return false;
    const std::size_t sw = texture->width(), sh = texture->height();
    const gpu::Size target = drawable->texture()->size();
    std::vector<std::uint8_t> source(sw * sh * 4);
    if (!texture->getBytes(source.data(), sw * 4, gpu::makeRegion(sw, sh)))
        return false;
    // Aspect-fit, centred, nearest sample, black around.
    const gpu::Size fit = patinor::aspectFit(texture->size(), target);
    std::vector<std::uint8_t> out(target.width * target.height * 4, 0);
    for (std::size_t i = 3; i < out.size(); i += 4)
        out[i] = 255;
    const std::size_t ox = (target.width - fit.width) / 2, oy = (target.height - fit.height) / 2;
    for (std::size_t y = 0; y < fit.height; ++y) {
        const std::size_t sy = std::min(sh - 1, y * sh / std::max<std::size_t>(1, fit.height));
        for (std::size_t x = 0; x < fit.width; ++x) {
            const std::size_t sx = std::min(sw - 1, x * sw / std::max<std::size_t>(1, fit.width));
            std::copy_n(&source[(sy * sw + sx) * 4], 4, &out[((oy + y) * target.width + ox + x) * 4]);
        }
    }
    if (!drawable->texture()->replaceRegion(gpu::makeRegion(target.width, target.height), 0, out.data(), target.width * 4))
        return false;
    drawable->present();
    ++draws_;
    return true;
}

std::optional<TextureRef> PostProcessingEngine::render(const TextureRef &texture, bool toView)
{
    if (!texture)
        return std::nullopt;
    auto commandBuffer = patinor::MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    if (!commandBuffer)
        return std::nullopt;
    const auto output = filterChain_.execute({}, *commandBuffer, texture);
    if (!output || !commandBuffer->commit())
        return std::nullopt;
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != gpu::CommandBufferStatus::completed)
        return std::nullopt;
    if (toView)
        if (auto renderer = viewRenderer())
            renderer->draw(*output);
    return *output;
}

void PostProcessingEngine::setViewRenderer(std::shared_ptr<PostProcessingViewRenderer> renderer)
{
    std::lock_guard lock(viewMutex_);
    viewRenderer_ = std::move(renderer);
}

std::shared_ptr<PostProcessingViewRenderer> PostProcessingEngine::viewRenderer() const
{
    std::lock_guard lock(viewMutex_);
    return viewRenderer_;
}

PostProcessingMetalEngine::PostProcessingMetalEngine()
    : queue_(platform::dispatch::Queue::makeSerial("Post Processing Metal Engine Queue"))
{
}

PostProcessingMetalEngine &PostProcessingMetalEngine::shared()
{
    // Never destroyed: pool threads may still render while the process exits.
    static PostProcessingMetalEngine &engine = *new PostProcessingMetalEngine();
    return engine;
}

void PostProcessingMetalEngine::use(const std::function<void(PostProcessingEngine &)> &work)
{
    std::lock_guard hold(chainUse_);
    work(engine_);
}

std::optional<TextureRef> PostProcessingMetalEngine::renderSync(const TextureRef &texture, bool toView)
{
    std::lock_guard hold(chainUse_);
    std::optional<TextureRef> result;
    if (!queue_->sync([&] { result = engine_.render(texture, toView); }))
        return std::nullopt;
    return result;
}

void PostProcessingMetalEngine::attachView(std::weak_ptr<platform::gpu::RenderView> view, std::function<void()> completion)
{
    platform::dispatch::Queue::global()->async([this, view = std::move(view), completion = std::move(completion)] {
        engine_.setViewRenderer(std::make_shared<PostProcessingViewRenderer>(view));
        if (completion)
            completion();
    });
}

void PostProcessingMetalEngine::detachView(const std::shared_ptr<platform::gpu::RenderView> &view)
{
    if (auto renderer = engine_.viewRenderer(); renderer && renderer->view() == view)
        engine_.setViewRenderer(nullptr);
}

}  // namespace app
