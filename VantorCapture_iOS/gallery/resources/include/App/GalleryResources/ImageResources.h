#pragma once
// The displayable image resources of an asset and their full-size pictures.
//
// `PHAssetResourceLoader` lists an asset's photo files as descriptions in display
// order (edited renditions, then originals by format, then the RAW files' embedded
// previews), loads a resource's bytes and decodes them: JPEG, HEIF and TIFF through
// their libraries, RAW files through LibRaw (the embedded preview, or developed,
// scaled down above 20 MP). Every decoder reads the picture's size first and decodes
// at the smallest size that still covers what is shown: a picture above 20,000,000
// pixels comes out fitted to 4000 x 4000; a file whose declared size passes the caps
// (`DecodeLimits`) is refused before any pixel buffer is made.
//
// `ImageResourceModel::shared()` runs full-size loads through a task limiter: at most
// four at once, equal requests share one load, and a load is cancelled only when
// every one of its requesters has cancelled it.
//
// Thread rules: every member may be called from any thread. Loads run on the
// limiter's threads; results are plain images the caller moves to the main thread.

#include <App/Metadata/MetadataModel.h>
#include <App/Utilities/TaskLimiter.h>

#include <Platform/Photos/Photos.h>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

namespace app {

// What a listed resource shows.
struct ImageDisplayFormat {
    enum class Kind : std::uint8_t { original, edited, rawPreview };
    Kind kind = Kind::original;
    FileFormat format = FileFormat::jpg;  // unused for rawPreview

    static ImageDisplayFormat original(FileFormat f) { return {Kind::original, f}; }
    static ImageDisplayFormat edited(FileFormat f) { return {Kind::edited, f}; }
    static ImageDisplayFormat rawPreview() { return {Kind::rawPreview, FileFormat::jpg}; }

    // "JPG", "RAW", "ProRAW" (an original RAW of a ProRAW asset), "HEIF + Edits",
    // "HEIF + Depth", "RAW Preview".
    std::string title(bool isProRAW, bool hasDepth) const;
    friend bool operator==(const ImageDisplayFormat &a, const ImageDisplayFormat &b)
    {
        return a.kind == b.kind && (a.kind == Kind::rawPreview || a.format == b.format);
    }
};

// The short title of a format: "RAW", "TIFF", "JPG", "HEIF", "PNG".
std::string shortTitle(FileFormat format);

struct ImageResourceDescription {
    ImageDisplayFormat format;
    platform::photos::AssetResource resource;
    bool isProRAW = false;
    bool hasDepth = false;

    std::string title() const { return format.title(isProRAW, hasDepth); }
    // "<format>: <original file name>".
    std::string text() const;

