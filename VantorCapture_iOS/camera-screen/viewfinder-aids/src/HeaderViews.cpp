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

HeaderView::HeaderView(QWidget *parent) : QWidget(parent), label_(new QLabel(this))
{
    // configureView: the centred label of up to three lines, transparent until shown.
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setFont(headerFont(12, FontWeight::semibold));
    label_->setStyleSheet("color: white; background: transparent;");
    setAttribute(Qt::WA_NoSystemBackground);
    setViewOpacity(this, 0);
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

void HeaderView::place(const QRect &frame)
{
    frame_ = frame;
    setGeometry(frame_.translated(0, int(std::lround(slide_))));
}

void HeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(rect()), 2, 2);
}

void HeaderView::setVisible(bool visible, std::function<void()> completion)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    if (auto *parent = parentWidget())
        parent->show();
    if (!visible) {
        runHide(0, false, std::move(completion));
        return;
    }
    // A banner shown again starts where it belongs, not where its last hide slid it.
    slide_ = 0;
    if (!frame_.isNull())
        setGeometry(frame_);
    QWidget::setVisible(true);
    raise();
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
            self->runHide(visibleDuration(self->text_), true, completion);
        },
        animationKey());
}

void HeaderView::runHide(double delay, bool autoHidden, std::function<void()> completion)
{
    const int orientation = deviceOrientation ? deviceOrientation() : 1;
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
            if (!self->frame_.isNull())
                self->setGeometry(self->frame_.translated(0, int(std::lround(self->slide_))));
        },
        [self, autoHidden, completion](platform::ui::AnimationEnd end) {
            if (!self)
                return;
            if (autoHidden && end == platform::ui::AnimationEnd::interrupted)
                return;  // shown again before it went
            if (autoHidden) {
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
    : HeaderView(parent), type_(type), icon_(new QLabel(this))
{
    setObjectName("WideHeader");
    isActionable = true;
    autoHide = false;
    icon_->setPixmap(warningMark());
    icon_->setFixedSize(16, 16);
    switch (type_) {
    case HeaderType::storageLow:
        isPersistent = true;
        isActionable = false;
        background_ = QColor(233, 41, 40, 128);
        break;
    case HeaderType::swipeable: icon_->hide(); break;
    case HeaderType::batteryCaseFWUpdateFailed: {
        setHeaderText("BATTERY CASE UPDATED FAILED");
        retry_ = new QPushButton("RETRY", this);
        QFont font = retry_->font();
        font.setPixelSize(11);
        retry_->setFont(font);
        const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
        retry_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background-color: %1; }")
                                  .arg(accent.name()));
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
    const int w = width(), h = height();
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
    const bool swipeUp = d.y() < -20 && std::abs(d.y()) > std::abs(d.x());
    const bool tap = std::abs(d.x()) < 8 && std::abs(d.y()) < 8;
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
    quick_->deviceOrientation = [self = QPointer<HeaderMessages>(this)] {
        return self && self->deviceOrientation ? self->deviceOrientation() : 1;
    };
}

HeaderMessages::~HeaderMessages() = default;

void HeaderMessages::showQuickHeader(const QString &text, bool readout)
{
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
        updateQuickHeaderOffsets(wide_ != nullptr, wide_ && wide_->type() == HeaderType::storageLow);
    }
    placeQuick();
    quick_->parentWidget()->raise();
    quick_->setVisible(true, {});
}

void HeaderMessages::placeQuick()
{
    if (!placement)
        return;
    const Placement where = placement();
    const int w = quick_->headerLabel()->sizeHint().width() + 20;
    auto *container = quick_->parentWidget();
    const int containerWidth = std::max(0, host_->width() - 16);
    container->setGeometry(int(std::lround(where.viewfinder.center().x() - containerWidth / 2.0)),
                           int(std::lround(where.anchor.bottom() + quickTop_)), containerWidth, int(kQuickHeight));
    quick_->place(QRect((containerWidth - w) / 2, 0, w, int(kQuickHeight)));
    quick_->headerLabel()->setGeometry(quick_->rect());
}

void HeaderMessages::placeWide()
{
    if (!wide_ || !placement)
        return;
    const Placement where = placement();
    const double c = where.timelapse ? -kGap : kGap;
    const double w = std::max(0.0, where.viewfinder.width() - 32);
    wide_->place(QRectF(where.viewfinder.center().x() - w / 2, where.anchor.bottom() + c, w, kWideHeight).toAlignedRect());
}

void HeaderMessages::layOut()
{
    placeWide();
    if (quick_->isVisible())
        placeQuick();
}

void HeaderMessages::updateQuickHeaderOffsets(bool wideHeaderShown, bool persistentHeader)
{
    if (quickNeedsRebuild_ || !placement)
        return;  // the next quick message builds it afresh
    const Placement where = placement();
    double base = where.timelapse ? 8 : 0;
    if (where.timelapse && wideHeaderShown)
        base = kGap - kWideHeight;
    if (!where.notched && persistentHeader)
        return;
    quickTop_ = wideHeaderShown ? base + kWideHeight + 2 * kGap : base + kGap;
}

ActionableHeaderView *HeaderMessages::makeWide(HeaderType type, const QString &text)
{
    auto *header = new ActionableHeaderView(type, host_);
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
    if (wide_ && wide_->isPersistent) {
        wide_->setHeaderText(text);
        wide_->resize(wide_->size());
        return;
    }
    auto *banner = makeWide(HeaderType::storageLow, text);
    QPointer<HeaderMessages> self = this;
    QPointer<ActionableHeaderView> next = banner;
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
    placeWide();
    updateQuickHeaderOffsets(true, false);
    wide_->setVisible(true, {});
}

void HeaderMessages::removeWideHeader()
{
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
    if (!wide_ || wide_->type() != header->type())
        return;
    QPointer<HeaderMessages> self = this;
    wide_->setVisible(false, [self] {
        if (self)
            self->removeWideHeader();
    });
}

}  // namespace app
