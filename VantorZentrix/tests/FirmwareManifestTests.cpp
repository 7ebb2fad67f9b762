// Reading the second case's firmware information and choosing the image for the
// slot the case runs.

#include <VantorZentrix/FirmwareManifest.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrix;
using Kind = ManifestError::Kind;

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
    EXPECT_EQ(imageFileName(*manifest, std::nullopt).error().kind, Kind::unknownSlot);
    EXPECT_EQ(imageFileName(*manifest, 2).error().kind, Kind::unknownSlot);
}

TEST(ZentrixFirmwareManifest, RefusesMissingMembersAndNamesThatAreNoPlainNames)
{
    struct Case {
        const char *name;
        const char *json;
        std::optional<ManifestError> error;
    };
    const std::vector<Case> cases = {
        {"not an object", "[1]", ManifestError{Kind::missingMember, "firmwareRevision"}},
        {"revision a number", R"({"firmwareRevision": 1, "fwIPX": {}})",
         ManifestError{Kind::missingMember, "firmwareRevision"}},
        {"empty entry", R"({"firmwareRevision": "1.0.0", "fwIPX": {}})", ManifestError{Kind::missingMember, "fwIPX"}},
        {"no description",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "b.bin"}})",
         ManifestError{Kind::missingMember, "description"}},
        {"path in slot A",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "../a.bin", "fileNameSlotB": "b.bin", "description": ""}})",
         ManifestError{Kind::notPlainName, "fileNameSlotA"}},
        {"address in slot B",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "https://x/b.bin", "description": ""}})",
         ManifestError{Kind::notPlainName, "fileNameSlotB"}},
        {"escape in slot B",
         R"({"firmwareRevision": "1.0.0", "fwIPX": {"fileNameSlotA": "a.bin", "fileNameSlotB": "%2e%2e", "description": ""}})",
         ManifestError{Kind::notPlainName, "fileNameSlotB"}},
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
