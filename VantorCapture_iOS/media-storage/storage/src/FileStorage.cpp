/*
 * Works out where the app keeps its data, creates the recovery folder and named folders, and
 * reports free space and cache size. StorageFolders supplies the paths, either from the
 * environment or under one given root, and FileStorage keeps them unchanged from construction on.
 * The recovery folder made here is the one CameraRollData writes to and MediaRecovery reads.
 * Problems come back as values, an empty optional, false or a FileStorageError, for the caller to
 * handle.
 */
#include <App/MediaStorage/FileStorage.h>

#include <App/Files/FileHelpers.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/LocalSinks.h>
#include <Platform/Device/DeviceState.h>

#include <fmt/format.h>

#include <cstdlib>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

std::string description(const FileStorageError &error)
{
    // No default label, so the compiler can warn about a kind that has no case; the return at the
    // end serves a value outside the enum.
    switch (error.kind) {
    case FileStorageError::Kind::insufficientStorage:
        return fmt::format("insufficientStorage(storageRemaining: {})", error.storageRemaining);
    case FileStorageError::Kind::saveImageFailed: return fmt::format("saveImageFailed(filePath: {})", error.filePath.string());
    case FileStorageError::Kind::deleteFileFailed: return fmt::format("deleteFileFailed(filePath: {})", error.filePath.string());
    case FileStorageError::Kind::couldNotRetrieveDocumentsDirectory:
        return fmt::format("couldNotRetrieveDocumentsDirectory(directoryName: {})", error.directoryName);
    }
    return "FileStorageError";
}

StorageFolders StorageFolders::current()
{
    StorageFolders folders;
    const fs::path data = appDataDirectory();
    folders.applicationSupport = data;
    folders.documents = data / "Documents";
    const char *home = std::getenv("HOME");
    // HOME may be unset or set to nothing; both fall back to the temporary folder, so `home` is
    // never an empty path.
    folders.home = home && *home ? fs::path(home) : fs::temp_directory_path();
    // Just an absolute path counts, as the XDG rules ask: "/data/cache" gives
    // "/data/cache/com.vantor.capture", while "cache" or an empty value falls back to ".cache" in
    // the home folder.
    if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        folders.caches = fs::path(cache) / "com.vantor.capture";
    else
        folders.caches = folders.home / ".cache" / "com.vantor.capture";
    folders.temporary = fs::temp_directory_path();
    return folders;
}

// Puts every folder under one root, apart from the user's real data. This just builds paths: with
// root "/x" the documents are "/x/Documents" and the caches "/x/Caches", and neither is created
// here.
StorageFolders StorageFolders::under(const fs::path &root)
{
    StorageFolders folders;
    folders.documents = root / "Documents";
    folders.applicationSupport = root;
    folders.caches = root / "Caches";
    folders.home = root;
    folders.temporary = root / "tmp";
    return folders;
}

const FileStorage &FileStorage::shared()
{
    // The environment is read once, at the first call; later changes to HOME or XDG_CACHE_HOME
    // have no effect on this instance.
    static const FileStorage storage(StorageFolders::current());
    return storage;
}

FileStorage::FileStorage(StorageFolders folders) : folders_(std::move(folders))
{
    // Reads the member folders_, since the parameter has been moved from. Without a documents
    // folder the recovered files go under the temporary one.
    recoveredFilesDir_ = folders_.documents.value_or(folders_.temporary) / "Recovered Media";
    std::error_code ec;
    fs::create_directories(recoveredFilesDir_, ec);  // writers create it again when needed
}

void FileStorage::removeRecoveryDirectoryIfEmpty() const
{
    // rmdir refuses a folder that is not empty, so test and removal are one step and a file
    // written at that moment is not lost.
    if (::rmdir(recoveredFilesDir_.c_str()) != 0)
        OSLogging::fileIO().debug("Not removing recovery directory – recovered files present");
    else
        OSLogging::fileIO().debug("Removed empty recovered files directory");
}

std::expected<fs::path, FileStorageError> FileStorage::directory(const std::string &name) const
{
    if (!folders_.applicationSupport)
        return std::unexpected(FileStorageError{FileStorageError::Kind::couldNotRetrieveDocumentsDirectory, 0, {}, name});
    const fs::path url = *folders_.applicationSupport / name;
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as present even if its target is
    // missing. create_directory makes one level: the application support folder must exist
    // already.
    if (!fs::exists(fs::symlink_status(url, ec)) && !fs::create_directory(url, ec))
        return std::unexpected(FileStorageError{FileStorageError::Kind::saveImageFailed, 0, url, {}});
    return url;
}

namespace {

enum class Capacity { important, opportunistic, total };

std::optional<std::int64_t> capacity(const fs::path &path, Capacity which)
{
    const auto capacities = platform::device::current()->volumeCapacities(path);
    // A failed query gives none rather than 0, so callers can tell an unknown capacity from a full
    // disk.
    if (!capacities) {
        OSLogging::fileIO().error("Error retrieving storage capacity: {}", capacities.error().description());
        return std::nullopt;
    }
    std::int64_t value = 0;
    switch (which) {
    case Capacity::important:
        value = capacities->availableForImportantUsage;
        OSLogging::fileIO().notice("Available capacity for important usage: {}", value);
        break;
    case Capacity::opportunistic:
        value = capacities->availableForOpportunisticUsage;
        OSLogging::fileIO().notice("Available capacity for opportunistic usage: {}", value);
        break;
    case Capacity::total:
        // The volume's free bytes (not its size): what a plain write may still use.
        value = capacities->availableForImportantUsage;
        OSLogging::fileIO().notice("Available total capacity: {}", value);
        break;
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> FileStorage::availableCapacityForImportantUsage() const
{
    // The home folder just selects the volume to be measured; the figure is for the whole volume,
    // not the folder.
    return capacity(folders_.home, Capacity::important);
}

std::optional<std::int64_t> FileStorage::availableCapacityForOpportunisticUsage() const
{
    return capacity(folders_.home, Capacity::opportunistic);
}

std::optional<std::int64_t> FileStorage::availableTotalCapacity() const
{
    return capacity(folders_.home, Capacity::total);
}

std::optional<std::int64_t> FileStorage::cachesSize() const
{
    // No caches folder gives none, which differs from a size of 0.
    return folders_.caches ? topLevelFilesSize(*folders_.caches) : std::nullopt;
}

// Without a caches folder the result is false and nothing is removed; the test also guards the
// dereference after it.
bool FileStorage::clearCaches() const { return folders_.caches && removeTopLevelFiles(*folders_.caches); }

}  // namespace app
