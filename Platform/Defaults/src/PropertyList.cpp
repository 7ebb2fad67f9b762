/*
 * Turns Value trees into binary or XML property lists and back by way of libplist nodes, and vets
 * input before the library sees it. Encoding goes from Value through toNode, which refuses what
 * cannot be stored, to a library tree that is serialized, copied out and freed. Decoding bounds
 * the size first, then the nesting, then parses, and last copies the library tree into a Value
 * with fromNode. checkStorable applies the encoders' refusals without building a tree. Failures
 * travel up unchanged as a PropertyListError whose detail often names the spot, such as "a[0].b".
 */
#include <Platform/Defaults/PropertyList.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <plist/plist.h>

#include "Utf8.h"

namespace platform::defaults {

namespace {

// plist_t is itself a pointer, so the owner is a unique_ptr to void with this deleter. plist_free
// releases a node together with its children, so one Node owns a whole subtree.
struct NodeDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Deeper nesting is refused as malformed instead of recursing without bound.
constexpr int kMaxDepth = kMaxPropertyListDepth;

PropertyListError error(PropertyListError::Kind kind, std::string detail)
{
    return PropertyListError{kind, std::move(detail)};
}

// Why a text or a date cannot be written, or none (other values always can).
std::optional<PropertyListError> refusedScalar(const Value &value, const std::string &path)
{
    // The accessors double as type tests: a value that is neither a text nor a date falls through
    // both branches and is accepted.
    if (const std::string *s = value.string(); s && !isStorableText(*s))
        return error(PropertyListError::Kind::invalidString, path);
    if (const auto date = value.date()) {
        const double s = date->secondsSinceReferenceDate;
        // The finite test is needed for NaN, which compares false with everything and would pass
        // the range test. Keeping the magnitude below 2147483647 lets toNode narrow the whole
        // seconds to 32 bits.
        if (!std::isfinite(s) || std::abs(s) >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return error(PropertyListError::Kind::dateOutOfRange, path);
    }
    return std::nullopt;
}

// Walks the value as toNode does, with the same limits and paths, but creates no library nodes.
// The first refusal ends the walk and is returned through each level as it is.
std::expected<void, PropertyListError> checkNode(const Value &value, const std::string &path, int depth)
{
    if (depth > kMaxDepth)
        return std::unexpected(error(PropertyListError::Kind::malformed, path + ": nested too deeply"));
    if (auto refused = refusedScalar(value, path))
        return std::unexpected(*refused);
    if (const Value::Array *items = value.array()) {
        std::size_t i = 0;
        for (const Value &item : *items)
            if (auto checked = checkNode(item, fmt::format("{}[{}]", path, i++), depth + 1); !checked)
                return checked;
    } else if (const Value::Dictionary *entries = value.dictionary()) {
        for (const auto &[key, item] : *entries) {
            // At the top the path is empty, so the key stands alone without a leading dot: key
            // "a", its first element and that element's key "b" give "a", "a[0]" and "a[0].b".
            const std::string itemPath = path.empty() ? key : path + "." + key;
            if (!isStorableText(key))
                return std::unexpected(error(PropertyListError::Kind::invalidString, itemPath));
            if (auto checked = checkNode(item, itemPath, depth + 1); !checked)
                return checked;
        }
    }
    return {};
}

// Builds the library tree bottom up. The Node returned owns what was built so far, so an early
// return on a bad child also frees the half-filled parent.
std::expected<Node, PropertyListError> toNode(const Value &value, const std::string &path, int depth)
{
    if (depth > kMaxDepth)
        return std::unexpected(error(PropertyListError::Kind::malformed, path + ": nested too deeply"));
    switch (value.type()) {
    case Value::Type::string:
        if (auto refused = refusedScalar(value, path))
            return std::unexpected(*refused);
        // The text is handed over as a C string, which ends at its first NUL, so the refusal test
        // has to come before this.
        return Node(plist_new_string(value.string()->c_str()));
    case Value::Type::boolean:
        return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case Value::Type::integer:
        // Written as the signed 64-bit integer of the binary format.
        return Node(plist_new_uint(static_cast<std::uint64_t>(*value.integer())));
    case Value::Type::real:
        return Node(plist_new_real(*value.real()));
    case Value::Type::data: {
        const Data &d = *value.data();
        // An empty container may give a null data pointer, so the address of this byte is passed
        // with length 0 instead.
        static const char empty = 0;
        return Node(plist_new_data(d.empty() ? &empty : reinterpret_cast<const char *>(d.data()), d.size()));
    }
    case Value::Type::date: {
        if (auto refused = refusedScalar(value, path))
            return std::unexpected(*refused);
        const double s = value.date()->secondsSinceReferenceDate;
        const double whole = std::trunc(s);
        // trunc rounds towards zero, so both parts carry the sign of s: 1.25 becomes 1 and 250000,
        // -1.25 becomes -1 and -250000.
        const auto usec = static_cast<std::int32_t>(std::lround((s - whole) * 1e6));
        return Node(plist_new_date(static_cast<std::int32_t>(whole), usec));
    }
    case Value::Type::array: {
        Node array(plist_new_array());
        std::size_t i = 0;
        for (const Value &item : *value.array()) {
            auto node = toNode(item, fmt::format("{}[{}]", path, i++), depth + 1);
            if (!node)
                return std::unexpected(node.error());
            // The array takes ownership of the child, hence release() rather than get(); keeping
            // it in the Node as well would free it twice.
            plist_array_append_item(array.get(), node->release());
        }
        return array;
    }
    case Value::Type::dictionary: {
        Node dict(plist_new_dict());
        for (const auto &[key, item] : *value.dictionary()) {
            // The path is built before the key is tested so that the refusal can name the
            // offending key.
            const std::string itemPath = path.empty() ? key : path + "." + key;
            if (!isStorableText(key))
                return std::unexpected(error(PropertyListError::Kind::invalidString, itemPath));
            auto node = toNode(item, itemPath, depth + 1);
            if (!node)
                return std::unexpected(node.error());
            // As with arrays, the dictionary now owns the child.
            plist_dict_set_item(dict.get(), key.c_str(), node->release());
        }
        return dict;
    }
    }
    // Reached only if type() gives a value none of the cases covers, since each case returns.
    return std::unexpected(error(PropertyListError::Kind::malformed, path));
}

// Copies a library node and its children into a Value. The node is only borrowed: the caller keeps
// it alive during the call and frees it afterwards.
std::expected<Value, PropertyListError> fromNode(plist_t node, int depth)
{
    if (depth > kMaxDepth)
        return std::unexpected(error(PropertyListError::Kind::malformed, "nested too deeply"));
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Reverses the cast in toNode: an unsigned 18446744073709551615 comes back as -1.
        return Value(static_cast<std::int64_t>(u));
    }
    // A UID has no type of its own in Value, so it becomes a plain integer and would be written
    // back as one.
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        // The explicit length avoids a search for the terminator, and a null pointer gives an
        // empty text.
        return Value(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char *d = plist_get_data_ptr(node, &length);
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(d);
        return Value(d ? Data(bytes, bytes + length) : Data{});
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The reader gives the fraction without its sign.
        const double fraction = std::abs(usec) / 1e6;
        // The sign is taken from the seconds: -1 with 250000 microseconds gives -1 - 0.25 = -1.25.
        return Value(Date{sec < 0 ? sec - fraction : sec + fraction});
    }
    case PLIST_ARRAY: {
        Value::Array items;
        const std::uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return item;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }
    case PLIST_DICT: {
        Value::Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // A null item marks the end of the dictionary. The key is freed here too, which does
            // nothing when it is null.
            if (!item) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            // The library allocated the key for the caller. Once it is copied it can go, which
            // leaves only the iterator to free if the recursion below fails.
            std::free(key);
            auto value = fromNode(item, depth + 1);
            if (!value) {
                std::free(it);
                return value;
            }
            // Should a key come up twice, the later value replaces the earlier one.
            dict.insert_or_assign(std::move(k), std::move(*value));
        }
        std::free(it);
        return Value(std::move(dict));
    }
    // One element of another kind fails the whole decode, because the callers above return the
    // error instead of skipping the element.
    default:
        return std::unexpected(error(PropertyListError::Kind::malformed, "unknown element"));
    }
}

