/*
 * Runs photos through a filter chain on the GPU and shows the results in a view. renderSync takes
 * the chain lock, hops onto a serial queue, waits there for the command buffer to finish, and
 * hands the output to the view renderer. The renderer draws at most once per drawing cycle: a
 * texture that comes too early is parked in waiting_, and the next cycle picks it up on the same
 * queue. Since attachView gives the renderer the engine's queue, the parked texture and the last
 * size need no lock of their own on that path. The flags and the frame rate are atomics because
 * the main thread touches them too.
 */
#include <App/PostProcessing/PostProcessingEngine.h>

#include <App/Logging/OSLogging.h>

#include <Patinor/MetalCore.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Drawable.h>
#include <Platform/GPU/Resources.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace app {

namespace dispatch = platform::dispatch;
namespace gpu = platform::gpu;

PostProcessingViewRenderer::PostProcessingViewRenderer(std::weak_ptr<gpu::RenderView> view, int frameRate,
                                                       std::shared_ptr<dispatch::Queue> queue)
    : view_(std::move(view)), frameRate_(frameRate), queue_(std::move(queue))
{
}

// Builds the renderer in two steps because startDrawingCycles needs weak_from_this, which works
// only once a shared_ptr owns the object; the constructor could not start the timer. If the view
// is already gone, the set-up is skipped and the timer cancels itself on its first tick.
std::shared_ptr<PostProcessingViewRenderer> PostProcessingViewRenderer::make(std::weak_ptr<gpu::RenderView> view,
                                                                             int frameRate,
                                                                             std::shared_ptr<dispatch::Queue> queue)
{
    std::shared_ptr<PostProcessingViewRenderer> renderer(
        new PostProcessingViewRenderer(std::move(view), frameRate, std::move(queue)));
    if (auto v = renderer->view()) {
        v->setDevice(patinor::MetalCore::shared().device());
        v->setColorPixelFormat(gpu::PixelFormat::bgra8Unorm);
        v->setPreferredFramesPerSecond(frameRate);
        // attachView calls this from a global queue, so the content mode is passed on to the main
        // queue. The weak reference lets the view go away before the block runs.
        dispatch::Queue::main()->async([weak = renderer->view_] {
            if (auto v = weak.lock())
                v->setContentMode(1);  // aspect-fit
        });
        v->setDelegate(renderer);
    }
    renderer->startDrawingCycles();
    return renderer;
}

PostProcessingViewRenderer::~PostProcessingViewRenderer()
{
    if (cycles_)
        cycles_->cancel();
}

// The view's display loop: a drawing cycle every 1/rate s on the main thread while
// the view is shown and not paused; it ends with the view.
void PostProcessingViewRenderer::startDrawingCycles()
{
    // Also called when the rate changes, so the old timer has to stop before it is replaced, or
    // both would go on drawing.
    if (cycles_)
        cycles_->cancel();
    // A rate of zero or less counts as 1, which avoids a division by zero. At 60 the interval is
    // about 16.7 ms.
    const int rate = std::max(1, frameRate_.load());
    const auto interval = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(1.0 / rate));
    cycles_ = dispatch::Timer::make(dispatch::Queue::main());
    // The handler is stored in a timer the renderer owns; a strong reference would form a cycle
    // and the destructor would not run.
    std::weak_ptr<PostProcessingViewRenderer> weak = weak_from_this();
    cycles_->setEventHandler([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto view = self->view();
        if (!view) {
            self->cycles_->cancel();
            return;
        }
        if (!view->isPaused())
            view->draw();
    });
    cycles_->schedule(interval, interval);
    cycles_->resume();
}

// The rate is stored first because startDrawingCycles reads it back when it builds the new timer.
void PostProcessingViewRenderer::setFrameRate(int rate)
{
    frameRate_.store(rate);
    if (auto v = view())
        v->setPreferredFramesPerSecond(rate);
    startDrawingCycles();
}

