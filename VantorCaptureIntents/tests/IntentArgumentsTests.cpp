/*
 * Checks both directions between command words and typed data. parseIntent takes an intent's name
 * and its key=value words and returns either a variant holding the typed intent or an error text,
 * which the first two tests read. handOverArguments goes the other way, turning an activity into a
 * flat argument list that the last test compares word by word.
 */
#include <VantorCaptureIntents/IntentArguments.h>

#include <App/Coding/JSONCoding.h>

#include <gtest/gtest.h>

using namespace intents;

namespace {

TEST(IntentHostArguments, ReadsAnIntentsParameters)
{
    // The values cover several spellings: a mode by name, enumerations by number (3 gives p2160, 2
    // gives log) and Booleans as "off" or "1". The frame rate "abc" is kept as text, because
    // parsing does not judge it.
    const std::vector<std::string> words = {"captureMode=video", "frameRate=abc", "resolution=3", "autoMode=off",
                                            "shutterSpeed=1/250 S", "iso=400", "slowShutterMode=LIGHT TRAILS",
                                            "exposureLength=4.0 seconds", "burstMode=1", "colorProfile=2"};
    const auto intent = parseIntent("OpenApp", words);
    ASSERT_TRUE(intent.has_value()) << intent.error();
    const auto &open = std::get<OpenAppIntent>(*intent);
    EXPECT_EQ(open.captureMode, CaptureModeIntent::video);
    EXPECT_EQ(open.frameRate, "abc");
    EXPECT_EQ(open.resolution, app::ResolutionIntent::p2160);
    EXPECT_EQ(open.autoMode, false);
    EXPECT_EQ(open.shutterSpeed, "1/250 S");
    EXPECT_EQ(open.iso, 400);
    EXPECT_EQ(open.slowShutterMode, "LIGHT TRAILS");
    EXPECT_EQ(open.exposureLength, "4.0 seconds");
    EXPECT_EQ(open.burstMode, true);
    EXPECT_EQ(open.colorProfile, app::ColorProfileIntent::log);

    // The name is accepted with its Intent ending here and without it above. The mode is given by
    // number this time: 4 is currentMode.
    const auto trigger = parseIntent("TriggerShutterIntent", std::vector<std::string>{"captureMode=4"});
    ASSERT_TRUE(trigger.has_value());
    EXPECT_EQ(std::get<TriggerShutterIntent>(*trigger).captureMode, CaptureModeIntent::currentMode);
    // A list parameter collects its repeated key in order. Only the first equals sign splits a
    // word, so "presetNames=B=C" yields "B=C".
    const auto multi = parseIntent("MultiPresetWidget", std::vector<std::string>{"presetNames=A", "presetNames=B=C"});
    ASSERT_TRUE(multi.has_value());
    EXPECT_EQ(std::get<MultiPresetWidgetIntent>(*multi).presetNames, (std::vector<std::string>{"A", "B=C"}));
}

TEST(IntentHostArguments, NamesWhatItRefuses)
{
    struct Row {
        std::string name;
        std::vector<std::string> words;
        std::string message;
    };
    // "4k" must not be read as 4, and the twenty nines exceed what 64 bits can hold. A repeated
    // iso is refused, unlike the repeated presetNames above.
    const std::vector<Row> rows = {
        {"OpenCamera", {}, "no such intent: OpenCamera"},
        {"OpenApp", {"captureMode"}, "expected key=value: captureMode"},
        {"OpenApp", {"=video"}, "expected key=value: =video"},
        {"OpenApp", {"captureMode=5"}, "captureMode: not a capture mode"},
        {"OpenApp", {"captureMode=timelapse"}, "captureMode: not a capture mode"},
        {"OpenApp", {"resolution=4"}, "resolution: not one of 0-3: 4"},
        {"OpenApp", {"iso=4k"}, "iso: not an integer: 4k"},
        {"OpenApp", {"iso=99999999999999999999"}, "iso: not an integer"},
        {"OpenApp", {"autoMode=maybe"}, "autoMode: not a Boolean"},
        {"OpenApp", {"iso=1", "iso=2"}, "iso: given twice"},
        {"OpenApp", {"presetName=A"}, "OpenAppIntent has no parameter presetName"},
        {"OpenPreset", {"captureMode=1"}, "OpenPresetIntent has no parameter captureMode"},
        {"TriggerShutter", {"captureMode=-1"}, "captureMode: not a capture mode"},
    };
    for (const Row &row : rows) {
        const auto intent = parseIntent(row.name, row.words);
        ASSERT_FALSE(intent.has_value()) << row.message;
        // Looked for as a part of the error, so a row may give just the beginning of a message.
        EXPECT_NE(intent.error().find(row.message), std::string::npos) << intent.error();
    }
}

TEST(IntentHostArguments, HandOverArgumentsCarryEachEntryTyped)
{
    const std::vector<std::uint8_t> bytes = {'{', '}', 0xff, 0};
    const app::UserActivity activity{"OpenAppIntent", {{"data", bytes}, {"mode", std::int64_t(-3)}, {"t", "a=b"}}};
    const auto arguments = handOverArguments(activity);
    // The entries come in key order. Bytes and integers carry a type tag, while text has none and
    // keeps its own equals sign.
    const std::vector<std::string> expected = {"--activity", "OpenAppIntent",   "--activity-info",
                                               "data:base64=" + app::base64Encoded(bytes), "--activity-info",
                                               "mode:int=-3", "--activity-info", "t=a=b"};
    EXPECT_EQ(arguments, expected);
    // "data:base64=" is 12 characters long, so the rest is the encoded value.
    EXPECT_EQ(app::base64Decoded(arguments[3].substr(12)), bytes);
}

}  // namespace
