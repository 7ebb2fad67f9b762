/*
 * Checks useShortSlice() against what the kernel itself reports for a thread. Scheduling changes
 * and seccomp filters stick to a thread, so the tests that make them run their bodies through
 * onOwnThread(), and the test runner's thread keeps its settings. seenByKernel() takes the
 * snapshots compared before and after, and kernelTakesSlices() picks which outcome is expected.
 * The last test looks at threads that the queues set up themselves.
 */
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Latency.h>

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using namespace platform::dispatch;
using namespace std::chrono_literals;

// What the kernel says of the calling thread, read here with the raw call.
struct Seen {
    int policy = -1;
    int nice = 0;
    std::uint64_t slice = 0;  // the fair class's slice; 0 where the kernel reports none
    bool resetOnFork = false;
};

// Pid 0 stands for the calling thread. When the call fails the policy stays -1, which matches no
// real policy, so a comparison with an expected one fails.
Seen seenByKernel()
{
    // Follows the field order and widths of the kernel's sched_attr, 56 bytes in all; moving a
    // field would shift what is read.
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
        std::uint32_t utilMin, utilMax;
    } attr{};
    Seen seen;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return seen;
    seen.policy = int(attr.policy);
    seen.nice = attr.nice;
    seen.slice = attr.policy == SCHED_OTHER ? attr.runtime : 0;
    // Bit 0 is SCHED_FLAG_RESET_ON_FORK.
    seen.resetOnFork = (attr.flags & 1) != 0;
    return seen;
}

// Linux takes a slice for SCHED_OTHER threads from 6.12 on.
bool kernelTakesSlices()
{
    // A release such as "6.12.3-generic" yields 6 and 12; the rest of the string is ignored.
    utsname u{};
    int major = 0, minor = 0;
    if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 6 || (major == 6 && minor >= 12);
}

// Runs `body` on a thread of its own (its scheduling changes die with it).
void onOwnThread(const std::function<void()> &body) { std::thread(body).join(); }

// A seccomp filter on the calling thread alone that answers EPERM to one system call.
bool refuseOnThisThread(long call)
{
    // The jump offsets count the instructions to skip. A matching architecture skips the first
    // ALLOW; a matching call number goes on to the EPERM answer, any other skips it and is
    // allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs an unprivileged thread may not install a filter. The flag and the
    // filter stay until the thread ends.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

const std::uint64_t kSliceNs = std::uint64_t(std::chrono::nanoseconds(kShortSlice).count());

TEST(ShortSlice, KeepsNiceAndPolicyAndIsNotInherited)
{
    onOwnThread([] {
        // A thread lowered before (as the render workers are) stays as low.
        ASSERT_EQ(::setpriority(PRIO_PROCESS, ::gettid(), 7), 0);
        // Taken after the nice value is lowered, so that only useShortSlice() lies between the two
        // snapshots.
        const Seen before = seenByKernel();
        const bool took = useShortSlice();
        const Seen after = seenByKernel();
        EXPECT_EQ(after.policy, SCHED_OTHER);
        EXPECT_EQ(after.nice, 7);
        if (!kernelTakesSlices()) {
            EXPECT_FALSE(took);
            EXPECT_EQ(after.slice, before.slice);
            EXPECT_FALSE(after.resetOnFork);
            return;
        }
        EXPECT_TRUE(took);
        EXPECT_EQ(after.slice, kSliceNs);
        // A thread started from here gets the kernel's default slice, not this one.
        Seen child;
        // The child inherits nice 7 as usual, while its slice must equal the one from before the
        // call.
        onOwnThread([&] { child = seenByKernel(); });
        EXPECT_EQ(child.policy, SCHED_OTHER);
        EXPECT_EQ(child.nice, 7);
        EXPECT_EQ(child.slice, before.slice);
    });
}

TEST(ShortSlice, LeavesBatchAndIdleThreadsAlone)
{
    for (int policy : {SCHED_BATCH, SCHED_IDLE}) {
        onOwnThread([policy] {
            // Both policies demand a static priority of 0.
            sched_param none{};
            ASSERT_EQ(::sched_setscheduler(0, policy, &none), 0);
            EXPECT_FALSE(useShortSlice()) << policy;
            const Seen seen = seenByKernel();
            EXPECT_EQ(seen.policy, policy);
            EXPECT_FALSE(seen.resetOnFork);
        });
    }
}

TEST(ShortSlice, ARefusedRequestChangesNothing)
{
    for (long call : {long(SYS_sched_getattr), long(SYS_sched_setattr)}) {
        onOwnThread([call] {
            ASSERT_EQ(::setpriority(PRIO_PROCESS, ::gettid(), 3), 0);
            // Has to come before the filter, which in one of the two rounds refuses the very call
            // that seenByKernel() makes.
            const Seen before = seenByKernel();
            ASSERT_TRUE(refuseOnThisThread(call));
            EXPECT_FALSE(useShortSlice()) << call;
            EXPECT_EQ(::getpriority(PRIO_PROCESS, ::gettid()), 3);
            // With sched_getattr refused there is no snapshot to compare, so that round relies on
            // getpriority() alone.
            if (call == SYS_sched_setattr) {
                const Seen after = seenByKernel();
                EXPECT_EQ(after.slice, before.slice);
                EXPECT_FALSE(after.resetOnFork);
            }
        });
    }
}

TEST(ShortSlice, QueueWorkersAndTheMainThreadRunWithIt)
{
    if (!kernelTakesSlices())
        GTEST_SKIP() << "the kernel takes no slice for SCHED_OTHER threads (before 6.12)";
    auto queue = Queue::makeSerial("com.vantor.test.slice");
    // (sync() would run its block on the calling thread.)
    std::atomic<std::uint64_t> onWorker{0};
    queue->async([&] { onWorker = seenByKernel().slice; });
    // The empty sync comes after the async block on the serial queue, so its return means that
    // onWorker is set.
    ASSERT_TRUE(queue->sync([] {}).has_value());
    EXPECT_EQ(onWorker.load(), kSliceNs);

    std::uint64_t onMain = 0;
    Queue::main()->async([&] { onMain = seenByKernel().slice; });
    MainQueue::drain();
    EXPECT_EQ(onMain, kSliceNs);
}

}  // namespace
