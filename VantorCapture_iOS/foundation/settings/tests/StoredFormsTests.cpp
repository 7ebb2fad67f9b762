// Stored forms of single values: the pinned bytes, the lenient readers and the
// values that read as nothing stored.

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/FotaroSettingsKey.h>

#include <Platform/Defaults/Suite.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LogCapture.h"

using namespace app;
using platform::defaults::Data;
using Value = platform::defaults::Value;

namespace {

// Turns text into stored data without a terminating zero. The text need not be valid JSON; several
// tests pass broken input on purpose.
Data formBytes(std::string_view s)
{
    return Data(s.begin(), s.end());
}

// A tree over an in-memory store whose raw values a test sets directly.
struct Fixture {
    // Declared before the tree on purpose: members are initialised in this order, and the tree's
    // initialiser uses the store.
    std::shared_ptr<InMemoryKeyValueStore> store = std::make_shared<InMemoryKeyValueStore>();
    KeyValueAppSettingsProvider tree{store};
    // Goes around the typed setters, so a test can store a wrong type or an out-of-range number
    // that no setter would produce. The key is the raw one, as this store adds no prefix.
    void put(const char *key, Value v) { store->setAny(std::move(v), key); }
};

}  // namespace

TEST(StoredForms, ResolutionIsTheBinaryPropertyListOfItsDimensions)
{
    // Worked out by hand: dictionary of two entries written in the order width,
    // height; one-byte offsets; 32-byte trailer.
    const Data expected = {
        'b', 'p', 'l', 'i', 's', 't', '0', '0',
        0xD2, 0x01, 0x03, 0x02, 0x04,          // dict: keys 1, 3; values 2, 4
        0x55, 'w', 'i', 'd', 't', 'h',         // "width"
        0x11, 0x07, 0x80,                      // 1920
        0x56, 'h', 'e', 'i', 'g', 'h', 't',    // "height"
        0x11, 0x04, 0x38,                      // 1080
        0x08, 0x0D, 0x13, 0x16, 0x1D,          // offsets of the five objects
        0, 0, 0, 0, 0, 0, 1, 1,                // trailer
        0, 0, 0, 0, 0, 0, 0, 5,
        0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0x20,
    };
    // Comparing whole byte strings also pins the order of the two keys. An encoder that wrote
    // height first would hold the same values and still fail here.
    EXPECT_EQ(Serializable<camera::Resolution>::serialized(camera::Resolution(1920, 1080)), expected);
    // The decoder is checked against the fixed bytes and not against the encoder's output, so the
    // two cannot drift together.
    EXPECT_EQ(Serializable<camera::Resolution>::deserialize(expected), camera::Resolution(1920, 1080));
    // JSON text is not a property list of this form; it has to give none and not a resolution with
    // a missing height.
    EXPECT_FALSE(Serializable<camera::Resolution>::deserialize(formBytes("{\"width\":1}")).has_value());
}

// Compares the encoder's output with literal JSON, character for character, so key order, number
// format and the treatment of missing values are all fixed.
TEST(StoredForms, JsonRecordsArePinned)
{
    // The bytes are encoded while the table is being built; the loop below does nothing but
    // compare.
    struct Case {
        const char *name;
        Data bytes;
        const char *json;
    };
    // Missing values are written in two ways: a folder or zoom that is none leaves its key out,
    // but a bookmark without a name writes null. The zoom 2.5 is a text, the exposure 0.2 a
    // number. The float 0.8f has to appear as 0.8 and not with the extra digits it would show when
    // widened to double.
    const Case cases[] = {
        {"default storage", Serializable<MediaStoragePreference>::serialized(MediaStoragePreference::cameraRoll()),
         R"({"saveToCameraRoll":true})"},
        {"bookmark without a name",
         Serializable<MediaStoragePreference>::serialized({true, URLBookmark{{0xff}, std::nullopt, std::nullopt, false}}),
         R"({"customDirectory":{"bookmarkData":"/w==","lastKnownFilename":null},"saveToCameraRoll":true})"},
        {"slow shutter", Serializable<SlowShutterOptions>::serialized({SlowShutterType::motionBlur,
                                                                      SlowShutterExposureLength::twentiethSecond}),
         R"({"exposure":0.2,"type":0})"},
        {"sensor with zoom", Serializable<CameraSensorWithZoom>::serialized({CameraSensor::tele, SensorZoom::x2_5}),
         R"({"sensor":1,"zoom":"2.5"})"},
        {"sensor without zoom", Serializable<CameraSensorWithZoom>::serialized({CameraSensor::front, std::nullopt}),
         R"({"sensor":3})"},
        {"built-in LUT", Serializable<StorableLUTSettings>::serialized(
                             {{RelativeLUTFile::LUTBaseDirectory::builtIn, "Teal.cube"}, 0.8f, true}),
         R"({"applyToRecording":true,"intensity":0.8,"lutFile":{"base":{"builtIn":{}},"path":"Teal.cube"}})"},
    };
    // Converted to std::string so that a failure prints readable JSON and not a list of byte
    // values.
    for (const Case &c : cases)
        EXPECT_EQ(std::string(c.bytes.begin(), c.bytes.end()), c.json) << c.name;
}

