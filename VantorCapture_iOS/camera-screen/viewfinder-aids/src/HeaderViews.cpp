/*
 * Shows text banners over the camera screen: a slim message that goes by itself and a wide banner
 * that stays up. HeaderView supplies the fade, the upward slide and the timed hide, all under one
 * animation key per banner. HeaderMessages decides whether a message may appear, keeps or replaces
 * the wide banner, and works out both frames from the placement its owner reports. Taps and swipes
 * on the wide banner come back to it as delegate calls. The slim header's position depends on the
 * wide banner, so a change of banner either marks its offsets as stale or works them out again.
 */
#include <App/ViewfinderAids/HeaderViews.h>

#include <App/Theme/Animator.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace app {

namespace {

constexpr double kFade = 0.15;
constexpr double kQuickHeight = 24, kWideHeight = 48, kGap = 16;

// The app font at a size in pixels (a layout point is a window pixel).
QFont headerFont(double size, FontWeight weight)
{
    QFont font = appFont(size, weight);
    font.setPixelSize(int(std::lround(size)));
    return font;
}

// The warning mark of the banners: "!" in a triangle.
QPixmap warningMark()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(8, 1.5);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    p.setPen(QPen(Qt::white, 1.5));
    p.drawPath(triangle);
    p.drawLine(QPointF(8, 6), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.5));
    return picture;
}

}  // namespace

// ---- HeaderView -------------------------------------------------------------------

HeaderView::HeaderView(QWidget *parent)
    : QWidget(parent), content_(new QWidget(this)), turned_(new TurnedContent(this, content_)), label_(new QLabel(content_))
{
    content_->setObjectName("HeaderContent");
    content_->setAttribute(Qt::WA_NoSystemBackground);
    // configureView: the centred label of up to three lines, transparent until shown.
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setFont(headerFont(12, FontWeight::semibold));
    label_->setStyleSheet("color: white; background: transparent;");
    setAttribute(Qt::WA_NoSystemBackground);
    setViewOpacity(this, 0);
    // The qualified name is Qt's own immediate switch; the overload with a completion would run
    // the fade.
    QWidget::setVisible(false);
}

HeaderView::~HeaderView() { platform::ui::AnimationRunner::shared().cancel(animationKey()); }

std::string HeaderView::animationKey() const
{
    return "HeaderView." + std::to_string(reinterpret_cast<std::uintptr_t>(this));
}

void HeaderView::setHeaderText(const QString &text)
{
    text_ = text;
    // At most three lines.
    const QFontMetrics metrics(label_->font());
    label_->setMaximumHeight(metrics.lineSpacing() * 3);
    label_->setText(text);
    label_->adjustSize();
}

void HeaderView::place(const QRect &frame, double angle)
{
    frame_ = frame;
    // Size and angle come first, because applyFrame reads the angle and the layout reads the
    // content size while turned. The layout is called directly since Qt sends a resize event only
    // when the widget's size changes.
    turned_->setContentSize(frame.size());
    turned_->setAngle(angle);
    applyFrame();
    layoutForType();
}

void HeaderView::setTurn(double angle)
{
    turned_->setAngle(angle);
    applyFrame();
}

void HeaderView::applyFrame()
{
    if (frame_.isNull())
        return;
    // The slide is added on top of the placed frame, so a new placement during a hide keeps the
    // distance already slid.
    setGeometry(TurnedContent::turnedRect(QRectF(frame_), turned_->angle()).translated(0, int(std::lround(slide_))));
}

void HeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    turned_->paint(p, [this](QPainter &q) {
        q.setPen(Qt::NoPen);
        q.setBrush(background_);
        q.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(turned_->isTurned() ? turned_->contentSize() : size())), 2, 2);
    });
}

