#pragma once
// Shared pieces of the overlay records' coding: 32-bit floats written in their shortest
// form, required fields read with the overlay error, and the content decoders in the
// order an overlay record tries them.

#include <Patinor/CustomLooks/Overlay.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace patinor::detail {

// A float as JSON: the shortest decimal that reads back as the same float.
inline std::expected<nlohmann::json, OverlayEncodingError> floatJson(float value, const char *key)
{
    if (!std::isfinite(value))
        return std::unexpected(OverlayEncodingError{std::string("\"") + key + "\" is not a finite number"});
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    *end = 0;
    return nlohmann::json(std::strtod(buffer, nullptr));
}

inline OverlayDecodingError missingKey(const std::string &path, const char *key)
{
    return {OverlayDecodingError::Failure::keyNotFound, path.empty() ? key : path + "." + key,
            std::string("No value associated with key \"") + key + "\"."};
}
inline OverlayDecodingError wrongType(const std::string &path, const char *key, const char *expected)
{
    return {OverlayDecodingError::Failure::dataCorrupted, path.empty() ? key : path + "." + key,
            std::string("Expected to decode ") + expected + " for key \"" + key + "\"."};
}

// A required number, within [min, max] and finite.
inline std::expected<double, OverlayDecodingError> boundedNumber(const nlohmann::json &json, const char *key, double min,
                                                                  double max, const std::string &path = {})
{
    if (!json.is_object() || !json.contains(key))
        return std::unexpected(missingKey(path, key));
    const auto &value = json.at(key);
    if (!value.is_number())
        return std::unexpected(wrongType(path, key, "a number"));
    double number = value.get<double>();
    if (!std::isfinite(number) || number < min || number > max)
        return std::unexpected(OverlayDecodingError{OverlayDecodingError::Failure::dataCorrupted,
                                                    path.empty() ? key : path + "." + key,
                                                    std::string("Value for key \"") + key + "\" is out of bounds."});
    return number;
}

inline std::expected<std::string, OverlayDecodingError> requiredString(const nlohmann::json &json, const char *key,
                                                                        const std::string &path = {})
{
    if (!json.is_object() || !json.contains(key))
        return std::unexpected(missingKey(path, key));
    const auto &value = json.at(key);
    if (!value.is_string())
        return std::unexpected(wrongType(path, key, "a string"));
    return value.get<std::string>();
}

// The kind test of a content record: its "type" must be `type`.
inline std::optional<OverlayDecodingError> expectType(const nlohmann::json &json, const char *type,
                                                      const char *description)
{
    auto read = requiredString(json, "type");
    if (!read)
        return read.error();
    if (*read != type)
        return OverlayDecodingError{OverlayDecodingError::Failure::typeMismatch, "", description};
    return std::nullopt;
}

// Sprocket, Timecode, TextOverlay, DateOverlay: the order a record's content is tried in.
OverlayContentDecoder sprocketDecoder();
const std::vector<OverlayContentDecoder> &overlayContentDecoders();
// Whether a content's record is of one of those kinds.
bool isKnownOverlayType(const std::string &type);

}  // namespace patinor::detail
