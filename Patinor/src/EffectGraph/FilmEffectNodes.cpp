/*
 * Defines the film effects: attribute tables for the one-pass nodes, and multi-pass rendering for
 * bloom, chroma damage, grain, grain 2 and dust. The multi-pass nodes test their inputs, obtain
 * working textures, then encode their passes in order, where later passes read what earlier ones
 * wrote. Grain, grain 2 and dust keep noise textures between frames, so cached entries have to
 * match the current picture size. In grain and dust, values that act through child nodes are
 * derived in updateAttribute(), and the constructors set up the same derived values.
 */
#include <Patinor/EffectGraph/FilmEffectNodes.h>

#include <Platform/GPU/GaussianBlur.h>

#include <algorithm>
#include <cmath>

namespace patinor {

namespace gpu = platform::gpu;

namespace {

AttributeValue filmUnitFloat(float v) { return AttributeValue::makeFloat(v, 0, 1); }

}  // namespace

// ---- one-pass nodes -----------------------------------------------------------------

const EffectNodeLayout &ColorShiftEffectNode::nodeLayout()
{
    // Built on first use and shared by later calls. The row order is also the encoding and display
    // order, as inTableOrder() copies the keys to both lists.
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Color Shift", "colorShiftKernel",
        {floatRow("colorShift_redOffset", "Red Offset", 0.4f), floatRow("colorShift_greenOffset", "Green Offset", 0.5f),
         floatRow("colorShift_blueOffset", "Blue Offset", 0.6f),
         floatRow("colorShift_offsetRadius", "Offset Radius", 0.7f)});
    return layout;
}

const EffectNodeLayout &DirectionalBlurEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Directional Blur", "directionalBlurKernel",
        {floatRow("dirBlur_intensity", "Intensity", 0.5f), floatRow("dirBlur_direction", "Direction", 0.0f),
         floatRow("dirBlur_redOffset", "Red Offset", 0.7f), floatRow("dirBlur_greenOffset", "Green Offset", 0.7f),
         floatRow("dirBlur_blueOffset", "Blue Offset", 0.7f)});
    return layout;
}

const EffectNodeLayout &FisheyeEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder("Fisheye", "fisheyeKernel", {floatRow("fisheye_intensity", "Intensity", 0.5f)});
    return layout;
}

const EffectNodeLayout &GlowEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Glow", "glowKernel",
                {floatRow("glow_intensity", "Intensity", 0.5f), floatRow("glow_redOffset", "Red Offset", 0.5f),
                 floatRow("glow_greenOffset", "Green Offset", 0.5f), floatRow("glow_blueOffset", "Blue Offset", 0.5f),
                 floatRow("glow_offsetScale", "Offset Scale", 0.5f)});
    return layout;
}

const EffectNodeLayout &FilmRollEffectNode::nodeLayout()
{
    // The catalogue marks this type as taking no attributes, so make() gives the three defaults of
    // 0.5, while a stored or copied node keeps its own values.
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Film Roll", "filmRollKernel",
                {floatRow(filmSizeKey, "Film Size", 0.5f), floatRow(borderSizeKey, "Border Size", 0.5f),
                 floatRow(jitterKey, "Jitter", 0.5f)});
    return layout;
}

// ---- bloom ----------------------------------------------------------------------------

const EffectNodeLayout &BloomEffectNode::nodeLayout()
{
    // bloom_threshold has no name and is missing from the last list: it is encoded for the kernel
    // but not offered for display.
    static const EffectNodeLayout layout{"Bloom",
                                     "bloomKernel",
                                     2,
                                     {floatRow("bloom_intensity", "Bloom Intensity", 0.5f),
                                      floatRow("bloom_glowIntensity", "Glow Intensity", 0.5f),
                                      floatRow("bloom_threshold", std::nullopt, 0.0f),
                                      floatRow("bloom_glowColor", "Glow Color", 0.5f)},
                                     {"bloom_intensity", "bloom_glowIntensity", "bloom_threshold", "bloom_glowColor"},
                                     {"bloom_intensity", "bloom_glowIntensity", "bloom_glowColor"}};
    return layout;
}

BloomEffectNode::BloomEffectNode(const AttributeMap &attributes) : ParametricEffectNode(nodeLayout(), attributes) {}

