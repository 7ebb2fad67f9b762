/*
 * Gives parametric effect nodes their shared base: a layout table that yields defaults, names and
 * key lists, constructors that encode the attributes at once, and checks to run before a pass is
 * encoded. The render paths test kernel, command buffer and textures first and return an error
 * before any pass has been encoded. Working textures are kept between frames and made anew when
 * the size or format changes.
 */
#include <Patinor/EffectGraph/EffectNodePattern.h>

#include <algorithm>
#include <cmath>

namespace patinor {

namespace gpu = platform::gpu;

// Every row is encoded, in the order given; a row without a name is left out of the display keys
// alone.
EffectNodeLayout EffectNodeLayout::inTableOrder(std::string title, std::string kernel, std::vector<AttributeRow> rows)
{
    EffectNodeLayout layout{std::move(title), std::move(kernel), 2, std::move(rows), {}, {}};
    for (const auto &r : layout.attributes) {
        layout.encodingKeys.push_back(r.key);
        if (r.name)
            layout.displayKeys.push_back(r.key);
    }
    return layout;
}

AttributeMap EffectNodeLayout::defaults() const
{
    AttributeMap out;
    for (const auto &a : attributes)
        out.insert_or_assign(a.key, a.value);
    return out;
}

// Empty both for an unknown key and for a row without a name, so the result does not tell the two
// apart.
std::optional<std::string> EffectNodeLayout::nameFor(std::string_view key) const
{
    for (const auto &a : attributes)
        if (a.key == key)
            return a.name;
    return std::nullopt;
}

const char *text(EffectRenderError error)
{
    switch (error) {
    case EffectRenderError::kernelUnavailable: return "The effect's kernel is not available.";
    case EffectRenderError::missingTexture: return "The effect needs a source and a destination of one size.";
    case EffectRenderError::outOfMemory: return "The effect's working memory could not be reserved.";
    case EffectRenderError::noCommandBuffer: return "The render has no command buffer.";
    case EffectRenderError::invalidAttribute: return "An attribute the effect needs is missing or invalid.";
    }
    return "Unknown effect error.";
}

WorkingTextureFactory defaultTextureFactory()
{
    return [](const std::string &label, std::size_t width, std::size_t height, gpu::PixelFormat format) {
        // Both usages are needed, because one pass writes a working texture and a later one reads
        // it.
        return MetalCore::makeTexture(label, gpu::Size{width, height, 1},
                                      gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite, format,
                                      gpu::StorageMode::shared);
    };
}

AttributeRow floatRow(std::string key, std::optional<std::string> name, float value)
{
    return AttributeRow{std::move(key), std::move(name), AttributeValue::makeFloat(value, 0, 1)};
}

namespace {
std::optional<ComputeKernelDescriptor> descriptorOf(const EffectNodeLayout &layout)
{
    return ComputeKernelDescriptor{layout.kernel, layout.argumentIndex};
}
}  // namespace

// Missing or wrongly typed entries come from the layout's defaults. The encoding waits for the
// body because layout_ is not yet set while the ComputeNode base is being constructed.
ParametricEffectNode::ParametricEffectNode(const EffectNodeLayout &layout, const AttributeMap &given)
    : ComputeNode(descriptorOf(layout), checkedAttributes(given, layout.defaults())),
      layout_(layout)
{
    encodeArgBuffer();
}

// Takes the attributes as they are, without filling in defaults; the unnamed bool only tells this
// constructor from the one above.
ParametricEffectNode::ParametricEffectNode(const EffectNodeLayout &layout, AttributeMap attributes, bool)
    : ComputeNode(descriptorOf(layout), std::move(attributes)), layout_(layout)
{
    encodeArgBuffer();
}

// Returns `kept` while size and format match, with whatever an earlier frame left in it. Otherwise
// `kept` is replaced, or becomes null when there is no factory or the factory fails, and the next
// call tries again. `remade` is true only for a new texture, which tells callers to drop what they
// cached for the old one.
TexturePtr ParametricEffectNode::workingTexture(TexturePtr &kept, const std::string &label, std::size_t width,
                                                std::size_t height, gpu::PixelFormat format, bool *remade)
{
    if (remade)
        *remade = false;
    if (kept && kept->width() == width && kept->height() == height && kept->pixelFormat() == format)
        return kept;
    kept = textureFactory_ ? textureFactory_(label, width, height, format) : nullptr;
    if (remade)
        *remade = kept != nullptr;
    return kept;
}

// Empty for a missing key, another type, NaN or infinity, so callers can do arithmetic on any
// value they get.
std::optional<float> ParametricEffectNode::floatAttribute(const std::string &key) const
{
    const auto value = attribute(key);
    const auto f = value ? value->as<float>() : std::nullopt;
    if (!f || !std::isfinite(*f))
        return std::nullopt;
    return f;
}

RenderResult ParametricEffectNode::checkKernel(bool needsArgumentBuffer) const
{
    const auto &k = kernelConfig();
    if (!k || (needsArgumentBuffer && (!k->argBuffer || !k->argEncoderBufferIndex)))
        return std::unexpected(EffectRenderError::kernelUnavailable);
    return {};
}

// A null source is accepted, for passes that generate their picture; a null destination is not. A
// size mismatch is reported as missingTexture too.
RenderResult ParametricEffectNode::checkTextures(const TexturePtr &src, const TexturePtr &dst,
                                                 const NodeRenderConfig &config)
{
    if (!config.commandBuffer)
        return std::unexpected(EffectRenderError::noCommandBuffer);
    if (!dst || (src && (src->width() != dst->width() || src->height() != dst->height())))
        return std::unexpected(EffectRenderError::missingTexture);
    return {};
}

RenderResult ParametricEffectNode::renderGeneratorPass(const TexturePtr &dst, const NodeRenderConfig &config)
{
    if (auto ok = checkKernel(); !ok)
        return ok;
    if (auto ok = checkTextures(nullptr, dst, config); !ok)
        return ok;
    renderZeroInput(*this, dst, config);
    return {};
}

RenderResult ParametricEffectNode::checkSingleInput(const TexturePtr &src, const TexturePtr &dst,
                                                    const NodeRenderConfig &config) const
{
    if (auto ok = checkKernel(); !ok)
        return ok;
    // checkTextures() lets a null source through, so it has to be refused here.
    if (!src)
        return std::unexpected(EffectRenderError::missingTexture);
    return checkTextures(src, dst, config);
}

RenderResult SinglePassEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                                 const NodeRenderConfig &config)
{
    if (auto ok = checkSingleInput(src, dst, config); !ok)
        return ok;
    renderSingleInput(*this, src, dst, config);
    return {};
}

RenderResult TwoTextureEffectNode::renderChecked(const TexturePtr &src, const TexturePtr &dst,
                                                 const NodeRenderConfig &config)
{
    // With a source this is an ordinary single-input pass; without one the zero-input pass below
    // takes over, so a null source is no error for this class.
    if (src)
        return SinglePassEffectNode::renderChecked(src, dst, config);
    if (auto ok = checkKernel(); !ok)
        return ok;
    if (auto ok = checkTextures(nullptr, dst, config); !ok)
        return ok;
    renderTwoTextureZeroInput(*this, dst, config);
    return {};
}

}  // namespace patinor