// Decoding is strict about what a record needs and tolerant about what it does not know. A bad
// record gives none, so the setting can fall back to its default.
TEST(StoredForms, RecordsThatDoNotDecodeReadAsNone)
{
    // One wrong thing per line: a number outside the enum, a missing key, a number given as text,
    // and input that is no JSON at all, including no bytes.
    const char *slowShutter[] = {
        R"({"type":0,"exposure":3})",  // not an exposure length
        R"({"type":2,"exposure":1})",  // not a type
        R"({"type":0})",               // key missing
        R"({"type":"0","exposure":1})",
        "",
        "not json",
    };
    for (const char *text : slowShutter)
        EXPECT_FALSE(Serializable<SlowShutterOptions>::deserialize(formBytes(text)).has_value()) << text;
    // An unknown key is ignored, so a record with additional fields still decodes. The order of
    // the keys does not matter either.
    EXPECT_EQ(Serializable<SlowShutterOptions>::deserialize(formBytes(R"({"exposure":30,"type":1,"extra":true})")),
              (SlowShutterOptions{SlowShutterType::lightTrails, SlowShutterExposureLength::thirtySeconds}));

    // The base has to name exactly one of the two known cases, with an object as its value. Both,
    // neither, or a number in place of the object are refused, and so is a record without
    // intensity.
    const char *lut[] = {
        R"({"lutFile":{"base":{"user":{},"builtIn":{}},"path":"a"},"intensity":1,"applyToRecording":true})",
        R"({"lutFile":{"base":{},"path":"a"},"intensity":1,"applyToRecording":true})",
        R"({"lutFile":{"base":{"user":1},"path":"a"},"intensity":1,"applyToRecording":true})",
        R"({"lutFile":{"base":{"user":{}},"path":"a"},"applyToRecording":true})",
    };
    for (const char *text : lut)
        EXPECT_FALSE(Serializable<StorableLUTSettings>::deserialize(formBytes(text)).has_value()) << text;
    auto tolerant = Serializable<StorableLUTSettings>::deserialize(
        formBytes(R"({"lutFile":{"base":{"user":{},"other":1},"path":"a"},"intensity":0.5,"applyToRecording":false})"));
    // An ASSERT because the next line reads through the optional.
    ASSERT_TRUE(tolerant.has_value()) << "keys other than the two cases are ignored";
    EXPECT_EQ(tolerant->lutFile.base, RelativeLUTFile::LUTBaseDirectory::user);

    // The device type is kept as text and not forced into the enum, so a type this code does not
    // know still decodes.
    auto device = Serializable<CameraDevice>::deserialize(formBytes(R"({"rawType":"com.example.future","rawPosition":1})"));
    ASSERT_TRUE(device.has_value());
    // The unknown name comes back unchanged, so it is not lost when the record is read.
    EXPECT_EQ(device->type, "com.example.future");
    EXPECT_EQ(device->position, platform::capture::DevicePosition::back);
    // Just the conversion to the enum gives none; a caller has to expect that from a device that
    // decoded well.
    EXPECT_FALSE(device->deviceType().has_value());
}

