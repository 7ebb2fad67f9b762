#pragma once
// The viewfinder engine: puts the frame engine's viewfinder copies on screen. For
// each accepted copy it admits at most three draws (queued or on the GPU; a frame
// beyond that is not drawn and counted), and each draw, on the "Viewfinder Render
// Queue", runs the viewfinder filter chain (lens correction, focus peaking, zebras,
// the app's filters) into the viewfinder view, draws the unfiltered frame (or the
// full-size working texture) into the external display's view, and at most about 31
// times a second feeds the statistics (rotated 512 x 512 copy, RGB histogram and
// waveform views, the delegate's 16-bin luminance histogram) and the watch callback.
//
// Pool slots: a draw holds the copy it pulled until its command buffer completes (or
// it gives up); the copy goes back to the viewfinder pool once no draw holds it and
// it is no longer the buffer's current texture (ViewfinderHandoff.h), exactly once,
// also when the engine is torn down.
//
// Thread rules: receivedTexture runs on the GPU queue's thread and never waits;
// draws run on the viewfinder queue; setters may be called from any thread and are
// read whole once per draw; the histogram delegate is called on the GPU queue's
// thread.

#include <Patinor/DevicePerformance.h>
#include <Patinor/RenderFilter.h>
#include <Patinor/ScreenRenderers.h>
#include <Patinor/Statistics.h>
#include <Patinor/ViewfinderFilters.h>
#include <Patinor/ViewfinderHandoff.h>

#include <Platform/Media/Time.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::dispatch {
class Queue;
}

