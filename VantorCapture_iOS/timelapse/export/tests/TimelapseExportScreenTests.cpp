// The export screen and its player view on the offscreen platform, over a
// temporary photo library and a recording share sheet: the option rows by
// format, the summary, the free-space refusal, the album question, a movie
// export that ends in the share sheet, a failing one that shares nothing and
// lets the user try again, and the overlay that sits on a letterboxed video.

#include <App/TimelapseExport/TimelapseExportScreen.h>

#include <App/MediaStorage/CameraRollData.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/UI/FontSize.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>
#include <Platform/Photos/Photos.h>

#include "StillTestSupport.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using platform::dispatch::MainQueue;

// One id runs through the folder name, the frame file names and the movie name expected after an
// export, so all three change together.
constexpr const char *kId = "20261217093005042";

// An output stream does not create folders, so the parents are made first. The stream is a
// temporary and closes at the end of the statement, so a reader that follows finds all the bytes
// on disk.
void writeFile(const fs::path &path, const media::Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// Keeps the row's order, so a comparison with a list checks the order of the buttons as well as
// their names.
QStringList titles(const std::vector<QPushButton *> &buttons)
{
    QStringList out;
    for (auto *b : buttons)
        out << b->text();
    return out;
}

// Reads the dynamic property "selected" and returns the first button that has it set, or an empty
// string when none has.
QString selected(const std::vector<QPushButton *> &buttons)
{
    for (auto *b : buttons)
        if (b->property("selected").toBool())
            return b->text();
    return {};
}

// The title must match exactly, including case. A title that is not in the row gives a null
// pointer.
QPushButton *button(const std::vector<QPushButton *> &buttons, const QString &title)
{
    for (auto *b : buttons)
        if (b->text() == title)
            return b;
    return nullptr;
}

// Builds ten small JPEG frames on disk and opens the screen over them. Each test calls open()
// itself, so it can first change the folders or choose the free space.
class ExportScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = still_test::makeTempDir("export-screen");
        caches = root / "Caches";
        folder = root / "Documents" / (std::string("timelapse-") + kId);
        fs::create_directories(caches);
        for (int i = 1; i <= 10; ++i) {
            auto pixels = media::PixelBuffer::make(64, 48, media::pixel_format::bgra32);
            // Red rises from left to right and green grows with the frame number, from 0.05 in
            // frame 1 to 0.5 in frame 10, so no two frames are painted alike.
            still_test::fill(*pixels, [&](int x, int) { return still_test::Rgb{x / 64.0, 0.05 * i, 0.3}; });
            writeFile(folder / frameFileName(kId, camera::PhotoCodecType::jpeg, i),
                      *media::encodeJPEG(*pixels, media::EncodeOptions{}));
        }
    }
    // The screen goes first, then the queue is drained so that blocks still waiting run while the
    // library and the folders exist. The error code overload keeps a failed removal from throwing.
    void TearDown() override
    {
        screen.reset();
        MainQueue::drain();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A second call replaces the screen, and the reference from the first call is dead from then
    // on. Without an argument the free space is reported as unknown, and the movie test shows that
    // an export still goes ahead.
    TimelapseExportViewController &open(std::optional<std::int64_t> freeBytes = std::nullopt)
    {
        TimelapseExportViewController::Services services;
        services.presenter.cachesDirectory = caches;
        services.presenter.cameraRoll = CameraRollData::make([lib = library.library()] { return lib; },
                                                             root / "Recovered");
        services.freeSpace = [freeBytes] { return freeBytes; };
        services.shareSheet = sheet;
        // Fixed here so that the format row does not depend on the encoders of the machine that
        // runs the tests.
        services.supportsHEVC = false;
        screen = std::make_unique<TimelapseExportViewController>(*TimelapsePhotoGroup::make(folder, caches), services);
        // The tests send real mouse events to the middle of each button, so the screen needs a
        // size and a layout before the first click.
        screen->resize(390, 844);
        screen->show();
        return *screen;
    }
    // Two queues have to move: qWaitFor runs Qt's event loop, and the condition drains the
    // platform's main queue before each check. Returns false when the time runs out.
    bool pumpUntil(const std::function<bool()> &done, int ms = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                MainQueue::drain();
                return done();
            },
            ms);
    }

    fs::path root, caches, folder;
    platform::photos::TemporaryLibrary library;
    // Shared with the screen, so a test can still ask what was presented, and close the sheet,
    // from outside.
    std::shared_ptr<platform::share::RecordingShareSheet> sheet = std::make_shared<platform::share::RecordingShareSheet>();
    std::unique_ptr<TimelapseExportViewController> screen;
};

