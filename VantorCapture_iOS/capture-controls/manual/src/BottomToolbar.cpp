/*
 * Builds the strip's buttons from specs, turns the strip's tap, scroll and double-tap reports into
 * delegate calls, and paints the effect selector itself. Most setters find their button by control
 * type in the strip, so the strip is the one list of buttons and this class keeps just flags, the
 * centred index and the effect state beside it. The two flags for the extra buttons outlive a
 * rebuild, which puts those buttons back. The delegate should be set before the buttons are, since
 * a rebuild asks it for titles just once, at its end.
 */
#include <App/ManualControls/BottomToolbar.h>

#include <App/Theme/OverlayViews.h>

#include <App/Theme/Fonts.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace app {

using K = AdjustmentControlType::Kind;

// The strip is a child of the container, so the container has to be constructed first; that
// follows from the declaration order of the two members in the class, not from the order written
// here.
BottomToolbarView::BottomToolbarView(QWidget *parent)
    : QWidget(parent), container_(new GradientMaskView(this)), strip_(new ScrollableToolbarView(container_))
{
    setObjectName("BottomToolbar");
    strip_->setDelegate(this);
    layOutStrip();
}

AdjustmentToolbarButton *BottomToolbarView::makeButton(const AdjustmentControlType &type, const std::string &title,
                                                       std::optional<std::string> autoTitle)
{
    auto *button = new AdjustmentToolbarButton(type, title, std::move(autoTitle), true, strip_);
    button->setObjectName(QString::fromStdString("AdjustmentButton." + type.description()));
    return button;
}

// Rebuilds the whole strip. With five specs and both flags on, the result has seven buttons:
// bracketing at 0, the specs at 1 to 5 and distortion at 6.
void BottomToolbarView::setAdjustmentButtons(const std::vector<AdjustmentButtonSpec> &buttonsWanted)
{
    std::vector<AdjustmentToolbarButton *> buttons;
    for (const auto &wanted : buttonsWanted)
        buttons.push_back(makeButton(wanted.controlType, wanted.title, wanted.autoTitle));
    strip_->setButtons(buttons, false);
    // A control dimmed before stays dimmed on its new button.
    for (auto *b : buttons)
        if (strip_->isLocked(b))
            b->setAlpha(0.3);
    // setButtons has replaced the full content, the two extra buttons included, so they are made
    // again from their flags.
    if (showLensDistortionButton_) {
        auto *b = makeButton(adjustmentControl(K::distortion), "DISTORTION", std::nullopt);
        strip_->appendButton(b);
        if (strip_->isLocked(b))
            setButtonDimmed(adjustmentControl(K::distortion), true);
    }
    if (showBracketingButton_) {
        auto *b = makeButton(adjustmentControl(K::bracketing), "BKT", std::nullopt);
        b->setIsManual(true);
        b->setManualIndicator(true);
        strip_->insertButton(0, b);
        if (strip_->isLocked(b))
            setButtonDimmed(adjustmentControl(K::bracketing), true);
    }
    // Measured after the extra buttons are in, because inserting one at the front shifts the index
    // of those behind it.
    const int middle = strip_->middleButtonIndex();
    const auto visible = strip_->visibleButtons();
    if (middle >= 0 && middle < int(visible.size())) {
        strip_->jumpTo(visible[std::size_t(middle)], false);
        centeredControlIndex_ = middle;
    }
    // Comes last so that the list handed over already holds the extra buttons.
    if (delegate_)
        delegate_->updateAdjustmentButtonTitles(strip_->allButtons());
    update();
}

bool BottomToolbarView::hasButton(const AdjustmentControlType &type) const
{
    const auto all = strip_->allButtons();
    return std::any_of(all.begin(), all.end(), [&](auto *b) { return b->adjustmentControlType() == type; });
}

// Callers can use the result without a null check. For a type without a button, what they set
// lands on one hidden placeholder, made on first need and shared by all such types; it is never
// part of the strip.
AdjustmentToolbarButton *BottomToolbarView::button(const AdjustmentControlType &type)
{
    for (auto *b : strip_->allButtons())
        if (b->adjustmentControlType() == type)
            return b;
    if (!placeholder_) {
        placeholder_ = new AdjustmentToolbarButton(std::nullopt, "", std::nullopt, true, this);
        placeholder_->hide();
    }
    return placeholder_;
}

