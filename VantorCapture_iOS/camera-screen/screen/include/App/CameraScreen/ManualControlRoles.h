#pragma once
// The camera screen's side of the manual controls: the presenter's bottom-toolbar
// and adjustment roles (the buttons' manual dots, dimming and selection, the dial
// that opens on a tick, the readouts of the camera's values), and the views' reports
// on their way to the presenter (a chosen button, a double click, every tick of the
// dial with whether the user turned it).
//
// Readouts: the value becomes the title of its control's button; while that
// control's dial is shown, a manual button repeats it in the quick header ("ISO:
// 400", "SHUTTER SPEED: 1/250", "EXPOSURE: -0.3", "FOCUS: 0.50", "WHITE BALANCE:
// 5600K") and an automatic one moves the dial to the value's tick instead.
//
// Thread rules: presenter calls from any thread move to the main thread; the views'
// reports come on it.

#include <App/ManualControls/BottomToolbar.h>
#include <App/ManualControls/ManualDial.h>
#include <App/Presenter/PresenterDelegates.h>

#include <QPointer>

#include <memory>

namespace app {

class CameraViewController;

class ManualControlRoles final : public CameraPresenterBottomToolbarDelegate,
                                 public CameraPresenterAdjustmentDelegate,
                                 public BottomToolbarDelegate,
                                 public CaptureAdjustmentDelegate,
                                 public ScrollableToolbarDelegate,
                                 public std::enable_shared_from_this<ManualControlRoles> {
public:
    explicit ManualControlRoles(CameraViewController *screen);
    // The slot's former holder (the presenter facade), which keeps the bar's hiding and
    // the carousel's switch: those two calls go on to it.
    void setNextBottomToolbarDelegate(std::weak_ptr<CameraPresenterBottomToolbarDelegate> next) { next_ = std::move(next); }

    // CameraPresenterBottomToolbarDelegate.
    void setManual(bool manual, const AdjustmentControlType &type) override;
    void setButtonDimmed(const AdjustmentControlType &type, bool dimmed) override;
    void scrollToControl(const AdjustmentControlType &type) override;
    void setButtonSelected(const AdjustmentControlType &type, bool selected) override;
    void setLensDistortionButtonShown(bool shown) override;
    void setBracketingButtonShown(bool shown) override;
    void setCaptureModeSelectorEnabled(bool enabled) override;
    void setBottomToolbarHidden(bool hidden) override;
    void selectEffectOption(SlowShutterType type) override;  // ExposureLengthRow.cpp
    // The gimbal's steps through the toolbar: answered on the widgets' thread only
    // (none from another thread, and none once the screen is gone).
    std::optional<int> centeredControlIndex() const override;
    std::optional<AdjustmentControlType> scrollToAdjustment(int index) override;
    // CameraPresenterAdjustmentDelegate.
    void updateFocusReadout(int tickIndex, float lensPosition) override;
    void updateISOReadout(int tickIndex, float iso, float tickValue) override;
    void updateShutterSpeedReadout(int tickIndex, float denominator) override;
    void updateExposureReadout(float bias) override;
    void updateWhiteBalanceReadout(int tickIndex, float kelvin) override;
    void showAdjustmentControl(const AdjustmentControlType &type, const std::vector<float> &tickValues,
                               int selectedIndex) override;
    void showBracketingControl(const AdjustmentControlType &type, int stops, std::optional<float> minEV,
                               std::optional<float> maxEV) override;
    void setAdjustmentControlsVisible(bool visible) override;
    void setLUTButtonAllowed(bool allowed) override;
    // A gimbal's rocker: the open dial of `type` turns by `ticks` as a tap would.
    void stepAdjustmentControl(const AdjustmentControlType &type, int ticks) override;
    // The slow-shutter effect's row (ExposureLengthRow.cpp).
    void showExposureLengthRow(const AdjustmentControlType &type, const std::vector<ExposureLengthButton> &buttons,
                               std::optional<std::size_t> selected) override;
    void scrollExposureLengthRow(std::optional<double> seconds) override;
    // BottomToolbarDelegate.
    bool cameraLoaded() const override;
    void adjustmentControlChosen(const AdjustmentControlType &type, bool showsUnsupportedMessage) override;
    void adjustmentControlReset(const AdjustmentControlType &type) override;
    void updateAdjustmentButtonTitles(const std::vector<AdjustmentToolbarButton *> &buttons) override;
    void effectSelectorTapped(BottomToolbarOption option) override;
    // CaptureAdjustmentDelegate.
    void adjustmentControlDidChangeTick(const AdjustmentControlType &type, int tick, bool userInitiated) override;
    // While the distortion dial is dragged the viewfinder shows the ten-by-ten grid;
    // when it comes to rest the stored guides come back (also "None").
    void adjustmentInteraction(const AdjustmentControlType &type, bool active) override;
    // ScrollableToolbarDelegate of the adjustment view's exposure-length row: a tap,
    // or a drag settled on a button, chooses its length.
    void toolbarButtonTapped(AdjustmentToolbarButton *button) override;
    void toolbarScrolled(AdjustmentToolbarButton *button, bool settled) override;
    // The effect selector moved to `option`: that effect (with the stored length) is
    // chosen; none closes it.
    void effectOptionChanged(BottomToolbarOption option);

private:
    // The readout of one control: the button's title, then the header or the dial.
    void readout(AdjustmentControlType::Kind kind, int tickIndex, const std::string &manualTitle,
                 const std::string &autoTitle, const std::string &header);
    template<typename F>
    void post(F f) const;
    QPointer<CameraViewController> screen_;
    std::weak_ptr<CameraPresenterBottomToolbarDelegate> next_;
};

}  // namespace app