void HeaderView::setVisible(bool visible, std::function<void()> completion)
{
    // Asking for the state already requested does nothing, and the completion given with it is not
    // called. During the timed wait visible_ is still true, so a further quick message changes the
    // text and the place but does not restart the wait.
    if (visible == visible_)
        return;
    visible_ = visible;
    // The quick header's container is hidden after a timed hide, and Qt shows no child of a hidden
    // parent.
    if (auto *parent = parentWidget())
        parent->show();
    if (!visible) {
        runHide(0, false, std::move(completion));
        return;
    }
    // A banner shown again starts where it belongs, not where its last hide slid it.
    slide_ = 0;
    applyFrame();
    QWidget::setVisible(true);
    raise();
    // Starting from the present opacity avoids a jump when a hide is cut short: from 0.4, half way
    // gives 0.4 + 0.6 × 0.5 = 0.7.
    const double from = viewOpacity(this);
    QPointer<HeaderView> self = this;
    platform::ui::AnimationOptions options;
    options.duration = kFade;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from](double v) {
            if (self)
                setViewOpacity(self, from + (1 - from) * v);
        },
        [self, completion](platform::ui::AnimationEnd) {
            if (!self || !self->visible_)
                return;  // hidden meanwhile
            if (!self->autoHide) {
                if (completion)
                    completion();
                return;
            }
            // The reading time is the delay of the hide animation, not a timer of its own, so it
            // runs under the same key as the other fades. The completion goes along and runs once
            // the banner has gone.
            self->runHide(visibleDuration(self->text_), true, completion);
        },
        animationKey());
}

void HeaderView::runHide(double delay, bool autoHidden, std::function<void()> completion)
{
    const int orientation = deviceOrientation ? deviceOrientation() : 1;
    // Without a callback the orientation counts as 1. Only an actionable banner in orientation 1
    // or 2 slides, and the rest fade in place. A 48 high banner at rest goes from offset 0 to −48.
    const bool slides = isActionable && (orientation == 1 || orientation == 2);
    const double from = viewOpacity(this), fromSlide = slide_, toSlide = slides ? slide_ - height() : slide_;
    QPointer<HeaderView> self = this;
    platform::ui::AnimationOptions options;
    options.duration = kFade;
    options.delay = delay;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from, fromSlide, toSlide](double v) {
            if (!self)
                return;
            setViewOpacity(self, from * (1 - v));
            self->slide_ = fromSlide + (toSlide - fromSlide) * v;
            self->applyFrame();
        },
        [self, autoHidden, completion](platform::ui::AnimationEnd end) {
            if (!self)
                return;
            if (autoHidden && end == platform::ui::AnimationEnd::interrupted)
                return;  // shown again before it went
            if (autoHidden) {
                // A timed hide clears visible_ only here, at its end; an explicit hide cleared it
                // before starting.
                self->visible_ = false;
                self->QWidget::setVisible(false);
                if (auto *parent = self->parentWidget(); parent && parent->objectName() == "QuickHeaderContainer")
                    parent->hide();
            } else {
                self->QWidget::setVisible(false);
            }
            if (completion)
                completion();
        },
        animationKey());
}

QuickHeaderView::QuickHeaderView(QWidget *parent) : HeaderView(parent)
{
    setObjectName("QuickHeader");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize QuickHeaderView::sizeHint() const
{
    const QSize label = label_->sizeHint();
    return {label.width() + 20, label.height() + 20};
}

// ---- ActionableHeaderView ---------------------------------------------------------

ActionableHeaderView::ActionableHeaderView(HeaderType type, QWidget *parent)
    : HeaderView(parent), type_(type), icon_(new QLabel(content_))
{
    setObjectName("WideHeader");
    // This turns on the upward slide of the hide; with autoHide off the banner stays up until
    // something hides it.
    isActionable = true;
    autoHide = false;
    icon_->setPixmap(warningMark());
    icon_->setFixedSize(16, 16);
    switch (type_) {
    case HeaderType::storageLow:
        // A persistent banner is kept by HeaderMessages and given later texts. Without
        // isActionable it fades and does not slide.
        isPersistent = true;
        isActionable = false;
        background_ = QColor(233, 41, 40, 128);
        break;
    case HeaderType::swipeable: icon_->hide(); break;
    case HeaderType::batteryCaseFWUpdateFailed: {
        setHeaderText("BATTERY CASE UPDATED FAILED");
        retry_ = new QPushButton("RETRY", content_);
        QFont font = retry_->font();
        font.setPixelSize(11);
        retry_->setFont(font);
        const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
        retry_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background-color: %1; }")
                                  .arg(accent.name()));
        // The delegate is read at the click, since makeWide sets it after this constructor has
        // run.
        connect(retry_, &QPushButton::clicked, this, [this] {
            if (delegate)
                delegate->actionableHeaderDidTapRetry(this);
        });
        break;
    }
    }
}

