#pragma once
// The editing screens' controls over Qt Widgets: the scrubber (a play-head bar
// with a time label), the time range slider (two grabbers that select a range
// of a time line of known length) and the trim slider (a range slider with end
// caps, edit colours and a play-head).
//
// Range slider. The whole width W stands for 0 to endTime seconds; the range
// lives in two constants: the start grabber's left edge s from the left, the
// end grabber's right edge W + e (e <= 0). Reading gives s / W × endTime and
// (W + e) / W × endTime at timescale 30; writing at zero width keeps the times
// until the first layout with a width (both must be set). Drags move a grabber
// by the pan's translation since it began, the start no further than the end
// grabber's left edge, the end no further than the start's right edge. At zero
// width nothing divides: reads give the pending or the full range, drags
// report 0 s.
//
// Trim slider: 12-point grabbers; the clip counts as trimmed while s > 0 or
// e < 0 (the edited colours show). The play-head follows playback (not while a
// grabber or the play-head is dragged): p = s + (span − 1.5) × t / L, held to
// [s, W − r], L the range's length in seconds; a drag holds it to
// [max(s, 0), W − r − 1.5] and reports the time from the range's start.
//
// Thread rules: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <VantorAppKit/Edit.h>
#include <VantorAppKit/Filter.h>
#include <VantorAppKit/MediaTime.h>
#include <VantorAppKit/TouchPoints.h>

#include <QLabel>

namespace appkit {

// Minutes and seconds ("%02d:%02d"), with hours when there are any
// ("%d:%02d:%02d"), of the time rounded to whole seconds (halves away from
// zero). A time that is not a number of seconds, or is out of range, reads "--:--".
std::string positionalTime(const MediaTime &time);

// The label (and the tail) stand above the scrubber's own bounds; they are drawn on
// the scrubber's window, kept in place as the scrubber and its ancestors move, so
// that no ancestor clips them.
class VideoScrubber : public QWidget {
public:
    VideoScrubber(const QColor &scrubBarBackgroundColor, const QColor &tailLayerBackgroundColor,
                  const QColor &timeLabelTextColor, const QColor &timeLabelBackgroundColor, const QFont &timeLayerFont,
                  bool showTimeLabelTail, QWidget *parent = nullptr);
    ~VideoScrubber() override;
    const MediaTime &time() const { return time_; }
    void setTime(const MediaTime &time);
    bool showTime() const { return showTime_; }
    void setShowTime(bool show);
    QString timeText() const;
    // The label's and the tail's frames (the label lies above the scrubber's own bounds).
    QRectF timeLabelFrame() const;
    std::optional<QRectF> tailFrame() const;
    // Touches within 30 points of the bounds are the scrubber's.
    bool catches(QPointF point) const;

    // The label and the tail as drawn (null for the tail without one).
    const QLabel *timeLabel() const { return timeLabel_; }
    const QWidget *timeLabelTail() const { return timeLabelTail_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchAncestors();
    void placeOverhang();
    // Keeps the label and tail in place after an event of the scrubber or an ancestor.
    void follow(QEvent::Type type);
    MediaTime time_ = MediaTime::zero();
    bool showTime_ = false;
    bool showTimeLabelTail_;
    QWidget *scrubBar_;
    // Guarded: on a window they may go with the window before the scrubber does.
    QPointer<QLabel> timeLabel_;
    QPointer<QWidget> timeLabelTail_;
    std::vector<QPointer<QWidget>> watched_;
};

class TimeRangeSlider;

// Ended, cancelled or failed.
bool isFinished(GestureState state);

class TimeRangeSliderDelegate {
public:
    virtual ~TimeRangeSliderDelegate() = default;
    virtual void timeRangeSlider(TimeRangeSlider &slider, double didSlideTo, GestureState state) = 0;
    virtual void timeRangeSliderDidBeginSliding(TimeRangeSlider &slider) = 0;
};

class TimeRangeSlider : public QWidget {
public:
    explicit TimeRangeSlider(QWidget *parent = nullptr);

    void setDelegate(std::weak_ptr<TimeRangeSliderDelegate> delegate) { delegate_ = std::move(delegate); }
    double endTime() const { return endTime_; }
    void setEndTime(double seconds) { endTime_ = seconds; }
    bool isSliding() const { return isSliding_; }
    MediaTime rangeStartTime() const;
    MediaTime rangeEndTime() const;
    void setRangeStartTime(const MediaTime &time);
    void setRangeEndTime(const MediaTime &time);
    double startConstant() const { return startConstant_; }
    double endConstant() const { return endConstant_; }
    // The grabbers' visible content; a grabber is as wide as its view.
    void setStartSliderView(QWidget *view) { setView(view, true); }
    void setEndSliderView(QWidget *view) { setView(view, false); }
    QWidget *startSliderView() const { return startView_; }
    QWidget *endSliderView() const { return endView_; }
    QRectF startGrabberFrame() const;
    QRectF endGrabberFrame() const;

