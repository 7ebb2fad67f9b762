#pragma once
// A 128-bit universally unique identifier in its canonical 36-character text
// form (8-4-4-4-12 hexadecimal digits with hyphens).
//
// Thread rules: plain values; random() may be called from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) identifier.
    static UUID random();
    // The canonical form in either case; none for anything else.
    static std::optional<UUID> fromString(std::string_view text);
    // Upper-case canonical form.
    std::string uuidString() const;

    bool operator==(const UUID &) const = default;
    auto operator<=>(const UUID &) const = default;
};

}  // namespace platform
