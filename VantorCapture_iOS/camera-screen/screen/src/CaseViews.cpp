/*
 * Builds the camera screen's controls for two battery cases: a sliding button and a drawer for
 * each, and a segmented battery gauge. Taps go out through the buttons' tapped member or the
 * drawer's delegate; case and phone reports come in through setters that store the value and
 * repaint or lay out again. Movement runs on Animator objects whose callbacks hold a QPointer to
 * the widget, and an earlier animation is stopped before another takes its place. The base drawer
 * owns the panel, its slide and the shared rows, while a derived drawer fills the panel with
 * either an update prompt or battery rows. Widgets of the layout that was not built stay null, so
 * the setters test for them first.
 */
#include <App/CameraScreen/CaseViews.h>

#include <App/Theme/FittedLabel.h>

#include "ThemeAccent.h"

#include <App/Theme/Animator.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/ViewfinderAids/SmallViews.h>

#include <Platform/UI/Animation.h>

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace app {

namespace {

namespace ui = platform::ui;

// Seconds between animation steps: 60 steps a second, about 16.7 ms each.
constexpr double kFrameStep = 1.0 / 60;
// Height of the title strip and of the prompt's buttons too, so row n starts at 44 * n and a
// titled panel has its first usable row at 1.
constexpr int kRowHeight = 44;
constexpr int kInset = 16;

// The colour goes into a copy of the label's own palette, which leaves the other colour roles as
// they were.
QLabel *label(const QString &text, QWidget *parent, const QFont &font, const QColor &color = Qt::white)
{
    // Fitted at the panel's width; the rows place it afterwards.
    auto *l = makeFittedLabel(text, *parent, Qt::AlignLeft | Qt::AlignVCenter, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QFont systemFont(int pointSize, bool bold = false)
{
    // The size is set in pixels despite the parameter's name, so text keeps its proportion to the
    // fixed 44-high rows whatever the screen's font DPI.
    QFont f;
    f.setPixelSize(pointSize);
    f.setBold(bold);
    return f;
}

// Moves `view` along x from `from` to `to` (offsets from `home`, its place in its
// parent) over 0.15 s with `curve`; `done` runs when the slide finished, not when a
// newer slide or the view's end cut it off.
void slideAcross(QWidget *view, std::shared_ptr<Animator> &animator, int home, double from, double to,
                 ui::Curve curve, std::function<void()> done)
{
    constexpr double kDuration = 0.15;
    // Two running slides would both move the view, so the earlier one is ended before its pointer
    // is replaced.
    if (animator)
        animator->stop(false);
    animator = Animator::make("case button", kFrameStep);
    // The animator may still call back after the widget is destroyed; the QPointer is null by then
    // and the callbacks return at once.
    QPointer<QWidget> self(view);
    // Jumps to the start before the first step, so the view does not flash at its old place. With
    // home 10 and from -80 it begins at x = -70; y is left alone throughout.
    view->move(home + int(std::lround(from)), view->y());
    animator->start(
        kDuration, 0,
        [self, from, to, home, curve](const Animator::Update &u) {
            if (!self)
                return;
            // deltaTime is read as the time since the start, not since the last step, so the place
            // is worked out afresh each time and rounding does not add up. From -80 to 0, p = 0.5
            // gives an offset of -40.
            const double p = ui::ease(curve, u.deltaTime, kDuration);
            self->move(home + int(std::lround(from + (to - from) * p)), self->y());
        },
        [self, to, home, done](bool finished) {
            if (!self || !finished)
                return;
            // Lands exactly on the target, wherever the last step left the view. This comes before
            // `done`, which may hide the view.
            self->move(home + int(std::lround(to)), self->y());
            if (done)
                done();
        });
}

// The battery button's place: where it was before its first slide.
int homeOf(QWidget *view)
{
    // The first x is stored on the widget and handed out from then on. Reading x() anew in the
    // middle of a slide would take a passing position for home, and the button would drift with
    // each interrupted slide.
    if (!view->property("homeX").isValid())
        view->setProperty("homeX", view->x());
    return view->property("homeX").toInt();
}

// The connecting light: its phase runs 0 → 1 in 0.4 s and back in 0.4 s, again and
// again until the owner stops `animator`; `view` repaints on each step.
void runConnectingLight(std::shared_ptr<Animator> &animator, QWidget *view, double *phase)
{
    if (animator)
        animator->stop(false);
    animator = Animator::make("case connecting light", kFrameStep);
    QPointer<QWidget> self(view);
    // The duration has no practical end, so the light runs until it is stopped. `phase` is a raw
    // pointer and must point into `view` itself: the check on `self` is what guards the write
    // through it.
    animator->start(std::numeric_limits<double>::max(), 0, [self, phase](const Animator::Update &u) {
        if (!self)
            return;
        // A triangle wave with a period of 0.8 s: at 0.2 s q is 0.5 and the phase 0.5, at 0.4 s
        // the phase is 1, at 0.6 s q is 1.5 and the phase is back at 0.5.
        const double q = std::fmod(u.deltaTime, 0.8) / 0.4;
        *phase = q <= 1 ? q : 2 - q;
        self->update();
    }, {});
}

// Takes a null pointer as nothing to stop. The pointer stays set afterwards, so a non-null
// animator does not mean a running one.
void stopAnimator(const std::shared_ptr<Animator> &animator)
{
    if (animator)
        animator->stop(false);
}

// A title colour the style sheet draws and the palette reports. The same colour again
// changes nothing: a new style sheet polishes the button anew, which costs the main
// thread about a millisecond on every case report.
void setTitleColorOf(QPushButton *button, const QColor &color)
{
    // The colour is written with its alpha, so two colours that differ just in opacity still give
    // different sheets and pass the comparison below.
    const QString sheet = QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
                              .arg(color.name(QColor::HexArgb));
    if (button->styleSheet() == sheet)
        return;
    button->setStyleSheet(sheet);
    // ButtonText is the role titleColor() reads back, so it has to change together with the sheet.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
}


// The charging switch: a pill, grey when off and the accent's when on (dimmed while
// held), and its white knob at the end it is switched to. The whole pill takes the tap.
class CaseSwitch final : public QCheckBox {
public:
    explicit CaseSwitch(QWidget *parent) : QCheckBox(parent) {}
    // One larger each way than the 51 x 31 pill, and the size placePanel() gives the switch.
    QSize sizeHint() const override { return {52, 32}; }

protected:
    // QCheckBox would ask the style for its own indicator's area, which does not match the pill
    // painted here.
    bool hitButton(const QPoint &at) const override { return rect().contains(at); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred in the widget: at 52 x 32 the pill runs from 0.5 to 51.5 across.
        const QRectF pill = QRectF(0, 0, 51, 31).translated((width() - 51) / 2.0, (height() - 31) / 2.0);
        const QColor off(72, 72, 74);
        QColor fill = isChecked() ? themeAccent() : off;
        if (!isEnabled())
            fill.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        // The knob is 27 across with a gap of 2 all round. At a width of 52 its left edge is at
        // 2.5 when off and at 51.5 - 2 - 27 = 22.5 when on.
        const double d = pill.height() - 4;
        const QRectF knob(isChecked() ? pill.right() - 2 - d : pill.left() + 2, pill.top() + 2, d, d);
        // A faint dark disc one lower than the knob serves as its shadow, so it must be drawn
        // first.
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(knob.translated(0, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(knob);
    }
};

}  // namespace

// Cuts off rather than rounds: 0.999 gives 99, so a level just short of full is not shown as 100.
int wholePercent(float fraction)
{
    // In single precision, as the level arrives: 0.7 is 70 there, 69.99… in double.
    const float percent = fraction * 100.0f;
    // Converting a float outside int's range is undefined in C++, hence the clamp before the cast.
    // NaN and infinity give 0.
    return std::isfinite(percent) ? int(std::clamp(std::trunc(percent), -1e9f, 1e9f)) : 0;
}

// ---- the battery case's gauge

CaseBatteryView::CaseBatteryView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the gauge one red segment until the first report arrives.
    setLevel(voltshell::BatteryLevel::LOW);
}

// Works out the filled segments once per level; paintEvent() just moves them to the outline's
// height. The rectangles are therefore relative to the gauge's top left corner, not to the widget.
void CaseBatteryView::setLevel(voltshell::BatteryLevel level)
{
    using L = voltshell::BatteryLevel;
    level_ = level;
    segments_.clear();
    int count = 0;
    QColor color;
    switch (level) {
    // No segments, so the colour left unset here is not read.
    case L::EMPTY: break;
    case L::LOW: count = 1, color = QColor::fromRgbF(0.8f, 0, 0); break;
    case L::MID_LOW: count = 2, color = QColor::fromRgbF(0.97f, 0.91f, 0.11f); break;
    case L::MID: count = 3, color = QColor::fromRgbF(0.97f, 0.91f, 0.11f); break;
    case L::MID_HIGH: count = 4, color = QColor::fromRgbF(0.97f, 0.91f, 0.11f); break;
    // Both levels fill the gauge and look the same.
    case L::HIGH:
    case L::FULL: count = 5, color = QColor::fromRgbF(0.3f, 0.85f, 0.39f); break;
    }
    // The inside is split into five equal steps of w. The first four segments are 1 narrower to
    // leave a gap, and the fifth takes its full step: were w 5, they would start at 1, 6, 11, 16
    // and 21, with widths 4, 4, 4, 4 and 5.
    const double w = (kOutlineWidth - 4) / 5;
    for (int i = 0; i < count; ++i)
        segments_.push_back({QRectF(w * i + 1, 1, i == 4 ? w : w - 1, 8), color});
    update();
}

// Changes just the painted bolt. The gauge's distance from the value column also depends on
// charging, so the drawer lays out its rows after calling this.
void CaseBatteryView::setCharging(bool charging)
{
    charging_ = charging;
    update();
}

// The half-pixel shift centres the 1-wide pen on whole pixels, which keeps the outline sharp. At a
// height of 44 the frame runs from y = 17.5 to 26.5, so its strokes cover rows 17 and 26.
QRectF CaseBatteryView::outlineFrame() const { return {0.5, (height() - 10) / 2.0 + 0.5, kOutlineWidth, 9}; }

void CaseBatteryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = outlineFrame();
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 2, 2);
    // The battery's tip, centred on the 9-high outline: 2.5 above, 4 of tip, 2.5 below.
    p.fillRect(QRectF(outline.right() + 1, outline.top() + 2.5, 1.5, 4), Qt::white);
    // Takes the half pixel off again, since filled segments need whole edges. At a height of 44
    // the origin is 17 and a segment fills 18 to 26, exactly between the strokes.
    const QPointF origin(0, outline.top() - 0.5);
    for (const Segment &segment : segments_)
        p.fillRect(segment.frame.translated(origin), segment.color);
    if (charging_)
        drawChargingBolt(p, outline.right() + 6, outline.top() - 0.5);
}

// ---- the toolbar button

CaseToolbarButtonView::CaseToolbarButtonView(QWidget *parent) : QWidget(parent), button_(new QPushButton("CASE", this))
{
    setObjectName("CaseToolbarButton");
    setAttribute(Qt::WA_StyledBackground, false);
    // The paint fills the whole button: what lies under it (the viewfinder) is not
    // painted again for a new underline.
    setAttribute(Qt::WA_OpaquePaintEvent);
    button_->setFont(appFont(12, FontWeight::bold));
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QPushButton::clicked, this, &CaseToolbarButtonView::tapped);
    setTitleColor(Qt::white);
    // Named with its class because this class has a hide() of its own that slides. The button
    // stays hidden until reveal().
    QWidget::hide();
}

CaseToolbarButtonView::~CaseToolbarButtonView()
{
    // The connecting light has no end of its own and writes into stroke_, so it must be stopped
    // before the members go.
    for (const auto &a : {slide_, strokeAnimator_})
        if (a)
            a->stop(false);
}

std::optional<QColor> CaseToolbarButtonView::underlineColor() const
{
    // barColor_ keeps its last value after the bar is gone, so the underline's kind decides
    // whether there is a colour to report.
    return underline_ == Underline::bar ? std::optional(barColor_) : std::nullopt;
}

QColor CaseToolbarButtonView::titleColor() const { return button_->palette().color(QPalette::ButtonText); }

void CaseToolbarButtonView::setTitleColor(const QColor &color) { setTitleColorOf(button_, color); }

void CaseToolbarButtonView::reveal()
{
    // A button already in view just loses its underline and does not slide in again. The
    // isVisible() part is false while a parent is hidden, and then the slide does run.
    const bool wasShowing = showing_ && isVisible();
    showing_ = true;
    resetUnderline();
    if (wasShowing)
        return;
    QWidget::show();
    raise();
    // Comes in from one width left of home. A hide() still under way is cut off by this slide, so
    // that call's completion does not run.
    slideAcross(this, slide_, homeOf(this), -width(), 0, ui::Curve::easeOut, {});
}

void CaseToolbarButtonView::hide(std::function<void()> completion)
{
    // Nothing left to slide: the completion runs at once, even if the slide of an earlier hide()
    // has not ended yet.
    if (!showing_) {
        if (completion)
            completion();
        return;
    }
    // Cleared when the slide starts, not when it ends, so a reveal() in between sees a leaving
    // button and slides it back.
    showing_ = false;
    stopAnimator(strokeAnimator_);
    QPointer<CaseToolbarButtonView> self(this);
    slideAcross(this, slide_, homeOf(this), 0, -width(), ui::Curve::easeIn, [self, completion] {
        if (!self)
            return;
        // Asked again at the end, so a button revealed in the meantime is not hidden.
        if (!self->showing_)
            self->QWidget::hide();
        if (completion)
            completion();
    });
}

void CaseToolbarButtonView::animateConnection()
{
    setTitleColor(QColor(128, 128, 128));
    // Read before underline_ is overwritten. A repeated call lets the running light go on instead
    // of throwing it back to phase 0. After hide() has stopped the light, reveal() must come
    // first: it sets the underline to none, and that lets the light start again.
    const bool running = underline_ == Underline::connecting;
    underline_ = Underline::connecting;
    if (!running)
        runStroke();
    update();
}

void CaseToolbarButtonView::runStroke()
{
    runConnectingLight(strokeAnimator_, this, &stroke_);
}

void CaseToolbarButtonView::layoutUnderline(const QColor &color)
{
    // The light would otherwise go on repainting the button 60 times a second under the bar.
    stopAnimator(strokeAnimator_);
    setTitleColor(Qt::white);
    underline_ = Underline::bar;
    barColor_ = color;
    update();
}

void CaseToolbarButtonView::resetUnderline()
{
    stopAnimator(strokeAnimator_);
    setTitleColor(Qt::white);
    underline_ = Underline::none;
    update();
}

void CaseToolbarButtonView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The widget is declared opaque, so Qt does not clear it first: each pixel has to be painted
    // here, or old content stays.
    p.fillRect(rect(), Qt::black);
    button_->setGeometry(rect());
    // Whole points, so the 2-point bar covers whole pixel rows.
    const double cx = width() / 2, y = height() / 2 + 10;
    p.setRenderHint(QPainter::Antialiasing);
    if (underline_ == Underline::bar) {
        // At a height of 32 y is 26 and the bar fills rows 25 and 26.
        p.fillRect(QRectF(cx - 5.5, y - 1, 11, 2), barColor_);
    } else if (underline_ == Underline::connecting) {
        p.fillRect(QRectF(cx - 15, y - 1, 30, 2), QColor(128, 128, 128));
        // strokeStart 0 → 0.7 and strokeEnd 0.3 → 1 along the 30-point line.
        const double start = 0.7 * stroke_, end = 0.3 + 0.7 * stroke_;
        // The lit piece keeps a length of 9 and travels along the 30-point line: from 0 to 9 at
        // phase 0, from 10.5 to 19.5 at 0.5, from 21 to 30 at 1.
        QPen pen(themeAccent(), 2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(cx - 15 + 30 * start, y), QPointF(cx - 15 + 30 * end, y));
    }
}

