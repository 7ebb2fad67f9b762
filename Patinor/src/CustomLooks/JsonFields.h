/*
 * numberAt and stringAt both go through fieldAt, so a missing key is reported before the value's
 * type is looked at. A key holding JSON null counts as present and therefore ends as wrongType.
 */
#pragma once
// Field readers of the looks' JSON records: each fails with the key it could not read.

#include <Patinor/CustomLooks/Coding.h>

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace patinor::detail {

// The result points into `json` and is not a copy: it holds only while the caller keeps that
// object alive and unchanged. A value that is not an object, such as an array, reports missingKey
// too.
inline std::expected<const nlohmann::json *, ValueDecodingError> fieldAt(const nlohmann::json &json, const char *key)
{
    if (!json.is_object() || !json.contains(key))
        return std::unexpected(ValueDecodingError{ValueDecodingError::Failure::missingKey, key});
    return &json.at(key);
}

inline std::expected<double, ValueDecodingError> numberAt(const nlohmann::json &json, const char *key)
{
    auto value = fieldAt(json, key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_number())
        return std::unexpected(ValueDecodingError{ValueDecodingError::Failure::wrongType, key});
    return (*value)->get<double>();
}

inline std::expected<std::string, ValueDecodingError> stringAt(const nlohmann::json &json, const char *key)
{
    auto value = fieldAt(json, key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(ValueDecodingError{ValueDecodingError::Failure::wrongType, key});
    return (*value)->get<std::string>();
}

}  // namespace patinor::detail
