/*
 * Turns typed app events into an event name with a flat set of text keys and values, and passes
 * them to the analytics logger. The log functions build their parameters with the text overloads
 * and normalize, then all go through send, which normalises the name but leaves the parameters
 * alone, so each caller decides how its values are spelled. Capture and performance events start
 * from the settings snapshot, whose entries go through setEventParameter. Screen views take a
 * separate path: the view controller's class is looked up in a table and the name found goes to
 * the usage tracker.
 */
#include <App/Analytics/Analytics.h>

#include <App/Settings/AppSettingsProvider.h>

#include <QObject>
#include <QString>

#include <fmt/format.h>

#include <initializer_list>
#include <utility>

namespace app {

namespace {

using platform::capture::FlashMode;
using platform::capture::VideoStabilizationMode;

// Asks for the logger on each event instead of keeping it, and drops the event if there is none.
// Parameters are passed on exactly as given, so a key or value that needs normalising must be
// normalised by the caller.
void send(std::string_view name, const AnalyticsParameters &parameters)
{
    if (auto logger = OutsideServices::analytics())
        logger->logEvent(normalize(name), parameters);
}

// Gives text, not a flag, so that setEventParameter treats it as text and the snapshot reports
// "yes" or "no".
std::string yesNo(bool value)
{
    return value ? "Yes" : "No";
}

// The switch has no default, which lets compilers warn when a new mode is not handled; a value
// outside the list is reported as "unknown".
std::string_view stabilizationText(VideoStabilizationMode mode)
{
    switch (mode) {
    case VideoStabilizationMode::off: return "Off";
    case VideoStabilizationMode::standard: return "Standard";
    case VideoStabilizationMode::cinematic: return "Cinematic";
    case VideoStabilizationMode::cinematicExtended: return "Cinematic Extended";
    case VideoStabilizationMode::previewOptimized: return "Preview Optimized";
    case VideoStabilizationMode::cinematicExtendedEnhanced: return "Cinematic Extended Enhanced";
    case VideoStabilizationMode::automatic: return "Auto";
    }
    return "unknown";
}

// The fallback equals the text for off, so an unlisted mode cannot be told apart from a flash that
// is off.
std::string_view flashText(FlashMode mode)
{
    switch (mode) {
    case FlashMode::off: return "Off";
    case FlashMode::on: return "On";
    case FlashMode::automatic: return "Auto";
    }
    return "Off";
}

// The snapshot normalises these texts, so "Golden ratio" is reported as "golden_ratio".
std::string_view guidesText(CameraFeedGuides guides)
{
    switch (guides) {
    case CameraFeedGuides::none: return "None";
    case CameraFeedGuides::square: return "Square";
    case CameraFeedGuides::thirds: return "Thirds";
    case CameraFeedGuides::golden: return "Golden ratio";
    case CameraFeedGuides::tenByTen: return "10x10";
    }
    return "None";
}

// Names the lock state of focus and exposure; "Focus Locked and Exposure Unlocked" goes out as
// "focus_locked_and_exposure_unlocked". An unlisted state counts as the unlocked combined one.
std::string_view crosshairsText(CrosshairsState state)
{
    switch (state) {
    case CrosshairsState::combinedUnlocked: return "Combined Unlocked";
    case CrosshairsState::combinedLocked: return "Combined Locked";
    case CrosshairsState::separatedLocked: return "Separated Locked";
    case CrosshairsState::focusLockedExposureUnlocked: return "Focus Locked and Exposure Unlocked";
    case CrosshairsState::focusUnlockedExposureLocked: return "Focus Unlocked and Exposure Locked";
    case CrosshairsState::separatedUnlocked: return "Separated Unlocked";
    }
    return "Combined Unlocked";
}

// The vantorLog profile is reported simply as "log".
std::string_view colorProfileText(patinor::ColorProfile profile)
{
    switch (profile) {
    case patinor::ColorProfile::none: return "none";
    case patinor::ColorProfile::flat: return "flat";
    case patinor::ColorProfile::vantorLog: return "log";
    }
    return "none";
}

// Every button other than up counts as "down".
std::string_view zoomText(osmo::ZoomButton button)
{
    return button == osmo::ZoomButton::up ? "up" : "down";
}

// A known model name is normalised, "DJI Osmo Mobile 2" giving "dji_osmo_mobile_2", but the
// fallback is returned untouched. That is why callers without a gimbal report "Unknown" or
// "unknown" exactly as they spell it. An empty name that is present still counts as known.
std::string gimbalVersion(const GimbalVersion &version, std::string_view fallback)
{
    return version ? normalize(*version) : std::string(fallback);
}

// Describes an optional setting as text and keeps "no value" as no value, so setEventParameter
// drops the key instead of reporting an empty text. The description is copied into a std::string,
// so the parameter owns its text.
template<typename T>
std::optional<AnalyticsValue> text(const std::optional<T> &value, auto &&describe)
{
    if (!value)
        return std::nullopt;
    return AnalyticsValue(std::string(describe(*value)));
}

}  // namespace

std::string normalize(std::string_view text)
{
    // Lower-casing goes through QString because a byte-wise conversion would miss letters beyond
    // ASCII. The size is passed along, so the view needs no terminating zero.
    std::string lower = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
    // Replacing single bytes cannot split a character, as UTF-8 uses the blank's byte for nothing
    // else. Two blanks become two underscores; tabs stay.
    for (char &c : lower) {
        if (c == ' ')
            c = '_';
    }
    return lower;
}

void setEventParameter(const std::optional<AnalyticsValue> &value, std::string_view key, AnalyticsParameters &in)
{
    // Normalised before both removal and storing, so "Video FPS" and "video fps" mean the same
    // entry and a later call replaces the earlier value.
    const std::string k = normalize(key);
    if (!value) {
        in.erase(k);
        return;
    }
    // get_if gives null for anything but text, so numbers and flags reach the else branch
    // unchanged.
    if (const auto *s = std::get_if<std::string>(&*value))
        in[k] = normalize(*s);
    else
        in[k] = *value;
}

// Settings fall into two groups. Codec, frame rate, resolution, bitrate, stabilization, device
// type, timed shot and color profile leave their key out when they have no value; the others are
// present in every snapshot. The labels are normalised into the reported keys, such as "Temp ctrl
// in auto mode" into "temp_ctrl_in_auto_mode", so rewording a label renames the parameter for
// whoever reads the data.
AnalyticsParameters MediaCapturedState::eventParameters() const
{
    AnalyticsParameters p;
    setEventParameter(text(photoCodec, [](const camera::PhotoCodec &c) { return c.stringDescription(); }),
                      "Photo Format", p);
    setEventParameter(text(videoFPS, [](const VideoFrameRate &r) { return r.displayText(); }), "Video FPS", p);
    setEventParameter(text(videoRes, [](const camera::Resolution &r) { return r.string(); }), "Video Res", p);
    // "Standard", "Medium", "High": the bitrate's display text.
    setEventParameter(text(bitrate, [](VideoBitrate b) { return displayText(b); }), "Bitrate", p);
    setEventParameter(text(videoStabilization, stabilizationText), "Video Stabilization", p);
    setEventParameter(text(cameraDeviceType, CameraDevice::deviceTypeName), "Camera Device Type", p);
    setEventParameter(text(timedShot, [](const TimedShotState &t) { return t.title(); }), "Timed Shot", p);
    // An unset optional is reported as "no" here, as for the histogram and waveform below, so the
    // data does not separate "off" from "not known".
    setEventParameter(yesNo(audioLevelsEnabled.value_or(false)), "Audio Levels", p);
    setEventParameter(std::string(flashText(flash)), "Flash", p);
    setEventParameter(std::string(guidesText(guides)), "Guides", p);
    setEventParameter(std::string(crosshairsText(crosshairsState)), "Crosshairs State", p);
    setEventParameter(yesNo(adjCtrlsInAutoMode), "All adj ctrls in auto mode", p);
    setEventParameter(yesNo(isoSSCtrlsInAutoMode), "ISO and SS ctrl in auto mode", p);
    setEventParameter(yesNo(exposureCtrlInAutoMode), "Exposure ctrl in auto mode", p);
    setEventParameter(yesNo(temperatureCtrlInAutoMode), "Temp ctrl in auto mode", p);
    setEventParameter(yesNo(focusCtrlInAutoMode), "Focus ctrl in auto mode", p);
    setEventParameter(text(colorProfile, colorProfileText), "Color Profile", p);
    setEventParameter(yesNo(rgbHistogramEnabled.value_or(false)), "RGB Histrogram", p);
    setEventParameter(yesNo(waveformEnabled.value_or(false)), "Waveform", p);
    setEventParameter(yesNo(focusPeakingEnabled), "Focus Peaking", p);
    // Wrapped in std::string so that the value is stored as text and gets normalised to
    // "connected" or "disconnected".
    setEventParameter(std::string(osmoConnected ? "Connected" : "Disconnected"), "Osmo", p);
    return p;
}

// Like the other overloads with a switch, this returns views of string literals, which stay valid
// for the whole run. An unlisted source is reported as the default one.
std::string_view text(ShutterSource source)
{
    switch (source) {
    case ShutterSource::defaultSource: return "Default";
    case ShutterSource::forceShutter: return "Force Shutter";
    case ShutterSource::voltshellCase: return "Voltshell";
    case ShutterSource::vantorCase: return "Vantor Case";
    case ShutterSource::volumeButton: return "Volume Button";
    }
    return "Default";
}

// These texts are normalised by logGimbalMenuEvent, so "Disconnect Tapped" is sent as
// "disconnect_tapped".
std::string_view text(GimbalMenuEvent event)
{
    switch (event) {
    case GimbalMenuEvent::opened: return "Opened";
    case GimbalMenuEvent::closed: return "Closed";
    case GimbalMenuEvent::disconnectTapped: return "Disconnect Tapped";
    case GimbalMenuEvent::customizeOsmoTapped: return "Customize Osmo Tapped";
    }
    return "Opened";
}

// The mixed capitals make no difference to the data, because logBluetoothSettingsEvent lower-cases
// the text.
std::string_view text(BluetoothSettingsEvent event)
{
    switch (event) {
    case BluetoothSettingsEvent::scanTapped: return "Scan tapped";
    case BluetoothSettingsEvent::connectToOsmoTapped: return "Connect to Osmo tapped";
    case BluetoothSettingsEvent::disconnectTapped: return "Disconnect tapped";
    case BluetoothSettingsEvent::howToUseOsmoTapped: return "How to use Osmo tapped";
    case BluetoothSettingsEvent::osmoSupportCenterTapped: return "Osmo support center tapped";
    case BluetoothSettingsEvent::osmoSettingsTapped: return "Osmo settings tapped";
    case BluetoothSettingsEvent::shopGimbalsTapped: return "Shop Gimbals Tapped";
    case BluetoothSettingsEvent::shopMicsTapped: return "Shop Mics Tapped";
    case BluetoothSettingsEvent::shopBTRemotesTapped: return "Shop BT Remotes Tapped";
    case BluetoothSettingsEvent::troubleshootingShown: return "Troubleshooting Shown";
    }
    return "Scan tapped";
}

// Written without blanks, so normalising gives one word: "SaveAsCopy" becomes "saveascopy".
std::string_view text(ImageEditorSaveType type)
{
    switch (type) {
    case ImageEditorSaveType::modifyOriginal: return "ModifyOriginal";
    case ImageEditorSaveType::saveAsCopy: return "SaveAsCopy";
    case ImageEditorSaveType::cancel: return "Cancel";
    }
    return "Cancel";
}

// As there are no blanks here, "lessThanOneHour" is reported as "lessthanonehour". An age outside
// the list joins "unknown".
std::string_view text(ImageAge age)
{
    switch (age) {
    case ImageAge::lessThanOneHour: return "lessThanOneHour";
    case ImageAge::lessThanTwelveHours: return "lessThanTwelveHours";
    case ImageAge::lessThanOneDay: return "lessThanOneDay";
    case ImageAge::lessThanOneWeek: return "lessThanOneWeek";
    case ImageAge::lessThanOneMonth: return "lessThanOneMonth";
    case ImageAge::moreThanOneMonth: return "moreThanOneMonth";
    case ImageAge::unknown: return "unknown";
    }
    return "unknown";
}

// "Lens Selector" is sent as "lens_selector"; an unlisted location counts as the settings screen.
std::string_view text(ReferralLocation location)
{
    switch (location) {
    case ReferralLocation::settings: return "Settings";
    case ReferralLocation::cameraVC: return "CameraVC";
    case ReferralLocation::lensSelector: return "Lens Selector";
    }
    return "Settings";
}

// An unlisted destination is reported as "general".
std::string_view text(ReferralDestination destination)
{
    switch (destination) {
    case ReferralDestination::lenses: return "Lenses";
    case ReferralDestination::general: return "General";
    case ReferralDestination::batteryCase: return "Battery Case";
    }
    return "General";
}

// Albums report their raw value, so changing a raw value also changes what the analytics data
// shows.
std::string_view text(GalleryFilterMode mode) { return rawValue(mode); }

void logMediaCaptured(const MediaCapturedState &state)
{
    // Set in advance so that a mode outside the switch still sends an event, under the photo name.
    std::string_view name = "Photo Captured";
    switch (state.captureMode) {
    case CaptureModeType::photo: name = "Photo Captured"; break;
    case CaptureModeType::video: name = "Video Captured"; break;
    case CaptureModeType::slowShutter: name = "Slow Shutter Captured"; break;
    case CaptureModeType::timelapse: name = "Timelapse Captured"; break;
    }
    send(name, state.eventParameters());
}

void logPerformanceEvent(ThermalState thermalState, const MediaCapturedState &state, bool waveformRendering,
                         bool rgbHistogramRendering, bool viewfinderRendering)
{
    // Works on its own copy of the snapshot's parameters. The four extra entries are written
    // directly, not through setEventParameter, so their keys must already be in normalised form
    // and the rendering flags stay as given instead of becoming "yes" or "no".
    auto p = state.eventParameters();
    p["thermal_state"] = std::string(text(thermalState));
    p["waveform_rendering"] = waveformRendering;
    p["rgb_histogram_rendering"] = rgbHistogramRendering;
    p["viewfinder_rendering"] = viewfinderRendering;
    send("performance_thermal_state_changed", p);
}

void logShutterButtonEvent(bool isVideo, ShutterSource type)
{
    // Normalising first yields a std::string to which the suffix can be added, giving
    // "video_captured_shutter_button_type"; send normalises the result again without changing it.
    // The prefix matches the names logMediaCaptured uses for photo and video.
    send(normalize(isVideo ? "Video Captured" : "Photo Captured") + "_shutter_button_type",
         {{"type", normalize(text(type))}});
}

void logDistortionControlValue(float value, bool is14mm)
{
    // The value is sent as text with two decimals, so 0.456 is reported as "0.46"; the lens type
    // becomes "fisheye_14mm" or "fisheye_15mm".
    send("photo_capture_distortion_control_value",
         {{"value", fmt::format("{:.2f}", value)}, {"fisheye_type", normalize(is14mm ? "FISHEYE 14MM" : "FISHEYE 15MM")}});
}

void logSlowShutterCaptured(SlowShutterType type, std::string_view intendedDuration, double duration)
{
    // The actual duration stays a number while the intended one is the caller's text, normalised.
    send("slow_shutter_captured", {{"type", std::string(app::text(type))},
                                   {"duration", duration},
                                   {"intended_duration", normalize(intendedDuration)}});
}

// The event name alone carries the information here, so the parameters are empty.
void logImageEditorDoneTapped() { send("image_editor_done_tapped", {}); }

void logImageEditorCancelTapped() { send("image_editor_cancel_tapped", {}); }

void logImageEditorSaveTapped(ImageEditorSaveType type)
{
    // Cancelling at the save choice is reported here as type "cancel", apart from the event for
    // the editor's own cancel button.
    send("image_editor_save_tapped", {{"type", normalize(text(type))}});
}

void logImageEditorBeganEditing(std::string_view lens, ImageAge imageAge, bool correctionApplied)
{
    // The correction flag is sent as the text "true" or "false", unlike the "yes" and "no" used in
    // the snapshot.
    send("image_editor_began_editing", {{"vantor_lens", normalize(lens)},
                                        {"age_of_image", normalize(text(imageAge))},
                                        {"correction_previously_applied", std::string(correctionApplied ? "true" : "false")}});
}

void logGalleryAlbumViewed(GalleryFilterMode album)
{
    send("gallery_album_viewed", {{"album_viewed", normalize(text(album))}});
}

void logReferralStore(ReferralLocation location, ReferralDestination destination)
{
    // Sends both where the user was and which store page was meant; logReferralGettingStarted has
    // no destination to report.
    send("referral_store", {{"location", normalize(text(location))}, {"destination", normalize(text(destination))}});
}

void logReferralGettingStarted(ReferralLocation location)
{
    send("referral_getting_started", {{"location", normalize(text(location))}});
}

// Sends six events, one per setting, each with its value under the same key "state". The values
// skip normalisation, so they arrive with capitals: "On", "HEIF", "Yes".
void logSettingsState(const KeyValueAppSettingsProvider &settings)
{
    const auto onOff = [](bool on) { return std::string(on ? "On" : "Off"); };
    send("settings_force_shutter", {{"state", onOff(settings.shared().forceTouchEnabled())}});
    send("settings_histogram", {{"state", onOff(settings.viewfinder().histogramEnabled())}});
    send("settings_location", {{"state", onOff(settings.shared().geotaggingEnabled())}});
    // Any codec other than jpeg is reported as "HEIF"; the video format below likewise reports
    // "HEVC" for anything but h264.
    send("settings_standard_photo_format",
         {{"state", std::string(settings.shared().standardPhotoCodec() == StandardPhotoCodec::jpeg ? "JPG" : "HEIF")}});
    send("settings_standard_video_format",
         {{"state", std::string(settings.video().standardVideoFormat() == StandardVideoFormat::h264 ? "H264" : "HEVC")}});
    send("settings_apply_anamorphic_desqueeze", {{"state", yesNo(settings.shared().desqueezeSavedFiles())}});
}

void logGimbalMenuEvent(const GimbalVersion &version, GimbalMenuEvent event)
{
    // Shares its event name with logOsmoCaptureModeEvent; the two are told apart by the parameter,
    // "gimbal_menu_event" here and "capture_mode" there.
    send("osmo_gimbal_menu_event",
         {{"osmo_version", gimbalVersion(version, "Unknown")}, {"gimbal_menu_event", normalize(text(event))}});
}

void logOsmoCaptureModeEvent(const GimbalVersion &version, CaptureModeType mode)
{
    // Starts as photo so that an unlisted mode still has a text. The text is sent without
    // normalising, so slow shutter keeps its blank.
    std::string_view modeText = "photo";
    switch (mode) {
    case CaptureModeType::photo: modeText = "photo"; break;
    case CaptureModeType::video: modeText = "video"; break;
    case CaptureModeType::slowShutter: modeText = "slow shutter"; break;
    case CaptureModeType::timelapse: modeText = "timelapse"; break;
    }
    send("osmo_gimbal_menu_event",
         {{"osmo_version", gimbalVersion(version, "Unknown")}, {"capture_mode", std::string(modeText)}});
}

void logOsmoConnectionEvent(const GimbalVersion &version, bool disconnected)
{
    // The fallback is lower case here, while the other gimbal events use "Unknown"; a query over
    // all of them has to accept both spellings.
    send("osmo_connection", {{"osmo_version", gimbalVersion(version, "unknown")},
                             {"connection_event", normalize(disconnected ? "Disconnected" : "Connected")}});
}

void logOsmoAdjustedExposure(const GimbalVersion &version, const AdjustmentControlType &type, osmo::ZoomButton button,
                             bool whileRecording)
{
    // The adjustment type is reported by its description, normalised, so a change to that
    // description shows up in the data.
    send("osmo_adjusted_exposure", {{"osmo_version", gimbalVersion(version, "Unknown")},
                                    {"adjustment_type", normalize(type.description())},
                                    {"zoom_button", std::string(zoomText(button))},
                                    {"while_recording_video", std::string(whileRecording ? "yes" : "no")}});
}

void logOsmoChangedSlowShutterDuration(const GimbalVersion &version, osmo::ZoomButton button,
                                       std::string_view captureModeDescription, bool whileRecording)
{
    // The mode arrives as ready text and is normalised here, so its blanks become underscores,
    // unlike in logOsmoCaptureModeEvent.
    send("osmo_changed_slow_shutter_duration", {{"osmo_version", gimbalVersion(version, "Unknown")},
                                                {"capture_mode", normalize(captureModeDescription)},
                                                {"zoom_button", std::string(zoomText(button))},
                                                {"while_recording_video", std::string(whileRecording ? "yes" : "no")}});
}

void logOsmoToggledLenses(const GimbalVersion &version, osmo::ZoomButton button)
{
    send("osmo_toggled_lenses",
         {{"osmo_version", gimbalVersion(version, "Unknown")}, {"zoom_button", std::string(zoomText(button))}});
}

void logBluetoothSettingsEvent(const GimbalVersion &version, BluetoothSettingsEvent event)
{
    send("osmo_bt_settings_event",
         {{"osmo_version", gimbalVersion(version, "Unknown")}, {"bt_settings_event", normalize(text(event))}});
}

void logOsmoControlSettingsEvent(const GimbalVersion &version, const AdjustmentControlType &type)
{
    // Uses the same "adjustment_type" key and text as logOsmoAdjustedExposure, so settings and
    // actual use can be compared.
    send("osmo_control_settings_event",
         {{"osmo_version", gimbalVersion(version, "Unknown")}, {"adjustment_type", normalize(type.description())}});
}

std::optional<std::string> screenName(const QObject &viewController)
{
    static constexpr std::pair<const char *, const char *> kScreens[] = {
        {"CameraViewController", "Camera Screen"},
        {"GalleryViewController", "Photo Gallery Screen"},
        {"ImagePageViewController", "Single Photo Screen"},
        {"SettingsViewController", "Settings"},
        {"VoltshellSettingsViewController", "Battery Case Settings"},
        {"CaseSoftwareUpdateViewController", "Case Software Update Screen"},
        {"ArkellSettingsViewController", "Vantor Case Settings"},
        {"AnnouncementViewController", "Announcement Modal Screen"},
        {"ImageEditViewController", "Image Edit Screen"},
    };
    // inherits() follows the class's meta-object chain, so a subclass matches its base.
    // The meta-object names a class with its namespace: the app's screens are in app.
    for (const auto &[className, name] : kScreens) {
        // The first match wins, so if one listed class derived from another, the derived one would
        // have to stand earlier in the table. The joined name is a temporary that lives until the
        // call returns, long enough for inherits.
        if (viewController.inherits((std::string("app::") + className).c_str()))
            return std::string(name);
    }
    return std::nullopt;
}

void trackScreenView(const QObject &viewController)
{
    // Screens without an entry in the table stop here, before the tracker is asked for. The name
    // is passed on as the table spells it, "Camera Screen" with its capitals and blank, since this
    // path does not use send.
    const auto name = screenName(viewController);
    if (!name)
        return;
    if (auto tracker = OutsideServices::usageTracker())
        tracker->sendScreenView(*name);
}

}  // namespace app