// Works in three steps: the threshold node draws src into `blur`, that texture is blurred in
// place, and the node's own kernel combines src and `blur` into dst.
RenderResult BloomEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    const auto blur = workingTexture(blurTexture_, "bloom blur", src->width(), src->height(), gpu::PixelFormat::bgra8Unorm);
    if (!blur)
        return std::unexpected(EffectRenderError::outOfMemory);
    thresholdNode_->render(src, blur, config);
    // blurNode_ only supplies sigma here and is not rendered itself. Without a sigma the blur is
    // skipped and the thresholded picture is used as it is.
    if (const auto sigma = blurNode_->sigma(config, true)) {
        const auto blurred =
            gpu::GaussianBlur(MetalCore::shared().device(), *sigma).encodeInPlace(*config.commandBuffer, blur);
        if (!blurred)
            return std::unexpected(blurred.error() == gpu::GaussianBlurError::outOfMemory
                                       ? EffectRenderError::outOfMemory
                                       : EffectRenderError::invalidAttribute);
    }
    encodePass(*this, PassBindings{{src, dst, blur}, true, kernelConfig()->argEncoderBufferIndex, std::nullopt}, config);
    return {};
}

// ---- chroma damage ----------------------------------------------------------------------

const EffectNodeLayout &ChromaDamageEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Chroma Damage", "chromaDamageKernel", {floatRow("chromaDamage_intensity", "Intensity", 0.3f)});
    return layout;
}

ChromaDamageEffectNode::ChromaDamageEffectNode(const AttributeMap &attributes)
    : ParametricEffectNode(nodeLayout(), attributes)
{
}

RenderResult ChromaDamageEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                                   const NodeRenderConfig &config)
{
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    // Both helper kernels are tested before the first pass is encoded, so a missing one cannot
    // leave part of the effect in the command buffer.
    if (!rgbToChromaLumaNode_->kernelConfig() || !chromaLumaToRGBNode_->kernelConfig())
        return std::unexpected(EffectRenderError::kernelUnavailable);
    const auto w = src->width(), h = src->height();
    const auto chroma = workingTexture(chromaTexture_, "chroma", w, h, gpu::PixelFormat::bgra8Unorm);
    const auto luma = chroma ? workingTexture(lumaTexture_, "luma", w, h, gpu::PixelFormat::bgra8Unorm) : nullptr;
    if (!chroma || !luma)
        return std::unexpected(EffectRenderError::outOfMemory);
    // Splits the picture while src still holds it, because the next pass overwrites src.
    encodePass(*rgbToChromaLumaNode_, PassBindings{{src, chroma, luma}, true, std::nullopt, std::nullopt}, config);
    // The damaged chroma goes into the source texture.
    encodePass(*this, PassBindings{{chroma, src}, true, kernelConfig()->argEncoderBufferIndex, std::nullopt}, config);
    // Reads the damaged chroma back from src, so it has to come after the pass that writes it. The
    // caller's source no longer holds the picture afterwards.
    encodePass(*chromaLumaToRGBNode_, PassBindings{{src, luma, dst}, true, std::nullopt, std::nullopt}, config);
    return {};
}

// ---- grain ------------------------------------------------------------------------------

const EffectNodeLayout &GrainEffectNode::nodeLayout()
{
    // grain_scale is encoded but has no display name; grain_size is displayed but not encoded,
    // since it acts through the intensity of blurNode_.
    static const EffectNodeLayout layout{"Grain",
                                     "grainKernel",
                                     2,
                                     {floatRow("grain_scale", std::nullopt, 0.5f),
                                      floatRow("grain_roughness", "Intensity", 0.5f),
                                      floatRow("grain_speed", "Speed", 0.5f), floatRow("grain_size", "Size", 0.0f)},
                                     {"grain_scale", "grain_roughness", "grain_speed"},
                                     {"grain_roughness", "grain_speed", "grain_size"}};
    return layout;
}

GrainEffectNode::GrainEffectNode(const AttributeMap &attributes) : ParametricEffectNode(nodeLayout(), attributes)
{
    // The blur intensity is three tenths of the size: 0.5 gives 0.15. updateAttribute() uses the
    // same factor, and the two have to stay equal, or a node read back would look different from
    // one edited to the same size.
    const auto size = floatAttribute("grain_size");
    blurNode_ = std::make_shared<BlurNode>(size ? *size * 0.3f : 0.0f);
}

