#pragma once
// The look renderer and its last stage.
//
// VintageCIFilter: the picture through the look's cube (with its intensity), drawn
// into a frame texture, the effect chain run there (VintageRenderFilter), read back,
// then the overlays composited (OverlaySystemFilter). The render waits for the GPU
// (the picture is read back at once).
//
// CustomFilter: a look as one renderer: colour sliders, HSL map, lift-gamma-gain
// (tone wheels), channel curves, then the VintageCIFilter, in that order; for stills
// (outputImage, every stage), for a clip of the editing kit (videoComposition: the
// stages get each frame with its time, then the kit's transform, given with the
// vertical axis up, places the looked picture in the frame) and as the kit's Filter. Effects are edited by
// id: add, remove and toggle the entry whose id is given.
//
// Thread rules: one render at a time per renderer (a composition renders its frames
// one by one on the export's thread); edits between renders on the caller's thread.

#include <Patinor/CustomLooks/ColorFilters.h>
#include <Patinor/CustomLooks/CustomLook.h>
#include <Patinor/CustomLooks/OverlaySystem.h>
#include <Patinor/CustomLooks/OverlaySystemFilter.h>
#include <Patinor/CustomLooks/RenderBridge.h>
#include <Patinor/CustomLooks/ToneFilters.h>
#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <VantorAppKit/Filter.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace patinor {

// The device orientations (<Patinor/Statistics.h> names them).
enum class DeviceOrientation : std::uint32_t;

class VintageCIFilter final : public platform::image::Filter, public CurrentTimeDependable {
public:
    VintageCIFilter(std::shared_ptr<OverlaySystem> overlaySystem, std::optional<lutrix::Cube> cube, double lutIntensity,
                    std::shared_ptr<EffectChain> effectChain);
    // Over a render filter the caller made (it may be shared), with `cube` as a plain
    // colour-cube stage: no intensity of its own (lutIntensity reads 1 and ignores
    // writes) and no stored cube.
    VintageCIFilter(std::shared_ptr<OverlaySystem> overlaySystem, const lutrix::Cube &cube,
                    std::shared_ptr<VintageRenderFilter> vintageRenderFilter);

    const std::shared_ptr<VintageRenderFilter> &vintageRenderFilter() const { return renderFilter_; }
    const std::shared_ptr<OverlaySystemFilter> &overlaySystemFilter() const { return overlayFilter_; }
    void setInputImage(std::optional<platform::image::Image> image);
    std::optional<platform::image::Image> outputImage() const override;
    // A photo taken in `orientation` for `renderDest` through the cube, the chain and the
    // overlays (the colour tools are not applied): the landscape orientations map it as a
    // landscape photo, every other one as a portrait photo. None without a picture.
    std::optional<platform::image::Image> outputImage(const std::optional<platform::image::Image> &image,
                                                      DeviceOrientation orientation, RenderDestination renderDest);
    // Where the picture lies in the last output's plane: its overlays may have grown the
    // output past it. None before the first output and after a render that gave none.
    std::optional<platform::image::Rect> pictureRect() const { return pictureRect_; }

    UVMapType uvMapType() const { return uvMapType_; }
    void setUVMapType(UVMapType type) { uvMapType_ = type; }
    RenderDestination renderDest() const { return renderDest_; }
    void setRenderDest(RenderDestination dest) { renderDest_ = dest; }
    bool enableOverlays() const { return enableOverlays_; }
    void setEnableOverlays(bool enable) { enableOverlays_ = enable; }
    bool enableColorAndEffects() const { return enableColorAndEffects_; }
    void setEnableColorAndEffects(bool enable) { enableColorAndEffects_ = enable; }
    double intensity() const { return intensity_; }
    void setIntensity(double intensity);
    const std::optional<lutrix::Cube> &cube() const { return cube_; }
    void setCube(std::optional<lutrix::Cube> cube);
    double lutIntensity() const;
    void setLutIntensity(double intensity);
    // Copied to the render filter on every set.
    bool lockEffectOrientation() const { return lockEffectOrientation_; }
    void setLockEffectOrientation(bool lock);
    VintageRenderFilter::PerformanceMode performanceMode() const { return performanceMode_; }
    void setPerformanceMode(VintageRenderFilter::PerformanceMode mode);
    platform::media::Time currentTime() const override { return currentTime_; }
    void setCurrentTime(platform::media::Time time) override;
    void setRenderSpeed(float speed);

private:
    std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
    std::shared_ptr<VintageRenderFilter> renderFilter_;
    std::shared_ptr<platform::image::Filter> lutStage_;  // with an intensity, or the plain cube stage
    std::shared_ptr<OverlaySystemFilter> overlayFilter_;
    UVMapType uvMapType_ = UVMapType::ImportVideo;
    RenderDestination renderDest_ = RenderDestination::videoOutput;
    bool enableOverlays_ = true, enableColorAndEffects_ = true;
    bool lockEffectOrientation_ = false;
    VintageRenderFilter::PerformanceMode performanceMode_ = VintageRenderFilter::PerformanceMode::performance;
    double intensity_ = 0.5;
    std::optional<lutrix::Cube> cube_;
    platform::media::Time currentTime_ = platform::media::Time::make(0, 1);
    mutable TexturePtr sourceTexture_;
    mutable std::optional<platform::image::Rect> pictureRect_;
};

class CustomFilter final : public appkit::Filter, public std::enable_shared_from_this<CustomFilter> {
public:
    static std::shared_ptr<CustomFilter> make(std::shared_ptr<OverlaySystem> overlaySystem,
                                              const std::optional<CustomLook> &look,
                                              std::optional<float> renderScale = std::nullopt);

