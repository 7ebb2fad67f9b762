#pragma once
// Screen renderers: each owns a render view (held weakly) and draws a texture into it
// once per frame when the viewfinder engine asks. ViewfinderRenderer draws the
// filtered viewfinder texture, turned a quarter turn to fit the view at screen
// resolution, with the anamorphic de-squeeze; CleanFeedRenderer draws the unfiltered
// frame into the external display's view, sized to fit it without turning. The
// statistics views (Statistics.h) are screen renderers too.
//
// A drawable size that comes out empty (a window being resized or minimised) draws
// nothing; the renderer logs it once until the size is sound again.
//
// Thread rules: drawing and the drawable-size computation run on the viewfinder
// queue; layout (the view's size change) on the main thread; the anamorphic and
// display states are written by other threads and read whole at the start of a draw.

#include <Patinor/Converters.h>
#include <Patinor/FilterTypes.h>
#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/RenderFilter.h>

#include <Platform/GPU/Drawable.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::gpu {
class RenderPipelineState;
}

namespace patinor {

class MetalRenderable {
public:
    virtual ~MetalRenderable() = default;
    virtual MetalFilterType identifier() const = 0;
    virtual void render(const MetalRenderContext &context, platform::gpu::CommandBuffer &commandBuffer,
                        const TextureRef &inTexture) = 0;
};

class ScreenRenderer : public MetalRenderable,
                       public platform::gpu::RenderViewDelegate,
                       public std::enable_shared_from_this<ScreenRenderer> {
public:
    MetalFilterType identifier() const override { return identifier_; }
    std::shared_ptr<platform::gpu::RenderView> view() const { return view_.lock(); }
    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool on) { enabled_.store(on); }
    // Whether drawing into the view would show anything (it exists, is visible).
    bool viewIsShowing() const;

    void setupForManualDrawing();
    void setupForDrawLoop(int frameRate);
    void setFrameRate(int rate);
    void render(const MetalRenderContext &, platform::gpu::CommandBuffer &, const TextureRef &) override {}
    // Binds the view to the shared device, 8-bit BGRA, scale-to-fit, this as delegate.
    void configure();

    void drawableSizeWillChange(platform::gpu::RenderView &, platform::gpu::ViewSize) override {}
    void draw(platform::gpu::RenderView &) override {}

    // Makes a renderer and binds its view (the view needs the renderer as delegate).
    template<typename T, typename... Args>
    static std::shared_ptr<T> make(Args &&...args)
    {
        std::shared_ptr<T> r(new T(std::forward<Args>(args)...));
        r->configure();
        r->afterConfigure();
        return r;
    }

protected:
    ScreenRenderer(std::shared_ptr<platform::gpu::RenderView> view, MetalFilterType identifier);
    virtual void afterConfigure() {}
    // Logs an empty drawable size once until a sound size is seen again.
    void noteDrawableSize(bool empty, const char *what);

private:
    std::weak_ptr<platform::gpu::RenderView> view_;
    std::atomic<bool> enabled_{true};
    MetalFilterType identifier_;
    std::atomic<bool> emptyLogged_{false};
};

// The pipelines and encoders the viewfinder and the clean feed share.
class ViewRenderer {
public:
    virtual ~ViewRenderer() = default;
    // Both pipelines for `pixelFormat`, the view's format, and the layer's colour
    // space and extended-dynamic-range flag.
    void configure(platform::gpu::PixelFormat pixelFormat, std::optional<DisplayColorSpace> colorSpace, bool edr);
    void encodeDefaultViewfinder(platform::gpu::CommandBuffer &commandBuffer,
                                 const platform::gpu::RenderPassDescriptor &descriptor, const TextureRef &inTexture) const;
    void encodeAnamorphicPhotoViewfinder(float inputAspect, float outputAspect, platform::gpu::CommandBuffer &commandBuffer,
                                         const platform::gpu::RenderPassDescriptor &descriptor,
                                         const TextureRef &inTexture) const;
    std::shared_ptr<platform::gpu::RenderPipelineState> defaultViewfinderPipeline() const;
    std::shared_ptr<platform::gpu::RenderPipelineState> anamorphicViewfinderPipeline() const;

protected:
    virtual std::shared_ptr<platform::gpu::RenderView> viewForPipelines() const = 0;
    // The drawing step both renderers share, then the drawable size and the present.
    void drawStep(platform::gpu::RenderView &view, platform::gpu::CommandBuffer &commandBuffer,
                  const TextureRef &texture, AnamorphicState state);

private:
    mutable std::mutex pipelineMutex_;
    std::shared_ptr<platform::gpu::RenderPipelineState> default_, anamorphic_;
};

