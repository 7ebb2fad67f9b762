/*
 * Describes the look effects' parameters and runs the ones that need more than a single kernel
 * pass. Each nodeLayout() builds its table once as a function-local static and returns a reference
 * to it; the two constructors here hand that table to ParametricEffectNode. The light leak and
 * tape noise nodes first generate a texture of their own, then combine it with the source through
 * a second node. Sharpening computes a 3x3 weight table on the CPU and encodes an image
 * convolution instead. An error result matters to the caller: VintageRenderFilter then skips its
 * copy-back and leaves the frame as it was.
 */
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <Platform/GPU/ViewfinderShaders.h>

namespace patinor {

namespace gpu = platform::gpu;


// Row order is significant: inTableOrder receives no separate key lists, unlike the scanlines
// layout, so the rows are the only order it has to go by. Hue is given 1.0 where the other six
// rows have 0.5.
const EffectNodeLayout &LightLeakEffectNode::nodeLayout()
{
    // Initialised on the first call, which C++ makes thread-safe, so later calls only return the
    // reference.
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Light Leak", "lightLeakKernel",
        {floatRow("lightleak_intensity", "Intensity", 0.5f), floatRow("lightleak_flicker", "Flicker", 0.5f),
         floatRow("lightleak_size", "Size", 0.5f), floatRow("lightleak_rotation", "Rotation", 0.5f),
         floatRow("lightleak_hue", "Color Hue", 1.0f), floatRow("lightleak_colorSpread", "Color Spread", 0.5f),
         floatRow("lightleak_colorSpeed", "Color Speed", 0.5f)});
    return layout;
}

const EffectNodeLayout &LightLeak2EffectNode::nodeLayout()
{
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Light Leak 2", "lightLeak2Kernel",
        {floatRow("lightleak2_intensity", "Intensity", 0.5f), floatRow("lightleak2_flicker", "Flicker", 0.5f),
         floatRow("lightleak2_size", "Size", 0.5f), floatRow("lightleak2_rotation", "Rotation", 0.5f),
         floatRow("lightleak2_red", "Red", 0.5f), floatRow("lightleak2_green", "Green", 0.5f),
         floatRow("lightleak2_blue", "Blue", 0.5f), floatRow("lightleak2_colorSpeed", "Color Speed", 0.5f),
         floatRow("lightleak2_colorSpread", "Color Spread", 0.5f)});
    return layout;
}

const EffectNodeLayout &ScratchesEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Scratches", "scratchesKernel",
        {floatRow("scratches_number", "Number of Scratches", 0.5f), floatRow("scratches_spread", "Scratch Spread", 0.5f),
         floatRow("scratches_speed", "Speed", 0.5f), floatRow("scratches_size", "Size", 0.5f),
         floatRow("scratches_pos", "Position", 0.5f), floatRow("scratches_rotation", "Rotation", 0.5f),
         floatRow("scratches_flicker", "Flicker", 0.5f), floatRow("scratches_noise", "Noise", 0.5f),
         floatRow("scratches_color", "Color", 0.5f)});
    return layout;
}

// The same three keys appear three times: in the rows, in the kernel-order list and in a list that
// repeats the row order. Renaming or adding a key means editing all three places, and swapping
// entries in the first list would feed a value to the wrong kernel argument.
const EffectNodeLayout &ScanlinesEffectNode::nodeLayout()
{
    // Shown as intensity, frequency, speed; the kernel takes frequency, speed, fade.
    static const EffectNodeLayout layout{"Scanlines",
                                     "scanlinesKernel",
                                     2,
                                     {floatRow("scanlines_fade", "Intensity", 0.5f),
                                      floatRow("scanlines_frequency", "Frequency", 0.5f),
                                      floatRow("scanlines_speed", "Speed", 0.5f)},
                                     {"scanlines_frequency", "scanlines_speed", "scanlines_fade"},
                                     {"scanlines_fade", "scanlines_frequency", "scanlines_speed"}};
    return layout;
}

