#pragma once
// Decoding of the gimbal's zoom notification (characteristic 0xFFF4):
//
//   bytes 0-5   prefix 55 11 04 92 09 02 (Osmo Mobile 2) or 55 11 04 92 E5 02 (Osmo Mobile 3)
//   byte 11     1: a side of the rocker is held; anything else: released
//   byte 13     read only when byte 11 is 1: 1 up, anything else down
//
// Thread rules: pure functions, usable from any thread.

#include <VantorOsmo/ZoomButton.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace osmo {

inline constexpr std::string_view osmo2VolumePrefix = "551104920902";
inline constexpr std::string_view osmo3VolumePrefix = "55110492e502";

// The bytes as lower-case hex digits, two per byte, without separators.
std::string hex(std::span<const std::uint8_t> bytes);

// Why a value update was not handed on as a zoom state.
enum class ZoomValueError : std::uint8_t {
    noValue,                // the update carried no value
    notZoomCharacteristic,  // the value belongs to another characteristic
    unknownPrefix,          // the first six bytes are neither prefix (shorter values included)
    truncated,              // the prefix matches but byte 11 (or byte 13 when byte 11 is 1) is missing
};
std::string_view text(ZoomValueError error);

// The rocker state a zoom notification carries.
std::expected<ZoomButton, ZoomValueError> decodeZoomValue(std::span<const std::uint8_t> value);

}  // namespace osmo
