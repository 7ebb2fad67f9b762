/*
 * Writes captured photos to disk, reports volume capacity and tracks files whose library save is
 * unfinished. The base provider builds the path, writes the file and, for providers that save to
 * the photo library, registers it in the process-wide PendingSaves set. The custom directory
 * provider writes only while its folder is reachable and otherwise diverts the photo to a recovery
 * folder. Callers should use the returned path, since the name on disk can differ from the one
 * requested.
 */
#include <App/MediaStorage/StorageProviders.h>

#include <App/Files/FileHelpers.h>
#include <App/Logging/OSLogging.h>
#include <Platform/Photos/Photos.h>
#include <Platform/Storage/Bookmark.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

fs::path MediaStorageProvider::mediaURL(const std::string &filename, const std::string &extension) const
{
    // The dot is added here, so the extension comes without one: "VNTR_x" and "JPG" give
    // VNTR_x.JPG. Plain joining also keeps dots inside the name, so "a.b" becomes a.b.JPG.
    return mediaDirectoryURL() / (filename + "." + extension);
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> MediaStorageProvider::availableCapacities() const
{
    auto available = availableCapacity();
    auto total = totalCapacity();
    return {available, total};
}

std::expected<fs::path, FileStorageError> MediaStorageProvider::writeImageData(const std::vector<std::uint8_t> &data,
                                                                               const std::string &filename,
                                                                               camera::PhotoCodecType format) const
{
    const auto url = mediaURL(filename, camera::fileExtension(format));
    std::error_code ec;
    fs::create_directories(url.parent_path(), ec);
    // Both failures end up as an errno number, which lets the one strerror call below describe
    // either.
    auto written = ec ? std::unexpected(ec.value()) : platform::photos::writeNewFile(url, data);
    if (!written) {
        OSLogging::fileIO().error("Error saving file {}", std::strerror(written.error()));
        return std::unexpected(FileStorageError{FileStorageError::Kind::saveImageFailed, 0, url, {}});
    }
    // The hold makes launch recovery leave this file to the save in progress, so it does not
    // become two assets. It uses the written path, not url, because a taken name gets a suffix, as
    // in VNTR_1_1.DNG.
    if (saveToPhotoLibrary())
        PendingSaves::shared().hold(*written);
    return *written;
}

fs::path CameraRollStorageProvider::timelapseDirectory() const
{
    return storage_.folders().documents.value_or(storage_.folders().temporary);
}

std::optional<std::int64_t> CameraRollStorageProvider::availableCapacity() const
{
    // The parent is measured because the recovery folder itself is removed when empty, while its
    // volume can still be asked about.
    return volumeAvailableCapacity(storage_.recoveredFilesDir().parent_path());
}

std::optional<std::int64_t> CameraRollStorageProvider::totalCapacity() const
{
    return volumeTotalCapacity(storage_.recoveredFilesDir().parent_path());
}

std::optional<std::int64_t> CustomDirectoryStorageProvider::availableCapacity() const
{
    return volumeAvailableCapacity(directory_);  // an unreadable volume is logged there
}

std::optional<std::int64_t> CustomDirectoryStorageProvider::totalCapacity() const
{
    return volumeTotalCapacity(directory_);
}

bool CustomDirectoryStorageProvider::isReachable() const
{
    // Never made here: a missing folder is an unplugged drive, and making it would put
    // the photo on the internal disk under the drive's mount point. A folder there that
    // is not the bookmarked one is that mount point, or another drive.
    std::error_code ec;
    if (!fs::is_directory(directory_, ec))
        return false;
    const auto holds = bookmark_.empty() ? std::expected<bool, platform::storage::BookmarkError>(true)
                                         : platform::storage::holdsBookmarkedFolder(bookmark_, directory_);
    // Only a definite "not the bookmarked folder" refuses the write. If the check itself fails,
    // the existing directory counts as reachable.
    return !holds || *holds;
}

std::expected<fs::path, FileStorageError> CustomDirectoryStorageProvider::writeImageData(
    const std::vector<std::uint8_t> &data, const std::string &filename, camera::PhotoCodecType format) const
{
    const auto url = mediaURL(filename, camera::fileExtension(format));
    std::error_code ec;
    // ENOENT stands as the reason when the folder is unreachable and no write is attempted.
    std::expected<fs::path, int> written = std::unexpected(ENOENT);
    if (isReachable())
        written = platform::photos::writeNewFile(url, data);
    if (written)
        return *written;
    OSLogging::fileIO().error("Error saving file into the custom directory: {}", std::strerror(written.error()));
    OSLogging::fileIO().debug("Error saving file {}", url.string());
    const auto recovery = recoveryFolder_.empty() ? FileStorage::shared().recoveredFilesDir() : recoveryFolder_;
    // Unlike the custom directory, the recovery folder may be created on demand.
    fs::create_directories(recovery, ec);
    auto kept = ec ? std::unexpected(ec.value()) : platform::photos::writeNewFile(recovery / url.filename(), data);
    if (!kept) {
        OSLogging::fileIO().error("Error saving file {}", std::strerror(kept.error()));
        // The error names the custom target the caller asked for, although the last failure was in
        // the recovery folder.
        return std::unexpected(FileStorageError{FileStorageError::Kind::saveImageFailed, 0, url, {}});
    }
    OSLogging::fileIO().notice("Kept a capture in the recovery folder: the custom directory is not available");
    // Runs synchronously on the saving thread, before the caller gets the path.
    if (keptInRecovery_)
        keptInRecovery_(*kept);
    return *kept;
}

void CustomDirectoryStorageProvider::startUsingDirectory()
{
    if (isInUse_) {
        OSLogging::fileIO().error("Custom directory already in use");
        return;
    }
    OSLogging::fileIO().debug("Started using custom directory with url {}", directory_.string());
    // Records whether the folder can be read, written and entered. A refusal does not stop the
    // folder from being marked in use, and stopUsingDirectory leaves this result as it was.
    secureAccess_ = ::access(directory_.c_str(), R_OK | W_OK | X_OK) == 0;
    isInUse_ = true;
}

void CustomDirectoryStorageProvider::stopUsingDirectory()
{
    if (!isInUse_)
        return;
    OSLogging::fileIO().debug("Finished using custom directory with url {}", directory_.string());
    isInUse_ = false;
}

std::optional<std::int64_t> LockScreenStorageProvider::availableCapacity() const
{
    return volumeAvailableCapacity(directory_);
}

std::optional<std::int64_t> LockScreenStorageProvider::totalCapacity() const
{
    return volumeTotalCapacity(directory_);
}

struct PendingSaves::State {
    mutable std::mutex mutex;
    // Keys are normalized as text, so /r/x/../a.JPG and /r/a.JPG match; symbolic links are not
    // resolved.
    std::set<fs::path> files;
};

PendingSaves::PendingSaves() : state_(std::make_shared<State>()) {}

PendingSaves &PendingSaves::shared()
{
    // Never destroyed: a save answering on a worker thread while the process exits
    // must still find it.
    static PendingSaves *const saves = new PendingSaves;
    return *saves;
}

// Checks and claims under one lock, so of two threads racing for the same file just one gets true.
bool PendingSaves::tryHold(const fs::path &file)
{
    std::lock_guard lock(state_->mutex);
    return state_->files.insert(file.lexically_normal()).second;
}

void PendingSaves::hold(const fs::path &file)
{
    std::lock_guard lock(state_->mutex);
    state_->files.insert(file.lexically_normal());
}

// Holds are not counted: one release frees the file however often it was held, and releasing an
// unheld file does nothing.
void PendingSaves::release(const fs::path &file)
{
    std::lock_guard lock(state_->mutex);
    state_->files.erase(file.lexically_normal());
}

// The answer can be outdated once the lock is dropped; use tryHold to claim a file.
bool PendingSaves::isHeld(const fs::path &file) const
{
    std::lock_guard lock(state_->mutex);
    return state_->files.contains(file.lexically_normal());
}

}  // namespace app
