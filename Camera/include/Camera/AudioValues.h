#pragma once
// Values of recorded audio: sample depth, sample rate and the preferred built-in
// microphone. Each is stored as its integer raw value.

#include <array>
#include <cstdint>
#include <optional>

namespace camera {

enum class BitDepth : std::int32_t { b16 = 0, b24 = 1 };
enum class SampleRate : std::int32_t { k44_1 = 0, k48 = 1 };
enum class MicrophoneLocation : std::int32_t { front = 0, back = 1, bottom = 2, top = 3, none = 4 };

namespace bit_depth {
inline constexpr std::array<BitDepth, 2> allCases = {BitDepth::b16, BitDepth::b24};
std::optional<BitDepth> fromRawValue(std::int64_t raw);
}  // namespace bit_depth
namespace sample_rate {
inline constexpr std::array<SampleRate, 2> allCases = {SampleRate::k44_1, SampleRate::k48};
std::optional<SampleRate> fromRawValue(std::int64_t raw);
}  // namespace sample_rate
namespace microphone_location {
inline constexpr std::array<MicrophoneLocation, 5> allCases = {
    MicrophoneLocation::front, MicrophoneLocation::back, MicrophoneLocation::bottom, MicrophoneLocation::top,
    MicrophoneLocation::none};
std::optional<MicrophoneLocation> fromRawValue(std::int64_t raw);
}  // namespace microphone_location

// "16 Bit", "24 Bit".
const char *displayableTitle(BitDepth depth);
// "44.1 kHz", "48 kHz".
const char *displayableTitle(SampleRate rate);
// "Front", "Back", "Bottom", "Top", "None".
const char *displayableTitle(MicrophoneLocation location);

}  // namespace camera
