#pragma once
// The intents extension as a plug-in: the handlers of the app's five intents, the
// hand-over records they give the app, and the C entry point through which a host
// (VantorIntentHost, the tests) finds them.
//
// A host dlopen()s the plug-in, looks up kIntentsPluginEntry and calls it; the
// answer names the interface version it was built for. A host calls nothing of a
// plug-in whose entry point is missing or whose version is not kIntentsPluginVersion
// (loadIntentsPlugin says which). Host and plug-in are built by the same build, so
// the interface is C++ behind the C entry.
//
// Every handler answers each call through its completion, exactly once, before the
// call returns, except the lens list and the multi-preset name list, which answer
// from a thread of their own (the host waits for them).
//
// Thread rules: a handler is made per request and used from one thread at a time.

#include <App/Intents/IntentDefinitions.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace intents {

using app::CaptureModeIntent;
using app::OpenAppIntent;
using app::OpenPresetIntent;
using app::PresetWidgetIntent;
using app::MultiPresetWidgetIntent;
using app::TriggerShutterIntent;

// The extension's one error.
struct HandlerError {
    enum class Kind : std::uint8_t { unableToRetrievePreset };
    Kind kind = Kind::unableToRetrievePreset;
    std::string detail;  // "preset count: 0"
    static HandlerError unableToRetrievePreset(std::string detail) { return {Kind::unableToRetrievePreset, std::move(detail)}; }
    std::string description() const { return "unableToRetrievePreset(" + detail + ")"; }
};

// The user-activity types and keys the app reads.
inline constexpr std::string_view kOpenAppActivityType = "OpenAppIntent";
inline constexpr std::string_view kTriggerShutterActivityType = "TriggerShutterIntent";
inline constexpr std::string_view kPresetDataKey = "data";
inline constexpr std::string_view kCaptureModeKey = "mode";

template<typename T>
using Completion = std::function<void(T)>;
template<typename T>
using ResolutionCompletion = Completion<app::IntentResolutionResult<T>>;
using StringResolution = app::IntentResolutionResult<std::string>;
using BoolResolution = app::IntentResolutionResult<bool>;
template<typename T>
using Options = std::expected<std::vector<T>, HandlerError>;

// Every handler.
class Handler {
public:
    virtual ~Handler() = default;
    // "OpenAppIntentHandler", …
    virtual std::string_view className() const = 0;
};

class OpenAppIntentHandling : public virtual Handler {
public:
    virtual void provideShutterSpeedOptions(const OpenAppIntent &, Completion<Options<std::string>>) = 0;
    virtual void provideFrameRateOptions(const OpenAppIntent &, Completion<Options<std::string>>) = 0;
    virtual void provideSlowShutterModeOptions(const OpenAppIntent &, Completion<Options<std::string>>) = 0;
    virtual void provideExposureLengthOptions(const OpenAppIntent &, Completion<Options<std::string>>) = 0;
    virtual void provideVantorLensOptions(const OpenAppIntent &, Completion<Options<app::VantorLensIntentType>>) = 0;

    virtual void resolveCaptureMode(const OpenAppIntent &, ResolutionCompletion<CaptureModeIntent>) = 0;
    virtual void resolveResolution(const OpenAppIntent &, ResolutionCompletion<app::ResolutionIntent>) = 0;
    virtual void resolveColorProfile(const OpenAppIntent &, ResolutionCompletion<app::ColorProfileIntent>) = 0;
    virtual void resolveFrameRate(const OpenAppIntent &, Completion<StringResolution>) = 0;
    virtual void resolveSlowShutterMode(const OpenAppIntent &, Completion<StringResolution>) = 0;
    virtual void resolveExposureLength(const OpenAppIntent &, Completion<StringResolution>) = 0;
    virtual void resolveAutoMode(const OpenAppIntent &, Completion<BoolResolution>) = 0;
    virtual void resolveShutterSpeed(const OpenAppIntent &, Completion<StringResolution>) = 0;
    virtual void resolveIso(const OpenAppIntent &, Completion<app::OpenAppIsoResolutionResult>) = 0;
    virtual void resolveBurstMode(const OpenAppIntent &, Completion<BoolResolution>) = 0;
    virtual void resolveVantorLens(const OpenAppIntent &, Completion<app::VantorLensIntentTypeResolutionResult>) = 0;

