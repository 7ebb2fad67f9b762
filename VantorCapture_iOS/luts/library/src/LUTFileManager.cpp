/*
 * Manages LUT files below a user folder and a built-in folder, each with a preview tree that
 * mirrors its relative paths. Operations that change the library first find where an item or
 * folder really lies and refuse it when that is outside the user root. They then work on the real
 * path but return one built from the caller's path. Previews follow as best effort, and their
 * failure does not change the result. References hold a base and a relative path, so they do not
 * depend on where the roots are.
 */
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
#include <optional>

#ifndef VANTOR_EXAMPLE_LUTS_DIR
// The last resort of exampleLUTsDirectory, used when neither the environment nor an installed copy
// gives a folder.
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
    // Appending an empty component adds the "/": "/a/LUTs" becomes "/a/LUTs/", and a path that
    // already ends in "/" is kept.
    return path.has_filename() ? path / "" : path;
}

// A plain name of one folder or file: not empty, not "." or "..", no "/" or NUL.
bool isPlainName(std::string_view name)
{
    // The search set contains a NUL, at which a plain C string would end, so its length of 2 is
    // given.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Where a folder given at or below `root` really is (links followed, the last one
// too), when that is a folder at or below the real root.
std::optional<fs::path> realFolderInsideOrAt(const fs::path &folder, const fs::path &root)
{
    std::error_code ec;
    // The root is resolved as well; otherwise a library reached through a link would seem to lie
    // outside itself.
    const fs::path realRoot = fs::canonical(plainPath(root), ec);
    if (ec)
        return std::nullopt;
    const fs::path real = fs::canonical(plainPath(folder), ec);
    if (ec || !fs::is_directory(real, ec) || !relativeBelow(real, realRoot))
        return std::nullopt;
    return real;
}

std::optional<fs::path> absoluteEnv(const char *name)
{
    const char *value = std::getenv(name);
    // A relative or empty value counts as unset.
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
    // When neither variable is usable, caches stays unset and LUTFileManager::make gives no
    // manager.
    if (auto cache = absoluteEnv("XDG_CACHE_HOME"))
        directories.caches = *cache / "com.vantor.capture";
    else if (auto home = absoluteEnv("HOME"))
        directories.caches = *home / ".cache" / "com.vantor.capture";
    return directories;
}

fs::path exampleLUTsDirectory()
{
    // The environment variable wins and is read on each call, unlike the installed folder below.
    if (const char *dir = std::getenv("VANTOR_EXAMPLE_LUTS_DIR"); dir && *dir)
        return dir;
    // An installed program reads its prefix's copy; looked up once.
    static const std::optional<fs::path> installed = [] {
        std::error_code ec;
        // The link names the running program, so the folder is found from where that lies. If the
        // program is in /opt/x/bin and the constant were "../share/luts", lexically_normal would
        // give /opt/x/share/luts.
        const auto folder = fs::read_symlink("/proc/self/exe", ec).parent_path() / VANTOR_INSTALLED_EXAMPLE_LUTS;
        return !ec && fs::is_directory(folder, ec) ? std::optional(folder.lexically_normal()) : std::nullopt;
    }();
    return installed ? *installed : fs::path(VANTOR_EXAMPLE_LUTS_DIR);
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

// All three directories are required. A failure to create the LUT folder is ignored here; later
// operations then fail because they cannot resolve the root.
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

// The user root is tried first. With it at /d/LUTs, the file /d/LUTs/Film/a.cube becomes the user
// base with "Film/a.cube".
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
    // References may come from a saved file, so the path is checked before use: appending an
    // absolute path would replace the root altogether.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    // Compared by component, so a name like "a..b" passes while "x/../y" does not.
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
    // A path such as "." leads to the root itself, which is no LUT.
    if (ec || !relativeBelow(real, realRoot) || real == realRoot)
        return std::nullopt;
    // Given by its path below the root as configured, not the resolved one, so that
    // relativeLUTFile can turn it back into a reference.
    return LUTFile(url);
}

// Film/a.cube below a LUT root gives Film/a.jpg below the matching preview root. Only the path is
// worked out; the preview need not exist. Files in one folder that differ only in their extension
// share a preview.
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
    // A directory is listed in no fixed order; sorting makes the copy order the same each time.
    std::sort(files.begin(), files.end());
    const auto destination = detail::makeFolderInside(plainPath(lutDocumentDirectory_) / "Examples",
                                                      lutDocumentDirectory_);
    if (!destination) {
        OSLogging::fileIO().error("Copy example LUTs failed: {}", "the Examples folder cannot be made in the library");
        return;
    }
    for (const auto &file : files) {
        // Headers are read only when the device lacks log support, to leave out examples that
        // expect Apple Log input. An example whose header cannot be parsed is still copied.
        if (!deviceSupportsLog) {
            const auto header = lutrix::FastLutrix(file).parse(true);
            if (header && inputColorSpace(*header) == patinor::PixelBufferColorSpace::APPLE_LOG())
                continue;
        }
        // The first failure, a name already taken included, ends the run; files copied before it
        // stay.
        if (const auto error = detail::copyToNewFile(file, *destination / file.filename())) {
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
        // A file whose access does not start is passed over and appears in neither list. After a
        // successful start, both outcomes reach stop.
        if (!access.start(url))
            continue;
        std::string reason;
        if (auto imported = importLUT(url, destination, &reason))
            result.succeeded.push_back(std::move(*imported));
        else {
            result.failed.emplace_back(url);
            // Kept in step with failed: the reason at index i belongs to the file at index i.
            result.failureReasons.push_back(std::move(reason));
        }
        access.stop(url);
    }
    return result;
}

std::expected<LUTFile, LUTImportError> LUTFileManager::importLUT(const fs::path &source, const fs::path &destination,
                                                                 std::string *reason) const
{
    std::string ignored;
    std::string &why = reason ? *reason : ignored;
    // Set in advance so that failures below which add no text of their own still give a reason.
    // After a success it means nothing.
    why = std::string(text(LUTImportError::filesystemFailure));
    // Read before anything is created, so an invalid LUT leaves nothing behind in the library.
    if (auto read = lutrix::FastLutrix(source).read(false); !read) {
        why = read.error().message();
        return std::unexpected(LUTImportError::invalidLUT);
    }
    // The copy goes only where the destination really is inside the library.
    const auto folder = detail::makeFolderInside(destination, lutDocumentDirectory_);
    if (!folder)
        return std::unexpected(LUTImportError::filesystemFailure);
    const std::string name = source.stem().string();
    const std::string ext = source.extension().string();  // with its dot, as written
    constexpr int kMaxTries = 100000;
    for (int n = 0; n < kMaxTries; ++n) {
        // The number goes before the extension: look.cube, look 1.cube, look 2.cube. copyToNewFile
        // creates exclusively, so testing and claiming a name are one step and no existing LUT is
        // overwritten.
        const std::string fileName = n == 0 ? source.filename().string() : name + " " + std::to_string(n) + ext;
        const std::error_code error = detail::copyToNewFile(source, *folder / fileName);
        if (!error)
            return LUTFile(plainPath(destination) / fileName);
        // The source changed after it was read above; another name would not help.
        if (error == std::errc::invalid_argument || error == std::errc::is_a_directory) {
            why = "The file is no longer a regular file.";
            return std::unexpected(LUTImportError::invalidLUT);
        }
        if (error != std::errc::file_exists)
            why = std::string(text(LUTImportError::filesystemFailure)) + " " + error.message();
        // Only a taken name is worth another try; a full disk would fail again.
        if (error != std::errc::file_exists)
            return std::unexpected(LUTImportError::filesystemFailure);
    }
    return std::unexpected(LUTImportError::filesystemFailure);
}

std::optional<LUTFolder> LUTFileManager::createFolder(std::string_view name) const
{
    // One plain name, directly below the root: "../x", "a/b" or "/x" make nothing.
    if (!isPlainName(name))
        return std::nullopt;
    const fs::path folder = plainPath(lutDocumentDirectory_) / std::string(name);
    // An existing folder of that name also counts as success.
    if (!detail::makeFolderInside(folder, lutDocumentDirectory_))
        return std::nullopt;
    std::error_code ec;
    // Made ahead for the previews; a failure here does not undo the new folder.
    fs::create_directories(plainPath(lutPreviewDirectory_) / std::string(name), ec);
    return LUTFolder(asDirectory(folder));
}

std::optional<LUTFolder> LUTFileManager::renameFolder(const LUTFolder &folder, std::string_view newName) const
{
    const auto real = detail::resolvedInside(folder.url(), lutDocumentDirectory_);
    if (!real)
        return std::nullopt;
    std::optional<fs::path> previewFolder;
    // Taken from the path as given, not the resolved one, because the preview tree mirrors paths
    // below the library root.
    if (auto relative = relativeBelow(folder.url(), lutDocumentDirectory_))
        previewFolder = plainPath(lutPreviewDirectory_) / *relative;
    auto moved = moveItemKeepingExtension(*real, newName);
    if (!moved)
        return std::nullopt;
    if (previewFolder)
        (void)moveItemKeepingExtension(*previewFolder, newName);
    // The name is read from the moved folder, since it can differ from newName by a kept
    // extension.
    return LUTFolder(asDirectory(plainPath(folder.url()).parent_path() / moved->filename()));
}

bool LUTFileManager::deleteFolder(const LUTFolder &folder) const
{
    // Never the root, never anything outside it (a link there goes, not what it names).
    const auto real = detail::resolvedInside(folder.url(), lutDocumentDirectory_);
    if (!real)
        return false;
    std::error_code ec;
    // With an empty relative path this would remove the whole preview tree.
    if (auto relative = relativeBelow(folder.url(), lutDocumentDirectory_); relative && !relative->empty())
        fs::remove_all(plainPath(lutPreviewDirectory_) / *relative, ec);
    const auto removed = fs::remove_all(*real, ec);
    // remove_all returns how many items it removed, or the largest value on an error. Zero means
    // there was nothing to delete and counts as failure.
    return !ec && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

std::optional<LUTFile> LUTFileManager::renameLUT(const LUTFile &file, std::string_view newName) const
{
    const auto real = detail::resolvedInside(file.url(), lutDocumentDirectory_);
    if (!real)
        return std::nullopt;
    const auto preview = previewURL(file);
    // The LUT goes first: if it cannot be renamed, its preview keeps the old name and still
    // matches.
    auto moved = moveItemKeepingExtension(*real, newName);
    if (!moved)
        return std::nullopt;
    if (preview)
        (void)moveItemKeepingExtension(*preview, newName);
    return LUTFile(plainPath(file.url()).parent_path() / moved->filename());
}

std::optional<LUTFile> LUTFileManager::moveLUT(const LUTFile &file, const LUTFolder &folder) const
{
    const auto real = detail::resolvedInside(file.url(), lutDocumentDirectory_);
    const auto realFolder = realFolderInsideOrAt(folder.url(), lutDocumentDirectory_);
    // A move into the folder the file is already in is refused. Both sides are resolved paths, so
    // this is noticed even when the folder is given through a link.
    if (!real || !realFolder || real->parent_path() == *realFolder)
        return std::nullopt;
    // For the returned LUT only; the move itself uses the resolved paths.
    const fs::path target = plainPath(folder.url()) / file.url().filename();
    const auto oldPreview = previewURL(file);
    if (!moveItemWithoutReplacing(*real, *realFolder / file.url().filename()))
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
    const auto real = detail::resolvedInside(file.url(), lutDocumentDirectory_);
    if (!real)
        return false;
    std::error_code ec;
    // Best effort: the remove below sets ec anew, so an error here does not count.
    if (const auto preview = previewURL(file))
        fs::remove(*preview, ec);
    // remove gives false without an error when nothing was there, so a missing file is reported as
    // not deleted.
    return fs::remove(*real, ec) && !ec;
}

bool LUTFileManager::setCommentTag(std::string_view tag, const std::optional<std::string> &value,
                                   const LUTFile &file) const
{
    // The file the path really names (links followed) must be a regular file inside
    // the library; that file is the one rewritten.
    std::error_code ec;
    const fs::path realRoot = fs::canonical(plainPath(lutDocumentDirectory_), ec);
    if (ec)
        return false;
    const fs::path real = fs::canonical(plainPath(file.url()), ec);
    if (ec || !fs::is_regular_file(fs::symlink_status(real, ec)))
        return false;
    const auto relative = relativeBelow(real, realRoot);
    if (!relative || relative->empty())
        return false;
    // The free function refuses links, so it gets the resolved path and not file.url(). The app::
    // is needed because the member of the same name hides that function here.
    return app::setCommentTag(tag, value, real);
}

}  // namespace app
