#pragma once
// The fisheye distortion editor's screen: the live preview with a 10 x 10 grid over
// it, the 15 mm / 14 mm choice, the strength dial (41 ticks) with its header text
// ("DISTORTION: 0.425"), Done (with "Modify Original", "Save as Copy" and "Cancel")
// and Cancel. A failed save shows its error and the screen stays.
//
// Thread rules: the main thread.

#include <App/ImageEditor/ImageEditPresenter.h>
#include <App/ManualControls/ManualDial.h>

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace platform::gpu::widgets {
class RenderWidget;
}

namespace app {

class ImageEditViewController final : public QWidget, public CaptureAdjustmentDelegate, public ImageEditPresenterDelegate {
    Q_OBJECT
public:
    ImageEditViewController(std::shared_ptr<platform::photos::Library> library, platform::photos::Asset asset,
                            QWidget *parent = nullptr);
    ~ImageEditViewController() override;

    const std::shared_ptr<ImageEditPresenter> &presenter() const { return presenter_; }
    CaptureAdjustmentView *captureAdjView() const { return dialPanel_; }
    platform::gpu::widgets::RenderWidget *imageMtlView() const { return imageView_; }
    QPushButton *fisheye15mmBtn() const { return fisheye15_; }
    QPushButton *fisheye14mmBtn() const { return fisheye14_; }
    QPushButton *doneButton() const { return done_; }
    QPushButton *cancelButton() const { return cancel_; }
    QLabel *headerView() const { return header_; }
    QLabel *errorLabel() const { return error_; }
    // The save options sheet while it is shown.
    QMenu *saveOptions() const { return saveOptions_; }

    // CaptureAdjustmentDelegate
    void adjustmentControlDidChangeTick(const AdjustmentControlType &type, int tick, bool userInitiated) override;
    // ImageEditPresenterDelegate
    void showSaveOptions() override;
    void refreshDistortionDial(int tick) override;
    void showSaveError(const std::string &text) override;
    void dismiss() override;
    void showPreviewPicture(int width, int height) override;

signals:
    void dismissed();

private:
    void selectLens(ImageEditPresenter::LensType type);

    std::shared_ptr<platform::gpu::RenderView> renderView_;
    std::shared_ptr<ImageEditPresenter> presenter_;
    platform::gpu::widgets::RenderWidget *imageView_ = nullptr;
    QWidget *grid_ = nullptr;
    CaptureAdjustmentView *dialPanel_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *header_ = nullptr;
    QLabel *error_ = nullptr;
    QPushButton *fisheye15_ = nullptr, *fisheye14_ = nullptr, *done_ = nullptr, *cancel_ = nullptr;
    QPointer<QMenu> saveOptions_;
    bool refreshing_ = false;
};

}  // namespace app