    // Equal when the format, the asset, the original file name and the flags are.
    auto key() const
    {
        return std::tuple(int(format.kind), format.kind == ImageDisplayFormat::Kind::rawPreview ? -1 : int(format.format),
                          resource.assetLocalIdentifier, resource.originalFilename, isProRAW, hasDepth);
    }
    friend bool operator==(const ImageResourceDescription &a, const ImageResourceDescription &b) { return a.key() == b.key(); }
    friend bool operator<(const ImageResourceDescription &a, const ImageResourceDescription &b) { return a.key() < b.key(); }
};

// How a RAW file is shown.
struct RAWDisplayOptions {
    int rawValue = 0;
    static constexpr int embeddedPreview = 1;  // the file's embedded preview, not the developed mosaic
    static constexpr int neutralTone = 2;      // developed without boost or baseline exposure
    bool contains(int option) const { return (rawValue & option) != 0; }
    friend bool operator==(RAWDisplayOptions, RAWDisplayOptions) = default;
};
// The options a full-size load of `description` uses.
RAWDisplayOptions rawDisplayOptions(const ImageResourceDescription &description);

// Caps of the decoders, checked against the sizes a file declares before anything is
// allocated for its pixels.
struct DecodeLimits {
    std::uint64_t maxSourcePixels = 400'000'000;  // larger declared pictures are refused
    std::uint64_t maxDecodedPixels = 64'000'000;  // the most a decoder may produce before fitting
};

inline constexpr double kFullImagePixelLimit = 20'000'000;
inline constexpr int kFullImageFitSide = 4000;
// The size a picture of `width` x `height` is shown at: itself up to 20,000,000
// pixels, else fitted (its shape kept) inside 4000 x 4000.
std::pair<int, int> fullImageSize(int width, int height);
// The size a RAW file of `width` x `height` is developed at: above 20,000,000 pixels
// both sides times 16,000,000 / (width x height) (a 48 MP file at a third of its sides).
std::pair<int, int> rawDevelopedSize(int width, int height);

// Decodes the bytes of a file of type `uniformTypeIdentifier` at its full-image size,
// upright. None for other types, unreadable data or sizes past `limits`.
std::optional<QImage> decodeImage(std::span<const std::uint8_t> data, std::string_view uniformTypeIdentifier,
                                  RAWDisplayOptions options, const DecodeLimits &limits = {},
                                  std::stop_token stop = {});
// The RAW file at `path` as `decodeImage` gives it, LibRaw reading the file as it
// develops it: a 48 MP DNG is 96 MB that need not be copied into memory first.
std::optional<QImage> decodeRAWFile(const std::filesystem::path &path, RAWDisplayOptions options,
                                    const DecodeLimits &limits = {}, std::stop_token stop = {});

class PHAssetResourceLoader {
public:
    // Whether non-RAW pictures keep their high dynamic range (none of the decoders
    // here makes more than 8 bits; kept for the preview's setting).
    std::atomic<bool> loadHDRContent{false};

    // The asset's displayable descriptions in display order.
    static std::vector<ImageResourceDescription> resources(const platform::photos::Library &library,
                                                           const platform::photos::Asset &asset, bool isProRAW,
                                                           MediaSubtypes mediaSubtypes = 0);
    // The same over resources already listed.
    static std::vector<ImageResourceDescription> resources(const std::vector<platform::photos::AssetResource> &resources,
                                                           bool isProRAW, MediaSubtypes mediaSubtypes = 0);
    // The resource's bytes, read a chunk at a time; none when it cannot be read or
    // `stop` is requested meanwhile.
    static std::optional<std::vector<std::uint8_t>> loadData(const platform::photos::AssetResource &resource,
                                                             std::stop_token stop = {});
    std::optional<QImage> loadImage(const platform::photos::AssetResource &resource, RAWDisplayOptions options,
                                    std::stop_token stop = {}) const;
    // The resource's own bytes copied into `folder` under its base name.
    static std::optional<std::filesystem::path> writeData(const platform::photos::AssetResource &resource,
                                                          const std::filesystem::path &folder);

    DecodeLimits limits;
    // Runs before each load reads its resource (tests hold a load there).
    std::function<void(const platform::photos::AssetResource &, std::stop_token)> willLoad;
};

class ImageResourceModel {
public:
    static constexpr std::size_t TASK_LIMIT = 4;
    using Result = std::shared_future<std::optional<QImage>>;

    static ImageResourceModel &shared();
    ImageResourceModel();

    PHAssetResourceLoader &resourceLoader() { return loader_; }

    // The full-size picture of `description` (see above). Joins a load of an equal
    // description that is running.
    Result loadFullImage(const ImageResourceDescription &description, bool loadHDRContent);
    // Withdraws one request for `description`; the load stops (its requesters get
    // none) once every request that joined it has been withdrawn.
    void cancelFullImageLoad(const ImageResourceDescription &description);

    std::size_t executingCount() const { return limiter_.executingCount(); }

private:
    struct Waiters {
        std::size_t count = 0;
        Result result;
    };
    PHAssetResourceLoader loader_;
    std::mutex mutex_;
    std::map<ImageResourceDescription, Waiters> waiters_;  // guarded by mutex_
    TaskLimiter<ImageResourceDescription, QImage> limiter_{TASK_LIMIT};
};

}  // namespace app
