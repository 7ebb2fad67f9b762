#pragma once
// The name proposed for a new LUT folder and the check of a typed folder name, both
// against the user's LUT directory (folders are one level deep, directly below it).
// They read the file system and change nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <App/LutLibrary/LUTCollections.h>

namespace app {

class LUTFileManager;

enum class FolderNameStatus : std::uint8_t {
    invalid,        // empty, or holds a character a folder name may not hold
    alreadyExists,  // a file or folder of that name is in the LUT directory
    available,
};

// "New Folder", else "New Folder 1", "New Folder 2", ... : the first name under which
// nothing exists in the LUT directory ("New Folder" without a manager).
std::string nextNewFolderName(const LUTFileManager *fileManager);

// Invalid: empty, or holding ":", "/", a line break (LF...CR, NEL, LS, PS), a
// control or format character (Cc, Cf), a non-character, a code point unassigned in
// Unicode 3.2, or bytes that are not UTF-8. Already exists: anything of exactly that
// name in the LUT directory, as the file system matches names.
FolderNameStatus validateFolderName(std::string_view name, const LUTFileManager *fileManager);

// The LUT an edit acts on: a position in the current list, or a LUT wherever it is.
using LUTHandle = std::variant<std::size_t, DisplayableLUT>;

}  // namespace app
