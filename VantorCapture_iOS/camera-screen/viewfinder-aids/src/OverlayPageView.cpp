/*
 * Shows one of several pages at a time, slides vertically between them and marks the current one
 * in a column of dots. pages_ holds the order, while insets_ and offsets_ hold each page's margins
 * and slide position, which placePage combines into a geometry. Inserting and removing pages both
 * go through transition, which moves current_ at once and animates the offsets afterwards. While
 * transitioning_ is set, removals are queued and run when the slide ends; takePage skips the slide
 * and detaches immediately.
 */
#include <App/ViewfinderAids/OverlayPageView.h>

#include <App/Logging/OSLogging.h>

#include <Platform/UI/Animation.h>

#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace app {

namespace {
constexpr double kDotSize = 4, kDotSpacing = 4, kDotInset = 4, kDotsMargin = 12;
}

// Walks back and forth through the pages. With three pages, coming from 0 to 1 leads on to 2, 2
// leads back to 1, and coming from 2 to 1 leads to 0. A single page stays at 0.
int OverlayPageViewDelegate::defaultNextPageIndex(int current, int previous, int count)
{
    if (current == 0)
        return count > 1 ? 1 : 0;
    if (current >= previous && current < count - 1)
        return current + 1;
    return current - 1;
}

PageDotView::PageDotView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(int(kDotSize), int(kDotSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PageDotView::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void PageDotView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? QColor(Qt::white) : QColor(128, 128, 128));
    p.drawEllipse(QRectF(0, 0, kDotSize, kDotSize));
}

OverlayPageView::OverlayPageView(OverlayConfiguration configuration, QWidget *parent)
    : QWidget(parent), configuration_(configuration), container_(new QWidget(this))
{
    setObjectName("OverlayPageView");
    container_->setObjectName("PageContainer");
    layOutPages();
}

OverlayPageView::~OverlayPageView() { platform::ui::AnimationRunner::shared().cancel(animationKey()); }

std::string OverlayPageView::animationKey() const
{
    // The object's address keeps the keys of views that exist at the same time apart, so
    // cancelling one view's slide leaves the others running.
    return "OverlayPageView.transition." + std::to_string(reinterpret_cast<std::uintptr_t>(this));
}

bool OverlayPageView::containsPage(const QWidget *page) const
{
    return std::find(pages_.begin(), pages_.end(), page) != pages_.end();
}

void OverlayPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutPages();
}

void OverlayPageView::layOutPages()
{
    // Room for the dots is reserved only while there are dots; without them the pages use the full
    // width.
    const double margin = dots_.empty() ? 0 : kDotsMargin;
    const double left = configuration_ == OverlayConfiguration::left ? margin : 0;
    container_->setGeometry(QRectF(left, 0, std::max(0.0, width() - margin), height()).toAlignedRect());
    for (QWidget *page : pages_)
        placePage(page);
    // The dots, centred vertically at the configuration side.
    const double n = double(dots_.size());
    // Three dots take 3 * 4 + 2 * 4 = 20, so in a view 100 high the first one starts at 40.
    const double column = n * kDotSize + std::max(0.0, n - 1) * kDotSpacing;
    const double x = configuration_ == OverlayConfiguration::left ? kDotInset : width() - kDotInset - kDotSize;
    double y = (height() - column) / 2;
    for (PageDotView *dot : dots_) {
        dot->move(int(x), int(y));
        y += kDotSize + kDotSpacing;
    }
}

void OverlayPageView::placePage(QWidget *page)
{
    const PageInsets in = insets_.count(page) ? insets_.at(page) : PageInsets{};
    const double offset = offsets_.count(page) ? offsets_.at(page) : 0;
    // The offset shifts the page without changing its size; the container's height less the insets
    // stays the page's height throughout a slide.
    const QRectF area(in.left, in.top + offset, container_->width() - in.left - in.right,
                      container_->height() - in.top - in.bottom);
    page->setGeometry(area.toRect());
}