// ---- the drawers

CaseDrawerView::CaseDrawerView(CaseDrawerDelegate *delegate, int panelHeight, bool fromTop, QWidget *parent)
    : QWidget(parent), delegate_(delegate), panelHeight_(panelHeight), fromTop_(fromTop), panel_(new QWidget(this)),
      offset_(panelHeight)
{
    // The style sheet below finds the panel by this name, with the space escaped. Change both
    // together, or the panel loses its background.
    panel_->setObjectName("Settings View");
    panel_->setAttribute(Qt::WA_StyledBackground, true);
    // Opaque: what lies under the drawer must not show through its rows.
    panel_->setStyleSheet(QStringLiteral("#Settings\\ View { background-color: rgb(24, 24, 26); }"));
    // The panel starts outside the view and slides in.
    slideTo(0, {});
}

CaseDrawerView::~CaseDrawerView()
{
    if (slide_)
        slide_->stop(false);
}

// offset_ is how far the panel is pushed out: 0 is fully open, panelHeight_ fully outside. A slide
// starts from the present offset, so closing a drawer that is still opening turns it round where
// it is, without a jump.
void CaseDrawerView::slideTo(double target, std::function<void()> done)
{
    if (slide_)
        slide_->stop(false);
    slide_ = Animator::make("case drawer", kFrameStep);
    QPointer<CaseDrawerView> self(this);
    const double from = offset_;
    slide_->start(
        0.3, 0,
        [self, from, target](const Animator::Update &u) {
            if (!self)
                return;
            self->offset_ = from + (target - from) * double(u.smoothedProgress);
            self->placePanel();
        },
        [self, target, done](bool finished) {
            // A slide cut off by a newer one leaves offset_ where it was and drops its `done`.
            if (!self || !finished)
                return;
            self->offset_ = target;
            self->placePanel();
            if (done)
                done();
        });
}

