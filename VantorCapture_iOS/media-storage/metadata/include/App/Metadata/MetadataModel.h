#pragma once
// The description of one photo or video of the photo library that the preview,
// the metadata sheet and the one-line info strip show: display texts made once by
// the readers (shutter speed, f-number, ISO, frame rate, duration, dimension) next
// to raw values (pixel size, focal lengths, coordinate, file size).
//
// `FileFormat` names the photo file types by uniform type identifier, `VideoCodec`
// the video codecs by their four-character code. `MetadataModel::apply` copies a
// model into the metadata sheet's view model.
//
// Thread rules: plain values; a model is built on a reader's thread and only read
// after it has been handed to the main thread.

#include <Patinor/PixelBufferColorSpace.h>
#include <Platform/Photos/Photos.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class FileFormat : std::uint8_t { raw, adobeRaw, tiff, jpg, heic, png };

// The uniform type identifier ("public.camera-raw-image", "com.adobe.raw-image",
// "public.tiff", "public.jpeg", "public.heic", "public.png").
std::string_view rawValue(FileFormat format);
// The format whose identifier is exactly `identifier`; none for any other text.
std::optional<FileFormat> fileFormat(std::string_view identifier);
// "RAW", "TIFF", "JPG", "HEIF", "PNG"; the two RAW formats read "ProRAW" when the
// file is a ProRAW file.
std::string label(FileFormat format, bool isProRAW);

enum class VideoCodec : std::uint8_t { hevc, h264, proRes422HQ, proRes422, proRes422LT, proRes422Proxy };

// 'hvc1', 'avc1', 'apch', 'apcn', 'apcs', 'apco' (as written in the file, first
// character in the lowest byte, as FFmpeg's codec tags); none for every other code.
std::optional<VideoCodec> videoCodec(std::uint32_t fourCC);
// "HEVC", "H.264", "ProRes 422 HQ", "ProRes 422", "ProRes 422 LT", "ProRes 422 Proxy".
std::string_view displayName(VideoCodec codec);

// The photo-library media subtypes the sheet shows (bits as the platform numbers them).
using MediaSubtypes = std::uint32_t;
inline constexpr MediaSubtypes kMediaSubtypePhotoHDR = 1u << 1;
inline constexpr MediaSubtypes kMediaSubtypePhotoScreenshot = 1u << 2;
inline constexpr MediaSubtypes kMediaSubtypePhotoLive = 1u << 3;
inline constexpr MediaSubtypes kMediaSubtypePhotoDepthEffect = 1u << 4;

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const Coordinate &, const Coordinate &) = default;
};

using MetadataDate = std::chrono::system_clock::time_point;

// The metadata sheet's view model, as far as a model writes it.
struct MetadataViewModel {
    struct LensInfo {
        std::optional<std::string> make;
        std::optional<std::string> model;
        std::optional<std::string> sku;
        std::optional<double> focalLength;
        std::optional<int> focalLength35mm;
        std::optional<std::vector<float>> lensSpecification;
        std::optional<double> digitalZoomFactor;
        friend bool operator==(const LensInfo &, const LensInfo &) = default;
    };
    platform::photos::MediaType type = platform::photos::MediaType::image;
    MediaSubtypes subtypes = 0;
    std::string filename;
    std::optional<std::int64_t> fileSizeBytes;
    std::optional<MetadataDate> timestamp;
    std::optional<Coordinate> location;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<std::string> device;
    std::optional<LensInfo> lens;
    std::optional<std::vector<std::string>> codecs;
    std::optional<std::vector<std::string>> extraInfo;
    // Not written by `MetadataModel::apply`.
    std::map<std::string, std::string> additionalFields;
    std::optional<patinor::PixelBufferColorSpace> videoColorInfo;
};

struct MetadataModel {
    std::optional<platform::photos::MediaType> type;
    std::optional<Coordinate> location;
    std::optional<std::string> locationString;
    std::optional<MetadataDate> date;
    std::optional<std::string> height;
    std::optional<std::string> width;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<FileFormat> primaryFormat;
    std::vector<FileFormat> formats;
    std::optional<bool> isProRAW;
    std::optional<std::string> shutterSpeed;
    std::optional<std::string> fStop;
    std::optional<std::string> exposureBias;
    std::optional<std::string> flash;
    std::optional<std::string> camera;
    std::optional<std::string> lensMake;
    std::optional<std::string> lensModel;
    std::optional<std::string> lensSerialNumber;
    std::optional<int> lensFocalLength35mm;
    std::optional<double> lensFocalLength;
    std::optional<std::vector<float>> lensSpecification;
    std::optional<double> digitalZoom;
    std::optional<std::string> iso;
    std::optional<std::string> fileName;
    std::optional<std::string> dimension;
    std::optional<std::string> duration;
    std::optional<std::string> frameRate;
    std::optional<std::int64_t> fileSize;
    MediaSubtypes mediaSubtypes = 0;
    std::optional<VideoCodec> videoCodec;
    std::optional<patinor::PixelBufferColorSpace> videoColorInfo;

    friend bool operator==(const MetadataModel &, const MetadataModel &) = default;

    // Writes the sheet's properties from this model (main thread).
    void apply(MetadataViewModel &to) const;
};

}  // namespace app
