/*
 * Turns links and user activities into calls on the capture coordinator. Both handle overloads
 * pick a route and pass through the deliver functions, which either call the coordinator at once
 * or fill a waiting slot; registering a coordinator empties those slots. The coordinator is looked
 * up again for each delivery because it is held weakly and may go away between two steps. Refused
 * links take a path of their own to the log and to a notice, which can wait as well. The slots
 * have no lock, so all of this must stay on one thread.
 */
#include <App/Intents/IntentRouter.h>

#include <App/Constants/Identifiers.h>
#include <App/Intents/IntentDefinitions.h>
#include <App/Intents/URLComponents.h>
#include <App/Logging/OSLogging.h>
#include <App/PresetStore/PresetModel.h>
#include <Platform/Dispatch/Dispatch.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace app {

namespace {

// Without an analytics service the event is dropped, not kept for later.
void logEvent(std::string_view name)
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent(std::string(name), {});
}

// The bytes of a preset file, at most a preset file's bound.
std::optional<std::string> readPresetFile(const std::filesystem::path &path)
{
    // The error-code overloads keep a missing or unreadable file from throwing; such failures end
    // as none.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    // Checked before reading, so an oversized file is turned away without being loaded into
    // memory.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPresetFileBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file sets other flags than `bad`, so this singles out a real read
    // error, after which the bytes may be cut short.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

}  // namespace

std::string takePhotoActivityType() { return std::string(kAppIdentifierPrefix) + ".siri.takephoto"; }
std::string takeVideoActivityType() { return std::string(kAppIdentifierPrefix) + ".siri.takevideo"; }

// Takes off at most one sign, then insists on digits, so "+2" and "2" both give sensor 2 while
// "+-2", "2x", " 2" and a lone "-" give none.
std::optional<CameraSensor> sensorFromQuery(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    // The digits are already checked, so what can still fail here is a number too large for 64
    // bits.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (negative)
        value = -value;
    // Compares with the listed cases instead of casting, so "7" or "-1" never becomes a sensor
    // value that does not exist. "-0" is 0 and is accepted.
    for (const CameraSensor sensor : kCameraSensorAllCases)
        if (static_cast<std::int64_t>(sensor) == value)
            return sensor;
    return std::nullopt;
}

IntentRouter &IntentRouter::shared()
{
    // Allocated once and never destroyed, so the callbacks and queued blocks that hold its address
    // stay valid even while the process exits.
    static IntentRouter &router = *new IntentRouter();
    return router;
}

IntentRouter::IntentRouter(std::filesystem::path presetsFolder) : presetsFolder_(std::move(presetsFolder)) {}

std::filesystem::path IntentRouter::presetsFolder() const
{
    return presetsFolder_.empty() ? PresetModel::defaultFolder() : presetsFolder_;
}

void IntentRouter::install()
{
    // Both callbacks capture `this`, so an installed router must live for as long as the entry may
    // call it.
    IntentRoutingEntry::setRouter({[this](const std::string &url) { handle(url); },
                                   [this](const UserActivity &activity) { handle(activity); }});
}

// Registers first, then delivers in a fixed order: capture intent, preset, notice, locked-capture
// activity. If the pointer given has already expired, it returns early and everything goes on
// waiting.
void IntentRouter::setCaptureIntentsDelegate(std::weak_ptr<CaptureIntentsDelegate> delegate)
{
    IntentRoutingEntry::setCaptureIntentsDelegate(delegate);
    if (!captureIntentsDelegate())
        return;
    if (captureIntentWaiting_) {
        const IntentType waiting = *captureIntentWaiting_;
        // Cleared before delivery because deliverCaptureIntent fills the slot again if the
        // coordinator has gone; clearing afterwards would wipe that out.
        captureIntentWaiting_.reset();
        deliverCaptureIntent(waiting);
    }
    if (presetWaiting_) {
        // A copy is needed: deliverPreset resets the slot before it uses its argument, so a
        // reference into the slot would be left dangling.
        const Preset waiting = *presetWaiting_;
        deliverPreset(waiting);
    }
    if (noticeWaiting_) {
        const std::string waiting = std::move(*noticeWaiting_);
        noticeWaiting_.reset();
        // Looked up again since the deliveries above run coordinator code. Unlike the intent and
        // the preset, a notice that finds no coordinator here is dropped.
        if (const auto d = captureIntentsDelegate())
            d->showLinkNotice(waiting);
    }
    if (lockedCaptureWaiting_) {
        const UserActivity waiting = std::move(*lockedCaptureWaiting_);
        lockedCaptureWaiting_.reset();
        if (const auto d = captureIntentsDelegate())
            d->applyLockScreenSettings(waiting);
    }
}

