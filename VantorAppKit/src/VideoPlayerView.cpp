/*
 * Shows the player's current picture in a Qt widget and turns touch, mouse and touchpad input into
 * reports for the player's delegate. While the widget is shown, a display clock calls refresh,
 * which fetches a picture only when the item, time or look has changed, and painting draws the one
 * last fetched. All three kinds of input become touch points fed to the same recognisers, whose
 * actions build reports in view and video coordinates. The delegate is looked up for each report,
 * and without one nothing is sent.
 */
#include <VantorAppKit/VideoPlayerView.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <Platform/UI/FrameClock.h>

namespace appkit {

namespace {

Point toPoint(QPointF p)
{
    return Point{p.x(), p.y()};
}

// The mouse as a touch of its own, apart from every finger's id.
constexpr int kMouseTouch = -1;

}  // namespace

VideoPlayerView::VideoPlayerView(QWidget *parent)
    : QWidget(parent),
      player_(VideoPlayer::make()),
      pan_(PanGestureRecognizer::make()),
      tap_(ShortTapGestureRecognizer::make()),
      pinch_(PinchGestureRecognizer::make()),
      rotation_(RotationGestureRecognizer::make()),
      holding_(LongPressGestureRecognizer::make())
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt then does not clear the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    tap_->setMaximumTapLength(0.15);
    holding_->setMinimumPressDuration(0.15);
    // The longest tap and the shortest hold are both 0.15 s, and the hold waits for the tap to
    // fail, so one press is not reported as both.
    holding_->requireToFail(tap_);
    pan_->setAction([this] { panned(); });
    tap_->setAction([this] { tapped(); });
    pinch_->setAction([this] { pinched(); });
    rotation_->setAction([this] { rotated(); });
    holding_->setAction([this] { holding(); });
    // The view answers the simultaneity question of every recogniser but the tap.
    for (GestureRecognizer *recognizer : recognizers()) {
        if (recognizer == tap_.get())
            continue;
        // Asks once for each other gesture under way and drops the answer. The call still matters:
        // when the hold is the one starting, it sends the hold's report.
        recognizer->setWillRecognize([this](GestureRecognizer &starting) {
            for (GestureRecognizer *other : recognizers())
                if (other != &starting &&
                    (other->state() == GestureState::began || other->state() == GestureState::changed))
                    shouldRecognizeSimultaneously(starting, *other);
        });
    }
}

std::array<GestureRecognizer *, 5> VideoPlayerView::recognizers() const
{
    // In the order they were added.
    return {pan_.get(), tap_.get(), pinch_.get(), rotation_.get(), holding_.get()};
}

VideoPlayerView::~VideoPlayerView()
{
    // The clock's observer holds a plain pointer to this view and must be gone before the view is.
    watchDisplay(false);
    // The recognisers outlive the view while their checks are queued: no action may reach it.
    for (GestureRecognizer *recognizer : recognizers()) {
        recognizer->setAction({});
        recognizer->setWillRecognize({});
    }
}

void VideoPlayerView::setVideoGravity(VideoGravity gravity)
{
    // videoRect uses drawnGravity_, so touches are placed by the new gravity at once, even before
    // the repaint.
    videoGravity_ = drawnGravity_ = gravity;
    update();
}

std::optional<Size> VideoPlayerView::videoSize() const
{
    if (!player_->video())
        return std::nullopt;
    return player_->video()->size();
}

