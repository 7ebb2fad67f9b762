#pragma once
// The bar along the bottom of the camera screen: gallery thumbnail, settings
// button, shutter, preset button and mode carousel, from left to right, evenly
// spaced 24 points in from the edges; while a capture runs the side controls fade
// and a show/hide-toolbar button takes the carousel's place. Every press goes to the
// delegate (the camera screen); the screen and the presenter drive the looks back.
//
// Thread rules: the main thread.

#include <App/CaptureBar/CaptureButton.h>
#include <App/CaptureBar/CaptureModeSelectorView.h>
#include <App/Theme/Buttons.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QUrl;

namespace app {

class LoadingSpinnerView;
class NotificationBadgeView;

class TimedShotTimer;

enum class BottomToolbarColor : std::uint8_t { translucent, opaque };

class BottomCaptureBarDelegate {
public:
    virtual ~BottomCaptureBarDelegate() = default;
    virtual void captureButtonTapped() = 0;
    virtual void captureButtonLongPressed(GestureRecognizerState state) = 0;
    virtual void captureButtonForceTouched(GestureRecognizerState state, double force) = 0;
    virtual void galleryButtonTapped() = 0;
    virtual void settingsButtonTapped() = 0;
    virtual void presetButtonTapped() = 0;
    virtual void showHideToolbarButtonTapped() = 0;
};

// The gallery button's folder badge while the current mode saves into a folder: it
// covers the thumbnail, and a tap opens its menu "Saving to <folder's name>" with
// "Stop Using" (the stop action) and "Open in Files" (the folder in the desktop's
// file manager). The burst count stays visible on it.
class CustomDirectoryThumbnail final : public QPushButton {
public:
    CustomDirectoryThumbnail(std::filesystem::path url, std::function<void()> onStop, QWidget *parent);
    const std::filesystem::path &url() const { return url_; }
    // "Saving to <name>" (the folder's last path component).
    QString menuTitle() const;
    void openInFiles();
    // Opens a folder's URL; by default the desktop's handler (tests replace it).
    std::function<void(const QUrl &)> openUrl;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::filesystem::path url_;
};

// The last capture's thumbnail with its burst counter and, while a capture is saved,
// the turning activity spinner over the thumbnail.
class GalleryThumbContainerView final : public QPushButton {
    Q_OBJECT
public:
    explicit GalleryThumbContainerView(QSize thumbnailSize, QWidget *parent = nullptr);
    void setThumbnail(const QImage &image);
    // A folder covers the thumbnail with its badge (replacing any earlier one); none
    // removes the badge and shows the thumbnail again.
    void showCustomDirectory(const std::optional<std::filesystem::path> &folder, std::function<void()> onStop);
    CustomDirectoryThumbnail *directoryView() const { return directoryView_; }
    const QImage &thumbnailImage() const { return thumbnail_; }
    void setSpinnerVisible(bool visible);
    bool spinnerVisible() const { return spinnerVisible_; }
    LoadingSpinnerView *spinner() const { return spinner_; }
    void setBurstCount(int count);
    // Shown at once; hidden a second after it is switched off.
    void setBurstCounterVisible(bool visible);
    bool burstCounterVisible() const { return burstVisible_; }
    // Whether the counter badge is drawn now (20 x 20 at the thumbnail's top right).
    bool burstBadgeShown() const { return burstBadgeShown_; }
    // The default picture shows until the first thumbnail is set.
    bool showsDefaultPicture() const { return showsDefault_; }
    int burstCount() const { return burstCount_; }
    // The counter badge drawn at the thumbnail's top right (turned with the content).
    const NotificationBadgeView *burstBadge() const { return burstBadge_; }
    // Turns the thumbnail and its marks about the view's centre.
    void setContentRotation(double radians);
    double contentRotation() const { return rotation_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize thumbnailSize_;
    QImage thumbnail_;
    bool spinnerVisible_ = false, burstVisible_ = false, burstBadgeShown_ = false, showsDefault_ = true;
    int burstCount_ = 0;
    std::uint64_t burstHide_ = 0;
    double rotation_ = 0;
    QPointer<CustomDirectoryThumbnail> directoryView_;
    LoadingSpinnerView *spinner_;
    NotificationBadgeView *burstBadge_;  // never on screen itself: drawn into the button
};

class BottomCaptureBarView final : public QWidget, public CaptureButtonDelegate {
    Q_OBJECT
public:
    static constexpr QSize kThumbnailSize{44, 44};

