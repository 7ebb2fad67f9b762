#pragma once
// The camera screen's time-lapse panel. Before a run it shows two tool pages, the
// frame count ("FRAMES", first) and the interval ("INTERVAL"), each a value and a
// dial, over a badge with the run's length ("CAPTURE") and the movie's ("OUTPUT",
// at 30 frames a second). While a run records, a strip replaces them: the elapsed
// time (leading zeros dimmed), the interval, the frames and the output length. With
// a gimbal, "PATH" opens a list of motion-path points; while the gimbal gets ready
// the panel shows "GIMBAL INITIALIZING...".
//
// The panel computes only its texts: the presenter gives it the mode's values
// (updateTools), the mode its progress (update); its dials report to the delegate's
// adjustment side, its path list asks the delegate to add and remove points.
//
// It turns with the device as the video tools do: placed with its unturned frame
// and the interface's angle (`place`), its own frame is the turned box and it draws
// its views turned about its centre (`TurnedContent`), where presses, drags and taps
// reach the view drawn under them; its views are laid out along the unturned width.
//
// Thread rules: the main thread. showPathView, hidePathView and updatePathIcon run
// their work on a later pass of the main queue.

#include <App/ManualControls/BracketingControl.h>
#include <App/ManualControls/ManualDial.h>
#include <App/ViewfinderAids/OverlayPageView.h>
#include <App/Theme/TurnedContent.h>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::media {
class PixelBuffer;
}

class QPushButton;

namespace app {

enum class TimelapseToolType : std::uint8_t { interval, frames };

// "0.4s", "2.0s": the shortest text that reads back as the same float, with at
// least one digit after the point.
std::string timelapseIntervalText(float seconds);
// F x I seconds (32-bit, truncated) as "%02d:%02d:%02d"; "∞" for F < 1.
std::string timelapseCaptureText(std::int64_t frames, float interval);
// The movie's length at 30 frames a second; "∞" for F < 1.
std::string timelapseOutputText(std::int64_t frames);
// The elapsed time of the strip and how many leading characters are dimmed.
std::pair<std::string, int> timelapseElapsedText(std::int64_t seconds);
// 0 … 3000 by 30 (101 values).
std::vector<float> timelapseFrameCountTicks();

class TimelapseViewDelegate {
public:
    virtual ~TimelapseViewDelegate() = default;
    virtual void timelapseToolSelected(const AdjustmentControlType &) {}
    virtual void timelapseToolsHeightChanged(bool /*isShowing*/, double /*height*/) {}
};

class TimelapsePathViewDelegate {
public:
    virtual ~TimelapsePathViewDelegate() = default;
    virtual void addPathPoint() {}
    // True when the point may go.
    virtual bool removePathPoint(int /*index*/) { return false; }
};

// Everything the panel's views report to: the camera screen's side.
class TimelapseToolsDelegate : public TimelapseViewDelegate,
                               public TimelapsePathViewDelegate,
                               public CaptureAdjustmentDelegate,
                               public ScrollableToolbarDelegate,
                               public BracketingControlDelegate {
public:
    void bracketingRangeChanged(float, float) override {}
};

// One tool page: a value over a title, and a dial.
class TimelapseControlView final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    // Without a type the title reads "USE CORRECT INIT".
    explicit TimelapseControlView(std::optional<TimelapseToolType> type, QWidget *parent = nullptr);
    QLabel *valueLabel() const { return valueLabel_; }
    QLabel *titleLabel() const { return titleLabel_; }
    CaptureAdjustmentView *adjustmentView() const { return adjustmentView_; }
    void setDelegate(TimelapseToolsDelegate *delegate);
    TimelapseToolsDelegate *delegate() const { return delegate_; }
    void applyColorTheme(const ColorTheme &theme) override;
    QColor centerTickColor() const { return centerTick_; }

private:
    QLabel *valueLabel_, *titleLabel_;
    CaptureAdjustmentView *adjustmentView_;
    TimelapseToolsDelegate *delegate_ = nullptr;
    QColor centerTick_;
};

// The badge under the tool row: CAPTURE and OUTPUT.
class TimelapseCaptureTimeView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelapseCaptureTimeView(QWidget *parent = nullptr);
    QLabel *captureValueLabel() const { return captureValue_; }
    QLabel *outputValueLabel() const { return outputValue_; }

