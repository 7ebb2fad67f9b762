#pragma once
// Pieces of the JSON form of the app's stored records: bytes as Base64 text and
// numbers written the way the settings' JSON coder writes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace app {

// Standard Base64 alphabet with "=" padding.
std::string base64Encoded(std::span<const std::uint8_t> bytes);
// Strict: the standard alphabet, length a multiple of 4, padding only at the end,
// no white space. Anything else is none.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text);

// A floating-point number as JSON: a whole number within ±2^53 is written without a
// fraction (15.0 as 15), any other as the shortest text that reads back the same.
nlohmann::json jsonNumber(double value);
// A 32-bit float as JSON: its shortest decimal text (0.8f as 0.8, not 0.800000011920929).
nlohmann::json jsonNumber(float value);

}  // namespace app
