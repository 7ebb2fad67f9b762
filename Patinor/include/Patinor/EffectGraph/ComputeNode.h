#pragma once
// Compute nodes: one kernel of the framework's library, the GPU objects made from it
// and a dictionary of attributes copied into the kernel's argument buffer.
//
// Argument buffer: member n of the structure the kernel declares at its
// argument-buffer index is the attribute named by the n-th encoding key, written as
// float 4 bytes, Float2 8, Float4 16, Int 8, Int2 16, Int3 32 (x, y, z then eight zero
// bytes), Bool 1; ranges are never written; a key without a value, and grid,
// childNodes and colorSelector values, leave their member's bytes as they were.
//
// Binding convention of a pass: sources at texture indices 0, 1, … then the
// destination; global arguments (time, intensity) at buffer 0, the UV map at 1, the
// node's argument buffer at its index; one dispatch of the render configuration's
// threadgroups. Every parameter block is copied into the pass when it is encoded, so
// a pass already encoded never sees a block rewritten after it (an attribute changed
// while earlier frames are still queued).
//
// Nothing here fails loudly: a node whose kernel cannot be loaded has no kernel
// configuration (kernelLoadError() says why) and renders nothing.
//
// Thread rules: attributes may be read and updated from any thread; a node encodes
// one render at a time.

#include <Patinor/EffectGraph/AttributeValue.h>
#include <Patinor/MetalCore.h>
#include <Patinor/SafeContainers.h>

#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/Commands.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace patinor {

using TexturePtr = std::shared_ptr<platform::gpu::Texture>;
using AttributeDictionary = SafeDictionary<std::string, AttributeValue>;

struct ComputeKernelDescriptor {
    std::string kernelName;
    std::optional<std::size_t> argEncoderBufferIndex;
};

struct ComputeKernelConfig {
    std::string kernelName;
    std::shared_ptr<platform::gpu::Function> kernelFunction;
    std::shared_ptr<platform::gpu::ComputePipelineState> pipelineState;
    std::shared_ptr<platform::gpu::ArgumentEncoder> argEncoder;
    std::shared_ptr<platform::gpu::Buffer> argBuffer;
    std::optional<std::size_t> argEncoderBufferIndex;
};

// Why a node has no kernel configuration.
enum class KernelLoadError {
    noDescriptor,
    libraryNotFound,
    functionNotFound,
    pipelineFailed,
};
const char *text(KernelLoadError error);

struct NodeRenderConfig {
    std::shared_ptr<platform::gpu::CommandBuffer> commandBuffer;
    ThreadgroupSize threadgroupSize;
    std::shared_ptr<platform::gpu::Buffer> globalArgBuffer;
    std::shared_ptr<platform::gpu::Buffer> uvMapBuffer;
    float intensity = 1;
};

class ComputeNode {
public:
    // Loads the kernel and keeps `attributes` in a new dictionary. Does not encode the
    // argument buffer: a node that has one calls encodeArgBuffer() once constructed.
    ComputeNode(std::optional<ComputeKernelDescriptor> descriptor, AttributeMap attributes);
    // Loads the kernel; the node has no attribute dictionary.
    explicit ComputeNode(std::optional<ComputeKernelDescriptor> descriptor);
    virtual ~ComputeNode();
    ComputeNode(const ComputeNode &) = delete;
    ComputeNode &operator=(const ComputeNode &) = delete;

    const std::optional<ComputeKernelDescriptor> &kernelDescriptor() const { return kernelDescriptor_; }
    const std::optional<ComputeKernelConfig> &kernelConfig() const { return kernelConfig_; }
    std::optional<KernelLoadError> kernelLoadError() const { return loadError_; }
    const std::shared_ptr<AttributeDictionary> &attributes() const { return attributes_; }

    virtual std::vector<std::string> orderedEncodingKeys() const { return {}; }
    virtual std::vector<std::shared_ptr<ComputeNode>> dependencyNodes() const { return {}; }
    virtual std::size_t numInputs() const { return 1; }

    // Stores the value (nothing without a dictionary), then re-encodes the argument buffer.
    virtual void updateAttribute(const std::string &key, AttributeValue value);
    virtual void encodeArgBuffer();

    // The value of an attribute, or none.
    std::optional<AttributeValue> attribute(const std::string &key) const;
    // A copy of the argument buffer's bytes, taken while no encodeArgBuffer() writes it.
    std::vector<std::byte> argumentBytes() const;

private:
    void loadComputeKernel();

    std::optional<ComputeKernelDescriptor> kernelDescriptor_;
    std::optional<ComputeKernelConfig> kernelConfig_;
    std::optional<KernelLoadError> loadError_;
    std::shared_ptr<AttributeDictionary> attributes_;
    mutable std::mutex argumentMutex_;
};

// What an editing screen shows of a node.
class DisplayableNode {
public:
    virtual ~DisplayableNode() = default;
    virtual std::string title() const = 0;
    virtual std::vector<std::string> orderedAttributeKeys() const = 0;
    virtual std::optional<std::string> getAttributeName(const std::string &key) const = 0;
};

class ZeroInputRenderable {
public:
    virtual ~ZeroInputRenderable() = default;
    virtual void render(const TexturePtr &dst, const NodeRenderConfig &config) = 0;
};
class SingleInputRenderable {
public:
    virtual ~SingleInputRenderable() = default;
    virtual void render(const TexturePtr &src, const TexturePtr &dst, const NodeRenderConfig &config) = 0;
};
class InlineRenderable {
public:
    virtual ~InlineRenderable() = default;
    virtual void renderInline(const TexturePtr &texture, const NodeRenderConfig &config) = 0;
};
class MultiInputRenderable {
public:
    virtual ~MultiInputRenderable() = default;
    virtual void render(const std::vector<TexturePtr> &srcs, const TexturePtr &dst, const NodeRenderConfig &config) = 0;
};

// The shared renders (one pass by the binding convention; nothing without a kernel
// configuration or an encoder).
void renderSingleInput(const ComputeNode &node, const TexturePtr &src, const TexturePtr &dst,
                       const NodeRenderConfig &config);
void renderZeroInput(const ComputeNode &node, const TexturePtr &dst, const NodeRenderConfig &config);
// The destination at texture 1, texture 0 left empty.
void renderTwoTextureZeroInput(const ComputeNode &node, const TexturePtr &dst, const NodeRenderConfig &config);
// Nothing unless exactly numInputs() sources are given.
void renderMultiInput(const ComputeNode &node, const std::vector<TexturePtr> &srcs, const TexturePtr &dst,
                      const NodeRenderConfig &config);

// One pass with explicit bindings, for nodes that bind otherwise than the convention.
struct PassBindings {
    std::vector<TexturePtr> textures;  // at indices 0, 1, …
    bool globalAndUVMap = true;        // buffers 0 and 1 from the configuration
    std::optional<std::size_t> argumentBufferIndex;  // the node's argument buffer
    std::optional<float> inlineValueAtZero;           // 4 bytes at buffer 0
    // Further buffers, each at its index.
    std::vector<std::pair<std::size_t, std::shared_ptr<platform::gpu::Buffer>>> buffers = {};
};
void encodePass(const ComputeNode &node, const PassBindings &bindings, const NodeRenderConfig &config);

}  // namespace patinor
