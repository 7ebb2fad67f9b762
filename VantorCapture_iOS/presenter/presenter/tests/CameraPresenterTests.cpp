/*
 * Drives a whole CameraPresenter through its life and checks what reaches the settings, the
 * camera, the crash reporter and the recording delegates. Most tests build the presenter with
 * makePresenter(), switch modes with change(), which fills a Switch with the outcome, and call
 * settle() before they look at results that arrive over queues. Tests that overlap two switches
 * call changeCaptureMode() directly, since waiting in between would remove the overlap. Time in
 * the press tests comes from the fixture's clock, moved by hand. Delegates are held by the tests,
 * because the presenter refers to them weakly.
 */
#include <App/Presenter/CameraPresenter.h>

#include <App/Lifecycle/AppDelegate.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include "PresenterFixture.h"

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include <fstream>
#include <thread>

namespace app_test {
namespace {

TEST_F(CameraPresenterTest, ConstructionRunsInOrderAndInstallsDefaultPresetsOnTheFirstLaunchOnly)
{
    int managerAsked = 0;
    auto env = environment();
    // The hook returns no manager and only counts how often it is asked, which is enough to tell
    // whether the presenter went for the connector at all.
    env.vantorCaseManager = [&managerAsked] {
        ++managerAsked;
        return std::shared_ptr<caseconnector::VantorCaseManager>();
    };
    makePresenter(CaptureModeType::video, env);
    // The whole list is compared, so moving a step fails the test. Some steps lean on earlier
    // ones: the default presets, for instance, are installed after the preset model has been made.
    EXPECT_EQ(presenter_->constructionSteps(),
              (std::vector<std::string>{"captureModeQueue", "controlsQueue", "cameraModel", "voltshellModel",
                                        "presetModel", "osmoModel", "audioModel", "eventLog", "imageProcessingModel",
                                        "customStorageManager", "tickValueFactory", "externalDisplayManager",
                                        "zentrixModel", "orientationManager", "captureMode", "installDefaultPresets",
                                        "onboardingCoordinator", "cameraModelDelegate", "modelDelegates",
                                        "orientationAndAnnouncements", "captureIntentsDelegate", "thermalReporter"}));
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::video);
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(presenter_->presetModel()->currentPresets().size(), 4u);
    EXPECT_EQ(presenter_->presetModel()->currentPresets()[2].name, "Slow Mo");
    EXPECT_TRUE(std::filesystem::exists(presenter_->presetModel()->folder() / "Slow Mo.json"));
    EXPECT_EQ(presenter_->captureModeQueue()->label(), "com.vantor.capture.captureModeQueue");
    EXPECT_EQ(presenter_->controlsQueue()->label(), "com.vantor.capture.captureControlsQueue");
    EXPECT_EQ(presenter_->cameraModel()->delegate().get(), presenter_.get());
    EXPECT_FALSE(presenter_->vantorCaseModel());
    EXPECT_EQ(managerAsked, 0) << "the phone-case connector is left alone on a phone the case does not fit";
    // The first mode is not prepared: nothing touched the camera yet.
    EXPECT_EQ(presenter_->cameraModel()->camera()->status(), camera::Camera::Status::stopped);