TEST_F(ExportScreen, RowsAndSummaryFollowTheChoices)
{
    auto &s = open();
    EXPECT_EQ(titles(s.formatButtons()), (QStringList{"H264", "JPG"})) << "no HEVC encoder: no HEVC button";
    EXPECT_EQ(selected(s.formatButtons()), "H264");
    EXPECT_EQ(selected(s.resolutionButtons()), "MAX");
    EXPECT_EQ(selected(s.qualityButtons()), "Standard");
    EXPECT_EQ(selected(s.fpsButtons()), "30");
    // Ten frames at 30 fps last 0.33 s, and 40 Mb/s over that time is 13.3 Mb, or 1.67 MB, shown
    // as 1.7. At 60 fps the same frames last 0.17 s, shown as 0.2.
    EXPECT_EQ(s.summary(), (std::array<QString, 3>{"ESTIMATED SIZE: 1.7 MB", "BITRATE: 40.0 Mbps",
                                                   "VIDEO DURATION: 0.3 sec"}));
    QTest::mouseClick(button(s.fpsButtons(), "60"), Qt::LeftButton);
    EXPECT_EQ(selected(s.fpsButtons()), "60");
    EXPECT_EQ(s.summary()[2], "VIDEO DURATION: 0.2 sec");
    QTest::mouseClick(button(s.formatButtons(), "JPG"), Qt::LeftButton);
    EXPECT_TRUE(s.resolutionRow()->isHidden());
    EXPECT_TRUE(s.qualityRow()->isHidden());
    EXPECT_TRUE(s.fpsRow()->isHidden());
    EXPECT_FALSE(s.albumNote()->isHidden());
    // The ten 64 x 48 files together stay below one megabyte, and only whole megabytes are shown.
    // Bit rate and duration mean nothing for stills, so their lines are empty.
    EXPECT_EQ(s.summary(), (std::array<QString, 3>{"TOTAL SIZE: 0 MB", "", ""}));
}

