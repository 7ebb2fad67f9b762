#pragma once
// Test support: what a recording holds, measured directly on its samples (one
// channel of interleaved floats): the tone's frequency from its rising zero
// crossings, its level, where the sound is loud and where it falls silent.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace audiotest {

// Channel `channel` of interleaved samples.
inline std::vector<float> channelOf(const std::vector<float> &interleaved, std::size_t channels, std::size_t channel = 0)
{
    std::vector<float> out;
    for (std::size_t i = channel; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

inline std::vector<float> readFloats(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The frequency of [first, last): rising zero crossings, each placed between its
// two samples by linear interpolation, over the time from the first to the last.
inline double frequency(const std::vector<float> &s, double sampleRate, std::size_t first, std::size_t last)
{
    std::optional<double> start;
    double end = 0;
    int cycles = -1;
    for (std::size_t i = first + 1; i < last && i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (!start)
                start = at;
            end = at;
            ++cycles;
        }
    if (!start || cycles < 1)
        return 0;
    return double(cycles) * sampleRate / (end - *start);
}

// The median of the frequencies of the single cycles of [first, last): a hole in
// the sound (a loaded machine's output running dry) moves it not at all.
inline double cycleFrequency(const std::vector<float> &s, double sampleRate, std::size_t first, std::size_t last)
{
    std::vector<double> crossings, periods;
    for (std::size_t i = first + 1; i < last && i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            crossings.push_back(double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]));
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    if (periods.empty())
        return 0;
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    return sampleRate / periods[periods.size() / 2];
}

inline double rms(const std::vector<float> &s, std::size_t first, std::size_t last)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = first; i < last && i < s.size(); ++i, ++count)
        sum += double(s[i]) * s[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

// The loud stretch: from the first to the last window of `window` samples whose
// level reaches `level`, in samples ([first, last)); none when nothing is loud.
struct Span {
    std::size_t first = 0, last = 0;
};
inline std::optional<Span> loudSpan(const std::vector<float> &s, std::size_t window, double level)
{
    std::optional<Span> span;
    for (std::size_t at = 0; at + window <= s.size(); at += window / 2)
        if (rms(s, at, at + window) >= level) {
            if (!span)
                span = Span{at, at + window};
            span->last = at + window;
        }
    return span;
}

// The longest run of windows below `level` inside [first, last), in samples: a
// hole in a tone.
inline std::size_t longestQuiet(const std::vector<float> &s, std::size_t first, std::size_t last, std::size_t window,
                                double level)
{
    std::size_t longest = 0, run = 0;
    for (std::size_t at = first; at + window <= last; at += window) {
        run = rms(s, at, at + window) < level ? run + window : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace audiotest
