// The test runtime that every test program links: what a case leaves running on the
// queues ends before the program exits.

#include <Testing/ChildProcess.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char *kMarkVariable = "VANTOR_TEST_RUNTIME_MARK";

// Run by the case below in a child process of this program: it hands a block to a
// global queue and ends at once, as a case that leaves a save or a preview behind.
TEST(TestRuntimeChild, LeavesABlockRunning)
{
    const char *mark = std::getenv(kMarkVariable);
    if (!mark)
        GTEST_SKIP() << "run by TestRuntime.ABlockACaseLeftRunningEndsBeforeTheProgramExits";
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)->async([path = std::string(mark)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::ofstream(path) << "written";
    });
}

TEST(TestRuntime, ABlockACaseLeftRunningEndsBeforeTheProgramExits)
{
    const fs::path mark = fs::temp_directory_path() / "runtime-mark";
    fs::remove(mark);
    testing_support::ChildProcess child;
    ASSERT_TRUE(child.start({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=TestRuntimeChild.*"},
                            {std::string(kMarkVariable) + "=" + mark.string()}));
    // Its output is read to the end, so that it never blocks on a full pipe.
    char buffer[256];
    while (::read(child.out, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(mark);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "written") << "the block was cut off by the exit";
}

}  // namespace
