// The support centre as a person uses it, on Qt's offscreen platform: the mail
// buttons, the report with its archive, the export through the share sheet and the
// hidden event log.
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Support/AppSupportCenterView.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Share/Share.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

namespace fs = std::filesystem;

// Each test drives one real view with simulated mouse input and reads the outcome from two
// recorders: the list of mails its callback was given and a share sheet that notes what it was
// asked to present. Archive making finishes through the main queue, so tests that need an archive
// pump that queue until a condition holds, while the plain mail buttons are checked straight after
// the click. The view's temporary folder belongs to the fixture, which lets a test prove clean-up
// by finding that folder empty.
struct Sent {
    AppSupportEmailType type;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// Lets Qt process events and, on each poll, drains the platform main queue on this thread before
// asking `done`. Without the drain, results posted to that queue would never reach the view while
// a test waits. Returns false when `ms` runs out, so callers wrap it in an assertion.
bool pumpUntil(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor([&] {
        platform::dispatch::MainQueue::drain();
        return done();
    }, ms);
}

class SupportCenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        temporary = fs::temp_directory_path() / "support-centre";
        // Leftovers of an aborted run would break the later checks that the folder is empty.
        fs::remove_all(temporary);
        fs::create_directories(temporary);
        // The callback holds a plain `this`, so the view must not outlive the fixture's `sent`;
        // TearDown destroys it explicitly, and as the last declared member it would also go first.
        view = std::make_unique<AppSupportCenterView>(
            settings, events, [this](AppSupportEmailType t, std::optional<std::vector<std::uint8_t>> b) {
                sent.push_back({t, std::move(b)});
            });
        DiagnosticsSources sources;
        sources.temporaryDirectory = temporary;
        sources.exportLogs = [](double) { return std::vector<std::string>{"a line"}; };
        view->setDiagnosticsSources(sources);
        view->setShareSheet(sheet);
        view->resize(390, 844);
        view->show();
    }
    void TearDown() override
    {
        // Runs still answering are waited for before the view goes.
        pumpUntil([&] { return !view->isLoadingDiagnostics() && !view->isExportingDiagnostics(); });
        view.reset();
    }

    fs::path temporary;
    std::shared_ptr<AppSettingsProvider> settings =
        std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
    // The event sits at the clock's epoch, which gives the event log test a fixed timestamp to
    // compare with.
    DiagnosticsEventSource events = [] {
        return std::vector<DiagnosticsEvent>{{std::chrono::system_clock::time_point{}, "Recording started"}};
    };
    std::shared_ptr<platform::share::RecordingShareSheet> sheet = std::make_shared<platform::share::RecordingShareSheet>();
    std::vector<Sent> sent;
    std::unique_ptr<AppSupportCenterView> view;
};

TEST_F(SupportCenter, TheMailButtonsHandTheirKindToTheHost)
{
    QTest::mouseClick(view->askButton(), Qt::LeftButton);
    QTest::mouseClick(view->requestButton(), Qt::LeftButton);
    QTest::mouseClick(view->includeToggle(), Qt::LeftButton);  // off
    EXPECT_FALSE(view->includeDiagnostics());
    QTest::mouseClick(view->reportButton(), Qt::LeftButton);
    // No pumping comes before this check: without diagnostics the callback has to run within the
    // click itself. It is an assertion because the lines below index three entries.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, AppSupportEmailType::question);
    EXPECT_EQ(sent[1].type, AppSupportEmailType::featureRequest);
    EXPECT_EQ(sent[2].type, AppSupportEmailType::bugReport);
    for (const auto &s : sent)
        EXPECT_FALSE(s.bytes);
    EXPECT_FALSE(view->generatingRow()->isVisible());
    EXPECT_TRUE(view->versionLabel()->text().startsWith("v"));
}

// On a settings page (narrower than the camera screen) every button lies inside the
// centre's width: nothing is cut off at the right or needs a sideways scroll.
TEST_F(SupportCenter, EveryButtonFitsANarrowPage)
{
    view->resize(343, 760);
    // Lets the pending resize and layout work run, so the positions read below belong to the
    // narrow width.
    QApplication::processEvents();
    for (QPushButton *button : {view->askButton(), view->requestButton(), view->includeToggle(), view->reportButton(),
                                view->exportButton()}) {
        const QRect inView(button->mapTo(view.get(), QPoint(0, 0)), button->size());
        EXPECT_GE(inView.left(), 0) << button->text().toStdString();
        // QRect's right() is left + width - 1, the last column covered. In a view 343 wide the
        // largest allowed value is therefore 342.
        EXPECT_LE(inView.right(), view->width() - 1) << button->text().toStdString();
    }
}

