#pragma once
// The clean feed on an external screen (an HDMI monitor, a second X screen): while
// the viewfinder setting `cleanFeedEnabled` is on, a frameless full-screen window on
// that screen shows the live image alone, and its renderer is the viewfinder engine's
// external renderer, so the engine draws every viewfinder frame into it too.
//
// The manager follows Qt's screen list from creation: a screen that connects while
// the setting is on gets the clean feed; the disconnection of the screen in use
// removes it; a screen other than the one in use changes nothing. `applySetting()`
// reads the setting now (the presenter once the camera screen is attached, the
// settings screen right after the switch is written): on with an external screen
// (the last of the screens, when there are two or more), the feed shows there; off,
// or without one, the window closes and the engine has no external renderer.
//
// A new connection first takes down the feed already shown (its window closed, its
// renderer taken from the engine), so that one window at most is up and the engine
// draws only into the newest. Showing the feed again on the screen already in use
// keeps its window.
//
// Thread rules: main thread only (Qt's screen notifications arrive there).

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QSize>

class QObject;
class QScreen;
class QWidget;

namespace patinor {
class CleanFeedRenderer;
}  // namespace patinor

namespace platform::gpu {
class RenderView;
namespace widgets {
class RenderWidget;
}
}  // namespace platform::gpu

namespace app {

class ImageProcessingModel;
class KeyValueViewfinderSettingsProvider;
using ViewfinderSettingsProvider = KeyValueViewfinderSettingsProvider;

// What the external screen shows: a render view with the clean-feed renderer, laid
// out for the device's orientation (the monitor's picture turns with the phone:
// a quarter turn for portrait, the view's width and height swapped).
class CleanFeedViewController {
public:
    CleanFeedViewController();
    ~CleanFeedViewController();
    CleanFeedViewController(const CleanFeedViewController &) = delete;
    CleanFeedViewController &operator=(const CleanFeedViewController &) = delete;

    const std::shared_ptr<platform::gpu::RenderView> &metalView() const { return metalView_; }
    const std::shared_ptr<patinor::CleanFeedRenderer> &renderer() const { return renderer_; }
    // While false (during a recording) the orientation is not followed.
    bool rotationEnabled = true;
    // Device orientations by their raw values: 1 portrait, 2 upside down, 3 landscape
    // left, 4 landscape right; 0, 5 and 6 (unknown, face up, face down) keep the last.
    int currentOrientation() const { return currentOrientation_; }
    // The picture's turn in quarter turns clockwise (0 for landscape left).
    int quarterTurns() const { return quarterTurns_; }
    QSize currentDisplaySize() const { return currentDisplaySize_; }
    // The view's size in the picture's own axes (height and width swapped in portrait).
    QSize viewSize() const { return viewSize_; }

    // Lays the view out for the screen's size and the device's orientation now.
    void updateLayout(QSize displaySize, int deviceOrientation);
    // The orientation changed (ignored while rotation is off).
    void deviceOrientationChanged(int deviceOrientation);

private:
    std::shared_ptr<platform::gpu::RenderView> metalView_;
    std::shared_ptr<patinor::CleanFeedRenderer> renderer_;
    int currentOrientation_ = 3;
    int quarterTurns_ = 0;
    QSize currentDisplaySize_;
    QSize viewSize_;
};

class ExternalDisplayManager : public std::enable_shared_from_this<ExternalDisplayManager> {
public:
    struct ExternalDisplay {
        std::unique_ptr<platform::gpu::widgets::RenderWidget> window;
        QPointer<QScreen> screen;
        std::unique_ptr<CleanFeedViewController> vc;
    };
    // The device's orientation now (the orientation manager's in the app; landscape
    // left when not given).
    using OrientationSource = std::function<int()>;

    // Watching the screens starts at once.
    static std::shared_ptr<ExternalDisplayManager> make(ViewfinderSettingsProvider &settingsProvider,
                                                       std::shared_ptr<ImageProcessingModel> imageProcessingModel,
                                                       OrientationSource orientation = {});
    ~ExternalDisplayManager();
    ExternalDisplayManager(const ExternalDisplayManager &) = delete;
    ExternalDisplayManager &operator=(const ExternalDisplayManager &) = delete;

    // Registers for screens added and removed (needs a QGuiApplication; without
    // one there are no screens to follow).
    void startObservingScreens();
    // Shows the clean feed on `screen`.
    void screenDidConnect(QScreen *screen);
    // Removes the clean feed.
    void screenDidDisconnect();
    // The screen to use: the last of the screens when there are at least two.
    static QScreen *existingExternalScreen();
    // The setting, applied now.
    void applySetting();
    // The device turned: the feed's picture follows (while its rotation is on).
    void deviceOrientationChanged(int orientation);
    // Off during a recording, on afterwards.
    void setRotationEnabled(bool enabled);

    const ExternalDisplay *currentExternalDisplay() const { return current_ ? &*current_ : nullptr; }
    ViewfinderSettingsProvider &settingsProvider() const { return settingsProvider_; }

private:
    ExternalDisplayManager(ViewfinderSettingsProvider &settingsProvider,
                           std::shared_ptr<ImageProcessingModel> imageProcessingModel, OrientationSource orientation);
    void screenRemoved(QScreen *screen);
    int orientationNow() const;

    ViewfinderSettingsProvider &settingsProvider_;
    std::shared_ptr<ImageProcessingModel> imageProcessingModel_;
    OrientationSource orientation_;
    std::optional<ExternalDisplay> current_;
    std::unique_ptr<QObject> observer_;  // context of the screen connections
};

}  // namespace app
