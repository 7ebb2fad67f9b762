#pragma once
// The still-photo side of the camera: capture metadata, the settings factory and
// exposure brackets, the photo pipeline (standard and bracketed requests) and
// bursts that write one file per frame.
//
// Each request keeps its own callbacks and results: a second request never
// receives the first one's data. A request that ends without any photo (the
// output refused it, for instance) still reports once, with no data and the
// error. Burst files are created exclusively (never over an existing file); a
// RAW burst with a processed counterpart writes both files of a frame under the
// frame's name with their own extensions; a failed write is reported with
// `BurstError` and leaves no partial file.
//
// Thread rules: the entry points may be called from any thread; results, counts
// and burst reports arrive on the main queue (`dispatchMain`).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Camera/CaptureConfiguration.h>
#include <Camera/PhotoCodec.h>
#include <Platform/Capture/Photo.h>
#include <Platform/Capture/Session.h>
#include <Platform/Media/AssetWriter.h>

namespace platform::dispatch {
class WorkItem;
}

namespace camera {

// --- Capture metadata -------------------------------------------------------------

struct Location {
    double latitude = 0, longitude = 0;  // degrees
    double altitude = 0;                 // metres
    double horizontalAccuracy = 0;       // metres
    double course = -1;                  // degrees, negative when unknown
    double speed = -1;                   // metres per second, negative when unknown
    std::chrono::system_clock::time_point timestamp;
};
struct Heading {
    double trueHeading = 0;  // degrees
};

struct Metadata {
    enum class Options : std::uint8_t { location, exif, tiff };
    struct Constants {
        static constexpr const char *displayName = "Vantor";
        static constexpr const char *lensMake = "Vantor";
    };
    static constexpr const char *kLensNotAttached = "Vantor Lens Not Attached";

    Metadata(platform::media::ImageProperties customExifData, platform::media::ImageProperties customTiffData,
             std::optional<Location> location, std::optional<Heading> heading,
             std::optional<std::string> lensAttachedType);

    std::optional<std::string> attachedLens;
    std::optional<Location> location;
    std::optional<Heading> heading;
    platform::media::DictionaryBox customExifData;  // object
    platform::media::DictionaryBox customTiffData;  // object

