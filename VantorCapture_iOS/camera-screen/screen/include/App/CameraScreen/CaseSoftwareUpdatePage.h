#pragma once
// The page on which the user installs new software on a case (the battery case or the
// second case). The page is passive: its owner sets the state, the offered version, a
// message and the progress; the page shows the state's texts, a picture, a progress
// bar and one large button, and reports its first showing and the button's taps.
//
// Thread rules: the main thread.

#include <App/Presenter/PresenterDelegates.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace app {

class CaseSoftwareUpdatePage final : public QWidget {
    Q_OBJECT
public:
    using State = CaseSoftwareUpdateState;
    struct Actions {
        std::function<void()> didLoad;        // once, the first time the page shows
        std::function<void()> buttonTapped;   // each tap while the button accepts them
    };

    CaseSoftwareUpdatePage(Actions actions, QWidget *parent);
    ~CaseSoftwareUpdatePage() override;

    // Shows the page over the whole of its parent (nothing while it shows already).
    void present();
    // Hides the page; it keeps its state for the next showing.
    void dismiss();
    bool isPresented() const { return isVisible(); }

    State state() const { return state_; }
    // Sets the state and shows it.
    void setState(State state);
    // Shows the current state: texts, picture, bar, button.
    void updateForState();
    // The offered version; it shows in the title while the page offers the update.
    void setCaseSoftwareString(const std::string &version);
    // Shows `message` as the detail text (until the next state shown hides it).
    void setCaseUpdateMessage(const std::string &message);
    // A download (`downloading`) or upload (`updating`) progress value, 0…1: the page
    // moves to that phase when it is elsewhere. With `downloadEndsNearlyFull` (the
    // battery case's page) a download at 0.99 or more moves it on to `updating`; the
    // second case's page stays `downloading` until the upload reports.
    void setProgress(State phase, float value, bool downloadEndsNearlyFull = true);

    QString titleText() const;
    // The detail text, empty while the detail is hidden.
    QString detailText() const;
    QString buttonTitle() const;
    bool buttonAcceptsTaps() const;
    QPushButton *installButton() const;
    QPushButton *backButton() const { return back_; }
    // The bar's value (0…1), none while the bar is hidden.
    std::optional<double> shownProgress() const;
    // The state's picture ("" for none).
    const QString &imageName() const { return image_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class InstallButton;
    class Picture;

    void setBar(float value);
    QString offerTitle() const;

    Actions actions_;
    bool loaded_ = false;
    State state_ = State::install;
    std::string version_;
    float downloadProgress_ = 0, installProgress_ = 0;
    QString image_;
    QWidget *navigationBar_;
    QPushButton *back_;
    QLabel *title_, *detail_;
    Picture *picture_;
    QProgressBar *bar_;
    InstallButton *button_;
};

}  // namespace app
