#pragma once
// The gimbal's GATT layout as the link sees it: two services (Device Information
// and the vendor zoom service) and their characteristics. Only 0xFFF4 (zoom state,
// notified) and 0x2A29 (manufacturer name, read once) are ever used; 0xFFF5 is
// declared and never discovered or written: the link never writes to a gimbal.
//
// Thread rules: constants and pure functions, usable from any thread.

#include <Platform/Bluetooth/Bluetooth.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace osmo {

enum class OsmoServiceType : std::uint8_t { DeviceInformation, ZoomService };
enum class CharacteristicType : std::uint8_t { manufacturereName, readFromOsmo, writeToOsmo };

// Raw values: "Device Information", "Toggle Service"; "Manufacturer Name",
// "Read from Osmo", "Write to Osmo".
std::string_view rawValue(OsmoServiceType type);
std::string_view rawValue(CharacteristicType type);
// Exactly the raw values above (case-sensitive); none for any other text.
std::optional<OsmoServiceType> osmoServiceType(std::string_view raw);
std::optional<CharacteristicType> characteristicType(std::string_view raw);
// The case name as written in code ("DeviceInformation", "readFromOsmo", …).
std::string_view caseName(OsmoServiceType type);
std::string_view caseName(CharacteristicType type);

// "0x180A", "0xFFF0"; "0x2A29", "0xFFF4", "0xFFF5".
std::string_view uuidString(OsmoServiceType type);
std::string_view uuidString(CharacteristicType type);
// The Bluetooth UUID of each case.
platform::bluetooth::UUID cbuuid(OsmoServiceType type);
platform::bluetooth::UUID cbuuid(CharacteristicType type);

// The characteristic types the link creates for a service, in order.
std::span<const CharacteristicType> characteristicTypes(OsmoServiceType type);
// Both services in discovery and scan order: Device Information, then the zoom service.
inline constexpr OsmoServiceType kServiceOrder[] = {OsmoServiceType::DeviceInformation, OsmoServiceType::ZoomService};

}  // namespace osmo
