// The test runtime that every test program links: what a case leaves running on the
// queues ends before the program exits.

#include <Testing/ChildHalf.h>
#include <Testing/ChildProcess.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char *kMarkVariable = "VANTOR_TEST_RUNTIME_MARK";

// Run by the case below in a child process of this program: it hands a block to a
// global queue and ends at once, as a case that leaves a save or a preview behind.
VANTOR_CHILD_HALF(TestRuntimeChild, LeavesABlockRunning, kMarkVariable)
{
    const char *mark = std::getenv(kMarkVariable);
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

constexpr const char *kReportVariable = "VANTOR_TEST_RUNTIME_REPORT";

// Run by the case below in a child process started as by hand: writes into its home,
// data, cache and temporary folders, and reports where they were.
VANTOR_CHILD_HALF(TestRuntimeChild, WritesWhereAProgramWrites, kReportVariable)
{
    std::ofstream report(std::getenv(kReportVariable));
    for (const char *name : {"VANTOR_TEST_SURROUNDINGS", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "PULSE_RUNTIME_PATH", "PULSE_SERVER",
                             "VANTOR_DATA_DIR"}) {
        const char *value = std::getenv(name);
        report << name << "=" << (value ? value : "(unset)") << "\n";
    }
    const fs::path home = std::getenv("HOME");
    fs::create_directories(home / ".local/share/com.vantor.capture/Documents");
    std::ofstream(fs::temp_directory_path() / "scratch") << "x";
    std::ofstream(fs::path(std::getenv("XDG_CACHE_HOME")) / "cache") << "x";
}

// A test program started by hand (no wrapper around it) with the developer's home:
// it runs in folders of its own, which are gone once it has exited, and the home it
// was given stays as it was.
TEST(TestRuntime, AProgramStartedByHandKeepsOutOfTheCallersHome)
{
    const fs::path callers = fs::temp_directory_path() / "callers-home";
    fs::remove_all(callers);
    fs::create_directories(callers);
    const fs::path reportPath = fs::temp_directory_path() / "surroundings-report";
    testing_support::ChildProcess child;
    ASSERT_TRUE(child.start({fs::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=TestRuntimeChild.WritesWhereAProgramWrites"},
                            {std::string(kReportVariable) + "=" + reportPath.string(), "VANTOR_TEST_SURROUNDINGS=",
                             "HOME=" + callers.string(), "XDG_DATA_HOME=" + (callers / "data").string(),
                             "XDG_CACHE_HOME=" + (callers / "cache").string(), "TMPDIR=" + (callers / "tmp").string(),
                             "PULSE_SERVER=unix:/nonexistent", "VANTOR_DATA_DIR=" + (callers / "app").string()}));
    char buffer[256];
    while (::read(child.out, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    EXPECT_TRUE(fs::is_empty(callers)) << "the program wrote into the home it was started with";
    std::map<std::string, std::string> seen;
    std::ifstream in(reportPath);
    for (std::string line; std::getline(in, line);)
        seen[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    const fs::path own = seen["VANTOR_TEST_SURROUNDINGS"];
    ASSERT_FALSE(own.empty());
    EXPECT_FALSE(fs::exists(own)) << "its folders outlived it";
    EXPECT_EQ(seen["HOME"], (own / "h").string());
    EXPECT_EQ(seen["XDG_CONFIG_HOME"], (own / "h/.config").string());
    EXPECT_EQ(seen["XDG_DATA_HOME"], (own / "h/.local/share").string());
    EXPECT_EQ(seen["XDG_STATE_HOME"], (own / "h/.local/state").string());
    EXPECT_EQ(seen["XDG_CACHE_HOME"], (own / "h/.cache").string());
    EXPECT_EQ(seen["XDG_RUNTIME_DIR"], (own / "r").string());
    EXPECT_EQ(seen["TMPDIR"], (own / "t").string());
    EXPECT_EQ(seen["PULSE_RUNTIME_PATH"], (own / "r/pulse").string());
    EXPECT_EQ(seen["PULSE_SERVER"], "(unset)");
    EXPECT_EQ(seen["VANTOR_DATA_DIR"], "(unset)");
    fs::remove_all(callers);
}

}  // namespace
