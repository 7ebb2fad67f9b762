// Included first in a library file that reads a folder of the checkout or the build
// tree (vantor_build_tree_paths, cmake/Vantor.cmake): the folder is named relative to
// the build tree's root, and the root is found when the program runs, so that the
// file's compile line names no absolute path and a second checkout of the same commit
// compiles it from the cache.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vantor_build_tree {

// The build tree the running program lies in: the nearest folder above it that holds
// CMakeCache.txt; empty for a program outside a build tree (an installed one).
inline const std::filesystem::path &root()
{
    static const std::filesystem::path found = [] {
        std::error_code ec;
        auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
        if (ec)
            return std::filesystem::path();
        while (!folder.empty()) {
            if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", ec))
                return folder;
            if (folder == folder.root_path())
                break;
            folder = folder.parent_path();
        }
        return std::filesystem::path();
    }();
    return found;
}

// The build tree's root joined with `relative`, lexically normalised; empty outside a
// build tree.
inline std::string path(const char *relative)
{
    if (root().empty())
        return {};
    return (root() / relative).lexically_normal().string();
}

}  // namespace vantor_build_tree

#define VANTOR_BUILD_TREE_PATH(relative) (::vantor_build_tree::path(relative))
