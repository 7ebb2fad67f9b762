#pragma once
// Saving to the photo library: every asset the app creates goes through
// CameraRollData::saveAsset, which moves the asset's files into the library in one
// change. A save that fails or is refused leaves its files where they were written
// (the recovery folder for the camera-roll provider); bytes held only in memory are
// first written into the recovery folder, so they survive a failed save too and the
// next launch saves them.
//
// Thread rules: saveAsset may be called from any thread and returns at once; the
// completion runs on the photo library's queue. Delegate calls come from there too.

#include <App/MediaStorage/FileStorage.h>
#include <App/Settings/PhotoSettingValues.h>
#include <Platform/Photos/Photos.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::media {
class PixelBuffer;
}
namespace platform::dispatch {
class Queue;
}

namespace app {

using MediaBytes = std::vector<std::uint8_t>;

namespace asset_to_save {
struct LivePhoto { MediaBytes processedImageData; std::filesystem::path livePhotoURL; };
struct ProcessedImageData { MediaBytes data; };
struct DeferredProxyData { MediaBytes data; };
struct ImageURL { std::filesystem::path url; };
struct VideoURL { std::filesystem::path url; };
struct RAWFileWithProcessedData { std::filesystem::path rawURL; MediaBytes processedData; };
struct RAWFileWithProcessedFile { std::filesystem::path rawURL; std::filesystem::path processedURL; };
struct ProcessedImageWithEditedData {
    std::filesystem::path processedURL;
    MediaBytes editedImageData;
    platform::photos::AdjustmentData adjustmentData;
};
}  // namespace asset_to_save

using AssetToSaveType =
    std::variant<asset_to_save::LivePhoto, asset_to_save::ProcessedImageData, asset_to_save::DeferredProxyData,
                 asset_to_save::ImageURL, asset_to_save::VideoURL, asset_to_save::RAWFileWithProcessedData,
                 asset_to_save::RAWFileWithProcessedFile, asset_to_save::ProcessedImageWithEditedData>;

struct AssetToSave {
    AssetToSaveType type;
    // The gallery thumbnail, made by the creator from pixels it still holds; without
    // one the save makes it from the photo's JPEG file (a reduced-size decode).
    std::optional<platform::photos::Thumbnail> thumbnail = std::nullopt;
};

// The size of thumbnails' shorter side: the gallery button, 55 points at the phone
// screen's 3x.
inline constexpr int kThumbnailPixelSize = 55 * 3;
// A thumbnail of a processed photo's pixels ('BGRA' or 8-bit 4:2:0 two-plane
// Y'CbCr), upright as the photo is shown: turned by `orientation`, the TIFF
// orientation (1-8) its file was written with. None for other formats.
std::optional<platform::photos::Thumbnail> thumbnailOf(const platform::media::PixelBuffer &pixels,
                                                       int orientation = 1);
// A JPEG photo file's thumbnail: decoded at the smallest scale that still covers
// `kThumbnailPixelSize`, upright as its EXIF orientation says. None for other files.
std::optional<platform::photos::Thumbnail> thumbnailOfPhotoFile(const std::filesystem::path &file);
// "AssetToSave(type: ImageURL(<path>))" and the like.
std::string description(const AssetToSave &asset);

class CameraRollDelegate {
public:
    virtual ~CameraRollDelegate() = default;
    virtual void cameraRollWillSave() = 0;
    virtual void cameraRollDidEndSaving() = 0;
    // A new thumbnail for the gallery button; on the main thread.
    virtual void cameraRoll(const platform::photos::Thumbnail &didLoadThumbnail) { (void)didLoadThumbnail; }
    // The library holds no asset any more (after a refresh); on the main thread.
    virtual void cameraRollIsEmpty() {}
};

class CameraRollData : public std::enable_shared_from_this<CameraRollData> {
public:
    // Over the user's photo library and the app's recovery folder.
    static std::shared_ptr<CameraRollData> shared();
    // `library` is asked for the library at each save (tests swap it).
    static std::shared_ptr<CameraRollData> make(std::function<std::shared_ptr<platform::photos::Library>()> library,
                                                std::filesystem::path recoveryFolder);

    void setDelegate(std::weak_ptr<CameraRollDelegate> delegate);

    // The answer of a save: whether the library took it, and when not, why in words for
    // the user (kLibraryNotWritable when the library's folder cannot be written; empty
    // when there is nothing more to say). Reads as the bool it was.
    struct SaveResult {
        bool saved = false;
        std::string failure;
        operator bool() const { return saved; }  // NOLINT: completions taking a bool keep working
    };
    static constexpr const char *kLibraryNotWritable = "The library folder cannot be written";

    // A library folder that cannot be written is logged with its path and errno.
    void saveAsset(AssetToSave asset, CameraRollFilenameFormat filenameFormat, bool loadThumbnailAfterSave,
                   std::function<void(SaveResult)> completion);
    // The same, waiting for the answer (never on the photo library's queue).
    bool saveAssetAndWait(AssetToSave asset, CameraRollFilenameFormat filenameFormat, bool loadThumbnailAfterSave);
    // Adds the image files to the album of that title (made when missing).
    void saveFrames(std::vector<std::filesystem::path> files, const std::string &albumTitle,
                    std::function<void(bool)> completion);

    // The asset whose thumbnail was loaded last, and the thumbnail of the last asset a
    // save created. After a save both follow on a serial queue of their own, in the
    // order the saves answered: the saved asset is
    // fetched and its thumbnail read from the library (`kThumbnailPixelSize`), then
    // handed to the delegate on the main thread.
    std::optional<std::string> thumbnailAssetIdentifier() const;
    std::optional<platform::photos::Thumbnail> latestThumbnail() const;
    // Loads the thumbnail of the library's newest asset for the gallery button (at
    // launch: the last photo or movie of an earlier run), on the same queue and
    // road as after a save. An empty library tells the delegate
    // (`cameraRollIsEmpty`); an unreadable one loads nothing.
    void refreshLatestThumbnail();

private:
    CameraRollData() = default;
    void notify(bool willSave) const;
    void loadThumbnail(const std::shared_ptr<platform::photos::Library> &library, const std::string &identifier);

    std::function<std::shared_ptr<platform::photos::Library>()> library_;
    std::filesystem::path recoveryFolder_;
    mutable std::mutex mutex_;
    std::weak_ptr<CameraRollDelegate> delegate_;
    std::optional<std::string> thumbnailAssetIdentifier_;
    std::optional<platform::photos::Thumbnail> latestThumbnail_;
    std::shared_ptr<platform::dispatch::Queue> thumbnailQueue_;
};

}  // namespace app
