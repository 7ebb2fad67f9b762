/*
 * Turns a codec choice into a PhotoCodec value and into the texts shown for it or used as a file
 * extension. asPhotoCodec maps a bare type to one of the named factories. The RAW and ProRAW
 * factories also take an optional counterpart, which is the processed format that goes with the
 * RAW data. The free isRaw decides whether a counterpart can be changed later and whether it
 * appears in the description.
 */
#include <Camera/PhotoCodec.h>

namespace camera {

namespace photo_codec_type {
// Accepts 0 to 4, one value for each codec the switches below handle; 5 or -1 gives nullopt
// instead of an invalid enumerator. A new codec needs the upper bound raised as well.
std::optional<PhotoCodecType> fromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return PhotoCodecType(raw);
}
}  // namespace photo_codec_type

const char *description(PhotoCodecType type)
{
    switch (type) {
    case PhotoCodecType::jpeg: return "JPEG";
    case PhotoCodecType::heif: return "HEIF";
    case PhotoCodecType::tiff: return "TIFF";
    case PhotoCodecType::raw: return "RAW";
    case PhotoCodecType::proRaw: return "ProRAW";
    }
    return "";
}

// RAW and ProRAW share DNG, so the codec cannot be told back from the extension alone.
const char *fileExtension(PhotoCodecType type)
{
    switch (type) {
    case PhotoCodecType::jpeg: return "JPG";
    case PhotoCodecType::heif: return "HEIC";
    case PhotoCodecType::tiff: return "TIF";
    case PhotoCodecType::raw:
    case PhotoCodecType::proRaw: return "DNG";
    }
    return "";
}

bool isRaw(PhotoCodecType type)
{
    return type == PhotoCodecType::raw || type == PhotoCodecType::proRaw;
}

PhotoCodec PhotoCodec::jpeg() { return {PhotoCodecType::jpeg, std::nullopt, true}; }
PhotoCodec PhotoCodec::heif() { return {PhotoCodecType::heif, std::nullopt, true}; }
PhotoCodec PhotoCodec::tiff() { return {PhotoCodecType::tiff, std::nullopt, false}; }
PhotoCodec PhotoCodec::raw(std::optional<PhotoCodecType> counterpart) { return {PhotoCodecType::raw, counterpart, false}; }
PhotoCodec PhotoCodec::proRaw(std::optional<PhotoCodecType> counterpart)
{
    return {PhotoCodecType::proRaw, counterpart, false};
}

// Ignored without notice for JPEG, HEIF and TIFF, which keep the empty counterpart their factories
// gave them.
void PhotoCodec::setProcessedCounterpartType(std::optional<PhotoCodecType> counterpart)
{
    if (camera::isRaw(type_))
        counterpart_ = counterpart;
}

// RAW with a HEIF counterpart reads "RAW+HEIF"; without a counterpart it reads "RAW".
std::string PhotoCodec::stringDescription() const
{
    std::string text = description(type_);
    if (camera::isRaw(type_) && counterpart_)
        text += std::string("+") + description(*counterpart_);
    return text;
}

// The two counterparts are separate so that a caller can pass both settings whatever the type is;
// the one that does not match the type is ignored. A value outside the enumerators falls back to
// JPEG.
PhotoCodec asPhotoCodec(PhotoCodecType type, std::optional<PhotoCodecType> rawProcessedCounterpart,
                        std::optional<PhotoCodecType> proRawProcessedCounterpart)
{
    switch (type) {
    case PhotoCodecType::jpeg: return PhotoCodec::jpeg();
    case PhotoCodecType::heif: return PhotoCodec::heif();
    case PhotoCodecType::tiff: return PhotoCodec::tiff();
    case PhotoCodecType::raw: return PhotoCodec::raw(rawProcessedCounterpart);
    case PhotoCodecType::proRaw: return PhotoCodec::proRaw(proRawProcessedCounterpart);
    }
    return PhotoCodec::jpeg();
}

}  // namespace camera
