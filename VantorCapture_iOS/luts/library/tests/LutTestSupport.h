/*
 * Gives library tests a folder tree of their own with a file manager on top, plus helpers that
 * write, read and list files. SetUp makes the root, then the three user folders' paths, then the
 * manager, each built from the one before; TearDown removes the tree. The free functions work
 * without the fixture.
 */
#pragma once
// A temporary library folder per test and small `.cube` files.

#include <App/LutLibrary/LUTFileManager.h>

#include "CubeGenerator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace lut_test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path &p, const std::string &contents)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
}

// A 2-point table with the given header lines before the size.
inline std::string smallCube(const std::string &header = {})
{
    // Two points per axis give 2 x 2 x 2 = 8 rows with red changing fastest; each row equals its
    // own grid point, so the table changes no colour.
    return header + "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

// Every regular file below `root`, as paths relative to it.
inline std::set<std::string> filesBelow(const fs::path &root)
{
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, a missing root gives an empty set instead of an exception.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file())
            names.insert(fs::relative(it->path(), root).generic_string());
    }
    return names;
}

class TempLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vantor-luts-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        directories_ = {root_ / "Documents", root_ / "Caches", root_ / "Support"};
        auto manager = app::LUTFileManager::make(directories_);
        ASSERT_TRUE(manager);
        manager_.emplace(*manager);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Emptying a folder needs write permission on it, so the owner's rights are restored
        // first, on the root alone.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    const app::LUTFileManager &manager() const { return *manager_; }
    fs::path lutRoot() const { return root_ / "Documents" / "LUTs"; }
    fs::path previewRoot() const { return root_ / "Caches" / "lut_previews"; }
    fs::path builtInRoot() const { return root_ / "Support" / "default_luts"; }

    fs::path root_;
    app::UserDomainDirectories directories_;
    std::optional<app::LUTFileManager> manager_;
};

}  // namespace lut_test
