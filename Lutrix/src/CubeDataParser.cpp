#include <Lutrix/FastLutrix.h>

#include "Checks.h"
#include "DataScanner.h"
#include "Io.h"
#include "NumberText.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace lutrix {

namespace detail {

bool parseRGBBytes(const char *first, const char *last, float *values)
{
    const char *p = first;
    for (int i = 0; i < 3; ++i) {
        p = scanFloat(p, last, values[i]);
        if (!p)
            return false;
    }
    return true;
}

namespace {

// What one stretch of whole lines holds: its counting lines' values (three a line),
// the first line not finite (its line within the stretch and the counting lines
// before it), and its line feeds.
struct Stretch {
    std::vector<float> values;
    std::uint64_t lineFeeds = 0;
    std::optional<std::uint64_t> nonFiniteLine;  // 0-based, within the stretch
    std::string nonFiniteText;
};

// One line as the scan counts it, [first, last) with its line feed: a line that
// starts with a digit and holds three finite numbers gives them to `take`; one whose
// numbers are not all finite is reported to `nonFinite` and ends the scan.
template<typename Take, typename NonFinite>
void scanLine(const char *first, const char *last, Take &&take, NonFinite &&nonFinite)
{
    if (first == last || !isAsciiDigit(*first))
        return;
    float rgb[3];
    if (!parseRGBBytes(first, last, rgb))
        return;
    if (!isFinite(rgb[0], rgb[1], rgb[2]))
        nonFinite(first, last);
    else
        take(rgb);
}

// The lines of [first, last), the last one ending at `last` when it has no line feed.
// Stops at a line not finite, or once `limit` lines counted.
void scanStretch(const char *first, const char *last, std::size_t limit, Stretch &out)
{
    const char *line = first;
    bool stop = false;
    while (line < last && !stop && out.values.size() / 3 < limit) {
        const auto *feed = static_cast<const char *>(std::memchr(line, '\n', std::size_t(last - line)));
        const char *end = feed ? feed + 1 : last;
        if (end - line <= static_cast<std::ptrdiff_t>(kMaxDataLine))
            scanLine(
                line, end, [&](const float *rgb) { out.values.insert(out.values.end(), rgb, rgb + 3); },
                [&](const char *a, const char *b) {
                    out.nonFiniteLine = out.lineFeeds;
                    out.nonFiniteText.assign(a, b);
                    stop = true;
                });
        if (feed)
            ++out.lineFeeds;
        line = end;
    }
}

}  // namespace

DataScan scanDataLinesWhole(int fd, std::uint64_t fileBytes, std::int64_t expected, float *output)
{
    DataScan scan;
    std::unique_ptr<char[]> bytes(new char[std::max<std::uint64_t>(fileBytes, 1)]);
    std::uint64_t size = 0;
    while (size < fileBytes) {
        const ssize_t n = readSome(fd, bytes.get() + size, std::size_t(fileBytes - size));
        if (n < 0) {
            scan.readFailed = true;
            return scan;
        }
        if (n == 0)
            break;
        size += std::uint64_t(n);
    }
    const char *const first = bytes.get();
    const char *const last = first + size;

    // Stretches of about a megabyte or more each, cut after a line feed.
    constexpr std::uint64_t kStretchBytes = 1 << 20;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto count = std::size_t(std::clamp<std::uint64_t>(size / kStretchBytes, 1, std::min(8u, hardware)));
    std::vector<const char *> cuts{first};
    for (std::size_t i = 1; i < count; ++i) {
        const char *at = std::max(cuts.back(), first + size * i / count);
        const auto *feed = static_cast<const char *>(std::memchr(at, '\n', std::size_t(last - at)));
        if (!feed)
            break;
        cuts.push_back(feed + 1);
    }
    cuts.push_back(last);
    std::vector<Stretch> stretches(cuts.size() - 1);
    const auto limit = std::size_t(std::max<std::int64_t>(expected, 0));
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < stretches.size(); ++i) {
            const auto work = [&, i] { scanStretch(cuts[i], cuts[i + 1], limit, stretches[i]); };
            try {
                workers.emplace_back(work);
            } catch (const std::system_error &) {
                work();  // no thread to be had: this one reads it
            }
        }
        scanStretch(cuts[0], cuts[1], limit, stretches[0]);
    }

    // In file order, as one scan would have met them.
    float *out = output;
    std::uint64_t lines = 0;
    for (const Stretch &stretch : stretches) {
        const std::size_t taken = std::min(stretch.values.size() / 3, std::size_t(expected - scan.count));
        for (std::size_t k = 0; k < taken; ++k, out += 4) {
            out[0] = stretch.values[3 * k];
            out[1] = stretch.values[3 * k + 1];
            out[2] = stretch.values[3 * k + 2];
        }
        scan.count += std::int64_t(taken);
        if (scan.count == expected)
            return scan;
        if (stretch.nonFiniteLine) {
            scan.nonFiniteLine = lines + *stretch.nonFiniteLine + 1;
            scan.nonFiniteText = stretch.nonFiniteText;
            return scan;
        }
        lines += stretch.lineFeeds;
    }
    return scan;
}

