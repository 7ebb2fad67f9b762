// The camera screen's lifecycle: showing and hiding, the app's activity with the
// viewfinder's blur, and the hardware shutter keys that follow them.
#include <App/CameraScreen/CameraViewController.h>

#include <App/UiHelpers/WindowHelpers.h>

#include <App/PresenterModels/OnboardingCoordinator.h>

#include <App/CameraScreen/ViewfinderViews.h>
#include <App/Presenter/CameraPresenter.h>

#include <Platform/Input/QtKeys.h>
#include <Platform/UI/Animation.h>

#include <QGuiApplication>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>

namespace app {

namespace {

constexpr const char *kBlurKey = "com.vantor.capture.viewfinderBlur";

// The viewfinder's last picture, blurred (down to an eighth and back up), under a
// dark veil. `blur` is how much of the veil and blur shows, `imageOpacity` how much
// of the picture.
class BlurCoverView final : public QWidget {
public:
    BlurCoverView(QWidget *parent, const QImage &snapshot) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!snapshot.isNull()) {
            const QSize small = (snapshot.size() / 8).expandedTo(QSize(1, 1));
            picture_ = snapshot.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .scaled(snapshot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    void setLook(double blur, double imageOpacity)
    {
        blur_ = blur;
        imageOpacity_ = imageOpacity;
        update();
    }
    double blur() const { return blur_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!picture_.isNull() && imageOpacity_ > 0) {
            p.setOpacity(imageOpacity_ * blur_);
            p.drawImage(rect(), picture_);
        }
        p.setOpacity(1);
        p.fillRect(rect(), QColor(0, 0, 0, int(std::clamp(blur_, 0.0, 1.0) * 140)));
    }

private:
    QImage picture_;
    double blur_ = 0, imageOpacity_ = 1;
};

}  // namespace

void CameraViewController::installVolumeHandler()
{
    if (!cameraPresenter_)
        return;
    // Every window of the app: the keys count wherever the keyboard is, and the
    // handler is off while another screen covers the camera.
    cameraPresenter_->installVolumeHandler(std::make_shared<platform::input::QtKeySource>(qApp));
    cameraPresenter_->setVolumeHandlerEnabled(isVisible());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        applicationActivityChanged(state == Qt::ApplicationActive);
    });
}

void CameraViewController::applicationActivityChanged(bool active)
{
    if (!active && cameraPresenter_ && cameraPresenter_->onboardingCoordinator() &&
        cameraPresenter_->onboardingCoordinator()->state == OnboardingCoordinator::State::tutorial)
        refreshTutorialScene();
    if (active)
        hideBlurTransition();
    else
        showBlurTransition();
    // The open settings screen keeps the keys off; its closing turns them on again.
    if (cameraPresenter_ && !settingsMenu_)
        cameraPresenter_->setVolumeHandlerEnabled(active && isVisible());
}

void CameraViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!cameraPresenter_)
        return;
    cameraPresenter_->cameraModel()->camera()->pauseVideoConnection(false);
    cameraPresenter_->setVolumeHandlerEnabled(!settingsMenu_);
}

void CameraViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!cameraPresenter_)
        return;
    cameraPresenter_->cameraModel()->camera()->pauseVideoConnection(true);
    cameraPresenter_->setVolumeHandlerEnabled(false);
}

void CameraViewController::showBlurTransition()
{
    // While the loading cover still hides the viewfinder there is nothing to blur.
    if (!cameraLoaded_ || !metalViewfinder_->isVisible())
        return;
    auto &runner = platform::ui::AnimationRunner::shared();
    runner.cancel(kBlurKey);
    if (blurCover_)
        blurCover_->deleteLater();
    QWidget *container = metalViewfinder_->parentWidget();
    auto *cover = new BlurCoverView(container, renderImage(*metalViewfinder_));
    cover->setObjectName("viewfinderBlur");
    cover->setGeometry(metalViewfinder_->geometry());
    // Right above the viewfinder, under everything drawn over it.
    const auto siblings = container->children();
    const auto at = siblings.indexOf(metalViewfinder_);
    for (auto i = at + 1; i >= 1 && i < siblings.size(); ++i)
        if (auto *next = qobject_cast<QWidget *>(siblings[i]); next && next != cover) {
            cover->stackUnder(next);
            break;
        }
    cover->show();
    blurCover_ = cover;
    platform::ui::AnimationOptions options;
    options.duration = 0.3;
    QPointer<BlurCoverView> guard = cover;
    runner.start(options, [guard](double v) {
        if (guard)
            guard->setLook(v, 1);
    }, {}, kBlurKey);
}

void CameraViewController::hideBlurTransition()
{
    QPointer<CameraViewController> self = this;
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->blurCover_)
                return;
            QPointer<BlurCoverView> cover = static_cast<BlurCoverView *>(self->blurCover_.data());
            const double from = cover->blur();
            platform::ui::AnimationOptions options;
            options.duration = 0.35;
            options.easing = platform::ui::Curve::linear;
            // The veil over the whole time, the picture over the first half.
            platform::ui::AnimationRunner::shared().start(
                options,
                [cover, from](double v) {
                    if (cover)
                        cover->setLook(from * (1 - v), std::max(0.0, 1 - 2 * v));
                },
                [self, cover](platform::ui::AnimationEnd end) {
                    if (end != platform::ui::AnimationEnd::finished || !cover)
                        return;
                    if (self && self->blurCover_ == cover)
                        self->blurCover_ = nullptr;
                    delete cover.data();
                },
                kBlurKey);
        },
        Qt::QueuedConnection);
}

}  // namespace app
