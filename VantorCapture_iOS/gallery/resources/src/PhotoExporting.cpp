/*
 * Writes gallery resources out as files, hands them to a share sheet and clears them away when it
 * closes. A caller makes a temporary share folder first, has each exportable item write into it,
 * and passes the resulting paths to the sheet. The sheet's callback then deletes the files and
 * after them their folder. Resources are handed on with their stored data, except a RAW preview,
 * which is taken from the RAW file and encoded as a new JPEG. A preview or folder that cannot be
 * made comes back as an empty optional.
 */
#include <App/GalleryResources/PhotoExporting.h>
#include <App/Logging/OSLogging.h>
#include <App/Metadata/AssetURLFactory.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <ctime>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;
namespace photos = platform::photos;

// Takes the first non-empty piece between dots: "a.b.DNG" gives "a", and ".x.DNG" skips the empty
// piece before its first dot and gives "x". An empty name or one of dots alone gives none.
std::optional<std::string> previewBaseName(const std::string &originalFilename)
{
    std::size_t start = 0;
    while (start < originalFilename.size()) {
        const auto dot = originalFilename.find('.', start);
        const auto end = dot == std::string::npos ? originalFilename.size() : dot;
        if (end > start)
            return originalFilename.substr(start, end - start);
        // Reached when a dot sits right at start, so this steps over that one dot.
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<fs::path> ExportableImageResource::exportTo(const fs::path &folder) const
{
    if (description_.format.kind != ImageDisplayFormat::Kind::rawPreview)
        return PHAssetResourceLoader::writeData(description_.resource, folder);
    // Only the base name: a name with folders in it stays inside the export's folder.
    auto base = previewBaseName(fs::path(description_.resource.originalFilename).filename().string());
    if (!base)
        return std::nullopt;
    // Asks for the embedded preview alone; a RAW file without one ends the export here instead of
    // being developed.
    auto image = ImageResourceModel::shared().resourceLoader().loadImage(
        description_.resource, RAWDisplayOptions{RAWDisplayOptions::embeddedPreview});
    if (!image)
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "JPEG", 0))  // the smallest file
        return std::nullopt;
    // The suffix keeps the preview apart from a JPEG of the same shot in this folder: IMG_0042.DNG
    // becomes IMG_0042_preview.JPG beside IMG_0042.JPG.
    auto written = photos::writeNewFile(folder / (*base + "_preview.JPG"),
                                        std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    if (!written)
        return std::nullopt;
    return *written;
}

std::optional<fs::path> TypedPHAssetResource::exportTo(const fs::path &folder) const
{
    return PHAssetResourceLoader::writeData(resource, folder);
}

std::string TypedPHAssetResource::title() const
{
    switch (type) {
    case AssetType::raw:
    case AssetType::adobeRaw: return "RAW";
    case AssetType::tiff: return "TIFF";
    case AssetType::mov: return "MOV";
    case AssetType::jpg: return "JPG";
    case AssetType::heic: return "HEIC";
    }
    return {};
}

namespace PhotoExporting {

std::string shareFolderName(std::chrono::system_clock::time_point now)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Room enough for the 14 digits of date and time and the terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    // Milliseconds are padded to three digits, so 05:06:07.089 ends in 050607089 and names of one
    // length sort by time.
    return fmt::format("share-{}{:03}", text, int(ms % 1000));
}

std::optional<fs::path> makeTemporaryShareDirectory(std::chrono::system_clock::time_point now,
                                                    std::optional<fs::path> parent)
{
    std::error_code ec;
    // value_or evaluates its argument even when a parent is given, so the overload with an error
    // code keeps a failed lookup from throwing.
    const fs::path folder = parent.value_or(fs::temp_directory_path(ec)) / shareFolderName(now);
    // The mode is given at creation, so the folder is at no moment open to others. mkdir makes one
    // level, hence a missing parent is a failure.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return folder;
    // Saved at once, because the lstat below may overwrite errno.
    const int error = errno;
    // Filled by lstat, which reports a link as a link and not as the folder it points to.
    struct stat st {};
    // Two exports in the same millisecond share the folder; anything else of that name is refused.
    if (error == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0077) == 0)
        return folder;
    OSLogging::fileIO().error("Failed to create temporary share url: {}",
                              error == EEXIST ? std::string("not a private folder") : std::string(std::strerror(error)));
    return std::nullopt;
}

void cleanUpSharedItems(const std::vector<fs::path> &items, bool shouldCleanUp)
{
    if (!shouldCleanUp)
        return;
    std::vector<fs::path> folders;
    for (const auto &item : items) {
        std::error_code ec;
        // remove returns false without an error when the file is already missing, so both results
        // are checked. A failure is logged and the loop goes on.
        if (!fs::remove(item, ec) || ec)
            OSLogging::fileIO().error("Failed to clean up shared item at {}", platform::log::Private{item.string()});
        if (std::find(folders.begin(), folders.end(), item.parent_path()) == folders.end())
            folders.push_back(item.parent_path());
    }
    for (const auto &folder : folders)
        ::rmdir(folder.c_str());  // only when empty
}

void presentShareSheet(platform::share::ShareSheet &sheet, const std::vector<fs::path> &items, bool cleanUp,
                       QWidget *parent, std::function<void(const platform::share::ShareResult &)> closed)
{
    sheet.present(items, parent, [items, cleanUp, closed = std::move(closed)](const platform::share::ShareResult &result) {
        // Files another program still reads stay, whatever cleanUp says. The clean-up comes before
        // the caller's callback, which therefore finds it done.
        cleanUpSharedItems(items, cleanUp && !result.filesStillNeeded);
        if (closed)
            closed(result);
    });
}

}  // namespace PhotoExporting

}  // namespace app
