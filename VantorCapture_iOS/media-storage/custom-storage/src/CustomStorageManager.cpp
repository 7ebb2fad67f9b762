#include <App/CustomStorage/CustomStorageManager.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/SettingsProviders.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

namespace {

bool perModeLocations(const AppSettingsProvider &settings)
{
    return settings.shared().perModeStorageLocations();
}

}  // namespace

std::shared_ptr<CustomStorageManager> CustomStorageManager::make(std::shared_ptr<AppSettingsProvider> settingsProvider)
{
    return std::shared_ptr<CustomStorageManager>(new CustomStorageManager(std::move(settingsProvider)));
}

CustomStorageManager::CustomStorageManager(std::shared_ptr<AppSettingsProvider> settingsProvider)
    : settings_(std::move(settingsProvider))
{
}

MediaStoragePreference CustomStorageManager::storedPreference(CaptureModeType mode) const
{
    if (perModeLocations(*settings_))
        return settings_->captureModeSettings(mode).storageLocation();
    return settings_->shared().globalStorageLocation();
}

void CustomStorageManager::store(const MediaStoragePreference &preference, CaptureModeType mode, bool perMode)
{
    if (!perMode) {
        settings_->shared().setGlobalStorageLocation(preference);
        return;
    }
    settings_->captureModeSettings(mode).setStorageLocation(preference);
    if (mode == CaptureModeType::photo)
        settings_->captureModeSettings(CaptureModeType::slowShutter).setStorageLocation(preference);
}

MediaStoragePreference CustomStorageManager::preference(CaptureModeType mode)
{
    std::lock_guard lock(mutex_);
    const bool perMode = perModeLocations(*settings_);
    auto preference = perMode ? settings_->captureModeSettings(mode).storageLocation()
                              : settings_->shared().globalStorageLocation();
    const auto before = preference.customDirectory ? preference.customDirectory->bookmarkData : std::vector<std::uint8_t>{};
    preference.refreshStaleBookmark();
    // Written back only when the bookmark was renewed: a read never rewrites the
    // setting otherwise (and never touches slow shutter's copy of photo's folder).
    if (preference.customDirectory && preference.customDirectory->bookmarkData != before) {
        if (perMode)
            settings_->captureModeSettings(mode).setStorageLocation(preference);
        else
            settings_->shared().setGlobalStorageLocation(preference);
    }
    return preference;
}

void CustomStorageManager::setPreference(const MediaStoragePreference &preference, CaptureModeType mode)
{
    {
        std::lock_guard lock(mutex_);
        store(preference, mode, perModeLocations(*settings_));
    }
    scheduleNotify();
}

void CustomStorageManager::setGlobalPreference(const MediaStoragePreference &preference)
{
    {
        std::lock_guard lock(mutex_);
        settings_->shared().setGlobalStorageLocation(preference);
    }
    scheduleNotify();
}

std::expected<ResolvedMediaStorageLocation, CustomStorageManager::InvalidReason>
CustomStorageManager::resolveLocation(CaptureModeType mode, bool autoConnect)
{
    bool stored = false;
    std::expected<ResolvedMediaStorageLocation, InvalidReason> result = ResolvedMediaStorageLocation::cameraRoll();
    {
        std::lock_guard lock(mutex_);
        auto p = preference(mode);
        if (p.saveToCameraRoll) {
            if (autoConnect && p.isOnExternalDrive() && p.customDirectory->url) {
                // Only a folder that validates is taken back (not one in a trash folder).
                if (auto url = p.customDirectory->validatedDirectoryURL()) {
                    p.saveToCameraRoll = false;
                    store(p, mode, perModeLocations(*settings_));
                    stored = true;
                    result = ResolvedMediaStorageLocation{*url};
                }
            }
        } else if (!p.customDirectory) {
            result = std::unexpected(InvalidReason::bookmarkUnresolved);
        } else if (auto url = p.customDirectory->validatedDirectoryURL()) {
            result = ResolvedMediaStorageLocation{*url};
        } else {
            result = std::unexpected(url.error());
        }
    }
    if (stored)
        scheduleNotify();
    return result;
}

std::string CustomStorageManager::storageModeTitle()
{
    if (perModeLocations(*settings_))
        return "Custom";
    return preference(CaptureModeType::photo).saveToCameraRoll ? "Camera Roll" : "Custom";
}

void CustomStorageManager::scheduleNotify()
{
    platform::dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->notifyPreferenceChanged();
    });
}

void CustomStorageManager::notifyPreferenceChanged()
{
    viewModel()->objectWillChange();
}

std::shared_ptr<CustomStorageSelectionViewModel> CustomStorageManager::viewModel()
{
    if (!viewModel_)
        viewModel_ = std::make_shared<CustomStorageSelectionViewModel>(weak_from_this());
    return viewModel_;
}

std::shared_ptr<CustomStorageSelectionViewModel> CustomStorageManager::existingViewModel() const
{
    return viewModel_;
}

}  // namespace app
