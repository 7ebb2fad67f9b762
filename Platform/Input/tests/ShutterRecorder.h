#pragma once
// A delegate that writes down what the shutter logic asked for, with the dispatch
// clock's time in milliseconds ("press@350").

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Input/HardwareShutter.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace input_test {

namespace dispatch = platform::dispatch;

class ShutterRecorder final : public platform::input::VolumeEventTrackerDelegate {
public:
    explicit ShutterRecorder(std::shared_ptr<dispatch::ManualClock> clock) : clock_(std::move(clock)) {}
    void volumeShutterPressed() override { note("press"); }
    // A hold is a burst: capturing from its start to its end.
    void volumeHoldBegan() override
    {
        note("holdBegan");
        capturing = true;
    }
    void volumeHoldEnded() override
    {
        note("holdEnded");
        capturing = false;
    }
    bool isCapturing() override { return capturing; }
    bool canHoldShutter() override { return canHold; }

    bool capturing = false;
    bool canHold = true;
    std::vector<std::string> calls;

private:
    void note(const char *what)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch());
        calls.push_back(fmt::format("{}@{}", what, ms.count()));
    }
    std::shared_ptr<dispatch::ManualClock> clock_;
};

// Moves the clock to `ms` (from its start) one millisecond at a time, letting the
// main queue run what comes due at each step.
inline void runUntil(dispatch::ManualClock &clock, long ms)
{
    const auto target = dispatch::Clock::TimePoint{std::chrono::milliseconds(ms)};
    while (clock.now() < target) {
        clock.advance(std::chrono::milliseconds(1));
        dispatch::MainQueue::drain();
    }
    dispatch::MainQueue::drain();
}

}  // namespace input_test
