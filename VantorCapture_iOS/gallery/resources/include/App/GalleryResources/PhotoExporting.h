#pragma once
// Sharing and exporting an asset's files: the exportable items (an image resource
// description, a typed resource), the private share folder, the share sheet and the
// clean-up when it closes.
//
// Each export writes into a folder of its own, "share-<yyyyMMddHHmmssSSS>" in the
// temporary folder, made with mode 0700 (a folder of that name that is not ours, or
// not a folder, is refused); files keep only their base names; when the sheet
// closes, the files and then the empty folder are removed, unless a program started
// on them still needs them.
//
// Thread rules: `export` blocks while it copies (call it off the main thread); the
// share sheet and the clean-up run on the main thread.

#include <App/GalleryResources/ImageResources.h>
#include <App/Metadata/AssetType.h>

#include <Platform/Share/Share.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace app {

// An item the export sheet offers.
class UIAlertActionExportable {
public:
    virtual ~UIAlertActionExportable() = default;
    // Writes the item into `folder`; the file written, or none.
    virtual std::optional<std::filesystem::path> exportTo(const std::filesystem::path &folder) const = 0;
    // The action's title and the analytics type.
    virtual std::string title() const = 0;
};

// An image resource: its own bytes under its name; a RAW preview as
// "<base>_preview.JPG" (the name before its first ".").
class ExportableImageResource final : public UIAlertActionExportable {
public:
    explicit ExportableImageResource(ImageResourceDescription description) : description_(std::move(description)) {}
    std::optional<std::filesystem::path> exportTo(const std::filesystem::path &folder) const override;
    std::string title() const override { return description_.title(); }

private:
    ImageResourceDescription description_;
};

// A resource by its type ("RAW", "TIFF", "MOV", "JPG", "HEIC").
struct TypedPHAssetResource final : UIAlertActionExportable {
    AssetType type = AssetType::jpg;
    platform::photos::AssetResource resource;
    TypedPHAssetResource(AssetType t, platform::photos::AssetResource r) : type(t), resource(std::move(r)) {}
    std::optional<std::filesystem::path> exportTo(const std::filesystem::path &folder) const override;
    std::string title() const override;
};

// The base name of a RAW preview's export: the text before the first "."; none for
// a name of dots only.
std::optional<std::string> previewBaseName(const std::string &originalFilename);

namespace PhotoExporting {

// "share-" and the local time as yyyyMMddHHmmssSSS.
std::string shareFolderName(std::chrono::system_clock::time_point now);
// The share folder of `now` in `parent` (the temporary folder by default); none
// (logged) when it cannot be made or is not a private folder of ours.
std::optional<std::filesystem::path> makeTemporaryShareDirectory(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
    std::optional<std::filesystem::path> parent = std::nullopt);
// Removes `items` (each failure logged, the others still removed) and then their
// folders when empty; nothing when `shouldCleanUp` is false.
void cleanUpSharedItems(const std::vector<std::filesystem::path> &items, bool shouldCleanUp);
// Shows `sheet` for `items`; when it closes, `cleanUp` removes them (unless a program
// started on them still needs them) and `closed` runs.
void presentShareSheet(platform::share::ShareSheet &sheet, const std::vector<std::filesystem::path> &items, bool cleanUp,
                       QWidget *parent, std::function<void(const platform::share::ShareResult &)> closed = {});

}  // namespace PhotoExporting

}  // namespace app