private:
    QLabel *captureValue_, *outputValue_;
};

// A value over a title, the unit of the recording strip.
class TimelapeBaseStackView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelapeBaseStackView(QWidget *parent = nullptr);
    QLabel *valueLabel() const { return value_; }
    QLabel *titleLabel() const { return title_; }

private:
    QLabel *value_, *title_;
};

// The strip of a recording run: eight timer cells, then interval, frames, output.
class TimelapseRecordingView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelapseRecordingView(QWidget *parent = nullptr);
    TimelapeBaseStackView *intervalStack() const { return interval_; }
    TimelapeBaseStackView *framesStack() const { return frames_; }
    TimelapeBaseStackView *outputStack() const { return output_; }
    void setElapsed(std::int64_t seconds);
    // Character i into cell i; cells below `dimmed` in white 60 %, the rest full white.
    void setTimerText(const std::string &text, int dimmed);
    void relayoutTimer();
    // The cells' texts and whether each is bright.
    std::string timerText() const;
    int dimmedCount() const;

private:
    std::array<QLabel *, 8> cells_{};
    std::array<bool, 8> bright_{};
    TimelapeBaseStackView *interval_, *frames_, *output_;
};

// The compact one-row form of the panel: three pressable columns, the interval,
// the frames and the capture length, over an adjustment area that starts clear. A
// press on a column reports its control: the interval, or for the frames and the
// capture length alike the frame count behind both.
class TimelapseView final : public QWidget, public BracketingControlDelegate {
    Q_OBJECT
public:
    static constexpr int kAdjustmentHeight = 48;
    static constexpr int kMainViewHeight = 42;

    explicit TimelapseView(QWidget *parent = nullptr);
    // The adjustment area's dial reports to the delegate it had when it was made.
    void setDelegate(TimelapseToolsDelegate *delegate);
    TimelapseToolsDelegate *delegate() const { return delegate_; }

    QLabel *intervalValueLabel() const { return intervalValue_; }
    QLabel *framesValueLabel() const { return framesValue_; }
    QLabel *durationValueLabel() const { return durationValue_; }
    QLabel *intervalLabel() const { return intervalTitle_; }
    QLabel *framesLabel() const { return framesTitle_; }
    QLabel *durationLabel() const { return durationTitle_; }
    QPushButton *intervalButton() const { return intervalButton_; }
    QPushButton *framesButton() const { return framesButton_; }
    QPushButton *durationButton() const { return durationButton_; }
    QWidget *adjustmentContainerView() const { return adjustmentContainer_; }
    CaptureAdjustmentView *adjustmentView() const { return adjustmentView_; }
    QWidget *highlightedButtonView() const { return highlighted_; }
    bool isShowingAdjustmentControls() const { return showingAdjustment_; }

    void handleIntervalPressed();
    void handleFramesStackPressed();
    void handleDurationPressed();

    void bracketingRangeChanged(float, float) override {}

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TimelapseToolsDelegate *delegate_ = nullptr;
    QLabel *intervalValue_, *framesValue_, *durationValue_;
    QLabel *intervalTitle_, *framesTitle_, *durationTitle_;
    QPushButton *intervalButton_, *framesButton_, *durationButton_;
    QWidget *adjustmentContainer_, *highlighted_;
    CaptureAdjustmentView *adjustmentView_;
    bool showingAdjustment_ = false;
};

struct TimelapsePathPoint {
    QImage image;  // the viewfinder when the point was added
};

// A point's picture from the viewfinder's frame, at most `side` x `side` with the frame's
// shape: 'BGRA' as it is, the YCbCr formats (8- and 10-bit, 4:2:0 and 4:2:2, either
// range) decoded by their matrix; a null image for no frame.
QImage pathThumbnail(const platform::media::PixelBuffer *frame, int side = 160);

// The motion-path points (up to four offered), each with its mark ("path-a" …
// "path-d", "path-trash" while marked for deletion), then an add cell.
class TimelapsePathView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelapsePathView(TimelapsePathViewDelegate *delegate, QWidget *parent = nullptr);
    std::vector<TimelapsePathPoint> pathPoints;
    void reloadOnMain();
    // Items: the points and the add cell (none with exactly four points).
    int itemCount() const;
    // The mark of a point's cell ("" past the fourth).
    std::string markName(int index) const;
    std::optional<int> markedPoint() const { return marked_; }
    int hapticCount() const { return haptics_; }
    void pointLongPressed(int index);
    void pointTapped(int index);
    void addButtonTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int itemAt(QPointF point) const;
    TimelapsePathViewDelegate *delegate_;
    std::optional<int> marked_;
    int haptics_ = 0;
    int pressedItem_ = -1;
    // A point held down is marked while still held, once the hold is long enough.
    QTimer longPress_;
    bool longPressFired_ = false;
};

