#include <App/Newsletter/PopUpNewsletterViewController.h>

#include <App/Services/OutsideServices.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScroller>

namespace app {

namespace {

constexpr double kSignUpHeight = 475;

}  // namespace

PopUpNewsletterViewController::PopUpNewsletterViewController(GeneralSettingsProvider &settings, QWidget *parent)
    : QWidget(parent), settings_(settings)
{
    setObjectName(QStringLiteral("PopUpNewsletterViewController"));
    takeBackdrop();
    scrollView_ = new QScrollArea(this);
    scrollView_->setObjectName(QStringLiteral("newsletterScrollView"));
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(false);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setAttribute(Qt::WA_TranslucentBackground);
    scrollView_->viewport()->setAutoFillBackground(false);
    scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setAutoFillBackground(false);
    scrollView_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    newsletterView()->setParent(content);
    newsletterView()->setDelegate(this);
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("newsletter_viewed", {});
}

NewsletterSignUpView *PopUpNewsletterViewController::newsletterView()
{
    if (!newsletterView_)
        newsletterView_ = new NewsletterSignUpView(!settings_.isSignedUpForNewsletter().has_value());
    return newsletterView_;
}

void PopUpNewsletterViewController::takeBackdrop()
{
    QWidget *below = parentWidget();
    if (!below || below->width() <= 0 || below->height() <= 0)
        return;
    // A small copy smoothly scaled back up: the screen beneath, blurred.
    const QImage shot = below->grab().toImage();
    backdrop_ = shot.scaled(std::max(1, shot.width() / 12), std::max(1, shot.height() / 12), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
}

void PopUpNewsletterViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!scrollView_)
        return;  // the backdrop's picture is being taken
    scrollView_->setGeometry(rect());
    const int w = width();
    const int y = int(height() / 2.0 - kSignUpHeight / 2);
    const int top = std::max(0, y);
    newsletterView()->setGeometry(0, top, w, int(kSignUpHeight));
    scrollView_->widget()->resize(w, top + int(kSignUpHeight));
}

void PopUpNewsletterViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!backdrop_.isNull())
        p.drawImage(rect(), backdrop_);
    p.fillRect(rect(), QColor(0, 0, 0, 150));
}

void PopUpNewsletterViewController::dismissNewsletter()
{
    if (dismissing_)
        return;
    dismissing_ = true;
    if (auto completion = std::move(willDismissCompletion)) {
        willDismissCompletion = nullptr;
        completion();
    }
    hide();
    deleteLater();
}

void PopUpNewsletterViewController::openPrivacyPolicy(const std::string &address)
{
    LaunchWebLink::open(address);
}

PopUpNewsletterViewController *presentNewsletterPopUp(QWidget *over, GeneralSettingsProvider &settings,
                                                      std::function<void()> willDismissCompletion)
{
    auto *popUp = new PopUpNewsletterViewController(settings, over);
    popUp->willDismissCompletion = std::move(willDismissCompletion);
    popUp->setGeometry(over->rect());
    popUp->raise();
    popUp->show();
    popUp->newsletterView()->emailTextField()->setFocus();
    return popUp;
}

}  // namespace app
