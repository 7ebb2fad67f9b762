#pragma once
// The LUT library's file layer: where LUTs, built-in LUTs and their previews live,
// the one-time copy of the example LUTs, import of `.cube` files, folder and LUT
// operations that take the previews along, and the stored references of LUTs.
//
// Layout (the user domain's folders, see UserDomainDirectories):
//   <Documents>/LUTs/                   the user's LUTs and folders ("Examples" among them)
//   <Application Support>/default_luts/ built-in LUTs (read only)
//   <Caches>/lut_previews/              one JPEG per user LUT, mirroring LUTs/
//   <Caches>/default_lut_previews/      one JPEG per built-in LUT
//
// Stored references: a path below a root is told by whole path components
// ("LUTs2/a.cube" is not below "LUTs"). A stored path that is absolute, holds "..",
// "." or an empty component, or resolves (symbolic links followed) outside its root
// resolves to nothing.
//
// Writes: every operation that writes acts only on items that really lie inside the
// LUT root, checked with the symbolic links on their way resolved (a link itself is
// renamed, moved or removed, never what it names outside); imports and folders are
// made only there. Sources of imports must be regular files: a FIFO, device or
// directory is refused without waiting on it.
//
// Failures come back as none, false or a typed import error; nothing throws. The
// manager keeps no state beyond its directories: one instance may be used from
// several threads at once.

#include <App/LutLibrary/LUTRecords.h>
#include <App/LutValues/LutValues.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The user domain's folders on this system:
//   Documents:           <data>/Documents
//   Application Support: <data>
//   Caches:              $XDG_CACHE_HOME/com.vantor.capture (default ~/.cache/...)
// where <data> is the app's data folder ($VANTOR_DATA_DIR, else
// $XDG_DATA_HOME/com.vantor.capture). A folder that cannot be told is none.
struct UserDomainDirectories {
    std::optional<std::filesystem::path> documents;
    std::optional<std::filesystem::path> caches;
    std::optional<std::filesystem::path> applicationSupport;

    static UserDomainDirectories current();
};

// The folder of example LUTs that ship with the app: $VANTOR_EXAMPLE_LUTS_DIR when
// set, else the folder the build generated them into.
std::filesystem::path exampleLUTsDirectory();

enum class LUTImportError : std::uint8_t {
    invalidLUT,         // the file does not read as a `.cube` LUT; nothing was created
    filesystemFailure,  // the folder or the copy failed; what was created is removed
};
std::string_view text(LUTImportError error);

struct LUTImportResult {
    std::vector<LUTFile> succeeded;  // the copies in the library
    std::vector<LUTFile> failed;     // the chosen source files
    // Why each of `failed` was refused, in its order: the reader's reason with the line
    // it names ("… is not a finite number: line 7: nan 0 0"), or the copy's.
    std::vector<std::string> failureReasons;
};

// Access to a chosen file outside the app's folders (a portal grant, a mounted
// volume). Refused files are skipped by an import.
struct ScopedAccess {
    std::function<bool(const std::filesystem::path &)> start = [](const std::filesystem::path &) { return true; };
    std::function<void(const std::filesystem::path &)> stop = [](const std::filesystem::path &) {};
};

class LUTFileManager {
public:
    // None when one of the base folders cannot be told (Documents, then Caches, then
    // Application Support). Creates the LUT root; a failure there is ignored.
    static std::optional<LUTFileManager> make(const UserDomainDirectories &directories = UserDomainDirectories::current());

    const std::filesystem::path &lutDocumentDirectory() const { return lutDocumentDirectory_; }
    const std::filesystem::path &lutPreviewDirectory() const { return lutPreviewDirectory_; }
    const std::filesystem::path &builtInLutDirectory() const { return builtInLutDirectory_; }
    const std::filesystem::path &builtInPreviewDirectory() const { return builtInPreviewDirectory_; }

    // References.
    static std::optional<std::string> relativePath(const std::filesystem::path &item, const std::filesystem::path &root);
    std::optional<RelativeLUTFile> relativeLUTFile(const LUTFile &file) const;
    std::optional<LUTFile> lutFile(const RelativeLUTFile &reference) const;

    // The preview JPEG's location, mirroring the LUT below its root; none (and logged)
    // for a LUT below neither root.
    std::optional<std::filesystem::path> previewURL(const LUTFile &file) const;

    // Copies the examples into LUTs/Examples under their own names, skipping those
    // whose input colour space is Apple Log unless the device supports log. Stops
    // (and logs) at the first copy that fails; never replaces a file.
    void copyExampleLUTs(bool deviceSupportsLog,
                         const std::filesystem::path &examples = exampleLUTsDirectory()) const;

    // Imports the files one after the other into `folder` (the LUT root when none).
    LUTImportResult importLUTs(const std::vector<std::filesystem::path> &urls, const std::optional<LUTFolder> &folder,
                               const ScopedAccess &access = {}) const;
    // One file: a full parse first, then a new file created exclusively under the
    // first free name of "Name.ext", "Name 1.ext", "Name 2.ext", ...
    // `reason`, when given, receives why a file was refused.
    std::expected<LUTFile, LUTImportError> importLUT(const std::filesystem::path &source,
                                                     const std::filesystem::path &destination,
                                                     std::string *reason = nullptr) const;

    // Folders directly below the LUT root. Creating an existing folder gives it; a name
    // that is not one plain folder name ("", ".", "..", with "/" or NUL) gives none.
    std::optional<LUTFolder> createFolder(std::string_view name) const;
    std::optional<LUTFolder> renameFolder(const LUTFolder &folder, std::string_view newName) const;
    bool deleteFolder(const LUTFolder &folder) const;

    // A new name keeps the file's own extension; none when a file of that name exists.
    std::optional<LUTFile> renameLUT(const LUTFile &file, std::string_view newName) const;
    std::optional<LUTFile> moveLUT(const LUTFile &file, const LUTFolder &folder) const;
    bool deleteLUT(const LUTFile &file) const;

    // setCommentTag (LUTColorSpaceTags.h) on a LUT of the library: false, with nothing
    // written, unless the file (links followed) is a regular file inside the LUT root.
    bool setCommentTag(std::string_view tag, const std::optional<std::string> &value, const LUTFile &file) const;

private:
    LUTFileManager(std::filesystem::path documents, std::filesystem::path previews, std::filesystem::path builtIn,
                   std::filesystem::path builtInPreviews);

    std::filesystem::path lutDocumentDirectory_;
    std::filesystem::path lutPreviewDirectory_;
    std::filesystem::path builtInLutDirectory_;
    std::filesystem::path builtInPreviewDirectory_;
};

}  // namespace app