namespace patinor {

class ViewfinderEngineDelegate {
public:
    virtual ~ViewfinderEngineDelegate() = default;
    virtual void didUpdateHistogram(const std::vector<float> &histogram) = 0;
};

// The views the engine can bind.
struct ScreenRendererView {
    enum class Kind : std::uint8_t { viewfinder, rgbHistogram, waveform };
    Kind kind;
    std::shared_ptr<platform::gpu::RenderView> view;
    static ScreenRendererView viewfinder(std::shared_ptr<platform::gpu::RenderView> v) { return {Kind::viewfinder, std::move(v)}; }
    static ScreenRendererView rgbHistogram(std::shared_ptr<platform::gpu::RenderView> v) { return {Kind::rgbHistogram, std::move(v)}; }
    static ScreenRendererView waveform(std::shared_ptr<platform::gpu::RenderView> v) { return {Kind::waveform, std::move(v)}; }
};

class StatisticalViewEngine {
public:
    explicit StatisticalViewEngine(DevicePerformance::MetalOptions options) : deviceMetalOptions_(std::move(options)) {}
    void addScreenRenderer(const ScreenRendererView &renderer);
    const DevicePerformance::MetalOptions &deviceMetalOptions() const { return deviceMetalOptions_; }
    std::shared_ptr<RGBHistogramMetalRenderer> rgbHistogramRenderer() const;
    std::shared_ptr<WaveformRenderer> waveformRenderer() const;
    std::vector<std::shared_ptr<ScreenRenderer>> videoStatisticalRenderers() const;

private:
    DevicePerformance::MetalOptions deviceMetalOptions_;
    mutable std::mutex mutex_;
    std::shared_ptr<RGBHistogramMetalRenderer> rgbHistogramRenderer_;
    std::shared_ptr<WaveformRenderer> waveformRenderer_;
    std::vector<std::shared_ptr<ScreenRenderer>> renderers_;
};

class ViewfinderEngine : public ViewfinderTextureBufferObserver,
                         public MetalRenderingEngine,
                         public std::enable_shared_from_this<ViewfinderEngine> {
public:
    static constexpr double frameDurationTolerance = 0.001;
    static constexpr double statisticsInterval = 0.03233333333333333;
    static constexpr int maxOutstandingDraws = 3;

    // The pass list is the current device's unless given.
    static std::shared_ptr<ViewfinderEngine> make();
    static std::shared_ptr<ViewfinderEngine> make(DevicePerformance::MetalOptions options);
    ~ViewfinderEngine() override;

    void setDelegate(std::weak_ptr<ViewfinderEngineDelegate> delegate);
    void setWatchCallback(std::function<void(const TextureRef &)> callback);

    // Seconds; 1/60 at creation; a rate of 0 makes it infinite.
    double nominalMinFrameDuration() const { return nominalMinFrameDuration_.load(); }
    void setMaxFrameRate(double framesPerSecond);

    platform::media::Time lastUpdateTimestamp() const;
    void setLastUpdateTimestamp(platform::media::Time time);

    // Made by configure(); none before.
    std::shared_ptr<MetalTexturePool> viewfinderTexturePool() const;
    ViewfinderTextureBuffer &viewfinderBuffer() { return viewfinderBuffer_; }
    const std::shared_ptr<platform::dispatch::Queue> &viewfinderQueue() const { return viewfinderQueue_; }

    void addScreenRenderer(const ScreenRendererView &renderer);
    StatisticalViewEngine &statisticalEngine() { return statisticalEngine_; }
    std::shared_ptr<CleanFeedRenderer> externalDisplayRenderer() const;
    // Configures and attaches the external display's renderer; null detaches it.
    void setExternalRenderer(std::shared_ptr<CleanFeedRenderer> renderer);
    bool wantsFullsizeExternalRendering() const { return wantsFullsize_.load(); }
    void setWantsFullsizeExternalRendering(bool wants) { wantsFullsize_.store(wants); }
    AnamorphicState anamorphicState() const;
    void setAnamorphicState(AnamorphicState state);
    std::shared_ptr<ViewfinderRenderer> viewfinderRenderer() const;

    void enableWaveformRenderer(bool on);
    void enableRGBHistogramRenderer(bool on);
    void enableHistogram(bool on) { histogramEnabled_.store(on); }
    void enableFocusPeaking(bool on);
    void setFocusPeakingColor(Color color) { focusPeakingRenderer_->setPeakingColor(color); }
    void enableHighlightClipping(bool on);
    void enableShadowClipping(bool on);
    void setDistortionCorrection(float strength, LensForDistortionCorrectionType lensType);
    void setDeviceOrientation(DeviceOrientation orientation);

    void addFilter(const std::shared_ptr<MetalRenderFilter> &filter) override { filterChain_.addFilter(filter); }
    void removeFilter(const std::shared_ptr<MetalRenderFilter> &filter) override { filterChain_.removeFilter(filter); }
    void removeFilter(MetalFilterType type) override { filterChain_.removeFilter(type); }
    std::vector<MetalFilterType> getFilterTypes() const override;

    // Pool of three textures of the input fitted inside 1920 x 1080, the overlays'
    // textures, the statistics copy, the renderers' pipelines.
    void configure(platform::gpu::Size inputSize, platform::gpu::PixelFormat pixelFormat,
                   const PixelBufferColorSpace &colorSpace);
    std::optional<PixelBufferColorSpace> colorSpace() const;
    platform::gpu::PixelFormat pixelFormat() const;

    void receivedTexture() override;
    // Textures the buffer accepted; frames not drawn because three draws were out.
    std::size_t receivedTextureCount() const { return received_.load(); }
    std::size_t droppedFrameCount() const { return dropped_.load(); }
    std::size_t completedDrawCount() const { return completedDraws_.load(); }
    int outstandingDraws() const { return outstanding_.load(); }

    ZebraStripeRenderer &zebraStripeRenderer() { return *zebraStripeRenderer_; }
    FocusPeakingRenderer &focusPeakingRenderer() { return *focusPeakingRenderer_; }
    WarpedScaleAndRotationRenderer &warpScaleAndRotateRenderer() { return warpScaleAndRotateRenderer_; }

private:
    explicit ViewfinderEngine(DevicePerformance::MetalOptions options);
    void draw();
    void releaseDraw();
    void renderViewfinder(const TextureRef &texture, platform::gpu::CommandBuffer &commandBuffer);
    std::expected<TextureRef, MetalError> executeFilters(const MetalRenderContext &context,
                                                         platform::gpu::CommandBuffer &commandBuffer,
                                                         const TextureRef &texture, ViewfinderRenderer *renderer) const;
    void renderExternalDisplay(const TextureRef &texture, platform::gpu::CommandBuffer &commandBuffer);
    void renderStatisticalViews(const TextureRef &texture, platform::gpu::CommandBuffer &commandBuffer);
    double mediaTime() const;

    std::atomic<double> nominalMinFrameDuration_{1.0 / 60.0};
    ViewfinderTextureBuffer viewfinderBuffer_;
    StatisticalViewEngine statisticalEngine_;
    std::atomic<bool> histogramEnabled_{false}, wantsFullsize_{false};
    std::atomic<int> outstanding_{0};
    std::atomic<std::size_t> received_{0}, dropped_{0}, completedDraws_{0};
    std::shared_ptr<platform::dispatch::Queue> viewfinderQueue_;
    MetalRenderFilterChain filterChain_;
    std::shared_ptr<FocusPeakingRenderer> focusPeakingRenderer_;
    std::shared_ptr<ZebraStripeRenderer> zebraStripeRenderer_;
    WarpedScaleAndRotationRenderer warpScaleAndRotateRenderer_;
    HistogramRenderer histogramRenderer_;
    std::shared_ptr<platform::gpu::CaptureScope> captureScope_;
    // Touched only on the viewfinder queue.
    double lastWatchUpdateTimestamp_ = 0, lastStatisticalUpdateTimestamp_ = 0;

    mutable std::mutex mutex_;
    std::weak_ptr<ViewfinderEngineDelegate> delegate_;
    std::function<void(const TextureRef &)> watchCallback_;
    platform::media::Time lastUpdateTimestamp_ = platform::media::Time::make(0, 1);
    std::shared_ptr<MetalTexturePool> pool_;
    std::shared_ptr<ViewfinderRenderer> viewfinderRenderer_;
    std::shared_ptr<CleanFeedRenderer> externalDisplayRenderer_;
    AnamorphicState anamorphicState_;
    std::optional<PixelBufferColorSpace> colorSpace_;
    platform::gpu::PixelFormat pixelFormat_ = platform::gpu::PixelFormat::bgra8Unorm;
};

}  // namespace patinor