class TimelapseToolsView final : public QWidget, public TimelapsePathViewDelegate, public OverlayPageViewDelegate {
    Q_OBJECT
public:
    static constexpr double kAdjustmentHeight = 48, kInset = 8, kFrameDurationViewHeight = 32, kPathViewHeight = 51;
    static constexpr double kPathButtonViewWidth = 45;

    explicit TimelapseToolsView(TimelapseToolsDelegate *delegate, QWidget *parent = nullptr);
    // Passes the delegate on to both tools' controls and their dials.
    void setDelegate(TimelapseToolsDelegate *delegate);
    TimelapseToolsDelegate *delegate() const { return delegate_; }

    TimelapseControlView *intervalTool() const { return intervalTool_; }
    TimelapseControlView *framesTool() const { return framesTool_; }
    TimelapseCaptureTimeView *captureTimeView() const { return captureTimeView_; }
    TimelapseRecordingView *timelapseRecordingView() const { return recordingView_; }
    TimelapsePathView *timelapsePathView() const { return pathView_; }
    OverlayPageView *overlayPageView() const { return pageView_; }
    QWidget *containerView() const { return container_; }
    QWidget *gimbalPreparingView() const { return gimbalView_; }
    QPushButton *nextButton() const { return nextButton_; }
    const std::vector<TimelapseToolType> &shownTools() const { return shownTools_; }
    bool isRecording() const { return isRecording_; }
    bool pathViewIsShown() const { return pathViewIsShown_; }
    double panelHeight() const { return height_; }
    // "path-blue" with two points or more, else "path".
    const std::string &pathIconName() const { return pathIcon_; }
    // 0 shows the path button, 45 hides it past the row's right edge.
    void setPathButtonRightEdge(double constant);
    double pathButtonRightEdge() const { return pathButtonRight_; }

    // Where the panel belongs, unturned, and the angle it is turned by about the
    // frame's centre.
    void place(const QRectF &frame, double angle);
    // Turns the panel about the centre of its place (the rotation's animation).
    void setTurn(double angle);
    double turn() const { return turned_->angle(); }
    QRectF unturnedFrame() const { return frame_; }

    void setTool(TimelapseToolType type, bool visible);
    // Idle values: the frame count (0: no limit) and the interval.
    void updateTools(std::int64_t frames, float interval);
    // Progress: frames taken, frames to take (0: no limit), recording, interval, elapsed seconds.
    void update(std::int64_t taken, std::int64_t total, bool recording, float interval, double elapsed);
    void setGimbalPreparing(bool preparing);
    void showPathView();
    void hidePathView();
    void updatePathIcon();
    void handlePathButtonPressed();

    // TimelapsePathViewDelegate: on to the delegate.
    void addPathPoint() override;
    bool removePathPoint(int index) override;
    // OverlayPageViewDelegate.
    int nextPageIndex(int current, int previous, int count) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setRecordingLook(bool recording);
    void layoutPanel();
    void setPanelHeight(double height, double container);
    void turnPage();

    TimelapseToolsDelegate *delegate_;
    // The views' parent, turned by `turned_`; unturned it covers the panel.
    QWidget *bounds_;
    TurnedContent *turned_;
    QRectF frame_;
    QWidget *container_;
    OverlayPageView *pageView_;
    TimelapseControlView *intervalTool_, *framesTool_;
    TimelapseCaptureTimeView *captureTimeView_;
    TimelapseRecordingView *recordingView_;
    TimelapsePathView *pathView_;
    QWidget *pathButtonView_;
    QWidget *gimbalView_;
    QPushButton *nextButton_;
    std::vector<TimelapseToolType> shownTools_;
    bool isRecording_ = false, pathViewIsShown_ = false, isShowingAdjustmentControls_ = false;
    double height_ = 88, containerHeight_ = 48, pathButtonRight_ = kPathButtonViewWidth;
    std::string pathIcon_ = "path";
};

}  // namespace app