QLabel *CaseDrawerView::rowLabel(const QString &text, int row)
{
    auto *l = label(text, panel_, systemFont(15));
    // placePanel() finds the label by this property and sets its geometry from the row number, so
    // the label needs no member of its own.
    l->setProperty("row", row);
    return l;
}

void CaseDrawerView::buildChargingRow(int row)
{
    chargingRow_ = row;
    rowLabel("Charging: ", row)->setObjectName("casePowerLabel");
    chargingStatus_ = label("Off", panel_, systemFont(15));
    chargingStatus_->setObjectName("casePowerStatus");
    switch_ = new CaseSwitch(panel_);
    switch_->setObjectName("casePowerSwitch");
    // toggled also fires when code changes the switch. Methods that pass on a report must
    // therefore block the switch's signals, or the report would go back to the delegate as the
    // user's wish.
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
        setChargingStatus(on);
        if (delegate_)
            delegate_->drawerChargingChanged(on);
    });
    // The whole row takes the tap: it flips the switch (when the switch can be turned)
    // as a tap on the switch does. The switch itself lies above it.
    chargingRowButton_ = new QPushButton(panel_);
    chargingRowButton_->setObjectName("casePowerRow");
    chargingRowButton_->setFlat(true);
    chargingRowButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // toggle() emits toggled, so a tap on the row takes the same path as a tap on the switch.
    connect(chargingRowButton_, &QPushButton::clicked, this, [this] {
        if (switch_ && switch_->isEnabled())
            switch_->toggle();
    });
    // The row's button was created later and so lies on top; without this it would take the
    // switch's taps.
    switch_->raise();
}