// A null page or one already held is ignored, and an index out of range is clamped, so a large
// index appends.
void OverlayPageView::insertPage(QWidget *page, int index, PageInsets insets)
{
    if (!page || containsPage(page))
        return;
    index = std::clamp(index, 0, pageCount());
    pages_.insert(pages_.begin() + index, page);
    insets_[page] = insets;
    offsets_[page] = 0;
    updatePageDots();
    page->setParent(container_);
    placePage(page);
    page->show();
    if (pageCount() == 1) {
        current_ = 0;
        selectDot(0);
    } else if (current_ >= index) {
        ++current_;  // keeps pointing at the page shown
        selectDot(current_);
    }
    // For the first page this does nothing, since current_ already points at it. Otherwise the new
    // page slides in from the page shown, which is why current_ had to be shifted first: inserting
    // at 1 while page 1 is shown makes that page 2, and the slide runs from 2 to 1.
    transition(index);
}

void OverlayPageView::removePage(QWidget *page)
{
    if (!containsPage(page))
        return;
    if (transitioning_) {
        // Runs once the slide has ended.
        if (std::find(pendingRemovals_.begin(), pendingRemovals_.end(), page) == pendingRemovals_.end())
            pendingRemovals_.push_back(page);
        return;
    }
    const int index = int(std::find(pages_.begin(), pages_.end(), page) - pages_.begin());
    if (pageCount() >= 2) {
        // The page before takes over, or the page after when the first one is removed.
        const int target = index - 1 < 0 ? index + 1 : index - 1;
        QPointer<OverlayPageView> self = this;
        QPointer<QWidget> removed = page;
        transition(target, [self, removed, index, target] {
            if (!self)
                return;
            if (removed)
                self->detachPage(removed);
            // Detaching moves later pages down by one. Removing page 0 slides to 1, which then
            // becomes 0; removing page 2 slides to 1, which stays 1.
            self->current_ = target - (index < target ? 1 : 0);
            self->selectDot(self->current_);
        });
        return;
    }
    current_ = 0;
    selectDot(0);
    detachPage(page);
}

void OverlayPageView::takePage(QWidget *page)
{
    if (!containsPage(page))
        return;
    const int index = int(std::find(pages_.begin(), pages_.end(), page) - pages_.begin());
    const bool wasShown = index == current_;
    detachPage(page);
    if (index < current_)
        --current_;
    current_ = std::clamp(current_, 0, std::max(0, pageCount() - 1));
    if (wasShown && pageCount() > 0) {
        QWidget *shown = pages_[std::size_t(current_)];
        // A page that slid out earlier keeps an offset of a full height, so it must be reset or
        // the page would be shown outside the container.
        offsets_[shown] = 0;
        placePage(shown);
        shown->show();
    }
    selectDot(current_);
}

void OverlayPageView::runPendingRemovals()
{
    // removePage may start a slide, which sets transitioning_ and ends this loop; the end of that
    // slide calls this method again for the rest. A queued page that has since been detached is
    // ignored by removePage.
    while (!pendingRemovals_.empty() && !transitioning_) {
        QWidget *page = pendingRemovals_.front();
        pendingRemovals_.pop_front();
        removePage(page);
    }
}

void OverlayPageView::detachPage(QWidget *page)
{
    pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
    insets_.erase(page);
    offsets_.erase(page);
    // A removal still waiting for this page is dropped, because the page is already gone from the
    // list.
    std::erase(pendingRemovals_, page);
    // Out of the container, kept (hidden) until its owner shows it again.
    page->hide();
    if (page->parentWidget() == container_)
        page->setParent(this);
    page->hide();
    current_ = std::clamp(current_, 0, std::max(0, pageCount() - 1));
    updatePageDots();
}

