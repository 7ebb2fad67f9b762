// The presenter's side of storage events: folders that became unusable fall back to
// the photo library (folder remembered) and the user is told; drives that come and
// go reconnect a remembered folder or are offered.

#include <App/Presenter/CameraPresenter.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

namespace fs = std::filesystem;

// Both parts are optional. With the name "Trip" and the reason "The directory was deleted." the
// text reads: The previously selected media directory "Trip" is no longer available. The directory
// was deleted. Without a reason the ejected-drive hint takes its place, so a reason must be a
// whole sentence.
std::string storageUnavailableMessage(const std::optional<std::string> &name, const std::optional<std::string> &reason)
{
    std::string message = "The previously selected media directory";
    if (name)
        message += " \"" + *name + "\"";
    message += " is no longer available. ";
    message += reason ? *reason : std::string("If it was on an external drive, the drive may have been ejected.");
    return message;
}

// An empty folder stands for the photo library, in the log as well as in the gallery's thumbnail.
void CameraPresenter::customDirectoryDidChange(const std::optional<fs::path> &folder)
{
    OSLogging::fileIO().debug("Media now go to {}", folder ? folder->string() : std::string("the photo library"));
    showStorageThumbnail(folder);
}

void CameraPresenter::showStorageThumbnail(const std::optional<fs::path> &folder)
{
    if (auto d = galleryDelegate())
        d->showCustomDirectory(folder);
}

// Only saveToCameraRoll is flipped: customDirectory stays in the preference, so the folder can be
// taken up again later. The preference belongs to the mode's type, so other modes keep theirs. A
// current mode must exist, as it is used without a check.
void CameraPresenter::ejectCustomDirectory()
{
    const auto mode = currentCaptureMode();
    auto p = customStorageManager_->preference(mode->captureModeType());
    if (!p.saveToCameraRoll) {
        p.saveToCameraRoll = true;
        customStorageManager_->setPreference(p, mode->captureModeType());
    }
    if (auto *storable = dynamic_cast<CustomDirectoryStorable *>(currentCaptureMode().get()))
        storable->updateStorageProvider(false);
}

void CameraPresenter::openMediaLocationSettings()
{
    if (auto d = settingsDelegate())
        d->showMediaLocationSettings();
}

void CameraPresenter::customDirectoryWasDeleted(const std::optional<std::string> &name)
{
    handleStorageUnavailable(name, std::string("The directory was deleted."));
}

// With neither name nor reason the alert falls back to its general text about an ejected drive.
void CameraPresenter::customDirectoryBecameUnavailable()
{
    handleStorageUnavailable(std::nullopt, std::nullopt);
}

void CameraPresenter::captureKeptInRecoveryFolder(const fs::path &)
{
    if (auto d = headerMessagingDelegate())
        d->showQuickHeaderMessage("The media folder is not available: the capture was kept in Recovered Media");
    // Each frame a time-lapse had on its way lands here: the switch to the library, and
    // its alert, once.
    if (customStorageManager_->preference(currentCaptureMode()->captureModeType()).saveToCameraRoll)
        return;
    // This sets saveToCameraRoll for the mode type, which is what makes the check above return on
    // the next call. Ten late frames therefore give ten header messages but one alert.
    handleStorageUnavailable(std::nullopt, std::nullopt);
}

// Deleted folders, unavailable folders and captures kept in recovery all end here. The preference
// is stored before the mode updates its storage provider, and both are done before the alert
// appears, so saving does not wait for the user's answer.
void CameraPresenter::handleStorageUnavailable(const std::optional<std::string> &name,
                                               const std::optional<std::string> &reason)
{
    const auto type = currentCaptureMode()->captureModeType();
    auto p = customStorageManager_->preference(type);
    if (!p.saveToCameraRoll) {
        p.saveToCameraRoll = true;
        customStorageManager_->setPreference(p, type);
    }
    if (auto *storable = dynamic_cast<CustomDirectoryStorable *>(currentCaptureMode().get()))
        storable->updateStorageProvider(false);
    // Whatever covers the camera screen goes first: the alert must be seen.
    if (auto d = settingsDelegate())
        d->dismissPresentedScreens();
    // The alert's button can be pressed much later, so its handler holds the presenter weakly and
    // does nothing once it is gone.
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    if (auto d = headerMessagingDelegate())
        d->presentAlert("Storage Unavailable", storageUnavailableMessage(name, reason),
                        {{"Choose a new location", AlertAction::Style::defaultStyle,
                          [weak] {
                              if (auto self = weak.lock())
                                  self->openMediaLocationSettings();
                          }},
                         // The switch to the photo library has been made already.
                         {"Save to Camera Roll instead", AlertAction::Style::cancel, nullptr}});
}