void CaseDrawerView::setChargingStatus(bool on)
{
    if (chargingStatus_)
        chargingStatus_->setText(on ? "On" : "Off");
}

// Prompt 2 reports a failed update and offers just Retry, 1 offers a delay or the update, and
// other values just the update. Setting message_ is also what makes placePanel() choose the prompt
// layout.
void CaseDrawerView::buildUpdateContent(int prompt, const QString &title)
{
    prompt_ = prompt;
    title_ = label(title, panel_, appFont(15, FontWeight::medium));
    title_->setAlignment(Qt::AlignCenter);
    message_ = label(prompt == 2 ? "There was a problem updating your case. Please retry and we'll give it another shot."
                                 : "Case software 9.9.9 is available to install",
                     panel_, systemFont(17));
    message_->setObjectName("firmwareUpdateLabel");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // Each button is tied to one delegate method through a member pointer. Creation order counts,
    // because placePanel() lays the buttons out from left to right in that order.
    const auto addButton = [this](const QString &text, bool bold, void (CaseDrawerDelegate::*action)()) {
        auto *b = new QPushButton(text, panel_);
        b->setFont(systemFont(17, bold));
        b->setFlat(true);
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }").arg(themeAccent().name()));
        connect(b, &QPushButton::clicked, this, [this, action] {
            if (delegate_)
                (delegate_->*action)();
        });
    };
    if (prompt == 2) {
        // Retry takes the same delegate call as "Update now".
        addButton("Retry", true, &CaseDrawerDelegate::drawerUpdateTapped);
        return;
    }
    if (prompt == 1)
        addButton("Remind me later", false, &CaseDrawerDelegate::drawerRemindLaterTapped);
    addButton("Update now", true, &CaseDrawerDelegate::drawerUpdateTapped);
}

