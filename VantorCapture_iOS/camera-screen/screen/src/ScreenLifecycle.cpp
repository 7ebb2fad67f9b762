// The camera screen's lifecycle: showing and hiding, the app's activity, and the
// hardware shutter keys that follow them.
#include <App/CameraScreen/CameraViewController.h>

#include <App/Presenter/CameraPresenter.h>

#include <Platform/Input/QtKeys.h>

#include <QGuiApplication>
#include <QShowEvent>

namespace app {

void CameraViewController::installVolumeHandler()
{
    if (!cameraPresenter_)
        return;
    // Every window of the app: the keys count wherever the keyboard is, and the
    // handler is off while another screen covers the camera.
    cameraPresenter_->installVolumeHandler(std::make_shared<platform::input::QtKeySource>(qApp));
    cameraPresenter_->setVolumeHandlerEnabled(isVisible() &&
                                              QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (cameraPresenter_)
            cameraPresenter_->setVolumeHandlerEnabled(state == Qt::ApplicationActive && isVisible());
    });
}

void CameraViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (cameraPresenter_)
        cameraPresenter_->setVolumeHandlerEnabled(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

void CameraViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (cameraPresenter_)
        cameraPresenter_->setVolumeHandlerEnabled(false);
}

}  // namespace app
