// The first-run permission screen on the camera screen: when it comes up at start,
// which rows it marks, its buttons driving the simulated phone's permission answers
// (from the backend's thread) and the photo library's, the refusal alerts, and its
// slide out of sight once camera and library can save.
#include "CameraScreenFixture.h"

#include <App/CameraScreen/PermissionsPanel.h>
#include <App/CameraScreen/RecordingViews.h>

#include <Platform/Capture/Simulated.h>

#include <QPushButton>

namespace app_test {
namespace {

namespace capture = platform::capture;
using CaptureStatus = capture::AuthorizationStatus;
using PhotoStatus = photos::AuthorizationStatus;

class PermissionsScreenTest : public CameraScreenTest {
protected:
    void TearDown() override
    {
        // A question nobody answered holds the camera's queue: the user says no.
        for (auto type : {capture::MediaType::video, capture::MediaType::audio})
            if (backend_->pendingRequestCount(type) > 0)
                backend_->answerPendingRequests(type, false);
        backend_->waitUntilIdle();
        MainQueue::drain();
        CameraScreenTest::TearDown();
    }
    void setStatuses(CaptureStatus camera, PhotoStatus library, CaptureStatus microphone)
    {
        backend_->setAuthorizationStatus(capture::MediaType::video, camera);
        backend_->setAuthorizationStatus(capture::MediaType::audio, microphone);
        library_.library()->setAuthorizationStatus(library);
    }
    // An undecided camera or microphone waits for the user's answer to the system's
    // question (answerPendingRequests stands for it); the camera's queue waits too.
    void setStatuses(CaptureStatus camera, PhotoStatus library, CaptureStatus microphone, bool)
    {
        setStatuses(camera, library, microphone);
        backend_->setAccessAnswer(capture::MediaType::video, std::nullopt);
        backend_->setAccessAnswer(capture::MediaType::audio, std::nullopt);
    }
    // Steps the clocks a frame at a time until `done` (at most `seconds`), with the
    // answers from the backend's and the library's threads delivered.
    bool pump(const std::function<bool()> &done, double seconds)
    {
        for (int i = 0; i < int(seconds * 30); ++i) {
            if (done())
                return true;
            clock_->advance(std::chrono::microseconds(33'333));
            frames_->advance(1.0 / 30);
            backend_->waitUntilIdle();
            for (int k = 0; k < 3; ++k) {
                MainQueue::drain();
                QCoreApplication::processEvents();
                QTest::qWait(1);
            }
        }
        return done();
    }
    // Shows the screen and runs its load task until the onboarding has decided.
    void start()
    {
        show();
        screen_->runLoadTask();
        ASSERT_TRUE(pump(
            [&] { return onboardingState() == OnboardingCoordinator::State::finishedOnboarding || panel() != nullptr; },
            0.5));
    }
    std::size_t cameraQuestions() const { return backend_->pendingRequestCount(capture::MediaType::video); }
    OnboardingCoordinator::State onboardingState() const
    {
        return screen_->cameraPresenter()->onboardingCoordinator()->state;
    }
    PermissionsPanel *panel() const { return screen_->permissionsPanel(); }
    bool panelUp() const { return panel() && panel()->isVisible(); }
    // "s" selected, "e" enabled, "-" disabled: camera, gallery, microphone.
    std::string rows() const
    {
        std::string s;
        for (auto *row : {panel()->cameraPermissionButton(), panel()->galleryPermissionButton(),
                          panel()->microphonePermissionButton()})
            s += row->isSelected() ? "s" : row->isEnabled() ? "e" : "-";
        return s;
    }
    void tap(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    bool alertShowing(const QString &title)
    {
        return pump([&] { return screen_->alertView()->isShowing() && screen_->alertView()->title() == title; }, 2);
    }
};

TEST_F(PermissionsScreenTest, ComesUpAtStartWhenCameraOrLibraryIsMissingWithTheGrantedRowsMarked)
{
    const struct {
        const char *name;
        CaptureStatus camera;
        PhotoStatus library;
        CaptureStatus microphone;
        const char *rows;  // empty: no permission screen
    } cases[] = {
        {"everything granted", CaptureStatus::authorized, PhotoStatus::authorized, CaptureStatus::authorized, ""},
        {"limited library saves", CaptureStatus::authorized, PhotoStatus::limited, CaptureStatus::notDetermined, ""},
        // The desktop's library decides on its own when asked: no screen for it.
        {"undecided library", CaptureStatus::authorized, PhotoStatus::notDetermined, CaptureStatus::authorized, ""},
        {"library refused", CaptureStatus::authorized, PhotoStatus::denied, CaptureStatus::notDetermined, "se-"},
        // The flags are set camera, library, microphone: the library unlocks the
        // microphone's row before the camera is granted.
        {"camera and microphone undecided", CaptureStatus::notDetermined, PhotoStatus::authorized,
         CaptureStatus::notDetermined, "ese"},
        {"camera refused", CaptureStatus::denied, PhotoStatus::authorized, CaptureStatus::authorized, "ess"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setStatuses(c.camera, c.library, c.microphone, true);
        ASSERT_NO_FATAL_FAILURE(start());
        if (std::string(c.rows).empty()) {
            EXPECT_EQ(panel(), nullptr);
            EXPECT_EQ(onboardingState(), OnboardingCoordinator::State::finishedOnboarding);
            continue;
        }
        ASSERT_TRUE(panelUp());
        EXPECT_EQ(onboardingState(), OnboardingCoordinator::State::permissions);
        EXPECT_EQ(rows(), c.rows);
        // Over the whole screen, above the capture bar.
        EXPECT_EQ(panel()->geometry(), screen_->nonRotatingView()->rect());
        const QPoint shutter = screen_->bottomCaptureBarView()->captureButton()->mapTo(
            screen_->nonRotatingView(), screen_->bottomCaptureBarView()->captureButton()->rect().center());
        EXPECT_TRUE(panel()->isAncestorOf(screen_->nonRotatingView()->childAt(shutter)) ||
                    screen_->nonRotatingView()->childAt(shutter) == panel());
    }
}

TEST_F(PermissionsScreenTest, RowsFormOneCentredBlockUnderTheLogoWithNextAtTheBottom)
{
    setStatuses(CaptureStatus::denied, PhotoStatus::authorized, CaptureStatus::authorized, true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(panelUp());
    const QRect camera = panel()->cameraPermissionButton()->geometry();
    const QRect gallery = panel()->galleryPermissionButton()->geometry();
    const QRect microphone = panel()->microphonePermissionButton()->geometry();
    const QRect whole = panel()->rect();
    EXPECT_EQ(gallery.size(), QSize(300, 48));
    EXPECT_NEAR(gallery.center().y(), whole.center().y(), 1);
    EXPECT_NEAR(gallery.center().x(), whole.center().x(), 1);
    EXPECT_EQ(camera.bottom() + 1, gallery.top());
    EXPECT_EQ(microphone.top(), gallery.bottom() + 1);
    EXPECT_EQ(camera.left(), gallery.left());
    EXPECT_EQ(microphone.left(), gallery.left());
    // A 375-wide tall phone: the logo 115 from the top, next 70 above the bottom.
    EXPECT_EQ(panel()->logoView()->geometry().top(), 115);
    EXPECT_EQ(panel()->shutterButtonNext()->geometry().bottom() + 1, whole.bottom() + 1 - 70);
    // The smallest phone: 57 and 20.
    panel()->setScreen(320, false);
    EXPECT_EQ(panel()->logoView()->geometry().top(), 57);
    EXPECT_EQ(panel()->shutterButtonNext()->geometry().bottom() + 1, whole.bottom() + 1 - 20);
    // Granted rows take the accent, disabled ones are faint.
    EXPECT_EQ(panel()->galleryPermissionButton()->titleColor(),
              qColor(AppThemeManager::shared().colorTheme().accentColor));
    EXPECT_EQ(panel()->cameraPermissionButton()->titleColor(), QColor(Qt::white));
}

TEST_F(PermissionsScreenTest, GrantingTheLastRowSlidesTheScreenDownAndTheCameraStarts)
{
    // Library and microphone granted, the camera undecided: a second after the
    // microphone's row is marked, the screen asks for the camera by itself.
    setStatuses(CaptureStatus::notDetermined, PhotoStatus::authorized, CaptureStatus::authorized, true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(panelUp());
    EXPECT_EQ(rows(), "ess");
    const auto asked = cameraQuestions();
    pump([] { return false; }, 0.8);
    EXPECT_EQ(cameraQuestions(), asked) << "not before the second is over";
    ASSERT_TRUE(pump([&] { return cameraQuestions() > asked; }, 0.5));
    EXPECT_FALSE(screen_->cameraLoaded());

    // The user says yes (on the backend's thread).
    backend_->answerPendingRequests(capture::MediaType::video, true);
    ASSERT_TRUE(pump([&] { return panel()->cameraPermissionButton()->isSelected(); }, 1));
    // The slide: down by the screen's height over 0.4 s, then gone.
    ASSERT_TRUE(pump([&] { return panel()->y() > 0; }, 0.3));
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_LT(panel()->y(), screen_->height());
    ASSERT_TRUE(pump([&] { return !panel()->isVisible(); }, 0.6));
    EXPECT_EQ(onboardingState(), OnboardingCoordinator::State::finishedOnboarding);
    EXPECT_TRUE(runCamera([&] { return screen_->cameraLoaded(); })) << "the camera starts once it may";

    // Shown before: a second request answers at once and shows nothing.
    bool answered = false;
    screen_->showPermissions([&] { answered = true; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(PermissionsScreenTest, RefusalsShowTheirAlertAndKeepTheScreenUpUntilNextFindsNothingMissing)
{
    const struct {
        const char *name;
        CaptureStatus camera;
        PhotoStatus library;
        bool tapRow;  // the refused row, else next
        const char *title;
    } cases[] = {
        {"camera refused, next", CaptureStatus::denied, PhotoStatus::authorized, false, "Camera Access Denied"},
        {"camera restricted, its row", CaptureStatus::restricted, PhotoStatus::authorized, true,
         "Camera Access Denied"},
        {"library refused, its row", CaptureStatus::authorized, PhotoStatus::denied, true,
         "Photo Library Access Denied"},
        {"library refused, next", CaptureStatus::authorized, PhotoStatus::denied, false, "Photo Library Access Denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        setStatuses(c.camera, c.library, CaptureStatus::authorized, true);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(panelUp());
        auto *row = c.camera != CaptureStatus::authorized ? panel()->cameraPermissionButton()
                                                          : panel()->galleryPermissionButton();
        EXPECT_TRUE(row->isEnabled()) << "a refused row stays tappable";
        tap(c.tapRow ? row : panel()->shutterButtonNext());
        ASSERT_TRUE(alertShowing(c.title));
        std::vector<QString> buttons;
        for (auto *b : screen_->alertView()->buttons())
            buttons.push_back(b->text());
        EXPECT_EQ(buttons, (std::vector<QString>{"Open Settings", "Cancel"}));
        // The alert is seen over the permission screen.
        const QPoint at = screen_->alertView()->mapTo(screen_.get(), screen_->alertView()->rect().center());
        EXPECT_TRUE(screen_->alertView()->isAncestorOf(screen_->childAt(at)) || screen_->childAt(at) == screen_->alertView());
        pump([] { return false; }, 1);
        EXPECT_TRUE(panelUp());
        EXPECT_FALSE(row->isSelected());
        EXPECT_EQ(onboardingState(), OnboardingCoordinator::State::permissions);
    }
}

TEST_F(PermissionsScreenTest, ARefusedMicrophoneDoesNotHoldUpTheFirstRun)
{
    // Camera undecided (the user says yes to its row's question), the microphone refused.
    setStatuses(CaptureStatus::notDetermined, PhotoStatus::authorized, CaptureStatus::denied, true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(panelUp());
    EXPECT_EQ(rows(), "ese");
    const auto asked = cameraQuestions();
    tap(panel()->cameraPermissionButton());
    ASSERT_TRUE(pump([&] { return cameraQuestions() > asked; }, 1));
    backend_->answerPendingRequests(capture::MediaType::video, true);
    ASSERT_TRUE(pump([&] { return panel()->cameraPermissionButton()->isSelected(); }, 1));
    EXPECT_EQ(panel()->microphonePermissionButton()->titleColor(), QColor(Qt::white));
    pump([] { return false; }, 1.5);
    EXPECT_TRUE(panelUp()) << "nothing is missing now, but only next moves on";
    tap(panel()->shutterButtonNext());
    ASSERT_TRUE(pump([&] { return !panel()->isVisible(); }, 1));
    EXPECT_EQ(onboardingState(), OnboardingCoordinator::State::finishedOnboarding);
}

}  // namespace
}  // namespace app_test
