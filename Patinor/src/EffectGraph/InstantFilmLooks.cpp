/*
 * Renders instant-film looks: an overlay of streaks and roller marks is made from ramps and noise,
 * screened over the picture, framed with a tinted paper texture and cut to the outline of the
 * print. The generators at the top build the overlay, InstantFilmLook runs the passes, and the
 * style() functions at the end supply the data in which one look differs from another. The overlay
 * is kept between frames and redrawn when shouldGenerate_ is set, while the screen, frame and
 * border passes run for each frame. The generators, the frame node and the tint choice share one
 * random source, so the order of construction and of draws is part of what a seed reproduces.
 */
#include <Patinor/EffectGraph/InstantFilmLooks.h>

#include <algorithm>

namespace patinor {
namespace gpu = platform::gpu;

namespace {

constexpr auto kBGRA = gpu::PixelFormat::bgra8Unorm;

// Both read and write usage are needed because these textures are the output of one pass and the
// input of the next, and some passes write back into their own input. The result can be null,
// which callers test before they encode a pass.
TexturePtr lookTexture(const std::string &label, std::size_t w, std::size_t h)
{
    return MetalCore::makeTexture(label, {w, h, 1}, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                  kBGRA, gpu::StorageMode::shared);
}

// Opacity is fixed at 1, so the tables below hold opaque colours.
RGBAColor rgb(double r, double g, double b) { return {r, g, b, 1}; }

// The offset starts empty here; remapped() fills it in from the style when a look is built.
InstantFilmFrameDesign design(RampStyle style, std::vector<RampColor> stops) { return {std::move(stops), style, {}}; }

// Positions of the stops moved into the print: 0.6 p + 0.2 along a line, 1.5 p radially.
InstantFilmFrameDesign remapped(InstantFilmFrameDesign d, std::optional<Float2> offset)
{
    // A line running 0, 0.5, 1 becomes 0.2, 0.5, 0.8, so its middle stays put and its ends move
    // inwards. A radial stop at 1.4 becomes 2.1, beyond the 0 to 1 range. Running a design through
    // this twice would shift it again, which is why the constructor starts from the style's own
    // list.
    for (auto &stop : d.gradientColors)
        stop.position = d.gradientStyle == RampStyle::radial ? stop.position * 1.5f : stop.position * 0.6f + 0.2f;
    d.offset = offset;
    return d;
}

// Both components are declared with limits of 0 and 1, so sizes and centres are passed as
// fractions and not as pixels.
void setFloat2(ComputeNode &node, const char *key, Float2 v)
{
    node.updateAttribute(key, AttributeValue::makeFloat2(v, {0, 0}, {1, 1}));
}

// The overlay of the Time Zero look: two roller waves added, soft-lit by a streak,
// masked by the roller marks and blurred.
void timeZeroComposite(RandomSource &random, const std::shared_ptr<RandomSource> &source, const TexturePtr &src,
                       const TexturePtr &dst, const NodeRenderConfig &config)
{
    (void)random;
    // The four generators share one source, and RollerWave1 already draws from it while it is
    // being built. Changing the order of these declarations can therefore change the overlay that
    // a given seed produces.
    RollerWave1 wave1(source);
    RollerWave2 wave2(source);
    RollerMask mask(source);
    BlueStreak streak(source);
    // src contributes nothing but its size: no pass below reads its pixels. The overlay is thus
    // independent of the picture and can be reused for later frames.
    const std::size_t w = src->width(), h = src->height();
    auto t1 = lookTexture("roller wave 1", w, h), t2 = lookTexture("roller wave 2", w, h);
    auto t3 = lookTexture("roller wave mask", w, h), t4 = lookTexture("", w, h);
    if (!t1 || !t2 || !t3 || !t4)
        return;
    // The three patterns and the streak must be drawn before they are combined, as the passes
    // below overwrite t2 and t3. The streak receives t2 merely for its dimensions.
    wave1.render(t1, config);
    wave2.render(t2, config);
    mask.render(t3, config);
    streak.render(t2, t4, config);
    // The sum of the waves goes back into t2, the soft light then reads that sum and replaces it,
    // and the mask multiplies it into t3. Each pass relies on the one before it, so they cannot be
    // reordered. dst is first written by the closing blur.
    AddRGBANode().render({t1, t2}, t2, config);
    SoftLightRGBANode().render({t4, t2}, t2, config);
    MultiplyNode().render({t2, t3}, t3, config);
    BlurNode(1.0f).render(t3, dst, config);
}

}  // namespace

// ---- generators -------------------------------------------------------------------

BlueStreak::BlueStreak(const std::shared_ptr<RandomSource> &random)
    : rampNode_(std::make_shared<RampGeneratorNode>(std::pair<std::int64_t, std::int64_t>{7, 10},
                                                    std::pair{0.57f, 0.6f}, std::pair{0.0f, 0.75f},
                                                    std::pair{0.4f, 1.0f}, std::pair{0.0f, 1.0f}, random)),
      noiseNode_(std::make_shared<NoiseGeneratorNode>(random))
{
}

// Draws a ramp, shifts it by noise and blurs the result into dst. src sets the working size and
// its pixels are not read, so a caller may pass any texture of the right dimensions. If an input
// or a working texture is null, it returns with dst untouched.
void BlueStreak::render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!src || !dst)
        return;
    const std::size_t w = src->width(), h = src->height();
    auto a = lookTexture("timezero ramp", w, h), b = lookTexture("timezero noise", w, h);
    auto c = lookTexture("timezero displaced ramp", w, h);
    if (!a || !b || !c)
        return;
    rampNode_->render(a, config);
    noiseNode_->render(b, config);
    displaceNode_->render({a, b}, c, config);
    blurNode_->render(c, dst, config);
}

