/*
 * Maps raw integers to the audio enums and the enums to English titles. Each fromRawValue checks
 * the range before it casts, so a number outside it, such as 5 for a microphone location, gives
 * nullopt instead of an enum value that matches no title.
 */
#include <Camera/AudioValues.h>

namespace camera {

namespace bit_depth {
std::optional<BitDepth> fromRawValue(std::int64_t raw)
{
    return raw == 0 || raw == 1 ? std::optional(BitDepth(raw)) : std::nullopt;
}
}  // namespace bit_depth

namespace sample_rate {
std::optional<SampleRate> fromRawValue(std::int64_t raw)
{
    return raw == 0 || raw == 1 ? std::optional(SampleRate(raw)) : std::nullopt;
}
}  // namespace sample_rate

namespace microphone_location {
std::optional<MicrophoneLocation> fromRawValue(std::int64_t raw)
{
    return raw >= 0 && raw <= 4 ? std::optional(MicrophoneLocation(raw)) : std::nullopt;
}
}  // namespace microphone_location

const char *displayableTitle(BitDepth depth)
{
    // Anything but b16 gets the second title, so another depth would need its own branch.
    return depth == BitDepth::b16 ? "16 Bit" : "24 Bit";
}

const char *displayableTitle(SampleRate rate)
{
    return rate == SampleRate::k44_1 ? "44.1 kHz" : "48 kHz";
}

const char *displayableTitle(MicrophoneLocation location)
{
    switch (location) {
    case MicrophoneLocation::front: return "Front";
    case MicrophoneLocation::back: return "Back";
    case MicrophoneLocation::bottom: return "Bottom";
    case MicrophoneLocation::top: return "Top";
    case MicrophoneLocation::none: break;
    }
    // Reached for none, and for a value that matches no case.
    return "None";
}

}  // namespace camera