    // A later launch (a version is stored) installs nothing: a default the user
    // deleted stays deleted.
    const auto folder = presenter_->presetModel()->folder();
    // remove() returns true only when there was a file to delete, so this also confirms that the
    // first launch wrote it.
    ASSERT_TRUE(std::filesystem::remove(folder / "Slow Mo.json"));
    // The stored version is what marks the next launch as a later one. Without it the presenter
    // would install the defaults again and bring the deleted preset back.
    settings_->general().setLastAppVersion(FotaroVersion("4.9.0"));
    // The first presenter goes, and its queued work is run, before a second one is built on the
    // same folder and settings.
    presenter_.reset();
    settle();
    makePresenter();
    EXPECT_EQ(presenter_->presetModel()->currentPresets().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(folder / "Slow Mo.json"));
}

TEST_F(CameraPresenterTest, PhoneCaseModelOnlyOnTheIPhone6FamilyAndUnreadablePresetsLeaveAnEmptyList)
{
    settings_->hardware().setVantorCaseExists(true);
    auto env = environment("iPhone 6s");
    // A presets "folder" that is a file cannot be listed.
    const auto notAFolder = std::filesystem::temp_directory_path() / "presets-file";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the presenter tries to list it.
    std::ofstream(notAFolder) << "not a folder";
    env.presetsFolder = notAFolder;
    int managerAsked = 0;
    env.vantorCaseManager = [&managerAsked] {
        ++managerAsked;
        return std::shared_ptr<caseconnector::VantorCaseManager>();
    };
    makePresenter(CaptureModeType::photo, env);
    // The model exists although the hook returned no manager: the phone's model and the stored
    // flag decide, not the answer.
    ASSERT_TRUE(presenter_->vantorCaseModel());
    EXPECT_EQ(managerAsked, 1);  // the connector is enabled: PhoneCaseEventsTests
    EXPECT_TRUE(presenter_->presetModel()->currentPresets().empty());
    // The last step was reached, so a presets folder that cannot be listed does not cut
    // construction short.
    EXPECT_EQ(presenter_->constructionSteps().back(), "thermalReporter");
}

TEST_F(CameraPresenterTest, TeardownReleasesEveryModelAndNeverHoldsTheScreen)
{
    makePresenter();
    Switch s;
    // A mode is prepared first, so the teardown covers a presenter whose camera and queues have
    // been at work, not one that was only built.
    presenter_->reloadCurrentCaptureMode(completion(s));
    ASSERT_TRUE(waitFor(s.done));
    settle();
    // Weak pointers watch the objects without keeping them alive; a shared pointer held here would
    // make the checks below fail by itself.
    std::weak_ptr<CameraModel> cameraModel = presenter_->cameraModel();
    std::weak_ptr<ImageProcessingModel> imageProcessing = presenter_->imageProcessingModel();
    std::weak_ptr<CaptureMode> mode = presenter_->currentCaptureMode();
    std::weak_ptr<RecordingScreen> screen = screen_;
    // The test held the last strong reference, so the screen has to go at once, while the
    // presenter is still alive.
    screen_.reset();
    EXPECT_TRUE(screen.expired()) << "the delegate slots are weak";
    presenter_.reset();
    // Blocks still queued may hold a model until they have run, so the queues are emptied before
    // the pointers are checked.
    settle();
    EXPECT_TRUE(cameraModel.expired());
    EXPECT_TRUE(imageProcessing.expired());
    EXPECT_TRUE(mode.expired());
    screen_ = std::make_shared<RecordingScreen>();
}

TEST_F(CameraPresenterTest, PhotoVideoPhotoReshapesTheSessionAndPersistsTheMode)
{
    // Stored before the presenter is made; the video step below expects the camera to take up this
    // size.
    settings_->video().setResolution(camera::Resolution(1280, 720));
    makePresenter();
    struct Step {
        CaptureModeType type;
        // An empty resolution, like a false photoPreset, means "not checked in this step", not
        // "expected to be absent". The last step therefore leaves the session preset unchecked.
        std::optional<camera::Resolution> resolution;
        bool photoPreset;
        std::string description;
    };
    const std::vector<Step> steps = {
        {CaptureModeType::photo, std::nullopt, true, "CaptureMode.photo"},
        {CaptureModeType::video, camera::Resolution(1280, 720), false, "CaptureMode.video"},
        {CaptureModeType::photo, std::nullopt, false, "CaptureMode.photo"},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.description);
        Switch s;
        change(st.type, s);
        // The message is built only when the expectation fails, which is when the error is there
        // to be dereferenced.
        EXPECT_FALSE(s.error) << description(*s.error);
        EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), st.type);
        EXPECT_EQ(settings_->captureMode(), st.type);
        EXPECT_EQ(presenter_->cameraModel()->camera()->status(), camera::Camera::Status::running);
        if (st.resolution) {
            EXPECT_EQ(presenter_->cameraModel()->camera()->videoResolution(), st.resolution);
        }
        if (st.photoPreset) {
            EXPECT_EQ(presenter_->cameraModel()->camera()->sessionPreset(), platform::capture::SessionPreset::photo());
        }
        const auto lines = crashReporter_->lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Capture mode changed: " + st.description), lines.end());
        // The log keeps a line for every switch, but a custom value keeps only the latest, so this
        // one has to follow each step.
        EXPECT_EQ(crashReporter_->customValues().at("capture_mode"), st.description);
    }
    EXPECT_EQ(screen_->modes, (std::vector<CaptureModeType>{CaptureModeType::photo, CaptureModeType::video,
                                                             CaptureModeType::photo}));
    // The audio model is configured once for each switch, and going to video makes no difference
    // to the argument.
    EXPECT_EQ(presenter_->audioModel()->configureCalls(), (std::vector<bool>{false, false, false}));
    // Each switch showed the loading state once and ended it once.
    EXPECT_EQ(std::count(screen_->calls.begin(), screen_->calls.end(), "showCameraLoading"), 3);
    EXPECT_EQ(std::count(screen_->calls.begin(), screen_->calls.end(), "cameraDidFinishLoading"), 3);
}

