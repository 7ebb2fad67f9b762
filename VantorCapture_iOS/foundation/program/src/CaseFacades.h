#pragma once
// The cases on the accessory port: the process's facades over the standard
// defaults, on the machine's USB ports or on the port links of a folder.
// (Apart from main.cpp: the accessory layer's reactive header and Qt's macros do
// not meet in one unit.)

#include <VantorVoltshell/Voltshell.h>
#include <VantorZentrix/Zentrix.h>

#include <memory>
#include <string>

namespace app {

struct CaseFacades {
    std::shared_ptr<voltshell::Voltshell> battery;
    std::shared_ptr<zentrix::Zentrix> second;
};

// `portFolder` empty: the machine's USB ports.
CaseFacades makeCaseFacades(const std::string &portFolder);

}  // namespace app
