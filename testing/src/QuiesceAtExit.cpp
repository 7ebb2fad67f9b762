// Linked into every test program: once the last case has ended, and before the
// program returns from main and its exit handlers destroy the libraries' globals,
// work still running on the dispatch pool (and on threads counted by a BusyHold,
// such as the GPU queues) is given time to end, as the app's quit does. A case can
// end while a block it started still runs (a preview being rendered, a save being
// answered); left alone, that block would meet the globals being destroyed under it.

#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

class QuiesceAtExit final : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Only the pool is watched: the main queue is not pumped here, since a block
        // a case left on it may refer to what the case has already destroyed. No
        // thread is started for it either (the thread sanitizer refuses a thread
        // started after a case has spawned a process).
        static constexpr std::chrono::seconds kBound{60};
        if (!platform::dispatch::waitUntilPoolIdle(kBound))
            std::fprintf(stderr, "work was still running on the dispatch queues %lld s after the last case\n",
                         static_cast<long long>(kBound.count()));
    }
};

// Registered before main (the environment's TearDown runs after every other's).
[[maybe_unused]] ::testing::Environment *const kQuiesceAtExit =
    ::testing::AddGlobalTestEnvironment(new QuiesceAtExit);

}  // namespace
