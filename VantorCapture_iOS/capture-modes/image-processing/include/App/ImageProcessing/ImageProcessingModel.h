#pragma once
// The capture screen's owner of the frame engines: the frame engine, the viewfinder
// engine fed by it, the LUT model, and the services built on them: a still of the
// frame leaving the engine, the anamorphic viewfinder, the camera's colour space for
// the LUT library and the histogram for its view.
//
// Threads: made on the main thread; refreshColorProfile and grabCurrentFrame from
// any thread; the LUT delegate calls on the main thread. A grabbed frame is answered on a GPU completion thread; the histogram
// arrives on the viewfinder's render queue.

#include <App/LutModel/LUTModel.h>
#include <App/PresetValues/VantorLensSpecification.h>

#include <Camera/Camera.h>
#include <Patinor/ColorProfile.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/ViewfinderEngine.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Where the viewfinder engine's overlay switches land: focus peaking and its colour,
// clipping warnings and the histogram computation. The model's own forwards them to
// its viewfinder engine; tests may put another in its place.
class ViewfinderOverlays {
public:
    virtual ~ViewfinderOverlays() = default;
    virtual void enableFocusPeaking(bool enabled) = 0;
    virtual void setFocusPeakingColor(Color color) = 0;
    virtual void enableHighlightClipping(bool enabled) = 0;
    virtual void enableShadowClipping(bool enabled) = 0;
    virtual void enableHistogram(bool enabled) = 0;
};

// The histogram view; moves to the main queue itself.
class HistogramView {
public:
    virtual ~HistogramView() = default;
    virtual void update(const std::vector<float> &values) = 0;
};

// A still of the processed frame, as an image of the frame's buffer: in Display P3,
// with the orientation to apply when one was asked for.
struct GrabbedFrame {
    std::shared_ptr<platform::media::PixelBuffer> pixelBuffer;
    std::string colorSpaceName = "Display P3";
    std::optional<std::uint32_t> orientation;  // applied when set
};

class ImageProcessingModel final : public LUTSelectionDelegate,
                                   public std::enable_shared_from_this<ImageProcessingModel> {
public:
    // Creates the engines and the LUT model, limits the viewfinder to 30 fps when
    // the viewfinder settings ask, sets the clean feed's full-size rendering, attaches
    // the viewfinder to the frame engine and says whether the camera offers Log.
    static std::shared_ptr<ImageProcessingModel> make(std::shared_ptr<camera::Camera> camera,
                                                      std::shared_ptr<AppSettingsProvider> settings);

    const std::shared_ptr<patinor::MetalEngine> &metalEngine() const { return metalEngine_; }
    const std::shared_ptr<patinor::ViewfinderEngine> &viewfinderEngine() const { return viewfinderEngine_; }
    const std::shared_ptr<LUTModel> &lutModel() const { return lutModel_; }
    const std::shared_ptr<camera::Camera> &camera() const { return camera_; }
    std::shared_ptr<patinor::MetalLUTFilter> activeLUTFilter() const;

    std::shared_ptr<ViewfinderOverlays> viewfinderOverlays() const;
    void setViewfinderOverlays(std::shared_ptr<ViewfinderOverlays> overlays);

    patinor::ColorProfile colorProfile() const { return colorProfile_.load(); }
    void setColorProfile(patinor::ColorProfile profile) { colorProfile_.store(profile); }

    void setHistogramView(std::shared_ptr<HistogramView> view);
    // The viewfinder's histogram: handed to the histogram view when there is one.
    void didUpdateHistogram(const std::vector<float> &values);

    // The next processed frame (a copy), or none when the engine could not make it.
    void grabCurrentFrame(std::optional<std::uint32_t> orientation,
                          std::function<void(std::optional<GrabbedFrame>)> completion);

    // The camera's current colour space (Rec. 709 without one) to the LUT library. The
    // presenter calls it when a capture mode has started and when the camera's colour
    // space or the colour profile changes.
    void refreshColorProfile();
    static const patinor::PixelBufferColorSpace &pixelBufferColorSpace(std::optional<platform::capture::ColorSpace> space);

    void updateAnamorphicViewfinder(bool enabled, bool isPhoto, const std::optional<VantorLensSpecification> &lens);

    // LUTSelectionDelegate: a new filter for each change, handed to the frame engine.
    void applyLUT(const patinor::LUTSpecification &table, float intensity, bool bakedIn) override;
    void clearLUT() override;
    void setLUTIntensity(float intensity) override;

private:
    ImageProcessingModel() = default;

    std::shared_ptr<patinor::MetalEngine> metalEngine_;
    std::shared_ptr<patinor::ViewfinderEngine> viewfinderEngine_;
    std::shared_ptr<LUTModel> lutModel_;
    std::shared_ptr<camera::Camera> camera_;
    std::atomic<patinor::ColorProfile> colorProfile_{patinor::ColorProfile::none};
    mutable std::mutex mutex_;
    std::shared_ptr<patinor::MetalLUTFilter> activeLUTFilter_;  // guarded by mutex_
    bool lutBakedIn_ = true;                                     // guarded by mutex_
    std::shared_ptr<HistogramView> histogramView_;               // guarded by mutex_
    std::shared_ptr<ViewfinderOverlays> overlays_;  // guarded by mutex_; the engine's forwarder from make()
};

}  // namespace app
