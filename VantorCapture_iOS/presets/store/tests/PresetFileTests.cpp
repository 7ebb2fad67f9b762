// The preset file as the Parts of the file format give it: fixtures written by hand
// (tests/data), and one changed key per row of the reading rules.
#include <App/PresetStore/Preset.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace {

using app::CameraSensor;
using app::CaptureModeType;
using app::Preset;
using platform::capture::FlashMode;

// A fixture that cannot be opened gives an empty string, which then shows up as a decoding failure
// in the test.
std::string fixtureText(const std::string &name)
{
    std::ifstream in(std::string(PRESET_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT because ASSERT returns without a value and so needs a void function. On failure the
// caller gets a plain Preset, and the test goes on to report its mismatches instead of reading an
// empty result.
Preset decoded(std::string_view text)
{
    auto preset = app::decodePreset(text);
    EXPECT_TRUE(preset) << text << ": " << (preset ? "" : preset.error().description());
    return preset ? *preset : Preset{};
}

TEST(PresetFile, AFileWithEveryKeyReadsEveryField)
{
    const Preset p = decoded(fixtureText("everything.json"));
    EXPECT_EQ(p.name, "Everything");
    // The fraction .25 is exact in binary, so plain equality works, and it shows that the id is
    // not cut to whole seconds.
    EXPECT_EQ(p.id, 788918400.25);
    EXPECT_EQ(p.order, 5);
    EXPECT_EQ(p.captureModeType, CaptureModeType::video);
    EXPECT_EQ(p.slowShutterOption,
              (app::SlowShutterOptions{app::SlowShutterType::lightTrails, app::SlowShutterExposureLength::halfSecond}));
    EXPECT_EQ(p.colorProfile, patinor::ColorProfile::vantorLog);
    EXPECT_EQ(p.frameRate, app::VideoFrameRate(24));
    EXPECT_EQ(p.resolution, camera::Resolution(3840, 2160));
    EXPECT_EQ(p.colorSpace, app::ColorSpace::appleLog);
    EXPECT_EQ(p.videoCodecMode, app::VideoCodecMode::proRes);
    EXPECT_EQ(p.photoCodecType, camera::PhotoCodecType::heif);
    EXPECT_EQ(p.rawFormat, app::RAWPhotoFormat::rawPlusJpg);
    EXPECT_EQ(p.proRawFormat, app::ProRAWPhotoFormat::proRawPlusJpg);
    EXPECT_EQ(p.shutterSpeed, appkit::MediaTime::make(1, 100));
    EXPECT_EQ(p.iso, 200.0f);
    EXPECT_EQ(p.whiteBalanceTemp, 5600.5f);
    EXPECT_EQ(p.timerState, app::TimedShotState::on(10));
    EXPECT_EQ(p.flash, FlashMode::automatic);
    // ASSERT ends the test here, since the next lines reach into the optional. The same holds for
    // lutSettings below.
    ASSERT_TRUE(p.vantorLensSpecification);
    EXPECT_EQ(p.vantorLensSpecification->specs.focalLength, 75);
    EXPECT_EQ(p.vantorLensSpecification->series, app::VantorLensSeries::ySeries);
    EXPECT_EQ(p.sensor, CameraSensor::ultraWide);
    // The f suffix matters: -0.7 as a double is a different number from the 32-bit float, and the
    // comparison would fail.
    EXPECT_EQ(p.ev, -0.7f);
    EXPECT_EQ(p.focus, 0.25f);
    EXPECT_EQ(p.timelapseInterval, 1.5f);
    EXPECT_EQ(p.timelapseDuration, 300);
    EXPECT_EQ(p.timelapseEffect, app::SlowShutterType::lightTrails);
    EXPECT_EQ(p.timelapseExposure, app::SlowShutterExposureLength::fourSeconds);
    EXPECT_EQ(p.minBracketEV, -2.0f);
    EXPECT_EQ(p.maxBracketEV, 2.0f);
    ASSERT_TRUE(p.lutSettings);
    EXPECT_EQ(p.lutSettings->lutFile.path, "Film/Kodak.cube");
    EXPECT_EQ(p.lutSettings->intensity, 0.8f);
    EXPECT_TRUE(p.lutSettings->applyToRecording);
}

// Decodes and encodes the fixture, then compares twice: once for the order of the top-level keys,
// once for all values.
TEST(PresetFile, TheWriterGivesTheFixtureBackKeyForKey)
{
    const std::string text = fixtureText("everything.json");
    const auto written = app::encodePreset(decoded(text));
    ASSERT_TRUE(written);
    // Same keys in the same order, same values (nested records may order their keys
    // as their own coders do).
    const auto fixture = nlohmann::ordered_json::parse(text);
    // ordered_json keeps keys as the text has them, whereas plain json sorts them by name and
    // would hide a change of order.
    const auto ours = nlohmann::ordered_json::parse(*written);
    std::vector<std::string> fixtureKeys, ourKeys;
    for (const auto &[key, value] : fixture.items())
        fixtureKeys.push_back(key);
    for (const auto &[key, value] : ours.items())
        ourKeys.push_back(key);
    EXPECT_EQ(ourKeys, fixtureKeys);
    // Plain json ignores key order, so nested records need only hold equal values.
    EXPECT_EQ(nlohmann::json::parse(*written), nlohmann::json::parse(text));
}

// Older forms are read and then written in the current form: the legacy lens key is accepted, but
// the new text names the lens by its SKU. An optional key that cannot be read falls back to its
// default instead of failing the file.
TEST(PresetFile, LegacyFormsAndUnreadableKeys)
{
    const Preset legacy = decoded(fixtureText("legacy.json"));
    EXPECT_EQ(legacy.resolution, camera::Resolution(1920, 1080));
    EXPECT_EQ(legacy.vantorLensSpecification, app::catalogueEntry(app::VantorLens::fisheye15mm));
    EXPECT_EQ(legacy.captureModeType, CaptureModeType::slowShutter);
    EXPECT_EQ(legacy.order, 0) << "an order written as text is unreadable: the default";
    EXPECT_EQ(legacy.flash, FlashMode::on);
    const auto rewritten = app::encodePreset(legacy);
    ASSERT_TRUE(rewritten);
    const auto j = nlohmann::json::parse(*rewritten);
    EXPECT_FALSE(j.contains("burstMode"));
    EXPECT_FALSE(j.contains("vantorLens"));
    EXPECT_EQ(j.at("vantorLensSKU"), app::catalogueEntry(app::VantorLens::fisheye15mm)->sku);
}

// One row per reading rule: the text of a file and what it reads as.
struct ReadRow {
    const char *what;
    std::string json;
    std::function<void(const Preset &)> check;  // empty: the file does not decode
};

// Builds a file from the three keys a preset cannot do without, plus extra ones. The argument is a
// bare list of pairs with no comma or brace around it: "iso":100 gives
// {"name":"P","timerState":0,"flash":0,"iso":100}.
std::string with(std::string_view extra)
{
    std::string base = R"({"name":"P","timerState":0,"flash":0)";
    if (!extra.empty())
        base += "," + std::string(extra);
    return base + "}";
}

// A wrong optional key costs that key alone, while a missing or wrong name, timer or flash costs
// the whole file. Rows that test a required key spell out their JSON, because with() supplies all
// three.
TEST(PresetFile, ReadingRules)
{
    // Taken from the catalogue, so the rows stay right if its entries change. The lambdas copy it,
    // which lets them own the text they compare with.
    const std::string wideSku = app::wSeriesLenses()[0].sku;
    const std::vector<ReadRow> rows = {
        {"only the required keys", with(""),
         [](const Preset &p) {
             EXPECT_EQ(p.captureModeType, CaptureModeType::photo);
             EXPECT_EQ(p.order, 0);
             // Without an id in the file the reader takes the present time; 60 s leaves room for a
             // slow run.
             EXPECT_NEAR(p.id, app::secondsSinceReferenceDate(), 60);
             EXPECT_TRUE(app::sameSettings(p, [&] {
                 // A plain preset with only the name set stands for "all defaults". It borrows the
                 // id, since that depends on when the file was read.
                 Preset q;
                 q.name = "P";
                 q.id = p.id;
                 return q;
             }()));
         }},
        {"capture mode 7", with(R"("captureMode":7)"),
         [](const Preset &p) { EXPECT_EQ(p.captureModeType, CaptureModeType::photo); }},
        {"capture mode -1", with(R"("captureMode":-1)"),
         [](const Preset &p) { EXPECT_EQ(p.captureModeType, CaptureModeType::photo); }},
        {"capture mode 3", with(R"("captureMode":3)"),
         [](const Preset &p) { EXPECT_EQ(p.captureModeType, CaptureModeType::timelapse); }},
        {"legacy resolution 2", with(R"("resolution":2)"),
         [](const Preset &p) { EXPECT_EQ(p.resolution, camera::Resolution(3840, 2160)); }},
        {"legacy resolution 3 is the maximum", with(R"("resolution":3)"),
         [](const Preset &p) {
             // The old number 3 reads as 0 x 0, whose preset() is max, so "maximum" is a real
             // value and differs from the empty optional that 4 gives.
             ASSERT_TRUE(p.resolution);
             EXPECT_EQ(*p.resolution, camera::Resolution(0, 0));
             EXPECT_EQ(p.resolution->preset(), camera::ResolutionPreset::max);
         }},
        {"resolution as text", with(R"("resolution":"4K")"), [](const Preset &p) { EXPECT_FALSE(p.resolution); }},
        {"legacy resolution 4", with(R"("resolution":4)"), [](const Preset &p) { EXPECT_FALSE(p.resolution); }},
        {"legacy lens 0 wins over an SKU", with(R"("vantorLens":0,"vantorLensSKU":")" + wideSku + "\""),
         [](const Preset &p) { EXPECT_FALSE(p.vantorLensSpecification); }},
        {"an SKU alone", with(R"("vantorLensSKU":")" + wideSku + "\""),
         [wideSku](const Preset &p) {
             // ASSERT inside a lambda leaves only the lambda, so the loop goes on to the next row.
             ASSERT_TRUE(p.vantorLensSpecification);
             EXPECT_EQ(p.vantorLensSpecification->sku, wideSku);
         }},
        {"an unreadable legacy lens gives way to the SKU", with(R"("vantorLens":9,"vantorLensSKU":")" + wideSku + "\""),
         [wideSku](const Preset &p) { EXPECT_EQ(p.vantorLensSpecification->sku, wideSku); }},
        {"an SKU the catalogue does not hold", with(R"("vantorLensSKU":"999-999")"),
         [](const Preset &p) { EXPECT_FALSE(p.vantorLensSpecification); }},
        {"the log profile", with(R"("colorProfile":"vantorLog")"),
         [](const Preset &p) { EXPECT_EQ(p.colorProfile, patinor::ColorProfile::vantorLog); }},
        {"a profile named log", with(R"("colorProfile":"log")"), [](const Preset &p) { EXPECT_FALSE(p.colorProfile); }},
        {"a timer of 3 s", R"({"name":"P","timerState":3,"flash":0})",
         [](const Preset &p) { EXPECT_EQ(p.timerState, app::TimedShotState::on(3)); }},
        {"null optionals", with(R"("iso":null,"frameRate":null,"deviceSensor":null)"),
         [](const Preset &p) {
             // An explicit null reads the same as a key that is absent.
             EXPECT_FALSE(p.iso);
             EXPECT_FALSE(p.frameRate);
             EXPECT_FALSE(p.sensor);
         }},
        {"wrong types", with(R"("iso":"100","deviceSensor":1.5,"focus":true,"slowShutterOption":[1,2])"),
         [](const Preset &p) {
             // Four wrong types in one file: text for a number, a fraction for a whole number, a
             // boolean for a number and an array for an object. Each is dropped by itself and the
             // file still decodes.
             EXPECT_FALSE(p.iso);
             EXPECT_FALSE(p.sensor);
             EXPECT_FALSE(p.focus);
             EXPECT_FALSE(p.slowShutterOption);
         }},
        {"a number no 32-bit float holds", with(R"("iso":1e300,"exposureValue":-1e200)"),
         [](const Preset &p) {
             // 1e300 parses as a double but lies beyond the largest 32-bit float, about 3.4e38, so
             // only the field is lost. The 1e999 in the last row does not even fit a double, and
             // there the whole file is refused.
             EXPECT_FALSE(p.iso);
             EXPECT_FALSE(p.ev);
         }},
        {"a whole number written with a fraction", with(R"("deviceSensor":1.0,"order":4.0)"),
         [](const Preset &p) {
             // The value counts, not its spelling: 1.0 is the whole number 1 and 4.0 is 4, unlike
             // the 1.5 above.
             EXPECT_EQ(p.sensor, CameraSensor::tele);
             EXPECT_EQ(p.order, 4);
         }},
        {"a time-lapse exposure that is no length", with(R"("timelapseExposure":3)"),
         [](const Preset &p) { EXPECT_FALSE(p.timelapseExposure); }},
        {"a LUT path that leaves its folder",
         with(R"("lutSettings":{"lutFile":{"base":{"user":{}},"path":"../../secret.cube"},"intensity":1,"applyToRecording":false})"),
         [](const Preset &p) { EXPECT_FALSE(p.lutSettings); }},
        {"an absolute LUT path",
         with(R"("lutSettings":{"lutFile":{"base":{"builtIn":{}},"path":"/etc/passwd"},"intensity":1,"applyToRecording":false})"),
         [](const Preset &p) { EXPECT_FALSE(p.lutSettings); }},
        {"keys the preset does not have", with(R"("1":2,"burstMode":true,"NAME":"other")"),
         [](const Preset &p) { EXPECT_EQ(p.name, "P"); }},
        {"no name", R"({"timerState":0,"flash":0})", {}},
        {"a name that is no text", R"({"name":5,"timerState":0,"flash":0})", {}},
        {"no timer", R"({"name":"P","flash":0})", {}},
        {"a timer as text", R"({"name":"P","timerState":"0","flash":0})", {}},
        {"no flash", R"({"name":"P","timerState":0})", {}},
        {"a flash mode 3", R"({"name":"P","timerState":0,"flash":3})", {}},
        {"an array", R"([{"name":"P","timerState":0,"flash":0}])", {}},
        {"not JSON", R"({"name":"P",)", {}},
        {"a number too large for a double", R"({"name":"P","timerState":1e999,"flash":0})", {}},
    };
    // The trace puts the row's description into each failure message, as all rows share these few
    // lines.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto preset = app::decodePreset(row.json);
        // An empty check converts to false, so one comparison covers both kinds of row. It must be
        // an ASSERT: calling an empty std::function throws.
        ASSERT_EQ(preset.has_value(), bool(row.check)) << row.json;
        if (preset)
            row.check(*preset);
    }
}

