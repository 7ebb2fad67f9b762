#pragma once
// The self-timer's countdown ring over the shutter: a circle that empties over the
// delay, one step per display frame. The capture itself is timed by the capture
// mode; the ring only shows it. It starts when it joins its parent, finishes by
// itself when the delay has passed (its callback hears true, on a later pass of the
// main queue, and it leaves its parent) and is cancelled by its owner (the callback
// hears false at once and never true).
//
// Thread rules: the main thread.

#include <Platform/UI/FrameClock.h>

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class TimedShotTimer final : public QWidget {
    Q_OBJECT
public:
    // The one way to build it: `radius` of the ring (its width is 4), `duration` in
    // seconds.
    TimedShotTimer(QColor color, std::function<void(bool)> callback, QRect frame, double radius, double duration,
                   QWidget *parent = nullptr);
    ~TimedShotTimer() override;

    // Stops it: no more frames, out of its parent, the callback with false.
    void cancel();
    void finish();
    bool animationRunning() const { return animationRunning_; }
    // The part of the circle still drawn, in radians (0 before the first time step
    // and after the end).
    double remainingSweep() const;
    double totalDrawTime() const { return totalDrawTime_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void start();
    void frame(double timestamp);
    void stopFrames();

    QColor color_;
    std::function<void(bool)> callback_;
    double radius_;
    double lineWidth_ = 4;
    std::optional<double> drawDuration_;
    double lastDrawTime_ = 0, totalDrawTime_ = 0, drawProgress_ = 0;
    bool animationRunning_ = false;
    bool ended_ = false;
    std::shared_ptr<platform::ui::FrameClock> clock_;
    platform::ui::FrameClock::Token token_ = 0;
};

}  // namespace app
