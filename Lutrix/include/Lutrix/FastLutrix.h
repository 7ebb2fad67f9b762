#pragma once
// The `.cube` reader for files of real size. A header pass reads lines as text up to the
// first line that (trimmed) starts with a decimal digit; a bulk reader then reads the
// whole file again as bytes and parses the data lines straight into the entry storage.
// It delivers exactly N^3 entries (alpha 1.0) or no table.
//
// Header lines (trimmed of Unicode white space and line breaks):
//   "#..."           kept in `comments`: the text after the "#", trimmed
//   "TITLE..."       cut at double quotes, empty pieces dropped, the last piece
//   "DOMAIN_MIN ..." exactly "KEYWORD r g b" with single blanks, else the domain is absent
//   "DOMAIN_MAX ..."
//   "LUT_3D_SIZE ..." the last blank-separated word as a signed decimal; a negative or bad
//                    word leaves the size as it was
// Data lines (bulk reader): lines whose first byte is an ASCII digit and that yield three
// C-locale numbers (each after optional white space); lines starting with a blank, a tab,
// "-", "+" or "." never count. Lines after the N^3-th counted one are not read. A data
// line longer than 64 KiB never counts.
//
// Values: a full read refuses a table with an entry or domain value that is not a finite
// number (NaN, an infinity, or a number such as "1e39" that overflows to one:
// `nonFiniteValue`) and a size line whose number is 0 (`sizeZero`) or above kMaxSize
// (`sizeTooLarge`), naming the first such line ("line 7: 0.5 nan 0"); the header read
// shows such a header as it is.
//
// Limits: only regular files are read; a directory, FIFO, device or socket is refused
// when it is opened, without waiting on it. N above 256 is refused before anything is
// allocated, as is a regular file whose data (its holes left out: they read as NUL bytes)
// is too short to hold N^3 data lines, or that is longer than maxFileBytes(N). A header
// line longer than kMaxHeaderLine, or a header (its lines with their line feeds) longer
// than kMaxHeaderBytes, ends the read with an error before it is held whole. A header
// that declares a 1-D shaper table ("LUT_1D_SIZE") is refused in a full read: its rows
// would be taken for the 3-D table's.
//
// Thread rules: no mutable state; calls may run on any thread, also at the same time.

#include <Lutrix/Cube.h>
#include <Lutrix/ReadError.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

namespace lutrix {

class FastLutrix {
public:
    // The largest LUT_3D_SIZE a full read accepts.
    static constexpr std::uint64_t kMaxSize = 256;  // as the tolerant reader's
    // The longest header line read.
    static constexpr std::size_t kMaxHeaderLine = 64 * 1024;
    // The most header bytes read (its lines with their line feeds).
    static constexpr std::uint64_t kMaxHeaderBytes = 256 * 1024;
    // What one entry may take of a file on average (its data line, blank and
    // comment lines among the data).
    static constexpr std::uint64_t kMaxBytesPerEntry = 128;
    // The largest file a full read of a table of `size` accepts: twice the header
    // bound and kMaxBytesPerEntry per entry.
    static std::uint64_t maxFileBytes(std::uint64_t size);

    explicit FastLutrix(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

    const std::filesystem::path &fileURL() const { return fileURL_; }

    // Reads the file afresh. Header only: the title, domains, size and comments, no
    // entries, whether or not a size was found; fails only when the file cannot be
    // opened or read. Full: nothing unless the header has a size of at most kMaxSize and
    // the file holds N^3 counting data lines.
    std::optional<Cube> parse(bool headerOnly) const;
    // The same, saying why there is no table.
    std::expected<Cube, ReadError> read(bool headerOnly) const;

private:
    std::filesystem::path fileURL_;
};

// The bulk reader behind the full read.
class CubeDataParser {
public:
    // Reads the data lines of `file` into `output`: the red, green and blue of counted
    // line k go to entry k, whose alpha is left as it was. True when exactly
    // `expectedCount` lines were counted; false at the first counting line with a value
    // that is not finite (nothing of it is written). False without reading when the count is
    // negative or `output` holds fewer than `expectedCount` entries.
    static bool parseFile(const std::filesystem::path &file, std::int32_t expectedCount, std::span<RGB> output);
};

// The same over a C path and raw storage of 4 * expectedCount floats: entry k is floats
// 4k..4k+3, of which 4k+3 is never written.
bool parseLUTFile(const char *path, std::int32_t expectedCount, float *output);
// True when the zero-terminated `line` yields three numbers, stored in values[0..2].
bool parseRGBLine(const char *line, float *values);
// True when `text` begins with the bytes of `prefix`.
bool hasPrefix(const char *text, const char *prefix);

}  // namespace lutrix
