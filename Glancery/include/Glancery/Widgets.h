#pragma once
// The widget extension as a plug-in: the widget list with the gates of the system it
// runs on, the deep links every widget builds, the colour theme read from the app
// group's shared settings suite, and each widget's view drawn into an image of its
// family's size with the tap targets that carry its links.
//
// A widget host (VantorWidgetHost, the tests) dlopen()s the plug-in and calls
// kWidgetsPluginEntry; a plug-in of another kWidgetsPluginVersion, or without the
// entry point, is refused and never called (loadWidgetsPlugin).
//
// Thread rules: one thread at a time; rendering needs a QGuiApplication.

#include <QImage>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glancery {

// "vantorcapture://preset" with [("name", "Night")] and "widget":
// "vantorcapture://preset?name=Night&source=widget"; query values percent-encoded
// (everything but unreserved characters); none when the text is no URL with a scheme.
std::optional<std::string> makeWidgetURL(std::string_view link,
                                         const std::vector<std::pair<std::string, std::string>> &queryItems,
                                         const std::optional<std::string> &source);

enum class WidgetFamily : std::uint8_t { systemSmall, systemMedium, accessoryCircular, accessoryRectangular };
std::string_view name(WidgetFamily family);  // "small", "medium", "circular", "rectangular"
std::optional<WidgetFamily> widgetFamily(std::string_view name);
// The family's size in points (the images are drawn at kRenderScale pixels a point).
QSize pointSize(WidgetFamily family);
inline constexpr int kRenderScale = 2;

// The system the widgets run on: its major version gates the later widgets (16 the
// launch widgets and the lock-screen families, 18 the capture control), and which
// cameras it has (raw values of the camera sensor: wide 0, tele 1, ultra wide 2,
// front 3).
struct WidgetSystem {
    int majorVersion = 18;
    std::vector<int> cameras = {0, 1, 2, 3};
    std::string deviceModelName = "iPhone 15 Pro Max";
};

struct WidgetDescription {
    std::string kind;
    std::string displayName;
    std::string description;
    std::vector<WidgetFamily> families;  // empty: declared but not offered
    bool isControl = false;
};

// The colours of a theme (0 green, 1 orange, 2 blue, 3 classic; anything else green).
struct WidgetColorTheme {
    QRgb backgroundGradientTop = 0xff000000;
    QRgb backgroundGradientBottom = 0xff222222;
    QRgb titleTextColor = 0xffc7d718;
    QRgb titleLabelTextColor = 0xffffffff;
    QRgb modeLabelTextColor = 0xffffffff;
    static WidgetColorTheme make(std::int64_t colorThemeKey);
};
// The stored "ColorThemeKey" of the shared suite: 0 to 3, else 0.
std::int64_t storedColorThemeKey();

// A widget's configuration: the preset picked (PresetWidget) or the presets picked
// (MultiPresetWidget).
struct WidgetConfiguration {
    std::optional<std::string> presetName;
    std::vector<std::string> presetNames;
};

struct TimelineEntry {
    std::chrono::system_clock::time_point date;
    WidgetConfiguration configuration;
    std::int64_t colorThemeKey = 0;
};
enum class ReloadPolicy : std::uint8_t { atEnd, never };
struct Timeline {
    std::vector<TimelineEntry> entries;
    ReloadPolicy policy = ReloadPolicy::atEnd;
};

// A rectangle of the image (pixels) and what a tap there does: open the link, or
// (the capture control) perform the named intent.
struct TapTarget {
    QRect rect;
    std::string url;
    std::string intent;
};
struct RenderedWidget {
    QImage image;
    std::vector<TapTarget> tapTargets;
};

class WidgetExtension {
public:
    virtual ~WidgetExtension() = default;
    virtual std::vector<WidgetDescription> widgets(const WidgetSystem &system) const = 0;
    virtual Timeline placeholder(std::string_view kind) const = 0;
    virtual Timeline timeline(std::string_view kind, const WidgetConfiguration &configuration) const = 0;
    // The entry's view for the kind in a family (an empty image for an unknown kind or
    // a family it does not draw); presets from `presetsFolder` (empty: the app group's).
    virtual RenderedWidget render(std::string_view kind, WidgetFamily family, const TimelineEntry &entry,
                                  const WidgetSystem &system, const std::filesystem::path &presetsFolder) const = 0;
};

// The telephoto step of a device name: 2 (2x), 3 (2.5x), 4 (3x) or 5 (5x).
int telephotoZoomStep(std::string_view modelName);

inline constexpr std::uint32_t kWidgetsPluginVersion = 1;
inline constexpr const char *kWidgetsPluginEntry = "glancery_widgets_plugin";
struct WidgetsPlugin {
    std::uint32_t version;
    const char *name;
    WidgetExtension *(*create)();
};

class LoadedWidgetsPlugin {
public:
    explicit LoadedWidgetsPlugin(const WidgetsPlugin *plugin) : plugin_(plugin) {}
    std::unique_ptr<WidgetExtension> create() const { return std::unique_ptr<WidgetExtension>(plugin_->create()); }

private:
    const WidgetsPlugin *plugin_ = nullptr;  // its library stays loaded
};
// An error text when the file cannot be loaded, has no entry point or speaks another
// version ("…: version 2, this host speaks 1").
std::expected<LoadedWidgetsPlugin, std::string> loadWidgetsPlugin(const std::filesystem::path &file);

}  // namespace glancery

extern "C" const glancery::WidgetsPlugin *glancery_widgets_plugin(void);
