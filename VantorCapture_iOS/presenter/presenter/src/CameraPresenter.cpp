/*
 * Connects the camera, audio, gimbal and display models to the screen's delegates, and owns the
 * capture mode that is current. A presenter is built in two steps, because its delegates are weak
 * references to itself that exist only once a shared pointer holds it. A mode change then runs in
 * stages: refusal while capturing, reset of the manual controls, preparation of the new mode,
 * installation under a serial queue, and a refresh of the screen on the main queue. Shutter
 * gestures go down to the current mode, while reports from modes and models come back up to the
 * toolbars, the header, the gallery, the crash reporter and the watch. Screen delegates are looked
 * up at each use and may be absent, in which case that part of the update is skipped.
 */
#include <App/Presenter/CameraPresenter.h>

#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Presenter/SystemCaptureControls.h>

#include <App/Analytics/Analytics.h>
#include <App/Constants/Constants.h>
#include <App/Constants/Identifiers.h>
#include <App/CrashReporting/ErrorRecords.h>
#include <App/Device/UIDevice.h>
#include <App/Intents/IntentRouter.h>
#include <App/Logging/OSLogging.h>
#include <App/Presenter/CameraSetupFailure.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/FotaroVersion.h>

#include <Camera/VideoCapture.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <App/Presenter/WatchLink.h>
// Qt's headers last (its `emit` macro meets the reactive header's names).
#include <App/ExternalDisplay/ExternalDisplayManager.h>

