// The folders a library file names relative to the build tree's root
// (vantor_build_tree_paths, cmake/BuildTreePath.h), against the absolute paths CMake
// knows (the test runtime's root, VANTOR_SOURCE_DIR).

#include <Testing/ChildHalf.h>
#include <Testing/ChildProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

constexpr const char *kBuildTreeReportVariable = "VANTOR_BUILD_TREE_REPORT";

}  // namespace

TEST(BuildTreePath, FindsTheBuildTreeTheProgramLiesIn)
{
    EXPECT_EQ(vantor_build_tree::root(), fs::path(VANTOR_BUILD_PATH(".")));
    EXPECT_TRUE(fs::is_regular_file(vantor_build_tree::root() / "CMakeCache.txt"));
}

TEST(BuildTreePath, NamesTheCheckoutsFolderAndTheBuildTreesOwn)
{
    EXPECT_EQ(fs::path(VANTOR_TESTING_TESTS_DIR), fs::path(VANTOR_SOURCE_DIR) / "testing" / "tests");
    EXPECT_TRUE(fs::is_regular_file(fs::path(VANTOR_TESTING_TESTS_DIR) / "BuildTreePathTests.cpp"));
    EXPECT_EQ(fs::path(VANTOR_TESTING_BUILD_FILE), fs::path(VANTOR_BUILD_PATH("CMakeCache.txt")));
}

// Run by the case below from a link to the program outside the build tree.
VANTOR_CHILD_HALF(BuildTreePathChild, ReportsTheFolder, kBuildTreeReportVariable)
{
    std::ofstream(std::getenv(kBuildTreeReportVariable)) << "[" << std::string(VANTOR_TESTING_TESTS_DIR) << "]";
}

// A program outside any build tree (an installed one) is given no folder of it, rather
// than one under whatever folder it was started from.
TEST(BuildTreePath, AProgramOutsideABuildTreeGetsNoFolder)
{
    // Not under TMPDIR, which the test's surroundings keep inside the build tree.
    std::string folder = "/tmp/vantor-outside-build-tree-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const fs::path outside = folder;
    const fs::path program = outside / "program";
    std::error_code linked;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), program, linked);
    if (linked)
        fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    const fs::path report = outside / "report";
    testing_support::ChildProcess child;
    ASSERT_TRUE(child.start({program.string(), "--gtest_filter=BuildTreePathChild.ReportsTheFolder"},
                            {std::string(kBuildTreeReportVariable) + "=" + report.string()}));
    const int status = child.waitForExit();
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(report);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "[]");
    fs::remove_all(outside);
}
