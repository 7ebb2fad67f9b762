#include <App/MediaStorage/MediaRecovery.h>

#include <App/Files/UniformType.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/StorageProviders.h>

#include <Platform/Photos/ImageManager.h>

#include <openssl/sha.h>

namespace app {

namespace fs = std::filesystem;

std::vector<AssetToSave> recoverableAssets(const fs::path &folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        OSLogging::fileIO().error("Failed to get contents of {}", folder.string());
        return {};
    }
    std::vector<AssetToSave> assets;
    for (const auto &entry : it) {
        if (!entry.is_regular_file(ec))
            continue;
        auto type = UniformType::forFilename(entry.path().filename().string());
        if (!type)
            continue;
        if (type->conforms(UniformType::movie))
            assets.push_back({asset_to_save::VideoURL{entry.path()}});
        else if (type->conforms(UniformType::image))
            assets.push_back({asset_to_save::ImageURL{entry.path()}});
    }
    return assets;
}

std::optional<std::uint32_t> MediaRecovery::unsavedMediaHash(const fs::path &folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        OSLogging::fileIO().error("Failed to make directory hash: {}", ec.message());
        return std::nullopt;
    }
    std::uint32_t hash = 0;
    for (const auto &entry : it) {
        const auto name = entry.path().filename().string();
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(name.data()), name.size(), digest);
        hash ^= std::uint32_t(digest[0]) | std::uint32_t(digest[1]) << 8 | std::uint32_t(digest[2]) << 16 |
                std::uint32_t(digest[3]) << 24;
    }
    return hash;
}

void MediaRecovery::recover(const std::vector<AssetToSave> &assets, CameraRollFilenameFormat format,
                            CameraRollData &cameraRoll)
{
    for (const auto &asset : assets) {
        const fs::path *file = nullptr;
        if (auto image = std::get_if<asset_to_save::ImageURL>(&asset.type))
            file = &image->url;
        else if (auto video = std::get_if<asset_to_save::VideoURL>(&asset.type))
            file = &video->url;
        // A file a running save holds is that save's: saving it here too would make two assets.
        if (file && !PendingSaves::shared().tryHold(*file)) {
            OSLogging::fileIO().info("Skipping {}: a save holds it", file->filename().string());
            continue;
        }
        // A file cut short (written by an app that ended meanwhile) would be a broken
        // photo in the library: it stays where it is.
        if (file && !platform::photos::isWholeMediaFile(*file)) {
            PendingSaves::shared().release(*file);
            OSLogging::fileIO().error("Failed to recover {}: the file is incomplete or damaged", description(asset));
            continue;
        }
        // A movie carries no pixels the save could make the gallery's thumbnail from:
        // its first frame, upright, as its rotation shows it.
        AssetToSave recovered = asset;
        if (!recovered.thumbnail && std::holds_alternative<asset_to_save::VideoURL>(recovered.type))
            recovered.thumbnail = platform::photos::decodePicture(*file, kThumbnailPixelSize);
        if (!cameraRoll.saveAssetAndWait(recovered, format, true))
            OSLogging::fileIO().error("Failed to recover {}", description(asset));
    }
}

void saveRecoveryFolderMedia(CameraRollFilenameFormat format, const FileStorage &storage, CameraRollData &cameraRoll)
{
    MediaRecovery::recover(recoverableAssets(storage.recoveredFilesDir()), format, cameraRoll);
}

}  // namespace app