namespace app {

using platform::dispatch::MainQueue;
using platform::dispatch::Queue;
using AdjustmentKind = AdjustmentControlType::Kind;

namespace {

// Force from this value up counts as a full press in handleCaptureButtonHalfPress, and anything
// lower as a half press. scaleCaptureButton also uses it to turn a force into a fraction of the
// full press.
constexpr double kForceThreshold = 0.6;
// For this long after a touch begins, changes of force are ignored, so a short tap does not lock
// the crosshairs or pass through the half-press states.
constexpr auto kQuickPressWindow = std::chrono::milliseconds(200);

// Builds a control that names just its kind, with the second field left empty. Callers here use it
// where the toolbar needs to know which button is meant and no value goes with it.
AdjustmentControlType control(AdjustmentKind kind) { return AdjustmentControlType{kind, std::nullopt}; }

}  // namespace

std::string_view text(CaptureModeSwitchError error)
{
    switch (error) {
    case CaptureModeSwitchError::busy:
        return "The capture mode cannot change while it is capturing";
    case CaptureModeSwitchError::superseded:
        return "A later capture-mode change replaced this one";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out an enumerator added later without a text.
    return "";
}

std::string description(const CaptureModeChangeError &error)
{
    // The mode switch's own refusals are tried first. What remains is a configuration error, which
    // has its own description overload, so the last line is not a recursion into this function.
    if (const auto *own = std::get_if<CaptureModeSwitchError>(&error))
        return std::string(text(*own));
    return description(std::get<ConfigurationError>(error));
}

// MARK: construction

CameraPresenter::CameraPresenter(std::shared_ptr<AppSettingsProvider> settingsProvider,
                                 std::shared_ptr<MediaStorageProvider> defaultStorageProvider, Environment environment)
    : environment_(std::move(environment))
{
    // 1-2: no mode yet; the two serial queues.
    step("captureModeQueue");
    // This serial queue guards safeCaptureMode_: installing a mode and reading the current one
    // both go through it, so a reader gets either the old mode or the new one, whole.
    captureModeQueue_ = Queue::makeSerial(std::string(kAppIdentifierPrefix) + ".captureModeQueue");
    controlsQueue_ = Queue::makeSerial(std::string(kAppIdentifierPrefix) + ".captureControlsQueue");
    step("controlsQueue");
    // 4-10.
    cameraModel_ = environment_.makeCameraModel ? environment_.makeCameraModel() : CameraModel::make();
    step("cameraModel");
    voltshellModel_ = VoltshellModel::make(environment_.voltshell);
    step("voltshellModel");
    presetModel_ = std::make_shared<PresetModel>(environment_.presetsFolder);
    step("presetModel");
    // The environment can supply its own device manager, and the shared one is used when it does
    // not. The model is made before any mode, since a time-lapse mode is handed this gimbal in
    // makeCaptureMode.
    osmoModel_ = DJIOsmoModel::make(environment_.bluetoothDevices ? environment_.bluetoothDevices
                                                                  : BluetoothDeviceManager::shared());
    step("osmoModel");
    audioModel_ = AudioModel::make();
    step("audioModel");
    eventLog_ = std::make_shared<VideoEventLog>();
    step("eventLog");
    // 11-15.
    imageProcessingModel_ = ImageProcessingModel::make(cameraModel_->camera(), settingsProvider);
    step("imageProcessingModel");
    // The parameter is moved only here, after imageProcessingModel_ has been given it. Moving it
    // earlier would hand that model an empty pointer. Everything below this line must read the
    // member instead.
    settingsProvider_ = std::move(settingsProvider);
    defaultStorageProvider_ = std::move(defaultStorageProvider);
    customStorageManager_ = CustomStorageManager::make(settingsProvider_);
    step("customStorageManager");
    tickValueFactory_ = std::make_shared<TickValueFactory>(settingsProvider_);
    step("tickValueFactory");
    // The display manager takes imageProcessingModel_ as an argument, so it has to be made after
    // it. The orientation is passed as a function and not as a value, so each call reads the
    // orientation of that moment.
    externalDisplayManager_ = ExternalDisplayManager::make(settingsProvider_->viewfinder(), imageProcessingModel_, [] {
        return OrientationManager::shared().deviceOrientation.load();
    });
    step("externalDisplayManager");
    zentrixModel_ = ZentrixModel::make(settingsProvider_->hardware(), environment_.zentrix);
    step("zentrixModel");
    // A plain pointer to a shared instance that the presenter does not own, so the destructor has
    // nothing to release for it.
    orientationManager_ = &OrientationManager::shared();
    step("orientationManager");
}

std::shared_ptr<CameraPresenter> CameraPresenter::make(CaptureModeType captureMode,
                                                       std::shared_ptr<AppSettingsProvider> settingsProvider,
                                                       std::shared_ptr<MediaStorageProvider> defaultStorageProvider,
                                                       Environment environment)
{
    // The shared pointer must exist before finishConstruction runs: weak_from_this gives an empty
    // reference inside the constructor, and every delegate set with it would then be lost without
    // a sign.
    std::shared_ptr<CameraPresenter> presenter(
        new CameraPresenter(std::move(settingsProvider), std::move(defaultStorageProvider), std::move(environment)));
    presenter->finishConstruction(captureMode);
    return presenter;
}

// Does the part of construction that needs weak_from_this or a first mode. It stores that mode
// directly, without the prepare call and the installation steps that switchCaptureMode goes
// through, so modeInstalled_ is not set here.
void CameraPresenter::finishConstruction(CaptureModeType captureMode)
{
    // 17: the first mode, neither activated nor given a delegate.
    auto first = makeCaptureMode(captureMode);
    (void)captureModeQueue_->sync([&] { safeCaptureMode_ = first; });
    step("captureMode");
    // 18: a first launch installs the default presets.
    if (FotaroVersion::updateKind(settingsProvider_->general().lastAppVersion(), FotaroVersion(runningVersion())) ==
        VersionUpdateKind::firstLaunch) {
        // Runs when comparing the stored last version with the running one yields a first launch.
        // On an update or an ordinary start the presets in the folder are left as they are.
        presetModel_->installDefaultPresets();
        step("installDefaultPresets");
    }
    // 19-21.
    onboardingCoordinator_ = std::make_shared<OnboardingCoordinator>(weak_from_this(), settingsProvider_->general(), runningVersion());
    step("onboardingCoordinator");
    cameraModel_->setDelegate(weak_from_this());
    cameraModel_->setDeviceOrientationSource([] { return OrientationManager::shared().deviceOrientation.load(); });
    // The camera model keeps this callback, and the presenter owns the camera model. A strong
    // capture would close a cycle and neither would be released, so the presenter is locked for
    // each call.
    cameraModel_->setAspectLayoutRefresh([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->updateViewfinderAspectRatio();
    });
    step("cameraModelDelegate");
    voltshellModel_->delegate.set(weak_from_this());
    zentrixModel_->delegate.set(weak_from_this());
    osmoModel_->setDelegate(weak_from_this());
    audioModel_->delegate.set(weak_from_this());
    audioModel_->microphoneDelegate.set(weak_from_this());
    systemCaptureControls_ = SystemCaptureControls::make(weak_from_this());
    CameraRollThumbnails::shared().delegate.set(weak_from_this());
    // Locked capture withholds just this delegate. The thumbnail source above gets its delegate in
    // both cases, so the gallery button can still be told about thumbnails.
    if (!environment_.lockedCapture)
        CameraRollData::shared()->setDelegate(weak_from_this());
    step("modelDelegates");
    // 22: the Bluetooth phone case exists only for the iPhone 6 family.
    const auto model = environment_.deviceModelName.empty() ? UIDevice::modelName() : environment_.deviceModelName;
    // On other models vantorCaseModel_ stays null, so code that uses it has to test it first. A
    // model name given in the environment takes precedence over the device's own.
    if (supportsArkell(model)) {
        vantorCaseModel_ = VantorCaseModel::make(settingsProvider_->hardware(), environment_.vantorCaseManager
                                                                                     ? environment_.vantorCaseManager()
                                                                                     : nullptr);
        vantorCaseModel_->setManagerEnabled(settingsProvider_->hardware().vantorCaseExists());
        vantorCaseModel_->delegate.set(weak_from_this());
        step("vantorCaseModel");
    }
    // 23-24.
    orientationManager_->delegate.set(weak_from_this());
    orientationManager_->rotationDelegate.set(weak_from_this());
    orientationManager_->orientationLockDelegate.set(weak_from_this());
    AnnouncementHandler::shared().delegate.set(weak_from_this());
    step("orientationAndAnnouncements");
    // 25: the paired watch, when a link is installed (Linux has none of its own); 26-27.
    watchLink_ = WatchLink::make(platform::watch::Session::shared(), weak_from_this());
    // The link can be null, which is why sendTimerStateToWatch tests it before sending.
    if (watchLink_)
        step("watchSession");
    if (environment_.registerForCaptureIntents)
        IntentRouter::shared().setCaptureIntentsDelegate(weak_from_this());
    step("captureIntentsDelegate");
    observeDevice();
    thermalReporter_ = std::make_shared<ThermalReporter>(weak_from_this());
    step("thermalReporter");
    OSLogging::camera().info("Camera presenter created in {} mode", static_cast<int>(captureMode));
}

CameraPresenter::~CameraPresenter()
{
    // The meter's stream goes first, while everything its handler touches is here.
    audioLevelTarget_->store(nullptr);
    stopAudioLevelStream();
    // The drive monitor is shared and goes on after this object, so a registered observer has to
    // be taken out here. Without a registration there is nothing to remove.
    if (driveObserver_)
        platform::storage::sharedDriveMonitor().removeObserver(driveObserver_);
    OSLogging::camera().info("Camera presenter released");
}

// MARK: current mode

std::shared_ptr<CaptureMode> CameraPresenter::currentCaptureMode() const
{
    std::shared_ptr<CaptureMode> mode;
    // Waits for the queue and copies the shared pointer, so a caller can keep using the mode it
    // got even if another is installed meanwhile. A refused sync and an empty mode are treated
    // alike: the program stops, so callers need no null check. Two calls in a row may return
    // different modes.
    if (!captureModeQueue_->sync([&] { mode = safeCaptureMode_; }) || !mode) {
        OSLogging::camera().fault("The current capture mode was read while there was none");
        std::abort();
    }
    return mode;
}

// Makes a fresh mode each time and leaves it without a delegate. The modes share the presenter's
// camera, image processing, settings and storage, so two of them alive during a switch work on the
// same camera.
std::shared_ptr<CaptureMode> CameraPresenter::makeCaptureMode(CaptureModeType type) const
{
    switch (type) {
    case CaptureModeType::photo:
        return std::make_shared<PhotoCaptureMode>(cameraModel_, imageProcessingModel_, settingsProvider_,
                                                  defaultStorageProvider_);
    case CaptureModeType::video:
        return std::make_shared<VideoCaptureMode>(cameraModel_, imageProcessingModel_, settingsProvider_,
                                                  defaultStorageProvider_);
    case CaptureModeType::slowShutter:
        return std::make_shared<SlowShutterCaptureMode>(cameraModel_, imageProcessingModel_, settingsProvider_,
                                                        defaultStorageProvider_);
    case CaptureModeType::timelapse: {
        auto mode = std::make_shared<TimelapseCaptureMode>(cameraModel_, imageProcessingModel_, settingsProvider_,
                                                           defaultStorageProvider_);
        // The time-lapse mode is the one that needs an extra part, the gimbal model, so it is
        // completed here before anyone else sees it.
        mode->setMotionGimbal(osmoModel_);
        return mode;
    }
    }
    // Reached only by a value outside the enumerators. Photo mode stands in, so callers always
    // receive a mode.
    return std::make_shared<PhotoCaptureMode>(cameraModel_, imageProcessingModel_, settingsProvider_,
                                              defaultStorageProvider_);
}

// MARK: mode switch

void CameraPresenter::changeCaptureMode(CaptureModeType type, CaptureModeChangeCompletion completion)
{
    // The user's choice of another mode ends a capture asked for in the one before.
    if (intentCapture_ && intentCapture_->target != type) {
        OSLogging::camera().notice("The capture asked for in {} mode ends with the change to {}",
                                   captureModeText(intentCapture_->target), captureModeText(type));
        // Runs before switchCaptureMode looks at whether the current mode is capturing. A change
        // to the very mode the intent asked for does not come here and leaves the intent's capture
        // in place.
        cancelIntentCapture();
    }
    switchCaptureMode(type, std::move(completion));
}

// Holds the change itself, without the intent check of changeCaptureMode; reloadCurrentCaptureMode
// comes straight here, so a reload does not end a capture asked for by an intent. The completion
// receives nothing on success, busy when refused at once, a configuration error when preparation
// fails, or superseded when a later change began first.
void CameraPresenter::switchCaptureMode(CaptureModeType type, CaptureModeChangeCompletion completion)
{
    auto current = currentCaptureMode();
    if (current->isCapturing()) {
        OSLogging::camera().notice("Capture mode change to {} refused while {} is capturing", static_cast<int>(type),
                                   current->description());
        if (completion)
            completion(CaptureModeChangeError(CaptureModeSwitchError::busy));
        return;
    }
    // Must come before the new mode is made and installed: it puts the shared camera back on
    // automatic and clears distortion correction on the outgoing mode, which is still the current
    // one here.
    resetManualControls();
    auto mode = makeCaptureMode(type);
    mode->setDelegate(weak_from_this());
    // Only modes that can store to a chosen folder have this interface; for the others the cast
    // gives null and the step is passed over.
    if (auto *storable = dynamic_cast<CustomDirectoryStorable *>(mode.get())) {
        storable->setCustomStorageDelegate(weak_from_this());
        storable->setCustomStorageManager(customStorageManager_);
    }
    // The number tells a late preparation from the newest one. Say video gets 5 and photo gets 6
    // before video is ready: video's callback finds 5 against 6 and reports superseded, while
    // photo's finds 6 and is installed.
    const auto generation = ++switchGeneration_;
    switchingTo_ = type;
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    // The callback holds the new mode strongly, because until installation nothing else here owns
    // it. The presenter is held weakly, so a slow preparation does not keep it alive.
    mode->prepare([weak, mode, generation, completion](std::optional<ConfigurationError> error) {
        auto self = weak.lock();
        // Only the newest change clears the pending type. An older callback must leave it alone,
        // or targetCaptureModeType would forget the change that is still under way.
        if (self && generation == self->switchGeneration_)
            self->switchingTo_.reset();
        // Failure is tested before the generation, so an older change that fails still reports its
        // configuration error and not superseded.
        if (error) {
            OSLogging::camera().error("Error changing capture mode to {}: {}", mode->description(),
                                      description(*error));
            if (self)
                reportCameraSetupFailure(*self, *error);
            if (completion)
                completion(CaptureModeChangeError(*error));
            return;
        }
        // The presenter went away during preparation. The caller still gets an answer, without an
        // error, although no mode was installed.
        if (!self) {
            if (completion)
                completion(std::nullopt);
            return;
        }
        if (generation != self->switchGeneration_) {
            OSLogging::camera().notice("Capture mode {} prepared after a later change began; not installed",
                                       mode->description());
            if (completion)
                completion(CaptureModeChangeError(CaptureModeSwitchError::superseded));
            return;
        }
        // Installation happens at once and the screen follows in a later main-queue turn. In
        // between, currentCaptureMode already returns the new mode while the toolbars may still
        // show the old one.
        self->installCaptureMode(mode);
        // The presenter can go away before this block runs, so it is looked up again, and the
        // completion is called in either case.
        Queue::main()->async([weak, mode, completion] {
            if (auto self = weak.lock())
                self->finishCaptureModeChange(mode, completion);
            else if (completion)
                completion(std::nullopt);
        });
        if (auto reporter = OutsideServices::crashReporter()) {
            reporter->log("Capture mode changed: " + mode->description());
            reporter->setCustomValue("capture_mode", mode->description());
        }
    });
}

// Makes a prepared mode the current one and publishes what other threads read about it. It touches
// no screen delegate; that is left to finishCaptureModeChange.
void CameraPresenter::installCaptureMode(const std::shared_ptr<CaptureMode> &mode)
{
    (void)captureModeQueue_->sync([&] { safeCaptureMode_ = mode; });
    // The choice is stored only at this point, so a change that was refused, failed or was
    // superseded leaves the stored mode as it was.
    settingsProvider_->setCaptureMode(mode->captureModeType());
    const auto *audio = dynamic_cast<const AudioCapturable *>(mode.get());
    // Copied into an atomic so that audioLevelsUpdated can test it without entering the mode
    // queue. A mode that cannot capture audio gives false, and its levels are then ignored.
    audioMeteringActive_.store(audio && audio->audioMeteringEnabled());
    const auto &camera = *cameraModel_->camera();
    const auto device = camera.device();
    const auto preset = camera.sessionPreset();
    OSLogging::camera().notice(
        "Capture mode {} installed on {}, session preset {}", mode->description(),
        device ? CameraDevice(device->deviceType(), device->position()).description() : std::string("no camera"),
        preset ? preset->name : std::string("none"));
    // Set last, with release order, so a thread that sees true with an acquiring load also sees
    // the writes made above.
    modeInstalled_.store(true, std::memory_order_release);
}

// Brings the screen, the audio, the overlays and the readouts into line with the installed mode,
// on the main queue. The caller's completion comes near the end, so it finds the toolbars already
// updated.
void CameraPresenter::finishCaptureModeChange(const std::shared_ptr<CaptureMode> &mode,
                                              CaptureModeChangeCompletion completion)
{
    if (auto d = captureDelegate())
        d->captureModeDidChange(mode);
    // The manual controls of the new mode (AdjustmentControls.cpp).
    hideAdjustmentControl(showingAdjustmentControl_);
    openSlowShutterEffectForMode();
    systemCaptureControls_->install();
    updateDistortionButton();
    updateBracketingButton();
    updateHistogramVisibility();
    updateVoltshellToolbarButton();
    // Only a time-lapse mode has an interval and a frame count to show, and the cast picks it out.
    if (auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(mode.get()))
        if (auto d = timelapseViewDelegate())
            d->updateTimelapseTools(timelapse->interval(), timelapse->frameCount());
    audioModel_->configureAudio(false);
    setAudioMetersVisible();
    const auto &viewfinder = settingsProvider_->viewfinder();
    auto overlays = imageProcessingModel_->viewfinderOverlays();
    // Peaking needs both the setting and manual focus. The switch began by returning focus to
    // automatic, so it normally stays off here until focus is made manual again.
    overlays->enableFocusPeaking(viewfinder.focusPeakingEnabled() && isFocusManual_);
    overlays->enableHighlightClipping(viewfinder.highlightClippingEnabled());
    overlays->enableShadowClipping(viewfinder.shadowClippingEnabled());
    updateFocusPeakingColor();
    auto &camera = *cameraModel_->camera();
    if (auto resolution = camera.videoResolution()) {
        if (auto d = topToolbarDelegate())
            d->updateVideoResolutionIcon(*resolution);
        if (auto rate = camera.frameRate()) {
            // A rate below 1 is replaced by 30, so 0 is shown as 30 while 24 stays 24. The same
            // substitution is made wherever this presenter shows the video tools.
            if (videoToolsDelegate())
                videoToolsDelegate()->showVideoToolsInfo(*resolution, *rate < 1 ? 30 : *rate);
            // The new session's rate, which may have been set before the camera told anyone.
            frameRateChanged(*rate < 1 ? 30 : *rate);
        }
    }
    updateTopToolbar();
    showVideoAnalysisTools();
    // The LUT library hears the new mode's video colour space.
    imageProcessingModel_->refreshColorProfile();
    // The gallery button shows the new mode's newest item (a time-lapse mode: its newest
    // run; otherwise the newest photo or movie, also one of an earlier launch).
    refreshGalleryThumbnail(mode, false);
    updateLUTState();
    if (completion)
        completion(std::nullopt);
    sendWatchContext();
}

void CameraPresenter::reloadCurrentCaptureMode(CaptureModeChangeCompletion completion)
{
    refreshGalleryThumbnail(currentCaptureMode(), false);
    // Goes through the whole switch even when the type stays the same: a new mode object is made
    // and prepared, and the same busy and superseded answers apply.
    switchCaptureMode(targetCaptureModeType(), std::move(completion));
}

CaptureModeType CameraPresenter::targetCaptureModeType() const
{
    // A pending change counts before the installed mode. With photo installed and a switch to
    // video still preparing, a reload therefore asks for video again and does not undo the user's
    // choice.
    return switchingTo_.value_or(currentCaptureMode()->captureModeType());
}

void CameraPresenter::resetManualControls()
{
    auto &camera = *cameraModel_->camera();
    camera.resetTemperature();
    camera.resetExposureBias();
    camera.setFocusMode(platform::capture::FocusMode::continuousAutoFocus);
    camera.setExposureMode(platform::capture::ExposureMode::continuousAutoExposure);
    camera.setCustomExposureMode(false);
    if (auto *distortion = dynamic_cast<DistortionCorrectable *>(currentCaptureMode().get()))
        distortion->setDistortionCorrectionValue(0);
    auto bottom = bottomToolbarDelegate();
    // Pairs each control with the flag that records its manual state, so that button and flag are
    // cleared together. Focus and distortion are handled below: focus has overlay work to do as
    // well, and distortion has no such flag.
    const std::pair<AdjustmentKind, bool *> manual[] = {{AdjustmentKind::exposure, &isExposureManual_},
                                                        {AdjustmentKind::shutterSpeed, &isShutterSpeedManual_},
                                                        {AdjustmentKind::iso, &isISOManual_},
                                                        {AdjustmentKind::temperature, &isTempManual_}};
    for (const auto &[kind, flag] : manual) {
        if (bottom)
            bottom->setManual(false, control(kind));
        *flag = false;
    }
    // Goes through setManualControl because that also turns focus peaking off, which clearing the
    // flag alone would not do.
    setManualControl(control(AdjustmentKind::focus), false);
    if (bottom)
        bottom->setManual(false, control(AdjustmentKind::distortion));
    // Has to follow the clearing of the flags above, since isFlashAvailable refuses flash while
    // ISO, shutter speed or focus is manual. Asked earlier, it would answer for the old state.
    const bool flash = isFlashAvailable();
    if (auto top = topToolbarDelegate())
        top->setFlashButtonEnabled(flash);
    // Without an available flash both torch and flash go off; otherwise the stored choices are
    // applied again.
    applyStoredCameraOptions(!flash);
}

// Records the manual state of one control and tells the toolbar. Leaving manual focus also ends
// focus peaking; entering it does not start peaking here.
void CameraPresenter::setManualControl(const AdjustmentControlType &c, bool isManual)
{
    if (c.kind == AdjustmentKind::focus) {
        isFocusManual_ = isManual;
        if (!isManual)
            imageProcessingModel_->viewfinderOverlays()->enableFocusPeaking(false);
    }
    if (c.kind == AdjustmentKind::iso)
        isISOManual_ = isManual;
    if (c.kind == AdjustmentKind::shutterSpeed)
        isShutterSpeedManual_ = isManual;
    if (c.kind == AdjustmentKind::exposure)
        isExposureManual_ = isManual;
    if (c.kind == AdjustmentKind::temperature)
        isTempManual_ = isManual;
    // Also reached by kinds without a flag, such as distortion, whose manual state then lives in
    // the toolbar alone.
    if (auto bottom = bottomToolbarDelegate())
        bottom->setManual(isManual, c);
}

bool CameraPresenter::isFlashAvailable() const
{
    auto &camera = *cameraModel_->camera();
    auto device = camera.device();
    // Flash needs a back camera with a flash, and ISO, shutter speed and focus all automatic.
    // Manual exposure bias and temperature do not rule it out. With no camera the first test fails
    // and the rest is not evaluated.
    return device && device->position() == DevicePosition::back && camera.deviceHasFlash() && !isISOManual_ &&
           !isShutterSpeedManual_ && !isFocusManual_ && !settingsProvider_->shared().vantorLens();
}

void CameraPresenter::applyStoredCameraOptions(bool useDefaults)
{
    const auto &shared = settingsProvider_->shared();
    // The stored torch follows the flash choice; only a mode that lights the scene
    // continuously turns it on (a photo's flash never lights the torch).
    const bool torchMode = dynamic_cast<TorchLighting *>(currentCaptureMode().get()) != nullptr;
    cameraModel_->setTorchMode(useDefaults || !torchMode ? platform::capture::TorchMode::off : shared.torchMode());
    cameraModel_->setFlashMode(useDefaults ? platform::capture::FlashMode::off : shared.flashMode());
}

// MARK: shutter

void CameraPresenter::logShutterPressed(int type)
{
    auto mode = currentCaptureMode();
    logShutterButtonEvent(mode->captureModeType() != CaptureModeType::photo, static_cast<ShutterSource>(type));
    // The event is logged before the mode hears of the touch, so the log entry describes the mode
    // as it was before the press had any effect.
    currentCaptureMode()->captureButtonTouchDown();
}

// Turns a stream of force readings into shutter events. The state runs from none to halfDown to
// down, then to halfUp when the force drops, and back to down if it rises again. A first reading
// at full force goes straight to down without the half-press lock.
void CameraPresenter::handleCaptureButtonHalfPress(GestureState state, double force)
{
    switch (state) {
    case GestureState::began: {
        halfPressGenerator_ = true;
        isQuickPress_ = true;
        // Numbers each press so that an old window end is ignored. If press 1 ends at 150 ms and a
        // new one begins at 160 ms, the counter has moved from 1 to 3; the callback at 200 ms
        // carries 1 and does nothing, and the one at 360 ms carries 3 and ends the window.
        const auto timer = ++quickPressTimer_;
        Queue::main()->asyncAfter(kQuickPressWindow, [weak = weak_from_this(), timer] {
            auto self = weak.lock();
            if (self && self->quickPressTimer_ == timer)
                self->quickPressEnd();
        });
        return;
    }
    case GestureState::changed:
        if (isQuickPress_)
            return;
        // Below the threshold the previous state decides. From down the press is taken back,
        // halfUp just keeps scaling the button, and a first light press locks the crosshairs once.
        if (force < kForceThreshold) {
            switch (forceShutterState_) {
            case ForceShutterState::halfDown:
                return;
            case ForceShutterState::down:
                // Easing off a full press cancels the touch but leaves the gesture running.
                // Pressing past the threshold again sends another touch down to the mode.
                currentCaptureMode()->captureButtonTouchCancelled();
                forceShutterState_ = ForceShutterState::halfUp;
                break;
            case ForceShutterState::halfUp:
                break;
            default:
                lockCrosshairsForHalfPress();
                if (halfPressGenerator_)
                    ++halfPressHaptics_;
                forceShutterState_ = ForceShutterState::halfDown;
                return;  // the button keeps its scale while half down
            }
            scaleCaptureButton(force);
            lastShutterForce_ = force;
            return;
        }
        // Readings keep arriving while the finger stays down, and this test lets just the first of
        // them act as the shutter press.
        if (forceShutterState_ == ForceShutterState::down)
            return;
        logShutterPressed(1);
        forceShutterState_ = ForceShutterState::down;
        return;
    case GestureState::ended:
        // A press that is still fully down is cancelled before the touch up follows. After a half
        // press or a quick tap the mode gets the touch up alone.
        if (forceShutterState_ == ForceShutterState::down)
            currentCaptureMode()->captureButtonTouchCancelled();
        releaseHalfPressCrosshairLocks();
        currentCaptureMode()->captureButtonTouchUp(1);
        releaseHalfPressCrosshairLocks();
        forceShutterState_ = ForceShutterState::none;
        lastShutterForce_ = 0;
        ++quickPressTimer_;  // any pending window end is stale now
        halfPressGenerator_ = false;
        return;
    case GestureState::cancelled:
        return;
    }
}

void CameraPresenter::quickPressEnd() { isQuickPress_ = false; }

void CameraPresenter::scaleCaptureButton(double force)
{
    // Leaves the button alone while capturing and once the force is within 0.1 of the threshold,
    // so scaling stops at about 0.5.
    if (currentCaptureMode()->isCapturing() || kForceThreshold - force < 0.1)
        return;
    // The circle shrinks as the force grows: 0 gives 0.8, and 0.3 gives -0.5 * 0.25 + 0.8 = 0.675.
    if (auto d = captureDelegate())
        d->scaleCaptureButtonInnerCircle(force / -kForceThreshold * 0.25 + 0.8);
}

// MARK: capture-button feedback

void CameraPresenter::animateCaptureButtonDown()
{
    auto d = captureDelegate();
    if (!d)
        return;
    // With force touch on, the inner circle shows the press itself; otherwise the button pulses.
    // animateCaptureButtonUp tests the same setting, so each start has its matching end as long as
    // the setting does not change during the press.
    if (settingsProvider_->shared().forceTouchEnabled())
        d->setCaptureButtonInnerCirclePressed(true);
    else
        d->startCaptureButtonPulse();
}

void CameraPresenter::animateCaptureButtonUp()
{
    auto d = captureDelegate();
    if (!d)
        return;
    if (settingsProvider_->shared().forceTouchEnabled())
        d->resetCaptureButtonInnerCircle();
    else
        d->endCaptureButtonPulse();
}

void CameraPresenter::animateCaptureButtonCancel()
{
    auto d = captureDelegate();
    // Without force touch a cancel changes nothing on screen.
    if (d && settingsProvider_->shared().forceTouchEnabled())
        d->scaleCaptureButtonInnerCircle(0.65);
}

// MARK: photo-mode reports

void CameraPresenter::photoCaptureStarted()
{
    if (auto d = captureDelegate())
        d->showBurstCounter();
    if (auto top = topToolbarDelegate())
        top->setTopToolbarEnabled(false);
    // The mode selector follows the mode.
    if (auto bottom = bottomToolbarDelegate())
        bottom->setCaptureModeSelectorEnabled(!currentCaptureMode()->isCapturing());
    if (auto d = captureDelegate())
        d->startCaptureButtonPulse();
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->log("Started capture: Burst");
        reporter->setCustomValue("isCapturing", "true");
    }
    sendWatchContext();
}

void CameraPresenter::updateBurstCounter(int count)
{
    if (auto d = captureDelegate())
        d->showBurstCount(count);
    // Free space is checked at every tenth photo and not at each one, so a burst pays for the
    // check at 10, 20, 30 and so on. A count of 0 also passes the test.
    if (count % 10 == 0)
        checkStorageSpace(CaptureModeType::photo);
}

void CameraPresenter::updateTimerButton(const TimedShotState &state)
{
    if (auto top = topToolbarDelegate())
        top->setTopToolbarButtonImage(TopToolbarButtonType::timer, timerIconName(state));
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->log("Timer mode changed: " + state.title());
        reporter->setCustomValue("timer_mode", state.title());
    }
    sendWatchContext();
}