TEST_F(ExportScreen, TooLittleSpaceRefusesExactlyTwoGibibytesDoNot)
{
    {
        // One byte below 2 GiB. The movie itself would be under 2 MB, so it is the fixed minimum
        // that refuses here and not the estimate.
        auto &s = open(std::int64_t(2'147'483'647));
        QTest::mouseClick(s.exportButton(), Qt::LeftButton);
        ASSERT_TRUE(s.shownAlert());
        EXPECT_EQ(s.shownAlert()->first, "Cannot export timelapse");
        EXPECT_TRUE(s.exportButton()->isEnabled());
        EXPECT_TRUE(s.progressView()->isHidden());
    }
    auto &s = open(std::int64_t(2'147'483'648));
    QTest::mouseClick(s.exportButton(), Qt::LeftButton);
    EXPECT_FALSE(s.shownAlert());
    EXPECT_FALSE(s.exportButton()->isEnabled());
    EXPECT_FALSE(s.progressView()->isHidden());
    // Waits for the export to end, so that TearDown does not remove the screen and its folders in
    // the middle of it.
    ASSERT_TRUE(pumpUntil([&] { return sheet->isOpen(); }));
}

TEST_F(ExportScreen, AMovieEndsInTheShareSheetAndTheScreenCloses)
{
    auto &s = open();
    // The frames are 64 x 48, so a 1280 x 720 movie can only come from this choice; the default
    // MAX keeps the frames' own size.
    QTest::mouseClick(button(s.resolutionButtons(), "720P"), Qt::LeftButton);
    QTest::mouseClick(s.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return sheet->isOpen(); }));
    ASSERT_EQ(sheet->presented().size(), 1u);
    ASSERT_EQ(sheet->presented()[0].size(), 1u);
    const fs::path movie = sheet->presented()[0][0];
    EXPECT_EQ(movie, caches / fmt::format("VNTR_LAPSE_{}.mov", kId));
    EXPECT_EQ(still_test::run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                              still_test::quoted(movie)),
              "1280,720\n");
    // The screen stays open beneath the sheet and closes only once the sheet has been closed.
    EXPECT_FALSE(s.isDismissed());
    sheet->close();
    EXPECT_TRUE(s.isDismissed());
}

// The bar's CANCEL is the shared text button, in the accent colour, and closes the screen.
TEST_F(ExportScreen, CancelIsTheBarsTextButtonAndCloses)
{
    auto &s = open();
    auto *cancel = qobject_cast<app::TextualNavigationBarButton *>(s.cancelButton());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "CANCEL");
    EXPECT_TRUE(cancel->isFlat());
    // The expected size goes through the same layoutFont call, so the check holds whatever scaling
    // that call applies to 12.
    EXPECT_EQ(cancel->font().pixelSize(), platform::ui::layoutFont(QFont(), 12).pixelSize());
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    // QColor::name gives lower-case hex digits while a style sheet may use either case, so case is
    // ignored.
    EXPECT_TRUE(cancel->styleSheet().contains(accent.name(), Qt::CaseInsensitive)) << cancel->styleSheet().toStdString();
    EXPECT_FALSE(s.isDismissed());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(s.isDismissed());
}

TEST_F(ExportScreen, AFailedMovieIsNotSharedAndExportCanBeTriedAgain)
{
    fs::remove_all(caches);
    // A plain file now stands where the caches folder was. This has to happen before open(), which
    // hands that path to the screen and the group.
    writeFile(caches, media::Bytes{1});  // the writer cannot make its file
    auto &s = open();
    QTest::mouseClick(s.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return s.shownAlert().has_value(); }));
    EXPECT_EQ(s.shownAlert()->first, "Error Exporting Video");
    EXPECT_EQ(s.shownAlert()->second, "Unable to export at this time. Please make sure device has enough storage.");
    EXPECT_TRUE(sheet->presented().empty());
    EXPECT_TRUE(s.exportButton()->isEnabled());
    EXPECT_TRUE(s.progressView()->isHidden());
    EXPECT_FALSE(s.isDismissed());
}

