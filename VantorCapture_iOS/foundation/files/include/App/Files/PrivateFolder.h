#pragma once
// Folders and files only this user can read, for what the app hands to another
// program (a support mail's attachment, a shared archive): a folder of its own
// (mode 0700, a unique name made by mkdtemp) under the user's runtime folder when it
// is safe, else under the temporary directory; files created in it new (0600,
// never over an existing name, never through a link).
//
// Thread rules: no shared state; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// Where private folders go: $XDG_RUNTIME_DIR when it is an absolute folder of this
// user's that no one else may enter (not a link), else the temporary directory.
std::filesystem::path privateFolderParent();

// A new folder "<parent>/<prefix>-XXXXXX" (0700); `parent` defaults to
// privateFolderParent(). An error text when none could be made.
std::expected<std::filesystem::path, std::string>
makePrivateFolder(std::string_view prefix, const std::optional<std::filesystem::path> &parent = std::nullopt);

// Writes `bytes` into the new file `path` (0600): refused when the name is taken.
std::expected<void, std::string> writePrivateFile(const std::filesystem::path &path,
                                                  std::span<const std::uint8_t> bytes);

// Removes a folder made by makePrivateFolder with `prefix` and what is in it; any
// other folder is left alone. False when there was nothing to remove or it failed.
bool removePrivateFolder(const std::filesystem::path &folder, std::string_view prefix);

}  // namespace app
