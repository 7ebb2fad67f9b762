#include "Internal.h"

#include <Platform/GPU/Commands.h>

#include <algorithm>
#include <exception>

namespace platform::gpu {

using detail::CommandBufferState;
using detail::QueueState;

// ---- queue ---------------------------------------------------------------------

namespace detail {

namespace {
thread_local const QueueState *tCurrentQueue = nullptr;
}

const QueueState *QueueState::current() { return tCurrentQueue; }

void QueueState::run()
{
    tCurrentQueue = this;
    for (;;) {
        std::shared_ptr<CommandBuffer> buffer;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return closed || (!pending.empty() && pending.front().committed); });
            if (pending.empty() || !pending.front().committed) {
                if (closed && pending.empty())
                    return;
                continue;
            }
            buffer = std::move(pending.front().buffer);
            pending.pop_front();
        }
        execute(*buffer);
    }
}

void QueueState::execute(CommandBuffer &buffer)
{
    CommandBufferState &s = *buffer.d;
    std::vector<CommandBuffer::Handler> handlers;
    std::vector<std::unique_ptr<Command>> commands;
    std::optional<std::string> misuse;
    {
        std::lock_guard lock(s.mutex);
        s.status = CommandBufferStatus::scheduled;
        handlers = std::move(s.scheduledHandlers);
        commands = std::move(s.commands);
        misuse = s.misuse;
    }
    for (auto &handler : handlers)
        handler(buffer);
    {
        std::lock_guard lock(s.mutex);
        s.scheduledDone = true;
    }
    s.changed.notify_all();

    std::optional<CommandBufferError> error;
    std::string detail;
    if (misuse) {
        error = CommandBufferError::invalidUsage;
        detail = *misuse;
    } else {
        try {
            for (auto &command : commands)
                command->execute();
        } catch (const std::exception &e) {
            error = CommandBufferError::internal;
            detail = e.what();
        } catch (...) {
            error = CommandBufferError::internal;
            detail = "unknown failure";
        }
    }
    commands.clear();  // releases the resources the commands held

    {
        std::lock_guard lock(s.mutex);
        s.status = error ? CommandBufferStatus::error : CommandBufferStatus::completed;
        s.error = error;
        s.errorDetail = std::move(detail);
        handlers = std::move(s.completedHandlers);
    }
    for (auto &handler : handlers)
        handler(buffer);
    handlers.clear();
    {
        std::lock_guard lock(s.mutex);
        s.completedDone = true;
    }
    s.changed.notify_all();
}

void CommandBufferState::recordMisuse(std::string what)
{
    std::lock_guard lock(mutex);
    if (!misuse)
        misuse = std::move(what);
}

}  // namespace detail

CommandQueue::CommandQueue(std::shared_ptr<Device> device)
    : device_(std::move(device)), state_(std::make_shared<QueueState>())
{
    // The thread keeps the state alive; it ends once the queue is gone and every
    // command buffer it holds has run.
    std::thread([state = state_] { state->run(); }).detach();
}

CommandQueue::~CommandQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->wake.notify_all();
}

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer()
{
    return std::shared_ptr<CommandBuffer>(new CommandBuffer(shared_from_this()));
}

// ---- command buffer --------------------------------------------------------------

CommandBuffer::CommandBuffer(std::shared_ptr<CommandQueue> queue)
    : queue_(std::move(queue)), d(std::make_unique<CommandBufferState>())
{
}

CommandBuffer::~CommandBuffer() = default;

CommandBufferStatus CommandBuffer::status() const
{
    std::lock_guard lock(d->mutex);
    return d->status;
}

std::optional<CommandBufferError> CommandBuffer::error() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

std::string CommandBuffer::errorDetail() const
{
    std::lock_guard lock(d->mutex);
    return d->errorDetail;
}

namespace {

std::expected<void, GPUError> canOpenEncoder(CommandBufferState &s)
{
    if (s.committed)
        return std::unexpected(GPUError::commandBufferCommitted);
    if (s.encoderOpen)
        return std::unexpected(GPUError::encoderAlreadyOpen);
    return {};
}

}  // namespace

std::expected<std::shared_ptr<BlitCommandEncoder>, GPUError> CommandBuffer::makeBlitCommandEncoder()
{
    std::lock_guard lock(d->mutex);
    if (auto ok = canOpenEncoder(*d); !ok)
        return std::unexpected(ok.error());
    d->encoderOpen = true;
    return std::shared_ptr<BlitCommandEncoder>(new BlitCommandEncoder(
        std::make_unique<detail::EncoderState>(detail::EncoderState::Kind::blit, shared_from_this())));
}

