/*
 * Turns a name and key=value words into a typed intent, and an activity into command-line
 * arguments. parseIntent picks the intent type, splits the words, and lets std::visit choose the
 * `set` overload for that type. The helpers return std::expected, so the first bad word ends the
 * parse with a message and no half-filled intent gets out. Some texts, such as the frame rate and
 * shutter speed, are stored as given and interpreted when the preset is made. No mutable state is
 * kept between calls.
 */
#include <VantorCaptureIntents/IntentArguments.h>

#include <App/Coding/JSONCoding.h>

#include <charconv>
#include <set>

namespace intents {

namespace {

// Parses the whole text or fails, with the key in the message so that the user can find the bad
// word.
template<typename T>
std::expected<T, std::string> integerOf(std::string_view key, std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end has to be compared too:
    // "50x" parses as 50 but stops before the "x" and is refused. "+50" and " 50" fail as well,
    // since from_chars skips neither a plus nor spaces, and a number too large for T comes back as
    // an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::unexpected(std::string(key) + ": not an integer: " + std::string(text));
    return value;
}

// The match is exact, so "True" or "ON" is an error, not a guess at what was meant.
std::expected<bool, std::string> booleanOf(std::string_view key, std::string_view text)
{
    if (text == "true" || text == "on" || text == "1")
        return true;
    if (text == "false" || text == "off" || text == "0")
        return false;
    return std::unexpected(std::string(key) + ": not a Boolean (true, false, on, off, 1, 0): " + std::string(text));
}

// Names are tried first, then the number of a mode. "photo" matches in the table; "Photo" does
// not, fails as an integer too, and ends in the error below.
std::expected<CaptureModeIntent, std::string> captureModeOf(std::string_view key, std::string_view text)
{
    static const std::pair<std::string_view, CaptureModeIntent> names[] = {
        {"photo", CaptureModeIntent::photo},           {"video", CaptureModeIntent::video},
        {"slowShutter", CaptureModeIntent::slowShutter}, {"current", CaptureModeIntent::currentMode},
        {"unknown", CaptureModeIntent::unspecified}};
    for (const auto &[name, mode] : names)
        if (text == name)
            return mode;
    const auto raw = integerOf<std::int64_t>(key, text);
    // A text that is no integer and an integer that is no mode both end up as nullopt, so one
    // message covers the two cases and integerOf's own text is dropped.
    const auto mode = raw ? app::captureModeIntent(*raw) : std::nullopt;
    if (!mode)
        return std::unexpected(std::string(key) + ": not a capture mode (0-4, photo, video, slowShutter, current): " +
                               std::string(text));
    return *mode;
}

// `make` is the checked conversion from number to enumerator and decides the range; the "0-3" in
// the message is fixed text and has to be kept in step with it.
template<typename Enum>
std::expected<Enum, std::string> enumerationOf(std::string_view key, std::string_view text,
                                               std::optional<Enum> (*make)(std::int64_t))
{
    const auto raw = integerOf<std::int64_t>(key, text);
    const auto value = raw ? make(*raw) : std::nullopt;
    if (!value)
        return std::unexpected(std::string(key) + ": not one of 0-3: " + std::string(text));
    return *value;
}

// Sets one parameter; an error names the key.
std::expected<void, std::string> set(OpenAppIntent &intent, std::string_view key, const std::string &value)
{
    // Stores a parsed value or passes its error on; a failed parse leaves the field as it was.
    const auto assign = [](auto &field, auto parsed) -> std::expected<void, std::string> {
        if (!parsed)
            return std::unexpected(parsed.error());
        field = *parsed;
        return {};
    };
    if (key == "captureMode")
        return assign(intent.captureMode, captureModeOf(key, value));
    if (key == "resolution")
        return assign(intent.resolution, enumerationOf<app::ResolutionIntent>(key, value, &app::resolutionIntent));
    if (key == "colorProfile")
        return assign(intent.colorProfile,
                      enumerationOf<app::ColorProfileIntent>(key, value, &app::colorProfileIntent));
    if (key == "burstMode")
        return assign(intent.burstMode, booleanOf(key, value));
    if (key == "autoMode")
        return assign(intent.autoMode, booleanOf(key, value));
    if (key == "iso")
        return assign(intent.iso, integerOf<std::int64_t>(key, value));
    // The comma assigns first and then yields the empty, successful result. No check happens here:
    // frameRate() later maps a text that is not an offered rate to 30.
    if (key == "frameRate")
        return intent.frameRate = value, std::expected<void, std::string>{};
    if (key == "slowShutterMode")
        return intent.slowShutterMode = value, std::expected<void, std::string>{};
    if (key == "exposureLength")
        return intent.exposureLength = value, std::expected<void, std::string>{};
    if (key == "shutterSpeed")
        return intent.shutterSpeed = value, std::expected<void, std::string>{};
    if (key == "vantorLens") {
        intent.vantorLens = app::VantorLensIntentType::make(app::findLensSpecification(value));
        // make() gets an empty lookup result for an unknown SKU, so the text is put back as the
        // identifier. presetFromIntent looks the identifier up again.
        if (!app::findLensSpecification(value))
            intent.vantorLens->identifier = value;  // an unknown SKU stays as given
        return {};
    }
    return std::unexpected("OpenAppIntent has no parameter " + std::string(key));
}

std::expected<void, std::string> set(OpenPresetIntent &intent, std::string_view key, const std::string &value)
{
    if (key != "presetName")
        return std::unexpected("OpenPresetIntent has no parameter " + std::string(key));
    intent.presetName = value;
    return {};
}

std::expected<void, std::string> set(PresetWidgetIntent &intent, std::string_view key, const std::string &value)
{
    if (key != "presetName")
        return std::unexpected("PresetWidgetIntent has no parameter " + std::string(key));
    intent.presetName = value;
    return {};
}

std::expected<void, std::string> set(MultiPresetWidgetIntent &intent, std::string_view key, const std::string &value)
{
    if (key != "presetNames")
        return std::unexpected("MultiPresetWidgetIntent has no parameter " + std::string(key));
    // Appends where the other overloads overwrite, so repeated presetNames words build a list in
    // the order given, with repeated names kept.
    intent.presetNames.push_back(value);
    return {};
}

std::expected<void, std::string> set(TriggerShutterIntent &intent, std::string_view key, const std::string &value)
{
    if (key != "captureMode")
        return std::unexpected("TriggerShutterIntent has no parameter " + std::string(key));
    const auto mode = captureModeOf(key, value);
    if (!mode)
        return std::unexpected(mode.error());
    intent.captureMode = *mode;
    return {};
}

}  // namespace

// Words are applied from left to right. On failure the caller gets the message for the first bad
// word and no intent.
std::expected<AnyIntent, std::string> parseIntent(std::string_view name, std::span<const std::string> words)
{
    std::string className(name);
    // The suffix is optional: "OpenApp" and "OpenAppIntent" both give "OpenAppIntent". The length
    // test comes first because size() - 6 would wrap around for a shorter name and make substr
    // throw.
    if (className.size() < 6 || className.substr(className.size() - 6) != "Intent")
        className += "Intent";
    AnyIntent intent;
    if (className == OpenAppIntent::className)
        intent = OpenAppIntent{};
    else if (className == OpenPresetIntent::className)
        intent = OpenPresetIntent{};
    else if (className == TriggerShutterIntent::className)
        intent = TriggerShutterIntent{};
    else if (className == PresetWidgetIntent::className)
        intent = PresetWidgetIntent{};
    else if (className == MultiPresetWidgetIntent::className)
        intent = MultiPresetWidgetIntent{};
    else
        return std::unexpected("no such intent: " + std::string(name) +
                               " (OpenApp, OpenPreset, TriggerShutter, PresetWidget, MultiPresetWidget)");
    std::set<std::string, std::less<>> seen;
    for (const std::string &word : words) {
        const auto eq = word.find('=');
        // A word needs a key before its first "=", but the value may be empty or hold more of
        // them: "presetName=a=b" gives the key "presetName" and the value "a=b".
        if (eq == std::string::npos || eq == 0)
            return std::unexpected("expected key=value: " + word);
        const std::string key = word.substr(0, eq);
        // insert() reports whether the key was new. presetNames is exempt because repeating it is
        // how its list is filled.
        if (key != "presetNames" && !seen.insert(key).second)
            return std::unexpected(key + ": given twice");
        const std::string value = word.substr(eq + 1);
        const auto done = std::visit([&](auto &typed) { return set(typed, key, value); }, intent);
        if (!done)
            return std::unexpected(done.error());
    }
    return intent;
}

// Writes the type first, then two arguments for each userInfo entry. The suffix after the key
// tells the receiver the value's type: a text gives "k=abc", the number 3 gives "k:int=3", and the
// bytes 1, 2, 3 give "k:base64=AQID". Bytes need the encoding because a zero byte would end a
// command-line argument. The last branch takes whatever is neither text nor number as bytes, so
// another alternative in the variant would make std::get throw until it has its own branch.
std::vector<std::string> handOverArguments(const app::UserActivity &activity)
{
    std::vector<std::string> arguments{"--activity", activity.activityType};
    for (const auto &[key, value] : activity.userInfo) {
        arguments.push_back("--activity-info");
        if (const auto *text = std::get_if<std::string>(&value))
            arguments.push_back(key + "=" + *text);
        else if (const auto *number = std::get_if<std::int64_t>(&value))
            arguments.push_back(key + ":int=" + std::to_string(*number));
        else
            arguments.push_back(key + ":base64=" + app::base64Encoded(std::get<std::vector<std::uint8_t>>(value)));
    }
    return arguments;
}

}  // namespace intents
