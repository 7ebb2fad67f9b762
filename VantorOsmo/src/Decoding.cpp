/*
 * Turns the raw bytes of a zoom notification into a rocker state, or into an error that text()
 * words for people.
 */
#include <VantorOsmo/Decoding.h>

namespace osmo {

std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High digit first and in lower case, so a prefix constant must be written the same way to
        // match.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

std::string_view text(ZoomValueError error)
{
    switch (error) {
    case ZoomValueError::noValue:
        return "the update carried no value";
    case ZoomValueError::notZoomCharacteristic:
        return "the value is not from the zoom characteristic";
    case ZoomValueError::unknownPrefix:
        return "the value does not start with a gimbal zoom prefix";
    case ZoomValueError::truncated:
        break;
    }
    return "the value ends before the zoom rocker state";
}

std::expected<ZoomButton, ZoomValueError> decodeZoomValue(std::span<const std::uint8_t> value)
{
    constexpr std::size_t kPrefixBytes = 6, kHeldByte = 11, kSideByte = 13;
    // The minimum is needed because first() must not ask for more bytes than exist; a short value
    // then fails as unknownPrefix.
    const auto prefix = hex(value.first(std::min(value.size(), kPrefixBytes)));
    if (prefix != osmo2VolumePrefix && prefix != osmo3VolumePrefix)
        return std::unexpected(ZoomValueError::unknownPrefix);
    if (value.size() <= kHeldByte)
        return std::unexpected(ZoomValueError::truncated);
    // Twelve bytes are enough for none; the side byte is required only when byte 11 is 1. With
    // byte 13 at 1 the result is up, with 0 or 2 it is down.
    if (value[kHeldByte] != 1)
        return ZoomButton::none;
    if (value.size() <= kSideByte)
        return std::unexpected(ZoomValueError::truncated);
    return value[kSideByte] == 1 ? ZoomButton::up : ZoomButton::down;
}

}  // namespace osmo