// A size that is not a finite float leaves the blur as it was, though the value still goes to the
// base class. A new size needs no new noise, because the cache holds unblurred grain.
void GrainEffectNode::updateAttribute(const std::string &key, AttributeValue value)
{
    if (key == "grain_size") {
        if (const auto s = value.as<float>(); s && std::isfinite(*s))
            blurNode_->updateAttribute(BlurNode::intensityKey, filmUnitFloat(*s * 0.3f));
    } else if (key == "grain_scale") {
        noiseCache->clear();  // new grain of the new scale
    }
    ParametricEffectNode::updateAttribute(key, std::move(value));
}

// Takes or makes a noise texture, blurs it into grainBlurTexture_ and mixes that with src. Without
// a source the kernel draws straight into dst, and the cache and the frame counter stay untouched.
RenderResult GrainEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!src)
        return renderGeneratorPass(dst, config);
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    const auto w = src->width(), h = src->height();
    bool remade = false;
    const auto blurred = workingTexture(grainBlurTexture_, "grain blur texture", w, h, gpu::PixelFormat::r8Unorm, &remade);
    if (!blurred)
        return std::unexpected(EffectRenderError::outOfMemory);
    // The blur texture is made anew when the picture's size changes, and cached grain of the old
    // size would no longer fit it.
    if (remade)
        noiseCache->clear();
    TexturePtr grain;
    // Until the cache is full, each frame makes new noise. After that an entry is picked at random
    // on every frameInc_-th frame and kept in between: with a step of 2, frames 4 and 5 share one.
    // frameInc_ must not be 0.
    if (const auto count = noiseCache->count(); count >= cacheSize()) {
        if (frameCount_ % frameInc_ == 0)
            grainTextureIdx_ = random().index(count);
        // A miss (the cache emptied meanwhile) generates anew below.
        grain = noiseCache->at(grainTextureIdx_).value_or(nullptr);
    }
    if (!grain) {
        // `made` starts empty, so workingTexture() has to make a texture and cannot hand back one
        // that the cache holds.
        TexturePtr made;
        grain = workingTexture(made, "grain texture", w, h, gpu::PixelFormat::r8Unorm);
        if (!grain)
            return std::unexpected(EffectRenderError::outOfMemory);
        // Appended before it is drawn: the cache refers to the same texture, which the pass below
        // fills.
        if (cachingEnabled)
            noiseCache->append(grain);
        renderZeroInput(*this, grain, config);
    }
    // Blurred into a separate texture, so the cached grain stays unblurred for later frames and
    // other sizes.
    blurNode_->render(grain, blurred, config);
    noiseMixNode_->render({blurred, src}, dst, config);
    ++frameCount_;
    return {};
}

const EffectNodeLayout &Grain2EffectNode::nodeLayout()
{
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Grain 2", "grain2Kernel",
                {floatRow("grain2_intensity", "Intensity", 0.5f), floatRow("grain2_color", "Color", 0.5f),
                 floatRow("grain2_size", "Size", 0.5f), floatRow("grain2_roughness", "Roughness", 0.5f)});
    return layout;
}

// Unlike grain, this node walks its full cache in order, without random picks, and mixes the noise
// without a blur pass.
RenderResult Grain2EffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!src)
        return renderGeneratorPass(dst, config);
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    TexturePtr grain;
    // With a cache of 3 the index runs 0, 1, 2 and then wraps to 0. The size is checked on the
    // entry taken, so a texture left from a picture of another size is caught when its turn comes.
    if (noiseCache->count() >= cacheSize()) {
        if (grainTextureIdx_ >= cacheSize())
            grainTextureIdx_ = 0;
        grain = noiseCache->at(grainTextureIdx_).value_or(nullptr);
        // Textures of another size than the picture's are generated anew.
        if (grain && (grain->width() != src->width() || grain->height() != src->height())) {
            noiseCache->clear();
            grain = nullptr;
            grainTextureIdx_ = 0;
        } else if (grain) {
            ++grainTextureIdx_;
        }
    }
    if (!grain) {
        TexturePtr made;
        grain = workingTexture(made, "grain2 texture", src->width(), src->height(), gpu::PixelFormat::r8Unorm);
        if (!grain)
            return std::unexpected(EffectRenderError::outOfMemory);
        if (cachingEnabled)
            noiseCache->append(grain);
        renderZeroInput(*this, grain, config);
    }
    lumaMixNode_->render({grain, src}, dst, config);
    return {};
}

