#include <App/Newsletter/NewsletterSignUpView.h>

#include <App/Newsletter/KlaviyoAPI.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/MainThread.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr const char *kFirstTimeBody =
    "Sign up for our free 7-day email tutorial. Each day we\u2019ll walk you through another section of the app, "
    "sharing tips, tricks, and everything you need to know to confidently start capturing incredible photos and "
    "videos. Plus, get personalized assistance by replying with follow-up questions. You in?";
constexpr const char *kReturningBody =
    "If you haven't yet, sign up for our free 7-day email tutorial. Each day we\u2019ll walk you through another "
    "section of the app, sharing tips, tricks, and everything you need to know to confidently start capturing "
    "incredible photos and videos. Plus, get personalized assistance by replying with follow-up questions. You in?";

const QColor kGrey(119, 119, 119);
const QColor kDisabledBackground(34, 34, 34);

// The form's sizes are the phone's points: one point a pixel.
QFont sized(QFont font, int points)
{
    font.setPixelSize(points);
    return font;
}

QColor themeColor() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

void logNewsletterEvent(const char *name)
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, {});
}

void setColors(QWidget *w, const QColor &text, std::optional<QColor> background = std::nullopt)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
    if (background)
        w->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 5px; }")
                             .arg(background->name(QColor::HexArgb), text.name(QColor::HexArgb)));
}

// Line spacing 2 in Qt's rich text: a paragraph with that much line height added.
QString spaced(const QString &html, int align)
{
    const char *a = align == Qt::AlignHCenter ? "center" : "left";
    return QStringLiteral("<p style=\"line-height: 115%; margin: 0; text-align: %1\">%2</p>").arg(a, html);
}

}  // namespace

std::string_view rawValue(PhotographerLevel level)
{
    switch (level) {
    case PhotographerLevel::none: return "none";
    case PhotographerLevel::amateur: return "amateur";
    case PhotographerLevel::expert: return "expert";
    }
    return "none";
}

PhotographerLevel photographerLevel(std::string_view raw)
{
    if (raw == "amateur")
        return PhotographerLevel::amateur;
    if (raw == "expert")
        return PhotographerLevel::expert;
    return PhotographerLevel::none;
}

UnderlineTextField::UnderlineTextField(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
}

void UnderlineTextField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), kGrey);
}

ActivityIndicator::ActivityIndicator(QWidget *parent) : QWidget(parent), timer_(new QTimer(this))
{
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
    resize(20, 20);
    hide();
}

void ActivityIndicator::startAnimating()
{
    timer_->start();
    show();
    raise();
}

void ActivityIndicator::stopAnimating()
{
    timer_->stop();
    hide();
}

bool ActivityIndicator::isAnimating() const { return timer_->isActive(); }

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c(Qt::white);
        c.setAlphaF(0.25 + 0.75 * (((i - step_ + 12) % 12) / 11.0));
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -5), QPointF(0, -9));
        p.rotate(30);
    }
}

