#include <App/Newsletter/PopUpNewsletterViewController.h>

#include <App/Services/OutsideServices.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>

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
    if (parent)
        parent->installEventFilter(this);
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
    // The screen beneath averaged over blocks of 12 × 12 pixels, drawn back smoothly
    // scaled up: a blur. (On this thread: Qt's own smooth scaling hands large images to
    // its thread pool.)
    const QImage shot = below->grab().toImage().convertToFormat(QImage::Format_RGB32);
    constexpr int block = 12;
    const int w = std::max(1, shot.width() / block), h = std::max(1, shot.height() / block);
    blocks_ = QImage(w, h, QImage::Format_RGB32);
    for (int by = 0; by < h; ++by) {
        for (int bx = 0; bx < w; ++bx) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int y = by * block; y < std::min(shot.height(), (by + 1) * block); ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
                for (int x = bx * block; x < std::min(shot.width(), (bx + 1) * block); ++x, ++n) {
                    r += qRed(row[x]);
                    g += qGreen(row[x]);
                    b += qBlue(row[x]);
                }
            }
            blocks_.setPixel(bx, by, n ? qRgb(r / n, g / n, b / n) : qRgb(0, 0, 0));
        }
    }
}

void PopUpNewsletterViewController::scaleBackdrop()
{
    backdrop_ = QImage();
    if (blocks_.isNull() || width() <= 0 || height() <= 0)
        return;
    // Bilinear from the block averages, pixel centres to block centres.
    backdrop_ = QImage(width(), height(), QImage::Format_RGB32);
    const double sx = double(blocks_.width()) / width(), sy = double(blocks_.height()) / height();
    for (int y = 0; y < height(); ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(blocks_.height() - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, blocks_.height() - 1);
        const double ty = fy - y0;
        auto *out = reinterpret_cast<QRgb *>(backdrop_.scanLine(y));
        const auto *r0 = reinterpret_cast<const QRgb *>(blocks_.constScanLine(y0));
        const auto *r1 = reinterpret_cast<const QRgb *>(blocks_.constScanLine(y1));
        for (int x = 0; x < width(); ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(blocks_.width() - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, blocks_.width() - 1);
            const double tx = fx - x0;
            auto mix = [&](int (*channel)(QRgb)) {
                const double top = channel(r0[x0]) * (1 - tx) + channel(r0[x1]) * tx;
                const double bottom = channel(r1[x0]) * (1 - tx) + channel(r1[x1]) * tx;
                return int(top * (1 - ty) + bottom * ty + 0.5);
            };
            out[x] = qRgb(mix(qRed), mix(qGreen), mix(qBlue));
        }
    }
}

bool PopUpNewsletterViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void PopUpNewsletterViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (backdrop_.size() != size())
        scaleBackdrop();
    if (!scrollView_)
        return;  // the backdrop's picture is being taken
    scrollView_->setGeometry(rect());
    // The phone's layout (the form the window's width) up to a phone's width, then
    // that width in the middle: a desktop window keeps a form of a phone's shape.
    const int w = std::min(width(), kSignUpMaxWidth);
    const int y = int(height() / 2.0 - kSignUpHeight / 2);
    const int top = std::max(0, y);
    newsletterView()->setGeometry((width() - w) / 2, top, w, int(kSignUpHeight));
    scrollView_->widget()->resize(width(), top + int(kSignUpHeight));
}

void PopUpNewsletterViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!backdrop_.isNull())
        p.drawImage(0, 0, backdrop_);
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
