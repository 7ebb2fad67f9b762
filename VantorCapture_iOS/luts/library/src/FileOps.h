#pragma once
// File steps shared by the LUT library: exclusive copies, renames that never
// replace, atomic whole-file writes and path tests by components.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace app::detail {

// The path with "." and ".." applied and no trailing "/".
std::filesystem::path plainPath(const std::filesystem::path &path);
// `item` relative to `root` when it lies at or below it, compared by whole components
// of their plain paths; none otherwise.
std::optional<std::filesystem::path> relativeBelow(const std::filesystem::path &item,
                                                   const std::filesystem::path &root);

// Creates `target` exclusively (never over anything, symbolic links included) and
// copies `source` into it, flushed to disk. On failure the new file is removed and
// the error returned; EEXIST means the name was taken and nothing was created.
std::error_code copyToNewFile(const std::filesystem::path &source, const std::filesystem::path &target);

// Writes `contents` to a new temporary file beside `file`, flushes it and renames it
// over `file`: readers see the old or the new contents, never a mix.
std::error_code writeAtomically(const std::filesystem::path &file, std::string_view contents);

}  // namespace app::detail