TEST_F(CameraPresenterTest, ASwitchWhileCapturingAnswersBusyAndChangesNothing)
{
    makePresenter();
    Switch first;
    change(CaptureModeType::photo, first);
    auto running = presenter_->currentCaptureMode();
    // The state is set by hand, so the test needs no real capture. The cast to a reference throws
    // if the mode is not a CaptureModeBase, instead of going on with a null pointer.
    dynamic_cast<CaptureModeBase &>(*running).setCapturingState(CapturingState::capturing);
    screen_->modes.clear();

    Switch refused;
    // Called without the waiting helper, because the refusal must have arrived by the time this
    // call returns.
    presenter_->changeCaptureMode(CaptureModeType::video, completion(refused));
    ASSERT_TRUE(refused.done) << "a refusal answers at once";
    EXPECT_TRUE(is(refused.error, CaptureModeSwitchError::busy));
    settle();
    // This compares the object, not just its type: a refused switch must not replace the mode with
    // a fresh one of the same kind.
    EXPECT_EQ(presenter_->currentCaptureMode(), running);
    EXPECT_EQ(settings_->captureMode(), CaptureModeType::photo);
    EXPECT_TRUE(screen_->modes.empty());

    // The background step stops the running capture.
    EXPECT_TRUE(presenter_->isCurrentModeCapturing());
    bool stopped = false;
    presenter_->stopCurrentCapture([&] { stopped = true; });
    // Checked without running the main queue: here the callback has been called before
    // stopCurrentCapture() returns.
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(presenter_->isCurrentModeCapturing());
}

TEST_F(CameraPresenterTest, TwoQuickSwitchesEndInTheSecond)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    screen_->modes.clear();

    Switch first, second;
    // Nothing is awaited between the two calls, so the second one arrives while the first is still
    // under way. Both completions are called all the same: the first with an error, the second
    // without.
    presenter_->changeCaptureMode(CaptureModeType::video, completion(first));
    presenter_->changeCaptureMode(CaptureModeType::slowShutter, completion(second));
    ASSERT_TRUE(waitFor(second.done));
    ASSERT_TRUE(waitFor(first.done));
    settle();
    EXPECT_TRUE(is(first.error, CaptureModeSwitchError::superseded)) << (first.error ? description(*first.error) : "");
    EXPECT_FALSE(second.error);
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::slowShutter);
    EXPECT_EQ(settings_->captureMode(), CaptureModeType::slowShutter);
    // The screen is told of one mode only. The overtaken video mode never shows up, not even
    // briefly.
    EXPECT_EQ(screen_->modes, (std::vector<CaptureModeType>{CaptureModeType::slowShutter}));
}

// A reload (the first start, the end of onboarding) while a change is still
// preparing prepares the mode that change goes to: a link that opened the app in
// time-lapse mode is not undone by the camera's first start.
TEST_F(CameraPresenterTest, AReloadDuringAChangeKeepsTheModeItGoesTo)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    screen_->modes.clear();

    Switch toTimelapse, reload;
    presenter_->changeCaptureMode(CaptureModeType::timelapse, completion(toTimelapse));
    // The target moves as soon as a change is asked for, before the new mode is installed. The
    // reload below relies on this; going by the installed mode would take it back to photo.
    EXPECT_EQ(presenter_->targetCaptureModeType(), CaptureModeType::timelapse);
    // The reload takes the change's place, so the change ends as superseded although its mode is
    // the one that gets installed. A caller must not read that error as "the mode was not
    // reached".
    presenter_->reloadCurrentCaptureMode(completion(reload));
    ASSERT_TRUE(waitFor(reload.done));
    ASSERT_TRUE(waitFor(toTimelapse.done));
    settle();
    EXPECT_TRUE(is(toTimelapse.error, CaptureModeSwitchError::superseded));
    EXPECT_FALSE(reload.error);
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::timelapse);
    EXPECT_EQ(presenter_->targetCaptureModeType(), CaptureModeType::timelapse);
    EXPECT_EQ(screen_->modes, (std::vector<CaptureModeType>{CaptureModeType::timelapse}));

    // Once nothing is under way a reload prepares the installed mode again.
    Switch again;
    presenter_->reloadCurrentCaptureMode(completion(again));
    ASSERT_TRUE(waitFor(again.done));
    settle();
    EXPECT_FALSE(again.error);
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::timelapse);
}

