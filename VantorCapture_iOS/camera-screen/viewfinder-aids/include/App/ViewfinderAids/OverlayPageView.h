#pragma once
// A small container that stacks tool views (its pages) in one place and shows one at
// a time, with a column of page dots on one side while there are two or more. A page
// change slides the new page in vertically over 0.2 s (forward: down from above) and
// the old one out. The owner decides the order: on a tap it asks its delegate (the
// default is a pendulum: up to the last page and back down) and transitions.
//
// Inserting clamps the index to [0, count]. A removal asked for while a page slides
// waits for the slide to end and then runs; turning pages during a slide is ignored
// (its completion too).
//
// Thread rules: the main thread.

#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace app {

enum class OverlayConfiguration { left, right };

class OverlayPageViewDelegate {
public:
    virtual ~OverlayPageViewDelegate() = default;
    virtual int nextPageIndex(int current, int previous, int count) { return defaultNextPageIndex(current, previous, count); }
    // 0 → 1 (or 0 with one page); up while below the last and not turning back; else down.
    static int defaultNextPageIndex(int current, int previous, int count);
};

// One dot: 4 × 4, white when selected, 50 % grey otherwise.
class PageDotView final : public QWidget {
    Q_OBJECT
public:
    explicit PageDotView(QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool selected_ = false;
};

struct PageInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

class OverlayPageView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTransitionDuration = 0.2;
    explicit OverlayPageView(OverlayConfiguration configuration, QWidget *parent = nullptr);
    ~OverlayPageView() override;

    OverlayPageViewDelegate *delegate = nullptr;
    OverlayConfiguration configuration() const { return configuration_; }

    void insertPage(QWidget *page, int index, PageInsets insets = {});
    void removePage(QWidget *page);
    // Takes a page out at once, without a slide (its owner moves it elsewhere): the
    // page before it (or after, for the first) is shown in its place.
    void takePage(QWidget *page);
    void transition(int index, std::function<void()> completion = {});

    const std::vector<QWidget *> &pages() const { return pages_; }
    int pageCount() const { return int(pages_.size()); }
    bool containsPage(const QWidget *page) const;
    int currentPageIndex() const { return current_; }
    int previousPageIndex() const { return previous_; }
    bool isTransitioning() const { return transitioning_; }
    // The dots from the top (empty without dots); the last page's dot is on top.
    std::vector<PageDotView *> pageDots() const { return dots_; }
    QWidget *pageContainerView() const { return container_; }
    // The page the dots mark, or −1.
    int selectedDotPage() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updatePageDots();
    void selectDot(int index);
    void removePageDots();
    void detachPage(QWidget *page);
    void layOutPages();
    void placePage(QWidget *page);
    void runPendingRemovals();
    std::string animationKey() const;

    OverlayConfiguration configuration_;
    QWidget *container_;
    std::vector<QWidget *> pages_;
    std::map<const QWidget *, PageInsets> insets_;
    std::map<const QWidget *, double> offsets_;  // vertical translation of each page
    std::vector<PageDotView *> dots_;
    std::deque<QWidget *> pendingRemovals_;
    int previous_ = 0, current_ = 0;
    bool transitioning_ = false;
};

}  // namespace app
