#pragma once
// Touch gesture recognisers of the preview player: pan, pinch, rotation and
// long press (the short tap is <VantorAppKit/ShortTap.h>), fed with the touches
// of a view (Qt touch points, or the mouse as one touch) and running side by
// side, each calling its action once per state change.
//
// Feeding: feed(points) with every point of a touch event (pressed, moved,
// stationary, released; positions in the view's points), cancel() for a
// cancelled sequence. During an action the recogniser's touches are those of
// the event (a finger lifting in it still counts), location() their centroid;
// after the event the lifted ones are gone. A recogniser that ended, failed or
// was cancelled keeps that state until the next sequence's first touch.
//
// Rules (distances in view points, times on the dispatch clock, so tests drive
// them with a ManualClock):
// - pan: begins once the touches' centroid has moved 10 points from where they
//   went down; translation is measured from there (a finger added or lifted
//   moves the centroid without moving the translation); velocity is the last
//   movement over its time; ends when the last finger lifts.
// - pinch: two fingers; begins when their distance has changed by 8 points;
//   scale is the distance over the distance at the last setScale(1) (at first,
//   when the second finger went down); ends below two fingers.
// - rotation: two fingers; begins when the line between them has turned by
//   0.07 rad; rotation is the total turn since they went down (clockwise
//   positive on the screen), velocity the last turn over its time; ends below
//   two fingers.
// - long press: one finger held minimumPressDuration without moving more than
//   10 points; when it must wait for another recogniser to fail
//   (requireToFail), it begins only when that one has failed and fails when it
//   is recognised; afterwards moves are changes and the lift ends it.
// - every recogniser asks its willRecognize hook just before it first leaves
//   the possible state (the view asks its simultaneity question there).
//
// Thread rules: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointF>

#include <VantorAppKit/TouchPoints.h>

namespace appkit {

enum class TouchPhase : std::uint8_t { pressed, moved, stationary, released };

struct Touch {
    int id = 0;
    QPointF position;
    TouchPhase phase = TouchPhase::stationary;
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    virtual ~GestureRecognizer() = default;

    GestureState state() const { return state_; }
    QPointF location() const;
    int numberOfTouches() const { return int(touches_.size()); }
    // The touch's place; touches are counted in the order they went down.
    QPointF locationOfTouch(std::size_t index) const;

    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setWillRecognize(std::function<void(GestureRecognizer &)> hook) { willRecognize_ = std::move(hook); }
    // This recogniser waits for `other` to fail before it recognises.
    void requireToFail(const std::shared_ptr<GestureRecognizer> &other);

    void feed(const std::vector<Touch> &points);
    void cancel();

protected:
    // One touch event, after the recogniser's touches took its points in.
    virtual void handle(bool pressed, bool moved, bool released) = 0;
    virtual void sequenceBegan() {}
    virtual void cancelled();
    // A recogniser this one waits for changed state.
    virtual void awaitedChanged(GestureState) {}
    // Moves to `state` and runs the action (none for possible and failed).
    void setState(GestureState state);
    bool recognizing() const { return state_ == GestureState::began || state_ == GestureState::changed; }
    int touchesDown() const;
    double now() const;
    std::shared_ptr<GestureRecognizer> awaited() const { return awaited_.lock(); }

    struct Tracked {
        int id;
        QPointF position;
        QPointF previous;  // before this event
        bool fresh;        // went down in this event
        bool lifting;      // lifts in this event
    };
    // Whether one of the first two touches lifts in this event.
    bool pairBreaks() const;
    // Two-finger gestures: ends (or fails) the gesture when fewer than two
    // fingers are down or the first two part; true when it did.
    bool pairEnded(bool &tracking);
    std::vector<Tracked> touches_;

private:
    GestureState state_ = GestureState::possible;
    std::function<void()> action_;
    std::function<void(GestureRecognizer &)> willRecognize_;
    std::weak_ptr<GestureRecognizer> awaited_;
    std::vector<std::weak_ptr<GestureRecognizer>> waiting_;  // recognisers that wait for this one
};

class PanGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> make();
    static constexpr double kHysteresis = 10;
    QPointF translation() const { return translation_; }
    QPointF velocity() const { return velocity_; }

protected:
    void handle(bool pressed, bool moved, bool released) override;
    void sequenceBegan() override;

private:
    PanGestureRecognizer() = default;
    QPointF translation_, velocity_, sinceLastTime_;
    double lastTime_ = 0;
};

class PinchGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> make();
    static constexpr double kHysteresis = 8;
    double scale() const;
    // The owner resets the scale (to 1: scales become factors since the last report).
    void setScale(double scale);

protected:
    void handle(bool pressed, bool moved, bool released) override;

private:
    PinchGestureRecognizer() = default;
    double spread() const;
    bool tracking_ = false;
    double start_ = 0;      // the distance when the second finger went down
    double reference_ = 0;  // the distance that is scale 1
};

class RotationGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<RotationGestureRecognizer> make();
    static constexpr double kHysteresis = 0.07;
    double rotation() const { return rotation_; }
    double velocity() const { return velocity_; }

protected:
    void handle(bool pressed, bool moved, bool released) override;

private:
    RotationGestureRecognizer() = default;
    double angle() const;
    double lastAngle_ = 0, rotation_ = 0, velocity_ = 0, turnSinceLastTime_ = 0, lastTime_ = 0;
    bool tracking_ = false;
};

class LongPressGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<LongPressGestureRecognizer> make();
    static constexpr double kAllowableMovement = 10;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }

protected:
    void handle(bool pressed, bool moved, bool released) override;
    void sequenceBegan() override;
    void awaitedChanged(GestureState state) override;

private:
    LongPressGestureRecognizer() = default;
    void held(std::uint64_t sequence);
    void tryBegin();
    double minimumPressDuration_ = 0.5;
    QPointF start_;
    bool heldLongEnough_ = false;
    std::uint64_t sequence_ = 0;
};

}  // namespace appkit