    const std::shared_ptr<VintageCIFilter> &vintageFilter() const { return vintageFilter_; }
    const std::shared_ptr<OverlaySystem> &overlaySystem() const { return overlaySystem_; }
    // Stages 1 to 4, and those followed by the VintageCIFilter.
    const std::vector<std::shared_ptr<platform::image::Filter>> &colorFilters() const { return colorFilters_; }
    const std::vector<std::shared_ptr<platform::image::Filter>> &filters() const { return filters_; }
    const std::vector<CustomEffect> &effects() const { return effects_; }
    const LiftGammaGainFilter &liftGammaGain() const { return *liftGammaGain_; }

    // Appends to the list and the chain.
    void add(const CustomEffect &effect);
    // The entry of that id leaves the list, its node the chain.
    void remove(const CustomEffect &effect);
    // Hides (node out of the chain) or shows again at its place in the list.
    void toggleVisibility(const CustomEffect &effect);

    bool enableColorAndEffects() const { return enableColorAndEffects_; }
    void setEnableColorAndEffects(bool enable) { enableColorAndEffects_ = enable; }
    // The overlays' and the frame systems' position offsets: set on the overlay system and
    // on every frame-system node of the look's effects.
    bool enablePositionOffsets() const { return enablePositionOffsets_; }
    void setEnablePositionOffsets(bool enable);
    // The UV mapping of the last stage's frames (kept here and handed to it).
    UVMapType uvMapType() const { return uvMapType_; }
    void setUVMapType(UVMapType type);
    const std::optional<lutrix::Cube> &cube() const { return vintageFilter_->cube(); }
    void setCube(std::optional<lutrix::Cube> cube) { vintageFilter_->setCube(std::move(cube)); }
    std::shared_ptr<SliderPositions> sliderValues() const { return colorSliders_->sliderValues(); }
    void setSliderValues(std::shared_ptr<SliderPositions> positions) { colorSliders_->setSliderValues(std::move(positions)); }
    const CustomLook::CurveData &curveData() const { return curveData_; }
    void setCurveData(const CustomLook::CurveData &curves);
    void setColorMap(const CustomLook::HSLColorMap &map);
    const CustomLook::ToneValues &wheelAdjustments() const { return wheelAdjustments_; }
    void setWheelAdjustments(const CustomLook::ToneValues &tones);

    // Every stage over the picture; none when the picture is none.
    std::optional<platform::image::Image> outputImage(const std::optional<platform::image::Image> &image,
                                                      platform::media::Time time = platform::media::Time::make(0, 1));
    // A photo taken in `orientation` for `renderDest`: the two landscape orientations map
    // the picture as a landscape photo, every other one as a portrait photo; photo output
    // is cropped to the look's print.
    std::optional<platform::image::Image> outputImage(const std::optional<platform::image::Image> &image,
                                                      DeviceOrientation orientation, RenderDestination renderDest);

    // appkit::Filter
    appkit::UUID identifier() const override;
    std::string name() const override { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    void setIdentifier(platform::UUID identifier) { id_ = identifier; }
    double intensity() const override { return intensity_; }
    void setIntensity(double intensity) override { intensity_ = intensity; }
    std::optional<appkit::VideoComposition> videoComposition(const std::shared_ptr<appkit::Asset> &asset,
                                                             std::optional<appkit::AffineTransform> transform,
                                                             const appkit::Image &overlayImage,
                                                             const appkit::EditedVideo &video,
                                                             std::optional<appkit::MediaTime> frameDuration) override;
    appkit::Image outputImage(const appkit::Image &image) override;
    appkit::FilterInfo info() const override;
    std::vector<std::shared_ptr<appkit::WatermarkElement>> watermarks() const override { return watermarks_; }
    void setWatermarks(std::vector<std::shared_ptr<appkit::WatermarkElement>> watermarks) { watermarks_ = std::move(watermarks); }
    void setRenderSpeed(float rate) override { vintageFilter_->setRenderSpeed(rate); }

    bool operator==(const CustomFilter &other) const { return id_ == other.id_ && name_ == other.name_; }

private:
    // The output's picture rectangle: what the overlays drew past the picture left out.
    platform::image::Image pictureOf(const platform::image::Image &output) const;
    CustomFilter() = default;
    std::shared_ptr<ColorSlidersFilter> colorSliders_;
    std::shared_ptr<HSLAdjustFilter> hslAdjust_;
    std::shared_ptr<LiftGammaGainFilter> liftGammaGain_;
    std::shared_ptr<ColorChannelCurveFilter> curves_;
    std::shared_ptr<VintageCIFilter> vintageFilter_;
    std::vector<std::shared_ptr<platform::image::Filter>> colorFilters_, filters_;
    std::vector<CustomEffect> effects_;
    std::shared_ptr<EffectChain> effectChain_;
    std::shared_ptr<OverlaySystem> overlaySystem_;
    std::optional<float> renderScale_;
    bool enableColorAndEffects_ = true;
    bool enablePositionOffsets_ = true;
    UVMapType uvMapType_ = UVMapType::ImportVideo;
    CustomLook::CurveData curveData_;
    CustomLook::ToneValues wheelAdjustments_;
    platform::UUID id_;
    std::string name_ = "Grain";
    double intensity_ = 0.5;
    std::vector<std::shared_ptr<appkit::WatermarkElement>> watermarks_;
};

}  // namespace patinor
