#include "Internal.h"

#include <Platform/GPU/Commands.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <list>
#include <thread>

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
    yieldToProgramThreads();
    for (;;) {
        std::shared_ptr<CommandBuffer> buffer;
        {
            // A closed queue still runs what it holds, in order: a buffer enqueued and
            // not committed holds back those after it, and the thread waits for it.
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] {
                return ending || (pending.empty() ? closed : pending.front().committed);
            });
            if (ending || pending.empty())
                return;
            buffer = std::move(pending.front().buffer);
            pending.pop_front();
        }
        const auto inFlight = execute(*buffer);
        buffer.reset();  // its last captures go while the buffer still counts as busy
    }
}

std::optional<dispatch::BusyHold> QueueState::execute(CommandBuffer &buffer)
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
            runCommands(commands);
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
    std::optional<dispatch::BusyHold> inFlight;
    {
        std::lock_guard lock(s.mutex);
        s.completedDone = true;
        inFlight = std::move(s.inFlight);
    }
    s.changed.notify_all();
    return inFlight;
}

void QueueState::runCommands(std::vector<std::unique_ptr<Command>> &commands)
{
    fusePixelLocalDispatches(commands);
    for (auto &command : commands)
        command->execute();
}

void CommandBufferState::recordMisuse(std::string what)
{
    std::lock_guard lock(mutex);
    if (!misuse)
        misuse = std::move(what);
}

}  // namespace detail

namespace {

// Every queue's thread, joined once it has ended. A queue's owner can live as long as
// the process (the frame engine's queues are never released), so its thread would
// still be running a buffer while exit() destroys the libraries' globals under it
// (the shader libraries, the logging). The exit therefore waits
// for the queues: each finishes the buffer it is running and takes no other, and its
// thread is joined. The wait is registered with atexit() as the process makes its
// first queue, so it runs before the destructors of every global made before then
// (the libraries' own, and whatever the program had set up).
class QueueThreads {
public:
    static QueueThreads &shared()
    {
        // Never destroyed: the exit's wait and the last threads use it.
        static QueueThreads *const threads = new QueueThreads();
        return *threads;
    }

    void start(const std::shared_ptr<QueueState> &state)
    {
        std::lock_guard lock(mutex_);
        reapEnded();
        if (owner_ != ::getpid()) {
            // The first queue of this process (or of a child forked with the parent's
            // list, whose threads it does not have: left as they are, never joined).
            inherited_.splice(inherited_.end(), running_);
            owner_ = ::getpid();
            (void)std::atexit([] { shared().endAll(); });
        }
        Running &running = running_.emplace_back();
        running.state = state;
        running.thread = std::thread([this, state] {
            state->run();
            std::lock_guard ended(mutex_);
            for (auto &r : running_)
                if (r.state.get() == state.get())
                    r.ended = true;
            ended_.notify_all();
        });
    }

private:
    struct Running {
        std::shared_ptr<QueueState> state;
        std::thread thread;
        bool ended = false;
    };

    // A bound for the buffers still running when the exit began (a queue's work that
    // waits for another queue's, which no longer takes any, would otherwise hold the
    // exit for ever); those still running after it are left as they are.
    static constexpr std::chrono::seconds kExitBound{30};

    void reapEnded()
    {
        for (auto it = running_.begin(); it != running_.end();) {
            if (!it->ended) {
                ++it;
                continue;
            }
            it->thread.join();
            it = running_.erase(it);
        }
    }

    void endAll()
    {
        const QueueState *const own = QueueState::current();  // exit() called from a queue's own work
        std::unique_lock lock(mutex_);
        if (owner_ != ::getpid())
            return;  // a child forked from this process, which has none of its threads
        for (auto &r : running_) {
            {
                std::lock_guard stateLock(r.state->mutex);
                r.state->ending = true;
            }
            r.state->wake.notify_all();
        }
        const bool allEnded = ended_.wait_for(lock, kExitBound, [&] {
            return std::all_of(running_.begin(), running_.end(),
                               [&](const Running &r) { return r.ended || r.state.get() == own; });
        });
        if (!allEnded)
            std::fprintf(stderr, "GPU work was still running %lld s after the program began to exit\n",
                         static_cast<long long>(kExitBound.count()));
        reapEnded();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Running> running_;
    std::list<Running> inherited_;  // a forked child's copy of its parent's
    pid_t owner_ = 0;  // the process whose threads running_ lists
};

}  // namespace

CommandQueue::CommandQueue(std::shared_ptr<Device> device)
    : device_(std::move(device)), state_(std::make_shared<QueueState>())
{
    // The thread keeps the state alive; it ends once the queue is gone and every
    // command buffer it holds has run, or as the process exits.
    QueueThreads::shared().start(state_);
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
        d->inFlight.emplace();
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
