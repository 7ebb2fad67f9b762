/*
 * Turns a stored announcement into the contents of a modal card and of a small banner, and draws
 * both. modalContents() supplies what AnnouncementViewController shows; there a tap outside the
 * card and the card's own close tap both end in handleTap(), the latter by way of CloseDelegate.
 * bannerContents() does the same for AnnouncementBannerView, which takes no mouse input and
 * reports its height to its delegate. Links from the card pass through openAnnouncementLink().
 */
#include <App/Announcements/AnnouncementViews.h>

#include <App/Analytics/Analytics.h>
#include <App/Announcements/AnnouncementHandler.h>
#include <App/Logging/OSLogging.h>
#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/WebLinks/LaunchWebLink.h>
#include <Platform/UI/FontSize.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace app {
namespace {

void sendEvent(std::string_view name, std::string_view value)
{
    if (auto logger = OutsideServices::analytics())
        logger->logEvent(normalize(name), AnalyticsParameters{{"value", AnalyticsValue(normalize(value))}});
}

QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    platform::ui::setLayoutPointSize(f, size);
    f.setWeight(weight);
    return f;
}

QLabel *bannerLabel(const std::string &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(QString::fromStdString(text), parent);
    l->setFont(font);
    // QLabel draws its text in the WindowText role, so that role is changed in a copy of the
    // palette and the copy set back.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

AnnouncementModalContents modalContents(const Announcement &announcement)
{
    const auto f = fields(announcement);
    AnnouncementModalContents c;
    c.campaignName = f.campaignName;
    if (auto name = forScale(f.modalImageFileName2x, f.modalImageFileName3x,
                             AnnouncementHandler::environment().screenScale)) {
        // Loaded once just to test it: a missing or damaged file leaves `image` unset.
        // bannerContents() makes no such test, as the banner view checks the pixmap itself.
        if (auto path = AnnouncementHandler::imagePath(*name); path && !QPixmap(QString::fromStdString(path->string())).isNull())
            c.image = path->string();
    }
    c.surtitle = f.modalSurtitle;
    c.title = f.modalTitle;
    c.description = f.modalDescription;
    c.buttonTitle = f.modalButtonTitle;
    c.buttonUrl = f.modalButtonUrl;
    c.copyCouponText = f.modalCopyCouponText;
    c.couponCode = f.couponCode;
    c.expirationText = f.modalExpirationText;
    return c;
}

AnnouncementBannerContents bannerContents(const Announcement &announcement)
{
    const auto f = fields(announcement);
    AnnouncementBannerContents c;
    const std::string &name =
        forScale(f.bannerImageFileName2x, f.bannerImageFileName3x, AnnouncementHandler::environment().screenScale);
    if (auto path = AnnouncementHandler::imagePath(name))
        c.imagePath = path->string();
    c.headlineText = f.bannerHeadlineText;
    c.title = f.bannerTitle;
    c.subtitle = f.bannerSubtitle;
    c.description = f.bannerDescription;
    return c;
}

bool openAnnouncementLink(const std::string &url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // QUrl lower-cases the scheme, so "HTTPS" passes too; text without a scheme, such as
    // "shop/spring", is refused.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) {
        OSLogging::ui().error("Announcement link refused (not https): {}", platform::log::Private{url});
        return false;
    }
    if (auto opener = UrlOpener::shared())
        opener->open(url);
    else
        QDesktopServices::openUrl(parsed);
    // True says that the link was handed on, not that a browser opened it.
    return true;
}

// MARK: announcement controller

class AnnouncementViewController::CloseDelegate final : public AnnouncementModalDelegate {
public:
    explicit CloseDelegate(AnnouncementViewController *owner) : owner_(owner) {}
    void announcementModalCloseTapped() override
    {
        if (owner_)
            owner_->handleTap();
    }
    // Goes null by itself when the controller is destroyed, so a close tap arriving after that
    // does nothing.
    QPointer<AnnouncementViewController> owner_;
};

AnnouncementViewController::AnnouncementViewController(AnnouncementModalContents contents, QWidget *parent)
    : QWidget(parent), closeDelegate_(std::make_shared<CloseDelegate>(this))
{
    // close() leads to the controller's deletion, so it must be created with new, and plain
    // pointers to it are not to be used after dismissal.
    setAttribute(Qt::WA_DeleteOnClose);
    card_ = new AnnouncementModalView(std::move(contents), true, false, this);
    card_->setDelegate(closeDelegate_);
    card_->setOpenURL([](const std::string &url) { openAnnouncementLink(url); });
    if (auto tracker = OutsideServices::usageTracker())
        tracker->sendScreenView("Announcement Modal Screen");
    // The name is read back from the card because `contents` was moved into it above. Both the
    // screen view and this event are sent at construction, not when the modal is shown.
    sendEvent("announcement_modal_viewed", card_->contents().campaignName);
}

