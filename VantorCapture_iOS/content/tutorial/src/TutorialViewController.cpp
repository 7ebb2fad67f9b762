/*
 * Shows a paged tutorial over a camera viewfinder: a swipeable row of scenes, tip cards that
 * follow it, and a bar with Skip, Back and Next. begin() waits, then buildPages() creates tips and
 * scenes. Drags and taps both move the pages' scroll view, whose callbacks run scrolled() on
 * offset changes and settled() when the motion ends; settled() then updates the page index, dots
 * and buttons. A finished scene arms a timer that nudges the tips sideways as a hint, until the
 * pages are moved. skipTapped() stops the scenes and runs the end callbacks.
 */
#include <App/Tutorial/TutorialViewController.h>

#include <App/Analytics/Analytics.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>

namespace app {

namespace ui = platform::ui;

namespace {

// How far a press must move sideways before it counts as a drag; shorter moves leave the content
// where it is.
constexpr double kDragSlop = 8;
constexpr double kSettleDuration = 0.25;

QColor nearBlack() { return qColor(screen_colors::darkBackground); }

// "ico_back": a chevron pointing left (or right, flipped).
QIcon chevron(bool flipped)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(24, 10);
    path.lineTo(14, 20);
    path.lineTo(24, 30);
    // Mirrors x to 40 - x within the 40 pixel square: the tip at 14 moves to 26 and the arms at 24
    // move to 16.
    if (flipped)
        path = QTransform(-1, 0, 0, 1, 40, 0).map(path);
    p.drawPath(path);
    return QIcon(pixmap);
}

void styleOutlinedButton(QPushButton *button, double radius)
{
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: 2px solid white; background: "
                                         "transparent; border-radius: %1px; }")
                              .arg(radius));
}

}  // namespace

// ----- scroll view

TutorialScrollView::TutorialScrollView(QWidget *parent) : QWidget(parent), content_(new QWidget(this)) {}

void TutorialScrollView::moveContent()
{
    // Content moves left as the offset grows, and is at least as wide as the view, even before a
    // content width has been set.
    content_->setGeometry(QRectF(-offset_, 0, std::max<double>(contentWidth_, width()), height()).toRect());
}

void TutorialScrollView::resizeEvent(QResizeEvent *) { moveContent(); }

void TutorialScrollView::setContentWidth(double width)
{
    contentWidth_ = width;
    moveContent();
}

// Takes the offset as given, with no clamping, and calls didScroll before it returns. Callers must
// therefore have their own state ready first.
void TutorialScrollView::setContentOffset(double x)
{
    offset_ = x;
    moveContent();
    if (didScroll)
        didScroll();
}

void TutorialScrollView::scrollTo(double x)
{
    // Stops a settle or an earlier scroll, so two runs don't fight over the offset. The stopped
    // run completes as unfinished and reports no end.
    timeline_.cancelAll();
    const double from = offset_;
    // The run blends from the current offset to the target: from 400 to 800, a v of 0.5 gives 600.
    timeline_.animate(
        tutorialTiming(0.3), [this, from, x](double v) { setContentOffset(from + (x - from) * v); },
        [this](bool finished) {
            if (finished && didEndScrollingAnimation)
                didEndScrollingAnimation();
        });
}

void TutorialScrollView::mousePressEvent(QMouseEvent *event)
{
    // A press catches moving content where it stands, and that spot becomes the base for the drag.
    timeline_.cancelAll();
    tracking_ = true;
    pressAt_ = event->position();
    pressOffset_ = offset_;
    pressTime_ = ui::frameClock()->now();
    event->accept();
}

void TutorialScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (!tracking_)
        return;
    const double dx = event->position().x() - pressAt_.x();
    // Tested once per press: after the slop is passed, moving back within it doesn't end the drag.
    // willBeginDragging runs before the first offset change.
    if (!dragging_ && std::abs(dx) > kDragSlop) {
        dragging_ = true;
        if (willBeginDragging)
            willBeginDragging();
    }
    if (dragging_) {
        // Content narrower than the view gives a limit of 0, which also keeps the clamp's bounds
        // in order.
        const double maxOffset = std::max(0.0, contentWidth_ - width());
        setContentOffset(std::clamp(pressOffset_ - dx, 0.0, maxOffset));
    }
}

void TutorialScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    tracking_ = false;
    // A press that never became a drag starts no settle run and reports no end.
    if (!dragging_)
        return;
    dragging_ = false;
    const double dx = event->position().x() - pressAt_.x();
    double target = offset_;
    if (paging_ && width() > 0) {
        // Pages count from where the press began, not from where the drag got to. At width 400, a
        // press at offset 400 dragged 250 to the left gives page 1 and a delta of round(0.625) =
        // 1, so the target is 800. A drag of 50 rounds to 0, but still turns one page if it took
        // under 0.3 seconds.
        const double page = std::round(pressOffset_ / width());
        const double quick = ui::frameClock()->now() - pressTime_ < 0.3 && std::abs(dx) > 40;
        int delta = int(std::round(-dx / width()));
        if (delta == 0 && quick)
            delta = dx < 0 ? 1 : -1;
        // Index of the last page: a content width of 1600 at width 400 gives 3. The lower bound of
        // 0 keeps the clamp valid when there is no content yet.
        const double last = std::max(0.0, std::round(contentWidth_ / width()) - 1);
        target = std::clamp(page + delta, 0.0, last) * width();
    }
    const double from = offset_;
    // Runs even when the target equals the current offset, so a drag that returns to its own page
    // still reports its end.
    timeline_.animate(
        tutorialTiming(kSettleDuration), [this, from, target](double v) { setContentOffset(from + (target - from) * v); },
        [this](bool finished) {
            if (finished && didEndDecelerating)
                didEndDecelerating();
        });
}

// ----- controls

TutorialControlsView::TutorialControlsView(TutorialControlsDelegate *delegate, QWidget *parent)
    : QWidget(parent), delegate_(delegate), skip_(new QPushButton(QStringLiteral("SKIP"), this)),
      back_(new QPushButton(this)), next_(new QPushButton(this))
{
    setObjectName(QStringLiteral("TutorialControlsView"));
    skip_->setObjectName(QStringLiteral("tutorialSkip"));
    back_->setObjectName(QStringLiteral("tutorialBack"));
    next_->setObjectName(QStringLiteral("tutorialNext"));
    back_->setIcon(chevron(false));
    next_->setIcon(chevron(true));
    // The first page has nothing before it; settled() shows the button once the pages have moved
    // on.
    back_->hide();
    for (QPushButton *button : {skip_, back_, next_}) {
        button->setFont(appFont(12, FontWeight::bold));
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(skip_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->skipTapped();
    });
    connect(back_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->backTapped();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->nextTapped();
    });
    layOut();
}

void TutorialControlsView::setCurrentPage(int page)
{
    currentPage_ = page;
    update();
}

void TutorialControlsView::layOut()
{
    // Places the dots near the top and centres Skip in the space below them. For a 400 by 200 bar
    // the dots take y 23 to 43, and Skip gets min 44, max 68 from floor(157) - 20 = 137, so 68,
    // with its left edge at 166. Back is then centred at x 83, halfway between the bar's edge and
    // Skip, and Next at 317.
    const double W = width(), H = height();
    pageControl_ = QRectF(20, std::min(std::floor(H * 0.116666666666667), 27.0), W - 40, 20);
    const double pcBottom = pageControl_.bottom();
    const double s = std::clamp(std::floor(H - pcBottom) - 20, 44.0, 68.0);
    const QRectF skip(W / 2 - s / 2, (H - pcBottom) / 2 - s / 2 + pcBottom, s, s);
    skip_->setGeometry(skip.toRect());
    // A radius of half the side turns the square button into a circle, so the style has to be set
    // again whenever the size changes.
    styleOutlinedButton(skip_, s / 2);
    const double b = 44;
    const QPointF backCentre(skip.left() / 2, skip.center().y());
    const QPointF nextCentre((skip.right() + W) / 2, skip.center().y());
    back_->setGeometry(QRectF(backCentre - QPointF(b / 2, b / 2), QSizeF(b, b)).toRect());
    next_->setGeometry(QRectF(nextCentre - QPointF(b / 2, b / 2), QSizeF(b, b)).toRect());
    styleOutlinedButton(back_, b / 2);
    styleOutlinedButton(next_, b / 2);
}

