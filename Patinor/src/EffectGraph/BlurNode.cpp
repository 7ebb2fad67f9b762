#include <Patinor/EffectGraph/BlurNode.h>

#include <Platform/GPU/GaussianBlur.h>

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

std::optional<float> BlurNode::sigma(const NodeRenderConfig &config, bool inPlace) const
{
    const auto value = attribute(intensityKey);
    const auto v = value ? value->as<float>() : std::nullopt;
    if (!v)
        return std::nullopt;
    return *v * (inPlace ? 100.0f : 10.0f) * config.intensity;
}

void BlurNode::render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    const auto s = sigma(config, false);
    if (!s || !config.commandBuffer)
        return;
    platform::gpu::GaussianBlur(MetalCore::shared().device(), *s).encode(*config.commandBuffer, src, dst);
}

void BlurNode::renderInline(const TexturePtr &texture, const NodeRenderConfig &config)
{
    const auto s = sigma(config, true);
    if (!s || !config.commandBuffer)
        return;
    platform::gpu::GaussianBlur(MetalCore::shared().device(), *s).encodeInPlace(*config.commandBuffer, texture);
}

}  // namespace patinor
