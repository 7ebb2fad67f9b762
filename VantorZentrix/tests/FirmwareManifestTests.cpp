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
            "description": "Faster charging",
            "slotA": {"sha256": "aa", "signature": "a5"}, "slotB": {"sha256": "bb", "signature": "b5"}}
})";
// The entry's members around the file names, for the rows below.
const std::string kSigned = R"("slotA": {"sha256": "aa", "signature": "a5"}, "slotB": {"sha256": "bb", "signature": "b5"})";
}  // namespace

TEST(ZentrixFirmwareManifest, ReadsTheEntryAndChoosesTheOtherSlotsFile)
{
    const auto manifest = parseFirmwareManifest(nlohmann::json::parse(kInfo));
    ASSERT_TRUE(manifest) << manifest.error().text();
    EXPECT_EQ(manifest->firmwareRevision, "1.10.0");
    EXPECT_TRUE(manifest->firmwareIsRequired);
    EXPECT_EQ(manifest->description, "Faster charging");
    EXPECT_EQ(manifest->slotA.sha256, "aa");
    EXPECT_EQ(manifest->slotA.signature, "a5");
    EXPECT_EQ(manifest->slotB.sha256, "bb");
    EXPECT_EQ(manifest->slotB.signature, "b5");
    EXPECT_EQ(targetSlot(0), FirmwareSlot::B);
    EXPECT_EQ(targetSlot(1), FirmwareSlot::A);
    EXPECT_EQ(imageFileName(*manifest, 0), "zentrix-1.10.0-b.bin");
    EXPECT_EQ(imageFileName(*manifest, 1), "zentrix-1.10.0-a.bin");
    EXPECT_EQ(imageFileName(*manifest, std::nullopt).error().kind, ManifestKind::unknownSlot);
    EXPECT_EQ(imageFileName(*manifest, 2).error().kind, ManifestKind::unknownSlot);
}

