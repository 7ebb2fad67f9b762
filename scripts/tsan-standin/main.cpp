// The project's side of the suppression-file test (scripts/tsan-standin/run.sh): a
// function of ours, called through a stand-in library, that races with (or takes two
// locks in the other order than) a plain thread. The thread sanitizer must report it
// whatever library the call came through: a suppression names what is inside a
// library, never our code that it calls.
//
// usage: standin-main <stand-in library> race|deadlock

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

int shared = 0;
std::mutex first, second;

void increment() { shared = shared + 1; }

// The plain thread's side: its write comes after the library's call has written (a
// relaxed flag, which orders nothing for the sanitizer), so the report does not hang on
// how the two threads were scheduled: a thread that had finished its write before the
// other one's was now and then not reported.
std::atomic<bool> called{false};
void incrementAfterTheCall()
{
    while (!called.load(std::memory_order_relaxed))
        std::this_thread::yield();
    increment();
}
void incrementAndSay()
{
    increment();
    called.store(true, std::memory_order_relaxed);
}

void lockInOrder()
{
    const std::lock_guard a(first);
    const std::lock_guard b(second);
}

void lockAgainstOrder()
{
    const std::lock_guard b(second);
    const std::lock_guard a(first);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    void *library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 65;
    }
    auto call = reinterpret_cast<void (*)(void (*)())>(::dlsym(library, "vantor_standin_call"));
    if (!call)
        return 66;
    const bool race = std::strcmp(argv[2], "race") == 0;
    std::thread plain(race ? incrementAfterTheCall : lockAgainstOrder);
    if (race) {
        // Nothing orders the two writes (the join comes after both).
        call(incrementAndSay);
        plain.join();
    } else {
        // A lock-order inversion is seen without the two ever meeting: the thread
        // ends before the library's call.
        plain.join();
        call(lockInOrder);
    }
    return 0;
}
