/*
 * Converts a control choice to display text and to a two-byte code, and reads such codes back. The
 * first byte selects the form: an effect number, a position in one table of plain kinds, or the
 * mark for no type. Encoding and decoding share that table, so its order is part of the byte
 * format.
 */
#include <App/CaptureControlValues/AdjustmentControlType.h>

#include <array>

namespace app {

const char *text(SlowShutterType type)
{
    return type == SlowShutterType::lightTrails ? "LIGHT TRAILS" : "MOTION BLUR";
}

std::string AdjustmentControlType::description() const
{
    switch (kind) {
    case Kind::shutterSpeed: return "Shutter";
    case Kind::iso: return "Iso";
    case Kind::exposure: return "Exposure";
    case Kind::focus: return "Focus";
    case Kind::temperature: return "Temperature";
    case Kind::none: return "None";
    case Kind::distortion: return "Distortion";
    case Kind::interval: return "Interval";
    case Kind::duration: return "Duration";
    case Kind::bracketing: return "Bracketing";
    case Kind::unknown: return "Unknown";
    case Kind::slowShutter: {
        // Missing options count as motion blur with bulb, the same defaults that operator==
        // applies.
        const SlowShutterOptions options = slowShutterOptions.value_or(SlowShutterOptions{});
        return std::string(text(options.type)) + " " + displayText(options.exposure);
    }
    }
    return "Unknown";
}

namespace {
using K = AdjustmentControlType::Kind;
// The plain cases in the order of their first byte, from 2 on.
constexpr std::array<K, 11> kPlainKinds = {K::shutterSpeed, K::iso,      K::exposure, K::focus,
                                           K::temperature,  K::none,     K::distortion, K::interval,
                                           K::duration,     K::bracketing, K::unknown};
constexpr std::uint8_t kFirstPlainByte = 2;
// Must stay just past the table's codes: 2 + 11 kinds = 13. A twelfth plain kind would collide
// with it.
constexpr std::uint8_t kNoTypeByte = 13;
constexpr std::uint8_t kExposureLengthCount = 9;  // bulb … thirtySeconds
}  // namespace

AdjustmentControlTypeBytes encode(const std::optional<AdjustmentControlType> &type)
{
    if (!type)
        return {kNoTypeByte, 0};
    if (type->kind == K::slowShutter) {
        const SlowShutterOptions options = type->slowShutterOptions.value_or(SlowShutterOptions{});
        // The enumerators' numeric values are the code, so light trails with fifteenSeconds gives
        // {1, 7}; renumbering either enum changes it.
        return {std::uint8_t(options.type), std::uint8_t(options.exposure)};
    }
    for (std::size_t i = 0; i < kPlainKinds.size(); ++i)
        if (kPlainKinds[i] == type->kind)
            return {std::uint8_t(kFirstPlainByte + i), 0};
    return {std::uint8_t(kFirstPlainByte + kPlainKinds.size() - 1), 0};  // not reached: every kind is listed
}

const char *text(AdjustmentControlTypeDecodingError error)
{
    return error == AdjustmentControlTypeDecodingError::unknownFirstByte ? "Unknown control type"
                                                                         : "Unknown slow-shutter exposure length";
}

std::expected<std::optional<AdjustmentControlType>, AdjustmentControlTypeDecodingError>
decodeAdjustmentControlType(AdjustmentControlTypeBytes bytes)
{
    const auto [first, second] = bytes;
    if (first < kFirstPlainByte) {
        // Checked before the cast, so that only declared exposure lengths come out.
        if (second >= kExposureLengthCount)
            return std::unexpected(AdjustmentControlTypeDecodingError::unknownSecondByte);
        return AdjustmentControlType::slowShutter(
            SlowShutterOptions{SlowShutterType(first), SlowShutterExposureLength(second)});
    }
    if (first > kNoTypeByte)
        return std::unexpected(AdjustmentControlTypeDecodingError::unknownFirstByte);
    // Keeps one code per plain value: {3, 0} is ISO, while {3, 1} is an error.
    if (second != 0)
        return std::unexpected(AdjustmentControlTypeDecodingError::unknownSecondByte);
    // Success with an empty optional, not an error. It has to come before the lookup, since 13 - 2
    // = 11 is past the table's last index.
    if (first == kNoTypeByte)
        return std::optional<AdjustmentControlType>{};
    // First byte 9 gives index 7, interval.
    return adjustmentControl(kPlainKinds[first - kFirstPlainByte]);
}

}  // namespace app