// Stores raw values that no setter would write and checks what the typed getters make of them.
TEST(StoredForms, LenientReadersAndValuesThatReadAsDefaults)
{
    struct Case {
        const char *key;
        Value stored;
        // Returns a plain bool so that settings of different types fit in one table.
        std::function<bool(const KeyValueAppSettingsProvider &)> check;
    };
    using T = const KeyValueAppSettingsProvider &;
    // Numbers outside an enum mostly read as the default, but stabilization 6 and flash 9 are
    // passed on as they are. Frame rates must be positive and fit the type: 0, -5 and 2 to the
    // power of 40 all give 30, while 1 is accepted. The kind of value counts as well: the integer
    // 0 is not a false for the histogram, and the integer 2 is not an interval, so both give the
    // default. A version text of abc does not read as none but as 0, 0, 0.
    const Case cases[] = {
        {"TimedShotState", Value(3.0), [](T t) { return t.shared().shotTimerState() == TimedShotState::on(3); }},
        {"TimedShotState", Value(0.0), [](T t) { return t.shared().shotTimerState() == TimedShotState::off(); }},
        {"VideoBitrate", Value(1), [](T t) { return t.video().videoBitrate() == VideoBitrate::suggested; }},
        {"VideoBitrate", Value(3), [](T t) { return t.video().videoBitrate() == VideoBitrate::extreme; }},
        {"VideoFrameRate", Value(0), [](T t) { return t.video().frameRate() == VideoFrameRate(30); }},
        {"VideoFrameRate", Value(-5), [](T t) { return t.video().frameRate() == VideoFrameRate(30); }},
        {"VideoFrameRate", Value(std::int64_t{1} << 40), [](T t) { return t.video().frameRate() == VideoFrameRate(30); }},
        {"VideoFrameRate", Value(1), [](T t) { return t.video().frameRate().fps == 1; }},
        {"ColorProfile", Value(7), [](T t) { return t.video().colorProfile() == patinor::ColorProfile::none; }},
        {"ColorProfile", Value(1), [](T t) { return t.video().colorProfile() == patinor::ColorProfile::flat; }},
        {"FocusPeakingColor", Value(6), [](T t) { return t.viewfinder().focusPeakingColor() == FocusPeakingColor::green; }},
        {"CameraFeedGuides", Value(5), [](T t) { return t.viewfinder().guidesMode() == CameraFeedGuides::none; }},
        {"PreferredPhotoSize", Value(2), [](T t) { return t.photo().preferredPhotoSize() == PreferredPhotoSize::mp12; }},
        {"OsmoSingleZoomActionType", Value(5),
         [](T t) { return t.hardware().osmoSingleZoomAction() == OsmoSingleZoomActionType::AdjustEv; }},
        {"OsmoDoubleZoomActionType", Value(1),
         [](T t) { return t.hardware().osmoDoubleZoomAction() == OsmoDoubleZoomActionType::ChangeDeviceLens; }},
        {"AVCaptureVideoStabilizationMode", Value(6),
         [](T t) { return static_cast<int>(t.video().stabilization()) == 6; }},
        {"AVCaptureFlashMode", Value(9), [](T t) { return static_cast<int>(t.shared().flashMode()) == 9; }},
        {"CaptureControls_photo", Value(Value::Array{Value("iso"), Value("joystick"), Value("zoom")}),
         [](T t) {
             // An unknown name is dropped and the others keep their order. The next case differs:
             // an element that is not a text makes the whole list unusable.
             return t.photo().captureControlTypes() ==
                    std::vector<CaptureControlType>{CaptureControlType::iso, CaptureControlType::zoom};
         }},
        {"CaptureControls_photo", Value(Value::Array{Value("iso"), Value(3)}),
         [](T t) { return t.photo().captureControlTypes().size() == 4; }},  // not an array of texts: the default
        {"LensHistory", Value(Value::Array{Value("no-such-lens")}),
         [](T t) { return t.shared().recentVantorLenses().empty(); }},
        {"LensHistory", Value(12), [](T t) { return t.shared().recentVantorLenses().empty(); }},
        {"CurrentLens", Value("NO_LENS"), [](T t) { return !t.shared().vantorLens().has_value(); }},
        {"Storage_photo", Value(Data{}),
         [](T t) { return t.photo().storageLocation() == MediaStoragePreference::cameraRoll(); }},
        {"CaptureModeType", Value("1"), [](T t) { return t.captureMode() == CaptureModeType::photo; }},
        {"HistogramEnabled", Value(0), [](T t) { return t.viewfinder().histogramEnabled(); }},
        {"TimelapseInterval", Value(2), [](T t) { return t.timelapse().interval() == 1.0; }},
        {"AppVersionInfo", Value("abc"), [](T t) { return t.general().lastAppVersion()->components() ==
                                                          std::array<std::int64_t, 3>{0, 0, 0}; }},
    };
    for (const Case &c : cases) {
        // A new store for each case, because several cases use the same key and must not see each
        // other's value.
        Fixture f;
        f.put(c.key, c.stored);
        // Names the stored type along with the key, since the key alone does not identify a case.
        EXPECT_TRUE(c.check(f.tree)) << c.key << " holding " << platform::defaults::typeName(c.stored.type());
        // Falling back to a default must not overwrite or delete what is stored; a value that this
        // code cannot read may mean something to another version of the app.
        EXPECT_EQ(f.store->anyValue(c.key), c.stored) << "a read leaves the stored value in place: " << c.key;
    }
}

