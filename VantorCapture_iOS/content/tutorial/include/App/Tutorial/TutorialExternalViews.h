#pragma once
// What the tutorial's manual-control pages reach of the camera screen: its bottom
// toolbar and its adjustment scroller, each registered by the screen under the role
// the tutorial needs, and the camera screen's reticles. Held weakly: a page whose
// views have not registered does nothing.
//
// Thread rules: the main thread.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/Tutorial/TutorialTimeline.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {

enum class TutorialReticleKind : std::uint8_t { focus, exposure, combined };

// The bottom toolbar as the tutorial drives it.
class TutorialBottomToolbar {
public:
    virtual ~TutorialBottomToolbar() = default;
    // Selects the control's button as a tap would (the screen opens its scroller),
    // then `completion(true)` after `seconds`; false when the run was cancelled.
    virtual void animateControl(const AdjustmentControlType &type, int seconds,
                                std::function<void(bool)> completion) = 0;
    // Returns the control to automatic, as a double tap on its button would.
    virtual void requestManualReset(const AdjustmentControlType &type) = 0;
    // Ends what animateControl has running (its completion reports false).
    virtual void removeAnimations() = 0;
};

// The adjustment scroller as the tutorial drives it.
class AnimatableCaptureAdjustment {
public:
    virtual ~AnimatableCaptureAdjustment() = default;
    // Scrolls to `steps` × 74 points from the middle of the range over `duration`
    // after `delay` (0: at once), its offsets reported as a finger's; `completion(true)`
    // only when the run finished.
    virtual void animateScrollDemo(int steps, std::function<void(bool)> completion, double duration,
                                   double delay) = 0;
    // Cancels a running demo (no completion) and ends its scrolling-from-onboarding state.
    virtual void cancelScrollDemo() = 0;
};

class TutorialExternalViews {
public:
    static TutorialExternalViews &shared();

    std::weak_ptr<TutorialBottomToolbar> bottomToolbar;
    std::weak_ptr<AnimatableCaptureAdjustment> captureAdjustment;
    bool hasBothViews() const { return !bottomToolbar.expired() && !captureAdjustment.expired(); }

    // The camera screen's reticle of a kind, kept on screen; without one the tutorial
    // draws a reticle of its own.
    std::function<QWidget *(TutorialReticleKind, QWidget *parent)> makeReticle;

    // The toolbar's animation timer: after `seconds` the control goes back to
    // automatic, then `action` runs. A new request replaces the pending one.
    void requestControlReset(double seconds, const AdjustmentControlType &type, std::function<void()> action);
    void cancelControlReset();
    bool hasPendingControlReset() const { return timer_ && timeline_.isRunning(*timer_); }

private:
    TutorialTimeline timeline_;
    std::optional<TutorialTimeline::Id> timer_;
};

}  // namespace app
