#pragma once
// Working folders of the photo tests: a FileStorage over a fresh folder per test.

#include <App/MediaStorage/FileStorage.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace photo_test {

// "<tmp>/<stem>-<pid>-<test name>", emptied.
inline std::filesystem::path freshRoot(const std::string &stem)
{
    const auto root = std::filesystem::temp_directory_path() /
                      (stem + "-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    return root;
}

// Documents, Application Support, Caches and the temporary folder under `root`.
inline app::StorageFolders storageFolders(const std::filesystem::path &root)
{
    return app::StorageFolders::under(root);
}

}  // namespace photo_test
