#pragma once
// The building blocks the effect nodes compose: level, threshold, the two-input
// blends and mixes, the solid-colour generator and the displacement.

#include <Patinor/EffectGraph/ComputeNode.h>

#include <string>
#include <vector>

namespace patinor {

// Brightness, contrast and opacity (argument buffer at 0: the three floats).
class LevelNode final : public ComputeNode, public SingleInputRenderable, public DisplayableNode {
public:
    static constexpr const char *brightnessKey = "level_brightness";
    static constexpr const char *contrastKey = "level_contrast";
    static constexpr const char *opacityKey = "level_opacity";

    LevelNode();
    LevelNode(float brightness, float contrast, float opacity);

    std::vector<std::string> orderedEncodingKeys() const override;
    // Binds only its own argument buffer (at 0), no global or UV-map buffer.
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    std::string title() const override { return "Level"; }
    std::vector<std::string> orderedAttributeKeys() const override { return orderedEncodingKeys(); }
    std::optional<std::string> getAttributeName(const std::string &key) const override;
};

// Keeps the pixels at or above the threshold (argument buffer at 2).
class ThresholdNode final : public ComputeNode, public SingleInputRenderable, public DisplayableNode {
public:
    static constexpr const char *thresholdValueKey = "threshold_value";

    ThresholdNode();

    std::vector<std::string> orderedEncodingKeys() const override { return {thresholdValueKey}; }
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    std::string title() const override { return "Threshold"; }
    std::vector<std::string> orderedAttributeKeys() const override { return orderedEncodingKeys(); }
    std::optional<std::string> getAttributeName(const std::string &key) const override;
};

// A two-input blend without parameters or attributes; renders by the shared
// multi-input render (first source at 0, second at 1, destination at 2).
class BlendNode : public ComputeNode, public MultiInputRenderable {
public:
    std::size_t numInputs() const override { return 2; }
    void render(const std::vector<TexturePtr> &srcs, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        renderMultiInput(*this, srcs, dst, config);
    }

protected:
    explicit BlendNode(const char *kernelName) : ComputeNode(ComputeKernelDescriptor{kernelName, std::nullopt}) {}
};

#define PATINOR_BLEND_NODE(Name, kernel)                 \
    class Name final : public BlendNode {                 \
    public:                                               \
        Name() : BlendNode(kernel) {}                     \
    };
PATINOR_BLEND_NODE(AddRNode, "addRKernel")
PATINOR_BLEND_NODE(AddRGBANode, "addRGBAKernel")
PATINOR_BLEND_NODE(SubtractNode, "subtractKernel")
PATINOR_BLEND_NODE(MultiplyNode, "multiplyKernel")
PATINOR_BLEND_NODE(SoftLightRGBANode, "softLightRGBAKernel")
PATINOR_BLEND_NODE(ScreenNode, "screenKernel")
PATINOR_BLEND_NODE(AtopNode, "atopKernel")
PATINOR_BLEND_NODE(OverNode, "overKernel")
PATINOR_BLEND_NODE(SoftLightRNode, "softLightRKernel")
PATINOR_BLEND_NODE(HardLightRNode, "hardLightRKernel")
#undef PATINOR_BLEND_NODE

// A two-input mix with one float, passed as 4 inline bytes at buffer 0.
class MixNode : public ComputeNode, public MultiInputRenderable, public DisplayableNode {
public:
    std::size_t numInputs() const override { return 2; }
    std::vector<std::string> orderedEncodingKeys() const override { return {key_}; }
    std::vector<std::string> orderedAttributeKeys() const override { return {key_}; }
    std::string title() const override { return title_; }
    std::optional<std::string> getAttributeName(const std::string &key) const override;
    // Nothing unless two sources are given and the attribute is a float.
    void render(const std::vector<TexturePtr> &srcs, const TexturePtr &dst, const NodeRenderConfig &config) override;

protected:
    MixNode(const char *kernel, std::string key, std::string title, std::string name);

private:
    std::string key_, title_, name_;
};

class NoiseMixNode final : public MixNode {
public:
    static constexpr const char *fadeKey = "noiseMix_fade";
    NoiseMixNode() : MixNode("noiseMixKernel", fadeKey, "Noise Mix", "Fade") {}
};

class LumaMixNode final : public MixNode {
public:
    static constexpr const char *lumaMixValueKey = "lumaMix_value";
    LumaMixNode() : MixNode("lumaMixKernel", lumaMixValueKey, "Luma Mix", "Mix Value") {}
};

// Fills its destination with one colour (argument buffer at 2: r, g, b, a).
class ColorGeneratorNode final : public ComputeNode, public ZeroInputRenderable, public DisplayableNode {
public:
    static constexpr const char *colorKey = "color_value";
    // Components of a platform colour (double precision), stored as singles.
    ColorGeneratorNode(double red, double green, double blue, double alpha);

    std::vector<std::string> orderedEncodingKeys() const override { return {colorKey}; }
    std::vector<std::string> orderedAttributeKeys() const override { return {colorKey}; }
    std::string title() const override { return "Solid Color"; }
    std::optional<std::string> getAttributeName(const std::string &key) const override;
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override;
};

// Moves the pixels of the first source by the second, weighted (argument buffer at 0).
class DisplaceNode final : public ComputeNode, public MultiInputRenderable, public DisplayableNode {
public:
    static constexpr const char *displaceWeightsKey = "displace_weights";
    DisplaceNode();
    DisplaceNode(float x, float y);
    explicit DisplaceNode(const AttributeMap &attributes);

    std::size_t numInputs() const override { return 2; }
    std::vector<std::string> orderedEncodingKeys() const override { return {displaceWeightsKey}; }
    std::vector<std::string> orderedAttributeKeys() const override { return {displaceWeightsKey}; }
    std::string title() const override { return "Displace"; }
    std::optional<std::string> getAttributeName(const std::string &key) const override;
    // No global or UV-map buffer.
    void render(const std::vector<TexturePtr> &srcs, const TexturePtr &dst, const NodeRenderConfig &config) override;
};

}  // namespace patinor
