#pragma once
// Turns the pressure of a touch on its view into a normalised force and a
// continuous gesture (began, changed, ended, cancelled), for a shutter that acts
// like a camera's two-stage button. The force is the touch's pressure divided by
// `maxForce` (4 until a touch reports a smaller maximum, which then stays); it is
// not clamped. On a device that reports no pressure the gesture never starts, and
// the touches go on to the view as if the recogniser were not there.
//
// The pressure comes from touch events and from a pen's (tablet) events; Qt reports
// it normalised to 0...1, so a touch's maximum possible force is 1.
//
// Thread rules: the main thread.

#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

class QWidget;

namespace app {

class ForceTouchGestureRecognizer final : public QObject {
    Q_OBJECT
public:
    enum class State : std::uint8_t { possible, began, changed, ended, cancelled };
    // Called at every state change with the state and the latest normalised force.
    using Action = std::function<void(State state, double normForce)>;
    struct Touch {
        double force = 0;
        double maximumPossibleForce = 1;
    };

    // Watches the view's touches (the view accepts touch events from now on); only
    // while enabled does it take them.
    ForceTouchGestureRecognizer(QWidget *view, Action action);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double maxForce() const { return maxForce_; }
    void setMaxForce(double force) { maxForce_ = force; }
    double normForce() const { return normForce_; }
    State state() const { return state_; }

    // One touch callback: the touches of the event (one of them is read; none:
    // nothing) and the state that belongs to the callback. Without force on the
    // device nothing changes. An ended or cancelled gesture is reset after its
    // action: back to possible with a force of 0.
    void updateForce(std::span<const Touch> touches, State state, bool forceAvailable);
    void reset();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Action action_;
    bool enabled_ = false;
    double maxForce_ = 4.0;
    double normForce_ = 0;
    State state_ = State::possible;
};

}  // namespace app
