#pragma once
// The error of decoding a stored record, and a reader of JSON objects that reports
// it with the path of the offending key.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace app {

struct DecodingError {
    enum class Kind : std::uint8_t {
        keyNotFound,    // a required key is missing
        typeMismatch,   // a value has the wrong type (or a number does not fit)
        dataCorrupted,  // not a document, or a value names no valid case
    };
    Kind kind = Kind::dataCorrupted;
    std::string codingPath;  // keys from the root, joined by "."
    std::string message;

    std::string description() const;
};

template<typename T>
using Decoded = std::expected<T, DecodingError>;

// Required and optional members of one JSON object. Numbers must be JSON numbers,
// booleans JSON booleans, texts JSON strings: nothing is converted.
class JsonObjectReader {
public:
    // Fails unless `json` is an object.
    static Decoded<JsonObjectReader> of(const nlohmann::json &json, std::string path = {});

    Decoded<bool> boolean(std::string_view key) const;
    Decoded<std::int64_t> integer(std::string_view key) const;  // whole numbers only
    Decoded<double> number(std::string_view key) const;         // any JSON number
    Decoded<std::string> string(std::string_view key) const;
    // The member itself, for nested records.
    Decoded<const nlohmann::json *> member(std::string_view key) const;
    // Present and not null.
    bool has(std::string_view key) const;

    std::string pathOf(std::string_view key) const;
    DecodingError error(DecodingError::Kind kind, std::string_view key, std::string message) const;

private:
    JsonObjectReader(const nlohmann::json &json, std::string path) : json_(&json), path_(std::move(path)) {}
    const nlohmann::json *json_;
    std::string path_;
};

// Parses JSON text; a parse error is dataCorrupted.
Decoded<nlohmann::json> parseJson(std::string_view text);

}  // namespace app
