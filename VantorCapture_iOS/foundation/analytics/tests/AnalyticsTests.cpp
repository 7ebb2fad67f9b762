/*
 * Checks which events the app's analytics functions emit, with their exact names, parameter keys
 * and texts. The log functions take no logger argument: they reach the sinks installed in the
 * global app::OutsideServices, so a test installs recording doubles first, calls the functions and
 * then compares what the doubles kept. Analytics events land in the RecordingAnalyticsLogger and
 * screen views in the RecordingUsageTracker. Because that registry is shared by the whole process,
 * tests that install something also clear it before they end.
 */
#include <App/Analytics/Analytics.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

using app::AnalyticsParameters;
using app::MediaCapturedState;
using Event = app::RecordingAnalyticsLogger::Event;
using platform::capture::DeviceType;
using platform::capture::FlashMode;
using platform::capture::VideoStabilizationMode;

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with empty recorders.
// The fixture keeps its own shared pointers to them, which lets a test read the records even after
// a service has been uninstalled.
class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::OutsideServices::setAnalytics(logger);
        app::OutsideServices::setUsageTracker(tracker);
    }
    // Clears the process-wide registry, otherwise this test's recorders would stay installed for
    // whichever test runs next.
    void TearDown() override { app::OutsideServices::reset(); }

    // For tests that expect a single event. EXPECT_EQ doesn't stop the test on a wrong count, so
    // the empty case has to be handled before front(), which is undefined on an empty vector; the
    // caller then compares against a default Event and fails in the ordinary way.
    Event only()
    {
        const auto events = logger->events();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? Event{} : events.front();
    }

    std::shared_ptr<app::RecordingAnalyticsLogger> logger = std::make_shared<app::RecordingAnalyticsLogger>();
    std::shared_ptr<app::RecordingUsageTracker> tracker = std::make_shared<app::RecordingUsageTracker>();
};

// The common tail of every snapshot below: all controls automatic, no timer, no gimbal.
MediaCapturedState photoSnapshot()
{
    // Fields not set here keep their defaults, and the tests depend on that: audio levels,
    // histogram, waveform and focus peaking are expected as "no" and the gimbal as "disconnected".
    // A changed default in MediaCapturedState shows up as a failure in the exact comparison below.
    MediaCapturedState s;
    s.captureMode = app::CaptureModeType::photo;
    s.photoCodec = camera::PhotoCodec::heif();
    s.guides = app::CameraFeedGuides::thirds;
    s.crosshairsState = app::CrosshairsState::combinedLocked;
    s.flash = FlashMode::automatic;
    s.cameraDeviceType = DeviceType::builtInWideAngleCamera;
    s.adjCtrlsInAutoMode = s.isoSSCtrlsInAutoMode = s.focusCtrlInAutoMode = true;
    s.temperatureCtrlInAutoMode = s.exposureCtrlInAutoMode = true;
    s.highlightClipping = s.shadowClipping = true;  // carried, never reported
    return s;
}

}  // namespace

TEST_F(AnalyticsTest, PhotoSnapshotGivesExactlyTheEventAndParameters)
{
    app::logMediaCaptured(photoSnapshot());
    // The whole map is compared, so an extra key fails the test just as a missing one does. That
    // is how the absence of the clipping flags, the video fields and the timer is checked. Keys
    // must match letter for letter, "rgb_histrogram" included.
    const AnalyticsParameters expected{
        {"photo_format", std::string("heif")},
        {"camera_device_type", std::string("wide")},
        {"audio_levels", std::string("no")},
        {"flash", std::string("auto")},
        {"guides", std::string("thirds")},
        {"crosshairs_state", std::string("combined_locked")},
        {"all_adj_ctrls_in_auto_mode", std::string("yes")},
        {"iso_and_ss_ctrl_in_auto_mode", std::string("yes")},
        {"exposure_ctrl_in_auto_mode", std::string("yes")},
        {"temp_ctrl_in_auto_mode", std::string("yes")},
        {"focus_ctrl_in_auto_mode", std::string("yes")},
        {"rgb_histrogram", std::string("no")},
        {"waveform", std::string("no")},
        {"focus_peaking", std::string("no")},
        {"osmo", std::string("disconnected")},
    };
    // The parentheses around Event{...} are needed: the preprocessor doesn't treat braces as
    // grouping, so the comma inside would split the macro argument.
    EXPECT_EQ(only(), (Event{"photo_captured", expected}));
}