void CaseDrawerView::setSoftwareUpdateVersion(const std::string &version)
{
    // The failure text of prompt 2 names no version and must not be overwritten.
    if (message_ && prompt_ != 2)
        message_->setText(QStringLiteral("Case software %1 is available to install").arg(QString::fromStdString(version)));
}

void CaseDrawerView::close(std::function<void()> completion)
{
    // A second call is dropped together with its completion; the first one's still runs when the
    // panel is out.
    if (closing_)
        return;
    closing_ = true;
    QPointer<CaseDrawerView> self(this);
    slideTo(panelHeight_, [self, completion] {
        if (!self)
            return;
        self->QWidget::hide();
        // This runs inside a callback of the drawer's own animator, so the drawer may not be
        // deleted on the spot. deleteLater() waits for the event loop, and the completion still
        // finds the drawer alive.
        self->deleteLater();
        if (completion)
            completion();
    });
}

// These three give an empty string when the layout that was built has no such label.
QString CaseDrawerView::title() const { return title_ ? title_->text() : QString(); }
QString CaseDrawerView::message() const { return message_ ? message_->text() : QString(); }
QString CaseDrawerView::chargingStatusText() const { return chargingStatus_ ? chargingStatus_->text() : QString(); }

QPushButton *CaseDrawerView::button(const QString &text) const
{
    // isHidden() is true just for a button hidden explicitly, so buttons are found even while the
    // drawer itself is not on screen.
    for (auto *b : panel_->findChildren<QPushButton *>())
        if (b->text() == text && !b->isHidden())
            return b;
    return nullptr;
}

void CaseDrawerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

void CaseDrawerView::placePanel()
{
    const int w = width();
    const int shift = int(std::lround(offset_));
    // With a height of 600 and a panel of 132, a bottom drawer's top goes from 600 (offset 132) to
    // 468 (offset 0). A top drawer's goes from -132 to 0.
    panel_->setGeometry(0, fromTop_ ? -shift : height() - panelHeight_ + shift, w, panelHeight_);
    if (title_)
        title_->setGeometry(0, 0, w, kRowHeight);
    for (auto *l : panel_->findChildren<QLabel *>())
        if (const auto row = l->property("row"); row.isValid())
            l->setGeometry(kInset, kRowHeight * row.toInt(), 150, kRowHeight);
    // buildChargingRow() creates the switch, the status and the row's button together, so the
    // switch stands for all three.
    if (switch_) {
        chargingRowButton_->setGeometry(0, kRowHeight * chargingRow_, w, kRowHeight);
        chargingStatus_->setGeometry(kInset + 90, kRowHeight * chargingRow_, 60, kRowHeight);
        // 6 above and below centre the 32-high switch in its 44-high row.
        switch_->setGeometry(w - kInset - 52, kRowHeight * chargingRow_ + 6, 52, 32);
    }
    if (message_) {
        // findChildren() lists the buttons in creation order. Each gets an equal share of the
        // bottom strip: at a width of 375 two buttons start at 0 and 187.
        const auto buttons = panel_->findChildren<QPushButton *>();
        message_->setGeometry(kInset, title_ ? kRowHeight : 0, w - 2 * kInset,
                              panelHeight_ - kRowHeight - (title_ ? kRowHeight : 0));
        for (int i = 0; i < int(buttons.size()); ++i)
            buttons[i]->setGeometry(i * w / int(buttons.size()), panelHeight_ - kRowHeight, w / int(buttons.size()),
                                    kRowHeight);
        // The prompt has no battery rows, and the placeRows() overrides use those widgets without
        // a null check, so the way to them ends here.
        return;
    }
    placeRows();
}

void CaseDrawerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect panel = panel_->geometry();
    if (title_)  // a strip of black at 20 % behind the title
        p.fillRect(QRect(panel.x(), panel.y(), panel.width(), kRowHeight), QColor(0, 0, 0, 51));
    // 1-point separators between the rows, or above the update buttons.
    const QColor line(255, 255, 255, message_ ? 26 : 40);
    if (message_) {
        p.fillRect(QRect(panel.x(), panel.bottom() - kRowHeight, panel.width(), 1), line);
        return;
    }
    for (int row = 1; row * kRowHeight < panelHeight_; ++row)
        if (!title_ || row > 1)
            p.fillRect(QRect(panel.x() + kInset, panel.y() + kRowHeight * row, panel.width() - kInset, 1), line);
}

