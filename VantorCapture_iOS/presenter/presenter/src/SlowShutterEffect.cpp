// The presenter's slow-shutter effect control: the effect reaches a mode that takes
// one (the slow-shutter mode), the effect selector and the row of exposure-length
// buttons follow it, and the crash reporter records the choice.

#include <App/Presenter/CameraPresenter.h>

#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/Services/OutsideServices.h>
#include <App/Logging/OSLogging.h>

namespace app {

using Kind = AdjustmentControlType::Kind;

SlowShutterOptions CameraPresenter::slowShutterOptions(std::optional<double> seconds) const
{
    return app::slowShutterOptions(settingsProvider_->slowShutter().slowShutterOptions().type, seconds);
}

void CameraPresenter::slowShutterEffectChanged(const SlowShutterOptions &options, bool updatesOptionsSelector)
{
    const auto mode = currentCaptureMode();
    auto *effectMode = dynamic_cast<SlowShutterEffectCapturable *>(mode.get());
    if (!effectMode)
        return;
    // Refused while an exposure runs: the row keeps showing what the mode uses.
    if (!effectMode->setSlowShutterOptions(options))
        return;
    if (updatesOptionsSelector)
        if (auto bottom = bottomToolbarDelegate())
            bottom->selectEffectOption(options.type);
    const AdjustmentControlType type = AdjustmentControlType::slowShutter(options);
    const auto row = slowShutterExposureButtons(type).value_or(std::vector<ExposureLengthButton>{});
    if (auto adjustment = adjustmentDelegate())
        adjustment->showExposureLengthRow(type, row, exposureLengthButtonIndex(row, options.exposure));
    showingAdjustmentControl_ = type;

    const std::string name = text(options.type);
    const auto modeType = mode->captureModeType();
    if (modeType == CaptureModeType::timelapse) {
        if (auto bottom = bottomToolbarDelegate())
            bottom->setButtonDimmed(adjustmentControl(Kind::bracketing), true);
    }
    if (modeType != CaptureModeType::timelapse && modeType != CaptureModeType::slowShutter)
        return;
    const bool timelapse = modeType == CaptureModeType::timelapse;
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->log((timelapse ? "Timelapse effect changed: " : "Slow shutter effect changed: ") + name);
        reporter->setCustomValue(timelapse ? "timelapse_effect" : "slowshutter_effect", name);
    }
}

void CameraPresenter::openSlowShutterEffectForMode()
{
    // The mode's own effect: the slow-shutter mode's is the stored one; a time-lapse
    // without an effect keeps its selector on "EFFECT" and opens nothing.
    auto *effectMode = dynamic_cast<SlowShutterEffectCapturable *>(currentCaptureMode().get());
    const auto options = effectMode ? effectMode->slowShutterOptions() : std::nullopt;
    // The row is the mode's, not a button the user chose: the camera's format and
    // device reports, which close the chosen control, leave it open.
    if (!options)
        return;
    slowShutterEffectChanged(*options, true);
}

void CameraPresenter::exposureLengthButtonSelected(std::optional<double> seconds)
{
    // The row answers whether the user opened it or the mode did.
    if (selectedToolbarButton_.kind != Kind::slowShutter && showingAdjustmentControl_.kind != Kind::slowShutter)
        return;
    const SlowShutterOptions options = slowShutterOptions(seconds);
    auto *effectMode = dynamic_cast<SlowShutterEffectCapturable *>(currentCaptureMode().get());
    if (!effectMode)
        return;
    if (!effectMode->setSlowShutterOptions(options)) {
        // An exposure is running: the row goes back to the length it uses.
        const auto used = settingsProvider_->slowShutter().slowShutterOptions();
        if (auto adjustment = adjustmentDelegate())
            adjustment->scrollExposureLengthRow(used.exposure == SlowShutterExposureLength::bulb
                                                    ? std::nullopt
                                                    : std::optional(rawValue(used.exposure)));
        return;
    }
    selectedToolbarButton_ = showingAdjustmentControl_ = AdjustmentControlType::slowShutter(options);
    if (auto adjustment = adjustmentDelegate())
        adjustment->scrollExposureLengthRow(seconds);
}

}  // namespace app
