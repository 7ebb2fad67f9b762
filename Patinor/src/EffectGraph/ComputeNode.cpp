/*
 * Loads a compute kernel for each node, keeps its attributes mirrored in an argument buffer, and
 * encodes passes that use both. Construction either stores a kernel configuration or records a
 * load error, and encodePass() does nothing for a node without a configuration. Attribute updates
 * rewrite the argument buffer under a mutex, and a pass copies the bytes out under the same mutex,
 * so later updates do not alter passes already encoded. The render helpers at the end differ only
 * in how they arrange the textures.
 */
#include <Patinor/EffectGraph/ComputeNode.h>
#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Library.h>

#include <cstring>

namespace patinor {

namespace gpu = platform::gpu;

const char *text(KernelLoadError error)
{
    switch (error) {
    case KernelLoadError::noDescriptor: return "The node names no kernel.";
    case KernelLoadError::libraryNotFound: return "The framework's kernel library is missing.";
    case KernelLoadError::functionNotFound: return "The kernel is not in the framework's library.";
    case KernelLoadError::pipelineFailed: return "The kernel's pipeline state could not be made.";
    }
    // Reached only by a value outside the listed enumerators. With no default label in the switch,
    // compilers can still warn when a new enumerator is not handled.
    return "Unknown kernel error.";
}

ComputeNode::ComputeNode(std::optional<ComputeKernelDescriptor> descriptor, AttributeMap attributes)
    : kernelDescriptor_(std::move(descriptor)),
      attributes_(AttributeDictionary::make({attributes.begin(), attributes.end()}))
{
    loadComputeKernel();
}

ComputeNode::ComputeNode(std::optional<ComputeKernelDescriptor> descriptor) : kernelDescriptor_(std::move(descriptor))
{
    loadComputeKernel();
}

ComputeNode::~ComputeNode() = default;

// Failures are recorded in loadError_ and not thrown, so a node can be constructed without a
// working kernel. kernelConfig_ is assigned only at the very end, so it never holds a
// configuration without a function and a pipeline.
void ComputeNode::loadComputeKernel()
{
    const auto &device = MetalCore::shared().device();
    const auto library = device->makeDefaultLibrary(kShaderLibraryName);
    if (!kernelDescriptor_) {
        loadError_ = KernelLoadError::noDescriptor;
        return;
    }
    if (!library) {
        loadError_ = KernelLoadError::libraryNotFound;
        return;
    }
    auto function = (*library)->makeFunction(kernelDescriptor_->kernelName);
    if (!function) {
        loadError_ = KernelLoadError::functionNotFound;
        return;
    }
    auto pipeline = device->makeComputePipelineState(*function);
    if (!pipeline) {
        loadError_ = KernelLoadError::pipelineFailed;
        return;
    }
    ComputeKernelConfig config{kernelDescriptor_->kernelName, *function, *pipeline, nullptr, nullptr,
                               kernelDescriptor_->argEncoderBufferIndex};
    // The argument buffer is optional: when the encoder or the buffer cannot be made, the
    // configuration is still stored with a null argBuffer and no load error. Code that needs the
    // buffer therefore has to test argBuffer, not just kernelConfig().
    if (const auto index = kernelDescriptor_->argEncoderBufferIndex) {
        if (auto encoder = gpu::makeArgumentEncoder((*library)->name(), **function, *index)) {
            config.argEncoder = *encoder;
            if (auto buffer = device->makeBuffer(config.argEncoder->encodedLength())) {
                (*buffer)->setLabel(kernelDescriptor_->kernelName + " arg buffer");
                config.argEncoder->setArgumentBuffer(*buffer, 0);
                config.argBuffer = *buffer;
            }
        }
    }
    kernelConfig_ = std::move(config);
}

std::optional<AttributeValue> ComputeNode::attribute(const std::string &key) const
{
    if (!attributes_)
        return std::nullopt;
    return attributes_->get(key);
}

// The value is stored first because encodeArgBuffer() reads it back from attributes_. Neither its
// type nor its range is checked here, so readers such as BlurNode::sigma() check for themselves.
void ComputeNode::updateAttribute(const std::string &key, AttributeValue value)
{
    if (!attributes_)
        return;
    attributes_->set(key, std::move(value));
    encodeArgBuffer();
}

// Returns a copy taken under the mutex that encodeArgBuffer() holds while writing, so the bytes
// never mix two encodings. The result is empty when there is no buffer or its memory cannot be
// read by the CPU.
std::vector<std::byte> ComputeNode::argumentBytes() const
{
    std::vector<std::byte> bytes;
    if (!kernelConfig_ || !kernelConfig_->argBuffer)
        return bytes;
    const std::lock_guard lock(argumentMutex_);
    if (const auto *base = static_cast<const std::byte *>(kernelConfig_->argBuffer->contents()))
        bytes.assign(base, base + kernelConfig_->argBuffer->length());
    return bytes;
}

namespace {

// Writes the whole value or nothing. A 4-byte float is skipped when the room is 2, and fills just
// the first 4 bytes when the room is 8.
template<typename T>
void put(void *address, std::size_t room, const T &value)
{
    if (sizeof(T) <= room)
        std::memcpy(address, &value, sizeof(T));
}

}  // namespace

// Member n of the argument block takes the attribute named by keys[n]. A key without a value is
// passed over without shifting the later ones, and its member keeps the bytes it had. The lock
// covers the whole loop, so argumentBytes() sees all of an update or none of it.
void ComputeNode::encodeArgBuffer()
{
    const auto keys = orderedEncodingKeys();
    if (keys.empty() || !kernelConfig_ || !kernelConfig_->argEncoder)
        return;
    const auto &encoder = *kernelConfig_->argEncoder;
    const std::lock_guard lock(argumentMutex_);
    for (std::size_t n = 0; n < keys.size(); ++n) {
        void *address = encoder.constantData(n);
        if (address == nullptr)
            continue;
        const auto value = attribute(keys[n]);
        if (!value)
            continue;
        // A member narrower than the value (a library that declares another type) is
        // left alone rather than overrun.
        const std::size_t room = gpu::sizeOf(encoder.memberType(n));
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, float> || std::is_same_v<T, Float2> || std::is_same_v<T, Float4> ||
                              std::is_same_v<T, std::int64_t> || std::is_same_v<T, Int2>) {
                    put(address, room, v);
                } else if constexpr (std::is_same_v<T, Int3>) {
                    // Three 64-bit integers take 24 bytes, but a three-component vector in a
                    // shader is padded to four components. The fourth word is written as 0 so that
                    // all 32 bytes are defined.
                    if (room >= 32) {
                        const std::int64_t words[4] = {v.x, v.y, v.z, 0};
                        std::memcpy(address, words, 32);
                    }
                } else if constexpr (std::is_same_v<T, bool>) {
                    // Written as a single byte of 0 or 1, so the stored form does not depend on
                    // how the host represents bool.
                    put(address, room, static_cast<std::uint8_t>(v ? 1 : 0));
                }
            },
            value->unwrap());
    }
}