TEST_F(AnalyticsTest, VideoSnapshot)
{
    MediaCapturedState s = photoSnapshot();
    s.captureMode = app::CaptureModeType::video;
    // photoSnapshot() fills in a codec. It is cleared here, and the test then expects no
    // photo_format key at all rather than an empty text.
    s.photoCodec.reset();
    s.videoRes = camera::Resolution(3840, 2160);
    s.videoFPS = app::VideoFrameRate(30);
    // The reported bitrate text isn't the enumerator's name: extreme is expected as "high", and in
    // the edge-value test high is expected as "medium".
    s.bitrate = app::VideoBitrate::extreme;
    s.colorProfile = patinor::ColorProfile::vantorLog;
    s.videoStabilization = VideoStabilizationMode::cinematicExtended;
    // A delay of 3 is reported with one decimal and a unit, as "3.0s".
    s.timedShot = app::TimedShotState::on(3);
    s.audioLevelsEnabled = true;
    s.rgbHistogramEnabled = true;
    s.osmoConnected = true;
    s.guides = app::CameraFeedGuides::golden;
    app::logMediaCaptured(s);
    const auto event = only();
    EXPECT_EQ(event.name, "video_captured");
    const auto &p = event.parameters;
    EXPECT_FALSE(p.contains("photo_format"));
    const std::pair<const char *, const char *> texts[] = {
        {"video_res", "4k"},          {"video_fps", "30_fps"},        {"bitrate", "high"},
        {"color_profile", "log"},     {"video_stabilization", "cinematic_extended"},
        {"timed_shot", "3.0s"},       {"audio_levels", "yes"},        {"rgb_histrogram", "yes"},
        {"osmo", "connected"},        {"guides", "golden_ratio"},
    };
    for (const auto &[key, value] : texts) {
        // ASSERT ends the test when a key is absent, before at() can throw on it. The streamed key
        // tells which row of the table failed.
        ASSERT_TRUE(p.contains(key)) << key;
        EXPECT_EQ(std::get<std::string>(p.at(key)), value) << key;
    }
}

TEST_F(AnalyticsTest, SnapshotEdgeValues)
{
    // The capture mode stays photo, yet video_res, bitrate and video_stabilization are expected in
    // the result, so these keys follow from the fields being set and not from the mode.
    MediaCapturedState s = photoSnapshot();
    s.videoRes = camera::Resolution(1080, 1920);  // custom: the key with an empty text
    s.bitrate = app::VideoBitrate::high;
    // 42 stands for a value with no matching enumerator. The fallbacks differ by field: an
    // unmatched stabilization mode becomes "unknown", while the TrueDepth camera below becomes an
    // empty text.
    s.videoStabilization = static_cast<VideoStabilizationMode>(42);
    s.cameraDeviceType = DeviceType::builtInTrueDepthCamera;
    s.crosshairsState = app::CrosshairsState::focusUnlockedExposureLocked;
    s.guides = app::CameraFeedGuides::tenByTen;
    // Asks the snapshot for its parameters directly, so no event is sent and the logger plays no
    // part.
    const auto p = s.eventParameters();
    EXPECT_EQ(std::get<std::string>(p.at("video_res")), "");
    EXPECT_EQ(std::get<std::string>(p.at("bitrate")), "medium");
    EXPECT_EQ(std::get<std::string>(p.at("video_stabilization")), "unknown");
    EXPECT_EQ(std::get<std::string>(p.at("camera_device_type")), "");
    EXPECT_EQ(std::get<std::string>(p.at("crosshairs_state")), "focus_unlocked_and_exposure_locked");
    EXPECT_EQ(std::get<std::string>(p.at("guides")), "10x10");
}

TEST(AnalyticsNormalize, LowerCasesAndReplacesBlanks)
{
    // Blanks are replaced one for one, not collapsed: the two spaces in the next case give two
    // underscores. Lower-casing also covers non-ASCII letters, and a tab is left as it is.
    EXPECT_EQ(app::normalize("Slow Shutter Captured"), "slow_shutter_captured");
    EXPECT_EQ(app::normalize("ÉTÉ  Ünïcode"), "été__ünïcode");
    EXPECT_EQ(app::normalize("tab\tstays"), "tab\tstays");

    AnalyticsParameters p{{"kept", 1.5}};
    // Both key and text are normalized, giving photo_format = "heif_image". A number keeps its
    // type, so 2.5 stays 2.5 under some_number. The key is normalized for removal too, which is
    // why "Kept" finds "kept".
    app::setEventParameter(std::string("Heif Image"), "Photo Format", p);
    app::setEventParameter(2.5, "Some Number", p);
    app::setEventParameter(std::nullopt, "Kept", p);  // removes "kept"
    EXPECT_EQ(p, (AnalyticsParameters{{"photo_format", std::string("heif_image")}, {"some_number", 2.5}}));
}