void CameraPresenter::photoCaptureFinished()
{
    if (auto d = captureDelegate())
        d->hideBurstCounter();
    if (auto top = topToolbarDelegate())
        top->setTopToolbarEnabled(true);
    if (auto header = headerMessagingDelegate())
        header->hideWideHeader(WideHeaderType::storageLow);
    if (auto d = captureDelegate())
        d->endCaptureButtonPulse();
    // The counterpart of the step in photoCaptureStarted: the mode must have left its capturing
    // state before it reports, so that the selector comes back.
    if (auto bottom = bottomToolbarDelegate())
        bottom->setCaptureModeSelectorEnabled(!currentCaptureMode()->isCapturing());
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->log("Ended capture: Burst");
        reporter->setCustomValue("isCapturing", "false");
    }
    sendWatchContext();
}

void CameraPresenter::startCaptureButtonPulse()
{
    if (auto d = captureDelegate())
        d->startCaptureButtonPulse();
}

void CameraPresenter::stopCaptureButtonPulse()
{
    // Also removes the countdown of a timed shot, so this one call clears both whether the timer
    // ran out or was stopped.
    if (auto d = captureDelegate()) {
        d->removeTimedShotTimer();
        d->endCaptureButtonPulse();
    }
    sendWatchContext();
}

void CameraPresenter::sendTimerStateToWatch(int seconds)
{
    if (auto d = captureDelegate())
        d->showTimedShotTimer(seconds);
    // Despite the key, the value is the moment the countdown ends: 10 seconds started at 12:00:00
    // sends 12:00:10. A point in time stays right even if the message arrives late.
    if (watchLink_)
        watchLink_->sendMessage({{"timerStarted", std::chrono::system_clock::now() + std::chrono::seconds(seconds)}});
}

