// The presenter's side of the top toolbar: opening and closing its menus, applying
// a chosen option to the mode, the settings and the camera, the flash rules, the
// toolbar's refresh for the current mode, and burst mode.

#include <App/Presenter/CameraPresenter.h>

#include <App/Analytics/Analytics.h>
#include <App/Gimbal/DJIOsmoModel.h>


#include <type_traits>

namespace app {

namespace {
// Keeps one top toolbar menu open at a time and carries a chosen option to the mode, the stored
// settings and the camera. selectedTopToolButton_ is the shared state: it names the open menu, or
// none. topToolbarOptionSelected() closes the menu and hands the option to the handler for its
// type; most handlers act on the current capture mode and do nothing if it is of another kind.
// updateTopToolbar() then redraws the buttons from the mode and the settings, and also brings the
// camera options in line.
constexpr const char *kFlashManualMessage = "FLASH DISABLED WHILE MANUAL ADJUSTMENTS ARE ENABLED";
constexpr const char *kFlashLensMessage = "FLASH DISABLED WHILE VANTOR LENS IS ATTACHED";
}  // namespace

// Works as a toggle: choosing the button whose menu is open closes it, and choosing another one
// replaces the selection without a separate close.
void CameraPresenter::selectTopToolButton(TopToolbarButtonType type)
{
    auto top = topToolbarDelegate();
    if (type == selectedTopToolButton_) {
        if (type == TopToolbarButtonType::none)
            return;
        // Cleared before the toolbar is told, so a call back into closeTopToolbarMenu() during the
        // closing finds nothing open and returns.
        selectedTopToolButton_ = TopToolbarButtonType::none;
        if (top) {
            top->setTopToolbarButtonSelected(type, false);
            top->hideTopToolbarMenu();
        }
        return;
    }
    selectedTopToolButton_ = type;
    // The gimbal's drawer opens over the viewfinder: an open dial closes first.
    if (type == TopToolbarButtonType::gimbal)
        hideAdjustmentControl(showingAdjustmentControl_);
    if (top) {
        top->scrollTopToolbarToButton(type);
        top->showTopToolbarMenu(type);
    }
}

void CameraPresenter::closeTopToolbarMenu()
{
    if (selectedTopToolButton_ == TopToolbarButtonType::none)
        return;
    // The exchange keeps the old button for the deselection below while the state already reads
    // none.
    const auto open = std::exchange(selectedTopToolButton_, TopToolbarButtonType::none);
    if (auto top = topToolbarDelegate()) {
        top->setTopToolbarButtonSelected(open, false);
        top->hideTopToolbarMenu();
    }
}

// The option is a variant and must hold the alternative that belongs to the button's type. A
// mismatch changes no setting, though the menu has already been closed by then.
void CameraPresenter::topToolbarOptionSelected(const TopSelectionOption &option, TopToolbarButtonType type)
{
    using T = TopToolbarButtonType;
    if (type != T::shureMOTIV && type != T::none) {
        selectedTopToolButton_ = T::none;
        if (auto top = topToolbarDelegate()) {
            top->setTopToolbarButtonSelected(type, false);
            top->hideTopToolbarMenu();
        }
    }
    auto mode = currentCaptureMode();
    switch (type) {
    case T::timer:
        // The timer belongs to a separate interface, so the mode is cast across to it; a mode
        // without a timer, or no mode, gives null and the choice is dropped.
        if (const auto *state = std::get_if<TimedShotState>(&option))
            if (auto *timed = dynamic_cast<TimedShotCapturable *>(mode.get())) {
                timed->setShotTimerState(*state);
                updateTopToolbar();
            }
        return;
    case T::photoFormat:
        if (const auto *codec = std::get_if<camera::PhotoCodecType>(&option))
            if (auto *photo = dynamic_cast<PhotoCapturable *>(mode.get()))
                photo->setPhotoCodec(*codec, {});
        return;
    case T::resolution:
        if (const auto *resolution = std::get_if<camera::Resolution>(&option))
            if (auto *configurable = dynamic_cast<ResolutionConfigurable *>(mode.get())) {
                // A false result means the mode refused the change; the user then sees the same
                // busy text as tellBusy() shows.
                if (!configurable->setResolution(*resolution, {}))
                    if (auto d = headerMessagingDelegate())
                        d->showQuickHeaderMessage(std::string(text(ShutterPressResult::busy)));
            }
        return;
    case T::fps:
        if (const auto *rate = std::get_if<VideoFrameRate>(&option))
            applyFrameRateOption(*rate);
        return;
    // One menu offers two kinds of choice, a colour space or a colour profile, and the alternative
    // held by the option decides which handler runs.
    case T::color:
        if (const auto *space = std::get_if<ColorSpace>(&option))
            applyColorSpaceOption(*space);
        else if (const auto *profile = std::get_if<patinor::ColorProfile>(&option))
            applyColorProfileOption(*profile);
        return;
    case T::flash:
        if (const auto *flash = std::get_if<platform::capture::FlashMode>(&option))
            applyFlashOption(*flash);
        return;
    case T::gimbal:
        if (const auto *row = std::get_if<GimbalRowOption>(&option))
            applyGimbalOption(*row);
        return;
    // Inside this case `mode` is the microphone's option and hides the capture mode declared
    // above.
    case T::shureMOTIV:
        // The menu stays open while its rows are used.
        if (const auto *mode = std::get_if<MotivDspMode>(&option))
            selectMicrophonePreset(mode->raw);
        else if (const auto *pattern = std::get_if<MotivPolarPattern>(&option))
            selectMicrophonePolarPattern(pattern->raw);
        else if (const auto *width = std::get_if<MotivStereoWidth>(&option))
            selectMicrophoneStereoWidth(width->raw);
        return;
    case T::none:
        return;
    }
}

// A format change the video mode refuses while it records or applies settings:
// nothing changes and the user is told.
namespace {
void tellBusy(const std::shared_ptr<CameraPresenterHeaderMessagingDelegate> &d)
{
    if (d)
        d->showQuickHeaderMessage(std::string(text(ShutterPressResult::busy)));
}
}  // namespace

// Outside video mode the choice is dropped without a message; the busy text is only for a video
// mode that refuses.
void CameraPresenter::applyFrameRateOption(VideoFrameRate rate)
{
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    if (video && !video->setFrameRate(rate))
        tellBusy(headerMessagingDelegate());
}

// Takes the profile off in the engine, the mode's image model and the stored settings together,
// then announces it, so that the four agree. It needs the video mode and a camera with a
// resolution and a frame rate; otherwise it changes nothing.
void CameraPresenter::resetVideoColorProfile()
{
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    auto &camera = *cameraModel_->camera();
    if (!video || !camera.videoResolution() || !camera.frameRate())
        return;
    video->imageProcessingModel()->metalEngine()->enableColorProfile(patinor::ColorProfile::none);
    video->imageProcessingModel()->setColorProfile(patinor::ColorProfile::none);
    settingsProvider_->video().setColorProfile(patinor::ColorProfile::none);
    colorProfileChanged(patinor::ColorProfile::none);
}

// The busy test has to come before the reset: resetVideoColorProfile() takes effect at once, so a
// refusal found only afterwards would already have cost the user the profile.
void CameraPresenter::applyColorSpaceOption(ColorSpace space)
{
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    if (!video)
        return;
    // A busy mode changes nothing: the profile stays as it is stored.
    if (video->isBusyForSettings()) {
        tellBusy(headerMessagingDelegate());
        return;
    }
    resetVideoColorProfile();
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    // The toolbar is refreshed from the completion, not here, so the colour button is redrawn
    // after the change has been carried out. The weak pointer lets the presenter go away in the
    // meantime.
    video->setColorSpace(space, [weak](ColorSpace) {
        if (auto self = weak.lock())
            self->updateTopToolbar();
    });
}

// Works in two steps: the video mode is asked for the standard colour space, and its completion
// passes the space that is really active to applyColorProfile(). If the request is refused, the
// profile is not touched and the user is told.
void CameraPresenter::applyColorProfileOption(patinor::ColorProfile profile)
{
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    if (!video)
        return;
    // A profile is applied on the standard colour space only.
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    if (!video->setColorSpace(ColorSpace::standard, [weak, profile](ColorSpace active) {
            if (auto self = weak.lock())
                self->applyColorProfile(active, profile);
        }))
        tellBusy(headerMessagingDelegate());
}

void CameraPresenter::applyColorProfile(ColorSpace applied, patinor::ColorProfile profile)
{
    // If the camera ended up on another colour space, the profile is left as it was.
    if (applied != ColorSpace::standard)
        return;
    // The mode is asked for again because this runs from a completion, and the user may have left
    // video mode since the choice was made.
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    auto &camera = *cameraModel_->camera();
    if (!video || !camera.videoResolution() || !camera.frameRate())
        return;
    video->imageProcessingModel()->metalEngine()->enableColorProfile(profile);
    video->imageProcessingModel()->setColorProfile(profile);
    // Stored before updateTopToolbar(), which draws the colour button from the settings and would
    // otherwise show the previous profile.
    settingsProvider_->video().setColorProfile(profile);
    colorProfileChanged(profile);
    updateTopToolbar();
}

// Two rules can refuse the choice before anything is stored. Manual ISO, shutter speed or focus
// blocks it outside video mode only, while the attached lens blocks it in every mode. With manual
// ISO in video mode and no lens, for example, the choice goes through.
void CameraPresenter::applyFlashOption(platform::capture::FlashMode mode)
{
    const bool video = dynamic_cast<VideoCaptureMode *>(currentCaptureMode().get()) != nullptr;
    if ((isISOManual_ || isShutterSpeedManual_ || isFocusManual_) && !video) {
        if (auto d = headerMessagingDelegate())
            d->showQuickHeaderMessage(kFlashManualMessage);
        return;
    }
    if (settingsProvider_->shared().vantorLens()) {
        if (auto d = headerMessagingDelegate())
            d->showQuickHeaderMessage(kFlashLensMessage);
        return;
    }
    // The mode is stored first, since the call after it is not handed the new value. Its false
    // argument says that the flash is not disabled, as in updateTopToolbar().
    setFlashMode(mode);
    applyStoredCameraOptions(false);
    if (auto top = topToolbarDelegate())
        top->setTopToolbarButtonImage(TopToolbarButtonType::flash, *optionImage(mode));
}

void CameraPresenter::setFlashMode(platform::capture::FlashMode mode)
{
    auto &shared = settingsProvider_->shared();
    shared.setFlashMode(mode);
    // The torch follows the flash by number, so both enums must keep the same values for the same
    // meanings; a value added to or moved in one of them has to be matched in the other.
    shared.setTorchMode(static_cast<platform::capture::TorchMode>(static_cast<std::int32_t>(mode)));
}

void CameraPresenter::applyGimbalOption(GimbalRowOption option)
{
    // The drawer names the gimbal connected when it opened, as its first row does.
    switch (option) {
    case GimbalRowOption::settings:
        logGimbalMenuEvent(gimbalMenuName(), GimbalMenuEvent::customizeOsmoTapped);
        closeTopToolbarMenu();
        openGimbalSettings();
        return;
    case GimbalRowOption::disconnect:
        // The gimbal's name is read for the event before disconnectGimbal() runs.
        logGimbalMenuEvent(gimbalMenuName(), GimbalMenuEvent::disconnectTapped);
        disconnectGimbal();
        return;
    }
}

// The toolbar may be absent: only the drawing is skipped then, while the camera options and the
// colour profile are still brought in line with the mode.
void CameraPresenter::updateTopToolbar()
{
    auto top = topToolbarDelegate();
    auto mode = currentCaptureMode();
    if (auto *timed = dynamic_cast<TimedShotCapturable *>(mode.get()); timed && top)
        top->setTopToolbarButtonImage(TopToolbarButtonType::timer, timerIconName(timed->shotTimerState()));
    if (dynamic_cast<VideoCaptureMode *>(mode.get()) && top)
        top->updateColorButton(settingsProvider_->video().colorProfile(), settingsProvider_->video().colorSpace());
    if (top)
        top->setTopToolbarButtonImage(TopToolbarButtonType::flash,
                                      *optionImage(settingsProvider_->shared().flashMode()));
    const bool flashDisabled = !isFlashAvailable();
    if (top) {
        top->setTopToolbarButtonDisabled(TopToolbarButtonType::flash, flashDisabled);
        top->setFlashButtonEnabled(!flashDisabled);
    }
    // Passes on the availability just worked out, so the camera and the flash button go by the
    // same answer.
    applyStoredCameraOptions(flashDisabled);
    const bool colorDisabled = dynamic_cast<VideoCaptureMode *>(currentCaptureMode().get()) == nullptr;
    if (top)
        top->setTopToolbarButtonDisabled(TopToolbarButtonType::color, colorDisabled);
    resetColorProfileIfNeeded(colorDisabled);
    if (top) {
        top->setTopToolbarButtonDisabled(TopToolbarButtonType::timer, false);
        top->setTopToolbarButtonDisabled(TopToolbarButtonType::photoFormat, false);
    }
}

void CameraPresenter::resetColorProfileIfNeeded(bool reset)
{
    if (!reset)
        return;
    resetVideoColorProfile();
    // The presenter's own image model is cleared here, apart from the video mode's model that
    // resetVideoColorProfile() deals with.
    imageProcessingModel_->metalEngine()->enableColorProfile(patinor::ColorProfile::none);
    imageProcessingModel_->setColorProfile(patinor::ColorProfile::none);
}

void CameraPresenter::setBurstMode(bool enabled)
{
    auto &photo = settingsProvider_->photo();
    // Setting the value it already has ends here, so the message appears only on a real change.
    if (photo.burstEnabled() == enabled)
        return;
    photo.setBurstEnabled(enabled);
    updateTopToolbar();
    if (auto d = headerMessagingDelegate())
        d->showQuickHeaderMessage(std::string("BURST MODE ") + (enabled ? "ON" : "OFF"));
}

}  // namespace app
