#pragma once
// The four scenes of the tutorial's pages: scripted animations over a page's sample
// photo that show one camera gesture each (simulated fingers, the camera's reticles,
// exposure and blur on the photo, and on the manual-control pages the real bottom
// toolbar and adjustment scroller). A finished scene offers a replay button.
//
// A scene is idle after construction, running after play (hasStarted), stopped after
// stop (isCancelled, not hasStarted) and finished after finish (the replay button
// shows; hasStarted stays, so a replay plays the timeline again from its start).
//
// Thread rules: the main thread; delays and animations on the frame clock.

#include <App/Tutorial/TutorialExternalViews.h>
#include <App/Tutorial/TutorialTimeline.h>
#include <App/Tutorial/TutorialVisuals.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace app {

class TutorialSceneViewDelegate {
public:
    virtual ~TutorialSceneViewDelegate() = default;
    virtual void replayScene(int index) = 0;
    virtual void sceneDidFinish() = 0;
};

// A reticle of the scene: the camera screen's when it gave a maker, else one drawn here.
class TutorialReticle {
public:
    TutorialReticle(TutorialReticleKind kind, QWidget *parent);
    QWidget *view() const { return view_; }
    QPointF center() const;
    void setCenter(QPointF center);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

private:
    QPointer<QWidget> view_;
    double alpha_ = 1;
};

class TutorialSceneView : public QWidget, public TutorialReplayViewDelegate {
public:
    TutorialSceneView(int index, TutorialSceneViewDelegate *delegate, QWidget *parent = nullptr);

    int index() const { return index_; }
    bool hasStarted() const { return hasStarted_; }
    bool isCancelled() const { return isCancelled_; }
    const std::optional<QRectF> &viewfinderFrame() const { return viewfinderFrame_; }
    void setViewfinderFrame(std::optional<QRectF> frame) { viewfinderFrame_ = std::move(frame); }
    TutorialReplayView *replayView() const { return replayView_; }
    void setDelegate(TutorialSceneViewDelegate *delegate) { delegate_ = delegate; }

    virtual void play(const TutorialPhoto &image, TutorialImageView *imageView);
    virtual void stop();
    virtual void finish();
    void replayTapped() override;

protected:
    virtual void setUp();
    void addReplayView();
    // The start step every play shares.
    void startStep();
    QPointF centre() const { return QRectF(rect()).center(); }
    // (a × w, y + b × h) of the viewfinder frame.
    QPointF framePoint(double a, double b) const;
    void resizeEvent(QResizeEvent *event) override;
    // Moves one or two points by a spring.
    void spring(double duration, double delay, double damping, std::vector<std::function<void(QPointF)>> setters,
                std::vector<QPointF> from, std::vector<QPointF> to, std::function<void(bool)> completion = {});
    void fadeReticles(std::vector<TutorialReticle *> reticles, double to, double duration, double delay,
                      platform::ui::Easing easing, std::function<void(bool)> completion = {});

    TutorialTimeline timeline_;  // the scene's own delays and animations

private:
    TutorialSceneViewDelegate *delegate_;
    bool hasStarted_ = false;
    int index_;
    std::optional<QRectF> viewfinderFrame_;
    bool isCancelled_ = false;
    TutorialReplayView *replayView_ = nullptr;
};

// Page 0: tap and drag to set focus and exposure.
class TutorialSceneFocusExposure final : public TutorialSceneView {
public:
    TutorialSceneFocusExposure(int index, TutorialSceneViewDelegate *delegate, QWidget *parent = nullptr);
    void play(const TutorialPhoto &image, TutorialImageView *imageView) override;
    void stop() override;
    SimulatedTouchView *touchView() const { return touchView_; }
    TutorialReticle &crosshairs() { return crosshairs_; }
    AnimatedCIFilter &exposureFilter(int n) { return *exposure_[std::size_t(n)]; }

protected:
    void setUp() override;

private:
    SimulatedTouchView *touchView_;
    TutorialReticle crosshairs_;
    std::unique_ptr<AnimatedCIFilter> exposure_[3];
};

// Page 1: two fingers separate focus and exposure.
class TutorialSceneDualReticule final : public TutorialSceneView {
public:
    TutorialSceneDualReticule(int index, TutorialSceneViewDelegate *delegate, QWidget *parent = nullptr);
    void play(const TutorialPhoto &image, TutorialImageView *imageView) override;
    void stop() override;
    SimulatedTouchView *focusTouch() const { return focusTouch_; }
    SimulatedTouchView *exposureTouch() const { return exposureTouch_; }
    TutorialReticle &focusCrosshair() { return focusCrosshair_; }
    TutorialReticle &exposureCrosshair() { return exposureCrosshair_; }
    AnimatedCIFilter &exposureFilter() { return exposureFilter_; }
    AnimatedCIFilter &blurFilter(int n) { return n == 0 ? blurFilter_ : blurFilter2_; }

protected:
    void setUp() override;

private:
    SimulatedTouchView *focusTouch_, *exposureTouch_;
    TutorialReticle focusCrosshair_, exposureCrosshair_;
    AnimatedCIFilter exposureFilter_, blurFilter_, blurFilter2_;
};

// Page 2: the manual controls, shown on the shutter speed.
class TutorialSceneShutter final : public TutorialSceneView {
public:
    TutorialSceneShutter(int index, TutorialSceneViewDelegate *delegate, QWidget *parent = nullptr);
    void play(const TutorialPhoto &image, TutorialImageView *imageView) override;
    void stop() override;
    AnimatedCIFilter &exposureFilter() { return exposureFilter_; }

protected:
    void setUp() override;

private:
    SimulatedTouchView *focusTouch_;  // made, never shown
    AnimatedCIFilter exposureFilter_;
};

// Page 3: a double tap returns a control to automatic.
class TutorialSceneResetAuto final : public TutorialSceneView {
public:
    TutorialSceneResetAuto(int index, TutorialSceneViewDelegate *delegate, QWidget *parent = nullptr);
    void play(const TutorialPhoto &image, TutorialImageView *imageView) override;
    void stop() override;
    SimulatedTouchView *touch() const { return touch_; }
    TutorialReticle &crosshairs() { return crosshairs_; }
    AnimatedCIFilter &exposureFilter(int n) { return *exposure_[std::size_t(n)]; }

protected:
    void setUp() override;

private:
    SimulatedTouchView *touch_;
    TutorialReticle crosshairs_;
    std::unique_ptr<AnimatedCIFilter> exposure_[3];
    bool shutterSpeedTurned_ = false;  // the demo turned it and its double tap has not reset it yet
};

}  // namespace app
