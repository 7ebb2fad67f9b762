/*
 * Blurs a texture with the platform's Gaussian blur rather than with a compute pass of the node's
 * own. Both render paths ask sigma() for a width made from the stored attribute and the frame's
 * intensity, then encode into the caller's command buffer, which they never commit. render() falls
 * back to a plain copy when there is nothing to blur, while renderInline() leaves the texture as
 * it is.
 */
#include <Patinor/EffectGraph/BlurNode.h>

#include <Platform/GPU/GaussianBlur.h>

#include <algorithm>
#include <cmath>

namespace patinor {

AttributeMap BlurNode::defaults()
{
    return {{intensityKey, AttributeValue::makeFloat(0.5f, 0, 1)}};
}

BlurNode::BlurNode(const AttributeMap &attributes)
    : ComputeNode(ComputeKernelDescriptor{"thresholdKernel", 0}, checkedAttributes(attributes, defaults()))
{
    encodeArgBuffer();
}

BlurNode::BlurNode(float intensity)
    : ComputeNode(ComputeKernelDescriptor{"thresholdKernel", 0},
                  AttributeMap{{intensityKey, AttributeValue::makeFloat(intensity, 0, 1)}})
{
    encodeArgBuffer();
}

std::optional<std::string> BlurNode::getAttributeName(const std::string &key) const
{
    return key == intensityKey ? std::optional<std::string>("Blur Value") : std::nullopt;
}

// An empty result means that no usable width exists: the attribute is missing, is not a float or
// is not finite, or the blur rejects the product.
std::optional<float> BlurNode::sigma(const NodeRenderConfig &config, bool inPlace) const
{
    const auto value = attribute(intensityKey);
    const auto v = value ? value->as<float>() : std::nullopt;
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    // The value within its class range (an update may have stored any float).
    static const auto range = std::get<Ranged<float>>(defaults().at(intensityKey).storage());
    // The in-place path is ten times stronger for the same attribute. With 0.5 and a config
    // intensity of 1 this gives 5 between two textures and 50 in place; a stored 3.0 is first
    // clamped to 1 and gives 10 or 100.
    const float s = std::clamp(*v, range.min, range.max) * (inPlace ? 100.0f : 10.0f) * config.intensity;
    if (!platform::gpu::GaussianBlur::sigmaIsValid(s))
        return std::nullopt;
    return s;
}

void BlurNode::render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (!config.commandBuffer)
        return;
    const auto s = sigma(config, false);
    if (s && *s > 0.0f &&
        platform::gpu::GaussianBlur(MetalCore::shared().device(), *s).encode(*config.commandBuffer, src, dst))
        return;
    // Not blurred (no sigma, a sigma of 0 — the grain's default size —, or the blur cannot
    // run): the source passes through.
    if (src && dst && src != dst && src->pixelFormat() == dst->pixelFormat() && src->size() == dst->size())
        if (auto blit = config.commandBuffer->makeBlitCommandEncoder()) {
            (*blit)->copy(src, dst);
            (*blit)->endEncoding();
        }
}

void BlurNode::renderInline(const TexturePtr &texture, const NodeRenderConfig &config)
{
    const auto s = sigma(config, true);
    if (!s || !config.commandBuffer)
        return;
    platform::gpu::GaussianBlur(MetalCore::shared().device(), *s).encodeInPlace(*config.commandBuffer, texture);
}

}  // namespace patinor
