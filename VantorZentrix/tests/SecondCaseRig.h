#pragma once
// A simulated second case on a pseudo-terminal, reached through the real serial
// session: the battery case's rig (SimulatedCaseRig.h) with the second case's USB
// ids and protocol.

#include "../../VantorVoltshell/tests/SimulatedCaseRig.h"

#include <Platform/Accessory/SimulatedSecondCase.h>

namespace zentrix::testing {

inline constexpr std::uint16_t kVendor = 0x1209;
inline constexpr std::uint16_t kProduct = 0x5644;
inline const std::string kProtocol = "com.vantor.voltshell2";

struct SecondCaseRig : voltshell::testing::SimulatedCaseRig<platform::accessory::SimulatedSecondCase> {
    explicit SecondCaseRig(platform::accessory::SimulatedSecondCase::Config config = {})
        : SimulatedCaseRig(std::move(config), kVendor, kProduct, "Second Case", kProtocol)
    {
    }
};

}  // namespace zentrix::testing