// Reads `size` bytes, most significant first: 0x01 0x2C gives 1 * 256 + 44 = 300. The caller must
// have checked that at + size lies within `bytes`, and `size` may be at most 8, or the top bytes
// are shifted out.
std::uint64_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

// The nesting depth of an XML property list's arrays and dictionaries, read
// without a parser: comments, CDATA sections and other markup are skipped and
// empty elements ("<array/>") do not nest. Fails once `limit` is passed.
bool xmlNestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    std::size_t at = 0;
    // Moves just past the end mark, or to the end of the text when the mark is absent, where the
    // next search for '<' finds nothing and the loop stops.
    auto skipTo = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            skipTo("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            skipTo("]]>");
            continue;
        }
        const std::size_t close = text.find('>', at);
        // A tag that is never closed ends the scan without a refusal; judging such text is left to
        // the parser.
        if (close == std::string_view::npos)
            break;
        std::string_view tag = text.substr(at + 1, close - at - 1);
        at = close + 1;
        // For "</array>" the tag is "/array", which is marked as closing and cut to "array". For
        // "<dict/>" it is "dict/", which is marked as empty and named "dict".
        const bool closing = tag.starts_with('/');
        if (closing)
            tag.remove_prefix(1);
        const bool empty = tag.ends_with('/');
        // The name ends at white space or a slash, so attributes do not hide it. With neither
        // present the result is npos and substr takes the whole tag.
        const std::size_t nameEnd = tag.find_first_of(" \t\r\n/");
        const std::string_view name = tag.substr(0, nameEnd);
        if (name != "array" && name != "dict")
            continue;
        if (closing)
            --depth;
        else if (!empty && ++depth > limit)
            return false;
    }
    return true;
}

}  // namespace

