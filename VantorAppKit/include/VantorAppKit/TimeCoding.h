#pragma once
// The stored form of media times and time ranges, shared by every record that
// holds a time (clip edits, capture presets, intent data).
//
// A time is {"value":V,"timescale":T,"flags":F,"epoch":E}: the four fields as
// they stand, written in this order, all four required on reading (in any
// order). Nothing is normalised or checked: an invalid or indefinite time is
// written as its fields and reads back as them.
// A range is {"start":<time>,"end":<time>}, end = start + duration; reading
// builds duration = end - start, so an end before the start gives a negative
// duration.
//
// Reading fails with a DecodingError on a missing key, a value of the wrong
// JSON type, or an integer that does not fit its field; nothing is half-filled.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <VantorAppKit/MediaTime.h>

namespace appkit {

struct DecodingError {
    enum class Kind : std::uint8_t {
        keyNotFound,    // a required key is missing
        typeMismatch,   // a value has the wrong JSON type, or an integer does not fit its field
        dataCorrupted,  // the text is no JSON document
    };
    Kind kind = Kind::dataCorrupted;
    std::string codingPath;  // keys from the root, joined by "."
    std::string message;

    std::string description() const;
};

// Why a record could not be written: a value that has no stored form (a number
// that is not finite, a clip that is not a plain file in the project's folder…).
struct EncodingError {
    std::string codingPath;  // keys from the root, joined by "."
    std::string message;

    std::string description() const;
};

// Records keep their keys in the written order.
nlohmann::ordered_json toJson(const MediaTime &time);
nlohmann::ordered_json toJson(const TimeRange &range);

std::expected<MediaTime, DecodingError> mediaTimeFromJson(const nlohmann::json &json);
std::expected<TimeRange, DecodingError> timeRangeFromJson(const nlohmann::json &json);

// Compact JSON text out; parse errors in as dataCorrupted.
std::string toJsonText(const MediaTime &time);
std::string toJsonText(const TimeRange &range);
std::expected<MediaTime, DecodingError> mediaTimeFromJsonText(std::string_view text);
std::expected<TimeRange, DecodingError> timeRangeFromJsonText(std::string_view text);

}  // namespace appkit
