#pragma once
// The instant-film and camera looks: the picture brightened through a procedural
// overlay (blue chemical streaks times roller marks, or for "Time Zero" a roller-wave
// composite) screened over it with a strength that follows the chain's intensity,
// laid into the window of a frame system whose paper is tinted (a gradient design, a
// flat colour or none), then kept inside the print's outline with black around.
//
// A look draws a new variant (overlay, design or colour) at its first render and after
// every generate(); between them every frame reuses it. The overlay keeps the size of
// the first source and is Lanczos-resampled when a later source is smaller (a larger
// one gets a new overlay of its size, the tint kept); the border,
// the intensity texture and the paper tint follow the source's size.
//
// Randomness: every draw comes from the look's RandomSource (setRandomSource reaches
// the frame system and the generators made afterwards), so a seeded look renders the
// same bytes twice.
//
// Thread rules: one render at a time (the chain's render thread); generate() from the
// same thread between renders.

#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/NodeTraits.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace patinor {

// The blue chemical streak: a random blue ramp displaced by noise and blurred.
class BlueStreak {
public:
    explicit BlueStreak(const std::shared_ptr<RandomSource> &random = RandomSource::system());
    // Draws into dst; src gives only the size.
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config);

private:
    std::shared_ptr<RampGeneratorNode> rampNode_;
    std::shared_ptr<NoiseGeneratorNode> noiseNode_;
    std::shared_ptr<DisplaceNode> displaceNode_ = std::make_shared<DisplaceNode>(0.1f, 0.1f);
    std::shared_ptr<BlurNode> blurNode_ = std::make_shared<BlurNode>(0.25f);
};

// The marks of the developing rollers: grey vertical bands, levelled, displaced,
// multiplied by noise and blurred.
class RollerMask {
public:
    explicit RollerMask(const std::shared_ptr<RandomSource> &random = RandomSource::system());
    void render(const TexturePtr &dst, const NodeRenderConfig &config);

private:
    std::shared_ptr<RampGeneratorNode> ramp_;
    std::shared_ptr<LevelNode> level_ = std::make_shared<LevelNode>(0.78f, 4.0f, 1.0f);
    std::shared_ptr<NoiseGeneratorNode> noise_;
    std::shared_ptr<DisplaceNode> displace_ = std::make_shared<DisplaceNode>(0.051f, 0.051f);
    std::shared_ptr<BlurNode> blur_ = std::make_shared<BlurNode>(5.0f);
    std::shared_ptr<MultiplyNode> multiply_ = std::make_shared<MultiplyNode>();
};

// A warm roller wave: a vertical ramp times a slow noise mask.
class RollerWave1 {
public:
    explicit RollerWave1(const std::shared_ptr<RandomSource> &random = RandomSource::system());
    void render(const TexturePtr &dst, const NodeRenderConfig &config);

private:
    std::shared_ptr<RampGeneratorNode> ramp_;
    std::shared_ptr<NoiseGeneratorNode> noiseMask_;
    std::shared_ptr<MultiplyNode> multiply_ = std::make_shared<MultiplyNode>();
};

// A displaced roller wave.
class RollerWave2 {
public:
    explicit RollerWave2(const std::shared_ptr<RandomSource> &random = RandomSource::system());
    void render(const TexturePtr &dst, const NodeRenderConfig &config);

private:
    std::shared_ptr<RampGeneratorNode> ramp_;
    std::shared_ptr<NoiseGeneratorNode> noise_;
    std::shared_ptr<DisplaceNode> displace_ = std::make_shared<DisplaceNode>(0.05f, 0.05f);
};

// What sets one look apart from the others.
struct InstantFilmLookStyle {
    enum class Tint { none, designs, colors, fixedDesign };
    std::string title;
    std::string frameTextureName;
    Float2 cropAspect;
    Tint tint = Tint::none;
    bool timeZeroOverlay = false;  // the roller-wave composite instead of streak × mask
    bool blurredBase = false;      // the camera picture blurred first
    float gain = 1.5f;
    // The frame geometry a stored look gets.
    std::optional<Float2> frameSize{}, frameCenter{};
    std::optional<std::int64_t> frameShape{};
    Float2 borderSize{0.45f, 0.3f}, borderCenter{0.5f, 0.5f};
    std::string labelPrefix = "packfilm";
    // The tints to draw from: designs as written (remapped at creation, the offset
    // added when given), or flat colours.
    std::vector<InstantFilmFrameDesign> designs{};
    std::optional<Float2> designOffset{};
    std::vector<RGBAColor> colors{};
};

