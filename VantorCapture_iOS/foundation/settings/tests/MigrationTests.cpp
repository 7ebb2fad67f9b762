/*
 * These tests check how stored settings are carried to a new app version, from picking migrations
 * by version down to the files left on disk. The driver and the single rules run over in-memory
 * stores. The launch tests go through runMigrations on property list files in a temporary
 * directory, and those files are the state one launch passes to the next. The driver's result
 * names the versions that ran, while the LastPreferencesMigration value records how far the store
 * has come. Log checks need a LogCapture built before the call under test, because its constructor
 * clears the log.
 */
#include <App/Settings/Migrations.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/StandardDefaultsRecords.h>

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Camera/Coding.h>
#include <Platform/Defaults/PropertyList.h>
#include <Platform/Defaults/Suite.h>
#include <TempDir.h>

#include "LogCapture.h"

using namespace app;
using namespace app::KeyValueMigrationRules;
using platform::defaults::Data;
using platform::defaults::FileSuite;
using platform::defaults::MemorySuite;
using Value = platform::defaults::Value;
namespace fs = std::filesystem;

namespace {

// A history of given versions whose migrations each record that they ran.
class RecordingHistory final : public KeyValueMigrationHistory {
public:
    explicit RecordingHistory(std::vector<std::string> versions) : versions_(std::move(versions)) {}
    std::map<FotaroVersion, KeyValueMigration> migrations() const override
    {
        // The map sorts by version, so the order in which the constructor got the versions does
        // not matter. The order in which migrations run comes from FotaroVersion's comparison.
        std::map<FotaroVersion, KeyValueMigration> out;
        for (const std::string &v : versions_) {
            KeyValueMigration m;
            // Old and new key are the same, and the driver test passes an empty store, so the rule
            // finds nothing to rename.
            m.updates.push_back(std::make_shared<RenameKey>("counter", "counter"));  // harmless
            out.emplace(FotaroVersion(v), std::move(m));
        }
        return out;
    }

private:
    std::vector<std::string> versions_;
};

// Turns versions into their text, so expectations can be plain string lists and a failed check
// prints readable versions.
std::vector<std::string> texts(const std::vector<FotaroVersion> &versions)
{
    std::vector<std::string> out;
    for (const auto &v : versions)
        out.push_back(v.string);
    return out;
}

// Builds a Data value, which the store keeps apart from a string with the same characters.
Data bytesOf(std::string_view s)
{
    return Data(s.begin(), s.end());
}

// Reads in binary mode so that the bytes arrive unchanged. A file that can't be opened gives an
// empty string.
std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The range is open at the start and closed at the end: a migration runs if it is above the start
// and not above the running version. The start is the last migration if there is one, otherwise
// the from-version. With last 5.9 and running 6.1, that leaves 5.10 and 6.0 out of the five
// versions.
TEST(MigrationDriver, AppliesEachVersionAfterTheStartAndUpToTheRunningOne)
{
    struct Case {
        const char *name;
        const char *from;
        const char *to;
        // Empty means that no migration was ever recorded, and then the from-version counts as the
        // start.
        std::optional<FotaroVersion> last;
        std::vector<std::string> expected;
    };
    // Compared as text, "5.10" would sort before "5.9" and the second case would run nothing. The
    // 5.5.0 case has no migration to run because 5.5 is the start and is itself excluded.
    const Case cases[] = {
        {"fresh install runs everything up to the running version", "0.0.0", "6.0", std::nullopt,
         {"5.5", "5.9", "5.10", "6.0"}},
        {"numeric order, not text order", "5.9", "5.10", std::nullopt, {"5.10"}},
        {"the last migration wins over the from-version", "0.0.0", "6.1", FotaroVersion("5.9"), {"5.10", "6.0"}},
        {"equal to the last migration is not run again", "0.0.0", "5.5.0", FotaroVersion("5.5"), {}},
        {"running version below the oldest migration", "0.0.0", "5.4", std::nullopt, {}},
        {"nothing newer", "6.0", "6.0", FotaroVersion("6.0"), {}},
    };
    // Given out of order, so the expected lists also prove the sorting. 7.0 lies above every
    // running version in the table and must not appear in a result.
    const RecordingHistory history({"6.0", "5.5", "5.10", "5.9", "7.0"});
    for (const Case &c : cases) {
        // A new store for each case keeps one case's migrations from affecting the next.
        InMemoryKeyValueStore store;
        EXPECT_EQ(texts(history.performMigrations(c.from, c.to, c.last, store)), c.expected) << c.name;
    }
}

// The steps share one store and build on each other, so their order matters: a later check may
// rely on a key that an earlier step wrote or removed.
TEST(MigrationRules, EachKindOnPresentAndMissingKeys)
{
    InMemoryKeyValueStore store;
    // setAny takes the value first and the key second. The lambda turns this round so that the
    // steps read as key, then value.
    auto set = [&](const char *key, Value v) { store.setAny(std::move(v), key); };

    set("old", Value(7));
    RenameKey("old", "new").apply(store);
    EXPECT_FALSE(store.anyValue("old"));
    EXPECT_EQ(store.anyValue("new"), Value(7));
    RenameKey("missing", "new").apply(store);
    EXPECT_EQ(store.anyValue("new"), Value(7)) << "a missing old key leaves the new key as it is";

    DeleteKey("new").apply(store);
    EXPECT_FALSE(store.anyValue("new"));

    // The second argument is the integer that means true. Any other integer becomes false and the
    // key stays, so 2 gives false here and is not dropped as unknown.
    for (auto [stored, expected] : {std::pair{1, true}, std::pair{0, false}, std::pair{2, false}}) {
        set("BurstModeEnabled", Value(stored));
        BinaryEnumToBoolean("BurstModeEnabled", 1).apply(store);
        EXPECT_EQ(store.anyValue("BurstModeEnabled"), Value(expected)) << stored;
    }
    set("flag", Value("not an integer"));
    BinaryEnumToBoolean("flag", 1).apply(store);
    EXPECT_EQ(store.anyValue("flag"), Value("not an integer")) << "another type counts as missing";
    BinaryEnumToBoolean("absent", 1).apply(store);
    EXPECT_FALSE(store.anyValue("absent"));

    // Three states map to an optional Boolean: 2 is true and 1 is false, while 0 loses its key and
    // so reads as unset. An integer outside the three, such as 5, is treated like 0.
    for (auto [stored, expected] : {std::pair{Value(2), std::optional<Value>(Value(true))},
                                    std::pair{Value(1), std::optional<Value>(Value(false))},
                                    std::pair{Value(0), std::optional<Value>()},
                                    std::pair{Value(5), std::optional<Value>()}}) {
        set("UserIsSignedUpForNewsletter", stored);
        TrinaryToBoolean("UserIsSignedUpForNewsletter").apply(store);
        EXPECT_EQ(store.anyValue("UserIsSignedUpForNewsletter"), expected);
    }

    // The two source values have different types, and the function joins them: "x" and 2 give "x2"
    // under the third key.
    auto merge = MergeTransform<std::string, std::int64_t, std::string>(
        "a", "b", "ab", [](const std::string &a, const std::int64_t &b) { return a + std::to_string(b); });
    set("a", Value("x"));
    set("b", Value(2));
    merge.apply(store);
    EXPECT_EQ(store.anyValue("ab"), Value("x2"));
    EXPECT_FALSE(store.anyValue("a"));
    EXPECT_FALSE(store.anyValue("b"));
    set("a", Value("y"));
    // The first apply removed "b", so now just "a" is present. The merged value from before must
    // survive, and the lone "a" must still be removed.
    merge.apply(store);
    EXPECT_EQ(store.anyValue("ab"), Value("x2")) << "nothing written when the second key is missing";
    EXPECT_FALSE(store.anyValue("a")) << "both source keys go on every path";
}

// Runs the full rule list of the migration in its own order, not the merge alone, so a rule that
// disturbed these keys would show up here.
TEST(MigrationRules, CameraDeviceMergeOfTheVersion55Migration)
{
    InMemoryKeyValueStore store;
    store.setAny(Value("builtInTelephotoCamera"), "CameraDevicetype");
    store.setAny(Value(2), "CameraDeviceposition");
    for (const auto &rule : Migration_v5_5().updates())
        rule->apply(store);
    // The merged value is JSON stored as Data and compared byte for byte. Key order and the
    // absence of spaces are therefore part of the expected format.
    EXPECT_EQ(store.anyValue("CameraDevice"), Value(bytesOf(R"({"rawPosition":2,"rawType":"builtInTelephotoCamera"})")));
    EXPECT_FALSE(store.anyValue("CameraDevicetype"));
    EXPECT_FALSE(store.anyValue("CameraDeviceposition"));

    // With the position alone there is no device to build. The leftover half is removed too, so
    // the setting ends up unset.
    InMemoryKeyValueStore onlyOne;
    onlyOne.setAny(Value(2), "CameraDeviceposition");
    for (const auto &rule : Migration_v5_5().updates())
        rule->apply(onlyOne);
    EXPECT_FALSE(onlyOne.anyValue("CameraDevice"));
    EXPECT_FALSE(onlyOne.anyValue("CameraDeviceposition"));
}

TEST(MigrationRules, AVolumeShutterStateAlreadyStoredAsABooleanStays)
{
    InMemoryKeyValueStore store;
    store.setAny(Value(false), "UserDefinedVolumeShutterState");
    for (const auto &rule : Migration_v5_5().updates())
        rule->apply(store);
    EXPECT_EQ(store.anyValue("UserDefinedVolumeShutterState"), Value(false));
    // The provider wants a shared pointer, but the store lives on the stack, so the deleter does
    // nothing. The store is declared first and therefore outlives the provider.
    KeyValueAppSettingsProvider tree(std::shared_ptr<KeyValueStore>(&store, [](KeyValueStore *) {}));
    EXPECT_FALSE(tree.shared().volumeShutterEnabled());
}

// Simulates app launches over real files. GoogleTest builds a new fixture for each test, so each
// gets its own directory, and a test that skips installFixture() starts without any stored
// settings.
class MigrationLaunch : public testing::Test {
protected:
    TempDir dir;
    fs::path suitePath() const { return dir.path() / "Preferences" / "group.com.vantor.capture.plist"; }
    fs::path standardPath() const { return dir.path() / "Preferences" / "com.vantor.capture.plist"; }