TEST_F(CameraPresenterTest, ForceShutterStateMachine)
{
    makePresenter();
    Switch ready;
    // A mode whose presses capture nothing (no camera access): the state machine alone.
    change(CaptureModeType::slowShutter, ready);
    // Access is denied only after the switch, so the mode itself is prepared normally and just the
    // presses come to nothing.
    backend_->setAuthorizationStatus(platform::capture::MediaType::video, platform::capture::AuthorizationStatus::denied);
    struct Case {
        const char *name;
        std::vector<double> forces;  // changes after the quick-press window
        ForceShutterState state;
        // The number of haptics added by this case alone; the presenter's counter keeps running
        // across the cases.
        int haptics;
        std::vector<std::string> calls;  // capture-button feedback
        std::vector<double> scales;
    };
    // A force of 0.3 enters halfDown with one haptic, and 0.7 goes to down and presses the button.
    // Starting at 0.7 skips halfDown, hence no haptic. The hard press sends no scale, as {0.3,
    // 0.7} shows, so both scales of {0.3, 0.7, 0.3} come from easing off: first 0.65, then 0.675
    // for the lighter force. Easing to only 0.55 stays at 0.65.
    const std::vector<Case> cases = {
        {"light press locks", {0.3}, ForceShutterState::halfDown, 1, {}, {}},
        {"light press stays half down", {0.3, 0.4}, ForceShutterState::halfDown, 1, {}, {}},
        {"hard press shoots", {0.3, 0.7}, ForceShutterState::down, 1, {"innerPressed"}, {}},
        {"hard press shoots once", {0.7, 0.8}, ForceShutterState::down, 0, {"innerPressed"}, {}},
        {"easing off cancels", {0.3, 0.7, 0.3}, ForceShutterState::halfUp, 1, {"innerPressed"}, {0.65, 0.675}},
        {"easing off near the threshold keeps the scale", {0.7, 0.55}, ForceShutterState::halfUp, 0,
         {"innerPressed"}, {0.65}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screen_->calls.clear();
        screen_->scales.clear();
        presenter_->handleCaptureButtonHalfPress(GestureState::began, 0);
        presenter_->handleCaptureButtonHalfPress(GestureState::changed, 0.9);  // inside the window: ignored
        EXPECT_EQ(presenter_->forceShutterState(), ForceShutterState::none);
        // Force counts only once this window is over; until then even 0.9 leaves the state at
        // none.
        passQuickPressWindow();
        const int haptics = presenter_->halfPressHaptics();
        for (double f : c.forces)
            presenter_->handleCaptureButtonHalfPress(GestureState::changed, f);
        EXPECT_EQ(presenter_->forceShutterState(), c.state);
        EXPECT_EQ(presenter_->halfPressHaptics() - haptics, c.haptics);
        EXPECT_EQ(screen_->calls, c.calls);
        // Asserted, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(screen_->scales.size(), c.scales.size());
        for (std::size_t i = 0; i < c.scales.size(); ++i)
            EXPECT_NEAR(screen_->scales[i], c.scales[i], 1e-12);
        // The lock comes with the half press, as its haptic does. A press that starts at 0.7 takes
        // none, and easing off keeps it until the finger lifts.
        EXPECT_EQ(presenter_->combinedCrosshairLocked(), c.haptics > 0 && c.state != ForceShutterState::none);

        // Lifting the finger puts everything back: state, last force, lock and button. The next
        // case depends on that, as all of them share one presenter.
        presenter_->handleCaptureButtonHalfPress(GestureState::ended, 0);
        EXPECT_EQ(presenter_->forceShutterState(), ForceShutterState::none);
        EXPECT_EQ(presenter_->lastShutterForce(), 0);
        EXPECT_FALSE(presenter_->combinedCrosshairLocked()) << "the half-press lock is released";
        EXPECT_EQ(screen_->calls.back(), "innerReset") << "touch up";
        EXPECT_FALSE(presenter_->currentCaptureMode()->isCapturing());
    }
    // A hard press that shot was logged with the force-shutter source.
    bool logged = false;
    // One matching event is enough. The press is logged even though, without camera access, no
    // capture ran.
    for (const auto &e : analytics_->events())
        logged |= e.name == "video_captured_shutter_button_type";
    EXPECT_TRUE(logged);
}

TEST_F(CameraPresenterTest, QuickPressChangesNothingButStillEnds)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    smallPhotos();
    screen_->calls.clear();
    presenter_->setCombinedCrosshairLocked(true);  // the user's own lock
    presenter_->handleCaptureButtonHalfPress(GestureState::began, 0);
    // Both a light and a hard force fall inside the window, and neither may leave a state, a
    // haptic lock or a pressed button behind.
    presenter_->handleCaptureButtonHalfPress(GestureState::changed, 0.3);
    presenter_->handleCaptureButtonHalfPress(GestureState::changed, 0.9);
    EXPECT_TRUE(presenter_->isQuickPress());
    EXPECT_EQ(presenter_->forceShutterState(), ForceShutterState::none);
    presenter_->handleCaptureButtonHalfPress(GestureState::ended, 0);
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"innerReset"}));
    EXPECT_TRUE(presenter_->combinedCrosshairLocked()) << "a lock set before the press stays";
    // The end of an earlier press's window does not reach a new press.
    presenter_->handleCaptureButtonHalfPress(GestureState::began, 0);
    clock_->advance(std::chrono::milliseconds(150));
    MainQueue::drain();
    presenter_->handleCaptureButtonHalfPress(GestureState::ended, 0);
    presenter_->handleCaptureButtonHalfPress(GestureState::began, 0);
    // This is 210 ms after the first press began but only 60 ms after the second. A window end
    // that did not check which press it belongs to would clear the quick press here. After the
    // next 150 ms the second press is 210 ms old, and its own window has ended.
    clock_->advance(std::chrono::milliseconds(60));  // the first window ends here
    MainQueue::drain();
    EXPECT_TRUE(presenter_->isQuickPress());
    clock_->advance(std::chrono::milliseconds(150));  // the second one here
    MainQueue::drain();
    EXPECT_FALSE(presenter_->isQuickPress());
}