class InstantFilmLook : public ParametricEffectNode,
                        public SingleInputRenderable,
                        public GenerativeNode,
                        public Croppable {
public:
    // Whether the look starts from its stored form (`attributes` given: the frame
    // geometry of its style) or as made by the catalogue (the frame's defaults).
    InstantFilmLook(InstantFilmLookStyle style, const std::optional<AttributeMap> &attributes);

    std::vector<std::string> orderedAttributeKeys() const override { return {}; }
    std::optional<std::string> getAttributeName(const std::string &) const override { return std::nullopt; }
    std::vector<std::string> orderedEncodingKeys() const override { return {}; }
    std::string title() const override { return style_.title; }
    Float2 cropAspect() const override { return style_.cropAspect; }
    void generate() override { shouldGenerate_ = true; }
    void setRandomSource(std::shared_ptr<RandomSource> source) override;

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

    bool shouldGenerate() const { return shouldGenerate_; }
    FrameSystemNode &frameSystemNode() { return *frameSystemNode_; }
    RectangleShapeNode &blackBorderNode() { return *blackBorderNode_; }
    LevelNode &levelNode() { return *level_; }
    const std::vector<InstantFilmFrameDesign> &frameDesigns() const { return frameDesigns_; }
    const std::vector<InstantFilmFrameDesign> &writtenDesigns() const { return writtenDesigns_; }
    const InstantFilmFrameDesign &currentFrameDesign() const { return currentFrameDesign_; }
    const std::vector<RGBAColor> &frameColors() const { return frameColors_; }
    const RGBAColor &currentColor() const { return currentColor_; }
    const TexturePtr &effectTexture() const { return effectTexture_; }

private:
    void tint(platform::gpu::Size size, const NodeRenderConfig &config);
    // The design and the colour the paper starts with, drawn from the look's source.
    void drawStartingTint();
    // A new overlay into effectTexture and a new design or colour.
    RenderResult generateOverlay(const TexturePtr &src, const TexturePtr &base, const NodeRenderConfig &config);

    InstantFilmLookStyle style_;
    bool shouldGenerate_ = true;
    std::shared_ptr<MultiplyNode> multiply_ = std::make_shared<MultiplyNode>();
    std::shared_ptr<ScreenNode> screen_ = std::make_shared<ScreenNode>();
    std::shared_ptr<BlurNode> blur_ = std::make_shared<BlurNode>(0.25f);
    std::shared_ptr<LevelNode> level_ = std::make_shared<LevelNode>();
    std::shared_ptr<FrameSystemNode> frameSystemNode_;
    std::shared_ptr<RectangleShapeNode> blackBorderNode_ = std::make_shared<RectangleShapeNode>();
    TexturePtr effectTexture_, borderTexture_, intensityTexture_, scaleTexture_, baseTexture_;
    std::vector<InstantFilmFrameDesign> writtenDesigns_, frameDesigns_;
    InstantFilmFrameDesign currentFrameDesign_;
    std::vector<RGBAColor> frameColors_;
    RGBAColor currentColor_;
};

#define PATINOR_INSTANT_FILM_LOOK(Name)                                                            \
    class Name final : public InstantFilmLook {                                                    \
    public:                                                                                        \
        static InstantFilmLookStyle style();                                                       \
        Name() : InstantFilmLook(style(), std::nullopt) {}                                         \
        explicit Name(const AttributeMap &attributes) : InstantFilmLook(style(), attributes) {}    \
    };
PATINOR_INSTANT_FILM_LOOK(OvertoneEffectNode)
PATINOR_INSTANT_FILM_LOOK(LomofilmEffectNode)
PATINOR_INSTANT_FILM_LOOK(OculusEffectNode)
PATINOR_INSTANT_FILM_LOOK(PanzeroEffectNode)
PATINOR_INSTANT_FILM_LOOK(PackfilmEffectNode)
PATINOR_INSTANT_FILM_LOOK(TimeZeroEffectNode)
PATINOR_INSTANT_FILM_LOOK(ChromaXEffectNode)
#undef PATINOR_INSTANT_FILM_LOOK

}  // namespace patinor
