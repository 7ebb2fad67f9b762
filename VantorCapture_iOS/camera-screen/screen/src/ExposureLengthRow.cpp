// The slow-shutter effect on the camera screen: the effect selector follows the
// presenter's effect, a change of its page chooses that effect, and the row of
// exposure-length buttons in the adjustment view reports the length chosen (a tap,
// or a drag that settles on a button) to the presenter.

#include <App/CameraScreen/ManualControlRoles.h>

#include <App/CameraScreen/CameraViewController.h>
#include <App/CameraScreen/ScreenThread.h>

#include <algorithm>

namespace app {

namespace {

// Every type other than light trails maps to motion blur.
BottomToolbarOption optionOf(SlowShutterType type)
{
    return type == SlowShutterType::lightTrails ? BottomToolbarOption::lightTrails : BottomToolbarOption::motionBlur;
}

}  // namespace

void ManualControlRoles::selectEffectOption(SlowShutterType type)
{
    onWidgetThread(screen_, [type](CameraViewController &s) {
        auto *toolbar = s.bottomToolbarView();
        const auto &options = toolbar->effectOptions();
        // The selector is left alone when it has no options or does not offer this effect.
        if (!options || std::find(options->begin(), options->end(), optionOf(type)) == options->end())
            return;
        // The list is passed back unchanged; only the selected option differs.
        toolbar->setEffectOptions(options, optionOf(type));
    });
}

void ManualControlRoles::effectOptionChanged(BottomToolbarOption option)
{
    if (!screen_ || !screen_->cameraPresenter() || !screen_->captureMode())
        return;
    const auto &presenter = screen_->cameraPresenter();
    // Choosing no effect is expressed as asking the presenter for the control of kind none.
    if (option == BottomToolbarOption::none) {
        presenter->showAdjustmentControl(adjustmentControl(AdjustmentControlType::Kind::none), true, false);
        return;
    }
    // Starts from the stored options so that only the type changes and the other slow-shutter
    // settings are kept.
    SlowShutterOptions options = presenter->settingsProvider()->slowShutter().slowShutterOptions();
    options.type = option == BottomToolbarOption::lightTrails ? SlowShutterType::lightTrails
                                                                : SlowShutterType::motionBlur;
    presenter->showAdjustmentControl(AdjustmentControlType::slowShutter(options), true, false);
}

void ManualControlRoles::showExposureLengthRow(const AdjustmentControlType &type,
                                               const std::vector<ExposureLengthButton> &buttons,
                                               std::optional<std::size_t> selected)
{
    // The buttons are widgets, so they are created inside the function handed to the widget
    // thread; the arguments are captured by copy for it.
    onWidgetThread(screen_, [type, buttons, selected](CameraViewController &s) {
        std::vector<AdjustmentToolbarButton *> items;
        AdjustmentToolbarButton *current = nullptr;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            auto *button = new AdjustmentToolbarButton(std::nullopt, buttons[i].title, std::nullopt, true);
            button->value = buttons[i].value;
            // With no selection, or an index past the end such as 4 for four buttons, current
            // stays null.
            if (selected && *selected == i)
                current = button;
            items.push_back(button);
        }
        s.captureAdjustmentView()->showAdjustmentToolbar(type, std::move(items), current);
        s.setAdjustmentControlsShowing(true);
    });
}

void ManualControlRoles::scrollExposureLengthRow(std::optional<double> seconds)
{
    onWidgetThread(screen_, [seconds](CameraViewController &s) {
        auto *row = s.captureAdjustmentView()->optionStrip();
        if (!row)
            return;
        // Looks for a button of equal value, not the nearest one. If none matches, neither the
        // scroll position nor the selection changes.
        for (auto *button : row->allButtons())
            if (!button->adjustmentControlType() && button->value == seconds) {
                // A button already in the centre is not scrolled to again, but the selection is
                // still brought up to date.
                if (row->centeredButton() != button)
                    row->scrollTo(button, 0.3, true);
                // Goes over the whole row so that exactly this button ends up selected.
                for (auto *b : row->allButtons())
                    b->setSelected(b == button);
                return;
            }
    });
}

void ManualControlRoles::toolbarButtonTapped(AdjustmentToolbarButton *button)
{
    // Buttons that stand for an adjustment control are ignored here; only those without a type
    // carry an exposure length.
    if (button && !button->adjustmentControlType() && screen_ && screen_->cameraPresenter() && screen_->captureMode())
        screen_->cameraPresenter()->exposureLengthButtonSelected(button->value);
}

void ManualControlRoles::toolbarScrolled(AdjustmentToolbarButton *button, bool settled)
{
    // Buttons passed on the way during a drag are not reported, so the exposure length changes
    // once, when the row comes to rest.
    if (settled)
        toolbarButtonTapped(button);
}

}  // namespace app
