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

// Where `item` really is, every symbolic link on the way to it resolved (the item
// itself, when it is a link, not followed), when that lies strictly below `root`
// (resolved too); none otherwise, or when its folder does not exist.
std::optional<std::filesystem::path> resolvedInside(const std::filesystem::path &item,
                                                    const std::filesystem::path &root);
// The same, where `root` itself also counts as inside.
std::optional<std::filesystem::path> resolvedInsideOrAt(const std::filesystem::path &item,
                                                        const std::filesystem::path &root);

// The folder `folder` (given by a path at or below `root`), made where missing one
// component at a time: each component that exists must be a folder, or a symbolic
// link to a folder, that really lies inside `root`. Where it really is; none when
// any of it would lie outside, is no folder, or cannot be made.
std::optional<std::filesystem::path> makeFolderInside(const std::filesystem::path &folder,
                                                      const std::filesystem::path &root);

// Creates `target` exclusively (never over anything, symbolic links included) and
// copies `source` into it, flushed to disk. The source must be a regular file; it is
// opened without waiting on it (a FIFO or device gives EINVAL, a directory EISDIR).
// On failure the new file is removed and the error returned; EEXIST means the name
// was taken and nothing was created.
std::error_code copyToNewFile(const std::filesystem::path &source, const std::filesystem::path &target);

// Writes `contents` to a new temporary file beside `file`, flushes it and renames it
// over `file`: readers see the old or the new contents, never a mix.
std::error_code writeAtomically(const std::filesystem::path &file, std::string_view contents);

}  // namespace app::detail