    explicit BottomCaptureBarView(bool tallScreen, QWidget *parent = nullptr);
    ~BottomCaptureBarView() override;

    // Also the carousel's delegate; the camera screen gives the carousel the same.
    void setDelegate(BottomCaptureBarDelegate *delegate, CaptureModeSelectorDelegate *selectorDelegate);

    CaptureButton *captureButton() const { return captureButton_; }
    CaptureModeSelectorView *captureModeSelector() const { return selector_; }
    GalleryThumbContainerView *galleryThumbContainerView() const { return gallery_; }
    BottomBarCircularButton *settingsButton() const { return settings_; }
    BottomBarCircularButton *presetButton() const { return preset_; }
    QPushButton *showHideToolbarButton() const { return showHide_; }

    BottomToolbarColor theme = BottomToolbarColor::opaque;

    void updateCaptureButtonImage(CaptureModeType mode);
    void applyLayoutStyle(bool capturing, bool clearOnTallScreen);
    void setControlsAlpha(bool hidden);
    // While the mode carousel is open over the bar, the controls it covers (thumbnail,
    // settings, shutter, preset) are gone at once; they fade back in as it closes.
    void setCarouselOpen(bool open);
    bool carouselOpen() const { return carouselOpen_; }
    void setSeparatorVisible(bool visible);
    bool separatorVisible() const { return separatorVisible_; }
    void setToolsHidden(bool hidden);
    void setSettingsNotificationDot(bool on);
    bool settingsNotificationDot() const { return dot_; }
    void hideSpinner();
    // The self-timer's countdown ring over the shutter for `seconds`; a second
    // request while one runs cancels it and starts none.
    void showTimedShotTimer(double seconds);
    void removeTimedShotTimer();
    // The running ring (none when no countdown runs).
    TimedShotTimer *timedShotTimer() const;
    void setBurstCounterVisible(bool visible);
    // Turns the side controls (thumbnail, settings, preset, carousel) to the
    // device's angle; the shutter keeps its orientation.
    void rotate(double radians);
    double rotationAngle() const { return rotationAngle_; }
    // Whether a press at `local` belongs to the bar: over the row of controls (24
    // in from each side; on tall screens only as high as the shutter). Presses
    // elsewhere reach the views behind the bar.
    bool pointInside(QPointF local) const;
    // The background the bar paints now (clear while capturing, see applyLayoutStyle).
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor &color);

    // CaptureButtonDelegate.
    void captureButtonForceTouched(GestureRecognizerState state, double force) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();
    QColor themeBackground() const;
    QRectF stackRect() const;
    // Faded controls neither show nor take presses (the row behind them does).
    void setSideControlOpacity(QWidget *view, double opacity);

    bool tallScreen_;
    BottomCaptureBarDelegate *delegate_ = nullptr;
    CaptureButton *captureButton_;
    GalleryThumbContainerView *gallery_;
    BottomBarCircularButton *settings_;
    BottomBarCircularButton *preset_;
    CaptureModeSelectorView *selector_;
    QPushButton *showHide_;
    QColor background_{9, 9, 11};
    bool separatorVisible_ = true, dot_ = false;
    bool capturing_ = false, controlsHidden_ = false, carouselOpen_ = false;
    double rotationAngle_ = 0;
};

}  // namespace app
