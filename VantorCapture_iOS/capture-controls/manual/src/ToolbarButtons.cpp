/*
 * Implements a toolbar button that draws its title, selection and a small manual dot, and a strip
 * that lays such buttons out in equal slots and scrolls them under its middle. The buttons ignore
 * the mouse, so the strip handles every press, telling a tap from a drag by distance. Its state is
 * offset_, from which place() computes the button positions, and centered_, the button last
 * brought to the middle. Dragging selects buttons as they pass the middle, while animated scrolls
 * only move them. Programmed scrolls, the glide after a drag and new presses share one animation
 * key, so a press can stop either movement.
 */
#include <App/ManualControls/ToolbarButtons.h>

#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr double kSlot = AdjustmentToolbarButton::kWidth + 8;  // button and gap
constexpr double kButtonDragThreshold = 4;
std::string buttonKey(const char *what, const void *object)
{
    return std::string(what) + std::to_string(reinterpret_cast<std::uintptr_t>(object));
}
}  // namespace

// MARK: button

AdjustmentToolbarButton::AdjustmentToolbarButton(std::optional<AdjustmentControlType> type, std::string title,
                                                 std::optional<std::string> autoTitle, bool isSelectable,
                                                 QWidget *parent)
    : QWidget(parent),
      type_(std::move(type)),
      title_(std::move(title)),
      autoTitle_(std::move(autoTitle)),
      selectable_(isSelectable),
      buttonColor_(currentAccent())
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the strip takes the touches
}

void AdjustmentToolbarButton::setValueTitle(std::string title)
{
    title_ = std::move(title);
    update();
}

void AdjustmentToolbarButton::setSelected(bool selected)
{
    // Buttons that can't be selected ignore the call, so the strip can run its selection loops
    // over the whole list without checking.
    if (!selectable_)
        return;
    selected_ = selected;
    update();
}

void AdjustmentToolbarButton::setManualIndicator(bool manual)
{
    const std::string key = buttonKey("AdjustmentToolbarButton.dot", this);
    if (!manual) {
        // The animation is stopped before the width is cleared, or a later frame would widen the
        // dot again. Hiding is immediate; only showing takes time.
        platform::ui::AnimationRunner::shared().cancel(key);
        indicatorShown_ = false;
        indicatorWidth_ = 0;
        update();
        return;
    }
    indicatorShown_ = true;
    platform::ui::AnimationOptions options;
    options.duration = 0.2;
    options.easing = platform::ui::Curve::easeOut;
    QPointer<AdjustmentToolbarButton> self = this;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self](double v) {
            if (!self)
                return;
            self->indicatorWidth_ = 5 * v;
            self->update();
        },
        {}, key);
}

void AdjustmentToolbarButton::setAlpha(double alpha)
{
    alpha_ = alpha;
    update();
}

void AdjustmentToolbarButton::setButtonColor(QColor color)
{
    buttonColor_ = color;
    update();
}

void AdjustmentToolbarButton::applyColorTheme(const ColorTheme &theme) { setButtonColor(qColor(theme.accentColor)); }

// Shrinks the title from 12 to 9 pixels until it fits with 2 points to spare on each side. A title
// too wide even at 9 keeps that size, and paintEvent() shortens it with an ellipsis.
QFont AdjustmentToolbarButton::titleFont() const
{
    QFont font = appFont(12, FontWeight::semibold);
    const QString text = QString::fromStdString(title_);
    for (int pixels = 12; pixels >= 9; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(text) <= kWidth - 4)
            break;
    }
    return font;
}

QRectF AdjustmentToolbarButton::titleRect() const
{
    const QFontMetricsF metrics(titleFont());
    const QString text = QString::fromStdString(title_);
    const double w = std::min(metrics.horizontalAdvance(text), double(kWidth - 4));
    return QRectF((kWidth - w) / 2, (kHeight - metrics.height()) / 2, w, metrics.height());
}

void AdjustmentToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(buttonColor_);
        p.drawRoundedRect(rect(), 3, 3);
    }
    const QFont font = titleFont();
    p.setFont(font);
    p.setPen(selected_ ? Qt::black : Qt::white);
    const QFontMetricsF metrics(font);
    p.drawText(titleRect(), Qt::AlignCenter,
               metrics.elidedText(QString::fromStdString(title_), Qt::ElideRight, kWidth - 4));
    if (indicatorShown_ && indicatorWidth_ > 0) {
        p.setPen(Qt::NoPen);
        // Black on the filled background of a selected button, where the accent colour could
        // vanish.
        p.setBrush(selected_ ? QColor(Qt::black) : currentAccent());
        // The dot is 5 points high from the start and grows outward from the centre: at width 2 it
        // is a narrow ellipse, at 5 a circle.
        p.drawEllipse(QRectF(kWidth / 2.0 - indicatorWidth_ / 2, kHeight - 5 - 2.5, indicatorWidth_, 5));
    }
}

// MARK: strip

ScrollableToolbarView::ScrollableToolbarView(QWidget *parent)
    : QWidget(parent), animationKey_(buttonKey("ScrollableToolbarView.scroll", this))
{
    setObjectName("ScrollableToolbarView");
}

ScrollableToolbarView::~ScrollableToolbarView() { platform::ui::AnimationRunner::shared().cancel(animationKey_); }

std::vector<AdjustmentToolbarButton *> ScrollableToolbarView::visibleButtons() const
{
    std::vector<AdjustmentToolbarButton *> visible;
    for (auto *b : buttons_)
        if (!b->isHidden())
            visible.push_back(b);
    return visible;
}

// The middle of the visible buttons, the left one of the two for an even count: 5 buttons give
// index 2, 4 give 1 and 1 gives 0. With none it is -1, so callers must check before indexing.
int ScrollableToolbarView::middleButtonIndex() const
{
    return int(std::round(double(visibleButtons().size()) / 2.0)) - 1;
}

void ScrollableToolbarView::setButtons(std::vector<AdjustmentToolbarButton *> buttons, bool selectCentered,
                                       AdjustmentToolbarButton *centered)
{
    // The strip owns its buttons: those missing from the new list are deleted, and those in both
    // lists are kept as they are.
    for (auto *b : buttons_)
        if (std::find(buttons.begin(), buttons.end(), b) == buttons.end())
            b->deleteLater();
    buttons_ = std::move(buttons);
    for (auto *b : buttons_) {
        b->setParent(this);
        // setParent() hides a widget, and visibleButtons() skips hidden ones, so without show()
        // the buttons would get no slot.
        b->show();
    }
    // A button that isn't in the new list can't be centred. The fallback is then the button under
    // the middle at the present offset.
    if (std::find(buttons_.begin(), buttons_.end(), centered) == buttons_.end())
        centered = nullptr;
    if (std::find(buttons_.begin(), buttons_.end(), centered_) == buttons_.end())
        centered_ = nullptr;
    if (selectCentered) {
        auto *target = centered ? centered : buttonAtOffset(offset_);
        if (target) {
            jumpTo(target, true);
            for (auto *b : buttons_)
                b->setSelected(b == target);
        }
    }
    place();
}

void ScrollableToolbarView::appendButton(AdjustmentToolbarButton *button) { insertButton(int(buttons_.size()), button); }

void ScrollableToolbarView::insertButton(int index, AdjustmentToolbarButton *button)
{
    button->setParent(this);
    button->show();
    // An index outside the list is moved to the nearest end. offset_ stays the same, so buttons
    // after the insertion shift one slot to the right.
    buttons_.insert(buttons_.begin() + std::clamp(index, 0, int(buttons_.size())), button);
    place();
}

void ScrollableToolbarView::removeButton(AdjustmentToolbarButton *button)
{
    const auto it = std::find(buttons_.begin(), buttons_.end(), button);
    if (it == buttons_.end())
        return;
    buttons_.erase(it);
    if (centered_ == button)
        centered_ = nullptr;
    // Hidden at once because deletion waits for the event loop; place() then closes the gap.
    button->hide();
    button->deleteLater();
    place();
}

// The offset that brings a button to the middle: its slot index times kSlot, less inset(), so the
// first button rests at -inset(). The button has to be visible, as hidden ones have no slot.
double ScrollableToolbarView::centringOffset(const AdjustmentToolbarButton *button) const
{
    const auto visible = visibleButtons();
    const auto it = std::find(visible.begin(), visible.end(), button);
    const double minX = double(it - visible.begin()) * kSlot;
    return minX - inset();
}