// ---- dust -------------------------------------------------------------------------------

const EffectNodeLayout &DustEffectNode::nodeLayout()
{
    // Keys in table order; nothing is encoded.
    static const EffectNodeLayout layout{"Dust",
                                     "dustKernel",
                                     2,
                                     {floatRow("dust_intensity", "Intensity", 0.25f), floatRow("dust_shape", "Shape", 0.3f),
                                      floatRow("dust_speed", "Speed", 0.7f), floatRow("dust_color", "Color", 1.0f),
                                      floatRow("dust_density", "Density", 0.35f)},
                                     {},
                                     {"dust_intensity", "dust_shape", "dust_speed", "dust_density", "dust_color"}};
    // The display list puts density before color, unlike the table. The encoding list can be empty
    // because the values act through the child nodes and the frame step.
    return layout;
}

// A given random source is shared by this node and its noise node; without one the noise node gets
// the system source.
DustEffectNode::DustEffectNode(const AttributeMap &attributes, const std::shared_ptr<RandomSource> &random)
    : ParametricEffectNode(nodeLayout(), attributes)
{
    if (random)
        setRandomSource(random);
    noiseNode_ = std::make_shared<NoiseGeneratorNode>(random ? random : RandomSource::system());
    compositeNode_ = std::make_shared<AddRGBANode>();
    // Sends each starting value through updateAttribute(), which sets the child nodes and
    // frameInc_ from it. noiseNode_ has to exist by then, as dust_shape writes to it.
    for (const auto &a : nodeLayout().attributes)
        if (const auto value = attribute(a.key))
            updateAttribute(a.key, *value);
}

// Unknown keys and values that are not finite floats are dropped before anything changes, so the
// child nodes and the stored attributes stay in step.
void DustEffectNode::updateAttribute(const std::string &key, AttributeValue value)
{
    const auto given = value.as<float>();
    const bool known = std::any_of(nodeLayout().attributes.begin(), nodeLayout().attributes.end(),
                                   [&](const auto &a) { return a.key == key; });
    if (!known || !given || !std::isfinite(*given))
        return;
    // Every value here feeds a threshold, a scale or the frame step: kept within 0 to 1.
    const float v = std::clamp(*given, 0.0f, 1.0f);
    if (key == "dust_intensity") {
        levelNode_->updateAttribute(LevelNode::opacityKey, filmUnitFloat(v));
    } else if (key == "dust_density") {
        // A higher density lowers the threshold, from 0.97 at 0 to 0.9 at 1; the default 0.35
        // gives 0.65 × 0.07 + 0.9 = 0.9455.
        threshNode_->updateAttribute(ThresholdNode::thresholdValueKey, filmUnitFloat((1 - v) * 0.07f + 0.9f));
    } else if (key == "dust_shape") {
        noiseNode_->updateAttribute(NoiseGeneratorNode::scaleKey,
                                    AttributeValue::makeFloat2({10 * v + 10, 50 * v + 10}, {0, 0}, {1, 1}));
    } else if (key == "dust_speed") {
        // The cast truncates: the default 0.7 gives a step of 1, 0.5 gives 2 and 0 gives 3. The
        // step is never 0, which the modulo in renderLayer() relies on.
        frameInc_ = static_cast<std::size_t>((1 - v) * 2) + 1;
    } else if (key == "dust_color") {
        // The flag and the node must change together: renderChecked() orders the inputs by the
        // flag, and a subtraction depends on that order.
        addsSpecks_ = v >= 0.5f;
        compositeNode_ = addsSpecks_ ? std::shared_ptr<MultiInputRenderable>(std::make_shared<AddRGBANode>())
                                     : std::make_shared<SubtractNode>();
    }
    // The value goes on as given, not as the clamped v, which is why renderLayer() clamps
    // dust_shape again.
    ParametricEffectNode::updateAttribute(key, std::move(value));
}

