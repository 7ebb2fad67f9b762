// Captures asked for from outside, through the presenter on the simulated phone and
// its manual clock: the waits, the retries and what ends them.

#include <App/Presenter/CameraPresenter.h>

#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/Intents/IntentDefinitions.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the presenter's requests for photos, videos, shutter presses and mode links by stepping a
// manual clock and running the main queue by hand. A test usually calls prepare for a known mode,
// makes the request, moves time with advance, then compares the photo library with the presenter's
// pending flag and retry timer. Those two readings are separate: the shutter test ends with no
// timer while the recording goes on. Time has to pass through advance, because moving the clock
// without draining the queue leaves due work unrun.
class IntentCaptureTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        root_ = photo_test::freshRoot("vantor-intents");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        crashReporter_ = std::make_shared<RecordingCrashReporter>();
        // The reporter is installed through a static call, outside the presenter, so TearDown has
        // to reset it or it would reach the next test. It goes in before the presenter is made.
        OutsideServices::setCrashReporter(crashReporter_);
        makePresenter(settings_, std::make_shared<CameraRollStorageProvider>(*storage_));
    }
    void TearDown() override
    {
        // The base fixture goes down first, while the reporter and the folders are still in place;
        // the folders are deleted last.
        CaptureModeFixture::TearDown();
        OutsideServices::reset();
        fs::remove_all(root_);
    }
    // The clock `d` further, and what became due run.
    void advance(std::chrono::milliseconds d)
    {
        clock_->advance(d);
        // The drain runs what the clock step has queued. With `d` at zero no time passes and only
        // work already due is run, which is how the tests take "the next turn".
        MainQueue::drain();
        settle();
    }
    void prepare(CaptureModeType type)
    {
        bool done = false;
        presenter_->changeCaptureMode(type, [&](auto) { done = true; });
        // A failed ASSERT here leaves only this helper, and the calling test runs on with whatever
        // mode it has.
        ASSERT_TRUE(waitFor(done));
        settle();
        smallPhotos();
    }
    CaptureModeType mode() { return presenter_->currentCaptureMode()->captureModeType(); }
    bool recording()
    {
        // In any other mode the cast gives null, so the answer is false rather than a crash.
        auto video = std::dynamic_pointer_cast<VideoCaptureMode>(presenter_->currentCaptureMode());
        return video && video->capturingState() == CapturingState::capturing;
    }
    void stopRecording()
    {
        auto video = std::dynamic_pointer_cast<VideoCaptureMode>(presenter_->currentCaptureMode());
        ASSERT_TRUE(video);
        bool stopped = false;
        presenter_->stopCurrentCapture([&] { stopped = true; });
        // Both halves are needed: the two movie counts are also equal before any movie has been
        // handed over, and the stop callback alone does not say that the library has answered.
        ASSERT_TRUE(pumpUntil([&] { return stopped && video->movieSavesAnswered() == video->moviesHandedToLibrary(); },
                              10ms));
        waitForLibraryChanges();
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<RecordingCrashReporter> crashReporter_;
};

TEST_F(IntentCaptureTest, APhotoAskedForBeforeTheCameraIsReadyIsTakenOnceItIs)
{
    // The first mode is made, not prepared: the camera does not run yet.
    presenter_->takePhoto();
    advance(0ms);
    ASSERT_TRUE(pumpUntil([&] { return presenter_->hasDeferredActionTimer(); }, 10ms))
        << "the refused capture waits for a retry";
    // Fifteen steps of one second, not one jump of fifteen, so that a retry set up by one refusal
    // can come due in the next step. The total is longer than the ten seconds after which the
    // refused shutter gives up in the recording test below.
    for (int i = 0; i < 15; ++i)
        advance(1s);  // refused while the camera loads or is not there: not counted
    ASSERT_TRUE(presenter_->intentCapturePending());
    EXPECT_EQ(assetCount(), 0u);

    bool done = false;
    // The reload gets the camera running. No second takePhoto follows, so the photo counted below
    // can only come from the request that was waiting.
    presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
    ASSERT_TRUE(waitFor(done));
    settle();
    smallPhotos();
    ASSERT_TRUE(pumpUntil([&] { return !presenter_->intentCapturePending(); }, 100ms));
    waitForLibraryChanges();
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_FALSE(presenter_->hasDeferredActionTimer());
    // Three more seconds give a leftover retry the time to fire; it would raise the count to 2.
    for (int i = 0; i < 3; ++i)
        advance(1s);
    waitForLibraryChanges();
    EXPECT_EQ(assetCount(), 1u) << "one request, one photo";
}

