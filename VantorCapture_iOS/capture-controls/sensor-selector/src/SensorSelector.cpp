/*
 * Draws and runs a row of round camera buttons that is either folded to the chosen one or open on
 * a capsule. Each button is created once and kept in allButtons_, while items_ holds the ones on
 * offer in display order. Taps, setExpanded and selectSensor all end in applyVisibility, which
 * hides or shows buttons, lays them out and then calls onSizeChanged. The widget does not change
 * its own width: the owner reads preferredWidth and resizes it, and resizeEvent centres the row
 * again.
 */
#include <App/SensorSelector/SensorSelector.h>

#include <App/PresetValues/CameraSensorWithZoom.h>

#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace app {

namespace {
// The margins are the gap above and below a button, so they set its diameter: 42 - 2 * 2 = 38 for
// the chosen one and 42 - 2 * 5 = 32 for the others.
constexpr double kHeight = 42;
constexpr double kSpacing = 15;
constexpr double kSelectedMargin = 2, kDeselectedMargin = 5;

QColor accentColor() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }
}  // namespace

QString sensorTitle(CameraSensor sensor, std::string_view modelName, bool selected)
{
    QString title;
    switch (sensor) {
    case CameraSensor::ultraWide: title = "0.5"; break;
    case CameraSensor::wide:
    case CameraSensor::front: title = "1"; break;
    case CameraSensor::tele: {
        // The raw value is passed on with its explicit length, so it needs no terminating zero.
        const auto zoom = rawValue(CameraSensorWithZoom::options(modelName));
        title = QString::fromLatin1(zoom.data(), qsizetype(zoom.size()));
        break;
    }
    }
    if (selected)
        title += QString::fromUtf8("\u2009\u2009\u00D7");
    return title;
}

SensorSelectorButton::SensorSelectorButton(CameraSensor sensor, std::string modelName, double selectedSize,
                                           double deselectedSize, QWidget *parent)
    : CircularButton(parent),
      sensor_(sensor),
      modelName_(std::move(modelName)),
      selectedSize_(selectedSize),
      deselectedSize_(deselectedSize)
{
    // The name is built from the unselected title, so it stays the same when the selection
    // changes, for example "SensorButton_0.5".
    setObjectName(QStringLiteral("SensorButton_%1").arg(sensorTitle(sensor, modelName_, false)));
    setFocusPolicy(Qt::NoFocus);
    setItemSelected(false);
}

void SensorSelectorButton::setItemSelected(bool selected)
{
    selected_ = selected;
    setText(sensorTitle(sensor_, modelName_, selected));
    // The size is set again in pixels, so 14 and 12 count in the same units as the button's
    // diameter.
    QFont font = appFont(selected ? 14 : 12, FontWeight::semibold);
    font.setPixelSize(selected ? 14 : 12);
    setFont(font);
    // currentSize() reads selected_, so the flag has to be set before this. The button's place in
    // the row is left to layOutItems.
    resize(int(currentSize()), int(currentSize()));
    update();
}

void SensorSelectorButton::setGroupExpanded(bool expanded)
{
    groupExpanded_ = expanded;
    update();
}

void SensorSelectorButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(34, 34, 34, 128));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(font());
    p.setPen(selected_ && groupExpanded_ ? accentColor() : QColor(Qt::white));
    // The title turns about the button's centre (the circle looks the same turned).
    const QPointF centre = QRectF(rect()).center();
    // The painter applies the latest call first: the title is moved so that the centre lies at the
    // origin, turned, then moved back. The centre comes from a QRectF because QRect::center()
    // would give 18 instead of 19 for a 38-pixel button.
    p.translate(centre);
    p.rotate(contentRotation() * 180.0 / M_PI);
    p.translate(-centre);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void ExpandingSensorSelector::rotate(double radians)
{
    // Buttons not on offer are turned too, so one that setAvailableSensors brings in later already
    // has the right angle.
    for (const auto &[sensor, button] : allButtons_)
        button->setContentRotation(radians);
}

ExpandingSensorSelector::ExpandingSensorSelector(std::string modelName, QWidget *parent)
    : QWidget(parent), modelName_(std::move(modelName))
{
    setObjectName("SensorSelector");
    for (const auto sensor : {CameraSensor::ultraWide, CameraSensor::wide, CameraSensor::tele}) {
        // The selector is the Qt parent and deletes the buttons; the map and items_ only point to
        // them.
        auto *b = new SensorSelectorButton(sensor, modelName_, kHeight - 2 * kSelectedMargin,
                                           kHeight - 2 * kDeselectedMargin, this);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, b] { itemTapped(b); });
        allButtons_[sensor] = b;
    }
    setFixedHeight(int(kHeight));
}

