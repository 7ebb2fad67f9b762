#include <Patinor/ViewfinderEngine.h>

#include <Patinor/MetalCore.h>

#include "FrameEngine/Core.h"
#include "FrameEngine/FrameLog.h"

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>

#include <chrono>
#include <limits>

namespace patinor {

namespace gpu = platform::gpu;
namespace dispatch = platform::dispatch;

// ---- statistics views -----------------------------------------------------------

void StatisticalViewEngine::addScreenRenderer(const ScreenRendererView &renderer)
{
    using Pass = DevicePerformance::MetalOptions::MetalPass;
    std::shared_ptr<ScreenRenderer> made;
    switch (renderer.kind) {
    case ScreenRendererView::Kind::viewfinder:
        return;
    case ScreenRendererView::Kind::rgbHistogram: {
        if (!deviceMetalOptions_.has(Pass::rgbHistogram))
            return;
        auto r = ScreenRenderer::make<RGBHistogramMetalRenderer>(renderer.view);
        r->setupForManualDrawing();
        std::lock_guard lock(mutex_);
        rgbHistogramRenderer_ = r;
        renderers_.push_back(r);
        return;
    }
    case ScreenRendererView::Kind::waveform: {
        if (!deviceMetalOptions_.has(Pass::waveform))
            return;
        auto r = ScreenRenderer::make<WaveformRenderer>(renderer.view);
        r->setupForManualDrawing();
        std::lock_guard lock(mutex_);
        waveformRenderer_ = r;
        renderers_.push_back(r);
        return;
    }
    }
}

std::shared_ptr<RGBHistogramMetalRenderer> StatisticalViewEngine::rgbHistogramRenderer() const
{
    std::lock_guard lock(mutex_);
    return rgbHistogramRenderer_;
}

std::shared_ptr<WaveformRenderer> StatisticalViewEngine::waveformRenderer() const
{
    std::lock_guard lock(mutex_);
    return waveformRenderer_;
}

std::vector<std::shared_ptr<ScreenRenderer>> StatisticalViewEngine::videoStatisticalRenderers() const
{
    std::lock_guard lock(mutex_);
    return renderers_;
}

// ---- engine ---------------------------------------------------------------------

ViewfinderEngine::ViewfinderEngine(DevicePerformance::MetalOptions options)
    : statisticalEngine_(std::move(options)),
      viewfinderQueue_(dispatch::Queue::makeSerial("Viewfinder Render Queue")),
      focusPeakingRenderer_(std::make_shared<FocusPeakingRenderer>()),
      zebraStripeRenderer_(std::make_shared<ZebraStripeRenderer>()),
      captureScope_(std::make_shared<gpu::CaptureScope>())
{
    captureScope_->setLabel("Display Viewfinder");
}

ViewfinderEngine::~ViewfinderEngine() = default;

std::shared_ptr<ViewfinderEngine> ViewfinderEngine::make() { return make(DevicePerformance::metalOptions()); }

std::shared_ptr<ViewfinderEngine> ViewfinderEngine::make(DevicePerformance::MetalOptions options)
{
    std::shared_ptr<ViewfinderEngine> engine(new ViewfinderEngine(std::move(options)));
    engine->viewfinderBuffer_.setObserver(engine);
    return engine;
}

void ViewfinderEngine::setDelegate(std::weak_ptr<ViewfinderEngineDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ViewfinderEngine::setWatchCallback(std::function<void(const TextureRef &)> callback)
{
    std::lock_guard lock(mutex_);
    watchCallback_ = std::move(callback);
}

void ViewfinderEngine::setMaxFrameRate(double framesPerSecond)
{
    nominalMinFrameDuration_.store(framesPerSecond == 0 ? std::numeric_limits<double>::infinity()
                                                        : 1.0 / framesPerSecond);
}

platform::media::Time ViewfinderEngine::lastUpdateTimestamp() const
{
    std::lock_guard lock(mutex_);
    return lastUpdateTimestamp_;
}

void ViewfinderEngine::setLastUpdateTimestamp(platform::media::Time time)
{
    std::lock_guard lock(mutex_);
    lastUpdateTimestamp_ = time;
}

std::shared_ptr<MetalTexturePool> ViewfinderEngine::viewfinderTexturePool() const
{
    std::lock_guard lock(mutex_);
    return pool_;
}

void ViewfinderEngine::addScreenRenderer(const ScreenRendererView &renderer)
{
    if (renderer.kind != ScreenRendererView::Kind::viewfinder) {
        statisticalEngine_.addScreenRenderer(renderer);
        return;
    }
    auto r = ScreenRenderer::make<ViewfinderRenderer>(renderer.view);
    std::lock_guard lock(mutex_);
    r->setAnamorphicState(anamorphicState_);
    viewfinderRenderer_ = std::move(r);
}

std::shared_ptr<CleanFeedRenderer> ViewfinderEngine::externalDisplayRenderer() const
{
    std::lock_guard lock(mutex_);
    return externalDisplayRenderer_;
}

void ViewfinderEngine::setExternalRenderer(std::shared_ptr<CleanFeedRenderer> renderer)
{
    std::shared_ptr<ViewfinderRenderer> viewfinder;
    gpu::PixelFormat format;
    std::optional<PixelBufferColorSpace> space;
    {
        std::lock_guard lock(mutex_);
        viewfinder = viewfinderRenderer_;
        format = pixelFormat_;
        space = colorSpace_;
    }
    const auto layerView = viewfinder ? viewfinder->view() : nullptr;
    if (renderer) {
        const bool edr = layerView && layerView->layer()->wantsExtendedDynamicRangeContent();
        const auto display = layerView && space ? space->getDisplayColorSpaceInformation().colorSpace : std::nullopt;
        renderer->configure(format, display, edr);
        if (viewfinder)
            renderer->markAnamorphicState(viewfinder->anamorphicState());
    }
    std::lock_guard lock(mutex_);
    externalDisplayRenderer_ = std::move(renderer);
}

AnamorphicState ViewfinderEngine::anamorphicState() const
{
    std::lock_guard lock(mutex_);
    return anamorphicState_;
}

void ViewfinderEngine::setAnamorphicState(AnamorphicState state)
{
    std::lock_guard lock(mutex_);
    anamorphicState_ = state;
}

std::shared_ptr<ViewfinderRenderer> ViewfinderEngine::viewfinderRenderer() const
{
    std::lock_guard lock(mutex_);
    return viewfinderRenderer_;
}

void ViewfinderEngine::enableWaveformRenderer(bool on)
{
    if (auto r = statisticalEngine_.waveformRenderer())
        r->setEnabled(on);
}

void ViewfinderEngine::enableRGBHistogramRenderer(bool on)
{
    if (auto r = statisticalEngine_.rgbHistogramRenderer())
        r->setEnabled(on);
}

void ViewfinderEngine::enableFocusPeaking(bool on)
{
    if (on)
        filterChain_.addFilter(focusPeakingRenderer_);
    else
        filterChain_.removeFilter(MetalFilterType::focusPeaking);
}

void ViewfinderEngine::enableHighlightClipping(bool on)
{
    zebraStripeRenderer_->setHighlightClippingEnabled(on);
    if (on)
        filterChain_.addFilter(zebraStripeRenderer_);
    else if (!zebraStripeRenderer_->shadowClippingEnabled())
        filterChain_.removeFilter(MetalFilterType::zebraStripe);
}

void ViewfinderEngine::enableShadowClipping(bool on)
{
    zebraStripeRenderer_->setShadowClippingEnabled(on);
    if (on)
        filterChain_.addFilter(zebraStripeRenderer_);
    else if (!zebraStripeRenderer_->highlightClippingEnabled())
        filterChain_.removeFilter(MetalFilterType::zebraStripe);
}

void ViewfinderEngine::setDistortionCorrection(float strength, LensForDistortionCorrectionType lensType)
{
    if (strength > 0)
        filterChain_.prependFilter(std::make_shared<LensCorrectionFilter>(strength, lensType));
    else
        filterChain_.removeFilter(MetalFilterType::lensCorrection);
}

void ViewfinderEngine::setDeviceOrientation(DeviceOrientation o)
{
    const auto raw = static_cast<std::uint32_t>(o);
    if (raw >= 1 && raw <= 4)
        warpScaleAndRotateRenderer_.setCurrentRotation(o);
}

std::vector<MetalFilterType> ViewfinderEngine::getFilterTypes() const
{
    std::vector<MetalFilterType> types;
    for (const auto &f : filterChain_.filters())
        types.push_back(f->identifier());
    return types;
}

void ViewfinderEngine::configure(gpu::Size inputSize, gpu::PixelFormat pixelFormat,
                                 const PixelBufferColorSpace &colorSpace)
{
    const gpu::Size fitted = aspectFit(inputSize, {1920, 1080, 1});
    auto pool = MetalTexturePool::make(fitted, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                       pixelFormat, gpu::StorageMode::privateStorage, 3);
    const DisplayColorSpaceInformation display = colorSpace.getDisplayColorSpaceInformation();
    if (auto waveform = statisticalEngine_.waveformRenderer())
        waveform->waveformPass().updateUniforms(colorSpace);
    std::shared_ptr<ViewfinderRenderer> viewfinder;
    std::shared_ptr<CleanFeedRenderer> external;
    {
        std::lock_guard lock(mutex_);
        pool_ = std::move(pool);
        colorSpace_ = colorSpace;
        pixelFormat_ = pixelFormat;
        viewfinder = viewfinderRenderer_;
        external = externalDisplayRenderer_;
    }
    if (viewfinder)
        viewfinder->configure(pixelFormat, display.colorSpace, display.extendedDynamicRange);
    if (external)
        external->configure(pixelFormat, display.colorSpace, display.extendedDynamicRange);

    const auto usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
    const auto sizeFor = [&](const char *kernel) -> std::optional<ThreadgroupSize> {
        if (auto state = core::computeState(kernel))
            return MetalCore::getThreadgroups(*state, fitted);
        return std::nullopt;
    };
    zebraStripeRenderer_->setOutput(core::makeTexture("zebra texture", fitted, usage, pixelFormat,
                                                      gpu::StorageMode::privateStorage),
                                    sizeFor("zebraStripeKernel"));
    focusPeakingRenderer_->setTextures(
        core::makeTexture("sharpened_texture", fitted, usage, pixelFormat, gpu::StorageMode::privateStorage),
        core::makeTexture("output_texture", fitted, usage, pixelFormat, gpu::StorageMode::privateStorage),
        sizeFor("focusPeakingThreshold"));
    warpScaleAndRotateRenderer_.initTextures(512);
}

std::optional<PixelBufferColorSpace> ViewfinderEngine::colorSpace() const
{
    std::lock_guard lock(mutex_);
    return colorSpace_;
}

gpu::PixelFormat ViewfinderEngine::pixelFormat() const
{
    std::lock_guard lock(mutex_);
    return pixelFormat_;
}

double ViewfinderEngine::mediaTime() const
{
    return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
}

void ViewfinderEngine::receivedTexture()
{
    received_.fetch_add(1);
    int outstanding = outstanding_.load();
    do {
        if (outstanding >= maxOutstandingDraws) {
            dropped_.fetch_add(1);  // the texture stays in the buffer until the next replaces it
            return;
        }
    } while (!outstanding_.compare_exchange_weak(outstanding, outstanding + 1));
    viewfinderQueue_->async([weak = weak_from_this()] {
        if (auto engine = weak.lock())
            engine->draw();
    });
}

void ViewfinderEngine::releaseDraw() { outstanding_.fetch_sub(1); }

void ViewfinderEngine::draw()
{
    auto frame = viewfinderBuffer_.pullCurrentTexture(true);
    if (!frame) {
        releaseDraw();
        return;
    }
    captureScope_->beginScope();
    auto cb = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
    if (!cb) {
        frame.reset();
        releaseDraw();
        captureScope_->endScope();
        return;
    }
    cb->setLabel("Viewfinder");
    const TextureRef &texture = frame->texture();

    std::function<void(const TextureRef &)> watch;
    {
        std::lock_guard lock(mutex_);
        watch = watchCallback_;
    }
    const double now = mediaTime();
    if (now - lastWatchUpdateTimestamp_ >= statisticsInterval) {
        if (watch)
            watch(texture);
        lastWatchUpdateTimestamp_ = now;
    }
    renderViewfinder(texture, *cb);
    renderExternalDisplay(texture, *cb);
    const double later = mediaTime();
    if (later - lastStatisticalUpdateTimestamp_ >= statisticsInterval) {
        renderStatisticalViews(texture, *cb);
        lastStatisticalUpdateTimestamp_ = later;
    }
    // The draw holds its texture until the GPU is done with it.
    (void)cb->addCompletedHandler([weak = weak_from_this(), frame](gpu::CommandBuffer &) mutable {
        frame.reset();
        if (auto engine = weak.lock()) {
            engine->completedDraws_.fetch_add(1);
            engine->releaseDraw();
        }
    });
    (void)cb->commit();
    captureScope_->endScope();
}

void ViewfinderEngine::renderViewfinder(const TextureRef &texture, gpu::CommandBuffer &cb)
{
    auto renderer = viewfinderRenderer();
    if (!renderer || !renderer->enabled() || !renderer->viewIsShowing())
        return;
    const auto output = executeFilters(MetalRenderContext{}, cb, texture, renderer.get());
    if (!output)
        return;
    renderer->drawFrame(cb, *output);
}

std::expected<TextureRef, MetalError> ViewfinderEngine::executeFilters(const MetalRenderContext &context,
                                                                       gpu::CommandBuffer &cb,
                                                                       const TextureRef &texture,
                                                                       ViewfinderRenderer *renderer) const
{
    // The chain's filters in order, each given the chain's input and the previous
    // result; focus peaking with the zebras right after it in one pass where it can
    // take them (no picture of the peaking alone between them), and when they end the
    // chain, straight into the view's drawable where it shows the picture texel for
    // texel (no copy of the zebras' picture).
    const auto filters = filterChain_.filters();
    TextureRef output = texture;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i] == focusPeakingRenderer_ && i + 1 < filters.size() && filters[i + 1] == zebraStripeRenderer_) {
            const TextureRef into = renderer && i + 2 == filters.size() ? renderer->drawableFor(texture) : nullptr;
            if (auto both =
                    focusPeakingRenderer_->encodeWithZebras(context, cb, texture, output, *zebraStripeRenderer_, into)) {
                output = *both;
                ++i;
                continue;
            }
        }
        auto next = filters[i]->encode(context, cb, texture, output);
        if (!next)
            return next;
        output = *next;
    }
    return output;
}

