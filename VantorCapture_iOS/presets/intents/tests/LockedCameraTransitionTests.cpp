/*
 * Table tests for reading, writing and extracting a locked-camera transition destination. The
 * first test feeds JSON bytes to the decoder, the second parses the encoder's text, and the third
 * takes a destination and a preset out of a user activity's info map. Each test builds its own
 * inputs, so they share no state and can run in any order. A destination is an object with one
 * recognised key, and gallery carries its filter under _0.
 */
#include <App/Intents/LockedCameraTransition.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using app::GalleryFilterMode;
using Destination = app::LockedCameraTransitionDestination;
using DKind = Destination::Kind;

// Copies the characters without a terminating zero, because the view's range ends at its length.
std::vector<std::uint8_t> transitionBytes(std::string_view text) { return {text.begin(), text.end()}; }

app::UserActivity lockedActivity(std::map<std::string, app::UserInfoValue> info)
{
    return app::UserActivity{"NSUserActivityTypeLockedCameraCapture", std::move(info)};
}

TEST(LockedCameraTransition, DestinationsDecodeFromTheirOneKey)
{
    struct Case {
        const char *json;
        std::optional<Destination> expected;  // none: fails
        // Left empty where only the failure itself matters; the loop then checks neither kind nor
        // text.
        const char *message = "";
    };
    // Only recognised keys count: an empty object and one holding just "other" count 0, luts with
    // presets counts 2, and these three share one message, while luts with "other" counts 1 and
    // decodes.
    const Case cases[] = {
        {R"({"viewfinder":{}})", Destination{DKind::viewfinder}},
        {R"({"luts":{}})", Destination{DKind::luts}},
        {R"({"presets":{}})", Destination{DKind::presets}},
        {R"({"gallery":{"_0":"Favorites"}})", Destination::gallery(GalleryFilterMode::favorites)},
        {R"({"gallery":{"_0":"Camera Roll"}})", Destination::gallery(GalleryFilterMode::cameraRoll)},
        {R"({"gallery":{"_0":"Videos"}})", Destination::gallery(GalleryFilterMode::videos)},
        {R"({"gallery":{"_0":"Timelapses"}})", Destination::gallery(GalleryFilterMode::timelapses)},
        // Keys that name no case are not counted.
        {R"({"luts":{},"other":1})", Destination{DKind::luts}},
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"other":{}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"luts":{},"presets":{}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"gallery":{"_0":"Favourites"}})", std::nullopt},
        {R"({"gallery":{}})", std::nullopt},
        {R"({"gallery":{"_0":2}})", std::nullopt},
        {R"({"luts":[]})", std::nullopt},
        {R"(["luts"])", std::nullopt},
        {R"({"luts":)", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = app::decodeLockedCameraTransitionDestination(transitionBytes(c.json));
        // Stops the test on a mismatch, since the lines below dereference either the value or the
        // error of the result.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*decoded, *c.expected);
        } else if (*c.message) {
            EXPECT_EQ(decoded.error().kind, app::DecodingError::Kind::typeMismatch);
            EXPECT_EQ(decoded.error().message, c.message);
        }
    }
}

TEST(LockedCameraTransition, EncodingWritesTheOneKeyAndReadsBack)
{
    // Both sides are parsed before comparing, so spacing and key order in the encoder's text do
    // not matter.
    EXPECT_EQ(nlohmann::json::parse(app::encodeLockedCameraTransitionDestination(
                  Destination::gallery(GalleryFilterMode::videos))),
              nlohmann::json::parse(R"({"gallery":{"_0":"Videos"}})"));
    EXPECT_EQ(nlohmann::json::parse(app::encodeLockedCameraTransitionDestination(Destination{DKind::presets})),
              nlohmann::json::parse(R"({"presets":{}})"));
}

TEST(LockedCameraTransition, TheUserInfoCarriesBytes)
{
    const std::string preset = R"({"name":"Night","captureMode":1,"timerState":0,"flash":0})";
    struct Case {
        const char *what;
        std::map<std::string, app::UserInfoValue> info;
        std::optional<Destination> destination;
        std::optional<std::string> presetName;
    };
    // The two entries are read independently: a bad preset leaves the destination usable, and a
    // missing destination leaves the preset usable. A std::string holding the right JSON still
    // yields nothing, because bytes are expected.
    const Case cases[] = {
        {"destination and preset",
         {{"transition_destination", transitionBytes(R"({"luts":{}})")}, {"preset", transitionBytes(preset)}},
         Destination{DKind::luts},
         "Night"},
        {"a destination as text, not bytes", {{"transition_destination", std::string(R"({"luts":{}})")}}, {}, {}},
        {"no destination, a preset", {{"preset", transitionBytes(preset)}}, {}, "Night"},
        {"a preset that does not decode",
         {{"transition_destination", transitionBytes(R"({"viewfinder":{}})")}, {"preset", transitionBytes("{}")}},
         Destination{DKind::viewfinder},
         {}},
        {"a preset as text", {{"preset", preset}}, {}, {}},
        {"nothing", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto activity = lockedActivity(c.info);
        EXPECT_EQ(Destination::fromUserInfo(activity), c.destination);
        const auto p = app::lockedCapturePreset(activity);
        // Reduces the preset to its name, so an absent preset and an absent expected name compare
        // equal as nullopt.
        EXPECT_EQ(p ? std::optional<std::string>(p->name) : std::nullopt, c.presetName);
    }
}

}  // namespace
