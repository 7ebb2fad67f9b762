#include <VantorZentrix/FirmwareManifest.h>

#include <VantorVoltshell/Version.h>

#include <nlohmann/json.hpp>

namespace zentrix {

std::string_view slotName(FirmwareSlot slot)
{
    return slot == FirmwareSlot::A ? "slotA" : "slotB";
}

std::optional<FirmwareSlot> firmwareSlotNamed(std::string_view name)
{
    if (name == "slotA")
        return FirmwareSlot::A;
    if (name == "slotB")
        return FirmwareSlot::B;
    return std::nullopt;
}

std::string ManifestError::text() const
{
    switch (kind) {
    case Kind::missingMember: return "The firmware information lacks \"" + detail + "\"";
    case Kind::notPlainName: return "The firmware information names no plain file in \"" + detail + "\"";
    case Kind::unknownSlot: return "The case reports no firmware slot an image is made for";
    case Kind::unsignedSlot: return "The firmware information has no signed entry for \"" + detail + "\"";
    }
    return {};
}

namespace {
std::expected<std::string, ManifestError> stringMember(const nlohmann::json &object, const char *member)
{
    const auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        return std::unexpected(ManifestError{ManifestError::Kind::missingMember, member});
    return it->get<std::string>();
}
}  // namespace

std::expected<FirmwareManifest, ManifestError> parseFirmwareManifest(const nlohmann::json &info)
{
    using Kind = ManifestError::Kind;
    if (!info.is_object())
        return std::unexpected(ManifestError{Kind::missingMember, "firmwareRevision"});
    FirmwareManifest manifest;
    auto revision = stringMember(info, "firmwareRevision");
    if (!revision)
        return std::unexpected(revision.error());
    manifest.firmwareRevision = std::move(*revision);
    const auto entry = info.find("fwIPX");
    if (entry == info.end() || !entry->is_object() || entry->empty())
        return std::unexpected(ManifestError{Kind::missingMember, "fwIPX"});
    for (auto [member, field] : {std::pair{"fileNameSlotA", &manifest.slotA.fileName},
                                 std::pair{"fileNameSlotB", &manifest.slotB.fileName},
                                 std::pair{"description", &manifest.description}}) {
        auto value = stringMember(*entry, member);
        if (!value)
            return std::unexpected(value.error());
        *field = std::move(*value);
    }
    for (auto [member, name] : {std::pair{"fileNameSlotA", &manifest.slotA.fileName},
                                std::pair{"fileNameSlotB", &manifest.slotB.fileName}})
        if (!isPlainFileName(*name))
            return std::unexpected(ManifestError{Kind::notPlainName, member});
    // Each slot's file carries its own digest and signature; one pair for both files
    // (the older format) cannot be right for both and offers nothing.
    for (const FirmwareSlot slot : {FirmwareSlot::A, FirmwareSlot::B}) {
        const std::string name(slotName(slot));
        const auto signedEntry = entry->find(name);
        SlotImage &image = slot == FirmwareSlot::A ? manifest.slotA : manifest.slotB;
        if (signedEntry == entry->end() || !signedEntry->is_object())
            return std::unexpected(ManifestError{Kind::unsignedSlot, name});
        auto sha256 = stringMember(*signedEntry, "sha256");
        auto signature = stringMember(*signedEntry, "signature");
        if (!sha256 || !signature)
            return std::unexpected(ManifestError{Kind::unsignedSlot, name});
        image.sha256 = std::move(*sha256);
        image.signature = std::move(*signature);
    }
    const auto required = info.find("firmwareIsRequired");
    manifest.firmwareIsRequired = required != info.end() && required->is_boolean() && required->get<bool>();
    return manifest;
}

std::expected<FirmwareSlot, ManifestError> targetSlot(std::optional<std::uint8_t> runningSlot)
{
    if (runningSlot == 0)
        return FirmwareSlot::B;
    if (runningSlot == 1)
        return FirmwareSlot::A;
    return std::unexpected(ManifestError{ManifestError::Kind::unknownSlot, {}});
}

std::expected<std::string, ManifestError> imageFileName(const FirmwareManifest &manifest,
                                                        std::optional<std::uint8_t> runningSlot)
{
    const auto slot = targetSlot(runningSlot);
    if (!slot)
        return std::unexpected(slot.error());
    return manifest.image(*slot).fileName;
}

FirmwareUpdateState availability(const FirmwareManifest &manifest, std::optional<std::string_view> installedVersion)
{
    const bool newer = !installedVersion || installedVersion->empty()
                       || voltshell::compareVersions(manifest.firmwareRevision, *installedVersion) > 0;
    if (!newer)
        return FirmwareUpdateState::None;
    return manifest.firmwareIsRequired ? FirmwareUpdateState::UpdateAvailableRequired
                                       : FirmwareUpdateState::UpdateAvailableOptional;
}

std::string ImageRefusal::text() const
{
    std::string base;
    switch (kind) {
    case Kind::signature: base = "The firmware image does not match its signed manifest"; break;
    case Kind::invalidImage: base = "The firmware image is not valid"; break;
    case Kind::noRecords: base = "The firmware image holds nothing to write"; break;
    case Kind::notNewer: base = "The firmware is not newer than the case's firmware"; break;
    case Kind::wrongSlot: base = "The firmware image is made for the other slot"; break;
    }
    return detail.empty() ? base : base + " (" + detail + ")";
}

std::expected<FirmwareLoader, ImageRefusal> verifiedImage(std::span<const std::uint8_t> image,
                                                          const FirmwareManifest &manifest, FirmwareSlot slot,
                                                          std::string_view usbId,
                                                          const voltshell::Ed25519PublicKey &key)
{
    const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
    const SlotImage &entry = manifest.image(slot);
    const voltshell::FirmwareTarget target{manifest.firmwareRevision, std::string(kManifestEntry), std::string(usbId),
                                           std::string(slotName(slot))};
    if (auto verified = voltshell::verifyFirmwareImage(bytes, target, entry.sha256, entry.signature, key); !verified)
        return std::unexpected(ImageRefusal{ImageRefusal::Kind::signature, verified.error().text()});
    auto loaded = FirmwareLoader::load(image);
    if (!loaded)
        return std::unexpected(ImageRefusal{ImageRefusal::Kind::invalidImage, loaded.error().text()});
    if (loaded->binLines().empty())
        return std::unexpected(ImageRefusal{ImageRefusal::Kind::noRecords, {}});
    return std::move(*loaded);
}

}  // namespace zentrix