void ExpandingSensorSelector::setAvailableSensors(const std::vector<CameraSensor> &sensors)
{
    std::vector<SensorSelectorButton *> items;
    for (const auto sensor : sensors)
        if (const auto it = allButtons_.find(sensor); it != allButtons_.end())
            items.push_back(it->second);
    // Checked before anything is touched, so a list without usable sensors keeps the present
    // buttons, selection and open state.
    if (items.empty())
        return;
    // applyVisibility walks only items_, so buttons that drop out of the list must be hidden while
    // the old list is still there.
    for (auto *b : items_)
        b->hide();
    items_ = std::move(items);
    expanded_ = false;
    for (auto *b : items_) {
        b->setGroupExpanded(false);
        b->setItemSelected(false);
    }
    select(items_.front());
}

void ExpandingSensorSelector::selectSensor(CameraSensor sensor)
{
    const auto it = allButtons_.find(sensor);
    // A button that exists but is not on offer must be refused as well: select would match no
    // item, unselect them all and leave the closed selector empty.
    if (it == allButtons_.end() || std::ranges::find(items_, it->second) == items_.end())
        return;
    // onSensorSelected is not called here, so feeding the camera in use back in cannot start a
    // loop. An open group stays open.
    select(it->second);
}

std::optional<CameraSensor> ExpandingSensorSelector::selectedSensor() const
{
    for (auto *b : items_)
        if (b->itemSelected())
            return b->sensor();
    return std::nullopt;
}

void ExpandingSensorSelector::select(SensorSelectorButton *item)
{
    for (auto *b : items_)
        b->setItemSelected(b == item);
    applyVisibility();
}

void ExpandingSensorSelector::setExpanded(bool expanded)
{
    expanded_ = expanded;
    for (auto *b : items_)
        b->setGroupExpanded(expanded);
    applyVisibility();
}

void ExpandingSensorSelector::itemTapped(SensorSelectorButton *item)
{
    if (!expanded_) {  // the chosen camera's button: the group opens, nothing is reported
        setExpanded(true);
        return;
    }
    // Set directly instead of through setExpanded, which would lay out and report a size for the
    // old selection first. Here onSizeChanged runs once, with the new selection, and before
    // onSensorSelected. Tapping the camera already chosen closes the group and reports it too.
    expanded_ = false;
    for (auto *b : items_)
        b->setGroupExpanded(false);
    select(item);
    if (onSensorSelected)
        onSensorSelected(item->sensor());
}

std::vector<SensorSelectorButton *> ExpandingSensorSelector::visibleItems() const
{
    std::vector<SensorSelectorButton *> visible;
    // isHidden() tells the button's own state, whereas isVisible() would be false for all of them
    // until the selector itself is on screen.
    for (auto *b : items_)
        if (!b->isHidden())
            visible.push_back(b);
    return visible;
}

void ExpandingSensorSelector::applyVisibility()
{
    for (auto *b : items_) {
        const bool shown = expanded_ || b->itemSelected();
        if (b->isHidden() == shown)
            b->setVisible(shown);
    }
    // Visibility comes first because the layout and preferredWidth count only buttons that are not
    // hidden.
    layOutItems();
    if (onSizeChanged)
        onSizeChanged();
    update();
}

int ExpandingSensorSelector::preferredWidth() const
{
    const auto visible = visibleItems();
    // Also keeps size() - 1 below from wrapping round at zero.
    if (visible.empty())
        return int(kHeight);
    double w = 0;
    for (auto *b : visible)
        w += b->currentSize();
    w += kSpacing * double(visible.size() - 1);
    // The end margins depend on which button stands there. With three buttons and the first
    // chosen: 38 + 32 + 32 + 2 * 15 = 132, plus 2 and 5, gives 139; with the middle one chosen it
    // is 142.
    if (expanded_) {
        w += visible.front()->itemSelected() ? kSelectedMargin : kDeselectedMargin;
        w += visible.back()->itemSelected() ? kSelectedMargin : kDeselectedMargin;
    }
    // Closed, the width is at least the height, so a lone 38-point button gets a 42 by 42 square.
    return int(std::ceil(std::max(w, expanded_ ? 0.0 : kHeight)));
}

void ExpandingSensorSelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutItems();
}

void ExpandingSensorSelector::layOutItems()
{
    const auto visible = visibleItems();
    if (visible.empty())
        return;
    double total = 0;
    for (auto *b : visible)
        total += b->currentSize();
    total += kSpacing * double(visible.size() - 1);
    // The row is centred in the present width, so it starts at a negative x while the owner has
    // not yet widened the selector: (42 - 132) / 2 = -45.
    double x = (width() - total) / 2;
    for (auto *b : visible) {
        const double s = b->currentSize();
        // toAlignedRect rounds outwards to whole pixels, so a button at a fractional x may cover
        // one pixel more than its nominal size.
        b->setGeometry(QRectF(x, (height() - s) / 2, s, s).toAlignedRect());
        x += s + kSpacing;
    }
}

void ExpandingSensorSelector::paintEvent(QPaintEvent *)
{
    if (!expanded_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(34, 34, 34, 51));
    // Half the shorter side gives fully round ends, 21 for a height of 42.
    const double r = std::min(width(), height()) / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
}

}  // namespace app
