/*
 * Builds one announcement card as a column of parts, adding only the optional ones its contents
 * carry, and paints the rounded background and the picture by hand. The constructor does all the
 * assembling, and a part that is left out keeps a null pointer. Painting depends on that layout:
 * paintEvent reads the image row's geometry to place the pixmap. The close button stands outside
 * the column, so resizeEvent keeps it in its corner. The shop button's tap ends in an injected
 * opener or the desktop's own, the close button's in a delegate.
 */
#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/NewFeatures/CopyCouponButton.h>

#include "ContentAnalytics.h"

#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/UI/FontSize.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The pixels per point a file's name gives ("name@3x.png" 3, "name@2x.png" 2), else 1.
double imageScale(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.ends_with("@3x"))
        return 3;
    if (stem.ends_with("@2x"))
        return 2;
    return 1;
}

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    platform::ui::setLayoutPointSize(font, points);
    font.setWeight(weight);
    return font;
}

}  // namespace

AnnouncementModalView::AnnouncementModalView(AnnouncementModalContents contents, bool showCloseButton,
                                             bool fixedHeight, QWidget *parent)
    : QWidget(parent), contents_(std::move(contents))
{
    // Sent when the card is built, not when it is shown, so a list that builds three cards at once
    // sends three. The argument has been moved from by now: read contents_ from here on.
    content_analytics::send("announcement_modal_viewed", "value", contents_.campaignName);
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, fixedHeight ? 0 : 22);
    column->setSpacing(0);
    if (contents_.image) {
        QPixmap pixmap(QString::fromStdString(*contents_.image));
        // An image that cannot be loaded leaves image_ null, and the card is laid out as if it had
        // none.
        if (!pixmap.isNull()) {
            // The image's own height in points (a "@3x" file has three pixels a point),
            // a little less on a short screen; it fills its row by aspect, clipped
            // (paintEvent), so a wide image is never squeezed.
            pixmap.setDevicePixelRatio(imageScale(*contents_.image));
            const QScreen *screen = QGuiApplication::primaryScreen();
            const double factor = screen && screen->size().height() <= 700 ? 0.85 : 1.0;
            image_ = new QLabel(this);
            // A 150-pixel "@2x" image is 75 points high; on a short screen that is 63.75, rounded
            // to 64.
            image_->setFixedHeight(int(std::lround(pixmap.deviceIndependentSize().height() * factor)));
            // The label stays empty and only reserves the row; paintEvent draws the pixmap there.
            column->addWidget(image_);
            pixmap_ = std::move(pixmap);
        }
    }
    if (showCloseButton) {
        close_ = new QPushButton(QStringLiteral("✕"), this);
        close_->setFixedSize(48, 48);
        close_->setFlat(true);
        connect(close_, &QPushButton::clicked, this, [this] { closeButtonTapped(); });
    }
    // This stretch and the one at the end share the spare height, which centres the texts and
    // buttons below the image.
    column->addStretch(1);
    // Puts a widget in a row of its own with equal side insets. The layout takes whole points, so
    // the gap is rounded: 18.7 becomes 19 and 24.8 becomes 25.
    auto add = [column](QWidget *w, double spacingBefore, int inset) {
        if (spacingBefore > 0)
            column->addSpacing(int(spacingBefore + 0.5));
        auto *row = new QHBoxLayout;
        row->setContentsMargins(inset, 0, inset, 0);
        row->addWidget(w);
        column->addLayout(row);
    };
    if (contents_.surtitle) {
        surtitle_ = makeLabel(QString::fromStdString(*contents_.surtitle), appFont(11, FontWeight::bold),
                              QColor(0, 0, 0, int(0.3 * 255)), this);
        QFont f = surtitle_->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
        surtitle_->setFont(f);
        surtitle_->setFixedHeight(16);
        add(surtitle_, 0, 14);
        column->addSpacing(5);
    }
    title_ = makeLabel(QString::fromStdString(contents_.title), appFont(30, FontWeight::bold), Qt::black, this);
    title_->setWordWrap(true);
    add(title_, 0, 14);
    if (contents_.description) {
        description_ = makeLabel(QString::fromStdString(*contents_.description), systemFont(15.6),
                                 QColor(0, 0, 0, int(0.35 * 255)), this);
        description_->setWordWrap(true);
        add(description_, 18.7, 30);
    }
    // A title without an address, or an address without a title, makes no button.
    if (contents_.buttonTitle && contents_.buttonUrl) {
        shop_ = new QPushButton(QString::fromStdString(*contents_.buttonTitle), this);
        shop_->setFixedHeight(58);
        shop_->setFont(systemFont(15.6, QFont::Medium));
        const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
        shop_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 5px; }")
                                 .arg(accent.name()));
        connect(shop_, &QPushButton::clicked, this, [this] { shopButtonTapped(); });
        add(shop_, 24.8, 14);
    }
    if (contents_.copyCouponText && contents_.couponCode) {
        coupon_ = new CopyCouponButton(*contents_.copyCouponText, *contents_.couponCode, contents_.campaignName, this);
        coupon_->setFixedHeight(60);
        auto *shadow = new QGraphicsDropShadowEffect(coupon_);
        shadow->setColor(QColor(0, 0, 0, 128));
        shadow->setBlurRadius(1);
        shadow->setOffset(0, 0);
        coupon_->setGraphicsEffect(shadow);
        add(coupon_, 13, 14);
    }
    if (contents_.expirationText) {
        expiration_ = makeLabel(QString::fromStdString(*contents_.expirationText), systemFont(14.3),
                                QColor(0, 0, 0, int(0.4 * 255)), this);
        add(expiration_, 18.5, 14);
    }
    column->addStretch(1);
    // Widgets made later stack above earlier ones, so the close button is lifted over the parts
    // added after it.
    if (close_)
        close_->raise();
}