TEST_F(SupportCenter, AReportWithDiagnosticsCarriesAWholeArchive)
{
    ASSERT_TRUE(view->includeDiagnostics());
    QTest::mouseClick(view->reportButton(), Qt::LeftButton);
    QTest::mouseClick(view->reportButton(), Qt::LeftButton);  // ignored while the archive is made
    // Checked before anything is pumped: the loading state must be set by the click itself, which
    // is what lets the second click be ignored.
    EXPECT_TRUE(view->isLoadingDiagnostics());
    EXPECT_TRUE(view->generatingRow()->isVisible());
    EXPECT_FALSE(view->includeToggle()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !sent.empty(); }));
    ASSERT_TRUE(sent[0].bytes);
    EXPECT_FALSE(view->isLoadingDiagnostics());
    EXPECT_TRUE(view->includeToggle()->isVisible());
    const fs::path copy = temporary / "received.zip";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // unzip opens the file.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char *>(sent[0].bytes->data()),
                                                std::streamsize(sent[0].bytes->size()));
    // `unzip -t` checks the stored data against its checksums without extracting it. std::system
    // returns a wait status, not an exit code, hence the two macros on the next line.
    const int status = std::system(("unzip -tq '" + copy.string() + "' > /dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The test's own copy has to go first, or the emptiness check would count it.
    fs::remove(copy);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the mail has the bytes: the archive went";
    // Gives a second archive, had the ignored click started one, time to arrive before the mails
    // are counted again.
    QTest::qWait(50);
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(SupportCenter, TwoQuickExportsMakeOneSheet)
{
    QTest::mouseClick(view->exportButton(), Qt::LeftButton);
    QTest::mouseClick(view->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return sheet->isOpen(); }));
    EXPECT_FALSE(view->isExportingDiagnostics());
    ASSERT_EQ(sheet->presented().size(), 1u);
    ASSERT_EQ(sheet->presented()[0].size(), 1u);
    const fs::path archive = sheet->presented()[0][0];
    EXPECT_EQ(archive.filename(), "diagnostics.zip");
    // The expected layout is temporary/<folder>/diagnostics.zip, so two steps up from the file
    // lead back to the fixture's folder.
    EXPECT_EQ(archive.parent_path().parent_path(), temporary) << "in a private folder of its own";
    // Equality with the whole mode means 0700 for the folder and 0600 for the file; a single group
    // or other bit fails the test.
    EXPECT_EQ(fs::status(archive.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(archive).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(view->sharedDiagnostics());
    // Cancelled (or saved elsewhere): the archive and its folder go.
    sheet->close();
    EXPECT_FALSE(view->sharedDiagnostics());
    EXPECT_TRUE(fs::is_empty(temporary));

    // Handed to a program that reads it later (a mail): it stays for that program.
    QTest::mouseClick(view->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return sheet->isOpen(); }));
    // The recorder keeps the earlier, closed presentation too, so the new one is the last entry.
    const fs::path mailed = sheet->presented().back()[0];
    platform::share::ShareResult result;
    result.action = platform::share::ShareAction::mail;
    // Both flags are set, as for a mail program that accepted the file but has yet to read it. The
    // view then drops its own reference while the file stays on disk.
    result.completed = result.filesStillNeeded = true;
    sheet->close(result);
    EXPECT_FALSE(view->sharedDiagnostics());
    EXPECT_TRUE(fs::is_regular_file(mailed));
}

TEST_F(SupportCenter, ALongPressOnTheIssueSectionShowsTheEventLog)
{
    QWidget *section = view->issueSection();
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::qWait(100);
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(10, 10));
    // Waiting on after the release shows that letting go cancels the press: a timer left running
    // would open the log during this time.
    QTest::qWait(600);
    EXPECT_FALSE(view->showEventLog()) << "a short press";
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(10, 10));
    // The button is still down here, so the log has to open during the hold and not on release.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->showEventLog(); }, 3000));
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(view->eventLogView());
    EXPECT_EQ(view->eventLogView()->toPlainText(), QString::fromUtf8("1970-01-01T00:00:00.000Z \u2013 Recording started"));
    view->dismissEventLog();
    EXPECT_FALSE(view->showEventLog());

    // With an empty event source there is nothing to show, so holding for 700 ms must leave the
    // log closed.
    AppSupportCenterView withoutLog(settings, {}, {});
    withoutLog.show();
    QTest::mousePress(withoutLog.issueSection(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::qWait(700);
    QTest::mouseRelease(withoutLog.issueSection(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(withoutLog.showEventLog());
}

TEST_F(SupportCenter, PresentedOverAHostUnderItsTitle)
{
    QWidget host;
    host.resize(390, 844);
    host.show();
    AppSupportCenterView *shown = presentSupportCenter(&host, settings, events, {});
    ASSERT_TRUE(shown);
    auto *title = host.findChild<QLabel *>("AppSupportTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "App Support");
    // A QPointer turns null when its object is destroyed, so the wait below proves that Back
    // deletes the view and does not merely hide it. The wait also allows for a deletion that
    // happens later in the event loop.
    QPointer<AppSupportCenterView> alive(shown);
    QTest::mouseClick(host.findChild<QPushButton *>("AppSupportBack"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
}

}  // namespace
}  // namespace app

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
