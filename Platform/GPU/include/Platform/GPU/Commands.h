#pragma once
// Command queues, command buffers and the three command encoders.
//
// Encoding never waits: encoders record commands (holding the resources they use) and
// a committed command buffer runs later on the queue's own thread. Command buffers of
// one queue run one after the other in the order they were enqueued (commit enqueues
// a buffer that was not enqueued before); queues run independently of each other.
//
// Misuse that the phone platform's validation would stop (an index out of range, a
// copy outside a texture, a dispatch or draw without a pipeline state, committing with
// an encoder still open, …) is recorded: the command buffer then runs none of its
// commands and completes with status `error`, CommandBufferError::invalidUsage and a
// description in errorDetail().
//
// Thread rules: a command buffer and its encoders are encoded by one thread at a time.
// Scheduled and completed handlers run on the queue's thread, in the order they were
// added: scheduled handlers just before the buffer's commands run, completed handlers
// after them (also when the buffer ends in error). waitUntilCompleted() returns after
// the completed handlers have run.

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {

class CommandBuffer;
namespace detail {
struct CommandBufferState;
struct QueueState;
struct EncoderState;
}

class CommandQueue : public Labelled, public std::enable_shared_from_this<CommandQueue> {
public:
    ~CommandQueue();
    std::shared_ptr<Device> device() const { return device_; }
    std::shared_ptr<CommandBuffer> makeCommandBuffer();

private:
    friend class Device;
    friend class CommandBuffer;
    explicit CommandQueue(std::shared_ptr<Device> device);
    std::shared_ptr<Device> device_;
    std::shared_ptr<detail::QueueState> state_;
};

enum class CommandBufferStatus : std::uint8_t {
    notEnqueued = 0,
    enqueued = 1,
    committed = 2,
    scheduled = 3,
    completed = 4,
    error = 5,
};

class BlitCommandEncoder;
class ComputeCommandEncoder;
class RenderCommandEncoder;

struct RenderPassColorAttachment {
    std::shared_ptr<Texture> texture;
    std::size_t depthPlane = 0;  // the slice rendered to in a 3-D texture
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    ClearColor clearColor;
};

// A render pass. Every attachment must have the same width and height and the
// renderTarget usage. Load action dontCare starts the attachment as (0, 0, 0, 0);
// store action dontCare leaves its memory as it was before the pass.
struct RenderPassDescriptor {
    std::array<RenderPassColorAttachment, kMaxColorAttachments> colorAttachments{};
};

class CommandBuffer : public Labelled, public std::enable_shared_from_this<CommandBuffer> {
public:
    using Handler = std::function<void(CommandBuffer &)>;

    ~CommandBuffer();

    std::shared_ptr<CommandQueue> commandQueue() const { return queue_; }
    CommandBufferStatus status() const;
    // Set when the status is `error`.
    std::optional<CommandBufferError> error() const;
    std::string errorDetail() const;

    // One encoder may be open at a time; none after commit.
    std::expected<std::shared_ptr<BlitCommandEncoder>, GPUError> makeBlitCommandEncoder();
    std::expected<std::shared_ptr<ComputeCommandEncoder>, GPUError> makeComputeCommandEncoder();
    // Also refused (invalidRenderPass) for a pass without attachments, with attachments
    // of different sizes, an attachment without renderTarget usage or a depth plane
    // outside its texture.
    std::expected<std::shared_ptr<RenderCommandEncoder>, GPUError> makeRenderCommandEncoder(
        const RenderPassDescriptor &descriptor);

    // Handlers must be added before commit.
    std::expected<void, GPUError> addScheduledHandler(Handler handler);
    std::expected<void, GPUError> addCompletedHandler(Handler handler);

    // Reserves the buffer's place in its queue's order.
    void enqueue();
    std::expected<void, GPUError> commit();

    // Block until the buffer has been scheduled / has completed (and its completed
    // handlers have run). Return at once for a buffer that was never committed, and
    // when called on the buffer's own queue thread (waiting there could never end).
    void waitUntilScheduled();
    void waitUntilCompleted();

private:
    friend class CommandQueue;
    friend struct detail::EncoderState;
    friend struct detail::QueueState;
    explicit CommandBuffer(std::shared_ptr<CommandQueue> queue);
    std::shared_ptr<CommandQueue> queue_;
    std::unique_ptr<detail::CommandBufferState> d;
};

class CommandEncoder : public Labelled {
public:
    virtual ~CommandEncoder();
    void endEncoding();
    void pushDebugGroup(std::string name);
    void popDebugGroup();

protected:
    explicit CommandEncoder(std::unique_ptr<detail::EncoderState> state);
    std::unique_ptr<detail::EncoderState> e;
};

class BlitCommandEncoder final : public CommandEncoder {
public:
    // Whole texture to texture: same pixel format and size.
    void copy(const std::shared_ptr<Texture> &source, const std::shared_ptr<Texture> &destination);
    // A region between textures of the same pixel format.
    void copy(const std::shared_ptr<Texture> &source, Origin sourceOrigin, Size size,
              const std::shared_ptr<Texture> &destination, Origin destinationOrigin);
    // Buffer rows (bytesPerImage: 0 means bytesPerRow × rows) into a texture region.
    void copy(const std::shared_ptr<Buffer> &source, std::size_t sourceOffset, std::size_t sourceBytesPerRow,
              std::size_t sourceBytesPerImage, Size size, const std::shared_ptr<Texture> &destination,
              Origin destinationOrigin);
    // A texture region into buffer rows.
    void copy(const std::shared_ptr<Texture> &source, Origin sourceOrigin, Size size,
              const std::shared_ptr<Buffer> &destination, std::size_t destinationOffset,
              std::size_t destinationBytesPerRow, std::size_t destinationBytesPerImage);
    void copy(const std::shared_ptr<Buffer> &source, std::size_t sourceOffset,
              const std::shared_ptr<Buffer> &destination, std::size_t destinationOffset, std::size_t length);
    void fill(const std::shared_ptr<Buffer> &buffer, std::size_t offset, std::size_t length, std::uint8_t value);

private:
    friend class CommandBuffer;
    using CommandEncoder::CommandEncoder;
};

class ComputeCommandEncoder final : public CommandEncoder {
public:
    void setComputePipelineState(const std::shared_ptr<ComputePipelineState> &state);
    void setTexture(const std::shared_ptr<Texture> &texture, std::size_t index);
    void setBuffer(const std::shared_ptr<Buffer> &buffer, std::size_t offset, std::size_t index);
    // Copies `length` bytes now; the kernel sees them at the buffer index.
    void setBytes(const void *bytes, std::size_t length, std::size_t index);
    void setSamplerState(const std::shared_ptr<SamplerState> &sampler, std::size_t index);
    // A grid of groups × threadsPerThreadgroup threads (it may overrun the output).
    void dispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup);
    // A grid of exactly `threads` threads.
    void dispatchThreads(Size threads, Size threadsPerThreadgroup);

private:
    friend class CommandBuffer;
    using CommandEncoder::CommandEncoder;
};

