#pragma once
// Property-list bytes: the binary form ("bplist00") this layer writes, and the binary
// or XML form it reads. Pure functions over bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <Platform/Defaults/Value.h>

namespace platform::defaults {

struct PropertyListError {
    enum class Kind : std::uint8_t {
        malformed,      // not a property list, truncated, or of an unknown kind
        tooLarge,       // larger than kMaxPropertyListBytes
        invalidString,  // a text or key that is not UTF-8 or holds a NUL character
        dateOutOfRange, // a date the format cannot hold (before 1933 or after 2069)
    };
    Kind kind;
    std::string detail;  // where it failed: the key path or what was wrong

    std::string text() const;
};

// Larger inputs are refused before anything is allocated.
inline constexpr std::size_t kMaxPropertyListBytes = 64u * 1024u * 1024u;

// Deeper nesting of arrays and dictionaries is refused as malformed.
inline constexpr int kMaxPropertyListDepth = 256;
// More nodes than this, counted through every reference of a binary list (a shared
// object counts each time it is referenced), are refused as too large.
inline constexpr std::size_t kMaxPropertyListNodes = std::size_t(1) << 22;

// Checks a binary property list without recursing and without building it: the
// header and trailer, every object offset and reference in range, the nesting
// depth and the node count above. The parser of the binary form recurses once per
// level of nesting, so a list that fails this check never reaches it.
std::expected<void, PropertyListError> checkBinaryPropertyList(std::span<const std::uint8_t> bytes);

// Whether `value` can be written as a property list: every text and key UTF-8
// without NUL characters, every date within the format's range, the nesting within
// kMaxPropertyListDepth. The error names the first part that cannot (its key path).
// A list read from outside may hold such values; they cannot be written back.
std::expected<void, PropertyListError> checkStorable(const Value &value);
// Whether `text` can be stored as a text or a key (UTF-8 without NUL characters).
bool isStorableText(std::string_view text);

// Binary property list of `value`.
std::expected<Data, PropertyListError> encodeBinaryPropertyList(const Value &value);
// XML property list of `value` (for people to read; the suites are binary).
std::expected<std::string, PropertyListError> encodeXmlPropertyList(const Value &value);
// Reads a binary or XML property list.
std::expected<Value, PropertyListError> decodePropertyList(std::span<const std::uint8_t> bytes);

}  // namespace platform::defaults
