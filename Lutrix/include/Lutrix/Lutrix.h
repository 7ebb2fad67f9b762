#pragma once
// The tolerant `.cube` parser: reads every line as text, recognises the keywords
// wherever they stand and takes any other line whose first three blank-separated words
// are numbers as an entry. The number of entries is not checked against the size.
// Comments are not kept. Meant for texts held in memory and small files; files of real
// size are read with FastLutrix.
//
// Line rules, on each line with every CR and LF removed (keyword tests are
// case-sensitive prefix tests, no trimming; a blank is the space character only):
//   empty or "#..."   skipped
//   "TITLE..."        cut at every double quote, empty pieces dropped, the last piece
//                     (no piece: the empty text)
//   "DOMAIN_MIN..."   the first three words after the keyword, each wholly a number,
//   "DOMAIN_MAX..."   else the domain becomes absent
//   "LUT_3D_SIZE..."  the last word as an unsigned decimal (optional "+"), else absent
//   anything else     an entry when its first three words are numbers (alpha 1.0)
// Numbers are C-locale floating-point text whatever the process locale: optional sign,
// digits with an optional decimal point, optional exponent, hexadecimal floats,
// infinities and NaN. A table holds finite numbers only: an entry or domain with a NaN
// or an infinity ("inf", or "1e39", which overflows to one) makes the read fail
// (`nonFiniteValue`), and so does a size line whose number is 0 (`sizeZero`) or above
// 256 (`sizeTooLarge`), each naming the line ("line 7: nan 0 0"), wherever it stands.
// A line that is not valid UTF-8 ends the parse; what was read before it is the table. A "LUT_1D_SIZE" line (a 1-D shaper table, whose rows cannot
// be told from the 3-D table's) makes the read fail instead of mixing the two.
//
// Limits, alike for files and texts: a line longer than 64 KiB (a byte-order mark not
// counted), more than 256 KiB of lines that are no entries (comments, keywords, blank
// and other lines, each with its line feed) or more entries than a table of size 256
// holds end the read with an error as soon as they are seen. Only regular files are
// read: a directory, FIFO, device or socket is refused without waiting on it.
//
// Thread rules: one thread at a time per object.

#include <Lutrix/Cube.h>
#include <Lutrix/ReadError.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lutrix {

class Lutrix {
public:
    // Store the source; nothing is read yet.
    static Lutrix fromFileURL(std::filesystem::path fileURL);
    static Lutrix fromString(std::string string);

    const std::optional<std::filesystem::path> &fileURL() const { return fileURL_; }
    const std::optional<std::string> &string() const { return string_; }

    // Parses the source afresh: nothing when the file cannot be opened or reading it
    // fails; otherwise always a table, empty when no line matched.
    std::optional<Cube> parse() const;
    // The same, saying why there is no table.
    std::expected<Cube, ReadError> read() const;

private:
    Lutrix() = default;
    std::optional<std::filesystem::path> fileURL_;
    std::optional<std::string> string_;
};

}  // namespace lutrix