void CameraPresenter::showCaptureFailureAlert()
{
    if (auto d = headerMessagingDelegate())
        d->showCaptureFailureAlert();
}

void CameraPresenter::showCaptureFailureAlertWithCause(const std::string &cause)
{
    // An empty cause falls back to the plain alert, so the user does not see an alert with a blank
    // explanation.
    if (cause.empty())
        return showCaptureFailureAlert();
    if (auto d = headerMessagingDelegate())
        d->showCaptureFailureAlertWithCause(cause);
}

// MARK: video-mode reports

const char *CameraPresenter::outOfStorageTitle() { return "Out of Storage"; }

const char *CameraPresenter::outOfStorageMessage()
{
    return "It looks like your device is out of storage. Please free some space to continue recording.";
}

namespace {

// Records one log line and one key together, and does nothing when no crash reporter is installed.
void crashBreadcrumb(const std::string &line, const char *key, const std::string &value)
{
    if (auto reporter = OutsideServices::crashReporter()) {
        reporter->log(line);
        reporter->setCustomValue(key, value);
    }
}

}  // namespace

void CameraPresenter::videoRecordingStarted()
{
    // The recording meters its own sound.
    recordingSound_ = true;
    updateAudioLevelStream();
    if (auto d = captureDelegate())
        d->videoRecordingDidStart();
    if (auto bottom = bottomToolbarDelegate()) {
        bottom->setBottomToolbarHidden(true);
        bottom->setCaptureModeSelectorEnabled(!currentCaptureMode()->isCapturing());
    }
    isBottomToolbarHidden_ = true;
    auto &camera = *cameraModel_->camera();
    if (auto resolution = camera.videoResolution(); resolution && camera.frameRate())
        if (auto tools = videoToolsDelegate())
            tools->showVideoToolsInfo(*resolution, *camera.frameRate() < 1 ? 30 : *camera.frameRate());
    if (auto tools = videoToolsDelegate())
        tools->setVideoToolShown(VideoToolType::timer, true);
    // A timer left from an earlier recording is stopped first, so that two timers cannot both
    // advance totalSeconds_.
    stopVideoTimer();
    totalSeconds_ = 0;
    videoTimer_ = platform::dispatch::Timer::make(nullptr);
    // The presenter owns the timer and the timer owns this handler, so a strong capture would keep
    // both alive.
    videoTimer_->setEventHandler([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        ++self->totalSeconds_;
        if (auto tools = self->videoToolsDelegate())
            tools->setRecordingTime(self->totalSeconds_);
    });
    // The first tick comes after one full second and finds the count at 0, so the display goes to
    // 1 when one second has passed.
    videoTimer_->schedule(std::chrono::seconds(1), std::chrono::seconds(1));
    videoTimer_->resume();
    crashBreadcrumb("Started capture: Video", "isCapturing", "true");
    eventLog_->log(VideoEventLog::Event::recordingStateChanged(true));
    startStorageMonitoring(CaptureModeType::video);
    sendWatchContext();
    // The clean feed keeps its turn while the movie records.
    if (externalDisplayManager_)
        externalDisplayManager_->setRotationEnabled(false);
}

