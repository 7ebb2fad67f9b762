#pragma once
// The GPU post-processing of finished photos: one engine for the whole app, one
// filter chain, renders run one at a time.
//
// `PostProcessingEngine` renders a texture through its filter chain in one command
// buffer on the framework's post queue and waits for it; the editor's preview is
// drawn by its `PostProcessingViewRenderer`. `PostProcessingMetalEngine`
// is the app's one engine (created on first use) with its serial queue "Post
// Processing Metal Engine Queue", on which every render runs.
//
// One user at a time: capture-time renders and the image editor's preview share the
// chain, and each clears it, adds its own filters and renders. `use(work)` runs one
// such sequence while holding the chain, so that no other user's filters join it and
// no other render draws into the editor's preview.
//
// Thread rules: any thread but the engine's queue; `use` blocks while another user
// holds the chain and runs `work` on the caller's thread.

#include <Patinor/RenderFilter.h>
#include <Platform/GPU/Drawable.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::dispatch {
class Queue;
class Timer;
}  // namespace platform::dispatch
namespace platform::gpu {
class CaptureScope;
class CommandBuffer;
}  // namespace platform::gpu

namespace app {

using TextureRef = patinor::TextureRef;

// Draws rendered textures into a render view, aspect-fit. The renderer is the view's
// delegate and runs the view's drawing cycles (`frameRate` a second, none while the
// view is paused); a texture is drawn only when the view has asked for a frame since
// the last one was drawn. A texture that comes in between waits for the next request
// (only the newest waits), so the last change is always shown.
//
// Thread rules: `render` on `queue`; the view's callbacks on the main thread, which
// hop onto `queue` without waiting for it.
class PostProcessingViewRenderer final : public platform::gpu::RenderViewDelegate,
                                         public std::enable_shared_from_this<PostProcessingViewRenderer> {
public:
    // Sets the view up (the GPU's device, 'BGRA' pixels, `frameRate` frames a second;
    // aspect-fit content on the main queue) and becomes its delegate.
    static std::shared_ptr<PostProcessingViewRenderer> make(std::weak_ptr<platform::gpu::RenderView> view,
                                                            int frameRate = 60,
                                                            std::shared_ptr<platform::dispatch::Queue> queue = nullptr);
    ~PostProcessingViewRenderer() override;

    // Draws the texture (or keeps it for the view's next request); nothing while the
    // view is paused or gone.
    void render(const TextureRef &texture);
    std::shared_ptr<platform::gpu::RenderView> view() const { return view_.lock(); }
    void setFrameRate(int rate);
    int frameRate() const { return frameRate_.load(); }
    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    // The view asked for a frame that has not been drawn yet.
    bool hasNewDrawable() const { return hasNewDrawable_.load(); }
    // How many textures were drawn.
    int drawCount() const { return draws_.load(); }

    // RenderViewDelegate (main thread).
    void draw(platform::gpu::RenderView &view) override;
    void drawableSizeWillChange(platform::gpu::RenderView &view, platform::gpu::ViewSize size) override;

private:
    PostProcessingViewRenderer(std::weak_ptr<platform::gpu::RenderView> view, int frameRate,
                               std::shared_ptr<platform::dispatch::Queue> queue);
    void startDrawingCycles();
    // On the queue: into a fresh drawable, presented.
    void drawNow(platform::gpu::RenderView &view, const TextureRef &texture);
    // The drawable takes the texture's shape, scaled for the view's frame.
    void updateDrawableSize(platform::gpu::RenderView &view, const TextureRef &texture);

    std::weak_ptr<platform::gpu::RenderView> view_;
    std::atomic<int> frameRate_;
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> hasNewDrawable_{true};
    std::atomic<bool> drawableSizeChanged_{false};
    std::atomic<int> draws_{0};
    platform::gpu::Size lastSize_{};  // on the queue
    TextureRef waiting_;              // on the queue
    std::shared_ptr<platform::dispatch::Timer> cycles_;
};

class PostProcessingEngine {
public:
    PostProcessingEngine();
    patinor::MetalRenderFilterChain &filterChain() { return filterChain_; }
    // The texture through the chain in one command buffer (labelled "Post
    // Processing", inside the "Gallery Post Processing" capture scope), rendered and
    // waited for: the input texture itself when no command buffer can be made, none
    // when the chain or the GPU fails. With `toView`, the result also goes to the
    // attached view renderer.
    std::optional<TextureRef> render(const TextureRef &texture, bool toView);
    void setViewRenderer(std::shared_ptr<PostProcessingViewRenderer> renderer);
    std::shared_ptr<PostProcessingViewRenderer> viewRenderer() const;
    // Where command buffers come from (the post-processing queue's by default).
    using CommandBufferSource = std::function<std::shared_ptr<platform::gpu::CommandBuffer>()>;
    void setCommandBufferSource(CommandBufferSource source);
    const std::shared_ptr<platform::gpu::CaptureScope> &captureScope() const { return captureScope_; }

private:
    patinor::MetalRenderFilterChain filterChain_;
    std::shared_ptr<platform::gpu::CaptureScope> captureScope_;
    CommandBufferSource commandBuffers_;
    mutable std::mutex viewMutex_;
    std::shared_ptr<PostProcessingViewRenderer> viewRenderer_;  // guarded by viewMutex_
};

class PostProcessingMetalEngine {
public:
    static PostProcessingMetalEngine &shared();

    PostProcessingEngine &postProcessingEngine() { return engine_; }
    const std::shared_ptr<platform::dispatch::Queue> &queue() const { return queue_; }

    // Runs `work` with the chain held by the caller alone.
    void use(const std::function<void(PostProcessingEngine &)> &work);
    // Renders on the engine's queue and waits (call from inside `use`).
    std::optional<TextureRef> renderSync(const TextureRef &texture, bool toView = false);
    // Installs a view renderer for `view` (60 frames a second, drawing on the engine's
    // queue) on a global queue of default priority, then runs `completion` there.
    void attachView(std::weak_ptr<platform::gpu::RenderView> view, std::function<void()> completion);
    void detachView(const std::shared_ptr<platform::gpu::RenderView> &view);

    PostProcessingMetalEngine(const PostProcessingMetalEngine &) = delete;
    PostProcessingMetalEngine &operator=(const PostProcessingMetalEngine &) = delete;

private:
    PostProcessingMetalEngine();
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::recursive_mutex chainUse_;  // held by one user's whole sequence of chain changes and renders
    PostProcessingEngine engine_;
};

}  // namespace app
