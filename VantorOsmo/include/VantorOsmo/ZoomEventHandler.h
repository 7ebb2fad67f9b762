#pragma once
// Turns the stream of zoom-rocker states (none, up, down; one per notification) into
// single and double presses:
// - a press of the same side after a release, less than 0.5 s after the previous
//   press, is a double;
// - a press not followed in time by a second one is a single, reported 0.5 s after
//   its last value;
// - a side reported again without a release in between (held) is a single at each
//   repetition in time, and one more 0.5 s after the last.
// There is no hold gesture; `none` never reports anything. Time is the dispatch
// clock (monotonic; tests use a ManualClock), and the single-press timer runs on the
// main queue.
//
// Thread rules: main queue only (values, timer, reports). The delegate may be set
// from any thread.

#include <Platform/Dispatch/Clock.h>
#include <VantorOsmo/Types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::dispatch {
class Timer;
}  // namespace platform::dispatch

namespace osmo {

class ZoomEventDelegate {
public:
    virtual ~ZoomEventDelegate() = default;
    virtual void zoomEvent(ZoomEvent event) = 0;
};

class ZoomEventHandler : public std::enable_shared_from_this<ZoomEventHandler> {
public:
    // The double-press window (strictly shorter counts) and the single-press delay.
    static constexpr std::chrono::milliseconds kDoublePressWindow{500};
    static constexpr std::chrono::milliseconds kSinglePressDelay{500};

    // The process's recogniser, used by every peripheral.
    static const std::shared_ptr<ZoomEventHandler> &shared();
    // A recogniser of its own (tests, tools).
    static std::shared_ptr<ZoomEventHandler> make();
    ~ZoomEventHandler();

    void setDelegate(std::weak_ptr<ZoomEventDelegate> delegate);
    std::shared_ptr<ZoomEventDelegate> delegate() const;

    // Every decoded rocker state enters here.
    void handleOsmoZoomButtonEvent(ZoomButton button);

private:
    ZoomEventHandler() = default;
    void handleOsmoZoomValueChange(ZoomButton button);
    void report(ZoomEvent event);
    void invalidateTimer();
    void startTimer();
    void createZoomPressTimer(platform::dispatch::Duration interval);
    void timerFired();

    mutable std::mutex delegateMutex_;
    std::weak_ptr<ZoomEventDelegate> delegate_;
    std::shared_ptr<platform::dispatch::Timer> zoomEventTimer_;
    // Bumped whenever the timer is invalidated: a start request submitted before that
    // is dropped instead of scheduling a timer nobody can cancel any more.
    std::uint64_t timerGeneration_ = 0;
    std::optional<platform::dispatch::Clock::TimePoint> lastZoomEventDate_;
    ZoomButton lastZoomButtonState_ = ZoomButton::none;
    ZoomButton lastNonNoneZoomButtonState_ = ZoomButton::none;
};

}  // namespace osmo