    void installFixture()
    {
        // copy_file does not create directories, so the Preferences folder has to exist first.
        fs::create_directories(suitePath().parent_path());
        fs::copy_file(fs::path(VANTOR_TEST_DATA_DIR) / "suite-v5.4.2.plist", suitePath());
        fs::copy_file(fs::path(VANTOR_TEST_DATA_DIR) / "standard-v5.4.2.plist", standardPath());
    }

    // Opens both files anew on each call, as a new process would, so one launch learns of an
    // earlier one through the disk alone. Returns the versions whose migrations ran.
    std::vector<FotaroVersion> launch(const FotaroVersion &running)
    {
        auto suite = std::make_shared<FileSuite>(suitePath());
        FileSuite standard(standardPath());
        UserDefaultsKeyValueStore store(suite);
        // The suite goes in twice: wrapped in the store for the migration rules, and as a raw
        // pointer as the target for settings moved out of the standard defaults. The shared
        // pointer keeps it alive for the whole call.
        return runMigrations(store, running, standard, suite.get(), FotaroMigrations());
    }
};

TEST_F(MigrationLaunch, AnOldStoreMigratesInOneLaunchAndTheSecondRunsNothing)
{
    installFixture();
    LogCapture log;
    // The stored app version is 5.4.2 and no migration is recorded, so 5.5 falls within the range
    // up to 6.1.0.
    EXPECT_EQ(texts(launch("6.1.0")), std::vector<std::string>{"5.5"});
    EXPECT_THAT(log.messages("fileIO"),
                testing::ElementsAre("Running migrations from v5.4.2 to v6.1.0 (last: nil)...", "Ran migrations for: 5.5"));

    // Keys in the file carry this prefix, while keys passed to the store do not. This test reads
    // the file directly and so has to spell it out.
    const std::string P = "com.vantor.userdefaults.";
    auto data = [](std::string_view s) { return Value(Data(s.begin(), s.end())); };
    // The complete content of the suite after migration. LastPreferencesMigration holds the
    // running version 6.1.0, not the 5.5 that ran, and AppVersionInfo keeps the old version
    // because the migration run does not update it.
    const Value::Dictionary expected = {
        {P + "AppVersionInfo", Value("5.4.2")},
        {P + "LastPreferencesMigration", Value("6.1.0")},
        {P + "CaptureModeType", Value(1)},
        {P + "ColorThemeKey", Value(2)},
        {P + "UserId", Value("6E1B1D2A-3C4D-4E5F-8071-92A3B4C5D6E7")},
        {P + "PrioritizeFastCapture", Value(true)},
        {P + "BurstModeEnabled", Value(false)},
        {P + "AudioMeteringEnabled", Value(true)},
        {P + "VideoResolution", Value(camera::toPropertyList(camera::Resolution(3840, 2160)))},
        {P + "TimelapsePhotoCodec", Value(1)},
        {P + "TimelapseResolution", Value(camera::toPropertyList(camera::Resolution(1280, 720)))},
        {P + "ShowLUTColorSpaceAlerts", Value(false)},
        {P + "CameraDevice", data(R"({"rawPosition":1,"rawType":"builtInTelephotoCamera"})")},
        {P + "MirrorFrontCameraEnabled", Value(false)},
        {P + "DesqueezeSavedFrames", Value(true)},
        {P + "GeotaggingEnabled", Value(true)},
        {P + "BracketingModeEnabled", Value(true)},
        {P + "UserDefinedVolumeShutterState", Value(true)},
        {P + "ForceTouchEnabled", Value(false)},
        {P + "DeferSystemGestures", Value(false)},
        {P + "WaveformToolEnabled", Value(false)},
        {P + "RGBHistogramToolEnabled", Value(true)},
        {P + "HistogramEnabled", Value(false)},
        {P + "GridLevelHapticsEnabled", Value(true)},
        {P + "FocusPeakingEnabled", Value(true)},
        {P + "HighlightClippingEnabled", Value(false)},
        {P + "ShadowClippingEnabled", Value(true)},
        {P + "HDRImageDisplay", Value(true)},
        {P + "SlowShutterOnboardingSeen", Value(true)},
        {P + "TimelapseOnboardingSeen", Value(false)},
        {P + "UserHasSeenBluetoothSettingsMenu", Value(true)},
        {P + "UserWasPreviouslyConnectedToOsmo", Value(true)},
        {P + "HasShownDarkroom", Value(false)},
        {P + "VantorCaseExists", Value(true)},
        {P + "VoltshellExists", Value(false)},
        {P + "ZentrixOpensApp", Value(false)},
        {P + "ShowVoltshellFirmwareUpdateAvailable", Value(true)},
        {P + "ShowZentrixFirmwareUpdateAvailable", Value(false)},
        {P + "HasCopiedExampleLUTs", Value(true)},
        {P + "DisableAllAnnouncements", Value(true)},
        // Moved from the standard defaults.
        {P + "ColorProfile", Value(2)},
        {P + "LensHistory", Value(Value::Array{Value("401-118")})},
    };
    // A newly opened suite is used, so the check covers what reached the disk.
    const Value::Dictionary actual = FileSuite(suitePath()).dictionaryRepresentation();
    EXPECT_EQ(actual.size(), expected.size());
    for (const auto &[key, value] : expected) {
        auto it = actual.find(key);
        // Stops the test on a missing key, since the next line would otherwise dereference the end
        // iterator.
        ASSERT_NE(it, actual.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    // The size check above tells that there is an extra key; this loop tells which one.
    for (const auto &[key, value] : actual)
        EXPECT_TRUE(expected.contains(key)) << "unexpected " << key;

    // The standard defaults keep what is read from there, and lose what moved.
    FileSuite standard(standardPath());
    const auto left = standard.dictionaryRepresentation();
    // The three are NSLanguages, the pairing record and the announcement.
    EXPECT_EQ(left.size(), 3u);
    EXPECT_TRUE(left.contains("NSLanguages"));
    EXPECT_TRUE(hasPairingRecord(standard, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    auto announcement = loadAnnouncement(standard, "spring-sale");
    ASSERT_TRUE(announcement.has_value());
    EXPECT_EQ(announcement->contents.id, "12");
    EXPECT_TRUE(announcement->seen);

    // The settings read the migrated values.
    KeyValueAppSettingsProvider tree(std::make_shared<UserDefaultsKeyValueStore>(std::make_shared<FileSuite>(suitePath())));
    EXPECT_FALSE(tree.viewfinder().histogramEnabled());
    EXPECT_EQ(tree.video().resolution(), camera::Resolution(3840, 2160));
    EXPECT_EQ(tree.shared().cameraDevice(),
              CameraDevice(platform::capture::DeviceType::builtInTelephotoCamera, platform::capture::DevicePosition::back));
    EXPECT_EQ(tree.video().colorProfile(), patinor::ColorProfile::vantorLog);
    // No newsletter key is among the expected values, and the missing key must read as "not
    // answered", not as false.
    EXPECT_FALSE(tree.general().isSignedUpForNewsletter().has_value());
    EXPECT_TRUE(tree.shared().volumeShutterEnabled());

    // Second launch: nothing runs and nothing is written.
    const std::string suiteBytes = readAll(suitePath());
    // Raw bytes are compared instead of parsed values, so a change in encoding or key order would
    // count as a write too.
    const std::string standardBytes = readAll(standardPath());
    EXPECT_TRUE(launch("6.1.0").empty());
    EXPECT_EQ(readAll(suitePath()), suiteBytes);
    EXPECT_EQ(readAll(standardPath()), standardBytes);
}

// The recorded version must not follow a downgrade. If the launch of 5.4 lowered it to 5.4, the
// next launch of 6.1.0 would find 5.5 in range again and rewrite settings that are already
// converted.
TEST_F(MigrationLaunch, TheLastMigrationNeverGoesDown)
{
    installFixture();
    EXPECT_EQ(texts(launch("6.1.0")), std::vector<std::string>{"5.5"});
    // The settings of 5.5 that a migration would rewrite again.
    UserDefaultsKeyValueStore store(std::make_shared<FileSuite>(suitePath()));
    // The integer 1 serves as a marker: a second run of 5.5 would turn it into true.
    store.setAny(Value(1), "BurstModeEnabled");

    EXPECT_TRUE(launch("5.4").empty()) << "an older build runs nothing";
    EXPECT_EQ(store.anyValue("LastPreferencesMigration"), Value("6.1.0"));
    EXPECT_TRUE(launch("6.1.0").empty()) << "and the update back does not run 5.5 again";
    EXPECT_EQ(store.anyValue("BurstModeEnabled"), Value(1));
}

// A store without any history has nothing to convert, yet the app may run under a number below the
// migration, here 0.1.0. Recording 5.5 at once keeps the migration from treating the app's own
// values as old ones when the number later passes 5.5.
TEST_F(MigrationLaunch, AFreshStoreRecordsTheNewestMigrationAndNeverRunsItOverItsOwnValues)
{
    LogCapture log;
    EXPECT_TRUE(launch("0.1.0").empty());
    EXPECT_THAT(log.messages("fileIO"), testing::ElementsAre("Running migrations from v0.0.0 to v0.1.0 (last: nil)...",
                                                             "Ran migrations for: "));
    UserDefaultsKeyValueStore store(std::make_shared<FileSuite>(suitePath()));
    // The record takes the higher of the newest migration and the running version: 5.5 against
    // 0.1.0 here, and 6.0 at the end of the test.
    EXPECT_EQ(store.anyValue("LastPreferencesMigration"), Value("5.5"));
    // The app's own Booleans, then builds numbered at and after the migration.
    store.setAny(Value(true), "VantorCaseExists");
    store.setAny(Value(1), "BurstModeEnabled");  // an integer the migration would turn into a Boolean
    EXPECT_TRUE(launch("0.1.0").empty());
    // Running and recorded version are both 5.5, and the start of the range is excluded, so
    // nothing runs.
    EXPECT_TRUE(launch("5.5").empty());
    EXPECT_TRUE(launch("6.0").empty());
    EXPECT_EQ(store.anyValue("VantorCaseExists"), Value(true));
    EXPECT_EQ(store.anyValue("BurstModeEnabled"), Value(1));
    EXPECT_EQ(store.anyValue("LastPreferencesMigration"), Value("6.0"));
}

// The counterpart of the fresh store: this one already holds settings of 5.3, so it may not be
// marked as migrated too early.
TEST_F(MigrationLaunch, AStoreOfAVersionBelowTheOldestMigrationRunsItOnTheUpdate)
{
    {
        UserDefaultsKeyValueStore store(std::make_shared<FileSuite>(suitePath()));
        store.setAny(Value("5.3"), "AppVersionInfo");
        store.setAny(Value(1), "BurstModeEnabled");
    }
    EXPECT_TRUE(launch("5.4").empty());
    UserDefaultsKeyValueStore store(std::make_shared<FileSuite>(suitePath()));
    // Recorded is 5.4 and not the newest migration, which keeps 5.5 within range for the next
    // update.
    EXPECT_EQ(store.anyValue("LastPreferencesMigration"), Value("5.4"));
    EXPECT_EQ(texts(launch("5.5")), std::vector<std::string>{"5.5"});
    // This store was opened before the launch, so the read also relies on it seeing what launch()
    // wrote through a suite of its own.
    EXPECT_EQ(store.anyValue("BurstModeEnabled"), Value(true));
    EXPECT_EQ(store.anyValue("LastPreferencesMigration"), Value("5.5"));
}

// An unreadable last migration counts as missing, and the stored app version decides instead: from
// 5.4 to 6.0, 5.5 runs. If both are unreadable, 5.5 still runs.
TEST_F(MigrationLaunch, AStoredVersionThatIsNoNumberReadsAsNone)
{
    struct Case {
        const char *name;
        const char *lastAppVersion;
        const char *lastMigration;
        std::vector<std::string> applied;
    };
    const Case cases[] = {
        {"last migration not a number", "5.4", "abc", {"5.5"}},
        {"last migration with letters", "5.4", "5.x", {"5.5"}},
        {"last app version not a number either", "zz", "abc", {"5.5"}},
    };
    for (const Case &c : cases) {
        // Removes the files of the previous case, whose recorded 6.0 would otherwise be in place.
        // The suite creates the folder again when it writes.
        fs::remove_all(dir.path() / "Preferences");
        {
            UserDefaultsKeyValueStore store(std::make_shared<FileSuite>(suitePath()));
            store.setAny(Value(c.lastAppVersion), "AppVersionInfo");
            store.setAny(Value(c.lastMigration), "LastPreferencesMigration");
            store.setAny(Value(0), "BurstModeEnabled");
        }
        LogCapture log;
        EXPECT_EQ(texts(launch("6.0")), c.applied) << c.name;
        UserDefaultsKeyValueStore store(std::make_shared<FileSuite>(suitePath()));
        // The stored 0 has become false, which shows that the rule changed the store and was not
        // merely listed as applied.
        EXPECT_EQ(store.anyValue("BurstModeEnabled"), Value(false)) << c.name;
        EXPECT_EQ(store.anyValue("LastPreferencesMigration"), Value("6.0")) << c.name;
        // A substring is enough, because the from-version in the same message is not the same for
        // all cases.
        EXPECT_THAT(log.messages("fileIO"), testing::Contains(testing::HasSubstr("(last: nil)"))) << c.name;
    }
}

// The conversion rules expect integers. A Boolean has to pass through them untouched, neither
// deleted as an unknown value nor turned into the opposite.
TEST(MigrationRules, AValueThatAlreadyHasTheTargetTypeStays)
{
    struct Case {
        const char *key;
        Value stored;
    };
    // The app's own Booleans under keys the migration converts from integers.
    const Case cases[] = {
        {"VantorCaseExists", Value(true)},           {"VoltshellExists", Value(false)},
        {"ZentrixExists", Value(true)},              {"UserIsSignedUpForNewsletter", Value(false)},
        {"BurstModeEnabled", Value(true)},           {"AudioMeteringEnabled", Value(false)},
        {"UserHasSeenBluetoothSettingsMenu", Value(true)}, {"HasCopiedExampleLUTs", Value(true)},
    };
    InMemoryKeyValueStore store;
    // All keys are set before the rules run once, so the check also covers rules that might affect
    // each other's keys. True and false both occur, so a rule that forced one result would fail.
    for (const Case &c : cases)
        store.setAny(c.stored, c.key);
    for (const auto &rule : Migration_v5_5().updates())
        rule->apply(store);
    for (const Case &c : cases)
        EXPECT_EQ(store.anyValue(c.key), c.stored) << c.key;
}

// The prefix alone does not decide: the announcement shares it with the settings and still stays
// behind. What moves is also removed from the source.
TEST(MoveStandardDefaults, OnlyPrefixedSettingsMove)
{
    MemorySuite standard;
    MemorySuite suite;
    // The records of the standard defaults stay there: an announcement under the
    // defaults-key prefix, a gimbal's pairing record under the app identifier prefix.
    const std::string pairing = pairingRecordKey("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_TRUE(standard.setValues({{"com.vantor.userdefaults.CaptureModeType", Value(2)},
                                    {"AppleLanguages", Value("en")},
                                    {"com.vantor.userdefaults.announcement.spring-sale", Value(Data{1})},
                                    {pairing, Value(Data{1})}})
                    .has_value());
    moveStandardDefaultsToSuite(standard, &suite);
    EXPECT_EQ(suite.dictionaryRepresentation(),
              (Value::Dictionary{{"com.vantor.userdefaults.CaptureModeType", Value(2)}}));
    EXPECT_EQ(standard.dictionaryRepresentation(),
              (Value::Dictionary{{"AppleLanguages", Value("en")},
                                 {"com.vantor.userdefaults.announcement.spring-sale", Value(Data{1})},
                                 {pairing, Value(Data{1})}}));

    // Created after the first move, so that messages from that move are not counted.
    LogCapture log;
    // Without a suite there is nowhere to move to, and the call must report that in the log
    // instead of using the null pointer.
    moveStandardDefaultsToSuite(standard, nullptr);
    EXPECT_THAT(log.messages("fileIO"), testing::ElementsAre("Could not load shared defaults"));
}
