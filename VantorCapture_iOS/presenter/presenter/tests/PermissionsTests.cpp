// The first-run permissions on the simulated phone (its answers come on a backend
// thread) and a temporary photo library: what the permission screen is told, the
// refusal alerts, and the geotagging switch's location answer.
#include "PresenterFixture.h"

#include <App/Location/LocationManager.h>

#include <Platform/Capture/Simulated.h>
#include <Platform/Photos/Photos.h>

namespace app_test {
namespace {

namespace capture = platform::capture;
namespace photos = platform::photos;
using CaptureStatus = capture::AuthorizationStatus;
using PhotoStatus = photos::AuthorizationStatus;

// Plays all three delegate roles and the permission view itself, and turns every call into a short
// text in one list. That single list is what lets a test check the order across roles, for example
// an alert against a "next". The cameraAuthorized, galleryAuthorized and microphoneAuthorized
// flags the tests read are inherited, so they never show up in the list.
class RecordingPermissionsScreen final : public CameraPresenterPermissionsViewDelegate,
                                         public CameraPresenterHeaderMessagingDelegate,
                                         public CameraPresenterSettingsDelegate,
                                         public PermissionsView {
public:
    // Hands out this same object, so what the presenter tells the view lands in the same list as
    // its alerts and switch calls.
    PermissionsView *permissionsView() override { return this; }
    void hidePermissionsView() override { calls.push_back("hide"); }
    void showCameraGranted() override { calls.push_back("camera granted"); }
    void showGalleryGranted() override { calls.push_back("gallery granted"); }
    void showMicrophoneGranted() override { calls.push_back("microphone granted"); }
    void requestNextPermission() override { calls.push_back("next"); }
    // Keeps the title and the button titles, drops the message and never runs an action. A camera
    // refusal reads "alert Camera Access Denied [Open Settings] [Cancel]".
    void presentAlert(const std::string &title, const std::string &, std::vector<AlertAction> actions) override
    {
        std::string text = "alert " + title;
        for (const auto &a : actions)
            text += " [" + a.title + "]";
        calls.push_back(text);
    }
    void setLocationSwitch(bool on) override { calls.push_back(on ? "switch on" : "switch off"); }
    std::vector<std::string> calls;
};

class PermissionsTest : public CameraPresenterTest {
protected:
    void SetUp() override
    {
        CameraPresenterTest::SetUp();
        // Set before the presenter is made, so from its first step on the presenter meets the
        // temporary library.
        photos::Library::setShared(library_.library());
        makePresenter();
        presenter_->setPermissionsViewDelegate(permissionsScreen_);
        presenter_->setHeaderMessagingDelegate(permissionsScreen_);
        presenter_->setSettingsDelegate(permissionsScreen_);
    }
    void TearDown() override
    {
        // The shared library is global and would outlast this test, so the slot is emptied while
        // library_ still exists; members go only after TearDown.
        photos::Library::setShared(nullptr);
        CameraPresenterTest::TearDown();
    }
    // Arguments come in the order the screen asks: camera, library, microphone. Camera and
    // microphone live in the capture backend, the library's status in the library.
    void setStatuses(CaptureStatus camera, PhotoStatus library, CaptureStatus microphone)
    {
        backend_->setAuthorizationStatus(capture::MediaType::video, camera);
        backend_->setAuthorizationStatus(capture::MediaType::audio, microphone);
        library_.library()->setAuthorizationStatus(library);
    }
    // Lets the answers from the backend's and the library's threads arrive.
    void waitForAnswers(std::size_t calls)
    {
        // `calls` is the total length of the list since it was last cleared, not the number of new
        // entries. The wait gives up after 500 rounds of at least 2 ms, about a second, without
        // failing; the expectations after it then report what is missing.
        for (int i = 0; i < 500 && permissionsScreen_->calls.size() < calls; ++i) {
            settle();
            // An answer starts on another thread but is handled on the main queue, which runs only
            // when drained here; the sleep below gives those threads time.
            MainQueue::drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    photos::TemporaryLibrary library_;
    std::shared_ptr<RecordingPermissionsScreen> permissionsScreen_ = std::make_shared<RecordingPermissionsScreen>();
};

TEST_F(PermissionsTest, TheScreenHidesOnceCameraAndLibraryCanSaveAndTheMicrophoneIsDecided)
{
    constexpr auto A = CaptureStatus::authorized, N = CaptureStatus::notDetermined, D = CaptureStatus::denied;
    // "hide" needs the camera authorized, the library authorized or limited, and the microphone
    // anything but notDetermined. So {A, limited, D} hides, while {A, limited, N} still asks for
    // the next one.
    const struct {
        CaptureStatus camera;
        PhotoStatus library;
        CaptureStatus microphone;
        const char *expected;
    } rows[] = {
        {A, PhotoStatus::authorized, A, "hide"},
        {A, PhotoStatus::authorized, D, "hide"},  // a refused microphone does not hold the first run
        {A, PhotoStatus::limited, D, "hide"},     // limited is enough to save
        {A, PhotoStatus::limited, N, "next"},
        {N, PhotoStatus::authorized, A, "next"},
        {A, PhotoStatus::denied, A, "next"},
        {D, PhotoStatus::authorized, A, "next"},
    };
    for (const auto &row : rows) {
        // One presenter serves all rows, so each refresh has to read the statuses anew; a
        // remembered answer from the row before would fail.
        setStatuses(row.camera, row.library, row.microphone);
        permissionsScreen_->calls.clear();
        presenter_->refreshPermissionsView();
        // Compares the whole list, so a second call beside the expected one fails too.
        EXPECT_EQ(permissionsScreen_->calls, std::vector<std::string>{row.expected})
            << int(row.camera) << " " << int(row.library) << " " << int(row.microphone);
    }
}

TEST_F(PermissionsTest, RefusalsShowTheirAlertWithAWayIntoTheSettings)
{
    // The buttons every refusal alert ends with, in this order.
    const std::string denied = " [Open Settings] [Cancel]";
    const struct {
        CaptureStatus camera;
        PhotoStatus library;
        CaptureStatus microphone;
        // The request the row's refused permission belongs to; the other two are authorized, so
        // the alert can only come from that one.
        void (CameraPresenter::*request)();
        std::string expected;
    } rows[] = {
        {CaptureStatus::denied, PhotoStatus::authorized, CaptureStatus::authorized,
         &CameraPresenter::requestCameraAccess, "alert Camera Access Denied" + denied},
        {CaptureStatus::restricted, PhotoStatus::authorized, CaptureStatus::authorized,
         &CameraPresenter::requestCameraAccess, "alert Camera Access Denied" + denied},
        {CaptureStatus::authorized, PhotoStatus::denied, CaptureStatus::authorized,
         &CameraPresenter::requestPhotoLibraryAccess, "alert Photo Library Access Denied" + denied},
        {CaptureStatus::authorized, PhotoStatus::restricted, CaptureStatus::authorized,
         &CameraPresenter::requestPhotoLibraryAccess, "alert Photo Library Access Denied" + denied},
        {CaptureStatus::authorized, PhotoStatus::authorized, CaptureStatus::restricted,
         &CameraPresenter::requestMicrophoneAccess, "alert Microphone Access Denied" + denied},
    };
    for (const auto &row : rows) {
        setStatuses(row.camera, row.library, row.microphone);
        permissionsScreen_->calls.clear();
        ((*presenter_).*row.request)();
        // Nothing is pumped between request and check: with the status already decided, the alert
        // comes within the call itself. Restricted reads the same as denied.
        EXPECT_EQ(permissionsScreen_->calls, std::vector<std::string>{row.expected});
    }
}

TEST_F(PermissionsTest, FirstRunAsksCameraLibraryMicrophoneInTurnWithAnswersFromOtherThreads)
{
    setStatuses(CaptureStatus::notDetermined, PhotoStatus::notDetermined, CaptureStatus::notDetermined);
    backend_->setAccessAnswer(capture::MediaType::video, true);
    backend_->setAccessAnswer(capture::MediaType::audio, false);
    presenter_->checkPermissions();
    // The launch check alone leaves the screen untouched; the first "next" comes from the refresh
    // below.
    EXPECT_TRUE(permissionsScreen_->calls.empty());
    presenter_->refreshPermissionsView();

    // The screen's buttons, in the order the screen asks for them.
    presenter_->requestCameraAccess();
    // The one entry is the "next" of the refresh above.
    EXPECT_EQ(permissionsScreen_->calls.size(), 1u) << "the answer is never given synchronously";
    // Two entries: "next", then "camera granted".
    waitForAnswers(2);
    EXPECT_TRUE(permissionsScreen_->cameraAuthorized);
    presenter_->refreshPermissionsView();
    presenter_->requestPhotoLibraryAccess();
    // The refresh added a third entry, "next"; "gallery granted" is the fourth.
    waitForAnswers(4);
    EXPECT_TRUE(permissionsScreen_->galleryAuthorized);
    presenter_->refreshPermissionsView();
    presenter_->requestMicrophoneAccess();
    // A refused microphone adds no entry, and the refresh has already brought the list to five, so
    // this returns at once and the two lines below do the pumping.
    waitForAnswers(5);
    settle();
    MainQueue::drain();
    EXPECT_FALSE(permissionsScreen_->microphoneAuthorized) << "refused";
    // Camera and library can save and the microphone is decided, though refused, so this refresh
    // gives "hide" instead of a fourth "next".
    presenter_->refreshPermissionsView();
    EXPECT_EQ(permissionsScreen_->calls, (std::vector<std::string>{"next", "camera granted", "next", "gallery granted",
                                                                    "next", "hide"}));
}

}  // namespace
}  // namespace app_test