void TutorialControlsView::resizeEvent(QResizeEvent *) { layOut(); }

// Goes by geometry alone, so a hidden button is found as well.
QPushButton *TutorialControlsView::hitTest(QPointF point) const
{
    for (QPushButton *button : {skip_, back_, next_})
        if (QRectF(button->geometry()).contains(point))
            return button;
    return nullptr;
}

void TutorialControlsView::mousePressEvent(QMouseEvent *event)
{
    // A press on a hidden button still belongs to it.
    pressed_ = hitTest(event->position());
    // Lets a press outside the buttons go on to the parent widget.
    if (!pressed_)
        event->ignore();
}

void TutorialControlsView::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts as a click only if the release lands on the button that was pressed. click() also works
    // on a hidden button, which is why backTapped() and nextTapped() check the page range
    // themselves.
    QPushButton *button = pressed_;
    pressed_ = nullptr;
    if (button && hitTest(event->position()) == button)
        button->click();
}

void TutorialControlsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), nearBlack());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    const double spacing = 16, radius = 3.5;
    // Centres the row of dots: four dots at a spacing of 16 span 48, so the first sits 24 left of
    // the middle.
    const double first = pageControl_.center().x() - spacing * (numberOfPages() - 1) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < numberOfPages(); ++i) {
        p.setBrush(i == currentPage_ ? QColor(Qt::white) : accent);
        p.drawEllipse(QPointF(first + spacing * i, pageControl_.center().y()), radius, radius);
    }
}

// ----- tips