std::shared_ptr<CaptureIntentsDelegate> IntentRouter::captureIntentsDelegate() const
{
    return IntentRoutingEntry::captureIntentsDelegate();
}

// The slot holds a single intent, so with "photo" and then "video" before registration only the
// switch to video happens.
void IntentRouter::deliverCaptureIntent(IntentType intent)
{
    const auto delegate = captureIntentsDelegate();
    if (!delegate) {
        captureIntentWaiting_ = intent;
        return;
    }
    switch (intent) {
    case IntentType::takePhoto: delegate->takePhoto(); break;
    case IntentType::takeVideo: delegate->takeVideo(); break;
    case IntentType::photoMode: delegate->switchModeForURLIntent(CaptureModeType::photo); break;
    case IntentType::videoMode: delegate->switchModeForURLIntent(CaptureModeType::video); break;
    case IntentType::slowShutterMode: delegate->switchModeForURLIntent(CaptureModeType::slowShutter); break;
    case IntentType::timelapseMode: delegate->switchModeForURLIntent(CaptureModeType::timelapse); break;
    case IntentType::takeSlowShutter: delegate->takeSlowShutter(); break;
    case IntentType::takeTimeLapse:
    case IntentType::endVideoRecording: break;
    case IntentType::triggerShutter: delegate->triggerShutter(); break;
    }
}

void IntentRouter::deliverPreset(const Preset &preset)
{
    const auto delegate = captureIntentsDelegate();
    if (!delegate) {
        presetWaiting_ = preset;
        return;
    }
    // A preset delivered now makes a waiting one obsolete. Resetting before the call also keeps a
    // registration made from within applyPreset from delivering it a second time.
    presetWaiting_.reset();
    delegate->applyPreset(preset);
}

namespace {

// A name for a one-line notice: capitals, at most 16 characters ("…" after them).
std::string noticeName(const std::string &name)
{
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). The cut falls on the
        // first byte of the 17th character, so a multi-byte character is never split; a name of
        // exactly 16 gets no ellipsis.
        if ((c & 0xC0) != 0x80 && characters++ == 16)
            return out + "\u2026";
        // Only ASCII letters are raised; bytes of other characters pass unchanged, which keeps the
        // text valid UTF-8.
        out += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
    }
    return out;
}

}  // namespace

// The name is checked before the path is built, because joining a folder with an absolute path
// discards the folder. Success means handed to deliverPreset, so a preset that is left waiting for
// a coordinator counts as delivered too.
std::optional<IntentRouter::LinkRefusal> IntentRouter::handlePresetLink(const std::string &name)
{
    // The name is only ever a file name inside the presets folder.
    if (name == "." || name == ".." || presetNameRefusal(name))
        return LinkRefusal{"the preset name is not a file name", "NOT A PRESET NAME"};
    const auto bytes = readPresetFile(presetsFolder() / (name + ".json"));
    if (!bytes)
        return LinkRefusal{"no preset named \"" + name + "\"", "NO PRESET \"" + noticeName(name) + "\""};
    const auto preset = decodePreset(std::string_view(*bytes));
    if (!preset)
        return LinkRefusal{"the preset \"" + name + "\" cannot be read: " + preset.error().description(),
                           "PRESET \"" + noticeName(name) + "\" UNREADABLE"};
    deliverPreset(*preset);
    return std::nullopt;
}

// The log gets the detailed reason at once, while the short notice may have to wait for a
// coordinator. Only the latest notice is kept.
void IntentRouter::refuseLink(const std::string &host, const LinkRefusal &refusal)
{
    OSLogging::general().error("Link not opened (host \"{}\"): {}", host, refusal.reason);
    if (const auto delegate = captureIntentsDelegate())
        delegate->showLinkNotice(refusal.notice);
    else
        noticeWaiting_ = refusal.notice;
}