TEST_F(AnalyticsTest, SmallEvents)
{
    app::logShutterButtonEvent(true, app::ShutterSource::forceShutter);
    app::logShutterButtonEvent(false, app::ShutterSource::vantorCase);
    // The value is sent as text rounded to two decimals: 0.456 becomes "0.46". The flag true goes
    // with "fisheye_14mm".
    app::logDistortionControlValue(0.456f, true);
    // Three treatments in one event: the type is expected in capitals with its space, the measured
    // duration stays the number 14.5, and the intended duration is normalized to "15.0_seconds".
    app::logSlowShutterCaptured(app::SlowShutterType::lightTrails, "15.0 Seconds", 14.5);
    app::logImageEditorDoneTapped();
    // Normalizing lower-cases but adds no separators, so a name without blanks runs together:
    // saveAsCopy gives "saveascopy", and lessThanTwelveHours below gives "lessthantwelvehours".
    app::logImageEditorSaveTapped(app::ImageEditorSaveType::saveAsCopy);
    app::logImageEditorCancelTapped();
    app::logImageEditorBeganEditing("Anamorphic 1.55x", app::ImageAge::lessThanTwelveHours, false);
    app::logGalleryAlbumViewed(app::GalleryFilterMode::cameraRoll);
    app::logReferralStore(app::ReferralLocation::lensSelector, app::ReferralDestination::batteryCase);
    app::logReferralGettingStarted(app::ReferralLocation::cameraVC);
    const std::vector<Event> expected{
        {"video_captured_shutter_button_type", {{"type", std::string("force_shutter")}}},
        {"photo_captured_shutter_button_type", {{"type", std::string("vantor_case")}}},
        {"photo_capture_distortion_control_value",
         {{"value", std::string("0.46")}, {"fisheye_type", std::string("fisheye_14mm")}}},
        {"slow_shutter_captured",
         {{"type", std::string("LIGHT TRAILS")}, {"duration", 14.5}, {"intended_duration", std::string("15.0_seconds")}}},
        {"image_editor_done_tapped", {}},
        {"image_editor_save_tapped", {{"type", std::string("saveascopy")}}},
        {"image_editor_cancel_tapped", {}},
        {"image_editor_began_editing",
         {{"vantor_lens", std::string("anamorphic_1.55x")},
          {"age_of_image", std::string("lessthantwelvehours")},
          {"correction_previously_applied", std::string("false")}}},
        {"gallery_album_viewed", {{"album_viewed", std::string("camera_roll")}}},
        {"referral_store", {{"location", std::string("lens_selector")}, {"destination", std::string("battery_case")}}},
        {"referral_getting_started", {{"location", std::string("cameravc")}}},
    };
    // Comparing the whole vector checks number, order and contents at once, so a new call above
    // needs its expected entry at the same position.
    EXPECT_EQ(logger->events(), expected);
}

