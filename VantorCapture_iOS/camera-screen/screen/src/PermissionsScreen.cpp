// The camera screen's side of the first-run permissions: the panel laid over the
// whole screen, its taps passed to the presenter, and its slide out of sight.
#include <App/CameraScreen/CameraViewController.h>

#include <App/CameraScreen/PermissionsPanel.h>
#include <App/Presenter/CameraPresenter.h>

#include <Platform/UI/Animation.h>

namespace app {

namespace {

constexpr const char *kDismissKey = "com.vantor.capture.permissionsDismiss";

// The panel's events, as presenter calls (none once the presenter is gone).
class PermissionsForwarder final : public PermissionsViewDelegate {
public:
    explicit PermissionsForwarder(std::weak_ptr<CameraPresenter> presenter) : presenter_(std::move(presenter)) {}
    void permissionsViewDidSetUp() override { call(&CameraPresenter::checkPermissions); }
    void cameraPermissionTapped() override { call(&CameraPresenter::requestCameraAccess); }
    void galleryPermissionTapped() override { call(&CameraPresenter::requestPhotoLibraryAccess); }
    void microphonePermissionTapped() override { call(&CameraPresenter::requestMicrophoneAccess); }
    void advancePermissions() override { call(&CameraPresenter::refreshPermissionsView); }

private:
    void call(void (CameraPresenter::*operation)())
    {
        if (auto presenter = presenter_.lock())
            ((*presenter).*operation)();
    }
    std::weak_ptr<CameraPresenter> presenter_;
};

}  // namespace

PermissionsPanel *CameraViewController::permissionsPanel() const { return permissionsView_; }

void CameraViewController::showPermissions(std::function<void()> completion)
{
    // Shown once: the panel is kept after it was dismissed.
    if (permissionsView_) {
        if (completion)
            completion();
        return;
    }
    permissionsForwarder_ = std::make_shared<PermissionsForwarder>(cameraPresenter_);
    auto *panel = new PermissionsPanel(permissionsForwarder_, nonRotatingView_);
    QPointer<CameraViewController> self = this;
    panel->setScreen([self] {
        const auto m = self ? self->metrics() : ScreenMetrics{};
        return PermissionsPanel::Screen{m.shortSide, m.notched};
    });
    permissionsView_ = panel;
    // Read again now that the screen holds it (its set-up read before it was stored).
    if (cameraPresenter_)
        cameraPresenter_->checkPermissions();
    panel->raise();
    panel->show();
    permissionsAcceptedCompletion_ = std::move(completion);
}

void CameraViewController::dismissPermissionsView()
{
    QPointer<PermissionsPanel> panel = permissionsView_;
    auto &runner = platform::ui::AnimationRunner::shared();
    // Told twice (the microphone's late advance and next): one slide.
    if (!panel || !panel->isVisible() || runner.isRunning(kDismissKey))
        return;
    platform::ui::AnimationOptions options;
    options.duration = 0.4;
    options.easing = platform::ui::Curve::easeInOut;
    const double distance = height();
    QPointer<CameraViewController> self = this;
    // Down by the screen's height, then off the screen; the completion after.
    runner.start(
        options,
        [panel, distance](double v) {
            if (panel)
                panel->move(0, int(distance * v));
        },
        [self, panel](platform::ui::AnimationEnd) {
            if (panel) {
                panel->hide();
                panel->move(0, 0);
            }
            if (self && self->permissionsAcceptedCompletion_)
                self->permissionsAcceptedCompletion_();
        },
        kDismissKey);
}

}  // namespace app
