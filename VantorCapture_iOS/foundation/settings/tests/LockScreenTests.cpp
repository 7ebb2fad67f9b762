/*
 * Checks how settings pass between the app and a lock-screen session through a shared context, and
 * how that context is coded as JSON. The app pushes a snapshot, the session loads it and records
 * the keys it changes, and a sync applies only those keys before pushing a fresh snapshot.
 * In-memory stores stand in for both the defaults and the platform context, so each test starts
 * from default values. The later tests cover the dictionary coding, where each key's expected type
 * decides how its JSON value is read.
 */
#include <App/Settings/LockScreenSettings.h>

#include <Camera/Coding.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogCapture.h"

using namespace app;
using Value = platform::defaults::Value;
using testing::HasSubstr;

namespace {

struct AppSide {
    // Declared before tree, because members are initialised in this order and tree is built from
    // the store.
    std::shared_ptr<InMemoryKeyValueStore> store = std::make_shared<InMemoryKeyValueStore>();
    UserDefaultsAppSettingsProvider tree{store};
};

// A context store whose reads or updates fail.
class FailingContextStore final : public LockedCaptureAppContextStore {
public:
    std::expected<std::optional<LockedCaptureIntentContext>, std::string> read() override
    {
        return std::unexpected(std::string("no access"));
    }
    std::expected<void, std::string> update(const LockedCaptureIntentContext &) override
    {
        // Counted before failing, so a test can tell an update that failed from one that was never
        // attempted.
        ++updates;
        return std::unexpected(std::string("no access"));
    }
    int updates = 0;
};

// Gives the same property-list bytes as the stored form of a resolution, so results can be
// compared directly with a settings dictionary.
Value resolutionValue(int w, int h)
{
    return Value(camera::toPropertyList(camera::Resolution(w, h)));
}

}  // namespace

TEST(LockScreenHandOver, TheAppSnapshotHoldsDefaultsAndLeavesOutExcludedKeys)
{
    AppSide app;
    // These settings are given values first, so their absence from the snapshot comes from the
    // exclusion and not from being unset.
    app.tree.shared().setActiveLUT(StorableLUTSettings{{RelativeLUTFile::LUTBaseDirectory::builtIn, "a.cube"}, 1, true});
    app.tree.photo().setStorageLocation(MediaStoragePreference{false, std::nullopt});
    app.tree.viewfinder().setCleanFeedEnabled(false);

    const LockedCaptureIntentContext context = app.tree.makeAppContext();
    // An app snapshot carries no modified set at all, which differs from a session that lists its
    // changes.
    EXPECT_FALSE(context.modified.has_value());
    const auto &settings = context.settings.dict;
    for (const char *excluded : {"Storage_photo", "ActiveLUTSettings", "CleanFeedEnabled", "ZentrixOpensApp",
                                 "OsmoSingleZoomActionType", "Storage_autoConnect"})
        EXPECT_FALSE(settings.contains(excluded)) << excluded;
    // Defaults of non-optional settings are there; optional ones without a value are not.
    EXPECT_EQ(settings.at("CaptureModeType"), Value(0));
    EXPECT_EQ(settings.at("HistogramEnabled"), Value(true));
    EXPECT_EQ(settings.at("VideoResolution"), resolutionValue(1920, 1080));
    EXPECT_FALSE(settings.contains("TimelapseFrameCount"));
    EXPECT_FALSE(settings.contains("UserId"));
    // 96 settings, 20 of them excluded, 10 more optional and unset.
    EXPECT_EQ(settings.size(), 66u);
}

TEST(LockScreenHandOver, OnlyModifiedKeysAreTakenOver)
{
    AppSide app;
    InMemoryLockedCaptureAppContextStore platformContext;
    SerializedDictionary lockSettings = app.tree.makeAppContext().settings.dict;
    lockSettings.insert_or_assign("VideoResolution", resolutionValue(3840, 2160));
    lockSettings.insert_or_assign("HistogramEnabled", Value(false));  // changed but not listed
    // The inner braces wrap the dictionary, and the set beside it names the only key the app may
    // take over.
    ASSERT_TRUE(platformContext.update({{lockSettings}, std::set<std::string>{"VideoResolution"}}).has_value());

    EXPECT_TRUE(syncFromLockedCaptureContext(app.tree, platformContext));
    EXPECT_EQ(app.tree.video().resolution(), camera::Resolution(3840, 2160));
    // Still the default true: the false in the dictionary is ignored because its key is not in the
    // modified set.
    EXPECT_TRUE(app.tree.viewfinder().histogramEnabled());

    // The context now holds the app's fresh snapshot, so nothing applies twice.
    auto after = platformContext.read();
    ASSERT_TRUE(after.has_value() && after->has_value());
    // The first dereference opens the read result, the second the optional context inside it.
    EXPECT_EQ(**after, app.tree.makeAppContext());
    // The fresh snapshot has no modified set, so a second sync finds nothing to apply and returns
    // false.
    EXPECT_FALSE(syncFromLockedCaptureContext(app.tree, platformContext));
}