// The ramp's style is set once here and holds for later renders, whereas RollerWave1 sets the same
// value each time it renders.
RollerMask::RollerMask(const std::shared_ptr<RandomSource> &random)
    : ramp_(std::make_shared<RampGeneratorNode>(std::pair<std::int64_t, std::int64_t>{5, 9}, std::pair{1.0f, 1.0f},
                                                std::pair{0.0f, 0.0f}, std::pair{0.0f, 1.0f}, std::pair{1.0f, 1.0f},
                                                random)),
      noise_(std::make_shared<NoiseGeneratorNode>(random))
{
    ramp_->updateAttribute(RampGeneratorNode::styleKey, AttributeValue::makeFloat(1, 0, 1));
}

// Builds the marks from a levelled ramp displaced by noise. The same noise texture is used twice,
// first to displace the ramp and then to multiply it, so the distortion and the darkening line up.
void RollerMask::render(const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!dst)
        return;
    const std::size_t w = dst->width(), h = dst->height();
    auto a = lookTexture("timezero ramp", w, h), b = lookTexture("timezero noise", w, h);
    auto c = lookTexture("timezero displaced", w, h);
    if (!a || !b || !c)
        return;
    ramp_->render(a, config);
    // The level pass works in place on the ramp and has to come before the displacement, which
    // reads the adjusted values.
    level_->render(a, a, config);
    noise_->render(b, config);
    displace_->render({a, b}, c, config);
    multiply_->render({c, b}, c, config);
    blur_->render(c, dst, config);
}

// The noise takes a number between 0 and 2000 drawn from the source during construction, so random
// must not be null. Rendering the same object again does not repeat that draw.
RollerWave1::RollerWave1(const std::shared_ptr<RandomSource> &random)
    : ramp_(std::make_shared<RampGeneratorNode>(std::pair<std::int64_t, std::int64_t>{3, 10},
                                                std::pair{0.055f, 0.138f}, std::pair{0.7f, 1.0f},
                                                std::pair{0.7f, 1.0f}, std::pair{0.5f, 1.0f}, random)),
      noiseMask_(std::make_shared<NoiseGeneratorNode>(random->uniform(0, 2000), Float2{0.5f, 0.5f}, 1.0f, 0.3f, 1.0f,
                                                      Int3{0, 0, 0}, true))
{
}

// Multiplies noise and ramp straight into dst, with no displacement or blur. Where either one is 0
// the wave is 0 too.
void RollerWave1::render(const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!dst)
        return;
    auto a = lookTexture("roller1_ramp", dst->width(), dst->height());
    auto n = lookTexture("timezero noise2", dst->width(), dst->height());
    if (!a || !n)
        return;
    ramp_->updateAttribute(RampGeneratorNode::styleKey, AttributeValue::makeFloat(1, 0, 1));
    ramp_->render(a, config);
    noiseMask_->render(n, config);
    multiply_->render({n, a}, dst, config);
}