TEST(CameraPresenterCrosshairs, CentreToCameraPoint)
{
    struct Case {
        CrosshairPoint centre;
        double width, height;
        double x, y;
    };
    // The axes swap and one is flipped: x is the centre's y over the height, and y is 1 minus the
    // centre's x over the width. For {100, 50} in 400 by 200 that is 50/200 = 0.25 and 1 - 100/400
    // = 0.75. The last case uses an upright view, so mixing up width and height would show.
    const std::vector<Case> cases = {
        {{0, 0}, 400, 200, 0, 1},       {{400, 200}, 400, 200, 1, 0}, {{100, 50}, 400, 200, 0.25, 0.75},
        {{200, 100}, 400, 200, 0.5, 0.5}, {{30, 180}, 120, 240, 0.75, 0.75},
    };
    for (const auto &c : cases) {
        const auto p = CameraPresenter::cameraPoint(c.centre, c.width, c.height);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
}

TEST_F(CameraPresenterTest, CrosshairPointsReachTheCameraOnlyWithAViewfinder)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    auto &camera = *presenter_->cameraModel()->camera();
    const auto before = camera.focusPoint();
    presenter_->setFocusCrosshairCenter({100, 50});
    // Without a view size there is nothing to divide by, so the call must leave the camera's point
    // alone.
    presenter_->setFocusPointFromCrosshair();
    settle();
    EXPECT_EQ(camera.focusPoint(), before) << "no viewfinder, no point";
    // The same numbers as in the conversion table, so the camera should receive 0.25 and 0.75. The
    // crosshair set earlier is still there and need not be set again.
    presenter_->setViewfinderViewSize(std::pair{400.0, 200.0});
    presenter_->setFocusPointFromCrosshair();
    settle();
    ASSERT_TRUE(camera.focusPoint());
    EXPECT_NEAR(camera.focusPoint()->x, 0.25, 1e-6);
    EXPECT_NEAR(camera.focusPoint()->y, 0.75, 1e-6);
}

TEST_F(CameraPresenterTest, AudioMetersFromLevelsWithoutWaitingOnTheModeQueue)
{
    // A microphone that hears nothing (the app's hears its tone live): the levels are
    // the ones given here.
    platform::audio::AudioSession::sharedInstance().setBackend(platform::audio::SimulatedAudioBackend::makePhone());
    // The audio session is shared by the whole process. A destructor resets the backend even when
    // an ASSERT returns from the test early, so later tests do not inherit this one.
    struct Restore {
        ~Restore() { platform::audio::AudioSession::sharedInstance().setBackend(nullptr); }
    } restore;
    // Metering is switched on from the start, so the empty meters in photo mode come from the mode
    // and not from the setting.
    settings_->video().setAudioMeteringEnabled(true);
    makePresenter();
    using L = camera::AudioChannelLevels;
    // Photo mode: no meters.
    Switch photo;
    change(CaptureModeType::photo, photo);
    presenter_->audioLevelsUpdated({L{-10, -10}});
    EXPECT_EQ(presenter_->audioMeteringLevels(), AudioMeterLevels{});

    Switch video;
    change(CaptureModeType::video, video);
    struct Case {
        std::vector<L> levels;  // {average, peak}
        AudioMeterLevels expected;
    };
    // The level values fit (dB + 48) / 48, held at 0 from below but not at 1 from above: -24 gives
    // 0.5, -12 gives 0.75, 3 gives 1.0625 and -60 gives 0. A peak over 0 dB is also kept as it is,
    // here the 3. A single channel fills both meters, and a third channel is left out.
    const std::vector<Case> cases = {
        {{L{-60, 0}}, {0, 1, 0, 0, 1, 0}},
        {{L{-24, -12}, L{-48, 3}}, {0, 0.75f, 0.5f, 3, 1.0625f, 0}},
        {{L{-24, -12}, L{-48, 3}, L{0, 0}}, {0, 0.75f, 0.5f, 3, 1.0625f, 0}},
    };
    for (const auto &c : cases) {
        presenter_->audioLevelsUpdated(c.levels);
        EXPECT_EQ(presenter_->audioMeteringLevels(), c.expected);
    }
    const auto kept = presenter_->audioMeteringLevels();
    presenter_->audioLevelsUpdated({});
    EXPECT_EQ(presenter_->audioMeteringLevels(), kept) << "an empty buffer changes nothing";

    // The audio queue keeps delivering while the mode queue is held.
    std::atomic<bool> delivered{false};
    // The block holds the mode queue until the audio thread has finished. If audioLevelsUpdated()
    // waited for that queue, join() would never return and the test would hang.
    ASSERT_TRUE(presenter_->captureModeQueue()->sync([&] {
        std::thread audio([&] {
            presenter_->audioLevelsUpdated({L{-12, -6}});
            delivered = true;
        });
        audio.join();
    }));
    EXPECT_TRUE(delivered);
    // The values are the new ones, (48 - 12) / 48 = 0.75, so the levels were really taken in
    // during the hold and not dropped.
    EXPECT_FLOAT_EQ(presenter_->audioMeteringLevels().ch1AvgPowerLevelPct, 0.75f);
}

