// The capture-failure alert over a plain parent widget: shown from the main queue
// once asked for, one alert however often it is asked, its texts and actions, and
// the cause when the user's photo library cannot be opened.

#include <App/CameraScreen/CaptureFailureAlert.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using app::CaptureFailureAlert;
using platform::dispatch::MainQueue;

TEST(CaptureFailureAlert, ShowsOnceAskedAndItsActionsCloseIt)
{
    QWidget parent;
    parent.resize(390, 844);
    parent.show();
    int contacts = 0;
    auto *alert = new CaptureFailureAlert(&parent, [&] { ++contacts; });
    EXPECT_FALSE(alert->isShowing());
    alert->request();
    EXPECT_FALSE(alert->isShowing()) << "shown from the main queue, not within the request";
    alert->request();
    MainQueue::drain();
    ASSERT_TRUE(alert->isShowing());
    EXPECT_EQ(parent.findChildren<CaptureFailureAlert *>().size(), 1);
    const auto labels = alert->findChildren<QLabel *>();
    QStringList texts;
    for (auto *label : labels)
        if (label->isVisible())
            texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Capture Error",
                                  "Please try restarting the app or contact Vantor support for help with troubleshooting."}));
    EXPECT_EQ(alert->contactUsButton()->text(), "Contact us");
    EXPECT_EQ(alert->cancelButton()->text(), "Cancel");
    // It lies over the bottom of the screen, inside it.
    EXPECT_TRUE(parent.rect().contains(alert->geometry()));
    EXPECT_GT(alert->geometry().center().y(), parent.height() / 2);

    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(alert->isShowing());
    EXPECT_EQ(contacts, 0);
    alert->request();
    MainQueue::drain();
    QTest::mouseClick(alert->contactUsButton(), Qt::LeftButton);
    EXPECT_FALSE(alert->isShowing());
    EXPECT_EQ(contacts, 1);
}

// When the user's library cannot be opened, the alert says why.
TEST(CaptureFailureAlert, SaysWhyTheLibraryCannotBeOpened)
{
    namespace fs = std::filesystem;
    const auto blocker = fs::temp_directory_path() / ("vantor-alert-" + std::to_string(::getpid()));
    std::ofstream(blocker) << "a file where the library's folder should be";
    const char *before = std::getenv("VANTOR_PHOTOS_LIBRARY");
    const std::string saved = before ? before : "";
    ::setenv("VANTOR_PHOTOS_LIBRARY", (blocker / "Library").c_str(), 1);
    platform::photos::Library::setShared(nullptr);
    EXPECT_FALSE(platform::photos::Library::shared());

    QWidget parent;
    parent.resize(390, 844);
    parent.show();
    auto *alert = new CaptureFailureAlert(&parent, {});
    alert->request();
    MainQueue::drain();
    EXPECT_TRUE(alert->causeLabel()->isVisible());
    EXPECT_TRUE(alert->causeLabel()->text().startsWith("The photo library cannot be opened: "))
        << alert->causeLabel()->text().toStdString();

    if (before)
        ::setenv("VANTOR_PHOTOS_LIBRARY", saved.c_str(), 1);
    else
        ::unsetenv("VANTOR_PHOTOS_LIBRARY");
    platform::photos::Library::setShared(nullptr);
    fs::remove(blocker);
}

// A cause the capture knows ("The library folder cannot be written") is shown under the
// message; the next plain request goes back to what the alert finds itself.
TEST(CaptureFailureAlert, AKnownCauseIsShownUnderTheMessage)
{
    QWidget parent;
    parent.resize(390, 844);
    parent.show();
    auto *alert = new CaptureFailureAlert(&parent, [] {});
    const auto visibleTexts = [&] {
        QStringList texts;
        for (auto *label : alert->findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        return texts;
    };
    alert->request("The library folder cannot be written");
    MainQueue::drain();
    ASSERT_TRUE(alert->isShowing());
    EXPECT_EQ(visibleTexts(), (QStringList{"Capture Error",
                                           "Please try restarting the app or contact Vantor support for help with "
                                           "troubleshooting.",
                                           "The library folder cannot be written"}));
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    alert->request();
    MainQueue::drain();
    EXPECT_EQ(visibleTexts().size(), 2);
}

}  // namespace