void CameraPresenter::stopVideoTimer()
{
    // Calls may repeat: both saving and finishing stop the timer, and the second call finds no
    // timer and does nothing.
    if (videoTimer_)
        videoTimer_->cancel();
    videoTimer_.reset();
}

void CameraPresenter::videoRecordingSaving()
{
    // Stops the count without clearing it. The recorded length stays in totalSeconds_ until
    // videoRecordingFinished, and the text below replaces the running time meanwhile.
    stopVideoTimer();
    if (auto d = captureDelegate())
        d->showCaptureButtonBusy();
    if (auto tools = videoToolsDelegate())
        tools->setTimerText("Saving...");
}

void CameraPresenter::videoRecordingFinished()
{
    stopVideoTimer();
    // The recording's sound ends with it: the meter shows the input again from silence.
    recordingSound_ = false;
    silenceAudioMeter();
    updateAudioLevelStream();
    if (auto d = captureDelegate())
        d->videoRecordingDidStop();
    if (auto bottom = bottomToolbarDelegate())
        bottom->setBottomToolbarHidden(false);
    isBottomToolbarHidden_ = false;
    stopStorageMonitoring();
    logCaptureAnalytics();
    // Cleared only after logCaptureAnalytics has run, so the length of the recording is still in
    // place during that call.
    totalSeconds_ = 0;
    if (auto tools = videoToolsDelegate())
        tools->setVideoToolShown(VideoToolType::timer, false);
    // The controls turn back to the device's orientation.
    constexpr double pi = 3.14159265358979323846;
    const double angles[] = {0, pi, pi / 2, -pi / 2};
    const int orientation = orientationManager_->deviceOrientation.load();
    // Orientations 1 to 4 index the table, so 3 gives angles[2], a quarter turn of pi / 2. Other
    // values have no angle, and the interface then keeps its present rotation.
    if (orientation >= 1 && orientation <= 4)
        if (auto d = captureDelegate())
            d->rotateInterface(angles[orientation - 1]);
    if (auto bottom = bottomToolbarDelegate())
        bottom->setCaptureModeSelectorEnabled(!currentCaptureMode()->isCapturing());
    crashBreadcrumb("Ended capture: Video", "isCapturing", "false");
    updateStorageCrashReporterKeys();
    eventLog_->log(VideoEventLog::Event::recordingStateChanged(false));
    sendWatchContext();
    if (externalDisplayManager_)
        externalDisplayManager_->setRotationEnabled(true);
}