TEST_F(CameraPresenterTest, BackgroundStepStopsARunningCaptureBeforeEndingItsTask)
{
    auto env = environment();
    // The test hands the app delegate no presenter, so the background step has to reach the
    // capture by way of this registration.
    env.registerForCaptureIntents = true;
    makePresenter(CaptureModeType::photo, env);
    Switch ready;
    change(CaptureModeType::photo, ready);

    struct Settings : LaunchSettings {
        void runMigrations(const std::string &) override {}
        std::optional<std::string> userID() const override { return "U"; }
        void setUserID(const std::string &) override {}
        std::optional<bool> appTerminatedProperly() const override { return true; }
        void setAppTerminatedProperly(bool) override {}
        void setCaptureCountSinceFirstLaunchOrLastCrash(int) override {}
        void setLastAppVersion(const std::string &) override {}
        void setShowZentrixFirmwareUpdate(bool) override {}
    };
    // Declared before the delegate, which gets a plain pointer to it: locals are destroyed in
    // reverse order, so the registry outlives its user.
    BackgroundTaskRegistry tasks;
    AppDelegateEnvironment appEnv;
    appEnv.settings = std::make_shared<Settings>();
    appEnv.backgroundTasks = &tasks;
    AppDelegate delegate(appEnv);

    // Nothing running: the task ends at once.
    delegate.didEnterBackground();
    EXPECT_EQ(tasks.runningCount(), 0u);

    auto mode = presenter_->currentCaptureMode();
    dynamic_cast<CaptureModeBase &>(*mode).setCapturingState(CapturingState::capturing);
    delegate.didEnterBackground();
    // Ending the task may take a turn of the main queue when a capture has to be stopped first,
    // unlike the idle case above.
    MainQueue::drain();
    EXPECT_FALSE(mode->isCapturing()) << "the capture was stopped";
    EXPECT_EQ(tasks.runningCount(), 0u) << "and the task ended with it";
}

// What the screen is asked for on storage events: alerts, the media-location page,
// dismissals and the gallery button's folder badge, in the order asked.
struct StorageScreen : CameraPresenterHeaderMessagingDelegate,
                       CameraPresenterSettingsDelegate,
                       CameraPresenterGalleryDelegate {
    // The actions are kept with their handlers, so a test can press a button long after the alert
    // was presented.
    struct Alert {
        std::string title, message;
        std::vector<AlertAction> actions;
    };
    std::vector<Alert> alerts;
    std::vector<std::string> calls;  // "dismiss", "mediaLocation", "alert"
    // One entry for each call; an empty one means that no folder is in use and the badge goes.
    std::vector<std::optional<std::filesystem::path>> folders;
    void presentAlert(const std::string &title, const std::string &message, std::vector<AlertAction> actions) override
    {
        alerts.push_back({title, message, std::move(actions)});
        calls.push_back("alert");
    }
    void showMediaLocationSettings() override { calls.push_back("mediaLocation"); }
    void dismissPresentedScreens() override { calls.push_back("dismiss"); }
    void showCustomDirectory(const std::optional<std::filesystem::path> &folder) override { folders.push_back(folder); }
    // Presses the alert's button of that title.
    void press(const Alert &alert, const std::string &title) const
    {
        // A button without a handler is passed over, so pressing one that merely closes the alert
        // does nothing.
        for (const auto &a : alert.actions)
            if (a.title == title && a.handler)
                a.handler();
    }
};

// Leaves out the handlers, which cannot be compared, and keeps titles and styles in the order
// shown.
std::vector<std::pair<std::string, AlertAction::Style>> buttons(const StorageScreen::Alert &alert)
{
    std::vector<std::pair<std::string, AlertAction::Style>> out;
    for (const auto &a : alert.actions)
        out.emplace_back(a.title, a.style);
    return out;
}