AnnouncementViewController::~AnnouncementViewController() = default;

void AnnouncementViewController::presentOver(QWidget *host)
{
    // setParent() hides the widget, so show() has to come after it; raise() then puts it above the
    // host's other children. The host must not be null.
    setParent(host);
    setGeometry(host->rect());
    show();
    raise();
}

void AnnouncementViewController::handleTap()
{
    // Emitted first, while the controller is still whole; close() then schedules its deletion.
    emit dismissed();
    close();
}

void AnnouncementViewController::mouseReleaseEvent(QMouseEvent *event)
{
    // Touches that land on the dimmed area reach the controller itself; those on
    // the card's own views are the card's.
    if (event->button() == Qt::LeftButton && !card_->geometry().contains(event->position().toPoint()))
        handleTap();
    // After a tap outside the card, handleTap() has already closed the widget, but
    // WA_DeleteOnClose leaves the deletion to the event loop, so the object is still alive for
    // this call.
    QWidget::mouseReleaseEvent(event);
}

void AnnouncementViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 204));
}

void AnnouncementViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void AnnouncementViewController::layoutCard()
{
    const int w = std::max(0, width() - 36);
    // A result of 0 or less means the card offers no height for this width, and its size hint is
    // used instead.
    const int h = std::min(card_->heightForWidth(w) > 0 ? card_->heightForWidth(w) : card_->sizeHint().height(),
                           height());
    // The centre lies a little above the middle: in a height of 844, 422 * 0.95 gives 400, so a
    // card 500 high starts at 150. A card 844 high would start at -22 and is held at 0.
    const int centreY = int(height() / 2.0 * 0.95);
    card_->setGeometry(18, std::max(0, centreY - h / 2), w, h);
}

// MARK: banner

AnnouncementBannerView::AnnouncementBannerView(AnnouncementBannerContents contents, QWidget *parent)
    : QWidget(parent), contents_(std::move(contents))
{
    // Covers the child labels as well: taps go past the whole banner to the widget that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x22, 0x22, 0x22));
    setPalette(p);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    imageView_ = new QLabel(this);
    imageView_->setFixedWidth(84);
    // The picture is stretched to fill the column without keeping its ratio; with no picture the
    // 84 stay as empty space.
    imageView_->setScaledContents(true);
    if (contents_.imagePath) {
        QPixmap pixmap(QString::fromStdString(*contents_.imagePath));
        if (!pixmap.isNull())
            imageView_->setPixmap(pixmap);
    }
    row->addWidget(imageView_);
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    stack_ = new QWidget(this);
    auto *stack = new QVBoxLayout(stack_);
    stack->setContentsMargins(9, 9, 9, 11);
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    headline_ = bannerLabel(contents_.headlineText, systemFont(10.4, QFont::Medium), accent, stack_);
    title_ = bannerLabel(contents_.title, systemFont(18.2, QFont::Medium), Qt::white, stack_);
    subtitle_ = bannerLabel(contents_.subtitle, systemFont(14.3), QColor(255, 255, 255, 128), stack_);
    stack->addWidget(headline_);
    stack->addWidget(title_);
    stack->addWidget(subtitle_);
    right->addWidget(stack_);
    if (contents_.description) {
        descLabel_ = bannerLabel(*contents_.description, systemFont(14.3), QColor(255, 255, 255, 128), this);
        descLabel_->setWordWrap(true);
        descLabel_->setContentsMargins(12, 9, 12, 11);
        right->addWidget(descLabel_);
    }
    row->addLayout(right, 1);
}

void AnnouncementBannerView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 51), 0.4));
    // Inset by half the 0.4 pen width, so the whole stroke falls inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.2, 0.2, -0.2, -0.2), 3, 3);
    if (descLabel_) {
        const qreal y = stack_->geometry().bottom();
        painter.drawLine(QPointF(imageView_->geometry().right(), y), QPointF(width(), y));
    }
}

void AnnouncementBannerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Sent on width changes too. If the delegate changes the banner's height in reply, this runs
    // again until the size stays the same.
    if (auto d = delegate_.lock())
        d->bannerDidLayout(height());
}

}  // namespace app
