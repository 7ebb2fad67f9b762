/*
 * Draws content from attributes or an image file, and holds the cell, overlay and sprocket nodes
 * that work with it. The node types pair a static layout, which lists default values and the order
 * of the encoded keys, with a render method that checks its inputs before encoding a pass. The
 * noise and rectangle nodes go through one shared generator pass, while the ramp, frame cell,
 * image and sprocket nodes bind their own textures or buffers. Random values come from the node's
 * random source, which has to be set before values are drawn from it.
 */
#include <Patinor/EffectGraph/GeneratorNodes.h>

#include <Platform/GPU/Device.h>
#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace patinor {

namespace gpu = platform::gpu;

namespace {

AttributeRow row(std::string key, std::optional<std::string> name, AttributeValue value)
{
    return AttributeRow{std::move(key), std::move(name), std::move(value)};
}
AttributeValue unitFloat2(Float2 v) { return AttributeValue::makeFloat2(v, {0, 0}, {1, 1}); }
AttributeValue unitFloat4(Float4 v) { return AttributeValue::makeFloat4(v, {0, 0, 0, 0}, {1, 1, 1, 1}); }
AttributeValue unitFloat(float v) { return AttributeValue::makeFloat(v, 0, 1); }


// Serves both the layout defaults and the constructor, so the two hold the same set of keys.
AttributeMap noiseAttributes(float start, Float2 scale, float amplitude, float offset, float exponent, Int3 dims,
                             bool monochrome)
{
    return {{NoiseGeneratorNode::startKey, unitFloat(start)},
            {NoiseGeneratorNode::scaleKey, unitFloat2(scale)},
            {NoiseGeneratorNode::amplitudeKey, unitFloat(amplitude)},
            {NoiseGeneratorNode::offsetKey, unitFloat(offset)},
            {NoiseGeneratorNode::exponentKey, unitFloat(exponent)},
            {NoiseGeneratorNode::animateDimensionsKey, AttributeValue::makeInt3(dims, {0, 0, 0}, {10, 10, 10})},
            {NoiseGeneratorNode::monochromeKey, AttributeValue::makeBool(monochrome)}};
}

// Hue, saturation and value in [0, 1] to red, green and blue.
RGBAColor fromHSV(float h, float s, float v, float a)
{
    // Wraps the hue into one turn and splits it into six sectors. A hue of 0.5 gives h = 3, sector
    // 3 and f = 0, so full saturation and value yield (0, 1, 1), cyan. A tiny negative hue can
    // round up to exactly 6, and the remainder brings that back to sector 0, where the table has a
    // row.
    h = (h - std::floor(h)) * 6.0f;
    const int sector = static_cast<int>(h) % 6;
    const float f = h - std::floor(h);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return {rgb[sector][0], rgb[sector][1], rgb[sector][2], a};
}

// The random ramp: stops from the ranges (each ordered; the count kept within 0 to 256).
std::vector<RampColor> generateRamp(RandomSource &random, std::pair<std::int64_t, std::int64_t> count,
                                    std::pair<float, float> hue, std::pair<float, float> saturation,
                                    std::pair<float, float> value, std::pair<float, float> alpha)
{
    // Clamping both ends also keeps a negative count from turning into a huge std::size_t. A count
    // of 0 gives an empty ramp, which renderChecked refuses.
    const auto n = static_cast<std::size_t>(
        random.uniformInt(std::clamp<std::int64_t>(count.first, 0, 256), std::clamp<std::int64_t>(count.second, 0, 256)));
    std::vector<RampColor> stops;
    // The least distance between stops is a third of an even share, for example 1/12 or about
    // 0.083 with four stops. The test for 0 avoids a division by zero.
    const float minStep = n > 0 ? (1.0f / static_cast<float>(n)) / 3.0f : 0.0f;
    float previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float position = 0;
        // The first stop stays at 0 and the last goes to 1. A single stop counts as the first and
        // stays at 0.
        if (i + 1 == n && n > 1) {
            position = 1;
        } else if (i > 0) {
            // Draws a place between the previous stop and the end, then scales it down. With four
            // stops and a previous position of 0, a draw of 0.2 * 0.3 = 0.06 lies under the least
            // distance, so the stop moves to 0.083. The cap at 1 keeps the added steps inside the
            // ramp, and positions never decrease.
            position = random.uniform(previous, 1.0f) * random.uniform(0.2f, 0.7f);
            if (!(position > previous + minStep))
                position = previous + minStep;
            position = std::min(position, 1.0f);
        }
        // The channels are drawn in a fixed order, hue, saturation, value and alpha. Changing that
        // order would give other colours for the same random sequence.
        const float h = random.uniform(hue.first, hue.second), s = random.uniform(saturation.first, saturation.second);
        const float v = random.uniform(value.first, value.second), a = random.uniform(alpha.first, alpha.second);
        stops.push_back({position, fromHSV(h, s, v, a)});
        previous = position;
    }
    return stops;
}

}  // namespace

