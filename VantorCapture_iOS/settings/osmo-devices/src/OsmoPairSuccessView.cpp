#include <App/OsmoDevices/OsmoPairSuccessView.h>

#include <Platform/UI/FontSize.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

constexpr qreal kPictureScale = 3;  // drawn at three pixels a point, sharp on every screen
constexpr qreal kTitlePointSize = 30;
constexpr int kCardInset = 12;  // the title's and the buttons' edges inside the card
const QColor kInk(28, 28, 30);
const QColor kTick(52, 199, 89);

QPen inkPen(qreal width) { return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A green disc with a white tick, centred on `c`.
void drawTick(QPainter &p, QPointF c, qreal radius)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kTick);
    p.drawEllipse(c, radius, radius);
    p.setPen(QPen(Qt::white, radius * 0.28, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(c + QPointF(-radius * 0.45, radius * 0.02));
    tick.lineTo(c + QPointF(-radius * 0.1, radius * 0.38));
    tick.lineTo(c + QPointF(radius * 0.48, -radius * 0.34));
    p.drawPath(tick);
}

// A phone standing up, its frame `r`.
void drawPhone(QPainter &p, const QRectF &r)
{
    p.setPen(inkPen(2.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.width() * 0.18, r.width() * 0.18);
    p.drawLine(QPointF(r.center().x() - r.width() * 0.15, r.top() + 5), QPointF(r.center().x() + r.width() * 0.15, r.top() + 5));
}

// The gimbal's handle with its joystick, its frame `r`.
void drawHandle(QPainter &p, const QRectF &r)
{
    p.setPen(inkPen(2.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.width() / 2, r.width() / 2);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(r.center().x(), r.top() + r.width() * 0.75), r.width() * 0.16, r.width() * 0.16);
}

QPixmap canvas(QSizeF size)
{
    QPixmap pixmap((size * kPictureScale).toSize());
    pixmap.setDevicePixelRatio(kPictureScale);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// "device-paired": the phone and the gimbal's handle joined by the link, ticked.
QPixmap devicePairedPicture()
{
    // Drawn on a 220 x 60 grid, shown at 0.9 of it (the card leaves the two pictures
    // about 140 points between the title and the buttons).
    QPixmap pixmap = canvas(QSizeF(220, 54));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(11, 0);
    p.scale(0.9, 0.9);
    drawPhone(p, QRectF(40, 4, 30, 52));
    drawHandle(p, QRectF(152, 4, 22, 52));
    QPen dashed = inkPen(2);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(78, 30), QPointF(144, 30));
    drawTick(p, QPointF(111, 30), 13);
    return pixmap;
}

// "gimbal-success": a phone held level on the gimbal's arm above its handle, ticked.
QPixmap gimbalSuccessPicture()
{
    // Drawn on a 200 x 112 grid, shown at 0.75 of it.
    QPixmap pixmap = canvas(QSizeF(200, 84));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(25, 0);
    p.scale(0.75, 0.75);
    drawHandle(p, QRectF(88, 60, 24, 50));
    p.setPen(inkPen(4));
    p.setBrush(Qt::NoBrush);
    QPainterPath arm;
    arm.moveTo(100, 60);
    arm.lineTo(100, 50);
    arm.lineTo(136, 50);
    arm.lineTo(136, 36);
    p.drawPath(arm);
    p.setPen(inkPen(2.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(100, 55), 5, 5);
    const QRectF phone(52, 8, 96, 28);
    p.drawRoundedRect(phone, 6, 6);
    p.drawLine(QPointF(phone.left() + 6, phone.center().y() - 5), QPointF(phone.left() + 6, phone.center().y() + 5));
    p.setBrush(kInk);
    p.drawRect(QRectF(phone.center().x() - 10, phone.bottom() - 1, 20, 4));  // the clamp
    drawTick(p, QPointF(phone.right() + 4, phone.top() + 2), 12);
    return pixmap;
}

}  // namespace

QPixmap OsmoPairSuccessView::picture(const QString &name)
{
    if (name == QLatin1String("device-paired"))
        return devicePairedPicture();
    if (name == QLatin1String("gimbal-success"))
        return gimbalSuccessPicture();
    return {};
}

OsmoPairSuccessView::OsmoPairSuccessView(osmo::OsmoVersion version, QWidget *parent)
    : QWidget(parent), version_(version), card_(new QWidget(this))
{
    setObjectName("OsmoPairSuccessView");
    card_->setObjectName("OsmoPairSuccessCard");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setStyleSheet("#OsmoPairSuccessCard { background: white; border-radius: 20px; }");
    auto *layout = new QVBoxLayout(card_);
    layout->setContentsMargins(kCardInset, 32, kCardInset, 20);
    layout->setSpacing(0);
    title_ = new QLabel(QString::fromUtf8(osmo::description(version).data(), int(osmo::description(version).size())), card_);
    QFont font = title_->font();
    platform::ui::setLayoutPointSize(font, kTitlePointSize);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setStyleSheet("color: black;");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addSpacing(5);
    auto *paired = new QLabel(card_);
    paired->setObjectName("device-paired");
    paired->setAlignment(Qt::AlignCenter);
    paired->setPixmap(picture(paired->objectName()));
    layout->addWidget(paired, 1);
    layout->addSpacing(16);
    auto *gimbal = new QLabel(card_);
    gimbal->setObjectName("gimbal-success");
    gimbal->setAlignment(Qt::AlignCenter);
    gimbal->setPixmap(picture(gimbal->objectName()));
    layout->addWidget(gimbal, 1);
    layout->addSpacing(14);
    howTo_ = new QPushButton(QStringLiteral("How to use Osmo"), card_);
    howTo_->setFixedHeight(45);
    layout->addWidget(howTo_);
    layout->addSpacing(10);
    disconnect_ = new QPushButton(QStringLiteral("Disconnect this device"), card_);
    disconnect_->setFixedHeight(45);
    disconnect_->setStyleSheet("background: black; color: white;");
    layout->addWidget(disconnect_);
    connect(howTo_, &QPushButton::clicked, this, [this] {
        if (howToTapped)
            howToTapped();
    });
    connect(disconnect_, &QPushButton::clicked, this, [this] {
        if (disconnectTapped)
            disconnectTapped();
    });
    if (parent)
        setGeometry(parent->rect());
}

void OsmoPairSuccessView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect card = frameOfPresentedView(width(), height());
    fitTitle(card.width() - 2 * kCardInset);
    card_->setGeometry(card);
}

void OsmoPairSuccessView::fitTitle(int width)
{
    // The title shrinks until it fits the width on one line (a long model name on a
    // narrow screen), down to half its size; past that it wraps.
    QFont font = title_->font();
    const double available = std::max(1, width);
    double size = kTitlePointSize;
    for (; size > kTitlePointSize / 2; size -= 0.5) {
        platform::ui::setLayoutPointSize(font, size);
        if (QFontMetricsF(font).horizontalAdvance(title_->text()) <= available)
            break;
    }
    platform::ui::setLayoutPointSize(font, std::max(size, kTitlePointSize / 2));
    title_->setFont(font);
}

void OsmoPairSuccessView::mouseReleaseEvent(QMouseEvent *event)
{
    // The card takes its own presses; what reaches the cover is outside it.
    if (!card_->geometry().contains(event->position().toPoint()) && dismissTapped)
        dismissTapped();
}

}  // namespace app
