#pragma once
// The bottom toolbar above the shutter bar: a scrollable strip of the manual-control
// buttons ("BKT" first while the photo mode brackets, "DISTORTION" last for a lens
// that corrects distortion), with the effect selector pinned at its left in the
// slow-shutter and time-lapse modes.
//
// A tap on a button asks for its control (and announces a control the device
// lacks); a button reaching the middle while dragged asks for it once the camera
// has loaded, announcing only when the strip has settled; a double click returns the
// control to automatic. Dimmed buttons (0.3) are dragged past but never selected.
//
// Thread rules: the main thread.

#include <App/CaptureBar/ToolbarTypes.h>
#include <App/ManualControls/ToolbarButtons.h>

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace app {

class GradientMaskView;

class BottomToolbarDelegate {
public:
    virtual ~BottomToolbarDelegate() = default;
    virtual bool cameraLoaded() const { return true; }
    virtual void adjustmentControlChosen(const AdjustmentControlType &, bool /*showsUnsupportedMessage*/) {}
    virtual void adjustmentControlReset(const AdjustmentControlType &) {}
    // The new buttons, for their titles and manual dots.
    virtual void updateAdjustmentButtonTitles(const std::vector<AdjustmentToolbarButton *> &) {}
    virtual void effectSelectorTapped(BottomToolbarOption) {}
};

class BottomToolbarView final : public QWidget, public ScrollableToolbarDelegate {
    Q_OBJECT
public:
    explicit BottomToolbarView(QWidget *parent = nullptr);

    void setDelegate(BottomToolbarDelegate *delegate) { delegate_ = delegate; }
    void setAdjustmentButtons(const std::vector<AdjustmentButtonSpec> &buttons);
    std::vector<AdjustmentToolbarButton *> adjustmentButtons() const { return strip_->allButtons(); }
    // The first button of the type, or a placeholder that is not shown.
    AdjustmentToolbarButton *button(const AdjustmentControlType &type);
    bool hasButton(const AdjustmentControlType &type) const;
    void scrollToControl(const AdjustmentControlType &type);
    void setButtonSelected(const AdjustmentControlType &type, bool selected);
    void setManual(bool manual, const AdjustmentControlType &type);
    void setButtonDimmed(const AdjustmentControlType &type, bool dimmed);
    void setLensDistortionButtonShown(bool shown);
    void setBracketingButtonShown(bool shown);
    bool showLensDistortionButton() const { return showLensDistortionButton_; }
    bool showBracketingButton() const { return showBracketingButton_; }
    ScrollableToolbarView *toolbarView() const { return strip_; }
    // The strip's container, whose content fades out at its ends.
    GradientMaskView *containerView() const { return container_; }
    int centeredControlIndex() const { return centeredControlIndex_; }
    // Centres the button at `index` of the strip (0.3 s, the selection following) and
    // answers its control; none, and the centred index kept, outside the strip.
    std::optional<AdjustmentControlType> scrollToAdjustment(int index);

    // The title of the first button of a kind; nothing without one.
    void setButtonTitle(AdjustmentControlType::Kind kind, std::string title);
    std::optional<std::string> buttonTitle(AdjustmentControlType::Kind kind) const;
    // The effect selector: none removes it.
    void setEffectOptions(std::optional<std::vector<BottomToolbarOption>> options,
                          std::optional<BottomToolbarOption> selected = std::nullopt);
    const std::optional<std::vector<BottomToolbarOption>> &effectOptions() const { return options_; }
    std::optional<BottomToolbarOption> currentEffect() const { return current_; }
    void selectNextEffect();
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    // The titles drawn now, left to right (the effect first), each clipped to the
    // toolbar, in this view's coordinates.
    std::vector<QString> titles() const;
    std::vector<QRectF> titleRects() const;

    // ScrollableToolbarDelegate.
    void toolbarButtonTapped(AdjustmentToolbarButton *button) override;
    void toolbarScrolled(AdjustmentToolbarButton *button, bool settled) override;
    void toolbarButtonDoubleTapped(AdjustmentToolbarButton *button) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void layOutStrip();
    AdjustmentToolbarButton *makeButton(const AdjustmentControlType &type, const std::string &title,
                                        std::optional<std::string> autoTitle);
    BottomToolbarDelegate *delegate_ = nullptr;
    GradientMaskView *container_;
    ScrollableToolbarView *strip_;
    AdjustmentToolbarButton *placeholder_ = nullptr;
    std::optional<std::vector<BottomToolbarOption>> options_;
    std::optional<BottomToolbarOption> current_;
    bool showLensDistortionButton_ = false, showBracketingButton_ = false;
    bool opaque_ = true;
    int centeredControlIndex_ = 0;
    static constexpr int kSelectorWidth = 120;
};

}  // namespace app