// ---- noise ------------------------------------------------------------------------

const EffectNodeLayout &NoiseGeneratorNode::nodeLayout()
{
    // The attributes come out of a map, whose order is not the argument order, so the rows are
    // sorted by their place in encodingKeys. That list must be filled before the sort, which looks
    // up each key in it.
    static const EffectNodeLayout layout = [] {
        EffectNodeLayout s{"Noise", "noiseKernel", 2, {}, {}, {}};
        for (const auto &[key, value] : noiseAttributes(0, {5, 5}, 0.5f, 0.5f, 1.0f, {0, 0, 1}, true))
            s.attributes.push_back(row(key, std::nullopt, value));
        s.encodingKeys = {startKey, scaleKey, amplitudeKey, offsetKey, exponentKey, animateDimensionsKey, monochromeKey};
        // The table in argument order.
        std::sort(s.attributes.begin(), s.attributes.end(), [&](const auto &a, const auto &b) {
            return std::find(s.encodingKeys.begin(), s.encodingKeys.end(), a.key) <
                   std::find(s.encodingKeys.begin(), s.encodingKeys.end(), b.key);
        });
        return s;
    }();
    return layout;
}

// Without a source, the start is drawn from the system one. The draw happens while the constructor
// delegates, before the given source is attached to the node.
NoiseGeneratorNode::NoiseGeneratorNode(const std::shared_ptr<RandomSource> &random)
    : NoiseGeneratorNode((random ? *random : *RandomSource::system()).uniform(0, 2000), {5, 5}, 0.5f, 0.5f, 1.0f,
                         Int3{0, 0, 1}, true)
{
    if (random)
        setRandomSource(random);
}

NoiseGeneratorNode::NoiseGeneratorNode(float start, Float2 scale, float amplitude, float offset, float exponent,
                                       Int3 animateDims, bool isMonochrome)
    : ParametricEffectNode(nodeLayout(), noiseAttributes(start, scale, amplitude, offset, exponent, animateDims, isMonochrome),
                           true)
{
}

NoiseGeneratorNode::NoiseGeneratorNode(float start, Float2 scale, float amplitude, float offset, float exponent,
                                       std::int64_t, Int3 animateDims, bool monochrome)
    : NoiseGeneratorNode(start, scale, amplitude, offset, exponent, animateDims, monochrome)
{
}

RenderResult NoiseGeneratorNode::renderChecked(const TexturePtr &, const TexturePtr &dst, const NodeRenderConfig &config)
{
    return renderGeneratorPass(dst, config);
}

// ---- ramp -------------------------------------------------------------------------

const EffectNodeLayout &RampGeneratorNode::nodeLayout()
{
    static const EffectNodeLayout layout{"Ramp",
                                     "rampKernel",
                                     2,
                                     {row(styleKey, std::nullopt, unitFloat(1.0f)),
                                      row(numColorsKey, "Number of Colors", unitFloat(2.0f)),
                                      row(offsetKey, std::nullopt, unitFloat2({0, 0}))},
                                     {styleKey, numColorsKey, offsetKey},
                                     {numColorsKey, colorPositionsKey, colorsKey}};
    return layout;
}

// The default is a ramp of two stops from white to black, in line with the count of 2 in the
// layout. The other constructors delegate here and then replace the stops.
RampGeneratorNode::RampGeneratorNode()
    : ParametricEffectNode(nodeLayout(), nodeLayout().defaults(), true),
      rampColors_{{0.0f, {1, 1, 1, 1}}, {1.0f, {0, 0, 0, 1}}}
{
}

