#pragma once
// Still photos of the photo output: the settings of one request (each with its
// own unique id), bracket settings, the settings as the output resolved them,
// the delivered photos with their file bytes, and the delegate that hears a
// request's progress.
//
// A request's callbacks come in this order, on the photo output's own serial
// queue (never the caller's thread): willBeginCapture, willCapturePhoto,
// didCapturePhoto, then didFinishProcessingPhoto once per photo (a RAW photo
// and its processed counterpart share a sequenceCount; a bracket's shots count
// 1, 2, 3 …), and didFinishCapture last. A request the output refuses (a format
// it does not offer, no encoder for the codec, no running camera) gets only
// didFinishCapture with the error. The output keeps the delegate until
// didFinishCapture has returned.
//
// Thread rules: settings are built on one thread and must not change once
// handed to capturePhoto; photos and resolved settings are immutable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Capture/Types.h>
#include <Platform/Media/StillImage.h>

namespace platform::media {
class PixelBuffer;
}

namespace platform::capture {

// File types of photos and their identifiers ("public.jpeg", "public.heic",
// "public.tiff", "com.adobe.raw-image").
enum class PhotoFileType : std::uint8_t { jpeg, heic, tiff, dng };
std::string_view text(PhotoFileType type);

// Pixel formats of RAW photos: the Bayer format of the single-lens cameras and the
// ProRAW format (linear RGB, delivered as DNG).
inline constexpr FourCharCode kBayerRAWPixelFormat = media::fourCC("rgg4");
inline constexpr FourCharCode kProRAWPixelFormat = media::fourCC("l64r");
bool isBayerRAWPixelFormat(FourCharCode format);

// The processed format of a request: a codec with an optional quality (its
// compression properties), or an uncompressed pixel format ('BGRA' → TIFF).
struct PhotoFormat {
    std::optional<VideoCodecType> codec;
    std::optional<double> quality;
    std::optional<FourCharCode> pixelFormat;
    bool operator==(const PhotoFormat &) const = default;
};

// An embedded thumbnail: codec and size.
struct ThumbnailFormat {
    VideoCodecType codec;
    int width = 0, height = 0;
    bool operator==(const ThumbnailFormat &) const = default;
};

class PhotoSettings {
public:
    // A processed photo; no format means JPEG.
    static std::shared_ptr<PhotoSettings> make(std::optional<PhotoFormat> format = std::nullopt);
    // A RAW photo with an optional processed counterpart.
    static std::shared_ptr<PhotoSettings> makeRaw(FourCharCode rawPixelFormat, std::optional<PhotoFormat> processed);
    // A copy of every field with a new unique id.
    static std::shared_ptr<PhotoSettings> makeFrom(const PhotoSettings &other);
    virtual ~PhotoSettings() = default;

    std::int64_t uniqueID() const { return uniqueID_; }
    const std::optional<PhotoFormat> &format() const { return format_; }
    FourCharCode rawPhotoPixelFormatType() const { return rawFormat_; }  // 0: none
    // The file type of the processed photo (none without one) and of the RAW photo.
    std::optional<PhotoFileType> processedFileType() const;
    std::optional<PhotoFileType> rawFileType() const;
    std::vector<VideoCodecType> availableEmbeddedThumbnailPhotoCodecTypes() const;
    std::vector<VideoCodecType> availableRawEmbeddedThumbnailPhotoCodecTypes() const;
    // "<PhotoSettings: uniqueID:3 format:{codec:jpeg quality:0.8} raw:0 hr:0 maxDims:0x0 flash:0 qp:2>"
    virtual std::string description() const;