QRectF VideoPlayerView::videoRect() const
{
    Size picture;
    // The fetched picture's own size comes first, as that is what is drawn; the project's size
    // serves until there is one. With neither, the rectangle is empty.
    if (frame_)
        picture = Size{double(frame_->width()), double(frame_->height())};
    else if (const auto size = videoSize())
        picture = *size;
    const QRectF bounds = rect();
    if (picture.width <= 0 || picture.height <= 0 || bounds.isEmpty())
        return {};
    if (drawnGravity_ == VideoGravity::resize)
        return bounds;
    // A 1920 by 1080 picture in a 400 by 400 view has scales of about 0.208 and 0.370. The smaller
    // shows it whole at 400 by 225; the larger fills the view at about 711 by 400, with the sides
    // reaching outside.
    const double fit = bounds.width() / picture.width, fill = bounds.height() / picture.height;
    const double scale = drawnGravity_ == VideoGravity::resizeAspect ? std::min(fit, fill) : std::max(fit, fill);
    const QSizeF shown(picture.width * scale, picture.height * scale);
    return QRectF(bounds.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

bool VideoPlayerView::shouldRecognizeSimultaneously(GestureRecognizer &recognizer, GestureRecognizer &)
{
    if (&recognizer == holding_.get())
        holding();
    return true;
}

// Display.

void VideoPlayerView::watchDisplay(bool on)
{
    // The earlier observer is removed first in either case, so switching on twice still leaves
    // just one.
    if (clock_) {
        clock_->removeObserver(clockToken_);
        clock_.reset();
    }
    if (!on)
        return;
    clock_ = platform::ui::frameClock();
    clockToken_ = clock_->addObserver([this](double) { refresh(); });
}

void VideoPlayerView::refresh()
{
    // Comes before the comparison below: applying the look again raises the count of look changes,
    // which is how a paused picture gets drawn anew.
    if (player_->pausedUpdaterRunning())
        player_->updateVideoComposition();
    const auto &platformPlayer = player_->player();
    const auto &item = platformPlayer->currentItem();
    const auto now = platformPlayer->currentTime();
    // shownTime_ is unset before the first refresh, so that one goes through. Later ticks with
    // nothing new end here, without asking for a frame or a repaint.
    if (item == shownItem_ && shownTime_ && *shownTime_ == now && shownLook_ == player_->lookChanges())
        return;
    shownItem_ = item;
    shownTime_ = now;
    shownLook_ = player_->lookChanges();
    frame_ = item ? platformPlayer->currentFrame() : nullptr;
    update();
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Without a picture, or with one in another pixel format, the view stays black.
    if (!frame_ || frame_->pixelFormat() != platform::media::pixel_format::bgra32)
        return;
    // 'BGRA' bytes are Qt's 32-bit RGB words on a little-endian machine.
    const QImage picture(frame_->baseAddress(0), frame_->width(), frame_->height(), qsizetype(frame_->bytesPerRow(0)),
                         QImage::Format_RGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The QImage only points at the frame's memory and copies nothing, so frame_ has to stay held
    // until the drawing is done.
    painter.drawImage(videoRect(), picture);
}

void VideoPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchDisplay(true);
    // Draws the current picture straight away instead of waiting for the next tick.
    refresh();
}

void VideoPlayerView::hideEvent(QHideEvent *event)
{
    watchDisplay(false);
    QWidget::hideEvent(event);
}

void VideoPlayerView::removeFromSuperview()
{
    // Hiding a visible view stops its display clock through hideEvent. Without a parent, Qt no
    // longer deletes the view, so its owner has to.
    hide();
    setParent(nullptr);
    player_->invalidatePausedUpdater();
}

// Touches.

void VideoPlayerView::feed(const std::vector<Touch> &points)
{
    for (GestureRecognizer *recognizer : recognizers())
        recognizer->feed(points);
}

void VideoPlayerView::cancelTouches()
{
    for (GestureRecognizer *recognizer : recognizers())
        recognizer->cancel();
}

bool VideoPlayerView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        // Every point of the event goes in together, resting fingers too, because gestures of
        // several fingers need them all at once.
        std::vector<Touch> points;
        for (const QEventPoint &point : touch->points()) {
            TouchPhase phase = TouchPhase::stationary;
            switch (point.state()) {
            case QEventPoint::Pressed: phase = TouchPhase::pressed; break;
            case QEventPoint::Updated: phase = TouchPhase::moved; break;
            case QEventPoint::Released: phase = TouchPhase::released; break;
            default: break;
            }
            points.push_back(Touch{point.id(), point.position(), phase});
        }
        feed(points);
        // Qt sends the updates and the end of a touch only to a widget that accepted its
        // beginning.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        cancelTouches();
        event->accept();
        return true;
    case QEvent::NativeGesture:
        touchpadGesture(*static_cast<QNativeGestureEvent *>(event));
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void VideoPlayerView::touchpadGesture(const QNativeGestureEvent &gesture)
{
    // Two fingers of our own, placed around the pointer and moved as the touchpad
    // says: its zoom steps spread them, its rotation steps turn them.
    constexpr int kFirst = 1 << 30, kSecond = kFirst + 1;
    constexpr double kRadius = 100;
    // The two fingers lie opposite each other, so their middle stays at the centre. At scale 1
    // they are 200 apart; at scale 1.5 and angle 0 they are 150 to each side, 300 apart.
    auto fingers = [&](TouchPhase phase) {
        const QPointF reach(std::cos(touchpad_->angle) * kRadius * touchpad_->scale,
                            std::sin(touchpad_->angle) * kRadius * touchpad_->scale);
        feed({Touch{kFirst, touchpad_->centre + reach, phase}, Touch{kSecond, touchpad_->centre - reach, phase}});
    };
    const auto type = gesture.gestureType();
    if (type == Qt::EndNativeGesture) {
        if (touchpad_) {
            fingers(TouchPhase::released);
            touchpad_.reset();
        }
        return;
    }
    if (type != Qt::BeginNativeGesture && type != Qt::ZoomNativeGesture && type != Qt::RotateNativeGesture)
        return;
    // A zoom or rotation step may come without a begin before it; the fingers are pressed first
    // all the same, so a move never precedes its press.
    if (!touchpad_) {
        touchpad_ = Touchpad{gesture.position(), 1.0, 0.0};
        fingers(TouchPhase::pressed);
    }
    // Steps multiply: two of 0.1 give 1.21. A value of -1 or less would make the scale zero or
    // negative and is ignored, as are values that are not finite.
    if (type == Qt::ZoomNativeGesture && std::isfinite(gesture.value()) && gesture.value() > -1)
        touchpad_->scale *= 1 + gesture.value();
    else if (type == Qt::RotateNativeGesture && std::isfinite(gesture.value()))
        touchpad_->angle += gesture.value() * std::numbers::pi / 180;  // degrees, clockwise
    else
        return;
    fingers(TouchPhase::moved);
}

void VideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    // Mouse events that Qt makes out of touches are skipped, as those touches already arrive
    // through event().
    if (event->button() != Qt::LeftButton || event->source() != Qt::MouseEventNotSynthesized || mouseDown_)
        return;
    mouseDown_ = true;
    feed({Touch{kMouseTouch, event->position(), TouchPhase::pressed}});
}

void VideoPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    if (mouseDown_ && event->source() == Qt::MouseEventNotSynthesized)
        feed({Touch{kMouseTouch, event->position(), TouchPhase::moved}});
}

void VideoPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the end of a press that was fed is passed on, so the recognisers get no release without
    // its press.
    if (!mouseDown_ || event->button() != Qt::LeftButton || event->source() != Qt::MouseEventNotSynthesized)
        return;
    mouseDown_ = false;
    feed({Touch{kMouseTouch, event->position(), TouchPhase::released}});
}

// Reports.

VideoPlayerTouchPoint VideoPlayerView::touchPoint(const GestureRecognizer &recognizer) const
{
    VideoPlayerTouchPoint point;
    point.state = recognizer.state();
    // Uses the rectangle the picture is drawn in, so the video point follows the gravity and the
    // view's size.
    point.videoPoint = videoLocation(recognizer.location(), videoRect(), videoSize());
    point.viewPoint = toPoint(recognizer.location());
    point.numInteractionPoints = recognizer.numberOfTouches();
    point.translation = Point{};
    point.rotationalVelocity = 0;
    return point;
}

void VideoPlayerView::tapped()
{
    if (const auto delegate = player_->delegate())
        delegate->videoPlayerDidTap(touchPoint(*tap_));
}

void VideoPlayerView::panned()
{
    const auto delegate = player_->delegate();
    if (!delegate)
        return;
    VideoPlayerTouchPoint point = touchPoint(*pan_);
    point.translation = toPoint(pan_->translation());
    point.normalizedTranslation = normalizedTranslation(pan_->translation(), pan_->location(), videoRect());
    // Built from the normalized translation, so that one has to be set first.
    point.videoTranslation = videoTranslation(point.normalizedTranslation, videoSize());
    point.velocity = toPoint(pan_->velocity());
    delegate->videoPlayerDidPan(point);
}

void VideoPlayerView::pinched()
{
    if (const auto delegate = player_->delegate()) {
        VideoPlayerTouchPoint point = touchPoint(*pinch_);
        // The scale is set back to 1 after each report, so fingers spread to 1.2 and then 1.5
        // times their first distance report 1.2 and then 1.25.
        point.scaleMagnitude = pinch_->scale();
        std::vector<QPointF> touches;
        for (std::size_t i = 0; i < std::size_t(pinch_->numberOfTouches()); ++i)
            touches.push_back(pinch_->locationOfTouch(i));
        // When the touches give no axis, scaleX and scaleY keep their initial values.
        if (const auto axis = pinchAxis(touches, videoRect())) {
            point.scaleX = axis->x;
            point.scaleY = axis->y;
        }
        delegate->videoPlayerDidPinch(point);
    }
    // Every report's scale is the factor since the one before.
    pinch_->setScale(1);
}

void VideoPlayerView::rotated()
{
    if (const auto delegate = player_->delegate()) {
        VideoPlayerTouchPoint point = touchPoint(*rotation_);
        // Unlike the pinch's scale, the rotation is not set back after a report.
        point.rotation = rotation_->rotation();
        point.rotationalVelocity = rotation_->velocity();
        delegate->videoPlayerDidRotate(point);
    }
}

void VideoPlayerView::holding()
{
    // Reached from the hold's own action and also from the simultaneity check, so a hold starting
    // beside another gesture is reported there too.
    if (const auto delegate = player_->delegate())
        delegate->videoPlayerDidHold(touchPoint(*holding_));
}

}  // namespace appkit
