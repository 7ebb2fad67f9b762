// The camera screen's side of the tutorial: the sample-photo viewfinder laid just
// above the top toolbar (under the manual controls the tutorial demonstrates), the
// tutorial's controller over the phone's screen, the frames it lays its controls by,
// and the bottom toolbar, adjustment dial and reticles it drives.
#include <App/CameraScreen/CameraViewController.h>

#include <App/Logging/OSLogging.h>
#include <App/PresenterModels/OnboardingCoordinator.h>
#include <App/Theme/Animator.h>
#include <App/Tutorial/TutorialExternalViews.h>
#include <App/Tutorial/TutorialTimeline.h>
#include <App/Tutorial/TutorialViewController.h>
#include <App/Tutorial/TutorialVisuals.h>

#include <Camera/Camera.h>
#include <Platform/UI/Animation.h>

namespace app {

namespace {

// The frames in the tutorial's coordinates: it covers the phone's screen.
class ScreenTutorialMetrics final : public TutorialControlsMetrics {
public:
    // Holds the screen without owning it: once the screen is destroyed the frames come back empty
    // and the width is 0.
    explicit ScreenTutorialMetrics(CameraViewController *screen) : screen_(screen) {}
    QRectF topToolbarFrame() const override { return local(screen_ ? screen_->currentLayout().topToolbar : QRectF()); }
    QRectF bottomCaptureBarFrame() const override
    {
        return local(screen_ ? screen_->currentLayout().captureBar : QRectF());
    }
    double containerWidth() const override { return screen_ ? screen_->screenFrame().width() : 0; }

private:
    // Moves a frame from the screen view's coordinates to the tutorial's by taking off the phone
    // screen's top left corner. With that corner at (40, 20), a toolbar at (40, 64) comes out at
    // (0, 44).
    QRectF local(QRectF frame) const
    {
        return screen_ ? frame.translated(-screen_->screenFrame().topLeft()) : frame;
    }
    QPointer<CameraViewController> screen_;
};

class ScreenTutorialToolbar final : public TutorialBottomToolbar {
public:
    explicit ScreenTutorialToolbar(BottomToolbarView *toolbar) : toolbar_(toolbar) {}
    // Taps the real toolbar button at once. The seconds are used only for the timeline, which is
    // handed the completion.
    void animateControl(const AdjustmentControlType &type, int seconds, std::function<void(bool)> completion) override
    {
        // No button stands for these: nothing runs, and the completion never comes.
        if (type.kind == AdjustmentControlType::Kind::none || type.kind == AdjustmentControlType::Kind::unknown) {
            OSLogging::ui().debug("Can't animate control: {}", type.description());
            return;
        }
        // A type the toolbar has no button for skips the tap but still reaches the timeline, so
        // its completion is passed on, unlike for the two kinds above.
        if (toolbar_ && toolbar_->hasButton(type))
            toolbar_->toolbarButtonTapped(toolbar_->button(type));
        timeline_.animate(tutorialTiming(double(seconds)), {}, std::move(completion));
    }
    void requestManualReset(const AdjustmentControlType &type) override
    {
        if (toolbar_ && toolbar_->hasButton(type))
            toolbar_->toolbarButtonDoubleTapped(toolbar_->button(type));
    }
    // Cancels the timeline only. A tap already made on the toolbar is not undone.
    void removeAnimations() override { timeline_.cancelAll(); }

private:
    QPointer<BottomToolbarView> toolbar_;
    TutorialTimeline timeline_;
};

class ScreenTutorialScroller final : public AnimatableCaptureAdjustment {
public:
    explicit ScreenTutorialScroller(CaptureAdjustmentView *panel) : panel_(panel) {}
    void animateScrollDemo(int steps, std::function<void(bool)> completion, double duration, double delay) override
    {
        if (panel_)
            panel_->animateScrollDemo(steps, std::move(completion), duration, delay);
    }
    void cancelScrollDemo() override
    {
        if (panel_)
            panel_->cancelScrollDemo();
    }

private:
    QPointer<CaptureAdjustmentView> panel_;
};

// The combined kind leaves the switch for the last return, so a value outside the enum also gets
// the combined crosshair. Without a default label the compiler can still warn when a new kind is
// added but not handled.
CrosshairType crosshairType(TutorialReticleKind kind)
{
    switch (kind) {
    case TutorialReticleKind::focus: return CrosshairType::focus;
    case TutorialReticleKind::exposure: return CrosshairType::exposure;
    case TutorialReticleKind::combined: break;
    }
    return CrosshairType::combined;
}

}  // namespace

// The adapters between the tutorial and this screen's controls, kept in tutorialHooks_ and reused
// each time the tutorial is shown.
struct ScreenTutorialHooks {
    std::shared_ptr<ScreenTutorialMetrics> metrics;
    std::shared_ptr<ScreenTutorialToolbar> toolbar;
    std::shared_ptr<ScreenTutorialScroller> scroller;
};

TutorialViewController *CameraViewController::tutorialView() const { return tutorialView_; }
TutorialViewfinderView *CameraViewController::tutorialViewfinderView() const { return tutoralViewfinderView_; }

// Builds the sample-photo viewfinder and the controller over it, but does not start the tutorial;
// beginTutorial does that. A second call while the controller exists changes nothing.
void CameraViewController::showTutorialView()
{
    if (tutorialView_)
        return;
    // Built on the first showing only. The adapters keep the toolbar and the adjustment panel as
    // they are at that moment, so both members must be set before then, and a later replacement
    // would not be picked up.
    if (!tutorialHooks_) {
        tutorialHooks_ = std::make_shared<ScreenTutorialHooks>();
        tutorialHooks_->metrics = std::make_shared<ScreenTutorialMetrics>(this);
        tutorialHooks_->toolbar = std::make_shared<ScreenTutorialToolbar>(bottomToolbar_);
        tutorialHooks_->scroller = std::make_shared<ScreenTutorialScroller>(captureAdjustmentView_);
    }
    // The registry is shared, so the entries are set again at each showing to point at this
    // screen's adapters.
    auto &external = TutorialExternalViews::shared();
    external.bottomToolbar = tutorialHooks_->toolbar;
    external.captureAdjustment = tutorialHooks_->scroller;
    // Captures nothing, so the factory does not depend on this screen still being there when it is
    // called.
    external.makeReticle = [](TutorialReticleKind kind, QWidget *parent) -> QWidget * {
        auto *reticle = new CrosshairsView(crosshairType(kind), parent);
        reticle->setKeepOnScreen(true);
        reticle->setCenter({0, 0});  // shown from its first placement on
        return reticle;
    };

    // Needs the same parent as captureAdjContainer_, because stackUnder works only between
    // siblings.
    auto *viewfinder = new TutorialViewfinderView(nonRotatingView_);
    viewfinder->setObjectName(QStringLiteral("tutoralViewfinderView"));
    // Just above the top toolbar: the photos cover the live picture and the top toolbar,
    // the manual controls the tutorial demonstrates stay above them.
    viewfinder->stackUnder(captureAdjContainer_);
    tutoralViewfinderView_ = viewfinder;
    // Held weakly so that the controller's end callback does not keep the coordinator alive.
    // Without a presenter the pointer stays empty and the callback does nothing.
    std::weak_ptr<OnboardingCoordinator> coordinator;
    if (cameraPresenter_)
        coordinator = cameraPresenter_->onboardingCoordinator();
    auto *controller = new TutorialViewController(
        tutorialHooks_->metrics,
        [coordinator] {
            if (auto c = coordinator.lock())
                c->tutorialDidEnd();
        },
        viewfinder, screenFrame_.toAlignedRect(), nonRotatingView_);
    tutorialView_ = controller;
    // Comes after both members are assigned, since layOutTutorial skips a null one and the
    // viewfinder gets its geometry nowhere else in this function.
    layOutTutorial();
    viewfinder->show();
    controller->raise();
    controller->show();
}

void CameraViewController::layOutTutorial()
{
    if (tutoralViewfinderView_)
        tutoralViewfinderView_->setGeometry(screenFrame_.toAlignedRect());
    if (tutorialView_)
        tutorialView_->setGeometry(screenFrame_.toAlignedRect());
}

void CameraViewController::beginTutorial(bool fromSettings, std::function<void()> completion)
{
    showTutorialView();
    // With no controller to run, the completion is called straight away so that the caller is not
    // left waiting.
    if (!tutorialView_) {
        if (completion)
            completion();
        return;
    }
    if (cameraPresenter_)
        cameraPresenter_->cameraModel()->camera()->pauseVideoConnection(true);
    // Raised here as well, because showTutorialView returns early when the controller already
    // exists and then does not reach its own raise.
    tutorialView_->raise();
    tutorialView_->begin(fromSettings, std::move(completion));
}

void CameraViewController::fadeOutTutorial()
{
    // The members are cleared before the fade starts, so a tutorial shown during the 0.2 s gets
    // new views, and layout or refresh calls no longer touch the ones fading out. From here only
    // these guarded pointers refer to the old views, and a view destroyed in the meantime reads as
    // null and is skipped.
    QPointer<TutorialViewController> view = tutorialView_;
    QPointer<TutorialViewfinderView> viewfinder = tutoralViewfinderView_;
    tutorialView_ = nullptr;
    tutoralViewfinderView_ = nullptr;
    if (!view && !viewfinder)
        return;
    platform::ui::AnimationOptions options;
    options.duration = 0.2;
    // Opacity runs against progress: at 0.25 the views are at 0.75. The end handler ignores how
    // the animation ended, so the views are hidden and deleted for whichever end is reported.
    platform::ui::AnimationRunner::shared().start(
        options,
        [view, viewfinder](double v) {
            for (QWidget *w : {static_cast<QWidget *>(view.data()), static_cast<QWidget *>(viewfinder.data())})
                if (w)
                    setViewOpacity(w, 1 - v);
        },
        [view, viewfinder](platform::ui::AnimationEnd) {
            for (QWidget *w : {static_cast<QWidget *>(view.data()), static_cast<QWidget *>(viewfinder.data())})
                if (w) {
                    w->hide();
                    // Leaves the deletion to the event loop rather than destroying the widget
                    // inside the animation's callback.
                    w->deleteLater();
                }
        });
}

void CameraViewController::refreshTutorialScene()
{
    if (!tutorialView_)
        return;
    // The hint timer and any pending scene start are stopped before the scene is shown again, so
    // that neither left over from the earlier showing acts on the new one.
    tutorialView_->invalidateHintTimer();
    if (tutoralViewfinderView_)
        tutoralViewfinderView_->cancelSceneStart();
    tutorialView_->showCurrentScene();
}

}  // namespace app