    bool isHighResolutionPhotoEnabled = false;
    std::optional<VideoDimensions> maxPhotoDimensions;  // none: the output's largest
    FlashMode flashMode = FlashMode::off;
    std::optional<QualityPrioritization> photoQualityPrioritization;  // none: balanced
    bool isAutoRedEyeReductionEnabled = true;
    bool isLensStabilizationEnabled = false;
    std::optional<ThumbnailFormat> embeddedThumbnailPhotoFormat;
    std::optional<ThumbnailFormat> rawEmbeddedThumbnailPhotoFormat;
    // The image-property dictionary written into the files (wins over what the
    // output writes itself).
    media::DictionaryBox metadata;

protected:
    PhotoSettings(std::optional<PhotoFormat> format, FourCharCode rawFormat);
    PhotoSettings(const PhotoSettings &) = delete;

private:
    std::int64_t uniqueID_;
    std::optional<PhotoFormat> format_;
    FourCharCode rawFormat_ = 0;
};

// An auto-exposure bracket: one shot per exposure target bias (EV), in order.
class PhotoBracketSettings final : public PhotoSettings {
public:
    static std::shared_ptr<PhotoBracketSettings> make(FourCharCode rawPixelFormat, std::optional<PhotoFormat> processed,
                                                      std::vector<float> exposureTargetBiases);
    const std::vector<float> &bracketedSettings() const { return biases_; }
    std::string description() const override;

private:
    PhotoBracketSettings(std::optional<PhotoFormat> format, FourCharCode rawFormat, std::vector<float> biases);
    std::vector<float> biases_;
};

struct ResolvedPhotoSettings {
    std::int64_t uniqueID = 0;
    VideoDimensions photoDimensions;     // processed photo (0 x 0 without one)
    VideoDimensions rawPhotoDimensions;  // RAW photo (0 x 0 without one)
    int expectedPhotoCount = 0;
    // "<ResolvedPhotoSettings: uniqueID:3 photo:4032x3024 raw:0x0 count:1>"
    std::string description() const;
};

// One delivered photo.
struct CapturePhoto {
    ResolvedPhotoSettings resolvedSettings;
    int sequenceCount = 1;  // 1-based shot of the request
    int photoCount = 1;     // 1-based photo of the request, in delivery order
    bool isRawPhoto = false;
    std::optional<float> exposureTargetBias;  // bracket shots
    std::shared_ptr<media::PixelBuffer> pixelBuffer;  // processed photos
    media::DictionaryBox metadata;
    std::optional<media::Bytes> data;  // the whole file

    // The photo as a complete file (JPEG, HEIC, TIFF or DNG); none when it failed.
    const std::optional<media::Bytes> &fileDataRepresentation() const { return data; }
};

class PhotoCaptureDelegate {
public:
    virtual ~PhotoCaptureDelegate() = default;
    virtual void willBeginCapture(const ResolvedPhotoSettings &) {}
    virtual void willCapturePhoto(const ResolvedPhotoSettings &) {}
    virtual void didCapturePhoto(const ResolvedPhotoSettings &) {}
    virtual void didFinishProcessingPhoto(const CapturePhoto &photo, const std::optional<CaptureError> &error) = 0;
    virtual void didFinishCapturingDeferredPhotoProxy(const CapturePhoto &, const std::optional<CaptureError> &) {}
    virtual void didFinishCapture(const ResolvedPhotoSettings &settings, const std::optional<CaptureError> &error) = 0;
};

// Texts of the photo output's refusals.
namespace photo_error {
inline constexpr const char *unsupportedFormat = "The photo settings ask for a format the photo output does not offer.";
inline constexpr const char *missingCodec = "No encoder for the requested photo codec is available.";
inline constexpr const char *noCamera = "The photo output has no running camera.";
inline constexpr const char *tooManyShots = "The bracket has more shots than the photo output can take.";
inline constexpr const char *noFrame = "No frame of the camera's stream to take the photo from.";
}  // namespace photo_error

namespace simulated {
// Fault injection of the simulated photo output: an encoder that is missing.
void setPhotoCodecAvailable(const VideoCodecType &codec, bool available);
}  // namespace simulated

}  // namespace platform::capture
