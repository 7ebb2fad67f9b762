#include <App/LutLibrary/LUTFileManager.h>

#include "FileOps.h"

#include <App/Files/FileHelpers.h>
#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/LocalSinks.h>
#include <Lutrix/FastLutrix.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#ifndef VANTOR_EXAMPLE_LUTS_DIR
#define VANTOR_EXAMPLE_LUTS_DIR ""
#endif

namespace app {

namespace fs = std::filesystem;
using detail::plainPath;
using detail::relativeBelow;

namespace {

// A directory URL: the path with a trailing "/".
fs::path asDirectory(const fs::path &path)
{
    return path.has_filename() ? path / "" : path;
}

std::optional<fs::path> absoluteEnv(const char *name)
{
    const char *value = std::getenv(name);
    if (value && *value == '/')
        return fs::path(value);
    return std::nullopt;
}

}  // namespace

UserDomainDirectories UserDomainDirectories::current()
{
    UserDomainDirectories directories;
    const fs::path data = appDataDirectory();
    directories.applicationSupport = data;
    directories.documents = data / "Documents";
    if (auto cache = absoluteEnv("XDG_CACHE_HOME"))
        directories.caches = *cache / "com.vantor.capture";
    else if (auto home = absoluteEnv("HOME"))
        directories.caches = *home / ".cache" / "com.vantor.capture";
    return directories;
}

fs::path exampleLUTsDirectory()
{
    if (const char *dir = std::getenv("VANTOR_EXAMPLE_LUTS_DIR"); dir && *dir)
        return dir;
    return VANTOR_EXAMPLE_LUTS_DIR;
}

std::string_view text(LUTImportError error)
{
    switch (error) {
    case LUTImportError::invalidLUT: return "The file is not a valid LUT.";
    case LUTImportError::filesystemFailure: return "The LUT could not be copied into the library.";
    }
    return {};
}

LUTFileManager::LUTFileManager(fs::path documents, fs::path previews, fs::path builtIn, fs::path builtInPreviews)
    : lutDocumentDirectory_(std::move(documents)),
      lutPreviewDirectory_(std::move(previews)),
      builtInLutDirectory_(std::move(builtIn)),
      builtInPreviewDirectory_(std::move(builtInPreviews))
{
}

std::optional<LUTFileManager> LUTFileManager::make(const UserDomainDirectories &directories)
{
    if (!directories.documents || !directories.caches || !directories.applicationSupport)
        return std::nullopt;
    LUTFileManager manager(asDirectory(*directories.documents / "LUTs"), asDirectory(*directories.caches / "lut_previews"),
                           asDirectory(*directories.applicationSupport / "default_luts"),
                           asDirectory(*directories.caches / "default_lut_previews"));
    std::error_code ignored;
    fs::create_directories(plainPath(manager.lutDocumentDirectory_), ignored);
    return manager;
}

std::optional<std::string> LUTFileManager::relativePath(const fs::path &item, const fs::path &root)
{
    auto relative = relativeBelow(item, root);
    if (!relative)
        return std::nullopt;
    return relative->generic_string();
}

std::optional<RelativeLUTFile> LUTFileManager::relativeLUTFile(const LUTFile &file) const
{
    if (auto path = relativePath(file.url(), lutDocumentDirectory_))
        return RelativeLUTFile{RelativeLUTFile::LUTBaseDirectory::user, std::move(*path)};
    if (auto path = relativePath(file.url(), builtInLutDirectory_))
        return RelativeLUTFile{RelativeLUTFile::LUTBaseDirectory::builtIn, std::move(*path)};
    return std::nullopt;
}

std::optional<LUTFile> LUTFileManager::lutFile(const RelativeLUTFile &reference) const
{
    const fs::path &root =
        reference.base == RelativeLUTFile::LUTBaseDirectory::builtIn ? builtInLutDirectory_ : lutDocumentDirectory_;
    const std::string &path = reference.path;
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    for (const auto &component : fs::path(path)) {
        if (component == "..")
            return std::nullopt;
    }
    const fs::path url = plainPath(root) / path;
    std::error_code ec;
    if (!fs::exists(url, ec))
        return std::nullopt;
    // Symbolic links on the way must not lead out of the root.
    const fs::path real = fs::canonical(url, ec);
    if (ec)
        return std::nullopt;
    const fs::path realRoot = fs::canonical(plainPath(root), ec);
    if (ec || !relativeBelow(real, realRoot) || real == realRoot)
        return std::nullopt;
    return LUTFile(url);
}

std::optional<fs::path> LUTFileManager::previewURL(const LUTFile &file) const
{
    fs::path previewRoot;
    auto relative = relativeBelow(file.url(), lutDocumentDirectory_);
    if (relative) {
        previewRoot = lutPreviewDirectory_;
    } else if ((relative = relativeBelow(file.url(), builtInLutDirectory_))) {
        previewRoot = builtInPreviewDirectory_;
    } else {
        OSLogging::fileIO().error("Failed to get preview URL for LUT: {}",
                                  platform::log::Private{file.standardizedPath()});
        return std::nullopt;
    }
    fs::path preview = plainPath(previewRoot) / *relative;
    preview.replace_extension("jpg");
    return preview;
}

void LUTFileManager::copyExampleLUTs(bool deviceSupportsLog, const fs::path &examples) const
{
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(examples, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".cube")
            files.push_back(it->path());
    }
    if (ec)
        return;  // no examples shipped
    std::sort(files.begin(), files.end());
    const fs::path destination = plainPath(lutDocumentDirectory_) / "Examples";
    fs::create_directories(destination, ec);
    if (ec) {
        OSLogging::fileIO().error("Copy example LUTs failed: {}", ec.message());
        return;
    }
    for (const auto &file : files) {
        if (!deviceSupportsLog) {
            const auto header = lutrix::FastLutrix(file).parse(true);
            if (header && inputColorSpace(*header) == patinor::PixelBufferColorSpace::APPLE_LOG())
                continue;
        }
        if (const auto error = detail::copyToNewFile(file, destination / file.filename())) {
            OSLogging::fileIO().error("Copy example LUTs failed: {}", error.message());
            return;
        }
    }
}

