#pragma once
// Turning photo-library assets into files to share or export.
//
// Files are copied by streaming (the data regions of a sparse movie, a buffer at a
// time, the holes kept), never read whole into memory; a copy is written under a
// hidden name beside its target and takes its name only when whole, and it never
// replaces a file. Only the base name of a resource's file name is used, so a
// name with folders in it cannot write outside the export's folder.
//
// Thread rules: any thread; the calls block while they copy and share no state.

#include <App/Metadata/AssetType.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::photos {
class Library;
struct Asset;
struct AssetResource;
}  // namespace platform::photos

namespace app {

enum class ExportError {
    noSource,     // the asset has no file of that kind
    badName,      // the file name has no usable base name
    readFailed,   // the library's file could not be read
    writeFailed,  // the copy could not be written (the disk, the folder)
};
const char *text(ExportError error);

namespace AssetURLFactory {

// The version of an image to export: the file as captured for RAW assets, the current
// one (with edits) for every other type and for none.
enum class Version { current = 0, original = 2 };
Version version(std::optional<AssetType> type);

// The type of the last resource whose identifier is one of the six `AssetType`s.
std::optional<AssetType> assetType(const std::vector<platform::photos::AssetResource> &resources);

// The base name a resource's file is exported under: the last component of its
// original name (else of its file); none for an empty name or one of dots only.
std::optional<std::string> exportName(const platform::photos::AssetResource &resource);

// Copies `source` into `folder` under `name` (streamed; see above). The copy's path,
// or why it failed (nothing is left behind then).
std::expected<std::filesystem::path, ExportError> copyFile(const std::filesystem::path &source,
                                                           const std::filesystem::path &folder,
                                                           const std::string &name);

// The movie of a video asset (its current version) copied into `folder` under its own name.
std::expected<std::filesystem::path, ExportError> copyMovieToTemporaryFile(const platform::photos::Library &library,
                                                                           const platform::photos::Asset &asset,
                                                                           const std::filesystem::path &folder);

// The files of an image asset in `version`, each its own bytes under its own name:
// the original photo files (a RAW and the JPEG shot with it) for `original`, the
// edited rendition (else the original photo) for `current`.
std::expected<std::vector<std::filesystem::path>, ExportError> makeURLs(const platform::photos::Library &library,
                                                                        const platform::photos::Asset &asset,
                                                                        Version version,
                                                                        const std::filesystem::path &folder);

// Every file to share of `assets` in `folder` (movies copied, images by their type's
// version); the files written and the failures, in the assets' order.
struct ShareItems {
    std::vector<std::filesystem::path> files;
    std::vector<std::pair<std::string, ExportError>> failures;  // asset identifier, why
};
ShareItems shareItems(const platform::photos::Library &library, const std::vector<platform::photos::Asset> &assets,
                      const std::filesystem::path &folder);

}  // namespace AssetURLFactory

}  // namespace app