// A folder on a drive: the drive goes (fallback to the library, folder remembered,
// the alert with its two buttons), comes back with auto-connect (the folder again,
// silently); a new drive is offered; "Stop Using" goes back to the library.
TEST_F(CameraPresenterTest, StorageEventsFallBackAndReconnect)
{
    using Style = AlertAction::Style;
    // The process id keeps runs side by side apart, and the folder is emptied first in case an
    // earlier run with the same id left something behind.
    const auto root = std::filesystem::temp_directory_path() / ("presenter-drives-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    platform::storage::SimulatedDrives drives(root);
    const auto card = drives.mount("CARD", 64'000'000'000, 32'000'000'000);
    std::filesystem::create_directories(card / "DCIM");
    settings_->shared().setGlobalStorageLocation({false, URLBookmark::make(card / "DCIM")});
    makePresenter();
    auto screen = std::make_shared<StorageScreen>();
    presenter_->setHeaderMessagingDelegate(screen);
    presenter_->setSettingsDelegate(screen);
    presenter_->setGalleryDelegate(screen);
    Switch s;
    change(CaptureModeType::photo, s);
    // Looks the mode up on each use instead of holding on to one object, and gives null if the
    // current mode is not a photo mode.
    auto photo = [&] { return std::dynamic_pointer_cast<PhotoCaptureMode>(presenter_->currentCaptureMode()); };
    ASSERT_TRUE(photo());
    // canonical() needs the path to exist, so it is taken while the card is mounted. It also
    // resolves links in the temporary path, which would otherwise make equal folders compare as
    // different.
    const auto folder = std::filesystem::canonical(card / "DCIM");
    EXPECT_EQ(photo()->storageProvider()->mediaDirectoryURL(), folder);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !screen->folders.empty(); }));
    EXPECT_EQ(screen->folders.back(), folder);  // the badge covers the gallery button
    // A drive report with the folder still in place must stay silent; only the loss of the folder
    // in use raises an alert.
    presenter_->externalStorageDevicesChanged(drives.drives());
    MainQueue::drain();
    EXPECT_TRUE(screen->alerts.empty());

    drives.unmount("CARD");
    // Unmounting changes only the simulated drives. The presenter learns of it through this call,
    // as it does for each later mount.
    presenter_->externalStorageDevicesChanged(drives.drives());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !screen->alerts.empty(); }));
    // Runs whatever is still queued, so that a second alert would be counted by the next check.
    MainQueue::drain();
    ASSERT_EQ(screen->alerts.size(), 1u);
    EXPECT_EQ(screen->alerts[0].title, "Storage Unavailable");
    EXPECT_EQ(screen->alerts[0].message,
              "The previously selected media directory is no longer available. If it was on an external drive, the "
              "drive may have been ejected.");
    EXPECT_EQ(buttons(screen->alerts[0]), (std::vector<std::pair<std::string, Style>>{
                                              {"Choose a new location", Style::defaultStyle},
                                              {"Save to Camera Roll instead", Style::cancel}}));
    // Whatever covered the screen went before the alert came.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"dismiss", "alert"}));
    EXPECT_EQ(screen->folders.back(), std::nullopt);
    EXPECT_TRUE(photo()->storageProvider()->saveToPhotoLibrary());
    EXPECT_TRUE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    // Only the flag moves to the library; the folder stays stored. The reconnection further down
    // finds the card's folder through it.
    EXPECT_TRUE(settings_->shared().globalStorageLocation().customDirectory.has_value());
    screen->press(screen->alerts[0], "Save to Camera Roll instead");  // nothing more
    EXPECT_EQ(screen->calls.back(), "alert");
    screen->press(screen->alerts[0], "Choose a new location");
    EXPECT_EQ(screen->calls.back(), "mediaLocation");

    screen->alerts.clear();
    drives.mount("CARD", 64'000'000'000, 32'000'000'000);
    presenter_->externalStorageDevicesChanged(drives.drives());
    // The last entry was empty after the fallback, so seeing the folder again can only come from
    // this reconnection.
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen->folders.back() == folder; }));
    MainQueue::drain();
    EXPECT_TRUE(screen->alerts.empty());
    EXPECT_FALSE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    EXPECT_EQ(photo()->storageProvider()->mediaDirectoryURL(), folder);

    // A drive with nothing remembered on it is offered.
    drives.mount("OTHER", 1'000'000'000, 1'000'000'000);
    // With auto-connect off the new drive is not taken up silently; the user gets the choice
    // instead. Until here the test had left this setting alone.
    settings_->shared().setAutoConnectToExternalDrives(false);
    presenter_->externalStorageDevicesChanged(drives.drives());
    MainQueue::drain();
    ASSERT_EQ(screen->alerts.size(), 1u);
    EXPECT_EQ(screen->alerts[0].title, "External Storage Connected");
    EXPECT_EQ(screen->alerts[0].message, "The device \"OTHER\" is now available for saving media. Would you like to "
                                         "configure Fotaro to use it?");
    EXPECT_EQ(buttons(screen->alerts[0]), (std::vector<std::pair<std::string, Style>>{
                                              {"Ignore", Style::defaultStyle}, {"Configure in settings", Style::defaultStyle}}));
    screen->calls.clear();
    screen->press(screen->alerts[0], "Ignore");
    EXPECT_TRUE(screen->calls.empty());
    screen->press(screen->alerts[0], "Configure in settings");
    EXPECT_EQ(screen->calls, std::vector<std::string>{"mediaLocation"});
    // A drive without a name is called "Unknown". Comparing rfind(..., 0) with 0 tests only how
    // the message begins.
    presenter_->offerExternalStorage(std::nullopt);
    EXPECT_EQ(screen->alerts.back().message.rfind("The device \"Unknown\" is now available", 0), 0u);

    // "Stop Using": back to the library, the folder remembered, the badge gone, no alert.
    screen->alerts.clear();
    // The same end state as when the drive was pulled out, but by the user's own choice, hence
    // without an alert.
    presenter_->ejectCustomDirectory();
    ASSERT_TRUE(MainQueue::runUntil([&] { return screen->folders.back() == std::nullopt; }));
    MainQueue::drain();
    EXPECT_TRUE(screen->alerts.empty());
    EXPECT_TRUE(photo()->storageProvider()->saveToPhotoLibrary());
    EXPECT_TRUE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    EXPECT_TRUE(settings_->shared().globalStorageLocation().customDirectory.has_value());
    std::filesystem::remove_all(root);
}