const EffectNodeLayout &VignetteEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Vignette", "vignetteKernel",
                  {floatRow("vignette_intensity", "Intensity", 1.0f), floatRow("vignette_radius", "Radius", 0.85f),
                   floatRow("vignette_softness", "Softness", 0.5f)});
    return layout;
}

const EffectNodeLayout &LensDistortionEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Lens Distortion", "lensDistortionKernel", {floatRow("lensDistortion_intensity", "Intensity", 0.5f)});
    return layout;
}

// The kernel-order list is empty because the intensity does not reach a kernel argument.
// renderChecked() looks it up by the key "sharpen_intensity" and turns it into convolution
// weights, so the key here and the one there must match.
const EffectNodeLayout &SharpenEffectNode::nodeLayout()
{
    // Loads the threshold kernel like the blur node, and never dispatches it.
    static const EffectNodeLayout layout{
        "Sharpen", "thresholdKernel", 2, {floatRow("sharpen_intensity", "Intensity", 0.5f)}, {}, {"sharpen_intensity"}};
    return layout;
}

const EffectNodeLayout &VHSColorNoiseEffectNode::nodeLayout()
{
    // The three channel offsets begin apart, at 0.5, 0.4 and 0.6, with green and blue 0.1 to
    // either side of red.
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Color Warp", "vhsColorNoiseKernel",
        {floatRow("vhsColorNoise_intensity", "Intensity", 0.25f), floatRow("vhsColorNoise_speed", "Speed", 0.5f),
         floatRow("vhsColorNoise_tapeSize", "Size", 0.5f), floatRow("vhsColorNoise_redOffset", "Red Offset", 0.5f),
         floatRow("vhsColorNoise_greenOffset", "Green Offset", 0.4f),
         floatRow("vhsColorNoise_blueOffset", "Blue Offset", 0.6f)});
    return layout;
}

const EffectNodeLayout &VHSDistortionEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Analog Distortion", "vhsDistortionKernel",
        {floatRow("vhsDistortion_intensity", "Intensity", 0.5f), floatRow("vhsDistortion_size", "Size", 0.5f),
         floatRow("vhsDistortion_chaos", "Chaos", 0.5f), floatRow("vhsDistortion_speed", "Speed", 0.5f),
         floatRow("vhsDistortion_colorNoise", "Color Noise", 0.5f)});
    return layout;
}

const EffectNodeLayout &VHSTapeNoiseEffectNode::nodeLayout()
{
    // The size row has no display name but still holds second place in the table, so removing it
    // would shift the four rows after it.
    static const EffectNodeLayout layout = EffectNodeLayout::inTableOrder(
        "Tape Noise", "vhsTapeNoiseKernel",
        {floatRow("vhsTapeNoise_intensity", "Intensity", 1.0f), floatRow("vhsTapeNoise_size", std::nullopt, 0.5f),
         floatRow("vhsTapeNoise_density", "Density", 0.7f), floatRow("vhsTapeNoise_noiseWidth", "Width", 0.5f),
         floatRow("vhsTapeNoise_chaos", "Chaos", 0.7f), floatRow("vhsTapeNoise_speed", "Speed", 0.5f)});
    return layout;
}

const EffectNodeLayout &VHSTapeWrinklesEffectNode::nodeLayout()
{
    static const EffectNodeLayout layout =
        EffectNodeLayout::inTableOrder("Tape Wrinkles", "vhsTapeWrinklesKernel",
                  {floatRow("vhsTapeWrinkles_intensity", "Intensity", 0.5f),
                   floatRow("vhsTapeWrinkles_speed", "Speed", 0.5f), floatRow("vhsTapeWrinkles_tapeSize", "Size", 0.5f)});
    return layout;
}

LightLeakEffectNode::LightLeakEffectNode(const AttributeMap &attributes) : ParametricEffectNode(nodeLayout(), attributes) {}