// The completion also runs when the index is out of bounds or the page is already shown. During a
// slide the call returns without running it, so removePage tests transitioning_ before it passes
// one.
void OverlayPageView::transition(int index, std::function<void()> completion)
{
    if (transitioning_)
        return;
    if (index < 0 || index >= pageCount()) {
        OSLogging::ui().error("Cannot transition to page at index: {}: index is out of bounds", index);
        if (completion)
            completion();
        return;
    }
    QWidget *next = pages_[std::size_t(index)];
    QWidget *old = current_ < pageCount() ? pages_[std::size_t(current_)] : nullptr;
    if (next == old) {
        if (completion)
            completion();
        return;
    }
    const int from = current_;
    const double h = height();
    previous_ = from;
    current_ = index;
    selectDot(index);
    const bool forward = from < index;
    // Going to a higher index moves the pages down. With a height of 300, the new page starts at
    // -300 and the old one at 0; halfway they are at -150 and 150.
    offsets_[next] = forward ? -h : h;
    placePage(next);
    next->show();
    next->raise();
    transitioning_ = true;

    QPointer<OverlayPageView> self = this;
    QPointer<QWidget> n = next, o = old;
    platform::ui::AnimationOptions options;
    options.duration = kTransitionDuration;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, n, o, forward, h](double v) {
            if (!self)
                return;
            // The pointer covers a destroyed page and the lookup a detached one, whose offset
            // entry is erased; moving it would also create that entry again.
            if (o && self->offsets_.count(o)) {
                self->offsets_[o] = (forward ? h : -h) * v;
                self->placePage(o);
            }
            if (n && self->offsets_.count(n)) {
                self->offsets_[n] = (forward ? -h : h) * (1 - v);
                self->placePage(n);
            }
        },
        [self, o, completion](platform::ui::AnimationEnd) {
            if (!self)
                return;
            // takePage can change current_ during the slide and bring the old page back as the one
            // shown, in which case it must not be hidden.
            const bool oShown = self->current_ < self->pageCount() && self->pages_[std::size_t(self->current_)] == o;
            if (o && !oShown)
                o->hide();
            // Runs before transitioning_ is cleared, so a removal finishes detaching its page and
            // correcting current_ before the next queued removal looks up its index.
            if (completion)
                completion();
            self->transitioning_ = false;
            self->runPendingRemovals();
        },
        animationKey());
}

// Keeps one dot for each page from two pages up, and none below that. The layout is redone because
// the dots' margin changes the container's width.
void OverlayPageView::updatePageDots()
{
    if (dots_.empty() && pageCount() >= 2) {
        // The column appears: the pages give way on the configuration side.
        while (int(dots_.size()) < pageCount()) {
            auto *dot = new PageDotView(this);
            dot->show();
            dots_.push_back(dot);
        }
    }
    if (dots_.empty())
        return;
    if (pageCount() <= 1) {
        removePageDots();
        return;
    }
    while (int(dots_.size()) < pageCount()) {
        auto *dot = new PageDotView(this);
        dot->show();
        dots_.push_back(dot);
    }
    while (int(dots_.size()) > pageCount()) {
        delete dots_.back();
        dots_.pop_back();
    }
    layOutPages();
    selectDot(current_);
}

void OverlayPageView::selectDot(int index)
{
    const int n = int(dots_.size());
    // The column is filled from the bottom: with three pages, page 0 lights position 2, the lowest
    // dot, and page 2 lights the top one.
    for (int position = 0; position < n; ++position)
        dots_[std::size_t(position)]->setSelected(position == n - index - 1);
}

// Inverts the mapping in selectDot; gives -1 when no dot is selected, as when there are no dots.
int OverlayPageView::selectedDotPage() const
{
    const int n = int(dots_.size());
    for (int position = 0; position < n; ++position)
        if (dots_[std::size_t(position)]->selected())
            return n - position - 1;
    return -1;
}

void OverlayPageView::removePageDots()
{
    for (PageDotView *dot : dots_)
        delete dot;
    // Must be empty before the layout, which moves the dots in the list and reserves their margin
    // as long as there are some.
    dots_.clear();
    layOutPages();
}

}  // namespace app