TEST_F(IntentCaptureTest, APhotoInPhotoModeIsTakenOnTheNextTurn)
{
    prepare(CaptureModeType::photo);
    presenter_->takePhoto();
    // Checked before the queue has had a turn: the call itself puts nothing in the library.
    EXPECT_EQ(assetCount(), 0u);
    advance(0ms);
    ASSERT_TRUE(pumpUntil([&] { return !presenter_->intentCapturePending(); }, 10ms));
    waitForLibraryChanges();
    EXPECT_EQ(assetCount(), 1u);
    EXPECT_FALSE(presenter_->hasDeferredActionTimer());
}

TEST_F(IntentCaptureTest, ChoosingAnotherModeDuringTheWaitTakesNothingAndLeavesNoTimer)
{
    prepare(CaptureModeType::video);
    presenter_->takePhoto();
    MainQueue::drain();  // the switch to photo is asked for at once
    ASSERT_TRUE(pumpUntil([&] { return mode() == CaptureModeType::photo; }));
    settle();
    // One second into the wait the request is still open, so the change of mode below meets a
    // capture that has not been taken yet.
    advance(1s);
    bool done = false;
    presenter_->changeCaptureMode(CaptureModeType::video, [&](auto) { done = true; });
    ASSERT_TRUE(waitFor(done));
    EXPECT_FALSE(presenter_->intentCapturePending());
    // With the second before the change, five seconds have passed since the switch to photo, which
    // gives a capture that survived the change time to show up as an asset.
    for (int i = 0; i < 4; ++i)
        advance(1s);
    waitForLibraryChanges();
    EXPECT_EQ(assetCount(), 0u);
    EXPECT_FALSE(presenter_->hasDeferredActionTimer());
    EXPECT_EQ(mode(), CaptureModeType::video);
}

TEST_F(IntentCaptureTest, AVideoStartsFourSecondsAfterTheSwitchAndRefusedShutterRetriesEndAfterTenSeconds)
{
    prepare(CaptureModeType::photo);
    presenter_->takeVideo();
    MainQueue::drain();
    ASSERT_TRUE(pumpUntil([&] { return mode() == CaptureModeType::video; }));
    settle();
    // 3900 ms and then 200 ms more bracket the four seconds: at 3.9 s nothing may record, at 4.1 s
    // the start is due.
    advance(3900ms);
    EXPECT_FALSE(recording()) << "the recording waits 4 s";
    advance(200ms);
    ASSERT_TRUE(pumpUntil([&] { return recording(); }, 10ms));
    EXPECT_FALSE(presenter_->intentCapturePending());

    // The shutter while recording: the video mode refuses it, once a second, for 10 s.
    presenter_->triggerShutter();
    // Checked without a drain or a clock step: the refused press sets its timer within the call
    // itself.
    ASSERT_TRUE(presenter_->hasDeferredActionTimer());
    // After ten steps the timer must still be there and the eleventh removes it, so a retry at
    // exactly ten seconds still counts as within the limit.
    for (int i = 0; i < 10; ++i)
        advance(1s);
    EXPECT_TRUE(presenter_->hasDeferredActionTimer());
    advance(1s);
    EXPECT_FALSE(presenter_->hasDeferredActionTimer());
    EXPECT_FALSE(presenter_->intentCapturePending());
    EXPECT_TRUE(recording()) << "the refused retries leave the recording alone";
    // The movie is finished and saved here, while the folders that TearDown deletes still exist.
    stopRecording();
}

