#include <VantorAppKit/CustomObjects.h>

#include <limits>
#include <vector>

#include <Platform/Defaults/PropertyList.h>

#include "Coding.h"

namespace appkit {
namespace {

using platform::defaults::Value;

// The platform's property-list coder writes a null as this text.
constexpr std::string_view kNullText = "$null";

// Depth-limited: the property-list layer refuses deeper lists anyway.
std::expected<Value, EncodingError> toValue(const nlohmann::ordered_json &json, const std::string &path, int depth)
{
    if (depth > platform::defaults::kMaxPropertyListDepth)
        return std::unexpected(EncodingError{path, "nested too deeply"});
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return Value(kNullText);
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        const auto raw = json.get<std::uint64_t>();
        if (raw > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(EncodingError{path, "the integer does not fit a property list"});
        return Value(std::int64_t(raw));
    }
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::string:
        return Value(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Value::Array array;
        for (std::size_t i = 0; i < json.size(); ++i) {
            auto item = toValue(json[i], coding::joined(path, std::to_string(i)), depth + 1);
            if (!item)
                return std::unexpected(item.error());
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        Value::Dictionary dictionary;
        for (const auto &[key, item] : json.items()) {
            auto value = toValue(item, coding::joined(path, key), depth + 1);
            if (!value)
                return std::unexpected(value.error());
            dictionary.emplace(key, std::move(*value));
        }
        return Value(std::move(dictionary));
    }
    default:
        return std::unexpected(EncodingError{path, "the value has no property-list form"});
    }
}

nlohmann::json toJson(const Value &value)
{
    switch (value.type()) {
    case Value::Type::string:
        return *value.string() == kNullText ? nlohmann::json(nullptr) : nlohmann::json(*value.string());
    case Value::Type::boolean:
        return *value.boolean();
    case Value::Type::integer:
        return *value.integer();
    case Value::Type::real:
        return *value.real();
    case Value::Type::data:
        return nlohmann::json::binary(*value.data());
    case Value::Type::date:
        return value.date()->secondsSinceReferenceDate;
    case Value::Type::array: {
        nlohmann::json array = nlohmann::json::array();
        for (const auto &item : *value.array())
            array.push_back(toJson(item));
        return array;
    }
    case Value::Type::dictionary: {
        nlohmann::json object = nlohmann::json::object();
        for (const auto &[key, item] : *value.dictionary())
            object[key] = toJson(item);
        return object;
    }
    }
    return nullptr;
}

}  // namespace

std::expected<platform::defaults::Data, EncodingError> encodePropertyListRecord(const nlohmann::ordered_json &json)
{
    auto value = toValue(json, "", 0);
    if (!value)
        return std::unexpected(value.error());
    auto bytes = platform::defaults::encodeBinaryPropertyList(*value);
    if (!bytes)
        return std::unexpected(EncodingError{"", bytes.error().text()});
    return std::move(*bytes);
}

std::expected<nlohmann::json, DecodingError> decodePropertyListRecord(const platform::defaults::Data &bytes)
{
    auto value = platform::defaults::decodePropertyList(bytes);
    if (!value)
        return coding::failure(DecodingError::Kind::dataCorrupted, "", value.error().text());
    return toJson(*value);
}

}  // namespace appkit