void ActionableHeaderView::resizeEvent(QResizeEvent *event)
{
    HeaderView::resizeEvent(event);
    layoutForType();
}

void ActionableHeaderView::layoutForType()
{
    // In the content's unturned size (the banner's own while upright).
    const QSize size = turned_->isTurned() ? turned_->contentSize() : this->size();
    const int w = size.width(), h = size.height();
    const QSize text = label_->sizeHint();
    switch (type_) {
    case HeaderType::storageLow: {
        // The text centred, the mark 8 to its left.
        const int textWidth = std::min(text.width(), w - 48);
        const int x = (w - textWidth) / 2;
        label_->setGeometry(x, 0, textWidth, h);
        icon_->move(x - 8 - icon_->width(), (h - icon_->height()) / 2);
        break;
    }
    case HeaderType::swipeable: label_->setGeometry(8, 0, std::max(0, w - 16), h); break;
    case HeaderType::batteryCaseFWUpdateFailed:
        icon_->move(16, (h - icon_->height()) / 2);
        retry_->setGeometry(w - 55, 0, 55, h);
        // The label starts after the mark's margin, width and gap. For w = 300 it runs from 40 to
        // 237, 8 short of the button at 245.
        label_->setGeometry(16 + 16 + 8, 0, std::max(0, w - 55 - 40 - 8), h);
        break;
    }
}

void ActionableHeaderView::mousePressEvent(QMouseEvent *event)
{
    pressedAt_ = event->position();
    event->accept();
}

void ActionableHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF d = event->position() - pressedAt_;
    event->accept();
    if (!delegate || type_ == HeaderType::storageLow)
        return;  // the storage banner reacts to nothing
    // A swipe must rise by more than 20 and be more vertical than sideways: (5, −30) counts, while
    // (30, −25) is neither swipe nor tap. The distances are along the widget's own axes, not those
    // of the turned content.
    const bool swipeUp = d.y() < -20 && std::abs(d.y()) > std::abs(d.x());
    const bool tap = std::abs(d.x()) < 8 && std::abs(d.y()) < 8;
    // Turned, the RETRY button is drawn where it is not: a tap on its picture presses it.
    if (tap && retry_ && turned_->isTurned() &&
        retry_->geometry().contains(turned_->toContent(event->position()).toPoint())) {
        delegate->actionableHeaderDidTapRetry(this);
        return;
    }
    // A swipe up dismisses both kinds that get this far, a plain tap only the swipeable one.
    if (swipeUp || (tap && type_ == HeaderType::swipeable))
        delegate->actionableHeaderDidRequestDismissal(this);
}

// ---- HeaderMessages ---------------------------------------------------------------

HeaderMessages::HeaderMessages(QWidget *host) : QObject(host), host_(host), quick_(nullptr)
{
    auto *container = new QWidget(host_);
    container->setObjectName("QuickHeaderContainer");
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->hide();
    quick_ = new QuickHeaderView(container);
    // The callback is looked up when the header asks, so one assigned to HeaderMessages later
    // still counts. The header belongs to the host's widget tree and not to this object, hence the
    // guarded pointer.
    quick_->deviceOrientation = [self = QPointer<HeaderMessages>(this)] {
        return self && self->deviceOrientation ? self->deviceOrientation() : 1;
    };
}

HeaderMessages::~HeaderMessages() = default;

void HeaderMessages::showQuickHeader(const QString &text, bool readout)
{
    // Each of these tests blocks the message only when its callback is set.
    if (cameraLoaded && !cameraLoaded())
        return;
    if (inTutorial && inTutorial())
        return;
    if (readout && gimbalConnected && gimbalConnected())
        return;
    quick_->setHeaderText(text);
    if (quickNeedsRebuild_) {
        // Built afresh: under the banner when one is up.
        quickNeedsRebuild_ = false;
        quickTop_ = kGap;
        quickSide_ = kQuickHeight / 2 + kGap;
        updateQuickHeaderOffsets(wide_ != nullptr, wide_ && wide_->type() == HeaderType::storageLow);
    }
    placeQuick();
    quick_->parentWidget()->raise();
    quick_->setVisible(true, {});
}

