// DNG files: one uncompressed 16-bit CFA image laid out as StillTiffLayout.h says,
// the mosaic copied once, as it is in memory.

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "StillExif.h"
#include "StillPixels.h"
#include "StillTiffLayout.h"

namespace platform::media {

namespace {

// The size a strip of the mosaic aims for, in bytes; encodeDNG turns it into whole rows.
constexpr std::size_t kStripBytes = 131072;

// A (signed) rational of a finite value: millionths, or thousandths beyond 2000.
std::pair<std::int32_t, std::int32_t> rational(double v)
{
    // Both scales keep the numerator within 32 bits, given isValid's limit of 2.0e6: just under
    // 2000 it reaches about 2000 * 1000000, and at the limit 2000000 * 1000, both 2.0e9 and below
    // 2^31. So 0.5 becomes 500000/1000000 and 2500 becomes 2500000/1000.
    const std::int32_t denominator = std::fabs(v) < 2000.0 ? 1000000 : 1000;
    return {std::int32_t(std::llround(v * denominator)), denominator};
}

// Has to pass before anything else in encodeDNG, whose casts, rationals and sample copy rely on
// these limits.
bool isValid(const RawImage &image)
{
    const auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) <= 2.0e6; };
    // Even sides keep the 2 x 2 colour pattern whole at the edges. The area is multiplied in 64
    // bits so that it cannot overflow before it is compared, and the sample count has to match it
    // exactly. Pattern values 0, 1 and 2 are red, green and blue. Neutral values may not be
    // negative, as they are stored as unsigned rationals.
    return image.width > 0 && image.height > 0 && image.width % 2 == 0 && image.height % 2 == 0 &&
           std::int64_t(image.width) * image.height <= detail::kMaxPixels &&
           image.samples.size() == std::size_t(image.width) * std::size_t(image.height) &&
           image.whiteLevel > image.blackLevel &&
           std::none_of(image.cfaPattern.begin(), image.cfaPattern.end(), [](std::uint8_t c) { return c > 2; }) &&
           std::all_of(image.colorMatrix.begin(), image.colorMatrix.end(), finite) &&
           std::all_of(image.asShotNeutral.begin(), image.asShotNeutral.end(),
                       [&](double v) { return finite(v) && v >= 0; });
}

// The preview IFD: a baseline JPEG of the developed picture (NewSubfileType 1).
std::optional<detail::TiffReducedImage> previewOf(const PixelBuffer &picture)
{
    using namespace detail;
    // No JPEG means no preview; the DNG is then written without one and the call does not fail.
    auto jpeg = reducedJpeg(picture, kDngPreviewSide, kDngPreviewSide);
    if (jpeg.empty())
        return std::nullopt;
    // Asked for with the same limits as the JPEG above, so that the width and height tags describe
    // that JPEG.
    const auto [w, h] = thumbnailSize(picture.width(), picture.height(), kDngPreviewSide, kDngPreviewSide);
    // The entries stand in ascending tag order, as TIFF requires within a directory. The strip
    // offset and byte count are passed as bare tag numbers, since their values depend on where the
    // JPEG ends up in the file.
    return TiffReducedImage{
        std::move(jpeg),
        {
            tiffEntry<std::uint32_t>(254, tiffLong, {1}),  // NewSubfileType: a reduced picture
            tiffEntry<std::uint32_t>(256, tiffLong, {std::uint32_t(w)}),
            tiffEntry<std::uint32_t>(257, tiffLong, {std::uint32_t(h)}),
            tiffEntry<std::uint16_t>(258, tiffShort, {8, 8, 8}),      // BitsPerSample
            tiffEntry<std::uint16_t>(259, tiffShort, {7}),            // Compression: JPEG
            tiffEntry<std::uint16_t>(262, tiffShort, {6}),            // PhotometricInterpretation: YCbCr
            tiffEntry<std::uint16_t>(277, tiffShort, {3}),            // SamplesPerPixel
            tiffEntry<std::uint32_t>(278, tiffLong, {std::uint32_t(h)}),  // RowsPerStrip: one strip
            tiffEntry<std::uint16_t>(284, tiffShort, {1}),            // PlanarConfiguration: chunky
            tiffEntry<std::uint16_t>(530, tiffShort, {1, 1}),         // YCbCrSubSampling: the JPEG's 4:4:4
            tiffEntry<std::uint32_t>(50970, tiffLong, {2}),           // PreviewColorSpace: sRGB
        },
        273, 279, true};  // StripOffsets, StripByteCounts
}

}  // namespace

