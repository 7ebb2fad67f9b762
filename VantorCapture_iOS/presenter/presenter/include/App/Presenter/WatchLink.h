#pragma once
// The presenter's end of the paired-watch link (over `platform::watch::Session`):
// the watch's application context (eight keys describing the capture screen) sent
// through `WatchContextDebouncer`, the watch's command messages carried out on the
// main queue, and JPEG preview frames (a fifth of the viewfinder's size, turned for
// the device's orientation) sent from the viewfinder's render queue.
//
// Refused: a command value that is not finite or out of range (a mode outside 0…3
// ends the message's handling; a camera outside 0…3, a timer below 0 or above an
// hour, a zoom outside the camera's range are skipped). Contexts: every one is sent,
// in order; one that comes within 0.1 s of the last sent, or while others wait, goes
// 0.1 s after the one before it in line. Preview frames: at most three in flight; a
// frame beyond that is dropped, never queued.
//
// Threads: contexts and messages on the main thread; preview frames on any thread
// (the render queue); the in-flight count is released on the main queue.

#include <Platform/Dispatch/Clock.h>
#include <Platform/Watch/Session.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::gpu {
class Texture;
}

namespace app {

class CameraPresenter;

// Main thread.
class WatchContextDebouncer {
public:
    using Send = std::function<void(const platform::watch::Dictionary &)>;
    explicit WatchContextDebouncer(Send send);
    ~WatchContextDebouncer();
    void update(platform::watch::Dictionary context);
    bool hasWaiting() const { return !waiting_.empty(); }
    static constexpr platform::dispatch::Duration kMinInterval = std::chrono::milliseconds(100);

private:
    void scheduleNext();
    void sendWaiting();
    Send send_;
    platform::dispatch::Clock::TimePoint lastUpdate_;
    std::deque<platform::watch::Dictionary> waiting_;  // in the order they came
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class WatchLink final : public platform::watch::SessionDelegate, public std::enable_shared_from_this<WatchLink> {
public:
    static constexpr int kMaxFramesInFlight = 3;
    // Activates the session and is its delegate.
    static std::shared_ptr<WatchLink> make(std::shared_ptr<platform::watch::Session> session,
                                           std::weak_ptr<CameraPresenter> presenter);
    const std::shared_ptr<platform::watch::Session> &session() const { return session_; }

    // Builds the context now and hands it to the debouncer (only while activated).
    void sendWatchContext();
    // The context as it stands (the presenter's mode and camera, the app's state).
    platform::watch::Dictionary makeContext() const;
    void sendMessage(const platform::watch::Dictionary &message);
    // A command message from the watch (main thread).
    void handleMessage(const platform::watch::Dictionary &message);
    // A viewfinder frame (render queue): encoded and sent while the watch is reachable.
    void sendPreviewFrame(const platform::gpu::Texture &texture);
    int framesInFlight() const { return framesInFlight_.load(); }

    void activationDidComplete(platform::watch::Session &, platform::watch::ActivationState,
                               const std::optional<platform::watch::SessionError> &) override;
    void sessionDidBecomeInactive(platform::watch::Session &) override;
    void sessionDidDeactivate(platform::watch::Session &) override;
    void sessionReachabilityDidChange(platform::watch::Session &) override;
    void didReceiveMessage(platform::watch::Session &, const platform::watch::Dictionary &) override;

private:
    WatchLink(std::shared_ptr<platform::watch::Session> session, std::weak_ptr<CameraPresenter> presenter);
    void releaseFrame();

    std::shared_ptr<platform::watch::Session> session_;
    std::weak_ptr<CameraPresenter> presenter_;
    WatchContextDebouncer debouncer_;
    std::atomic<int> framesInFlight_{0};
};

// The preview's pixels: the frame at a fifth of its size (box-averaged, at least 1 × 1),
// turned clockwise by `quarterTurns`; RGBA floats, rows top to bottom. The scalar
// routine the JPEG is made from, apart for its test.
struct WatchPreviewPixels {
    int width = 0, height = 0;
    std::vector<float> rgba;
};
WatchPreviewPixels watchPreviewPixels(int width, int height, const std::vector<float> &rgba, int quarterTurns);
// The turn for a device orientation (1 portrait, 2 upside down, 3 landscape left,
// 4 landscape right; others as portrait): the landscape sensor's frame upright.
int watchPreviewQuarterTurns(int deviceOrientation);

}  // namespace app
