#pragma once
// Building blocks that generate pictures or draw film furniture: noise, ramp,
// rectangle, the rectangular frame cell, image, overlay noise, and the sprocket and
// rounded-overlay effects. Their attribute tables are in GeneratorNodes.cpp.

#include <Patinor/EffectGraph/BlurNode.h>
#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/EffectGraph/EffectNodePattern.h>

#include <filesystem>

namespace patinor {

// A procedural noise field (zero-input). "noise_start" is drawn from 0 to 2000 at
// creation from the node's random source; "noise_harmonics" names no attribute.
class NoiseGeneratorNode final : public ParametricEffectNode, public ZeroInputRenderable {
public:
    static constexpr const char *startKey = "noise_start";
    static constexpr const char *scaleKey = "noise_scale";
    static constexpr const char *amplitudeKey = "noise_amplitude";
    static constexpr const char *offsetKey = "noise_offset";
    static constexpr const char *exponentKey = "noise_exponent";
    static constexpr const char *harmonicsKey = "noise_harmonics";
    static constexpr const char *animateDimensionsKey = "noise_animateDimension";
    static constexpr const char *monochromeKey = "noise_monochrome";
    static const EffectNodeLayout &nodeLayout();

    explicit NoiseGeneratorNode(const std::shared_ptr<RandomSource> &random = RandomSource::system());
    NoiseGeneratorNode(float start, Float2 scale, float amplitude, float offset, float exponent, Int3 animateDims,
                       bool isMonochrome);
    // harmonics is accepted and ignored.
    NoiseGeneratorNode(float start, Float2 scale, float amplitude, float offset, float exponent, std::int64_t harmonics,
                       Int3 animateDims, bool monochrome);

    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
};

struct RampColor {
    float position = 0;
    RGBAColor color;
};
enum class RampStyle : std::int64_t { horizontal = 0, veritcal = 1, radial = 2 };

// A gradient through coloured stops (zero-input); the stops reach the kernel in two
// buffers made at each render (positions at 3, premultiplied colours at 4).
class RampGeneratorNode final : public ParametricEffectNode, public ZeroInputRenderable {
public:
    static constexpr const char *styleKey = "ramp_style";
    static constexpr const char *numColorsKey = "ramp_numColors";
    static constexpr const char *colorPositionsKey = "ramp_colorPositions";
    static constexpr const char *colorsKey = "ramp_colors";
    static constexpr const char *offsetKey = "ramp_offset";
    static const EffectNodeLayout &nodeLayout();

    RampGeneratorNode();
    RampGeneratorNode(std::vector<RampColor> rampColors, RampStyle rampStyle, Float2 offset);
    // A random ramp: the number of stops, then per stop its position and its hue,
    // saturation, value and alpha, each drawn from its range (bounds in either order).
    RampGeneratorNode(std::pair<std::int64_t, std::int64_t> numColorsRange, std::pair<float, float> hueRange,
                      std::pair<float, float> saturationRange, std::pair<float, float> valueRange,
                      std::pair<float, float> alphaRange,
                      const std::shared_ptr<RandomSource> &random = RandomSource::system());

    const std::vector<RampColor> &rampColors() const { return rampColors_; }
    std::optional<std::string> getAttributeName(const std::string &key) const override;
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

private:
    std::vector<RampColor> rampColors_;
};

// A filled rectangle of one colour (zero-input).
class RectangleShapeNode final : public ParametricEffectNode, public ZeroInputRenderable {
public:
    static constexpr const char *centerKey = "rectangle_center";
    static constexpr const char *sizeKey = "rectangle_size";
    static constexpr const char *colorKey = "rectangle_color";
    static const EffectNodeLayout &nodeLayout();
    RectangleShapeNode() : ParametricEffectNode(nodeLayout(), AttributeMap{}) {}
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
};

// One cell of a frame layout: one source, two destinations (the cell's mask and the
// picture fitted into it). Its size and centre start from the defaults it is made with.
class FrameCellNode : public ParametricEffectNode {
public:
    static constexpr const char *sizeKey = "frame_size";
    static constexpr const char *centerKey = "frame_center";
    static constexpr const char *cameraOffsetKey = "frame_cameraOffset";
    static constexpr const char *frameOffsetKey = "frame_frameOffset";
    static constexpr const char *cameraScaleKey = "frame_cameraScale";
    static constexpr const char *mirrorXKey = "frame_mirrorX";
    static constexpr const char *mirrorYKey = "frame_mirrorY";
    static constexpr const char *orientationLockKey = "frame_orientationLock";

