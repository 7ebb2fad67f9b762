/*
 * Checks the values behind the app's intents: which raw numbers become enumerators, how a lens is
 * archived as JSON, and how a preset is translated into an open-app intent. The preset cases each
 * start from a fresh draft and change only what they are about, so the first case records the
 * defaults that the others depart from. The last test follows intents into the interactions that
 * are donated, where the types of the parameters matter as well as their values.
 */
#include <App/Intents/IntentDefinitions.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using app::CaptureModeIntent;
using app::CaptureModeType;
using app::ColorProfileIntent;
using app::Preset;
using app::ResolutionIntent;

// The refused numbers sit just outside the accepted range, for example 5 and -1 for the capture
// mode, whose last value is 4. Adding an enumerator moves that edge, and the matching line here
// has to move with it.
TEST(IntentValues, EnumerationsTakeOnlyTheirNumbers)
{
    EXPECT_EQ(app::captureModeIntent(std::int64_t(4)), CaptureModeIntent::currentMode);
    EXPECT_FALSE(app::captureModeIntent(std::int64_t(5)));
    EXPECT_FALSE(app::captureModeIntent(std::int64_t(-1)));
    EXPECT_EQ(app::intentResponseCode(6), app::IntentResponseCode::failureRequiringAppLaunch);
    EXPECT_FALSE(app::intentResponseCode(7));
    EXPECT_FALSE(app::resolutionIntent(std::int64_t(4)));
    EXPECT_FALSE(app::colorProfileIntent(std::int64_t(4)));
    EXPECT_FALSE(app::fotaroWidgetColorTheme(3));
    EXPECT_EQ(app::resolution(ResolutionIntent::p720), camera::Resolution(1280, 720));
    // An unspecified resolution has no size to offer, so the result is empty and not some default.
    EXPECT_FALSE(app::resolution(ResolutionIntent::unspecified));
}

TEST(IntentValues, ResponsesStartUnspecifiedAndCarryTheirActivity)
{
    const app::OpenAppIntentResponse fresh;
    EXPECT_EQ(fresh.code, app::IntentResponseCode::unspecified);
    EXPECT_FALSE(fresh.userActivity);
    const app::UserActivity activity{"OpenAppIntent", {{"data", std::vector<std::uint8_t>{'{', '}'}}}};
    const app::OpenAppIntentResponse response(app::IntentResponseCode::continueInApp, activity);
    EXPECT_EQ(response.code, app::IntentResponseCode::continueInApp);
    EXPECT_EQ(response.userActivity, activity);
}

// A lens, and equally the absence of one, must compare equal after going to JSON and back. No lens
// is a real value with its own identifier and display string, so an archive can tell it from
// damaged data.
TEST(IntentValues, TheLensSurvivesItsArchive)
{
    const auto &lens = app::ySeriesLenses()[0];
    auto type = app::VantorLensIntentType::make(lens);
    EXPECT_EQ(type.identifier, lens.sku);
    EXPECT_EQ(type.displayString, "Vantor Wide 18mm [Y-Series]");
    // Set by hand so that the round trip covers the hint as well as the two strings that make()
    // fills in.
    type.pronunciationHint = "vantor wide";
    // Dumped to text and parsed again, so the comparison covers what a stored archive goes through
    // and not just the JSON object in memory.
    const auto archived = nlohmann::json::parse(app::toJson(type).dump());
    EXPECT_EQ(app::vantorLensIntentTypeFromJson(archived), type);
    const auto none = app::VantorLensIntentType::make(std::nullopt);
    EXPECT_EQ(none.identifier, "NO_LENS");
    EXPECT_EQ(none.displayString, "None");
    EXPECT_EQ(app::vantorLensIntentTypeFromJson(app::toJson(none)), none);
    // Damaged archives give an empty result: here the display string is missing, and below the
    // hint is a number where text is expected.
    EXPECT_FALSE(app::vantorLensIntentTypeFromJson(nlohmann::json::parse(R"({"identifier":"NO_LENS"})")));
    EXPECT_FALSE(app::vantorLensIntentTypeFromJson(
        nlohmann::json::parse(R"({"identifier":"x","displayString":"y","pronunciationHint":3})")));
}