TEST_F(AnalyticsTest, GimbalEvents)
{
    using osmo::ZoomButton;
    // A missing version is expected as "unknown" in this event but as "Unknown" in the others, so
    // the expected texts can't be shared between them.
    app::logOsmoConnectionEvent(std::nullopt, true);
    app::logGimbalMenuEvent(std::nullopt, app::GimbalMenuEvent::customizeOsmoTapped);
    // The mode text keeps its space here, "slow shutter", while the "Slow Shutter" handed to
    // logOsmoChangedSlowShutterDuration is expected as "slow_shutter".
    app::logOsmoCaptureModeEvent("DJI Osmo Mobile 2", app::CaptureModeType::slowShutter);
    // The slow-shutter adjustment carries a type and an exposure length, and both end up in the
    // single adjustment_type text. ZoomButton::none is expected as "down".
    app::logOsmoAdjustedExposure("DJI OM 5", app::AdjustmentControlType::slowShutter(
                                                  {app::SlowShutterType::motionBlur,
                                                   app::SlowShutterExposureLength::halfSecond}),
                                 ZoomButton::none, true);
    app::logOsmoToggledLenses("DJI OM 5", ZoomButton::up);
    app::logBluetoothSettingsEvent(std::nullopt, app::BluetoothSettingsEvent::shopBTRemotesTapped);
    app::logOsmoControlSettingsEvent(std::nullopt, {app::AdjustmentControlType::Kind::iso, std::nullopt});
    app::logOsmoChangedSlowShutterDuration(std::nullopt, ZoomButton::down, "Slow Shutter", false);
    // Built from displayText() so that the wording of the exposure length isn't repeated here. The
    // starts_with check at the end pins the part that is fixed, "motion_blur_".
    const auto slowShutterText = app::normalize("MOTION BLUR " + app::displayText(app::SlowShutterExposureLength::halfSecond));
    const std::vector<Event> expected{
        {"osmo_connection", {{"osmo_version", std::string("unknown")}, {"connection_event", std::string("disconnected")}}},
        {"osmo_gimbal_menu_event",
         {{"osmo_version", std::string("Unknown")}, {"gimbal_menu_event", std::string("customize_osmo_tapped")}}},
        {"osmo_gimbal_menu_event",
         {{"osmo_version", std::string("dji_osmo_mobile_2")}, {"capture_mode", std::string("slow shutter")}}},
        {"osmo_adjusted_exposure",
         {{"osmo_version", std::string("dji_om_5")},
          {"adjustment_type", slowShutterText},
          {"zoom_button", std::string("down")},
          {"while_recording_video", std::string("yes")}}},
        {"osmo_toggled_lenses", {{"osmo_version", std::string("dji_om_5")}, {"zoom_button", std::string("up")}}},
        {"osmo_bt_settings_event",
         {{"osmo_version", std::string("Unknown")}, {"bt_settings_event", std::string("shop_bt_remotes_tapped")}}},
        {"osmo_control_settings_event", {{"osmo_version", std::string("Unknown")}, {"adjustment_type", std::string("iso")}}},
        {"osmo_changed_slow_shutter_duration",
         {{"osmo_version", std::string("Unknown")},
          {"capture_mode", std::string("slow_shutter")},
          {"zoom_button", std::string("down")},
          {"while_recording_video", std::string("no")}}},
    };
    EXPECT_EQ(logger->events(), expected);
    EXPECT_TRUE(slowShutterText.starts_with("motion_blur_"));
}

TEST_F(AnalyticsTest, PerformanceEventAddsThermalStateAndRendering)
{
    // The three flags are expected as real booleans, unlike the snapshot's own switches, which are
    // sent as "yes" or "no" text. AnalyticsValue(true) therefore doesn't equal a text value. The
    // photo_format check shows that the snapshot's parameters travel in the same event.
    app::logPerformanceEvent(app::ThermalState::serious, photoSnapshot(), true, false, true);
    const auto event = only();
    EXPECT_EQ(event.name, "performance_thermal_state_changed");
    EXPECT_EQ(event.parameters.at("thermal_state"), app::AnalyticsValue(std::string("serious")));
    EXPECT_EQ(event.parameters.at("waveform_rendering"), app::AnalyticsValue(true));
    EXPECT_EQ(event.parameters.at("rgb_histogram_rendering"), app::AnalyticsValue(false));
    EXPECT_EQ(event.parameters.at("viewfinder_rendering"), app::AnalyticsValue(true));
    EXPECT_EQ(event.parameters.at("photo_format"), app::AnalyticsValue(std::string("heif")));
}

TEST_F(AnalyticsTest, SettingsStateSixEventsInOrder)
{
    // The settings live in an in-memory store made for this test, so nothing persists between
    // runs. They are set in a different order from the expected events, which shows that the event
    // order comes from logSettingsState() and not from the order of the writes.
    app::KeyValueAppSettingsProvider settings(std::make_shared<app::InMemoryKeyValueStore>());
    settings.shared().setForceTouchEnabled(true);
    settings.shared().setStandardPhotoCodec(app::StandardPhotoCodec::jpeg);
    settings.video().setStandardVideoFormat(app::StandardVideoFormat::hevc);
    settings.shared().setDesqueezeSavedFiles(false);
    settings.viewfinder().setHistogramEnabled(false);
    settings.shared().setGeotaggingEnabled(true);
    app::logSettingsState(settings);
    const std::vector<Event> expected{
        {"settings_force_shutter", {{"state", std::string("On")}}},
        {"settings_histogram", {{"state", std::string("Off")}}},
        {"settings_location", {{"state", std::string("On")}}},
        {"settings_standard_photo_format", {{"state", std::string("JPG")}}},
        {"settings_standard_video_format", {{"state", std::string("HEVC")}}},
        {"settings_apply_anamorphic_desqueeze", {{"state", std::string("No")}}},
    };
    EXPECT_EQ(logger->events(), expected);
}

