/*
 * Follows an open-app intent through the plug-in's handler to the preset the app would decode from
 * it, and checks the handler's option lists and resolvers. Most tests fill in an intent, pass it
 * to handedOverPreset and compare the fields of the result. fixedSurroundings stands in for the
 * frame rate family and the camera's ISO range, so those results do not depend on the machine. The
 * option list test instead changes the shared settings suite and lets the handler read it.
 */
#include "IntentsTestSupport.h"

#include <App/PresetStore/Preset.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Defaults/Suite.h>

using namespace intents;
using intents_test::answer;
using intents_test::handlerFor;

namespace {

// The preset the app decodes from the hand-over of an open-app intent.
app::Preset handedOverPreset(const OpenAppIntent &intent, const Surroundings &surroundings)
{
    // Assertions that leave a function need a void return type, so this helper records failures
    // with EXPECT. Where it cannot go on, it returns an empty preset, which the callers' checks
    // then judge.
    const auto handler = handlerFor<OpenAppIntentHandling>(intent, surroundings);
    if (!handler)
        return {};
    const auto response = answer<app::OpenAppIntentResponse>([&](auto done) { handler->handle(intent, done); });
    EXPECT_EQ(response.code, app::IntentResponseCode::continueInApp);
    if (!response.userActivity)
        return {};
    EXPECT_EQ(response.userActivity->activityType, "OpenAppIntent");
    // The preset is the only thing handed over: all settings are inside the encoded bytes, not in
    // entries of their own.
    EXPECT_EQ(response.userActivity->userInfo.size(), 1u);
    // Both calls throw if the entry is missing or holds another type, and GoogleTest reports that
    // as a failure of the running test.
    const auto &bytes = std::get<std::vector<std::uint8_t>>(response.userActivity->userInfo.at("data"));
    auto preset = app::decodePreset(std::span<const std::uint8_t>(bytes));
    EXPECT_TRUE(preset.has_value());
    return preset ? *preset : app::Preset{};
}

// Supplies fixed answers for the two questions a handler would otherwise put to its environment.
// ISO values are limited to 100 to 3200 in the tests that use it.
Surroundings fixedSurroundings(app::FPSMode mode = app::FPSMode::NTSC)
{
    Surroundings surroundings;
    // The mode is captured by value because the function object outlives this call.
    surroundings.fpsMode = [mode] { return mode; };
    surroundings.isoRange = [] { return std::optional(std::pair(100.0f, 3200.0f)); };
    return surroundings;
}

// Builds a video intent. Without a resolution argument the value-initialised enumerator is used,
// which leaves the preset's resolution unset.
OpenAppIntent video(std::optional<std::string> frameRate, app::ResolutionIntent resolution = {})
{
    OpenAppIntent intent;
    intent.captureMode = CaptureModeIntent::video;
    intent.frameRate = std::move(frameRate);
    intent.resolution = resolution;
    return intent;
}

TEST(OpenAppIntent, TheSettingsOfAVideoShortcutReachTheApp)
{
    auto intent = video("abc", app::ResolutionIntent::p2160);
    // Shutter speed and ISO are handed over only with the automatic mode off. Without this line
    // both would be missing from the preset.
    intent.autoMode = false;
    intent.shutterSpeed = "1/250 S";
    const auto preset = handedOverPreset(intent, fixedSurroundings());
    EXPECT_EQ(preset.name, "Preset from Intent");
    EXPECT_EQ(preset.order, 0);
    EXPECT_EQ(preset.captureModeType, app::CaptureModeType::video);
    // The values below are read through these optionals, so the test has to stop here if one is
    // empty.
    ASSERT_TRUE(preset.frameRate && preset.resolution && preset.shutterSpeed && preset.iso);
    // "abc" is not a rate, so the fallback of 30 applies.
    EXPECT_EQ(preset.frameRate->fps, 30);
    EXPECT_EQ(*preset.resolution, camera::Resolution(3840, 2160));
    EXPECT_EQ(preset.shutterSpeed->value, 1);
    EXPECT_EQ(preset.shutterSpeed->timescale, 250);
    EXPECT_EQ(*preset.iso, 100.0f);  // 50 clamped to the camera's lowest
    EXPECT_EQ(preset.colorProfile, patinor::ColorProfile::none);
    // The id is the time of creation in seconds, so it is compared with the present time and a
    // minute of tolerance.
    EXPECT_NEAR(preset.id, app::secondsSinceReferenceDate(), 60);
}

TEST(OpenAppIntent, OnlyOfferedFrameRatesAreTaken)
{
    struct Row {
        std::optional<std::string> text;
        app::FPSMode mode;
        int fps;
    };
    // A rate is taken only if the family offers it: "25" gives 25 in PAL but 30 in NTSC, and "48"
    // is not taken in PAL. A leading plus is accepted, a trailing space is not. 4294967320 is 2^32
    // + 24, so cutting it to 32 bits would give a valid 24; the expected 30 shows that it must not
    // wrap.
    const std::vector<Row> rows = {
        {std::nullopt, app::FPSMode::NTSC, 30}, {"24", app::FPSMode::NTSC, 24},  {"25", app::FPSMode::NTSC, 30},
        {"25", app::FPSMode::PAL, 25},          {"48", app::FPSMode::PAL, 30},   {"+60", app::FPSMode::NTSC, 60},
        {"240", app::FPSMode::PAL, 240},        {"0", app::FPSMode::NTSC, 30},   {"-24", app::FPSMode::NTSC, 30},
        {"29.97", app::FPSMode::NTSC, 30},      {"60 ", app::FPSMode::NTSC, 30}, {"4294967320", app::FPSMode::NTSC, 30},
        {"1000", app::FPSMode::NTSC, 30},       {"", app::FPSMode::NTSC, 30},
    };
    for (const Row &row : rows) {
        const auto preset = handedOverPreset(video(row.text), fixedSurroundings(row.mode));
        // Even a missing or unusable text leaves a frame rate in a video preset, never an empty
        // field.
        ASSERT_TRUE(preset.frameRate) << row.text.value_or("<none>");
        EXPECT_EQ(preset.frameRate->fps, row.fps) << row.text.value_or("<none>");
        EXPECT_FALSE(preset.resolution);
    }
}

TEST(OpenAppIntent, ShutterSpeedsNeedAPositiveValueAndTimescale)
{
    struct Row {
        std::string text;
        std::optional<std::pair<std::int64_t, std::int32_t>> speed;
    };
    // Empty parts between slashes are skipped, so "//1//250 S" is 1/250, and a third part is
    // ignored, so "2/1 S/9" is 2/1. The unit counts only as written: "1/100s" is refused.
    // 2147483647 is the largest 32-bit timescale; one more is refused, as is 2^32, which would
    // wrap to 0.
    const std::vector<Row> rows = {
        {"1/100 S", std::pair(1, 100)}, {"1/100", std::pair(1, 100)}, {"//1//250 S", std::pair(1, 250)},
        {"2/1 S/9", std::pair(2, 1)},   {"1/100s", std::nullopt},     {"0.01", std::nullopt},
        {"100", std::nullopt},          {"0/100", std::nullopt},      {"1/0", std::nullopt},
        {"-1/100", std::nullopt},       {"1/-100 S", std::nullopt},   {"1/4294967296", std::nullopt},
        {"1/2147483648", std::nullopt}, {"1/2147483647", std::pair(1, 2147483647)},
    };
    for (const Row &row : rows) {
        OpenAppIntent intent;
        intent.autoMode = false;
        intent.shutterSpeed = row.text;
        intent.iso = 800;
        const auto preset = handedOverPreset(intent, fixedSurroundings());
        // No capture mode was set on this intent, and it is handed over as a photo preset.
        EXPECT_EQ(preset.captureModeType, app::CaptureModeType::photo);
        // An unusable shutter speed drops only itself; the ISO beside it is still handed over.
        EXPECT_EQ(preset.iso, std::optional(800.0f));
        EXPECT_EQ(preset.shutterSpeed.has_value(), row.speed.has_value()) << row.text;
        // A difference in presence is already reported above, so the values are compared only when
        // both exist.
        if (preset.shutterSpeed && row.speed) {
            EXPECT_EQ(preset.shutterSpeed->value, row.speed->first) << row.text;
            EXPECT_EQ(preset.shutterSpeed->timescale, row.speed->second) << row.text;
        }
    }
    // Here autoMode is left unset, which counts as automatic, so the shutter speed and the ISO are
    // both dropped although they are given.
    OpenAppIntent automatic;
    automatic.shutterSpeed = "1/250 S";
    automatic.iso = 800;
    const auto preset = handedOverPreset(automatic, fixedSurroundings());
    EXPECT_FALSE(preset.shutterSpeed);
    EXPECT_FALSE(preset.iso);
}

TEST(OpenAppIntent, IsoIsClampedToTheCamerasRange)
{
    // A missing ISO ends at the lower limit, just like 10 and the negative value. 400 lies inside
    // the range and is kept, and 99999 comes down to 3200.
    const std::vector<std::pair<std::optional<std::int64_t>, float>> rows = {
        {std::nullopt, 100}, {10, 100}, {400, 400}, {99999, 3200}, {-5, 100}};
    for (const auto &[iso, expected] : rows) {
        OpenAppIntent intent;
        intent.autoMode = false;
        intent.iso = iso;
        EXPECT_EQ(handedOverPreset(intent, fixedSurroundings()).iso, std::optional(expected)) << iso.value_or(-1);
    }
}

TEST(OpenAppIntent, SlowShutterAndVideoOnlyFields)
{
    struct Row {
        std::optional<std::string> mode;
        std::optional<std::string> exposure;
        std::optional<app::SlowShutterOptions> expected;
    };
    using L = app::SlowShutterExposureLength;
    // Mode and length are both needed, and the mode must match in upper case, so "light trails"
    // gives no option at all. A length that is not known, such as "7 seconds", does not drop the
    // option but falls back to bulb.
    const std::vector<Row> rows = {
        {"LIGHT TRAILS", "4.0 seconds", app::SlowShutterOptions{app::SlowShutterType::lightTrails, L::fourSeconds}},
        {"MOTION BLUR", "0.2 seconds", app::SlowShutterOptions{app::SlowShutterType::motionBlur, L::twentiethSecond}},
        {"MOTION BLUR", "Bulb", app::SlowShutterOptions{app::SlowShutterType::motionBlur, L::bulb}},
        {"MOTION BLUR", "7 seconds", app::SlowShutterOptions{app::SlowShutterType::motionBlur, L::bulb}},
        {"MOTION BLUR", "seconds", app::SlowShutterOptions{app::SlowShutterType::motionBlur, L::bulb}},
        {"light trails", "4.0 seconds", std::nullopt},
        {"LIGHT TRAILS", std::nullopt, std::nullopt},
        {std::nullopt, "4.0 seconds", std::nullopt},
    };
    for (const Row &row : rows) {
        OpenAppIntent intent;
        intent.captureMode = CaptureModeIntent::slowShutter;
        intent.slowShutterMode = row.mode;
        intent.exposureLength = row.exposure;
        const auto preset = handedOverPreset(intent, fixedSurroundings());
        EXPECT_EQ(preset.captureModeType, app::CaptureModeType::slowShutter);
        EXPECT_EQ(preset.slowShutterOption, row.expected) << row.mode.value_or("-") << " " << row.exposure.value_or("-");
    }
    // A photo intent with fields that belong to video. They are ignored without an error: the
    // hand-over still succeeds and the preset just lacks them.
    OpenAppIntent photo;
    photo.captureMode = CaptureModeIntent::photo;
    photo.colorProfile = app::ColorProfileIntent::log;
    photo.resolution = app::ResolutionIntent::p2160;
    photo.burstMode = true;
    photo.vantorLens = app::VantorLensIntentType{"NOT-A-SKU", "x", std::nullopt};
    const auto preset = handedOverPreset(photo, fixedSurroundings());
    EXPECT_FALSE(preset.colorProfile || preset.frameRate || preset.resolution || preset.vantorLensSpecification);
    // The same log profile in a video intent is carried over, which shows that the capture mode
    // decides. The lens is identified by its sku.
    auto log = video("60");
    log.colorProfile = app::ColorProfileIntent::log;
    log.vantorLens = app::VantorLensIntentType::make(app::allVantorLenses().front());
    const auto logged = handedOverPreset(log, fixedSurroundings());
    EXPECT_EQ(logged.colorProfile, patinor::ColorProfile::vantorLog);
    ASSERT_TRUE(logged.vantorLensSpecification);
    EXPECT_EQ(logged.vantorLensSpecification->sku, app::allVantorLenses().front().sku);
}

TEST(OpenAppIntent, OptionListsFollowTheStoredFrameRateFamily)
{
    // The shared suite's "FPSMode", written by this program's copy of the app's store.
    const std::string key = std::string(app::kDefaultsKeyPrefix) + "FPSMode";
    // Made without fixed surroundings, so the handler takes the frame rate family from the shared
    // suite.
    const auto handler = handlerFor<OpenAppIntentHandling>(OpenAppIntent{});
    ASSERT_TRUE(handler);
    // The argument is a pointer to a member function, so one helper serves the calls that list
    // text. The lens list has another element type and is asked for separately below.
    const auto list = [&](auto provide) {
        return *answer<Options<std::string>>([&](auto done) { ((*handler).*provide)(OpenAppIntent{}, done); });
    };
    // Removes any stored value first, so the lists below are those of the default family, NTSC.
    ASSERT_TRUE(app::sharedSettingsSuite()->set(key, std::nullopt));
    const auto ntscShutters = list(&OpenAppIntentHandling::provideShutterSpeedOptions);
    EXPECT_EQ(ntscShutters, (std::vector<std::string>{"1/24 S", "1/30 S", "1/48 S", "1/60 S", "1/100 S", "1/120 S",
                                                      "1/200 S", "1/240 S", "1/300 S", "1/480 S"}));
    EXPECT_EQ(list(&OpenAppIntentHandling::provideFrameRateOptions),
              (std::vector<std::string>{"24", "30", "48", "60", "120", "240"}));
    // The integer 1 selects PAL. The same handler is asked again, so the setting has to be read at
    // each call and not kept from its creation.
    ASSERT_TRUE(app::sharedSettingsSuite()->set(key, platform::defaults::Value(std::int64_t(1))));
    const auto palShutters = list(&OpenAppIntentHandling::provideShutterSpeedOptions);
    // Checked before the elements below are indexed.
    ASSERT_EQ(palShutters.size(), 10u);
    EXPECT_EQ(palShutters[0], "1/25 S");
    EXPECT_EQ(palShutters[2], "1/50 S");
    // Only 24 and 48 change, to 25 and 50; the other rates belong to both families.
    EXPECT_EQ(list(&OpenAppIntentHandling::provideFrameRateOptions),
              (std::vector<std::string>{"25", "30", "50", "60", "120", "240"}));
    EXPECT_EQ(list(&OpenAppIntentHandling::provideExposureLengthOptions),
              (std::vector<std::string>{"0.5 seconds", "1.0 second", "2.0 seconds", "4.0 seconds", "8.0 seconds",
                                        "15.0 seconds", "30.0 seconds", "Bulb"}));
    EXPECT_EQ(list(&OpenAppIntentHandling::provideSlowShutterModeOptions),
              (std::vector<std::string>{"MOTION BLUR", "LIGHT TRAILS"}));

    // The list is copied out of the temporary answer, so it stays valid for the loop below.
    const auto lenses = *answer<Options<app::VantorLensIntentType>>(
        [&](auto done) { handler->provideVantorLensOptions(OpenAppIntent{}, done); });
    // One entry more than there are lenses: the choice of no lens comes first, so lens i stands at
    // i + 1.
    ASSERT_EQ(lenses.size(), app::allVantorLenses().size() + 1);
    EXPECT_EQ(lenses[0].identifier, "NO_LENS");
    EXPECT_EQ(lenses[0].displayString, "None");
    for (std::size_t i = 0; i < app::allVantorLenses().size(); ++i) {
        const auto &lens = app::allVantorLenses()[i];
        std::string expected = "Vantor " + lens.name;
        // The focal length is optional and is left out together with its leading space. A W-Series
        // lens named X with 18 would read "Vantor X 18mm [W-Series]".
        if (lens.specs.focalLength)
            expected += " " + std::to_string(*lens.specs.focalLength) + "mm";
        expected += lens.series == app::VantorLensSeries::wSeries ? " [W-Series]" : " [Y-Series]";
        EXPECT_EQ(lenses[i + 1].identifier, lens.sku);
        EXPECT_EQ(lenses[i + 1].displayString, expected);
    }
}

TEST(OpenAppIntent, EveryResolverAnswers)
{
    // Each call below must reach its completion even for an intent without parameters. If one does
    // not, answer gives up after 30 seconds and ends the test program.
    const auto handler = handlerFor<OpenAppIntentHandling>(OpenAppIntent{});
    ASSERT_TRUE(handler);
    using K = StringResolution::Kind;
    const OpenAppIntent empty;
    const auto text = [&](auto resolve, const OpenAppIntent &intent) {
        return answer<StringResolution>([&](auto done) { ((*handler).*resolve)(intent, done); });
    };
    // These three have no default to propose, so a missing text is unsupported.
    for (auto resolve : {&OpenAppIntentHandling::resolveFrameRate, &OpenAppIntentHandling::resolveExposureLength,
                         &OpenAppIntentHandling::resolveShutterSpeed})
        EXPECT_EQ(text(resolve, empty).kind, K::unsupported);
    auto given = empty;
    given.frameRate = "abc";
    // The text comes back unjudged: "abc" resolves here, and only handle replaces it by the
    // fallback rate.
    EXPECT_EQ(text(&OpenAppIntentHandling::resolveFrameRate, given).values, std::vector<std::string>{"abc"});
    const auto mode = text(&OpenAppIntentHandling::resolveSlowShutterMode, empty);
    // With just two modes to choose from, a missing one leads to a question that offers both.
    EXPECT_EQ(mode.kind, K::disambiguation);
    EXPECT_EQ(mode.values, (std::vector<std::string>{"MOTION BLUR", "LIGHT TRAILS"}));
    const auto automatic = answer<BoolResolution>([&](auto done) { handler->resolveAutoMode(empty, done); });
    // A missing automatic mode is proposed as true and has to be confirmed, whereas a missing
    // burst mode below is answered with false.
    EXPECT_EQ(automatic.kind, BoolResolution::Kind::confirmationRequired);
    EXPECT_EQ(automatic.values, std::vector<bool>{true});
    const auto burst = answer<BoolResolution>([&](auto done) { handler->resolveBurstMode(empty, done); });
    EXPECT_EQ(burst.values, std::vector<bool>{false});
    const auto iso = answer<app::OpenAppIsoResolutionResult>([&](auto done) { handler->resolveIso(empty, done); });
    // The ISO may be left out: resolving still succeeds, and handle later picks a value within the
    // camera's range.
    EXPECT_EQ(iso.kind, app::OpenAppIsoResolutionResult::Kind::success);
    const auto lens =
        answer<app::VantorLensIntentTypeResolutionResult>([&](auto done) { handler->resolveVantorLens(empty, done); });
    EXPECT_EQ(lens.kind, app::VantorLensIntentTypeResolutionResult::Kind::unsupported);
    auto unknown = empty;
    // Set explicitly, so that the enumerator for no choice is what gets resolved. It must be
    // accepted too, not sent back as a question.
    unknown.captureMode = CaptureModeIntent::unspecified;
    const auto captureMode =
        answer<app::CaptureModeIntentResolutionResult>([&](auto done) { handler->resolveCaptureMode(unknown, done); });
    EXPECT_EQ(captureMode.kind, app::CaptureModeIntentResolutionResult::Kind::success);
}

}  // namespace