AdjustmentToolbarButton *ScrollableToolbarView::buttonAtOffset(double x) const
{
    const auto visible = visibleButtons();
    // x + width / 2 is the strip's middle measured along the row of buttons. If a slot were 60
    // points, an offset of -120 in a 300 point strip would give 30 / 60, slot 0. A slot includes
    // the gap after its button, so the gap counts as that button.
    const double index = std::floor((x + width() / 2.0) / kSlot);
    if (index < 0 || index >= double(visible.size()))
        return nullptr;
    return visible[std::size_t(index)];
}

void ScrollableToolbarView::setContentOffset(double x)
{
    offset_ = x;
    place();
    scrolled();
}

// Has to run after each change of offset_, of the list or of a button's visibility. Hidden buttons
// take up no slot, so the rest close ranks.
void ScrollableToolbarView::place()
{
    const auto visible = visibleButtons();
    for (std::size_t i = 0; i < visible.size(); ++i)
        visible[i]->move(int(std::lround(double(i) * kSlot - offset_)),
                         (height() - AdjustmentToolbarButton::kHeight) / 2);
}

void ScrollableToolbarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The offset that centres a button changes with the strip's size, so it is worked out again to
    // keep the same button in the middle.
    if (centered_)
        offset_ = centringOffset(centered_);
    place();
}

void ScrollableToolbarView::scrollTo(AdjustmentToolbarButton *button, double duration, bool selectionFollows,
                                     std::function<void(bool)> completion)
{
    // Nothing to scroll: completion gets false straight away, the same answer as for an
    // interrupted scroll.
    if (!button || button == centered_) {
        if (completion)
            completion(false);
        return;
    }
    selectWhileScrolling_ = selectionFollows;
    const double from = offset_, to = centringOffset(button);
    QPointer<ScrollableToolbarView> self = this;
    // Held weakly, because the button may be deleted while the strip is moving; centered_ then
    // ends up null.
    QPointer<AdjustmentToolbarButton> target = button;
    platform::ui::AnimationOptions options;
    options.duration = duration;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from, to](double v) {
            if (self) {
                self->offset_ = from + (to - from) * v;
                // Only moves the buttons. Without a call to scrolled(), those passing the middle
                // are neither selected nor reported.
                self->place();
            }
        },
        [self, target, completion](platform::ui::AnimationEnd end) {
            if (!self)
                return;
            self->selectWhileScrolling_ = true;
            if (completion)
                completion(end == platform::ui::AnimationEnd::finished);
            self->centered_ = target;
        },
        animationKey_);
}

void ScrollableToolbarView::jumpTo(AdjustmentToolbarButton *button, bool selectWhileScrolling)
{
    // A scroll still running would overwrite the offset set below.
    platform::ui::AnimationRunner::shared().cancel(animationKey_);
    selectWhileScrolling_ = selectWhileScrolling;
    offset_ = centringOffset(button);
    place();
    selectWhileScrolling_ = true;
    centered_ = button;
}

void ScrollableToolbarView::selectButton(AdjustmentToolbarButton *button, double duration, bool tapped)
{
    // A tap takes 0.17 seconds whatever duration is passed. The delegate hears of the tap at once,
    // without waiting for the scroll, and also when the button is already in the middle. The
    // selected look isn't changed here.
    scrollTo(button, tapped ? 0.17 : duration, true);
    if (delegate_)
        delegate_->toolbarButtonTapped(button);
}

void ScrollableToolbarView::setLocked(bool locked, AdjustmentToolbarButton *button)
{
    // Locks go by control type, not by button, so buttons of the same type are locked and unlocked
    // together. The search keeps a type from being listed twice.
    const auto &type = button->adjustmentControlType();
    const auto it = std::find(lockedTypes_.begin(), lockedTypes_.end(), type);
    if (locked && it == lockedTypes_.end())
        lockedTypes_.push_back(type);
    else if (!locked)
        std::erase(lockedTypes_, type);
}

bool ScrollableToolbarView::isLocked(const AdjustmentToolbarButton *button) const
{
    return std::find(lockedTypes_.begin(), lockedTypes_.end(), button->adjustmentControlType()) != lockedTypes_.end();
}

