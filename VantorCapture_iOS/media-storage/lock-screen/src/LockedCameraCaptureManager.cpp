/*
 * Lists the finished session folders under one content folder, reports how that list changes, and
 * deletes a folder on request. `setUpdateHandler()` takes a first listing as the baseline, and
 * `rescan()`, run by the directory watcher that `watch()` sets up, compares each new listing with
 * it. The baseline and the handler share one mutex, and the handler is called only after that
 * mutex is released.
 */
#include <App/LockScreen/LockedCameraCaptureManager.h>
#include <App/Files/FileHelpers.h>
#include <App/LockScreen/LockedCaptureFolders.h>

#include <QFileSystemWatcher>
#include <QString>
#include <QThread>

#include <algorithm>

namespace app {

namespace fs = std::filesystem;

namespace {

// The session folders that are complete: a session still writing keeps its folder
// hidden. Links are not taken.
std::set<fs::path> completeFolders(const fs::path &folder)
{
    // A folder that cannot be listed counts as empty. The set keeps paths unique and sorted, which
    // gives callers a stable order.
    std::set<fs::path> out;
    if (auto folders = subdirectoryURLs(folder, EnumerationOptions::skipsHiddenFiles))
        for (const auto &session : *folders)
            out.insert(session);
    return out;
}

}  // namespace

FolderLockedCameraCaptureManager::FolderLockedCameraCaptureManager(fs::path contentFolder)
    : folder_(contentFolder.empty() ? lockedCaptureContentFolder() : std::move(contentFolder))
{
}

FolderLockedCameraCaptureManager::~FolderLockedCameraCaptureManager()
{
    // The last holder may be the intake's queue: the watcher then goes on its own
    // thread, no longer calling into this manager.
    if (watcher_ && watcher_->thread() != QThread::currentThread()) {
        QObject::disconnect(watcher_.get(), nullptr, nullptr, nullptr);
        // `release()` comes first so that the unique_ptr does not delete the object as well; the
        // event loop of the watcher's thread does it.
        watcher_.release()->deleteLater();
    }
}

std::vector<fs::path> FolderLockedCameraCaptureManager::contentURLs()
{
    const auto folders = completeFolders(folder_);
    return {folders.begin(), folders.end()};
}

void FolderLockedCameraCaptureManager::setUpdateHandler(std::function<void(const LockedCameraCaptureUpdate &)> handler)
{
    std::vector<fs::path> initial;
    {
        std::lock_guard lock(mutex_);
        // Listing and handler change under one lock, so a `rescan()` sees both or neither; a
        // folder that turns up later differs from this baseline and is reported as added.
        known_ = completeFolders(folder_);
        initial.assign(known_.begin(), known_.end());
        handler_ = handler;
    }
    if (handler)
        handler({LockedCameraCaptureUpdate::Kind::initial, std::move(initial)});
}

std::expected<void, std::string> FolderLockedCameraCaptureManager::invalidate(const fs::path &url)
{
    // Compared as path text: with "/g/content" as the folder, "/g/content/s1" passes and
    // "/g/content/s1/media" is refused.
    if (url.parent_path() != folder_)
        return std::unexpected(url.string() + " is not a content folder");
    std::error_code ec;
    // A folder that is already gone is no error here, so releasing twice succeeds.
    fs::remove_all(url, ec);
    if (ec)
        return std::unexpected(url.string() + ": " + ec.message());
    return {};
}

void FolderLockedCameraCaptureManager::rescan()
{
    std::vector<LockedCameraCaptureUpdate> updates;
    std::function<void(const LockedCameraCaptureUpdate &)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
        const auto now = completeFolders(folder_);
        // One update per path, removals first: known {a, b} and now {b, c} give removed a, then
        // added c.
        for (const auto &path : known_)
            if (!now.contains(path))
                updates.push_back({LockedCameraCaptureUpdate::Kind::removed, {path}});
        for (const auto &path : now)
            if (!known_.contains(path))
                updates.push_back({LockedCameraCaptureUpdate::Kind::added, {path}});
        // The baseline moves on even without a handler, so those changes are not replayed later.
        known_ = now;
    }
    if (!handler)
        return;
    for (const auto &update : updates)
        handler(update);
}

void FolderLockedCameraCaptureManager::watch()
{
    std::error_code ec;
    // The folder must exist before `addPath`, which cannot watch a missing path.
    fs::create_directories(folder_, ec);
    watcher_ = std::make_unique<QFileSystemWatcher>();
    watcher_->addPath(QString::fromStdString(folder_.string()));
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), [this] { rescan(); });
}

}  // namespace app
