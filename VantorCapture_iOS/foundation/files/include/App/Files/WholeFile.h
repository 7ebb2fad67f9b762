#pragma once
// Whole files: read with a bound, written so that a reader never sees half of one.
//
// Thread rules: no shared state; any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// The bytes of a plain file of at most `limit` bytes (opened without waiting, so a
// FIFO or device is refused, not read); an error text otherwise.
std::expected<std::string, std::string> readWholeFile(const std::filesystem::path &path, std::uintmax_t limit);
// Writes `bytes` to `path` whole: a temporary file "<prefix>-<pid>-<n>.tmp" beside
// it (give a hidden prefix, ".name"), fsync, rename, then the folder's entry to the
// disk. The old file stays as it was when anything fails.
std::expected<void, std::string> writeWholeFile(const std::filesystem::path &path, std::string_view bytes,
                                                std::string_view prefix);
// Removes from `folder` the temporary files of writeWholeFile with `prefix` whose
// process has ended (killed or crashed before its rename): a temporary of a process
// still running, this one's among them, may be being written and stays. Returns how
// many went.
std::size_t removeLeftoverTemporaries(const std::filesystem::path &folder, std::string_view prefix);

}  // namespace app
