/*
 * Delivers timestamps to observers, either from a repeating timer or from explicit steps, and
 * holds the one clock that callers share. Both clocks hand their frames to FrameObservers, which
 * works from a snapshot of tokens so that callbacks can add and remove observers. The timer starts
 * with the first observer and stops after a frame that leaves none.
 */
#include <Platform/UI/FrameClock.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <vector>

namespace platform::ui {

FrameClock::Token FrameObservers::add(FrameClock::Observer observer)
{
    // Tokens are never reused, so one removed during a frame cannot match an observer added in
    // that same frame.
    const auto token = next_++;
    observers_.emplace(token, std::make_shared<FrameClock::Observer>(std::move(observer)));
    return token;
}

void FrameObservers::remove(FrameClock::Token token) { observers_.erase(token); }

void FrameObservers::deliver(double timestamp)
{
    // Those present when the frame began; each is checked again before its call.
    std::vector<FrameClock::Token> tokens;
    tokens.reserve(observers_.size());
    for (const auto &[token, observer] : observers_)
        tokens.push_back(token);
    for (const auto token : tokens) {
        const auto it = observers_.find(token);
        if (it == observers_.end())
            continue;
        const auto observer = it->second;  // alive through its own removal
        (*observer)(timestamp);
    }
}

TimerFrameClock::TimerFrameClock() : timer_(std::make_unique<QTimer>())
{
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(16);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        // Holds the clock through the frame; null when the clock is not owned by a shared_ptr.
        auto self = weak_from_this().lock();
        observers_.deliver(now());
        if (observers_.empty())
            timer_->stop();
        // A count of 1 means the callbacks dropped every other owner. The last reference moves
        // into a zero-delay call, so the timer is destroyed from the event loop and not inside its
        // own signal.
        if (self && self.use_count() == 1)
            QTimer::singleShot(0, QCoreApplication::instance(), [last = std::move(self)] {});
    });
}

TimerFrameClock::~TimerFrameClock() = default;

double TimerFrameClock::now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

FrameClock::Token TimerFrameClock::addObserver(Observer observer)
{
    const auto token = observers_.add(std::move(observer));
    if (!timer_->isActive())
        timer_->start();
    return token;
}

void TimerFrameClock::removeObserver(Token token) { observers_.remove(token); }

void ManualFrameClock::advance(double seconds)
{
    now_ += seconds;
    observers_.deliver(now_);
}

void ManualFrameClock::runFor(double seconds, double step)
{
    const double end = now_ + seconds;
    // The step must be positive or the loop does not end. For 0.05 seconds in steps of 0.02,
    // frames come at 0.02 and 0.04, then the remainder at 0.05.
    while (now_ + step <= end + 1e-12)
        advance(step);
    if (now_ < end - 1e-12)
        advance(end - now_);
}

namespace {
std::shared_ptr<FrameClock> &installed()
{
    static std::shared_ptr<FrameClock> clock;
    return clock;
}
}  // namespace

std::shared_ptr<FrameClock> frameClock()
{
    auto &clock = installed();
    if (!clock)
        clock = std::make_shared<TimerFrameClock>();
    return clock;
}

void setFrameClock(std::shared_ptr<FrameClock> clock) { installed() = std::move(clock); }

}  // namespace platform::ui