// Builds the specks in dustTexture_ and draws them through the level node into dst. On frames
// between two steps the noise, displacement and threshold passes are skipped and the kept specks
// are drawn again.
RenderResult DustEffectNode::renderLayer(const TexturePtr &dst, const NodeRenderConfig &config)
{
    const auto w = dst->width(), h = dst->height();
    bool remade = false;
    const auto dust = workingTexture(dustTexture_, "dust texture", w, h, gpu::PixelFormat::bgra8Unorm, &remade);
    if (!dust)
        return std::unexpected(EffectRenderError::outOfMemory);
    // Ring and cache refer to the same textures, so both are emptied together when the size
    // changes.
    if (remade) {
        noiseCache->clear();
        ring_.clear();
        nextRing_ = 0;
    }
    if (frameCount_ % frameInc_ == 0) {
        // The noise of this frame goes into the oldest texture of the ring (a new one
        // while the ring is not full), which the cache then holds as its newest entry.
        std::size_t slot;
        // With a cache size of 3 the slots go 0, 1, 2 and then 0, 1, 2 again, so once the ring is
        // full its textures are reused and no more are made.
        if (ring_.size() < cacheSize()) {
            ring_.push_back(nullptr);
            slot = ring_.size() - 1;
        } else {
            slot = nextRing_ % ring_.size();
            nextRing_ = slot + 1;
        }
        const auto temp = workingTexture(ring_[slot], "dust temp texture", w, h, gpu::PixelFormat::bgra8Unorm);
        if (!temp) {
            // Takes the null slot out again, so the ring holds real textures only and a later
            // frame can add one.
            ring_.erase(ring_.begin() + static_cast<std::ptrdiff_t>(slot));
            return std::unexpected(EffectRenderError::outOfMemory);
        }
        noiseNode_->updateAttribute(NoiseGeneratorNode::startKey, filmUnitFloat(random().uniform(0, 2000)));
        if (auto ok = noiseNode_->renderChecked(nullptr, temp, config); !ok)
            return ok;
        // The oldest entry is the texture just drawn over, so it must leave before the append, or
        // the cache would hold that texture twice.
        if (noiseCache->count() >= cacheSize())
            noiseCache->removeFirst();
        noiseCache->append(temp);
        // The newest entry can be picked too. On the first frame it is the only one, and the noise
        // is displaced by itself.
        const auto picked = noiseCache->at(random().index(noiseCache->count())).value_or(temp);
        if (const auto shape = floatAttribute("dust_shape")) {
            // Shape sets how far the displacement reaches: 0.3 gives p = 0.13, and each axis gets
            // its own random weight between −0.13 and 0.13.
            const float p = 0.1f * std::clamp(*shape, 0.0f, 1.0f) + 0.1f;
            const float a = random().uniform(-1, 1), b = random().uniform(-1, 1);
            dispNode_->updateAttribute(DisplaceNode::displaceWeightsKey,
                                       AttributeValue::makeFloat2({p * a, p * b}, {0, 0}, {1, 1}));
            dispNode_->render({temp, picked}, dust, config);
        }
        // Applied in place, so dustTexture_ keeps the finished specks for the frames that skip
        // this block.
        threshNode_->render(dust, dust, config);
    }
    // Runs on every frame, so a change of intensity shows even while the specks are being reused.
    levelNode_->render(dust, dst, config);
    // Not reached after a failure, so the next call tries the same step again.
    ++frameCount_;
    return {};
}

// The node's own kernel is not checked, because the passes here belong to the child nodes. Without
// a source, dst is left holding the dust layer alone.
RenderResult DustEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (auto ok = checkTextures(src, dst, config); !ok)
        return ok;
    if (src == dst && src)
        return std::unexpected(EffectRenderError::missingTexture);  // the layer is drawn into dst first
    if (auto ok = renderLayer(dst, config); !ok || !src)
        return ok;
    // Added: dust + picture; subtracted: picture − dust (the picture's alpha kept).
    if (addsSpecks_)
        compositeNode_->render({dst, src}, dst, config);
    else
        compositeNode_->render({src, dst}, dst, config);
    return {};
}

}  // namespace patinor
