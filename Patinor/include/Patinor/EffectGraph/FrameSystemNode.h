#pragma once
// The frame system ("Frame"): the picture laid into one or more shaped windows on a
// grid, as on an instant-film print or a multi-lens film, each window surrounded by a
// coloured border (roughened, softened, tinted by a paper image), with optional
// sprockets. Cells with the same label of the layout grid make one frame; a frame is
// a rectangle ("frame_shape" 0) or a circle (1); any other shape makes no frame.
//
// Layout grids are rectangular, non-empty and at most 16 × 16 cells (kMaxGridSide);
// any other grid is refused with a FrameGridError and the frames stay as they were.
//
// Render (source → destination, one size): the frames draw the picture into their
// windows ("frame overlay", transparent around) and their masks ("frame camera");
// the window layer's edge is roughened by displaced noise and blurred; the border is
// the border colour times the paper texture; sprockets are drawn over the border;
// the window layer is laid over the border into the destination. The source texture
// is scratch afterwards.
//
// Randomness (noise start, shake) comes from the node's RandomSource.
//
// Thread rules: one render at a time; attributes from any thread.

#include <Patinor/EffectGraph/BlurNode.h>
#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/NodeTraits.h>
#include <Patinor/EffectGraph/SnapPoints.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace patinor {

// A cell shape of the frame system: one source, two destinations (the window's mask,
// the picture in the window); pixels outside the window are left as they were.
class ShapedFrameNode {
public:
    virtual ~ShapedFrameNode() = default;
    virtual ComputeNode &node() = 0;
    virtual Float2 defaultSize() const = 0;
    virtual Float2 defaultCenter() const = 0;
    // The key of the rectangle's corner radius or the circle's softness.
    virtual const char *roundingKey() const = 0;
    virtual RenderResult renderFrame(const std::vector<TexturePtr> &srcs, const std::vector<TexturePtr> &dsts,
                                     const NodeRenderConfig &config) = 0;
};

// A circular window ("circularFrameKernel"), its edge feathered by the softness.
class CircularFrameNode final : public FrameCellNode {
public:
    static constexpr const char *softnessKey = "frame_softness";
    static const EffectNodeLayout &nodeLayout();
    CircularFrameNode(Float2 defaultSize, Float2 defaultCenter);
};

enum class FrameGridError {
    empty,           // no rows, or an empty first row
    notRectangular,  // a row of another length than the first
    tooLarge,        // more than kMaxGridSide rows or columns
    notAGrid,        // the value is not a grid
};
const char *text(FrameGridError error);

// An instant-film frame tint: a gradient of coloured stops.
struct InstantFilmFrameDesign {
    std::vector<RampColor> gradientColors;
    RampStyle gradientStyle = RampStyle::horizontal;
    std::optional<Float2> offset;
    // Equal when the stop colours (in order) and the style are; positions and offsets
    // are not compared.
    bool operator==(const InstantFilmFrameDesign &other) const;
};

