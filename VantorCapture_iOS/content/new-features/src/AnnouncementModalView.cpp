#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/NewFeatures/CopyCouponButton.h>

#include "ContentAnalytics.h"

#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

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

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

}  // namespace

AnnouncementModalView::AnnouncementModalView(AnnouncementModalContents contents, bool showCloseButton,
                                             bool fixedHeight, QWidget *parent)
    : QWidget(parent), contents_(std::move(contents))
{
    content_analytics::send("announcement_modal_viewed", "value", contents_.campaignName);
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, fixedHeight ? 0 : 22);
    column->setSpacing(0);
    if (contents_.image) {
        QPixmap pixmap(QString::fromStdString(*contents_.image));
        if (!pixmap.isNull()) {
            image_ = new QLabel(this);
            image_->setPixmap(pixmap);
            image_->setScaledContents(true);
            image_->setFixedHeight(pixmap.height());
            column->addWidget(image_);
        }
    }
    if (showCloseButton) {
        close_ = new QPushButton(QStringLiteral("✕"), this);
        close_->setFixedSize(48, 48);
        close_->setFlat(true);
        connect(close_, &QPushButton::clicked, this, [this] { closeButtonTapped(); });
    }
    column->addStretch(1);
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
    if (close_)
        close_->raise();
}

AnnouncementModalView::~AnnouncementModalView() = default;

void AnnouncementModalView::shopButtonTapped()
{
    content_analytics::send("announcement_shop_button_tapped", "value", contents_.campaignName);
    if (!contents_.buttonUrl)
        return;
    const QUrl url(QString::fromStdString(*contents_.buttonUrl), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (openURL_)
        openURL_(*contents_.buttonUrl);
    else
        QDesktopServices::openUrl(url);
}

void AnnouncementModalView::closeButtonTapped()
{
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
    if (image_) {
        painter.setPen(QPen(QColor(0, 0, 0, int(0.2 * 255)), 0.3));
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
