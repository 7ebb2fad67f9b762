/*
 * Names hardware keys and phases, maps Qt key codes to HardwareKey, and lets SimulatedKeySource
 * pass made-up events straight to its handler within the caller's call.
 */
#include <Platform/Input/Keys.h>

namespace platform::input {

std::string_view text(HardwareKey key)
{
    switch (key) {
    case HardwareKey::volumeUp: return "volume up";
    case HardwareKey::volumeDown: return "volume down";
    case HardwareKey::camera: return "camera";
    case HardwareKey::cameraFocus: return "camera focus";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

std::string_view text(KeyPhase phase)
{
    switch (phase) {
    case KeyPhase::began: return "began";
    case KeyPhase::repeated: return "repeated";
    case KeyPhase::ended: return "ended";
    case KeyPhase::cancelled: return "cancelled";
    }
    return "?";
}

void SimulatedKeySource::send(HardwareKey key, KeyPhase phase, std::optional<dispatch::Clock::TimePoint> at)
{
    if (!handler_)
        return;
    auto handler = handler_;  // the handler may replace itself
    // A given time lets a caller space events exactly without waiting for the clock.
    handler(KeyEvent{key, phase, at.value_or(dispatch::clock()->now())});
}

std::optional<HardwareKey> hardwareKeyForQtKey(int qtKey)
{
    // Qt::Key_VolumeDown 0x01000070, Key_VolumeUp 0x01000072, Key_Camera 0x01100020,
    // Key_CameraFocus 0x01100021 (kept as numbers: this file needs no Qt).
    switch (qtKey) {
    case 0x01000072: return HardwareKey::volumeUp;
    case 0x01000070: return HardwareKey::volumeDown;
    case 0x01100020: return HardwareKey::camera;
    case 0x01100021: return HardwareKey::cameraFocus;
    // The Qt event filter takes an empty result as the sign to pass the event on.
    default: return std::nullopt;
    }
}

}  // namespace platform::input
