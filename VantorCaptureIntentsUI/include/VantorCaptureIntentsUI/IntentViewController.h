#pragma once
// The intents' user-interface extension as a plug-in: its one view controller asks
// the host to go on with its own presentation of every parameter of the intent, at
// the largest size the host allows. It draws nothing itself.
//
// A host (VantorIntentHost --render, the tests) dlopen()s the plug-in and calls
// kIntentsUIPluginEntry; a plug-in of another version is refused (loadIntentsUIPlugin).
//
// Thread rules: the host's main thread; the completion is called before
// configureView returns.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace intentsui {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

// What the host tells the controller about itself; no maximum size outside a host.
struct HostingContext {
    std::optional<Size> hostedViewMaximumAllowedSize;
};

// The intent being shown: its class and its response's code.
struct Interaction {
    std::string intentClass;
    std::int64_t responseCode = 0;
};
enum class InteractiveBehavior : std::uint8_t { none, nextView, launch, genericAction };
enum class HostedViewContext : std::uint8_t { siriSnippet, mapsCard };

// The names of the intent's parameters the host would show.
using ParameterSet = std::set<std::string>;
using ConfigureCompletion = std::function<void(bool success, const ParameterSet &configured, Size desiredSize)>;

class IntentViewController {
public:
    virtual ~IntentViewController() = default;
    virtual void configureView(const ParameterSet &parameters, const Interaction &interaction,
                               InteractiveBehavior behavior, HostedViewContext context,
                               const ConfigureCompletion &completion) = 0;
};

inline constexpr std::uint32_t kIntentsUIPluginVersion = 1;
inline constexpr const char *kIntentsUIPluginEntry = "vantor_intents_ui_plugin";
struct IntentsUIPlugin {
    std::uint32_t version;
    const char *name;
    IntentViewController *(*create)(const HostingContext *context);  // null context: outside a host
};

class LoadedIntentsUIPlugin {
public:
    explicit LoadedIntentsUIPlugin(const IntentsUIPlugin *plugin) : plugin_(plugin) {}
    std::unique_ptr<IntentViewController> create(const HostingContext *context) const
    {
        return std::unique_ptr<IntentViewController>(plugin_->create(context));
    }

private:
    const IntentsUIPlugin *plugin_ = nullptr;  // its library stays loaded
};
std::expected<LoadedIntentsUIPlugin, std::string> loadIntentsUIPlugin(const std::filesystem::path &file);

}  // namespace intentsui

extern "C" const intentsui::IntentsUIPlugin *vantor_intents_ui_plugin(void);
