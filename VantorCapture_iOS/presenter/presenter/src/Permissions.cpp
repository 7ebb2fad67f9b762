// The first-run permissions (camera, photo library, microphone), their refusal
// alerts and the location permission behind geotagging. System answers arrive on
// any thread and reach the presenter on the main queue, always asynchronously.
#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/PermissionSteps.h>

#include <App/Location/LocationManager.h>
#include <App/Logging/OSLogging.h>

#include <Platform/Capture/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

namespace app {

namespace {

namespace capture = platform::capture;
namespace photos = platform::photos;

// Serves the microphone as well: the media type decides which permission is read.
capture::AuthorizationStatus cameraStatus(capture::MediaType type) { return capture::Authorization::status(type); }

// No library reads as denied, so callers that find notDetermined know that a library was there to
// say so.
photos::AuthorizationStatus photoLibraryStatus()
{
    auto library = photos::Library::shared();
    return library ? library->authorizationStatus() : photos::AuthorizationStatus::denied;
}

// Limited access saves photos and movies as well as full access does.
bool canSave(photos::AuthorizationStatus status)
{
    return status == photos::AuthorizationStatus::authorized || status == photos::AuthorizationStatus::limited;
}

// Queues even when already on the main thread, so a block never runs inside the call that posted
// it.
void onMain(std::function<void()> block) { platform::dispatch::Queue::main()->async(std::move(block)); }

}  // namespace


// The order is the order of asking: camera, photo library, microphone. The first two are missing
// until they are granted, while the microphone is missing only until the user has answered. An
// authorized camera, limited library access and a denied microphone therefore give none.
MissingPermission nextMissingPermission()
{
    if (cameraStatus(capture::MediaType::video) != capture::AuthorizationStatus::authorized)
        return MissingPermission::camera;
    if (!canSave(photoLibraryStatus()))
        return MissingPermission::photoLibrary;
    if (cameraStatus(capture::MediaType::audio) == capture::AuthorizationStatus::notDetermined)
        return MissingPermission::microphone;
    return MissingPermission::none;
}

// Tells whether the camera may be used and captures can be saved; the microphone has no say. The
// answer comes after this method has returned, on each path, so callers can finish their own
// set-up first.
void CameraPresenter::readCapturePermissions(std::function<void(bool authorized)> answer)
{
    const bool camera = cameraStatus(capture::MediaType::video) == capture::AuthorizationStatus::authorized;
    auto library = photos::Library::shared();
    const auto status = photoLibraryStatus();
    // The desktop's photo library decides without asking the user: its answer, not
    // its undetermined status, says whether the permission screen is needed.
    if (camera && library && status == photos::AuthorizationStatus::notDetermined) {
        // Reached only with the camera authorized. Without it the result is false whatever the
        // library says, so the library is not asked.
        library->requestAuthorization([answer = std::move(answer)](photos::AuthorizationStatus decided) {
            onMain([answer, decided] { answer(canSave(decided)); });
        });
        return;
    }
    // An authorized camera with limited library access answers true, with denied access false.
    onMain([answer = std::move(answer), ok = camera && canSave(status)] { answer(ok); });
}

void CameraPresenter::showPermissions(std::function<void()> completion)
{
    if (auto delegate = permissionsViewDelegate())
        delegate->showPermissions(std::move(completion));
}

// Brings the permission view up to date with what the system already grants, without asking for
// anything. It only ever marks a permission as granted; one that was withdrawn is not unmarked
// here.
void CameraPresenter::checkPermissions()
{
    auto delegate = permissionsViewDelegate();
    PermissionsView *view = delegate ? delegate->permissionsView() : nullptr;
    if (!view)
        return;
    if (cameraStatus(capture::MediaType::video) == capture::AuthorizationStatus::authorized) {
        view->cameraAuthorized = true;
        view->showCameraGranted();
    }
    if (canSave(photoLibraryStatus())) {
        view->galleryAuthorized = true;
        view->showGalleryGranted();
    }
    if (cameraStatus(capture::MediaType::audio) == capture::AuthorizationStatus::authorized) {
        view->microphoneAuthorized = true;
        view->showMicrophoneGranted();
    }
}

// Moves the first run one step on: hides the view when nothing is missing, otherwise lets the view
// ask for its next permission.
void CameraPresenter::refreshPermissionsView()
{
    auto delegate = permissionsViewDelegate();
    if (!delegate)
        return;
    // A refused microphone does not hold up the first run (video asks again).
    if (nextMissingPermission() == MissingPermission::none) {
        delegate->hidePermissionsView();
        return;
    }
    if (auto *view = delegate->permissionsView())
        view->requestNextPermission();
}

// Camera or microphone: granted goes to `result` (on the main queue when the user
// is asked); a refusal, restricted included, shows its alert.
static void requestCaptureAccess(CameraPresenter &presenter, capture::MediaType type, void (CameraPresenter::*result)(bool),
                          const char *deniedTitle, const char *deniedMessage)
{
    // An existing grant reaches `result` within this call, a fresh answer only later through the
    // main queue. A refusal given in the system's dialog goes to `result` as false and shows no
    // alert; the next request finds the status denied and shows it.
    switch (cameraStatus(type)) {
    case capture::AuthorizationStatus::authorized: (presenter.*result)(true); return;
    case capture::AuthorizationStatus::notDetermined: {
        // The dialog can stay open for long, so the presenter is held weakly and an answer that
        // outlives it is dropped.
        std::weak_ptr<CameraPresenter> weak = presenter.weak_from_this();
        capture::Authorization::requestAccess(type, [weak, result](bool granted) {
            onMain([weak, result, granted] {
                if (auto self = weak.lock())
                    ((*self).*result)(granted);
            });
        });
        return;
    }
    // The system does not ask a second time after a refusal, so the way on is the Settings app.
    case capture::AuthorizationStatus::denied:
    case capture::AuthorizationStatus::restricted: presenter.showOpenSettingsAlert(deniedTitle, deniedMessage, "Cancel");
    }
}

void CameraPresenter::requestCameraAccess()
{
    requestCaptureAccess(*this, capture::MediaType::video, &CameraPresenter::cameraAccessResult,
                         "Camera Access Denied",
                         "Camera access was previously denied. Please enable camera permissions in Settings.");
}

void CameraPresenter::cameraAccessResult(bool granted)
{
    if (!granted)
        return;
    if (auto delegate = permissionsViewDelegate())
        if (auto *view = delegate->permissionsView()) {
            view->cameraAuthorized = true;
            view->showCameraGranted();
        }
    // Runs even when no permission view is up: the current mode is made again now that the camera
    // may be used.
    reloadCurrentCaptureMode();
}

// The photo library has its own status type, limited access included, so it repeats the steps of
// requestCaptureAccess rather than sharing them.
void CameraPresenter::requestPhotoLibraryAccess()
{
    const auto status = photoLibraryStatus();
    if (canSave(status)) {
        photoLibraryAccessResult(true);
        return;
    }
    if (status == photos::AuthorizationStatus::notDetermined) {
        // Used without a null check because photoLibraryStatus reports a missing library as
        // denied, which does not lead here.
        auto library = photos::Library::shared();
        std::weak_ptr<CameraPresenter> weak = weak_from_this();
        library->requestAuthorization([weak](photos::AuthorizationStatus answer) {
            onMain([weak, answer] {
                if (auto self = weak.lock())
                    self->photoLibraryAccessResult(canSave(answer));
            });
        });
        return;
    }
    showOpenSettingsAlert("Photo Library Access Denied",
                          "Photo Library access was previously denied. Please enable these permissions in Settings "
                          "in order to save photos and videos to your camera roll.",
                          "Cancel");
}

void CameraPresenter::photoLibraryAccessResult(bool granted)
{
    if (!granted)
        return;
    if (auto delegate = permissionsViewDelegate())
        if (auto *view = delegate->permissionsView()) {
            view->galleryAuthorized = true;
            view->showGalleryGranted();
        }
    // The gallery button shows the library's newest item.
    cameraRollWillSave();
    // Nothing is saved between the two calls; the pair serves only to refresh the button.
    cameraRollDidEndSaving();
}

void CameraPresenter::requestMicrophoneAccess()
{
    requestCaptureAccess(*this, capture::MediaType::audio, &CameraPresenter::microphoneAccessResult,
                         "Microphone Access Denied",
                         "Microphone access was previously denied. Please enable microphone permissions in Settings "
                         "in order to capture video.");
}

// Unlike the camera's grant, this one does not reload the capture mode.
void CameraPresenter::microphoneAccessResult(bool granted)
{
    if (!granted)
        return;
    if (auto delegate = permissionsViewDelegate())
        if (auto *view = delegate->permissionsView()) {
            view->microphoneAuthorized = true;
            view->showMicrophoneGranted();
        }
}

void CameraPresenter::setLocationTagging(bool enabled, std::function<void(bool)> completion)
{
    auto &location = LocationManager::shared();
    if (!enabled) {
        location.stopUpdates();
        settingsProvider_->shared().setGeotaggingEnabled(false);
        return;
    }
    // Already allowed, so no question is asked: the setting is stored, updates start and the
    // switch is set on before the completion is queued.
    if (location.delegate().authStatus == AuthorizationStatus::authorizedWhenInUse) {
        settingsProvider_->shared().setGeotaggingEnabled(true);
        location.startUpdates();
        if (auto d = settingsDelegate())
            d->setLocationSwitch(true);
        // Every caller hears the answer, also on this path.
        if (completion)
            onMain([completion] { completion(true); });
        return;
    }
    // The completion is captured apart from the weak presenter, so the caller still hears an
    // answer, false, when the presenter is gone.
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    location.requestAuthorization([weak, completion](AuthorizationStatus status) {
        onMain([weak, completion, status] {
            if (auto self = weak.lock())
                self->locationAuthorizationChanged(status, completion);
            else if (completion)
                completion(false);
        });
    });
}

// The system's answer overrules the switch the user has just moved. After a denial the switch goes
// back to off, geotagging is stored as off, no updates start, the alert is queued and the
// completion receives false.
void CameraPresenter::locationAuthorizationChanged(AuthorizationStatus status, std::function<void(bool)> completion)
{
    const bool granted =
        status == AuthorizationStatus::authorizedAlways || status == AuthorizationStatus::authorizedWhenInUse;
    if (auto d = settingsDelegate())
        d->setLocationSwitch(granted);
    settingsProvider_->shared().setGeotaggingEnabled(granted);
    if (granted)
        LocationManager::shared().startUpdates();
    else
        showLocationAccessDeniedAlert();
    if (completion)
        completion(granted);
}

// Queued rather than shown at once, so the completion in locationAuthorizationChanged, which runs
// on the main queue, is called before the alert appears.
void CameraPresenter::showLocationAccessDeniedAlert()
{
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    onMain([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->showOpenSettingsAlert("Location Access Denied",
                                    "Please enable location access in the Settings app before enabling geotagging",
                                    "Cancel");
    });
}

}  // namespace app