// Walks the raw bytes from the top object through its references, without building anything. The
// layout relied on is an 8-byte header, the objects, the offset table and a 32-byte trailer. Each
// read is preceded by a range test, so the order of the tests matters.
std::expected<void, PropertyListError> checkBinaryPropertyList(std::span<const std::uint8_t> bytes)
{
    using Kind = PropertyListError::Kind;
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer || std::string_view(reinterpret_cast<const char *>(bytes.data()), 8) !=
                                                  std::string_view("bplist00"))
        return std::unexpected(error(Kind::malformed, "not a binary property list"));
    // The size test above guarantees at least 40 bytes, so this subtraction cannot wrap.
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetSize = bytes[trailer + 6];
    const std::size_t refSize = bytes[trailer + 7];
    const std::uint64_t objectCount = bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t topObject = bigEndian(bytes, trailer + 16, 8);
    const std::uint64_t tableOffset = bigEndian(bytes, trailer + 24, 8);
    // Both sizes are used as divisors below, so zero must be excluded, and more than 8 bytes would
    // not fit the 64-bit result of bigEndian.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return std::unexpected(error(Kind::malformed, "invalid trailer"));
    // The table offset is tested before it is subtracted from the trailer. Dividing the room
    // avoids the overflow a product could have: with the trailer at 100, the table at 90 and
    // 2-byte offsets, at most 5 objects are accepted.
    if (objectCount == 0 || topObject >= objectCount || tableOffset < kHeader || tableOffset > trailer ||
        objectCount > (trailer - tableOffset) / offsetSize)
        return std::unexpected(error(Kind::malformed, "object table out of range"));

    // The byte offset of object `index`, checked to lie between the header and the table.
    auto objectOffset = [&](std::uint64_t index) -> std::optional<std::size_t> {
        // The index is not tested here; callers pass only one already known to be below
        // objectCount, which keeps this read inside the table.
        const std::uint64_t offset =
            bigEndian(bytes, static_cast<std::size_t>(tableOffset + index * offsetSize), offsetSize);
        if (offset < kHeader || offset >= tableOffset)
            return std::nullopt;
        return static_cast<std::size_t>(offset);
    };

    // The count of the object at `offset` (its marker's low half, or an integer object
    // after the marker when that is 0xF) and where its contents start.
    auto countOf = [&](std::size_t offset) -> std::optional<std::pair<std::uint64_t, std::size_t>> {
        std::size_t at = offset + 1;
        // 0xA3 is an array of 3 whose contents start at offset + 1. The bytes 0xAF 0x10 0x14 are
        // an array of 20 whose contents start at offset + 3.
        std::uint64_t count = bytes[offset] & 0x0F;
        if (count == 0x0F) {
            // Marker 0x1n, then 2^n bytes.
            if (at >= tableOffset || (bytes[at] >> 4) != 0x1 || (bytes[at] & 0x0F) > 3)
                return std::nullopt;
            const std::size_t size = std::size_t(1) << (bytes[at] & 0x0F);
            ++at;
            // The integer's bytes must end before the table. This also keeps the returned start at
            // or below tableOffset, so callers can subtract it without wrapping.
            if (at + size > tableOffset)
                return std::nullopt;
            count = bigEndian(bytes, at, size);
            at += size;
        }
        return std::pair{count, at};
    };
    // Whether the object is a text the parser can take for a key: ASCII, or UTF-16
    // without NUL whose surrogates are paired (the parser's conversion fails on any
    // other, leaving a key that its dictionary walk aborts the process on), inside the
    // object area.
    auto isKeyText = [&](std::size_t offset) {
        const std::uint8_t type = bytes[offset] >> 4;
        if (type != 0x5 && type != 0x6)
            return false;
        const auto counted = countOf(offset);
        if (!counted)
            return false;
        const auto [count, at] = *counted;
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        // Comparing with the room left, in characters, avoids multiplying a count that comes from
        // the file and might overflow.
        if (count > (tableOffset - at) / unit)
            return false;
        // The type test in the loop condition makes ASCII keys skip the loop; just UTF-16 units
        // are examined.
        for (std::uint64_t i = 0; type == 0x6 && i < count; ++i) {
            const auto u = bigEndian(bytes, static_cast<std::size_t>(at + 2 * i), 2);
            if (u == 0 || (u >= 0xDC00 && u <= 0xDFFF))
                return false;
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 == count)
                    return false;
                const auto low = bigEndian(bytes, static_cast<std::size_t>(at + 2 * (i + 1)), 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                // Steps over the low half just matched, which would be refused as unpaired if the
                // loop met it by itself.
                ++i;
            }
        }
        return true;
    };

    // An object still to visit and its depth below the top. An explicit stack replaces recursion,
    // so hostile nesting costs heap entries and not call stack.
    struct Pending {
        std::uint64_t index;
        int depth;
    };
    std::vector<Pending> stack{{topObject, 0}};
    std::size_t nodes = 0;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        // Objects are counted once per reference, not once per object, because a shared object is
        // expanded at each use. An array that refers to itself needs no special case: it gets
        // deeper on each visit and meets the depth or node limit.
        if (++nodes > kMaxPropertyListNodes)
            return std::unexpected(error(Kind::tooLarge, "too many objects"));
        const auto offset = objectOffset(current.index);
        if (!offset)
            return std::unexpected(error(Kind::malformed, fmt::format("object {} out of range", current.index)));
        const std::uint8_t marker = bytes[*offset];
        const std::uint8_t type = marker >> 4;
        // Arrays (0xA), sets (0xC) and dictionaries (0xD) hold references; nothing else nests.
        if (type != 0xA && type != 0xC && type != 0xD)
            continue;
        // The top object has depth 0, so kMaxDepth containers may nest and the innermost may still
        // hold scalars at depth kMaxDepth. xmlNestingWithin draws the line at the same place.
        if (current.depth >= kMaxDepth)
            return std::unexpected(error(Kind::malformed, "nested too deeply"));
        const auto counted = countOf(*offset);
        if (!counted)
            return std::unexpected(error(Kind::malformed, fmt::format("object {}: invalid count", current.index)));
        const auto [count, at] = *counted;
        // A dictionary stores its key references first and then as many value references: a count
        // of 3 means 6 references, with keys at 0 to 2.
        const std::uint64_t refs = type == 0xD ? 2 : 1;
        // With 24 bytes left and 2-byte references, a dictionary may have at most 24 / 2 / 2 = 6
        // entries. Passing this test also means count * refs below cannot overflow.
        if (count > (tableOffset - at) / refSize / refs)
            return std::unexpected(error(Kind::malformed, fmt::format("object {}: references out of range", current.index)));
        for (std::uint64_t i = 0; i < count * refs; ++i) {
            const std::uint64_t ref = bigEndian(bytes, static_cast<std::size_t>(at + i * refSize), refSize);
            // Must precede the key test and the push, since objectOffset relies on the index being
            // in range.
            if (ref >= objectCount)
                return std::unexpected(error(Kind::malformed, fmt::format("object {}: reference out of range", current.index)));
            // A dictionary's keys are texts: the parser takes any other object as a
            // key, and its dictionary walk then aborts the process.
            if (type == 0xD && i < count) {
                const auto keyOffset = objectOffset(ref);
                if (!keyOffset || !isKeyText(*keyOffset))
                    return std::unexpected(error(Kind::malformed, fmt::format("object {}: a key that is not a text", current.index)));
            }
            stack.push_back({ref, current.depth + 1});
            // The node limit above counts objects as they are popped, so one very wide container
            // could fill the stack first; this bounds it while it is pushed.
            if (stack.size() > kMaxPropertyListNodes)
                return std::unexpected(error(Kind::tooLarge, "too many objects"));
        }
    }
    return {};
}

