#pragma once
// The dispatch clock: the time base of delayed work and timers (Dispatch.h), apart so
// that a header that only names its times (a timestamp, a duration) needs no more.
//
// Thread rules: every member may be called from any thread.

#include <atomic>
#include <chrono>
#include <memory>

namespace platform::dispatch {

using Duration = std::chrono::nanoseconds;

// The time base of delayed work and timers. Tests inject a ManualClock.
class Clock {
public:
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
};

// A clock that moves only when told to. Advancing it fires every delayed block and
// timer whose deadline has been reached (they are submitted to their queues).
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});
    TimePoint now() const override;
    void advance(Duration by);

private:
    std::atomic<Duration::rep> now_;
};

// The clock used by every queue and timer. Set it before creating queues in a test;
// the default is the system clock, and setClock(nullptr) restores it. Deadlines are
// taken when work is scheduled, on the clock set then, and fire only while that clock
// is the process clock: work left on a ManualClock waits while another clock is set and
// is dropped when that ManualClock is destroyed. (Call it qualified,
// platform::dispatch::clock(): the C library has a clock() too.)
void setClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> clock();

}  // namespace platform::dispatch
