#pragma once
// Kill tests that replay: a child process that the parent kills at a chosen point of
// its work passes a gate (reads one byte of a pipe) before each step it notes, so the
// parent lets it take exactly the steps it chooses and the kill always lands before
// the child could finish, however the machine is loaded. The points come from a seed
// that the test prints; VANTOR_KILL_SEED=<seed> gives a run's points again.
//
// Parent: KillGate gate; start the child with gate.childVariable() in its environment
// (and gate.keepForChild() in a forked child before exec); gate.let(n) lets n steps
// through, gate.open() every step after (the child then runs to its end).
// Child: passKillGate() before each step (a no-op when the variable is not set).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace testing_support {

inline constexpr const char *kKillGateVariable = "VANTOR_KILL_GATE";

// Waits until the parent lets the next step through; once the parent has opened the
// gate (closed its end, or died) every step passes.
inline void passKillGate()
{
    static const int fd = [] {
        const char *text = std::getenv(kKillGateVariable);
        return text ? std::atoi(text) : -1;
    }();
    if (fd < 0)
        return;
    char token;
    while (::read(fd, &token, 1) < 0) {
    }
}

class KillGate {
public:
    KillGate()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    KillGate(const KillGate &) = delete;
    KillGate &operator=(const KillGate &) = delete;
    ~KillGate()
    {
        open();
        if (fds_[0] >= 0)
            ::close(fds_[0]);
    }
    bool valid() const { return fds_[0] >= 0; }
    // "VANTOR_KILL_GATE=<fd>": the environment entry that gives the child its end.
    std::string childVariable() const { return std::string(kKillGateVariable) + "=" + std::to_string(fds_[0]); }
    // In a forked child before exec: its end stays open across the exec (the parent's
    // end does not, so that the child sees the gate open once the parent closes it).
    void keepForChild() const { ::fcntl(fds_[0], F_SETFD, 0); }
    // Lets `steps` more steps through.
    bool let(int steps)
    {
        for (int i = 0; i < steps; ++i)
            if (::write(fds_[1], "s", 1) != 1)
                return false;
        return true;
    }
    void open()
    {
        if (fds_[1] >= 0)
            ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2];
};

// The seed of a kill test's points: VANTOR_KILL_SEED when given, else a new one.
inline std::uint32_t killSeed()
{
    if (const char *given = std::getenv("VANTOR_KILL_SEED"))
        return std::uint32_t(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

}  // namespace testing_support
