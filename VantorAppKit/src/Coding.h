/*
 * Reads typed members out of parsed JSON and writes numbers back, returning failures as values
 * instead of throwing. The readers number, boolean and string fetch through member() and then
 * check the type, so a missing key and a wrong type give different errors. Error paths are dotted
 * and grow from the outside in: callers pass the path of the record, and the helpers append the
 * key or index. On the writing side numbersJson applies numberJson to each element.
 */
#pragma once
// Helpers of the record readers and writers: keyed members with their coding
// path, numbers written the way the platform's JSON coder writes them.

#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <VantorAppKit/TimeCoding.h>

namespace appkit::coding {

// The value of a hexadecimal digit, or -1.
inline int hexDigit(char c)
{
    // Both letter cases are accepted, so 'b' and 'B' give 11. Test for -1 before shifting the
    // result into a byte.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "range" and "start" give "range.start"; at the root the path is empty and the key stands alone,
// without a leading dot.
inline std::string joined(std::string_view path, std::string_view key)
{
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// std::unexpected converts to an expected of whatever value type, so one helper serves readers
// with different results.
inline std::unexpected<DecodingError> failure(DecodingError::Kind kind, std::string path, std::string message)
{
    return std::unexpected(DecodingError{kind, std::move(path), std::move(message)});
}

// An error of a nested record, with its path placed under `path`.
inline DecodingError nested(DecodingError error, std::string_view path)
{
    // An error at "start" placed under "range" becomes "range.start". An empty path means the
    // nested record itself was at fault, so it takes the outer path as it is.
    error.codingPath = error.codingPath.empty() ? std::string(path) : joined(path, error.codingPath);
    return error;
}

// Call this before fetching members: find() on a JSON value that is no object simply finds
// nothing, and the mistake would be reported as a missing key.
inline std::expected<void, DecodingError> requireObject(const nlohmann::json &json, std::string_view path,
                                                        std::string_view what)
{
    if (!json.is_object())
        return failure(DecodingError::Kind::typeMismatch, std::string(path), fmt::format("{} is no keyed record", what));
    return {};
}

// The pointer refers into `json` and holds only while that value lives unchanged. An explicit null
// counts as present here, so the typed readers report it as a type mismatch, whereas
// optionalMember treats it as absent.
inline std::expected<const nlohmann::json *, DecodingError> member(const nlohmann::json &json, std::string_view path,
                                                                  const char *key)
{
    const auto it = json.find(key);
    if (it == json.end())
        return failure(DecodingError::Kind::keyNotFound, joined(path, key), fmt::format("no value for \"{}\"", key));
    return &*it;
}

// A present member that is not null, or none.
inline const nlohmann::json *optionalMember(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

inline std::expected<double, DecodingError> number(const nlohmann::json &json, std::string_view path,
                                                   const char *key)
{
    auto value = member(json, path, key);
    // The error already carries the joined path, so it is passed on untouched.
    if (!value)
        return std::unexpected(value.error());
    // Integers and fractions both qualify, and either is returned as a double.
    if (!(*value)->is_number())
        return failure(DecodingError::Kind::typeMismatch, joined(path, key), fmt::format("\"{}\" is no number", key));
    return (*value)->get<double>();
}

inline std::expected<bool, DecodingError> boolean(const nlohmann::json &json, std::string_view path, const char *key)
{
    auto value = member(json, path, key);
    if (!value)
        return std::unexpected(value.error());
    // The check is strict: 0 and 1 are numbers and do not pass for booleans.
    if (!(*value)->is_boolean())
        return failure(DecodingError::Kind::typeMismatch, joined(path, key), fmt::format("\"{}\" is no boolean", key));
    return (*value)->get<bool>();
}

inline std::expected<std::string, DecodingError> string(const nlohmann::json &json, std::string_view path,
                                                        const char *key)
{
    auto value = member(json, path, key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return failure(DecodingError::Kind::typeMismatch, joined(path, key), fmt::format("\"{}\" is no string", key));
    return (*value)->get<std::string>();
}

// An array of exactly `count` numbers.
template <std::size_t N>
std::expected<std::array<double, N>, DecodingError> numbers(const nlohmann::json &json, std::string_view path)
{
    // `path` names the array itself, key included. A wrong length is reported as a type mismatch
    // before an element is looked at.
    if (!json.is_array() || json.size() != N)
        return failure(DecodingError::Kind::typeMismatch, std::string(path),
                       fmt::format("expected an array of {} numbers", N));
    std::array<double, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!json[i].is_number())
            return failure(DecodingError::Kind::typeMismatch, fmt::format("{}.{}", path, i), "not a number");
        result[i] = json[i].get<double>();
    }
    return result;
}

// A finite number as the platform's JSON coder writes it: whole values
// without a fraction ("1", not "1.0").
inline std::expected<nlohmann::ordered_json, EncodingError> numberJson(double value, std::string_view path)
{
    // JSON has no notation for NaN or infinity, and the library would write them as null.
    if (!std::isfinite(value))
        return std::unexpected(EncodingError{std::string(path), "the number is not finite"});
    // The bound is 2 to the 53rd: below it each whole double is exact and fits the 64-bit integer,
    // so the cast loses nothing. 3.0 is stored as the integer 3, while 2.5 stays a double.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        return nlohmann::ordered_json(std::int64_t(value));
    return nlohmann::ordered_json(value);
}

template <std::size_t N>
std::expected<nlohmann::ordered_json, EncodingError> numbersJson(const std::array<double, N> &values,
                                                                 std::string_view path)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < N; ++i) {
        // The index joins the path, so a NaN in second place under "size" is reported at "size.1".
        // The first bad element ends the conversion.
        auto number = numberJson(values[i], fmt::format("{}.{}", path, i));
        if (!number)
            return std::unexpected(number.error());
        array.push_back(std::move(*number));
    }
    return array;
}

}  // namespace appkit::coding
