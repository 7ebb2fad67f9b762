#pragma once
// Still-image files: JPEG, HEIF, TIFF and DNG encoders over the real libraries
// (TurboJPEG, libheif, libtiff), EXIF/TIFF/GPS metadata through exiv2, ICC
// colour profiles through lcms2, and the exclusive file writer.
//
// Image properties are the platform's image-property dictionary: a JSON object
// whose sub-objects "{Exif}", "{TIFF}" and "{GPS}" hold entries under the
// image-property key names ("ExposureTime", "ISOSpeedRatings", "LensModel",
// "Make", "Model", "Latitude", "LatitudeRef" …), and whose top-level
// "Orientation" (1-8, the TIFF orientation) wins over "{TIFF}"."Orientation".
// "{MakerApple}" holds maker's notes under numbered keys with text values ("17": a
// Live Photo's content identifier), written as the phone's maker note (JPEG, TIFF).
// Unknown keys are ignored. GPS values that are not finite or out of their range
// (latitude beyond 90°, longitude beyond 180°, negative accuracy, speed or
// bearings outside [0, 360)) are left out of the file.
//
// Thread rules: every function may be called from any thread; none keeps state.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <Platform/Media/DictionaryBox.h>

struct heif_encoder;

namespace platform::media {

class PixelBuffer;

enum class StillImageError : std::uint8_t {
    unsupportedPixelFormat,  // the buffer's pixel format cannot be encoded in that file type
    codecUnavailable,        // no encoder for the file type on this system
    invalidImage,            // empty, inconsistent or oversized image
    encodingFailed,          // the library refused the image
    metadataFailed,          // the metadata could not be written into the file
    fileExists,              // the target file exists already (files are never replaced)
    writeFailed,             // the file could not be written; nothing is left behind
};
const char *text(StillImageError error);

using ImageProperties = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// ICC profiles embedded in processed stills.
enum class ColorProfile : std::uint8_t { sRGB, displayP3 };
// The ICC profile bytes (lcms2, version 4, with the profile's usual description:
// "sRGB IEC61966-2.1", "Display P3").
const Bytes &iccProfile(ColorProfile profile);
// The profile of a buffer's colour attachments: P3 primaries give Display P3,
// anything else sRGB.
ColorProfile colorProfileOf(const PixelBuffer &buffer);

struct EncodeOptions {
    double quality = 0.9;                   // 0...1, for JPEG and HEIF
    ColorProfile profile = ColorProfile::sRGB;
    int bitDepth = 8;                       // HEIF: 8, 10, or 16 (written as 10); TIFF: 8 or 16
    DictionaryBox properties{};             // metadata; null or an object
    // An embedded thumbnail (a JPEG of the picture with its shape, at most this
    // size, never larger than the picture): JPEG and TIFF carry it in IFD 1, HEIF
    // as a thumbnail item. 0 x 0: none. A JPEG's thumbnail is kept to
    // kMaxExifThumbnailSide (the EXIF block holds at most 64 KB).
    int thumbnailWidth = 0, thumbnailHeight = 0;
};
inline constexpr int kMaxExifThumbnailSide = 160;

// JPEG, 4:2:0 for bi-planar 4:2:0 buffers, 4:2:2 for 4:2:2 buffers and 4:4:4
// for 'BGRA'. A full-range BT.601 buffer is encoded from its planes as they are;
// other YCbCr buffers are brought to full-range BT.601 on the way (JFIF's).
std::expected<Bytes, StillImageError> encodeJPEG(const PixelBuffer &buffer, const EncodeOptions &options);
// HEIF (HEVC), 4:2:0, 8 or 10 bits; the colour profile as an ICC profile.
std::expected<Bytes, StillImageError> encodeHEIF(const PixelBuffer &buffer, const EncodeOptions &options);
// Uncompressed RGB TIFF, 8 or 16 bits per sample.
std::expected<Bytes, StillImageError> encodeTIFF(const PixelBuffer &buffer, const EncodeOptions &options);
bool isHEIFEncoderAvailable();

// The HEVC encoder's parameters for a HEIF of `quality` (0...1), by libheif's names.
// x265's fastest preset: a 12 MP photo costs a seventh of the CPU time of libheif's
// default ("slow"). Its picture at the same quality is up to 1 dB worse (luma PSNR),
// so the quality is one step above `quality`'s percent: a little better than the
// default's, in a file about 15 % larger. x265's worker threads lower their own
// priority (nice 10); no parameter keeps them at the caller's.
struct HEIFEncoderParameters {
    std::string preset;  // x265's
    int quality = 0;     // libheif's, 0...100
};
HEIFEncoderParameters heifEncoderParameters(double quality);
// Sets them on a libheif HEVC encoder; false when it refuses one.
bool setHEIFEncoderParameters(heif_encoder *encoder, double quality);

// A Bayer mosaic and what a raw developer needs to read it.
struct RawImage {
    int width = 0, height = 0;               // even sides
    std::vector<std::uint16_t> samples;      // width * height, row-major, top row first
    // The colour of the 2 x 2 repeating cell, row by row: 0 red, 1 green, 2 blue
    // ({0, 1, 1, 2} is RGGB).
    std::array<std::uint8_t, 4> cfaPattern{0, 1, 1, 2};
    std::uint16_t blackLevel = 0;
    std::uint16_t whiteLevel = 4095;
    // XYZ (D65) to camera RGB, row-major (the DNG colour matrix).
    std::array<double, 9> colorMatrix{};
    std::array<double, 3> asShotNeutral{1, 1, 1};  // camera RGB of a neutral surface
    std::string uniqueCameraModel;
};
// DNG 1.4: one uncompressed 16-bit CFA image, with the properties' metadata.
// With a `preview` (the developed picture, any size), a JPEG of it at most
// kDngPreviewSide on its long side follows in a preview IFD (NewSubfileType 1),
// which raw developers and photo managers show without developing the mosaic.
inline constexpr int kDngPreviewSide = 1024;
std::expected<Bytes, StillImageError> encodeDNG(const RawImage &image, const ImageProperties &properties,
                                                const PixelBuffer *preview = nullptr);

// A copy of the picture that fits `maxWidth` x `maxHeight` with its shape, never
// larger than the picture (each pixel averages samples of the pixels it covers):
// 8-bit YCbCr in its own format and attachments, anything else as 'BGRA'; none for
// an empty picture or box.
std::shared_ptr<PixelBuffer> thumbnailOf(const PixelBuffer &buffer, int maxWidth, int maxHeight);

// Interleaved R, G, B samples of a buffer scaled to [0, maxValue] (YCbCr decoded
// by its matrix attachment and range), rows of width * 3, top row first.
std::vector<std::uint16_t> rgbSamples(const PixelBuffer &buffer, int maxValue);

// The orientation (1-8) the properties ask for, the one every encoder here writes
// (JPEG and TIFF: EXIF "Orientation"; HEIF: its rotation and mirroring), else 0.
int orientationOf(const ImageProperties &properties);

// Writes the properties' metadata into a JPEG, TIFF or DNG file held in memory.
std::expected<Bytes, StillImageError> writeMetadata(const Bytes &file, const ImageProperties &properties);
// The EXIF block (starting with the TIFF header) of the properties, for
// containers that carry EXIF beside the image (HEIF); empty without properties.
std::expected<Bytes, StillImageError> exifBlock(const ImageProperties &properties);

// Why a file was not written: `fileExists` or `writeFailed`, with the system's
// reason (the errno of the failing call: EACCES, ENAMETOOLONG, ENOSPC, EROFS …;
// 0 when there is none). Compares equal to its StillImageError.
struct FileWriteError {
    StillImageError error = StillImageError::writeFailed;
    int systemError = 0;
    bool operator==(StillImageError other) const { return error == other; }
};
// "The file could not be written: Permission denied."
std::string text(const FileWriteError &error);

// Writes `bytes` to `path`, never replacing a file: `fileExists` when one is
// there already. The file appears whole or not at all (written beside it under a
// short hidden name, its write-back started, then linked into place); on any
// failure nothing is left behind. The file gets the mode any new file gets (0666
// less the umask). It does not wait for the disk (no fsync). The writer is
// `writeNewFileWhole` (NewFile.h), with this error shape.
std::expected<void, FileWriteError> writeFileExclusively(const std::filesystem::path &path, const Bytes &bytes);

}  // namespace platform::media
