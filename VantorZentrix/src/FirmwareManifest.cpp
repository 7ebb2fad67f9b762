#include <VantorZentrix/FirmwareManifest.h>

#include <VantorVoltshell/Version.h>

#include <nlohmann/json.hpp>

namespace zentrix {

std::string ManifestError::text() const
{
    switch (kind) {
    case Kind::missingMember: return "The firmware information lacks \"" + detail + "\"";
    case Kind::notPlainName: return "The firmware information names no plain file in \"" + detail + "\"";
    case Kind::unknownSlot: return "The case reports no firmware slot an image is made for";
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
    for (auto [member, field] : {std::pair{"fileNameSlotA", &manifest.fileNameSlotA},
                                 std::pair{"fileNameSlotB", &manifest.fileNameSlotB},
                                 std::pair{"description", &manifest.description}}) {
        auto value = stringMember(*entry, member);
        if (!value)
            return std::unexpected(value.error());
        *field = std::move(*value);
    }
    for (auto [member, name] : {std::pair{"fileNameSlotA", &manifest.fileNameSlotA},
                                std::pair{"fileNameSlotB", &manifest.fileNameSlotB}})
        if (!isPlainFileName(*name))
            return std::unexpected(ManifestError{Kind::notPlainName, member});
    for (auto [member, field] : {std::pair{"sha256", &manifest.sha256}, std::pair{"signature", &manifest.signature}})
        if (auto value = stringMember(*entry, member))
            *field = std::move(*value);
    const auto required = info.find("firmwareIsRequired");
    manifest.firmwareIsRequired = required != info.end() && required->is_boolean() && required->get<bool>();
    return manifest;
}

std::expected<std::string, ManifestError> imageFileName(const FirmwareManifest &manifest,
                                                        std::optional<std::uint8_t> runningSlot)
{
    if (runningSlot == 0)
        return manifest.fileNameSlotB;
    if (runningSlot == 1)
        return manifest.fileNameSlotA;
    return std::unexpected(ManifestError{ManifestError::Kind::unknownSlot, {}});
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
    const std::string base = kind == Kind::signature ? "The firmware image does not match its signed manifest"
                                                     : "The firmware image is not valid";
    return detail.empty() ? base : base + " (" + detail + ")";
}

std::expected<FirmwareLoader, ImageRefusal> verifiedImage(std::span<const std::uint8_t> image,
                                                          const FirmwareManifest &manifest, std::string_view usbId,
                                                          const voltshell::Ed25519PublicKey &key)
{
    const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
    const voltshell::FirmwareTarget target{manifest.firmwareRevision, std::string(kManifestEntry), std::string(usbId)};
    if (auto verified = voltshell::verifyFirmwareImage(bytes, target, manifest.sha256, manifest.signature, key);
        !verified)
        return std::unexpected(ImageRefusal{ImageRefusal::Kind::signature, verified.error().text()});
    auto loaded = FirmwareLoader::load(image);
    if (!loaded)
        return std::unexpected(ImageRefusal{ImageRefusal::Kind::invalidImage, loaded.error().text()});
    return std::move(*loaded);
}

}  // namespace zentrix
