#pragma once
// The app's working folders: the recovery folder "Recovered Media" (files that still
// have to reach the photo library), folders under Application Support, the Caches
// folder, and the free space of the device.
//
// Thread rules: a FileStorage is immutable after creation; every member may be
// called from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

struct FileStorageError {
    enum class Kind { insufficientStorage, saveImageFailed, deleteFileFailed, couldNotRetrieveDocumentsDirectory };
    Kind kind;
    std::int64_t storageRemaining = 0;  // insufficientStorage
    std::filesystem::path filePath;     // saveImageFailed, deleteFileFailed
    std::string directoryName;          // couldNotRetrieveDocumentsDirectory
};
std::string description(const FileStorageError &error);

// The user domain's folders the storage code uses.
struct StorageFolders {
    std::optional<std::filesystem::path> documents;           // <data>/Documents
    std::optional<std::filesystem::path> applicationSupport;  // <data>
    std::optional<std::filesystem::path> caches;              // $XDG_CACHE_HOME/com.vantor.capture
    std::filesystem::path home;                                // the volume the capacities describe
    std::filesystem::path temporary;                           // used when there is no Documents folder

    static StorageFolders current();
    // Every folder inside `root` (Documents, Caches, tmp, the rest `root` itself):
    // a user domain of its own for tests and benchmarks.
    static StorageFolders under(const std::filesystem::path &root);
};

class FileStorage {
public:
    // The process-wide instance over StorageFolders::current(), made on first use.
    static const FileStorage &shared();
    explicit FileStorage(StorageFolders folders);

    const std::filesystem::path &recoveredFilesDir() const { return recoveredFilesDir_; }
    const StorageFolders &folders() const { return folders_; }

    // Removes the recovery folder only when it holds nothing; files are never deleted.
    void removeRecoveryDirectoryIfEmpty() const;
    // A folder of that name under Application Support, created when missing.
    std::expected<std::filesystem::path, FileStorageError> directory(const std::string &name) const;

    std::optional<std::int64_t> availableCapacityForImportantUsage() const;
    std::optional<std::int64_t> availableCapacityForOpportunisticUsage() const;
    std::optional<std::int64_t> availableTotalCapacity() const;

    std::optional<std::int64_t> cachesSize() const;
    bool clearCaches() const;

private:
    StorageFolders folders_;
    std::filesystem::path recoveredFilesDir_;
};

}  // namespace app
