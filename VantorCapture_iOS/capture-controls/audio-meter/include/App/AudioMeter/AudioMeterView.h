#pragma once
// The stereo audio meter over the viewfinder: two channel bars on a −48…0 dB
// scale with the good-level band (−24 to −3 dB) and red marks at −3 dB, the
// microphone's name, a gain button that opens a gain slider under the meter
// (for inputs whose gain can be set), and a second page with the monitor slider
// (the external microphone's mix, or the monitor volume).
//
// Threads: the main thread.

#include <App/AudioMeter/AudioMeterLevels.h>

#include <QSlider>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace app {

class ExtenderSymbolView;

class AudioMeterChannelView;

// A slider that also takes touches near it: 10 pt beyond its left and right
// ends and 15 pt above and below it.
class AudioSlider final : public QSlider {
public:
    explicit AudioSlider(QWidget *parent = nullptr);
    // Whether a point (in the slider's coordinates) counts as inside.
    bool pointInside(QPointF point) const;
    // Value 0…1 (the slider's range is 0…1000).
    float valueF() const { return float(value()) / 1000.0f; }
    void setValueF(float value);

protected:
    bool event(QEvent *event) override;
};

class AudioSliderView final : public QWidget {
public:
    AudioSliderView(const std::string &leftText, const std::string &rightText, QWidget *parent = nullptr);
    QLabel *sliderLeftLabel() const { return left_; }
    QLabel *sliderRightLabel() const { return right_; }
    AudioSlider *slider() const { return slider_; }
    void applyTheme();

protected:
    void resizeEvent(QResizeEvent *) override;
    // Presses near the slider (inside its grown area) move it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void moveSliderTo(QPointF point);
    QLabel *left_;
    QLabel *right_;
    AudioSlider *slider_;
    bool dragging_ = false;
};

class AudioMeterDelegate {
public:
    virtual ~AudioMeterDelegate() = default;
    // A slider moved: the mix slider (true) or the gain slider (false), 0…1.
    virtual void updateAudioGainReadout(bool isMix, float value) = 0;
};

class AudioMeterView final : public QWidget {
public:
    // `height` is one page's (43).
    AudioMeterView(AudioMeterDelegate *delegate, QRect frame, QWidget *parent = nullptr);

    void updateLevels(const AudioMeterLevels &levels);
    // Moves the gain slider unless the user holds it.
    void setGain(float value);
    void setGainAvailable(bool available);
    void updateGainAvailability();
    void updateMixSliderLabels();
    void setMicName(const std::string &name);
    void setMixValue(float value);
    // The read-out written into the gain button and the gain slider's right label.
    void setGainReadout(const std::string &text);
    // Turns the scale's labels, "L", "R" and the three captions (each about its own
    // centre) by `radians`, clockwise on screen; the rest of the meter stays upright.
    void rotateLabels(double radians);
    double labelRotation() const { return labelRotation_; }

    // The two buttons' actions.
    void didTapSwitcherButton();
    void didTapGainButton();

    bool gainAvailable = false;
    bool supportsMotivMonitorMix = false;
    float rawPeakHoldLevel = 0;
    const std::string &micName() const { return micName_; }
    AudioMeterMode currentMode() const { return mode_; }
    int currentPage() const { return page_; }
    int viewHeight() const { return viewHeight_; }
    // The height the meter wants: one page, or two with the gain panel open.
    int wantedHeight() const { return mode_ == AudioMeterMode::gain ? 2 * viewHeight_ : viewHeight_; }

    AudioMeterChannelView *leftMeterBar() const { return leftBar_; }
    AudioMeterChannelView *rightMeterBar() const { return rightBar_; }
    QLabel *micLabel() const { return micLabel_; }
    QLabel *gainValueLabel() const { return gainValueLabel_; }
    AudioSliderView *gainSlider() const { return gainSlider_; }
    AudioSliderView *mixSlider() const { return mixSlider_; }
    QWidget *gainButtonView() const { return gainButtonView_; }
    QPushButton *gainButton() const { return gainButton_; }
    // The gain button's chevron.
    ExtenderSymbolView *gainExtender() const { return extender_; }
    QPushButton *switcherButton() const { return switcherButton_; }
    QWidget *gainSliderView() const { return gainPanel_; }
    QWidget *cautionArea() const { return cautionArea_; }
    const std::vector<QLabel *> &tickLabels() const { return tickLabels_; }
    // Called when the wanted height changes (the screen places the meter again).
    std::function<void()> heightChanged;

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void layoutMeters();
    void layoutTickLabels();
    void setMode(AudioMeterMode mode);
    QWidget *makeCaption(QWidget *page, const QString &text, const char *icon, int inset);
    void turnCaptions();

    AudioMeterDelegate *delegate_;
    int viewHeight_;
    AudioMeterMode mode_ = AudioMeterMode::standard;
    int page_ = 1;  // 0 the monitor page, 1 the meter page
    std::string micName_ = "NO AUDIO";
    bool chevronOpen_ = true;
    QWidget *meterPage_, *monitorPage_, *gainPanel_;
    QWidget *meterContainer_, *gainButtonView_;
    // The scale's labels, in the meter container's coordinates but not clipped by
    // it: "0dB" is centred just right of the bars and runs past the container.
    QWidget *tickLayer_ = nullptr;
    AudioMeterChannelView *leftBar_, *rightBar_;
    QLabel *leftLabel_, *rightLabel_;
    QLabel *micLabel_ = nullptr, *gainValueLabel_ = nullptr;
    QWidget *monitorLabelView_ = nullptr, *gainLabelView_ = nullptr, *mixLabelView_ = nullptr;
    AudioSliderView *gainSlider_, *mixSlider_;
    QPushButton *gainButton_, *switcherButton_;
    ExtenderSymbolView *extender_ = nullptr;
    QWidget *cautionArea_ = nullptr, *upperRedBar_ = nullptr, *lowerRedBar_ = nullptr;
    std::vector<QLabel *> tickLabels_;
    double labelRotation_ = 0;
    // The captions' columns, their upright frames and their captions' upright frames
    // in them.
    struct Column {
        QWidget *view;
        QRect frame, caption;
    };
    std::vector<Column> columns_;
};

}  // namespace app
