#pragma once
// Reading the metadata of a photo-library asset into a `MetadataModel`.
//
// Photos are read with exiv2 from the asset's unedited file without decoding pixels
// (EXIF, TIFF, GPS, the auxiliary lens fields of XMP, DNG); where sources overlap the
// EXIF capture date wins over the TIFF date, EXIF pixel dimensions over the RAW
// decoder's size, EXIF lens fields over the auxiliary ones (only when all three are
// missing), the shutter-speed value over the exposure time. Videos are read with
// libavformat: the common metadata (model, creation date, ISO 6709 location), the
// first video track (codec, frame rate, size, colour space), the file's size and
// name, and the duration. The asset's own creation date and location are never used.
//
// Thread rules: the readers run on the calling thread and share nothing.
// `retrieveMetadata` returns at once and answers on a worker thread;
// `deliverOnMain` moves an answer to the main queue.

#include <App/Metadata/MetadataModel.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::AssetMetadata {

using Completion = std::function<void(std::optional<MetadataModel>)>;

// The shutter-speed text of an exposure of `seconds`: "1/250 s" below a second (the
// denominator 1/seconds rounded, halves away from zero), whole and fractional
// seconds as such at and above one ("1 s", "2 s", "2.5 s"). None for a zero,
// negative or non-finite time, or a denominator past 64 bits.
std::optional<std::string> shutterSpeedText(double seconds);

// A number with at most two fraction digits and no trailing zeros ("1.78", "1.8",
// "2", "0"), in the C locale.
std::string formatNumber(double value);

// The latitude and longitude of an ISO 6709 text ("+48.8577+002.2950+035.000/",
// "+48.8577+002.2950/", "+48.8577 +002.2950"); none when it has no two readable
// numbers. The closing slash is not part of the last number.
std::optional<Coordinate> parseISO6709(std::string_view text);

// What the photo reader takes from the library besides the file.
struct PhotoAsset {
    std::vector<platform::photos::AssetResource> resources;
    // The identifier of the delivered data (none when unknown).
    std::optional<std::string> dataTypeIdentifier;
    MediaSubtypes mediaSubtypes = 0;
};

// The model of a photo from its bytes or its file; none when no image can be opened
// from them. The file's own pixel size stands for the asset's.
std::optional<MetadataModel> makeImageMetadata(const PhotoAsset &asset, std::span<const std::uint8_t> data);
std::optional<MetadataModel> makeImageMetadata(const PhotoAsset &asset, const std::filesystem::path &file);

// The model of a movie file; none when it cannot be opened as a movie.
std::optional<MetadataModel> makeVideoMetadata(const std::filesystem::path &file);

// Reads the asset's model on the default-priority global queue (photos from their
// unedited main file, videos from the movie) and answers there, once. Other media
// types answer none at once, without reading the library.
void retrieveMetadata(const std::shared_ptr<platform::photos::Library> &library, const platform::photos::Asset &asset,
                      Completion completion);
// The same on the process's library.
void retrieveMetadata(const platform::photos::Asset &asset, Completion completion);

// Hands `model` to `completion` on the main queue, after the work already there.
void deliverOnMain(std::optional<MetadataModel> model, Completion completion);

}  // namespace app::AssetMetadata
