#include <VantorZentrix/Log.h>

#include <VantorVoltshell/Log.h>

#include <Platform/Dispatch/Dispatch.h>

#include <string>

namespace zentrix {

void LogBare(std::string_view text)
{
    platform::dispatch::Queue::main()->async(
        [line = "[BARE]:" + std::string(text)] { voltshell::LogManager::shared().logMessage(line); });
}

}  // namespace zentrix