AnnouncementModalView::~AnnouncementModalView() = default;

// Logs the tap before looking at the address, so taps on an unusable one are counted too.
void AnnouncementModalView::shopButtonTapped()
{
    content_analytics::send("announcement_shop_button_tapped", "value", contents_.campaignName);
    if (!contents_.buttonUrl)
        return;
    const QUrl url(QString::fromStdString(*contents_.buttonUrl), QUrl::StrictMode);
    // A bare word such as "shop" is a valid relative URL, so validity alone is not enough: a
    // scheme is required as well.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (openURL_)
        openURL_(*contents_.buttonUrl);
    else
        QDesktopServices::openUrl(url);
}

void AnnouncementModalView::closeButtonTapped()
{
    // The card neither hides nor deletes itself; closing is up to the delegate, and with the
    // delegate gone the tap does nothing.
    if (auto delegate = delegate_.lock())
        delegate->announcementModalCloseTapped();
}

void AnnouncementModalView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(card, QColor(0xE8, 0xE8, 0xE6));
    if (image_ && !pixmap_.isNull()) {
        // Aspect fill: scaled to cover the image's row, centred, clipped to it and the card.
        const QRectF row = image_->geometry();
        const QSizeF size = pixmap_.deviceIndependentSize();
        // The larger ratio covers the row in both directions. A 300 x 50 point image in a 343 x 50
        // row gives max(1.143, 1), so it is drawn about 343 x 57 and loses some 3.6 points at the
        // top and at the bottom.
        const double scale = std::max(row.width() / size.width(), row.height() / size.height());
        const QSizeF drawn = size * scale;
        const QRectF target(row.center().x() - drawn.width() / 2, row.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.save();
        painter.setClipPath(card);
        // Intersecting keeps the card's rounded corners in the clip; replacing it would let the
        // picture fill them.
        painter.setClipRect(row, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target is in points but the source rectangle is in the pixmap's own pixels, hence
        // size() and not the device-independent size.
        painter.drawPixmap(target, pixmap_, QRectF(QPointF(0, 0), QSizeF(pixmap_.size())));
        painter.restore();
    }
    if (image_) {
        painter.setPen(QPen(QColor(0, 0, 0, int(0.2 * 255)), 0.3));
        // QRect::bottom() is the last row inside the rectangle, so one more is the edge below the
        // image.
        const qreal y = image_->geometry().bottom() + 1;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

void AnnouncementModalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (close_)
        close_->move(width() - close_->width(), 0);
}

}  // namespace app
