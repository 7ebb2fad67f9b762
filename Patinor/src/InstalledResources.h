#pragma once
// Folders installed with the program (`cmake --install`), found from the program's own
// path: an installed program reads its prefix's copy, a build-tree run the source tree's.

#include <filesystem>
#include <optional>
#include <system_error>

namespace patinor::detail {

// The folder `relative` to the running program's folder, when it is there.
inline std::optional<std::filesystem::path> installedBesideProgram(const char *relative)
{
    std::error_code ec;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / relative;
    if (ec || !std::filesystem::is_directory(folder, ec))
        return std::nullopt;
    return folder.lexically_normal();
}

}  // namespace patinor::detail