// Checks the image, builds the metadata, then the main directory and at last the optional preview,
// and hands all of it to layOutTiff. An invalid image or a metadata error returns before any pixel
// is copied.
std::expected<Bytes, StillImageError> encodeDNG(const RawImage &image, const ImageProperties &properties,
                                                const PixelBuffer *preview)
{
    using namespace detail;
    if (!isValid(image))
        return std::unexpected(StillImageError::invalidImage);
    auto metadata = metadataDirectory(properties, {FileKind::dng, image.width, image.height, ColorProfile::sRGB});
    if (!metadata)
        return std::unexpected(metadata.error());

    // TIFF rationals are written as a flat list, numerator then denominator: -0.25 adds -250000
    // and 1000000.
    std::vector<std::int32_t> matrix;
    for (double v : image.colorMatrix) {
        const auto r = rational(v);
        matrix.insert(matrix.end(), {r.first, r.second});
    }
    std::vector<std::uint32_t> neutral;
    for (double v : image.asShotNeutral) {
        const auto r = rational(v);
        // The casts to unsigned lose nothing, as isValid has refused negative values.
        neutral.insert(neutral.end(), {std::uint32_t(r.first), std::uint32_t(r.second)});
    }
    // An empty name is replaced so that the tag always holds text.
    const std::string model = image.uniqueCameraModel.empty() ? "Camera" : image.uniqueCameraModel;
    // In ascending tag order, like the preview's entries. The strip tags are not listed:
    // layOutTiff gets the row size, the height and the rows per strip as arguments.
    const TiffEntry entries[] = {
        tiffEntry<std::uint32_t>(254, tiffLong, {0}),  // NewSubfileType: the main image
        tiffEntry<std::uint32_t>(256, tiffLong, {std::uint32_t(image.width)}),
        tiffEntry<std::uint32_t>(257, tiffLong, {std::uint32_t(image.height)}),
        tiffEntry<std::uint16_t>(258, tiffShort, {16}),     // BitsPerSample
        tiffEntry<std::uint16_t>(259, tiffShort, {1}),      // Compression: none
        tiffEntry<std::uint16_t>(262, tiffShort, {32803}),  // PhotometricInterpretation: CFA
        tiffEntry<std::uint16_t>(277, tiffShort, {1}),      // SamplesPerPixel
        tiffEntry<std::uint16_t>(284, tiffShort, {1}),      // PlanarConfiguration: chunky
        tiffEntry<std::uint16_t>(33421, tiffShort, {2, 2}),  // CFARepeatPatternDim
        tiffEntry(33422, tiffByte, std::vector<std::uint8_t>(image.cfaPattern.begin(), image.cfaPattern.end())),
        tiffEntry<std::uint8_t>(50706, tiffByte, {1, 4, 0, 0}),  // DNGVersion
        tiffEntry<std::uint8_t>(50707, tiffByte, {1, 1, 0, 0}),  // DNGBackwardVersion
        tiffText(50708, model),                                  // UniqueCameraModel
        tiffEntry<std::uint32_t>(50714, tiffLong, {image.blackLevel}),
        tiffEntry<std::uint32_t>(50717, tiffLong, {image.whiteLevel}),
        tiffEntry(50721, tiffSRational, matrix),                 // ColorMatrix1 (XYZ to camera)
        tiffEntry(50728, tiffRational, neutral),                 // AsShotNeutral
        tiffEntry<std::uint16_t>(50778, tiffShort, {21}),        // CalibrationIlluminant1: D65
    };
    const std::size_t rowBytes = std::size_t(image.width) * 2;
    // Whole rows per strip: a width of 4032 makes rows of 8064 bytes, and 131072 / 8064 gives 16.
    // A row longer than the target would give 0, so at least one is taken.
    const auto rowsPerStrip = std::uint32_t(std::max<std::size_t>(1, kStripBytes / rowBytes));
    // The samples go out in the machine's own byte order, so the TIFF header has to declare that
    // order.
    const auto *samples = reinterpret_cast<const std::uint8_t *>(image.samples.data());
    // Kept in a local because layOutTiff gets a pointer to it, null when there is no preview.
    const auto reduced = preview ? previewOf(*preview) : std::nullopt;
    // The callback appends rowBytes * height bytes in one piece with no padding between rows, so
    // the strips follow each other directly. isValid's check of the sample count keeps the copy
    // inside the vector.
    return layOutTiff(
        rowBytes, image.height, rowsPerStrip, std::move(*metadata), entries,
        [&](Bytes &out) { out.insert(out.end(), samples, samples + rowBytes * std::size_t(image.height)); },
        reduced ? &*reduced : nullptr);
}

}  // namespace platform::media
