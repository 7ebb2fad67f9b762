#pragma once
// The parametric effect node: one kernel, a table of attributes with defaults and
// ranges, the key order of its argument buffer, its display face (title, shown keys
// in order, display names) and a `Keys` enumeration whose cases follow the table.
//
// Creation merges the given attributes over the table's defaults: a given key
// replaces its default after checkedAttributes() (same case as the default, finite,
// the class's range; a failing value falls back to the default), unknown keys are
// kept unencoded. The argument buffer is encoded at creation and on every change.
//
// Renders: renderChecked() encodes the node's passes and says why it encoded none
// (EffectRenderError); the SingleInputRenderable/ZeroInputRenderable renders call it
// and drop the reason. A node never reports success while leaving its output as it
// was.

#include <Patinor/EffectGraph/ComputeNode.h>
#include <Patinor/EffectGraph/RandomSource.h>

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {

struct AttributeRow {
    std::string key;
    std::optional<std::string> name;  // none: not shown
    AttributeValue value;             // default and range
};

struct EffectNodeLayout {
    std::string title;
    std::string kernel;
    std::optional<std::size_t> argumentIndex = 2;
    std::vector<AttributeRow> attributes;  // the Keys cases, in declaration order
    std::vector<std::string> encodingKeys;  // argument-buffer order
    std::vector<std::string> displayKeys;   // display order

    // A layout whose argument and display orders are the table's (rows without a name not shown).
    static EffectNodeLayout inTableOrder(std::string title, std::string kernel, std::vector<AttributeRow> rows);
    AttributeMap defaults() const;
    std::optional<std::string> nameFor(std::string_view key) const;
};

enum class EffectRenderError {
    kernelUnavailable,   // the node's kernel or argument buffer is missing
    missingTexture,      // a source or destination is missing, or the sizes differ
    outOfMemory,         // a working texture could not be made
    noCommandBuffer,     // the configuration carries no command buffer
    invalidAttribute,    // an attribute the render needs is missing or of another kind
};
const char *text(EffectRenderError error);
using RenderResult = std::expected<void, EffectRenderError>;

// Makes the node's working textures: (label, width, height, format) → texture or null.
using WorkingTextureFactory =
    std::function<TexturePtr(const std::string &, std::size_t, std::size_t, platform::gpu::PixelFormat)>;
// MetalCore::makeTexture with shader read and write usage and shared storage.
WorkingTextureFactory defaultTextureFactory();

class ParametricEffectNode : public ComputeNode, public DisplayableNode {
public:
    const EffectNodeLayout &layout() const { return layout_; }
    std::vector<std::string> orderedEncodingKeys() const override { return layout_.encodingKeys; }
    std::string title() const override { return layout_.title; }
    std::vector<std::string> orderedAttributeKeys() const override { return layout_.displayKeys; }
    std::optional<std::string> getAttributeName(const std::string &key) const override { return layout_.nameFor(key); }

    // src is null for a generator render.
    virtual RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) = 0;

    // Composite nodes pass the source on to their children (and draw again what they drew
    // at creation), so that a seeded source makes the whole render repeatable.
    virtual void setRandomSource(std::shared_ptr<RandomSource> source) { random_ = std::move(source); }
    void setTextureFactory(WorkingTextureFactory factory) { textureFactory_ = std::move(factory); }

protected:
    // `given` over the defaults of `layout`; encodes the argument buffer.
    ParametricEffectNode(const EffectNodeLayout &layout, const AttributeMap &given);
    // Exactly `attributes`, no defaults; encodes the argument buffer.
    ParametricEffectNode(const EffectNodeLayout &layout, AttributeMap attributes, bool);

    RandomSource &random() const { return *random_; }
    const std::shared_ptr<RandomSource> &randomSource() const { return random_; }
    // A kept working texture of the size and format, remade when they differ (`remade`
    // says so); null when it cannot be made.
    TexturePtr workingTexture(TexturePtr &kept, const std::string &label, std::size_t width, std::size_t height,
                              platform::gpu::PixelFormat format, bool *remade = nullptr);
    // The float value of an attribute (finite), or none.
    std::optional<float> floatAttribute(const std::string &key) const;
    // The checks every render starts with.
    RenderResult checkKernel(bool needsArgumentBuffer = true) const;
    static RenderResult checkTextures(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config);
    // One pass of the node's kernel writing `dst` at texture 0 (a generator), after the checks.
    RenderResult renderGeneratorPass(const TexturePtr &dst, const NodeRenderConfig &config);
    // Kernel and argument buffer, a source, and textures as checkTextures wants them.
    RenderResult checkSingleInput(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) const;

private:
    const EffectNodeLayout &layout_;
    std::shared_ptr<RandomSource> random_ = RandomSource::system();
    WorkingTextureFactory textureFactory_ = defaultTextureFactory();
};

// A node rendered by the shared single-input render: source at 0, destination at 1.
class SinglePassEffectNode : public ParametricEffectNode, public SingleInputRenderable {
public:
    void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(src, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

protected:
    using ParametricEffectNode::ParametricEffectNode;
};

// As SinglePassEffectNode, and usable as a generator: destination at texture 1,
// nothing at 0.
class TwoTextureEffectNode : public SinglePassEffectNode, public ZeroInputRenderable {
public:
    using SinglePassEffectNode::render;
    void render(const TexturePtr &dst, const NodeRenderConfig &config) override
    {
        (void)renderChecked(nullptr, dst, config);
    }
    RenderResult renderChecked(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) override;

protected:
    using SinglePassEffectNode::SinglePassEffectNode;
};

// The Keys case of a node for its raw value (the attribute key), or none; and back.
template<typename Node>
std::optional<typename Node::Keys> keysFromRawValue(std::string_view raw)
{
    const auto &attributes = Node::nodeLayout().attributes;
    for (std::size_t i = 0; i < attributes.size(); ++i)
        if (attributes[i].key == raw)
            return static_cast<typename Node::Keys>(i);
    return std::nullopt;
}
template<typename Node>
const std::string &rawValue(typename Node::Keys key)
{
    return Node::nodeLayout().attributes.at(static_cast<std::size_t>(key)).key;
}

// A parametric node of a base class with its Keys cases and nothing else of its own.
#define PATINOR_EFFECT_NODE(Name, Base, ...)                                                         \
    class Name final : public Base {                                                              \
    public:                                                                                       \
        enum class Keys { __VA_ARGS__ };                                                          \
        static const EffectNodeLayout &nodeLayout();                                                  \
        explicit Name(const AttributeMap &attributes = {}) : Base(nodeLayout(), attributes) {}      \
    };

// Float attribute rows for a layout: (key, name, default), range 0 to 1.
AttributeRow floatRow(std::string key, std::optional<std::string> name, float value);

}  // namespace patinor