// Acts only while a finger drags, and once per button: moving about within the same slot changes
// nothing.
void ScrollableToolbarView::scrolled()
{
    if (!tracking_ || !selectWhileScrolling_)
        return;
    auto *button = buttonAtOffset(offset_);
    if (button && button != centered_) {
        centered_ = button;
        scrolledTo(button);
    }
}

void ScrollableToolbarView::scrolledTo(AdjustmentToolbarButton *button)
{
    // A dimmed (locked) button reaches the middle but is never selected by dragging.
    if (!isLocked(button)) {
        for (auto *b : buttons_)
            if (b != button && b->value != button->value)
                b->setSelected(false);
        button->setSelected(true);
    }
    if (delegate_)
        delegate_->toolbarScrolled(button, !tracking_ && !decelerating_);
}

// Finds a button by its actual place on the strip, so a tap in a gap finds none, unlike
// buttonAtOffset().
AdjustmentToolbarButton *ScrollableToolbarView::buttonAt(QPointF point) const
{
    for (auto *b : visibleButtons())
        if (b->geometry().contains(point.toPoint()))
            return b;
    return nullptr;
}

void ScrollableToolbarView::mousePressEvent(QMouseEvent *event)
{
    // Catches a moving strip under the finger. This has to come before offset_ is stored as the
    // start of the drag.
    platform::ui::AnimationRunner::shared().cancel(animationKey_);
    pressed_ = true;
    tracking_ = false;
    pressAt_ = event->position();
    pressOffset_ = offset_;
    lastX_ = event->position().x();
    lastT_ = double(event->timestamp()) / 1000.0;
    velocity_ = 0;
}

void ScrollableToolbarView::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_)
        return;
    const double dx = event->position().x() - pressAt_.x();
    if (!tracking_ && std::abs(dx) < kButtonDragThreshold)
        return;
    tracking_ = true;
    const double t = double(event->timestamp()) / 1000.0;
    // Skips events with equal timestamps, which would divide by zero. A positive velocity means
    // the finger moves left, toward later buttons.
    if (t > lastT_)
        velocity_ = -(event->position().x() - lastX_) / (t - lastT_);
    lastX_ = event->position().x();
    lastT_ = t;
    const auto visible = visibleButtons();
    // The range runs from the first button centred to the last one centred. In an empty strip the
    // second value would fall below the first, which std::clamp doesn't allow, so max() lifts it
    // to lo.
    const double lo = -inset(), hi = std::max(lo, double(visible.size()) * kSlot - kSlot - inset());
    offset_ = std::clamp(pressOffset_ - dx, lo, hi);
    place();
    scrolled();
}

void ScrollableToolbarView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressed_)
        return;
    pressed_ = false;
    if (!tracking_) {
        if (auto *button = buttonAt(event->position()))
            selectButton(button, 0.17, true);
        return;
    }
    // Cleared before the glide starts, so scrolled() takes no further part in this gesture.
    tracking_ = false;
    const auto visible = visibleButtons();
    if (visible.empty())
        return;
    // Rest on the button under the middle, one further in the fling's direction.
    const double under = std::floor((offset_ + width() / 2.0) / kSlot);
    // Only the direction of the velocity counts, not its size: with slot 2 under the middle, a
    // leftward drag rests on 3 and a rightward one on 1. The clamp keeps the result on an existing
    // button.
    const double index = std::clamp(under + (velocity_ > 0 ? 1 : velocity_ < 0 ? -1 : 0), 0.0,
                                    double(visible.size() - 1));
    const double from = offset_, to = index * kSlot - inset();
    decelerating_ = true;
    QPointer<ScrollableToolbarView> self = this;
    platform::ui::AnimationOptions options;
    options.duration = 0.25;
    options.easing = platform::ui::Curve::easeOut;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from, to](double v) {
            if (self) {
                self->offset_ = from + (to - from) * v;
                self->place();
            }
        },
        [self](platform::ui::AnimationEnd) {
            if (self)
                self->decelerating_ = false;  // the resting button is neither selected nor reported
        },
        animationKey_);
}

void ScrollableToolbarView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this event in place of the second press, so the first tap has already been through
    // selectButton(). With pressed_ false, the release that follows does nothing.
    pressed_ = false;
    if (auto *button = buttonAt(event->position()); button && delegate_)
        delegate_->toolbarButtonDoubleTapped(button);
}

}  // namespace app
