// The camera screen during a recording, driven through the presenter on the
// simulated phone: the stop square, the busy shutter, the bars and the readout; the
// presenter's alerts one at a time with their buttons; the support centre of
// "Contact us" and its bug report; the readout's text by table.

#include "CameraScreenFixture.h"

#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/Presenter/SystemCaptureControls.h>
#include <App/TimelapseTools/TimelapseTools.h>
#include <App/Support/AppSupportCenterView.h>
#include <App/CameraScreen/CaptureFailureAlert.h>
#include <App/WebLinks/LaunchWebLink.h>
#include <App/SensorSelector/SensorSelector.h>
#include <App/Services/RecordingServices.h>
#include <App/Theme/Animator.h>
#include <Platform/Device/Simulated.h>
#include <Testing/ScopedEnvironment.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

namespace app_test {
namespace {

class RecordingScreenTest : public CameraScreenTest {
protected:
    // The shutter's recording look: a red ring around the stop square (the disc gone).
    static bool showsStopSquare(const CaptureButton &button)
    {
        return !button.stopMarkHidden() && button.look().discOpacity < 0.01 && button.look().ring == QColor(Qt::red);
    }
    AlertView *alert() { return screen_->alertView(); }
    // A click on the shutter ("Continue" without a microphone); true once the
    // recording has its first frame and has run a second.
    bool recordForASecond()
    {
        const auto pressed = std::chrono::system_clock::now();
        QTest::mouseClick(screen_->bottomCaptureBarView()->captureButton(), Qt::LeftButton);
        if (alert()->isShowing() && alertButton("Continue"))
            QTest::mouseClick(alertButton("Continue"), Qt::LeftButton);
        return runCamera([&] { return screen_->isRecording(); }) && waitForFirstRecordedFrame(pressed) &&
               runCamera([&] { return screen_->cameraPresenter()->recordedSeconds() >= 1; }, 3);
    }
    QPushButton *alertButton(const QString &title)
    {
        for (auto *b : alert()->buttons())
            if (b->text() == title)
                return b;
        return nullptr;
    }
};

TEST_F(RecordingScreenTest, TheShutterRecordsTheReadoutTicksAndASecondClickStops)
{
    // The current settings are donated as the two shortcuts when a recording starts
    // and again when it stops.
    auto donor = std::make_shared<RecordingInteractionDonor>();
    OutsideServices::setInteractionDonor(donor);
    struct Unset {
        ~Unset() { OutsideServices::setInteractionDonor(nullptr); }
    } unset;
    startVideoMode();
    auto *bar = screen_->bottomCaptureBarView();
    auto *button = bar->captureButton();
    EXPECT_FALSE(showsStopSquare(*button));
    const auto pressed = std::chrono::system_clock::now();
    QTest::mouseClick(button, Qt::LeftButton);
    // Without a microphone the mode asks first; "Continue" records without sound.
    if (alert()->isShowing()) {
        EXPECT_EQ(alert()->title().toStdString(), VideoCaptureMode::noAudioTitle());
        ASSERT_TRUE(alertButton("Continue"));
        QTest::mouseClick(alertButton("Continue"), Qt::LeftButton);
    }
    ASSERT_TRUE(runCamera([&] { return screen_->isRecording(); }));
    frames_->runFor(0.5);
    EXPECT_TRUE(showsStopSquare(*button));
    EXPECT_FALSE(screen_->topToolbarView()->isVisible());
    EXPECT_FALSE(screen_->bottomToolbarView()->isVisible());
    // The readout is the video tools panel's timer page, inside the phone's screen.
    auto *tools = screen_->videoToolsView();
    EXPECT_TRUE(tools->timerView()->isVisible());
    EXPECT_EQ(tools->timerText(), recordingTimeText(0).text);
    EXPECT_TRUE(screen_->screenFrame().contains(QRectF(tools->geometry())));
    ASSERT_EQ(donor->donations().size(), 2u);
    EXPECT_EQ(donor->donations()[1].intentType, "TriggerShutterIntent");

    ASSERT_TRUE(runCamera([&] { return screen_->cameraPresenter()->recordedSeconds() >= 3; }, 4));
    EXPECT_EQ(tools->timerText(), "00:00:03");
    EXPECT_EQ(tools->timerDimmedLength(), 7);
    const QImage shot = screen_->grab().toImage();
    shot.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/camera-screen-recording.png");

    ASSERT_TRUE(waitForFirstRecordedFrame(pressed));
    QTest::mouseClick(button, Qt::LeftButton);
    // Finishing the movie: the shutter is busy and the readout says so, until the end.
    bool sawSaving = false;
    ASSERT_TRUE(runCamera(
        [&] {
            sawSaving = sawSaving || (button->busy() && tools->timerText() == "Saving...");
            return !screen_->isRecording();
        },
        30));
    EXPECT_TRUE(sawSaving);
    frames_->runFor(0.5);
    EXPECT_FALSE(showsStopSquare(*button));
    EXPECT_DOUBLE_EQ(button->look().discOpacity, 1.0);
    EXPECT_FALSE(button->busy());
    EXPECT_TRUE(screen_->topToolbarView()->isVisible());
    EXPECT_TRUE(screen_->bottomToolbarView()->isVisible());
    EXPECT_FALSE(tools->timerView()->isVisible());
    EXPECT_FALSE(screen_->cameraPresenter()->isMonitoringStorage());
    EXPECT_EQ(donor->donations().size(), 4u);
    ASSERT_TRUE(runCamera([&] { return movies().size() == 1; }, 30)) << "the movie reaches the library";
}

// While recording, the timer page reads whole beside its badges: at a phone's size
// and at a desktop's full-HD window, with the RGB histogram's page beside it (whose
// dots narrow the pages), the time's text fits the label, the label, the resolution
// and the frame-rate badges lie side by side without touching, all inside the page,
// and the panel lies inside the phone's screen, clear of the capture bar.
TEST_F(RecordingScreenTest, TheRecordingTimerReadsWholeBesideItsBadges)
{
    settings_->video().setRgbHistogramEnabled(true);
    startVideoMode();
    ASSERT_TRUE(recordForASecond());
    auto *tools = screen_->videoToolsView();
    for (const QSize window : {QSize(430, 932), QSize(1920, 1080), QSize(375, 812)}) {
        SCOPED_TRACE(std::to_string(window.width()) + "x" + std::to_string(window.height()));
        screen_->resize(window);
        frames_->runFor(0.5);
        QCoreApplication::processEvents();
        ASSERT_TRUE(tools->timerView()->isVisible());
        EXPECT_GE(tools->overlayPageView()->pageCount(), 2) << "the histogram's page is beside the timer's";
        QLabel *label = tools->timerLabel();
        QLabel *badges[] = {tools->resolutionBadge(), tools->frameRateBadge()};
        const QString text = tools->timerText();
        EXPECT_EQ(text.size(), 8) << text.toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text)) << "the time is cut";
        EXPECT_GE(label->font().pixelSize(), 20);
        QRect previous = label->geometry();
        for (QLabel *badge : badges) {
            EXPECT_FALSE(badge->pixmap().isNull());
            EXPECT_GE(badge->width(), badge->pixmap().width());
            EXPECT_GT(badge->geometry().left(), previous.right()) << "overlapping views in the timer's row";
            previous = badge->geometry();
        }
        const QRect page = tools->timerView()->rect();
        for (QWidget *view : {static_cast<QWidget *>(label), static_cast<QWidget *>(badges[0]), static_cast<QWidget *>(badges[1])})
            EXPECT_TRUE(page.contains(view->geometry())) << "outside the page";
        const QRectF panel(tools->mapTo(screen_.get(), QPoint(0, 0)), tools->size());
        EXPECT_TRUE(screen_->screenFrame().contains(panel));
        auto *bar = screen_->bottomCaptureBarView();
        EXPECT_LE(panel.bottom(), bar->mapTo(screen_.get(), QPoint(0, 0)).y());
    }
    screen_->resize(375, 812);
    QTest::mouseClick(screen_->bottomCaptureBarView()->captureButton(), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return !screen_->isRecording(); }, 30));
    ASSERT_TRUE(runCamera([&] { return movies().size() == 1; }, 30));
}