// Appends the detail in parentheses when there is one, as in "date outside the range a property
// list can hold (a[0])". A refused top-level text or date has an empty path and gives the bare
// sentence.
std::string PropertyListError::text() const
{
    std::string_view what;
    switch (kind) {
    case Kind::malformed: what = "not a valid property list"; break;
    case Kind::tooLarge: what = "property list too large"; break;
    case Kind::invalidString: what = "text is not valid UTF-8 or holds a NUL character"; break;
    case Kind::dateOutOfRange: what = "date outside the range a property list can hold"; break;
    }
    return detail.empty() ? std::string(what) : fmt::format("{} ({})", what, detail);
}

// The one rule for text values and dictionary keys alike, used by checkNode and by toNode.
bool isStorableText(std::string_view text)
{
    return isValidPropertyListText(text);
}

// Lets a caller learn of a refusal before encoding. The empty path and depth 0 match how the
// encoders start toNode.
std::expected<void, PropertyListError> checkStorable(const Value &value)
{
    return checkNode(value, "", 0);
}

std::expected<Data, PropertyListError> encodeBinaryPropertyList(const Value &value)
{
    auto node = toNode(value, "", 0);
    if (!node)
        return std::unexpected(node.error());
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node->get(), &bytes, &length);
    // The pointer starts as null, so finding it still null after the call means nothing was
    // written.
    if (!bytes)
        return std::unexpected(error(PropertyListError::Kind::malformed, "could not be written"));
    // The buffer belongs to the library, so its bytes are copied before it is released with the
    // library's own function.
    Data out(reinterpret_cast<std::uint8_t *>(bytes), reinterpret_cast<std::uint8_t *>(bytes) + length);
    plist_to_bin_free(bytes);
    return out;
}

