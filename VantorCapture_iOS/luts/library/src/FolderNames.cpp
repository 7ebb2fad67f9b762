/*
 * Finds an unused default name for a new folder and checks whether a given name may be used. Both
 * look directly below the LUT document folder, and without a file manager no name counts as taken.
 * Nothing is reserved, so an answer holds only for the moment of the check.
 */
#include <App/LutLibrary/FolderNames.h>

#include "FileOps.h"

#include <App/LutLibrary/LUTFileManager.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace app {

namespace fs = std::filesystem;

namespace {

bool existsIn(const fs::path &root, std::string_view name)
{
    std::error_code ec;
    // Links are not followed, so a dangling link still counts as a taken name.
    return fs::exists(fs::symlink_status(detail::plainPath(root) / name, ec));
}

bool assignedByUnicode32(UChar32 c)
{
    UVersionInfo age;
    u_charAge(c, age);
    if (age[0] == 0 && age[1] == 0)
        return false;
    // A character added in Unicode 3.2 passes, one added in 4.0 does not.
    return age[0] < 3 || (age[0] == 3 && age[1] <= 2);
}

bool forbidden(UChar32 c)
{
    if (c == ':' || c == '/')
        return true;
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    if (U_IS_UNICODE_NONCHAR(c) || !assignedByUnicode32(c))
        return true;
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

}  // namespace

std::string nextNewFolderName(const LUTFileManager *fileManager)
{
    const std::string base = "New Folder";
    if (!fileManager || !existsIn(fileManager->lutDocumentDirectory(), base))
        return base;
    // With "New Folder" and "New Folder 1" taken, the result is "New Folder 2".
    for (unsigned long n = 1;; ++n) {
        std::string name = base + " " + std::to_string(n);
        if (!existsIn(fileManager->lutDocumentDirectory(), name))
            return name;
    }
}

FolderNameStatus validateFolderName(std::string_view name, const LUTFileManager *fileManager)
{
    // U8_NEXT works with signed 32-bit offsets, so the size is limited before the cast.
    if (name.empty() || name.size() > static_cast<std::size_t>(INT32_MAX))
        return FolderNameStatus::invalid;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // A negative c means malformed UTF-8.
        if (c < 0 || forbidden(c))
            return FolderNameStatus::invalid;
    }
    if (fileManager && existsIn(fileManager->lutDocumentDirectory(), name))
        return FolderNameStatus::alreadyExists;
    return FolderNameStatus::available;
}

}  // namespace app