    Float2 defaultSize() const { return defaultSize_; }
    Float2 defaultCenter() const { return defaultCenter_; }

    // Source 0 at texture 0, destination 0 at 1 and 2, destination 1 at 3 and 4; the
    // argument buffer at 0 and 2.
    void render(const std::vector<TexturePtr> &srcs, const std::vector<TexturePtr> &dsts, const NodeRenderConfig &config)
    {
        (void)renderFrame(srcs, dsts, config);
    }
    RenderResult renderFrame(const std::vector<TexturePtr> &srcs, const std::vector<TexturePtr> &dsts,
                             const NodeRenderConfig &config);
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

protected:
    FrameCellNode(const EffectNodeLayout &layout, Float2 defaultSize, Float2 defaultCenter);

private:
    Float2 defaultSize_, defaultCenter_;
};

// A rounded-rectangle cell ("rectangularFrameKernel").
class RectangularFrameNode final : public FrameCellNode {
public:
    static constexpr const char *cornerRadiusKey = "frame_cornerRadius";
    static const EffectNodeLayout &nodeLayout();
    RectangularFrameNode(Float2 defaultSize, Float2 defaultCenter);
};

// An image file loaded once and drawn over the destination (zero-input). A file that
// does not load leaves the node without an image: it draws nothing.
class ImageNode final : public ComputeNode, public ZeroInputRenderable {
public:
    explicit ImageNode(const std::filesystem::path &imgURL);
    const TexturePtr &imgTexture() const { return imgTexture_; }
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override;

private:
    TexturePtr imgTexture_;
};

// Roughens the picture's border (single-input).
class OverlayNoiseNode final : public SinglePassEffectNode {
public:
    static constexpr const char *noiseIntensityKey = "roundedOverlay_noiseIntensity";
    static constexpr const char *noiseSizeKey = "roundedOverlay_noiseSizeKey";
    static constexpr const char *noisePulseKey = "roundedOverlay_noisePulse";
    static const EffectNodeLayout &nodeLayout();
    OverlayNoiseNode() : SinglePassEffectNode(nodeLayout(), AttributeMap{}) {}
};

// A sprocket hole over the picture, trembling by a random offset drawn at every
// encoding; optionally softened by a blur.
class SprocketNode final : public ParametricEffectNode, public SingleInputRenderable, public ZeroInputRenderable {
public:
    static const EffectNodeLayout &nodeLayout();
    SprocketNode();
    // Exactly the given attributes, no defaults.
    explicit SprocketNode(AttributeMap attributes);

    void encodeArgBuffer() override;
    // Draws a new offset in [0, jitter × 0.05] on each axis (the range ordered when the
    // jitter is negative) into argument member 5; nothing without a float jitter.
    void encodeJitter();

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    const TexturePtr &sprocketTexture() const { return sprocketTexture_; }

private:
    std::shared_ptr<BlurNode> blurNode_ = std::make_shared<BlurNode>(0.5f);
    std::shared_ptr<OverNode> overNode_ = std::make_shared<OverNode>();
    TexturePtr sprocketTexture_;
};

// A rounded window over the picture, then its border roughened by overlay noise.
class RoundedOverlayEffectNode final : public SinglePassEffectNode {
public:
    static constexpr const char *cornerRadiusKey = "roundedOverlay_cornerRadius";
    static constexpr const char *overlaySizeKey = "roundedOverlay_overlaySize";
    static constexpr const char *frameBorderSizeKey = "roundedOverlay_frameBorderSize";
    static constexpr const char *frameJitterKey = "roundedOverlay_frameJitter";
    static constexpr const char *overlayJitterKey = "roundedOverlay_overlayJitter";
    enum class Keys { cornerRadiusKey, overlaySizeKey, frameBorderSizeKey, frameJitterKey, overlayJitterKey };
    static const EffectNodeLayout &nodeLayout();

    RoundedOverlayEffectNode();
    // The given attributes over the defaults; entries the overlay noise knows go to it too.
    explicit RoundedOverlayEffectNode(const AttributeMap &attributes);

    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    OverlayNoiseNode &overlayNoiseNode() { return *overlayNoiseNode_; }

private:
    std::shared_ptr<OverlayNoiseNode> overlayNoiseNode_ = std::make_shared<OverlayNoiseNode>();
};

}  // namespace patinor