TEST(LockScreenHandOver, NoneOrEmptyModifiedChangesNothingButReplacesTheContext)
{
    for (std::optional<std::set<std::string>> modified : {std::optional<std::set<std::string>>(),
                                                          std::optional<std::set<std::string>>(std::set<std::string>{})}) {
        AppSide app;
        InMemoryLockedCaptureAppContextStore platformContext;
        // The value 2 differs from the default mode 0, so applying it by mistake would show in the
        // mode check below.
        SerializedDictionary lockSettings{{"CaptureModeType", Value(2)}};
        ASSERT_TRUE(platformContext.update({{lockSettings}, modified}).has_value());
        EXPECT_FALSE(syncFromLockedCaptureContext(app.tree, platformContext));
        EXPECT_EQ(app.tree.captureMode(), CaptureModeType::photo);
        // The context is replaced even though the sync returned false; the result tells whether
        // changes were applied, not whether a push took place.
        EXPECT_EQ(**platformContext.read(), app.tree.makeAppContext());
    }
}

TEST(LockScreenHandOver, NoContextOrAFailedReadGivesFalse)
{
    AppSide app;
    InMemoryLockedCaptureAppContextStore empty;
    EXPECT_FALSE(syncFromLockedCaptureContext(app.tree, empty));
    EXPECT_FALSE(empty.read()->has_value()) << "nothing is pushed without a context";
    FailingContextStore failing;
    EXPECT_FALSE(syncFromLockedCaptureContext(app.tree, failing));
    // A failed read ends the sync before any update, so an unreadable context is not overwritten.
    EXPECT_EQ(failing.updates, 0);
}

TEST(LockScreenHandOver, OnlyKnownKeysWithValuesOfTheirStoredTypeAreApplied)
{
    AppSide app;
    // Set beforehand so that its removal can be seen: the key is listed as modified below but has
    // no entry in the dictionary.
    app.tree.timelapse().setFrameCount(50);
    app.tree.photo().setStorageLocation(MediaStoragePreference{false, std::nullopt});
    LogCapture log;
    const SerializedDictionary settings = {
        {"CaptureModeType", Value(1)},        // applied
        {"HistogramEnabled", Value(1)},       // an integer where a Boolean is stored
        {"VideoFrameRate", Value("60")},      // a text where an integer is stored
        {"SomethingElse", Value(true)},       // not a settings key
        {"Storage_photo", Value(platform::defaults::Data{'{', '}'})},  // never shared with the lock screen
        {"ColorThemeKey", Value(3)},          // applied
    };
    app.tree.applyAppContext(settings, std::set<std::string>{"CaptureModeType", "HistogramEnabled", "VideoFrameRate",
                                                             "SomethingElse", "Storage_photo", "ColorThemeKey",
                                                             "TimelapseFrameCount"});
    EXPECT_EQ(app.tree.captureMode(), CaptureModeType::video);
    EXPECT_EQ(app.tree.general().colorTheme(), ColorThemeKey::classic);
    EXPECT_TRUE(app.tree.viewfinder().histogramEnabled());
    // The text "60" is refused without conversion, so the default of 30 stays.
    EXPECT_EQ(app.tree.video().frameRate(), VideoFrameRate(30));
    // Looks in the raw store, since an unknown key has no typed getter that would reveal a stray
    // write.
    EXPECT_FALSE(app.store->anyValue("SomethingElse").has_value());
    EXPECT_EQ(app.tree.photo().storageLocation(), (MediaStoragePreference{false, std::nullopt}));
    // A known key listed without a value is removed (an optional cleared on the lock screen).
    EXPECT_FALSE(app.tree.timelapse().frameCount().has_value());

    const auto messages = log.messages("lockScreen");
    // Seven keys are listed: two are applied, one is removed and four are refused. Only the
    // refused ones leave a message.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_THAT(messages, testing::Contains(HasSubstr("HistogramEnabled")));
    EXPECT_THAT(messages, testing::Contains(HasSubstr("VideoFrameRate")));
    EXPECT_THAT(messages, testing::Contains(HasSubstr("SomethingElse")));
    EXPECT_THAT(messages, testing::Contains(HasSubstr("Storage_photo")));
}

