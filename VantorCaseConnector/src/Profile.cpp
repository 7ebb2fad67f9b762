/*
 * Describes the Bluetooth services and characteristics in two constant tables and answers lookups
 * on them. Going from a type to its data, row indexes a table by the enum's number; going from raw
 * text to a type, the table is searched. The shutter state conversions and the two fixed UUIDs at
 * the end do not use the tables.
 */
#include <VantorCaseConnector/Profile.h>

#include <array>

namespace caseconnector {

namespace {

// raw is the spaced text that the reverse lookup matches, name is the enumerator's spelling, and
// id is the text that uuid turns into a BluetoothUUID on every call.
struct ServiceRow {
    ServiceType type;
    std::string_view raw, name, id;
};
// Rows must stand in the order of the ServiceType enumerators, because row indexes and never
// compares the type column. A row out of place would silently return another service's data.
constexpr std::array<ServiceRow, 5> kServices{{
    {ServiceType::BatteryService, "Battery Service", "BatteryService", "0x180F"},
    {ServiceType::LensService, "Lens Service", "LensService", "02271523-94DC-D697-A11C-7FAD2B46E74B"},
    {ServiceType::DeviceInformation, "Device Information", "DeviceInformation", "0x180A"},
    {ServiceType::DFU, "DFU Service", "DFU", "00001530-1212-EFDE-1523-785FEABCD123"},
    {ServiceType::HID, "Human Interface Device", "HID", "0x1812"},
}};

struct CharacteristicRow {
    CharacteristicType type;
    std::string_view raw, name, id;
    bool notify, read;
};
// The same order rule applies for CharacteristicType. The last two columns, notify and read, are
// independent: BatteryLevel has both, LensType only notify, FirmwareRevision only read and
// DFUPacket neither.
constexpr std::array<CharacteristicRow, 12> kCharacteristics{{
    {CharacteristicType::BatteryLevel, "Battery Level", "BatteryLevel", "0x2A19", true, true},
    {CharacteristicType::ShutterButtonFull, "Shutter Button Full", "ShutterButtonFull", "0x1531", true, false},
    {CharacteristicType::ShutterButtonHalf, "Shutter Button Half", "ShutterButtonHalf", "0x1529", true, false},
    {CharacteristicType::LensType, "Lens Type", "LensType", "0x1525", true, false},
    {CharacteristicType::HardwareRevision, "Hardware Revision", "HardwareRevision", "0x2A27", false, true},
    {CharacteristicType::ManufacturerName, "Manufacturer Name", "ManufacturerName", "0x2A29", false, true},
    {CharacteristicType::FirmwareRevision, "Firmware Revision", "FirmwareRevision", "0x2A26", false, true},
    {CharacteristicType::SoftwareRevision, "Software Revision", "SoftwareRevision", "0x2A28", false, true},
    {CharacteristicType::DFUControlPoint, "DFU Control Point", "DFUControlPoint", "00001531-1212-EFDE-1523-785FEABCD123", false, false},
    {CharacteristicType::DFUPacket, "DFU Packet", "DFUPacket", "00001532-1212-EFDE-1523-785FEABCD123", false, false},
    {CharacteristicType::DFUVersion, "DFU Version", "DFUVersion", "00001534-1212-EFDE-1523-785FEABCD123", false, true},
    {CharacteristicType::HIDEnabled, "HID Enabled", "HIDEnabled", "02271533-94DC-D697-A11C-7FAD2B46E74B", false, false},
}};

const ServiceRow &row(ServiceType t)
{
    // There is no range check, so the argument must be a real enumerator. The tables are static,
    // which keeps the returned reference and the string views taken from it valid.
    return kServices[std::size_t(t)];
}
const CharacteristicRow &row(CharacteristicType t)
{
    return kCharacteristics[std::size_t(t)];
}

}  // namespace

std::string_view rawValue(ServiceType type) { return row(type).raw; }
std::string_view caseName(ServiceType type) { return row(type).name; }
BluetoothUUID uuid(ServiceType type) { return BluetoothUUID::of(row(type).id); }

std::optional<ServiceType> serviceTypeFromRawValue(std::string_view raw)
{
    // The match is exact, spaces and case included: "Battery Service" is found, while the case
    // name "BatteryService" gives nullopt.
    for (auto &r : kServices)
        if (r.raw == raw)
            return r.type;
    return std::nullopt;
}

std::string_view rawValue(CharacteristicType type) { return row(type).raw; }
std::string_view caseName(CharacteristicType type) { return row(type).name; }
BluetoothUUID uuid(CharacteristicType type) { return BluetoothUUID::of(row(type).id); }
bool shouldNotify(CharacteristicType type) { return row(type).notify; }
bool shouldRead(CharacteristicType type) { return row(type).read; }

std::optional<CharacteristicType> characteristicTypeFromRawValue(std::string_view raw)
{
    // As for services, only the spaced form matches, so "DFU Packet" is found and "DFUPacket" is
    // not.
    for (auto &r : kCharacteristics)
        if (r.raw == raw)
            return r.type;
    return std::nullopt;
}

std::vector<BluetoothUUID> discoverableServices()
{
    // HID has a table row but is left out of this list; its UUID is available separately from
    // hidServiceUUID.
    return {uuid(ServiceType::DFU), uuid(ServiceType::LensService), uuid(ServiceType::DeviceInformation),
            uuid(ServiceType::BatteryService)};
}

// This id has no row in kServices, so it cannot be looked up as a ServiceType. The HID id below
// does repeat a table entry.
BluetoothUUID scanServiceUUID() { return BluetoothUUID::of("1523"); }
BluetoothUUID hidServiceUUID() { return BluetoothUUID::of("1812"); }

std::optional<CaseShutterState> caseShutterStateFromRawValue(std::int64_t raw)
{
    // The check is made on the full 64-bit value before the cast, so a number such as 257 is
    // refused and cannot be narrowed into a valid state.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return CaseShutterState(raw);
}

const char *text(CaseShutterState state)
{
    switch (state) {
    case CaseShutterState::none: return "none";
    case CaseShutterState::down: return "down";
    case CaseShutterState::up: return "up";
    case CaseShutterState::halfDown: return "halfDown";
    case CaseShutterState::halfUp: return "halfUp";
    }
    // Reached only by a value that is not an enumerator.
    return "?";
}

}  // namespace caseconnector