RollerWave2::RollerWave2(const std::shared_ptr<RandomSource> &random)
    : ramp_(std::make_shared<RampGeneratorNode>(std::pair<std::int64_t, std::int64_t>{15, 20},
                                                std::pair{0.11f, 0.138f}, std::pair{0.2f, 0.7f},
                                                std::pair{1.0f, 1.0f}, std::pair{0.0f, 0.5f}, random)),
      noise_(std::make_shared<NoiseGeneratorNode>(random))
{
}

// The displaced ramp goes directly to dst. Softening is left to the blur at the end of
// timeZeroComposite, which runs after the waves have been combined.
void RollerWave2::render(const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!dst)
        return;
    auto a = lookTexture("timezero ramp", dst->width(), dst->height());
    auto b = lookTexture("timezero noise", dst->width(), dst->height());
    if (!a || !b)
        return;
    ramp_->render(a, config);
    noise_->render(b, config);
    displace_->render({a, b}, dst, config);
}

// ---- the looks ---------------------------------------------------------------------

namespace {
// The base class constructor needs a layout before the members of the look exist. A function-local
// static is initialised on first use, so it is ready then, and one instance serves all the looks.
const EffectNodeLayout &lookLayout()
{
    static const EffectNodeLayout layout{"", "rectangularFrameKernel", 0, {}, {}, {}};
    return layout;
}
}  // namespace

// Sets up the frame node, the design lists and the border from the style. Whether attributes were
// passed matters here, not what they hold: an empty map still selects the style's border and frame
// placement, while no map gives a border covering the whole picture and leaves the frame node's
// own size and centre.
InstantFilmLook::InstantFilmLook(InstantFilmLookStyle style, const std::optional<AttributeMap> &attributes)
    : ParametricEffectNode(lookLayout(), attributes.value_or(AttributeMap{}), true), style_(std::move(style))
{
    frameSystemNode_ = std::make_shared<FrameSystemNode>(AttributeMap{}, randomSource());
    // writtenDesigns_ keeps the designs as the style states them, and frameDesigns_ holds the
    // remapped copies at the same indices. Tint choices and comparisons use the remapped list.
    for (const auto &d : style_.designs) {
        writtenDesigns_.push_back(d);
        frameDesigns_.push_back(remapped(d, style_.designOffset));
    }
    frameColors_ = style_.colors;
    // Both lists must be filled by now, since an empty one is skipped and would leave its current
    // value unset by this draw.
    drawStartingTint();
    frameSystemNode_->setFrameTextureImageName(style_.frameTextureName);
    // The window keeps its shape whichever way the print is turned.
    frameSystemNode_->setLockOrientation(true);
    // The border of the window is the paper itself (tinted), not a colour over it.
    frameSystemNode_->updateAttribute(FrameSystemNode::backgroundColorKey, AttributeValue::makeColorSelector(1, 1, 1, 1));
    // The rectangle is white because it is multiplied with the picture in the last pass:
    // multiplying by 1 leaves the inside of the print unchanged.
    blackBorderNode_->updateAttribute(RectangleShapeNode::colorKey,
                                      AttributeValue::makeFloat4({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}));
    if (style_.frameShape)
        frameSystemNode_->updateAttribute(FrameSystemNode::shapeKey, AttributeValue::makeInt(*style_.frameShape, 1, 5));
    // The outline of the print: the border's size is a half-extent, twice it is the print.
    const Float2 border = attributes ? style_.borderSize : Float2{0.5f, 0.5f};
    // Oculus has a half-extent of 0.45 by 0.25, which gives a print of 0.9 by 0.5, the same
    // numbers as its cropAspect. Without attributes, 0.5 by 0.5 gives 1 by 1 around the centre. A
    // half-extent above 0.5 would exceed the limits set in setFloat2.
    setFloat2(*blackBorderNode_, RectangleShapeNode::sizeKey, {border.x * 2, border.y * 2});
    setFloat2(*blackBorderNode_, RectangleShapeNode::centerKey, attributes ? style_.borderCenter : Float2{0.5f, 0.5f});
    // A style without a size or centre leaves the frame node's value in place; Packfilm, for
    // example, gives no centre.
    if (attributes) {
        if (style_.frameSize)
            setFloat2(*frameSystemNode_, FrameSystemNode::sizeKey, *style_.frameSize);
        if (style_.frameCenter)
            setFloat2(*frameSystemNode_, FrameSystemNode::centerKey, *style_.frameCenter);
    }
}

