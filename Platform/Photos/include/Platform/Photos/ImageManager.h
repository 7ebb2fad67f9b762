#pragma once
// Pictures of a library's assets at a size the caller asks for: the thumbnail the
// asset's creation stored (no file is read) and, when that is smaller than asked, a
// picture decoded from the asset's file at the smallest scale that covers the size.
//
// Each request has an identifier and answers once or twice: with opportunistic
// delivery a stored thumbnail smaller than asked comes first (marked degraded), then
// the decoded picture; fast delivery answers once with what is at hand (the stored
// thumbnail, a picture of the asset already decoded at any size, else a quick decode:
// never a HEIF's primary image, only its embedded thumbnail); high quality answers
// once with the picture at the size asked. A cancelled request
// answers no more once `cancelImageRequest` has returned (an answer already running
// on a worker may finish). Decoded pictures are kept in a cache bounded by bytes, so
// that a second request for the same asset and size is answered from memory.
//
// Decoders: JPEG (TurboJPEG's DCT scaling), HEIF (its embedded thumbnail when big
// enough, else the primary image, scaled), TIFF and DNG (the largest preview the file
// carries that covers the size, else the main image, through libtiff), movies (the
// first frame, through FFmpeg).
//
// Thread rules: every member may be called from any thread; answers run on the
// manager's worker queue.

#include <Platform/Photos/Photos.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::dispatch {
class Queue;
}

namespace platform::photos {

enum class ImageDeliveryMode : int { opportunistic = 0, highQualityFormat = 1, fastFormat = 2 };

using ImageRequestID = std::int32_t;

struct ImageResult {
    std::optional<Thumbnail> image;  // none when the asset has no picture the manager can make
    bool degraded = false;           // a first, smaller picture; the final one follows
    ImageRequestID requestID = 0;
};

class ImageManager {
public:
    explicit ImageManager(std::shared_ptr<Library> library);
    ~ImageManager();
    ImageManager(const ImageManager &) = delete;
    ImageManager &operator=(const ImageManager &) = delete;

    // `targetPixels`: the shorter side the picture should cover.
    ImageRequestID requestImage(const Asset &asset, int targetPixels, ImageDeliveryMode mode,
                                std::function<void(const ImageResult &)> handler);
    void cancelImageRequest(ImageRequestID id);
    // Decodes the assets' pictures ahead into the cache.
    void startCachingImages(const std::vector<Asset> &assets, int targetPixels);
    void stopCachingImagesForAllAssets();

    const std::shared_ptr<Library> &library() const { return library_; }
    // Pictures kept (tests).
    std::size_t cachedCount() const;
    bool isCached(const std::string &localIdentifier, int targetPixels) const;

private:
    struct State;
    class CacheObserver;
    std::shared_ptr<Library> library_;
    std::shared_ptr<State> state_;
    std::shared_ptr<CacheObserver> observer_;  // drops the pictures of edited and removed assets
};

// A picture of a media file whose shorter side covers `targetPixels` where the file
// allows, upright, by the file's kind (see above). None for files of other kinds or
// that cannot be read.
// `quick`: no decode that takes seconds (a HEIF's primary image: libheif decodes it
// whole, a 48 MP one in seconds): a HEIF gives its largest embedded thumbnail, reduced
// to cover the target when larger, or none without one.
std::optional<Thumbnail> decodePicture(const std::filesystem::path &file, int targetPixels, bool quick = false);
// A movie's duration in seconds as its container states it; none for other files.
std::optional<double> movieDuration(const std::filesystem::path &file);

}  // namespace platform::photos