void CaseDrawerView::mousePressEvent(QMouseEvent *event)
{
    pressAt_ = event->position().toPoint();
    // Accepted so that the press does not travel on to the parent, and the release comes back to
    // this widget.
    event->accept();
}

void CaseDrawerView::mouseReleaseEvent(QMouseEvent *event)
{
    const auto from = pressAt_;
    // Cleared before any return, so one press serves one release at most.
    pressAt_.reset();
    if (!from || !delegate_ || closing_)
        return;
    const QPoint to = event->position().toPoint();
    // Positive when the finger moved towards the edge the drawer came from: down for a bottom
    // drawer, up for a top one.
    const int towardsEdge = fromTop_ ? from->y() - to.y() : to.y() - from->y();
    // A swipe needs more than 30 that way and less sideways movement than that: 40 down with 25
    // across counts, 40 down with 45 across does not. The drawer reports it and leaves closing to
    // the delegate's side.
    if (towardsEdge > 30 && std::abs(to.x() - from->x()) < towardsEdge) {
        delegate_->drawerSwiped();
        return;
    }
    const bool landscape = statusBarOrientation_ == DeviceOrientation::landscapeLeft ||
                           statusBarOrientation_ == DeviceOrientation::landscapeRight;
    if (!panel_->geometry().contains(landscape ? to.transposed() : to))
        delegate_->drawerTappedOutside(mapToGlobal(to));
}

// -- the battery case's

VoltshellDrawerView::VoltshellDrawerView(CaseDrawerDelegate *delegate, int updatePrompt, QWidget *parent)
    : CaseDrawerView(delegate, kPanelHeight, false, parent)
{
    setObjectName("VoltshellDrawer");
    // Any other prompt value gives the battery rows.
    if (updatePrompt == 1 || updatePrompt == 2) {
        buildUpdateContent(updatePrompt, "CASE SOFTWARE UPDATE");
        return;
    }
    title_ = label("VOLTSHELL", panel_, appFont(15, FontWeight::medium));
    title_->setAlignment(Qt::AlignCenter);
    rowLabel("Case", 1);
    caseBattery_ = new CaseBatteryView(panel_);
    rowLabel("iPhone", 2);
    phoneValue_ = label("0%", panel_, systemFont(15));
    phoneValue_->setObjectName("phoneBattValue");
    phoneBattery_ = new PhoneBatteryView(panel_);
    buildChargingRow(3);
    auto *settings = new QPushButton("...", panel_);
    settings->setObjectName("menu_button");
    settings->setFlat(true);
    settings->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; }"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->drawerSettingsTapped();
    });
}

void VoltshellDrawerView::updateCaseBattery(voltshell::BatteryLevel level)
{
    if (caseBattery_)
        caseBattery_->setLevel(level);
}

void VoltshellDrawerView::setCaseCharging(bool charging)
{
    // Null while the update prompt is shown.
    if (!caseBattery_)
        return;
    caseBattery_->setCharging(charging);
    // Charging changes the gap before the icon, so the rows are placed again.
    placePanel();
}

void VoltshellDrawerView::updateBatteryViews(bool phoneCharging)
{
    // The switch and the phone's icon are built in the same layout, so this check covers both.
    if (!switch_)
        return;
    phoneBattery_->setCharging(phoneCharging);
    if (switch_->isChecked() != phoneCharging) {
        const QSignalBlocker quiet(switch_);  // the case's report, not the user's change
        switch_->setChecked(phoneCharging);
    }
    // With its signals blocked the switch did not update the text, so it is done here.
    setChargingStatus(phoneCharging);
    placePanel();
}

void VoltshellDrawerView::setPhoneBattery(float level)
{
    if (!phoneValue_)
        return;
    // Negative, NaN and infinite levels become 0. The text has no upper limit but the icon has:
    // 1.25 reads "125%" beside a full icon.
    const double value = std::isfinite(level) ? std::max(0.0, double(level)) : 0.0;
    phoneValue_->setText(QStringLiteral("%1%").arg(wholePercent(float(value))));
    phoneBattery_->setBatteryChargePercent(std::min(value, 1.0));
}

QString VoltshellDrawerView::phoneBatteryText() const { return phoneValue_ ? phoneValue_->text() : QString(); }

void VoltshellDrawerView::placeRows()
{
    const int w = width();
    // The icons sit after their value labels: 16 apart while charging, else 8.
    const int valueX = w - kInset - 33 - 16 - 60;
    const auto place = [&](QWidget *icon, bool charging, QLabel *value, int row) {
        if (value)
            value->setGeometry(valueX, kRowHeight * row, 60, kRowHeight);
        icon->setGeometry(std::min(valueX + 60 + (charging ? 16 : 8), w - 8 - 33), kRowHeight * row, 33, kRowHeight);
    };
    // The case reports a level and not a number, so its row has a gauge but no value label.
    place(caseBattery_, caseBattery_->charging(), nullptr, 1);
    place(phoneBattery_, phoneBattery_->charging(), phoneValue_, 2);
    if (auto *settings = panel_->findChild<QPushButton *>("menu_button"))
        settings->setGeometry(w - 44, 0, 44, 44);
}

