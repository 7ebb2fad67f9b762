#pragma once
// What the presenter decides about the manual controls apart from its state: the
// message of a control the device lacks, and when the battery-case drawer opens.

#include <App/CaptureControlValues/AdjustmentControlType.h>

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// "SHUTTER SPEED IS NOT SUPPORTED", "ISO IS NOT SUPPORTED", "FOCUS IS NOT SUPPORTED",
// "WHITE BALANCE IS NOT SUPPORTED", "DISTORTION CONTROL IS NOT SUPPORTED WITH RAW";
// none for the controls every device has.
std::optional<std::string> unsupportedControlMessage(AdjustmentControlType::Kind kind);

// The battery case as its drawer sees it.
enum class VoltshellConnectionState : std::uint8_t { disconnected, connected, bootloader, sessionOpen, sessionClosed };
enum class VoltshellFirmwareUpdateState : std::uint8_t {
    none,
    updateAvailable,
    updateStarted,
    firmwareFileLoaded,
    updating,
    reset,
    updateFinished,
    updateFailed,
};
// The drawer's state (2 boot loader, 1 update offered, 0 otherwise), or none when
// the drawer does not open: a device the case does not fit, a connected or closed
// session that is not updating, or no firmware revision to show.
std::optional<int> voltshellDrawerState(bool compatibleDevice, VoltshellConnectionState connection,
                                        VoltshellFirmwareUpdateState update, bool offerFirmwareUpdate,
                                        const std::optional<std::string> &firmwareRevision);

}  // namespace app
