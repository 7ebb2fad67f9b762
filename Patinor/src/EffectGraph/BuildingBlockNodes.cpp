/*
 * Small compute nodes that adjust, threshold, mix, fill or displace textures. Each constructor
 * names a kernel and its attributes, and those with an argument buffer then fill it through
 * encodeArgBuffer(). Each render method checks its inputs and hands encodePass() a list of
 * bindings, where the place of a texture in the list is its index in the kernel. Later attribute
 * changes reach the next pass through the argument buffer, except in MixNode, which reads its
 * value at render time.
 */
#include <Patinor/EffectGraph/BuildingBlockNodes.h>

namespace patinor {

namespace {

std::optional<std::string> nameFor(const std::string &key, const std::string &known, const std::string &name)
{
    return key == known ? std::optional(name) : std::nullopt;
}

AttributeMap levelAttributes(float brightness, float contrast, float opacity)
{
    return {{LevelNode::brightnessKey, AttributeValue::makeFloat(brightness, 0, 1)},
            {LevelNode::contrastKey, AttributeValue::makeFloat(contrast, 0, 1)},
            {LevelNode::opacityKey, AttributeValue::makeFloat(opacity, 0, 1)}};
}

// Gives back the index only when the node has a kernel and an argument buffer. The callers skip
// the whole pass on an empty result, because encodePass() would otherwise still dispatch the
// kernel, with no parameters bound.
std::optional<std::size_t> argumentIndexIfBuffer(const ComputeNode &node, std::size_t index)
{
    const auto &k = node.kernelConfig();
    return k && k->argBuffer ? std::optional(index) : std::nullopt;
}

}  // namespace

LevelNode::LevelNode() : LevelNode(1.0f, 1.0f, 1.0f) {}

// The encoding has to happen in this body: while the base constructor runs, the object is not yet
// a LevelNode, so this class's orderedEncodingKeys() could not be reached from there.
LevelNode::LevelNode(float brightness, float contrast, float opacity)
    : ComputeNode(ComputeKernelDescriptor{"levelKernel", 0}, levelAttributes(brightness, contrast, opacity))
{
    encodeArgBuffer();
}

// The position of a key is the member index it is written to in the argument buffer: brightness 0,
// contrast 1, opacity 2. Reordering the list without the kernel's block would swap the values
// silently.
std::vector<std::string> LevelNode::orderedEncodingKeys() const
{
    return {brightnessKey, contrastKey, opacityKey};
}

std::optional<std::string> LevelNode::getAttributeName(const std::string &key) const
{
    if (key == brightnessKey)
        return "Brightness";
    if (key == contrastKey)
        return "Contrast";
    if (key == opacityKey)
        return "Opacity";
    return std::nullopt;
}

// The global block and the UV map are left out of this pass, since the level parameters themselves
// sit at buffer 0.
void LevelNode::render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (const auto index = argumentIndexIfBuffer(*this, 0))
        encodePass(*this, PassBindings{{src, dst}, false, index, std::nullopt}, config);
}

ThresholdNode::ThresholdNode()
    : ComputeNode(ComputeKernelDescriptor{"thresholdKernel", 2},
                  AttributeMap{{thresholdValueKey, AttributeValue::makeFloat(0.5f, 0, 1)}})
{
    encodeArgBuffer();
}

std::optional<std::string> ThresholdNode::getAttributeName(const std::string &key) const
{
    return nameFor(key, thresholdValueKey, "Threshold Value");
}

void ThresholdNode::render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (const auto index = argumentIndexIfBuffer(*this, 2))
        encodePass(*this, PassBindings{{src, dst}, false, index, std::nullopt}, config);
}

// The base is initialised before the members, so the attribute map copies key while it still holds
// its text; the move into key_ comes afterwards. With no buffer index in the descriptor, no
// argument buffer is made and none needs encoding here.
MixNode::MixNode(const char *kernel, std::string key, std::string title, std::string name)
    : ComputeNode(ComputeKernelDescriptor{kernel, std::nullopt}, AttributeMap{{key, AttributeValue::makeFloat(0.5f, 0, 1)}}),
      key_(std::move(key)), title_(std::move(title)), name_(std::move(name))
{
}

std::optional<std::string> MixNode::getAttributeName(const std::string &key) const
{
    return nameFor(key, key_, name_);
}

// Needs exactly two sources, which go to textures 0 and 1 with the destination at 2. The mix value
// is passed inline at buffer 0, which is free because the global arguments are not bound. A
// missing or non-float value encodes nothing, so the destination keeps its content.
void MixNode::render(const std::vector<TexturePtr> &srcs, const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (srcs.size() != 2)
        return;
    const auto value = attribute(key_);
    const auto mix = value ? value->as<float>() : std::nullopt;
    if (!mix)
        return;
    encodePass(*this, PassBindings{{srcs[0], srcs[1], dst}, false, std::nullopt, *mix}, config);
}

// The components are narrowed from double to float, and the range passed with them runs from 0 to
// 1 for each channel.
ColorGeneratorNode::ColorGeneratorNode(double red, double green, double blue, double alpha)
    : ComputeNode(ComputeKernelDescriptor{"solidColorKernel", 2},
                  AttributeMap{{colorKey, AttributeValue::makeFloat4(
                                              {static_cast<float>(red), static_cast<float>(green),
                                               static_cast<float>(blue), static_cast<float>(alpha)},
                                              {0, 0, 0, 0}, {1, 1, 1, 1})}})
{
    encodeArgBuffer();
}

std::optional<std::string> ColorGeneratorNode::getAttributeName(const std::string &key) const
{
    return nameFor(key, colorKey, "Colors");
}

void ColorGeneratorNode::render(const TexturePtr &dst, const NodeRenderConfig &config)
{
    // The colour is bound at 2 whatever the descriptor says.
    if (const auto index = argumentIndexIfBuffer(*this, 2))
        encodePass(*this, PassBindings{{dst}, true, index, std::nullopt}, config);
}

DisplaceNode::DisplaceNode() : DisplaceNode(0.0f, 0.0f) {}

// Goes through the attribute map constructor, so weights given as numbers take the same
// checkedAttributes() path as weights given in a map.
DisplaceNode::DisplaceNode(float x, float y)
    : DisplaceNode(AttributeMap{{displaceWeightsKey, AttributeValue::makeFloat2({x, y}, {0, 0}, {1, 1})}})
{
}

DisplaceNode::DisplaceNode(const AttributeMap &attributes)
    : ComputeNode(ComputeKernelDescriptor{"displaceKernel", 0},
                  checkedAttributes(attributes, {{displaceWeightsKey, AttributeValue::makeFloat2({0, 0}, {0, 0}, {1, 1})}}))
{
    encodeArgBuffer();
}

std::optional<std::string> DisplaceNode::getAttributeName(const std::string &key) const
{
    return nameFor(key, displaceWeightsKey, "Displace Weights");
}

// Unlike the nodes above, the buffer index comes from the loaded kernel configuration and not from
// a literal, so it follows the descriptor.
void DisplaceNode::render(const std::vector<TexturePtr> &srcs, const TexturePtr &dst, const NodeRenderConfig &config)
{
    const auto &k = kernelConfig();
    if (!k || !k->argBuffer || !k->argEncoderBufferIndex || srcs.size() != 2)
        return;
    encodePass(*this, PassBindings{{srcs[0], srcs[1], dst}, false, k->argEncoderBufferIndex, std::nullopt}, config);
}

}  // namespace patinor
