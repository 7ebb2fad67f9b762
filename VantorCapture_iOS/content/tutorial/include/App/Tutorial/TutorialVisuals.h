#pragma once
// The views the tutorial's pages are made of: the sample-photo viewfinder that stands
// in for the live picture and decides when a page's scene starts, the dimmed replay
// overlay, the simulated finger, the animated image filter that brightens, darkens or
// un-blurs a photo, and two small stand-alone views of the same look (a pan-and-zoom
// slideshow, an outlined button).
//
// Timers and delays run on the frame clock (a ManualFrameClock in tests).
// Thread rules: the main thread.

#include <App/Tutorial/TutorialTimeline.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::image { class Image; }

namespace app {

class Animator;

using TutorialPhoto = std::shared_ptr<const platform::image::Image>;

// The sample photos of the four pages, in page order.
inline constexpr const char *kTutorialPhotoNames[] = {"Japan-Ad-Photo", "tele-faves-11-dark", "IMG_0803", "Norway1"};
// A photo of the content folder (`images/<name>.jpg`); none when it is missing or unreadable.
TutorialPhoto loadTutorialPhoto(const std::string &name);
// The photo as 8-bit RGBA in its own colour space.
QImage tutorialQImage(const platform::image::Image &image);
// What a frame of an animated filter shows: the named image filter with `key` at
// `value` on the photo, as 8-bit RGBA (tutorialQImage of its output). The tutorial's
// exposure and blur on a photo in linear light are made in one pass into the bytes.
// A null image when no filter of that name is registered or it makes nothing.
QImage tutorialFilteredQImage(const std::string &filter, const std::string &key, double value,
                              const platform::image::Image &image);
// The same for a tutorial photo, as the animated filters show it: the blur of a photo
// whose linear light lies in 0…1 (an 8-bit photo's) reads a 16-bit copy of it, made on
// its first blurred frame and kept while the photo lives: within one level of the
// float blur's bytes, in less time.
QImage tutorialFilteredQImage(const std::string &filter, const std::string &key, double value,
                              const TutorialPhoto &photo);

// An image view: the image filling the view (aspect fill, centred, clipped) at an alpha.
class TutorialImageView final : public QWidget {
public:
    explicit TutorialImageView(TutorialPhoto photo, QWidget *parent = nullptr);
    const TutorialPhoto &photo() const { return photo_; }
    // The unfiltered photo again.
    void showPhoto();
    // A filter's result in place of the photo.
    void showImage(const platform::image::Image &image);
    void showImage(QImage shown);
    bool showsPhoto() const { return showsPhoto_; }
    const QImage &shownImage() const { return shown_; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TutorialPhoto photo_;
    QImage photoShown_;  // the photo's view image, made at its first showing
    QImage shown_;
    bool showsPhoto_ = true;
    double alpha_ = 1;
};

class TutorialViewfinderDelegate {
public:
    virtual ~TutorialViewfinderDelegate() = default;
    virtual void invalidateHintTimer() = 0;
    virtual void showCurrentScene() = 0;
    virtual void playCurrentScene(const TutorialPhoto &image, TutorialImageView *imageView) = 0;
};

// The sample photos side by side, moving at half the pages' speed; at rest only the
// current page's photo shows, between pages the next fades in over it. A page that
// stays at rest 1.5 s starts its scene.
class TutorialViewfinderView final : public QWidget {
public:
    static constexpr double kParallaxFactor = 0.5;
    static constexpr double kSceneStartDelay = 1.5;
    // The four photos of the content folder.
    explicit TutorialViewfinderView(QWidget *parent = nullptr);
    TutorialViewfinderView(std::vector<TutorialPhoto> photos, QWidget *parent = nullptr);

    void setDelegate(TutorialViewfinderDelegate *delegate) { delegate_ = delegate; }
    TutorialViewfinderDelegate *delegate() const { return delegate_; }
    // Position in pages; notify: a position exactly on a page schedules its scene.
    void scroll(double position, bool notify);
    void scheduleSceneStart(int index);
    void cancelSceneStart();
    bool hasPendingSceneStart() const { return startTimer_ && timeline_.isRunning(*startTimer_); }
    // Ends the pending start, forgets the image views (they stay on screen) and the delegate.
    void stop();
    // The area the photos show in (the tutorial lays it out); empty: everywhere.
    void setMaskRect(const QRect &rect);
    const QRect &maskRect() const { return maskRect_; }