RampGeneratorNode::RampGeneratorNode(std::vector<RampColor> rampColors, RampStyle rampStyle, Float2 offset)
    : RampGeneratorNode()
{
    rampColors_ = std::move(rampColors);
    // The count is a separate attribute and does not follow rampColors_ by itself, so it has to be
    // set whenever the stops are replaced.
    updateAttribute(numColorsKey, unitFloat(static_cast<float>(rampColors_.size())));
    updateAttribute(styleKey, unitFloat(static_cast<float>(static_cast<std::int64_t>(rampStyle))));
    updateAttribute(offsetKey, unitFloat2(offset));
}

RampGeneratorNode::RampGeneratorNode(std::pair<std::int64_t, std::int64_t> numColorsRange, std::pair<float, float> hueRange,
                                     std::pair<float, float> saturationRange, std::pair<float, float> valueRange,
                                     std::pair<float, float> alphaRange, const std::shared_ptr<RandomSource> &random)
    : RampGeneratorNode()
{
    // The source must be set before the ramp is generated, since generateRamp draws from
    // this->random(). The parameter hides the method of the same name, hence the explicit this.
    if (random)
        setRandomSource(random);
    rampColors_ = generateRamp(this->random(), numColorsRange, hueRange, saturationRange, valueRange, alphaRange);
    updateAttribute(numColorsKey, unitFloat(static_cast<float>(rampColors_.size())));
}

// Colour positions and colours have no row in the layout table, as they live in rampColors_, so
// their names are given here. Style and offset yield nullopt.
std::optional<std::string> RampGeneratorNode::getAttributeName(const std::string &key) const
{
    if (key == numColorsKey)
        return "Number of Colors";
    if (key == colorPositionsKey)
        return "Color Positions";
    if (key == colorsKey)
        return "Colors";
    return std::nullopt;
}

RenderResult RampGeneratorNode::renderChecked(const TexturePtr &, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (auto ok = checkKernel(); !ok)
        return ok;
    if (auto ok = checkTextures(nullptr, dst, config); !ok)
        return ok;
    // Stops this early so that no buffers of zero length are requested.
    if (rampColors_.empty())
        return std::unexpected(EffectRenderError::invalidAttribute);
    // The kernel draws as many stops as the attribute counts: none (not a number, or
    // below one) would leave the output as it was.
    if (const auto count = floatAttribute(numColorsKey); !count || !(*count >= 1.0f))
        return std::unexpected(EffectRenderError::invalidAttribute);
    // Positions take one float per stop and colours four, so two stops fill 8 and 32 bytes. Both
    // arrays follow the order of rampColors_, which ties a position to its colour.
    std::vector<float> positions, colors;
    for (const auto &stop : rampColors_) {
        positions.push_back(stop.position);
        // Colours are passed with alpha multiplied in: (1, 0.5, 0) at alpha 0.5 becomes (0.5,
        // 0.25, 0, 0.5).
        const auto a = static_cast<float>(stop.color.a);
        colors.insert(colors.end(), {static_cast<float>(stop.color.r) * a, static_cast<float>(stop.color.g) * a,
                                     static_cast<float>(stop.color.b) * a, a});
    }
    const auto &device = MetalCore::shared().device();
    auto positionBuffer = device->makeBuffer(positions.data(), positions.size() * sizeof(float));
    auto colorBuffer = device->makeBuffer(colors.data(), colors.size() * sizeof(float));
    if (!positionBuffer || !colorBuffer)
        return std::unexpected(EffectRenderError::outOfMemory);
    (*positionBuffer)->setLabel("ramp pos buffer");
    (*colorBuffer)->setLabel("ramp color buffer");
    // The positions go to buffer index 3 and the colours to index 4, next to the argument buffer.
    // A change of these numbers has to match the kernel.
    encodePass(*this,
               PassBindings{{dst}, true, kernelConfig()->argEncoderBufferIndex, std::nullopt,
                            {{3, *positionBuffer}, {4, *colorBuffer}}},
               config);
    return {};
}

// ---- rectangle and frame cell -------------------------------------------------------

