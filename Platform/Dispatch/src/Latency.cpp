#include <Platform/Dispatch/Latency.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace platform::dispatch {

namespace {

// struct sched_attr of <linux/sched/types.h> in its first version (the kernel accepts
// it from every size on); glibc 2.36 has no wrapper for the two calls.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;  // the fair class's slice, in nanoseconds (6.12 on)
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    std::uint32_t utilMin = 0;
    std::uint32_t utilMax = 0;
};
static_assert(sizeof(SchedAttr) == 56);

constexpr std::uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

std::optional<SchedAttr> readAttr()
{
    SchedAttr attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return std::nullopt;
    return attr;
}

}  // namespace

bool useShortSlice()
{
    // A kernel that reports no slice for the thread (before 6.12) would ignore the
    // request: nothing is asked of it, not even the reset on fork.
    auto attr = readAttr();
    if (!attr || attr->policy != SCHED_OTHER || attr->runtime == 0)
        return false;
    const auto wanted = std::uint64_t(std::chrono::nanoseconds(kShortSlice).count());
    // The nice value read back is the one set again (a lower one would need a
    // privilege); no utilisation clamps are passed on (their flags are not set).
    SchedAttr request;
    request.policy = SCHED_OTHER;
    request.flags = kResetOnFork;
    request.nice = attr->nice;
    request.runtime = wanted;
    if (::syscall(SYS_sched_setattr, 0, &request, 0) != 0)
        return false;
    const auto after = readAttr();
    return after && after->runtime == wanted;
}

}  // namespace platform::dispatch
