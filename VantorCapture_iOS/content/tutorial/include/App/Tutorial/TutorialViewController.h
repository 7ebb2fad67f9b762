#pragma once
// The interactive tutorial over the camera screen: four pages, each a tip card near
// the top and a scene over a sample photo in the viewfinder area; Back and Next and
// a swipe move between pages, the centre button (SKIP, NEXT or DONE) leaves. It lays
// its controls over the screen's bottom capture bar and nudges the tips once to show
// that more pages follow.
//
// Timers and delays run on the frame clock (a ManualFrameClock in tests).
// Thread rules: the main thread.

#include <App/Tutorial/TutorialScenes.h>
#include <App/Tutorial/TutorialTimeline.h>
#include <App/Tutorial/TutorialVisuals.h>

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct TutorialPage {
    const char *title;
    const char *body;
};
inline constexpr std::array<TutorialPage, 4> kTutorialPages{{
    {"Tap to set focus + exposure",
     "Tap and drag anywhere on the viewfinder to set focus and exposure to the selected point."},
    {"Separate focus + exposure", "Tap with two fingers within the viewfinder to separate focus and exposure."},
    {"DSLR-Like Manual Controls",
     "Select a manual control to adjust the value for exposure, ISO, shutter speed, white balance, or focus."},
    {"Double-tap to reset to auto",
     "Double-tap a control to reset it or double tap on the viewfinder to reset all to auto mode."},
}};

// The camera screen's frames, in the tutorial view's coordinates (it fills the
// screen's non-rotating container).
class TutorialControlsMetrics {
public:
    virtual ~TutorialControlsMetrics() = default;
    virtual QRectF topToolbarFrame() const = 0;
    virtual QRectF bottomCaptureBarFrame() const = 0;
    virtual double containerWidth() const = 0;
};

class TutorialControlsDelegate {
public:
    virtual ~TutorialControlsDelegate() = default;
    virtual void nextTapped() = 0;
    virtual void backTapped() = 0;
    virtual void skipTapped() = 0;
};

