/*
 * Measures how long labelled pieces of work take and prints the result as a line on standard
 * output. Profiler keeps start times per label, or times a callable directly, and hands the
 * elapsed seconds to its delegate; the shared instance is its own delegate and prints them.
 * SimpleTimeProfiler does the same through static calls, with a table shared by the whole process
 * and a clock that can be replaced. In both, an end without a matching begin reports nothing.
 */
#include <Camera/Profiler.h>

#include <charconv>
#include <cstdio>

#include <fmt/format.h>

namespace camera {

Profiler &Profiler::shared()
{
    static const std::shared_ptr<Profiler> instance = [] {
        auto profiler = std::make_shared<Profiler>();
        // The delegate is held weakly, so pointing the profiler at itself makes no ownership
        // cycle; the static instance keeps it alive.
        profiler->delegate = profiler;
        return profiler;
    }();
    return *instance;
}

void Profiler::startProfiling(const std::string &label)
{
    // Starting a label again before it ended overwrites the first start time.
    times_[label] = now();
}

void Profiler::endProfiling(const std::string &label)
{
    // The clock is read before the lookup, so the cost of the map search is not counted.
    const double end = now();
    auto it = times_.find(label);
    if (it == times_.end())
        return;
    const double start = it->second;
    times_.erase(it);
    if (auto d = delegate.lock())
        d->didProfile(label, end - start);
}

// Bypasses times_, so nested or repeated calls with one label do not disturb each other. If work
// throws, nothing is reported.
void Profiler::profile(const std::string &label, const std::function<void()> &work)
{
    const double start = now();
    work();
    const double end = now();
    if (auto d = delegate.lock())
        d->didProfile(label, end - start);
}

// Seconds become milliseconds with two decimals: 0.0015 gives "1.50 ms".
std::string profileLine(const std::string &label, double elapsedSeconds)
{
    return fmt::format("@@@ {}: {:.2f} ms", label, elapsedSeconds * 1000);
}

void Profiler::didProfile(const std::string &label, double elapsedSeconds)
{
    std::puts(profileLine(label, elapsedSeconds).c_str());
}

namespace {
std::map<std::string, std::uint64_t> &dataDict()
{
    static std::map<std::string, std::uint64_t> table;
    return table;
}
}  // namespace

// Returns a reference to the stored function, so assigning to it replaces the clock that begin and
// end both read.
std::function<std::uint64_t()> &SimpleTimeProfiler::uptimeNanoseconds()
{
    static std::function<std::uint64_t()> clock = [] {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    };
    return clock;
}

void SimpleTimeProfiler::begin(const std::string &label)
{
    dataDict()[label] = uptimeNanoseconds()();
}

std::string timeProfileLine(const std::string &label, std::uint64_t elapsedNanoseconds)
{
    char digits[64];
    const double seconds = double(elapsedNanoseconds) / 1e9;
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double: 1500000000 ns becomes "1.5".
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, seconds);
    std::string text(digits, ec == std::errc() ? end : digits);
    // The shortest form of a whole number still reads as a floating-point value.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return "[TIME PROFILE COMPLETE] [" + label + "] [" + text + "]";
}

void SimpleTimeProfiler::end(const std::string &label)
{
    auto &table = dataDict();
    auto it = table.find(label);
    if (it == table.end())
        return;
    const std::uint64_t start = it->second;
    table.erase(it);
    const std::uint64_t now = uptimeNanoseconds()();
    // A replaced clock may run backwards; the unsigned difference would then wrap to a huge
    // number, so it is reported as 0.
    std::puts(timeProfileLine(label, now >= start ? now - start : 0).c_str());
}

}  // namespace camera
