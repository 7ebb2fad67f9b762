#pragma once
// Hardware keys as a shutter: two ways of telling a single press from a hold, both
// reporting to one delegate (the camera presenter).
//
// VolumeEventTracker classifies a stream of presses (a press and each of its
// auto-repeats, with their times) with fixed windows:
//  - a press less than 5 ms after the last one is a duplicate and dropped;
//  - on a button that may not be held (its hold flag off, or the delegate's
//    canHoldShutter() false) a press within 0.35 s of the last one is a key repeat;
//    any other press fires the shutter at once (unless the camera is loading);
//  - on a button that may be held, a first press fires the shutter 0.35 s later
//    (deferred), or ends a running hold capture at once; a repeat less than 0.15 s
//    after the last press cancels the deferred press and begins the hold, and the
//    hold ends 0.225 s after the last repeat (also when the repeat that began it
//    was the only one).
// Deferred actions carry a generation: a newer one, or a cancel, makes any earlier
// one do nothing when it comes due.
//
// CaptureEventStateMachine turns one key's phases (down, up, cancelled) into the
// same outcomes: without holding, the shutter fires on release; with holding
// allowed, a release within 0.4 s fires it on release, a key still down 0.4 s after
// it went down begins the hold and its release (or cancel) ends it. Each hold timer
// carries the press it was started for, so a timer of an earlier press never makes
// a later press a hold before that press's own 0.4 s.
//
// VolumeKeyObserver and CaptureEventHandler are the two handlers a key source feeds
// (the presenter's "volume handler"): the first feeds presses and repeats of the
// volume keys to a tracker and starts reading 1 s after it is enabled; the second
// feeds every key's phases to a machine (volume up: the secondary machine; volume
// down and the camera keys: the primary one). Neither changes the system's volume.
//
// Thread rules: the main thread. Timers run on the main queue on the dispatch clock;
// the delegate is called on the main thread, actions of the state machine on a
// later turn of the main queue.

#include <Platform/Dispatch/Clock.h>
#include <Platform/Input/Keys.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::dispatch {
class Timer;
}  // namespace platform::dispatch

namespace platform::input {

enum class SystemVolumeButtonEvent : std::uint8_t { up, down };
std::string_view text(SystemVolumeButtonEvent event);  // "Volume Up Pressed", "Volume Down Pressed"

class VolumeEventTrackerDelegate {
public:
    virtual ~VolumeEventTrackerDelegate() = default;
    // A single press (the delegate checks that the camera is not loading).
    virtual void volumeShutterPressed() = 0;
    virtual void volumeHoldBegan() = 0;
    virtual void volumeHoldEnded() = 0;
    virtual bool isCapturing() = 0;
    virtual bool canHoldShutter() = 0;
};

using Seconds = std::chrono::duration<double>;

class VolumeEventTracker {
public:
    explicit VolumeEventTracker(std::weak_ptr<VolumeEventTrackerDelegate> delegate = {});
    ~VolumeEventTracker();
    VolumeEventTracker(const VolumeEventTracker &) = delete;
    VolumeEventTracker &operator=(const VolumeEventTracker &) = delete;

    void setDelegate(std::weak_ptr<VolumeEventTrackerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setHoldEnabled(SystemVolumeButtonEvent button, bool enabled) { holdEnabled_[index(button)] = enabled; }
    bool holdEnabled(SystemVolumeButtonEvent button) const { return holdEnabled_[index(button)]; }

    void handleVolumeEvent(SystemVolumeButtonEvent event, dispatch::Clock::TimePoint timestamp);
    // Drops the pending deferred action (nothing of it will run).
    void cancelPending();
    bool hasPendingAction() const;

    static constexpr Seconds holdTolerance{0.15};
    static constexpr Seconds initialVolumeLag{0.35};
    static constexpr Seconds minimumSeparation{0.005};
    static constexpr Seconds holdEndDelay{0.225};  // 1.5 × holdTolerance

private:
    static std::size_t index(SystemVolumeButtonEvent b) { return b == SystemVolumeButtonEvent::up ? 0 : 1; }
    void holdCapablePress(SystemVolumeButtonEvent event, dispatch::Clock::TimePoint timestamp);
    void schedule(Seconds delay, dispatch::Clock::TimePoint timestamp, bool endsHold);

    struct Shared;  // what a deferred action sees of its tracker
    std::shared_ptr<Shared> shared_;
    std::weak_ptr<VolumeEventTrackerDelegate> delegate_;
    std::array<bool, 2> holdEnabled_{false, false};
    std::optional<std::pair<SystemVolumeButtonEvent, dispatch::Clock::TimePoint>> lastEvent_;
};

enum class CaptureEventPhase : std::uint8_t { began, ended, cancelled };
enum class CaptureEventAction : std::uint8_t { startHoldTimer, singlePress, holdBegan, holdEnded };

class CaptureEventStateMachine {
public:
    enum class State : std::uint8_t { idle, waitingToDetermineCaptureType, holding };
    // Performs an action: `startHoldTimer` arrives with the press's generation.
    using ActionHandler = std::function<void(CaptureEventAction, std::uint64_t generation)>;

