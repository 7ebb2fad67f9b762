#pragma once
// The shutter: a 78 × 78 circle drawn in layers (outer ring, inner disc, square
// stop mark, spinning busy ring) with its tap, long-press (0.5 s) and pressure
// gestures, and the looks the presenter, the modes and the screen ask for.
//
// Thread rules: the main thread.

#include <App/CaptureBar/ToolbarTypes.h>
#include <App/Gestures/ForceTouchGestureRecognizer.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QColor>
#include <QWidget>

#include <functional>

namespace app {

class CaptureButtonDelegate {
public:
    virtual ~CaptureButtonDelegate() = default;
    virtual void captureButtonForceTouched(GestureRecognizerState state, double force) = 0;
};

class CaptureButton final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    static constexpr int kSize = 78;
    explicit CaptureButton(QWidget *parent = nullptr);
    ~CaptureButton() override;

    void setDelegate(CaptureButtonDelegate *delegate) { delegate_ = delegate; }
    // The bar's actions for the tap and long-press recognisers.
    std::function<void()> onTap;
    std::function<void(GestureRecognizerState)> onLongPress;

    // True: pressure on, tap and long press off; false: the reverse.
    void setForceTouchEnabled(bool enabled);
    bool forceTouchEnabled() const { return forceTouchEnabled_; }
    // A pressure event (0…1 of the full press); dropped without a delegate or
    // while the pressure gesture is off.
    void onForceTouch(GestureRecognizerState state, double force);

    void setVideoStyle(bool video, const QColor &timedShotTimerColor);
    // A shutter whose mode cannot capture is drawn faint (a third of its opacity) with
    // a forbidding cursor; its presses still reach the bar, which says why nothing
    // happens.
    void setAvailable(bool available);
    bool isAvailable() const { return available_; }
    void animateCaptureFlash();
    // The changes run in a spring of 0.1 − leadIn s after leadIn s; touches are off
    // until it ends.
    void animateSpring(double leadIn, std::function<void()> animations);
    void setInnerCirclePressed(bool pressed);
    void resetInnerCircle();
    void setInnerCircleScale(double scale);
    void setPulseAnimating(bool on);
    void setRecordingStopVisible(bool visible);
    void setRecording(bool busy);

    QColor timedShotTimerColor() const { return timedShotTimerColor_; }
    bool isPulsing = false;
    void applyColorTheme(const ColorTheme &theme) override;

    // What the button shows now (for tests and the screenshot check).
    struct Look {
        QColor ring, disc, stopFill;
        double discOpacity = 1, discScale = 1, stopScale = 0.001, stopOpacity = 1;
    };
    const Look &look() const { return look_; }
    double flashOpacity() const { return flash_; }
    double ringOpacity() const { return ringOpacity_; }
    bool stopMarkHidden() const { return stopHidden_; }
    bool busy() const { return busy_; }
    bool acceptsTouches() const { return interactionLocks_ == 0 && !busy_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void animateLook(const Look &target, double duration, double delay, platform::ui::Spring spring,
                     std::function<void()> completion = {});
    std::string key(const char *name) const;

    CaptureButtonDelegate *delegate_ = nullptr;
    bool forceTouchEnabled_ = false;
    ForceTouchGestureRecognizer *forceTouch_;
    Look look_;
    double flash_ = 1, ringOpacity_ = 1, busyAngle_ = 0;
    bool stopHidden_ = true, busy_ = false, available_ = true;
    int interactionLocks_ = 0;
    QColor timedShotTimerColor_ = Qt::red;
    QColor photoRing_{255, 255, 255, 128}, videoRing_{255, 0, 0, 128}, recordingColor_{Qt::red};
    bool pressed_ = false, longPressBegan_ = false;
    platform::ui::AnimationRunner::Id longPressTimer_ = 0;
};

}  // namespace app
