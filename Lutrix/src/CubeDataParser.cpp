#include <Lutrix/FastLutrix.h>

#include "Checks.h"
#include "DataScanner.h"
#include "Io.h"
#include "NumberText.h"
#include "Text.h"

#include <cstring>
#include <memory>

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
