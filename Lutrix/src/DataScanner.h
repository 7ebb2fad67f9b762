#pragma once
// The byte-level scan of `.cube` data lines shared by the bulk reader's entry points.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lutrix::detail {

// Longest data line that can count; longer lines are skipped whole.
inline constexpr std::size_t kMaxDataLine = 64 * 1024;

// Reads three numbers from the start of the line [first, last) as the bulk reader does:
// true only when three were read.
bool parseRGBBytes(const char *first, const char *last, float *values);

struct DataScan {
    std::int64_t count = 0;
    bool readFailed = false;
    // The first data line holding a value that is not finite (1-based line of the
    // file; 0: none) and its bytes. The scan stops there.
    std::uint64_t nonFiniteLine = 0;
    std::string nonFiniteText;
};

// Reads `fd` to its end, or until `expected` data lines were counted or one held a
// value that is not finite, writing the red, green and blue of counted line k to
// output[4k..4k+2].
DataScan scanDataLines(int fd, std::int64_t expected, float *output);

// The same for a regular file of `fileBytes` bytes, read whole and its lines split
// over threads (as many as get a megabyte each, up to 8): the same counts, values and
// first line not finite as scanDataLines (a read failure anywhere in the file fails it).
DataScan scanDataLinesWhole(int fd, std::uint64_t fileBytes, std::int64_t expected, float *output);

}  // namespace lutrix::detail