std::string_view displayColorSpaceName(DisplayColorSpace colorSpace);

class ViewfinderRenderer final : public ScreenRenderer, public ViewRenderer {
public:
    using ScreenRenderer::configure;
    using ViewRenderer::configure;
    AnamorphicState anamorphicState() const;
    void setAnamorphicState(AnamorphicState state);

    // Draws the texture into the view and sizes the drawable for it.
    void drawFrame(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &texture);
    // The drawable's texture when drawFrame would copy a picture of `texture`'s size and
    // format into it texel for texel (the drawable sized for it first, as drawFrame
    // sizes it), else none: a last pass may then draw the picture there, and drawFrame
    // given that texture presents it as it is.
    TextureRef drawableFor(const TextureRef &texture);
    void render(const MetalRenderContext &, platform::gpu::CommandBuffer &commandBuffer,
                const TextureRef &inTexture) override
    {
        drawFrame(commandBuffer, inTexture);
    }
    void drawableSizeWillChange(platform::gpu::RenderView &view, platform::gpu::ViewSize size) override;

    // The drawable that fits a texture, turned a quarter turn, into a view of
    // `viewSize` points at `screenScale`.
    static platform::gpu::ViewSize getScaledViewfinderSize(platform::gpu::Size textureSize, AnamorphicState state,
                                                          platform::gpu::ViewSize viewSize, double screenScale);
    platform::gpu::ViewSize frameSize() const;

private:
    friend class ScreenRenderer;
    explicit ViewfinderRenderer(std::shared_ptr<platform::gpu::RenderView> view);
    void afterConfigure() override { setupForManualDrawing(); }
    std::shared_ptr<platform::gpu::RenderView> viewForPipelines() const override { return view(); }
    void updateDrawableSize(platform::gpu::Size newSize, AnamorphicState state);

    mutable std::mutex mutex_;
    AnamorphicState anamorphicState_;
    platform::gpu::Size lastSize_{0, 0, 0};
    AnamorphicState lastAnamorphicState_;
    bool drawableSizeChanged_ = false;
    platform::gpu::ViewSize frameSize_;
};

class CleanFeedRenderer final : public ScreenRenderer, public ViewRenderer {
public:
    using ScreenRenderer::configure;
    using ViewRenderer::configure;
    struct DisplayState {
        std::optional<platform::gpu::Size> lastTextureSize;
        platform::gpu::ViewSize viewSize{1920, 1080};
        AnamorphicState anamorphicState;
        int deviceOrientation = 3;  // landscape left
        bool needsUpdate = false;
    };
    DisplayState displayState() const;
    // The frame engine's de-squeeze state, marked for a new drawable size.
    void markAnamorphicState(AnamorphicState state);

    void updateDeviceOrientation(int orientation);
    void updateViewSize(platform::gpu::ViewSize size);
    void drawFrame(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &texture);
    void render(const MetalRenderContext &, platform::gpu::CommandBuffer &commandBuffer,
                const TextureRef &inTexture) override
    {
        drawFrame(commandBuffer, inTexture);
    }

private:
    friend class ScreenRenderer;
    explicit CleanFeedRenderer(std::shared_ptr<platform::gpu::RenderView> view);
    void afterConfigure() override;
    std::shared_ptr<platform::gpu::RenderView> viewForPipelines() const override { return view(); }
    void updateDrawableSize(platform::gpu::Size textureSize, platform::gpu::RenderView &view, DisplayState &state);

    mutable std::mutex mutex_;
    DisplayState displayState_;
};

}  // namespace patinor