// Follows a failed encoding from the serializer through the setter to the next read.
TEST(StoredForms, ARecordThatCannotBeEncodedIsLoggedAndStoredEmpty)
{
    // Created before the encoding so that it is listening when the message is logged.
    LogCapture log;
    // The byte 0xff never occurs in UTF-8, so the name cannot be written as JSON text.
    const Data bytes = Serializable<MediaStoragePreference>::serialized(
        {false, URLBookmark{{1}, std::nullopt, std::string("bad \xff name"), false}});
    EXPECT_TRUE(bytes.empty());
    const auto messages = log.messages("fileIO");
    // Exactly one message per failure, and an ASSERT because the first element is read next.
    ASSERT_EQ(messages.size(), 1u);
    // Just the start is pinned; what follows the colon is the reason for the failure and may
    // change its wording.
    EXPECT_THAT(messages[0], testing::StartsWith("Failed to encode value for MediaStoragePreference: "));

    Fixture f;
    f.tree.shared().setGlobalStorageLocation({false, URLBookmark{{1}, std::nullopt, std::string("\xfe"), false}});
    // The setter still stores an entry, with no bytes in it. The key is present and not absent,
    // unlike after writing none to an optional setting.
    EXPECT_EQ(f.store->anyValue("Storage_global"), Value(Data{}));
    // Empty data does not decode, so the getter returns the camera roll although the caller asked
    // for a folder. The log is the one sign of the failure.
    EXPECT_EQ(f.tree.shared().globalStorageLocation(), MediaStoragePreference::cameraRoll());
}

// Two groups may offer the same setting. Both have to go to the store each time; a group that
// remembered its own copy would return an outdated value here.
TEST(StoredForms, SharedKeysAreOneStoredValue)
{
    Fixture f;
    f.tree.shared().setFilenameFormat(CameraRollFilenameFormat::date);
    EXPECT_EQ(f.tree.gallery().filenameFormat(), CameraRollFilenameFormat::date);
    // The opposite direction, so that neither group is the sole owner of the value.
    f.tree.gallery().setFilenameFormat(CameraRollFilenameFormat::standardiOS);
    EXPECT_EQ(f.tree.shared().filenameFormat(), CameraRollFilenameFormat::standardiOS);

    // The application's own stored value of the user identifier.
    KeyValueOptionalSerialized<std::string> userID("UserId", f.store);
    // The accessor made above knows nothing of the tree. They understand each other because key
    // and stored form are the same.
    f.tree.general().setUserID("A");
    EXPECT_EQ(userID.get(), "A");
    userID.set("B");
    EXPECT_EQ(f.tree.general().userID(), "B");
}

// Looking up a mode's settings has to return the group itself and not a copy, or changes made
// through the common interface would not reach the typed group.
TEST(StoredForms, CaptureModeSettingsAreTheModesGroups)
{
    Fixture f;
    CaptureModeSettingsProvider &slow = f.tree.captureModeSettings(CaptureModeType::slowShutter);
    // Compares addresses. The cast brings the group to the same base type, so both pointers refer
    // to the same part of the object.
    EXPECT_EQ(&slow, static_cast<CaptureModeSettingsProvider *>(&f.tree.slowShutter()));
    EXPECT_EQ(slow.captureControlTypes().front(), CaptureControlType::slowShutterDuration);
    slow.setCaptureControlTypes({CaptureControlType::iso});
    // Writing the controls through the base must leave the slow shutter options at their defaults,
    // as the two are stored under separate keys.
    EXPECT_EQ(f.tree.slowShutter().slowShutterOptions(),
              (SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::bulb}));
    f.tree.slowShutter().setSlowShutterOptions({SlowShutterType::lightTrails, SlowShutterExposureLength::oneSecond});
    // And the other way round: writing the options keeps the list that was set through the base.
    EXPECT_EQ(slow.captureControlTypes(), std::vector<CaptureControlType>{CaptureControlType::iso});
    EXPECT_EQ(&f.tree.captureModeSettings(CaptureModeType::timelapse),
              static_cast<CaptureModeSettingsProvider *>(&f.tree.timelapse()));
}