// A horizontal scroll view: its content moves by the offset; with paging on, a drag
// settles on the nearest page (or the next one after a quick flick).
class TutorialScrollView final : public QWidget {
public:
    explicit TutorialScrollView(QWidget *parent);
    QWidget *content() const { return content_; }
    double contentOffset() const { return offset_; }
    // Moves the content at once (a scroll callback follows).
    void setContentOffset(double x);
    // Moves it over 0.3 s; the scrolling-animation end follows.
    void scrollTo(double x);
    void setContentWidth(double width);
    double contentWidth() const { return contentWidth_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool isDragging() const { return dragging_; }
    bool isTracking() const { return tracking_; }
    // The delegate's callbacks.
    std::function<void()> didScroll, willBeginDragging, didEndDecelerating, didEndScrollingAnimation;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void moveContent();
    QWidget *content_;
    double offset_ = 0, contentWidth_ = 0;
    bool paging_ = false, dragging_ = false, tracking_ = false;
    QPointF pressAt_;
    double pressOffset_ = 0, pressTime_ = 0;
    TutorialTimeline timeline_;
};

// The controls over the bottom capture bar: the page dots, Back, the centre button, Next.
class TutorialControlsView final : public QWidget {
public:
    explicit TutorialControlsView(TutorialControlsDelegate *delegate, QWidget *parent = nullptr);
    QPushButton *skipButton() const { return skip_; }
    QPushButton *backButton() const { return back_; }
    QPushButton *nextButton() const { return next_; }
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    int numberOfPages() const { return 4; }
    QRectF pageControlFrame() const { return pageControl_; }
    // The button whose frame holds the point, hidden or not; none elsewhere.
    QPushButton *hitTest(QPointF point) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layOut();
    TutorialControlsDelegate *delegate_;
    QPushButton *skip_, *back_, *next_;
    QRectF pageControl_;
    int currentPage_ = 0;
    QPointer<QPushButton> pressed_;
};

// A tip card: the title in the accent, the body below; its height follows the body.
class TutorialTipView final : public QWidget {
public:
    TutorialTipView(QString title, QString body, QWidget *parent);
    const QString &title() const { return title_; }
    const QString &body() const { return body_; }
    QRectF titleFrame() const;
    QRectF bodyFrame() const;
    // Sets the height for the body at the current width (the centre stays).
    void fitHeight();
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_, body_;
    double alpha_ = 1;
};

class TutorialViewController final : public QWidget,
                                     public TutorialControlsDelegate,
                                     public TutorialViewfinderDelegate,
                                     public TutorialSceneViewDelegate {
public:
    static constexpr double kBuildDelay = 1.0;
    static constexpr double kHintDelay = 3.0;
    static constexpr double kHintDistance = 40;

    // `viewfinderView` is the camera screen's; `frame` the container's bounds.
    TutorialViewController(std::weak_ptr<TutorialControlsMetrics> controlsMetricsDelegate,
                           std::function<void()> tutorialDidEnd, TutorialViewfinderView *viewfinderView, QRect frame,
                           QWidget *parent);
    ~TutorialViewController() override;

    void begin(bool fromSettings, std::function<void()> endCompletion);

    // TutorialControlsDelegate.
    void nextTapped() override;
    void backTapped() override;
    void skipTapped() override;
    // TutorialViewfinderDelegate.
    void invalidateHintTimer() override;
    void showCurrentScene() override;
    void playCurrentScene(const TutorialPhoto &image, TutorialImageView *imageView) override;
    // TutorialSceneViewDelegate.
    void replayScene(int index) override;
    void sceneDidFinish() override;

    int pageIndex() const { return pageIndex_; }
    int numPages() const { return numPages_; }
    bool isCancelled() const { return isCancelled_; }
    bool isFromSettings() const { return isFromSettings_; }
    bool isHintingNextPage() const { return isHintingNextPage_; }
    bool needsHint() const { return needsHint_; }
    bool hasHintTimer() const { return hintTimer_ && timeline_.isRunning(*hintTimer_); }
    TutorialControlsView *controlsView() const { return controlsView_; }
    QWidget *controlsCoverView() const { return cover_; }
    TutorialScrollView *scrollViewAnimations() const { return animations_; }
    TutorialScrollView *scrollViewTips() const { return tips_; }
    double tipsAlpha() const { return tipsAlpha_; }
    const std::vector<TutorialTipView *> &tipViews() const { return tipViews_; }
    const std::vector<TutorialSceneView *> &scenes() const { return scenes_; }
    TutorialViewfinderView *viewfinderView() const { return viewfinder_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutOverBar();
    void layOutPages();
    void buildPages();
    void updateSkipButton();
    void scrolled();
    void beganDragging();
    void settled();
    void hintNextPage();
    void armHint();
    void cancelHintTimer();
    void setTipsAlpha(double alpha);
    QRect viewfinderRect() const;
    void log(const char *event, std::optional<int> index = std::nullopt);

    QPointer<TutorialControlsView> controlsView_;
    std::function<void()> delegate_;
    std::weak_ptr<TutorialControlsMetrics> metrics_;
    QWidget *cover_;
    QPointer<TutorialViewfinderView> viewfinder_;
    std::vector<TutorialSceneView *> scenes_;
    TutorialScrollView *animations_;
    TutorialScrollView *tips_;
    std::vector<TutorialTipView *> tipViews_;
    double tipsAlpha_ = 1;
    int pageIndex_ = 0, numPages_ = 0;
    bool isHintingNextPage_ = false, needsHint_ = true;
    std::optional<TutorialTimeline::Id> hintTimer_;
    std::optional<TutorialTimeline::Id> hintRun_;  // the nudge's step under way
    bool isCancelled_ = false, isFromSettings_ = false;
    std::function<void()> endCompletion_;
    TutorialTimeline timeline_;
};

}  // namespace app