void CameraPresenter::offerExternalStorage(const std::optional<std::string> &driveName)
{
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    if (auto d = headerMessagingDelegate())
        d->presentAlert("External Storage Connected",
                        "The device \"" + driveName.value_or("Unknown") +
                            "\" is now available for saving media. Would you like to configure Fotaro to use it?",
                        {{"Ignore", AlertAction::Style::defaultStyle, nullptr},
                         {"Configure in settings", AlertAction::Style::defaultStyle, [weak] {
                              if (auto self = weak.lock())
                                  self->openMediaLocationSettings();
                          }}});
}

void CameraPresenter::observeExternalStorage()
{
    // One registration per presenter: a second call returns here and does not report the present
    // drives again either.
    if (driveObserver_)
        return;
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    auto &monitor = platform::storage::sharedDriveMonitor();
    driveObserver_ = monitor.addObserver([weak](const std::vector<platform::storage::Drive> &drives) {
        // The list is captured by value, because the monitor's reference need not outlive the
        // callback while the block waits for the main queue.
        platform::dispatch::Queue::main()->async([weak, drives] {
            if (auto self = weak.lock())
                self->externalStorageDevicesChanged(drives);
        });
    });
    // Drives attached before the observer was added are handled at once, in the caller's own
    // thread and not through the main queue.
    externalStorageDevicesChanged(monitor.drives());
}

// Compares the new list with the one in the view model and takes one of three ways: fewer drives,
// reconnecting a remembered folder, or offering a new drive. Each way ends by storing the new
// list, which is the baseline for the next call.
void CameraPresenter::externalStorageDevicesChanged(const std::vector<platform::storage::Drive> &drives)
{
    auto vm = customStorageManager_->viewModel();
    const auto old = vm->connectedDevices();
    std::vector<std::shared_ptr<ExternalStorageDevice>> devices;
    for (const auto &d : drives)
        devices.push_back(std::make_shared<MockStorage>(d.displayName, d.totalSize, d.freeSize,
                                                        d.notRecommendedForCapture, d.uuid));
    // This local keeps the mode alive for as long as the raw storable pointer below is used.
    auto mode = currentCaptureMode();
    auto *storable = dynamic_cast<CustomDirectoryStorable *>(mode.get());
    auto p = customStorageManager_->preference(mode->captureModeType());
    // Only the count decides here. Going from two drives to one takes this way; swapping one drive
    // for another keeps the count and goes on to the checks below. The preference is not changed,
    // so the folder stays remembered.
    if (devices.size() < old.size()) {
        if (!p.saveToCameraRoll && p.customDirectory && storable)
            storable->updateStorageProvider(false);
        vm->setConnectedDevices(std::move(devices));
        return;
    }
    // Needs both the user's setting and a remembered folder on an external drive. The flag is
    // written only if it was set to the photo library, but the provider is updated in either case,
    // and no offer is shown.
    if (settingsProvider_->shared().autoConnectToExternalDrives() && p.isOnExternalDrive()) {
        if (p.saveToCameraRoll) {
            p.saveToCameraRoll = false;
            customStorageManager_->setPreference(p, mode->captureModeType());
        }
        if (storable)
            storable->updateStorageProvider(true);
        vm->setConnectedDevices(std::move(devices));
        return;
    }
    // A drive that was not there before is offered.
    for (const auto &d : devices) {
        // Drives are matched by uuid, not by name, so two drives called "Untitled" still count as
        // different.
        const bool known = std::any_of(old.begin(), old.end(), [&](const auto &o) { return o->uuid() == d->uuid(); });
        if (!known) {
            offerExternalStorage(d->displayName());
            // One alert per change, even if several drives came together; the others are stored as
            // connected below and count as known next time.
            break;
        }
    }
    vm->setConnectedDevices(std::move(devices));
}

}  // namespace app
