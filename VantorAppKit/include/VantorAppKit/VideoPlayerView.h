#pragma once
// The preview view of an editing screen: draws its VideoPlayer's current
// picture and turns the user's touches into the player delegate's reports.
//
// Drawing: on every display refresh (platform::ui::frameClock(), while the view
// is shown) the view runs the player's paused updater when it is running
// (the look rebuilt) and fetches the current picture when the item, the time
// or the look changed, then repaints. The picture fills videoRect() (black
// around it). The drawing starts with aspect-fill while videoGravity() reads
// resizeAspect; from the first setVideoGravity() on the drawing follows it.
//
// Touches: Qt touch events, the left mouse button as one finger (mouse events
// Qt made from touches are left out) and a touchpad's pinch and rotation (as
// two fingers around the pointer, spread and turned by its steps) feed five
// recognisers that run side by side: pan, short tap (0.15 s), pinch, rotation
// and a hold (0.15 s, after the short tap failed). Each state change of a recogniser sends one
// report (VideoPlayerTouchPoint) to the player's delegate: the location in the
// view and in the video (videoRect() against the project's size), the pan's
// translation (normalised and in video units) and velocity, the pinch's scale
// since the previous report (the scale goes back to 1 after each) and axis,
// the rotation since it began and its velocity; the other gestures' fields are
// zero or absent. When the hold is about to begin while another gesture is
// going, the view's simultaneity answer sends a hold report first.
//
// Thread rules: main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <QWidget>

class QNativeGestureEvent;

#include <Platform/Player/Player.h>
#include <VantorAppKit/Gestures.h>
#include <VantorAppKit/ShortTap.h>
#include <VantorAppKit/VideoPlayer.h>

namespace platform::ui {
class FrameClock;
}

namespace appkit {

enum class VideoGravity : std::uint8_t { resizeAspect, resizeAspectFill, resize };

class VideoPlayerView : public QWidget {
public:
    explicit VideoPlayerView(QWidget *parent = nullptr);
    ~VideoPlayerView() override;

    // The model: load, play, seek, delegate.
    const std::shared_ptr<VideoPlayer> &player() const { return player_; }

    VideoGravity videoGravity() const { return videoGravity_; }
    void setVideoGravity(VideoGravity gravity);
    // How the picture is drawn now.
    VideoGravity drawnGravity() const { return drawnGravity_; }
    // Where the picture is drawn, in the view's points (empty before there is one).
    QRectF videoRect() const;
    // The picture drawn, null for none.
    const platform::player::Image &shownFrame() const { return frame_; }

    const std::shared_ptr<PanGestureRecognizer> &panGesture() const { return pan_; }
    const std::shared_ptr<ShortTapGestureRecognizer> &tapGesture() const { return tap_; }
    const std::shared_ptr<PinchGestureRecognizer> &pinchGesture() const { return pinch_; }
    const std::shared_ptr<RotationGestureRecognizer> &rotationGesture() const { return rotation_; }
    const std::shared_ptr<LongPressGestureRecognizer> &holdingGesture() const { return holding_; }
    // Every pair may recognise together; asked by the hold, it reports the hold first.
    bool shouldRecognizeSimultaneously(GestureRecognizer &recognizer, GestureRecognizer &other);

    // One display refresh (the frame clock calls it; tests may too).
    void refresh();
    // Takes the view out of its parent; its paused updater stops for good.
    void removeFromSuperview();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::array<GestureRecognizer *, 5> recognizers() const;
    void feed(const std::vector<Touch> &points);
    void touchpadGesture(const QNativeGestureEvent &gesture);
    void cancelTouches();
    void watchDisplay(bool on);
    VideoPlayerTouchPoint touchPoint(const GestureRecognizer &recognizer) const;
    void tapped();
    void panned();
    void pinched();
    void rotated();
    void holding();
    std::optional<Size> videoSize() const;

    std::shared_ptr<VideoPlayer> player_;
    VideoGravity videoGravity_ = VideoGravity::resizeAspect;
    VideoGravity drawnGravity_ = VideoGravity::resizeAspectFill;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<ShortTapGestureRecognizer> tap_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<RotationGestureRecognizer> rotation_;
    std::shared_ptr<LongPressGestureRecognizer> holding_;
    bool mouseDown_ = false;
    struct Touchpad {
        QPointF centre;
        double scale, angle;
    };
    std::optional<Touchpad> touchpad_;  // a touchpad pinch or rotation going on

    std::shared_ptr<platform::ui::FrameClock> clock_;
    std::uint64_t clockToken_ = 0;
    platform::player::Image frame_;
    std::shared_ptr<platform::player::PlayerItem> shownItem_;
    std::optional<platform::player::Time> shownTime_;
    std::uint64_t shownLook_ = 0;
};

}  // namespace appkit