// Works with or without a source. With one, the leak is drawn into a texture owned by this node
// and then screened over the source into dst.
RenderResult LightLeakEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                                const NodeRenderConfig &config)
{
    // A null source is a valid request here: the pass gets dst alone and there is no blend.
    // Testing this first keeps a null src away from the input check and the screen node.
    if (!src)
        return renderGeneratorPass(dst, config);
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    const auto index = kernelConfig()->argEncoderBufferIndex;
    // Sized from dst, not src, and kept in a member that is handed in again on each call. The leak
    // has colour, hence four channels; the tape noise below makes do with one.
    const auto leak = workingTexture(lightLeakTexture_, "light leak texture", dst->width(), dst->height(),
                                     gpu::PixelFormat::bgra8Unorm);
    if (!leak)
        return std::unexpected(EffectRenderError::outOfMemory);
    // The leak pass must be encoded before the blend, because the screen node reads the texture
    // that this pass fills.
    encodePass(*this, PassBindings{{leak}, true, index, std::nullopt}, config);
    screenNode_->render({src, leak}, dst, config);
    return {};
}

VHSTapeNoiseEffectNode::VHSTapeNoiseEffectNode(const AttributeMap &attributes)
    : ParametricEffectNode(nodeLayout(), attributes)
{
}

// Has no generator mode, so the source goes straight to the input check. The noise is drawn into a
// single-channel texture of the source's size, and then added to the source into dst.
RenderResult VHSTapeNoiseEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                                   const NodeRenderConfig &config)
{
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    const auto noise =
        workingTexture(tapeNoiseTexture_, "tape noise", src->width(), src->height(), gpu::PixelFormat::r8Unorm);
    if (!noise)
        return std::unexpected(EffectRenderError::outOfMemory);
    // Only the noise texture is bound for this pass; the source joins in the add node, which
    // therefore has to come second.
    encodePass(*this, PassBindings{{noise}, true, kernelConfig()->argEncoderBufferIndex, std::nullopt}, config);
    addNode_->render({noise, src}, dst, config);
    return {};
}

// Builds a 3x3 sharpening table with zero corners, in which the weights add up to 1, so areas of
// flat colour keep their brightness. For intensity 0.5, k is 2.5, the centre is 11 and the four
// neighbours are -2.5 each: 11 - 10 = 1. Intensity 0 gives a centre of 1 and nothing else, which
// is the unchanged image.
std::array<float, 9> SharpenEffectNode::weights(float intensity)
{
    const float k = 5.0f * intensity;
    return {0.0f, -k, 0.0f, -k, 4.0f * k + 1.0f, -k, 0.0f, -k, 0.0f};
}

RenderResult SharpenEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                              const NodeRenderConfig &config)
{
    // A missing attribute, one that is not a float, and a NaN or infinity all end as
    // invalidAttribute. A non-finite value has to stop here, since it would spread through the
    // weights into the whole picture.
    const auto value = attribute("sharpen_intensity");
    const auto intensity = value ? value->as<float>() : std::nullopt;
    if (!intensity || !std::isfinite(*intensity))
        return std::unexpected(EffectRenderError::invalidAttribute);
    // Unlike the light leak, sharpening has nothing to draw without a source.
    if (!src)
        return std::unexpected(EffectRenderError::missingTexture);
    if (auto ok = checkTextures(src, dst, config); !ok)
        return ok;
    const auto w = weights(*intensity);
    float table[9];
    std::copy(w.begin(), w.end(), table);
    gpu::ImageConvolution convolution(table);
    convolution.label = "Sharpen";
    // The convolution encodes its own work into the command buffer, and a failure to do so is
    // reported as kernelUnavailable.
    if (!convolution.encode(*config.commandBuffer, src, dst))
        return std::unexpected(EffectRenderError::kernelUnavailable);
    return {};
}

}  // namespace patinor