const EffectNodeLayout &RectangleShapeNode::nodeLayout()
{
    static const EffectNodeLayout layout{"Rectangle",
                                     "rectangleShapeKernel",
                                     2,
                                     {row(centerKey, "Center", unitFloat2({0.5f, 0.5f})),
                                      row(sizeKey, "Size", unitFloat2({0.5f, 0.5f})),
                                      row(colorKey, "Color", unitFloat4({0, 0, 0, 1}))},
                                     {centerKey, sizeKey, colorKey},
                                     {centerKey, sizeKey, colorKey}};
    return layout;
}

RenderResult RectangleShapeNode::renderChecked(const TexturePtr &, const TexturePtr &dst, const NodeRenderConfig &config)
{
    return renderGeneratorPass(dst, config);
}

// The rows also fix the encoding order, with the corner radius first. The circular frame has its
// softness in third place, so the two tables cannot be exchanged.
const EffectNodeLayout &RectangularFrameNode::nodeLayout()
{
    static const EffectNodeLayout layout = [] {
        EffectNodeLayout s{"", "rectangularFrameKernel", 2,
                         {row(cornerRadiusKey, std::nullopt, unitFloat(0.5f)),
                          row(sizeKey, std::nullopt, unitFloat2({0.5f, 0.5f})),
                          row(centerKey, std::nullopt, unitFloat2({0.5f, 0.5f})),
                          row(cameraOffsetKey, std::nullopt, unitFloat2({0, 0})),
                          row(frameOffsetKey, std::nullopt, unitFloat2({0, 0})),
                          row(cameraScaleKey, std::nullopt, unitFloat(1.03f)),
                          row(mirrorXKey, std::nullopt, AttributeValue::makeBool(false)),
                          row(mirrorYKey, std::nullopt, AttributeValue::makeBool(false)),
                          row(orientationLockKey, std::nullopt, AttributeValue::makeBool(false))},
                         {}, {}};
        for (const auto &a : s.attributes)
            s.encodingKeys.push_back(a.key);
        return s;
    }();
    return layout;
}

// Starts from the layout defaults and replaces size and centre with the given ones. The lambda
// works with the constructor parameters, because defaultSize_ and defaultCenter_ are not yet set
// while the base is being built. Those members keep the original values after updateAttribute has
// changed the attributes, and the frame layout is computed from them each time.
FrameCellNode::FrameCellNode(const EffectNodeLayout &layout, Float2 defaultSize, Float2 defaultCenter)
    : ParametricEffectNode(layout,
                           [&] {
                               auto a = layout.defaults();
                               a.insert_or_assign(sizeKey, unitFloat2(defaultSize));
                               a.insert_or_assign(centerKey, unitFloat2(defaultCenter));
                               return a;
                           }(),
                           true),
      defaultSize_(defaultSize), defaultCenter_(defaultCenter)
{
}

RectangularFrameNode::RectangularFrameNode(Float2 defaultSize, Float2 defaultCenter)
    : FrameCellNode(nodeLayout(), defaultSize, defaultCenter)
{
}

// One pass writes two destinations, so exactly two are required and they must have the same size.
// Each is bound twice in a row after the source. The order matters to the caller: FrameSystemNode
// passes camera first and overlay second, and goes on with overlay.
RenderResult FrameCellNode::renderFrame(const std::vector<TexturePtr> &srcs, const std::vector<TexturePtr> &dsts,
                                        const NodeRenderConfig &config)
{
    // The kernel is checked before kernelConfig() is dereferenced for the argument buffer further
    // down.
    if (auto ok = checkKernel(); !ok)
        return ok;
    if (srcs.empty() || !srcs[0] || dsts.size() != 2 || !dsts[0] || !dsts[1] ||
        dsts[0]->width() != dsts[1]->width() || dsts[0]->height() != dsts[1]->height())
        return std::unexpected(EffectRenderError::missingTexture);
    if (!config.commandBuffer)
        return std::unexpected(EffectRenderError::noCommandBuffer);
    encodePass(*this,
               PassBindings{{srcs[0], dsts[0], dsts[0], dsts[1], dsts[1]}, false, 2, std::nullopt,
                            {{0, kernelConfig()->argBuffer}, {1, config.uvMapBuffer}}},
               config);
    return {};
}

RenderResult FrameCellNode::renderChecked(const TexturePtr &, const TexturePtr &, const NodeRenderConfig &)
{
    // A frame cell writes two destinations: renderFrame.
    return std::unexpected(EffectRenderError::missingTexture);
}