namespace {
// Any value but 3 and 4 is laid out as portrait.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

// The unturned frame of `size` centred on `centre` (whole points, the size kept).
QRect centredOn(QPointF centre, QSize size)
{
    return {int(std::lround(centre.x() - size.width() / 2.0)), int(std::lround(centre.y() - size.height() / 2.0)),
            size.width(), size.height()};
}

// Where a header turned into landscape stands: its centre `side` in from the edge
// beside the hardware controls (the left one in landscape right), along `centreY`.
QPointF landscapeCentre(const HeaderMessages::Placement &where, double hostWidth, double side, double centreY)
{
    // With a side of 28 and controls 100 wide in an 800 wide host, the centre is at 128 in
    // orientation 4 and at 672 otherwise.
    const double inset = side + where.hardwareControlsWidth;
    return {where.orientation == 4 ? inset : hostWidth - inset, centreY};
}
}  // namespace

QWidget *HeaderMessages::quickHeaderContainer() const { return quick_->parentWidget(); }

void HeaderMessages::placeQuick()
{
    if (!placement)
        return;
    const Placement where = placement();
    auto *container = quick_->parentWidget();
    const int containerWidth = std::max(0, host_->width() - 16);
    // As wide as the text on one line, and 20 more (a wrapping label's own size hint
    // is narrower: a longer message broke onto a second line the banner cuts off).
    const QLabel *label = quick_->headerLabel();
    const int w = std::min(containerWidth, QFontMetrics(label->font()).horizontalAdvance(label->text()) + 20);
    // Portrait: centred, under the anchor; landscape: beside the hardware controls
    // (and the banner), centred along the viewfinder.
    const QPointF centre = isLandscape(where.orientation)
                               ? landscapeCentre(where, host_->width(), quickSide_, where.viewfinder.center().y())
                               : QPointF(where.viewfinder.center().x(), where.anchor.bottom() + quickTop_ + kQuickHeight / 2);
    const QRect frame = TurnedContent::turnedRect(QRectF(centredOn(centre, {containerWidth, int(kQuickHeight)})), where.angle);
    container->setGeometry(frame);
    // The header is placed in the container's coordinates, so the centre is taken from the turned
    // frame: at a quarter turn a 360 × 24 container is 24 × 360.
    const QPointF inside(frame.width() / 2.0, frame.height() / 2.0);
    quick_->place(centredOn(inside, QSize(w, int(kQuickHeight))), where.angle);
    // The label is a child of the unturned content, so its frame takes the unturned width and
    // height at any angle.
    quick_->headerLabel()->setGeometry(QRect(0, 0, w, int(kQuickHeight)));
}

void HeaderMessages::placeWide()
{
    if (!wide_ || !placement)
        return;
    const Placement where = placement();
    // During a timelapse the banner starts 16 above the anchor's lower edge, not 16 below it.
    const double c = where.timelapse ? -kGap : kGap;
    const double w = std::max(0.0, where.viewfinder.width() - 32);
    QRect frame = QRectF(where.viewfinder.center().x() - w / 2, where.anchor.bottom() + c, w, kWideHeight).toAlignedRect();
    // The centre is 24 + 16 = 40 in from the controls, so the banner covers 16 to 64.
    if (isLandscape(where.orientation))
        frame = centredOn(landscapeCentre(where, host_->width(), kWideHeight / 2 + kGap,
                                          where.viewfinder.center().y() - where.bottomToolbarHeight - 44),
                          QSize(int(std::lround(w)), int(kWideHeight)));
    wide_->place(frame, where.angle);
}

void HeaderMessages::layOut()
{
    placeWide();
    // A hidden quick header can wait, since showQuickHeader places it before showing it.
    if (quick_->isVisible())
        placeQuick();
}