void PostProcessingViewRenderer::draw(gpu::RenderView &)
{
    if (!enabled_.load() || !queue_)
        return;
    // In line with the renders on their queue, without waiting there: a render runs to
    // its end on that queue (a photo being saved takes a second or more), and the main
    // thread must not stand still behind it.
    queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // Marks that a new cycle has begun, which lets the next render call draw at once instead
        // of parking its texture.
        self->hasNewDrawable_.store(true);
        // A texture that came since the last frame is this one.
        if (auto texture = std::exchange(self->waiting_, nullptr))
            if (auto v = self->view(); v && !v->isPaused())
                self->drawNow(*v, texture);
    });
}

void PostProcessingViewRenderer::drawableSizeWillChange(gpu::RenderView &, gpu::ViewSize)
{
    // Only raises a flag; the size is worked out again in updateDrawableSize at the next draw,
    // even if the texture has kept its dimensions.
    drawableSizeChanged_.store(true);
}

// Draws at once if a cycle has begun since the last presented frame, otherwise parks the texture.
// A newer texture replaces a parked one, so of several renders within one cycle only the last is
// shown. Must run on the renderer's queue, because draw() uses waiting_ there.
void PostProcessingViewRenderer::render(const TextureRef &texture)
{
    auto view = view_.lock();
    if (!view || !texture || view->isPaused())
        return;
    if (!hasNewDrawable_.load()) {
        waiting_ = texture;
        return;
    }
    drawNow(*view, texture);
}

void PostProcessingViewRenderer::updateDrawableSize(gpu::RenderView &view, const TextureRef &texture)
{
    const std::size_t w = texture->width(), h = texture->height();
    if (w == 0 || h == 0)
        return;
    if (w == lastSize_.width && h == lastSize_.height && !drawableSizeChanged_.load())
        return;
    // Cleared before the frame is read, so that a size change arriving during the calculation
    // raises the flag again and is handled by the next draw.
    drawableSizeChanged_.store(false);
    lastSize_ = gpu::Size{w, h, 0};
    const gpu::ViewSize frame = view.frameSize();
    const double scale = view.screenScale();
    const double viewHeight = frame.height * scale, viewWidth = frame.width * scale;
    const double factor =
        viewWidth > 0 && viewHeight / viewWidth < double(w) / double(h) ? viewHeight / double(w) : viewWidth / double(h);
    // The view's aspect-fit content does the final fitting.
    (void)view.setDrawableSize({factor * double(w), factor * double(h)});
}

// Copies the texture into the next drawable on the CPU and presents it. The early returns leave
// hasNewDrawable_ set, so a later render may try again in the same cycle.
void PostProcessingViewRenderer::drawNow(gpu::RenderView &view, const TextureRef &texture)
{
    updateDrawableSize(view, texture);
    auto drawable = view.layer()->nextDrawable();
    if (!drawable)
        return;
    const std::size_t sw = texture->width(), sh = texture->height();
    const gpu::Size target = drawable->texture()->size();
    std::vector<std::uint8_t> source(sw * sh * 4);
    if (!texture->getBytes(source.data(), sw * 4, gpu::makeRegion(sw, sh)))
        return;
    // Aspect-fit, centred, nearest sample, black around.
    const gpu::Size fit = patinor::aspectFit(texture->size(), target);
    std::vector<std::uint8_t> out(target.width * target.height * 4, 0);
    // The buffer starts as zeros; setting each fourth byte to 255 makes the bars around the
    // picture opaque black instead of transparent.
    for (std::size_t i = 3; i < out.size(); i += 4)
        out[i] = 255;
    // The sizes are unsigned, so this relies on the fitted size not exceeding the target. A fit
    // 750 wide in a target 1000 wide starts at column 125.
    const std::size_t ox = (target.width - fit.width) / 2, oy = (target.height - fit.height) / 2;
    for (std::size_t y = 0; y < fit.height; ++y) {
        // Maps an output row to a source row by integer scaling: with 3000 source rows fitted into
        // 750, row 100 reads row 400. The min keeps the index inside the source.
        const std::size_t sy = std::min(sh - 1, y * sh / std::max<std::size_t>(1, fit.height));
        for (std::size_t x = 0; x < fit.width; ++x) {
            const std::size_t sx = std::min(sw - 1, x * sw / std::max<std::size_t>(1, fit.width));
            std::copy_n(&source[(sy * sw + sx) * 4], 4, &out[((oy + y) * target.width + ox + x) * 4]);
        }
    }
    if (!drawable->texture()->replaceRegion(gpu::makeRegion(target.width, target.height), 0, out.data(), target.width * 4))
        return;
    drawable->present();
    // Closes this cycle: until draw() raises the flag again, render() parks what it gets.
    hasNewDrawable_.store(false);
    draws_.fetch_add(1);
}

