/*
 * Collects blocks and runs them in batches on a queue, with at least the minimum delay between the
 * starts of two batches. throttle() adds a block and schedules one flush if none is pending; the
 * flush takes the whole batch and runs it in order. Both work on a shared state under its mutex,
 * and the pending flush owns a reference to that state.
 */
#include <App/Utilities/Throttler.h>

#include <mutex>
#include <vector>

namespace app {

namespace dispatch = platform::dispatch;

struct Throttler::State {
    mutable std::mutex mutex;
    std::vector<std::function<void()>> queuedBlocks;
    std::optional<dispatch::Clock::TimePoint> previousRun;
    std::shared_ptr<dispatch::Queue> queue;
    dispatch::Duration minimumDelay{};
    double minimumDelaySeconds = 0;
    // True from the scheduling of a flush until it takes its batch, so at most one is pending.
    bool scheduled = false;

    static void flush(const std::shared_ptr<State> &s)
    {
        std::vector<std::function<void()>> blocks;
        {
            std::lock_guard lock(s->mutex);
            blocks.swap(s->queuedBlocks);
            // Stamped before the blocks run, so the delay counts from the start of a batch, not
            // from its end.
            s->previousRun = dispatch::clock()->now();
            s->scheduled = false;
        }
        // The blocks run without the lock, so a block may call throttle() itself; what it adds
        // goes into the next batch.
        for (auto &block : blocks)
            block();
    }
};

Throttler::Throttler(double minimumDelaySeconds, std::shared_ptr<dispatch::Queue> queue)
    : s_(std::make_shared<State>())
{
    s_->queue = std::move(queue);
    // Negative values and NaN become 0, which means no waiting.
    s_->minimumDelaySeconds = minimumDelaySeconds > 0 ? minimumDelaySeconds : 0;
    s_->minimumDelay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(s_->minimumDelaySeconds));
}

Throttler::~Throttler() = default;

void Throttler::throttle(std::function<void()> block)
{
    std::lock_guard lock(s_->mutex);
    s_->queuedBlocks.push_back(std::move(block));
    if (s_->scheduled)
        return;
    s_->scheduled = true;
    dispatch::Duration wait{};
    // With a delay of 250 ms and a run 100 ms ago, the wait is 150 ms. Before the first run, or
    // once the delay has passed, it stays zero.
    if (s_->previousRun) {
        const auto since = dispatch::clock()->now() - *s_->previousRun;
        if (since < s_->minimumDelay)
            wait = s_->minimumDelay - since;
    }
    // The queue keeps the state alive until the blocks have run.
    auto state = s_;
    if (wait <= dispatch::Duration::zero())
        s_->queue->async([state] { State::flush(state); });
    else
        s_->queue->asyncAfter(wait, [state] { State::flush(state); });
}

double Throttler::minimumDelay() const
{
    return s_->minimumDelaySeconds;
}

const std::shared_ptr<dispatch::Queue> &Throttler::queue() const
{
    return s_->queue;
}

std::size_t Throttler::queuedCount() const
{
    std::lock_guard lock(s_->mutex);
    return s_->queuedBlocks.size();
}

std::optional<dispatch::Clock::TimePoint> Throttler::previousRun() const
{
    std::lock_guard lock(s_->mutex);
    return s_->previousRun;
}

}  // namespace app
