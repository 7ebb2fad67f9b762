#pragma once
// Sets, replaces or removes one comment tag line ("#" + tag + " " + value) of a `.cube`
// file by streaming it line by line; numbers are never parsed and the file is never
// held whole.
//
// With a value, the first line before the first data line (a line starting with an
// ASCII digit) that begins with "#" + tag or "# " + tag is replaced by
// "#" + tag + " " + value; with no such line, the tag line is inserted right before the
// first data line; everything after that point is copied unchanged. Without a value,
// every line beginning with either prefix is dropped, wherever it stands. The prefix
// tests are byte-wise and case-sensitive, so a tag also matches longer tags that begin
// with it. Every other line is copied byte for byte, line ends included.
//
// The copy is written to a temporary file in the destination's folder, flushed to disk
// and renamed over the destination, so the destination is either the complete new file
// or untouched. Destination and source may be the same file.
//
// Thread rules: no state; each call works on the caller's thread on its own files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lutrix {

class FastLUTFileModifier {
public:
    // True when the complete copy is in place. False, with source and destination
    // untouched, when the tag is empty, the tag or value holds a CR or LF, a file cannot
    // be opened, or any read, write, flush or rename fails.
    static bool modifyLUTFile(const std::filesystem::path &source, const std::filesystem::path &destination,
                              std::string_view commentTag, const std::optional<std::string> &newValue);
};

}  // namespace lutrix
