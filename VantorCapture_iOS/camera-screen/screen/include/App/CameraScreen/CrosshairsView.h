#pragma once
// The reticle over the live viewfinder that marks where the camera focuses, where
// it meters exposure, or both. It draws itself, fades in and out, tints its border
// when locked and recognises a long press, a double click and a drag (mouse or
// touch through Qt's mouse synthesis); every centre it takes and every gesture go
// to its delegate. Which crosshair shows and whether it is locked is the
// presenter's to decide: it drives the view through CrosshairViewControl.
//
// Thread rules: the main thread.

#include <App/Presenter/PresenterDelegates.h>
#include <App/Presenter/CameraPresenter.h>

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace app {

class CrosshairsDelegate {
public:
    virtual ~CrosshairsDelegate() = default;
    virtual void crosshairMoved(CrosshairType, CrosshairPoint center) = 0;
    virtual void crosshairLongPressed(CrosshairType, GestureState) = 0;
    virtual void crosshairDoubleTapped(CrosshairType) = 0;
    // The location is in the parent's (the viewfinder view's) coordinates.
    virtual void crosshairDragged(CrosshairType, GestureState, CrosshairPoint location) = 0;
};

// The screen's delegate of its crosshairs: every report goes to the presenter while
// the screen has one, and is dropped otherwise.
class PresenterCrosshairsForwarder final : public CrosshairsDelegate {
public:
    explicit PresenterCrosshairsForwarder(std::function<std::shared_ptr<CameraPresenter>()> presenter)
        : presenter_(std::move(presenter))
    {
    }
    void crosshairMoved(CrosshairType type, CrosshairPoint center) override;
    void crosshairLongPressed(CrosshairType type, GestureState state) override;
    void crosshairDoubleTapped(CrosshairType type) override;
    void crosshairDragged(CrosshairType type, GestureState state, CrosshairPoint location) override;

private:
    std::function<std::shared_ptr<CameraPresenter>()> presenter_;
};

class CrosshairsView final : public QWidget, public CrosshairViewControl {
    Q_OBJECT
public:
    static constexpr int kSize = 85;
    // A press held this long without moving further than kSlop is a long press;
    // a press that moves further first is a drag.
    static constexpr double kLongPressSeconds = 0.5;
    static constexpr double kSlop = 10;
    static constexpr double kHideDelay = 1.5;

    // Hidden and transparent until its centre is first set. The lock colour is the
    // theme's accent at construction; later theme changes leave it.
    explicit CrosshairsView(CrosshairType type, QWidget *parent = nullptr);
    ~CrosshairsView() override;

    CrosshairType crosshairType() const { return type_; }
    void setDelegate(CrosshairsDelegate *delegate) { delegate_ = delegate; }

    CrosshairPoint center() const override { return centre_; }
    void setCenter(CrosshairPoint center) override;
    double frameWidth() const override { return kSize; }
    bool locked() const override { return locked_; }
    void setLocked(bool locked) override;
    bool keepOnScreen() const override { return keepOnScreen_; }
    void setKeepOnScreen(bool keep) override { keepOnScreen_ = keep; }
    bool isShown() const override { return !isHidden(); }
    void show() override;
    void hide() override;
    void scheduleHide() override;
    void cancelHide() override;
    void fadeOut() override;
    void animateMove(CrosshairPoint from, CrosshairPoint to, bool visible) override;
    void pulse(std::function<void()> followUp) override;
    void setLifted(bool lifted) override;

    // The tint towards the lock colour (locked) or white in 0.2 s; nothing, not even
    // the completion, when it shows that colour already.
    void animateTint(bool locked, std::function<void(bool finished)> completion = {});
    // The automatic hiding: a fade, unless the crosshair is locked, already
    // transparent in part, or hidden.
    void userInteractionEnded();
    // Ends a gesture in progress as cancelled (also when the view is hidden).
    void cancelGestures();
    // The viewfinder (the parent) went from `from` to `to`: the crosshair keeps its
    // place in the picture, its centre scaled with the view. The delegate hears no
    // move: the camera's point is the same.
    void followViewfinder(QSizeF from, QSizeF to);

    QColor tint() const { return tint_; }
    QColor lockColor() const { return lockColor_; }
    double alpha() const { return alpha_; }
    double borderScale() const { return borderScale_; }
    bool hidePending() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Gesture : std::uint8_t { none, pressed, longPress, drag };
    std::string key(const char *name) const;
    void place(QPointF topLeftCentre);
    void fade(double delay);
    void animateBorder(double to, std::function<void()> finished);
    CrosshairPoint parentPoint(const QMouseEvent *event) const;
    // The event as the viewfinder (the parent) would have had it.
    void forward(const QMouseEvent &event);

    CrosshairType type_;
    CrosshairsDelegate *delegate_ = nullptr;
    CrosshairPoint centre_;
    bool locked_ = false, keepOnScreen_ = false;
    QColor lockColor_, tint_ = Qt::white;
    double alpha_ = 0, borderScale_ = 1;
    Gesture gesture_ = Gesture::none;
    QPointF pressAt_;
    bool placedSinceRelease_ = false;  // moved by the presenter since the last click ended on it
    bool forwardRelease_ = false;      // the release ending a double click handed to the viewfinder
};

}  // namespace app
