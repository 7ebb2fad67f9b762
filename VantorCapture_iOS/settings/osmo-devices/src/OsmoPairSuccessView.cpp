#include <App/OsmoDevices/OsmoPairSuccessView.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

OsmoPairSuccessView::OsmoPairSuccessView(osmo::OsmoVersion version, QWidget *parent)
    : QWidget(parent), version_(version), card_(new QWidget(this))
{
    setObjectName("OsmoPairSuccessView");
    card_->setObjectName("OsmoPairSuccessCard");
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setStyleSheet("#OsmoPairSuccessCard { background: white; border-radius: 20px; }");
    auto *layout = new QVBoxLayout(card_);
    layout->setContentsMargins(12, 32, 12, 20);
    layout->setSpacing(0);
    title_ = new QLabel(QString::fromUtf8(osmo::description(version).data(), int(osmo::description(version).size())), card_);
    QFont font = title_->font();
    font.setPointSizeF(30);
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
    layout->addWidget(paired, 1);
    layout->addSpacing(16);
    auto *gimbal = new QLabel(card_);
    gimbal->setObjectName("gimbal-success");
    gimbal->setAlignment(Qt::AlignCenter);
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
    card_->setGeometry(frameOfPresentedView(width(), height()));
}

void OsmoPairSuccessView::mouseReleaseEvent(QMouseEvent *event)
{
    // The card takes its own presses; what reaches the cover is outside it.
    if (!card_->geometry().contains(event->position().toPoint()) && dismissTapped)
        dismissTapped();
}

}  // namespace app