TutorialTipView::TutorialTipView(QString title, QString body, QWidget *parent)
    : QWidget(parent), title_(std::move(title)), body_(std::move(body))
{
    // Cards lie over the viewfinder and must not swallow touches meant for what is below them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF TutorialTipView::titleFrame() const { return {13, 13, width() - 26.0, 15}; }

QRectF TutorialTipView::bodyFrame() const
{
    // The title ends at 13 + 15 = 28, so the body starts at 32 and stops 13 above the card's
    // bottom edge.
    const double y = titleFrame().bottom() + 4;
    return {13, y, width() - 26.0, height() - y - 13};
}

void TutorialTipView::fitHeight()
{
    // Measures the wrapped body at the width bodyFrame() will draw it in, so the width must be set
    // first. The height is the text's plus 32 above it and 30 more: text 40 high gives a card of
    // 102. The card keeps its old centre and grows or shrinks both ways.
    const QFontMetricsF metrics(appFont(13, FontWeight::regular));
    const double textHeight =
        metrics.boundingRect(QRectF(0, 0, width() - 26.0, INT_MAX), Qt::TextWordWrap | Qt::AlignHCenter, body_)
            .height();
    const QPoint centre = geometry().center();
    const int h = int(std::ceil(textHeight + bodyFrame().y() + 30));
    QRect frame = geometry();
    frame.setHeight(h);
    frame.moveCenter(QPoint(centre.x(), centre.y()));
    setGeometry(frame);
}

void TutorialTipView::setAlpha(double alpha)
{
    // Kept within 0 to 1, the range QPainter takes for opacity.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

void TutorialTipView::paintEvent(QPaintEvent *)
{
    if (alpha_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(card, QColor(0, 0, 0, 204));
    p.setClipPath(card);
    p.setFont(appFont(13, FontWeight::medium));
    p.setPen(qColor(AppThemeManager::shared().colorTheme().accentColor));
    p.drawText(titleFrame(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    p.setFont(appFont(13, FontWeight::regular));
    p.setPen(Qt::white);
    p.drawText(bodyFrame(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, body_);
}

// ----- controller

TutorialViewController::TutorialViewController(std::weak_ptr<TutorialControlsMetrics> controlsMetricsDelegate,
                                               std::function<void()> tutorialDidEnd,
                                               TutorialViewfinderView *viewfinderView, QRect frame, QWidget *parent)
    : QWidget(parent), delegate_(std::move(tutorialDidEnd)), metrics_(std::move(controlsMetricsDelegate)),
      cover_(new QWidget(this)), viewfinder_(viewfinderView), animations_(new TutorialScrollView(this)),
      tips_(new TutorialScrollView(this))
{
    setObjectName(QStringLiteral("TutorialViewController"));
    setGeometry(frame);
    cover_->setObjectName(QStringLiteral("tutorialControlsCover"));
    cover_->setAutoFillBackground(true);
    QPalette palette = cover_->palette();
    palette.setColor(QPalette::Window, nearBlack());
    cover_->setPalette(palette);
    animations_->setPagingEnabled(true);
    // A swipe and a button tap end through different callbacks, but both lead to settled(), so the
    // page state is updated in one way.
    animations_->didScroll = [this] { scrolled(); };
    animations_->willBeginDragging = [this] { beganDragging(); };
    animations_->didEndDecelerating = [this] { settled(); };
    animations_->didEndScrollingAnimation = [this] { settled(); };
    // The tips cover the pages across the whole view; without this they would take the drags that
    // should turn the pages.
    tips_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (viewfinder_)
        viewfinder_->setDelegate(this);
    // Has to exist before layOutOverBar(), which sets its geometry.
    controlsView_ = new TutorialControlsView(this, this);
    controlsView_->raise();
    animations_->setGeometry(rect());
    tips_->setGeometry(rect());
    layOutOverBar();
    log("tutorial_viewed");
}

TutorialViewController::~TutorialViewController()
{
    // Clears the delegate only if it is still this object, so a controller that has since taken
    // over the viewfinder keeps its place.
    if (viewfinder_ && viewfinder_->delegate() == this)
        viewfinder_->setDelegate(nullptr);
}

void TutorialViewController::log(const char *event, std::optional<int> index)
{
    auto logger = OutsideServices::analytics();
    // Without an analytics service the event is dropped.
    if (!logger)
        return;
    AnalyticsParameters parameters;
    if (index)
        parameters[normalize("index")] = AnalyticsValue(double(*index));
    logger->logEvent(normalize(event), parameters);
}

QRect TutorialViewController::viewfinderRect() const
{
    auto metrics = metrics_.lock();
    // Once the metrics owner is gone the result is an empty rectangle.
    if (!metrics)
        return {};
    // Across the whole view: the column may start between pixels, and the view takes
    // every pixel it touches.
    const double top = metrics->topToolbarFrame().y(), bottom = metrics->bottomCaptureBarFrame().y();
    const QRect rows = QRectF(0, top, metrics->containerWidth(), bottom - top).toRect();
    return {0, rows.y(), std::max(width(), rows.width()), rows.height()};
}

void TutorialViewController::layOutOverBar()
{
    auto metrics = metrics_.lock();
    if (!metrics)
        return;
    // The cover and the controls share the capture bar's frame, so the bar is hidden behind them.
    const QRect bar = metrics->bottomCaptureBarFrame().toRect();
    controlsView_->setGeometry(bar);
    cover_->setGeometry(bar);
    if (viewfinder_)
        viewfinder_->setMaskRect(viewfinderRect());
}

void TutorialViewController::resizeEvent(QResizeEvent *)
{
    // Both scroll views are resized first, because layOutPages() takes the tips' page width from
    // tips_.
    animations_->setGeometry(rect());
    tips_->setGeometry(rect());
    layOutOverBar();
    layOutPages();
}

// The pages side by side at the screen's width, the tips over the viewfinder, both
// scrolled to the current page; again whenever the screen's size changes.
void TutorialViewController::layOutPages()
{
    // Nothing to place before buildPages() has run, or after skipTapped() has emptied the list.
    if (scenes_.empty())
        return;
    const QRect frame = viewfinderRect();
    const double tipsWidth = tips_->width();
    for (std::size_t i = 0; i < tipViews_.size(); ++i) {
        // One card per page width with 16 free on each side: at width 400 the second card starts
        // at 416 and is 368 wide. The height of 108 only sets the centre that fitHeight() keeps.
        tipViews_[i]->setGeometry(QRectF(tipsWidth * double(i) + 16, frame.y() + 20, tipsWidth - 32, 108).toRect());
        tipViews_[i]->fitHeight();
    }
    tips_->setContentWidth(double(tipViews_.size()) * tipsWidth);
    const int w = width(), h = height();
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
        TutorialSceneView *scene = scenes_[i];
        if (auto *container = scene->parentWidget())
            container->setGeometry(int(w * double(i)), 0, w, h);
        scene->setGeometry(0, 0, w, h);
        scene->setViewfinderFrame(QRectF(frame));
        scene->replayView()->setGeometry(frame);
    }
    animations_->setContentWidth(double(w) * double(scenes_.size()));
    // Setting the offset calls scrolled(), which switches the hint off. The comparison keeps a
    // layout that moves nothing, such as the first one, from doing that.
    if (const double offset = double(w) * double(pageIndex_); animations_->contentOffset() != offset)
        animations_->setContentOffset(offset);
}

void TutorialViewController::begin(bool fromSettings, std::function<void()> endCompletion)
{
    isFromSettings_ = fromSettings;
    updateSkipButton();
    endCompletion_ = std::move(endCompletion);
    // Belongs to timeline_, so the wait ends with this controller and the block can't run on a
    // destroyed one.
    timeline_.after(kBuildDelay, [this] { buildPages(); });
}

void TutorialViewController::setTipsAlpha(double alpha)
{
    tipsAlpha_ = alpha;
    for (auto *tip : tipViews_)
        tip->setAlpha(alpha);
}

void TutorialViewController::buildPages()
{
    auto metrics = metrics_.lock();
    // Checked again here because Skip may have been tapped, or the metrics owner may have gone,
    // during the delay.
    if (isCancelled_ || !metrics)
        return;
    layOutOverBar();
    for (std::size_t i = 0; i < kTutorialPages.size(); ++i) {
        auto *tip = new TutorialTipView(QString::fromUtf8(kTutorialPages[i].title),
                                        QString::fromUtf8(kTutorialPages[i].body), tips_->content());
        tip->show();
        tipViews_.push_back(tip);
    }
    numPages_ = 4;
    // Cards start out invisible, so they don't flash at full strength before the fade below.
    setTipsAlpha(0);

    // Position in this list is the page number: layOutPages() places the scenes by it and
    // pageIndex_ looks them up by it.
    scenes_ = {new TutorialSceneFocusExposure(0, this), new TutorialSceneDualReticule(1, this),
               new TutorialSceneShutter(2, this), new TutorialSceneResetAuto(3, this)};
    for (auto *scene : scenes_) {
        auto *container = new QWidget(animations_->content());
        // Changing a widget's parent hides it in Qt, hence the show() that follows.
        scene->setParent(container);
        container->show();
        scene->show();
    }
    // Comes after the scenes are filled in, since it returns early while the list is empty.
    layOutPages();
    updateSkipButton();

    timeline_.animate(
        tutorialTiming(0.3), [this](double v) { setTipsAlpha(v); },
        [this](bool finished) {
            // The viewfinder gets its first scroll once the tips are fully visible, and not at all
            // if Skip came during the fade.
            if (finished && !isCancelled_ && viewfinder_)
                viewfinder_->scroll(0, true);
        });
}

void TutorialViewController::updateSkipButton()
{
    // Besides setting the label, a call on the last page logs an event, so extra calls are not
    // free of effect. When opened from settings the label is DONE on all pages.
    if (pageIndex_ + 1 == numPages_) {
        controlsView_->skipButton()->setText(isFromSettings_ ? QStringLiteral("DONE") : QStringLiteral("NEXT"));
        log("tutorial_finished");
        return;
    }
    controlsView_->skipButton()->setText(isFromSettings_ ? QStringLiteral("DONE") : QStringLiteral("SKIP"));
}

void TutorialViewController::scrolled()
{
    // Ties the tips to the pages. No callbacks are set on tips_, so this doesn't come back here.
    tips_->setContentOffset(animations_->contentOffset());
    if (!isHintingNextPage_) {
        // The viewfinder gets the position in pages, with fractions: offset 600 at width 400 is
        // 1.5.
        if (viewfinder_ && width() > 0)
            viewfinder_->scroll(animations_->contentOffset() / width(), true);
        needsHint_ = false;
    }
    // Still true only if a nudge was running when the pages moved; the nudge is stopped and the
    // pages take over.
    if (needsHint_) {
        cancelHintTimer();
        isHintingNextPage_ = false;
    }
}

void TutorialViewController::beganDragging()
{
    cancelHintTimer();
    isHintingNextPage_ = false;
    // With this cleared armHint() returns at once, so a scene that finishes later starts no nudge.
    needsHint_ = false;
}

void TutorialViewController::settled()
{
    // Taps on Next and Back leave the index alone and rely on this step after the scroll ends. A
    // width of 0 gives page 0 instead of a division by zero.
    pageIndex_ = width() > 0 ? int(animations_->contentOffset() / width()) : 0;
    controlsView_->setCurrentPage(pageIndex_);
    controlsView_->backButton()->setHidden(pageIndex_ == 0);
    controlsView_->nextButton()->setHidden(pageIndex_ + 1 == numPages_);
    log("tutorial_next_viewed", pageIndex_);
    updateSkipButton();
}

void TutorialViewController::backTapped()
{
    if (pageIndex_ == 0)
        return;
    cancelHintTimer();
    // Cleared before the scroll starts, because scrolled() moves the viewfinder along only while
    // no nudge is marked as running.
    isHintingNextPage_ = false;
    animations_->scrollTo(width() * double(pageIndex_ - 1));
}

void TutorialViewController::nextTapped()
{
    if (pageIndex_ + 1 >= numPages_)
        return;
    cancelHintTimer();
    isHintingNextPage_ = false;
    animations_->scrollTo(width() * double(pageIndex_ + 1));
}

void TutorialViewController::skipTapped()
{
    // Set first, so a buildPages() still waiting on its delay does nothing when it fires.
    isCancelled_ = true;
    if (viewfinder_)
        viewfinder_->stop();
    cancelHintTimer();
    isHintingNextPage_ = false;
    // The running scene ends here: its remaining steps would go on driving the
    // camera's controls after the tutorial has gone.
    for (auto *scene : scenes_)
        if (scene->hasStarted())
            scene->stop();
    // Drops the pointers only; the widgets belong to their page containers. Later calls to play,
    // replay or stop a scene find an empty list and return.
    scenes_.clear();
    // Moved out and cleared before the call, so a second tap, or one made from inside the
    // completion, can't run it twice.
    if (auto completion = std::move(endCompletion_)) {
        endCompletion_ = nullptr;
        completion();
    }
    if (delegate_)
        delegate_();
    log("tutorial_skipped");
}

void TutorialViewController::cancelHintTimer()
{
    // Harmless for a timer that has already fired, since TutorialTimeline ignores ids it no longer
    // holds.
    if (hintTimer_)
        timeline_.cancel(*hintTimer_);
    hintTimer_.reset();
    // A nudge under way stops too, the tips back over the current page: left running, its
    // frames would pull the tips back to the page it started on after Next, Back or a
    // swipe had moved the pages on (page 2 under page 1's tip).
    if (hintRun_ && timeline_.isRunning(*hintRun_)) {
        // The cancelled run completes as unfinished, so the nudge doesn't go on to its way back;
        // the next line puts the tips in place instead.
        timeline_.cancel(*hintRun_);
        tips_->setContentOffset(animations_->contentOffset());
    }
    hintRun_.reset();
}

void TutorialViewController::invalidateHintTimer()
{
    cancelHintTimer();
    isHintingNextPage_ = false;
    // Also stops the current page's scene, not just the timer.
    if (pageIndex_ >= 0 && std::size_t(pageIndex_) < scenes_.size())
        scenes_[std::size_t(pageIndex_)]->stop();
}

void TutorialViewController::showCurrentScene()
{
    if (pageIndex_ >= 0 && std::size_t(pageIndex_) < scenes_.size())
        if (auto *replay = scenes_[std::size_t(pageIndex_)]->replayView())
            replay->fadeIn(0.3);
}

void TutorialViewController::playCurrentScene(const TutorialPhoto &image, TutorialImageView *imageView)
{
    // Guards against calls that come before the pages are built or after they have been dropped.
    if (scenes_.empty() || pageIndex_ < 0 || std::size_t(pageIndex_) >= scenes_.size())
        return;
    scenes_[std::size_t(pageIndex_)]->play(image, imageView);
}

void TutorialViewController::replayScene(int index)
{
    cancelHintTimer();
    isHintingNextPage_ = false;
    if (!viewfinder_ || !viewfinder_->delegate())
        return;
    const auto &photos = viewfinder_->photos();
    const auto &views = viewfinder_->imageViews();
    // The index is checked against both lists, since it is used in each. It picks the photo and
    // its image view, while the scene played is the one for the current page.
    if (index < 0 || std::size_t(index) >= photos.size() || std::size_t(index) >= views.size())
        return;
    playCurrentScene(photos[std::size_t(index)], views[std::size_t(index)]);
}

void TutorialViewController::sceneDidFinish() { armHint(); }

void TutorialViewController::armHint()
{
    // No nudge is armed once the pages have been moved, or while a press or drag is in progress.
    if (!needsHint_ || animations_->isDragging() || animations_->isTracking())
        return;
    // Keeps a single timer pending, however often scenes finish.
    cancelHintTimer();
    hintTimer_ = timeline_.after(kHintDelay, [this] {
        hintTimer_.reset();
        hintNextPage();
    });
}

void TutorialViewController::hintNextPage()
{
    isHintingNextPage_ = true;
    // Both halves of the nudge work from this offset. From 400 the tips go to 400 + kHintDistance
    // and back to exactly 400, while the pages stay still.
    const double remembered = tips_->contentOffset();
    hintRun_ = timeline_.animate(
        tutorialTiming(0.3), [this, remembered](double v) { tips_->setContentOffset(remembered + kHintDistance * v); },
        [this, remembered](bool finished) {
            // A cancelled first half must not start the way back; cancelHintTimer() has its own
            // step for returning the tips.
            if (!finished)
                return;
            // Stored in the same field as the first half, so cancelHintTimer() can stop whichever
            // half is running.
            hintRun_ = timeline_.animate(
                tutorialTiming(0.4, ui::Curve::easeInOut, 0.6),
                [this, remembered](double v) { tips_->setContentOffset(remembered + kHintDistance * (1 - v)); },
                [this](bool finished) {
                    if (!finished)
                        return;
                    hintRun_.reset();
                    // Arms the next nudge, so the hint repeats after each pause until needsHint_
                    // is cleared.
                    armHint();
                    isHintingNextPage_ = false;
                });
        });
}

}  // namespace app
