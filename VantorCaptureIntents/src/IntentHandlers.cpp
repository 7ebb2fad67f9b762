// The five handlers and the principal object, built into the plug-in.
#include <VantorCaptureIntents/IntentHandling.h>
#include <VantorCaptureIntents/IntentParsers.h>

#include <ExtensionsShared/WidgetPresets.h>

#include <App/PresetStore/PresetModel.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Capture/Device.h>
#include <Platform/Defaults/Suite.h>

#include <fmt/format.h>

#include <cstdio>
#include <thread>

namespace intents {

namespace {

using app::IntentResponseCode;
using app::UserActivity;

// An empty path in the surroundings means the app's own folder. The choice is made at each call
// and not stored.
std::filesystem::path presetsFolder(const Surroundings &surroundings)
{
    return surroundings.presetsFolder.empty() ? app::PresetModel::defaultFolder() : surroundings.presetsFolder;
}

// Reads the setting the app shares with its extensions. Any number other than PAL's counts as
// NTSC, so an unexpected value still gives a usable mode.
app::FPSMode storedFPSMode()
{
    const auto raw = app::sharedSettingsSuite()->integer(std::string(app::kDefaultsKeyPrefix) + "FPSMode");
    return raw == std::int64_t(app::FPSMode::PAL) ? app::FPSMode::PAL : app::FPSMode::NTSC;
}

// Without a camera or an active format there is no range, and presetFromIntent then leaves the ISO
// unclamped.
std::optional<std::pair<float, float>> defaultCameraISORange()
{
    const auto device = platform::capture::defaultDevice(platform::capture::MediaType::video);
    const auto format = device ? device->activeFormat() : nullptr;
    if (!format)
        return std::nullopt;
    return std::pair(format->minISO, format->maxISO);
}

// The "OpenAppIntent" activity of a preset; none when it cannot be encoded.
std::optional<UserActivity> openAppActivity(const app::Preset &preset)
{
    // The preset travels as encoded bytes inside the activity. A failed encoding gives no
    // activity, which handOver turns into a failure response.
    const auto bytes = app::encodePreset(preset);
    if (!bytes)
        return std::nullopt;
    UserActivity activity{std::string(kOpenAppActivityType), {}};
    activity.userInfo.emplace(kPresetDataKey, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    return activity;
}

// Shared end of the handlers that continue in the app: an activity means continueInApp, none means
// failureRequiringAppLaunch. Callers need not report the cause of a failure; they just pass an
// empty optional.
template<typename Response>
Response handOver(std::optional<UserActivity> activity)
{
    Response response;
    if (!activity) {
        response.code = IntentResponseCode::failureRequiringAppLaunch;
        return response;
    }
    response.code = IntentResponseCode::continueInApp;
    response.userActivity = std::move(activity);
    return response;
}

// Checks that a text is present, not what it says. A frame rate of "31" resolves with success here
// and becomes 30 only when the preset is made.
StringResolution textOrUnsupported(const std::optional<std::string> &text)
{
    return text ? StringResolution::success(*text) : StringResolution::unsupported(0);
}

// The names of the widget listing, newest file first.
std::vector<std::string> widgetPresetNames(const Surroundings &surroundings)
{
    // The listing is loaded anew at each call, so a change in the folder shows up the next time
    // the names are asked for.
    extensions::PresetWidgetModel model;
    model.presets = extensions::loadWidgetPresets(presetsFolder(surroundings));
    std::vector<std::string> names;
    for (const auto &preset : model.presets)
        names.push_back(preset.name);
    return names;
}

// Offers and resolves the open-app parameters, then packs them into a preset for the app. The
// provide methods produce texts that the parsers must be able to read back, and the resolve
// methods answer from the intent alone. handle() does the real work: ISO range, presetFromIntent,
// encoding, hand-over. It fills gaps with defaults itself, so it does not depend on the resolve
// methods having run. The lens list is answered from another thread; the other completions run
// before their method returns.
class OpenAppIntentHandler final : public OpenAppIntentHandling {
public:
    explicit OpenAppIntentHandler(const Surroundings &surroundings) : surroundings_(surroundings) {}
    std::string_view className() const override { return "OpenAppIntentHandler"; }

    void provideShutterSpeedOptions(const OpenAppIntent &, Completion<Options<std::string>> completion) override
    {
        std::vector<std::string> texts;
        // The form has to stay readable for shutterSpeed(), which strips the " S": the denominator
        // 48 gives "1/48 S" and comes back as 1 over 48.
        for (const int denominator : offeredShutterDenominators(fpsMode()))
            texts.push_back(fmt::format("1/{} S", denominator));
        completion(texts);
    }
    void provideFrameRateOptions(const OpenAppIntent &, Completion<Options<std::string>> completion) override
    {
        std::vector<std::string> texts;
        // frameRate() accepts these texts only under the same mode. "25" offered under PAL falls
        // back to 30 if the mode is NTSC by the time the intent is handled.
        for (const int rate : offeredFrameRates(fpsMode()))
            texts.push_back(std::to_string(rate));
        completion(texts);
    }
    void provideSlowShutterModeOptions(const OpenAppIntent &, Completion<Options<std::string>> completion) override
    {
        // presetFromIntent compares with these exact texts, and resolveSlowShutterMode offers them
        // again. A changed spelling in one place alone would leave the preset without its slow
        // shutter option.
        completion(std::vector<std::string>{"MOTION BLUR", "LIGHT TRAILS"});
    }
    void provideExposureLengthOptions(const OpenAppIntent &, Completion<Options<std::string>> completion) override
    {
        std::vector<std::string> texts;
        // exposureLength() reads the chosen text back and takes what it cannot read as bulb, so a
        // change of the display format has to be matched there.
        for (const auto length : app::kSlowShutterExposureLengthAllCases)
            texts.push_back(app::displayText(length));
        completion(texts);
    }
    void provideVantorLensOptions(const OpenAppIntent &,
                                  Completion<Options<app::VantorLensIntentType>> completion) override
    {
        // The thread is detached and may outlive this handler, so it owns the completion and
        // captures nothing of `this`. The completion therefore runs on a thread other than the
        // caller's.
        std::thread([completion = std::move(completion)] {
            // The first entry is made from no specification, so the list is never empty and leaves
            // a way to choose no particular lens.
            std::vector<app::VantorLensIntentType> lenses{app::VantorLensIntentType::make(std::nullopt)};
            for (const auto &lens : app::allVantorLenses())
                lenses.push_back({lens.sku, app::fullDisplayName(lens), std::nullopt});
            completion(lenses);
        }).detach();
    }

    void resolveCaptureMode(const OpenAppIntent &intent, ResolutionCompletion<CaptureModeIntent> completion) override
    {
        completion(app::CaptureModeIntentResolutionResult::success(intent.captureMode));
    }
    void resolveResolution(const OpenAppIntent &intent, ResolutionCompletion<app::ResolutionIntent> completion) override
    {
        completion(app::ResolutionIntentResolutionResult::success(intent.resolution));
    }
    void resolveColorProfile(const OpenAppIntent &intent,
                             ResolutionCompletion<app::ColorProfileIntent> completion) override
    {
        completion(app::ColorProfileIntentResolutionResult::success(intent.colorProfile));
    }
    void resolveFrameRate(const OpenAppIntent &intent, Completion<StringResolution> completion) override
    {
        completion(textOrUnsupported(intent.frameRate));
    }
    void resolveSlowShutterMode(const OpenAppIntent &intent, Completion<StringResolution> completion) override
    {
        // A missing mode is asked for with the two texts that presetFromIntent knows. A text that
        // is given passes unchecked.
        completion(intent.slowShutterMode ? StringResolution::success(*intent.slowShutterMode)
                                          : StringResolution::disambiguation({"MOTION BLUR", "LIGHT TRAILS"}));
    }
    void resolveExposureLength(const OpenAppIntent &intent, Completion<StringResolution> completion) override
    {
        completion(textOrUnsupported(intent.exposureLength));
    }
    void resolveAutoMode(const OpenAppIntent &intent, Completion<BoolResolution> completion) override
    {
        // Proposes automatic and asks for confirmation. This agrees with the handling, where an
        // unset autoMode also leaves the exposure automatic.
        completion(intent.autoMode ? BoolResolution::success(*intent.autoMode)
                                   : BoolResolution::confirmationRequired(true));
    }
    void resolveShutterSpeed(const OpenAppIntent &intent, Completion<StringResolution> completion) override
    {
        completion(textOrUnsupported(intent.shutterSpeed));
    }
    void resolveIso(const OpenAppIntent &intent, Completion<app::OpenAppIsoResolutionResult> completion) override
    {
        // Without an ISO the handling uses 50: the same answer here.
        completion(app::OpenAppIsoResolutionResult::success(intent.iso.value_or(50)));
    }
    void resolveBurstMode(const OpenAppIntent &intent, Completion<BoolResolution> completion) override
    {
        completion(BoolResolution::success(intent.burstMode.value_or(false)));
    }
    void resolveVantorLens(const OpenAppIntent &intent,
                           Completion<app::VantorLensIntentTypeResolutionResult> completion) override
    {
        completion(intent.vantorLens ? app::VantorLensIntentTypeResolutionResult::success(*intent.vantorLens)
                                     : app::VantorLensIntentTypeResolutionResult::unsupported(0));
    }

    void handle(const OpenAppIntent &intent, Completion<app::OpenAppIntentResponse> completion) override
    {
        // A callback in the surroundings replaces the camera query altogether, so a host that
        // supplies one needs no capture device.
        const auto isoRange = surroundings_.isoRange ? surroundings_.isoRange() : defaultCameraISORange();
        completion(handOver<app::OpenAppIntentResponse>(openAppActivity(presetFromIntent(intent, fpsMode(), isoRange))));
    }

private:
    // Asked for at each use and not cached, so a long-lived handler follows a change of the
    // setting.
    app::FPSMode fpsMode() const { return surroundings_.fpsMode ? surroundings_.fpsMode() : storedFPSMode(); }

    // A copy, so the handler does not depend on the lifetime of the object it was made from.
    Surroundings surroundings_;
};

// Lists the stored presets and opens one by name. Listing goes through PresetModel, while handle()
// reads the single file named after the preset, so opening one does not load the whole store.
class OpenPresetIntentHandler final : public OpenPresetIntentHandling {
public:
    explicit OpenPresetIntentHandler(const Surroundings &surroundings) : surroundings_(surroundings) {}
    std::string_view className() const override { return "OpenPresetIntentHandler"; }

    // The stored presets' names by their order.
    std::expected<std::vector<std::string>, HandlerError> presetNames() const
    {
        app::PresetModel store(presetsFolder(surroundings_));
        std::vector<app::Preset> presets;
        // The result has three outcomes: an error, which is printed; success without a list; and a
        // list, reached with one star for the expected and one for the optional. The first two
        // leave `presets` empty and are treated like an empty store below.
        if (const auto loaded = store.loadStoredPresets(); !loaded)
            std::printf("%s\n", loaded.error().description().c_str());
        else if (*loaded)
            presets = **loaded;
        // An empty list is reported as an error and not as zero options, so the caller can tell
        // that there was nothing to offer.
        if (presets.empty())
            return std::unexpected(HandlerError::unableToRetrievePreset(fmt::format("preset count: {}", presets.size())));
        std::vector<std::string> names;
        for (const auto &preset : presets)
            names.push_back(preset.name);
        return names;
    }

    void providePresetNameOptions(const OpenPresetIntent &, Completion<Options<std::string>> completion) override
    {
        // Passes the names or the error on as they are; resolvePresetName cannot do the same.
        completion(presetNames());
    }
    void resolvePresetName(const OpenPresetIntent &intent, Completion<StringResolution> completion) override
    {
        if (intent.presetName)
            return completion(StringResolution::success(*intent.presetName));
        // A string resolution has no place for the listing error, so a failed listing becomes an
        // empty set of choices.
        completion(StringResolution::disambiguation(presetNames().value_or(std::vector<std::string>{})));
    }
    void handle(const OpenPresetIntent &intent, Completion<app::OpenPresetIntentResponse> completion) override
    {
        // Stays empty unless every step below succeeds: a name, an accepted name, a suitable file,
        // a complete read, a decoded preset. Any miss then leads to the same failure response. The
        // preset is decoded and encoded again, so the activity carries encodePreset's bytes and
        // not the file's own.
        std::optional<UserActivity> activity;
        // The refusal test has to come before the path is built, because the name becomes part of
        // it: joining an absolute path with "/" would replace the presets folder instead of
        // extending it.
        if (intent.presetName && !app::presetNameRefusal(*intent.presetName)) {
            // The file is found by name alone: "Night" is looked for as "Night.json", so a preset
            // stored under another file name is not found here.
            const auto file = presetsFolder(surroundings_) / (*intent.presetName + ".json");
            std::error_code error;
            if (isSmallPlainFile(file, error))
                if (const auto bytes = read(file))
                    if (const auto preset = app::decodePreset(std::string_view(*bytes)))
                        activity = openAppActivity(*preset);
        }
        completion(handOver<app::OpenPresetIntentResponse>(std::move(activity)));
    }

private:
    // The order matters. Testing for a regular file first keeps fopen away from things like a
    // named pipe, where opening could block. file_size then sets or clears `error` itself, so that
    // is tested last.
    static bool isSmallPlainFile(const std::filesystem::path &file, std::error_code &error)
    {
        return std::filesystem::is_regular_file(file, error) &&
               std::filesystem::file_size(file, error) <= app::kMaxPresetFileBytes && !error;
    }
    // Gives the file's bytes, or nullopt when it cannot be opened or a read fails; an empty file
    // gives an empty string.
    static std::optional<std::string> read(const std::filesystem::path &file)
    {
        std::FILE *in = std::fopen(file.c_str(), "rb");
        if (!in)
            return std::nullopt;
        std::string bytes;
        char buffer[8192];
        std::size_t n = 0;
        // The size is tested again while reading, as the file may grow after the first check. The
        // test runs before each append, so the text can pass the limit by at most one buffer of
        // 8192 bytes.
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0 && bytes.size() <= app::kMaxPresetFileBytes)
            bytes.append(buffer, n);
        // fread returns 0 both at the end of the file and on an error; ferror tells them apart and
        // must be asked before fclose ends the stream's life.
        const bool failed = std::ferror(in) != 0;
        std::fclose(in);
        return failed ? std::nullopt : std::optional(bytes);
    }

    Surroundings surroundings_;
};

// Needs no surroundings: the capture mode from the intent is all the app receives.
class TriggerShutterIntentHandler final : public TriggerShutterIntentHandling {
public:
    std::string_view className() const override { return "TriggerShutterIntentHandler"; }
    void resolveCaptureMode(const TriggerShutterIntent &intent,
                            ResolutionCompletion<CaptureModeIntent> completion) override
    {
        completion(app::CaptureModeIntentResolutionResult::success(intent.captureMode));
    }
    void handle(const TriggerShutterIntent &intent, Completion<app::TriggerShutterIntentResponse> completion) override
    {
        UserActivity activity{std::string(kTriggerShutterActivityType), {}};
        // The cast selects the integer alternative of the userInfo value, the one
        // handOverArguments writes with ":int=".
        activity.userInfo = {{std::string(kCaptureModeKey), std::int64_t(intent.captureMode)}};
        completion(handOver<app::TriggerShutterIntentResponse>(std::move(activity)));
    }
};

// Serves the choice of a single widget preset. The listing is read on the calling thread, so the
// completion has run when the method returns.
class PresetWidgetIntentHandler final : public PresetWidgetIntentHandling {
public:
    explicit PresetWidgetIntentHandler(const Surroundings &surroundings) : surroundings_(surroundings) {}
    std::string_view className() const override { return "PresetWidgetIntentHandler"; }
    void providePresetNameOptions(const PresetWidgetIntent &, Completion<Options<std::string>> completion) override
    {
        completion(widgetPresetNames(surroundings_));
    }
    // Answers too (the name given, or the listing's names to choose from).
    void resolvePresetName(const PresetWidgetIntent &intent, Completion<StringResolution> completion) override
    {
        completion(intent.presetName ? StringResolution::success(*intent.presetName)
                                     : StringResolution::disambiguation(widgetPresetNames(surroundings_)));
    }

private:
    Surroundings surroundings_;
};

// Uses the same listing as the single-preset handler but loads it on a detached thread, so the
// caller does not wait for the folder to be read.
class MultiPresetWidgetIntentHandler final : public MultiPresetWidgetIntentHandling {
public:
    explicit MultiPresetWidgetIntentHandler(const Surroundings &surroundings) : surroundings_(surroundings) {}
    std::string_view className() const override { return "MultiPresetWidgetIntentHandler"; }
    void providePresetNamesOptions(const MultiPresetWidgetIntent &, Completion<Options<std::string>> completion) override
    {
        // The surroundings are captured by copy, not through `this`, since the handler may be
        // destroyed while the thread still reads.
        std::thread([surroundings = surroundings_, completion = std::move(completion)] {
            completion(widgetPresetNames(surroundings));
        }).detach();
    }

private:
    Surroundings surroundings_;
};

// Entry object of the plug-in: maps an intent to a new handler of the matching type, which the
// caller owns. The handlers take their own copy of the surroundings and can outlive this object.
class PrincipalIntentHandler final : public IntentHandler {
public:
    explicit PrincipalIntentHandler(Surroundings surroundings) : surroundings_(std::move(surroundings)) {}
    std::unique_ptr<Handler> handler(const AnyIntent &intent) override
    {
        // One overload for each intent type. std::visit needs them all, so an intent type added to
        // AnyIntent does not compile until it has a handler here. The reference `s` is used only
        // during the visit.
        struct Make {
            const Surroundings &s;
            std::unique_ptr<Handler> operator()(const OpenAppIntent &) { return std::make_unique<OpenAppIntentHandler>(s); }
            std::unique_ptr<Handler> operator()(const OpenPresetIntent &)
            {
                return std::make_unique<OpenPresetIntentHandler>(s);
            }
            std::unique_ptr<Handler> operator()(const TriggerShutterIntent &)
            {
                return std::make_unique<TriggerShutterIntentHandler>();
            }
            std::unique_ptr<Handler> operator()(const PresetWidgetIntent &)
            {
                return std::make_unique<PresetWidgetIntentHandler>(s);
            }
            std::unique_ptr<Handler> operator()(const MultiPresetWidgetIntent &)
            {
                return std::make_unique<MultiPresetWidgetIntentHandler>(s);
            }
        };
        return std::visit(Make{surroundings_}, intent);
    }

private:
    Surroundings surroundings_;
};

// Returns an owning raw pointer, since it is called through a plain function pointer;
// LoadedIntentsPlugin::create puts it into a unique_ptr at once. A null argument stands for
// default surroundings.
IntentHandler *createIntentHandler(const Surroundings *surroundings)
{
    return new PrincipalIntentHandler(surroundings ? *surroundings : Surroundings{});
}

// The version comes from the header that the plug-in was built with; the loader compares it with
// the host's before it calls the create function.
constexpr IntentsPlugin kPlugin{kIntentsPluginVersion, "VantorCaptureIntents", &createIntentHandler};

}  // namespace

}  // namespace intents

// C linkage keeps the symbol name unmangled for dlsym, and default visibility exports it even in a
// build that hides symbols. The name has to match kIntentsPluginEntry. The table has static
// storage, so the pointer stays valid while the library is mapped.
extern "C" __attribute__((visibility("default"))) const intents::IntentsPlugin *vantor_intents_plugin(void)
{
    return &intents::kPlugin;
}
