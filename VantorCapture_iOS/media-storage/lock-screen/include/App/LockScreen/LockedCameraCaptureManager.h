#pragma once
// The content folders of captures made on the locked screen, as the app sees them:
// the folders there now, a stream of updates (a folder added, a folder removed) and
// the release of a folder that was taken in (its removal).
//
// FolderLockedCameraCaptureManager keeps them under "<LockedCapture>/content"
// (LockedCaptureFolders.h): a folder counts once it has its final name (no leading
// "."). `rescan()` compares the folders with the last listing and reports the
// difference; `watch()` calls it whenever the folder changes (QFileSystemWatcher,
// inotify), so the app hears of a session that ends while it runs.
//
// Thread rules: the handler runs on the thread that calls `rescan()` (the main
// thread once watched) and must not call back into the manager's update methods;
// `contentURLs()` and `invalidate()` may be called from any thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;

namespace app {

struct LockedCameraCaptureUpdate {
    enum class Kind { initial, added, removed };
    Kind kind = Kind::initial;
    std::vector<std::filesystem::path> urls;  // initial: all; added, removed: one
};

class LockedCameraCaptureManager {
public:
    virtual ~LockedCameraCaptureManager() = default;
    virtual std::vector<std::filesystem::path> contentURLs() = 0;
    // The handler of the update stream: the initial list at once, then each change.
    virtual void setUpdateHandler(std::function<void(const LockedCameraCaptureUpdate &)> handler) = 0;
    // Releases a folder that was taken in: it is removed.
    virtual std::expected<void, std::string> invalidate(const std::filesystem::path &url) = 0;
};

class FolderLockedCameraCaptureManager final : public LockedCameraCaptureManager {
public:
    // "<LockedCapture>/content" of the app group unless another folder is given.
    explicit FolderLockedCameraCaptureManager(std::filesystem::path contentFolder = {});
    ~FolderLockedCameraCaptureManager() override;

    // The complete content folders, by name.
    std::vector<std::filesystem::path> contentURLs() override;
    void setUpdateHandler(std::function<void(const LockedCameraCaptureUpdate &)> handler) override;
    std::expected<void, std::string> invalidate(const std::filesystem::path &url) override;

    // Reports folders that came or went since the last listing.
    void rescan();
    // Rescans on every change of the content folder (main thread; creates it).
    void watch();

    const std::filesystem::path &contentFolder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
    std::set<std::filesystem::path> known_;  // guarded by mutex_
    std::function<void(const LockedCameraCaptureUpdate &)> handler_;  // guarded by mutex_
    std::unique_ptr<QFileSystemWatcher> watcher_;
};

}  // namespace app
