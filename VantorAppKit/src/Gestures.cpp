/*
 * Turns a stream of touch events into pan, pinch, rotation and long-press states. feed updates the
 * shared touch list, announces a new sequence, then calls the subclass's handle, which reads the
 * touches and moves the state on through setState. setState runs the action and informs
 * recognisers waiting on this one, which is how a long press learns that it may begin or must
 * fail. Recognisers must be owned by a shared_ptr, as the make functions arrange, because feed and
 * cancel call shared_from_this.
 */
#include <VantorAppKit/Gestures.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <QLineF>

#include <Platform/Dispatch/Dispatch.h>

namespace appkit {

namespace dispatch = platform::dispatch;

// Averages lifting touches too, so an action run on release still sees where the last finger was.
QPointF GestureRecognizer::location() const
{
    if (touches_.empty())
        return {};
    QPointF sum;
    for (const auto &touch : touches_)
        sum += touch.position;
    return sum / double(touches_.size());
}

QPointF GestureRecognizer::locationOfTouch(std::size_t index) const
{
    return index < touches_.size() ? touches_[index].position : QPointF{};
}

int GestureRecognizer::touchesDown() const
{
    return int(std::count_if(touches_.begin(), touches_.end(), [](const Tracked &t) { return !t.lifting; }));
}

// The pair is the two oldest touches; lifting either breaks it even if a third finger stays down.
bool GestureRecognizer::pairBreaks() const
{
    return touches_.size() >= 2 && (touches_[0].lifting || touches_[1].lifting);
}

// Returns true when the caller has no complete pair to follow. With fingers A, B and C down,
// lifting A ends a recognised gesture; one still possible stays so and clears tracking, so the
// next event starts afresh with B and C.
bool GestureRecognizer::pairEnded(bool &tracking)
{
    if (!pairBreaks() && touchesDown() >= 2)
        return false;
    if (recognizing())
        setState(GestureState::ended);
    else if (state_ == GestureState::possible && touchesDown() == 0)
        setState(GestureState::failed);
    if (pairBreaks() || touchesDown() == 0)
        tracking = false;
    return true;
}

double GestureRecognizer::now() const
{
    return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
}

void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer> &other)
{
    awaited_ = other;
    if (other)
        other->waiting_.push_back(weak_from_this());
}

void GestureRecognizer::feed(const std::vector<Touch> &points)
{
    // Read before this event adds or lifts a touch, while the count still describes the previous
    // one.
    const bool firstOfSequence = touchesDown() == 0;
    bool pressed = false, moved = false, released = false;
    for (auto &touch : touches_) {
        touch.previous = touch.position;
        touch.fresh = false;
    }
    for (const Touch &point : points) {
        auto known = std::find_if(touches_.begin(), touches_.end(), [&](const Tracked &t) { return t.id == point.id; });
        if (known == touches_.end()) {
            // Only a press starts following a touch: the rest of a cancelled
            // sequence is not a new one.
            if (point.phase != TouchPhase::pressed)
                continue;
            touches_.push_back(Tracked{point.id, point.position, point.position, true, false});
            known = touches_.end() - 1;
            pressed = true;
        }
        if (known->position != point.position)
            moved = moved || !known->fresh;
        known->position = point.position;
        if (point.phase == TouchPhase::released) {
            // Marked but kept until after handle, which needs the final position and tells a lift
            // by this flag.
            known->lifting = true;
            released = true;
        }
    }
    if (!pressed && !moved && !released)
        return;
    if (firstOfSequence && pressed) {
        // A finished recogniser rests until all fingers have left and a new press comes. Assigning
        // state_ directly makes the reset silent: no action, no word to waiting recognisers.
        if (state_ == GestureState::ended || state_ == GestureState::failed || state_ == GestureState::cancelled)
            state_ = GestureState::possible;
        sequenceBegan();
    }
    // The action of this event may drop the last reference to the recogniser.
    const auto keep = shared_from_this();
    handle(pressed, moved, released);
    std::erase_if(touches_, [](const Tracked &t) { return t.lifting; });
}