std::expected<std::shared_ptr<ComputeCommandEncoder>, GPUError> CommandBuffer::makeComputeCommandEncoder()
{
    std::lock_guard lock(d->mutex);
    if (auto ok = canOpenEncoder(*d); !ok)
        return std::unexpected(ok.error());
    d->encoderOpen = true;
    return std::shared_ptr<ComputeCommandEncoder>(new ComputeCommandEncoder(
        std::make_unique<detail::EncoderState>(detail::EncoderState::Kind::compute, shared_from_this())));
}

std::expected<std::shared_ptr<RenderCommandEncoder>, GPUError> CommandBuffer::makeRenderCommandEncoder(
    const RenderPassDescriptor &descriptor)
{
    auto pass = std::make_unique<detail::RenderPassCommand>();
    pass->pass = descriptor;
    bool first = true;
    for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
        const auto &a = descriptor.colorAttachments[i];
        if (!a.texture)
            continue;
        const Texture &t = *a.texture;
        if (!contains(t.usage(), TextureUsage::renderTarget) || a.depthPlane >= t.depth())
            return std::unexpected(GPUError::invalidRenderPass);
        if (first) {
            pass->target = Size{t.width(), t.height(), 1};
            first = false;
        } else if (t.width() != pass->target.width || t.height() != pass->target.height) {
            return std::unexpected(GPUError::invalidRenderPass);
        }
        pass->attachmentCount = i + 1;
    }
    if (first)
        return std::unexpected(GPUError::invalidRenderPass);

    std::lock_guard lock(d->mutex);
    if (auto ok = canOpenEncoder(*d); !ok)
        return std::unexpected(ok.error());
    d->encoderOpen = true;
    auto state = std::make_unique<detail::EncoderState>(detail::EncoderState::Kind::render, shared_from_this());
    state->viewport = Viewport{0.0, 0.0, static_cast<double>(pass->target.width),
                               static_cast<double>(pass->target.height), 0.0, 1.0};
    state->pass = std::move(pass);
    return std::shared_ptr<RenderCommandEncoder>(new RenderCommandEncoder(std::move(state)));
}

std::expected<void, GPUError> CommandBuffer::addScheduledHandler(Handler handler)
{
    std::lock_guard lock(d->mutex);
    if (d->committed)
        return std::unexpected(GPUError::commandBufferCommitted);
    d->scheduledHandlers.push_back(std::move(handler));
    return {};
}

std::expected<void, GPUError> CommandBuffer::addCompletedHandler(Handler handler)
{
    std::lock_guard lock(d->mutex);
    if (d->committed)
        return std::unexpected(GPUError::commandBufferCommitted);
    d->completedHandlers.push_back(std::move(handler));
    return {};
}

void CommandBuffer::enqueue()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->status != CommandBufferStatus::notEnqueued)
            return;
        d->status = CommandBufferStatus::enqueued;
    }
    QueueState &q = *queue_->state_;
    std::lock_guard lock(q.mutex);
    q.pending.push_back({shared_from_this(), false});
}

std::expected<void, GPUError> CommandBuffer::commit()
{
    enqueue();
    {
        std::lock_guard lock(d->mutex);
        if (d->committed)
            return std::unexpected(GPUError::commandBufferCommitted);
        d->committed = true;
        d->status = CommandBufferStatus::committed;
        if (d->encoderOpen && !d->misuse)
            d->misuse = "committed while a command encoder was still open";
    }
    QueueState &q = *queue_->state_;
    {
        std::lock_guard lock(q.mutex);
        for (auto &entry : q.pending)
            if (entry.buffer.get() == this)
                entry.committed = true;
    }
    q.wake.notify_all();
    return {};
}

void CommandBuffer::waitUntilScheduled()
{
    if (QueueState::current() == queue_->state_.get())
        return;
    std::unique_lock lock(d->mutex);
    if (!d->committed)
        return;
    d->changed.wait(lock, [this] { return d->scheduledDone; });
}

void CommandBuffer::waitUntilCompleted()
{
    if (QueueState::current() == queue_->state_.get())
        return;
    std::unique_lock lock(d->mutex);
    if (!d->committed)
        return;
    d->changed.wait(lock, [this] { return d->completedDone; });
}

}  // namespace platform::gpu