NewsletterSignUpView::NewsletterSignUpView(bool firstTime, QWidget *parent)
    : QWidget(parent), api_(KlaviyoAPI::shared()), firstTime_(firstTime)
{
    setObjectName(QStringLiteral("NewsletterSignUpView"));
    setAttribute(Qt::WA_TranslucentBackground);

    containerView_ = new QWidget(this);
    containerView_->setObjectName(QStringLiteral("Background container"));
    containerView_->setAccessibleName(QStringLiteral("Background container"));
    containerView_->setAttribute(Qt::WA_StyledBackground);
    containerView_->setStyleSheet(QStringLiteral("#Background\\ container { background-color: rgba(0, 0, 0, 204); border-radius: 3px; }"));

    titleLabel_ = new QLabel(QStringLiteral("WANT MORE OUT OF THE APP?"), containerView_);
    titleLabel_->setFont(sized(appFont(15, FontWeight::medium), 15));
    setColors(titleLabel_, themeColor());

    bodyLabel_ = new QLabel(containerView_);
    bodyLabel_->setObjectName(QStringLiteral("newsletterBody"));
    bodyLabel_->setTextFormat(Qt::RichText);
    bodyLabel_->setWordWrap(true);
    bodyLabel_->setText(spaced(QString::fromUtf8(firstTime ? kFirstTimeBody : kReturningBody).toHtmlEscaped(), Qt::AlignLeft));
    bodyLabel_->setFont(sized(font(), 15));
    setColors(bodyLabel_, Qt::white);

    emailTextField_ = new UnderlineTextField(containerView_);
    emailTextField_->setObjectName(QStringLiteral("newsletterEmail"));
    emailTextField_->setPlaceholderText(QStringLiteral("you@example.com"));
    emailTextField_->setFont(sized(font(), 17));
    {
        QPalette p = emailTextField_->palette();
        p.setColor(QPalette::PlaceholderText, kGrey);
        p.setColor(QPalette::Text, Qt::white);
        emailTextField_->setPalette(p);
    }
    emailTextField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);

    failureLabel_ = new QLabel(QString::fromUtf8(kNewsletterFailureMessage), containerView_);
    failureLabel_->setObjectName(QStringLiteral("newsletterFailure"));
    failureLabel_->setWordWrap(true);
    failureLabel_->setFont(sized(font(), 12));
    setColors(failureLabel_, QColor(233, 41, 40));
    failureLabel_->hide();

    submitButton_ = new QPushButton(QStringLiteral("I'M IN"), containerView_);
    submitButton_->setObjectName(QStringLiteral("newsletterSubmit"));
    submitButton_->setFont(sized(appFont(14, FontWeight::medium), 14));
    skipButton_ = new QPushButton(QStringLiteral("CANCEL"), containerView_);
    skipButton_->setObjectName(QStringLiteral("newsletterSkip"));
    skipButton_->setFont(sized(appFont(14, FontWeight::medium), 14));
    skipButton_->setFlat(true);
    skipButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; }")
                                   .arg(themeColor().name()));

    activityIndicator_ = new ActivityIndicator(containerView_);

    privacyNote_ = new QLabel(this);
    privacyNote_->setObjectName(QStringLiteral("newsletterPrivacy"));
    privacyNote_->setTextFormat(Qt::RichText);
    privacyNote_->setText(spaced(QString::fromUtf8("We don\u2019t spam and we\u2019ll never share your <br> information, period. "
                                                   "<u>Privacy Policy</u>"),
                                 Qt::AlignHCenter));
    privacyNote_->setAlignment(Qt::AlignCenter);
    privacyNote_->setFont(sized(font(), 13));
    setColors(privacyNote_, kGrey);
    privacyNote_->setCursor(Qt::PointingHandCursor);

    connect(submitButton_, &QPushButton::clicked, this, [this] { didPressSubmitButton(); });
    connect(skipButton_, &QPushButton::clicked, this, [this] { didPressSkipButton(); });
    connect(emailTextField_, &QLineEdit::textChanged, this, [this] { updateSubmitButton(); });
    connect(emailTextField_, &QLineEdit::returnPressed, this, [this] {
        emailTextField_->clearFocus();
        updateSubmitButton();
    });
    // The privacy note is a link: a click on it opens the page.
    privacyNote_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    privacyNote_->setText(QStringLiteral("<a href=\"privacy\" style=\"color: #777777; text-decoration: none\">%1</a>")
                              .arg(privacyNote_->text()));
    connect(privacyNote_, &QLabel::linkActivated, this, [this] { didPressPrivacyPolicy(); });

    updateSubmitButton();
}

NewsletterSignUpView::~NewsletterSignUpView() = default;

