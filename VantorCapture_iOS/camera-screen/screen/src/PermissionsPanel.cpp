// The first-run permission screen's panel, its rows and its artwork (the logo, the
// checkmark and the shutter-shaped next button are drawn here).
#include <App/CameraScreen/PermissionsPanel.h>

#include "ThemeAccent.h"

#include <App/Presenter/PermissionSteps.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>

#include <Platform/UI/Animation.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace app {

namespace {

// layOut stacks the rows by this height, so they touch without a gap.
constexpr double kPermissionRowWidth = 300, kPermissionRowHeight = 48;
constexpr double kCheckmarkWidth = 60;
constexpr double kLogoSize = 52;
constexpr double kNextSize = 66;
const QColor kRowBackground(0x22, 0x22, 0x22);

// The phone's points are the window's pixels.
QFont inPoints(QFont font, int points)
{
    // A pixel size does not scale with the display's DPI, as a point size would.
    font.setPixelSize(points);
    return font;
}

// The app's mark: an aperture ring with a V.
class LogoView final : public QWidget {
public:
    explicit LogoView(QWidget *parent) : QWidget(parent)
    {
        setObjectName("vantor_logo");
        setFixedSize(int(kLogoSize), int(kLogoSize));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 2 because the 3-wide pen reaches 1.5 outside the outline and would be clipped
        // at the edge. The ring is then 48 across.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(r);
        QPainterPath v;
        v.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.3);
        v.lineTo(r.center().x(), r.top() + r.height() * 0.74);
        v.lineTo(r.right() - r.width() * 0.28, r.top() + r.height() * 0.3);
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(v);
    }
};

// The next button: a shutter's white ring around an arrow.
class NextButton final : public QAbstractButton {
public:
    explicit NextButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName("ico_1strun_shutter_next");
        setFixedSize(int(kNextSize), int(kNextSize));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4-wide pen reaches 2 outside the circle, which the inset of 3 leaves room for.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(isDown() ? QColor(255, 255, 255, 60) : Qt::transparent);
        p.drawEllipse(r);
        const QPointF c = r.center();
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The shaft and both head strokes end at the same point, 11 right of the centre: x = 44 in
        // the 66-wide button.
        p.drawLine(QPointF(c.x() - 12, c.y()), QPointF(c.x() + 11, c.y()));
        p.drawLine(QPointF(c.x() + 3, c.y() - 8), QPointF(c.x() + 11, c.y()));
        p.drawLine(QPointF(c.x() + 3, c.y() + 8), QPointF(c.x() + 11, c.y()));
    }
};

}  // namespace

PermissionRowButton::PermissionRowButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(inPoints(font(), 17));
    setFixedSize(int(kPermissionRowWidth), int(kPermissionRowHeight));
    setCursor(Qt::PointingHandCursor);
    // The accent at the time of creation; applyColorTheme replaces it later.
    tint_ = themeAccent();
}

// A drawn state of its own, apart from the button's checked state. It neither locks nor unlocks
// the row.
void PermissionRowButton::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

// The first match wins: the override, then the tint of a granted row, then white or dimmed by the
// enabled state. A locked row with a white override therefore looks unlocked.
QColor PermissionRowButton::titleColor() const
{
    if (override_.isValid())
        return override_;
    // A granted row shows so even while it was never unlocked.
    if (selected_)
        return tint_;
    return isEnabled() ? QColor(Qt::white) : qColor(color(0xECEDF2u, 0.2));
}

void PermissionRowButton::setTitleColorOverride(const QColor &color)
{
    // An invalid colour takes the override away again.
    override_ = color;
    update();
}

void PermissionRowButton::setTint(const QColor &tint)
{
    tint_ = tint;
    update();
}

void PermissionRowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kRowBackground);
    p.setPen(QPen(qColor(color(0xECEDF2u, 0.4)), 0.3));
    p.setBrush(Qt::NoBrush);
    // Inset by half the 0.3 pen, so the whole hairline falls inside the row.
    p.drawRect(QRectF(rect()).adjusted(0.15, 0.15, -0.15, -0.15));
    p.setFont(font());
    p.setPen(titleColor());
    // The title stops short of the checkmark's box: 300 - 16 - 60 leaves it 224 wide.
    p.drawText(QRectF(16, 0, width() - 16 - kCheckmarkWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (selected_) {
        // The checkmark, centred in its 60 × 48 box at the row's right end.
        const QPointF c(width() - kCheckmarkWidth / 2, height() / 2.0);
        QPainterPath check;
        // In a 300 by 48 row the centre is (270, 24), and the stroke runs (262, 24.5), (267.5,
        // 30), (278.5, 18).
        check.moveTo(c.x() - 8, c.y() + 0.5);
        check.lineTo(c.x() - 2.5, c.y() + 6);
        check.lineTo(c.x() + 8.5, c.y() - 6);
        p.setPen(QPen(tint_, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(check);
    }
}

PermissionsPanel::PermissionsPanel(std::weak_ptr<PermissionsViewDelegate> viewDelegate, QWidget *parent)
    : QWidget(parent), delegate_(std::move(viewDelegate))
{
    setObjectName("permissionsView");
    // Clicks that miss the rows stop at the panel and do not reach the camera screen beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    logo_ = new LogoView(this);
    auto *tagline = new QLabel("Long live the picture taker.", this);
    tagline->setFont(inPoints(appFont(17, FontWeight::regular), 17));
    tagline->setStyleSheet("color: white; background: transparent;");
    tagline->adjustSize();
    tagline_ = tagline;
    camera_ = new PermissionRowButton("Camera permission", this);
    gallery_ = new PermissionRowButton("Gallery permission", this);
    microphone_ = new PermissionRowButton("Microphone permission", this);
    // Both start locked; showCameraGranted and showGalleryGranted unlock them in turn.
    gallery_->setEnabled(false);
    microphone_->setEnabled(false);
    next_ = new NextButton(this);
    // A tap only asks the delegate. The row is marked when showCameraGranted is called, not by the
    // tap.
    connect(camera_, &QAbstractButton::clicked, this, [this] {
        if (auto d = delegate())
            d->cameraPermissionTapped();
    });
    connect(gallery_, &QAbstractButton::clicked, this, [this] {
        if (auto d = delegate())
            d->galleryPermissionTapped();
    });
    connect(microphone_, &QAbstractButton::clicked, this, [this] {
        if (auto d = delegate())
            d->microphonePermissionTapped();
    });
    connect(next_, &QAbstractButton::clicked, this, [this] { advance(); });
    if (parent) {
        // The panel follows its parent's size through eventFilter.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Called by hand because a hidden widget gets its resize event only when it is shown.
    layOut();
    // Told last: the delegate may mark rows straight away, so they must all exist by now.
    if (auto d = delegate())
        d->permissionsViewDidSetUp();
}

PermissionsPanel::~PermissionsPanel()
{
    // Non-zero only while showMicrophoneGranted's delayed advance is waiting.
    if (pendingAdvance_)
        platform::ui::AnimationRunner::shared().cancel(pendingAdvance_);
}

// The function is kept and asked again at each layout, so a changed screen is picked up at the
// next resize.
void PermissionsPanel::setScreen(std::function<Screen()> screen)
{
    screen_ = std::move(screen);
    layOut();
}

void PermissionsPanel::setScreen(double width, bool tallScreen)
{
    setScreen([width, tallScreen] { return Screen{width, tallScreen}; });
}

// On a tall 390 by 844 screen the logo's top is 115, the tagline's 191, the rows' 350, 398 and
// 446, and the next button's 708. A width of 320 or less moves the logo up to 57.
void PermissionsPanel::layOut()
{
    const double w = width(), h = height();
    const Screen screen = screen_ ? screen_() : Screen{};
    const double logoTop = screen.width > 320 ? 115 : 57;
    logo_->move(int((w - kLogoSize) / 2), int(logoTop));
    tagline_->move(int((w - tagline_->width()) / 2), int(logoTop + kLogoSize + 24));
    // The gallery row centred; the camera row right above it, the microphone's below.
    const int x = int((w - kPermissionRowWidth) / 2), y = int((h - kPermissionRowHeight) / 2);
    camera_->move(x, y - int(kPermissionRowHeight));
    gallery_->move(x, y);
    microphone_->move(x, y + int(kPermissionRowHeight));
    // Only a screen both tall and wider than 320 gets the larger bottom margin.
    const double bottom = screen.width > 320 && screen.tall ? 70 : 20;
    next_->move(int((w - kNextSize) / 2), int(h - bottom - kNextSize));
}

void PermissionsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

bool PermissionsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Pinned to all four edges of the view it covers.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->size());
    // The event is only observed, so the parent still handles its own resize. The new size reaches
    // layOut through resizeEvent.
    return QWidget::eventFilter(watched, event);
}

void PermissionsPanel::paintEvent(QPaintEvent *)
{
    // The dark veil over the camera screen.
    QPainter p(this);
    p.fillRect(rect(), QColor(12, 12, 14, 238));
}

void PermissionsPanel::applyColorTheme(const ColorTheme &theme)
{
    for (auto *row : {camera_, gallery_, microphone_})
        row->setTint(qColor(theme.accentColor));
}

void PermissionsPanel::advance()
{
    if (auto d = delegate())
        d->advancePermissions();
}

// Marks the camera row and opens the next step. The authorized flags must be current before the
// call, since they decide between unlocking the gallery and advancing at once.
void PermissionsPanel::showCameraGranted()
{
    camera_->setSelected(true);
    if (!galleryAuthorized)
        gallery_->setEnabled(true);
    else if (microphoneAuthorized)
        advance();
    else
        microphone_->setTitleColorOverride(Qt::white);
}

void PermissionsPanel::showGalleryGranted()
{
    gallery_->setSelected(true);
    // The microphone row opens only if it is still needed; otherwise nothing is left to ask and
    // the panel advances.
    if (!microphoneAuthorized)
        microphone_->setEnabled(true);
    else
        advance();
}

// Unlike the other two rows, this one advances after a second, so the new checkmark is on view
// until then.
void PermissionsPanel::showMicrophoneGranted()
{
    microphone_->setSelected(true);
    // Marked again (the check runs twice as the panel comes up): one advance.
    auto &runner = platform::ui::AnimationRunner::shared();
    if (pendingAdvance_)
        runner.cancel(pendingAdvance_);
    QPointer<PermissionsPanel> self = this;
    pendingAdvance_ = runner.after(1.0, [self] {
        if (!self)
            return;
        // Cleared before advancing, so neither the destructor nor a later call cancels a timer
        // that has already run.
        self->pendingAdvance_ = 0;
        self->advance();
    });
}

// Takes the same path as a tap on the missing permission's row, but without looking at whether
// that row is unlocked. With nothing missing it does nothing.
void PermissionsPanel::requestNextPermission()
{
    auto d = delegate();
    if (!d)
        return;
    switch (nextMissingPermission()) {
    case MissingPermission::camera: d->cameraPermissionTapped(); break;
    case MissingPermission::photoLibrary: d->galleryPermissionTapped(); break;
    case MissingPermission::microphone: d->microphonePermissionTapped(); break;
    case MissingPermission::none: break;
    }
}

}  // namespace app
