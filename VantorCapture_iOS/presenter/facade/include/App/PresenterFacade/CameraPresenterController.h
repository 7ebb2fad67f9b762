#pragma once
// The camera screen's way to the presenter: a QObject whose slots are the user's
// actions and whose signals carry the state the presenter writes through its
// delegate slots. It fills the capture, gallery, bottom-toolbar and header-messaging
// slots itself.
//
// Threads: the main (Qt) thread. Delegate calls that arrive from another thread are
// posted to this object's thread before they are signalled.

#include <App/Presenter/CameraPresenter.h>

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace app {

class CameraPresenterController final : public QObject {
    Q_OBJECT
public:
    explicit CameraPresenterController(std::shared_ptr<CameraPresenter> presenter, QObject *parent = nullptr);
    ~CameraPresenterController() override;

    CameraPresenter &presenter() const { return *presenter_; }
    // The current mode's raw value (CaptureModeType).
    int captureMode() const;
    bool isCameraLoading() const { return loading_; }

public slots:
    void selectCaptureMode(int type);
    // Prepares the current mode again (the first start of the camera).
    void reloadCaptureMode();
    void pressCaptureButton();
    void releaseCaptureButton();
    void cancelCaptureButton();
    // The capture button's force gesture: state 0 began, 1 changed, 2 ended.
    void forceTouch(int state, double force);
    void setViewfinderSize(double width, double height);
    // A tap in the viewfinder moves the combined crosshair there.
    void tapViewfinder(double x, double y);

signals:
    void captureModeChanged(int type);
    void captureModeChangeFailed(int type, const QString &message);
    void cameraLoadingChanged(bool loading);
    void captureButtonScaled(double scale);
    void captureButtonPressedChanged(bool pressed);
    void captureButtonPulsingChanged(bool pulsing);
    // A burst's counter on the gallery button: shown (from 0) or hidden, and its count.
    void burstCounterVisibleChanged(bool visible);
    void burstCountChanged(int count);
    void thumbnailSpinnerChanged(bool visible);
    // The newest saved asset's thumbnail for the gallery button.
    void galleryThumbnailChanged(const QImage &image);
    // The library is empty: the gallery button shows no picture.
    void galleryThumbnailCleared();
    // The current mode saves into this folder (its badge covers the gallery button);
    // an empty path: into the photo library (the thumbnail shows again).
    void customDirectoryChanged(const QString &folder);
    // The capture format's width over height (none: the mode cannot tell).
    void viewfinderAspectRatioChanged(std::optional<double> ratio);
    // The zoom readout's text ("2.0x") and whether it shows (above 1x).
    void zoomLabelChanged(const QString &text, bool visible);
    // A photo could not be saved: the screen shows the capture-failure alert.
    void captureFailureAlertRequested();
    // The self-timer's countdown ring over the shutter, and its removal.
    void timedShotTimerRequested(double seconds);
    void timedShotTimerRemoved();
    // The back camera in use (CameraSensor) for the sensor selector, and whether the
    // selector shows (not on the front camera).
    void selectedSensorChanged(int sensor);
    void sensorControlVisibilityChanged(bool visible);
    // A recording started (true) or ended (false): the recording layout and back.
    void recordingChanged(bool recording);
    // The movie is being finished: the shutter is busy until the recording ends.
    void captureButtonBusy();
    void bottomToolbarHiddenChanged(bool hidden);
    // The system's capture controls take the full screen (true) or leave it.
    void captureControlsHiddenChanged(bool hidden);
    // The hardware controls column steps aside (true) for the system's capture controls.
    void hardwareControlsInsetChanged(bool inset);
    // The controls turn to the device's orientation (radians).
    void interfaceRotationRequested(double radians);
    // A photo is being taken: the viewfinder blinks and the mode's shortcut is donated.
    void photoCaptureAnnounced();
    // A time-lapse run started (true: the capture-time layout of the capture bar) or
    // ended (false: the bar lays itself out again).
    void captureBarCapturingChanged(bool capturing);

private:
    class Screen;
    std::shared_ptr<CameraPresenter> presenter_;
    std::shared_ptr<Screen> screen_;
    void setLoading(bool loading);
    bool loading_ = false;
};

}  // namespace app
