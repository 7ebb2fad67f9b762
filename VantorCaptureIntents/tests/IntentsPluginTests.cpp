/*
 * Tests the intents plug-in as a host uses it: loading the file, asking for a handler and reading
 * what the handler answers. handlerFor yields a handler of the wanted interface, and answer turns
 * its completion call into a returned value, so the checks stay in the test's own thread. For the
 * preset tests, a fixture writes presets with the app's own store and points the handlers at that
 * folder through Surroundings. The two sides therefore meet in the stored files.
 */
#include "IntentsTestSupport.h"

#include <App/PresetStore/PresetModel.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace intents;
using intents_test::answer;
using intents_test::handlerFor;

namespace {

TEST(IntentsPlugin, AHostRefusesAPluginOfAnotherVersionOrWithoutEntry)
{
    // The proper plug-in has to load first, otherwise the refusals below could come from loading
    // being broken altogether.
    ASSERT_TRUE(loadIntentsPlugin(VANTOR_INTENTS_PLUGIN_FILE).has_value());
    struct Row {
        std::string file;
        std::string message;
    };
    const std::vector<Row> rows = {
        {VANTOR_OTHER_VERSION_PLUGIN_FILE, ": version 2, this host speaks 1"},
        {VANTOR_PLUGIN_WITHOUT_ENTRY_FILE, ": no entry point vantor_intents_plugin"},
        {"/nonexistent/VantorCaptureIntents.so", ": cannot be loaded: "},
    };
    for (const Row &row : rows) {
        const auto loaded = loadIntentsPlugin(row.file);
        ASSERT_FALSE(loaded.has_value()) << row.file;
        // The error names the file and then the reason, so the two are searched for as one text.
        EXPECT_NE(loaded.error().find(row.file + row.message), std::string::npos) << loaded.error();
    }
}

TEST(IntentsPlugin, GivesAFreshHandlerOfTheIntentsClass)
{
    const auto principal = intents_test::plugin().create();
    // The intents hold no parameters, so the choice of handler can depend only on which type the
    // variant holds.
    const std::vector<std::pair<AnyIntent, std::string_view>> rows = {
        {OpenAppIntent{}, "OpenAppIntentHandler"},
        {OpenPresetIntent{}, "OpenPresetIntentHandler"},
        {TriggerShutterIntent{}, "TriggerShutterIntentHandler"},
        {PresetWidgetIntent{}, "PresetWidgetIntentHandler"},
        {MultiPresetWidgetIntent{}, "MultiPresetWidgetIntentHandler"},
    };
    for (const auto &[intent, name] : rows) {
        const auto first = principal->handler(intent);
        // The first handler is still alive here. Had it been freed, the second could get the same
        // address and the comparison below would say nothing.
        const auto second = principal->handler(intent);
        EXPECT_EQ(first->className(), name);
        EXPECT_NE(first.get(), second.get());
    }
}

TEST(IntentsPlugin, TriggerShutterHandsTheModeOnUnchanged)
{
    // Includes unspecified and currentMode: neither may be replaced by a concrete mode, since the
    // number is passed on for the app to interpret.
    for (const auto mode : {CaptureModeIntent::unspecified, CaptureModeIntent::video, CaptureModeIntent::slowShutter,
                            CaptureModeIntent::currentMode}) {
        const TriggerShutterIntent intent{"", mode};
        const auto handler = handlerFor<TriggerShutterIntentHandling>(intent);
        ASSERT_TRUE(handler);
        const auto resolved = answer<app::CaptureModeIntentResolutionResult>(
            [&](auto done) { handler->resolveCaptureMode(intent, done); });
        EXPECT_EQ(resolved.values, std::vector{mode});
        const auto response =
            answer<app::TriggerShutterIntentResponse>([&](auto done) { handler->handle(intent, done); });
        EXPECT_EQ(response.code, app::IntentResponseCode::continueInApp);
        ASSERT_TRUE(response.userActivity);
        EXPECT_EQ(response.userActivity->activityType, "TriggerShutterIntent");
        // Comparing whole maps also rules out extra entries. The value has to be a 64-bit integer,
        // because variants holding different types are unequal even for the same number.
        const std::map<std::string, app::UserInfoValue> expected = {{"mode", std::int64_t(mode)}};
        EXPECT_EQ(response.userActivity->userInfo, expected);
    }
}

// Stores three video presets and hands their folder to the handlers. They are saved in another
// order than their order field asks for, so a list in saving order can be told from a sorted one.
class StoredPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / "presets";
        app::PresetModel store(folder_);
        for (const auto &[name, order] : {std::pair{"Night", 2}, {"Day", 0}, {"Dusk", 1}}) {
            auto preset = app::Preset::draft();
            preset.name = name;
            preset.order = order;
            preset.captureModeType = app::CaptureModeType::video;
            preset.iso = 400;
            ASSERT_TRUE(store.save(preset));
            // Kept in saving order, so stored_[1] is Day.
            stored_.push_back(preset);
        }
        surroundings_.presetsFolder = folder_;
    }

    fs::path folder_;
    std::vector<app::Preset> stored_;
    Surroundings surroundings_;
};

