// The camera screen's LUT entry: the LUT button that follows the LUT model, and the
// LUT browser sheet over the bottom of the phone's screen (its medium and large
// detents, the one last chosen kept while the screen lives).

#include <App/CameraScreen/CameraViewController.h>

#include <App/LutBrowser/LUTBrowser.h>
#include <App/Orientation/OrientationManager.h>
#include <App/Presenter/CameraPresenter.h>

#include <QDesktopServices>
#include <QUrl>

namespace app {

QWidget *makeLUTButton(QWidget *parent)
{
    return new LUTButton(parent);
}

LUTButton *CameraViewController::lutButton() const
{
    return static_cast<LUTButton *>(lutButton_);
}

void CameraViewController::makeLUTBrowser()
{
    if (lutBrowser_ || !cameraPresenter_)
        return;
    const auto &model = cameraPresenter_->imageProcessingModel()->lutModel();
    model->setFolderOpener([](const std::filesystem::path &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    });
    lutBrowser_ = new LUTBrowserView(model, nonRotatingView_);
    lutBrowser_->setOrientationManager(&OrientationManager::shared());
    lutBrowser_->hide();
    connect(lutButton(), &QAbstractButton::clicked, this, &CameraViewController::showLUTBrowser);
    bindLUTButton();
    layOutLUTBrowser();
}

void CameraViewController::bindLUTButton()
{
    const auto &model = cameraPresenter_->imageProcessingModel()->lutModel();
    QPointer<CameraViewController> self = this;
    auto update = [self, weak = std::weak_ptr<LUTModel>(model)] {
        auto m = weak.lock();
        if (self && m)
            self->lutButton()->update(m->activeLUT().has_value(), m->applyToRecording());
    };
    lutButtonBinding_ = model->observe(update);
    update();
}

void CameraViewController::setLUTButtonAllowed(bool allowed)
{
    lutButtonAllowed_ = allowed;
    lutButton_->setVisible(allowed);
    if (!allowed && lutBrowser_ && lutBrowser_->isVisible())
        lutBrowser_->dismiss();
}

void CameraViewController::showLUTBrowser()
{
    if (!lutBrowser_ || !lutButtonAllowed_)
        return;
    layOutLUTBrowser();
    lutBrowser_->appear();
}

void CameraViewController::layOutLUTBrowser()
{
    if (!lutBrowser_ || screenFrame_.isEmpty())
        return;
    // The sheet sits at the bottom of the phone's screen, as high as the detent the
    // user last dragged it to (medium at first).
    lutBrowser_->setSheetArea(screenFrame_.toAlignedRect());
}

}  // namespace app