// While recording, the hardware column (the lens and selfie buttons and the sensor
// selector's "1x") steps aside, so nothing lies over the timer page's badges: with the
// bottom toolbar hidden and shown again (the panel rises above it), at a phone's size.
// Both come back when the recording ends.
TEST_F(RecordingScreenTest, TheHardwareControlsMakeWayForTheRecordingReadout)
{
    screen_->resize(390, 844);
    startVideoMode();
    QWidget *selector = screen_->sensorSelector();
    ASSERT_TRUE(selector) << "the simulated phone has more than one back camera";
    QWidget *column = screen_->hardwareControlsStackView();
    EXPECT_TRUE(selector->isVisible());
    EXPECT_TRUE(column->isVisible());
    // The audio meter rises into the hidden top toolbar's place and the dial's panel
    // loses its shade while the movie records.
    screen_->setAudioMetersVisible(true);
    auto *meter = screen_->audioMeterView();
    const int meterTop = meter->geometry().top();
    const int toolbarHeight = screen_->topToolbarView()->height();
    auto *dial = screen_->captureAdjustmentView();
    ASSERT_DOUBLE_EQ(dial->backgroundAlpha(), 1.0);
    ASSERT_TRUE(recordForASecond());
    frames_->runFor(0.3);
    EXPECT_EQ(meter->geometry().top(), meterTop - toolbarHeight);
    EXPECT_DOUBLE_EQ(dial->backgroundAlpha(), 0.0);
    auto *tools = screen_->videoToolsView();
    const auto onScreen = [&](const QWidget *w) { return QRect(w->mapTo(screen_.get(), QPoint(0, 0)), w->size()); };
    for (const bool toolbarShown : {false, true}) {
        SCOPED_TRACE(toolbarShown ? "bottom toolbar shown" : "bottom toolbar hidden");
        if (toolbarShown)
            QTest::mouseClick(screen_->bottomCaptureBarView()->showHideToolbarButton(), Qt::LeftButton);
        frames_->runFor(0.6);
        QCoreApplication::processEvents();
        ASSERT_EQ(screen_->bottomToolbarView()->isVisible(), toolbarShown);
        ASSERT_TRUE(tools->timerView()->isVisible());
        const QRect badge = onScreen(tools->frameRateBadge());
        for (const QWidget *control : {selector, column}) {
            const bool seen = control->isVisible() && app::viewOpacity(control) > 0.01;
            EXPECT_FALSE(seen && onScreen(control).intersects(badge)) << control->metaObject()->className()
                                                                      << " over the frame-rate badge";
            EXPECT_FALSE(seen) << control->metaObject()->className() << " stays during the recording";
        }
        if (toolbarShown) {
            EXPECT_LE(onScreen(tools).bottom(), onScreen(screen_->bottomToolbarView()).top())
                << "the panel lies over the shown bottom toolbar";
        }
    }
    QTest::mouseClick(screen_->bottomCaptureBarView()->captureButton(), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return !screen_->isRecording(); }, 30));
    frames_->runFor(0.6);
    EXPECT_TRUE(selector->isVisible());
    EXPECT_TRUE(column->isVisible());
    EXPECT_DOUBLE_EQ(app::viewOpacity(column), 1.0);
    EXPECT_EQ(meter->geometry().top(), meterTop);
    EXPECT_DOUBLE_EQ(dial->backgroundAlpha(), 1.0);
    ASSERT_TRUE(runCamera([&] { return movies().size() == 1; }, 30));
}

