/*
 * Shows a button that opens a row of capture modes over the host's parent, and reports the mode
 * picked to the delegate. A tap on a cell, or a drag that brings a cell under the slot, sets
 * potentialSelectedOption_ and leads to close(), which asks the delegate. The row then fades but
 * stays alive as closingRow_, taking mouse input over its area until the mode change is reported
 * or a time limit passes. The selector holds the state and the lifetime of the row; ModeRowView
 * draws the cells, scrolls them and reads the gestures.
 */
#include <App/CaptureBar/CaptureModeSelectorView.h>

#include <App/Theme/Animator.h>
#include <App/Theme/Fonts.h>

#include <Platform/UI/Animation.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace app {

namespace ui = platform::ui;

CaptureModeSelectorView::CaptureModeSelectorView(CaptureModeSelectorDelegate *delegate,
                                                 std::vector<SelectorOption> options, QWidget *parent)
    : QWidget(parent), delegate_(delegate), options_(std::move(options)), button_(new BottomBarCircularButton(this))
{
    button_->setObjectName("CaptureModeButton");
    connect(button_, &QPushButton::clicked, this, [this] { didTapButton(); });
}

// Row and backdrop are children of the host's parent, not of this view, so Qt would not delete
// them along with it. Deleting a null pointer is harmless, so no checks are needed.
CaptureModeSelectorView::~CaptureModeSelectorView()
{
    delete row_.data();
    delete closingRow_.data();
    delete backdrop_.data();
}

// Reporting the mode also ends the wait that close() began, so the faded row can go.
void CaptureModeSelectorView::setSelectedOption(SelectorOption option)
{
    selectedOption_ = option;
    modeChangeEnded();
}

void CaptureModeSelectorView::modeChangeEnded()
{
    awaitingMode_ = false;
    dropClosingRow();
}

// Two things must have happened, in either order: the fade is over and the mode change is no
// longer awaited. If the change is reported 0.2 seconds into the half-second fade, the row goes
// when the fade ends; if it is reported later, the row goes with the report.
void CaptureModeSelectorView::dropClosingRow()
{
    if (!closingRow_ || awaitingMode_ || !closingFaded_)
        return;
    delete closingRow_.data();
    closingRow_ = nullptr;
}

void CaptureModeSelectorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    button_->setGeometry(rect());
}

void CaptureModeSelectorView::setImage(const QPixmap &image) { button_->setImage(image); }

void CaptureModeSelectorView::setRotationAngle(double radians)
{
    rotationAngle_ = radians;
    button_->setContentRotation(radians);
    if (row_)
        row_->update();
}

void CaptureModeSelectorView::didTapButton()
{
    expanded_ = !expanded_;
    button_->setHidden(expanded_);
    // Called before open(), because the backdrop takes its picture of the parent there. The value
    // is true as the row opens; close() passes false.
    if (delegate_)
        delegate_->setCaptureUIEnabled(expanded_);
    open();
}

// Closes with the current option as the choice, so the delegate is still asked, with the mode it
// already has.
void CaptureModeSelectorView::dismiss()
{
    if (!expanded_ || !row_)
        return;
    potentialSelectedOption_ = selectedOption_;
    close();
}

