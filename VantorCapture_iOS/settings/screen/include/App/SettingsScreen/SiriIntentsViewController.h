#pragma once
// The voice-shortcut setup page: three numbered steps that tell how to reach the
// assistant's shortcut settings for the app, drawn as rows of the system's settings.
// Loading it donates the take-photo activity (made current, then invalidated) and
// the take-video activity (left current while the page lives), so that the system
// can suggest both. Its "OPEN VANTOR SETTINGS" button runs `openSettings` (on the
// desktop the app's own settings at its shortcuts) and logs
// "siri_shortcut_setup_tapped" whether or not anything opened.
//
// Thread rules: the main thread.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace app {

struct ShortcutActivity;

class SiriIntentsViewController final : public QWidget {
    Q_OBJECT
public:
    // `legacyModel`: the narrow spacing of the oldest phones (16, 8 and 24 points
    // instead of 32, 16 and 40); none: the running device's.
    explicit SiriIntentsViewController(QWidget *parent = nullptr, std::optional<bool> legacyModel = std::nullopt);
    ~SiriIntentsViewController() override;

    static QString title() { return QStringLiteral("SIRI SHORTCUTS SETUP"); }

    // Builds the page and donates the two activities (once; later calls do nothing).
    void viewDidLoad();
    // What the button opens; answers whether something opened (unset: nothing does).
    std::function<bool()> openSettings;
    // The button's action.
    void handleButtonPress();

    int sideMargin() const { return sideMargin_; }
    int smallSpacing() const { return smallSpacing_; }
    int largeSpacing() const { return largeSpacing_; }

    QLabel *stepOneImageView() const { return stepOne_; }
    QLabel *stepTwoImageView() const { return stepTwo_; }
    QLabel *stepThreeImageView() const { return stepThree_; }
    QLabel *settingsLabel() const { return settingsLabel_; }
    // Made on first use (the accent of that moment).
    QPushButton *siriButton();
    QLabel *siriLabel() const { return siriLabel_; }
    QLabel *shortcutsLabel() const { return shortcutsLabel_; }
    QWidget *fakeSiriCell() const { return fakeSiriCell_; }
    QWidget *fakeShortcutsCell() const { return fakeShortcutsCell_; }
    QWidget *contentView() const { return content_; }
    QScrollArea *scrollView() const { return scroll_; }
    // The activity the page holds current (the take-video one once loaded).
    const ShortcutActivity *userActivity() const { return userActivity_.get(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void donateShortcutActivities();
    void layoutSteps();

    int sideMargin_, smallSpacing_, largeSpacing_;
    bool loaded_ = false;
    QScrollArea *scroll_;
    QWidget *content_;
    QLabel *stepOne_, *stepTwo_, *stepThree_;
    QLabel *settingsLabel_, *siriLabel_, *shortcutsLabel_;
    QPushButton *siriButton_ = nullptr;
    QWidget *fakeSiriCell_, *fakeShortcutsCell_;
    std::unique_ptr<ShortcutActivity> userActivity_;
};

}  // namespace app
