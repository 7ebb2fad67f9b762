#pragma once
// Where each capture mode stores its media: one preference for all modes or one per
// mode, stale bookmarks renewed, a preference turned into a usable location (or the
// reason the folder cannot be used), a remembered folder on a removable drive taken
// back into use when the drive is there, and the storage screen's model told of
// every change.
//
// Thread rules: the manager may be used from any thread; its reads and writes are
// serialised (a read that renews a bookmark writes it back under the same lock). The
// screen model is told on the main queue, after the call that changed something.

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/MediaStorageValues/MediaStoragePreference.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app {

class KeyValueAppSettingsProvider;
using AppSettingsProvider = KeyValueAppSettingsProvider;
class CustomStorageManager;

// Where media go after resolving: a folder, or the photo library.
struct ResolvedMediaStorageLocation {
    std::optional<std::filesystem::path> custom;  // none: the photo library
    static ResolvedMediaStorageLocation cameraRoll() { return {}; }
    bool isCameraRoll() const { return !custom.has_value(); }
    friend bool operator==(const ResolvedMediaStorageLocation &, const ResolvedMediaStorageLocation &) = default;
};

// A connected external drive as the storage screens see it.
class ExternalStorageDevice {
public:
    virtual ~ExternalStorageDevice() = default;
    virtual std::optional<std::string> displayName() const = 0;
    virtual std::int64_t totalSize() const = 0;
    virtual std::int64_t freeSize() const = 0;
    virtual bool isNotRecommendedForCaptureUse() const = 0;
    virtual std::optional<std::string> uuid() const = 0;
};

// A drive whose values are set by whoever makes it (tests, the simulated drives).
class MockStorage final : public ExternalStorageDevice {
public:
    MockStorage(std::optional<std::string> displayName, std::int64_t totalSize, std::int64_t freeSize,
                bool notRecommended, std::optional<std::string> uuid)
        : displayName_(std::move(displayName)), totalSize_(totalSize), freeSize_(freeSize),
          notRecommended_(notRecommended), uuid_(std::move(uuid))
    {
    }
    std::optional<std::string> displayName() const override { return displayName_; }
    std::int64_t totalSize() const override { return totalSize_; }
    std::int64_t freeSize() const override { return freeSize_; }
    bool isNotRecommendedForCaptureUse() const override { return notRecommended_; }
    std::optional<std::string> uuid() const override { return uuid_; }

private:
    std::optional<std::string> displayName_;
    std::int64_t totalSize_;
    std::int64_t freeSize_;
    bool notRecommended_;
    std::optional<std::string> uuid_;
};

// The storage-location screen's model. Lives on the main thread; it stores nothing
// itself: choices go through the manager or into the shared capture settings.
class CustomStorageSelectionViewModel {
public:
    enum class StorageMode { standard, custom };

    explicit CustomStorageSelectionViewModel(std::weak_ptr<CustomStorageManager> manager);

    std::shared_ptr<CustomStorageManager> manager() const { return manager_.lock(); }
    CaptureModeType editedCaptureMode() const { return editedCaptureMode_; }
    void setEditedCaptureMode(CaptureModeType mode);
    bool isPickingDirectory() const { return isPickingDirectory_; }
    void setPickingDirectory(bool picking);
    bool showInvalidDirectoryAlert() const { return showInvalidDirectoryAlert_; }
    void setShowInvalidDirectoryAlert(bool show);
    const std::vector<std::shared_ptr<ExternalStorageDevice>> &connectedDevices() const { return connectedDevices_; }
    void setConnectedDevices(std::vector<std::shared_ptr<ExternalStorageDevice>> devices);

    // The edited mode's preference as the manager reads it.
    MediaStoragePreference currentPreference() const;
    bool perMode() const;
    void setPerMode(bool perMode);
    bool autoConnect() const;
    void setAutoConnect(bool autoConnect);
    StorageMode storageMode() const;
    void selectStorageMode(StorageMode mode);
    // The folder picker's answer: nothing (cancelled or failed) or the picked folder.
    void importerCompleted(const std::optional<std::filesystem::path> &folder);

    // Observers run on the main thread after every change (the object-will-change signal).
    int addObserver(std::function<void()> observer);
    void removeObserver(int id);
    void objectWillChange();

private:
    std::weak_ptr<CustomStorageManager> manager_;
    CaptureModeType editedCaptureMode_ = CaptureModeType::photo;
    bool isPickingDirectory_ = false;
    bool showInvalidDirectoryAlert_ = false;
    std::vector<std::shared_ptr<ExternalStorageDevice>> connectedDevices_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 0;
};

class CustomStorageManager : public std::enable_shared_from_this<CustomStorageManager> {
public:
    using InvalidReason = URLBookmark::CustomDirectoryInvalidReason;

    static std::shared_ptr<CustomStorageManager> make(std::shared_ptr<AppSettingsProvider> settingsProvider);

    const std::shared_ptr<AppSettingsProvider> &settingsProvider() const { return settings_; }

    // The mode's own preference when locations are per mode, else the global one; a
    // stale bookmark is renewed and then (only then) written back.
    MediaStoragePreference preference(CaptureModeType mode);
    // With one shared preference a write for any mode changes it for all; per mode,
    // photo writes slow shutter too (they share their folder).
    void setPreference(const MediaStoragePreference &preference, CaptureModeType mode);
    void setGlobalPreference(const MediaStoragePreference &preference);
    std::expected<ResolvedMediaStorageLocation, InvalidReason> resolveLocation(CaptureModeType mode, bool autoConnect);
    // "Custom" when per mode, else "Camera Roll" or "Custom" by the global preference.
    std::string storageModeTitle();

    // On the main thread: makes the screen model when absent and signals it.
    void notifyPreferenceChanged();
    // Posts notifyPreferenceChanged to the main queue.
    void scheduleNotify();
    // The screen model (main thread); made on first use and kept.
    std::shared_ptr<CustomStorageSelectionViewModel> viewModel();
    std::shared_ptr<CustomStorageSelectionViewModel> existingViewModel() const;

private:
    explicit CustomStorageManager(std::shared_ptr<AppSettingsProvider> settingsProvider);
    MediaStoragePreference storedPreference(CaptureModeType mode) const;
    void store(const MediaStoragePreference &preference, CaptureModeType mode, bool perMode);

    const std::shared_ptr<AppSettingsProvider> settings_;
    std::recursive_mutex mutex_;
    std::shared_ptr<CustomStorageSelectionViewModel> viewModel_;  // main thread
};

}  // namespace app