TEST_F(ExportScreen, AnAlbumNeedsANameAndSaysHowManyFramesItGot)
{
    auto &s = open();
    QTest::mouseClick(button(s.formatButtons(), "JPG"), Qt::LeftButton);
    QTest::mouseClick(s.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(s.albumNameDialog());
    EXPECT_EQ(s.albumNameDialog()->windowTitle(), "Album Name?");
    EXPECT_FALSE(s.exportButton()->isEnabled());
    // Rejecting the question must enable the button again, otherwise the click two lines down
    // would do nothing.
    s.albumNameDialog()->reject();
    EXPECT_TRUE(s.exportButton()->isEnabled()) << "Cancel: choosing again";
    QTest::mouseClick(s.exportButton(), Qt::LeftButton);
    s.albumNameDialog()->setTextValue("");
    s.albumNameDialog()->accept();
    ASSERT_TRUE(s.shownAlert());
    EXPECT_EQ(s.shownAlert()->second, "Please provide the name of the album") << "an empty name is refused";
    EXPECT_TRUE(s.exportButton()->isEnabled());
    // The wait further down ends as soon as an alert is present, so the refusal has to be cleared
    // first or it would be taken for the result.
    s.dismissAlert();
    QTest::mouseClick(s.exportButton(), Qt::LeftButton);
    s.albumNameDialog()->setTextValue("Trip");
    s.albumNameDialog()->accept();
    ASSERT_TRUE(pumpUntil([&] { return s.shownAlert().has_value(); }));
    EXPECT_EQ(s.shownAlert()->first, "Export Complete");
    EXPECT_EQ(s.shownAlert()->second, QString("10 frames were saved to the album \u201cTrip\u201d."));
    s.dismissAlert();
    // The screen closes some time after the alert is dismissed, so this waits up to two seconds
    // instead of checking at once.
    EXPECT_TRUE(pumpUntil([&] { return s.isDismissed(); }, 2000));
}

// A fixed picture of any size for the player.
struct StillSource final : platform::player::PlayerSource {
    int w, h;
    StillSource(int w, int h) : w(w), h(h) {}
    platform::player::Time duration() const override { return platform::player::Time::make(10, 1); }
    // Ignores the time asked for and leaves the pixels unpainted, since only the picture's size
    // matters to the layout.
    platform::player::Image frameAt(const platform::player::Time &) override
    {
        return media::PixelBuffer::make(w, h, media::pixel_format::bgra32);
    }
};

// Zoom, pause and resume share one list so that their order can be checked; seek fractions are
// kept apart.
struct PlayerRequests : TimelapseVideoPlayerDelegate {
    std::vector<std::string> calls;
    std::vector<double> seeks;
    void toggleZoom() override { calls.push_back("zoom"); }
    void pausePlayback() override { calls.push_back("pause"); }
    void resumePlayback() override { calls.push_back("resume"); }
    void seekPlayback(double f) override { seeks.push_back(f); }
};

TEST(TimelapsePlayerView, TheOverlaySitsOnTheVideoAndADragScrubsIt)
{
    auto player = platform::player::Player::make();
    player->replaceCurrentItem(platform::player::PlayerItem::make(std::make_shared<StillSource>(90, 160)));
    TimelapseVideoPlayerView view(player);
    PlayerRequests requests;
    view.setDelegate(&requests);
    view.resize(400, 400);
    view.show();
    view.refresh();
    // A portrait movie in a square view: bars left and right.
    EXPECT_EQ(view.videoRect(), QRectF(87.5, 0, 225, 400));
    EXPECT_EQ(view.overlayContainer()->geometry(), view.videoRect().toRect());
    // 3725 s is 3600 + 2 x 60 + 5, hence 01:02:05.
    view.updatePlayback(3725, 12, 300);
    EXPECT_EQ(view.timerLabel()->text(), "01:02:05");
    EXPECT_EQ(view.framesLabel()->text(), "FRAME 12/300");
    view.updatePlayback(59, 0, 300);
    EXPECT_EQ(view.timerLabel()->text(), "00:00:59");
    EXPECT_EQ(view.framesLabel()->text(), "FRAME 0/300");

    // x 10 lies left of the video, so the fraction is held at 0 instead of going negative. The
    // release at 395 lies beyond the right edge at 312.5 and is held at 1.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 200));
    EXPECT_FALSE(view.verticalProgressBar()->isHidden());
    EXPECT_EQ(view.verticalProgressBar()->x(), 87) << "held on the video's left edge";
    QTest::mouseMove(&view, QPoint(200, 200));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(395, 200));
    EXPECT_TRUE(view.verticalProgressBar()->isHidden());
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"pause", "resume"}));
    // Press, move and release send one seek each; the move to x 200 gives 112.5 / 225 = 0.5.
    ASSERT_EQ(requests.seeks.size(), 3u);
    EXPECT_DOUBLE_EQ(requests.seeks[0], 0.0);
    EXPECT_NEAR(requests.seeks[1], (200 - 87.5) / 225, 1e-9);
    EXPECT_DOUBLE_EQ(requests.seeks[2], 1.0);
    QTest::mouseClick(view.zoomButton(), Qt::LeftButton);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 100));
    // A double-click also presses and releases on the view, so a resume comes last and the zoom
    // request is looked for anywhere in the list.
    EXPECT_EQ(requests.calls.back(), "resume");
    EXPECT_NE(std::find(requests.calls.begin(), requests.calls.end(), "zoom"), requests.calls.end());
}

}  // namespace
}  // namespace app

// Widgets need a QApplication before the first one is made, so the tests run through this entry
// point.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