// The handler gets true for the action and false for Cancel, and may be empty. It answers a button
// press: with no header delegate no alert appears and the handler is not called.
void CameraPresenter::showVideoAlert(const std::string &title, const std::string &message,
                                     const std::string &actionTitle, std::function<void(bool)> handler)
{
    auto d = headerMessagingDelegate();
    if (!d)
        return;
    d->presentAlert(title, message,
                    {AlertAction{actionTitle, AlertAction::Style::defaultStyle,
                                 [handler] {
                                     if (handler)
                                         handler(true);
                                 }},
                     AlertAction{"Cancel", AlertAction::Style::cancel, [handler] {
                                     if (handler)
                                         handler(false);
                                 }}});
}

void CameraPresenter::showOpenSettingsAlert(const std::string &title, const std::string &message,
                                            const std::string &cancelTitle)
{
    if (auto d = headerMessagingDelegate())
        d->presentAlert(title, message,
                        {AlertAction{"Open Settings", AlertAction::Style::defaultStyle, {}},
                         AlertAction{cancelTitle, AlertAction::Style::cancel, {}}});
}

void CameraPresenter::showOutOfStorageAlert()
{
    if (auto d = headerMessagingDelegate())
        d->presentAlert(outOfStorageTitle(), outOfStorageMessage(),
                        {AlertAction{"OK", AlertAction::Style::defaultStyle, {}}});
}

void CameraPresenter::showStorageWarning(const std::string &message)
{
    // Raised while the settings may be open (a codec change there): what the camera
    // screen presents is closed first, so that the warning is seen.
    if (auto settings = settingsDelegate())
        settings->dismissPresentedScreens();
    if (auto d = headerMessagingDelegate())
        d->presentAlert("Storage Warning", message, {AlertAction{"OK", AlertAction::Style::defaultStyle, {}}});
}

