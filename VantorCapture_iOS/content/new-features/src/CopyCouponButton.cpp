/*
 * Lays out an icon cell and a label side by side and paints the divider and the copy icon beneath
 * them at fixed positions that match that layout. A left-button release inside the row runs
 * btnTapped, which sets couponCodeCopied_. That flag guards the clipboard and also tells
 * paintEvent to stop drawing the icon, so the tick set as the cell's text takes its place.
 */
#include <App/NewFeatures/CopyCouponButton.h>

#include <App/Analytics/Analytics.h>
#include <App/Services/OutsideServices.h>
#include <Platform/UI/FontSize.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace app {

namespace {

void sendCouponEvent(std::string_view name, std::string_view value)
{
    // Without a logger the event is dropped and the tap goes on as usual.
    if (auto logger = OutsideServices::analytics())
        logger->logEvent(normalize(name), AnalyticsParameters{{"value", AnalyticsValue(normalize(value))}});
}

QFont couponFont(double size)
{
    QFont f;
    platform::ui::setLayoutPointSize(f, size);
    return f;
}

}  // namespace

CopyCouponButton::CopyCouponButton(std::string text, std::string couponCode, std::optional<std::string> campaignName,
                                   QWidget *parent)
    : QWidget(parent), text_(std::move(text)), couponCode_(std::move(couponCode)), campaignName_(std::move(campaignName))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 30, 0);
    row->setSpacing(0);
    stateImageView_ = new QLabel(this);
    stateImageView_->setObjectName(QStringLiteral("copy_coupon_ico"));
    // paintEvent relies on this width: it centres the icon at 28 and draws the divider at 56.4,
    // just past the cell. Change the three together.
    stateImageView_->setFixedWidth(56);
    stateImageView_->setAlignment(Qt::AlignCenter);
    // The copy icon is drawn (paintEvent): the fonts at hand have no copy glyph.
    row->addWidget(stateImageView_);
    row->addSpacing(19);
    label_ = new QLabel(QString::fromStdString(text_), this);
    label_->setFont(couponFont(13));
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setContentsMargins(0, 14, 0, 14);
    label_->setStyleSheet(QStringLiteral("color: black;"));
    row->addWidget(label_, 1);
}

void CopyCouponButton::btnTapped()
{
    // value_or makes a temporary string that lives until the call returns, so passing it as a view
    // is sound; a missing campaign name is sent as empty text.
    sendCouponEvent("announcement_coupon_copied", campaignName_.value_or(""));
    if (couponCodeCopied_)
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(couponCode_));
    couponCodeCopied_ = true;
    stateImageView_->setObjectName(QStringLiteral("ico_gallery_selected"));
    stateImageView_->setText(QStringLiteral("\u2713"));
    label_->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 128);"));
    label_->setText(QStringLiteral("Promo code copied to clipboard"));
}

void CopyCouponButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The tap counts on release, so dragging off the row before letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        btnTapped();
    // The base handler ignores the event, which passes it on to the parent widget.
    QWidget::mouseReleaseEvent(event);
}

void CopyCouponButton::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(QColor(0, 0, 0, 51), 0.3));
    painter.drawLine(QPointF(56.4, 0), QPointF(56.4, height()));
    if (couponCodeCopied_)
        return;
    // Two overlapping sheets, centred in the icon's cell.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1.4));
    painter.setBrush(Qt::white);
    // The sheets reach from 7 left to 7 right of this point and from 9 above to 8 below, a 14 x 17
    // icon about the cell's middle.
    const QPointF c(28, height() / 2.0);
    painter.drawRoundedRect(QRectF(c.x() - 7, c.y() - 9, 11, 13), 2, 2);
    // Drawn second, its white fill hides the part of the first sheet that it overlaps.
    painter.drawRoundedRect(QRectF(c.x() - 4, c.y() - 5, 11, 13), 2, 2);
}

}  // namespace app
