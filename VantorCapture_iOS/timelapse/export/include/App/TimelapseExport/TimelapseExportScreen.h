#pragma once
// The time-lapse export screen: the group's preview (its first frame, then the
// preview movie in the player view), the option rows FORMAT, RES, QUALITY
// (BITRATE) and FPS, the estimate, and EXPORT. A movie export ends in the share
// sheet, an album export in a note of how many frames the album got; a failure
// shows "Error Exporting Video", shares nothing and enables EXPORT again.
//
// The player view keeps an overlay over the rectangle the video is drawn in (a
// letterboxed movie has none over its bars): a box with the time and the frame
// counter, a zoom button that folds the option panel away, and, while a drag
// scrubs, a thin bar. A double click resumes playback.
//
// Thread rules: the main thread.

#include <App/TimelapseExport/TimelapseExportPresenter.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/Player/Player.h>
#include <Platform/Share/Share.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QInputDialog;

namespace app {

class TimelapseVideoPlayerDelegate {
public:
    virtual ~TimelapseVideoPlayerDelegate() = default;
    virtual void toggleZoom() {}
    virtual void pausePlayback() {}
    virtual void resumePlayback() {}
    virtual void seekPlayback(double /*fraction*/) {}
};

// Watches a rectangle and tells each change (the player view's video rectangle).
class PlayerObserver {
public:
    explicit PlayerObserver(std::function<QRectF()> objectToObserve) : objectToObserve_(std::move(objectToObserve)) {}
    std::function<void(const QRectF &)> didChangeClosure;
    // Reads the rectangle; a change is told.
    void check();

private:
    std::function<QRectF()> objectToObserve_;
    std::optional<QRectF> last_;
};

class TimelapseVideoPlayerView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelapseVideoPlayerView(std::shared_ptr<platform::player::Player> player, QWidget *parent = nullptr);
    ~TimelapseVideoPlayerView() override;

    void setDelegate(TimelapseVideoPlayerDelegate *delegate) { delegate_ = delegate; }
    // "FRAME 12/300" and "%02i:%02i:%02i" of the seconds played.
    void updatePlayback(int seconds, int frame, int frameCount);
    // Fits the overlay and the scrub bar to the video's rectangle.
    void layoutOverlay();
    // The aspect-fit rectangle of the current picture in the view; empty without one.
    QRectF videoRect() const;
    // Draws the player's current picture and follows its rectangle.
    void refresh();

    QWidget *overlayContainer() const { return overlay_; }
    QWidget *verticalProgressBar() const { return scrubBar_; }
    QPushButton *zoomButton() const { return zoomButton_; }
    QLabel *timerLabel() const { return timerLabel_; }
    QLabel *framesLabel() const { return framesLabel_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    enum class Pan { began, changed, ended };
    void pan(Pan state, double x);

    std::weak_ptr<platform::player::Player> player_;
    TimelapseVideoPlayerDelegate *delegate_ = nullptr;
    QWidget *overlay_, *scrubBar_, *timeBox_;
    QPushButton *zoomButton_;
    QLabel *timerLabel_, *framesLabel_;
    std::unique_ptr<PlayerObserver> videoRectObserver_;
    QTimer *frameTimer_;
    platform::player::Image picture_;
    bool panning_ = false;
};

class TimelapseExportViewController final : public QWidget, public TimelapseVideoPlayerDelegate {
    Q_OBJECT
public:
    struct Services {
        TimelapseExportPresenter::Environment presenter;
        // Free bytes for the export; absent: FileStorage's important-usage capacity.
        std::function<std::optional<std::int64_t>()> freeSpace;
        // Absent: the desktop's share sheet.
        std::shared_ptr<platform::share::ShareSheet> shareSheet;
        std::optional<bool> supportsHEVC;  // absent: whether the encoder is there
    };
    TimelapseExportViewController(TimelapsePhotoGroup group, Services services, QWidget *parent = nullptr);
    ~TimelapseExportViewController() override;

    const std::shared_ptr<TimelapseExportPresenter> &presenter() const { return presenter_; }
    const TimelapseExportChoice &choice() const { return choice_; }
    const std::vector<QPushButton *> &formatButtons() const { return formatButtons_; }
    const std::vector<QPushButton *> &resolutionButtons() const { return resolutionButtons_; }
    const std::vector<QPushButton *> &qualityButtons() const { return qualityButtons_; }
    const std::vector<QPushButton *> &fpsButtons() const { return fpsButtons_; }
    QPushButton *exportButton() const { return exportButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QWidget *resolutionRow() const { return resolutionRow_; }
    QWidget *qualityRow() const { return qualityRow_; }
    QWidget *fpsRow() const { return fpsRow_; }
    QWidget *albumNote() const { return albumNote_; }
    QWidget *selectionView() const { return selectionView_; }
    QProgressBar *progressView() const { return progress_; }
    std::array<QString, 3> summary() const;
    TimelapseVideoPlayerView *playerView() const { return playerView_; }
    bool isZoomed() const { return zoomed_; }
    // The alert shown now (title, message), if any; `dismissAlert` closes it.
    std::optional<std::pair<QString, QString>> shownAlert() const;
    void dismissAlert();
    // The album-name question while it is open.
    QInputDialog *albumNameDialog() const { return albumDialog_; }
    // True once the screen has closed itself (after a share, an album, CANCEL).
    bool isDismissed() const { return dismissed_; }

    void handleExport();
    void cancel();
    // TimelapseVideoPlayerDelegate.
    void toggleZoom() override;
    void pausePlayback() override;
    void resumePlayback() override;
    void seekPlayback(double fraction) override;

private:
    struct Bridge;
    friend struct Bridge;
    void build();
    void select(std::vector<QPushButton *> &buttons, const QString &label);
    void updateOptionVisibility();
    void updateSummary();
    void startExport(std::optional<std::string> albumName);
    void alert(const QString &title, const QString &message);
    void dismiss();
    void showPreviewImage(const std::shared_ptr<platform::media::PixelBuffer> &pixels);
    void attachPlayer(const std::shared_ptr<platform::player::Player> &player);
    void exportDidFinish(std::optional<std::filesystem::path> url, std::optional<VideoCreatorError> error);
    void albumExportDidFinish(const AlbumExportResult &result);

    TimelapsePhotoGroup group_;
    Services services_;
    std::shared_ptr<TimelapseExportPresenter> presenter_;
    std::shared_ptr<Bridge> bridge_;
    bool supportsHEVC_;
    TimelapseExportChoice choice_;
    std::vector<QPushButton *> formatButtons_, resolutionButtons_, qualityButtons_, fpsButtons_;
    QWidget *videoPlayerView_ = nullptr, *selectionView_ = nullptr, *resolutionRow_ = nullptr,
            *qualityRow_ = nullptr, *fpsRow_ = nullptr, *albumNote_ = nullptr, *saveOverlay_ = nullptr;
    QLabel *imageView_ = nullptr;
    std::array<QLabel *, 3> summaryLabels_{};
    QProgressBar *progress_ = nullptr;
    QPushButton *exportButton_ = nullptr, *cancelButton_ = nullptr;
    TimelapseVideoPlayerView *playerView_ = nullptr;
    QPointer<QWidget> alert_;
    QInputDialog *albumDialog_ = nullptr;
    bool zoomed_ = false, dismissed_ = false;
};

// Opens the export screen of a group over `parent` (a window of its own); the
// screen deletes itself when it closes.
TimelapseExportViewController *presentTimelapseExport(QWidget *parent, TimelapsePhotoGroup group,
                                                     TimelapseExportViewController::Services services = {});

}  // namespace app
