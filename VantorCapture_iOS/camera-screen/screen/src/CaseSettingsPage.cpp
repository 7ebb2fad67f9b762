#include <App/CameraScreen/CaseSettingsPage.h>

#include "ThemeAccent.h"

#include <App/Services/OutsideServices.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

constexpr int kNavigationBarHeight = 44, kBadgeSize = 25, kBadgeInset = 40, kSwitchWidth = 51, kSwitchHeight = 31;

QFont pixelFont(int pixelSize)
{
    QFont f;
    f.setPixelSize(pixelSize);
    return f;
}

}  // namespace

CaseSettingsRow::CaseSettingsRow(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(pixelFont(17));
    setFixedHeight(kHeight);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (switch_) {
            switch_ = !*switch_;
            update();
            emit switchChanged(*switch_);
        }
    });
}

void CaseSettingsRow::setDetail(const QString &detail)
{
    detail_ = detail;
    update();
}

void CaseSettingsRow::setDetailShown(bool shown)
{
    detailShown_ = shown;
    update();
}

void CaseSettingsRow::setBadgeShown(bool shown)
{
    badge_ = shown;
    update();
}

void CaseSettingsRow::setDisclosure(bool disclosure)
{
    disclosure_ = disclosure;
    update();
}

void CaseSettingsRow::setHighlights(bool highlights)
{
    highlights_ = highlights;
    pressed_ = pressed_ && highlights;
    update();
}

void CaseSettingsRow::setCentred(bool centred)
{
    centred_ = centred;
    update();
}

void CaseSettingsRow::setSwitch(bool on)
{
    switch_ = on;
    update();
}

// A row that does not highlight takes no part in presses.
void CaseSettingsRow::mousePressEvent(QMouseEvent *event)
{
    if (!highlights_) {
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
    QAbstractButton::mousePressEvent(event);
}

void CaseSettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    pressed_ = false;
    update();
    if (highlights_)
        QAbstractButton::mouseReleaseEvent(event);
    else
        event->ignore();
}

void CaseSettingsRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(28, 28, 30));
    if (pressed_ && isDown())
        p.fillRect(rect(), QColor(255, 255, 255, 51));
    p.setPen(QPen(QColor(255, 255, 255, 51), 0.5));
    p.drawLine(QPointF(16, height() - 0.25), QPointF(width(), height() - 0.25));
    p.setFont(font());
    p.setPen(Qt::white);
    if (centred_) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    p.drawText(QRect(16, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    int end = width() - 16;
    if (disclosure_) {
        p.setPen(QPen(QColor(255, 255, 255, 102), 2));
        const QPointF tip(end - 4, height() / 2.0);
        p.drawPolyline(QPolygonF{{tip.x() - 6, tip.y() - 7}, tip, {tip.x() - 6, tip.y() + 7}});
        end -= 20;
    }
    if (switch_) {
        const QRectF track(width() - 16 - kSwitchWidth, (height() - kSwitchHeight) / 2.0, kSwitchWidth, kSwitchHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(*switch_ ? themeAccent() : QColor(120, 120, 128, 90));
        p.drawRoundedRect(track, kSwitchHeight / 2.0, kSwitchHeight / 2.0);
        p.setBrush(Qt::white);
        const double knob = kSwitchHeight - 4;
        p.drawEllipse(QRectF(*switch_ ? track.right() - 2 - knob : track.left() + 2, track.top() + 2, knob, knob));
        end = int(track.left()) - 8;
    }
    if (badge_) {
        const QRectF badge(width() - kBadgeInset - kBadgeSize, (height() - kBadgeSize) / 2.0, kBadgeSize, kBadgeSize);
        p.setPen(Qt::NoPen);
        p.setBrush(themeAccent());
        p.drawRoundedRect(badge, kBadgeSize / 2.0, kBadgeSize / 2.0);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, "1");
        end = std::min(end, int(badge.left()) - 8);
    }
    if (detailShown_ && !detail_.isEmpty()) {
        p.setPen(QColor(255, 255, 255, 102));
        p.drawText(QRect(16, 0, end - 16, height()), Qt::AlignVCenter | Qt::AlignRight, detail_);
    }
}

CaseSettingsPage::CaseSettingsPage(const QString &heading, std::function<void()> didLoad, QWidget *parent)
    : QWidget(parent), didLoad_(std::move(didLoad))
{
    setObjectName("caseSettingsScreen");
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kNavigationBarHeight);
    back_ = new QPushButton(QString::fromUtf8("\u2039"), bar);
    back_->setObjectName("back");
    back_->setFlat(true);
    back_->setFont(pixelFont(30));
    back_->setStyleSheet("color: white; border: none;");
    back_->setGeometry(0, 0, kNavigationBarHeight, kNavigationBarHeight);
    connect(back_, &QPushButton::clicked, this, [this] { dismiss(); });
    heading_ = new QLabel(heading, bar);
    heading_->setFont(appFont(15, FontWeight::medium));
    heading_->setStyleSheet("color: white;");
    heading_->setAlignment(Qt::AlignCenter);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kNavigationBarHeight, 0, kNavigationBarHeight, 0);
    barRow->addWidget(heading_);
    column->addWidget(bar);

    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    column->addLayout(rows_);
    column->addStretch(1);
}

CaseSettingsPage::~CaseSettingsPage() = default;

QString CaseSettingsPage::heading() const { return heading_->text(); }

void CaseSettingsPage::addSection(const QString &header)
{
    auto *label = new QLabel(header, this);
    label->setFont(pixelFont(13));
    label->setStyleSheet("color: rgba(255, 255, 255, 153);");
    label->setContentsMargins(16, 0, 16, 6);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setFixedHeight(header.isEmpty() ? 35 : 55);
    rows_->addWidget(label);
}

CaseSettingsRow *CaseSettingsPage::addRow(const QString &title)
{
    auto *row = new CaseSettingsRow(title, this);
    rows_->addWidget(row);
    return row;
}

void CaseSettingsPage::addFooter(const QString &footer)
{
    auto *label = new QLabel(footer, this);
    label->setFont(pixelFont(13));
    label->setStyleSheet("color: rgba(255, 255, 255, 153);");
    label->setContentsMargins(16, 6, 16, 0);
    label->setWordWrap(true);
    rows_->addWidget(label);
}

CaseSettingsRow *CaseSettingsPage::row(const QString &title) const
{
    for (auto *row : findChildren<CaseSettingsRow *>())
        if (row->title() == title)
            return row;
    return nullptr;
}

void presentCasePage(QWidget &page, bool &loaded, const std::function<void()> &didLoad, const std::string &screenName)
{
    if (page.isVisible())
        return;
    if (page.parentWidget())
        page.setGeometry(page.parentWidget()->rect());
    page.show();
    page.raise();
    if (!loaded) {
        loaded = true;
        if (didLoad)
            didLoad();
        if (!screenName.empty())
            if (auto tracker = OutsideServices::usageTracker())
                tracker->sendScreenView(screenName);
    }
}

void CaseSettingsPage::present() { presentCasePage(*this, loaded_, didLoad_, screenName_); }

void CaseSettingsPage::reload()
{
    if (loaded_ && didLoad_)
        didLoad_();
}

void CaseSettingsPage::dismiss() { hide(); }

void CaseSettingsPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), qColor(screen_colors::darkBackground));
}

}  // namespace app
