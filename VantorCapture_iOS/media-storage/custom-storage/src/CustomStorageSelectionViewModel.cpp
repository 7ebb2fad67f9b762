#include <App/CustomStorage/CustomStorageManager.h>

#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/SettingsProviders.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

using platform::log::Private;

CustomStorageSelectionViewModel::CustomStorageSelectionViewModel(std::weak_ptr<CustomStorageManager> manager)
    : manager_(std::move(manager))
{
}

void CustomStorageSelectionViewModel::setEditedCaptureMode(CaptureModeType mode)
{
    if (editedCaptureMode_ == mode)
        return;
    editedCaptureMode_ = mode;
    objectWillChange();
}

void CustomStorageSelectionViewModel::setPickingDirectory(bool picking)
{
    if (isPickingDirectory_ == picking)
        return;
    isPickingDirectory_ = picking;
    objectWillChange();
}

void CustomStorageSelectionViewModel::setShowInvalidDirectoryAlert(bool show)
{
    if (showInvalidDirectoryAlert_ == show)
        return;
    showInvalidDirectoryAlert_ = show;
    objectWillChange();
}

void CustomStorageSelectionViewModel::setConnectedDevices(std::vector<std::shared_ptr<ExternalStorageDevice>> devices)
{
    connectedDevices_ = std::move(devices);
    objectWillChange();
}

MediaStoragePreference CustomStorageSelectionViewModel::currentPreference() const
{
    auto manager = manager_.lock();
    return manager ? manager->preference(editedCaptureMode_) : MediaStoragePreference::cameraRoll();
}

bool CustomStorageSelectionViewModel::perMode() const
{
    auto manager = manager_.lock();
    return manager && manager->settingsProvider()->shared().perModeStorageLocations();
}

void CustomStorageSelectionViewModel::setPerMode(bool perMode)
{
    if (auto manager = manager_.lock()) {
        manager->settingsProvider()->shared().setPerModeStorageLocations(perMode);
        manager->scheduleNotify();
    }
}

bool CustomStorageSelectionViewModel::autoConnect() const
{
    auto manager = manager_.lock();
    return manager && manager->settingsProvider()->shared().autoConnectToExternalDrives();
}

void CustomStorageSelectionViewModel::setAutoConnect(bool autoConnect)
{
    if (auto manager = manager_.lock()) {
        manager->settingsProvider()->shared().setAutoConnectToExternalDrives(autoConnect);
        manager->scheduleNotify();
    }
}

CustomStorageSelectionViewModel::StorageMode CustomStorageSelectionViewModel::storageMode() const
{
    return currentPreference().saveToCameraRoll ? StorageMode::standard : StorageMode::custom;
}

void CustomStorageSelectionViewModel::selectStorageMode(StorageMode mode)
{
    auto manager = manager_.lock();
    if (!manager)
        return;
    auto p = manager->preference(editedCaptureMode_);
    if (mode == StorageMode::standard) {
        p.saveToCameraRoll = true;
        manager->setPreference(p, editedCaptureMode_);
        return;
    }
    if (!p.customDirectory) {
        setPickingDirectory(true);
        return;
    }
    if (!p.customDirectory->validatedDirectoryURL()) {
        setShowInvalidDirectoryAlert(true);
        return;
    }
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("custom_storage_selected", {});
    p.saveToCameraRoll = false;
    manager->setPreference(p, editedCaptureMode_);
}

void CustomStorageSelectionViewModel::importerCompleted(const std::optional<std::filesystem::path> &folder)
{
    if (!folder)
        return;
    OSLogging::fileIO().notice("User selected custom directory {}", Private{folder->string()});
    OSLogging::fileIO().debug("User selected custom directory {}", folder->string());
    auto bookmark = URLBookmark::make(*folder);
    if (!bookmark || !bookmark->validatedDirectoryURL()) {
        OSLogging::fileIO().error("Custom directory {} is invalid", Private{folder->string()});
        setShowInvalidDirectoryAlert(true);
        return;
    }
    if (auto manager = manager_.lock())
        manager->setPreference(MediaStoragePreference{false, std::move(bookmark)}, editedCaptureMode_);
}

int CustomStorageSelectionViewModel::addObserver(std::function<void()> observer)
{
    observers_.emplace(++nextObserver_, std::move(observer));
    return nextObserver_;
}

void CustomStorageSelectionViewModel::removeObserver(int id)
{
    observers_.erase(id);
}

void CustomStorageSelectionViewModel::objectWillChange()
{
    // A copy: an observer may add or remove observers.
    auto observers = observers_;
    for (auto &[id, observer] : observers)
        if (observers_.contains(id))
            observer();
}

}  // namespace app