TEST(IntentValues, OpenAppIntentOfAPreset)
{
    struct Case {
        const char *what;
        std::function<void(Preset &)> change;
        std::function<void(const app::OpenAppIntent &)> check;
    };
    // Preset settings without a counterpart in the intent fall back to the draft's values:
    // time-lapse becomes photo, and both the 0 by 0 maximum and 1440 by 1080 become p1080. Manual
    // exposure needs shutter speed and ISO together. With only 1/48 set, the intent stays
    // automatic and shows 1/100 and 100; with ISO 50 as well, it turns automatic off and carries
    // both values.
    const Case cases[] = {
        {"a draft", [](Preset &) {},
         [](const app::OpenAppIntent &i) {
             EXPECT_EQ(i.suggestedInvocationPhrase, "Start Shooting");
             EXPECT_EQ(i.captureMode, CaptureModeIntent::photo);
             EXPECT_EQ(i.resolution, ResolutionIntent::p1080);
             EXPECT_EQ(i.frameRate, "30");
             EXPECT_EQ(i.colorProfile, ColorProfileIntent::none);
             EXPECT_EQ(i.slowShutterMode, "MOTION BLUR");
             EXPECT_EQ(i.exposureLength, "Bulb");
             EXPECT_EQ(i.autoMode, true);
             EXPECT_EQ(i.shutterSpeed, "1/100 S");
             EXPECT_EQ(i.iso, 100);
             EXPECT_EQ(i.vantorLens->identifier, "NO_LENS");
             EXPECT_FALSE(i.burstMode);
         }},
        {"time-lapse", [](Preset &p) { p.captureModeType = CaptureModeType::timelapse; },
         [](const app::OpenAppIntent &i) { EXPECT_EQ(i.captureMode, CaptureModeIntent::photo); }},
        {"slow shutter with light trails",
         [](Preset &p) {
             p.captureModeType = CaptureModeType::slowShutter;
             p.slowShutterOption = app::SlowShutterOptions{app::SlowShutterType::lightTrails,
                                                           app::SlowShutterExposureLength::oneSecond};
         },
         [](const app::OpenAppIntent &i) {
             EXPECT_EQ(i.captureMode, CaptureModeIntent::slowShutter);
             EXPECT_EQ(i.slowShutterMode, "LIGHT TRAILS");
             EXPECT_EQ(i.exposureLength, "1.0 second");
         }},
        {"the maximum resolution", [](Preset &p) { p.resolution = camera::Resolution(0, 0); },
         [](const app::OpenAppIntent &i) { EXPECT_EQ(i.resolution, ResolutionIntent::p1080); }},
        {"a custom resolution", [](Preset &p) { p.resolution = camera::Resolution(1440, 1080); },
         [](const app::OpenAppIntent &i) { EXPECT_EQ(i.resolution, ResolutionIntent::p1080); }},
        {"4K at 24 in log",
         [](Preset &p) {
             p.captureModeType = CaptureModeType::video;
             p.resolution = camera::Resolution(3840, 2160);
             p.frameRate = app::VideoFrameRate(24);
             p.colorProfile = patinor::ColorProfile::vantorLog;
         },
         [](const app::OpenAppIntent &i) {
             EXPECT_EQ(i.captureMode, CaptureModeIntent::video);
             EXPECT_EQ(i.resolution, ResolutionIntent::p2160);
             EXPECT_EQ(i.frameRate, "24");
             EXPECT_EQ(i.colorProfile, ColorProfileIntent::log);
         }},
        {"a shutter without ISO", [](Preset &p) { p.shutterSpeed = appkit::MediaTime::make(1, 48); },
         [](const app::OpenAppIntent &i) {
             EXPECT_EQ(i.autoMode, true);
             EXPECT_EQ(i.shutterSpeed, "1/100 S");
             EXPECT_EQ(i.iso, 100);
         }},
        {"shutter 1/48 and ISO 50",
         [](Preset &p) {
             p.shutterSpeed = appkit::MediaTime::make(1, 48);
             p.iso = 50;
         },
         [](const app::OpenAppIntent &i) {
             EXPECT_EQ(i.autoMode, false);
             EXPECT_EQ(i.shutterSpeed, "1/48 S");
             EXPECT_EQ(i.iso, 50);
         }},
        {"a lens", [](Preset &p) { p.vantorLensSpecification = app::wSeriesLenses()[3]; },
         [](const app::OpenAppIntent &i) {
             EXPECT_EQ(i.vantorLens->identifier, app::wSeriesLenses()[3].sku);
             EXPECT_EQ(i.vantorLens->displayString, "Vantor Fisheye 14mm [W-Series]");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that a change cannot leak into the next one.
        Preset p = Preset::draft();
        c.change(p);
        c.check(app::makeOpenAppIntent(p));
    }
}

// Follows two preset intents and a shutter intent into their interactions. The preset's name must
// reach both the spoken phrase and the parameters unchanged.
TEST(IntentValues, OpenPresetIntentAndTheDonatedInteractions)
{
    Preset p = Preset::draft();
    p.name = "Slow Mo";
    const auto open = app::makeOpenPresetIntent(p);
    EXPECT_EQ(open.suggestedInvocationPhrase, "Open Slow Mo");
    EXPECT_EQ(open.presetName, "Slow Mo");
    const auto donated = app::interaction(open);
    EXPECT_EQ(donated.intentType, "OpenPresetIntent");
    EXPECT_EQ(std::get<std::string>(donated.parameters.at("presetName")), "Slow Mo");

    const auto trigger = app::interaction(app::TriggerShutterIntent{"Trigger Shutter", CaptureModeIntent::currentMode});
    EXPECT_EQ(trigger.intentType, "TriggerShutterIntent");
    // Enumerations are donated as floating-point numbers, so currentMode arrives as 4.0. std::get
    // throws if the parameter holds another type, which makes this a check of the type too.
    EXPECT_EQ(std::get<double>(trigger.parameters.at("captureMode")), 4.0);
    // The variable hides the namespace of the same name, yet the line compiles because a name
    // before :: is looked up only among namespaces, types and templates. Later lines in this scope
    // read app as the interaction.
    const auto app = app::interaction(app::makeOpenAppIntent(p));
    EXPECT_EQ(app.suggestedInvocationPhrase, "Start Shooting");
    EXPECT_EQ(std::get<std::string>(app.parameters.at("shutterSpeed")), "1/100 S");
    // A field that is unset in the intent is left out of the parameters altogether instead of
    // being donated as a blank.
    EXPECT_FALSE(app.parameters.contains("burstMode"));
}

}  // namespace