// A plain TEST without the fixture, because the fixture would install a logger. It therefore has
// to reset the registry itself, at the start and again at the end.
TEST(AnalyticsWithoutServices, SendNothingAndDoNotFail)
{
    // Every other service is there: an analytics event must reach none of them.
    app::OutsideServices::reset();
    auto tracker = std::make_shared<app::RecordingUsageTracker>();
    auto crash = std::make_shared<app::RecordingCrashReporter>();
    auto links = std::make_shared<app::RecordingDeepLinkClient>();
    app::OutsideServices::setUsageTracker(tracker);
    app::OutsideServices::setCrashReporter(crash);
    app::OutsideServices::setDeepLinkClient(links);
    app::logMediaCaptured(photoSnapshot());
    app::logReferralGettingStarted(app::ReferralLocation::settings);
    EXPECT_TRUE(tracker->screenViews().empty());
    EXPECT_TRUE(crash->lines().empty());
    EXPECT_TRUE(crash->errors().empty());
    EXPECT_TRUE(links->calls().empty());

    // Nothing was kept for a logger installed later: it hears only what follows.
    auto logger = std::make_shared<app::RecordingAnalyticsLogger>();
    // The two earlier log calls ran with no logger installed. The list must still be empty after
    // installing one, and must hold exactly one event after the next call.
    app::OutsideServices::setAnalytics(logger);
    EXPECT_TRUE(logger->events().empty());
    app::logReferralGettingStarted(app::ReferralLocation::settings);
    EXPECT_EQ(logger->events().size(), 1u);
    app::OutsideServices::reset();
}

// Screens as the app declares them: in namespace app.
namespace app {
// Q_OBJECT gives each of these classes its own meta-object, with the namespace in its class name
// and a link to its base. Without the macro, metaObject() would report the nearest base that has
// it. As the classes are declared in a .cpp file, the moc output has to be included at the end of
// that file.
class CameraViewController : public QObject {
    Q_OBJECT
};
class SettingsViewController : public QObject {
    Q_OBJECT
};
// Has no screen name of its own in the test: it is expected to be tracked as "Settings" through
// its base.
class ProSettingsViewController : public SettingsViewController {
    Q_OBJECT
};
class ImageEditViewController : public QObject {
    Q_OBJECT
};
class AboutViewController : public QObject {
    Q_OBJECT
};
}  // namespace app

// Classes of the same names elsewhere are not the app's screens.
namespace other {
class CameraViewController : public QObject {
    Q_OBJECT
};
}  // namespace other

TEST_F(AnalyticsTest, ScreenViewsByClass)
{
    app::CameraViewController camera;
    app::ProSettingsViewController proSettings;
    app::ImageEditViewController editor;
    app::AboutViewController about;
    other::CameraViewController elsewhere;
    // Only the class name's namespace differs from the tracked camera screen, and that is enough
    // to get no name.
    EXPECT_FALSE(app::screenName(elsewhere).has_value());
    app::trackScreenView(camera);
    app::trackScreenView(proSettings);  // a subclass is its base's screen
    app::trackScreenView(editor);
    app::trackScreenView(about);        // not a tracked screen
    // Three entries from four tracked calls: the About screen leaves no trace, not even an empty
    // string, and the order is that of the calls.
    EXPECT_EQ(tracker->screenViews(),
              (std::vector<std::string>{"Camera Screen", "Settings", "Image Edit Screen"}));
    // Screen views go to the usage tracker alone, so the analytics logger must have stayed empty.
    EXPECT_TRUE(logger->events().empty());

    // A null pointer uninstalls the tracker. The fixture still holds the recorder, so its count
    // can be read afterwards and must remain 3.
    app::OutsideServices::setUsageTracker(nullptr);
    app::trackScreenView(camera);  // no tracker: nothing
    EXPECT_EQ(tracker->screenViews().size(), 3u);
}

#include "AnalyticsTests.moc"