// Covers what encoding leaves out, what it cannot express and what it refuses.
TEST(PresetFile, WrittenFilesAndWhatTheyOmit)
{
    Preset p = Preset::draft();
    // The file stores just the number of seconds. Repeating every 3 s is written as 3, and 3 reads
    // back as a single timer, so this setting does not survive a round trip.
    p.timerState = app::TimedShotState::repeating(3);
    auto text = app::encodePreset(p);
    ASSERT_TRUE(text);
    auto j = nlohmann::json::parse(*text);
    EXPECT_EQ(j.at("timerState"), 3);
    EXPECT_FALSE(j.contains("vantorLensSKU"));
    EXPECT_FALSE(j.contains("burstMode"));
    EXPECT_FALSE(j.contains("vantorLens"));
    EXPECT_EQ(decoded(*text).timerState, app::TimedShotState::on(3)) << "written as a number, read as a single timer";
    // Counts all keys of a draft, so a key that starts being written for unset fields fails here
    // and must be added on purpose.
    EXPECT_EQ(j.size(), 6u) << *text;

    // JSON has no way to write infinity. The encoder has to report the key at fault, which
    // PresetModel::save then passes on instead of writing a file.
    p.iso = std::numeric_limits<float>::infinity();
    const auto failed = app::encodePreset(p);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().key, "iso");
}

TEST(PresetFile, DraftAndEquality)
{
    // Read before the draft is made, so its id must lie between two readings of the clock,
    // whenever the test runs.
    const double before = app::secondsSinceReferenceDate();
    const Preset draft = Preset::draft();
    EXPECT_EQ(draft.name, "draft-preset");
    EXPECT_GE(draft.id, before);
    EXPECT_LE(draft.id, app::secondsSinceReferenceDate());
    EXPECT_GT(draft.id, 7.0e8) << "seconds since 2001, not since 1970";
    EXPECT_LT(draft.id, 2.0e9);

    Preset a = draft, b = draft;
    // Two fields now differ and the presets are still equal. PresetModel relies on this when it
    // looks up an edited preset in its list.
    b.iso = 400;
    b.captureModeType = CaptureModeType::video;
    EXPECT_EQ(a, b) << "the same name is the same preset";
    b.name = "Draft-Preset";
    EXPECT_NE(a, b) << "names differ in letter case";
}

}  // namespace
