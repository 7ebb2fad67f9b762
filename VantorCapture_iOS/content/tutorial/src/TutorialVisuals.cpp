/*
 * Draws the pictures and animated widgets of the tutorial: filtered photos, a cross-fading
 * viewfinder, a replay overlay, a simulated finger, a slideshow and an outlined button. Photos are
 * decoded once into linear light, pass through a named filter and come out as 8-bit QImages that a
 * TutorialImageView paints. The viewfinder turns a scroll position into photo opacities and a
 * parallax offset, and tells its delegate to play a scene once a page has rested. Most widgets
 * follow one pattern: a timeline or animator calls a setter, the setter stores a value and asks
 * for a repaint, and paintEvent draws from the stored values.
 */
#include <App/Tutorial/TutorialVisuals.h>

#include "TutorialFilters.h"

#include <App/OnboardingContent/ContentResources.h>
#include <App/Theme/Animator.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/GPU/SrgbBytes.h>
#include <Platform/Image/Image.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace app {

namespace ui = platform::ui;
namespace image = platform::image;

namespace {

// Looks the theme up on each call, so a widget that asks again when it is shown or pressed picks
// up a theme that changed after it was built.
QColor accentColor() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

// The rectangle of an image of `size` that fills `bounds` (aspect fill, centred).
QRectF aspectFill(QSizeF size, QRectF bounds)
{
    // An empty size would make the scale below a division by zero, so the bounds are returned as
    // they are.
    if (size.isEmpty() || bounds.isEmpty())
        return bounds;
    // The larger ratio covers both sides and lets the other overhang. A 400x300 image in 390x660
    // gives max(0.975, 2.2) = 2.2, so it is drawn 880x660 with 245 cut off at the left and at the
    // right.
    const double k = std::max(bounds.width() / size.width(), bounds.height() / size.height());
    const QSizeF filled(size.width() * k, size.height() * k);
    return QRectF(bounds.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

// Returns null when the file can't be opened or decoded. The callers here accept a null photo: the
// image view then paints nothing and the filter functions return a null image.
TutorialPhoto loadTutorialPhoto(const std::string &name)
{
    const auto path = contentResourcesDirectory() / "images" / (name + ".jpg");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // The extra parentheses round the first iterator keep this a variable; without them it would
    // parse as a function declaration.
    platform::media::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = image::Image::fromData(bytes);
    if (!decoded)
        return nullptr;
    // In linear light once, where the filters work: no conversion per filter and frame.
    const auto linear = decoded->convertedTo(image::ColorSpace::linearSRGB);
    // The linear tag matters beyond bookkeeping: tutorialQImage and the box blur branch below both
    // test it to choose their faster path.
    return std::make_shared<const image::Image>(linear.width(), linear.height(), linear.rgba(),
                                                image::ColorSpace::linearSRGB, linear.orientation());
}

// Two ways to bytes: a linear picture has the sRGB curve applied chunk by chunk, while other
// pictures have their stored values clamped and scaled with no curve at all. A picture with
// another colour space is therefore shown with the values it holds.
QImage tutorialQImage(const image::Image &picture)
{
    QImage out(picture.width(), picture.height(), QImage::Format_RGBA8888);
    // The chunks are written as one unbroken run of pixels, so the rows must have no padding. If
    // they did, each row after the first would land in the wrong place; the loop further down goes
    // through scanLine and doesn't need this.
    if (picture.colorSpace() == image::ColorSpace::linearSRGB && out.bytesPerLine() == qsizetype(picture.width()) * 4) {
        // The tutorial's photos are in linear light (their filters need no conversion):
        // the curve once, here, chunk by chunk on the pool and straight from the filter's
        // pending stages where it has them (an exposure), so no float frame is made for
        // the view. The image's rows of four bytes a pixel are packed.
        uchar *bits = out.bits();
        // Here first and count are in pixels, not floats or bytes: a chunk that begins at pixel
        // 1000 writes from byte 4000. Each chunk writes its own range of the output.
        picture.forEachChunk([&](std::size_t first, const float *src, std::size_t count) {
            platform::gpu::linearToSrgbBytes(src, bits + first * 4, count);
        });
        return out;
    }
    const std::vector<float> &px = picture.rgba();
    for (int y = 0; y < picture.height(); ++y) {
        uchar *row = out.scanLine(y);
        const float *src = px.data() + std::size_t(y) * std::size_t(picture.width()) * 4;
        for (int i = 0; i < picture.width() * 4; ++i) {
            const float v = src[i] > 0.0f ? (src[i] < 1.0f ? src[i] : 1.0f) : 0.0f;  // NaN reads 0
            // Adding a half rounds to the nearest byte: 0.5 gives 128, and 1.0 gives 255.5, which
            // truncates to 255 and so can't wrap.
            row[i] = uchar(v * 255.0f + 0.5f);
        }
    }
    return out;
}

// Tries the renderer that writes bytes directly, and falls back to the general filter object when
// that one declines. The result is a null image if the name is unknown or the filter yields no
// output, so callers must test isNull before showing it.
QImage tutorialFilteredQImage(const std::string &filterName, const std::string &key, double value,
                              const image::Image &picture)
{
    // Registered here as well as in AnimatedCIFilter's constructor, so a direct call works without
    // such an object having been made first.
    registerTutorialFilters();
    QImage shown(picture.width(), picture.height(), QImage::Format_RGBA8888);
    if (renderTutorialFilterBytes(filterName, key, value, picture, shown))
        return shown;
    auto filter = image::Filter::make(filterName);
    if (!filter)
        return {};
    filter->setValue("inputImage", picture);
    filter->setValue(key, value);
    const auto out = filter->outputImage();
    return out ? tutorialQImage(*out) : QImage();
}

QImage tutorialFilteredQImage(const std::string &filterName, const std::string &key, double value,
                              const TutorialPhoto &photo)
{
    if (!photo)
        return {};
    // A box blur of a linear photo can be handed a 16-bit copy of the photo as an extra source. If
    // the renderer declines even so, control falls through to the overload above, which tries
    // again without the copy and then the general filter.
    if (filterName == "CIBoxBlur" && photo->colorSpace() == image::ColorSpace::linearSRGB) {
        registerTutorialFilters();
        QImage shown(photo->width(), photo->height(), QImage::Format_RGBA8888);
        // Kept in a local for the whole call, because the renderer receives just the raw pointer.
        const auto unorm16 = tutorialUnorm16(photo);
        if (renderTutorialFilterBytes(filterName, key, value, *photo, shown, unorm16.get()))
            return shown;
    }
    return tutorialFilteredQImage(filterName, key, value, *photo);
}

// ----- image view

TutorialImageView::TutorialImageView(TutorialPhoto photo, QWidget *parent) : QWidget(parent), photo_(std::move(photo))
{
    // Mouse events pass through to whatever lies beneath, so the photo layers don't swallow a
    // swipe or a tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    showPhoto();
}

// Goes back from a filtered frame to the plain photo. With a null photo shown_ stays null and
// paintEvent draws nothing.
void TutorialImageView::showPhoto()
{
    // The photo's own view image is made once: a filter's end shows it again as it is.
    if (photoShown_.isNull() && photo_)
        photoShown_ = tutorialQImage(*photo_);
    // QImage shares its pixels between copies, so this assignment is cheap and leaves the cached
    // image intact when shown_ is replaced later.
    shown_ = photoShown_;
    showsPhoto_ = true;
    update();
}

void TutorialImageView::showImage(const image::Image &picture) { showImage(tutorialQImage(picture)); }

void TutorialImageView::showImage(QImage shown)
{
    shown_ = std::move(shown);
    showsPhoto_ = false;
    update();
}

void TutorialImageView::setAlpha(double alpha)
{
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

void TutorialImageView::paintEvent(QPaintEvent *)
{
    if (shown_.isNull() || alpha_ <= 0)
        return;
    QPainter p(this);
    p.setOpacity(alpha_);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(aspectFill(shown_.size(), rect()), shown_);
}

// ----- viewfinder

TutorialViewfinderView::TutorialViewfinderView(QWidget *parent) : QWidget(parent)
{
    // A photo that fails to load is still added, as null, so that a photo's index stays equal to
    // its page's index.
    for (const char *name : kTutorialPhotoNames)
        photos_.push_back(loadTutorialPhoto(name));
    setUp();
}

TutorialViewfinderView::TutorialViewfinderView(std::vector<TutorialPhoto> photos, QWidget *parent)
    : QWidget(parent), photos_(std::move(photos))
{
    setUp();
}

// Shared by both constructors. The views are created in page order, so a later photo is stacked
// above the earlier ones; scroll relies on that when it fades the next photo in over the current
// one.
void TutorialViewfinderView::setUp()
{
    setObjectName(QStringLiteral("TutorialViewfinderView"));
    // Qt may skip erasing the background, which holds because paintEvent fills the entire
    // rectangle with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        auto *view = new TutorialImageView(photos_[i], content_);
        if (i > 0)
            view->setAlpha(0);
        imageViews_.push_back(view);
        // The views are kept in two lists: stop empties imageViews_, which ends scrolling and
        // scene starts, while this one still lets a resize lay the views out. The widgets
        // themselves belong to content_.
        allImageViews_.emplace_back(view);
    }
    layOut();
}

void TutorialViewfinderView::layOut()
{
    const int w = width(), h = height();
    // View i stands i * kParallaxFactor widths to the right and content_ is shifted left by x *
    // kParallaxFactor widths, so the two cancel when x equals i and photo i fills the frame. Each
    // view starts 10 above the top and still ends at the bottom edge.
    for (std::size_t i = 0; i < allImageViews_.size(); ++i)
        if (auto *view = allImageViews_[i].data())
            view->setGeometry(QRectF(w * double(i) * kParallaxFactor, -10, w, h + 10).toRect());
    content_->setGeometry(QRectF(-offset_, 0, std::max<double>(w, w * double(allImageViews_.size())), h).toRect());
}

void TutorialViewfinderView::resizeEvent(QResizeEvent *) { layOut(); }

void TutorialViewfinderView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

// An empty rectangle removes the mask and shows the whole widget again; any other limits what is
// visible to that rectangle. The value is stored either way, so it can be read back.
void TutorialViewfinderView::setMaskRect(const QRect &rect)
{
    maskRect_ = rect;
    if (rect.isEmpty())
        clearMask();
    else
        setMask(QRegion(rect));
}

// Takes the position in pages, not pixels, and sets the opacities, the parallax and the scene
// timer from it. Resting exactly on a page with notify set schedules that page's scene; any other
// call cancels a start that is still waiting.
void TutorialViewfinderView::scroll(double x, bool notify)
{
    if (imageViews_.empty())
        return;
    const int last = int(imageViews_.size()) - 1;
    // Past the last page (a bounce) the last photo stays.
    const int i = std::min(last, std::max(0, int(std::floor(x))));
    // For x = 1.25 the current view is 1, the fraction 0.25 and the next view 2, so photo 2 is
    // drawn at a quarter opacity over photo 1.
    const double f = std::fmod(x, 1.0);
    const int n = std::min(last, i + 1);
    // The next view must be set before the current one. On the last page both indices are the
    // same, for example 3 and 3 at x = 3, where the first call sets 0 and the second puts it back
    // to 1; swapped, the last photo would vanish.
    imageViews_[std::size_t(n)]->setAlpha(f);
    imageViews_[std::size_t(i)]->setAlpha(1);
    offset_ = width() * x * kParallaxFactor;
    layOut();
    if (f == 0 && notify) {
        scheduleSceneStart(i);
        return;
    }
    if (delegate_)
        delegate_->invalidateHintTimer();
    cancelSceneStart();
}

void TutorialViewfinderView::cancelSceneStart()
{
    if (startTimer_)
        timeline_.cancel(*startTimer_);
    startTimer_.reset();
}

// Drops a pending start before arming a new one, so at most one scene is waiting and the delay
// counts from the latest arrival on a page.
void TutorialViewfinderView::scheduleSceneStart(int index)
{
    if (delegate_)
        delegate_->invalidateHintTimer();
    cancelSceneStart();
    startTimer_ = timeline_.after(kSceneStartDelay, [this, index] {
        // The timer has just fired, so its handle is cleared before the delegate runs; a
        // cancelSceneStart made from inside that call then finds nothing to cancel.
        startTimer_.reset();
        // Checked when the timer fires, not when it is armed, since the delegate may have changed
        // in between. One view is made per photo, so the check on imageViews_ also covers the
        // index into photos_.
        if (!delegate_ || index < 0 || std::size_t(index) >= imageViews_.size())
            return;
        delegate_->playCurrentScene(photos_[std::size_t(index)], imageViews_[std::size_t(index)]);
    });
}

// Ends the interaction but leaves the last picture on screen. With imageViews_ empty, later scroll
// calls return at once.
void TutorialViewfinderView::stop()
{
    cancelSceneStart();
    imageViews_.clear();
    delegate_ = nullptr;
}

// ----- replay view

TutorialReplayView::TutorialReplayView(QRect frame, TutorialReplayViewDelegate *delegate, QWidget *parent)
    : QWidget(parent), delegate_(delegate)
{
    setObjectName(QStringLiteral("TutorialReplayView"));
    setGeometry(frame);
}

QRect TutorialReplayView::replayButtonRect() const
{
    // For an even width QRect's centre lies one pixel short of the half, 49 for a width of 100,
    // which the + 1 makes up. Painting and hit testing both use this rectangle and so agree.
    return QRect(rect().center().x() - kButtonSize / 2 + 1, rect().center().y() - kButtonSize / 2 + 1, kButtonSize,
                 kButtonSize);
}

void TutorialReplayView::setAlpha(double alpha)
{
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

// Drops a fade still in progress and sets the opacity to 0 before the view becomes visible, so it
// can't flash at the opacity it had last time.
void TutorialReplayView::fadeIn(double seconds)
{
    timeline_.cancelAll();
    setAlpha(0);
    setHidden(false);
    raise();
    timeline_.animate(tutorialTiming(seconds), [this](double v) { setAlpha(v); });
}

void TutorialReplayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
    const QRectF button = replayButtonRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 71));
    p.drawRoundedRect(button, std::floor(kButtonSize / 2.0), std::floor(kButtonSize / 2.0));
    // "ico_replay": an open circle with an arrow head.
    const QRectF ring = button.adjusted(22, 22, -22, -22);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at the top and runs 300 degrees, leaving a gap from 30 to 90 degrees at the upper right,
    // into which the arrow head points.
    p.drawArc(ring, 90 * 16, 300 * 16);
    const QPointF tip(ring.center().x(), ring.top());
    QPainterPath head;
    head.moveTo(tip + QPointF(6, 0));
    head.lineTo(tip + QPointF(-2, -5));
    head.lineTo(tip + QPointF(-2, 5));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(head);
}

// Accepting the press stops it from reaching the parent and makes Qt deliver the matching release
// to this view, where the tap is decided.
void TutorialReplayView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void TutorialReplayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (replayButtonRect().contains(event->position().toPoint()) && delegate_)
        delegate_->replayTapped();
}

