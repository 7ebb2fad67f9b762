#pragma once
// A folder of the case's own temporary folder, removed with what the case made in it.

#include <filesystem>
#include <string>

namespace metadata_test {

struct ScratchFolder {
    std::filesystem::path root;
    explicit ScratchFolder(const std::string &name) : root(std::filesystem::temp_directory_path() / name)
    {
        std::filesystem::create_directories(root);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
};

}  // namespace metadata_test
