/*
 * Stands between the camera presenter and the manual-control views. Calls from the presenter are
 * wrapped in functions that onWidgetThread runs on the screen, while questions that need an answer
 * are served only on the screen's own thread. In the other direction, taps and dial turns go
 * straight to the presenter, mostly only once there is a screen, a presenter and a capture mode.
 * Readouts share one path, which chooses between manual and automatic text and updates the header
 * or the dial if that control is open.
 */
#include <App/CameraScreen/ManualControlRoles.h>

#include <App/CameraScreen/CameraViewController.h>

#include <App/CameraScreen/ScreenThread.h>

#include <QThread>

#include <cmath>
#include <cstdio>

namespace app {

using Kind = AdjustmentControlType::Kind;

namespace {
// Text beyond 79 characters is cut off, still terminated. The arguments are not converted, so
// their types must match the pattern: double for %f, long for %ld.
template<typename... Args>
std::string format(const char *pattern, Args... args)
{
    char text[80];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}
long nearest(float value) { return std::isfinite(value) ? std::lround(value) : 0; }
}  // namespace

ManualControlRoles::ManualControlRoles(CameraViewController *screen) : screen_(screen) {}

// The functions passed in capture copies, so they do not depend on the caller's references still
// being there when they run.
template<typename F>
void ManualControlRoles::post(F f) const
{
    onWidgetThread(screen_, std::move(f));
}

// MARK: the presenter's toolbar role

void ManualControlRoles::setManual(bool manual, const AdjustmentControlType &type)
{
    post([manual, type](CameraViewController &s) { s.bottomToolbarView()->setManual(manual, type); });
}

void ManualControlRoles::setButtonDimmed(const AdjustmentControlType &type, bool dimmed)
{
    post([type, dimmed](CameraViewController &s) { s.bottomToolbarView()->setButtonDimmed(type, dimmed); });
}

void ManualControlRoles::scrollToControl(const AdjustmentControlType &type)
{
    post([type](CameraViewController &s) {
        // Checked when the function runs, not when the presenter calls.
        if (s.cameraLoaded())
            s.bottomToolbarView()->scrollToControl(type);
    });
}

void ManualControlRoles::setButtonSelected(const AdjustmentControlType &type, bool selected)
{
    post([type, selected](CameraViewController &s) { s.bottomToolbarView()->setButtonSelected(type, selected); });
}

void ManualControlRoles::setLensDistortionButtonShown(bool shown)
{
    post([shown](CameraViewController &s) { s.bottomToolbarView()->setLensDistortionButtonShown(shown); });
}

void ManualControlRoles::setBracketingButtonShown(bool shown)
{
    post([shown](CameraViewController &s) { s.bottomToolbarView()->setBracketingButtonShown(shown); });
}

void ManualControlRoles::setCaptureModeSelectorEnabled(bool enabled)
{
    // The next role is held weakly; once it is gone these two calls do nothing.
    if (auto next = next_.lock())
        next->setCaptureModeSelectorEnabled(enabled);
}

void ManualControlRoles::setBottomToolbarHidden(bool hidden)
{
    if (auto next = next_.lock())
        next->setBottomToolbarHidden(hidden);
}

std::optional<int> ManualControlRoles::centeredControlIndex() const
{
    // A posted function cannot return a value to the caller, so off the screen's thread the answer
    // is nullopt instead of a touch on the widgets from the wrong thread. scrollToAdjustment
    // follows the same rule.
    if (!screen_ || QThread::currentThread() != screen_->thread())
        return std::nullopt;
    return screen_->bottomToolbarView()->centeredControlIndex();
}

std::optional<AdjustmentControlType> ManualControlRoles::scrollToAdjustment(int index)
{
    if (!screen_ || QThread::currentThread() != screen_->thread())
        return std::nullopt;
    return screen_->bottomToolbarView()->scrollToAdjustment(index);
}

// MARK: readouts

void ManualControlRoles::readout(Kind kind, int tickIndex, const std::string &manualTitle,
                                 const std::string &autoTitle, const std::string &header)
{
    post([kind, tickIndex, manualTitle, autoTitle, header](CameraViewController &s) {
        auto *toolbar = s.bottomToolbarView();
        const auto type = adjustmentControl(kind);
        // A control the toolbar does not show reads as automatic.
        const bool manual = toolbar->hasButton(type) && toolbar->button(type)->isManual();
        // The readout is refreshed for every report; what follows concerns only the control whose
        // dial is open.
        s.setReadout(kind, manual ? manualTitle : autoTitle);
        const auto &presenter = s.cameraPresenter();
        if (!presenter || presenter->showingAdjustmentControl() != type)
            return;
        // The exposure bias has no automatic state of its own: its header shows
        // whenever its dial is open.
        if ((manual || kind == Kind::exposure) && !header.empty())
            s.showQuickHeader(QString::fromStdString(header));
        else if (!manual && tickIndex >= 0)
            s.captureAdjustmentView()->setTick(tickIndex, type);
    });
}

void ManualControlRoles::updateFocusReadout(int tickIndex, float lensPosition)
{
    // Focus uses one text for both the manual title and the header, and shows no lens position
    // while automatic.
    const std::string text = format("FOCUS: %.2f", double(lensPosition));
    readout(Kind::focus, tickIndex, text, "AUTO F", text);
}

void ManualControlRoles::updateISOReadout(int tickIndex, float iso, float tickValue)
{
    // A reading within 1.5 of the tick shows the tick's own value, so 99.2 at tick 100 reads "ISO:
    // 100", while 110 at the same tick reads "ISO: 110". A tick value of 0 or less is not used.
    const float shown = tickValue > 0 && std::abs(iso - tickValue) <= 1.5f ? tickValue : iso;
    const std::string title = isoReadoutTitle(iso, tickValue);
    readout(Kind::iso, tickIndex, title, title, format("ISO: %ld", nearest(shown)));
}

void ManualControlRoles::updateShutterSpeedReadout(int tickIndex, float denominator)
{
    const std::string title = shutterSpeedReadoutTitle(denominator);
    // The value is the denominator, so 59.9 reads as 1/60.
    readout(Kind::shutterSpeed, tickIndex, title, title, format("SHUTTER SPEED: 1/%ld", nearest(denominator)));
}

void ManualControlRoles::updateExposureReadout(float bias)
{
    const std::string title = exposureReadoutTitle(bias);
    // The header repeats the title's number ("EV -0.3" → "EXPOSURE: -0.3").
    readout(Kind::exposure, -1, title, title, "EXPOSURE: " + title.substr(3));
}

void ManualControlRoles::updateWhiteBalanceReadout(int tickIndex, float kelvin)
{
    // Automatic white balance shows plain "AWB" without a temperature.
    readout(Kind::temperature, tickIndex, format("WB %ldK", nearest(kelvin)), "AWB",
            format("WHITE BALANCE: %ldK", nearest(kelvin)));
}

// MARK: the dial

void ManualControlRoles::stepAdjustmentControl(const AdjustmentControlType &type, int ticks)
{
    post([type, ticks](CameraViewController &s) {
        auto *dial = s.captureAdjustmentView();
        // By the time this runs the dial may be closed or show another control; the step is then
        // dropped.
        if (!dial->adjustmentControlType() || !(*dial->adjustmentControlType() == type))
            return;
        if (ticks > 0)
            dial->incrementTick(ticks);
        else if (ticks < 0)
            dial->decrementTick(-ticks);
    });
}

void ManualControlRoles::showAdjustmentControl(const AdjustmentControlType &type, const std::vector<float> &tickValues,
                                               int selectedIndex)
{
    // The view gets only the number of ticks; the values themselves stay with the caller.
    const int count = int(tickValues.size());
    post([type, count, selectedIndex](CameraViewController &s) {
        s.captureAdjustmentView()->showAdjustmentControl(type, count, selectedIndex);
        s.setAdjustmentControlsShowing(true);
    });
}

void ManualControlRoles::showBracketingControl(const AdjustmentControlType &type, int stops, std::optional<float> minEV,
                                               std::optional<float> maxEV)
{
    post([type, stops, minEV, maxEV](CameraViewController &s) {
        s.captureAdjustmentView()->showBracketingControl(type, stops, minEV, maxEV);
        s.setAdjustmentControlsShowing(true);
    });
}

void ManualControlRoles::setAdjustmentControlsVisible(bool visible)
{
    post([visible](CameraViewController &s) { s.setAdjustmentControlsShowing(visible); });
}

void ManualControlRoles::setLUTButtonAllowed(bool allowed)
{
    post([allowed](CameraViewController &s) { s.setLUTButtonAllowed(allowed); });
}

// MARK: the views' reports

bool ManualControlRoles::cameraLoaded() const { return screen_ && screen_->cameraLoaded(); }

void ManualControlRoles::adjustmentControlChosen(const AdjustmentControlType &type, bool showsUnsupportedMessage)
{
    if (screen_ && screen_->cameraPresenter() && screen_->captureMode())
        screen_->cameraPresenter()->showAdjustmentControl(type, showsUnsupportedMessage, false);
}

void ManualControlRoles::adjustmentControlReset(const AdjustmentControlType &type)
{
    if (screen_ && screen_->cameraPresenter() && screen_->captureMode())
        screen_->cameraPresenter()->resetManualControl(type);
}

// Brings the buttons' manual marks in line with the presenter. Buttons without a control type, and
// types without a manual state, are left as they are.
void ManualControlRoles::updateAdjustmentButtonTitles(const std::vector<AdjustmentToolbarButton *> &buttons)
{
    if (!screen_)
        return;
    const auto &presenter = screen_->cameraPresenter();
    for (auto *button : buttons) {
        const auto &type = button->adjustmentControlType();
        if (!type)
            continue;
        // Bracketing has no automatic state here, so its button is always marked manual.
        if (type->kind == Kind::bracketing) {
            if (!button->isManual()) {
                button->setManualIndicator(true);
                button->setIsManual(true);
            }
            continue;
        }
        // Empty means that the type has no manual state, which differs from false, meaning
        // automatic. Without a presenter the five types below count as automatic.
        std::optional<bool> flag;
        switch (type->kind) {
        case Kind::shutterSpeed: flag = presenter && presenter->isShutterSpeedManual(); break;
        case Kind::iso: flag = presenter && presenter->isISOManual(); break;
        case Kind::exposure: flag = presenter && presenter->isExposureManual(); break;
        case Kind::focus: flag = presenter && presenter->isFocusManual(); break;
        case Kind::temperature: flag = presenter && presenter->isTempManual(); break;
        default: break;
        }
        if (!flag)
            continue;
        if (*flag != button->isManual()) {
            button->setManualIndicator(*flag);
            button->setIsManual(*flag);
        }
        // Done even if the flag did not change, so a button in automatic mode always gets its
        // automatic title back.
        if (!*flag && button->autoTitle())
            button->setValueTitle(*button->autoTitle());
    }
    // Comes after the loop because readout picks its text by the button's manual mark, which has
    // to be right before new values are reported.
    if (presenter)
        presenter->cameraModel()->reportExposureValues();
}

// With an effect selected and its dial not open, a tap opens the dial with the stored options and
// keeps the effect. Otherwise, with no effect or with the dial already open, it moves on to the
// next effect.
void ManualControlRoles::effectSelectorTapped(BottomToolbarOption option)
{
    if (!screen_ || !screen_->cameraPresenter() || !screen_->captureMode())
        return;
    auto *view = screen_->captureAdjustmentView();
    const bool dialOnEffect = screen_->adjustmentControlsShowing() && view->adjustmentControlType() &&
                              view->adjustmentControlType()->kind == Kind::slowShutter;
    if (option != BottomToolbarOption::none && !dialOnEffect) {
        const auto stored = screen_->cameraPresenter()->settingsProvider()->slowShutter().slowShutterOptions();
        screen_->cameraPresenter()->showAdjustmentControl(AdjustmentControlType::slowShutter(stored), true, false);
        return;
    }
    screen_->bottomToolbarView()->selectNextEffect();
    // The newly selected effect is passed on by hand, through the same route as a change of the
    // selector's page.
    if (const auto next = screen_->bottomToolbarView()->currentEffect())
        effectOptionChanged(*next);
}

void ManualControlRoles::adjustmentControlDidChangeTick(const AdjustmentControlType &type, int tick,
                                                        bool userInitiated)
{
    // Only the user's turns set the camera; a tick moved to follow the camera is shown only.
    if (screen_ && screen_->cameraPresenter() && screen_->captureMode())
        screen_->cameraPresenter()->adjustmentTickSelected(type, tick, userInitiated);
}

// Only the distortion dial takes part: the grid is up while it is being turned.
void ManualControlRoles::adjustmentInteraction(const AdjustmentControlType &type, bool active)
{
    if (!screen_ || !screen_->cameraPresenter() || type.kind != AdjustmentControlType::Kind::distortion)
        return;
    if (active) {
        screen_->showDistortionGrid();
        return;
    }
    auto &presenter = *screen_->cameraPresenter();
    // Goes back to the guides mode stored in the settings, so the user's own choice returns when
    // the interaction ends.
    presenter.setGridState(presenter.settingsProvider()->viewfinder().guidesMode());
}

}  // namespace app