// Picks a design and a colour by index, without comparing them with the previous choice. The empty
// checks keep index() from being asked to choose among zero entries, and they also mean that a
// look without lists takes no draw here.
void InstantFilmLook::drawStartingTint()
{
    if (!frameDesigns_.empty())
        currentFrameDesign_ = frameDesigns_[random().index(frameDesigns_.size())];
    if (!frameColors_.empty())
        currentColor_ = frameColors_[random().index(frameColors_.size())];
}

// The base class gets the source first, because drawStartingTint() draws through random(). The
// frame node needs the same source, or it would go on drawing from the old one.
void InstantFilmLook::setRandomSource(std::shared_ptr<RandomSource> source)
{
    ParametricEffectNode::setRandomSource(source);
    frameSystemNode_->setRandomSource(source);
    // The tint drawn at creation came from the source the look was made with: drawn
    // again from this one, a seeded look starts from the same paper every time.
    drawStartingTint();
}

// Paints the current tint onto the frame texture at the given size and draws no new one, so a call
// after a change of size keeps the colour. With Tint::none the paper texture stays as it is.
void InstantFilmLook::tint(gpu::Size size, const NodeRenderConfig &config)
{
    using Tint = InstantFilmLookStyle::Tint;
    switch (style_.tint) {
    case Tint::none: break;
    case Tint::designs: frameSystemNode_->generateFrameTextureGradient(currentFrameDesign_, size, config); break;
    case Tint::colors: frameSystemNode_->generateFrameTextureColor(currentColor_, size, config); break;
    case Tint::fixedDesign:
        frameSystemNode_->generateFrameTextureGradient(
            design(RampStyle::radial, {{0, rgb(0.05, 0.05, 0.05)}, {0, rgb(0.15, 0.15, 0.15)}}), size, config);
        break;
    }
}

// Redraws the overlay into effectTexture_, which renderChecked() has to allocate first, and then
// moves on to another paper tint. The generators are built anew on each call, so each redraw takes
// fresh values from the shared source.
RenderResult InstantFilmLook::generateOverlay(const TexturePtr &src, const TexturePtr &base,
                                              const NodeRenderConfig &config)
{
    const std::size_t w = src->width(), h = src->height();
    if (style_.timeZeroOverlay) {
        timeZeroComposite(random(), randomSource(), base, effectTexture_, config);
    } else {
        BlueStreak streak(randomSource());
        RollerMask mask(randomSource());
        auto streakTexture = lookTexture(style_.labelPrefix + " blue streak", w, h);
        if (!streakTexture)
            return std::unexpected(EffectRenderError::outOfMemory);
        // Either choice has the same dimensions, and BlueStreak reads nothing else from its
        // source.
        streak.render(style_.blurredBase ? base : src, streakTexture, config);
        auto maskTexture = lookTexture(style_.labelPrefix + " roller mask", w, h);
        if (!maskTexture)
            return std::unexpected(EffectRenderError::outOfMemory);
        mask.render(maskTexture, config);
        multiply_->render({streakTexture, maskTexture}, effectTexture_, config);
    }
    // A new tint that differs from the last (the built-in lists hold distinct entries).
    if (frameDesigns_.size() > 1) {
        // At least two entries are required, since with a single one the loop below would never
        // find a different design. The number of draws varies: each repeat of the current design
        // costs one more, which shifts what later users of the source receive.
        auto next = frameDesigns_[random().index(frameDesigns_.size())];
        while (next == currentFrameDesign_)
            next = frameDesigns_[random().index(frameDesigns_.size())];
        currentFrameDesign_ = next;
        tint({w, h, 1}, config);
    } else if (frameColors_.size() > 1) {
        // Reached when there are fewer than two designs, so a look with several designs never
        // redraws its colour here.
        auto next = frameColors_[random().index(frameColors_.size())];
        while (next == currentColor_)
            next = frameColors_[random().index(frameColors_.size())];
        currentColor_ = next;
        tint({w, h, 1}, config);
    }
    // Cleared at the very end, so the early returns for a failed allocation leave it set and the
    // next frame tries again.
    shouldGenerate_ = false;
    return {};
}