class RenderCommandEncoder final : public CommandEncoder {
public:
    void setRenderPipelineState(const std::shared_ptr<RenderPipelineState> &state);
    // Default: the whole render target.
    void setViewport(const Viewport &viewport);
    void setScissorRect(const ScissorRect &rect);

    void setVertexBytes(const void *bytes, std::size_t length, std::size_t index);
    void setVertexBuffer(const std::shared_ptr<Buffer> &buffer, std::size_t offset, std::size_t index);
    void setVertexTexture(const std::shared_ptr<Texture> &texture, std::size_t index);
    void setFragmentBytes(const void *bytes, std::size_t length, std::size_t index);
    void setFragmentBuffer(const std::shared_ptr<Buffer> &buffer, std::size_t offset, std::size_t index);
    void setFragmentTexture(const std::shared_ptr<Texture> &texture, std::size_t index);
    void setFragmentSamplerState(const std::shared_ptr<SamplerState> &sampler, std::size_t index);

    // Triangles and triangle strips are drawn; points and lines are recorded as
    // invalid usage. Covered pixels follow the top-left rule with vertex positions
    // snapped to 1/256 pixel; varyings are interpolated linearly in window space
    // (vertex functions here output w = 1); primitives are not clipped against the
    // near and far planes.
    void drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount,
                        std::size_t instanceCount = 1);

private:
    friend class CommandBuffer;
    using CommandEncoder::CommandEncoder;
};

// Marks a stretch of GPU work for debugging tools; here it only counts.
class CaptureScope : public Labelled {
public:
    void beginScope();
    void endScope();
    bool isInScope() const;

private:
    mutable std::mutex mutex_;
    int depth_ = 0;
};

}  // namespace platform::gpu
