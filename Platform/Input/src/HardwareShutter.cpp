/*
 * Turns hardware key events into single-press, hold-began and hold-ended calls on a weakly held
 * delegate, in two separate ways. VolumeKeyObserver passes presses and repeats to
 * VolumeEventTracker, which infers a hold from their spacing in time. CaptureEventHandler follows
 * presses and releases per key and feeds one of two CaptureEventStateMachines, which tell a press
 * from a hold with a timer. Deferred work runs on the main dispatch queue and carries a generation
 * number, so work that has been superseded finds out when it runs. Nothing here takes a lock, so
 * key events and calls belong on the thread that serves that queue.
 */
#include <Platform/Input/HardwareShutter.h>

#include <Platform/Dispatch/Dispatch.h>

namespace platform::input {

namespace {
using TimePoint = dispatch::Clock::TimePoint;

bool lessThan(TimePoint later, TimePoint earlier, Seconds window)
{
    return later - earlier < std::chrono::duration_cast<dispatch::Duration>(window);
}

std::optional<SystemVolumeButtonEvent> volumeButton(HardwareKey key)
{
    switch (key) {
    case HardwareKey::volumeUp: return SystemVolumeButtonEvent::up;
    case HardwareKey::volumeDown: return SystemVolumeButtonEvent::down;
    default: return std::nullopt;
    }
}
}  // namespace

std::string_view text(SystemVolumeButtonEvent event)
{
    return event == SystemVolumeButtonEvent::up ? "Volume Up Pressed" : "Volume Down Pressed";
}

// ---- VolumeEventTracker ----

struct VolumeEventTracker::Shared {
    std::uint64_t generation = 0;  // of the newest deferred action; bumped to cancel
    bool pending = false;
};

VolumeEventTracker::VolumeEventTracker(std::weak_ptr<VolumeEventTrackerDelegate> delegate)
    : shared_(std::make_shared<Shared>()), delegate_(std::move(delegate))
{
}

VolumeEventTracker::~VolumeEventTracker() { cancelPending(); }

bool VolumeEventTracker::hasPendingAction() const { return shared_->pending; }

void VolumeEventTracker::cancelPending()
{
    // The closure already queued cannot be withdrawn. It still runs at its time, finds its number
    // outdated and does nothing.
    ++shared_->generation;
    shared_->pending = false;
}

void VolumeEventTracker::handleVolumeEvent(SystemVolumeButtonEvent event, TimePoint timestamp)
{
    // A dropped report leaves lastEvent_ alone, so the window is measured from the last accepted
    // event and not from the last duplicate.
    if (lastEvent_ && lessThan(timestamp, lastEvent_->second, minimumSeparation))
        return;  // a duplicate report of one press
    auto delegate = delegate_.lock();
    // With the delegate gone, a press of a hold-enabled button only has its time recorded.
    if ((!delegate || delegate->canHoldShutter()) && holdEnabled(event)) {
        if (delegate)
            holdCapablePress(event, timestamp);
        lastEvent_ = {event, timestamp};
        return;
    }
    // Each repeat moves lastEvent_ forward, so a long run counts as one press. With events at 0,
    // 0.8, 1.6 and 2.4 times initialVolumeLag only the first one fires, since each later one is
    // 0.8 from its predecessor.
    const bool keyRepeat = lastEvent_ && lessThan(timestamp, lastEvent_->second, initialVolumeLag);
    lastEvent_ = {event, timestamp};
    if (!keyRepeat && delegate)
        delegate->volumeShutterPressed();
}

void VolumeEventTracker::holdCapablePress(SystemVolumeButtonEvent event, TimePoint timestamp)
{
    // Not checked for null: the caller calls this only while it holds its own strong reference.
    // lastEvent_ is still the previous event here, because the caller updates it after this
    // returns.
    auto delegate = delegate_.lock();
    if (lastEvent_ && lessThan(timestamp, lastEvent_->second, holdTolerance)) {
        if (lastEvent_->first == event && !delegate->isCapturing()) {
            // Drops the single press that the first event scheduled, so a hold does not also take
            // a shot, and lets the delegate see no pending action during volumeHoldBegan().
            cancelPending();
            delegate->volumeHoldBegan();
            // The hold ends after its last repeat also when this was the only one.
            schedule(holdEndDelay, timestamp, true);
        } else {
            schedule(holdEndDelay, timestamp, true);
        }
        return;
    }
    // A press that stands alone ends a running capture at once. Otherwise the shot waits for
    // initialVolumeLag, because a first press cannot yet be told from the start of a hold.
    if (delegate->isCapturing())
        delegate->volumeHoldEnded();
    else
        schedule(initialVolumeLag, timestamp, false);
}

void VolumeEventTracker::schedule(Seconds delay, TimePoint, bool endsHold)
{
    // Taking a new number also retires the action before it, so at most one is live. If a press
    // took 5, the repeat that begins the hold cancels with 6 and schedules the end with 7; the
    // closure holding 5 then returns early.
    const std::uint64_t generation = ++shared_->generation;
    shared_->pending = true;
    std::weak_ptr<Shared> weakShared = shared_;
    auto delegateRef = delegate_;
    dispatch::Queue::main()->asyncAfter(
        std::chrono::duration_cast<dispatch::Duration>(delay), [weakShared, delegateRef, generation, endsHold] {
            auto shared = weakShared.lock();
            if (!shared || shared->generation != generation)
                return;  // cancelled, or a newer action took its place
            // Cleared before the delegate is called, so hasPendingAction() is already false inside
            // its callbacks.
            shared->pending = false;
            auto delegate = delegateRef.lock();
            if (!delegate)
                return;
            if (endsHold)
                delegate->volumeHoldEnded();
            else if (!delegate->isCapturing())
                delegate->volumeShutterPressed();
        });
}

// ---- CaptureEventStateMachine ----

std::optional<CaptureEventAction> CaptureEventStateMachine::step(std::optional<CaptureEventPhase> phase,
                                                                 std::uint64_t generation)
{
    using P = CaptureEventPhase;
    // An empty phase means that the hold timer fired, and only then is the generation argument
    // looked at. In idle such a late timer matches neither phase and yields nothing.
    switch (state_) {
    case State::idle:
        if (phase == P::began) {
            auto delegate = delegate_.lock();
            // Without hold support the state stays idle and the shot comes on release, through the
            // ended branch below.
            if (holdEnabled_ && delegate && delegate->canHoldShutter()) {
                ++generation_;
                state_ = State::waitingToDetermineCaptureType;
                return CaptureEventAction::startHoldTimer;
            }
            return std::nullopt;
        }
        if (phase == P::ended)
            return CaptureEventAction::singlePress;
        return std::nullopt;
    case State::waitingToDetermineCaptureType:
        if (!phase) {
            // If a press takes generation n and is released, and the next takes n + 1 before the
            // first timer fires, that timer brings n and must not turn the new press into a hold.
            if (generation != generation_)
                return std::nullopt;  // the timer of an earlier press
            state_ = State::holding;
            return CaptureEventAction::holdBegan;
        }
        if (*phase == P::began)
            return std::nullopt;
        // A release before the timer is a single press, while a cancelled press takes no shot.
        state_ = State::idle;
        if (*phase == P::ended)
            return CaptureEventAction::singlePress;
        return std::nullopt;
    case State::holding:
        if (!phase)
            return std::nullopt;
        // Any phase ends the hold, cancelled included, so a hold that was reported as begun is
        // also reported as ended.
        state_ = State::idle;
        return CaptureEventAction::holdEnded;
    }
    return std::nullopt;
}

// ---- VolumeKeyObserver ----

VolumeKeyObserver::VolumeKeyObserver(std::shared_ptr<KeySource> source) : source_(std::move(source))
{
    source_->setHandler([this](const KeyEvent &event) { handle(event); });
}

VolumeKeyObserver::~VolumeKeyObserver()
{
    // The installed handler captures a bare this, and the shared source may outlive the observer.
    source_->setHandler({});
    if (startTimer_)
        startTimer_->cancel();
}

void VolumeKeyObserver::setHoldEnabled(SystemVolumeButtonEvent button, bool enabled)
{
    tracker_.setHoldEnabled(button, enabled);
}

void VolumeKeyObserver::setEnabled(bool enabled)
{
    // Observation starts only after startDelay, and keys that arrive before then are ignored.
    // Enabling again while the timer runs changes nothing, because enabled_ is already true.
    if (enabled && !enabled_ && !observing_) {
        startTimer_ = dispatch::Timer::make(nullptr);
        startTimer_->schedule(std::chrono::duration_cast<dispatch::Duration>(startDelay));
        startTimer_->setEventHandler([this] {
            observing_ = true;
            startTimer_.reset();
        });
        startTimer_->resume();
    } else if (!enabled) {
        observing_ = false;
        // Without the cancel, a timer started by an earlier enable would switch observing on after
        // the disable.
        if (startTimer_) {
            startTimer_->cancel();
            startTimer_.reset();
        }
    }
    enabled_ = enabled;
}

void VolumeKeyObserver::handle(const KeyEvent &event)
{
    if (!observing_)
        return;
    const auto button = volumeButton(event.key);
    // Releases are left out, since the tracker works from the times of presses and repeats alone.
    // The camera keys have no volume button and stop here too.
    if (!button || (event.phase != KeyPhase::began && event.phase != KeyPhase::repeated))
        return;
    tracker_.handleVolumeEvent(*button, event.timestamp);
}

// ---- CaptureEventHandler ----

std::shared_ptr<CaptureEventHandler> CaptureEventHandler::make(std::shared_ptr<KeySource> source,
                                                               std::weak_ptr<VolumeEventTrackerDelegate> delegate)
{
    std::shared_ptr<CaptureEventHandler> handler(new CaptureEventHandler(std::move(source), std::move(delegate)));
    std::weak_ptr<CaptureEventHandler> weak = handler;
    // The source holds the handler weakly, so it does not keep it alive. This is installed here
    // and not in the constructor because a weak pointer needs the shared owner to exist first.
    handler->source_->setHandler([weak](const KeyEvent &event) {
        if (auto self = weak.lock())
            self->handle(event);
    });
    return handler;
}

CaptureEventHandler::CaptureEventHandler(std::shared_ptr<KeySource> source,
                                         std::weak_ptr<VolumeEventTrackerDelegate> delegate)
    : source_(std::move(source)), delegate_(std::move(delegate))
{
    for (auto &machine : machines_)
        machine.setDelegate(delegate_);
}

CaptureEventHandler::~CaptureEventHandler() { source_->setHandler({}); }

void CaptureEventHandler::setHoldEnabled(SystemVolumeButtonEvent button, bool enabled)
{
    machines_[button == SystemVolumeButtonEvent::up ? 0 : 1].setHoldEnabled(enabled);
}

void CaptureEventHandler::setEnabled(bool enabled)
{
    if (enabled_ && !enabled) {
        // Keys held now will not be followed: their presses end here.
        for (std::size_t key = 0; key < keyDown_.size(); ++key)
            if (keyDown_[key]) {
                keyDown_[key] = false;
                const std::size_t machine = HardwareKey(key) == HardwareKey::volumeUp ? 0 : 1;
                // A press still waiting for its timer ends without a shot, and a running hold
                // ends. If two keys of one machine are down, the second cancel finds it idle and
                // has no effect.
                feed(machine, CaptureEventPhase::cancelled, 0);
            }
    }
    enabled_ = enabled;
}

void CaptureEventHandler::handle(const KeyEvent &event)
{
    if (!enabled_)
        return;
    const std::size_t machine = event.key == HardwareKey::volumeUp ? 0 : 1;
    bool &down = keyDown_[std::size_t(event.key)];
    // Another key of the same machine still down: the machine sees one press.
    auto othersDown = [&] {
        // Volume down and both camera keys share machine 1. If camera goes down while volume down
        // is held, nothing is fed, and ended is fed only when the last of them is released.
        for (std::size_t key = 0; key < keyDown_.size(); ++key)
            if (key != std::size_t(event.key) && keyDown_[key] &&
                (HardwareKey(key) == HardwareKey::volumeUp ? 0u : 1u) == machine)
                return true;
        return false;
    };
    switch (event.phase) {
    case KeyPhase::began:
        if (down)
            return;
        down = true;
        if (!othersDown())
            feed(machine, CaptureEventPhase::began, 0);
        return;
    case KeyPhase::repeated: return;
    case KeyPhase::ended:
    case KeyPhase::cancelled:
        if (!down)
            return;  // its press came before we listened
        down = false;
        if (!othersDown())
            feed(machine, event.phase == KeyPhase::ended ? CaptureEventPhase::ended : CaptureEventPhase::cancelled,
                 0);
        return;
    }
}

void CaptureEventHandler::feed(std::size_t machine, std::optional<CaptureEventPhase> phase, std::uint64_t generation)
{
    // generation() is read after step(), so a hold timer carries the number that this very press
    // has just taken.
    if (const auto action = machines_[machine].step(phase, generation))
        perform(machine, *action, machines_[machine].generation());
}

void CaptureEventHandler::perform(std::size_t machine, CaptureEventAction action, std::uint64_t generation)
{
    std::weak_ptr<CaptureEventHandler> weak = weak_from_this();
    if (action == CaptureEventAction::startHoldTimer) {
        dispatch::Queue::main()->asyncAfter(
            std::chrono::duration_cast<dispatch::Duration>(CaptureEventStateMachine::holdTime),
            [weak, machine, generation] {
                if (auto self = weak.lock())
                    self->feed(machine, std::nullopt, generation);
            });
        return;
    }
    auto delegateRef = delegate_;
    // The delegate is called later from the main queue, not from inside the key source's handler.
    // The closure holds the delegate and not this object, so an action already queued is still
    // delivered after the handler is destroyed.
    dispatch::Queue::main()->async([delegateRef, action] {
        auto delegate = delegateRef.lock();
        if (!delegate)
            return;
        switch (action) {
        case CaptureEventAction::singlePress: delegate->volumeShutterPressed(); break;
        case CaptureEventAction::holdBegan: delegate->volumeHoldBegan(); break;
        case CaptureEventAction::holdEnded: delegate->volumeHoldEnded(); break;
        case CaptureEventAction::startHoldTimer: break;
        }
    });
}

}  // namespace platform::input
