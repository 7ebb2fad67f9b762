// Records in the standard defaults, and the settings over a damaged suite file.

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/LockScreenSettings.h>
#include <App/Settings/StandardDefaultsRecords.h>

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Platform/Defaults/Suite.h>
#include <TempDir.h>

#include "LogCapture.h"

using namespace app;
using platform::defaults::Data;
using platform::defaults::MemorySuite;
using Value = platform::defaults::Value;
namespace fs = std::filesystem;

// The identifier is brought to upper case for both the key and the stored JSON, so one gimbal has
// one record however its identifier is written.
TEST(StandardDefaultsRecords, PairingRecordsOnePerGimbal)
{
    MemorySuite standard;
    savePairingRecord(standard, {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"});
    // The same identifier as before in upper case. It replaces the first record, which is why the
    // count stays at 1.
    savePairingRecord(standard, {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"});
    EXPECT_EQ(standard.dictionaryRepresentation().size(), 1u);
    const std::string key = "com.vantor.capture.userdefaults.HasPairedWithOsmo.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const std::string json = R"({"osmoUUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"})";
    EXPECT_EQ(standard.object(key), Value(Data(json.begin(), json.end())));

    savePairingRecord(standard, {"11111111-2222-3333-4444-555555555555"});
    EXPECT_EQ(standard.dictionaryRepresentation().size(), 2u);
    EXPECT_TRUE(hasPairingRecord(standard, "11111111-2222-3333-4444-555555555555"));
    removePairingRecord(standard, "11111111-2222-3333-4444-555555555555");
    EXPECT_FALSE(hasPairingRecord(standard, "11111111-2222-3333-4444-555555555555"));
    // Removing the other gimbal's record leaves this one alone, and a lower-case lookup still
    // finds it.
    EXPECT_TRUE(hasPairingRecord(standard, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));

    // Readers test presence only: any value under the key counts as a pairing.
    ASSERT_TRUE(standard.set(pairingRecordKey("22222222-3333-4444-5555-666666666666"), Value(1)).has_value());
    EXPECT_TRUE(hasPairingRecord(standard, "22222222-3333-4444-5555-666666666666"));
}

// Covers the round trip through the stored data and the ways a load can come back empty: no title,
// unreadable content and no record.
TEST(StandardDefaultsRecords, AnnouncementsSaveAndLoadWhole)
{
    MemorySuite standard;
    Announcement a;
    a.contents = {"7", "spring-sale", R"({"bannerTitle":"Save","couponCode":"SPRING"})"};
    a.seen = true;
    a.altEndDate = 757382400.0;
    saveAnnouncement(standard, a);
    // The title forms the end of the key, so an announcement is found by its title and not by its
    // id "7".
    EXPECT_TRUE(standard.data("com.vantor.userdefaults.announcement.spring-sale").has_value());
    auto loaded = loadAnnouncement(standard, "spring-sale");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->contents.id, "7");
    EXPECT_TRUE(loaded->seen);
    EXPECT_EQ(loaded->altEndDate, 757382400.0);
    // A date that was never set must come back as empty, not as zero.
    EXPECT_FALSE(loaded->altStartDate.has_value());
    EXPECT_EQ(loaded->contents.otherFieldsJson, R"({"bannerTitle":"Save","couponCode":"SPRING"})");

    EXPECT_FALSE(loadAnnouncement(standard, std::nullopt).has_value());  // the key ending in "announcement."
    EXPECT_EQ(announcementKey(std::nullopt), "com.vantor.userdefaults.announcement.");
    // An empty JSON object parses, but lacks the fields of an announcement, so loading gives
    // nothing instead of a half-filled record.
    ASSERT_TRUE(standard.set("com.vantor.userdefaults.announcement.broken", Value(Data{'{', '}'})).has_value());
    EXPECT_FALSE(loadAnnouncement(standard, "broken").has_value());
    EXPECT_FALSE(loadAnnouncement(standard, "missing").has_value());
}

TEST(SettingsOverADamagedSuite, TheFileIsReportedSetAsideAndTheSettingsReadDefaults)
{
    TempDir dir;
    const fs::path file = dir.path() / "Preferences" / "group.com.vantor.capture.plist";
    fs::create_directories(file.parent_path());
    // Starts with the header of a binary property list and then breaks off. The bytes contain no
    // zero, which would end the string early.
    const std::string damaged = "bplist00\xd1\x01\x02";  // cut short
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // suite opens the file.
    std::ofstream(file, std::ios::binary) << damaged;

    LogCapture log;
    std::vector<platform::defaults::Fault> faults;
    auto suite = std::make_shared<platform::defaults::FileSuite>(
        file, [&](const platform::defaults::Fault &f) { faults.push_back(f); });
    KeyValueAppSettingsProvider tree(std::make_shared<UserDefaultsKeyValueStore>(suite));

    EXPECT_EQ(tree.captureMode(), CaptureModeType::photo);
    EXPECT_TRUE(tree.viewfinder().histogramEnabled());
    // Two settings were read, but the damage is reported once. The check must also stop the test
    // here, because the next lines use the first element.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, platform::defaults::Fault::Kind::corruptSetAside);
    std::ifstream kept(faults[0].setAsidePath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged) << "nothing is deleted";

    // Writing has to work again under the original path after the damaged file was moved. The new
    // provider and suite below prove that the value reached the disk.
    tree.setCaptureMode(CaptureModeType::video);
    EXPECT_EQ(KeyValueAppSettingsProvider(std::make_shared<UserDefaultsKeyValueStore>(
                  std::make_shared<platform::defaults::FileSuite>(file)))
                  .captureMode(),
              CaptureModeType::video);
}

// No fault handler is passed here, so the log is where the damage has to show up.
TEST(SettingsOverADamagedSuite, TheProcessSuiteLogsItsFaults)
{
    // The data directory is found through XDG_DATA_HOME, so the variable and the damaged file must
    // be in place before the provider opens the suite. It is unset at the end because the
    // directory goes away with the test.
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const fs::path file = dir.path() / "group.com.vantor.capture" / "Preferences" / "group.com.vantor.capture.plist";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "garbage";

    LogCapture log;
    UserDefaultsAppSettingsProvider tree;  // the process-wide suite, opened now
    // Garbage must read like an absent setting, which gives the default theme.
    EXPECT_EQ(tree.general().colorTheme(), ColorThemeKey::green);
    const auto messages = log.messages("fileIO");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], testing::HasSubstr("moved to"));
    EXPECT_THAT(messages[0], testing::HasSubstr("group.com.vantor.capture.corrupt-"));
    ::unsetenv("XDG_DATA_HOME");
}