TEST(StorageUnavailableMessage, NameAndReason)
{
    // The name is quoted only when there is one, and without it no gap is left in the sentence. A
    // missing reason is replaced by the hint about an ejected drive.
    EXPECT_EQ(storageUnavailableMessage("Clips", std::string("The directory was deleted.")),
              "The previously selected media directory \"Clips\" is no longer available. The directory was deleted.");
    EXPECT_EQ(storageUnavailableMessage(std::nullopt, std::nullopt),
              "The previously selected media directory is no longer available. If it was on an external drive, the "
              "drive may have been ejected.");
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// Keeps only the alert's title, because the LUT error checked below arrives there in full, second
// line included.
struct RecordingAlerts : CameraPresenterHeaderMessagingDelegate, CameraPresenterAdjustmentDelegate {
    std::vector<std::string> titles;
    std::vector<bool> lutButton;
    void presentAlert(const std::string &title, const std::string &, std::vector<AlertAction>) override
    {
        titles.push_back(title);
    }
    void setLUTButtonAllowed(bool allowed) override { lutButton.push_back(allowed); }
};

// Only the video mode takes a LUT: the stored one comes back there, the engine's
// LUT goes in the other modes, and a stored LUT that is gone is reported once.
TEST_F(CameraPresenterTest, TheStoredLutFollowsTheCaptureMode)
{
    const auto documents = UserDomainDirectories::current().documents;
    ASSERT_TRUE(documents);
    const auto file = *documents / "LUTs" / "Look.cube";
    std::filesystem::create_directories(file.parent_path());
    // The smallest useful cube: two steps on each axis give eight rows, red changing fastest, and
    // each row maps a corner colour to itself.
    std::ofstream(file) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    // Half intensity and no recording differ from a plain "full and on", so the checks below show
    // that both values were brought back along with the file.
    const StorableLUTSettings stored{{RelativeLUTFile::LUTBaseDirectory::user, "Look.cube"}, 0.5f, false};
    settings_->shared().setActiveLUT(stored);
    makePresenter();
    auto alerts = std::make_shared<RecordingAlerts>();
    presenter_->setHeaderMessagingDelegate(alerts);
    presenter_->setAdjustmentDelegate(alerts);
    const auto &processing = presenter_->imageProcessingModel();

    Switch video;
    change(CaptureModeType::video, video);
    // The file is loaded in the background, so the end of the switch does not yet mean that the
    // LUT is there.
    ASSERT_TRUE(MainQueue::runUntil([&] { return processing->lutModel()->activeLUT().has_value(); },
                                    std::chrono::seconds(30)));
    settle();
    ASSERT_TRUE(processing->activeLUTFilter());
    EXPECT_EQ(processing->activeLUTFilter()->intensity(), 0.5f);
    EXPECT_FALSE(processing->lutModel()->applyToRecording());
    EXPECT_EQ(alerts->lutButton.back(), true);

    Switch photo;
    change(CaptureModeType::photo, photo);
    // The filter goes from the engine while the model keeps its LUT; that split lets the choice
    // survive a visit to another mode.
    EXPECT_FALSE(processing->activeLUTFilter());
    EXPECT_TRUE(processing->lutModel()->activeLUT().has_value()) << "the model keeps the choice";
    EXPECT_EQ(alerts->lutButton.back(), false);

    // The model still holds the LUT it loaded earlier, yet the return to video reports the missing
    // file, so the stored LUT is looked up again on that switch.
    std::filesystem::remove(file);
    Switch again;
    change(CaptureModeType::video, again);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !alerts->titles.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(alerts->titles[0],
              "The LUT \"Look.cube\" could not be loaded.\nThe file may have been moved, renamed, or deleted.");
    // The stored choice is dropped with the report, so the next switch to video has nothing left
    // to fail on.
    EXPECT_FALSE(settings_->shared().activeLUT());
}

}  // namespace
}  // namespace app_test
