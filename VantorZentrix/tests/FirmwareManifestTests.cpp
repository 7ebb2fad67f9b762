// Reading the second case's firmware information and choosing the image for the
// slot the case runs.

#include "../../VantorVoltshell/tests/SigningKey.h"

#include <VantorZentrix/FirmwareManifest.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrix;
using ManifestKind = ManifestError::Kind;

namespace {
const char *kInfo = R"({
  "firmwareRevision": "1.10.0",
  "firmwareIsRequired": true,
  "fwIPX": {"fileNameSlotA": "zentrix-1.10.0-a.bin", "fileNameSlotB": "zentrix-1.10.0-b.bin",
            "description": "Faster charging", "sha256": "00"}
})";
}  // namespace

TEST(ZentrixFirmwareManifest, ReadsTheEntryAndChoosesTheOtherSlotsFile)
{
    const auto manifest = parseFirmwareManifest(nlohmann::json::parse(kInfo));
    ASSERT_TRUE(manifest) << manifest.error().text();
    EXPECT_EQ(manifest->firmwareRevision, "1.10.0");
    EXPECT_TRUE(manifest->firmwareIsRequired);
    EXPECT_EQ(manifest->description, "Faster charging");
    EXPECT_EQ(imageFileName(*manifest, 0), "zentrix-1.10.0-b.bin");
    EXPECT_EQ(imageFileName(*manifest, 1), "zentrix-1.10.0-a.bin");
    EXPECT_EQ(imageFileName(*manifest, std::nullopt).error().kind, ManifestKind::unknownSlot);
    EXPECT_EQ(imageFileName(*manifest, 2).error().kind, ManifestKind::unknownSlot);
}

TEST(ZentrixFirmwareManifest, RefusesMissingMembersAndNamesThatAreNoPlainNames)
{
    struct Case {
        const char *name;
        const char *json;
        std::optional<ManifestError> error;
    };
    const std::vector<Case> cases = {
        {"not an object", "[1]", ManifestError{ManifestKind::missingMember, "firmwareRevision"}},
        {"revision a number", R"({"firmwareRevision": 1, "fwIPX": {}})",
         ManifestError{ManifestKind::missingMember, "firmwareRevision"}},
        {"empty entry", R"({"firmwareRevision": "1.0.0", "fwIPX": {}})", ManifestError{ManifestKind::missingMember, "fwIPX"}},
        {"no description",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "b.bin"}})",
         ManifestError{ManifestKind::missingMember, "description"}},
        {"path in slot A",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "../a.bin", "fileNameSlotB": "b.bin", "description": ""}})",
         ManifestError{ManifestKind::notPlainName, "fileNameSlotA"}},
        {"address in slot B",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "https://x/b.bin", "description": ""}})",
         ManifestError{ManifestKind::notPlainName, "fileNameSlotB"}},
        {"escape in slot B",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "%2e%2e", "description": ""}})",
         ManifestError{ManifestKind::notPlainName, "fileNameSlotB"}},
        {"required absent counts as optional",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "b.bin", "description": ""}})",
         std::nullopt},
    };
    for (const auto &c : cases) {
        const auto manifest = parseFirmwareManifest(nlohmann::json::parse(c.json));
        if (!c.error) {
            ASSERT_TRUE(manifest) << c.name;
            EXPECT_FALSE(manifest->firmwareIsRequired) << c.name;
            continue;
        }
        ASSERT_FALSE(manifest) << c.name;
        EXPECT_EQ(manifest.error(), *c.error) << c.name << ": " << manifest.error().text();
    }
    for (const char *name : {"", ".hidden", "a/b", "a\\b", "a b", "a?b", "a#b", "c:d"})
        EXPECT_FALSE(isPlainFileName(name)) << name;
    EXPECT_FALSE(isPlainFileName(std::string(256, 'a')));
    EXPECT_TRUE(isPlainFileName("Zentrix_1.2.0-B.bin"));
}

TEST(ZentrixFirmwareManifest, OffersOnlyNewerReleases)
{
    auto manifest = *parseFirmwareManifest(nlohmann::json::parse(kInfo));
    EXPECT_EQ(availability(manifest, "1.2.0"), FirmwareUpdateState::UpdateAvailableRequired);  // 1.10 after 1.2
    EXPECT_EQ(availability(manifest, "1.10.0"), FirmwareUpdateState::None);
    EXPECT_EQ(availability(manifest, "1.11.0"), FirmwareUpdateState::None);
    EXPECT_EQ(availability(manifest, std::nullopt), FirmwareUpdateState::UpdateAvailableRequired);
    manifest.firmwareIsRequired = false;
    EXPECT_EQ(availability(manifest, "1.2.0"), FirmwareUpdateState::UpdateAvailableOptional);
    EXPECT_EQ(availability(manifest, ""), FirmwareUpdateState::UpdateAvailableOptional);
}

TEST(ZentrixFirmwareManifest, OnlyASignedImageForThisCaseIsRead)
{
    using testdata::SigningKey;
    const std::vector<std::uint8_t> image{'v', 'a', 'n', 't', 'o', 'r', ' ', 0x18, 0x04, 0x00, 0x00, 0x00,
                                          0xDE, 0xAD, 0xBE, 0xEF, 0x0E, 0x00, 0x00, 0x00, 0x08, 0xA1, 0xA2,
                                          0xA3, 0xA4, 0x04, 0x01, 0x02, 0x03, 0x04};
    const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
    const SigningKey signer;
    const auto key = *voltshell::parsePublicKey(signer.publicHex());
    const std::string usbId = "1209:5644";
    auto signedManifest = [&](std::string_view signedBytes, const std::string &entry, const SigningKey &by) {
        FirmwareManifest m;
        m.firmwareRevision = "1.2.0";
        m.sha256 = voltshell::sha256Hex(signedBytes);
        m.signature = by.sign("1.2.0\n" + entry + "\n" + usbId + "\n" + m.sha256);
        return m;
    };

    const auto good = verifiedImage(image, signedManifest(bytes, "fwIPX", signer), usbId, key);
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_EQ(good->binLines().size(), 1u);

    auto tampered = image;
    tampered.back() ^= 0x01;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> image;
        FirmwareManifest manifest;
        std::string usbId;
        ImageRefusal::Kind kind;
    };
    const SigningKey stranger;
    const std::vector<std::uint8_t> unsignedImage = image;
    FirmwareManifest noDigest = signedManifest(bytes, "fwIPX", signer);
    noDigest.sha256.clear();
    const std::string badImage(bytes.substr(0, 20));
    const std::vector<Case> cases = {
        {"tampered", tampered, signedManifest(bytes, "fwIPX", signer), usbId, ImageRefusal::Kind::signature},
        {"another key", image, signedManifest(bytes, "fwIPX", stranger), usbId, ImageRefusal::Kind::signature},
        {"the battery case's entry", image, signedManifest(bytes, "fwIP7", signer), usbId,
         ImageRefusal::Kind::signature},
        {"another case's id", image, signedManifest(bytes, "fwIPX", signer), "1209:5643", ImageRefusal::Kind::signature},
        {"no digest", unsignedImage, noDigest, usbId, ImageRefusal::Kind::signature},
        {"signed but cut short", std::vector<std::uint8_t>(image.begin(), image.begin() + 20),
         signedManifest(badImage, "fwIPX", signer), usbId, ImageRefusal::Kind::invalidImage},
    };
    for (const auto &c : cases) {
        const auto refused = verifiedImage(c.image, c.manifest, c.usbId, key);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().kind, c.kind) << c.name << ": " << refused.error().text();
    }
}
