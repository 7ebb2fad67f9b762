// The test runtime that every test program links: what a case leaves running on the
// queues ends before the program exits.

#include <Testing/ChildHalf.h>
#include <Testing/ChildProcess.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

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

constexpr const char *kStartsVariable = "VANTOR_TEST_RUNTIME_STARTS";

// The threads of this process.
std::vector<std::string> threadIds()
{
    std::vector<std::string> ids;
    for (const auto &entry : fs::directory_iterator("/proc/self/task"))
        ids.push_back(entry.path().filename().string());
    return ids;
}

// Whether the kernel has run the thread at all (its run time, the first field of
// its scheduler statistics, in nanoseconds).
bool hasRun(const std::string &id)
{
    std::ifstream in("/proc/self/task/" + id + "/schedstat");
    long long ranFor = -1;
    in >> ranFor;
    return ranFor != 0;
}

// Run by the case below in a child process of this program: blocks handed to the pool
// while every worker is busy make it start new workers, and the busy workers, let go
// at once, take those blocks before the new threads have begun. The new workers are
// started from a thread at the idle policy on this thread's one CPU, and inherit both:
// they mostly begin only when this thread, at the ordinary policy, leaves that CPU.
VANTOR_CHILD_HALF(TestRuntimeChild, StartsWorkersItDoesNotNeed, kStartsVariable)
{
    struct Gate {
        std::atomic<int> running{0};
        std::atomic<bool> open{false};
        std::atomic<int> ran{0};
    };
    const auto gate = std::make_shared<Gate>();
    const int busy = static_cast<int>(std::max(2u, std::thread::hardware_concurrency() / 2));
    const auto queue = platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility);
    for (int i = 0; i < busy; ++i)
        queue->async([gate] {
            ++gate->running;
            gate->running.notify_all();
            gate->open.wait(false);
        });
    for (int seen = gate->running.load(); seen < busy; seen = gate->running.load())
        gate->running.wait(seen);

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const std::vector<std::string> before = threadIds();
    // The handing thread wakes this one as soon as it has handed the blocks over
    // (this one then takes the CPU back at once), not when it ends.
    std::atomic<int> handed{0};  // 1: handed over, 2: the idle policy was refused
    std::thread handing([&] {
        const sched_param none{};
        const bool idle = ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
        if (idle)
            for (int i = 0; i < busy; ++i)
                queue->async([gate] { ++gate->ran; });
        handed = idle ? 1 : 2;
        handed.notify_all();
    });
    handed.wait(0);
    if (handed.load() != 1) {
        handing.join();
        FAIL() << "the idle policy was refused";
    }
    gate->open = true;
    gate->open.notify_all();
    while (gate->ran.load() < busy) {
    }
    ASSERT_TRUE(platform::dispatch::waitUntilPoolIdle(std::chrono::seconds(30)));
    int notBegun = 0;
    for (const std::string &id : threadIds())
        if (std::find(before.begin(), before.end(), id) == before.end() && !hasRun(id))
            ++notBegun;
    EXPECT_EQ(notBegun, 0) << "workers the pool started had not begun when it was idle";
    handing.join();
}

// A process that exits as soon as the pool is idle (every test program, after its
// last case) does so with no worker of the pool still starting: the sanitizers' leak
// check at exit cannot scan a thread in the middle of its start, and reports what
// the C library holds there for it as lost. The child's new workers now and then get
// a slice of the CPU before it looks, so it runs many times.
TEST(TestRuntime, ThePoolIsIdleOnlyOnceTheWorkersItStartedHaveBegun)
{
    ASSERT_TRUE(fs::exists("/proc/self/task/" + std::to_string(::gettid()) + "/schedstat"));
    constexpr int kRuns = 32;
    int failed = 0;
    for (int run = 0; run < kRuns; ++run) {
        testing_support::ChildProcess child;
        ASSERT_TRUE(child.start({fs::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=TestRuntimeChild.StartsWorkersItDoesNotNeed"},
                                {std::string(kStartsVariable) + "=1"}));
        char buffer[256];
        while (::read(child.out, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        child.pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    EXPECT_EQ(failed, 0) << "of " << kRuns << " runs (the children's reports are above)";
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