// Encodes one complete compute pass into the caller's command buffer without committing it.
// Buffers are bound in a fixed order, and a later binding at the same index replaces an earlier
// one: global and UV blocks, inline value, argument block, then the explicit buffers.
void encodePass(const ComputeNode &node, const PassBindings &bindings, const NodeRenderConfig &config)
{
    const auto &kernel = node.kernelConfig();
    if (!kernel || !config.commandBuffer)
        return;
    auto encoder = config.commandBuffer->makeComputeCommandEncoder();
    if (!encoder)
        return;
    auto &e = **encoder;
    e.setComputePipelineState(kernel->pipelineState);
    // A null texture is skipped but still uses up its index, so the textures after it keep their
    // places.
    for (std::size_t i = 0; i < bindings.textures.size(); ++i)
        if (bindings.textures[i])
            e.setTexture(bindings.textures[i], i);
    // Parameter blocks travel as a copy taken now (see the header).
    const auto bindSnapshot = [&](const std::shared_ptr<gpu::Buffer> &buffer, std::size_t index) {
        if (!buffer)
            return;
        const void *bytes = buffer->contents();
        // Metal accepts inline bytes only up to 4 KB. A larger or unreadable buffer is bound by
        // reference, and the GPU then sees whatever it holds when the pass runs.
        if (bytes != nullptr && buffer->length() <= 4096)
            e.setBytes(bytes, buffer->length(), index);
        else
            e.setBuffer(buffer, 0, index);
    };
    if (bindings.globalAndUVMap) {
        bindSnapshot(config.globalArgBuffer, 0);
        bindSnapshot(config.uvMapBuffer, 1);
    }
    if (bindings.inlineValueAtZero)
        e.setBytes(&*bindings.inlineValueAtZero, sizeof(float), 0);
    if (bindings.argumentBufferIndex && kernel->argBuffer) {
        const auto bytes = node.argumentBytes();
        if (!bytes.empty() && bytes.size() <= 4096)
            e.setBytes(bytes.data(), bytes.size(), *bindings.argumentBufferIndex);
    }
    for (const auto &[index, buffer] : bindings.buffers)
        if (buffer)
            e.setBuffer(buffer, 0, index);
    e.dispatchThreadgroups(config.threadgroupSize.groupCount, config.threadgroupSize.threadCount);
    e.endEncoding();
}

namespace {
// An empty result does not stop the pass here: the render helpers below still dispatch the kernel,
// just without a parameter block.
std::optional<std::size_t> ownArgumentIndex(const ComputeNode &node)
{
    const auto &k = node.kernelConfig();
    if (k && k->argBuffer && k->argEncoderBufferIndex)
        return k->argEncoderBufferIndex;
    return std::nullopt;
}
}  // namespace

void renderSingleInput(const ComputeNode &node, const TexturePtr &src, const TexturePtr &dst,
                       const NodeRenderConfig &config)
{
    encodePass(node, PassBindings{{src, dst}, true, ownArgumentIndex(node), std::nullopt}, config);
}

void renderZeroInput(const ComputeNode &node, const TexturePtr &dst, const NodeRenderConfig &config)
{
    encodePass(node, PassBindings{{dst}, true, ownArgumentIndex(node), std::nullopt}, config);
}

// The null entry holds index 0 so that the destination lands at texture 1, where a kernel with one
// input would also have it.
void renderTwoTextureZeroInput(const ComputeNode &node, const TexturePtr &dst, const NodeRenderConfig &config)
{
    encodePass(node, PassBindings{{nullptr, dst}, true, ownArgumentIndex(node), std::nullopt}, config);
}

// The destination follows the sources, so with two inputs it is texture 2. A source count other
// than numInputs() would move it to another index, so nothing is encoded in that case.
void renderMultiInput(const ComputeNode &node, const std::vector<TexturePtr> &srcs, const TexturePtr &dst,
                      const NodeRenderConfig &config)
{
    if (!node.kernelConfig() || srcs.size() != node.numInputs())
        return;
    auto textures = srcs;
    textures.push_back(dst);
    encodePass(node, PassBindings{std::move(textures), true, ownArgumentIndex(node), std::nullopt}, config);
}

}  // namespace patinor