PostProcessingEngine::PostProcessingEngine() : captureScope_(std::make_shared<gpu::CaptureScope>())
{
    captureScope_->setLabel("Gallery Post Processing");
}

void PostProcessingEngine::setCommandBufferSource(CommandBufferSource source) { commandBuffers_ = std::move(source); }

// Blocks until the GPU is done. An empty result means that there was no input or that the chain,
// the commit or the execution failed. If no command buffer can be had, the input texture comes
// back unprocessed and is not sent to the view.
std::optional<TextureRef> PostProcessingEngine::render(const TextureRef &texture, bool toView)
{
    if (!texture)
        return std::nullopt;
    captureScope_->beginScope();
    // Ends the capture scope on each way out of the function, the early returns included.
    struct EndScope {
        gpu::CaptureScope &scope;
        ~EndScope() { scope.endScope(); }
    } endScope{*captureScope_};
    auto commandBuffer =
        commandBuffers_ ? commandBuffers_() : patinor::MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    if (!commandBuffer)
        return texture;
    commandBuffer->setLabel("Post Processing");
    const auto output = filterChain_.execute({}, *commandBuffer, texture);
    if (!output || !commandBuffer->commit())
        return std::nullopt;
    commandBuffer->waitUntilCompleted();
    // waitUntilCompleted also returns after a failed run, so the status decides whether the output
    // may be used.
    if (commandBuffer->status() != gpu::CommandBufferStatus::completed)
        return std::nullopt;
    if (toView)
        if (auto renderer = viewRenderer())
            renderer->render(*output);
    return *output;
}

void PostProcessingEngine::setViewRenderer(std::shared_ptr<PostProcessingViewRenderer> renderer)
{
    std::lock_guard lock(viewMutex_);
    viewRenderer_ = std::move(renderer);
}

// Returns a shared_ptr copy, so a renderer in use survives a setViewRenderer call from another
// thread, and the lock is not held while it draws.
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

// Holds the same lock as renderSync, so the filter chain cannot be changed in the middle of a
// render. The work runs on the caller's thread, not on the queue, and should be short as renders
// wait for it.
void PostProcessingMetalEngine::use(const std::function<void(PostProcessingEngine &)> &work)
{
    std::lock_guard hold(chainUse_);
    work(engine_);
}

// Takes the chain lock first and then waits for the queue, so the chain stays as it is from the
// call until the result is ready. The by-reference captures hold because sync returns only after
// the block has run.
std::optional<TextureRef> PostProcessingMetalEngine::renderSync(const TextureRef &texture, bool toView)
{
    std::lock_guard hold(chainUse_);
    if (texture)
        texture->setLabel("Photo Original");
    std::optional<TextureRef> result;
    if (!queue_->sync([&] { result = engine_.render(texture, toView); }))
        return std::nullopt;
    return result;
}

// Returns at once; the renderer is built on a global queue, where completion is called too.
// Capturing this works for the shared() instance because it is never destroyed. The renderer gets
// queue_ so that its drawing lines up with the renders.
void PostProcessingMetalEngine::attachView(std::weak_ptr<platform::gpu::RenderView> view, std::function<void()> completion)
{
    platform::dispatch::Queue::global()->async([this, view = std::move(view), completion = std::move(completion)] {
        engine_.setViewRenderer(PostProcessingViewRenderer::make(view, 60, queue_));
        if (completion)
            completion();
    });
}

void PostProcessingMetalEngine::detachView(const std::shared_ptr<platform::gpu::RenderView> &view)
{
    // The view is compared first, so a late detach from an old view does not remove the renderer
    // of a newer one. A null view matches a renderer whose own view has gone.
    if (auto renderer = engine_.viewRenderer(); renderer && renderer->view() == view)
        engine_.setViewRenderer(nullptr);
}

}  // namespace app