void GestureRecognizer::cancel()
{
    const auto keep = shared_from_this();
    // Runs before the list is cleared, so the action can still read the touch positions.
    cancelled();
    touches_.clear();
}

void GestureRecognizer::cancelled()
{
    if (recognizing())
        setState(GestureState::cancelled);
    else if (state_ == GestureState::possible)
        setState(GestureState::failed);
}

// The order matters: willRecognize_ runs while the state is still possible, then the action and
// the waiting recognisers see the new state. Failing runs no action but is still passed on to
// those waiting.
void GestureRecognizer::setState(GestureState state)
{
    const bool recognizes = state != GestureState::possible && state != GestureState::failed;
    if (state_ == GestureState::possible && recognizes && willRecognize_)
        willRecognize_(*this);
    state_ = state;
    if (recognizes && action_)
        action_();
    for (const auto &weak : waiting_)
        if (const auto waiting = weak.lock())
            waiting->awaitedChanged(state);
}

// Pan.

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::make()
{
    return std::shared_ptr<PanGestureRecognizer>(new PanGestureRecognizer());
}

void PanGestureRecognizer::sequenceBegan()
{
    translation_ = velocity_ = sinceLastTime_ = {};
    lastTime_ = now();
}

void PanGestureRecognizer::handle(bool, bool moved, bool)
{
    // The movement of the touches that were down before this event, on average:
    // a finger going down or lifting does not move the pan.
    QPointF step;
    int counted = 0;
    for (const auto &touch : touches_)
        if (!touch.fresh) {
            step += touch.position - touch.previous;
            ++counted;
        }
    // Two fingers, one moving 10 and one still, pan by 5.
    if (counted > 0)
        step /= double(counted);
    translation_ += step;
    sinceLastTime_ += step;
    // Steps gather while the clock stands still: 3 points at lastTime_, then 4 more 0.01 s later,
    // give 7 / 0.01 = 700 per second. A release without movement keeps the last velocity.
    if (const double t = now(); t > lastTime_ && moved) {
        velocity_ = sinceLastTime_ / (t - lastTime_);
        sinceLastTime_ = {};
        lastTime_ = t;
    }

    if (touchesDown() == 0) {
        setState(recognizing() ? GestureState::ended : GestureState::failed);
        return;
    }
    if (recognizing()) {
        if (moved)
            setState(GestureState::changed);
    } else if (state() == GestureState::possible && QLineF(QPointF(), translation_).length() >= kHysteresis) {
        setState(GestureState::began);
    }
}

// Pinch.

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::make()
{
    return std::shared_ptr<PinchGestureRecognizer>(new PinchGestureRecognizer());
}

double PinchGestureRecognizer::spread() const
{
    return touches_.size() >= 2 ? QLineF(touches_[0].position, touches_[1].position).length() : 0.0;
}

double PinchGestureRecognizer::scale() const
{
    return reference_ > 0 ? spread() / reference_ : 1.0;
}

// Rebases the reference instead of storing the scale: at spread 300, setScale(1) makes the
// reference 300, and a later spread of 330 reads 1.1. start_ is untouched, so the threshold for
// beginning is still measured from the pair's first spread.
void PinchGestureRecognizer::setScale(double scale)
{
    if (scale > 0 && std::isfinite(scale) && spread() > 0)
        reference_ = spread() / scale;
}

void PinchGestureRecognizer::handle(bool, bool moved, bool)
{
    if (!tracking_ && touches_.size() >= 2 && state() == GestureState::possible) {
        tracking_ = true;
        start_ = reference_ = spread();
    }
    if (pairEnded(tracking_))
        return;
    if (recognizing()) {
        if (moved)
            setState(GestureState::changed);
    } else if (state() == GestureState::possible && tracking_ && std::abs(spread() - start_) >= kHysteresis) {
        setState(GestureState::began);
    }
}

// Rotation.

std::shared_ptr<RotationGestureRecognizer> RotationGestureRecognizer::make()
{
    return std::shared_ptr<RotationGestureRecognizer>(new RotationGestureRecognizer());
}