// A capture that fails on a full disk says so in the capture-failure alert, with the
// out-of-storage text; the same failure with room left shows the alert without it.
// The presenter's header-messaging call is the one the modes make when a save fails.
TEST_F(RecordingScreenTest, TheCaptureFailureAlertSaysWhenTheDiskIsFull)
{
    auto device = std::make_shared<platform::device::SimulatedDeviceState>();
    platform::device::setCurrent(device);
    struct Restore {
        ~Restore() { platform::device::setCurrent(nullptr); }
    } restore;
    ASSERT_TRUE(loadAndWaitForMode());
    const struct {
        const char *name;
        std::int64_t available;
        bool full;
    } rows[] = {{"plenty of room", std::int64_t{8} << 30, false}, {"a full disk", 0, true}, {"40 MB left", 40'000'000, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        device->setAvailableCapacity(row.available);
        screen_->cameraPresenter()->showCaptureFailureAlert();
        auto *failure = screen_->captureFailureAlert();
        ASSERT_TRUE(runCamera([&] { return failure->isShowing(); }));
        const QString cause = failure->causeLabel()->text();
        EXPECT_EQ(failure->causeLabel()->isVisible(), row.full) << cause.toStdString();
        if (row.full) {
            EXPECT_TRUE(cause.contains(QString::fromUtf8(CameraPresenter::outOfStorageTitle()))) << cause.toStdString();
            EXPECT_TRUE(cause.contains(QString::fromUtf8(CameraPresenter::outOfStorageMessage()))) << cause.toStdString();
            // The line is on screen, inside the alert, under its message.
            EXPECT_TRUE(failure->rect().contains(failure->causeLabel()->geometry()));
        }
        QTest::mouseClick(failure->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(failure->isShowing());
    }
}

// Storage events on the screen: the folder the mode saves into covers the gallery
// button with its badge, whose "Stop Using" goes back to the library; "Storage
// Unavailable" closes the media-location page that covered the screen and its
// "Choose a new location" opens it again; "External Storage Connected" offers the
// same page.
// The system's capture controls as the session reports them to the presenter. In
// their full-screen look the top toolbar, its open menu, the video tools, the audio
// meter and the capture bar's side controls fade out while the shutter stays, and
// all come back after (the meter as the presenter asked for it). While the overlay is
// open the hardware column slides 100 points aside, transparent, and back after.
TEST_F(RecordingScreenTest, TheScreensControlsMakeWayForTheSystemsFullScreenControls)
{
    startVideoMode();
    frames_->runFor(0.5);
    auto presenter = screen_->cameraPresenter();
    auto overlay = presenter->systemCaptureControls();
    const auto session = presenter->cameraModel()->camera()->captureSession();
    ASSERT_TRUE(overlay && session);
    screen_->setAudioMetersVisible(true);
    screen_->showTopToolbarMenu(TopToolbarButtonType::resolution);
    ASSERT_TRUE(screen_->topToolbarMenu());
    auto *bar = screen_->bottomCaptureBarView();
    QWidget *gone[] = {screen_->topToolbarView(), screen_->videoToolsView(), screen_->audioMeterView()};
    QWidget *sides[] = {bar->galleryThumbContainerView(), bar->settingsButton(), bar->presetButton(),
                        bar->captureModeSelector()};
    // The column moves 0.3 s after the overlay opens, on the main queue's clock.
    const auto settleOverlay = [&] {
        runCamera([] { return false; }, 0.5);
        frames_->runFor(0.6);
        QCoreApplication::processEvents();
    };
    for (QWidget *w : gone)
        ASSERT_TRUE(w->isVisible()) << w->metaObject()->className();
    auto *column = screen_->hardwareControlsStackView();
    const QRect columnPlace = column->geometry();

    overlay->sessionControlsDidBecomeActive(*session);
    overlay->sessionControlsWillEnterFullscreenAppearance(*session);
    settleOverlay();
    for (QWidget *w : gone)
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    for (QWidget *w : sides)
        EXPECT_LT(app::viewOpacity(w), 0.01) << w->metaObject()->className();
    EXPECT_FALSE(screen_->topToolbarMenu()) << "the open menu closes";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->captureButton()->isVisible()) << "the shutter stays";
    EXPECT_EQ(column->geometry().x(), columnPlace.x() + 100);
    EXPECT_FALSE(column->isVisible() && app::viewOpacity(column) > 0.01);

    overlay->sessionControlsWillExitFullscreenAppearance(*session);
    overlay->sessionControlsDidBecomeInactive(*session);
    settleOverlay();
    for (QWidget *w : gone)
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
    for (QWidget *w : sides)
        EXPECT_DOUBLE_EQ(app::viewOpacity(w), 1.0) << w->metaObject()->className();
    EXPECT_EQ(column->geometry(), columnPlace);
    EXPECT_TRUE(column->isVisible());
    EXPECT_DOUBLE_EQ(app::viewOpacity(column), 1.0);

    // A meter the presenter turned off stays off when the overlay goes.
    screen_->setAudioMetersVisible(false);
    overlay->sessionControlsWillEnterFullscreenAppearance(*session);
    settleOverlay();
    overlay->sessionControlsWillExitFullscreenAppearance(*session);
    settleOverlay();
    EXPECT_FALSE(screen_->audioMeterView()->isVisible());
}

// In the photo mode the histogram makes way too, unless the second case's menu is
// open; the time-lapse panel fades out and back in the time-lapse mode.
TEST_F(RecordingScreenTest, TheSystemsFullScreenControlsHideEachModesOwnViews)
{
    settings_->viewfinder().setHistogramEnabled(true);
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_EQ(screen_->captureMode()->captureModeType(), CaptureModeType::photo);
    frames_->runFor(0.5);
    auto *histogram = screen_->histogramView();
    ASSERT_TRUE(histogram->isVisible());
    screen_->setSystemCaptureControlsActive(true);
    frames_->runFor(0.6);
    EXPECT_FALSE(histogram->isVisible());
    screen_->setSystemCaptureControlsActive(false);
    frames_->runFor(0.6);
    EXPECT_TRUE(histogram->isVisible());

    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::timelapse));
    ASSERT_TRUE(runCamera([&] {
        return screen_->captureMode()->captureModeType() == CaptureModeType::timelapse && screen_->cameraLoaded();
    }));
    frames_->runFor(0.5);
    ASSERT_TRUE(screen_->timelapseViewPlaced());
    QWidget *panel = screen_->timelapseView();
    EXPECT_DOUBLE_EQ(app::viewOpacity(panel), 1.0);
    screen_->setSystemCaptureControlsActive(true);
    EXPECT_DOUBLE_EQ(app::viewOpacity(panel), 0.0);
    screen_->setSystemCaptureControlsActive(false);
    EXPECT_DOUBLE_EQ(app::viewOpacity(panel), 1.0);
}