TEST(UserDefaultsStore, EveryKeyCarriesThePrefix)
{
    auto suite = std::make_shared<platform::defaults::MemorySuite>();
    // An ASSERT because the test depends on this entry: if it were not stored, reading the default
    // below would prove nothing.
    ASSERT_TRUE(suite->set("CaptureModeType", Value(2)).has_value());  // bare raw key: not seen
    KeyValueAppSettingsProvider tree(std::make_shared<UserDefaultsKeyValueStore>(suite));
    // The bare key holds 2, yet the tree reports photo, its default, so the unprefixed entry was
    // not consulted.
    EXPECT_EQ(tree.captureMode(), CaptureModeType::photo);
    tree.setCaptureMode(CaptureModeType::video);
    // The write went to the prefixed key, where video is stored as 1.
    EXPECT_EQ(suite->integer("com.vantor.userdefaults.CaptureModeType"), 1);
    // The bare entry still holds 2; the store neither adopts nor clears keys outside its prefix.
    EXPECT_EQ(suite->integer("CaptureModeType"), 2);
}

TEST(InMemoryStore, ChangeCallbacks)
{
    InMemoryKeyValueStore store;
    std::vector<std::string> changed;
    // The callback gets a view of the key, so the test copies it into a string before keeping it.
    store.setOnChange([&](std::string_view key) { changed.emplace_back(key); });
    const SerializationType intType{SerializationKind::integer, false};

    store.set(Value(1), intType, "a");
    store.set(Value(1), intType, "a");  // same value: no call
    store.set(Value(2), intType, "a");
    store.removeValue("absent");        // called even when nothing was there
    store.setValues({{"a", Value(5)}, {"b", Value(6)}});  // never called
    store.setAny(Value("x"), "c");
    store.setAny(std::nullopt, "c");   // leaves the entry
    store.set(std::nullopt, intType, "c");  // removes a text even when asked as an integer
    // Five calls from eight operations. Writing the same 1 again and the bulk setValues are
    // silent, while removing a key that was never there is reported. Of the three operations on c,
    // two are.
    EXPECT_EQ(changed, (std::vector<std::string>{"a", "a", "absent", "c", "c"}));
    // The bulk write did replace the earlier 2, although no call announced it. Whoever relies on
    // the callback has to allow for that.
    EXPECT_EQ(store.anyValue("a"), Value(5));
    EXPECT_EQ(store.anyValue("b"), Value(6));
    EXPECT_FALSE(store.anyValue("c").has_value());

    // The callback may use the store (the lock is recursive).
    store.setOnChange([&](std::string_view key) {
        // Storing e inside the callback triggers the callback once more, this time with e; the
        // condition makes that inner call do nothing.
        if (key == "d")
            store.set(Value(1), intType, "e");
    });
    // The write of d is still under way when the callback writes e, which a lock that cannot be
    // taken twice by one thread would block for good.
    store.set(Value(1), intType, "d");
    EXPECT_EQ(store.anyValue("e"), Value(1));
}

// The loop checks that the table agrees with itself; the literals after it pin actual names, which
// the loop cannot do because it takes both sides from the table.
TEST(SettingsKeys, RawKeysAreExactDistinctAndRoundTrip)
{
    std::set<std::string_view> seen;
    // Counts along with the table: enum values have to run 0, 1, 2 and so on in table order. A key
    // inserted in the enum but placed elsewhere in the table fails here.
    std::size_t position = 0;
    for (const auto &[key, raw] : kFotaroSettingsKeyTable) {
        EXPECT_EQ(static_cast<std::size_t>(key), position++) << raw;
        // Two keys with one raw string would share a stored value, and the way back from the
        // string could name just one of them.
        EXPECT_TRUE(seen.insert(raw).second) << raw;
        EXPECT_EQ(fotaroSettingsKeyFromRawValue(raw), key) << raw;
        EXPECT_EQ(rawValue(key), raw);
    }
    EXPECT_EQ(fotaroSettingsKeyFromRawValue("CaptureModeType"), FotaroSettingsKey::captureMode);
    // The lookup is exact: a different case or a trailing space gives none and not the nearest
    // key.
    EXPECT_FALSE(fotaroSettingsKeyFromRawValue("capturemodetype").has_value());
    EXPECT_FALSE(fotaroSettingsKeyFromRawValue("CaptureModeType ").has_value());
    // Here the enum name and the raw string differ. Renaming the enum value is harmless, but
    // changing the string would leave the values already stored under the old key unread.
    EXPECT_EQ(rawValue(FotaroSettingsKey::colorTheme), "ColorThemeKey");
    EXPECT_EQ(rawValue(FotaroSettingsKey::limitViewfinderFrameRate), "LimitVFFrameRate");
    EXPECT_EQ(rawValue(FotaroSettingsKey::desqueezeSavedFiles), "DesqueezeSavedFrames");
    EXPECT_EQ(rawValue(FotaroSettingsKey::userID), "UserId");
}
