/*
 * Drives the built widgets plug-in as a host would: widgets() loads it once, and the tests ask it
 * for its list, for a timeline and for a rendering of the timeline's first entry, then check
 * sizes, tap targets and pixels. The URL builder, the telephoto steps and the loader's refusal are
 * checked by direct calls. The presets come from a folder that the fixture fills and passes to
 * each rendering. The colour theme is shared state in the settings suite, read when a timeline is
 * made, so it has to be set before that, and the test that changes it clears it at its end.
 */
#include <Glancery/Widgets.h>

#include <App/PresetStore/PresetModel.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

namespace fs = std::filesystem;
using namespace glancery;

namespace {

// The one extension the tests share, made on first use; the static's initialiser runs once, so
// later calls only return the reference.
const WidgetExtension &widgets()
{
    static const auto &extension = *[] {
        if (!QGuiApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // Static because QGuiApplication keeps referring to argc and argv for as long as it
            // lives.
            static int argc = 1;
            static char name[] = "GlanceryTests";
            static char *argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        // Loaded after the application object exists, as Qt needs one before it can draw text.
        // Without a plug-in there is no reference to return, so a refusal is reported and the
        // program aborts.
        auto loaded = loadWidgetsPlugin(VANTOR_WIDGETS_PLUGIN_FILE);
        if (!loaded) {
            ADD_FAILURE() << loaded.error();
            std::abort();
        }
        // Released from its owner and never deleted, so the reference stays valid until the
        // process ends.
        return loaded->create().release();
    }();
    return extension;
}

// With nullopt no choice is stored, and timelines then carry theme 0. A failed ASSERT here leaves
// only this helper, not the test that called it.
void setStoredTheme(std::optional<platform::defaults::Value> value)
{
    ASSERT_TRUE(app::sharedSettingsSuite()->set(std::string(app::kDefaultsKeyPrefix) + "ColorThemeKey", value));
}

void saveArtifact(const RenderedWidget &rendered, const std::string &name)
{
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    rendered.image.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/" + QString::fromStdString(name) + ".png", "PNG");
}

// Pixels within `tolerance` of `colour` in each channel.
int pixelsNear(const QImage &image, QRgb colour, int tolerance = 24)
{
    int count = 0;
    // One known format gives plain, not premultiplied, channels whatever the renderer drew in.
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            // The comparison adds 0 or 1; alpha is not looked at. With the default tolerance, a
            // red of 0xc7 (199) accepts 175 to 223.
            count += std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                     std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    return count;
}

TEST(Widgets, AHostRefusesALibraryThatIsNoWidgetsPlugin)
{
    const auto refused = loadWidgetsPlugin(VANTOR_OTHER_PLUGIN_FILE);
    ASSERT_FALSE(refused.has_value());
    // The text tells this refusal from a failed dlopen, which says "cannot be loaded": the library
    // opens but lacks the symbol.
    EXPECT_NE(refused.error().find(": no entry point glancery_widgets_plugin"), std::string::npos) << refused.error();
}

TEST(Widgets, LinksCarryTheirItemsThenTheSource)
{
    struct Row {
        std::string link;
        std::vector<std::pair<std::string, std::string>> items;
        std::optional<std::string> source;
        std::optional<std::string> url;
    };
    // A space becomes %20, é its two UTF-8 bytes, and the characters that would split a query (& =
    // ? # %) are escaped within a value. A link that is no URL, or is empty, yields nullopt and
    // not a partial link.
    const std::vector<Row> rows = {
        {"vantorcapture://", {}, "widget", "vantorcapture://?source=widget"},
        {"vantorcapture://photo", {}, "widget", "vantorcapture://photo?source=widget"},
        {"vantorcapture://camera", {{"sensor", "1"}}, "widget", "vantorcapture://camera?sensor=1&source=widget"},
        {"vantorcapture://preset", {{"name", "Night Sky é"}}, "widget",
         "vantorcapture://preset?name=Night%20Sky%20%C3%A9&source=widget"},
        {"vantorcapture://preset", {{"name", "A&B=C?#%"}}, std::nullopt, "vantorcapture://preset?name=A%26B%3DC%3F%23%25"},
        {"not a link", {}, "widget", std::nullopt},
        {"", {}, "widget", std::nullopt},
    };
    for (const Row &row : rows) {
        const auto url = makeWidgetURL(row.link, row.items, row.source);
        EXPECT_EQ(url, row.url) << row.link;
        if (!url || row.items.empty())
            continue;
        // Read back as a URL reader does.
        const QUrlQuery query(QUrl(QString::fromStdString(*url)));
        // Decoding must give back the exact name, so an escape that is missing or applied twice
        // shows up here.
        EXPECT_EQ(query.queryItemValue(QString::fromStdString(row.items[0].first), QUrl::FullyDecoded).toStdString(),
                  row.items[0].second);
    }
}

TEST(Widgets, TheListFollowsTheSystemsGates)
{
    // A widget without families counts as not offered, the same rule the desktop host applies when
    // it lists or finds one.
    const auto offered = [](const WidgetSystem &system) {
        std::vector<std::string> kinds;
        for (const auto &widget : widgets().widgets(system))
            if (!widget.families.empty())
                kinds.push_back(widget.kind);
        return kinds;
    };
    // The vectors are compared whole, so the order matters too: camera 2 comes before 0, 1 and 3.
    const std::vector<std::string> launch = {"LaunchAppWidget",    "CaptureModeWidget-0", "CaptureModeWidget-1",
                                             "CaptureModeWidget-2", "CaptureModeWidget-3", "CameraWidget-2",
                                             "CameraWidget-0",      "CameraWidget-1",      "CameraWidget-3"};
    std::vector<std::string> sixteen = {"PresetWidget", "MultiPresetWidget"};
    sixteen.insert(sixteen.end(), launch.begin(), launch.end());
    auto eighteen = sixteen;
    eighteen.push_back("com.vantor.widget.captureControl");
    // Version 15 offers just the two preset widgets, 16 adds the launch widgets and 18 the capture
    // control.
    EXPECT_EQ(offered({15, {0, 1, 2, 3}, ""}), (std::vector<std::string>{"PresetWidget", "MultiPresetWidget"}));
    EXPECT_EQ(offered({16, {0, 1, 2, 3}, ""}), sixteen);
    EXPECT_EQ(offered({18, {0, 1, 2, 3}, ""}), eighteen);
    auto noTele = eighteen;
    noTele.erase(std::find(noTele.begin(), noTele.end(), "CameraWidget-1"));
    // Leaving out camera 1 removes its own widget and no other.
    EXPECT_EQ(offered({18, {0, 2, 3}, ""}), noTele);
    EXPECT_EQ(widgets().widgets({15, {}, ""}).front().families, std::vector{WidgetFamily::systemSmall});
    // Positions in the full list: 0 and 1 are the preset widgets, 2 launches the app, so 3 is
    // CaptureModeWidget-0 and 6 is CaptureModeWidget-3.
    EXPECT_EQ(widgets().widgets({16, {}, ""})[3].description, "Launch in photo mode");
    EXPECT_EQ(widgets().widgets({16, {}, ""})[6].description, "Launch in timelapse mode");
}

TEST(Widgets, TelephotoSteps)
{
    // A Pro Max may differ from the Pro of its generation (15: 5 against 4), so matching on "15
    // Pro" alone would be wrong for the Max. The last row has no capitals and still gets 4.
    const std::vector<std::pair<std::string, int>> rows = {
        {"iPhone 12 Pro Max", 3}, {"iPhone 12 Pro", 2},  {"iPhone 13 mini", 2}, {"iPhone 14 Pro Max", 4},
        {"iPhone 15 Pro", 4},     {"iPhone 15 Pro Max", 5}, {"iPhone 15 Plus", 2}, {"iPhone 16 Pro", 5},
        {"iPhone 16 Pro Max", 5}, {"iPad Pro (12.9-inch)", 2}, {"iphone 13 pro", 4}};
    for (const auto &[model, step] : rows)
        EXPECT_EQ(telephotoZoomStep(model), step) << model;
}

class WidgetPresets : public ::testing::Test {
protected:
    // Runs before each test of the fixture; a failed ASSERT here keeps the test's body from
    // running.
    void SetUp() override
    {
        // The folder's name matters: the multi-preset test asks for "../presets/Day", which as a
        // path leads back into this folder.
        folder_ = fs::temp_directory_path() / "presets";
        app::PresetModel store(folder_);
        for (const auto &[name, mode] : {std::pair{"Night Sky é", app::CaptureModeType::timelapse},
                                         std::pair{"Day", app::CaptureModeType::video}}) {
            auto preset = app::Preset::draft();
            preset.name = name;
            preset.captureModeType = mode;
            ASSERT_TRUE(store.save(preset));
        }
    }
    // Takes the host's route, timeline first and then its entry. The theme is fixed in the entry,
    // so call setStoredTheme before this.
    RenderedWidget render(std::string_view kind, WidgetFamily family, const WidgetConfiguration &configuration,
                          const fs::path &folder) const
    {
        const auto timeline = widgets().timeline(kind, configuration);
        EXPECT_EQ(timeline.entries.size(), 1u);
        EXPECT_EQ(timeline.policy, ReloadPolicy::atEnd);
        return widgets().render(kind, family, timeline.entries.front(), {}, folder);
    }

    fs::path folder_;
};

TEST_F(WidgetPresets, ThePresetWidgetOpensItsPresetInEveryFamily)
{
    setStoredTheme(std::nullopt);
    const std::string link = "vantorcapture://preset?name=Night%20Sky%20%C3%A9&source=widget";
    for (const auto family :
         {WidgetFamily::systemSmall, WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular}) {
        const auto rendered = render("PresetWidget", family, {"Night Sky é", {}}, folder_);
        // pointSize is in points and the image in pixels, hence the scale.
        EXPECT_EQ(rendered.image.size(), pointSize(family) * kRenderScale);
        ASSERT_EQ(rendered.tapTargets.size(), 1u) << name(family);
        EXPECT_EQ(rendered.tapTargets[0].url, link);
        EXPECT_EQ(rendered.tapTargets[0].rect, rendered.image.rect());
        saveArtifact(rendered, "PresetWidget-" + std::string(name(family)));
        // The same configuration with a folder that holds no such preset: the widget still draws,
        // but has nothing to tap.
        const auto empty = render("PresetWidget", family, {"Night Sky é", {}}, folder_ / "none");
        EXPECT_TRUE(empty.tapTargets.empty());
    }
}

TEST_F(WidgetPresets, AThemeChangeRecoloursTheNextRender)
{
    const QRgb green = 0xffc7d718, blue = 0xff1e90ff;
    // Only a stored integer that names a known theme is taken: 7 is out of range and "2" is a
    // string, so both fall back to 0.
    const std::vector<std::pair<std::optional<platform::defaults::Value>, std::int64_t>> stored = {
        {platform::defaults::Value(std::int64_t(2)), 2},
        {platform::defaults::Value(std::int64_t(7)), 0},
        {platform::defaults::Value(std::string("2")), 0},
        {std::nullopt, 0}};
    for (const auto &[value, key] : stored) {
        setStoredTheme(value);
        EXPECT_EQ(widgets().timeline("PresetWidget", {}).entries.front().colorThemeKey, key);
        // The placeholder ignores the stored theme, even when it is 2.
        EXPECT_EQ(widgets().placeholder("PresetWidget").entries.front().colorThemeKey, 0);
    }
    setStoredTheme(platform::defaults::Value(std::int64_t(0)));
    const auto greenRender = render("PresetWidget", WidgetFamily::systemSmall, {"Day", {}}, folder_);
    setStoredTheme(platform::defaults::Value(std::int64_t(2)));
    const auto blueRender = render("PresetWidget", WidgetFamily::systemSmall, {"Day", {}}, folder_);
    saveArtifact(blueRender, "PresetWidget-small-blue");
    // The two accents differ by 169 in red (0xc7 against 0x1e), far more than twice the tolerance,
    // so no pixel can count for both.
    EXPECT_GT(pixelsNear(greenRender.image, green), 20);
    EXPECT_EQ(pixelsNear(greenRender.image, blue), 0);
    EXPECT_GT(pixelsNear(blueRender.image, blue), 20);
    EXPECT_EQ(pixelsNear(blueRender.image, green), 0);
    // The gradient: black down to a fifth of the height, then towards #222222.
    const QImage image = blueRender.image.convertToFormat(QImage::Format_ARGB32);
    // Sampled two columns in from the right edge; a tenth of the height lies above the point where
    // the gradient starts.
    EXPECT_EQ(image.pixel(image.width() - 2, image.height() / 10), 0xff000000u);
    const QRgb bottom = image.pixel(image.width() - 2, image.height() - 1);
    EXPECT_NEAR(qRed(bottom), 0x22, 2);
    // (0.6 - 0.2) / 0.8 = 0.5, so red is about half of 34, which is 17; 14 to 20 passes.
    const QRgb middle = image.pixel(image.width() - 2, int(image.height() * 0.6));
    EXPECT_NEAR(qRed(middle), 0x22 / 2, 3);  // halfway between 0.2 and 1.0
    // Clears the shared setting so that the theme does not leak into later tests.
    setStoredTheme(std::nullopt);
}

TEST_F(WidgetPresets, TheMultiPresetWidgetHasARowPerResolvedPreset)
{
    // Two of the four names resolve. "Gone" has no preset, and "../presets/Day" gets no row
    // although that path would lead to Day's folder: a name is not followed as a path.
    const auto rendered = render("MultiPresetWidget", WidgetFamily::systemMedium,
                                 {std::nullopt, {"Day", "Gone", "Night Sky é", "../presets/Day"}}, folder_);
    saveArtifact(rendered, "MultiPresetWidget-medium");
    ASSERT_EQ(rendered.tapTargets.size(), 2u);
    EXPECT_EQ(rendered.tapTargets[0].url, "vantorcapture://preset?name=Day&source=widget");
    EXPECT_EQ(rendered.tapTargets[1].url, "vantorcapture://preset?name=Night%20Sky%20%C3%A9&source=widget");
    // QRect::bottom() is the last row inside the rectangle (top + height - 1), so rows that touch
    // still pass.
    EXPECT_LE(rendered.tapTargets[0].rect.bottom(), rendered.tapTargets[1].rect.top());
    for (const auto &target : rendered.tapTargets)
        EXPECT_TRUE(rendered.image.rect().contains(target.rect));
    EXPECT_TRUE(render("MultiPresetWidget", WidgetFamily::systemMedium, {}, folder_).tapTargets.empty());
}

TEST(Widgets, LaunchWidgetsLinkTheirModeAndCamera)
{
    // The camera widgets carry the number of their kind as the sensor item, placed before the
    // source.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"LaunchAppWidget", "vantorcapture://?source=widget"},
        {"CaptureModeWidget-2", "vantorcapture://slowshutter?source=widget"},
        {"CameraWidget-2", "vantorcapture://camera?sensor=2&source=widget"},
        {"CameraWidget-3", "vantorcapture://camera?sensor=3&source=widget"},
    };
    for (const auto &[kind, url] : rows) {
        const auto timeline = widgets().timeline(kind, {});
        // Unlike the preset widgets, whose policy is atEnd, these ask for no further timeline.
        EXPECT_EQ(timeline.policy, ReloadPolicy::never);
        const auto rendered =
            widgets().render(kind, WidgetFamily::accessoryCircular, timeline.entries.front(), {}, {});
        ASSERT_EQ(rendered.tapTargets.size(), 1u) << kind;
        EXPECT_EQ(rendered.tapTargets[0].url, url);
        saveArtifact(rendered, kind);
    }
    const auto control = widgets().render("com.vantor.widget.captureControl", WidgetFamily::accessoryCircular,
                                          widgets().timeline("", {}).entries.front(), {}, {});
    ASSERT_EQ(control.tapTargets.size(), 1u);
    // A target has a link or an intent: the host looks at the intent when the link is empty, and
    // this one makes it start the locked capture.
    EXPECT_EQ(control.tapTargets[0].url, "");
    EXPECT_EQ(control.tapTargets[0].intent, "LockedCaptureIntent");
}

}  // namespace