TEST_F(RecordingScreenTest, StorageEventsShowTheFolderBadgeAndTheTwoAlerts)
{
    const auto folder = root_ / "Clips";
    fs::create_directories(folder);
    settings_->shared().setGlobalStorageLocation({false, URLBookmark::make(folder)});
    ASSERT_TRUE(loadAndWaitForMode());
    auto *gallery = screen_->bottomCaptureBarView()->galleryThumbContainerView();
    ASSERT_TRUE(runCamera([&] { return gallery->directoryView() != nullptr; }));
    EXPECT_EQ(gallery->directoryView()->url(), fs::canonical(folder));
    EXPECT_EQ(gallery->directoryView()->menuTitle(), "Saving to Clips");
    QAction *stopUsing = gallery->directoryView()->menu()->findChild<QAction *>("StopUsing");
    ASSERT_TRUE(stopUsing);
    stopUsing->trigger();
    ASSERT_TRUE(runCamera([&] { return gallery->directoryView() == nullptr; }));
    EXPECT_TRUE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    EXPECT_TRUE(settings_->shared().globalStorageLocation().customDirectory.has_value()) << "the folder is remembered";
    EXPECT_FALSE(alert()->isShowing());

    auto page = [&] { return screen_->findChild<QWidget *>("mediaLocationScreen"); };
    screen_->showMediaLocationSettings();
    ASSERT_TRUE(page());
    auto &presenter = *screen_->cameraPresenter();
    presenter.handleStorageUnavailable(std::string("Clips"), std::string("The directory was deleted."));
    ASSERT_TRUE(runCamera([&] { return alert()->isShowing(); }));
    EXPECT_FALSE(page()) << "the page that covered the screen is closed";
    EXPECT_EQ(alert()->title(), "Storage Unavailable");
    EXPECT_EQ(alert()->message(),
              "The previously selected media directory \"Clips\" is no longer available. The directory was deleted.");
    QStringList titles;
    for (auto *b : alert()->buttons())
        titles << b->text();
    EXPECT_EQ(titles, (QStringList{"Choose a new location", "Save to Camera Roll instead"}));
    QTest::mouseClick(alertButton("Choose a new location"), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return page() != nullptr; }));
    EXPECT_FALSE(alert()->isShowing());

    QTest::mouseClick(page()->findChild<QPushButton *>("closeMediaLocation"), Qt::LeftButton);
    EXPECT_FALSE(page());
    presenter.offerExternalStorage(std::nullopt);
    ASSERT_TRUE(runCamera([&] { return alert()->isShowing(); }));
    EXPECT_EQ(alert()->title(), "External Storage Connected");
    EXPECT_EQ(alert()->message(), "The device \"Unknown\" is now available for saving media. Would you like to "
                                  "configure Fotaro to use it?");
    QTest::mouseClick(alertButton("Configure in settings"), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return page() != nullptr; }));
}