void CameraPresenter::colorProfileChanged(patinor::ColorProfile profile)
{
    imageProcessingModel_->refreshColorProfile();
    const auto word = colorProfileText(profile);
    crashBreadcrumb("Color profile changed: " + word, "color_profile", word);
}

void CameraPresenter::updateVideoTools()
{
    auto &camera = *cameraModel_->camera();
    if (auto resolution = camera.videoResolution(); resolution && camera.frameRate())
        if (auto tools = videoToolsDelegate())
            tools->showVideoToolsInfo(*resolution, *camera.frameRate() < 1 ? 30 : *camera.frameRate());
    showVideoAnalysisTools();
}

void CameraPresenter::mediaAppendFailed(const camera::MediaAppendFailureReason &reason)
{
    // Only a video mode has a movie to end; for another current mode the report is dropped.
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    if (!video)
        return;
    OSLogging::camera().error("The movie writer failed{}; ending the recording",
                              reason.outOfStorage ? " (the disk is full)" : "");
    // The video and the sound track each report the writer's failure: only the report
    // that ends a running recording tells the user (once), later ones find it ending.
    const bool endsTheRecording = video->capturingState() == CapturingState::capturing;
    // The state is read above because this call can change it; read afterwards, a running
    // recording could no longer be told from one already ending. A full disk therefore brings one
    // alert, even when picture and sound both fail.
    video->stopRecording(reason.outOfStorage);
    if (reason.outOfStorage && endsTheRecording)
        showOutOfStorageAlert();
}

namespace {
// A recording that drops this many frames within the window tells the user (at most
// once in `kDropNoticeInterval`): a loaded machine can lose most of a movie's frames.
constexpr std::size_t kDropsToTell = 15;
// At this window and limit, drops 0.1 s apart reach 15 after 1.4 s and are reported. Drops 0.15 s
// apart put at most 14 in the window and are not.
constexpr auto kDropWindow = std::chrono::seconds(2);
// While drops go on, a notice at 1.4 s is followed by the next no sooner than 6.4 s.
constexpr auto kDropNoticeInterval = std::chrono::seconds(5);
}  // namespace

const char *CameraPresenter::droppingFramesMessage() { return "DROPPING FRAMES"; }

void CameraPresenter::sampleBufferDropped(camera::DroppedBufferType type, camera::DroppedBufferReason reason)
{
    OSLogging::camera().debug("Dropped {} frame: {}", camera::rawValue(type), camera::rawValue(reason));
    // Every drop enters the event log, whatever its type or the mode. The notice to the user
    // further down counts only video frames lost while video mode is capturing.
    eventLog_->log(VideoEventLog::Event::droppedBuffer(type, reason, 1));
    const auto mode = currentCaptureMode();
    if (type != camera::DroppedBufferType::video || !mode || mode->captureModeType() != CaptureModeType::video ||
        !mode->isCapturing())
        return;
    const auto now = platform::dispatch::clock()->now();
    // Entries older than the window go before the new one is added, so the size is the number of
    // drops in the last two seconds, this one included.
    std::erase_if(recentVideoDrops_, [&](auto at) { return now - at > kDropWindow; });
    recentVideoDrops_.push_back(now);
    if (recentVideoDrops_.size() < kDropsToTell || (lastDropNotice_ && now - *lastDropNotice_ < kDropNoticeInterval))
        return;
    lastDropNotice_ = now;
    OSLogging::camera().error("The recording is dropping frames: {} in the last {} s (last: {})",
                              recentVideoDrops_.size(), kDropWindow.count(), camera::rawValue(reason));
    if (auto d = headerMessagingDelegate())
        d->showQuickHeaderMessage(droppingFramesMessage());
}

void CameraPresenter::movieRecordingFinished(const std::optional<std::filesystem::path> &url,
                                             const std::optional<std::string> &error)
{
    if (auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode()))
        video->cameraFinishedRecording(url, error);
}

// An interrupted session ends the capture of whichever mode is current, and nobody waits for the
// end, so the completion is empty.
void CameraPresenter::cameraSessionWasInterrupted() { currentCaptureMode()->stopCapture({}); }

// MARK: crosshairs

platform::capture::Point CameraPresenter::cameraPoint(CrosshairPoint centre, double viewWidth, double viewHeight)
{
    // The axes are swapped and one is turned round, since the camera's coordinates lie a quarter
    // turn from the upright view. In a 300 by 400 view the centre (75, 100) becomes (0.25, 0.75).
    // The view's size must not be zero.
    return platform::capture::Point{centre.y / viewHeight, 1.0 - centre.x / viewWidth};
}

void CameraPresenter::setFocusPointFromCrosshair()
{
    // Until the viewfinder has reported its size, the point cannot be scaled and the camera is
    // left alone.
    if (!viewfinderSize_)
        return;
    using platform::capture::FocusMode;
    cameraModel_->camera()->setFocus(cameraPoint(focusCrosshairCenter_, viewfinderSize_->first, viewfinderSize_->second),
                                     focusCrosshairLocked_ ? FocusMode::locked : FocusMode::continuousAutoFocus);
}

void CameraPresenter::setExposurePointFromCrosshair()
{
    if (!viewfinderSize_)
        return;
    using platform::capture::ExposureMode;
    // A locked crosshair holds the exposure for this point, and an unlocked one lets the camera go
    // on adjusting there. Focus follows the same rule with its own crosshair.
    cameraModel_->camera()->setExposure(
        cameraPoint(exposureCrosshairCenter_, viewfinderSize_->first, viewfinderSize_->second),
        exposureCrosshairLocked_ ? ExposureMode::locked : ExposureMode::continuousAutoExposure);
}

void CameraPresenter::setFocusAndExposurePoint()
{
    if (!viewfinderSize_)
        return;
    using platform::capture::ExposureMode;
    using platform::capture::FocusMode;
    // Worked out once and used for both calls, so focus and exposure are measured at the same
    // place and share one lock.
    const auto point = cameraPoint(combinedCrosshairCenter_, viewfinderSize_->first, viewfinderSize_->second);
    auto &camera = *cameraModel_->camera();
    camera.setFocus(point, combinedCrosshairLocked_ ? FocusMode::locked : FocusMode::continuousAutoFocus);
    camera.setExposure(point,
                       combinedCrosshairLocked_ ? ExposureMode::locked : ExposureMode::continuousAutoExposure);
}

// MARK: camera-model reports

void CameraPresenter::videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                         const platform::media::FormatDescription &formatDescription,
                                         platform::media::Time presentationTime, bool isRecording)
{
    // The frame goes to the frame engine before it is noted, so logging the first one does not
    // delay its delivery.
    imageProcessingModel_->metalEngine()->receivedVideoFrame(pixelBuffer, formatDescription, presentationTime,
                                                             isRecording);
    noteFrame(formatDescription);
}

