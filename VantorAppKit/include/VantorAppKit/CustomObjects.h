#pragma once
// Records kept in a defaults suite: a record with a coded form stored under a key
// as one binary property list (a data value), and read back as the same type.
// Nothing else is stored with it (no type name, no version).
//
// A record type takes part by specialising CustomObjectCoding<T> with
//   static std::expected<nlohmann::ordered_json, EncodingError> encode(const T &);
//   static std::expected<T, DecodingError> decode(const nlohmann::json &);
// Its keyed form becomes a property-list dictionary (numbers stay integers or
// reals, a null becomes the text "$null" as the platform's property-list coder
// writes it, and back).
//
// Reading gives none for every failure (nothing stored, another kind of value,
// bytes that are no property list, a list that does not fit the type). Storing
// leaves the previous value when the record cannot be encoded or the suite
// refuses the change, and says why.
//
// Thread rules: no state of its own; the suite may be used from any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <Platform/Defaults/Suite.h>
#include <VantorAppKit/TimeCoding.h>

namespace appkit {

template <typename T>
struct CustomObjectCoding;

// The keyed form as binary property-list bytes, and back.
std::expected<platform::defaults::Data, EncodingError> encodePropertyListRecord(const nlohmann::ordered_json &json);
std::expected<nlohmann::json, DecodingError> decodePropertyListRecord(const platform::defaults::Data &bytes);

template <typename T>
std::expected<void, EncodingError> setCustomObject(platform::defaults::Suite &defaults, const T &object,
                                                   std::string_view key)
{
    auto json = CustomObjectCoding<T>::encode(object);
    if (!json)
        return std::unexpected(json.error());
    auto bytes = encodePropertyListRecord(*json);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (auto stored = defaults.set(key, platform::defaults::Value(std::move(*bytes))); !stored)
        return std::unexpected(EncodingError{std::string(key), stored.error().text()});
    return {};
}

template <typename T>
std::optional<T> customObject(const platform::defaults::Suite &defaults, std::string_view key)
{
    const auto bytes = defaults.data(key);
    if (!bytes)
        return std::nullopt;
    auto json = decodePropertyListRecord(*bytes);
    if (!json)
        return std::nullopt;
    auto object = CustomObjectCoding<T>::decode(*json);
    if (!object)
        return std::nullopt;
    return std::move(*object);
}

// The element at `index`, or null when the index is negative or not below the size.
template <typename Container>
auto safeIndex(Container &container, std::ptrdiff_t index) -> decltype(&container[0])
{
    if (index < 0 || std::size_t(index) >= container.size())
        return nullptr;
    return &container[std::size_t(index)];
}

}  // namespace appkit
