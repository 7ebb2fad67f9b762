#pragma once
// The camera screen's views whose own work comes with later areas: each holds the
// state the screen and the presenter give it and draws a plain picture of it, so
// that the layout, the roles and the screenshots have them where they belong.
//
// Thread rules: the main thread.

#include <App/CaptureBar/ToolbarTypes.h>
#include <App/TopToolbar/TopToolbarView.h>
#include <App/ManualControls/BottomToolbar.h>
#include <App/Theme/Buttons.h>

#include <Camera/PhotoCodec.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include <App/LensScreens/LensBrowser.h>

namespace app {

// Titles side by side, each centred in its equal share of `width`, shortened with an
// ellipsis where the share is too narrow: the drawn text and its rectangle each.
struct TitleRow {
    std::vector<QString> texts;
    std::vector<QRectF> rects;
};
TitleRow layOutTitles(const std::vector<QString> &titles, const QFont &font, double width, double height);

// The hardware controls stack: the add-on lens button above the selfie (front/back)
// control, 10 points apart, at the column's bottom.
class HardwareControlsStackView final : public QWidget {
    Q_OBJECT
public:
    explicit HardwareControlsStackView(QWidget *parent = nullptr);
    CircularButton *selfieButton() const { return selfie_; }
    VantorLensButton *vantorLensButton() const { return lens_; }
    // Turns the controls' pictures to the device's angle.
    void rotate(double radians)
    {
        selfie_->setContentRotation(radians);
        lens_->setContentRotation(radians);
    }
    std::function<void()> onFlip;
    std::function<void()> onVantorLens;
    // Moves the column aside (true: 100 points to the right, to the left with the
    // device in landscape right) and fades it out over 0.3 s (at once without
    // animation); false brings it back.
    void setRightInset(bool inset, bool animated = true);
    // The column's shift from its place now (points; 0 in place).
    double rightInset() const { return rightInset_; }
    // The column's place in its parent without the shift; set by the screen's layout.
    void place(const QRectF &frame);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CircularButton *selfie_;
    VantorLensButton *lens_;
    QRectF frame_;
    double rightInset_ = 0;
    std::shared_ptr<class Animator> insetFade_;
};

// A view that holds its place only: touches fall through it.
class PlaceholderView final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderView(const char *name, QWidget *parent = nullptr);
};

}  // namespace app