// -- the second case's

ZentrixDrawerView::ZentrixDrawerView(CaseDrawerDelegate *delegate, int notice, bool showPrompt, QWidget *parent)
    : CaseDrawerView(delegate, kPanelHeight, true, parent)
{
    setObjectName("ZentrixDrawer");
    // Prompts 1 to 3 are passed on as they are: 1 can be put off, 2 is the retry, 3 offers nothing
    // but the update. Without showPrompt the battery rows appear whatever the notice.
    if (showPrompt && notice >= 1 && notice <= 3) {
        buildUpdateContent(notice, "CASE SOFTWARE UPDATE");
        return;
    }
    // This panel has no title, so its rows start at 0. The label is kept because updateCharging()
    // changes its text and font.
    batteryLabel_ = rowLabel("Case Battery", 0);
    batteryValue_ = label("0%", panel_, systemFont(15));
    batteryValue_->setObjectName("caseBattValue");
    caseBattery_ = new PhoneBatteryView(panel_);
    buildChargingRow(1);
    auto *settings = new QPushButton(QStringLiteral("Case settings"), panel_);
    settings->setObjectName("caseSettings");
    settings->setFlat(true);
    settings->setFont(systemFont(15));
    settings->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; text-align: left; }"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->drawerSettingsTapped();
    });
    // The row's arrow, a chevron in white; the row's button takes the tap.
    settingsArrow_ = new QLabel(panel_);
    settingsArrow_->setObjectName("ico_settings_arrow");
    settingsArrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The pixmap holds as many pixels as the screen needs for 20 x 20 points. Once the ratio is
    // set, drawing uses points again and the arrow stays sharp.
    QPixmap arrow(QSize(20, 20) * devicePixelRatioF());
    arrow.setDevicePixelRatio(devicePixelRatioF());
    arrow.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7.5, 4), QPointF(13.5, 10), QPointF(7.5, 16)}));
    }
    settingsArrow_->setPixmap(arrow);
}

void ZentrixDrawerView::updatePowerSwitch(bool on)
{
    if (!switch_)
        return;
    if (switch_->isChecked() != on) {
        // A report must not reach the delegate as a change by the user.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(on);
    }
    setChargingStatus(on);
}

void ZentrixDrawerView::updateCharging(bool charging)
{
    if (!switch_)
        return;
    caseBattery_->setCharging(charging);
    QFont font = systemFont(15);
    font.setItalic(charging);
    batteryLabel_->setFont(font);
    batteryLabel_->setText(charging ? "Charging..." : "Case Battery");
    // Charging turns the switch on and then locks it; the row's button respects the lock as well.
    // When charging ends the switch is unlocked but stays on until a report or a tap changes it.
    if (charging)
        updatePowerSwitch(true);
    switch_->setEnabled(!charging);
    placePanel();
}

void ZentrixDrawerView::updateBatteryPercent(float fraction)
{
    if (!batteryValue_)
        return;
    // Takes the size of a negative fraction, unlike setPhoneBattery(), which makes it 0: -0.5
    // shows as 50%. The icon is capped at full.
    const double value = std::isfinite(fraction) ? std::abs(double(fraction)) : 0.0;
    batteryValue_->setText(QStringLiteral("%1%").arg(wholePercent(float(value))));
    caseBattery_->setBatteryChargePercent(std::min(value, 1.0));
}

QString ZentrixDrawerView::batteryText() const { return batteryValue_ ? batteryValue_->text() : QString(); }
QString ZentrixDrawerView::batteryLabelText() const { return batteryLabel_ ? batteryLabel_->text() : QString(); }

void ZentrixDrawerView::placeRows()
{
    const int w = width();
    const int valueX = w - kInset - 33 - 16 - 60;
    batteryValue_->setGeometry(valueX, 0, 60, kRowHeight);
    caseBattery_->setGeometry(std::min(valueX + 60 + (caseBattery_->charging() ? 16 : 8), w - 8 - 33), 0, 33,
                              kRowHeight);
    if (auto *settings = panel_->findChild<QPushButton *>("caseSettings"))
        settings->setGeometry(kInset, kRowHeight * 2, w - 2 * kInset, kRowHeight);
    // The arrow is centred in row 2: 88 + (44 - 20) / 2 = 100 from the panel's top.
    if (settingsArrow_)
        settingsArrow_->setGeometry(w - kInset - 20, kRowHeight * 2 + (kRowHeight - 20) / 2, 20, 20);
}

// ---- the second case's button

ZentrixButtonView::ZentrixButtonView(QWidget *parent) : QWidget(parent), button_(new QPushButton("CASE", this))
{
    setObjectName("ZentrixButton");
    button_->setFont(appFont(12, FontWeight::medium));
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QPushButton::clicked, this, &ZentrixButtonView::tapped);
    setTitleColor(Qt::white);
    QPointer<ZentrixButtonView> self(this);
    // The bar is no widget and asks for repaints through this callback. It must exist before
    // applyButtonState() below, which uses it without a check.
    bar_ = std::make_unique<UnderlineBar>(QRectF(0, 0, 80, 32), [self] {
        if (self)
            self->update();
    });
    applyButtonState();
}

