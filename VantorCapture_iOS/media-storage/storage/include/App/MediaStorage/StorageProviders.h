#pragma once
// Where a capture mode's files go: the camera-roll provider writes into the recovery
// folder and hands files to the photo library, a custom provider writes into a
// folder the user picked, the lock-screen provider into the folder it was given.
//
// Files are never written over: `writeImageData` creates its file exclusively and
// takes "name_1.JPG", "name_2.JPG", … when the name is taken.
//
// Thread rules: providers are used by the capture mode that holds them;
// `writeImageData` runs on the caller's thread.

#include <App/MediaStorage/FileStorage.h>

#include <Camera/PhotoCodec.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

class MediaStorageProvider {
public:
    virtual ~MediaStorageProvider() = default;
    virtual bool saveToPhotoLibrary() const = 0;
    virtual std::filesystem::path mediaDirectoryURL() const = 0;
    // The folder of the provider's time-lapse frame library.
    virtual std::filesystem::path timelapseDirectory() const = 0;
    virtual std::optional<std::int64_t> availableCapacity() const = 0;
    virtual std::optional<std::int64_t> totalCapacity() const = 0;
    // Whether files may be written into the folder now. The app's own folders always
    // are (they are made when missing); a custom folder only while it is there.
    virtual bool isReachable() const { return true; }

    // Where the thumbnails of photos written into the folder are kept beside them
    // ("<photo file name>.ppm", `platform::photos::writeThumbnailFile`), for whoever
    // takes the photos in later; none (the default): not kept.
    virtual std::optional<std::filesystem::path> thumbnailDirectory() const { return std::nullopt; }

    // The folder plus `filename` plus "." and the extension; no check that it exists.
    std::filesystem::path mediaURL(const std::string &filename, const std::string &fileExtension) const;
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> availableCapacities() const;
    // Writes an encoded photo (extension from camera::fileExtension) under a free name and returns where it went. A file
    // meant for the photo library is held for its save (see PendingSaves) until the
    // save answers, so launch recovery leaves it alone.
    virtual std::expected<std::filesystem::path, FileStorageError> writeImageData(const std::vector<std::uint8_t> &data,
                                                                                  const std::string &filename,
                                                                                  camera::PhotoCodecType format) const;
};

class RecoverableMediaProvider : public MediaStorageProvider {
public:
    virtual std::filesystem::path recoveryDirectoryURL() const = 0;
};

class CameraRollStorageProvider final : public RecoverableMediaProvider {
public:
    explicit CameraRollStorageProvider(const FileStorage &storage = FileStorage::shared()) : storage_(storage) {}
    bool saveToPhotoLibrary() const override { return true; }
    std::filesystem::path mediaDirectoryURL() const override { return storage_.recoveredFilesDir(); }
    std::filesystem::path timelapseDirectory() const override;
    std::optional<std::int64_t> availableCapacity() const override;
    std::optional<std::int64_t> totalCapacity() const override;
    std::filesystem::path recoveryDirectoryURL() const override { return storage_.recoveredFilesDir(); }

private:
    const FileStorage &storage_;
};

// A folder the user picked. The folder is never created here: when it is gone (its
// drive was unplugged), is no longer the bookmarked folder (the drive's empty mount
// point left behind, another drive mounted at the same place) or a write into it
// fails, the photo is written into the recovery folder instead (saved to the photo
// library at the next launch) and `keptInRecovery` is told where it went.
class CustomDirectoryStorageProvider final : public MediaStorageProvider {
public:
    // `recoveryFolder` empty: the app's recovery folder (FileStorage::shared()).
    // `bookmark`: the folder's bookmark data (Platform/Storage); empty: any folder at
    // the path counts.
    explicit CustomDirectoryStorageProvider(std::filesystem::path directory, std::filesystem::path recoveryFolder = {},
                                            std::function<void(const std::filesystem::path &)> keptInRecovery = {},
                                            std::vector<std::uint8_t> bookmark = {})
        : directory_(std::move(directory)), recoveryFolder_(std::move(recoveryFolder)),
          keptInRecovery_(std::move(keptInRecovery)), bookmark_(std::move(bookmark)) {}
    ~CustomDirectoryStorageProvider() override { stopUsingDirectory(); }
    bool saveToPhotoLibrary() const override { return false; }
    std::filesystem::path mediaDirectoryURL() const override { return directory_; }
    std::filesystem::path timelapseDirectory() const override { return directory_; }
    std::optional<std::int64_t> availableCapacity() const override;
    std::optional<std::int64_t> totalCapacity() const override;
    bool isReachable() const override;
    std::expected<std::filesystem::path, FileStorageError> writeImageData(const std::vector<std::uint8_t> &data,
                                                                          const std::string &filename,
                                                                          camera::PhotoCodecType format) const override;

    // Access to the folder: granted when the folder may be read and written here.
    void startUsingDirectory();
    void stopUsingDirectory();
    bool secureAccess() const { return secureAccess_; }
    bool isInUse() const { return isInUse_; }

private:
    std::filesystem::path directory_;
    std::filesystem::path recoveryFolder_;
    std::function<void(const std::filesystem::path &)> keptInRecovery_;
    std::vector<std::uint8_t> bookmark_;
    bool secureAccess_ = false;
    bool isInUse_ = false;
};

// The folder of a locked capture's content folder that holds its photos' thumbnails.
inline constexpr const char *kLockedCaptureThumbnailFolder = "thumbnails";

class LockScreenStorageProvider final : public RecoverableMediaProvider {
public:
    LockScreenStorageProvider(std::filesystem::path directory, bool saveToPhotoLibrary,
                              std::filesystem::path timelapseDirectory)
        : directory_(std::move(directory)), save_(saveToPhotoLibrary), timelapse_(std::move(timelapseDirectory)) {}
    bool saveToPhotoLibrary() const override { return save_; }
    void setSaveToPhotoLibrary(bool save) { save_ = save; }
    std::filesystem::path mediaDirectoryURL() const override { return directory_; }
    void setMediaDirectoryURL(std::filesystem::path directory) { directory_ = std::move(directory); }
    std::filesystem::path timelapseDirectory() const override { return timelapse_; }
    std::optional<std::int64_t> availableCapacity() const override;
    std::optional<std::int64_t> totalCapacity() const override;
    std::filesystem::path recoveryDirectoryURL() const override { return directory_; }
    // "thumbnails" beside the media folder (in a locked capture's content folder).
    std::optional<std::filesystem::path> thumbnailDirectory() const override
    {
        return directory_.parent_path() / kLockedCaptureThumbnailFolder;
    }

private:
    std::filesystem::path directory_;
    bool save_;
    std::filesystem::path timelapse_;
};

// Files written for the photo library whose save has not answered yet. Recovery
// skips them, so a file is never saved twice.
class PendingSaves {
public:
    static PendingSaves &shared();
    // False when the file is held already.
    bool tryHold(const std::filesystem::path &file);
    void hold(const std::filesystem::path &file);
    void release(const std::filesystem::path &file);
    bool isHeld(const std::filesystem::path &file) const;

private:
    struct State;
    std::shared_ptr<State> state_;
    PendingSaves();
};

}  // namespace app
