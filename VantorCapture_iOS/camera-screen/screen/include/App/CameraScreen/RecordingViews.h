#pragma once
// What the camera screen shows of a recording and of the presenter's alerts:
// - the alert sheet: a title, a message and the buttons the presenter gives; a
//   button closes the sheet and then runs its handler. An alert asked for while
//   another shows waits for it to close (none is lost).
// - the support mail of the capture-failure alert's "Contact us".
//
// Thread rules: the main thread.

#include <App/Presenter/PresenterDelegates.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <QFrame>
#include <QString>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

class AlertView final : public QFrame {
    Q_OBJECT
public:
    explicit AlertView(QWidget *parent);
    void present(const std::string &title, const std::string &message, std::vector<AlertAction> actions);
    bool isShowing() const { return isVisible(); }
    QString title() const;
    QString message() const;
    // The buttons of the alert that shows, in order.
    std::vector<QPushButton *> buttons() const { return buttons_; }
    std::size_t waiting() const { return queue_.size(); }
    // Lays it over the middle of its parent.
    void place();

private:
    struct Alert {
        std::string title, message;
        std::vector<AlertAction> actions;
    };
    void showNext();
    void choose(std::size_t index);

    std::deque<Alert> queue_;  // the first one shows
    QLabel *title_;
    QLabel *message_;
    QVBoxLayout *buttonsLayout_;
    std::vector<QPushButton *> buttons_;
};

// The support mail of a capture failure: "mailto:" the support address, with the
// subject "Bug Report – Fotaro App" and the body of the feedback mail (the device
// model, the system version, the app version and build, the user's identifier).
std::string captureFailureMailURL(const std::string &userID);
inline constexpr std::string_view kSupportAddress = "support@vantor.com";

}  // namespace app
