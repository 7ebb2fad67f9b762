#pragma once
// The display's refresh as a clock: observers are called once per frame with the
// frame's timestamp (seconds). The program's clock is a QTimer at 60 Hz on the
// main thread; tests install a ManualFrameClock and step it.
//
// Thread rules: the main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace platform::ui {

class FrameClock {
public:
    using Observer = std::function<void(double timestamp)>;
    using Token = std::uint64_t;

    virtual ~FrameClock() = default;
    // Seconds on this clock's own time line.
    virtual double now() const = 0;
    // Called at every frame until removed; the clock runs while it has observers.
    virtual Token addObserver(Observer observer) = 0;
    virtual void removeObserver(Token token) = 0;
};

// Observers of a clock, safe to change while a frame is being delivered: an
// observer added during a frame gets the next one, one removed is not called again.
class FrameObservers {
public:
    FrameClock::Token add(FrameClock::Observer observer);
    void remove(FrameClock::Token token);
    void deliver(double timestamp);
    bool empty() const { return observers_.empty(); }

private:
    std::map<FrameClock::Token, std::shared_ptr<FrameClock::Observer>> observers_;
    FrameClock::Token next_ = 1;
};

// The QTimer clock of the program (about 60 frames a second, from the steady clock).
// Made shared, it outlives a frame in which its last owner lets it go (the last
// animation of a clock that was replaced ends in that frame): it is released once
// the frame is over, outside its timer's signal.
class TimerFrameClock final : public FrameClock, public std::enable_shared_from_this<TimerFrameClock> {
public:
    TimerFrameClock();
    ~TimerFrameClock() override;
    double now() const override;
    Token addObserver(Observer observer) override;
    void removeObserver(Token token) override;

private:
    FrameObservers observers_;
    std::unique_ptr<QTimer> timer_;
};

// A clock that moves only when told: advance(seconds) delivers one frame at the
// new time; runFor(seconds, step) delivers frames every `step` until then.
class ManualFrameClock final : public FrameClock {
public:
    explicit ManualFrameClock(double start = 0) : now_(start) {}
    double now() const override { return now_; }
    Token addObserver(Observer observer) override { return observers_.add(std::move(observer)); }
    void removeObserver(Token token) override { observers_.remove(token); }
    void advance(double seconds);
    void runFor(double seconds, double step = 1.0 / 60.0);
    bool hasObservers() const { return !observers_.empty(); }

private:
    double now_;
    FrameObservers observers_;
};

// The process's clock: a TimerFrameClock made on first use unless one was set.
std::shared_ptr<FrameClock> frameClock();
// Installs a clock (tests); null goes back to the program's clock.
void setFrameClock(std::shared_ptr<FrameClock> clock);

}  // namespace platform::ui
