// The camera screen during a recording, driven through the presenter on the
// simulated phone: the stop square, the busy shutter, the bars and the readout; the
// presenter's alerts one at a time with their buttons; the support mail of
// "Contact us"; the readout's text by table.

#include "CameraScreenFixture.h"

#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

namespace app_test {
namespace {

class RecordingOpener final : public UrlOpener {
public:
    std::vector<std::string> opened;
    void open(const std::string &url) override { opened.push_back(url); }
    bool canOpen(const std::string &) override { return true; }
};

class RecordingScreenTest : public CameraScreenTest {
protected:
    // The shutter's recording look: a red ring around the stop square (the disc gone).
    static bool showsStopSquare(const CaptureButton &button)
    {
        return !button.stopMarkHidden() && button.look().discOpacity < 0.01 && button.look().ring == QColor(Qt::red);
    }
    AlertView *alert() { return screen_->alertView(); }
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
    startVideoMode();
    auto *bar = screen_->bottomCaptureBarView();
    auto *button = bar->captureButton();
    EXPECT_FALSE(showsStopSquare(*button));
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
    auto *timer = screen_->recordingTimerView();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isVisible());
    EXPECT_EQ(timer->shown(), recordingTimeText(0));
    // Where the top toolbar was, inside the phone's screen.
    EXPECT_TRUE(screen_->screenFrame().contains(QRectF(timer->geometry())));

    ASSERT_TRUE(runCamera([&] { return screen_->cameraPresenter()->recordedSeconds() >= 3; }, 4));
    EXPECT_EQ(timer->shown().text, "00:00:03");
    EXPECT_EQ(timer->shown().dimmed, 7);
    const QImage shot = screen_->grab().toImage();
    shot.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/camera-screen-recording.png");

    QTest::mouseClick(button, Qt::LeftButton);
    // Finishing the movie: the shutter is busy and the readout says so, until the end.
    bool sawSaving = false;
    ASSERT_TRUE(runCamera(
        [&] {
            sawSaving = sawSaving || (button->busy() && timer->shown().text == "Saving...");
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
    EXPECT_FALSE(timer->isVisible());
    EXPECT_FALSE(screen_->cameraPresenter()->isMonitoringStorage());
    ASSERT_TRUE(runCamera([&] { return movies().size() == 1; }, 30)) << "the movie reaches the library";
}

// Storage events on the screen: the folder the mode saves into covers the gallery
// button with its badge, whose "Stop Using" goes back to the library; "Storage
// Unavailable" closes the media-location page that covered the screen and its
// "Choose a new location" opens it again; "External Storage Connected" offers the
// same page.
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

TEST_F(RecordingScreenTest, ContactUsOpensTheSupportMail)
{
    auto opener = std::make_shared<RecordingOpener>();
    UrlOpener::setShared(opener);
    settings_->general().setUserID(std::string("user-42"));
    ASSERT_TRUE(loadAndWaitForMode());
    screen_->cameraPresenter()->showCaptureFailureAlert();
    MainQueue::drain();
    auto *failure = screen_->captureFailureAlert();
    ASSERT_TRUE(failure->isShowing());
    QTest::mouseClick(failure->contactUsButton(), Qt::LeftButton);
    UrlOpener::setShared(nullptr);
    EXPECT_FALSE(failure->isShowing());
    ASSERT_EQ(opener->opened.size(), 1u);
    const QUrl url(QString::fromStdString(opener->opened[0]));
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "support@vantor.com");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QString::fromUtf8("Bug Report \u2013 Fotaro App"));
    const QStringList lines = query.queryItemValue("body", QUrl::FullyDecoded).split('\n');
    ASSERT_EQ(lines.size(), 4) << query.queryItemValue("body", QUrl::FullyDecoded).toStdString();
    EXPECT_TRUE(lines[1].startsWith("iOS "));
    EXPECT_TRUE(lines[2].startsWith("App Version: "));
    EXPECT_EQ(lines[3], " User ID: user-42");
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
