#pragma once
// The newsletter sign-up form: the offer, the address field, "I'M IN" and "CANCEL",
// the privacy note. "I'M IN" is enabled only for an address the check accepts and
// while no submission runs; a submission sends the accepted address, and its answer
// decides: success stores the answer and closes the pop-up; a failure shows why,
// keeps the form for another try and stores nothing. "CANCEL" stores "no" and closes.
//
// Thread rules: the main thread; the service's answer is moved there before anything
// is touched, and a late answer for a closed form does nothing.

#include <App/Settings/SettingsProviders.h>
#include <App/Theme/Buttons.h>

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace app {

class KlaviyoAPI;

// The presenting pop-up as the form reaches it.
class NewsletterDelegate {
public:
    virtual ~NewsletterDelegate() = default;
    virtual GeneralSettingsProvider &newsletterSettings() = 0;
    // Runs the presenter's completion (once) and closes the pop-up.
    virtual void dismissNewsletter() = 0;
    virtual void openPrivacyPolicy(const std::string &address) = 0;
};

// A text field with one line under it.
class UnderlineTextField final : public QLineEdit {
public:
    explicit UnderlineTextField(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A white spinner, hidden while stopped.
class ActivityIndicator final : public QWidget {
public:
    explicit ActivityIndicator(QWidget *parent = nullptr);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *timer_;
    int step_ = 0;
};

enum class PhotographerLevel { none, amateur, expert };
std::string_view rawValue(PhotographerLevel level);
PhotographerLevel photographerLevel(std::string_view raw);  // any other text: none

inline constexpr const char *kNewsletterFailureMessage =
    "Sign-up failed. Check your connection and try again.";
// A build without a mail list (no list or key set): nothing can be sent, and no
// connection would help.
inline constexpr const char *kNewsletterUnavailableMessage = "Sign-up is not available: no mailing list is set up.";
inline constexpr const char *kPrivacyPolicyAddress = "https://www.vantor.com/pages/privacy-policy";

class NewsletterSignUpView final : public QWidget {
public:
    explicit NewsletterSignUpView(bool firstTime, QWidget *parent = nullptr);
    ~NewsletterSignUpView() override;

    void setDelegate(NewsletterDelegate *delegate) { delegate_ = delegate; }
    bool firstTime() const { return firstTime_; }
    bool isSubmitting() const { return isSubmitting_; }

    void didPressSubmitButton();
    void didPressSkipButton();
    void didPressPrivacyPolicy();

    QWidget *containerView() const { return containerView_; }
    QPushButton *submitButton() const { return submitButton_; }
    QPushButton *skipButton() const { return skipButton_; }
    UnderlineTextField *emailTextField() const { return emailTextField_; }
    // The view's selection group (no choices join it yet).
    const ButtonObserver &selectionGroup() const { return selectionGroup_; }
    ActivityIndicator *activityIndicator() const { return activityIndicator_; }
    QLabel *bodyLabel() const { return bodyLabel_; }
    QLabel *failureLabel() const { return failureLabel_; }
    QLabel *privacyNote() const { return privacyNote_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateSubmitButton();
    void subscriptionFinished(bool success);

    NewsletterDelegate *delegate_ = nullptr;
    std::shared_ptr<KlaviyoAPI> api_;
    PhotographerLevel level_ = PhotographerLevel::none;
    bool firstTime_;
    bool isSubmitting_ = false;
    QWidget *containerView_;
    QLabel *titleLabel_;
    QLabel *bodyLabel_;
    UnderlineTextField *emailTextField_;
    QLabel *failureLabel_;
    QPushButton *submitButton_;
    QPushButton *skipButton_;
    ActivityIndicator *activityIndicator_;
    ButtonObserver selectionGroup_;
    QLabel *privacyNote_;
};

}  // namespace app
