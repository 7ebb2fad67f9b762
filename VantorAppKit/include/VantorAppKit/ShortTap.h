#pragma once
// A tap that gives up when the finger stays down too long: every touch that
// begins schedules, maximumTapLength later on the main queue, a check that
// fails the tap unless it has been recognised (ended) by then. The check keeps
// the recogniser alive until it has run.
//
// Thread rules: main thread only; the checks run on the main queue on the
// dispatch clock (tests drive it with a ManualClock).

#include <memory>

#include <VantorAppKit/TouchPoints.h>

namespace appkit {

class ShortTapGestureRecognizer : public std::enable_shared_from_this<ShortTapGestureRecognizer> {
public:
    static std::shared_ptr<ShortTapGestureRecognizer> make();
    double maximumTapLength() const { return maximumTapLength_; }
    void setMaximumTapLength(double seconds) { maximumTapLength_ = seconds; }
    GestureState state() const { return state_; }

    // A touch went down: the tap is possible again and its check is scheduled.
    void touchesBegan();
    // The finger lifted: a tap that has not failed is recognised.
    void touchesEnded();

private:
    ShortTapGestureRecognizer() = default;
    double maximumTapLength_ = 0.3;
    GestureState state_ = GestureState::possible;
};

}  // namespace appkit