namespace {
// The row's backdrop: a dark blur of what it covers, taken as it opens.
class BlurredBackdrop final : public QWidget {
public:
    BlurredBackdrop(QWidget *parent, const QRect &frame) : QWidget(parent)
    {
        setGeometry(frame);
        // What lies under it now (the owner has faded its controls), softened: down to
        // an eighth and back up, smoothly.
        const QRect visible = frame.intersected(parent->rect());
        if (!visible.isEmpty()) {
            // This widget is still hidden, so it is not in the picture. Scaling a 400 by 160 image
            // to 50 by 20 and back gives the blur; the lower limit of 1 keeps an image under 8
            // pixels from shrinking to nothing.
            const QImage under = parent->grab(visible).toImage();
            const QSize small(std::max(1, under.width() / 8), std::max(1, under.height() / 8));
            blurred_ = under.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .scaled(under.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The frame may reach outside the parent. With a frame top at -20 the visible part
            // starts at 0, so the image is drawn 20 down.
            blurredAt_ = visible.topLeft() - frame.topLeft();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // An opaque base, for the parts of the frame that lie outside the parent and have no
        // image.
        p.fillRect(rect(), QColor(12, 12, 14));
        if (!blurred_.isNull())
            p.drawImage(QRect(blurredAt_, blurred_.size()), blurred_);
        p.fillRect(rect(), QColor(12, 12, 14, 190));  // the dark style
    }

private:
    QImage blurred_;
    QPoint blurredAt_;
};
}  // namespace

// Given in the coordinates of the host's parent, the same ones row_->pos() uses. A view that ends
// at x = 390 has its slot from 240 to 390. Without a host the result is empty, which
// rowUnderSlot() takes as no match.
QRectF CaptureModeSelectorView::slotRect() const
{
    // The slot: the carousel view's right, top and bottom, 150 wide.
    QWidget *parent = host_ ? host_->parentWidget() : nullptr;
    if (!parent)
        return {};
    const QPoint topLeft = mapTo(parent, QPoint(0, 0));
    const QRectF mine(topLeft, size());
    return QRectF(mine.right() - kSlotWidth, mine.top(), kSlotWidth, mine.height());
}

void CaptureModeSelectorView::open()
{
    if (!host_ || !host_->parentWidget())
        return;  // the bar always sets its host right after construction
    // A row still waiting for the last change's mode makes way for the new one.
    delete closingRow_.data();
    closingRow_ = nullptr;
    QWidget *parent = host_->parentWidget();
    const QRect hostRect(host_->mapTo(parent, QPoint(0, 0)), host_->size());

    // Reaches above the host by the adjustment bar's height and 40 below it; the row has the same
    // top but ends with the host.
    auto *backdrop = new BlurredBackdrop(parent, QRect(hostRect.left(), hostRect.top() - int(kAdjustmentBarHeight),
                                                       hostRect.width(), hostRect.height() + int(kAdjustmentBarHeight) + 40));
    backdrop->setObjectName("CaptureModeBackdrop");
    backdrop->show();
    backdrop_ = backdrop;

    auto *row = new ModeRowView(this, parent);
    row->setObjectName("CaptureModeRow");
    row->setGeometry(hostRect.left(), hostRect.top() - int(kAdjustmentBarHeight), hostRect.width(),
                     hostRect.height() + int(kAdjustmentBarHeight));
    row->show();
    row->raise();
    row_ = row;
    // Needs row_ and its geometry in place, since the cell height is taken from the row.
    updateCollectionLayout();
    row_->setHighlightedRow(std::nullopt);

    // Both start out transparent, before the first tick, so they do not appear at full strength
    // for a moment.
    setViewOpacity(backdrop, 0);
    setViewOpacity(row, 0);
    QPointer<QWidget> b = backdrop, r = row;
    ui::AnimationOptions options;
    options.duration = 0.3;
    ui::AnimationRunner::shared().start(options, [b, r](double v) {
        if (b)
            setViewOpacity(b, v);
        if (r)
            setViewOpacity(r, v);
    });
}

// Fits kCellsToFit cells into the host's width and puts the first cell at the left edge. The
// backdrop is as wide as the host and serves when the host is gone.
void CaptureModeSelectorView::updateCollectionLayout()
{
    if (!row_)
        return;
    QWidget *reference = host_ ? host_.data() : backdrop_.data();
    if (reference)
        row_->setCellSize(QSizeF(reference->width() / kCellsToFit, row_->height()));
    else
        row_->setCellSize(QSizeF(50, 100));
    row_->setContentOffset(0);
}

// Finds the cell that covers most of the slot's width. With a slot from 240 to 390, a cell from
// 200 to 300 covers 60 and one from 300 to 400 covers 90, so the second wins. On a tie the earlier
// cell stays, and no overlap gives nullopt.
std::optional<int> CaptureModeSelectorView::rowUnderSlot() const
{
    if (!row_)
        return std::nullopt;
    const QRectF slot = slotRect();
    if (slot.isEmpty())
        return std::nullopt;
    std::optional<int> best;
    double widest = 0;
    const QPointF origin = row_->pos();
    for (int i = 0; i < row_->cellCount(); ++i) {
        // Cell positions are relative to the row; moving them by its origin makes them comparable
        // with the slot.
        const QRectF cell = row_->cellRect(i).translated(origin);
        if (cell.right() < 0 || cell.left() > row_->width() + origin.x())
            continue;  // not visible
        const double overlap = cell.intersected(slot).width();
        if (overlap > widest) {
            widest = overlap;
            best = i;
        }
    }
    return best;
}

void CaptureModeSelectorView::cellTapped(int row)
{
    if (options_.empty())
        return;
    potentialSelectedOption_ = options_[std::size_t(row) % options_.size()];
    close();
}

// Settles on a cell first and closes once the row has scrolled to it, so the choice is seen before
// the fade begins.
void CaptureModeSelectorView::dragEnded()
{
    if (!row_ || options_.empty())
        return;
    const auto under = rowUnderSlot();
    // Nothing over the slot: the row goes back to the current mode's cell.
    int target = 0;
    if (under) {
        target = *under;
        potentialSelectedOption_ = options_[std::size_t(target) % options_.size()];
    } else {
        potentialSelectedOption_ = selectedOption_;
        for (std::size_t i = 0; i < options_.size(); ++i)
            if (options_[i] == selectedOption_)
                target = int(i);
    }
    QPointer<CaptureModeSelectorView> self = this;
    row_->scrollToRow(target, [self] {
        // A tap during the scroll may already have closed the row. row_ is then null, and closing
        // again would ask the delegate a second time.
        if (!self || !self->row_)
            return;
        self->row_->setHighlightedRow(self->rowUnderSlot());
        self->close();
    });
}

// Hands the row over to closingRow_, starts the fade and then asks the delegate. row_ and
// backdrop_ are cleared first, so the view can open a new row while the old one is still fading.
void CaptureModeSelectorView::close()
{
    button_->show();
    QPointer<QWidget> b = backdrop_;
    QPointer<ModeRowView> r = row_;
    backdrop_ = nullptr;
    row_ = nullptr;
    // An earlier closing row still waiting goes now: this one takes its place.
    delete closingRow_.data();
    closingRow_ = r;
    closingFaded_ = false;
    if (r)
        r->setClosing();
    QPointer<CaptureModeSelectorView> self = this;
    ui::AnimationOptions options;
    options.duration = 0.5;
    ui::AnimationRunner::shared().start(
        options,
        [b, r](double v) {
            if (b)
                setViewOpacity(b, 1 - v);
            if (r)
                setViewOpacity(r, 1 - v);
        },
        [self, b, r](ui::AnimationEnd) {
            // The members no longer point to this backdrop, so it is deleted here even if the
            // selector is gone. The row is deleted here too, unless it is still the current
            // closing row.
            delete b.data();
            if (!self || self->closingRow_ != r) {
                delete r.data();
                return;
            }
            self->closingFaded_ = true;
            self->dropClosingRow();
            // A change that never reports back does not keep the row for good.
            ui::AnimationRunner::shared().after(kShieldSeconds, [self, r] {
                // The comparison keeps an old timer from dropping a row that was closed later.
                if (self && r && self->closingRow_ == r)
                    self->modeChangeEnded();
            });
        });
    awaitingMode_ = false;
    // The new option is taken over when the delegate accepts it. If it refuses, selectedOption_
    // stays and the row goes as soon as it has faded.
    if (delegate_ && delegate_->captureModeSelected(potentialSelectedOption_)) {
        selectedOption_ = potentialSelectedOption_;
        awaitingMode_ = true;
    }
    expanded_ = false;
    button_->show();
    if (delegate_)
        delegate_->setCaptureUIEnabled(false);
}

// ---- the row ------------------------------------------------------------------

ModeRowView::ModeRowView(CaptureModeSelectorView *selector, QWidget *parent) : QWidget(parent), selector_(selector)
{
    setCursor(Qt::PointingHandCursor);
}

void ModeRowView::setCellSize(QSizeF size)
{
    cellSize_ = size;
    update();
}

void ModeRowView::setContentOffset(double offset)
{
    offset_ = offset;
    update();
}

int ModeRowView::cellCount() const { return int(selector_->options().size()); }

// Cells lie side by side from offset_, in the row's own coordinates. A negative offset moves them
// to the left.
QRectF ModeRowView::cellRect(int row) const
{
    return QRectF(row * cellSize_.width() + offset_, 0, cellSize_.width(), cellSize_.height());
}

void ModeRowView::setHighlightedRow(std::optional<int> row)
{
    highlighted_ = row;
    update();
}

// Tries pixel sizes from 11 down to 7 and takes the first at which the widest word of all titles
// fits, so the cells share one size. If none fits, 7 remains. Words are measured singly because
// the titles wrap between them.
QFont ModeRowView::titleFont() const
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::Light);
    // The longest word of any title fits across a cell.
    const double room = std::max(1.0, cellSize_.width() - 8);
    for (int size = 11; size > 6; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        double widest = 0;
        for (const SelectorOption option : selector_->options())
            for (const QString &word : QString::fromUtf8(selectorTitle(option).data(), qsizetype(selectorTitle(option).size()))
                                          .split(' ', Qt::SkipEmptyParts))
                widest = std::max(widest, metrics.horizontalAdvance(word));
        if (widest <= room)
            break;
    }
    return font;
}

