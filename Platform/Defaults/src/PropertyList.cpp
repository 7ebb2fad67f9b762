#include <Platform/Defaults/PropertyList.h>

#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <plist/plist.h>

#include "Utf8.h"

namespace platform::defaults {

namespace {

struct NodeDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Deeper nesting is refused as malformed instead of recursing without bound.
constexpr int kMaxDepth = 256;

PropertyListError error(PropertyListError::Kind kind, std::string detail)
{
    return PropertyListError{kind, std::move(detail)};
}

std::expected<Node, PropertyListError> toNode(const Value &value, const std::string &path, int depth)
{
    if (depth > kMaxDepth)
        return std::unexpected(error(PropertyListError::Kind::malformed, path + ": nested too deeply"));
    switch (value.type()) {
    case Value::Type::string: {
        const std::string &s = *value.string();
        if (!isValidPropertyListText(s))
            return std::unexpected(error(PropertyListError::Kind::invalidString, path));
        return Node(plist_new_string(s.c_str()));
    }
    case Value::Type::boolean:
        return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case Value::Type::integer:
        // Written as the signed 64-bit integer of the binary format.
        return Node(plist_new_uint(static_cast<std::uint64_t>(*value.integer())));
    case Value::Type::real:
        return Node(plist_new_real(*value.real()));
    case Value::Type::data: {
        const Data &d = *value.data();
        static const char empty = 0;
        return Node(plist_new_data(d.empty() ? &empty : reinterpret_cast<const char *>(d.data()), d.size()));
    }
    case Value::Type::date: {
        const double s = value.date()->secondsSinceReferenceDate;
        if (!std::isfinite(s) || std::abs(s) >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return std::unexpected(error(PropertyListError::Kind::dateOutOfRange, path));
        const double whole = std::trunc(s);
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
            plist_array_append_item(array.get(), node->release());
        }
        return array;
    }
    case Value::Type::dictionary: {
        Node dict(plist_new_dict());
        for (const auto &[key, item] : *value.dictionary()) {
            const std::string itemPath = path.empty() ? key : path + "." + key;
            if (!isValidPropertyListText(key))
                return std::unexpected(error(PropertyListError::Kind::invalidString, itemPath));
            auto node = toNode(item, itemPath, depth + 1);
            if (!node)
                return std::unexpected(node.error());
            plist_dict_set_item(dict.get(), key.c_str(), node->release());
        }
        return dict;
    }
    }
    return std::unexpected(error(PropertyListError::Kind::malformed, path));
}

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
        return Value(static_cast<std::int64_t>(u));
    }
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
            if (!item) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            auto value = fromNode(item, depth + 1);
            if (!value) {
                std::free(it);
                return value;
            }
            dict.insert_or_assign(std::move(k), std::move(*value));
        }
        std::free(it);
        return Value(std::move(dict));
    }
    default:
        return std::unexpected(error(PropertyListError::Kind::malformed, "unknown element"));
    }
}

}  // namespace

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

std::expected<Data, PropertyListError> encodeBinaryPropertyList(const Value &value)
{
    auto node = toNode(value, "", 0);
    if (!node)
        return std::unexpected(node.error());
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node->get(), &bytes, &length);
    if (!bytes)
        return std::unexpected(error(PropertyListError::Kind::malformed, "could not be written"));
    Data out(reinterpret_cast<std::uint8_t *>(bytes), reinterpret_cast<std::uint8_t *>(bytes) + length);
    plist_to_bin_free(bytes);
    return out;
}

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
    std::string out(text, length);
    plist_to_xml_free(text);
    return out;
}

std::expected<Value, PropertyListError> decodePropertyList(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMaxPropertyListBytes)
        return std::unexpected(error(PropertyListError::Kind::tooLarge, fmt::format("{} bytes", bytes.size())));
    if (bytes.empty())
        return std::unexpected(error(PropertyListError::Kind::malformed, "empty"));
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char *>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    if (!raw)
        return std::unexpected(error(PropertyListError::Kind::malformed, "unreadable"));
    Node node(raw);
    return fromNode(raw, 0);
}

}  // namespace platform::defaults