void ZentrixButtonView::setPlace(const QRect &frame)
{
    // The place is stored even during a slide, but the geometry is left alone then, since the
    // slide is moving the button.
    place_ = frame;
    if (!slide_ || !slide_->isRunning())
        setGeometry(frame);
}

ZentrixButtonView::~ZentrixButtonView()
{
    if (slide_)
        slide_->stop(false);
}

// The light runs only while the button can be seen.
void ZentrixButtonView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Starts the light for a connecting state that was set while the button was hidden.
    refreshUnderline();
}

void ZentrixButtonView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // state_ is kept, so showEvent() can bring the same underline back.
    bar_->stopConnecting();
}

void ZentrixButtonView::setTitleColor(const QColor &color) { setTitleColorOf(button_, color); }

QColor ZentrixButtonView::titleColor() const { return button_->palette().color(QPalette::ButtonText); }

void ZentrixButtonView::setState(State state)
{
    // A repeated state does not start the light or set the layers anew.
    if (state == state_)
        return;
    state_ = state;
    applyButtonState();
}

void ZentrixButtonView::showBatteryLevel(double percent)
{
    // Kept so that applyButtonState() can draw the level again when the battery state returns.
    percent_ = percent;
    bar_->showBatteryLevel(float(percent));
}

std::array<QColor, 3> ZentrixButtonView::batteryDotColors() const
{
    using S = UnderlineBar::Shape;
    // A dot without a fill is reported as the bar's grey.
    const auto colour = [this](S shape) { return bar_->layer(shape).fill.value_or(UnderlineBar::gray()); };
    return {colour(S::batteryLowCircle), colour(S::batteryMidCircle), colour(S::batteryHighCircle)};
}

namespace {
using Shapes = std::vector<UnderlineBar::Shape>;
const Shapes kDots = {UnderlineBar::Shape::batteryLowCircle, UnderlineBar::Shape::batteryMidCircle,
                      UnderlineBar::Shape::batteryHighCircle};
const Shapes kConnecting = {UnderlineBar::Shape::connectionHolderBar, UnderlineBar::Shape::animatingConnectionBar};
const Shapes kLine = {UnderlineBar::Shape::firmwareLine};

// Takes `a` by value, so the shared lists above are not changed.
Shapes joined(Shapes a, const Shapes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

void ZentrixButtonView::drawerOpened()
{
    bar_->animateOpen();
    // From here until drawerClosed() a new state is stored but not drawn.
    drawerOpen_ = true;
    refreshUnderline();
}

void ZentrixButtonView::drawerClosing()
{
    // Just starts the bar's closing animation. The flag stays set, so a state that changes during
    // the closing still waits.
    if (drawerOpen_)
        bar_->animateClose({});
}

void ZentrixButtonView::drawerClosed()
{
    drawerOpen_ = false;
    // Draws the state that holds now, which may have changed while the drawer was open.
    refreshUnderline();
}

void ZentrixButtonView::refreshUnderline()
{
    if (drawerOpen_) {
        bar_->stopConnecting();
        // Hides the dots and the connecting layers; the line layer is left as it is.
        bar_->setVisible(joined(kDots, kConnecting), false);
        return;
    }
    applyButtonState();
}

// What each state shows; the light runs only in the connecting state (left running
// under the dots it would go on for ever).
void ZentrixButtonView::applyButtonState()
{
    if (drawerOpen_)
        return;
    switch (state_) {
    case State::batteryLevel:
        bar_->stopConnecting();
        // The layers of the other states go first, so two underlines are not shown together.
        bar_->setVisible(joined(kLine, kConnecting), false);
        bar_->showBatteryLevel(float(percent_));
        bar_->setVisible(kDots, true);
        break;
    case State::updateAvailable:
        bar_->stopConnecting();
        bar_->setVisible(joined(kDots, kConnecting), false);
        bar_->showFirmwareLine();
        break;
    case State::caseConnecting:
        bar_->setVisible(joined(kDots, kLine), false);
        // While the button is hidden the light is not started; showEvent() comes back here once it
        // is visible.
        if (isVisible()) {
            bar_->animateConnecting();
            bar_->setVisible(kConnecting, true);
        }
        break;
    }
    update();
}

void ZentrixButtonView::reveal()
{
    setTitleColor(Qt::white);
    setState(State::batteryLevel);
    QWidget::show();
    // Starts from the button's present x: at -60 with a place of 10, the offset runs from -70 to
    // 0.
    slideAcross(this, slide_, place_.x(), x() - place_.x(), 0, ui::Curve::easeOut, {});
}

ZentrixButtonView::Underline ZentrixButtonView::underline() const
{
    // Worked out from the state and the drawer flag, not from the bar's layers, so it agrees with
    // applyButtonState() even while the button is hidden.
    if (drawerOpen_)
        return Underline::none;
    switch (state_) {
    case State::batteryLevel: return Underline::dots;
    case State::updateAvailable: return Underline::line;
    case State::caseConnecting: return Underline::connecting;
    }
    return Underline::none;
}

void ZentrixButtonView::paintEvent(QPaintEvent *)
{
    button_->setGeometry(rect());
    QPainter p(this);
    bar_->paint(p);
}

}  // namespace app