// ---- image ------------------------------------------------------------------------

namespace {
// Returns null if the file does not open, the data is no image, or the texture cannot be made or
// filled. The constructor of ImageNode stores that null, and callers find out through
// imgTexture().
TexturePtr loadImageTexture(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    const platform::media::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto image = platform::image::Image::fromData(bytes);
    // The sides are tested as signed numbers before the casts below, where a negative one would
    // turn into a huge size.
    if (!image || image->width() <= 0 || image->height() <= 0)
        return nullptr;
    auto texture = MetalCore::makeTexture(
        "image texture", gpu::Size{std::size_t(image->width()), std::size_t(image->height()), 1},
        gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite, gpu::PixelFormat::bgra8Unorm,
        gpu::StorageMode::shared);
    auto &core = MetalCore::shared();
    if (!texture || !core.ciContext()->render(*image, *texture, image->extent(), core.colorSpace()))
        return nullptr;
    return texture;
}
}  // namespace

ImageNode::ImageNode(const std::filesystem::path &imgURL)
    : ComputeNode(ComputeKernelDescriptor{"imageCopyKernel", std::nullopt}), imgTexture_(loadImageTexture(imgURL))
{
}

// Without an image this leaves dst untouched and reports nothing.
void ImageNode::render(const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!imgTexture_ || !dst)
        return;
    encodePass(*this, PassBindings{{imgTexture_, dst}, true, std::nullopt, std::nullopt}, config);
}

// ---- overlay noise, rounded overlay ------------------------------------------------

const EffectNodeLayout &OverlayNoiseNode::nodeLayout()
{
    static const EffectNodeLayout layout{"Overlay Noise",
                                     "overlayNoiseKernel",
                                     2,
                                     {floatRow(noiseIntensityKey, "Border Roughness", 0.5f),
                                      floatRow(noiseSizeKey, "Border Texture", 0.5f),
                                      floatRow(noisePulseKey, "Border Pulse", 0.5f)},
                                     {noiseIntensityKey, noiseSizeKey, noisePulseKey},
                                     {noiseIntensityKey, noiseSizeKey, noisePulseKey}};
    return layout;
}

const EffectNodeLayout &RoundedOverlayEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout{"Rounded Overlay",
                                     "roundedOverlayKernel",
                                     2,
                                     {floatRow(cornerRadiusKey, "Corner Radius", 0.5f),
                                      floatRow(overlaySizeKey, "Frame Size", 0.5f),
                                      floatRow(frameBorderSizeKey, "Border Size", 0.5f),
                                      floatRow(frameJitterKey, "Frame Jitter", 0.5f),
                                      floatRow(overlayJitterKey, "Overlay Jitter", 0.5f)},
                                     {cornerRadiusKey, overlaySizeKey, frameBorderSizeKey, frameJitterKey, overlayJitterKey},
                                     {cornerRadiusKey, overlaySizeKey, frameBorderSizeKey, frameJitterKey, overlayJitterKey}};
    return layout;
}

RoundedOverlayEffectNode::RoundedOverlayEffectNode() : SinglePassEffectNode(nodeLayout(), AttributeMap{}) {}

// One attribute map serves two nodes: the base takes the overlay keys, and the loop hands the
// border noise keys to overlayNoiseNode_. The test on attributes limits this to keys the caller
// gave, because checkedAttributes works from the full set of noise defaults.
RoundedOverlayEffectNode::RoundedOverlayEffectNode(const AttributeMap &attributes)
    : SinglePassEffectNode(nodeLayout(), attributes)
{
    const auto noiseDefaults = OverlayNoiseNode::nodeLayout().defaults();
    for (const auto &[key, value] : checkedAttributes(attributes, noiseDefaults))
        if (noiseDefaults.contains(key) && attributes.contains(key))
            overlayNoiseNode_->updateAttribute(key, value);
}

// The rounded overlay must be in dst before the noise pass, which uses dst as both source and
// target. If the first pass fails, its error is returned and the noise is left out.
RenderResult RoundedOverlayEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                                     const NodeRenderConfig &config)
{
    if (auto ok = SinglePassEffectNode::renderChecked(src, dst, config); !ok)
        return ok;
    // The border roughened in place (the kernel reads each pixel only where it writes it).
    return overlayNoiseNode_->renderChecked(dst, dst, config);
}