void ViewfinderEngine::renderExternalDisplay(const TextureRef &texture, gpu::CommandBuffer &cb)
{
    auto renderer = externalDisplayRenderer();
    if (!renderer)
        return;
    const TextureRef source = wantsFullsizeExternalRendering() ? viewfinderBuffer_.fullRGBTexture() : texture;
    if (source)
        renderer->drawFrame(cb, source);
}

void ViewfinderEngine::renderStatisticalViews(const TextureRef &texture, gpu::CommandBuffer &cb)
{
    const TextureRef rotated = warpScaleAndRotateRenderer_.makeRotationPass(texture, cb);
    for (const auto &renderer : statisticalEngine_.videoStatisticalRenderers())
        if (renderer->enabled() && renderer->viewIsShowing())
            renderer->render(MetalRenderContext{}, cb, rotated);
    if (!histogramEnabled_.load() || rotated == texture)
        return;  // the same texture back: the rotation pass could not be encoded (logged)
    histogramRenderer_.processHistogram(rotated, cb, [weak = weak_from_this()](std::vector<float> histogram) {
        auto engine = weak.lock();
        if (!engine)
            return;
        std::shared_ptr<ViewfinderEngineDelegate> delegate;
        {
            std::lock_guard lock(engine->mutex_);
            delegate = engine->delegate_.lock();
        }
        if (delegate)
            delegate->didUpdateHistogram(histogram);
    });
}

}  // namespace patinor