DataScan scanDataLines(int fd, std::int64_t expected, float *output)
{
    // Lines are found in a window of the file; a line must fit in the window to count.
    constexpr std::size_t kWindow = 4 * kMaxDataLine;
    const std::unique_ptr<char[]> window(new char[kWindow]);
    char *const base = window.get();
    std::size_t begin = 0;  // start of the current line
    std::size_t end = 0;    // end of the bytes read
    bool atEnd = false;
    bool skipping = false;  // inside a line too long to count
    DataScan scan;
    float *out = output;
    std::uint64_t lines = 0;  // line feeds passed

    const auto consume = [&](const char *first, const char *last) {
        if (!isAsciiDigit(*first))
            return;
        float rgb[3];
        if (!parseRGBBytes(first, last, rgb))
            return;
        if (!isFinite(rgb[0], rgb[1], rgb[2])) {
            scan.nonFiniteLine = lines + 1;
            scan.nonFiniteText.assign(first, last);
            return;
        }
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out += 4;
        ++scan.count;
    };

    while (scan.count < expected && !scan.nonFiniteLine) {
        const auto *newline = static_cast<const char *>(std::memchr(base + begin, '\n', end - begin));
        if (newline) {
            const char *lineEnd = newline + 1;
            if (skipping)
                skipping = false;
            else if (lineEnd - (base + begin) <= static_cast<std::ptrdiff_t>(kMaxDataLine))
                consume(base + begin, lineEnd);
            ++lines;
            begin = static_cast<std::size_t>(lineEnd - base);
            continue;
        }
        if (atEnd) {
            if (begin < end && !skipping && end - begin <= kMaxDataLine)
                consume(base + begin, base + end);
            break;
        }
        // Keep the unfinished line, unless it is already too long to count.
        if (skipping || end - begin > kMaxDataLine) {
            skipping = true;
            begin = end = 0;
        } else {
            std::memmove(base, base + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const ssize_t n = readSome(fd, base + end, kWindow - end);
        if (n < 0) {
            scan.readFailed = true;
            break;
        }
        if (n == 0)
            atEnd = true;
        end += static_cast<std::size_t>(n);
    }
    return scan;
}

}  // namespace detail

bool parseLUTFile(const char *path, std::int32_t expectedCount, float *output)
{
    if (!path || expectedCount < 0 || (expectedCount > 0 && !output))
        return false;
    detail::UniqueFd fd(detail::openForReading(path));
    if (!fd)
        return false;
    const detail::DataScan scan = detail::scanDataLines(fd.get(), expectedCount, output);
    return !scan.readFailed && scan.count == expectedCount;
}

bool CubeDataParser::parseFile(const std::filesystem::path &file, std::int32_t expectedCount, std::span<RGB> output)
{
    if (expectedCount < 0 || output.size() < static_cast<std::size_t>(expectedCount))
        return false;
    return parseLUTFile(file.c_str(), expectedCount, reinterpret_cast<float *>(output.data()));
}

bool parseRGBLine(const char *line, float *values)
{
    if (!line || !values)
        return false;
    return detail::parseRGBBytes(line, line + std::strlen(line), values);
}

bool hasPrefix(const char *text, const char *prefix)
{
    if (!text || !prefix)
        return false;
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace lutrix
