#pragma once
// Effect nodes of the chain that light, damage and shape the picture: the light
// leaks, scratches, scan lines, sharpen, vignette, lens distortion and the four VHS
// nodes. Each follows the parametric pattern (EffectNodePattern.h); their tables are
// in LookEffectNodes.cpp.

#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/EffectGraph/EffectNodePattern.h>

namespace patinor {

PATINOR_EFFECT_NODE(LightLeak2EffectNode, TwoTextureEffectNode, intensityKey, flickerKey, sizeKey, rotationKey, redKey,
                    greenKey, blueKey, colorSpeedKey, colorSpreadKey)
PATINOR_EFFECT_NODE(ScratchesEffectNode, TwoTextureEffectNode, numScratchesKey, spreadKey, speedKey, sizeKey, posKey,
                    rotKey, flickerKey, noiseKey, colorKey)
PATINOR_EFFECT_NODE(ScanlinesEffectNode, TwoTextureEffectNode, intensityKey, frequencyKey, speedKey)
PATINOR_EFFECT_NODE(VignetteEffectNode, SinglePassEffectNode, intensityKey, radiusKey, softnessKey)
PATINOR_EFFECT_NODE(LensDistortionEffectNode, SinglePassEffectNode, intensityKey)
PATINOR_EFFECT_NODE(VHSColorNoiseEffectNode, SinglePassEffectNode, intensityKey, speedKey, tapeSizeKey, redOffsetKey,
                    greenOffsetKey, blueOffsetKey)
PATINOR_EFFECT_NODE(VHSDistortionEffectNode, SinglePassEffectNode, intensityKey, sizeKey, chaosKey, speedKey,
                    colorNoiseKey)
PATINOR_EFFECT_NODE(VHSTapeWrinklesEffectNode, SinglePassEffectNode, intensityKey, speedKey, tapeSizeKey)

// Two passes: the leak alone into a kept texture, then the screen blend of it over
// the source. As a generator, the leak alone into the destination.
class LightLeakEffectNode final : public ParametricEffectNode, public SingleInputRenderable, public ZeroInputRenderable {
public:
    enum class Keys { intensityKey, flickerKey, sizeKey, rotationKey, hueKey, colorSpreadKey, colorSpeedKey };
    static const EffectNodeLayout &nodeLayout();
    explicit LightLeakEffectNode(const AttributeMap &attributes = {});

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    const TexturePtr &lightLeakTexture() const { return lightLeakTexture_; }

private:
    std::shared_ptr<ScreenNode> screenNode_ = std::make_shared<ScreenNode>();
    TexturePtr lightLeakTexture_;
};

// Two passes: the kernel writes single-channel noise into a kept R8 texture, then the
// add node adds it to the source: [noise, source] → destination.
class VHSTapeNoiseEffectNode final : public ParametricEffectNode, public SingleInputRenderable {
public:
    enum class Keys { intensityKey, sizeKey, densityKey, noiseWidthKey, chaosKey, speedKey };
    static const EffectNodeLayout &nodeLayout();
    explicit VHSTapeNoiseEffectNode(const AttributeMap &attributes = {});

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    const TexturePtr &tapeNoiseTexture() const { return tapeNoiseTexture_; }

private:
    std::shared_ptr<AddRNode> addNode_ = std::make_shared<AddRNode>();
    TexturePtr tapeNoiseTexture_;
};

// A 3 × 3 convolution with edges clamped, weights from the intensity x (k = 5 x):
// 0, −k, 0 / −k, 4k + 1, −k / 0, −k, 0. It dispatches no kernel of its own and encodes
// nothing; an intensity that is missing or not a float renders nothing
// (invalidAttribute).
class SharpenEffectNode final : public ParametricEffectNode, public SingleInputRenderable {
public:
    enum class Keys { intensityKey };
    static const EffectNodeLayout &nodeLayout();
    explicit SharpenEffectNode(const AttributeMap &attributes = {}) : ParametricEffectNode(nodeLayout(), attributes) {}

    std::vector<std::string> orderedEncodingKeys() const override { return {}; }
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    // The nine weights for an intensity, row by row.
    static std::array<float, 9> weights(float intensity);
};

}  // namespace patinor