// The icon is 25 high with its centre at 45 % of the cell, and the title begins 8 below it. In a
// cell 100 high the icon ends at 57.5 and the title has 65.5 to 100.
QRectF ModeRowView::titleRect(int row) const
{
    const QRectF cell = cellRect(row);
    const QFontMetricsF metrics(titleFont());
    double widest = 0;
    const auto &options = selector_->options();
    if (!options.empty()) {
        const auto title = selectorTitle(options[std::size_t(row) % options.size()]);
        for (const QString &word : QString::fromUtf8(title.data(), qsizetype(title.size())).split(' ', Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    // At least 55 wide but never wider than the cell: a widest word of 61.3 gives 68 in a cell of
    // 80, and 60 in a cell of 60.
    const double width = std::min(cell.width(), std::max(55.0, std::ceil(widest) + 6));
    const double iconCentreY = 0.45 * cell.height();
    return QRectF(cell.center().x() - width / 2, cell.top() + iconCentreY + 12.5 + 8, width,
                  std::max(0.0, cell.height() - iconCentreY - 12.5 - 8));
}

void ModeRowView::scrollToRow(int row, std::function<void()> completion)
{
    const double from = offset_;
    // Brings the cell's right edge to the row's right edge. In a row 400 wide with cells of 80,
    // row 2 needs an offset of 160 and then lies from 320 to 400.
    const double to = width() - (row + 1) * cellSize_.width();
    QPointer<ModeRowView> self = this;
    ui::AnimationOptions options;
    options.duration = 0.3;
    options.easing = ui::Curve::easeOut;
    ui::AnimationRunner::shared().start(
        options,
        [self, from, to](double v) {
            if (self)
                self->setContentOffset(from + (to - from) * v);
        },
        [completion = std::move(completion)](ui::AnimationEnd) {
            if (completion)
                completion();
        });
}

void ModeRowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = titleFont();
    const auto &options = selector_->options();
    for (int i = 0; i < cellCount(); ++i) {
        const QRectF cell = cellRect(i);
        if (!cell.intersects(QRectF(rect())))
            continue;
        const SelectorOption option = options[std::size_t(i) % options.size()];
        // Once a row is highlighted it alone is white; until then the selected option is.
        const bool white = highlighted_ ? *highlighted_ == i : option == selector_->selectedOption();
        const QColor tint = white ? QColor(Qt::white) : QColor(128, 128, 128);
        p.save();
        // The cell's content turns with the device.
        p.translate(cell.center());
        p.rotate(selector_->rotationAngle() * 180.0 / M_PI);
        // Moves the origin back from the centre to the cell's corner, so that the icon and title
        // are placed in cell coordinates and turn about the centre.
        p.translate(-cell.width() / 2, -cell.height() / 2);
        const double iconCentreY = 0.45 * cell.height();
        const QPixmap icon = assetImage(selectorIconName(option), QSize(25, 25), tint, devicePixelRatioF());
        p.drawPixmap(QPointF(cell.width() / 2 - 12.5, iconCentreY - 12.5), icon);
        p.setPen(tint);
        p.setFont(font);
        const QRectF title = titleRect(i).translated(-cell.topLeft());
        p.drawText(title, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromUtf8(selectorTitle(option).data(), qsizetype(selectorTitle(option).size())));
        p.restore();
    }
}

void ModeRowView::setClosing()
{
    if (closing_)
        return;
    closing_ = true;
    // Clicks reach the widgets under the row, where the filter below takes them; the
    // carousel's button among them gets its own.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Installed on the application, so mouse events are seen before the widgets under the row get
    // them. Qt removes the filter when the row is deleted, which ends the blocking.
    qApp->installEventFilter(this);
}

bool ModeRowView::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (!closing_ || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
                      type != QEvent::MouseButtonRelease && type != QEvent::MouseMove))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Mouse events also pass through the window object, which is not a QWidget, and through other
    // top-level windows; these go on untouched.
    if (!widget || widget->window() != window())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // The carousel's own button still opens it again (which ends this wait).
        const QWidget *button = selector_->button();
        const bool onButton = button && (widget == button || button->isAncestorOf(widget));
        // The press decides for the whole gesture: the moves and the release that follow are taken
        // or let through with it, so no widget gets a release without its press.
        swallowing_ = !onButton && rect().contains(mapFromGlobal(mouse->globalPosition()).toPoint());
        return swallowing_;
    }
    // The rest of a press taken here goes with it.
    const bool taken = swallowing_;
    // With several buttons down, the gesture lasts until the last one is let go.
    if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        swallowing_ = false;
    return taken;
}

