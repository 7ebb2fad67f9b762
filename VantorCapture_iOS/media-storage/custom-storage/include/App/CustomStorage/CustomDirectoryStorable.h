#pragma once
// A capture mode's storage provider and how it follows the storage preference:
// `updateStorageProvider` resolves the mode's preference through the manager and
// installs the photo-library provider or a folder provider, then tells the mode's
// delegate (the presenter) on the main queue.
//
// A provider is never replaced while a capture writes through it: a capture takes a
// lease on the provider it writes to (`StorageProviderSlot::beginWriting`), and an
// install made meanwhile waits until the last lease ends (only the latest waiting
// install is kept). The delegate hears of an install when it has happened.
//
// Thread rules: every member may be called from any thread.

#include <App/CaptureModeValues/CaptureModeValues.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

class CustomStorageManager;
class MediaStorageProvider;

// What the presenter hears of a mode's storage (main thread). Empty defaults.
class CustomDirectoryStorableDelegate {
public:
    virtual ~CustomDirectoryStorableDelegate() = default;
    // The mode now saves into `folder`, or into the photo library (none).
    virtual void customDirectoryDidChange(const std::optional<std::filesystem::path> & /*folder*/) {}
    virtual void customDirectoryWasDeleted(const std::optional<std::string> & /*name*/) {}
    virtual void customDirectoryBecameUnavailable() {}
    // A capture could not be written into the folder (its drive went away while it
    // was saved): it was kept in the recovery folder at `keptAt`.
    virtual void captureKeptInRecoveryFolder(const std::filesystem::path & /*keptAt*/) {}
};

class StorageProviderSlot {
public:
    explicit StorageProviderSlot(std::shared_ptr<MediaStorageProvider> defaultProvider);

    const std::shared_ptr<MediaStorageProvider> &defaultProvider() const { return default_; }
    std::shared_ptr<MediaStorageProvider> current() const;

    // Held by a capture while it writes; the provider stays installed until every
    // lease has ended.
    class Lease {
    public:
        ~Lease();
        const std::shared_ptr<MediaStorageProvider> &provider() const { return provider_; }

    private:
        friend class StorageProviderSlot;
        Lease(std::weak_ptr<struct SlotState> state, std::shared_ptr<MediaStorageProvider> provider)
            : state_(std::move(state)), provider_(std::move(provider)) {}
        std::weak_ptr<struct SlotState> state_;
        std::shared_ptr<MediaStorageProvider> provider_;
    };
    std::shared_ptr<Lease> beginWriting();
    // A lease on a provider whose folder can take files now. When the current one's
    // cannot (its drive went away, another drive is mounted there), `resolveAgain`
    // runs first (the mode's updateStorageProvider: a moved folder is found, a gone
    // one falls back to the photo library and the presenter tells the user) and, if
    // the folder is still out of reach, the default provider is installed. A capture
    // that writes into the folder directly (a burst, a movie, a time-lapse) takes this.
    std::shared_ptr<Lease> beginWritingWhereReachable(const std::function<void()> &resolveAgain);
    bool isWriting() const;

    // Installs at once when nothing writes, else when the last lease ends; `installed`
    // then runs on the thread that installed it.
    void install(std::shared_ptr<MediaStorageProvider> provider, std::function<void()> installed = {});

private:
    std::shared_ptr<MediaStorageProvider> default_;
    std::shared_ptr<struct SlotState> state_;
};

// Resolves `mode`'s preference and installs the matching provider into `slot`; the
// delegate hears of it on the main queue. A folder provider keeps a capture it cannot
// write into the folder in the default provider's recovery folder (the app's when
// the default provider has none).
void updateStorageProvider(StorageProviderSlot &slot, CustomStorageManager &manager, CaptureModeType mode,
                           std::weak_ptr<CustomDirectoryStorableDelegate> delegate, bool autoConnect);

}  // namespace app
