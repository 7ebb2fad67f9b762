#pragma once
// The film effects: colour shift, directional blur, fisheye, glow and film roll (one
// pass each), bloom and chroma damage (a few passes around their kernels), and the
// noise effects grain, grain 2 and dust with their noise caches. Tables in
// FilmEffectNodes.cpp.

#include <Patinor/EffectGraph/BlurNode.h>
#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/EffectGraph/EffectNodePattern.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>

namespace patinor {

PATINOR_EFFECT_NODE(ColorShiftEffectNode, SinglePassEffectNode, redOffsetKey, greenOffsetKey, blueOffsetKey,
                    offsetRadiusKey)
PATINOR_EFFECT_NODE(DirectionalBlurEffectNode, SinglePassEffectNode, intensityKey, directionKey, redOffsetKey,
                    greenOffsetKey, blueOffsetKey)
PATINOR_EFFECT_NODE(FisheyeEffectNode, SinglePassEffectNode, intensityKey)
PATINOR_EFFECT_NODE(GlowEffectNode, SinglePassEffectNode, intensityKey, redOffsetKey, greenOffsetKey, blueOffsetKey,
                    offsetScaleKey)

// The film roll: a fresh node has its three defaults; a stored dictionary is merged
// over them (an attribute it lacks keeps its default).
class FilmRollEffectNode final : public SinglePassEffectNode {
public:
    static constexpr const char *filmSizeKey = "filmRoll_filmSize";
    static constexpr const char *borderSizeKey = "filmRoll_borderSize";
    static constexpr const char *jitterKey = "filmRoll_jitter";
    enum class Keys { filmSizeKey, borderSizeKey, jitterKey };
    static const EffectNodeLayout &nodeLayout();
    FilmRollEffectNode() : SinglePassEffectNode(nodeLayout(), AttributeMap{}) {}
    explicit FilmRollEffectNode(const AttributeMap &stored) : SinglePassEffectNode(nodeLayout(), stored) {}
};

// Threshold (its own 0.5) → blur in place ("bloom blur") → the bloom kernel with the
// source, the destination and the blurred highlights.
class BloomEffectNode final : public ParametricEffectNode, public SingleInputRenderable {
public:
    enum class Keys { intensityKey, glowIntensityKey, thresholdKey, glowColorKey };
    static const EffectNodeLayout &nodeLayout();
    explicit BloomEffectNode(const AttributeMap &attributes = {});

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    const TexturePtr &blurTexture() const { return blurTexture_; }
    ThresholdNode &thresholdNode() { return *thresholdNode_; }

private:
    std::shared_ptr<ThresholdNode> thresholdNode_ = std::make_shared<ThresholdNode>();
    std::shared_ptr<BlurNode> blurNode_ = std::make_shared<BlurNode>(1.0f);
    TexturePtr blurTexture_;
};

// Splits the picture into chroma and luma, damages the chroma (written into the
// source texture, which serves as scratch) and recombines them into the destination.
class ChromaDamageEffectNode final : public ParametricEffectNode, public SingleInputRenderable {
public:
    enum class Keys { intensityKey };
    static const EffectNodeLayout &nodeLayout();
    explicit ChromaDamageEffectNode(const AttributeMap &attributes = {});

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    const TexturePtr &chromaTexture() const { return chromaTexture_; }
    const TexturePtr &lumaTexture() const { return lumaTexture_; }

private:
    std::shared_ptr<ComputeNode> rgbToChromaLumaNode_ =
        std::make_shared<ComputeNode>(ComputeKernelDescriptor{"rgbToChromaLumaKernel", std::nullopt});
    std::shared_ptr<ComputeNode> chromaLumaToRGBNode_ =
        std::make_shared<ComputeNode>(ComputeKernelDescriptor{"chromaLumaToRGBKernel", std::nullopt});
    TexturePtr chromaTexture_, lumaTexture_;
};

// What the noise effects share: their cache of generated noise textures. The cache
// may be cleared from another thread while a render runs: every read is checked.
class NoiseCachable {
public:
    virtual ~NoiseCachable() = default;
    bool cachingEnabled = true;
    std::shared_ptr<SafeArray<TexturePtr>> noiseCache = SafeArray<TexturePtr>::make();
    virtual std::size_t cacheSize() const = 0;
};

// Film grain: the first 15 frames generate grain textures (one grain kernel pass each)
// into the cache; later frames replay a random cache entry (a new pick every
// frameInc frames), blurred by the size and mixed into the picture.
class GrainEffectNode final : public ParametricEffectNode,
                              public SingleInputRenderable,
                              public ZeroInputRenderable,
                              public NoiseCachable {
public:
    enum class Keys { scaleKey, intensityKey, speedKey, sizeKey };
    static const EffectNodeLayout &nodeLayout();
    explicit GrainEffectNode(const AttributeMap &attributes = {});

    std::size_t cacheSize() const override { return 15; }
    void updateAttribute(const std::string &key, AttributeValue value) override;
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    // One grain pass into the destination.
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

    std::size_t frameCount() const { return frameCount_; }
    std::size_t grainTextureIdx() const { return grainTextureIdx_; }
    BlurNode &blurNode() { return *blurNode_; }

private:
    std::shared_ptr<BlurNode> blurNode_;
    std::shared_ptr<NoiseMixNode> noiseMixNode_ = std::make_shared<NoiseMixNode>();
    TexturePtr grainBlurTexture_;
    std::size_t grainTextureIdx_ = 0;
    std::size_t frameCount_ = 0;
    std::size_t frameInc_ = 2;
};

// Grain 2: the first 10 frames generate textures into the cache; later frames replay
// them in order, mixed into the picture by its luma.
class Grain2EffectNode final : public ParametricEffectNode,
                               public SingleInputRenderable,
                               public ZeroInputRenderable,
                               public NoiseCachable {
public:
    enum class Keys { intensityKey, colorKey, sizeKey, roughnessKey };
    static const EffectNodeLayout &nodeLayout();
    explicit Grain2EffectNode(const AttributeMap &attributes = {}) : ParametricEffectNode(nodeLayout(), attributes) {}

    std::size_t cacheSize() const override { return 10; }
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    std::size_t grainTextureIdx() const { return grainTextureIdx_; }

private:
    std::shared_ptr<LumaMixNode> lumaMixNode_ = std::make_shared<LumaMixNode>();
    std::size_t grainTextureIdx_ = 0;
};

// Dust: specks from thresholded noise, displaced by a random amount, levelled to the
// dust intensity and added to (or subtracted from) the picture; new specks every
// frameInc frames. Its attributes steer the sub-nodes and are not encoded.
class DustEffectNode final : public ParametricEffectNode,
                             public SingleInputRenderable,
                             public ZeroInputRenderable,
                             public NoiseCachable {
public:
    enum class Keys { intensityKey, shapeKey, speedKey, colorKey, densityKey };
    static const EffectNodeLayout &nodeLayout();
    explicit DustEffectNode(const AttributeMap &attributes = {},
                            const std::shared_ptr<RandomSource> &random = RandomSource::system());

    std::size_t cacheSize() const override { return 5; }
    // The five dust keys steer the sub-nodes (a value outside 0 to 1 taken at the
    // nearest end, one that is not a finite float ignored), then are stored; others are
    // ignored.
    void updateAttribute(const std::string &key, AttributeValue value) override;
    // The dust layer alone.
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override { (void)renderChecked(nullptr, dst, config); }
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

    std::size_t frameInc() const { return frameInc_; }
    bool addsSpecks() const { return addsSpecks_; }
    ThresholdNode &thresholdNode() { return *threshNode_; }
    NoiseGeneratorNode &noiseNode() { return *noiseNode_; }

private:
    RenderResult renderLayer(const TexturePtr &dst, const NodeRenderConfig &config);

    std::shared_ptr<NoiseGeneratorNode> noiseNode_;
    std::shared_ptr<DisplaceNode> dispNode_ = std::make_shared<DisplaceNode>(0.1f, 0.1f);
    std::shared_ptr<ThresholdNode> threshNode_ = std::make_shared<ThresholdNode>();
    std::shared_ptr<LevelNode> levelNode_ = std::make_shared<LevelNode>();
    std::shared_ptr<MultiInputRenderable> compositeNode_;
    bool addsSpecks_ = true;
    TexturePtr dustTexture_;
    std::vector<TexturePtr> ring_;  // the noise textures the cache holds, reused in turn
    std::size_t nextRing_ = 0;
    std::size_t frameCount_ = 0;
    std::size_t frameInc_ = 1;
};

}  // namespace patinor
