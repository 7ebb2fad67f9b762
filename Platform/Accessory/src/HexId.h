#pragma once
// A USB vendor or product identifier written in hexadecimal ("1209"), as udev and
// port links name them.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::accessory {

inline std::optional<std::uint16_t> hexId(std::string_view text)
{
    std::uint16_t value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace platform::accessory
