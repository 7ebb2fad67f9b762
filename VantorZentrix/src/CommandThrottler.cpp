#include <VantorZentrix/CommandThrottler.h>

#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <mutex>

namespace zentrix {

namespace dispatch = platform::dispatch;

struct CommandThrottler::State {
    mutable std::mutex mutex;
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("throttle-queue");
    std::shared_ptr<dispatch::WorkItem> job;
    std::optional<dispatch::Clock::TimePoint> previousRun;
    dispatch::Duration interval{};
};

CommandThrottler::CommandThrottler(double seconds) : s_(std::make_shared<State>())
{
    s_->interval = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

CommandThrottler::~CommandThrottler()
{
    std::lock_guard lock(s_->mutex);
    if (s_->job)
        s_->job->cancel();
}

void CommandThrottler::throttle(std::function<void()> block)
{
    std::weak_ptr<State> weak = s_;
    auto job = std::make_shared<dispatch::WorkItem>([weak, block = std::move(block)] {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            s->previousRun = dispatch::clock()->now();
        }
        block();
    });
    std::lock_guard lock(s_->mutex);
    if (s_->job)
        s_->job->cancel();
    s_->job = job;
    const auto now = dispatch::clock()->now();
    const bool due = !s_->previousRun || now - *s_->previousRun >= s_->interval;
    if (due)
        s_->queue->async(job);
    else
        s_->queue->asyncAfter(s_->interval, job);
}

const std::shared_ptr<dispatch::Queue> &CommandThrottler::queue() const { return s_->queue; }

std::optional<dispatch::Clock::TimePoint> CommandThrottler::previousRun() const
{
    std::lock_guard lock(s_->mutex);
    return s_->previousRun;
}

}  // namespace zentrix
