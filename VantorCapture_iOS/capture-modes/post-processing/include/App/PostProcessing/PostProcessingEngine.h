#pragma once
// The GPU post-processing of finished photos: one engine for the whole app, one
// filter chain, renders run one at a time.
//
// `PostProcessingEngine` renders a texture through its filter chain in one command
// buffer on the framework's post queue and waits for it. `PostProcessingMetalEngine`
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

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::dispatch {
class Queue;
}
namespace platform::gpu {
class RenderView;
}

namespace app {

using TextureRef = patinor::TextureRef;

// Draws rendered textures into a render view, aspect-fit.
class PostProcessingViewRenderer {
public:
    explicit PostProcessingViewRenderer(std::weak_ptr<platform::gpu::RenderView> view) : view_(std::move(view)) {}
    // Copies the texture into the view's next drawable and presents it; false when
    // the view is gone or has no drawable.
    bool draw(const TextureRef &texture);
    std::shared_ptr<platform::gpu::RenderView> view() const { return view_.lock(); }
    // How many textures were drawn.
    int drawCount() const { return draws_; }

private:
    std::weak_ptr<platform::gpu::RenderView> view_;
    int draws_ = 0;
};

class PostProcessingEngine {
public:
    patinor::MetalRenderFilterChain &filterChain() { return filterChain_; }
    // The texture through the chain, rendered and waited for; none when the GPU
    // fails. With `toView`, the result also goes to the attached view renderer.
    std::optional<TextureRef> render(const TextureRef &texture, bool toView);
    void setViewRenderer(std::shared_ptr<PostProcessingViewRenderer> renderer);
    std::shared_ptr<PostProcessingViewRenderer> viewRenderer() const;

private:
    patinor::MetalRenderFilterChain filterChain_;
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
    // Installs a view renderer for `view` on a global queue of default priority, then
    // runs `completion` there.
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