// Each branch leaves two results: `refused`, which is reported after the chain, and `countWidget`,
// which decides on the analytics event. Unreadable links and links without a host return before
// either is used.
void IntentRouter::handle(std::string_view url)
{
    const auto components = parseURL(url);
    if (!components)
        return refuseLink("", {"the link cannot be read", "UNREADABLE LINK"});
    if (!components->host)
        return refuseLink("", {"the link names no action", "UNKNOWN LINK"});
    const std::string &host = *components->host;
    bool countWidget = true;
    std::optional<LinkRefusal> refused;
    if (host == "photo") {
        deliverCaptureIntent(IntentType::photoMode);
    } else if (host == "video") {
        deliverCaptureIntent(IntentType::videoMode);
    } else if (host == "slowshutter") {
        deliverCaptureIntent(IntentType::slowShutterMode);
    } else if (host == "timelapse") {
        deliverCaptureIntent(IntentType::timelapseMode);
    } else if (host == "preset") {
        const auto name = components->queryValue("name");
        refused = name ? handlePresetLink(*name) : LinkRefusal{"the link names no preset", "NO PRESET IN THE LINK"};
        countWidget = !refused;
    } else if (host == "camera") {
        const auto value = components->queryValue("sensor");
        const auto sensor = value ? sensorFromQuery(*value) : std::nullopt;
        // Counting depends on the sensor being valid, not on its being selected: without a
        // coordinator the choice is lost but the link still counts.
        countWidget = sensor.has_value();
        if (!sensor)
            refused = LinkRefusal{"no camera \"" + value.value_or("") + "\"", "NO SUCH CAMERA"};
        if (sensor)
            if (const auto delegate = captureIntentsDelegate())
                delegate->selectSensorForURLIntent(*sensor);
    } else if (host == "event") {
        const auto id = components->queryValue("id");
        countWidget = id.has_value();
        if (!id)
            refused = LinkRefusal{"the link names no event", "NO EVENT IN THE LINK"};
        // The id is copied into the block because `components` is gone by the time it runs. The
        // block also captures `this`, so the router must outlive it.
        if (id)
            platform::dispatch::Queue::main()->async([this, id = *id] { handleEvent(id); });
    } else {
        refused = LinkRefusal{"the app does not know this link", "UNKNOWN LINK"};
    }
    if (refused)
        refuseLink(host, *refused);
    if (countWidget && components->queryValue("source") == "widget")
        logEvent("widget_opened_app");
}

void IntentRouter::handleEvent(const std::string &id)
{
    // Looked up when the queued block runs, so a coordinator that registered after the link
    // arrived is still found.
    const auto delegate = captureIntentsDelegate();
    if (delegate && id == "hdmi_ssd")
        delegate->showMediaLocationSettings();
}

void IntentRouter::handle(const UserActivity &activity)
{
    const std::string &type = activity.activityType;
    if (type == takePhotoActivityType()) {
        deliverCaptureIntent(IntentType::takePhoto);
        logEvent("siri_shortcut_take_a_picture");
    } else if (type == takeVideoActivityType()) {
        deliverCaptureIntent(IntentType::takeVideo);
        // Logged on arrival, even when the intent is only waiting for a coordinator.
        logEvent("siri_shortcut_take_a_video");
    } else if (type == OpenAppIntent::className || type == OpenPresetIntent::className) {
        handleOpenPresetActivity(activity);
    } else if (type == TriggerShutterIntent::className) {
        handleTriggerShutterActivity(activity);
    } else if (type == kLockedCameraCaptureActivityType) {
        // Kept as a whole activity, since its user info is what the coordinator reads later; a
        // second one overwrites the first.
        if (const auto delegate = captureIntentsDelegate())
            delegate->applyLockScreenSettings(activity);
        else
            lockedCaptureWaiting_ = activity;
    }
}

void IntentRouter::handleOpenPresetActivity(const UserActivity &activity)
{
    const auto *data = activity.bytes("data");
    // The size is bounded before decoding, with the same limit as for preset files. Missing,
    // oversized or undecodable data ends here without a notice, unlike a preset link.
    if (!data || data->size() > kMaxPresetFileBytes)
        return;
    const auto preset = decodePreset(std::span<const std::uint8_t>(*data));
    if (preset)
        deliverPreset(*preset);
}

void IntentRouter::handleTriggerShutterActivity(const UserActivity &activity)
{
    const auto raw = activity.integer("mode");
    const auto mode = raw ? captureModeIntent(*raw) : std::nullopt;
    // A missing mode and one out of range both fall back to the current mode. So 3 takes a slow
    // shutter picture, while 7 fails the range check and triggers the shutter in whatever mode is
    // active.
    switch (mode.value_or(CaptureModeIntent::currentMode)) {
    case CaptureModeIntent::photo: deliverCaptureIntent(IntentType::takePhoto); break;
    case CaptureModeIntent::video: deliverCaptureIntent(IntentType::takeVideo); break;
    case CaptureModeIntent::slowShutter: deliverCaptureIntent(IntentType::takeSlowShutter); break;
    case CaptureModeIntent::unspecified:
    case CaptureModeIntent::currentMode: deliverCaptureIntent(IntentType::triggerShutter); break;
    }
}

}  // namespace app