TEST(ZentrixFirmwareManifest, RefusesMissingMembersAndNamesThatAreNoPlainNames)
{
    struct Case {
        const char *name;
        std::string json;
        std::optional<ManifestError> error;
    };
    const auto entry = [](const std::string &members) {
        return R"({"firmwareRevision": "1.0.0", "fwIPX": {)" + members + "}}";
    };
    const std::string names = R"("fileNameSlotA": "a.bin", "fileNameSlotB": "b.bin", "description": "")";
    const std::vector<Case> cases = {
        {"not an object", "[1]", ManifestError{ManifestKind::missingMember, "firmwareRevision"}},
        {"revision a number", R"({"firmwareRevision": 1, "fwIPX": {}})",
         ManifestError{ManifestKind::missingMember, "firmwareRevision"}},
        {"empty entry", R"({"firmwareRevision": "1.0.0", "fwIPX": {}})", ManifestError{ManifestKind::missingMember, "fwIPX"}},
        {"no description", entry(R"("fileNameSlotA": "a.bin", "fileNameSlotB": "b.bin", )" + kSigned),
         ManifestError{ManifestKind::missingMember, "description"}},
        {"path in slot A", entry(R"("fileNameSlotA": "../a.bin", "fileNameSlotB": "b.bin", "description": "", )" + kSigned),
         ManifestError{ManifestKind::notPlainName, "fileNameSlotA"}},
        {"address in slot B",
         entry(R"("fileNameSlotA": "a.bin", "fileNameSlotB": "https://x/b.bin", "description": "", )" + kSigned),
         ManifestError{ManifestKind::notPlainName, "fileNameSlotB"}},
        {"escape in slot B", entry(R"("fileNameSlotA": "a.bin", "fileNameSlotB": "%2e%2e", "description": "", )" + kSigned),
         ManifestError{ManifestKind::notPlainName, "fileNameSlotB"}},
        // The older format: one digest and signature for both slots' files.
        {"one signed digest for both files", entry(names + R"(, "sha256": "aa", "signature": "a5")"),
         ManifestError{ManifestKind::unsignedSlot, "slotA"}},
        {"no signed entries", entry(names), ManifestError{ManifestKind::unsignedSlot, "slotA"}},
        {"slot B unsigned", entry(names + R"(, "slotA": {"sha256": "aa", "signature": "a5"})"),
         ManifestError{ManifestKind::unsignedSlot, "slotB"}},
        {"slot B without signature",
         entry(names + R"(, "slotA": {"sha256": "aa", "signature": "a5"}, "slotB": {"sha256": "bb"})"),
         ManifestError{ManifestKind::unsignedSlot, "slotB"}},
        {"slot A not an object", entry(names + R"(, "slotA": "aa", "slotB": {"sha256": "bb", "signature": "b5"})"),
         ManifestError{ManifestKind::unsignedSlot, "slotA"}},
        {"required absent counts as optional", entry(names + ", " + kSigned), std::nullopt},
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
    // A manifest whose `slot` entry signs `signedBytes` for `signedFor` (the slot's word
    // in the text; empty: the older text, which names no slot).
    auto signedManifest = [&](std::string_view signedBytes, const std::string &entry, const SigningKey &by,
                              FirmwareSlot slot = FirmwareSlot::B, std::string signedFor = "slotB") {
        FirmwareManifest m;
        m.firmwareRevision = "1.2.0";
        SlotImage &image = slot == FirmwareSlot::A ? m.slotA : m.slotB;
        image.sha256 = voltshell::sha256Hex(signedBytes);
        const std::string slotLine = signedFor.empty() ? "" : signedFor + "\n";
        image.signature = by.sign("1.2.0\n" + entry + "\n" + usbId + "\n" + slotLine + image.sha256);
        return m;
    };

    const auto good = verifiedImage(image, signedManifest(bytes, "fwIPX", signer), FirmwareSlot::B, usbId, key);
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_EQ(good->binLines().size(), 1u);
    const auto goodA = verifiedImage(image, signedManifest(bytes, "fwIPX", signer, FirmwareSlot::A, "slotA"),
                                     FirmwareSlot::A, usbId, key);
    ASSERT_TRUE(goodA) << goodA.error().text();

    auto tampered = image;
    tampered.back() ^= 0x01;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> image;
        FirmwareManifest manifest;
        FirmwareSlot slot;
        std::string usbId;
        ImageRefusal::Kind kind;
    };
    const SigningKey stranger;
    const std::vector<std::uint8_t> unsignedImage = image;
    FirmwareManifest noDigest = signedManifest(bytes, "fwIPX", signer);
    noDigest.slotB.sha256.clear();
    const std::string badImage(bytes.substr(0, 20));
    // A header with length 0 and no record: valid, signed, and nothing to write.
    const std::vector<std::uint8_t> empty{'v', 'a', 'n', 't', 'o', 'r', ' ', 0x18, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    const std::string emptyBytes(empty.begin(), empty.end());
    // The slot-A image's entry moved under slot B's name: its signature names slot A.
    FirmwareManifest swapped = signedManifest(bytes, "fwIPX", signer, FirmwareSlot::A, "slotA");
    swapped.slotB = swapped.slotA;
    const auto B = FirmwareSlot::B;
    const std::vector<Case> cases = {
        {"tampered", tampered, signedManifest(bytes, "fwIPX", signer), B, usbId, ImageRefusal::Kind::signature},
        {"another key", image, signedManifest(bytes, "fwIPX", stranger), B, usbId, ImageRefusal::Kind::signature},
        {"the battery case's entry", image, signedManifest(bytes, "fwIP7", signer), B, usbId,
         ImageRefusal::Kind::signature},
        {"another case's id", image, signedManifest(bytes, "fwIPX", signer), B, "1209:5643",
         ImageRefusal::Kind::signature},
        {"no digest", unsignedImage, noDigest, B, usbId, ImageRefusal::Kind::signature},
        {"the other slot's image under this slot's name", image, swapped, B, usbId, ImageRefusal::Kind::signature},
        {"signed for slot B, written to slot A", image, signedManifest(bytes, "fwIPX", signer), FirmwareSlot::A, usbId,
         ImageRefusal::Kind::signature},
        {"signed without a slot", image, signedManifest(bytes, "fwIPX", signer, B, ""), B, usbId,
         ImageRefusal::Kind::signature},
        {"signed but cut short", std::vector<std::uint8_t>(image.begin(), image.begin() + 20),
         signedManifest(badImage, "fwIPX", signer), B, usbId, ImageRefusal::Kind::invalidImage},
        {"signed but without records", empty, signedManifest(emptyBytes, "fwIPX", signer), B, usbId,
         ImageRefusal::Kind::noRecords},
    };
    for (const auto &c : cases) {
        const auto refused = verifiedImage(c.image, c.manifest, c.slot, c.usbId, key);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().kind, c.kind) << c.name << ": " << refused.error().text();
    }
}