    CaptureEventStateMachine() = default;
    void setHoldEnabled(bool enabled) { holdEnabled_ = enabled; }
    bool holdEnabled() const { return holdEnabled_; }
    void setDelegate(std::weak_ptr<VolumeEventTrackerDelegate> delegate) { delegate_ = std::move(delegate); }
    State state() const { return state_; }

    // One step: a key phase, or (no phase) the expiry of the hold timer started for
    // press `generation`; answers the action to perform, if any.
    std::optional<CaptureEventAction> step(std::optional<CaptureEventPhase> phase, std::uint64_t generation = 0);
    // The generation of the current press (each `began` from idle takes a new one).
    std::uint64_t generation() const { return generation_; }

    static constexpr Seconds holdTime{0.4};

private:
    State state_ = State::idle;
    bool holdEnabled_ = false;
    std::uint64_t generation_ = 0;
    std::weak_ptr<VolumeEventTrackerDelegate> delegate_;
};

// What the presenter holds as its hardware shutter.
class VolumeEventHandler {
public:
    virtual ~VolumeEventHandler() = default;
    // Which button may be held (at most one is, by the app's setting).
    virtual void setHoldEnabled(SystemVolumeButtonEvent button, bool enabled) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// Presses of the volume keys into a tracker.
class VolumeKeyObserver final : public VolumeEventHandler {
public:
    explicit VolumeKeyObserver(std::shared_ptr<KeySource> source);
    ~VolumeKeyObserver() override;
    VolumeEventTracker &tracker() { return tracker_; }
    void setHoldEnabled(SystemVolumeButtonEvent button, bool enabled) override;
    bool enabled() const override { return enabled_; }
    // On: presses count from 1 s later. Off: at once, a pending start included.
    void setEnabled(bool enabled) override;
    bool isObserving() const { return observing_; }

    static constexpr Seconds startDelay{1.0};

private:
    void handle(const KeyEvent &event);
    std::shared_ptr<KeySource> source_;
    VolumeEventTracker tracker_;
    bool enabled_ = false;
    bool observing_ = false;
    std::shared_ptr<dispatch::Timer> startTimer_;
};

// Key phases into two state machines.
class CaptureEventHandler final : public VolumeEventHandler,
                                  public std::enable_shared_from_this<CaptureEventHandler> {
public:
    static std::shared_ptr<CaptureEventHandler> make(std::shared_ptr<KeySource> source,
                                                     std::weak_ptr<VolumeEventTrackerDelegate> delegate);
    ~CaptureEventHandler() override;
    CaptureEventStateMachine &volumeUpStateMachine() { return machines_[0]; }
    CaptureEventStateMachine &volumeDownStateMachine() { return machines_[1]; }
    void setHoldEnabled(SystemVolumeButtonEvent button, bool enabled) override;
    bool enabled() const override { return enabled_; }
    // Off: held keys count as cancelled (a running hold ends); later phases are
    // dropped until it is on again.
    void setEnabled(bool enabled) override;

private:
    CaptureEventHandler(std::shared_ptr<KeySource> source, std::weak_ptr<VolumeEventTrackerDelegate> delegate);
    void handle(const KeyEvent &event);
    void feed(std::size_t machine, std::optional<CaptureEventPhase> phase, std::uint64_t generation);
    void perform(std::size_t machine, CaptureEventAction action, std::uint64_t generation);

    std::shared_ptr<KeySource> source_;
    std::weak_ptr<VolumeEventTrackerDelegate> delegate_;
    std::array<CaptureEventStateMachine, 2> machines_;
    std::array<bool, 4> keyDown_{};  // by HardwareKey: a press seen and no release yet
    bool enabled_ = false;
};

}  // namespace platform::input
