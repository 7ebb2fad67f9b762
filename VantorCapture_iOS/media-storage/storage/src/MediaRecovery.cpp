#include <App/MediaStorage/MediaRecovery.h>

#include <App/Files/UniformType.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/StorageProviders.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/ImageManager.h>

#include <openssl/sha.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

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

namespace {

// A value ready to save: its file held, checked whole and its thumbnail made; none
// when it is skipped (a save holds the file, or the file is cut short).
std::optional<AssetToSave> prepareForRecovery(const AssetToSave &asset, const std::optional<fs::path> &thumbnails)
{
    const fs::path *file = nullptr;
    if (auto image = std::get_if<asset_to_save::ImageURL>(&asset.type))
        file = &image->url;
    else if (auto video = std::get_if<asset_to_save::VideoURL>(&asset.type))
        file = &video->url;
    // A file a running save holds is that save's: saving it here too would make two assets.
    if (file && !PendingSaves::shared().tryHold(*file)) {
        OSLogging::fileIO().info("Skipping {}: a save holds it", file->filename().string());
        return std::nullopt;
    }
    // A file cut short (written by an app that ended meanwhile) would be a broken
    // photo in the library: it stays where it is.
    if (file && !platform::photos::isWholeMediaFile(*file)) {
        PendingSaves::shared().release(*file);
        OSLogging::fileIO().error("Failed to recover {}: the file is incomplete or damaged", description(asset));
        return std::nullopt;
    }
    AssetToSave recovered = asset;
    if (!recovered.thumbnail && file) {
        // A movie carries no pixels the save could make the gallery's thumbnail from:
        // its first frame, upright, as its rotation shows it. A photo's comes from its
        // capture's kept thumbnail or else from its file, here, beside the others of its
        // chunk, rather than one at a time in the save.
        if (std::holds_alternative<asset_to_save::VideoURL>(recovered.type))
            recovered.thumbnail = platform::photos::decodePicture(*file, kThumbnailPixelSize);
        else if (auto kept = thumbnails ? platform::photos::readThumbnailFile(*thumbnails / (file->filename().string() + ".ppm"))
                                        : std::nullopt)
            recovered.thumbnail = std::move(kept);
        else
            recovered.thumbnail = thumbnailOfPhotoFile(*file);
    }
    return recovered;
}

// Values prepared side by side at a time: a chunk's thumbnails are made on the pool
// while the library commits the chunk before.
constexpr std::size_t kRecoveryChunk = 32;

}  // namespace

void MediaRecovery::recover(const std::vector<AssetToSave> &assets, CameraRollFilenameFormat format,
                            CameraRollData &cameraRoll, const std::optional<fs::path> &thumbnails)
{
    // Each save is handed over without waiting for the one before: the library commits
    // the changes waiting together (one transaction, one sync of each folder), where
    // waiting for each would make a commit of every photo. All are waited for at the end.
    struct Outstanding {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t left = 0;
    };
    auto outstanding = std::make_shared<Outstanding>();
    const auto workers = platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated);
    for (std::size_t first = 0; first < assets.size(); first += kRecoveryChunk) {
        const std::size_t count = std::min(kRecoveryChunk, assets.size() - first);
        std::vector<std::optional<AssetToSave>> prepared(count);
        std::vector<std::shared_ptr<platform::dispatch::WorkItem>> items;
        for (std::size_t i = 0; i < count; ++i) {
            // Waited for below, before `prepared` goes.
            items.push_back(std::make_shared<platform::dispatch::WorkItem>(
                [&slot = prepared[i], &asset = assets[first + i], &thumbnails] {
                    slot = prepareForRecovery(asset, thumbnails);
                }));
            workers->async(items.back());
        }
        for (const auto &item : items) {
            item->perform();  // here, when no worker has taken it yet
            item->wait();
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!prepared[i])
                continue;
            {
                std::lock_guard lock(outstanding->mutex);
                ++outstanding->left;
            }
            cameraRoll.saveAsset(std::move(*prepared[i]), format, true,
                                 [outstanding, name = description(assets[first + i])](bool saved) {
                                     if (!saved)
                                         OSLogging::fileIO().error("Failed to recover {}", name);
                                     std::lock_guard lock(outstanding->mutex);
                                     if (--outstanding->left == 0)
                                         outstanding->done.notify_all();
                                 });
        }
    }
    std::unique_lock lock(outstanding->mutex);
    outstanding->done.wait(lock, [&] { return outstanding->left == 0; });
}

void saveRecoveryFolderMedia(CameraRollFilenameFormat format, const FileStorage &storage, CameraRollData &cameraRoll)
{
    MediaRecovery::recover(recoverableAssets(storage.recoveredFilesDir()), format, cameraRoll);
}

}  // namespace app