TEST_F(RecordingScreenTest, ThePresentersAlertsShowOneAtATimeAndTheirButtonsAnswer)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto &presenter = *screen_->cameraPresenter();
    std::vector<bool> answers;
    presenter.showVideoAlert(VideoCaptureMode::noAudioTitle(), VideoCaptureMode::noAudioMessage(), "Continue",
                             [&](bool proceed) { answers.push_back(proceed); });
    presenter.showOpenSettingsAlert(VideoCaptureMode::microphoneDeniedTitle(),
                                    VideoCaptureMode::microphoneDeniedMessage(), "Continue Without Audio");
    presenter.showOutOfStorageAlert();
    presenter.showStorageWarning("The system caches hold much of the free space.");

    struct Shown {
        std::string title, message;
        QStringList buttons;
        QString click;
    };
    const Shown expected[] = {
        {VideoCaptureMode::noAudioTitle(), VideoCaptureMode::noAudioMessage(), {"Continue", "Cancel"}, "Cancel"},
        {VideoCaptureMode::microphoneDeniedTitle(), VideoCaptureMode::microphoneDeniedMessage(),
         {"Open Settings", "Continue Without Audio"}, "Continue Without Audio"},
        {CameraPresenter::outOfStorageTitle(), CameraPresenter::outOfStorageMessage(), {"OK"}, "OK"},
        {"Storage Warning", "The system caches hold much of the free space.", {"OK"}, "OK"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto &e = expected[i];
        SCOPED_TRACE(e.title);
        ASSERT_TRUE(alert()->isShowing());
        EXPECT_EQ(alert()->waiting(), std::size(expected) - i);
        EXPECT_EQ(alert()->title().toStdString(), e.title);
        EXPECT_EQ(alert()->message().toStdString(), e.message);
        QStringList titles;
        for (auto *b : alert()->buttons())
            titles << b->text();
        EXPECT_EQ(titles, e.buttons);
        EXPECT_TRUE(QRectF(screen_->rect()).contains(QRectF(alert()->geometry())));
        ASSERT_TRUE(alertButton(e.click));
        QTest::mouseClick(alertButton(e.click), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(alert()->isShowing());
    EXPECT_EQ(answers, std::vector<bool>{false}) << "Cancel answers no";

    // "Continue" answers yes.
    presenter.showVideoAlert("Warning: No Audio", "", "Continue", [&](bool proceed) { answers.push_back(proceed); });
    QTest::mouseClick(alertButton("Continue"), Qt::LeftButton);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(RecordingScreenTest, ContactUsOpensTheSupportCentreWhoseBugReportCarriesTheArchive)
{
    // A stand-in mail client on PATH keeps its arguments and the attachment. It
    // names the arguments' file last, so that once that file is there the copy
    // of the attachment is whole (the client runs beside the test).
    const fs::path bin = fs::temp_directory_path() / "mail-client";
    const fs::path kept = fs::temp_directory_path() / "mail-kept";
    fs::create_directories(bin);
    fs::create_directories(kept);
    {
        std::ofstream script(bin / "xdg-email");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (kept / "args.tmp").string()
               << "'\nwhile [ $# -gt 0 ]; do if [ \"$1\" = --attach ]; then cp \"$2\" '" << kept.string()
               << "/'; fi; shift; done\nmv '" << (kept / "args.tmp").string() << "' '" << (kept / "args").string()
               << "'\n";
    }
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    testing_support::ScopedEnvironment onPath("PATH", path.c_str());

    settings_->general().setUserID(std::string("user-42"));
    ASSERT_TRUE(loadAndWaitForMode());
    screen_->cameraPresenter()->showCaptureFailureAlert();
    MainQueue::drain();
    auto *failure = screen_->captureFailureAlert();
    ASSERT_TRUE(failure->isShowing());
    QTest::mouseClick(failure->contactUsButton(), Qt::LeftButton);
    EXPECT_FALSE(failure->isShowing());
    auto *support = screen_->findChild<app::AppSupportCenterView *>();
    ASSERT_TRUE(support);
    EXPECT_TRUE(support->isVisible());
    // Pushed on the settings screen under its title.
    ASSERT_TRUE(screen_->settingsMenu());
    EXPECT_TRUE(screen_->settingsMenu()->isAncestorOf(support));
    EXPECT_EQ(screen_->settingsMenu()->titleLabel()->text(), "App Support");
    screen_->cameraPresenter()->showCaptureFailureAlert();
    MainQueue::drain();
    QTest::mouseClick(failure->contactUsButton(), Qt::LeftButton);
    EXPECT_EQ(screen_->findChildren<app::AppSupportCenterView *>().size(), 1) << "one support centre at a time";

    ASSERT_TRUE(support->includeDiagnostics());
    QTest::mouseClick(support->reportButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        MainQueue::drain();
        return fs::exists(kept / "args");
    }, 30000)) << "the mail client was not started";
    ASSERT_TRUE(fs::exists(kept / "diagnostics.zip"));
    std::ifstream args(kept / "args");
    std::string first, subject;
    std::getline(args, first);
    std::getline(args, subject);
    EXPECT_EQ(first, "--subject");
    EXPECT_EQ(subject, "Bug Report \u2013 Fotaro App");
    const std::string check = "unzip -tq '" + (kept / "diagnostics.zip").string() + "' > /dev/null 2>&1";
    const int status = std::system(check.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string list = "unzip -l '" + (kept / "diagnostics.zip").string() + "' | grep -c 'diagnostics/' > '" +
                             (kept / "count").string() + "'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    std::ifstream count(kept / "count");
    int entries = 0;
    count >> entries;
    EXPECT_EQ(entries, 4) << "the folder, app_session.log, device_info.txt and video_log.txt";
}

// The report reads the saving folder as the capture path does: a folder renamed
// since it was chosen is found again, and the renewed bookmark is stored.
TEST_F(RecordingScreenTest, TheBugReportsArchiveStoresTheRenewedBookmarkOfAMovedFolder)
{
    const fs::path bin = fs::temp_directory_path() / "mail-client-bookmark";
    const fs::path kept = fs::temp_directory_path() / "mail-kept-bookmark";
    fs::remove_all(kept);
    fs::create_directories(bin);
    fs::create_directories(kept);
    {
        std::ofstream script(bin / "xdg-email");
        script << "#!/bin/sh\nwhile [ $# -gt 0 ]; do if [ \"$1\" = --attach ]; then cp \"$2\" '" << kept.string()
               << "/'; fi; shift; done\ntouch '" << (kept / "done").string() << "'\n";
    }
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    testing_support::ScopedEnvironment onPath("PATH", path.c_str());

    const auto chosen = root_ / "Shoot/Clips";
    const auto moved = root_ / "Shoot/Clips renamed";
    fs::create_directories(chosen);
    settings_->shared().setGlobalStorageLocation({false, URLBookmark::make(chosen)});
    ASSERT_TRUE(loadAndWaitForMode());
    screen_->contactSupport();
    MainQueue::drain();
    auto *support = screen_->findChild<app::AppSupportCenterView *>();
    ASSERT_TRUE(support);
    ASSERT_TRUE(support->includeDiagnostics());
    // Moved while the support centre is up: the report is the first to read it.
    fs::rename(chosen, moved);
    ASSERT_TRUE(settings_->shared().globalStorageLocation().customDirectory->isStale);
    QTest::mouseClick(support->reportButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        MainQueue::drain();
        return fs::exists(kept / "done");
    }, 30000)) << "the mail client was not started";

    const auto stored = settings_->shared().globalStorageLocation();
    ASSERT_TRUE(stored.customDirectory.has_value());
    EXPECT_FALSE(stored.customDirectory->isStale) << "the renewed bookmark was not stored";
    ASSERT_TRUE(stored.customDirectory->url.has_value());
    EXPECT_TRUE(fs::equivalent(*stored.customDirectory->url, moved));
    const std::string report = "unzip -p '" + (kept / "diagnostics.zip").string() +
                               "' diagnostics/device_info.txt > '" + (kept / "device_info.txt").string() + "'";
    ASSERT_EQ(std::system(report.c_str()), 0);
    std::ifstream lines(kept / "device_info.txt");
    std::string line, global;
    while (std::getline(lines, line))
        if (line.starts_with("Global: "))
            global = line;
    EXPECT_TRUE(global.starts_with("Global: Custom \u2013 ")) << global;
}

TEST(RecordingTimeText, LeadingZerosAreDimmed)
{
    const struct {
        int seconds;
        const char *text;
        int dimmed;
    } rows[] = {
        {0, "00:00:00", 8},     {7, "00:00:07", 7},     {42, "00:00:42", 6},     {309, "00:05:09", 4},
        {723, "00:12:03", 3},   {3723, "01:02:03", 1},  {36000, "10:00:00", 0}, {-5, "00:00:00", 8},
    };
    for (const auto &row : rows)
        EXPECT_EQ(recordingTimeText(row.seconds), (RecordingTimeText{row.text, row.dimmed})) << row.seconds;
}

}  // namespace
}  // namespace app_test
