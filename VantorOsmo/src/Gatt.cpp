/*
 * Describes the gimbal's GATT layout in two constant tables and answers lookups from them. Going
 * from type to text indexes a table directly, while going from raw text to type searches it.
 * cbuuid builds the platform UUID from the table's text, so scanning, discovery and matching share
 * one source.
 */
#include <VantorOsmo/Gatt.h>

#include <array>

namespace osmo {

namespace bt = platform::bluetooth;

namespace {

struct ServiceEntry {
    OsmoServiceType type;
    std::string_view raw, name, uuid;
};
struct CharacteristicEntry {
    CharacteristicType type;
    std::string_view raw, name, uuid;
};

// The one table of the layout.
constexpr std::array<ServiceEntry, 2> kServices{{
    {OsmoServiceType::DeviceInformation, "Device Information", "DeviceInformation", "0x180A"},
    {OsmoServiceType::ZoomService, "Toggle Service", "ZoomService", "0xFFF0"},
}};
constexpr std::array<CharacteristicEntry, 3> kCharacteristics{{
    {CharacteristicType::manufacturereName, "Manufacturer Name", "manufacturereName", "0x2A29"},
    {CharacteristicType::readFromOsmo, "Read from Osmo", "readFromOsmo", "0xFFF4"},
    {CharacteristicType::writeToOsmo, "Write to Osmo", "writeToOsmo", "0xFFF5"},
}};
// These lists decide what characteristicTypes offers for a service. writeToOsmo has a table row
// but is in neither list.
constexpr CharacteristicType kDeviceInformationCharacteristics[] = {CharacteristicType::manufacturereName};
constexpr CharacteristicType kZoomServiceCharacteristics[] = {CharacteristicType::readFromOsmo};

// The enum value is the row index, so the rows must stay in the enum's order; a new type without a
// row would read past the end.
const ServiceEntry &entry(OsmoServiceType type)
{
    return kServices[std::size_t(type)];
}
const CharacteristicEntry &entry(CharacteristicType type)
{
    return kCharacteristics[std::size_t(type)];
}

}  // namespace

std::string_view rawValue(OsmoServiceType type)
{
    return entry(type).raw;
}
std::string_view rawValue(CharacteristicType type)
{
    return entry(type).raw;
}
std::string_view caseName(OsmoServiceType type)
{
    return entry(type).name;
}
std::string_view caseName(CharacteristicType type)
{
    return entry(type).name;
}
std::string_view uuidString(OsmoServiceType type)
{
    return entry(type).uuid;
}
std::string_view uuidString(CharacteristicType type)
{
    return entry(type).uuid;
}

// Matches the raw column exactly: "Toggle Service" gives ZoomService, while the case name
// "ZoomService" gives none.
std::optional<OsmoServiceType> osmoServiceType(std::string_view raw)
{
    for (const auto &e : kServices)
        if (e.raw == raw)
            return e.type;
    return std::nullopt;
}

std::optional<CharacteristicType> characteristicType(std::string_view raw)
{
    for (const auto &e : kCharacteristics)
        if (e.raw == raw)
            return e.type;
    return std::nullopt;
}

bt::UUID cbuuid(OsmoServiceType type)
{
    return bt::UUID::of(uuidString(type));
}
bt::UUID cbuuid(CharacteristicType type)
{
    return bt::UUID::of(uuidString(type));
}

std::span<const CharacteristicType> characteristicTypes(OsmoServiceType type)
{
    // Anything but DeviceInformation gets the zoom list, so a further service type needs its own
    // branch. The span refers to a static array and stays valid.
    if (type == OsmoServiceType::DeviceInformation)
        return kDeviceInformationCharacteristics;
    return kZoomServiceCharacteristics;
}

}  // namespace osmo
