#pragma once
// The capture-failure alert: a sheet over the camera screen, at its bottom, titled
// "Capture Error" with the fixed message, a line on the cause when the photo library
// itself cannot be opened (a full disk, a read-only folder) or the storage the
// capture went to is out of space ("Out of Storage" and its advice), and the actions
// "Contact us" and "Cancel". It is asked for through the presenter's
// header-messaging role (the facade's `captureFailureAlertRequested`); the request
// builds it at once and shows it from the main queue. A request while it shows
// leaves the one alert.
//
// Thread rules: the main thread.

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace app {

class CaptureFailureAlert final : public QFrame {
    Q_OBJECT
public:
    // `contactUs` runs the support path (the settings screen with its support centre).
    explicit CaptureFailureAlert(QWidget *parent, std::function<void()> contactUs);

    static QString title();
    static QString message();
    // "The photo library cannot be opened: the disk is full" while the user's library
    // cannot be opened; else the out-of-storage text while `storageFull` says so;
    // empty otherwise.
    QString cause() const;
    // Asked at each request: whether the storage the capture went to is full.
    std::function<bool()> storageFull;

    // Builds the alert now and shows it once the main queue runs; a known cause of the
    // failure ("The library folder cannot be written") is shown in place of cause().
    void request(const QString &knownCause = {});
    bool isShowing() const { return isVisible(); }
    QPushButton *contactUsButton() const { return contactUs_; }
    QPushButton *cancelButton() const { return cancel_; }
    QLabel *causeLabel() const { return cause_; }
    // Lays it over the bottom of its parent.
    void place();

private:
    std::function<void()> contactUsAction_;
    QLabel *title_ = nullptr;
    QLabel *message_ = nullptr;
    QLabel *cause_ = nullptr;
    QPushButton *contactUs_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

}  // namespace app
