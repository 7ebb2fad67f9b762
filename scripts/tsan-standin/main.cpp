// The project's side of the suppression-file test (scripts/tsan-standin/run.sh): a
// function of ours, called through a stand-in library, that races with (or takes two
// locks in the other order than) a plain thread. The thread sanitizer must report it
// whatever library the call came through: a suppression names what is inside a
// library, never our code that it calls.
//
// usage: standin-main <stand-in library> race|deadlock

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

int shared = 0;
std::mutex first, second;

void increment() { shared = shared + 1; }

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
    std::thread plain(race ? increment : lockAgainstOrder);
    if (race) {
        // Nothing orders the two writes (the join comes after both).
        call(increment);
        plain.join();
    } else {
        // A lock-order inversion is seen without the two ever meeting: the thread
        // ends before the library's call.
        plain.join();
        call(lockInOrder);
    }
    return 0;
}
