#pragma once
// The second case's bare log: raw lines for the app's log delegate alone.
//
// Thread rules: callable from any thread; the delegate gets the line on the main
// queue, in order with the framework's other log lines.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zentrix {

// Hands "[BARE]:" followed by `text` to the log delegate, if one is installed; prints nothing.
void LogBare(std::string_view text);

// A packet as the session's dumps show it: each byte as " %2X " (upper-case hex, a
// space before a single digit), joined with single spaces, ending in a line feed.
std::string hexDump(std::span<const std::uint8_t> bytes);

}  // namespace zentrix