    // The still-image dictionary: "{Exif}", "{TIFF}", "{GPS}", "{MakerApple}".
    platform::media::ImageProperties getMetadata(const std::vector<Options> &options,
                                                 const std::optional<std::string> &assetId) const;
    // The movie-level items of a recording, in this order: creation date
    // ("yyyy-MM-dd'T'HH:mm:ss" with the local offset, "Z" at zero), title (a fresh
    // file-name prefix), software, make and model ("Vantor, Inc" and the lens when a
    // lens other than kLensNotAttached is given, else "Apple" and "iPhone Camera"),
    // and the location as ISO 6709 ("+47.6062 -122.3321") when there is one whose
    // latitude and longitude are finite and in range. Common keys, text values.
    std::vector<platform::media::MetadataItem> createVideoMetadata(const std::optional<std::string> &lens) const;
    // "VNTR_" + yyyyMMdd_HHmmssSSS in local time.
    static std::string fileNamePrefix();
    // Display name and version of the program: "Vantor 1.2", or the name alone
    // without a version ("Vantor" without either).
    static std::string softwareText();
};

// --- Settings factory and brackets -----------------------------------------------

enum class BracketingError : std::uint8_t { invalidMinMax, invalidExposureCount };
const char *text(BracketingError error);

// Stores the bracket in the configuration (none clears it); refuses a count that is
// not positive and odd, then an EV pair that is not strictly below and above 0.
std::expected<void, BracketingError> setBracketedExposureSettings(
    PhotoConfiguration &configuration, std::optional<BracketedCaptureConfiguration> bracket);
// The exposure biases of a bracket, ascending (2 × half + 1 values).
std::vector<float> buildExposures(float minEV, float maxEV, int numberOfExposures);

namespace photo_settings_factory {
struct CaptureFormat {
    std::optional<platform::capture::PhotoFormat> processedFormat;
    std::optional<platform::media::FourCharCode> rawFormat;
};
CaptureFormat captureFormat(const PhotoCodec &codec, const platform::capture::PhotoOutput &output,
                            std::optional<double> compressionQuality);
std::shared_ptr<platform::capture::PhotoSettings> getCaptureSettings(const PhotoConfiguration &configuration,
                                                                     const platform::capture::PhotoOutput &output,
                                                                     platform::capture::Size thumbnail,
                                                                     const std::optional<Metadata> &metadata);
std::shared_ptr<platform::capture::PhotoSettings> getBurstCaptureSettings(const PhotoConfiguration &configuration,
                                                                          const platform::capture::PhotoOutput &output,
                                                                          platform::capture::Size thumbnail,
                                                                          const std::optional<Metadata> &metadata);
std::shared_ptr<platform::capture::PhotoBracketSettings> getBracketedCaptureSettings(
    const PhotoConfiguration &configuration, const BracketedCaptureConfiguration &bracket,
    const platform::capture::PhotoOutput &output, platform::capture::Size thumbnail,
    const std::optional<Metadata> &metadata);
// The codec a settings object asks for (the burst file names follow it).
PhotoCodec activePhotoCodec(const platform::capture::PhotoSettings &settings);
}  // namespace photo_settings_factory

// --- The pipeline ------------------------------------------------------------------

struct PhotoCaptureOutputData {
    std::int64_t captureID = 0;
    PhotoCodec codec = PhotoCodec::jpeg();
    std::optional<platform::media::Bytes> processedImageData;
    std::optional<platform::media::Bytes> rawImageData;
    std::optional<platform::media::Bytes> deferredProxyData;
    std::optional<int> bracketedEV;  // the photo's sequence number when a request has several
    // The processed photo's pixels, as the output encoded them (none for RAW alone).
    std::shared_ptr<platform::media::PixelBuffer> processedPixels;
    // The TIFF orientation (1-8) the processed photo was written with: how a viewer
    // turns those pixels to show them.
    std::int32_t processedOrientation = 1;
};

// A burst file that could not be written.
struct BurstError {
    std::filesystem::path file;
    platform::media::FileWriteError reason;  // with the system's reason
};
using PhotoError = std::variant<platform::capture::CaptureError, BurstError>;
std::string description(const PhotoError &error);

class PhotoCapture : public std::enable_shared_from_this<PhotoCapture> {
public:
    using DidCapture = std::function<void(std::optional<PhotoCaptureOutputData>, std::optional<PhotoError>)>;
    using BurstSaved = std::function<void(std::optional<std::filesystem::path>, std::optional<PhotoError>)>;

    explicit PhotoCapture(std::shared_ptr<platform::capture::PhotoOutput> photoOutput);
    const std::shared_ptr<platform::capture::PhotoOutput> &captureOutput() const { return captureOutput_; }

    // One standard or bracketed request; returns at once.
    void capturePhoto(const PhotoConfiguration &configuration, platform::capture::Size thumbnailPhotoDimensions,
                      const std::optional<Metadata> &metadata, std::function<void()> willCapture,
                      DidCapture didCapture);

    // A burst into `directory` (made when missing): files VNTR_BURST_<8 hex>_<index>.<ext>.
    void beginBurstCapture(const std::filesystem::path &directory, const PhotoConfiguration &configuration,
                           platform::capture::Size thumbnailPhotoDimensions, const std::optional<Metadata> &metadata,
                           std::function<void(int)> burstPhotoCapturedIndex, BurstSaved burstPhotoCaptured);
    // Stops issuing frames; `ended` runs once, at once, on the caller's thread.
    void endBurstCapture(std::function<void()> ended);
    bool isCapturingBurst() const;

    // Requests whose delegate is still registered (in flight).
    std::size_t inFlightRequestCount() const;

    // "<directory>/VNTR_BURST_<uuidPart>_<index>.<JPG|HEIC|TIF|DNG>"
    static std::filesystem::path burstFileURL(const std::filesystem::path &directory, const std::string &uuidPart,
                                              PhotoCodecType codecType, int index);

    struct Burst;  // internal

private:
    void issue(std::shared_ptr<platform::capture::PhotoSettings> settings,
               std::shared_ptr<platform::capture::PhotoCaptureDelegate> delegate);
    void release(std::int64_t uniqueID);
    void issueBurstFrame();

    const std::shared_ptr<platform::capture::PhotoOutput> captureOutput_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<platform::capture::PhotoCaptureDelegate>> captureDelegates_;  // mutex_
    std::shared_ptr<Burst> burst_;                                                                       // mutex_
};

}  // namespace camera
