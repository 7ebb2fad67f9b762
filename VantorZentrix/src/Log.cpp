/*
 * Sends log lines to the shared log manager on the main queue and formats bytes as hex text.
 */
#include <VantorZentrix/Log.h>

#include <VantorVoltshell/Log.h>

#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <string>

namespace zentrix {

void LogBare(std::string_view text)
{
    // The text is copied, as the view may be gone when the queue runs the block.
    platform::dispatch::Queue::main()->async(
        [line = "[BARE]:" + std::string(text)] { voltshell::LogManager::shared().logMessage(line); });
}

std::string hexDump(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text += fmt::format("{}{:>2X} ", i ? "  " : " ", unsigned(bytes[i]));
    return text + "\n";
}

}  // namespace zentrix
