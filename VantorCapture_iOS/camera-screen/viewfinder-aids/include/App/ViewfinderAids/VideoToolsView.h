#pragma once
// The video tools panel: a small dark box in video mode with up to three tools, the
// recording timer (elapsed time, resolution and frame-rate icons), the RGB histogram
// and the waveform (both drawn by the viewfinder engine into the panel's render
// views). In the portrait shape the tools share one paged overlay and a tap turns to
// the next; in the landscape shape (taller than 300) the timer sits beside the
// pages. The panel holds no capture state: the presenter and the screen switch the
// tools and feed the timer. It turns with the device: placed with its unturned frame
// and the interface's angle, its own frame is the turned box (44 × 400 in landscape)
// and it draws its tools turned (`TurnedContent`); its tools are laid out along the
// unturned length.
//
// Thread rules: the main thread.

#include <App/Presenter/PresenterDelegates.h>
#include <App/ViewfinderAids/OverlayPageView.h>
#include <App/Theme/TurnedContent.h>

#include <Camera/Resolution.h>
#include <Platform/GPUWidgets/RenderWidget.h>

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The frame the engine's waveform pass draws into, with three reference lines (black
// at 30 %) at a quarter, a half and three quarters of its height. Its drawable is the
// waveform's own 256 × 128 (every level and column drawn once), shown averaged down
// to the view's size, so that a level lit in a few columns stays visible in a small
// panel.
class WaveformView final : public platform::gpu::widgets::RenderWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 256, kLevels = 128;
    explicit WaveformView(QWidget *parent = nullptr);
    // Tells a renderer bound after the view's last layout the view's size again.
    void relayoutForRenderer();
    // The lines' rows in the view.
    std::vector<int> referenceRows() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// The target of the engine's RGB histogram (unlit pixels are transparent).
class RGBHistogramView final : public platform::gpu::widgets::RenderWidget {
    Q_OBJECT
public:
    explicit RGBHistogramView(QWidget *parent = nullptr);
    void relayoutForRenderer();
};

// A renderer learns its view's size only from layouts it sees: one bound later is
// told again (a size a point wider, then the size).
void relayoutForRenderer(platform::gpu::RenderView &view);

struct VideoTool {
    VideoToolType type;
    QWidget *view;
};

// The readout of `seconds`: "%02d:%02d:%02d" and how many of its first characters
// are dimmed (the zeros that carry nothing yet: all eight at 0 s, none from 10 h).
struct RecordingTimeText {
    QString text;
    int dimmed = 0;
    bool operator==(const RecordingTimeText &) const = default;
};
RecordingTimeText recordingTimeText(int seconds);
// "ico_res_720", "ico_res_1080", "ico_res_4k"; none for max and custom.
std::optional<std::string> resolutionIconName(const camera::Resolution &resolution);

class VideoToolsView final : public QWidget, public OverlayPageViewDelegate {
    Q_OBJECT
public:
    static constexpr double kLandscapePageLength = 210;
    // Which analysis passes the device draws (tools it lacks are never built).
    VideoToolsView(bool hasRGBHistogram, bool hasWaveform, QWidget *parent = nullptr);

    RGBHistogramView *rgbView() const { return rgbView_; }
    WaveformView *waveformView() const { return waveformView_; }
    OverlayPageView *overlayPageView() const { return pageView_; }
    QWidget *timerView() const { return timerContainer_; }
    // The timer page's three views: the time, the resolution and frame-rate badges.
    QLabel *timerLabel() const { return timerLabel_; }
    QLabel *resolutionBadge() const { return resView_; }
    QLabel *frameRateBadge() const { return fpsView_; }
    VideoTool timerTool() const { return {VideoToolType::timer, timerContainer_}; }
    std::optional<VideoTool> rgbHistogramTool() const { return rgbTool_; }
    std::optional<VideoTool> waveformTool() const { return waveformTool_; }
    // A tool by type, when the device has it.
    std::optional<VideoTool> tool(VideoToolType type) const;

    void setTool(const VideoTool &tool, bool shown);
    void setRecordingTime(int seconds);
    // A text in the timer's place ("Saving...").
    void setTimerText(const QString &text);
    void updateResolutionIcon(const camera::Resolution &resolution);
    void updateFrameRateIcon(std::int32_t frameRate);
    void updateLayout();
    // Where the panel belongs, unturned, and the angle it is turned by about the
    // frame's centre.
    void place(const QRectF &frame, double angle);
    // Turns the panel about the centre of its place (the rotation's animation).
    void setTurn(double angle);
    double turn() const { return turned_->angle(); }
    QRectF unturnedFrame() const { return frame_; }
    // The device's interface orientation (4 landscape right pins the pages 210 short
    // of the far end); portrait when not set.
    std::function<int()> deviceOrientation;

    const std::vector<VideoToolType> &shownTools() const { return shownTools_; }
    bool landscapeTimerVisible() const { return landscapeTimerVisible_; }
    bool isLandscapeShape() const { return height() > 300; }
    QWidget *containerView() const { return container_; }
    QString timerText() const;
    int timerDimmedLength() const { return dimmed_; }
    std::string resolutionIcon() const { return resIcon_; }
    std::string frameRateIcon() const { return fpsIcon_; }
    // Whether the frame-rate icon shows a picture.
    bool frameRateIconShown() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The time's font: 24 px, smaller only where the timer's row would not hold the
    // whole text beside the badges (a font wider than the phone's).
    void fitTimerLabel();
    void setPage(const VideoTool &tool, bool shown);
    void setLandscapeTimer(bool shown);
    bool pageViewInstalled() const { return pageView_->isVisibleTo(container_) && pageView_->pageCount() > 0; }
    void placeChildren();
    static QPixmap iconPicture(const std::string &name);

    // The unturned length and height the tools are laid out in.
    QSizeF boundsSize() const;

    RGBHistogramView *rgbView_;
    QWidget *bounds_;
    TurnedContent *turned_;
    QRectF frame_;
    QWidget *container_;
    OverlayPageView *pageView_;
    WaveformView *waveformView_;
    QWidget *timerContainer_;
    QLabel *timerLabel_;
    QLabel *resView_;
    QLabel *fpsView_;
    std::optional<VideoTool> rgbTool_, waveformTool_;
    std::vector<VideoToolType> shownTools_;
    bool landscapeTimerVisible_ = false;
    int dimmed_ = 8;
    std::string resIcon_ = "ico_res_4k", fpsIcon_ = "ico_fps_24";
};

}  // namespace app