TEST_F(StoredPresets, OpenPresetListsByOrderAndHandsTheStoredFileOver)
{
    const auto handler = handlerFor<OpenPresetIntentHandling>(OpenPresetIntent{}, surroundings_);
    ASSERT_TRUE(handler);
    const auto names = answer<Options<std::string>>([&](auto done) { handler->providePresetNameOptions({}, done); });
    ASSERT_TRUE(names.has_value());
    // Saved as Night, Day, Dusk with the orders 2, 0, 1, which sorts to Day, Dusk, Night.
    EXPECT_EQ(*names, (std::vector<std::string>{"Day", "Dusk", "Night"}));

    // Resolving takes a given name as it is, without looking for a preset. A name that is not
    // stored fails only in handle, as "Gone" does below.
    const auto anything =
        answer<StringResolution>([&](auto done) { handler->resolvePresetName({"", "Anything"}, done); });
    EXPECT_EQ(anything.kind, StringResolution::Kind::success);
    EXPECT_EQ(anything.values, std::vector<std::string>{"Anything"});
    const auto none = answer<StringResolution>([&](auto done) { handler->resolvePresetName({}, done); });
    EXPECT_EQ(none.kind, StringResolution::Kind::disambiguation);
    // Without a name, the user is offered the same list as the options call gives.
    EXPECT_EQ(none.values, *names);

    const auto day = answer<app::OpenPresetIntentResponse>([&](auto done) { handler->handle({"", "Day"}, done); });
    EXPECT_EQ(day.code, app::IntentResponseCode::continueInApp);
    ASSERT_TRUE(day.userActivity);
    // The activity has the type of the open-app intent, not of this one. The preset travels as
    // encoded bytes under "data", the same form an open-app intent hands over.
    EXPECT_EQ(day.userActivity->activityType, "OpenAppIntent");
    ASSERT_EQ(day.userActivity->userInfo.size(), 1u);
    // Points into day, so it is valid only as long as day lives.
    const auto *bytes = std::get_if<std::vector<std::uint8_t>>(&day.userActivity->userInfo.at("data"));
    ASSERT_TRUE(bytes);
    const auto decoded = app::decodePreset(std::span<const std::uint8_t>(*bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(app::sameSettings(*decoded, stored_[1]));

    // "../presets/Day" would lead back to the stored Day if it were joined to the folder as a
    // path, and "." would name the folder itself. Both must fail like an unknown or absent name.
    for (const std::optional<std::string> &name :
         {std::optional<std::string>("Gone"), std::optional<std::string>("../presets/Day"),
          std::optional<std::string>("."), std::optional<std::string>()}) {
        const auto failed = answer<app::OpenPresetIntentResponse>([&](auto done) { handler->handle({"", name}, done); });
        EXPECT_EQ(failed.code, app::IntentResponseCode::failureRequiringAppLaunch) << name.value_or("<none>");
        EXPECT_FALSE(failed.userActivity);
    }
}

TEST_F(StoredPresets, TheWidgetListsAgreeAndAnEmptyFolderIsTheHandlersError)
{
    const auto single = handlerFor<PresetWidgetIntentHandling>(PresetWidgetIntent{}, surroundings_);
    const auto multi = handlerFor<MultiPresetWidgetIntentHandling>(MultiPresetWidgetIntent{}, surroundings_);
    ASSERT_TRUE(single && multi);
    const auto one = answer<Options<std::string>>([&](auto done) { single->providePresetNameOptions({}, done); });
    const auto many = answer<Options<std::string>>([&](auto done) { multi->providePresetNamesOptions({}, done); });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(*one, *many);
    // The order of the widget lists is left open: they only have to equal each other, and a sorted
    // copy shows that the names are complete.
    auto sorted = *one;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Day", "Dusk", "Night"}));
    const auto resolved = answer<StringResolution>([&](auto done) { single->resolvePresetName({}, done); });
    EXPECT_EQ(resolved.kind, StringResolution::Kind::disambiguation);
    EXPECT_EQ(resolved.values, *one);

    fs::remove_all(folder_);
    // Made again so that the case is an existing folder without presets, not a missing one.
    fs::create_directories(folder_);
    const auto open = handlerFor<OpenPresetIntentHandling>(OpenPresetIntent{}, surroundings_);
    const auto empty = answer<Options<std::string>>([&](auto done) { open->providePresetNameOptions({}, done); });
    ASSERT_FALSE(empty.has_value());
    // The same empty folder is an error for the open-preset handler but a valid empty list for the
    // widget below. Code that shares the lookup has to keep this difference.
    EXPECT_EQ(empty.error().detail, "preset count: 0");
    const auto none = answer<Options<std::string>>([&](auto done) { multi->providePresetNamesOptions({}, done); });
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

}  // namespace
