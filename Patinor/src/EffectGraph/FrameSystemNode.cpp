/*
 * Draws a picture through a grid of windows set in a coloured border, which may carry a paper
 * texture and sprockets. updateAttribute stores a value and passes it to the helper node it
 * concerns, while createFrameGrid turns the label grid into cell nodes. A renderChecked call
 * places the cells with encodeFrameAttributes, draws, roughens and blurs the windows, builds the
 * border and lays the windows over it. The working textures are members shared between calls, and
 * the source and destination also serve as scratch space.
 */
#include <Patinor/EffectGraph/FrameSystemNode.h>

#include <Patinor/EffectGraph/EffectNode.h>

#include <Platform/GPU/Commands.h>

#include "../InstalledResources.h"

#include <algorithm>
#include <cmath>
#include <set>

#ifndef VANTOR_PATINOR_RESOURCES_DIR
#define VANTOR_PATINOR_RESOURCES_DIR ""
#endif

namespace patinor {
namespace gpu = platform::gpu;

namespace {

AttributeValue frameFloat(float v) { return AttributeValue::makeFloat(v, 0, 1); }
AttributeValue frameFloat2(Float2 v) { return AttributeValue::makeFloat2(v, {0, 0}, {1, 1}); }
AttributeRow frameRow(std::string key, std::optional<std::string> name, AttributeValue value)
{
    return {std::move(key), std::move(name), std::move(value)};
}

// Puts both cell types behind one interface, so that frames_ can hold either. Besides forwarding,
// it carries the key that receives the corner radius: cornerRadiusKey for a rectangle, softnessKey
// for a circle. That pointer is borrowed and must outlive the frame.
template<typename Node>
class ShapedFrame final : public ShapedFrameNode {
public:
    ShapedFrame(std::shared_ptr<Node> node, const char *rounding) : node_(std::move(node)), rounding_(rounding) {}
    ComputeNode &node() override { return *node_; }
    Float2 defaultSize() const override { return node_->defaultSize(); }
    Float2 defaultCenter() const override { return node_->defaultCenter(); }
    const char *roundingKey() const override { return rounding_; }
    RenderResult renderFrame(const std::vector<TexturePtr> &srcs, const std::vector<TexturePtr> &dsts,
                             const NodeRenderConfig &config) override
    {
        return node_->renderFrame(srcs, dsts, config);
    }

private:
    std::shared_ptr<Node> node_;
    const char *rounding_;
};

// Gives nullopt for a missing attribute, one of another type, infinity or NaN, so that callers can
// put their own default in with value_or.
std::optional<float> floatOf(const ComputeNode &node, const char *key)
{
    const auto v = node.attribute(key);
    if (!v)
        return std::nullopt;
    const auto f = v->as<float>();
    return f && std::isfinite(*f) ? f : std::nullopt;
}
std::optional<Float2> float2Of(const ComputeNode &node, const char *key)
{
    const auto v = node.attribute(key);
    return v ? v->as<Float2>() : std::nullopt;
}

// The given attributes over the defaults; the layout grid and the shape are taken as
// given (checked apart: a shape outside 0 and 1 makes no frames, a bad grid falls back).
AttributeMap mergedFrameAttributes(const AttributeMap &given)
{
    // The general check runs first and the two special keys are then written over its result. In
    // the other order the check would have the last word on the shape and the grid.
    const auto defaults = FrameSystemNode::nodeLayout().defaults();
    AttributeMap checked = checkedAttributes(given, defaults);
    if (const auto shape = given.find(FrameSystemNode::shapeKey); shape != given.end())
        if (const auto v = shape->second.as<std::int64_t>())
            checked.insert_or_assign(FrameSystemNode::shapeKey, AttributeValue::makeInt(*v, 1, 5));
    if (const auto grid = given.find(FrameSystemNode::layoutGridKey); grid != given.end()) {
        const auto rows = grid->second.grid();
        checked.insert_or_assign(FrameSystemNode::layoutGridKey,
                                 rows && FrameSystemNode::checkGrid(*rows) ? grid->second
                                                                           : defaults.at(FrameSystemNode::layoutGridKey));
    }
    return checked;
}

}  // namespace

const char *text(FrameGridError error)
{
    switch (error) {
    case FrameGridError::empty: return "The frame layout has no cells.";
    case FrameGridError::notRectangular: return "The rows of the frame layout differ in length.";
    case FrameGridError::tooLarge: return "The frame layout has more than 16 rows or columns.";
    case FrameGridError::notAGrid: return "The frame layout is not a grid.";
    }
    return "";
}

// The style, the number of stops and the colours in order decide equality. Stop positions and the
// offset take no part.
bool InstantFilmFrameDesign::operator==(const InstantFilmFrameDesign &other) const
{
    if (gradientStyle != other.gradientStyle || gradientColors.size() != other.gradientColors.size())
        return false;
    for (std::size_t i = 0; i < gradientColors.size(); ++i)
        if (!(gradientColors[i].color == other.gradientColors[i].color))
            return false;
    return true;
}

// ---- circular frame --------------------------------------------------------------

const EffectNodeLayout &CircularFrameNode::nodeLayout()
{
    static const EffectNodeLayout layout = [] {
        EffectNodeLayout s{"", "circularFrameKernel", 2,
                           {frameRow(sizeKey, std::nullopt, frameFloat2({0.5f, 0.5f})),
                            frameRow(centerKey, std::nullopt, frameFloat2({0.5f, 0.5f})),
                            frameRow(softnessKey, std::nullopt, frameFloat(0)),
                            frameRow(cameraOffsetKey, std::nullopt, frameFloat2({0, 0})),
                            frameRow(frameOffsetKey, std::nullopt, frameFloat2({0, 0})),
                            frameRow(cameraScaleKey, std::nullopt, frameFloat(1.03f)),
                            frameRow(mirrorXKey, std::nullopt, AttributeValue::makeBool(false)),
                            frameRow(mirrorYKey, std::nullopt, AttributeValue::makeBool(false)),
                            frameRow(orientationLockKey, std::nullopt, AttributeValue::makeBool(false))},
                           {},
                           {}};
        for (const auto &a : s.attributes)
            s.encodingKeys.push_back(a.key);
        return s;
    }();
    return layout;
}

CircularFrameNode::CircularFrameNode(Float2 defaultSize, Float2 defaultCenter)
    : FrameCellNode(nodeLayout(), defaultSize, defaultCenter)
{
}

// ---- frame system ----------------------------------------------------------------

const EffectNodeLayout &FrameSystemNode::nodeLayout()
{
    static const EffectNodeLayout layout{
        "Frame",
        "rectangularFrameKernel",
        2,
        {frameRow(layoutGridKey, "Layout", AttributeValue::makeGrid({{1}})),
         frameRow(spacingKey, "Spacing", frameFloat(0.1f)),
         frameRow(blurSizeKey, "Blur", frameFloat(0)),
         frameRow(cornerRadiusKey, "Corner Radius", frameFloat(0)),
         frameRow(sizeKey, "Size", frameFloat2({0.4f, 0.4f})),
         frameRow(centerKey, "Center", frameFloat2({0.5f, 0.5f})),
         frameRow(cameraOffsetKey, "Offset", frameFloat(0)),
         frameRow(positionOffsetKey, "Shake", frameFloat(0)),
         frameRow(mirrorXKey, std::nullopt, AttributeValue::makeBool(false)),
         frameRow(mirrorYKey, std::nullopt, AttributeValue::makeBool(false)),
         frameRow(roughnessKey, "Roughness", frameFloat(0)),
         frameRow(sprocketNodesKey, std::nullopt, AttributeValue::makeChildNodes({})),
         frameRow(backgroundColorKey, "Background Color", AttributeValue::makeColorSelector(0, 0, 0, 1)),
         frameRow(shapeKey, std::nullopt, AttributeValue::makeInt(0, 1, 5))},
        {},
        {layoutGridKey, backgroundColorKey, cornerRadiusKey, sizeKey, centerKey, cameraOffsetKey, spacingKey,
         blurSizeKey, positionOffsetKey, roughnessKey}};
    return layout;
}

// The steps build on each other: the base stores the merged attributes, the noise node is made
// from the random source, and the stored grid, roughness and colour then go through
// updateAttribute so that the helper nodes receive them. The roughness step uses
// noiseGeneratorNode_, so this replay cannot move above its creation.
FrameSystemNode::FrameSystemNode(const AttributeMap &attributes, std::shared_ptr<RandomSource> random)
    : ParametricEffectNode(nodeLayout(), mergedFrameAttributes(attributes), true)
{
    // Named with its class so that the override in this class is not called: that one uses
    // noiseGeneratorNode_, which is assigned in the next statement.
    ParametricEffectNode::setRandomSource(random);
    noiseGeneratorNode_ = std::make_shared<NoiseGeneratorNode>(this->random().uniform(0, 2000), Float2{5, 5}, 1.0f, 0.5f,
                                                               1.0f, Int3{0, 0, 1}, true);
    for (const char *key : {layoutGridKey, roughnessKey, backgroundColorKey})
        if (auto v = attribute(key))
            updateAttribute(key, *v);
    createFrameGrid();
    createSprockets();
    encodeFrameAttributes();
}

// A new source changes the noise start, so the cached noise is dropped and drawn again when next
// needed. The sprockets get randomSource() and not the parameter, which has been moved from by
// then.
void FrameSystemNode::setRandomSource(std::shared_ptr<RandomSource> source)
{
    ParametricEffectNode::setRandomSource(std::move(source));
    noiseGeneratorNode_->updateAttribute(NoiseGeneratorNode::startKey, AttributeValue::makeFloat(random().uniform(0, 2000), 0, 2000));
    noiseCache_->clear();
    for (const auto &sprocket : sprockets_)
        sprocket->setRandomSource(randomSource());
}

// The empty test must come first, since the later ones read grid.front(). Lengths are compared
// last, so an uneven grid with too many rows reports tooLarge, and an empty row below a filled one
// reports notRectangular.
std::expected<void, FrameGridError> FrameSystemNode::checkGrid(const Grid &grid)
{
    if (grid.empty() || grid.front().empty())
        return std::unexpected(FrameGridError::empty);
    if (grid.size() > kMaxGridSide || grid.front().size() > kMaxGridSide)
        return std::unexpected(FrameGridError::tooLarge);
    for (const auto &row : grid)
        if (row.size() != grid.front().size())
            return std::unexpected(FrameGridError::notRectangular);
    return {};
}

// A refused grid leaves the stored grid and the cells as they were. New cells hold plain grid
// fractions as size and centre until encodeFrameAttributes places them in the picture.
std::expected<void, FrameGridError> FrameSystemNode::setLayoutGrid(const Grid &grid)
{
    if (auto ok = checkGrid(grid); !ok)
        return ok;
    // Goes to ComputeNode directly, because this class's updateAttribute sends the layout key back
    // here and would recurse without end.
    ComputeNode::updateAttribute(layoutGridKey, AttributeValue::makeGrid(grid));
    createFrameGrid();
    return {};
}

// Keys that the node does not hold are dropped. Spacing, size, centre and blur need no branch of
// their own, as they are read afresh for each render.
void FrameSystemNode::updateAttribute(const std::string &key, AttributeValue value)
{
    if (!attributes() || !attributes()->get(key))
        return;
    // Handled before the general store, so that a refused grid does not replace the current one.
    // The error is dropped here; setLayoutGrid returns it.
    if (key == layoutGridKey) {
        const auto grid = value.grid();
        if (grid)
            (void)setLayoutGrid(*grid);
        return;
    }
    ComputeNode::updateAttribute(key, value);
    if (key == shapeKey) {
        createFrameGrid();
    } else if (key == roughnessKey) {
        if (const auto r = value.as<float>(); r && std::isfinite(*r))
            updateFrameRoughness(*r);
    } else if (key == backgroundColorKey) {
        if (const auto c = value.as<RGBAColor>())
            colorNode_->updateAttribute(ColorGeneratorNode::colorKey,
                                        AttributeValue::makeFloat4({float(c->r), float(c->g), float(c->b), float(c->a)},
                                                                   {0, 0, 0, 0}, {1, 1, 1, 1}));
    } else if (key == sprocketNodesKey) {
        createSprockets();
    }
}

void FrameSystemNode::updateFrameRoughness(float r)
{
    const float scale = (r + 0.1f) * 100.0f;
    noiseGeneratorNode_->updateAttribute(NoiseGeneratorNode::scaleKey,
                                         AttributeValue::makeFloat2({scale, scale}, {0, 0}, {1, 1}));
    displacementNode_->updateAttribute(DisplaceNode::displaceWeightsKey,
                                       AttributeValue::makeFloat2({0.023f * r, 0.023f * r}, {0, 0}, {1, 1}));
    noiseCache_->clear();
}

// Scans the grid row by row and makes a cell when a label is first met. In {{1, 1, 2}, {1, 1, 3}}
// label 1 becomes a cell of size (2/3, 1) at (0, 0), label 2 one of (1/3, 1/2) at (2/3, 0), and
// label 3 one of the same size at (2/3, 1/2). A shape other than 0 or 1 leaves frames_ empty.
void FrameSystemNode::createFrameGrid()
{
    const auto value = attribute(layoutGridKey);
    const auto grid = value ? value->grid() : std::nullopt;
    if (!grid || !checkGrid(*grid))
        return;
    const auto shapeValue = attribute(shapeKey);
    const std::int64_t shape = shapeValue ? shapeValue->as<std::int64_t>().value_or(0) : 0;
    const std::size_t R = grid->size(), C = grid->front().size();
    std::vector<std::shared_ptr<ShapedFrameNode>> frames;
    std::set<std::int64_t> seen;
    for (std::size_t t = 0; t < R; ++t)
        for (std::size_t c = 0; c < C; ++c) {
            const auto label = (*grid)[t][c];
            if (!seen.insert(label).second)
                continue;
            std::size_t width = 1, height = 1;
            std::size_t k = 1;
            // Follows the diagonal down and to the right while the label repeats. A run of two or
            // more is taken as a square of that side.
            while (t + k < R && c + k < C && (*grid)[t + k][c + k] == label)
                ++k;
            if (k > 1) {
                width = height = k;
            } else {
                // Without a diagonal run the label is measured along its row first and down its
                // column only if the row run is 1. The last row has nothing below it, so there the
                // width stands even when it is 1.
                std::size_t w = 0;
                for (std::size_t x = c; x < C && (*grid)[t][x] == label; ++x)
                    ++w;
                if (w > 1 || t + 1 == R) {
                    width = w;
                } else {
                    std::size_t h = 1;
                    for (std::size_t y = t + 1; y < R && (*grid)[y][c] == label; ++y)
                        ++h;
                    height = h;
                }
            }
            // Both are fractions of the whole grid. The anchor is the cell's top-left corner,
            // although it is passed as the default centre, and encodeFrameAttributes counts on
            // that.
            const Float2 size{float(width) / float(C), float(height) / float(R)};
            const Float2 anchor{float(c) / float(C), float(t) / float(R)};
            if (shape == 0)
                frames.push_back(std::make_shared<ShapedFrame<RectangularFrameNode>>(
                    std::make_shared<RectangularFrameNode>(size, anchor), RectangularFrameNode::cornerRadiusKey));
            else if (shape == 1)
                frames.push_back(std::make_shared<ShapedFrame<CircularFrameNode>>(
                    std::make_shared<CircularFrameNode>(size, anchor), CircularFrameNode::softnessKey));
        }
    frames_ = std::move(frames);
    // New nodes start with the lock off, so the stored setting is applied again after a rebuild.
    for (const auto &frame : frames_)
        frame->node().updateAttribute(RectangularFrameNode::orientationLockKey, AttributeValue::makeBool(lockOrientation_));
}

// Null children and those whose effect is not a SprocketNode are skipped. The order kept here is
// the order in which renderChecked draws them.
void FrameSystemNode::createSprockets()
{
    sprockets_.clear();
    const auto value = attribute(sprocketNodesKey);
    const auto children = value ? value->as<ChildNodes>() : std::nullopt;
    if (!children)
        return;
    for (const auto &child : *children)
        if (child)
            if (auto sprocket = std::dynamic_pointer_cast<SprocketNode>(child->effect()))
                sprockets_.push_back(sprocket);
}

// The flag is kept so that createFrameGrid can give it to later cells. For sprockets the value
// goes straight into the dictionary, so encodeArgBuffer must follow to encode it; that call also
// picks a new jitter offset.
void FrameSystemNode::setLockOrientation(bool lock)
{
    lockOrientation_ = lock;
    for (const auto &frame : frames_)
        frame->node().updateAttribute(RectangularFrameNode::orientationLockKey, AttributeValue::makeBool(lock));
    for (const auto &sprocket : sprockets_) {
        if (const auto &dict = sprocket->attributes())
            dict->set("frame_orientationLock", AttributeValue::makeBool(lock));
        sprocket->encodeArgBuffer();
    }
}

// A non-empty environment variable wins and is read on each call, whereas the installed directory
// is looked up once and remembered.
std::filesystem::path FrameSystemNode::resourceDirectory()
{
    if (const char *dir = std::getenv("VANTOR_PATINOR_RESOURCES"); dir && *dir)
        return dir;
#ifdef VANTOR_PATINOR_INSTALLED_RESOURCES
    static const auto installed = detail::installedBesideProgram(VANTOR_PATINOR_INSTALLED_RESOURCES);
    if (installed)
        return *installed;
#endif
    return VANTOR_PATINOR_RESOURCES_DIR;
}

// Accepts a file name with one dot that is neither first nor last. The dot count is tested first,
// so an empty name returns before front() and back() are called on it. For paper.jpg that file is
// looked for, then paper.png. If no file is found or the image does not load, the current paper
// stays in use.
void FrameSystemNode::setFrameTextureImageName(const std::string &name)
{
    if (std::count(name.begin(), name.end(), '.') != 1 || name.front() == '.' || name.back() == '.' ||
        name.find('/') != std::string::npos)
        return;
    const auto dir = resourceDirectory();
    auto path = dir / name;
    if (!std::filesystem::is_regular_file(path)) {
        // The papers are kept as PNG whatever extension a look names.
        path = dir / (name.substr(0, name.find('.')) + ".png");
        if (!std::filesystem::is_regular_file(path))
            return;
    }
    auto node = std::make_shared<ImageNode>(path);
    if (!node->imgTexture())
        return;
    frameTextureImageName_ = name;
    frameTextureNode_ = std::move(node);
    // With the texture dropped, the next renderChecked draws the new paper at the picture's size.
    frameTexture_.reset();
}

// Turns grid fractions into window sizes and centres, with the grid as a whole centred on the
// Center attribute. For two columns, size 0.4, spacing 0.1 and no blur, W0 is 0.8, S is 0.02, cw
// is 0.42 and Wt is 0.84. The windows are then 0.4 wide with centres at x = 0.29 and 0.71, which
// leaves a gap of 0.02.
void FrameSystemNode::encodeFrameAttributes()
{
    const auto value = attribute(layoutGridKey);
    const auto grid = value ? value->grid() : std::nullopt;
    if (!grid || !checkGrid(*grid))
        return;
    const float R = float(grid->size()), C = float(grid->front().size());
    // Blur shrinks the windows and widens the gaps: a blur of 0.4 gives b = 0.1, so at size 0.4 W0
    // falls from 0.8 to 0.77 and S grows by 0.01.
    const float b = 0.25f * floatOf(*this, blurSizeKey).value_or(0);
    // The short side over the long side, 0.5625 for 1080 by 1920. It scales the vertical gap and
    // stays 1 without a camera texture.
    float a = 1;
    if (cameraTexture_ && cameraTexture_->width() > 0 && cameraTexture_->height() > 0)
        a = float(std::min(cameraTexture_->width(), cameraTexture_->height())) /
            float(std::max(cameraTexture_->width(), cameraTexture_->height()));
    const Float2 size = float2Of(*this, sizeKey).value_or(Float2{0.4f, 0.4f});
    const Float2 center = float2Of(*this, centerKey).value_or(Float2{0.5f, 0.5f});
    const float spacing = floatOf(*this, spacingKey).value_or(0.1f);
    const float W0 = 2 * size.x - 0.3f * b, H0 = 2 * size.y - 0.3f * b;
    const float S = 0.2f * spacing + 0.1f * b;
    const float Wt = W0 + S * C, Ht = H0 + S * R * a;
    const float offset = floatOf(*this, cameraOffsetKey).value_or(0);
    const float rounding = floatOf(*this, cornerRadiusKey).value_or(0);
    for (const auto &frame : frames_) {
        const Float2 d = frame->defaultSize(), anchor = frame->defaultCenter();
        const float cw = S + W0 * d.x, ch = S * a + H0 * d.y;
        auto &node = frame->node();
        node.updateAttribute(RectangularFrameNode::sizeKey, frameFloat2({W0 * d.x, H0 * d.y}));
        node.updateAttribute(RectangularFrameNode::centerKey,
                             frameFloat2({(center.x - 0.5f) + cw / 2 + cw * anchor.x * C - Wt / 2 + 0.5f,
                                          (center.y - 0.5f) + ch / 2 + ch * anchor.y * R - Ht / 2 + 0.5f}));
        node.updateAttribute(RectangularFrameNode::cameraOffsetKey, frameFloat2({offset, offset}));
        node.updateAttribute(RectangularFrameNode::cameraScaleKey, frameFloat(1.03f + 0.1f * b));
        node.updateAttribute(frame->roundingKey(), frameFloat(rounding));
    }
    encodePositionOffset();
}

// Picks one random offset for the whole grid, so the windows shake together; a shake of 0.5 keeps
// each axis between 0 and 0.005. encodeFrameAttributes ends with this call, so the offset changes
// from render to render.
void FrameSystemNode::encodePositionOffset()
{
    const float m = 0.01f * floatOf(*this, positionOffsetKey).value_or(0);
    positionOffset_ = enablePositionOffset ? Float2{random().uniform(0, m), random().uniform(0, m)} : Float2{0, 0};
    for (const auto &frame : frames_)
        frame->node().updateAttribute(RectangularFrameNode::frameOffsetKey, frameFloat2(positionOffset_));
}

// Gives five points per window: each edge once as leading and once as trailing, and the centre. A
// window 0.8 wide centred at 0.5 yields 0.1, 0.9 and 0.5.
std::shared_ptr<SafeArray<HorizontalSnapPoint>> FrameSystemNode::horizontalSnapPoints() const
{
    using A = HorizontalSnapPoint::SnapPointAlignment;
    std::vector<HorizontalSnapPoint> points;
    for (const auto &frame : frames_) {
        const auto size = float2Of(frame->node(), RectangularFrameNode::sizeKey);
        const auto centre = float2Of(frame->node(), RectangularFrameNode::centerKey);
        if (!size || !centre)
            continue;
        const double cx = centre->x, w = size->x;
        points.insert(points.end(),
                      {{cx - w / 2, A::leading}, {cx - w / 2, A::trailing}, {cx + w / 2, A::leading},
                       {cx + w / 2, A::trailing}, {cx, A::center}});
    }
    return SafeArray<HorizontalSnapPoint>::make(std::move(points));
}

std::shared_ptr<SafeArray<VerticalSnapPoint>> FrameSystemNode::verticalSnapPoints() const
{
    using A = VerticalSnapPoint::SnapPointAlignment;
    std::vector<VerticalSnapPoint> points;
    for (const auto &frame : frames_) {
        const auto size = float2Of(frame->node(), RectangularFrameNode::sizeKey);
        const auto centre = float2Of(frame->node(), RectangularFrameNode::centerKey);
        if (!size || !centre)
            continue;
        // The vertical axis is flipped here: a centre at 0.29 becomes 0.71, and a window 0.4 high
        // gets its edges at 0.51 and 0.91.
        const double r = 1.0 - double(centre->y), h = size->y;
        points.insert(points.end(), {{r - h / 2, A::top}, {r - h / 2, A::bottom}, {r + h / 2, A::top},
                                     {r + h / 2, A::bottom}, {r, A::center}});
    }
    return SafeArray<VerticalSnapPoint>::make(std::move(points));
}

// Multiplies the paper by what the generator draws and leaves the result in frameTexture_. The
// paper is drawn again on each call because the multiply writes back into that texture, and tints
// would otherwise add up. The tint lasts while the picture keeps this size; at another size
// renderChecked draws the plain paper.
template<typename Generator>
void FrameSystemNode::generateFrameTexture(Generator &generator, gpu::Size size, const NodeRenderConfig &config)
{
    if (!frameTexture_ || frameTexture_->width() != size.width || frameTexture_->height() != size.height)
        frameTexture_ = workingTexture(frameTexture_, "frame system texture image", size.width, size.height,
                                       gpu::PixelFormat::bgra8Unorm);
    if (!frameTextureNode_ || !frameTexture_)
        return;
    frameTextureNode_->render(frameTexture_, config);
    TexturePtr colour;
    colour = workingTexture(colour, "frame system texture color", size.width, size.height, gpu::PixelFormat::bgra8Unorm);
    if (!colour)
        return;
    generator.render(colour, config);
    multiplyNode_->render({frameTexture_, colour}, frameTexture_, config);
}

void FrameSystemNode::generateFrameTextureGradient(const InstantFilmFrameDesign &design, gpu::Size size,
                                                   const NodeRenderConfig &config)
{
    RampGeneratorNode ramp(design.gradientColors, design.gradientStyle, design.offset.value_or(Float2{0, 0}));
    generateFrameTexture(ramp, size, config);
}

void FrameSystemNode::generateFrameTextureColor(const RGBAColor &color, gpu::Size size, const NodeRenderConfig &config)
{
    ColorGeneratorNode flat(color.r, color.g, color.b, color.a);
    generateFrameTexture(flat, size, config);
}

// With no source picture, the windows show white. The white is filled in on each call because
// renderChecked may overwrite its source.
void FrameSystemNode::render(const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!dst)
        return;
    auto white = workingTexture(whiteTexture_, "white frame", dst->width(), dst->height(), gpu::PixelFormat::bgra8Unorm);
    if (!white)
        return;
    whiteColorNode_->render(white, config);
    (void)renderChecked(white, dst, config);
}