void BottomToolbarView::scrollToControl(const AdjustmentControlType &type)
{
    // Checked first because button() would answer the placeholder, which the strip does not hold.
    // A type without a button clears the selection and leaves the scroll position alone.
    if (!hasButton(type)) {
        for (auto *b : strip_->allButtons())
            b->setSelected(false);
        return;
    }
    auto *target = button(type);
    strip_->scrollTo(target, 0.3, true);
    // Marks the target here as well, without waiting for the 0.3 s scroll to bring it to the
    // middle.
    for (auto *b : strip_->allButtons())
        b->setSelected(b == target);
}

std::optional<AdjustmentControlType> BottomToolbarView::scrollToAdjustment(int index)
{
    const auto &all = strip_->allButtons();
    if (index < 0 || index >= int(all.size()))
        return std::nullopt;
    auto *target = all[std::size_t(index)];
    if (!target->adjustmentControlType())
        return std::nullopt;
    strip_->scrollTo(target, 0.3, true);
    // Takes the new index as soon as the animation starts, so centeredControlIndex() may run ahead
    // of what is on screen.
    centeredControlIndex_ = index;
    return target->adjustmentControlType();
}

void BottomToolbarView::setButtonSelected(const AdjustmentControlType &type, bool selected)
{
    button(type)->setSelected(selected);
}

void BottomToolbarView::setManual(bool manual, const AdjustmentControlType &type)
{
    auto *b = button(type);
    if (b->isManual() != manual) {
        b->setManualIndicator(manual);
        b->setIsManual(manual);
    }
    // Outside the check above on purpose of effect: returning to automatic restores the automatic
    // text even when the button was not manual. Turning manual on leaves the title as it is.
    if (!manual && b->autoTitle())
        b->setValueTitle(*b->autoTitle());
}

void BottomToolbarView::setButtonDimmed(const AdjustmentControlType &type, bool dimmed)
{
    auto *b = button(type);
    b->setAlpha(dimmed ? 0.3 : 1.0);
    // Locked by control type, so that a button made later for the type is dimmed too.
    strip_->setLocked(dimmed, b);
}

void BottomToolbarView::setLensDistortionButtonShown(bool shown)
{
    const auto type = adjustmentControl(K::distortion);
    // Acts on a change of the flag only, so asking twice for the button does not add a second one.
    if (shown && !showLensDistortionButton_) {
        showLensDistortionButton_ = true;
        auto *b = makeButton(type, "DISTORTION", std::nullopt);
        strip_->appendButton(b);
        if (strip_->isLocked(b))
            setButtonDimmed(type, true);
    } else if (!shown && showLensDistortionButton_) {
        showLensDistortionButton_ = false;
        for (auto *b : strip_->allButtons())
            if (b->adjustmentControlType() == type)
                strip_->removeButton(b);
    }
    update();
}

void BottomToolbarView::setBracketingButtonShown(bool shown)
{
    const auto type = adjustmentControl(K::bracketing);
    if (shown && !showBracketingButton_) {
        showBracketingButton_ = true;
        auto *b = makeButton(type, "BKT", std::nullopt);
        b->setIsManual(true);
        b->setManualIndicator(true);
        strip_->insertButton(0, b);
    } else if (!shown && showBracketingButton_) {
        showBracketingButton_ = false;
        for (auto *b : strip_->allButtons())
            if (b->adjustmentControlType() == type)
                strip_->removeButton(b);
    }
    update();
}

void BottomToolbarView::setButtonTitle(AdjustmentControlType::Kind kind, std::string title)
{
    // Compares the kind alone, where button() compares the whole control type. The title is moved
    // from at most once, since the loop returns right after.
    for (auto *b : strip_->allButtons())
        if (b->adjustmentControlType() && b->adjustmentControlType()->kind == kind) {
            b->setValueTitle(std::move(title));
            return;
        }
}

std::optional<std::string> BottomToolbarView::buttonTitle(AdjustmentControlType::Kind kind) const
{
    for (auto *b : strip_->allButtons())
        if (b->adjustmentControlType() && b->adjustmentControlType()->kind == kind)
            return b->title();
    return std::nullopt;
}

void BottomToolbarView::setEffectOptions(std::optional<std::vector<BottomToolbarOption>> options,
                                         std::optional<BottomToolbarOption> selected)
{
    // An empty list counts as no selector. Later code relies on this: whenever options_ is set it
    // has a first element.
    if (options && options->empty())
        options.reset();
    options_ = std::move(options);
    current_ = options_ ? std::optional(selected.value_or(options_->front())) : std::nullopt;
    // The selector's presence decides the strip's left edge, so the layout has to follow each
    // change of the options.
    layOutStrip();
    update();
}