// ---- sprocket -----------------------------------------------------------------------

const EffectNodeLayout &SprocketNode::nodeLayout()
{
    static const EffectNodeLayout layout{
        "Sprocket",
        "sprocketKernel",
        2,
        {row("sprocket_size", "Size", unitFloat2({0.12f, 0.07f})),
         row("sprocket_position", "Position", unitFloat2({0.5f, 0.5f})),
         row("sprocket_cornerRadius", "Corner Radius", unitFloat(0.1f)),
         row("sprocket_jitter", "Jitter", unitFloat(0.15f)),
         row("sprocket_blur", "Softness", unitFloat(0.0f)),
         row("sprocket_bgColor", "Background Color", unitFloat4({0, 0, 0, 1})),
         row("sprocket_borderColor", "Border Color", unitFloat4({0.83f, 0.43f, 0.17f, 1})),
         row("frame_orientationLock", std::nullopt, AttributeValue::makeBool(false))},
        {"sprocket_size", "sprocket_position", "sprocket_cornerRadius", "sprocket_bgColor", "sprocket_borderColor",
         "sprocket_jitter", "frame_orientationLock"},
        {"sprocket_size", "sprocket_position", "sprocket_cornerRadius", "sprocket_jitter", "sprocket_blur",
         "sprocket_bgColor", "sprocket_borderColor"}};
    return layout;
}

// encodeJitter is called here because a virtual call made by the base constructor would not reach
// the encodeArgBuffer of this class.
SprocketNode::SprocketNode() : ParametricEffectNode(nodeLayout(), nodeLayout().defaults(), true)
{
    encodeJitter();
}

SprocketNode::SprocketNode(AttributeMap attributes) : ParametricEffectNode(nodeLayout(), std::move(attributes), true)
{
    encodeJitter();
}

// The order counts: the base encodes the attributes first, and encodeJitter then puts a random
// offset in the place of the plain jitter value.
void SprocketNode::encodeArgBuffer()
{
    ParametricEffectNode::encodeArgBuffer();
    encodeJitter();
}

// Picks an offset for the sprocket and writes it to the argument buffer alone, so the attribute
// keeps the amount that was set. The default jitter of 0.15 gives g = 0.0075, and each axis lies
// between 0 and that. Without an argument encoder or a jitter value, nothing is written.
void SprocketNode::encodeJitter()
{
    const auto &k = kernelConfig();
    if (!k || !k->argEncoder)
        return;
    const auto jitter = floatAttribute("sprocket_jitter");
    if (!jitter)
        return;
    const float g = *jitter * 0.05f;
    const Float2 offset{random().uniform(0, g), random().uniform(0, g)};
    // The member must exist and be large enough for both floats, since the copy goes to a raw
    // address and would otherwise run into the next argument.
    if (k->argEncoder->memberCount() > 5 && gpu::sizeOf(k->argEncoder->memberType(5)) >= sizeof offset)
        if (void *address = k->argEncoder->constantData(5))
            std::memcpy(address, &offset, sizeof offset);
}

// Without a source the sprocket is drawn alone into dst. With one, it goes into a layer of its
// own, is blurred there and is then laid over the picture, so the blur softens the sprocket and
// leaves the picture sharp.
RenderResult SprocketNode::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!src)
        return renderGeneratorPass(dst, config);
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    const auto index = kernelConfig()->argEncoderBufferIndex;
    const auto layer = workingTexture(sprocketTexture_, "sprocket", src->width(), src->height(), gpu::PixelFormat::bgra8Unorm);
    if (!layer)
        return std::unexpected(EffectRenderError::outOfMemory);
    // Picks a new offset for this render, so the sprocket moves slightly from frame to frame. It
    // must come before the pass that reads the buffer.
    encodeJitter();
    encodePass(*this, PassBindings{{layer}, true, index, std::nullopt}, config);
    if (const auto blur = floatAttribute("sprocket_blur"); blur && *blur > 0) {
        blurNode_->updateAttribute(BlurNode::intensityKey, unitFloat(*blur));
        blurNode_->renderInline(layer, config);
    }
    // The sprocket layer over the picture.
    overNode_->render({layer, src}, dst, config);
    return {};
}

}  // namespace patinor