// Runs the passes for one frame. The overlay is levelled by the intensity and screened over the
// base, the frame node composes the print, and the border is multiplied in last. dst serves as an
// intermediate on the way, so its content is final only after the last multiply.
RenderResult InstantFilmLook::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (auto ok = checkTextures(src, dst, config); !ok)
        return ok;
    const std::size_t w = src->width(), h = src->height();
    TexturePtr base = src;
    // With blurredBase the blurred copy replaces the source as the picture under the overlay;
    // otherwise base is the source texture itself.
    if (style_.blurredBase) {
        base = workingTexture(baseTexture_, style_.labelPrefix + " camera blur", w, h, kBGRA);
        if (!base)
            return std::unexpected(EffectRenderError::outOfMemory);
        blur_->render(src, base, config);
    }
    // The overlay keeps the size of the first frame; a frame of another size is served
    // by its resampled copy.
    if (!effectTexture_)
        effectTexture_ = lookTexture(style_.labelPrefix + " effect", w, h);
    auto border = workingTexture(borderTexture_, style_.labelPrefix + " border", w, h, kBGRA);
    auto intensity = workingTexture(intensityTexture_, style_.labelPrefix + " intensity", w, h, kBGRA);
    const auto &paper = frameSystemNode_->frameTexture();
    // The paper must match the frame, so it is repainted when it is absent or has another size.
    // This uses the current tint and therefore has to come before generateOverlay(), which may
    // replace that tint and paint again.
    if (!paper || paper->width() != w || paper->height() != h)
        tint({w, h, 1}, config);
    if (!effectTexture_)
        return std::unexpected(EffectRenderError::outOfMemory);
    if (shouldGenerate_)
        if (auto ok = generateOverlay(src, base, config); !ok)
            return ok;
    // If the first frame was 1000 by 1000 and this one is 500 by 500, the stored overlay is
    // resampled to 500 by 500 and the pattern stays the same. effectTexture_ itself is not
    // changed, so returning to the first size uses the original again.
    TexturePtr effect = effectTexture_;
    if (effect->width() != w || effect->height() != h) {
        effect = workingTexture(scaleTexture_, style_.labelPrefix + " scale", w, h, kBGRA);
        if (!effect)
            return std::unexpected(EffectRenderError::outOfMemory);
        // The node is created the first time a resample is needed and is then shared by all looks.
        static const ComputeNode lanczos(ComputeKernelDescriptor{"lanczosScaleKernel", std::nullopt});
        renderSingleInput(lanczos, effectTexture_, effect, config);
    }
    if (!intensity || !border)
        return std::unexpected(EffectRenderError::outOfMemory);
    // The strength follows the chain's intensity, stored as given (above its range too).
    level_->updateAttribute(LevelNode::brightnessKey, AttributeValue::makeFloat(config.intensity * style_.gain, 0, 1));
    // The stored overlay is read and the levelled copy goes to a separate texture. Writing back
    // into the overlay would apply the gain again on each frame.
    level_->render(effect, intensity, config);
    // The screened picture is held in dst just long enough for the frame node to read it. That
    // node writes the print into base, which the last multiply combines with the border.
    screen_->render({base, intensity}, dst, config);
    (void)frameSystemNode_->renderChecked(dst, base, config);
    blackBorderNode_->render(border, config);
    multiply_->render({base, border}, dst, config);
    return {};
}

// ---- the members -------------------------------------------------------------------

