#pragma once
// The newsletter pop-up: the sign-up form over a dark, blurred picture of the screen
// beneath it, in a scroll view. Onboarding's newsletter step and the settings row
// "Subscribe to Our Newsletter" both open it with presentNewsletterPopUp().
//
// Thread rules: the main thread.

#include <App/Newsletter/NewsletterSignUpView.h>

#include <QImage>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace app {

// The widest the sign-up form grows: the widest phone's screen, in points.
inline constexpr int kSignUpMaxWidth = 430;

class PopUpNewsletterViewController final : public QWidget, public NewsletterDelegate {
public:
    PopUpNewsletterViewController(GeneralSettingsProvider &settings, QWidget *parent);

    // Run once, just before the pop-up closes itself (after "I'M IN" succeeded or
    // "CANCEL"); the presenter sets it before showing the pop-up.
    std::function<void()> willDismissCompletion;

    // Made on first use; never answered before: the first-time text.
    NewsletterSignUpView *newsletterView();
    QScrollArea *scrollView() const { return scrollView_; }

    GeneralSettingsProvider &newsletterSettings() override { return settings_; }
    void dismissNewsletter() override;
    void openPrivacyPolicy(const std::string &address) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void takeBackdrop();
    void scaleBackdrop();

    GeneralSettingsProvider &settings_;
    QScrollArea *scrollView_ = nullptr;
    NewsletterSignUpView *newsletterView_ = nullptr;
    QImage blocks_;    // the screen beneath, averaged over blocks
    QImage backdrop_;  // blocks_ at the pop-up's size
    bool dismissing_ = false;
};

// Shows the pop-up over the whole of `over` (raised, focused; it follows `over`'s
// size) and returns it; it deletes itself when it closes. The form keeps a phone's
// width (kSignUpMaxWidth), centred, in a wider window. The entry point of every screen that offers the
// newsletter.
PopUpNewsletterViewController *presentNewsletterPopUp(QWidget *over, GeneralSettingsProvider &settings,
                                                      std::function<void()> willDismissCompletion = {});

}  // namespace app
