#pragma once
// A tap that gives up when the finger stays down too long: every touch that
// begins schedules, maximumTapLength later on the main queue, a check that
// fails the tap unless it has been recognised (ended) by then. The check keeps
// the recogniser alive until it has run, and acts only on the touch it was
// scheduled for: a check left from an earlier tap never fails a later one.
// Fed with touches (<VantorAppKit/Gestures.h>) it follows the plain tap's rules
// too: one finger, lifted within 10 points of where it went down.
//
// Thread rules: main thread only; the checks run on the main queue on the
// dispatch clock (tests drive it with a ManualClock).

#include <cstdint>
#include <memory>

#include <VantorAppKit/Gestures.h>

namespace appkit {

class ShortTapGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<ShortTapGestureRecognizer> make();
    static constexpr double kAllowableMovement = 10;
    double maximumTapLength() const { return maximumTapLength_; }
    void setMaximumTapLength(double seconds) { maximumTapLength_ = seconds; }

    // A touch went down: the tap is possible again and its check is scheduled.
    void touchesBegan();
    // The finger lifted: a tap that has not failed is recognised.
    void touchesEnded();

protected:
    void handle(bool pressed, bool moved, bool released) override;
    void sequenceBegan() override { touchesBegan(); }

private:
    ShortTapGestureRecognizer() = default;
    double maximumTapLength_ = 0.3;
    QPointF start_;
    std::uint64_t sequence_ = 0;
};

}  // namespace appkit