void HeaderMessages::updateQuickHeaderOffsets(bool wideHeaderShown, bool persistentHeader)
{
    if (quickNeedsRebuild_ || !placement)
        return;  // the next quick message builds it afresh
    const Placement where = placement();
    // With a banner this is 12 + 16 + 48 = 76: the slim header covers 64 to 88 and begins where
    // the landscape banner ends.
    quickSide_ = kQuickHeight / 2 + kGap + (wideHeaderShown ? kWideHeight : 0);
    double base = where.timelapse ? 8 : 0;
    if (where.timelapse && wideHeaderShown)
        base = kGap - kWideHeight;
    // Without a notch a persistent banner changes only the sideways offset, and quickTop_ keeps
    // the value it had.
    if (!where.notched && persistentHeader)
        return;
    // Outside a timelapse a banner gives 0 + 48 + 32 = 80, which is 16 below its lower edge at 64.
    // In a timelapse the base is −32 and the result 48, again 16 below the edge at 32. With no
    // banner the offset is 16, or 24 in a timelapse.
    quickTop_ = wideHeaderShown ? base + kWideHeight + 2 * kGap : base + kGap;
}

ActionableHeaderView *HeaderMessages::makeWide(HeaderType type, const QString &text)
{
    auto *header = new ActionableHeaderView(type, host_);
    // An empty text keeps the sentence the battery banner's constructor has set; the other kinds
    // take the text as it comes.
    if (type != HeaderType::batteryCaseFWUpdateFailed || !text.isEmpty())
        header->setHeaderText(text);
    header->delegate = this;
    header->deviceOrientation = [self = QPointer<HeaderMessages>(this)] {
        return self && self->deviceOrientation ? self->deviceOrientation() : 1;
    };
    return header;
}

void HeaderMessages::showHeaderMessage(const QString &text)
{
    // A persistent banner that is already up takes the new text without a new fade. It is placed
    // again because its text and mark are positioned by the text's width.
    if (wide_ && wide_->isPersistent) {
        wide_->setHeaderText(text);
        placeWide();
        return;
    }
    auto *banner = makeWide(HeaderType::storageLow, text);
    QPointer<HeaderMessages> self = this;
    QPointer<ActionableHeaderView> next = banner;
    // This runs at once or after the old banner's fade. Either object may be gone by then, so both
    // are checked.
    const auto install = [self, next] {
        if (!self || !next)
            return;
        self->wide_ = next;
        self->quickNeedsRebuild_ = true;
        self->placeWide();
        next->setVisible(true, {});
        self->updateQuickHeaderOffsets(true, true);
    };
    if (wide_) {
        // The dismissable banner goes first (it stays in the tree, hidden).
        ActionableHeaderView *old = wide_;
        wide_ = nullptr;
        old->setVisible(false, install);
        return;
    }
    install();
}

void HeaderMessages::showActionableHeader(HeaderType type, const QString &text)
{
    if (wide_)
        return;  // the storage banner or one of the same kind stays
    wide_ = makeWide(type, text);
    quickNeedsRebuild_ = true;
    // The frame comes before the showing: setVisible applies the stored frame again, and applies
    // none while it is null.
    placeWide();
    updateQuickHeaderOffsets(true, false);
    wide_->setVisible(true, {});
}

void HeaderMessages::removeWideHeader()
{
    // Dismissal gets here from the banner's own hide completion, so the deletion waits for the
    // event loop. Clearing wide_ at once lets a new banner be shown without waiting for it.
    if (wide_)
        wide_->deleteLater();
    wide_ = nullptr;
    updateQuickHeaderOffsets(false, false);
}

void HeaderMessages::actionableHeaderDidTapRetry(ActionableHeaderView *)
{
    if (retry)
        retry();
}

void HeaderMessages::actionableHeaderDidRequestDismissal(ActionableHeaderView *header)
{
    // The kinds must match, so a request from an outgoing banner does not dismiss one of another
    // kind that took its place.
    if (!wide_ || wide_->type() != header->type())
        return;
    QPointer<HeaderMessages> self = this;
    // The banner stays in wide_ until the fade ends. A second request in that time finds the
    // hidden state already asked for and is dropped, so it adds no second removal.
    wide_->setVisible(false, [self] {
        if (self)
            self->removeWideHeader();
    });
}

}  // namespace app