void BottomToolbarView::selectNextEffect()
{
    if (!options_ || !current_)
        return;
    const auto it = std::find(options_->begin(), options_->end(), *current_);
    // Wraps round: with three effects, the third is followed by the first. A current effect that
    // is not in the list also leads to the first.
    current_ = (it == options_->end() || it + 1 == options_->end()) ? options_->front() : *(it + 1);
    update();
}

void BottomToolbarView::setOpaque(bool opaque)
{
    opaque_ = opaque;
    update();
}

void BottomToolbarView::layOutStrip()
{
    // The strip's container fades it out at both ends.
    const int left = options_ ? kSelectorWidth : 0;
    // With the selector, a width of 375 gives a container from 120 that is 255 wide; a view
    // narrower than 120 gives width 0, not a negative one.
    container_->setGeometry(left, 0, std::max(0, width() - left), height());
    strip_->setGeometry(container_->rect());
}

void BottomToolbarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutStrip();
}

void BottomToolbarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(34, 34, 34, opaque_ ? 255 : 128));
    if (!current_)
        return;
    QFont font = appFont(12, FontWeight::bold);
    font.setPixelSize(12);
    p.setFont(font);
    const bool none = *current_ == BottomToolbarOption::none;
    p.setPen(none ? QColor::fromRgbF(0.55, 0.55, 0.55) : QColor(Qt::white));
    p.drawText(QRectF(0, 0, kSelectorWidth, height()), Qt::AlignCenter, QString::fromUtf8(title(*current_).data()));
}

void BottomToolbarView::mousePressEvent(QMouseEvent *event)
{
    // Without an effect or a delegate, the press goes on to the default handling.
    if (current_ && event->position().x() < kSelectorWidth && delegate_) {
        delegate_->effectSelectorTapped(*current_);
        return;
    }
    QWidget::mousePressEvent(event);
}

std::vector<QString> BottomToolbarView::titles() const
{
    std::vector<QString> out;
    if (current_)
        out.push_back(QString::fromUtf8(title(*current_).data()));
    for (auto *b : strip_->visibleButtons())
        if (b->geometry().translated(strip_->pos()).intersects(rect()))
            out.push_back(QString::fromStdString(b->title()));
    return out;
}

std::vector<QRectF> BottomToolbarView::titleRects() const
{
    std::vector<QRectF> out;
    QFont font = appFont(12, FontWeight::bold);
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    if (current_) {
        // Limited to 116, which keeps 2 at either side of the selector; a title 60 wide starts at
        // x = 30. The font has to match the one in paintEvent for the rectangle to fit the drawn
        // text.
        const double w = std::min(double(kSelectorWidth - 4), metrics.horizontalAdvance(QString::fromUtf8(title(*current_).data())));
        out.push_back(QRectF((kSelectorWidth - w) / 2, (height() - metrics.height()) / 2, w, metrics.height()));
    }
    const QRectF visibleArea = QRectF(strip_->geometry());
    for (auto *b : strip_->visibleButtons()) {
        const QRectF r = b->titleRect().translated(b->pos() + strip_->pos()).intersected(visibleArea);
        if (!r.isEmpty())
            out.push_back(r);
    }
    return out;
}

void BottomToolbarView::toolbarButtonTapped(AdjustmentToolbarButton *button)
{
    if (button->adjustmentControlType() && delegate_)
        delegate_->adjustmentControlChosen(*button->adjustmentControlType(), true);
}

void BottomToolbarView::toolbarScrolled(AdjustmentToolbarButton *button, bool settled)
{
    const auto all = strip_->allButtons();
    const auto it = std::find(all.begin(), all.end(), button);
    if (it == all.end())
        return;
    // Recorded before the camera check, so the index follows a drag even while the camera is still
    // loading and no control is asked for.
    centeredControlIndex_ = int(it - all.begin());
    if (button->adjustmentControlType() && delegate_ && delegate_->cameraLoaded())
        delegate_->adjustmentControlChosen(*button->adjustmentControlType(), settled);
}

void BottomToolbarView::toolbarButtonDoubleTapped(AdjustmentToolbarButton *button)
{
    if (button->adjustmentControlType() && delegate_)
        delegate_->adjustmentControlReset(*button->adjustmentControlType());
}

}  // namespace app