void NewsletterSignUpView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int cw = std::max(0, w - 32);
    const int inner = std::max(0, cw - 40);
    const int bodyHeight = std::max(40, bodyLabel_->heightForWidth(inner));
    titleLabel_->setGeometry(20, 24, inner, 20);
    // The container fills the view above the privacy note (21 above it) and holds at
    // least its contents; the buttons sit 26 above its bottom, the field 20 above them.
    const int contentHeight = 24 + 20 + 6 + bodyHeight + 32 + 25 + 20 + 44 + 26;
    const int containerHeight = std::max({200, contentHeight, height() - 36 - 21});
    const int buttonsY = containerHeight - 26 - 44;
    const int fieldY = buttonsY - 20 - 25;
    bodyLabel_->setGeometry(20, 24 + 20 + 6, inner, std::max(bodyHeight, fieldY - 32 - 50));
    bodyLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    emailTextField_->setGeometry(20, fieldY, inner, 25);
    failureLabel_->setGeometry(20, fieldY + 26, inner, 18);
    const int submitWidth = std::max(85, inner - 85 - 10);
    submitButton_->setGeometry(cw - 20 - submitWidth, buttonsY, submitWidth, 44);
    skipButton_->setGeometry(20, buttonsY, 85, 44);
    activityIndicator_->move(submitButton_->geometry().center() - QPoint(10, 10));
    containerView_->setGeometry(16, 0, cw, containerHeight);
    privacyNote_->setGeometry((w - 284) / 2, std::max(containerHeight + 21, height() - 36), 284, 36);
}

void NewsletterSignUpView::updateSubmitButton()
{
    const bool enabled = !isSubmitting_ && isValidEmailAddress(emailTextField_->text().toStdString());
    submitButton_->setEnabled(enabled);
    if (enabled)
        setColors(submitButton_, Qt::white, themeColor());
    else
        setColors(submitButton_, kGrey, kDisabledBackground);
}

void NewsletterSignUpView::didPressSubmitButton()
{
    emailTextField_->clearFocus();
    const auto address = acceptedEmailAddress(emailTextField_->text().toStdString());
    if (!address || isSubmitting_) {
        updateSubmitButton();
        return;
    }
    updateSubmitButton();
    if (!api_->isConfigured()) {
        failureLabel_->setText(QString::fromUtf8(kNewsletterUnavailableMessage));
        failureLabel_->show();
        return;
    }
    failureLabel_->hide();
    activityIndicator_->startAnimating();
    isSubmitting_ = true;
    updateSubmitButton();
    SubscribeRequest request{{KlaviyoProfile{std::nullopt, *address, std::string(rawValue(level_)), "ios"}}};
    QPointer<NewsletterSignUpView> self = this;
    api_->subscribe(request, [self](bool success) {
        platform::ui::laterOnMainThread(self, [success](NewsletterSignUpView &view) { view.subscriptionFinished(success); });
    });
}

void NewsletterSignUpView::subscriptionFinished(bool success)
{
    activityIndicator_->stopAnimating();
    isSubmitting_ = false;
    if (delegate_) {
        if (success) {
            delegate_->newsletterSettings().setIsSignedUpForNewsletter(true);
            logNewsletterEvent("newsletter_subscribed");
            delegate_->dismissNewsletter();
            return;  // the pop-up and this view are on their way out
        }
        // Shown, offered again, and not an answer: the question stays open.
        failureLabel_->setText(QString::fromUtf8(kNewsletterFailureMessage));
        failureLabel_->show();
    }
    updateSubmitButton();
}

void NewsletterSignUpView::didPressSkipButton()
{
    if (!delegate_)
        return;
    delegate_->newsletterSettings().setIsSignedUpForNewsletter(false);
    logNewsletterEvent("newsletter_closed");
    delegate_->dismissNewsletter();
}

void NewsletterSignUpView::didPressPrivacyPolicy()
{
    if (delegate_)
        delegate_->openPrivacyPolicy(kPrivacyPolicyAddress);
}

}  // namespace app