namespace {
using Tint = InstantFilmLookStyle::Tint;

std::vector<RGBAColor> overtoneColors()
{
    // A colour is picked by its position, so inserting or reordering entries changes what a seeded
    // look shows. The redraw loop needs at least two different values in the list to end.
    return {rgb(0.804, 0.216, 0.078), rgb(0.863, 0.463, 0.055), rgb(0.98, 0.753, 0.004), rgb(0.502, 0.714, 0.49),
            rgb(0.118, 0.596, 0.698), rgb(0.753, 0.071, 0.349), rgb(0.537, 0.408, 0.808), rgb(0.82, 0.922, 0.949),
            rgb(0.953, 0.886, 0.714), rgb(0.976, 0.78, 0.827)};
}
std::vector<RGBAColor> oculusColors()
{
    return {rgb(0.1, 0.1, 0.1),     rgb(0.89, 0.882, 0.867), rgb(0.961, 0.949, 0.827), rgb(0.95, 0.95, 0.95),
            rgb(0.848, 0.404, 0.404), rgb(0.996, 0.776, 0.522), rgb(1, 0.957, 0.58),     rgb(0.82, 0.953, 0.714),
            rgb(0.769, 0.961, 0.988), rgb(0.824, 0.808, 1)};
}
std::vector<InstantFilmFrameDesign> lomofilmDesigns()
{
    // Positions here are those before remapping: a radial stop at 1.4 ends up at 2.1, and a
    // vertical one at 0.5 stays at 0.5.
    const auto v = RampStyle::veritcal, r = RampStyle::radial;
    return {
        design(v, {{0, rgb(0.69, 0.941, 0.808)}, {0.5f, rgb(1, 0.976, 0.937)}, {1, rgb(0.796, 0.725, 0.953)}}),
        design(v, {{0, rgb(0.341, 0.451, 0.847)}, {0.5f, rgb(0.267, 0.765, 0.706)}, {1, rgb(0.953, 0.8, 0.753)}}),
        design(v, {{0, rgb(0.945, 0.153, 0.067)}, {1, rgb(1, 0.835, 0.486)}, {0, rgb(1, 0.976, 0.937)}}),
        design(v, {{0, rgb(0.416, 0.353, 0.667)}, {1, rgb(0.757, 0.953, 0.725)}, {0, rgb(1, 0.914, 0.616)}}),
        design(v, {{0, rgb(0.961, 0.733, 0.733)}, {1, rgb(0.784, 0.404, 0.702)}, {0, rgb(0.514, 0.855, 0.929)}}),
        design(v, {{0, rgb(0, 0.624, 1)}, {0.5f, rgb(0.757, 0.384, 0.933)}, {1, rgb(0.925, 0.184, 0.294)}}),
        design(r, {{0, rgb(0.984, 0.094, 0.416)}, {1.4f, rgb(0.969, 0.996, 0.639)}}),
        design(r, {{0, rgb(0.922, 1, 0)}, {1.4f, rgb(0.459, 0.525, 0.886)}}),
        design(r, {{0, rgb(0.2, 0.953, 1)}, {1.4f, rgb(1, 0.976, 0.918)}}),
        design(r, {{0, rgb(1, 0.639, 0.094)}, {1.4f, rgb(0.98, 0.894, 1)}}),
    };
}
std::vector<InstantFilmFrameDesign> chromaXDesigns()
{
    // These radial designs end at 1, which remapping turns into 1.5, so their outer colour is
    // reached sooner than with the 1.4 used for Lomofilm.
    const auto v = RampStyle::veritcal, r = RampStyle::radial;
    return {
        design(r, {{0, rgb(0.929, 0.741, 0.263)}, {1, rgb(0.459, 0.098, 0.047)}}),
        design(r, {{0, rgb(0.992, 1, 0.541)}, {1, rgb(0.761, 0.2, 0.2)}}),
        design(r, {{0, rgb(1, 0.937, 0.714)}, {1, rgb(0.663, 0.592, 0.376)}}),
        design(r, {{0, rgb(0.204, 0.961, 0.827)}, {1, rgb(0.106, 0.443, 0.404)}}),
        design(r, {{0, rgb(0.976, 0.471, 0.188)}, {1, rgb(0.039, 0.106, 0.337)}}),
        design(v, {{0, rgb(0.459, 0.098, 0.047)}, {0.5f, rgb(0.973, 0.812, 0.247)}, {1, rgb(0.761, 0.278, 0.125)}}),
        design(v, {{0, rgb(0.408, 0.6, 0.737)}, {0.5f, rgb(0.78, 0.937, 0.557)}, {1, rgb(0.235, 0.271, 0.565)}}),
        design(v, {{0, rgb(1, 0.933, 0.337)}, {0.5f, rgb(0.98, 0.118, 0.427)}, {1, rgb(0.992, 0.741, 0.33)}}),
        design(r, {{0, rgb(0.894, 0.412, 0.788)}, {1, rgb(0.282, 0.161, 0.204)}}),
        design(r, {{0, rgb(0.749, 0.784, 0.357)}, {1, rgb(0.2, 0.176, 0.204)}}),
    };
}
}  // namespace

