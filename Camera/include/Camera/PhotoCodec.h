#pragma once
// Photo codecs: the stored choice (PhotoCodecType) and the codec the camera uses
// (PhotoCodec), which for the RAW codecs may carry a processed counterpart.

#include <cstdint>
#include <optional>
#include <string>

namespace camera {

enum class PhotoCodecType : std::int32_t { jpeg = 0, heif = 1, tiff = 2, raw = 3, proRaw = 4 };

namespace photo_codec_type {
// Absent for integers other than 0 to 4.
std::optional<PhotoCodecType> fromRawValue(std::int64_t raw);
constexpr std::int32_t rawValue(PhotoCodecType type) { return std::int32_t(type); }
}  // namespace photo_codec_type

// "JPEG", "HEIF", "TIFF", "RAW", "ProRAW".
const char *description(PhotoCodecType type);
// "JPG", "HEIC", "TIF", "DNG", "DNG".
const char *fileExtension(PhotoCodecType type);
bool isRaw(PhotoCodecType type);

// One of the five codecs: JPEG, HEIF, TIFF, RAW or ProRAW. A value.
class PhotoCodec {
public:
    static PhotoCodec jpeg();
    static PhotoCodec heif();
    static PhotoCodec tiff();
    static PhotoCodec raw(std::optional<PhotoCodecType> processedCounterpart);
    static PhotoCodec proRaw(std::optional<PhotoCodecType> processedCounterpart);

    PhotoCodecType type() const { return type_; }
    // The codec of the processed image delivered beside a RAW file; absent = RAW only.
    std::optional<PhotoCodecType> processedCounterpartType() const { return counterpart_; }
    // Changes the counterpart of a RAW or ProRAW codec; ignored for the others.
    void setProcessedCounterpartType(std::optional<PhotoCodecType> counterpart);
    bool supportsCompression() const { return supportsCompression_; }

    // The type's description; for RAW and ProRAW followed by "+" and the
    // counterpart's description when one is set ("RAW+JPEG").
    std::string stringDescription() const;
    bool isRaw() const { return camera::isRaw(type_); }
    bool includesProcessedPhotoCounterpart() const { return counterpart_.has_value(); }

    bool operator==(const PhotoCodec &) const = default;

private:
    PhotoCodec(PhotoCodecType type, std::optional<PhotoCodecType> counterpart, bool supportsCompression)
        : type_(type), counterpart_(counterpart), supportsCompression_(supportsCompression)
    {
    }
    PhotoCodecType type_;
    std::optional<PhotoCodecType> counterpart_;
    bool supportsCompression_;
};

// The codec of a stored choice: RAW takes the first counterpart, ProRAW the
// second; the others ignore both.
PhotoCodec asPhotoCodec(PhotoCodecType type, std::optional<PhotoCodecType> rawProcessedCounterpart,
                        std::optional<PhotoCodecType> proRawProcessedCounterpart);

}  // namespace camera