// ----- simulated touch

SimulatedTouchView::SimulatedTouchView(QWidget *parent) : QWidget(parent), border_(accentColor())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves room for the ring at its largest: 60 wide at a scale of 1.3, the end of hide, is 78.
    resize(84, 84);
    setPosition({});
}

// The position is the centre of the touch in the parent's coordinates. With the 84 wide widget,
// (100, 100) puts its corner at (58, 58).
void SimulatedTouchView::setPosition(QPointF position)
{
    position_ = position;
    move((position - QPointF(width() / 2.0, height() / 2.0)).toPoint());
}

void SimulatedTouchView::setAlpha(double alpha)
{
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

void SimulatedTouchView::setScale(double scale)
{
    scale_ = scale;
    update();
}

void SimulatedTouchView::paintEvent(QPaintEvent *)
{
    if (alpha_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    const double side = 60 * scale_, border = 10 * scale_;
    // A pen is centred on its path, so the path is inset by half the border. At scale 1 the
    // ellipse is 50 wide and the 10 wide pen brings the outer edge to 60.
    const QRectF ring(width() / 2.0 - side / 2 + border / 2, height() / 2.0 - side / 2 + border / 2, side - border,
                      side - border);
    p.setPen(QPen(border_, border));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
}

// Takes the place of QWidget::show, which isn't virtual, so a call through a QWidget pointer makes
// the widget visible without this fade. The fade ends at 0.8, the opacity of a finger that isn't
// touching.
void SimulatedTouchView::show()
{
    border_ = accentColor();
    setScale(1.25);
    setAlpha(0);
    QWidget::show();
    timeline_.animate(tutorialTiming(0.15), [this](double v) { setAlpha(0.8 * v); });
}

// Runs two things side by side: a spring that shrinks the ring for 0.7 s, and a timer that marks
// the contact at 0.18 s with the impact, a white border and full opacity. The ring stays pressed
// afterwards; hide or tap takes it from there.
void SimulatedTouchView::press(std::function<void(bool)> completion)
{
    border_ = accentColor();
    setScale(1.25);
    timeline_.after(0.18, [this] {
        impact();
        border_ = Qt::white;
        setAlpha(1);
    });
    timeline_.animate(
        tutorialTiming(0.7, ui::Spring{0.6, 0}), [this](double v) { setScale(lerp(1.25, 1.0, v)); },
        [completion = std::move(completion)](bool finished) {
            if (completion)
                completion(finished);
        });
}

// Shrinks the ring, reports the touch, then starts the rise from the first animation's completion,
// so the two halves can't overlap. The completion is called with false if either half is
// cancelled.
void SimulatedTouchView::tap(std::function<void()> onTouch, std::function<void(bool)> completion)
{
    setScale(1.25);
    // Taken before the animation starts, so the fade sets out from the opacity now on screen and
    // doesn't jump.
    const double fromAlpha = alpha_;
    timeline_.animate(
        tutorialTiming(0.19, ui::Curve::easeIn),
        [this, fromAlpha](double v) {
            setScale(lerp(1.25, 1.0, v));
            setAlpha(lerp(fromAlpha, 1.0, v));
        },
        [this, onTouch = std::move(onTouch), completion = std::move(completion)](bool finished) mutable {
            border_ = Qt::white;
            update();
            if (finished)
                impact();
            // Runs for a cancelled touch-down too, unlike the impact, so a caller can't take
            // onTouch as proof that the movement was completed.
            if (onTouch)
                onTouch();
            if (!finished) {
                // Cancelled while touching down: the rise is not played.
                if (completion)
                    completion(false);
                return;
            }
            timeline_.animate(
                tutorialTiming(0.19, ui::Curve::easeOut),
                [this](double v) {
                    setScale(lerp(1.0, 1.25, v));
                    setAlpha(lerp(1.0, 0.8, v));
                },
                [this, completion = std::move(completion)](bool done) {
                    border_ = accentColor();
                    update();
                    if (completion)
                        completion(done);
                });
        });
}

// Fades and grows from whatever scale and opacity the ring has now. The widget isn't hidden in
// Qt's sense: it stays visible with an opacity of 0, at which paintEvent returns early.
void SimulatedTouchView::hide(std::function<void(bool)> completion)
{
    const double fromScale = scale_, fromAlpha = alpha_;
    timeline_.animate(
        tutorialTiming(0.2),
        [this, fromScale, fromAlpha](double v) {
            setScale(lerp(fromScale, 1.3, v));
            setAlpha(lerp(fromAlpha, 0.0, v));
        },
        [completion = std::move(completion)](bool finished) {
            if (completion)
                completion(finished);
        });
}

// ----- animated filter

AnimatedCIFilter::AnimatedCIFilter(std::string filterName, std::string filterKey, std::string animatorName,
                                   double frameStep)
    : animator_(Animator::make(std::move(animatorName), frameStep)), filterName_(std::move(filterName)),
      filterKey_(std::move(filterKey))
{
    registerTutorialFilters();
}

AnimatedCIFilter::~AnimatedCIFilter()
{
    // The running animation's update callback captures this object, so it is stopped before the
    // members are destroyed.
    if (animator_->isRunning())
        animator_->stop(false);
}

bool AnimatedCIFilter::isAnimating() const { return animator_->isRunning(); }

void AnimatedCIFilter::render(const TutorialPhoto &picture, TutorialImageView *imageView, double value)
{
    if (!picture || !imageView)
        return;
    QImage shown = tutorialFilteredQImage(filterName_, filterKey_, value, picture);
    // A failed render leaves both the picture on screen and lastValue_ as they were, so the value
    // keeps matching what is shown.
    if (!shown.isNull()) {
        imageView->showImage(std::move(shown));
        lastValue_ = value;
    }
}

// Shows one fixed value without animating. The view is remembered so that reset can give it its
// photo back.
void AnimatedCIFilter::apply(const TutorialPhoto &picture, TutorialImageView *imageView, double value)
{
    image_ = picture;
    imageView_ = imageView;
    render(picture, imageView, value);
}

void AnimatedCIFilter::animate(const TutorialPhoto &picture, TutorialImageView *imageView, double duration,
                               double delay, double from, double to, std::function<void(bool)> completion)
{
    image_ = picture;
    imageView_ = imageView;
    // One animator serves all runs, so the previous run is stopped before the next one starts.
    if (animator_->isRunning())
        animator_->stop(false);
    duration_ = duration;
    std::weak_ptr<Animator> weak = animator_;
    animator_->start(
        duration, delay,
        [this, weak, from, to](const Animator::Update &update) {
            // The animator is captured weakly: a strong pointer inside its own callback would keep
            // it alive through itself.
            if (weak.expired())
                return;
            // The photo and the view are looked up anew for each frame, and render does nothing
            // once either is gone. Going from 0 to 8, a progress of 0.25 renders the value 2.
            render(image_.lock(), imageView_.data(), from + (to - from) * double(update.smoothedProgress));
        },
        [completion = std::move(completion)](bool finished) {
            if (completion)
                completion(finished);
        });
}

void AnimatedCIFilter::reset()
{
    if (animator_->isRunning())
        animator_->stop(false);
    lastValue_.reset();
    if (imageView_)
        imageView_->showPhoto();
}

// ----- slideshow

KenBurnsView::KenBurnsView(std::vector<QImage> images, QWidget *parent) : QWidget(parent), images_(std::move(images))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KenBurnsView::Motion KenBurnsView::nextMotion(QSize imageSize, QSize viewSize) const
{
    const double iw = imageSize.width(), ih = imageSize.height(), vw = viewSize.width(), vh = viewSize.height();
    const double k = std::max(vw / iw, vh / ih);
    // Half the overhang on each axis, not negative because k covers the view. An 800x600 image in
    // a 400x600 view has k = 1, sx = 200 and sy = 0, so it pans 30 sideways; vertically the full
    // overhang is used.
    const double sx = (iw * k - vw) / 2, sy = (ih * k - vh) / 2;
    Motion motion;
    motion.startScale = zoomIn_ ? 1.0 : 1.1;
    motion.endScale = zoomIn_ ? 1.1 : 1.0;
    motion.translation = QPointF(panLeft_ ? -std::min(sx, 30.0) : std::min(sx, 30.0), sy);
    return motion;
}

void KenBurnsView::resizeEvent(QResizeEvent *)
{
    // The slideshow starts at the first resize because nextMotion needs the view's size. The flag
    // keeps later resizes from starting a second chain of timers.
    if (alreadySetup_ || images_.empty())
        return;
    alreadySetup_ = true;
    showNextImage();
    // A repeating timer: each firing shows the next image and arms the next firing.
    std::shared_ptr<std::function<void()>> tick = std::make_shared<std::function<void()>>();
    // The function refers to itself weakly and the waiting timer holds it strongly. It therefore
    // lives as long as a firing is pending, without a cycle that would keep it in memory for good.
    std::weak_ptr<std::function<void()>> weakTick = tick;
    *tick = [this, weakTick] {
        showNextImage();
        if (auto again = weakTick.lock())
            timeline_.after(kImageDisplayTime, [again] { (*again)(); });
    };
    timeline_.after(kImageDisplayTime, [tick] { (*tick)(); });
}

void KenBurnsView::showNextImage()
{
    if (images_.empty())
        return;
    // Wraps round: with three images, index 2 is followed by 0. A single image follows itself.
    const int next = currentImageIndex_ + 1 >= int(images_.size()) ? 0 : currentImageIndex_ + 1;
    Shown shown;
    shown.image = images_[std::size_t(next)];
    shown.motion = nextMotion(shown.image.size(), size());
    currentImageIndex_ = next;
    // Flipped after the motion has been computed, so successive images pan to opposite sides and
    // alternate between zooming in and out.
    panLeft_ = !panLeft_;
    zoomIn_ = !zoomIn_;
    if (current_) {
        // Despite its name, next_ holds the outgoing picture. It keeps the progress it had
        // reached, and from here just its alpha changes.
        next_ = std::move(current_);  // the old one fades out over the new
        timeline_.animate(
            tutorialTiming(1.0), [this](double v) {
                if (next_)
                    next_->alpha = 1 - v;
                update();
            },
            [this](bool) {
                next_.reset();
                update();
            });
    }
    current_ = std::move(shown);
    timeline_.animate(tutorialTiming(5.0, ui::Curve::linear), [this](double v) {
        if (current_)
            current_->progress = v;
        update();
    });
    update();
}

void KenBurnsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The order gives the cross-fade: the new picture is painted first and the outgoing one on top
    // of it, its opacity falling.
    for (const auto *shown : {&current_, &next_}) {
        if (!*shown)
            continue;
        const Shown &s = **shown;
        p.save();
        p.setOpacity(s.alpha);
        const double scale = lerp(s.motion.startScale, s.motion.endScale, s.progress);
        // Scaling works about the origin, so the origin is moved to the centre, with the pan
        // added, and moved back after the scale. Without this the zoom would drift away from the
        // top left corner.
        p.translate(rect().center() + s.motion.translation * s.progress);
        p.scale(scale, scale);
        p.translate(-rect().center());
        p.drawImage(aspectFill(s.image.size(), rect()), s.image);
        p.restore();
    }
}

// ----- outlined button

WalkthroughButton::WalkthroughButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    connect(this, &QPushButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QPushButton::released, this, [this] { setHighlighted(false); });
}

// On release a checked button keeps its border colour, while an unchecked one goes back to white.
void WalkthroughButton::setHighlighted(bool highlighted)
{
    // setDown emits neither pressed nor released, so the connections made in the constructor don't
    // call back into this method.
    setDown(highlighted);
    if (highlighted)
        border_ = accentColor();
    else if (!checked_)
        border_ = Qt::white;
    update();
}

void WalkthroughButton::setButtonEnabled(bool enabled)
{
    setEnabled(enabled);
    border_ = enabled ? QColor(Qt::white) : QColor(Qt::darkGray);
    update();
}

void WalkthroughButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border_, 2));
    p.setBrush(Qt::NoBrush);
    // The inset of 1 keeps the outer half of the 2 wide pen inside the widget, where it would
    // otherwise be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace app
