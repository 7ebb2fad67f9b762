#pragma once
// Internals shared by the layer's sources: resource access, bound arguments, recorded
// commands and the state behind queues, command buffers and encoders.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Shader.h>

#include <Platform/Dispatch/Idle.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform::gpu::detail {

// Memory a pass reads (and writes, when `write`).
struct MemoryUse {
    const std::byte *begin = nullptr, *end = nullptr;
    bool write = true;
};

struct ResourceAccess {
    static TextureAccess access(const Texture &t)
    {
        return TextureAccess(t.memory_, t.format_, t.width_, t.height_, t.depth_, t.bytesPerRow_, t.bytesPerImage_);
    }
    static std::span<std::byte> bytes(const Buffer &b) { return {b.memory_.get(), b.length_}; }
    static MemoryUse use(const Texture &t, bool write) { return {t.memory_, t.memory_ + t.bytesPerImage_ * t.depth_, write}; }
    static MemoryUse use(const Buffer &b, bool write) { return {b.memory_.get(), b.memory_.get() + b.length_, write}; }
};

// Runs body(i) for i in [0, count) on the layer's thread pool.
void parallelFor(std::size_t count, const std::function<void(std::size_t)> &body);
// How many threads parallelFor may run at once (setMaxThreads, else the CPUs the
// process may use).
std::size_t poolThreads();

// The calling thread runs command buffers: it and the workers that join its share of
// the work yield the processor to the program's other threads (nice 10). These
// threads do what a phone's graphics processor does, which takes nothing from the
// threads that answer the user (the main thread, the camera's queue, the dispatch
// pool); in one process the nice value orders only its own threads (the kernel's
// autogroups), so the program as a whole gets its share as before. A worker stays
// lowered once it has taken a share.
void yieldToProgramThreads();

struct BufferBinding {
    std::shared_ptr<Buffer> buffer;
    std::size_t offset = 0;
    std::shared_ptr<std::vector<std::byte>> bytes;  // setBytes copies
};

// The arguments set on one shader stage, holding the resources.
struct StageArguments {
    std::array<std::shared_ptr<Texture>, kMaxTextureArguments> textures{};
    std::array<BufferBinding, kMaxBufferArguments> buffers{};
    std::array<std::optional<SamplerDescriptor>, kMaxSamplerArguments> samplers{};

    BoundArguments resolve() const;
    // The memory of the bound textures (written at the indices of `writtenTextures`) and
    // buffers (always taken as written).
};

// Adds a dispatch to the pass log of the encoding thread, if any (PassLog.h).
void recordPass(const ComputePipelineState &pipeline, const StageArguments &arguments, Size grid,
                Size threadsPerThreadgroup);

struct Command {
    virtual ~Command() = default;
    virtual void execute() = 0;
};

struct FunctionCommand final : Command {
    explicit FunctionCommand(std::function<void()> f) : run(std::move(f)) {}
    void execute() override { run(); }
    std::function<void()> run;
};

struct Draw {
    std::shared_ptr<RenderPipelineState> pipeline;
    StageArguments vertexArguments;
    StageArguments fragmentArguments;
    Viewport viewport;
    std::optional<ScissorRect> scissor;
    PrimitiveType type = PrimitiveType::triangleStrip;
    std::size_t vertexStart = 0, vertexCount = 0, instanceCount = 1;
};

struct RenderPassCommand final : Command {
    RenderPassDescriptor pass;
    std::size_t attachmentCount = 0;  // highest attachment index + 1
    Size target;
    std::vector<Draw> draws;
    void execute() override;  // Render.cpp
};

// Joins runs of consecutive compute passes that meet only in pixel-local textures
// (FunctionDescriptor::pixelLocalTextures) into one command that runs them tile by tile.
void fusePixelLocalDispatches(std::vector<std::unique_ptr<Command>> &commands);

struct CommandBufferState {
    mutable std::mutex mutex;
    std::condition_variable changed;
    CommandBufferStatus status = CommandBufferStatus::notEnqueued;
    std::optional<CommandBufferError> error;
    std::string errorDetail;
    std::optional<std::string> misuse;  // the first invalid use recorded while encoding
    std::vector<std::unique_ptr<Command>> commands;
    std::vector<CommandBuffer::Handler> scheduledHandlers;
    std::vector<CommandBuffer::Handler> completedHandlers;
    bool encoderOpen = false;
    bool committed = false;
    bool scheduledDone = false;
    bool completedDone = false;
    // From the commit until the queue thread has let go of the buffer: waitUntilIdle
    // (a quitting app) waits for committed work and its handlers.
    std::optional<dispatch::BusyHold> inFlight;

    void recordMisuse(std::string what);
};

struct QueueState {
    struct Entry {
        std::shared_ptr<CommandBuffer> buffer;
        bool committed = false;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> pending;
    bool closed = false;
    // The process is exiting: the thread ends after the buffer it is running and takes
    // no other (set by the exit's wait for the queue threads, Commands.cpp).
    bool ending = false;

    void run();
    // Runs a committed buffer and its handlers; its hold, for the caller to release
    // once it has let go of the buffer.
    static std::optional<dispatch::BusyHold> execute(CommandBuffer &buffer);
    // Runs a command buffer's commands in order, each pass over its tiles on the pool.
    // (Side by side, passes that meet only in what they read took a frame of the
    // viewfinder 1.2-1.35x the processor of one thread; in order 0.96-1.05x.)
    static void runCommands(std::vector<std::unique_ptr<Command>> &commands);
    // The queue whose buffers the calling thread is running, or null.
    static const QueueState *current();
};

struct EncoderState {
    enum class Kind { blit, compute, render };
    Kind kind;
    std::shared_ptr<CommandBuffer> buffer;  // held while the encoder is open
    std::vector<std::unique_ptr<Command>> commands;
    int debugGroups = 0;

    // compute
    std::shared_ptr<ComputePipelineState> computePipeline;
    StageArguments computeArguments;

    // render
    std::unique_ptr<RenderPassCommand> pass;
    std::shared_ptr<RenderPipelineState> renderPipeline;
    Viewport viewport;
    std::optional<ScissorRect> scissor;
    StageArguments vertexArguments;
    StageArguments fragmentArguments;

    EncoderState(Kind k, std::shared_ptr<CommandBuffer> b) : kind(k), buffer(std::move(b)) {}
    bool isOpen() const { return buffer != nullptr; }
    // Records invalid use on the command buffer; false when the encoder is closed.
    void misuse(const std::string &what);
    // The encoder was released while open: recorded as misuse, the buffer freed.
    void abandon();
    void end();
};

}  // namespace platform::gpu::detail
