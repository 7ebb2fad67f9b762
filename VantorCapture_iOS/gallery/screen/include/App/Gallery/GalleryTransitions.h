#pragma once
// The zoom between a grid cell and the full-screen preview. A copy of the picture
// (`ZoomingImageView`: a widget over the whole screen with its backdrop, holding the
// picture in an `AnimatingContentImageView`) moves between the cell's frame, where it
// fills the cell (cropped as the cell shows it), and the page's frame, where it is
// fitted whole: `GridToImagePresentingAnimator` on opening (the backdrop
// darkens), `ImageToGridDismissingAnimator` on closing (it clears). Each runs a
// 0.3 s critically damped spring (initial velocity 0.5) on the frame clock, then a
// 0.15 s step after which the copy goes and `done` runs. `ImageInteractiveDismiss`
// hands a completed swipe-down to the dismissing animator when one is set.
//
// Thread rules: the main thread.

#include <App/Theme/OverlayViews.h>

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class ZoomingImageView final : public QWidget {
    Q_OBJECT
public:
    ZoomingImageView(QImage image, QWidget *parent);
    // Where the copy starts and ends: `aspectFill` true when it shrinks into a cell (from
    // the picture fitted whole in `from` to the picture covering `to`, cropped), false
    // when it grows out of one (from covering `from` to fitted in `to`). The backdrop's
    // alpha goes from `backdropFrom` to `backdropTo`.
    void setFrames(QRectF from, QRectF to, bool aspectFill);
    void setBackdrop(double from, double to);
    void setProgress(double progress);
    double progress() const { return progress_; }
    const QImage &image() const { return image_; }
    // The view that shows the picture.
    AnimatingContentImageView *contentView() const { return content_; }
    // The frame the copy shows now, and where the whole picture lies in it (beyond the
    // frame where it is cropped).
    QRectF currentFrame() const;
    QRectF currentImageRect() const;
    double backdropAlpha() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    AnimatingContentImageView *content_ = nullptr;
    double backdropFrom_ = 0, backdropTo_ = 1;
    double progress_ = 0;
};

struct GridToImagePresentingAnimator {
    static constexpr double kAnimationDuration = 0.3;
    QRectF originFrame;  // the cell's frame in the screen's coordinates
    int originRow = -1;
    // Runs over `screen`, from the cell's picture to `pageFrame` (the page's fitted
    // frame in the screen's coordinates); `done` when the copy has gone.
    ZoomingImageView *animateTransition(QWidget &screen, const QImage &picture, QRectF pageFrame,
                                                 std::function<void()> done) const;
};

struct ImageToGridDismissingAnimator {
    static constexpr double kAnimationDuration = 0.3;
    QRectF destinationFrame;  // the cell's frame in the screen's coordinates
    // Runs over `screen` from `shownFrame` (the picture's frame on the page, moved as
    // the finger left it) into the cell, from `backdrop` alpha to none.
    ZoomingImageView *animateTransition(QWidget &screen, const QImage &picture, QRectF shownFrame,
                                                 double backdrop, std::function<void()> done) const;
};

// The swipe-down's hand-off: a completed swipe goes to `animator` when it is set and
// `shouldAnimateUsingAnimator`; else the pager flies the picture off the bottom edge.
// `viewToHideWhenBeginningTransition` (hides the destination cell, or shows it again)
// hides it while the transition runs; it shows again when it ends either way.
class ImageInteractiveDismiss {
public:
    std::optional<ImageToGridDismissingAnimator> animator;
    std::function<void(bool hidden)> viewToHideWhenBeginningTransition;
    bool shouldAnimateUsingAnimator = false;
    void startInteractiveTransition();
    // Ends the transition: `completed` whether the swipe went through.
    void endTransition(bool completed);
    bool transitionRunning() const { return running_; }

private:
    bool running_ = false;
};

}  // namespace app
