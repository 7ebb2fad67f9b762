#pragma once
// The Gaussian blur node (also the catalogue effect "blur"): sigma = value × 100 ×
// intensity in place, value × 10 × intensity from a source into a destination. Its
// kernel descriptor ("thresholdKernel", argument buffer 0) only serves an owner that
// sizes threadgroups and global arguments from the node it renders.

#include <Patinor/EffectGraph/ComputeNode.h>

namespace patinor {

class BlurNode final : public ComputeNode,
                       public SingleInputRenderable,
                       public InlineRenderable,
                       public DisplayableNode {
public:
    static constexpr const char *intensityKey = "blur_value";
    static AttributeMap defaults();

    // The defaults with the given entries over them (checked against the defaults).
    explicit BlurNode(const AttributeMap &attributes = {});
    explicit BlurNode(float intensity);

    std::string title() const override { return "Blur"; }
    std::vector<std::string> orderedAttributeKeys() const override { return {intensityKey}; }
    std::optional<std::string> getAttributeName(const std::string &key) const override;

    // The sigma a render uses (the value clamped into its class range), or none when the
    // attribute is missing, not a float or not finite, or the sigma is no valid blur.
    // A render without a sigma, or whose blur cannot run, passes its source through
    // (in place: the texture stays as it was).
    std::optional<float> sigma(const NodeRenderConfig &config, bool inPlace) const;
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;
    void renderInline(const TexturePtr &texture, const NodeRenderConfig &config) override;
};

}  // namespace patinor
