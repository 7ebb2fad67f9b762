#pragma once
// The gimbal link's value types: the gimbal model, the zoom gesture and event, the
// link's own Bluetooth state and the device-information record.
//
// Thread rules: plain values, usable from any thread.

#include <VantorOsmo/ZoomButton.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osmo {

// The gimbal model, derived from the name the gimbal advertises.
enum class OsmoVersion : std::uint8_t { two, three, unknown };
// "DJI Osmo Mobile 2", "DJI Osmo Mobile 3", "DJI Osmo Mobile".
std::string_view description(OsmoVersion version);

enum class ZoomGesture : std::uint8_t { none, single, double_ };

// One recognised press of the zoom rocker.
struct ZoomEvent {
    ZoomEvent(ZoomGesture gesture, ZoomButton button) : gesture(gesture), button(button) {}
    ZoomGesture gesture;
    ZoomButton button;
    bool operator==(const ZoomEvent &) const = default;
};

std::string_view description(ZoomButton button);    // "none", "up", "down"
std::string_view description(ZoomGesture gesture);  // "none", "single", "double"

// The link's Bluetooth state; the raw values are the platform's manager states.
enum class VantorCentralManagerState : int { unknown = 0, resetting = 1, unsupported = 2, unauthorized = 3, poweredOff = 4, poweredOn = 5 };
// The state of a raw value 0 to 5; none for any other.
std::optional<VantorCentralManagerState> vantorCentralManagerState(int raw);
// "unknown", "resetting", "unsupported", "unauthorized", "poweredOff", "poweredOn".
std::string_view description(VantorCentralManagerState state);
// A system manager state by its raw value: 0 to 5 map to the same case, anything else to unknown.
VantorCentralManagerState asVantorCentralManagerState(int systemRaw);
// The description of a system manager state by raw value ("unknown" outside 0 to 5).
std::string_view systemStateDescription(int systemRaw);

// What the link knows of a gimbal's identity, filled once when its peripheral is made.
struct DeviceInformation {
    std::optional<std::string> name;
    std::optional<std::string> manufacturerName;
    bool operator==(const DeviceInformation &) const = default;
};

}  // namespace osmo