void CameraPresenter::handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                       const platform::media::FormatDescription &formatDescription,
                                       platform::media::Time presentationTime, bool isRecording,
                                       const camera::QCameraVideoDelegate::FrameHandOn &handOn)
{
    // Same path as videoFrameCaptured, except that the engine also gets the hand-on callback for
    // this frame.
    imageProcessingModel_->metalEngine()->receivedVideoFrame(pixelBuffer, formatDescription, presentationTime,
                                                             isRecording, handOn);
    noteFrame(formatDescription);
}

void CameraPresenter::noteFrame(const platform::media::FormatDescription &formatDescription)
{
    // After the first frame the cheap relaxed load ends the test. If two threads meet at the
    // start, the exchange lets just one of them write the log line.
    if (!firstFrameSeen_.load(std::memory_order_relaxed) && !firstFrameSeen_.exchange(true))
        OSLogging::camera().notice("Camera frames reach the frame engine: {}x{}", formatDescription.dimensions.width,
                                   formatDescription.dimensions.height);
}

void CameraPresenter::audioLevelsUpdated(const std::vector<camera::AudioChannelLevels> &levels)
{
    // Never waits on the capture-mode queue: the metering switch is read as set
    // when the mode was installed.
    if (levels.empty() || !audioMeteringActive_.load(std::memory_order_relaxed))
        return;
    // Noted only for levels that are used, so the arrival record does not grow while metering is
    // off or a report is empty.
    levelArrivals_.arrived(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               platform::dispatch::clock()->now().time_since_epoch())
                               .count());
    auto store = [](const camera::AudioChannelLevels &l, std::atomic<float> &raw, std::atomic<float> &peak,
                    std::atomic<float> &avg) {
        // The raw value keeps only levels above zero, while the other two map -48 to 0 and 0 to 1:
        // a level of -12 gives 0.75, and anything under -48 is held at 0. There is no upper limit,
        // so a positive level gives more than 1.
        raw.store(l.peakHoldLevel >= 0 ? l.peakHoldLevel : 0);
        peak.store(std::max(0.0f, l.peakHoldLevel / 48 + 1));
        avg.store(std::max(0.0f, l.averagePowerLevel / 48 + 1));
    };
    store(levels[0], ch1Raw_, ch1Peak_, ch1Avg_);
    // A single channel is shown on both meters. Channels after the second are not shown.
    store(levels.size() == 1 ? levels[0] : levels[1], ch2Raw_, ch2Peak_, ch2Avg_);
}

AudioMeterLevels CameraPresenter::audioMeteringLevels() const
{
    // The six values are read one by one, so a reading taken during an update may combine old and
    // new levels. This needs no lock on the audio path.
    return AudioMeterLevels{ch1Raw_.load(), ch1Peak_.load(), ch1Avg_.load(),
                            ch2Raw_.load(), ch2Peak_.load(), ch2Avg_.load()};
}

void CameraPresenter::cameraLoadingStarted()
{
    cameraLoading_ = true;
    applyVolumeHandlerState();
    if (auto d = captureDelegate())
        d->showCameraLoading();
}

void CameraPresenter::cameraLoadingFinished()
{
    cameraLoading_ = false;
    cameraHasLoaded_ = true;
    applyVolumeHandlerState();
    if (auto d = captureDelegate())
        d->cameraDidFinishLoading();
    showZentrixStatusMessage();
    // The readouts start from the camera's values, not from their placeholders.
    cameraModel_->reportExposureValues();
}

void CameraPresenter::captureErrorOccurred(const CaptureError &error) { recordCaptureError(error); }

void CameraPresenter::updateFocusButtonManualState(bool lockingFocusSupported)
{
    // The button is dimmed whenever the camera cannot lock its focus. Manual focus is then
    // switched off as well, which also ends focus peaking.
    if (auto bottom = bottomToolbarDelegate())
        bottom->setButtonDimmed(control(AdjustmentKind::focus), !lockingFocusSupported);
    if (!lockingFocusSupported)
        setManualControl(control(AdjustmentKind::focus), false);
}

void CameraPresenter::photoCodecChanged(camera::PhotoCodecType codec)
{
    closeTopToolbarMenu();
    if (auto d = topToolbarDelegate())
        d->updatePhotoFormatIcon(codec);
    showRAWDesqueezeNotice();
    // Distortion cannot be corrected in RAW (AdjustmentControls.cpp); RAW photos take
    // the full sensor at no zoom.
    const bool raw = codec == camera::PhotoCodecType::raw || codec == camera::PhotoCodecType::proRaw;
    setDistortionButtonDimmed(raw);
    if (auto d = topToolbarDelegate())
        d->setTopToolbarButtonDisabled(TopToolbarButtonType::resolution, raw);
    if (raw)
        cameraModel_->camera()->setZoomFactor(1.0);
    // The codec report can arrive in any mode, but the crash record gets it only when the current
    // mode takes photos.
    if (dynamic_cast<PhotoCapturable *>(currentCaptureMode().get()))
        crashBreadcrumb(std::string("Photo format changed: ") + camera::description(codec), "photo_format",
                        camera::description(codec));
}

// Called by the camera model through the refresh callback set during construction. A mode without
// an output ratio passes an empty value on, and the delegate decides the layout for that case.
void CameraPresenter::updateViewfinderAspectRatio()
{
    auto d = captureDelegate();
    if (!d)
        return;
    std::optional<double> ratio;
    if (const auto r = currentCaptureMode()->outputAspectRatio())
        ratio = double(*r);
    d->applyViewfinderAspectRatio(ratio);
}

void CameraPresenter::videoCodecChanged(const platform::capture::VideoCodecType &codec)
{
    eventLog_->log("Video codec changed to " + camera::description(codec));
}

void CameraPresenter::showThumbnailLoadingSpinner()
{
    if (auto d = galleryDelegate())
        d->showThumbnailLoadingSpinner();
}

void CameraPresenter::hideThumbnailLoadingSpinner()
{
    if (auto d = galleryDelegate())
        d->hideThumbnailLoadingSpinner();
}

// The spinner is shown from the start of a save until cameraRollDidEndSaving, so the two reports
// have to come in pairs.
void CameraPresenter::cameraRollWillSave() { showThumbnailLoadingSpinner(); }

void CameraPresenter::cameraRollDidEndSaving() { hideThumbnailLoadingSpinner(); }

void CameraPresenter::cameraRoll(const platform::photos::Thumbnail &didLoadThumbnail)
{
    if (auto d = galleryDelegate())
        d->setThumbnailImage(didLoadThumbnail);
}

// With nothing left to show, the old picture is removed, so the button does not go on showing an
// item that no longer exists.
void CameraPresenter::cameraRollIsEmpty()
{
    if (auto d = galleryDelegate())
        d->clearThumbnailImage();
}

// MARK: background

bool CameraPresenter::isCurrentModeCapturing() { return currentCaptureMode()->isCapturing(); }

void CameraPresenter::stopCurrentCapture(std::function<void()> completion)
{
    // The completion is passed to the mode, which decides when to call it; this function returns
    // without waiting for it.
    currentCaptureMode()->stopCapture(std::move(completion));
}

}  // namespace app