TEST(LockScreenHandOver, ARoundTripThroughALockScreenSession)
{
    AppSide app;
    // 24 is not the default of 30, so finding it in the session proves that the snapshot was
    // loaded.
    app.tree.video().setFrameRate(VideoFrameRate(24));
    InMemoryLockedCaptureAppContextStore platformContext;
    ASSERT_TRUE(platformContext.update(app.tree.makeAppContext()).has_value());

    {
        // The lock-screen session: load, change two settings, store its context.
        LockScreenAppSettingsProvider lock(std::make_shared<InMemoryKeyValueStore>());
        // Held by value, because read returns a temporary and a reference into it would dangle
        // after this statement.
        const auto pushed = **platformContext.read();
        lock.applyAppContext(pushed.settings.dict, pushed.modified);
        EXPECT_TRUE(lock.modifiedKeys().empty()) << "loading is not a change";
        EXPECT_EQ(lock.video().frameRate(), VideoFrameRate(24));
        lock.setCaptureMode(CaptureModeType::video);
        lock.video().setVideoBitrate(VideoBitrate::extreme);
        // Equal to the value just loaded, so the recording must compare values and not merely
        // notice the call.
        lock.video().setFrameRate(VideoFrameRate(24));  // unchanged: not recorded
        EXPECT_EQ(lock.modifiedKeys(), (std::set<std::string>{"CaptureModeType", "VideoBitrate"}));
        // The context travels as JSON.
        const nlohmann::json json = toJson(lock.makeAppContext());
        // Dumping and parsing again forces the context through real text, so a value that survives
        // only as an in-memory JSON object would be caught.
        auto decoded = lockedCaptureIntentContextFromJson(nlohmann::json::parse(json.dump()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().description();
        EXPECT_EQ(*decoded, lock.makeAppContext());
        ASSERT_TRUE(platformContext.update(*decoded).has_value());
    }

    // The session's provider is gone by now, so the platform context is the only way its changes
    // can reach the app.
    EXPECT_TRUE(syncFromLockedCaptureContext(app.tree, platformContext));
    EXPECT_EQ(app.tree.captureMode(), CaptureModeType::video);
    EXPECT_EQ(app.tree.video().videoBitrate(), VideoBitrate::extreme);
    EXPECT_EQ(app.tree.video().frameRate(), VideoFrameRate(24));
}

TEST(LockScreenHandOver, TheSessionsContextLeavesOutExcludedKeysItChanged)
{
    // A session that touched a custom folder or the active LUT: neither goes back.
    LockScreenAppSettingsProvider lock(std::make_shared<InMemoryKeyValueStore>());
    lock.photo().setStorageLocation(MediaStoragePreference{false, std::nullopt});
    lock.shared().setActiveLUT(StorableLUTSettings{{RelativeLUTFile::LUTBaseDirectory::builtIn, "a.cube"}, 1, true});
    lock.setCaptureMode(CaptureModeType::video);
    // The filter has to cover both parts of the context: an excluded key may appear neither among
    // the settings nor in the modified list.
    const nlohmann::json json = toJson(lock.makeAppContext());
    for (const char *excluded : {"Storage_photo", "ActiveLUTSettings"}) {
        EXPECT_FALSE(json.at("settings").contains(excluded)) << excluded;
        EXPECT_THAT(json.at("modified").get<std::vector<std::string>>(), testing::Not(testing::Contains(excluded)));
    }
    EXPECT_EQ(json.at("modified"), nlohmann::json::array({"CaptureModeType"}));
}

TEST(LockScreenHandOver, ChangesAreNotRecordedWhileSavingIsOff)
{
    LockScreenAppSettingsProvider lock(std::make_shared<InMemoryKeyValueStore>());
    lock.setSaveChangesToAppContext(false);
    lock.general().setColorTheme(ColorThemeKey::blue);
    // Checked here because both changes use the same key; the final set alone could not show
    // whether the first one had been recorded.
    EXPECT_TRUE(lock.modifiedKeys().empty());
    lock.setSaveChangesToAppContext(true);
    // Another colour than the one set before, so this is a real change. Switching saving back on
    // does not itself record the earlier one.
    lock.general().setColorTheme(ColorThemeKey::orange);
    EXPECT_EQ(lock.modifiedKeys(), std::set<std::string>{"ColorThemeKey"});
}

TEST(SettingsDictionaryCoding, EveryStoredTypeRoundTripsAndBadEntriesAreDroppedWithAMessage)
{
    const SerializedDictionary dict = {
        {"CaptureModeType", Value(2)},
        {"HistogramEnabled", Value(false)},
        {"UserId", Value("ABC")},
        {"TimelapseInterval", Value(0.5)},
        {"VideoResolution", resolutionValue(1280, 720)},
        {"DateSinceLastReviewRequest", Value(platform::defaults::Date{757382400.25})},
        {"CaptureControls_photo", Value(Value::Array{Value("iso"), Value("zoom")})},
    };
    const nlohmann::json json = CodableSerializationTypeDictionary{dict}.toJson();
    // A date is written as a plain number. The fraction .25 is exact in binary, so comparing for
    // equality is sound.
    EXPECT_EQ(json.at("DateSinceLastReviewRequest"), nlohmann::json(757382400.25));
    EXPECT_TRUE(json.at("VideoResolution").is_string());
    // JSON alone cannot tell a date from a float, or bytes from a text, so the type is looked up
    // by key while decoding.
    auto back = CodableSerializationTypeDictionary::fromJson(json, &AppSettingsTypeKey::valueType);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dict, dict);

    LogCapture log;
    nlohmann::json bad = json;
    // Three kinds of bad entry: an unknown key, a text where a Boolean belongs, and a text that
    // does not decode to bytes.
    bad["NotASetting"] = 1;
    bad["HistogramEnabled"] = "yes";
    bad["VideoResolution"] = "***not base64***";
    auto partial = CodableSerializationTypeDictionary::fromJson(bad, &AppSettingsTypeKey::valueType);
    ASSERT_TRUE(partial.has_value());
    EXPECT_FALSE(partial->dict.contains("NotASetting"));
    EXPECT_FALSE(partial->dict.contains("HistogramEnabled"));
    EXPECT_FALSE(partial->dict.contains("VideoResolution"));
    // Of the eight entries in the altered JSON three are dropped, leaving five: the seven original
    // ones less the two that were spoiled.
    EXPECT_EQ(partial->dict.size(), dict.size() - 2);
    EXPECT_THAT(log.messages("fileIO"),
                testing::UnorderedElementsAre("Could not get type info for key NotASetting",
                                              "Ignoring malformed entry for key HistogramEnabled",
                                              "Ignoring malformed entry for key VideoResolution"));

    // A bad entry costs only itself, but a top level that is not an object fails the whole decode.
    EXPECT_FALSE(CodableSerializationTypeDictionary::fromJson(nlohmann::json::array(), &AppSettingsTypeKey::valueType)
                     .has_value());
}

TEST(AppSettingsTypeKey, KnowsEveryKeyOfTheTreeAndNothingElse)
{
    EXPECT_EQ(AppSettingsTypeKey::valueType("VideoResolution"),
              (SerializationType{SerializationKind::data, false}));
    // The second field marks an array, so this key holds a list of texts.
    EXPECT_EQ(AppSettingsTypeKey::valueType("CaptureControls_video"),
              (SerializationType{SerializationKind::string, true}));
    EXPECT_EQ(AppSettingsTypeKey::valueType("TimedShotState"), (SerializationType{SerializationKind::float64, false}));
    EXPECT_FALSE(AppSettingsTypeKey::valueType("LastPreferencesMigration").has_value());
    // Keys are matched with their exact case.
    EXPECT_FALSE(AppSettingsTypeKey::valueType("capturemodetype").has_value());
}

TEST(SettingsDictionaryCoding, AnEntryWithoutAJsonFormIsSkippedAndTheRestIsWritten)
{
    // Texts that are not UTF-8 (as a hand-edited settings file holds them): the JSON
    // writer refuses them, so they are left out, and the context is still written.
    const SerializedDictionary dict = {
        {"CaptureModeType", Value(1)},
        {"UserId", Value("5.\xff")},
        {"CaptureControls_photo", Value(Value::Array{Value("iso"), Value("\xc0\xaf")})},
        {"Bad\xff", Value(true)},
    };
    // The modified set holds a key with an invalid byte as well, since keys listed there are
    // written as JSON texts too.
    LockedCaptureIntentContext context{CodableSerializationTypeDictionary{dict},
                                       std::set<std::string>{"CaptureModeType", "UserId\xfe"}};
    std::string text;
    // dump throws on text that is not UTF-8, so the bad entries must be gone before this call.
    ASSERT_NO_THROW(text = toJson(context).dump());
    // One invalid element drops its whole array: "iso" is valid, yet the controls key is missing
    // from the result.
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json::parse(R"({"settings": {"CaptureModeType": 1}, "modified": ["CaptureModeType"]})"));
}