InstantFilmLookStyle OvertoneEffectNode::style()
{
    // Designated initialisers must follow the order in which the fields are declared. The
    // remaining fields are assigned afterwards, and those not mentioned keep the defaults of the
    // struct.
    InstantFilmLookStyle s{.title = "Instant Film 1",
                           .frameTextureName = "timezero_polaroid_texture_contrast.jpg",
                           .cropAspect = {0.9f, 0.6f},
                           .tint = Tint::colors};
    s.frameSize = Float2{0.4f, 0.225f};
    s.frameCenter = Float2{0.5f, 0.452f};
    s.colors = overtoneColors();
    return s;
}
InstantFilmLookStyle LomofilmEffectNode::style()
{
    InstantFilmLookStyle s{.title = "Instant Film 3",
                           .frameTextureName = "timezero_polaroid_texture_contrast.jpg",
                           .cropAspect = {0.9f, 0.6f},
                           .tint = Tint::designs};
    s.frameSize = Float2{0.65f, 0.65f};
    s.frameCenter = Float2{0.5f, 0.452f};
    s.frameShape = 1;
    s.designs = lomofilmDesigns();
    // The constructor copies this offset into each remapped design, so one value moves all the
    // gradients of the look alike.
    s.designOffset = Float2{0, -0.05f};
    return s;
}
InstantFilmLookStyle OculusEffectNode::style()
{
    InstantFilmLookStyle s{.title = "Instant Film 4",
                           .frameTextureName = "oculus_texture_light_sq1.png",
                           .cropAspect = {0.9f, 0.5f},
                           .tint = Tint::colors};
    s.frameSize = Float2{0.65f, 0.65f};
    s.frameCenter = Float2{0.5f, 0.5f};
    s.frameShape = 1;
    // This is a half-extent, so a change here should be made together with cropAspect, which holds
    // twice these values.
    s.borderSize = {0.45f, 0.25f};
    s.colors = oculusColors();
    return s;
}
InstantFilmLookStyle PanzeroEffectNode::style()
{
    // No list is given, so generateOverlay() has no tint to change: a redraw alters the streaks
    // and marks but not the paper.
    InstantFilmLookStyle s{.title = "Instant Film 5",
                           .frameTextureName = "panzero_contrast.jpeg",
                           .cropAspect = {0.9f, 0.6f},
                           .tint = Tint::fixedDesign};
    s.frameSize = Float2{0.33f, 0.275f};
    s.frameCenter = Float2{0.45f, 0.5f};
    return s;
}
InstantFilmLookStyle PackfilmEffectNode::style()
{
    InstantFilmLookStyle s{.title = "Packfilm",
                           .frameTextureName = "packfilm_polaroid_texture_contrast.jpg",
                           .cropAspect = {0.9f, 0.67f},
                           .tint = Tint::none};
    s.blurredBase = true;
    // At an intensity of 0.5 the level pass gets a brightness of 1.25, already above the declared
    // upper limit of 1.
    s.gain = 2.5f;
    s.frameSize = Float2{0.4f, 0.305f};
    // Doubled, this gives a print of 0.9 by 0.67, in agreement with cropAspect.
    s.borderSize = {0.45f, 0.335f};
    return s;
}
InstantFilmLookStyle TimeZeroEffectNode::style()
{
    InstantFilmLookStyle s{.title = "Time Zero Instant Film",
                           .frameTextureName = "timezero_polaroid_texture_contrast.jpg",
                           .cropAspect = {0.9f, 0.6f},
                           .tint = Tint::none};
    // Selects timeZeroComposite() in place of the streak and mask pair, which adds the two roller
    // waves to the overlay.
    s.timeZeroOverlay = true;
    s.blurredBase = true;
    // The largest gain set here: an intensity of 0.25 already gives a brightness of 1, and 0.5
    // gives 2.
    s.gain = 4.0f;
    s.frameSize = Float2{0.4f, 0.225f};
    s.frameCenter = Float2{0.5f, 0.452f};
    s.labelPrefix = "timezero";
    return s;
}
InstantFilmLookStyle ChromaXEffectNode::style()
{
    InstantFilmLookStyle s{.title = "Instant Film 2",
                           .frameTextureName = "timezero_polaroid_texture_contrast.jpg",
                           .cropAspect = {0.9f, 0.6f},
                           .tint = Tint::designs};
    s.frameSize = Float2{0.4f, 0.225f};
    s.frameCenter = Float2{0.5f, 0.452f};
    // With ten designs and no colours, each redraw of the overlay moves to a different gradient.
    s.designs = chromaXDesigns();
    return s;
}

}  // namespace patinor