LUTImportResult LUTFileManager::importLUTs(const std::vector<fs::path> &urls, const std::optional<LUTFolder> &folder,
                                           const ScopedAccess &access) const
{
    const fs::path destination = folder ? folder->url() : lutDocumentDirectory_;
    LUTImportResult result;
    for (const auto &url : urls) {
        if (!access.start(url))
            continue;
        if (auto imported = importLUT(url, destination))
            result.succeeded.push_back(std::move(*imported));
        else
            result.failed.emplace_back(url);
        access.stop(url);
    }
    return result;
}

std::expected<LUTFile, LUTImportError> LUTFileManager::importLUT(const fs::path &source, const fs::path &destination) const
{
    if (!lutrix::FastLutrix(source).parse(false))
        return std::unexpected(LUTImportError::invalidLUT);
    const fs::path folder = plainPath(destination);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(LUTImportError::filesystemFailure);
    const std::string name = source.stem().string();
    const std::string ext = source.extension().string();  // with its dot, as written
    constexpr int kMaxTries = 100000;
    for (int n = 0; n < kMaxTries; ++n) {
        const fs::path target = folder / (n == 0 ? source.filename().string() : name + " " + std::to_string(n) + ext);
        const std::error_code error = detail::copyToNewFile(source, target);
        if (!error)
            return LUTFile(target);
        if (error != std::errc::file_exists)
            return std::unexpected(LUTImportError::filesystemFailure);
    }
    return std::unexpected(LUTImportError::filesystemFailure);
}

std::optional<LUTFolder> LUTFileManager::createFolder(std::string_view name) const
{
    const fs::path folder = asDirectory(plainPath(lutDocumentDirectory_) / name);
    std::error_code ec;
    fs::create_directories(plainPath(folder), ec);
    if (ec)
        return std::nullopt;
    if (auto relative = relativeBelow(folder, lutDocumentDirectory_))
        fs::create_directories(plainPath(lutPreviewDirectory_) / *relative, ec);
    return LUTFolder(folder);
}

std::optional<LUTFolder> LUTFileManager::renameFolder(const LUTFolder &folder, std::string_view newName) const
{
    std::optional<fs::path> previewFolder;
    if (auto relative = relativeBelow(folder.url(), lutDocumentDirectory_))
        previewFolder = plainPath(lutPreviewDirectory_) / *relative;
    auto moved = moveItemKeepingExtension(plainPath(folder.url()), newName);
    if (!moved)
        return std::nullopt;
    if (previewFolder)
        (void)moveItemKeepingExtension(*previewFolder, newName);
    return LUTFolder(asDirectory(*moved));
}

bool LUTFileManager::deleteFolder(const LUTFolder &folder) const
{
    std::error_code ec;
    if (auto relative = relativeBelow(folder.url(), lutDocumentDirectory_); relative && !relative->empty())
        fs::remove_all(plainPath(lutPreviewDirectory_) / *relative, ec);
    const auto removed = fs::remove_all(plainPath(folder.url()), ec);
    return !ec && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

std::optional<LUTFile> LUTFileManager::renameLUT(const LUTFile &file, std::string_view newName) const
{
    const auto preview = previewURL(file);
    auto moved = moveItemKeepingExtension(file.url(), newName);
    if (!moved)
        return std::nullopt;
    if (preview)
        (void)moveItemKeepingExtension(*preview, newName);
    return LUTFile(*moved);
}

std::optional<LUTFile> LUTFileManager::moveLUT(const LUTFile &file, const LUTFolder &folder) const
{
    if (plainPath(file.url().parent_path()) == plainPath(folder.url()))
        return std::nullopt;
    const fs::path target = plainPath(folder.url()) / file.url().filename();
    const auto oldPreview = previewURL(file);
    if (!moveItemWithoutReplacing(file.url(), target))
        return std::nullopt;
    LUTFile moved(target);
    std::error_code ec;
    if (oldPreview && fs::exists(*oldPreview, ec)) {
        if (const auto newPreview = previewURL(moved))
            (void)moveItemWithoutReplacing(*oldPreview, *newPreview);
    }
    return moved;
}

bool LUTFileManager::deleteLUT(const LUTFile &file) const
{
    std::error_code ec;
    if (const auto preview = previewURL(file))
        fs::remove(*preview, ec);
    return fs::remove(file.url(), ec) && !ec;
}

}  // namespace app
