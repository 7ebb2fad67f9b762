#pragma once
// Why a `.cube` reader gave no table. The readers' `parse` calls report failure by an
// absent result; their `read` calls say why.

#include <cstdint>
#include <string>
#include <string_view>

namespace lutrix {

enum class ReadErrorCode : std::uint8_t {
    cannotOpen,     // the file cannot be opened
    readFailed,     // reading stopped on an error before the end of the file
    missingSize,    // full read of a header without a "LUT_3D_SIZE" line
    sizeTooLarge,   // "LUT_3D_SIZE" above what the readers accept (256)
    tooFewEntries,  // fewer data lines than N^3
    lineTooLong,    // a line the reader reads as text is longer than it holds
    shaperTable,    // a 1-D shaper table ("LUT_1D_SIZE") comes with the 3-D table
    notAFile,       // the path names a directory, FIFO, device or socket
    headerTooLarge, // header, comment and other lines that are no entries pass 256 KiB
    fileTooLarge,   // the file is larger than a table of its size can be
    tooManyEntries, // more entries than the largest table accepted
    sizeZero,       // "LUT_3D_SIZE 0": a table without entries
    nonFiniteValue, // an entry or domain value that is NaN or infinite ("1e39" overflows to one)
};

// The fixed text of a code.
std::string_view text(ReadErrorCode code);

struct ReadError {
    ReadErrorCode code;
    std::string detail;  // where or what: the offending line ("line 7: nan 0 0"), value or counts; may be empty

    // The fixed text, then ": " and the detail when there is one.
    std::string message() const;

    friend bool operator==(const ReadError &, const ReadError &) = default;
};

}  // namespace lutrix