// Follows the same steps as the binary encoder, so both formats refuse the same values.
std::expected<std::string, PropertyListError> encodeXmlPropertyList(const Value &value)
{
    auto node = toNode(value, "", 0);
    if (!node)
        return std::unexpected(node.error());
    char *text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node->get(), &text, &length);
    if (!text)
        return std::unexpected(error(PropertyListError::Kind::malformed, "could not be written"));
    // Built from pointer and length, so the copy does not depend on a terminator.
    std::string out(text, length);
    plist_to_xml_free(text);
    return out;
}

std::expected<Value, PropertyListError> decodePropertyList(std::span<const std::uint8_t> bytes)
{
    // Comes first so that oversized input is not even scanned. The 32-bit length passed to the
    // parser below also relies on this limit.
    if (bytes.size() > kMaxPropertyListBytes)
        return std::unexpected(error(PropertyListError::Kind::tooLarge, fmt::format("{} bytes", bytes.size())));
    if (bytes.empty())
        return std::unexpected(error(PropertyListError::Kind::malformed, "empty"));
    // The parsers recurse (the binary one while reading, both while freeing): the
    // nesting is checked before either sees the bytes.
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // The shorter prefix sends every "bplist" input to the binary check, which then refuses those
    // that do not start with exactly "bplist00".
    if (text.starts_with("bplist")) {
        if (auto checked = checkBinaryPropertyList(bytes); !checked)
            return std::unexpected(checked.error());
    } else if (!xmlNestingWithin(text, kMaxDepth)) {
        return std::unexpected(error(PropertyListError::Kind::malformed, "nested too deeply"));
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char *>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    if (!raw)
        return std::unexpected(error(PropertyListError::Kind::malformed, "unreadable"));
    // Takes ownership at once, so the tree is freed whether the conversion succeeds or fails. It
    // outlives the call below, which reads the tree through raw.
    Node node(raw);
    return fromNode(raw, 0);
}

}  // namespace platform::defaults
