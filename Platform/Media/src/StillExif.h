#pragma once
// The EXIF block each still writer embeds: the image properties' entries, the
// tags EXIF readers require of that kind of file, and a JPEG's thumbnail.

#include <Platform/Media/StillImage.h>

#include <cstdint>
#include <expected>

namespace platform::media::detail {

enum class FileKind : std::uint8_t { jpeg, heif, tiff, dng };

struct ExifFacts {
    FileKind kind = FileKind::jpeg;
    int width = 0, height = 0;  // the stored picture
    ColorProfile profile = ColorProfile::sRGB;
    const Bytes *thumbnail = nullptr;  // a JPEG for IFD 1 (JPEG files)
};

// The block (starting with the TIFF header) of the properties with the tags the
// kind of file requires and that the properties leave out: ExifVersion,
// FlashpixVersion and ColorSpace in every processed photo; the picture's size,
// resolution, ComponentsConfiguration and YCbCrPositioning where the picture is
// YCbCr (JPEG, HEIF); the EXIF version alone in a DNG. A TIFF keeps none of the
// tags EXIF forbids there (the pixel dimensions: its own width and length say
// it). Empty without properties.
std::expected<Bytes, StillImageError> exifBlock(const ImageProperties &properties, const ExifFacts &facts);

// A plain JPEG (no EXIF, no ICC profile) of the picture reduced to fit
// `maxWidth` x `maxHeight`: the thumbnails and previews inside the files. Empty
// when the picture or the box is empty or the encoder fails.
Bytes reducedJpeg(const PixelBuffer &picture, int maxWidth, int maxHeight);

}  // namespace platform::media::detail
