#pragma once
// The one writer of new files: every photo, frame and library file is written
// through it, so that all of them are whole or absent and get the same mode.
//
// Thread rules: any thread; no state is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform::media {

// How long the writer waits for the disk before the file takes its name.
enum class FileDurability : std::uint8_t {
    startWriteBack,  // the write-back is started, not waited for (a new file replaces nothing)
    synced,          // the data is on the disk before the name is (the photo library's files)
};

// Writes `bytes` into a new file at `path`, never replacing anything there (EEXIST
// then). The bytes go into a hidden temporary beside it, created with mode 0666 so
// that the umask and the folder's default ACL decide the file's mode as for any
// other program's new file, and the temporary is then linked into place; on a file
// system without hard links the file itself is created exclusively and removed again
// when writing fails. On any failure nothing is left behind. Answers the errno of
// the failing call.
std::expected<void, int> writeNewFileWhole(const std::filesystem::path &path, std::span<const std::uint8_t> bytes,
                                           FileDurability durability = FileDurability::startWriteBack);

// Whether a file name is one of this writer's hidden temporaries (".vantor-" and 12
// letters or digits): a file a kill left behind before it took its own name.
bool isNewFileTemporaryName(std::string_view name);

// Creates one of those hidden temporaries in `folder` (exclusively, mode 0666 before
// the umask) for a writer that gives it its name itself; answers the descriptor, or
// -1 with errno set, and the temporary's path in `name`.
int createNewFileTemporary(const std::filesystem::path &folder, std::string &name);

}  // namespace platform::media
