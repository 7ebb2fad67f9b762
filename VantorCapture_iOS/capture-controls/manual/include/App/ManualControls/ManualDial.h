#pragma once
// The manual dial: a wheel of 123 tick marks seen from the front (one selectable run
// of marks per tick of the control, the others dimmed), and the panel above the
// bottom toolbar that turns it.
//
// Scroll offset, rotation and tick are one geometry: with w the dial's width, tick t
// sits at offset t × w × π / 123 and the rotation for an offset x is
// maxAngle − x × 360 / (π × w). Mouse and touch drags move the offset (a fling runs
// on with the platform's fast deceleration), the wheel and taps step a tick. After a
// drag or a fling the dial snaps onto its tick in 0.13 s: at once when the finger is
// lifted without a fling, else at the first moment the fling moves less than 1 pt
// between two callbacks (the fling stops there).
//
// Every scroll callback reports the dial's tick (user-initiated while dragging or
// decelerating); taps and steps report user-initiated; a tick set from outside
// (`setTick`) turns the dial and reports it as not user-initiated.
//
// Thread rules: the main thread. Animations run on the frame clock.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/ManualControls/ToolbarButtons.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

class BracketingControlDelegate;
class BracketingControlView;
class Animator;

class SlidingAdjustmentControl final : public QWidget {
    Q_OBJECT
public:
    SlidingAdjustmentControl(std::optional<AdjustmentControlType> type, int numTicks, int curTick, QRect frame,
                             QWidget *parent = nullptr);
    ~SlidingAdjustmentControl() override;

    static constexpr int kTotalWheelTicks = 123;
    static constexpr double kDegForTick = 360.0 / kTotalWheelTicks;

    const std::optional<AdjustmentControlType> &type() const { return type_; }
    int numTicks() const { return numTicks_; }
    int curTick() const { return curTick_; }
    // Turns to the tick over 0.13 s, then tells `onSettle`; ignored outside 0 ..< numTicks.
    void setCurTick(int tick);
    void snapToCurrentTick();
    // Shows rotationAngle (animated over `duration`), then takes the tick it gives
    // when that tick is valid; answers the computed tick.
    int applyRotation(double duration);
    int tickForRotation(double angle) const;
    double maxAngle() const { return maxAngle_; }
    double arcAngle() const { return arcAngle_; }
    double rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(double angle) { rotationAngle_ = angle; }
    // The first selectable mark of the wheel.
    int firstMark() const { return firstMark_; }
    // The mark facing the viewer now (the one drawn at the centre).
    double shownRotation() const { return shown_; }
    std::function<void(int)> onSettle;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void turnTo(double duration, std::function<void()> done);
    std::optional<AdjustmentControlType> type_;
    int numTicks_;
    int curTick_;
    int firstMark_;
    double maxAngle_, arcAngle_, rotationAngle_;
    double shown_;
    std::string key_;
};

class CaptureAdjustmentDelegate {
public:
    virtual ~CaptureAdjustmentDelegate() = default;
    virtual void adjustmentControlDidChangeTick(const AdjustmentControlType & /*type*/, int /*tick*/,
                                                bool /*userInitiated*/)
    {
    }
    virtual void adjustmentScrollingChanged(bool /*scrolling*/) {}
    virtual void adjustmentInteraction(const AdjustmentControlType & /*type*/, bool /*active*/) {}
};

class CaptureAdjustmentView final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureAdjustmentView(QWidget *parent = nullptr);
    ~CaptureAdjustmentView() override;

    void setDelegate(CaptureAdjustmentDelegate *delegate) { delegate_ = delegate; }
    CaptureAdjustmentDelegate *delegate() const { return delegate_; }
    void setToolbarDelegate(ScrollableToolbarDelegate *delegate) { toolbarDelegate_ = delegate; }
    // Told the range each time the bracketing control settles a marker.
    void setBracketingDelegate(BracketingControlDelegate *delegate);
    void showAdjustmentControl(const AdjustmentControlType &type, int numTicks, int curTick);
    void showAdjustmentToolbar(const AdjustmentControlType &type, std::vector<AdjustmentToolbarButton *> items,
                               AdjustmentToolbarButton *selected);
    void showBracketingControl(const AdjustmentControlType &type, int stops, std::optional<float> minEV,
                               std::optional<float> maxEV);
    void removeCurrentControl();
    void setTick(int tick, const AdjustmentControlType &type);
    void incrementTick(int n);
    void decrementTick(int n);
    const std::optional<AdjustmentControlType> &adjustmentControlType() const { return type_; }
    SlidingAdjustmentControl *dial() const { return dial_; }
    ScrollableToolbarView *optionStrip() const { return strip_; }
    BracketingControlView *bracketingControl() const { return bracketing_; }
    // The scroll geometry.
    double contentOffset() const { return offset_; }
    double maxOffset() const;
    double offsetForRotation(double rotation) const;
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    // The left and right icon names shown ("ico_minus", "ico_plus", …).
    std::pair<std::string, std::string> icons() const { return icons_; }
    // Turns the two end icons, each about its own centre, by `radians` (clockwise on
    // screen); the dial and the centre line stay.
    void setIconTurn(double radians);
    double iconTurn() const { return iconTurn_; }
    // A scroll of the content to `x` as a drag or fling would make it (the tutorial's path).
    void scrollTo(double x);
    // The tutorial's demonstration: from the current offset to `steps` × 74 points from
    // the middle of the scroll range, over `duration` after `delay` (both 0: at once),
    // eased, every offset reported as user-initiated; `completion(true)` only when the
    // run finished (a cancelled run calls nothing).
    void animateScrollDemo(int steps, std::function<void(bool)> completion, double duration, double delay);
    void cancelScrollDemo();
    bool isScrollingFromOnboarding() const { return isScrollingFromOnboarding_; }
    bool clearBackground = false;
    // True fades the panel's shade out over 0.2 s (the panel stays, its background
    // clear), false brings it back.
    void setBackgroundAlpha(bool clear);
    // The shade's share of its opacity now (0: clear, 1: the panel colour).
    double backgroundAlpha() const { return backgroundAlpha_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setOffset(double x);
    void scrollViewDidScroll();
    void snapDial();
    void endDragging(double velocity);
    void fling(double velocity);
    void step(int n);
    int dialWidth() const { return width(); }

    CaptureAdjustmentDelegate *delegate_ = nullptr;
    ScrollableToolbarDelegate *toolbarDelegate_ = nullptr;
    SlidingAdjustmentControl *dial_ = nullptr;
    ScrollableToolbarView *strip_ = nullptr;
    BracketingControlView *bracketing_ = nullptr;
    BracketingControlDelegate *bracketingDelegate_ = nullptr;
    std::optional<AdjustmentControlType> type_;
    std::pair<std::string, std::string> icons_{"ico_minus", "ico_plus"};
    bool iconsShown_ = false;
    double iconTurn_ = 0;
    double backgroundAlpha_ = 1;
    std::shared_ptr<Animator> backgroundFade_;
    double offset_ = 0, lastOffset_ = 0;
    bool shouldSnap_ = false, scrollEnabled_ = true;
    bool dragging_ = false, decelerating_ = false, pressed_ = false, moved_ = false;
    QPointF pressAt_;
    double pressOffset_ = 0, lastX_ = 0, lastT_ = 0, velocity_ = 0;
    std::string flingKey_;
    bool isScrollingFromOnboarding_ = false;
    std::shared_ptr<Animator> scrollAnimator_;
};

}  // namespace app
