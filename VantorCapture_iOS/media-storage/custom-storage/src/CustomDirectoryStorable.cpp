#include <App/CustomStorage/CustomDirectoryStorable.h>

#include <App/CustomStorage/CustomStorageManager.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/StorageProviders.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

namespace fs = std::filesystem;

struct SlotState {
    std::mutex mutex;
    std::shared_ptr<MediaStorageProvider> current;
    int writers = 0;
    bool pending = false;
    std::shared_ptr<MediaStorageProvider> pendingProvider;
    std::function<void()> pendingInstalled;
};

StorageProviderSlot::StorageProviderSlot(std::shared_ptr<MediaStorageProvider> defaultProvider)
    : default_(std::move(defaultProvider)), state_(std::make_shared<SlotState>())
{
    state_->current = default_;
}

std::shared_ptr<MediaStorageProvider> StorageProviderSlot::current() const
{
    std::lock_guard lock(state_->mutex);
    return state_->current;
}

std::shared_ptr<StorageProviderSlot::Lease> StorageProviderSlot::beginWriting()
{
    std::lock_guard lock(state_->mutex);
    ++state_->writers;
    return std::shared_ptr<Lease>(new Lease(state_, state_->current));
}

std::shared_ptr<StorageProviderSlot::Lease> StorageProviderSlot::beginWritingWhereReachable(
    const std::function<void()> &resolveAgain)
{
    auto lease = beginWriting();
    if (lease->provider()->isReachable())
        return lease;
    // Never made again there: that would fill the disk under the drive's mount point.
    OSLogging::fileIO().error("The media folder is not where it was; resolving the storage again");
    lease.reset();
    if (resolveAgain)
        resolveAgain();
    if (!current()->isReachable())
        install(defaultProvider());
    return beginWriting();
}

bool StorageProviderSlot::isWriting() const
{
    std::lock_guard lock(state_->mutex);
    return state_->writers > 0;
}

StorageProviderSlot::Lease::~Lease()
{
    auto state = state_.lock();
    if (!state)
        return;
    std::function<void()> installed;
    {
        std::lock_guard lock(state->mutex);
        if (--state->writers > 0 || !state->pending)
            return;
        state->current = std::move(state->pendingProvider);
        state->pending = false;
        installed = std::move(state->pendingInstalled);
    }
    if (installed)
        installed();
}

void StorageProviderSlot::install(std::shared_ptr<MediaStorageProvider> provider, std::function<void()> installed)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->writers > 0) {
            state_->pending = true;
            state_->pendingProvider = std::move(provider);
            state_->pendingInstalled = std::move(installed);
            return;
        }
        state_->current = std::move(provider);
    }
    if (installed)
        installed();
}

namespace {

template<typename Call>
std::function<void()> tellOnMain(std::weak_ptr<CustomDirectoryStorableDelegate> delegate, Call call)
{
    return [delegate = std::move(delegate), call = std::move(call)] {
        platform::dispatch::Queue::main()->async([delegate, call] {
            if (auto d = delegate.lock())
                call(*d);
        });
    };
}

}  // namespace

void updateStorageProvider(StorageProviderSlot &slot, CustomStorageManager &manager, CaptureModeType mode,
                           std::weak_ptr<CustomDirectoryStorableDelegate> delegate, bool autoConnect)
{
    auto resolved = manager.resolveLocation(mode, autoConnect);
    if (resolved && resolved->isCameraRoll()) {
        slot.install(slot.defaultProvider(), tellOnMain(delegate, [](CustomDirectoryStorableDelegate &d) {
                         d.customDirectoryDidChange(std::nullopt);
                     }));
        return;
    }
    if (resolved) {
        const fs::path folder = *resolved->custom;
        const auto *recoverable = dynamic_cast<const RecoverableMediaProvider *>(slot.defaultProvider().get());
        // The provider writes only while the folder is the bookmarked one.
        const auto preference = manager.preference(mode);
        auto bookmark = preference.customDirectory ? preference.customDirectory->bookmarkData : std::vector<std::uint8_t>{};
        auto provider = std::make_shared<CustomDirectoryStorageProvider>(
            folder, recoverable ? recoverable->recoveryDirectoryURL() : std::filesystem::path(),
            [delegate](const fs::path &keptAt) {
                tellOnMain(delegate, [keptAt](CustomDirectoryStorableDelegate &d) {
                    d.captureKeptInRecoveryFolder(keptAt);
                })();
            },
            std::move(bookmark));
        provider->startUsingDirectory();
        slot.install(provider, tellOnMain(delegate, [folder](CustomDirectoryStorableDelegate &d) {
                         d.customDirectoryDidChange(folder);
                     }));
        return;
    }
    const auto again = manager.preference(mode);
    std::optional<std::string> name;
    if (again.customDirectory && again.customDirectory->url)
        name = folderDisplayName(*again.customDirectory->url);
    if (resolved.error() == URLBookmark::CustomDirectoryInvalidReason::trashed) {
        OSLogging::fileIO().notice("Custom directory {} was deleted", name.value_or("unknown"));
        slot.install(slot.defaultProvider(), tellOnMain(delegate, [name](CustomDirectoryStorableDelegate &d) {
                         d.customDirectoryWasDeleted(name);
                     }));
        return;
    }
    OSLogging::fileIO().error("Custom directory is not available");
    slot.install(slot.defaultProvider(), tellOnMain(delegate, [](CustomDirectoryStorableDelegate &d) {
                     d.customDirectoryBecameUnavailable();
                 }));
}

}  // namespace app
