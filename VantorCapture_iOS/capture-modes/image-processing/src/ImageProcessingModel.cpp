/*
 * Builds the two engines, connects them, and turns LUT, lens, histogram and colour-space events
 * into calls on them or on the LUT model. The engines exist only once make() has run, and the
 * other methods rely on that. The filter applied last is remembered so that a change of intensity
 * can rebuild it from the same table. The mutex is held just long enough to copy or swap the
 * shared members; the engines and the histogram view are called without it.
 */
#include <App/ImageProcessing/ImageProcessingModel.h>

#include <Platform/Dispatch/Dispatch.h>

namespace app {

namespace {

// The overlay switches handed to the viewfinder engine, which draws them on the next frame.
class EngineOverlays final : public ViewfinderOverlays {
public:
    explicit EngineOverlays(std::weak_ptr<patinor::ViewfinderEngine> engine) : engine_(std::move(engine)) {}
    void enableFocusPeaking(bool enabled) override { with([&](auto &e) { e.enableFocusPeaking(enabled); }); }
    void setFocusPeakingColor(Color color) override
    {
        with([&](auto &e) { e.setFocusPeakingColor({float(color.red), float(color.green), float(color.blue), float(color.alpha)}); });
    }
    void enableHighlightClipping(bool enabled) override { with([&](auto &e) { e.enableHighlightClipping(enabled); }); }
    void enableShadowClipping(bool enabled) override { with([&](auto &e) { e.enableShadowClipping(enabled); }); }
    void enableHistogram(bool enabled) override { with([&](auto &e) { e.enableHistogram(enabled); }); }

private:
    // Runs the call while a temporary strong reference keeps the engine alive. Once the engine is
    // gone the switch does nothing, so overlays that outlive the model can still be called.
    template<typename F>
    void with(F &&f) const
    {
        if (auto engine = engine_.lock())
            f(*engine);
    }
    std::weak_ptr<patinor::ViewfinderEngine> engine_;
};

}  // namespace

// Both arguments must be non-null, as they are dereferenced here. The settings are read once, so
// changing the frame-rate or clean-feed limit later does not reach the engine through this class.
std::shared_ptr<ImageProcessingModel> ImageProcessingModel::make(std::shared_ptr<camera::Camera> camera,
                                                                 std::shared_ptr<AppSettingsProvider> settings)
{
    // The constructor is private, so std::make_shared could not call it. The shared pointer must
    // exist before setDelegate below, which is given the model itself.
    std::shared_ptr<ImageProcessingModel> model(new ImageProcessingModel());
    model->metalEngine_ = std::make_shared<patinor::MetalEngine>();
    model->viewfinderEngine_ = patinor::ViewfinderEngine::make();
    model->overlays_ = std::make_shared<EngineOverlays>(model->viewfinderEngine_);
    model->lutModel_ = LUTModel::make(settings);
    model->camera_ = std::move(camera);
    if (settings->viewfinder().limitFrameRate())
        model->viewfinderEngine_->setMaxFrameRate(30);
    // The setting is a limit and the engine's switch is its opposite: limit on means full-size
    // rendering off.
    model->viewfinderEngine_->setWantsFullsizeExternalRendering(!settings->viewfinder().limitCleanFeedResolution());
    model->metalEngine_->attachViewfinder(model->viewfinderEngine_);
    model->lutModel_->setDelegate(model);
    const auto spaces = model->camera_->allAvailableColorSpaces();
    model->lutModel_->setDeviceSupportsLog(std::find(spaces.begin(), spaces.end(),
                                                     platform::capture::ColorSpace::appleLog) != spaces.end());
    return model;
}

std::shared_ptr<patinor::MetalLUTFilter> ImageProcessingModel::activeLUTFilter() const
{
    std::lock_guard lock(mutex_);
    return activeLUTFilter_;
}

std::shared_ptr<ViewfinderOverlays> ImageProcessingModel::viewfinderOverlays() const
{
    std::lock_guard lock(mutex_);
    return overlays_;
}

void ImageProcessingModel::setViewfinderOverlays(std::shared_ptr<ViewfinderOverlays> overlays)
{
    std::lock_guard lock(mutex_);
    overlays_ = std::move(overlays);
}

void ImageProcessingModel::setHistogramView(std::shared_ptr<HistogramView> view)
{
    std::lock_guard lock(mutex_);
    histogramView_ = std::move(view);
}

// The view is copied under the lock and called after it is released, so update() may call
// setHistogramView without deadlocking, and a view replaced meanwhile stays alive until the call
// returns. Without a view the values are dropped, not kept for a later one.
void ImageProcessingModel::didUpdateHistogram(const std::vector<float> &values)
{
    std::shared_ptr<HistogramView> view;
    {
        std::lock_guard lock(mutex_);
        view = histogramView_;
    }
    if (view)
        view->update(values);
}

void ImageProcessingModel::grabCurrentFrame(std::optional<std::uint32_t> orientation,
                                            std::function<void(std::optional<GrabbedFrame>)> completion)
{
    // The callback captures only the orientation and the completion, not the model, so it does not
    // depend on the model still existing when the frame arrives. The orientation is passed along
    // with the frame; the pixels are not rotated here.
    metalEngine_->requestCapture(patinor::MetalEngineCaptureRequest(
        false, [orientation, completion = std::move(completion)](std::shared_ptr<platform::media::PixelBuffer> buffer) {
            if (!buffer)
                return completion(std::nullopt);
            completion(GrabbedFrame{std::move(buffer), "Display P3", orientation});
        }));
}

const patinor::PixelBufferColorSpace &
ImageProcessingModel::pixelBufferColorSpace(std::optional<platform::capture::ColorSpace> space)
{
    using patinor::PixelBufferColorSpace;
    if (!space)
        return PixelBufferColorSpace::REC_709();
    switch (static_cast<int>(*space)) {
    case 1:
        return PixelBufferColorSpace::DISPLAY_P3();
    case 2:
        return PixelBufferColorSpace::REC_2020();
    case 3:
        return PixelBufferColorSpace::APPLE_LOG();
    // A value that matches no case, such as 7, falls back to Rec. 709 just like a missing one.
    default:
        return PixelBufferColorSpace::REC_709();
    }
}

void ImageProcessingModel::refreshColorProfile()
{
    const auto description = camera_->currentVideoFormatDescription();
    const auto &space = pixelBufferColorSpace(description ? description->colorSpace : std::nullopt);
    // The block copies the colour space and holds the LUT model weakly, so it neither refers to
    // this call's locals nor keeps the LUT model alive while it waits on the main queue.
    platform::dispatch::Queue::main()->async([weak = std::weak_ptr<LUTModel>(lutModel_), space] {
        if (auto model = weak.lock())
            model->updateVideoColorSpace(space);
    });
}

void ImageProcessingModel::updateAnamorphicViewfinder(bool enabled, bool isPhoto,
                                                      const std::optional<VantorLensSpecification> &lens)
{
    // Empty both without a lens and for a lens that has no desqueeze scale; either way the default
    // state is set below. With a scale of 1.33 and enabled true, the state becomes photo or video
    // at 1.33.
    const auto scale = lens ? lens->specs.desqueezeScale : std::nullopt;
    if (enabled && scale) {
        const auto f = static_cast<float>(*scale);
        metalEngine_->setAnamorphicViewfinderState(isPhoto ? patinor::MetalRenderFilterType::AnamorphicPhoto(f)
                                                           : patinor::MetalRenderFilterType::AnamorphicVideo(f));
        return;
    }
    // Set explicitly, so that turning the viewfinder off or removing the lens undoes an earlier
    // anamorphic state.
    metalEngine_->setAnamorphicViewfinderState(patinor::MetalRenderFilterType::Default());
}

void ImageProcessingModel::applyLUT(const patinor::LUTSpecification &table, float intensity, bool bakedIn)
{
    auto filter =
        std::make_shared<patinor::MetalLUTFilter>(table, intensity, patinor::PointFilterRenderPrecision::half);
    {
        std::lock_guard lock(mutex_);
        activeLUTFilter_ = filter;
        lutBakedIn_ = bakedIn;
    }
    // Called after the lock is released. The remembered filter and the engine's filter stay in
    // step because the LUT calls come one after another on the main thread.
    metalEngine_->setLUT(filter, bakedIn);
}

void ImageProcessingModel::clearLUT()
{
    metalEngine_->clearLUT();
    std::lock_guard lock(mutex_);
    // The baked-in flag keeps its old value, which has no effect: setLUTIntensity uses it only
    // with a filter, and applyLUT sets both together.
    activeLUTFilter_.reset();
}

void ImageProcessingModel::setLUTIntensity(float intensity)
{
    // The engine's filters are never edited in use: the same table in a new filter.
    std::shared_ptr<patinor::MetalLUTFilter> current;
    bool bakedIn;
    {
        std::lock_guard lock(mutex_);
        current = activeLUTFilter_;
        bakedIn = lutBakedIn_;
    }
    // The lock must be released by now, since applyLUT takes the same non-recursive mutex. Without
    // an active LUT the new intensity is discarded; the next applyLUT brings its own.
    if (current)
        applyLUT(current->lutSpecification(), intensity, bakedIn);
}

}  // namespace app
