#pragma once
// Recovery of media that did not reach the photo library: listing a folder's
// photos and movies, saving them again, and the fingerprint of a folder's file
// names with which the gallery remembers a dismissed prompt.
//
// Thread rules: the listing and the fingerprint keep no state and may run on any
// thread; `recover` waits for its saves and must not run on the library's queue.

#include <App/MediaStorage/CameraRollData.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace app {

// The folder's movies (VideoURL) and images (ImageURL), in listing order; other
// entries are skipped. Empty when the folder cannot be listed.
std::vector<AssetToSave> recoverableAssets(const std::filesystem::path &folder);

class MediaRecovery {
public:
    // XOR over the entries' names of the first 4 bytes (little-endian) of each
    // name's SHA-256; none when the folder cannot be listed.
    static std::optional<std::uint32_t> unsavedMediaHash(const std::filesystem::path &folder);
    // Saves the values (handed over together, so that the library commits them in
    // batches) and waits for all; a value whose file a running save holds is skipped.
    // A photo whose thumbnail `thumbnails` holds ("<file name>.ppm", kept by the capture)
    // is not decoded for one.
    static void recover(const std::vector<AssetToSave> &assets, CameraRollFilenameFormat filenameFormat,
                        CameraRollData &cameraRoll = *CameraRollData::shared(),
                        const std::optional<std::filesystem::path> &thumbnails = std::nullopt);
};

// The launch step: saves what the recovery folder holds.
void saveRecoveryFolderMedia(CameraRollFilenameFormat filenameFormat, const FileStorage &storage = FileStorage::shared(),
                             CameraRollData &cameraRoll = *CameraRollData::shared());

}  // namespace app