    // The grabbers' pan actions: the pan's state and its horizontal translation since it began.
    void startSliderMoved(GestureState state, double translation);
    void endSliderMoved(GestureState state, double translation);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Places the children after the constants or the size changed.
    virtual void layoutChildren();
    double grabberWidth(bool start) const;
    double currentWidth() const { return width(); }
    // A drag the slider's own pans do not own (the trim slider's play-head).
    virtual bool beginOtherDrag(QPointF) { return false; }
    virtual void moveOtherDrag(GestureState, double) {}

private:
    void setView(QWidget *view, bool start);
    void trackSlide(GestureState state, std::optional<double> &position, double constant);
    void reportSlide(double constantFromLeft, GestureState state);
    enum class Drag { none, start, end, other };

    std::weak_ptr<TimeRangeSliderDelegate> delegate_;
    double endTime_ = 1.0;
    bool isSliding_ = false;
    double startConstant_ = 0, endConstant_ = 0;
    std::optional<MediaTime> ogRangeStartTime_, ogRangeEndTime_;
    std::optional<double> startSliderPosition_, endSliderPosition_;
    QWidget *startView_ = nullptr, *endView_ = nullptr;
    Drag drag_ = Drag::none;
    double dragOrigin_ = 0;
};

// The kit's template images by name ("chev-left-small", "chev-right-small"): opaque
// where the picture is drawn, clear elsewhere, to be drawn in a tint colour. An
// unknown name gives a null image.
QImage templateImage(std::string_view name);

// A grabber's end cap: its template image drawn in the tint colour, centred and
// unscaled, over the background colour, the whole clipped to a rectangle of radius
// cornerRadius rounded only on the right (isLeftEnd) or only on the left.
class TrimSliderEnd : public QWidget {
public:
    explicit TrimSliderEnd(QImage image = {}, QWidget *parent = nullptr);
    const QImage &image() const { return image_; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool isLeftEnd() const { return isLeftEnd_; }
    void setIsLeftEnd(bool leftEnd);
    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor &color);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    double cornerRadius_ = 0;
    bool isLeftEnd_ = false;
    QColor tint_ = Qt::black, background_ = Qt::transparent;
};

class TrimSliderScrubberDelegate {
public:
    virtual ~TrimSliderScrubberDelegate() = default;
    virtual void trimSliderScrubberDidMove(double to, GestureState state) = 0;
};

class TrimSlider : public TimeRangeSlider {
public:
    static constexpr double trimGrabberWidth = 12;

    TrimSlider(std::shared_ptr<FilterProvider> filterProvider, const QColor &backgroundColor,
               const QColor &secondaryBackgroundColor,
               const QColor &grabberBackgroundColorNoEdit, const QColor &grabberBackgroundColorEdited,
               const QColor &grabberChevronColorNoEdit, const QColor &grabberChevronColorEdited, double cornerRadius,
               int imageCount, QWidget *parent = nullptr);

    void setScrubberDelegate(std::weak_ptr<TrimSliderScrubberDelegate> delegate) { scrubberDelegate_ = std::move(delegate); }
    // Shows the clip: a new asset takes its length and trim; the same asset keeps the range.
    void updateToClip(const Edit &edit);
    // Rebuilds the strip: imageCount tiles, tile i showing the frame at i × duration / imageCount
    // (at most 200 x 200 pixels, made on a global queue) with the look applied.
    void setTimelineImages(const std::shared_ptr<Asset> &asset, const std::optional<FilterInfo> &filterInfo);
    // The strip's tiles: their times and what they show now (null until made).
    const std::vector<MediaTime> &tileTimes() const { return tileTimes_; }
    std::vector<QImage> tileImages() const;
    int stripRebuilds() const { return stripRebuilds_; }
    void updateScrubberPosition(const MediaTime &time);
    void scrubberMoved(GestureState state, double translation);
    void hideTrimSliders(bool hide);
    bool isTrimmed() const;
    // The colour the caps and outline show now.
    QColor grabberColor() const;
    double scrubberConstant() const { return scrubberConstant_; }
    const VideoScrubber &scrubber() const { return *scrubber_; }
    const TrimSliderEnd &startCap() const { return *startCap_; }
    const TrimSliderEnd &endCap() const { return *endCap_; }
    bool trimSlidersHidden() const { return hidden_; }

protected:
    void layoutChildren() override;
    void paintEvent(QPaintEvent *event) override;
    bool beginOtherDrag(QPointF point) override;
    void moveOtherDrag(GestureState state, double translation) override;

private:
    double span() const;
    std::shared_ptr<FilterProvider> filterProvider_;
    std::vector<QLabel *> tiles_;
    std::vector<MediaTime> tileTimes_;
    int stripRebuilds_ = 0;
    QColor grabberBackgroundNoEdit_, grabberBackgroundEdited_, chevronNoEdit_, chevronEdited_;
    int imageCount_;
    VideoScrubber *scrubber_;
    QColor primaryBackground_;
    double cornerRadius_;
    QWidget *strip_;
    TrimSliderEnd *startCap_, *endCap_;
    QWidget *topBar_, *bottomBar_;
    std::weak_ptr<TrimSliderScrubberDelegate> scrubberDelegate_;
    double scrubberConstant_ = 0;
    std::optional<double> scrubberPosition_;
    bool manuallySlidingScrubber_ = false;
    bool hidden_ = false;
    std::shared_ptr<Asset> currentAsset_;
    std::optional<FilterInfo> currentFilter_;
};

}  // namespace appkit