// May write to src as well as dst: roughness and blur use src as the second scratch texture for
// the window layer, so its content cannot be relied on afterwards.
RenderResult FrameSystemNode::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (auto ok = checkTextures(src, dst, config); !ok)
        return ok;
    const std::size_t w = src->width(), h = src->height();
    constexpr auto bgra = gpu::PixelFormat::bgra8Unorm;
    auto overlay = workingTexture(overlayTexture_, "frame overlay", w, h, bgra);
    auto camera = workingTexture(cameraTexture_, "frame camera", w, h, bgra);
    if (!overlay || !camera)
        return std::unexpected(EffectRenderError::outOfMemory);
    // Comes after the camera texture is requested, as the layout reads the side ratio from
    // cameraTexture_, and before the cells are drawn with the result.
    encodeFrameAttributes();
    auto spare = workingTexture(sprocketsTexture_, "sprockets texture", w, h, bgra);
    if (!spare)
        return std::unexpected(EffectRenderError::outOfMemory);

    // The windows: the picture inside them, transparent around.
    clearColorNode_->render(overlay, config);
    clearColorNode_->render(camera, config);
    const auto mirrorX = attribute(mirrorXKey), mirrorY = attribute(mirrorYKey);
    for (const auto &frame : frames_) {
        // The as<bool>() calls test whether a bool is held, not whether it is true, so a mirror
        // setting of false is passed on too.
        if (mirrorX && mirrorY && mirrorX->as<bool>() && mirrorY->as<bool>()) {
            frame->node().updateAttribute(RectangularFrameNode::mirrorXKey, *mirrorX);
            frame->node().updateAttribute(RectangularFrameNode::mirrorYKey, *mirrorY);
        }
        (void)frame->renderFrame({src}, {camera, overlay}, config);
    }
    TexturePtr layer = overlay;

    if (floatOf(*this, roughnessKey).value_or(0) > 0) {
        TexturePtr noise;
        // The noise is drawn once and reused until a new roughness or random source clears the
        // cache. With one texture held, the index goes to 1 after a read and back to 0 before the
        // next.
        if (noiseCache_->count() < 1) {
            noise = MetalCore::makeTexture("noise texture", {w, h, 1},
                                           gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite, bgra,
                                           gpu::StorageMode::shared);
            if (noise) {
                noiseGeneratorNode_->render(noise, config);
                noiseCache_->append(noise);
            }
        } else {
            if (noiseTextureIdx_ >= 1)
                noiseTextureIdx_ = 0;
            noise = noiseCache_->at(noiseTextureIdx_++).value_or(nullptr);
        }
        if (noise && noise->width() == w && noise->height() == h) {
            // The destination is free until the last pass, so it holds the displaced noise for a
            // moment. The cells have already read the source picture, so the roughened layer can
            // go into src.
            displacementNode2_->render({noise, noise}, dst, config);
            displacementNode_->render({overlay, dst}, src, config);
            layer = src;
        }
    }
    if (const float blur = floatOf(*this, blurSizeKey).value_or(0); blur > 0) {
        // Into the other of the two scratch textures: the blur node's in-place form is a
        // ten times wider blur, which drowned a small window altogether.
        const TexturePtr into = layer == overlay ? src : overlay;
        frameBlurNode_->updateAttribute("blur_value", frameFloat(blur));
        frameBlurNode_->render(layer, into, config);
        layer = into;
    }

    // The border: its colour, times the paper.
    colorNode_->render(camera, config);
    // The windows are taken from overlay, so the camera texture is free to hold the border. From
    // here border names the latest result and free the texture that the next pass may write.
    TexturePtr border = camera, free = spare;
    if (frameTextureNode_ && (!frameTexture_ || frameTexture_->width() != w || frameTexture_->height() != h)) {
        frameTexture_ = workingTexture(frameTexture_, "frame system texture image", w, h, bgra);
        if (frameTexture_)
            frameTextureNode_->render(frameTexture_, config);
    }
    if (frameTexture_ && frameTexture_->width() == w && frameTexture_->height() == h) {
        multiplyNode_->render({camera, frameTexture_}, spare, config);
        std::swap(border, free);
    }
    // The swap depends on success: after a failed sprocket, border still names the last finished
    // picture and the next sprocket draws over that.
    for (const auto &sprocket : sprockets_)
        if (sprocket->renderChecked(border, free, config))
            std::swap(border, free);
    overNode_->render({layer, border}, dst, config);
    return {};
}

}  // namespace patinor
