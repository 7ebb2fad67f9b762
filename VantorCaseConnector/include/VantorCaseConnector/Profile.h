#pragma once
// The phone case's GATT vocabulary: service and characteristic types with their
// identifiers, the shutter-button states.

#include <Platform/Bluetooth/Bluetooth.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caseconnector {

using platform::bluetooth::Bytes;
using BluetoothUUID = platform::bluetooth::UUID;

enum class ServiceType { BatteryService, LensService, DeviceInformation, DFU, HID };
enum class CharacteristicType {
    BatteryLevel,
    ShutterButtonFull,
    ShutterButtonHalf,
    LensType,
    HardwareRevision,
    ManufacturerName,
    FirmwareRevision,
    SoftwareRevision,
    DFUControlPoint,
    DFUPacket,
    DFUVersion,
    HIDEnabled,
};

// Raw values ("Battery Service"), case names ("BatteryService") and identifiers.
std::string_view rawValue(ServiceType type);
std::string_view caseName(ServiceType type);
BluetoothUUID uuid(ServiceType type);
std::optional<ServiceType> serviceTypeFromRawValue(std::string_view raw);  // exact, case-sensitive

std::string_view rawValue(CharacteristicType type);
std::string_view caseName(CharacteristicType type);
BluetoothUUID uuid(CharacteristicType type);
std::optional<CharacteristicType> characteristicTypeFromRawValue(std::string_view raw);
bool shouldNotify(CharacteristicType type);
bool shouldRead(CharacteristicType type);

// The services discovered after connecting: DFU, lens, device information, battery.
std::vector<BluetoothUUID> discoverableServices();

// The service the case advertises ("1523"), and the keyboard service ("1812").
BluetoothUUID scanServiceUUID();
BluetoothUUID hidServiceUUID();

enum class CaseShutterState : std::int64_t { none = 0, down = 1, up = 2, halfDown = 3, halfUp = 4 };
std::optional<CaseShutterState> caseShutterStateFromRawValue(std::int64_t raw);
const char *text(CaseShutterState state);

}  // namespace caseconnector
