#pragma once
// Two timing helpers for diagnostics. Both print to standard output. Neither is
// guarded: use each from one thread at a time.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace camera {

class ProfilerDelegate {
public:
    virtual ~ProfilerDelegate() = default;
    virtual void didProfile(const std::string &label, double elapsedSeconds) = 0;
};

class Profiler : public ProfilerDelegate, public std::enable_shared_from_this<Profiler> {
public:
    // The process-wide profiler; its delegate is itself.
    static Profiler &shared();

    std::weak_ptr<ProfilerDelegate> delegate;

    // Stores the start time of the label, replacing an earlier one.
    void startProfiling(const std::string &label);
    // Reports now minus the start and forgets the label; nothing for an unknown label.
    void endProfiling(const std::string &label);
    // Times the work and reports it (the start table is not used).
    void profile(const std::string &label, const std::function<void()> &work);
    // Prints "@@@ <label>: <milliseconds, 2 decimals> ms".
    void didProfile(const std::string &label, double elapsedSeconds) override;

    // The clock, in seconds; tests replace it.
    std::function<double()> now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };

private:
    std::map<std::string, double> times_;
};

// The line Profiler prints for a span.
std::string profileLine(const std::string &label, double elapsedSeconds);

class SimpleTimeProfiler {
public:
    SimpleTimeProfiler() = delete;
    static void begin(const std::string &label);
    // Prints "[TIME PROFILE COMPLETE] [<label>] [<seconds>]"; nothing for an unknown label.
    static void end(const std::string &label);
    // The monotonic clock in nanoseconds; tests replace it.
    static std::function<std::uint64_t()> &uptimeNanoseconds();
};

// The line SimpleTimeProfiler prints: seconds in their shortest decimal form.
std::string timeProfileLine(const std::string &label, std::uint64_t elapsedNanoseconds);

}  // namespace camera
