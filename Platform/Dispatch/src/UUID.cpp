/*
 * Makes random UUIDs and converts them to and from the 36-character text form, keeping the 16
 * bytes in the order in which the text shows them.
 */
#include <Platform/Dispatch/UUID.h>

#include <charconv>
#include <random>

namespace platform {
namespace {

constexpr bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random()
{
    // Each thread has an engine of its own, seeded on its first call, so concurrent callers share
    // no state.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    UUID uuid;
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t word = engine();
        for (std::size_t j = 0; j < 8; ++j)
            uuid.bytes[i + j] = std::uint8_t(word >> (8 * j));
    }
    // Marks version 4 in the high half of byte 6 and variant 10 in the top two bits of byte 8:
    // 0xff becomes 0x4f and 0xbf.
    uuid.bytes[6] = std::uint8_t((uuid.bytes[6] & 0x0f) | 0x40);
    uuid.bytes[8] = std::uint8_t((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::optional<UUID> UUID::fromString(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    UUID uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Two hexadecimal digits, either case (an unsigned parse takes no sign).
        std::uint8_t value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Parsing stops at the first character that is no digit, so "4g" leaves `end` one short.
        if (error != std::errc{} || end != text.data() + i + 2 || isHyphenPosition(i + 1))
            return std::nullopt;
        uuid.bytes[byte++] = value;
        i += 2;
    }
    return uuid;
}

std::string UUID::uuidString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens precede bytes 4, 6, 8 and 10.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace platform