void ModeRowView::mousePressEvent(QMouseEvent *event)
{
    if (closing_) {
        event->accept();
        return;
    }
    pressing_ = true;
    dragging_ = false;
    pressX_ = event->position().x();
    pressOffset_ = offset_;
    event->accept();
}

void ModeRowView::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressing_ || closing_)
        return;
    const double dx = event->position().x() - pressX_;
    // Up to 8 pixels still counts as a tap. Beyond that the press stays a drag, even if the
    // pointer comes back, and the row moves by the full distance: 10 pixels to the left takes an
    // offset of 0 to -10.
    if (std::abs(dx) > 8)
        dragging_ = true;
    if (dragging_)
        setContentOffset(pressOffset_ + dx);
}

void ModeRowView::mouseReleaseEvent(QMouseEvent *event)
{
    // The row may have begun closing after the press; the gesture is then dropped and selects
    // nothing.
    if (closing_) {
        pressing_ = dragging_ = false;
        event->accept();
        return;
    }
    if (!pressing_)
        return;
    pressing_ = false;
    if (dragging_) {
        dragging_ = false;
        selector_->dragEnded();
        return;
    }
    // The hit test uses the present offset, so it matches the cells as drawn. A release outside
    // the cells leaves the row open.
    for (int i = 0; i < cellCount(); ++i)
        if (cellRect(i).contains(event->position())) {
            selector_->cellTapped(i);
            return;
        }
}

}  // namespace app
