#pragma once
// A named frame-by-frame animation on the frame clock, and the spring fade that
// shows or hides any widget.
//
// Thread rules: the main thread.

#include <Platform/UI/FrameClock.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace app {

class Animator : public std::enable_shared_from_this<Animator> {
public:
    struct Update {
        double deltaTime = 0;           // seconds since the run started (sum of the steps)
        double normalizedProgress = 0;  // deltaTime / duration, not clamped
        float smoothedProgress = 0;     // p·p·(3 − 2p) of the clamped progress
    };
    using UpdateBlock = std::function<void(const Update &)>;
    using CompleteBlock = std::function<void(bool finished)>;

    // `deltaTime`: the step of a run's first frame (1/60 s for most callers).
    static std::shared_ptr<Animator> make(std::optional<std::string> name, double deltaTime);

    void start(double duration, double delay, UpdateBlock update, CompleteBlock completion);
    // Ends the run: a run stopped early (finished false) calls its completion with
    // false; the animator itself ends a finished run.
    void stop(bool finished);

    double time() const { return time_; }
    bool isCancelled() const { return isCancelled_; }
    bool isRunning() const { return token_ != 0 || delayToken_ != 0; }

private:
    Animator(std::optional<std::string> name, double deltaTime) : name_(std::move(name)), deltaTime_(deltaTime) {}
    void attach();
    void frameFired(double timestamp);

    std::optional<std::string> name_;
    double deltaTime_;
    double time_ = 0, duration_ = 0, lastFrameTime_ = 0;
    bool isCancelled_ = false;
    UpdateBlock updateBlock_;
    CompleteBlock completeBlock_;
    std::shared_ptr<platform::ui::FrameClock> clock_;
    platform::ui::FrameClock::Token token_ = 0;
    std::uint64_t delayToken_ = 0;  // the pending delay's run in the animation runner
};

// The key of a view's animation of `kind` ("<kind>.<the view's address>"): one a view,
// a new one replacing the last.
std::string animationKey(const char *kind, const void *view);

// Shows (opacity 1) or hides (opacity 0, hidden) a widget. Without animation at
// once, then the completion. Animated: unhidden, from the opposite opacity, a
// 0.4 s spring (damping 1, velocity 0.3) after `delay`; at its end hidden = not
// visible and the completion; an interrupted fade calls nothing.
void setVisible(QWidget *view, bool visible, bool animated, double delay = 0, std::function<void()> completion = {});
// The opacity setVisible gave the widget (1 when it never did).
double viewOpacity(const QWidget *view);
void setViewOpacity(QWidget *view, double opacity);

}  // namespace app