// Indexes two touches unchecked; handle returns early when there are fewer.
double RotationGestureRecognizer::angle() const
{
    const QPointF d = touches_[0].position - touches_[1].position;
    return std::atan2(d.y(), d.x());
}

void RotationGestureRecognizer::handle(bool, bool moved, bool)
{
    if (touches_.size() < 2) {
        if (state() == GestureState::possible && touchesDown() == 0)
            setState(GestureState::failed);
        return;
    }
    if (!tracking_ && state() == GestureState::possible) {
        tracking_ = true;
        lastAngle_ = angle();
        rotation_ = velocity_ = turnSinceLastTime_ = 0;
        lastTime_ = now();
    } else if (tracking_) {
        // The turn since the last event, the shorter way round.
        double turn = angle() - lastAngle_;
        // From 179 to -179 degrees the raw difference is -358; the remainder is 2. Adding up such
        // turns lets rotation_ pass a full circle.
        turn = std::remainder(turn, 2 * std::numbers::pi);
        lastAngle_ = angle();
        rotation_ += turn;
        turnSinceLastTime_ += turn;
        if (const double t = now(); t > lastTime_ && moved) {
            velocity_ = turnSinceLastTime_ / (t - lastTime_);
            turnSinceLastTime_ = 0;
            lastTime_ = t;
        }
    }
    if (pairEnded(tracking_))
        return;
    if (recognizing()) {
        if (moved)
            setState(GestureState::changed);
    } else if (state() == GestureState::possible && tracking_ && std::abs(rotation_) >= kHysteresis) {
        setState(GestureState::began);
    }
}

// Long press.

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::make()
{
    return std::shared_ptr<LongPressGestureRecognizer>(new LongPressGestureRecognizer());
}

void LongPressGestureRecognizer::sequenceBegan()
{
    heldLongEnough_ = false;
    start_ = location();
    // The number tells timers apart: lift and press again within the delay, and the first timer
    // carries an old number that held ignores. The weak pointer lets a dropped recogniser go
    // before its timer fires.
    const std::uint64_t sequence = ++sequence_;
    const auto delay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(std::max(0.0, minimumPressDuration_)));
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    dispatch::Queue::main()->asyncAfter(delay, [weak, sequence] {
        if (const auto self = weak.lock())
            static_cast<LongPressGestureRecognizer &>(*self).held(sequence);
    });
}

void LongPressGestureRecognizer::held(std::uint64_t sequence)
{
    if (sequence != sequence_ || state() != GestureState::possible || touchesDown() != 1)
        return;
    heldLongEnough_ = true;
    tryBegin();
}

// Called when the hold time is up, and again if the awaited recogniser fails after that. While the
// other is still possible, this one stays possible with heldLongEnough_ set.
void LongPressGestureRecognizer::tryBegin()
{
    if (const auto other = awaited(); other && other->state() != GestureState::failed) {
        if (other->state() != GestureState::possible)
            setState(GestureState::failed);
        return;  // waits for the other to fail
    }
    setState(GestureState::began);
}

// setState stores the new state before calling this, so tryBegin finds the other already failed. A
// failure that comes before the delay is up needs nothing here: held begins the press later.
void LongPressGestureRecognizer::awaitedChanged(GestureState state)
{
    if (this->state() != GestureState::possible || state == GestureState::possible)
        return;
    if (state != GestureState::failed)
        setState(GestureState::failed);
    else if (heldLongEnough_ && touchesDown() == 1)
        tryBegin();
}

void LongPressGestureRecognizer::handle(bool, bool moved, bool)
{
    if (recognizing()) {
        if (touchesDown() == 0)
            setState(GestureState::ended);
        else if (moved)
            setState(GestureState::changed);
        return;
    }
    if (state() != GestureState::possible)
        return;
    // Before recognition a second finger, a lift or too much drift from the first point fails the
    // press; afterwards fingers may move freely until the last one lifts.
    if (touches_.size() > 1 || touchesDown() == 0 || QLineF(start_, location()).length() > kAllowableMovement)
        setState(GestureState::failed);
}

}  // namespace appkit
