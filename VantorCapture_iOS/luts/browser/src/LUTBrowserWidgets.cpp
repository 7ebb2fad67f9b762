// The browser's small widgets: the text-field alert, the slider and the LUT button.

#include <App/LutBrowser/LUTBrowser.h>

#include <App/Theme/Fonts.h>
#include <App/Theme/TurnedContent.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app {

// Builds a window-modal text prompt, opens it and returns at once; the outcome arrives later
// through the state's onContinue or onCancel callback. The dialog deletes itself when closed, so
// the returned pointer must not be kept past that point.
QDialog *showTextAlert(QWidget *parent, TextAlertState state, const QString &title, const QString &continueTitle)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName("TextAlert");
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title, dialog);
    auto *field = new QLineEdit(QString::fromStdString(state.text), dialog);
    auto *buttons = new QDialogButtonBox(dialog);
    auto *cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    auto *confirm = buttons->addButton(continueTitle, QDialogButtonBox::AcceptRole);
    cancel->setObjectName("TextAlertCancel");
    confirm->setObjectName("TextAlertContinue");
    layout->addWidget(heading);
    layout->addWidget(field);
    layout->addWidget(buttons);
    // The field has already read state.text, so the state can be moved here. The handlers below
    // share this one copy, which lives as long as their connections to the dialog.
    auto shared = std::make_shared<TextAlertState>(std::move(state));
    shared->isPresented = true;
    // The error flag supplied by the caller decides whether the prompt starts confirmable. The
    // validator first runs when the text is edited.
    confirm->setEnabled(!shared->error);
    QObject::connect(field, &QLineEdit::textChanged, dialog, [shared, confirm](const QString &text) {
        shared->text = text.toStdString();
        // The validator returns true for acceptable text, so its result is inverted; without a
        // validator any text, even empty, is accepted.
        shared->error = shared->validator ? !shared->validator(shared->text) : false;
        confirm->setEnabled(!shared->error);
    });
    // "Cancel" and the Escape key close the dialog the same way: its cancel action.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [shared] {
        // The callback is moved out first because resetting the state would destroy it. It then
        // runs against an already cleared state.
        auto onCancel = std::move(shared->onCancel);
        *shared = TextAlertState{};
        if (onCancel)
            onCancel();
    });
    // Text and callback are both taken out before the reset wipes them. Accepting does not emit
    // rejected, so the cancel handler stays silent, and the callback runs once the dialog has been
    // dismissed.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [shared, dialog] {
        const auto text = shared->text;
        auto onContinue = std::move(shared->onContinue);
        *shared = TextAlertState{};
        dialog->accept();
        if (onContinue)
            onContinue(text);
    });
    dialog->open();
    return dialog;
}

// --- SliderView ---

SliderView::SliderView(QWidget *parent) : QWidget(parent), tint_(qColor(AppThemeManager::shared().colorTheme().accentColor))
{
    setObjectName("SliderView");
    setMinimumHeight(30);
}

// Sets the position from code, clamped to 0..1, without emitting percentageChanged; user input
// goes through touch(), which does emit.
void SliderView::setPercentage(float percentage)
{
    percentage_ = std::clamp(percentage, 0.0f, 1.0f);
    QWidget::update();
}

void SliderView::setTint(const QColor &tint)
{
    tint_ = tint;
    QWidget::update();
}

void SliderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), cy = height() / 2.0;
    // Left edge of the thumb. Subtracting the thumb width keeps it inside the widget at both ends:
    // with 100 pixels of travel, 0.25 gives x = 25 and 1.0 gives 100.
    const double x = percentage_ * (w - kThumbWidth);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(142, 142, 147));
    p.drawRoundedRect(QRectF(0, cy - kTrackHeight / 2, w, kTrackHeight), kTrackHeight / 2, kTrackHeight / 2);
    p.setBrush(isEnabled() ? tint_ : QColor(90, 90, 90));
    // The tinted part ends under the middle of the thumb, so its rounded end is covered by the
    // thumb painted later.
    p.drawRoundedRect(QRectF(0, cy - kTrackHeight / 2, kThumbWidth / 2 + x, kTrackHeight), kTrackHeight / 2,
                      kTrackHeight / 2);
    // A translucent shadow, one pixel wider on each side and one pixel lower; it has to be painted
    // before the thumb.
    p.setBrush(QColor(0, 0, 0, 84));
    p.drawRoundedRect(QRectF(x - 1, cy - kThumbHeight / 2 + 1, kThumbWidth + 2, kThumbHeight), 4, 4);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(x, cy - kThumbHeight / 2, kThumbWidth, kThumbHeight), kThumbWidth / 4, kThumbWidth / 4);
}

// Turns a horizontal widget coordinate into a fraction of the full width and announces it: 150 in
// a 200-pixel slider gives 0.75. A drag can leave the widget, so -10 becomes 0 and 230 becomes 1.
// The width check prevents division by zero.
void SliderView::touch(double x)
{
    if (!isEnabled() || width() <= 0)
        return;
    percentage_ = float(std::clamp(x / width(), 0.0, 1.0));
    QWidget::update();
    emit percentageChanged(percentage_);
}

void SliderView::mousePressEvent(QMouseEvent *event) { touch(event->position().x()); }
void SliderView::mouseMoveEvent(QMouseEvent *event) { touch(event->position().x()); }

// --- LUT button and icons ---

void drawLUTIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the icon but stays at least one unit wide: a 12-unit icon gets 1.2,
    // an 8-unit one gets 1.
    QPen pen(color, std::max(1.0, rect.width() / 10));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto c = rect.center();
    if (name == "plus") {
        const double r = rect.width() * 0.4;
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    } else {
        // A film strip: a frame with sprocket holes down both sides.
        const QRectF strip(c.x() - rect.width() * 0.35, rect.top() + rect.height() * 0.1, rect.width() * 0.7,
                           rect.height() * 0.8);
        painter.drawRoundedRect(strip, 1, 1);
        // The brush is set after the frame is drawn, leaving the frame hollow and the holes
        // filled.
        painter.setBrush(color);
        const double hole = strip.width() * 0.16;
        for (int i = 0; i < 3; ++i) {
            // Hole centres sit at 0.2, 0.5 and 0.8 of the strip height; half a hole is subtracted
            // to get the top edge. In a strip 10 high they are at 2, 5 and 8.
            const double y = strip.top() + strip.height() * (0.2 + 0.3 * i) - hole / 2;
            painter.drawRect(QRectF(strip.left() + hole * 0.6, y, hole, hole));
            painter.drawRect(QRectF(strip.right() - hole * 1.6, y, hole, hole));
        }
        if (name == "film_slash")
            painter.drawLine(rect.topLeft(), rect.bottomRight());
    }
    painter.restore();
}

LUTIconButton::LUTIconButton(const QString &objectName, const QString &iconName, QWidget *parent)
    : QPushButton(parent), icon_(iconName)
{
    setObjectName(objectName);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Called from a constructor, sizeHint() resolves to this class's version at most, so an
    // override in a subclass would not affect the fixed size.
    setFixedSize(sizeHint());
}

void LUTIconButton::setIconName(const QString &name)
{
    if (icon_ == name)
        return;
    icon_ = name;
    QWidget::update();
}

// Takes radians and affects painting; the widget's geometry stays as it is.
void LUTIconButton::setTurn(double radians)
{
    turn_ = radians;
    QWidget::update();
}

void LUTIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    turnAboutCentre(p, size(), turn_);
    const QColor color = isEnabled() ? (isDown() ? QColor(255, 255, 255, 150) : QColor(Qt::white)) : QColor(0x77, 0x77, 0x77);
    const double side = kIconSide;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    const QPointF c = box.center();
    if (icon_ == "film" || icon_ == "film_slash") {
        drawLUTIcon(p, box, icon_, color);
        return;
    }
    QPen pen(color, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (icon_ == "star" || icon_ == "star.fill") {
        // Five points, the first straight up.
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten vertices 36 degrees apart alternate between outer and inner radius, starting at
            // -90 degrees, which is up because y grows downwards. The 0.04 shift balances the
            // shape: the top point lies 0.44 of the side above centre and the lowest points about
            // 0.43 below.
            const double r = (i % 2 ? 0.21 : 0.48) * side, a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(c.x() + r * std::cos(a), c.y() + 0.04 * side + r * std::sin(a));
        }
        if (icon_ == "star.fill")
            p.setBrush(color);
        p.drawPolygon(star);
        return;
    }
    // "ellipsis.circle" and "xmark.circle": a ring with its mark.
    p.drawEllipse(c, 0.45 * side, 0.45 * side);
    if (icon_ == "xmark.circle") {
        const double d = 0.17 * side;
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
    } else {
        // The outline pen is dropped so the three dots keep their exact radius. Any name not
        // handled earlier also ends up here.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const double dx : {-0.22, 0.0, 0.22})
            p.drawEllipse(QPointF(c.x() + dx * side, c.y()), 0.06 * side, 0.06 * side);
    }
}

LUTButton::LUTButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName("LUTButton");
    setText("LUT");
    setFixedSize(50, 32);
}

// Hides QWidget::update(), hence the qualified call for the repaint. The bakedIn flag influences
// the icon when a LUT is active.
void LUTButton::update(bool hasActiveLUT, bool bakedIn)
{
    hasActiveLUT_ = hasActiveLUT;
    bakedIn_ = bakedIn;
    labelColor_ = hasActiveLUT ? qColor(AppThemeManager::shared().colorTheme().accentColor) : QColor(Qt::white);
    QWidget::update();
}

void LUTButton::applyColorTheme(const ColorTheme &theme)
{
    // A white label stands for no active LUT, so a theme change leaves it alone.
    if (labelColor_ == QColor(Qt::white))
        return;
    labelColor_ = qColor(theme.accentColor);
    QWidget::update();
}

void LUTButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 3, 3);
    p.fillPath(clip, QColor(34, 34, 34, 128));
    // Set after the background fill, so pressing dims the icon and label but not the plate.
    const double alpha = isDown() ? 0.4 : 1.0;
    p.setOpacity(alpha);
    const QString icon = !hasActiveLUT_ ? "plus" : (bakedIn_ ? "film" : "film_slash");
    // The icon and the label each turn about their own centres.
    const QRectF iconRect(5, (height() - 12) / 2.0, 12, 12);
    // Saving and restoring keeps the icon's shift and turn from carrying over to the label.
    p.save();
    p.translate(iconRect.topLeft());
    turnAboutCentre(p, iconRect.size(), turn_);
    drawLUTIcon(p, QRectF(QPointF(0, 0), iconRect.size()), icon, Qt::white);
    p.restore();
    p.setPen(labelColor_);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QRectF label(22, 0, width() - 27, height());
    // Measured after the 12-pixel font is set, since the metrics follow the painter's current
    // font.
    const double text = p.fontMetrics().horizontalAdvance("LUT");
    // Upright the label starts at the left of its room; turned it stands in the
    // middle of the room the upright text takes.
    const QRectF ink(label.left(), label.top(), std::min(label.width(), text), label.height());
    p.translate(ink.topLeft());
    turnAboutCentre(p, ink.size(), turn_);
    p.drawText(QRectF(QPointF(0, 0), ink.size()), Qt::AlignVCenter | Qt::AlignHCenter, "LUT");
}

void LUTButton::setTurn(double radians)
{
    turn_ = radians;
    QWidget::update();
}

}  // namespace app