    virtual void handle(const OpenAppIntent &, Completion<app::OpenAppIntentResponse>) = 0;
};

class OpenPresetIntentHandling : public virtual Handler {
public:
    virtual void providePresetNameOptions(const OpenPresetIntent &, Completion<Options<std::string>>) = 0;
    virtual void resolvePresetName(const OpenPresetIntent &, Completion<StringResolution>) = 0;
    virtual void handle(const OpenPresetIntent &, Completion<app::OpenPresetIntentResponse>) = 0;
};

class TriggerShutterIntentHandling : public virtual Handler {
public:
    virtual void resolveCaptureMode(const TriggerShutterIntent &, ResolutionCompletion<CaptureModeIntent>) = 0;
    virtual void handle(const TriggerShutterIntent &, Completion<app::TriggerShutterIntentResponse>) = 0;
};

class PresetWidgetIntentHandling : public virtual Handler {
public:
    virtual void providePresetNameOptions(const PresetWidgetIntent &, Completion<Options<std::string>>) = 0;
    virtual void resolvePresetName(const PresetWidgetIntent &, Completion<StringResolution>) = 0;
};

class MultiPresetWidgetIntentHandling : public virtual Handler {
public:
    virtual void providePresetNamesOptions(const MultiPresetWidgetIntent &, Completion<Options<std::string>>) = 0;
};

using AnyIntent = std::variant<OpenAppIntent, OpenPresetIntent, TriggerShutterIntent, PresetWidgetIntent,
                               MultiPresetWidgetIntent>;

// Where the handlers read: the presets folder and the shared settings suite's
// frame-rate family; the ISO range of the camera (none: no clamp).
struct Surroundings {
    std::filesystem::path presetsFolder;  // empty: the app group's
    std::function<app::FPSMode()> fpsMode;  // empty: the shared suite's "FPSMode"
    std::function<std::optional<std::pair<float, float>>()> isoRange;  // empty: the default camera's
};

// The principal object: a fresh handler for each intent.
class IntentHandler {
public:
    virtual ~IntentHandler() = default;
    virtual std::unique_ptr<Handler> handler(const AnyIntent &intent) = 0;
};

// The interface version of this header; a plug-in of another version is refused.
inline constexpr std::uint32_t kIntentsPluginVersion = 1;
// The C entry point's name.
inline constexpr const char *kIntentsPluginEntry = "vantor_intents_plugin";

struct IntentsPlugin {
    std::uint32_t version;
    const char *name;
    IntentHandler *(*create)(const Surroundings *surroundings);  // owned by the caller
};

// A loaded plug-in, kept loaded while the object lives.
class LoadedIntentsPlugin {
public:
    LoadedIntentsPlugin(void *library, const IntentsPlugin *plugin) : library_(library), plugin_(plugin) {}
    LoadedIntentsPlugin(LoadedIntentsPlugin &&other) noexcept;
    LoadedIntentsPlugin &operator=(LoadedIntentsPlugin &&) = delete;
    ~LoadedIntentsPlugin();
    std::unique_ptr<IntentHandler> create(const Surroundings &surroundings = {}) const;

private:
    void *library_ = nullptr;
    const IntentsPlugin *plugin_ = nullptr;
};
// Loads the plug-in at `file`: an error text when it cannot be opened, has no entry
// point, or speaks another version ("…: version 2, this host speaks 1").
std::expected<LoadedIntentsPlugin, std::string> loadIntentsPlugin(const std::filesystem::path &file);

}  // namespace intents

extern "C" const intents::IntentsPlugin *vantor_intents_plugin(void);
