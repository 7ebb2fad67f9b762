#pragma once
// The focus and exposure crosshairs: combined or separated, locked or not.

#include <cstdint>

namespace app {

enum class CrosshairsState : std::uint8_t {
    combinedUnlocked,
    combinedLocked,
    separatedLocked,
    focusLockedExposureUnlocked,
    focusUnlockedExposureLocked,
    separatedUnlocked,
};

}  // namespace app