    const std::vector<TutorialPhoto> &photos() const { return photos_; }
    const std::vector<TutorialImageView *> &imageViews() const { return imageViews_; }
    QWidget *scrollContent() const { return content_; }
    double contentOffset() const { return offset_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();
    void layOut();
    TutorialViewfinderDelegate *delegate_ = nullptr;
    std::vector<TutorialPhoto> photos_;
    std::vector<TutorialImageView *> imageViews_;
    std::vector<QPointer<TutorialImageView>> allImageViews_;
    QWidget *content_ = nullptr;
    double offset_ = 0;
    QRect maskRect_;
    TutorialTimeline timeline_;
    std::optional<TutorialTimeline::Id> startTimer_;
};

class TutorialReplayViewDelegate {
public:
    virtual ~TutorialReplayViewDelegate() = default;
    virtual void replayTapped() = 0;
};

// The dimmed overlay with a round replay button (70 × 70) in its middle.
class TutorialReplayView final : public QWidget {
public:
    static constexpr int kButtonSize = 70;
    TutorialReplayView(QRect frame, TutorialReplayViewDelegate *delegate, QWidget *parent);
    QRect replayButtonRect() const;
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // Fades in over `seconds` from alpha 0, unhidden and in front.
    void fadeIn(double seconds);
    // Ends a running fade.
    void removeAnimations() { timeline_.cancelAll(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TutorialReplayViewDelegate *delegate_;
    double alpha_ = 1;
    TutorialTimeline timeline_;
};

// A fingertip: a ring of 60 points centred on position().
class SimulatedTouchView final : public QWidget {
public:
    explicit SimulatedTouchView(QWidget *parent);
    QPointF position() const { return position_; }
    void setPosition(QPointF position);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    double ringScale() const { return scale_; }
    QColor borderColor() const { return border_; }
    // Haptic impacts given so far (the desktop has no haptics: they are counted).
    int hapticImpacts() const { return haptics_; }

    void show();
    void press(std::function<void(bool)> completion = {});
    void tap(std::function<void()> onTouch = {}, std::function<void(bool)> completion = {});
    void hide(std::function<void(bool)> completion = {});
    // Ends every running animation of the ring and of its position.
    void removeAnimations() { timeline_.cancelAll(); }
    TutorialTimeline &timeline() { return timeline_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setScale(double scale);
    void impact() { ++haptics_; }
    QPointF position_;
    double alpha_ = 1, scale_ = 1;
    QColor border_;
    int haptics_ = 0;
    TutorialTimeline timeline_;
};

// An image filter whose one input is animated over a photo shown in an image view.
// Values run from `from` to `to` by the smoothstep of the elapsed fraction.
class AnimatedCIFilter {
public:
    AnimatedCIFilter(std::string filterName, std::string filterKey, std::string animatorName, double frameStep);
    ~AnimatedCIFilter();
    AnimatedCIFilter(const AnimatedCIFilter &) = delete;
    AnimatedCIFilter &operator=(const AnimatedCIFilter &) = delete;

    void apply(const TutorialPhoto &image, TutorialImageView *imageView, double value);
    void animate(const TutorialPhoto &image, TutorialImageView *imageView, double duration, double delay, double from,
                 double to, std::function<void(bool)> completion = {});
    // Cancels a run and puts the unfiltered photo back.
    void reset();

    const std::string &filterName() const { return filterName_; }
    const std::string &filterKey() const { return filterKey_; }
    double duration() const { return duration_; }
    bool isAnimating() const;
    // The value last shown; none after a reset.
    std::optional<double> lastValue() const { return lastValue_; }

private:
    void render(const TutorialPhoto &image, TutorialImageView *imageView, double value);
    std::shared_ptr<Animator> animator_;
    std::string filterName_, filterKey_;
    double duration_ = 0;
    std::weak_ptr<const platform::image::Image> image_;
    QPointer<TutorialImageView> imageView_;
    std::optional<double> lastValue_;
};

// A slideshow that pans and zooms each image over 5 s and cross-fades to the next
// every 3 s.
class KenBurnsView final : public QWidget {
public:
    static constexpr double kImageDisplayTime = 3.0;
    // `images` must not be empty.
    KenBurnsView(std::vector<QImage> images, QWidget *parent = nullptr);
    int currentImageIndex() const { return currentImageIndex_; }
    void showNextImage();
    struct Motion {
        double startScale, endScale;
        QPointF translation;
    };
    // The motion the next image gets in a view of `size` (flags as they stand).
    Motion nextMotion(QSize imageSize, QSize viewSize) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Shown {
        QImage image;
        Motion motion;
        double progress = 0, alpha = 1;
    };
    std::vector<QImage> images_;
    int currentImageIndex_ = 0;
    std::optional<Shown> current_, next_;
    bool panLeft_ = true, zoomIn_ = true, alreadySetup_ = false;
    TutorialTimeline timeline_;
};

// An outlined button: white border, the accent while pressed; a checked button keeps
// its border colour when the press ends.
class WalkthroughButton final : public QPushButton {
public:
    explicit WalkthroughButton(const QString &title, QWidget *parent = nullptr);
    void setHighlighted(bool highlighted);
    void setButtonEnabled(bool enabled);
    void setWalkthroughChecked(bool checked) { checked_ = checked; }
    QColor borderColor() const { return border_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor border_ = Qt::white;
    bool checked_ = false;
};

}  // namespace app
