#pragma once
// The composition guides over the viewfinder (a centred square, thirds, golden-ratio
// lines or a ten-by-ten grid) and, with the square, thirds and golden guides, the
// spirit level in the middle of the frame: it turns with the phone's roll, hides
// while the phone lies flat, marks level and upright in the accent colour, and taps
// once (impact haptic) on reaching either, again only after leaving it.
//
// Lines are one pixel wide (a layout point is a window pixel), RGB 236, 236, 236,
// faded in over 0.15 s when the first style appears and out when the guides go.
//
// Thread rules: the main thread; redraw() may be called from any thread and posts
// to the main thread.

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/ViewfinderSettingValues.h>
#include <App/ViewfinderAids/Haptics.h>

#include <QColor>
#include <QLineF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {

// The level: a 90 × 130 view whose line turns with the roll and whose horizon mark
// moves with the tilt.
class LevelView final : public QWidget {
    Q_OBJECT
public:
    explicit LevelView(QWidget *parent = nullptr);
    ~LevelView() override;
    static constexpr int kWidth = 90, kHeight = 130;

    // The level line's turn (radians) and colour; the horizon mark's offset, turn and colour.
    void setLevel(double rotation, QColor lineColor);
    void setHorizon(double translationY, double turn, QColor markColor);
    double rotation() const { return rotation_; }
    QColor levelLineColor() const { return lineColor_; }
    QColor horizonColor() const { return markColor_; }
    double horizonTranslation() const { return horizonY_; }
    double horizonTurn() const { return horizonTurn_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double rotation_ = 0, horizonY_ = 0, horizonTurn_ = 0;
    QColor lineColor_ = Qt::white, markColor_ = QColor(0, 255, 0);
};

class GuidesView final : public QWidget {
    Q_OBJECT
public:
    explicit GuidesView(std::shared_ptr<AppSettingsProvider> settingsProvider, QWidget *parent = nullptr);
    ~GuidesView() override;

    static constexpr double kToleranceRadians = 0.02;
    static constexpr double kAnimationDuration = 0.15;
    static QColor lineColor() { return QColor(236, 236, 236); }

    // The lines of a style over a view of `size`.
    static std::vector<QLineF> guideLines(CameraFeedGuides style, QSizeF size);

    // The style shown (written by the camera screen before drawGuides).
    std::optional<CameraFeedGuides> currentStyle;
    // Adds or removes the level and draws the style's lines (none fades them out).
    void drawGuides(CameraFeedGuides style);
    // The ten-by-ten grid alone (the screen removes the level first).
    void drawTenByTen();
    // A motion sample: the roll (radians, 0 upright) and gravity's z. Any thread.
    void redraw(double roll, double gravityZ);
    // The main-thread step of redraw.
    void updateLevel(double roll, double gravityZ);

    LevelView *levelView() const { return level_; }
    void removeLevel();
    // Whether lines are drawn now and how strongly (0 … 1 while fading).
    bool linesInstalled() const { return installed_; }
    double strokeOpacity() const { return strokeOpacity_; }
    const std::vector<QLineF> &lines() const { return lines_; }
    bool isAligned() const { return isAligned_; }
    bool isZAxisAligned() const { return isZAxisAligned_; }

    // The impact haptic (a recording generator unless replaced).
    std::shared_ptr<ImpactFeedbackGenerator> impactGenerator = std::make_shared<RecordingImpactFeedbackGenerator>();
    // Whether another screen is presented over the camera screen (no haptics then).
    std::function<bool()> isCovered;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addLevelView();
    void setLines(std::vector<QLineF> lines);
    void installShapeLayer();
    void animateStroke(bool fadeOut);
    bool shouldPlayLevelHaptics() const;
    QColor accent() const;
    std::string animationKey() const;

    std::shared_ptr<AppSettingsProvider> settingsProvider_;
    LevelView *level_ = nullptr;
    std::vector<QLineF> lines_;
    std::optional<CameraFeedGuides> drawnStyle_;  // the style whose lines are drawn (the grid: tenByTen)
    bool installed_ = false;
    double strokeOpacity_ = 0;
    bool isAligned_ = false, isZAxisAligned_ = false;
};

}  // namespace app