class FrameSystemNode final : public ParametricEffectNode,
                              public SingleInputRenderable,
                              public ZeroInputRenderable,
                              public SnapPointProvider,
                              public PositionOffsetProvider,
                              public OrientationLockable {
public:
    enum class Keys {
        layoutGridKey,
        spacingKey,
        blurSizeKey,
        cornerRadiusKey,
        sizeKey,
        centerKey,
        cameraOffsetKey,
        positionOffsetKey,
        mirrorXKey,
        mirrorYKey,
        roughnessKey,
        sprocketNodesKey,
        backgroundColorKey,
        shapeKey,
    };
    static constexpr const char *layoutGridKey = "frame_layoutGrid";
    static constexpr const char *spacingKey = "frame_spacing";
    static constexpr const char *blurSizeKey = "frame_blur";
    static constexpr const char *cornerRadiusKey = "frame_cornerRadius";
    static constexpr const char *sizeKey = "frame_size";
    static constexpr const char *centerKey = "frame_center";
    static constexpr const char *cameraOffsetKey = "frame_cameraOffset";
    static constexpr const char *positionOffsetKey = "frame_jitter";
    static constexpr const char *mirrorXKey = "frame_mirrorX";
    static constexpr const char *mirrorYKey = "frame_mirrorY";
    static constexpr const char *roughnessKey = "frame_roughness";
    static constexpr const char *sprocketNodesKey = "frame_sprocketNodes";
    static constexpr const char *backgroundColorKey = "frame_backgroundColor";
    static constexpr const char *shapeKey = "frame_shape";
    static constexpr std::size_t kMaxGridSide = 16;
    static const EffectNodeLayout &nodeLayout();

    // `attributes` over the defaults (a bad grid falls back to [[1]]).
    explicit FrameSystemNode(const AttributeMap &attributes = {},
                             std::shared_ptr<RandomSource> random = RandomSource::system());

    static std::expected<void, FrameGridError> checkGrid(const Grid &grid);
    // Stores and applies a grid, or refuses it (the frames stay).
    std::expected<void, FrameGridError> setLayoutGrid(const Grid &grid);

    // A key the node does not hold is ignored; a refused grid is not stored.
    void updateAttribute(const std::string &key, AttributeValue value) override;
    void setRandomSource(std::shared_ptr<RandomSource> source) override;

    bool lockOrientation() const override { return lockOrientation_; }
    void setLockOrientation(bool lock) override;
    const std::optional<std::string> &frameTextureImageName() const { return frameTextureImageName_; }
    // "name.ext" of a paper image of the framework's resources; another name, or one
    // naming no resource, leaves the paper as it was.
    void setFrameTextureImageName(const std::string &name);
    // Where the framework's resources are.
    static std::filesystem::path resourceDirectory();

    const std::vector<std::shared_ptr<ShapedFrameNode>> &frames() const { return frames_; }
    const std::vector<std::shared_ptr<SprocketNode>> &sprockets() const { return sprockets_; }
    bool enablePositionOffset = true;
    Float2 positionOffset() const override { return positionOffset_; }
    const TexturePtr &frameTexture() const { return frameTexture_; }
    const std::shared_ptr<ImageNode> &frameTextureNode() const { return frameTextureNode_; }

    // The paper image redrawn into the paper texture (of `size`) and multiplied by a
    // gradient of the design, or by a flat colour.
    void generateFrameTextureGradient(const InstantFilmFrameDesign &frameDesign, platform::gpu::Size textureSize,
                                      const NodeRenderConfig &config);
    void generateFrameTextureColor(const RGBAColor &color, platform::gpu::Size size, const NodeRenderConfig &config);

    std::shared_ptr<SafeArray<HorizontalSnapPoint>> horizontalSnapPoints() const override;
    std::shared_ptr<SafeArray<VerticalSnapPoint>> verticalSnapPoints() const override;

    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override;
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

    // The frame attributes and the shake, as a render writes them (tests call them).
    void encodeFrameAttributes();
    void encodePositionOffset();

private:
    void createFrameGrid();
    void createSprockets();
    void updateFrameRoughness(float roughness);
    template<typename Generator>
    void generateFrameTexture(Generator &generator, platform::gpu::Size size, const NodeRenderConfig &config);

    bool lockOrientation_ = false;
    std::vector<std::shared_ptr<ShapedFrameNode>> frames_;
    std::vector<std::shared_ptr<SprocketNode>> sprockets_;
    std::shared_ptr<SafeArray<TexturePtr>> noiseCache_ = SafeArray<TexturePtr>::make();
    std::size_t noiseTextureIdx_ = 0;
    std::shared_ptr<ImageNode> frameTextureNode_;
    TexturePtr frameTexture_;
    std::optional<std::string> frameTextureImageName_;
    Float2 positionOffset_;
    std::shared_ptr<ColorGeneratorNode> colorNode_ = std::make_shared<ColorGeneratorNode>(0, 0, 0, 1);
    std::shared_ptr<ColorGeneratorNode> whiteColorNode_ = std::make_shared<ColorGeneratorNode>(1, 1, 1, 1);
    std::shared_ptr<ColorGeneratorNode> clearColorNode_ = std::make_shared<ColorGeneratorNode>(0, 0, 0, 0);
    std::shared_ptr<BlurNode> frameBlurNode_ = std::make_shared<BlurNode>(0.5f);
    std::shared_ptr<MultiplyNode> multiplyNode_ = std::make_shared<MultiplyNode>();
    std::shared_ptr<OverNode> overNode_ = std::make_shared<OverNode>();
    std::shared_ptr<NoiseGeneratorNode> noiseGeneratorNode_;
    std::shared_ptr<DisplaceNode> displacementNode_ = std::make_shared<DisplaceNode>(0.0f, 0.0f);
    std::shared_ptr<DisplaceNode> displacementNode2_ = std::make_shared<DisplaceNode>(1.0f, 1.0f);
    TexturePtr overlayTexture_, cameraTexture_, sprocketsTexture_, whiteTexture_, paperScratch_;
};

}  // namespace patinor