TEST_F(IntentCaptureTest, LinksSwitchModesHalfASecondLaterAndNeverCapture)
{
    prepare(CaptureModeType::photo);
    // A link to the mode already in use: after a full second, twice the delay, the mode is still
    // photo.
    presenter_->switchModeForURLIntent(CaptureModeType::photo);
    advance(1s);
    EXPECT_EQ(mode(), CaptureModeType::photo);
    presenter_->switchModeForURLIntent(CaptureModeType::slowShutter);
    // 400 ms is short of the half second and the next 200 ms make 600, just past it.
    advance(400ms);
    EXPECT_EQ(mode(), CaptureModeType::photo);
    advance(200ms);
    ASSERT_TRUE(pumpUntil([&] { return mode() == CaptureModeType::slowShutter; }));
    EXPECT_FALSE(presenter_->intentCapturePending());
}

TEST_F(IntentCaptureTest, TheCurrentSettingsAreDonatedAsTwoShortcuts)
{
    prepare(CaptureModeType::photo);
    auto donor = std::make_shared<RecordingInteractionDonor>();
    OutsideServices::setInteractionDonor(donor);
    presenter_->donateShortcutIntents();
    // From here the donor reports a failure. Failed donations are recorded too, so two calls with
    // two shortcuts each give the four entries expected below.
    donor->setFailure("no shortcuts here");
    presenter_->donateShortcutIntents();
    const auto donations = donor->donations();
    ASSERT_EQ(donations.size(), 4u);
    EXPECT_EQ(donations[0].intentType, "OpenAppIntent");
    EXPECT_EQ(donations[0].suggestedInvocationPhrase, "Start Shooting");
    EXPECT_EQ(std::get<double>(donations[0].parameters.at("captureMode")), 1.0);
    EXPECT_EQ(donations[1].intentType, "TriggerShutterIntent");
    EXPECT_EQ(donations[1].suggestedInvocationPhrase, "Trigger Shutter");
    EXPECT_EQ(std::get<double>(donations[1].parameters.at("captureMode")), 4.0);
    // The start time is the clock's epoch, so no entry is dropped for its age; the subsystem
    // filter does the choosing.
    const auto log = platform::log::LogStore::currentProcess().entries(
        std::chrono::system_clock::time_point{},
        [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.general"; });
    std::vector<std::string> lines;
    // If the log can't be read the list stays empty, and the counts below fail at 0 instead of
    // reading a missing value.
    for (const auto &e : log.value_or(std::vector<platform::log::Entry>{}))
        lines.push_back(e.message);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "App interaction successful"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "App interaction failed: no shortcuts here"), 2);
}

// A phone with the wide camera alone.
class IntentSensorTest : public IntentCaptureTest {
protected:
    std::string phoneModel() const override { return "iPhone9,1"; }
};

TEST_F(IntentSensorTest, ACameraTheDeviceLacksIsTheWideOne)
{
    prepare(CaptureModeType::photo);
    presenter_->selectSensor(CameraSensor::ultraWide);
    presenter_->selectSensor(CameraSensor::tele);
    settle();
    const auto device = camera().device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->deviceType(), platform::capture::DeviceType::builtInWideAngleCamera);
    // The wide camera would also still be there after a switch that was tried and failed, so the
    // empty error list is what tells the two apart.
    EXPECT_TRUE(crashReporter_->errors().empty()) << "no switch to a missing camera was tried";
}

TEST_F(IntentCaptureTest, ALinkForTheUltraWideCameraReachesIt)
{
    prepare(CaptureModeType::photo);
    presenter_->selectSensorForURLIntent(CameraSensor::ultraWide);
    ASSERT_TRUE(pumpUntil([&] {
        // The device is fetched again on each pass, and a null one counts as not there yet.
        const auto device = camera().device();
        return device && device->deviceType() == platform::capture::DeviceType::builtInUltraWideCamera;
    }));
}

}  // namespace
}  // namespace app_test
