#pragma once
// A simulated battery case on a pseudo-terminal, reached through the real serial
// session (SimulatedCaseRig.h), with a battery smoothing of its own.

#include "SimulatedCaseRig.h"

#include <VantorVoltshell/CaseValues.h>

#include <Platform/Accessory/SimulatedBatteryCase.h>

namespace voltshell::testing {

inline constexpr std::uint16_t kVendor = 0x1209;
inline constexpr std::uint16_t kProduct = 0x5643;
inline const std::string kProtocol = "com.vantor.voltshell";

struct CaseRig : SimulatedCaseRig<platform::accessory::SimulatedBatteryCase> {
    explicit CaseRig(platform::accessory::SimulatedBatteryCase::Config config = {})
        : SimulatedCaseRig(config, kVendor, kProduct, "Battery Case", kProtocol)
    {
        smoothing.setDefaults(defaults);
    }
    // What waits on the main queue may still read the smoothing.
    ~CaseRig() { platform::dispatch::MainQueue::drain(); }

    BatterySmoothing smoothing;
};

}  // namespace voltshell::testing
