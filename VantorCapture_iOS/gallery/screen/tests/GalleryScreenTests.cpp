// The gallery screen under Qt's offscreen platform over a temporary library of files
// made by ffmpeg: what the grid shows is what sqlite3 lists, newest first in three
// columns with duration and RAW marks; selecting and deleting or favouriting changes
// the library (read back with sqlite3) through row changes, never a reset; a failed
// change keeps its items selected; the recovery prompt follows the folder's names.
// The time-lapse tab lists the groups the time-lapse library wrote, each with its
// first frame as ffmpeg decodes it, and deletes the chosen groups' folders.

#include <App/Gallery/GalleryViewController.h>
#include <App/Preview/ImagePageViewController.h>
#include <App/TimelapseExport/TimelapseExportScreen.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/OverlayViews.h>
#include <App/Gallery/GalleryTransitions.h>
#include <Platform/UI/FontSize.h>
#include <App/Preview/ImagePageViewController.h>
#include <Platform/Player/Player.h>

#include <App/MediaStorage/MediaRecovery.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>
#include <Platform/PhotosPrompt/DeletionPrompt.h>
#include <Platform/Share/Share.h>
#include <Platform/UI/Animation.h>
#include <Platform/UI/FrameClock.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

#include <fmt/format.h>
#include <Testing/OffscreenApplication.h>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using app::GalleryFilterMode;
using app::GalleryGridModel;
using app::GalleryViewController;
using photos_test::quoted;
using photos_test::run;

// A photo (with a DNG beside it when `raw`) or a 2-second movie, made by ffmpeg in
// `in` and moved into `library`; its identifier.
std::string saveMade(photos::Library &library, const fs::path &in, const std::string &name, bool raw = false)
{
    fs::create_directories(in);
    const auto file = in / name;
    const bool movie = name.ends_with(".MOV");
    run(movie ? fmt::format("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v mjpeg -f mov -y {}", quoted(file))
              : fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -y {}", quoted(file)));
    fs::path dng;
    if (raw) {
        dng = in / (fs::path(name).stem().string() + ".DNG");
        run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -f image2 -c:v tiff -y {}", quoted(dng)));
    }
    std::string id;
    EXPECT_TRUE(library.performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(movie ? photos::ResourceType::video : photos::ResourceType::photo, file, moved);
        if (raw)
            r.addResource(photos::ResourceType::alternatePhoto, dng, moved);
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    return id;
}

struct Library {
    photos::TemporaryLibrary temp;
    std::shared_ptr<app::PhotosModel> model = app::PhotosModel::make(temp.library());
    fs::path in = temp.root() / "in";

    Library() { temp->setAuthorizationStatus(photos::AuthorizationStatus::authorized); }

    std::string save(const std::string &name, bool raw = false) { return saveMade(*temp.library(), in, name, raw); }
    std::string newestFirst() const
    {
        return photos_test::sqlite(temp->indexPath(), "SELECT local_identifier FROM assets ORDER BY creation_date DESC");
    }
};

std::string shown(const GalleryGridModel &model)
{
    std::string out;
    for (const auto &a : model.assets())
        out += a.localIdentifier + "\n";
    return out;
}

// The frame clock the transitions run on, moved by the test, for the case's span.
struct ManualFrames {
    std::shared_ptr<platform::ui::ManualFrameClock> clock = std::make_shared<platform::ui::ManualFrameClock>();
    ManualFrames() { platform::ui::setFrameClock(clock); }
    ~ManualFrames() { platform::ui::setFrameClock(nullptr); }
    ManualFrames(const ManualFrames &) = delete;
    ManualFrames &operator=(const ManualFrames &) = delete;
};

void clickRow(GalleryViewController &screen, int row)
{
    auto *grid = screen.gridView();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(screen.gridModel()->index(row)).center());
}

struct Analytics {
    std::shared_ptr<app::RecordingAnalyticsLogger> logger = std::make_shared<app::RecordingAnalyticsLogger>();
    Analytics() { app::OutsideServices::setAnalytics(logger); }
    ~Analytics() { app::OutsideServices::setAnalytics(nullptr); }
    std::vector<app::RecordingAnalyticsLogger::Event> named(const std::string &name) const
    {
        std::vector<app::RecordingAnalyticsLogger::Event> found;
        for (const auto &e : logger->events())
            if (e.name == name)
                found.push_back(e);
        return found;
    }
};

// Six mixed captures: the grid lists them as sqlite3 does, newest first, three to a
// row, with duration and RAW marks and a picture in every cell; select 3 → Delete
// asks the library's question: Don't Allow keeps everything, Delete removes their rows
// and files; a favourite shows under Favorites. Every update is a
// row change (the model tester watches), none a reset.
TEST(GalleryScreen, ShowsTheLibraryAndDeletesAndFavouritesWithRowChanges)
{
    Library lib;
    Analytics analytics;
    std::vector<std::string> ids;
    ids.push_back(lib.save("a.JPG"));
    ids.push_back(lib.save("b.MOV"));
    ids.push_back(lib.save("c.JPG", true));
    ids.push_back(lib.save("d.JPG"));
    ids.push_back(lib.save("e.MOV"));
    ids.push_back(lib.save("f.JPG"));

    GalleryViewController screen(lib.model);
    auto *model = screen.gridModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 6; }, 60000));
    EXPECT_EQ(shown(*model), lib.newestFirst());
    EXPECT_EQ(std::to_string(model->rowCount()) + "\n", photos_test::sqlite(lib.temp->indexPath(), "SELECT COUNT(*) FROM assets"));
    EXPECT_EQ(screen.navigationTitle(), "Camera Roll");

    // Three columns: rows 0-2 side by side, row 3 below row 0.
    auto rect = [&](int row) { return screen.gridView()->visualRect(model->index(row)); };
    EXPECT_EQ(rect(0).top(), rect(2).top());
    EXPECT_LT(rect(0).left(), rect(1).left());
    EXPECT_LT(rect(1).left(), rect(2).left());
    EXPECT_EQ(rect(3).left(), rect(0).left());
    EXPECT_GT(rect(3).top(), rect(0).top());
    // Cells of 390 / 3 - 1 points, one point apart.
    EXPECT_EQ(screen.cellDelegate()->sizeHint({}, model->index(0)).width(), 390 / 3 - 1);
    EXPECT_EQ(rect(1).left() - rect(0).left(), 390 / 3);

    // Marks: the movies' durations, the RAW pair's overlay; a picture in every cell.
    auto rowOf = [&](const std::string &id) { return *model->rowOf(id); };
    auto text = [&](const std::string &id, int role) { return model->index(rowOf(id)).data(role).toString(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bool all = true;
            for (int row = 0; row < model->rowCount(); ++row)
                all = all && !model->index(row).data(GalleryGridModel::ThumbnailRole).value<QImage>().isNull();
            return all && !text(ids[1], GalleryGridModel::DurationTextRole).isEmpty() &&
                   !text(ids[4], GalleryGridModel::DurationTextRole).isEmpty() &&
                   !text(ids[2], GalleryGridModel::FormatOverlayRole).isEmpty();
        },
        60000));
    EXPECT_EQ(text(ids[1], GalleryGridModel::DurationTextRole), "00:02");
    EXPECT_EQ(text(ids[2], GalleryGridModel::FormatOverlayRole), "RAW");
    EXPECT_TRUE(text(ids[0], GalleryGridModel::FormatOverlayRole).isEmpty());
    EXPECT_TRUE(text(ids[0], GalleryGridModel::DurationTextRole).isEmpty());
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-grid.png");

    // A tap outside select mode opens the item full screen; BACK returns to the grid.
    clickRow(screen, 0);
    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(pager && pager->currentPage());
    EXPECT_EQ(pager->currentPage()->asset()->localIdentifier, screen.gridModel()->assets()[0].localIdentifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage() && !pager->currentPage()->image().isNull(); }, 60000));
    QTest::mouseClick(pager->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.previewView(); }, 5000));
    EXPECT_TRUE(screen.presenter()->selectedIdentifiers().empty());

    // Select 3 (the newest three) and delete them.
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.presenter()->selectMode());
    EXPECT_EQ(screen.navigationTitle(), "SELECT PHOTOS");
    std::vector<std::string> chosen;
    std::vector<fs::path> files;
    for (int row : {0, 1, 2}) {
        clickRow(screen, row);
        chosen.push_back(model->assets()[std::size_t(row)].localIdentifier);
        for (const auto &r : lib.temp->assetResources(model->assets()[std::size_t(row)]))
            files.push_back(r.fileURL);
    }
    EXPECT_EQ(screen.navigationTitle(), "3 SELECTED");
    screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-select.png");
    // The library asks first, as the program has it ask: Don't Allow keeps every row,
    // file and the selection; Delete deletes.
    struct AsksBeforeDeleting {
        explicit AsksBeforeDeleting(QWidget *over)
        {
            photos::Library::setDefaultDeletionConfirmation(
                photos::prompt::makeDeletionPrompt([over] { return over; }, "Vantor Capture"));
        }
        ~AsksBeforeDeleting() { photos::Library::setDefaultDeletionConfirmation({}); }
    } asks(&screen);
    const auto answerPrompt = [&](const char *button) {
        QMessageBox *box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = photos::prompt::shownDeletionPrompt(&screen)) != nullptr; }, 60000));
        EXPECT_EQ(box->text(), "Allow \u201cVantor Capture\u201d to delete 3 items?");
        if (std::string(button) == photos::prompt::kDeleteTitle)
            screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-delete-prompt.png");
        for (auto *b : box->buttons())
            if (b->text() == button)
                QTest::mouseClick(b, Qt::LeftButton);
    };
    QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
    answerPrompt(photos::prompt::kDontAllowTitle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !photos::prompt::shownDeletionPrompt(&screen); }, 60000));
    platform::dispatch::MainQueue::drain();
    QTest::qWait(50);
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(photos_test::sqlite(lib.temp->indexPath(), "SELECT COUNT(*) FROM assets"), "6\n");
    for (const auto &file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(screen.navigationTitle(), "3 SELECTED");
    EXPECT_TRUE(screen.failureLabel()->text().isEmpty()) << screen.failureLabel()->text().toStdString();
    QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
    answerPrompt(photos::prompt::kDeleteTitle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 3; }, 60000));
    EXPECT_EQ(shown(*model), lib.newestFirst());
    EXPECT_EQ(photos_test::sqlite(lib.temp->indexPath(), "SELECT COUNT(*) FROM assets"), "3\n");
    for (const auto &id : chosen)
        EXPECT_EQ(photos_test::sqlite(lib.temp->indexPath(), "SELECT COUNT(*) FROM assets WHERE local_identifier = '" + id + "'"), "0\n");
    for (const auto &file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_GE(removals.count(), 1);
    EXPECT_TRUE(screen.presenter()->selectedIdentifiers().empty());
    EXPECT_TRUE(screen.presenter()->selectMode()) << "select mode stays on";
    ASSERT_TRUE(QTest::qWaitFor([&] { return analytics.named("gallery_media_deleted").size() == 1; }, 60000));
    EXPECT_EQ(std::get<double>(analytics.named("gallery_media_deleted")[0].parameters.at("amount")), 3.0);

    // Favourite the oldest left; it shows under Favorites and in sqlite3's favourites.
    const auto favourite = model->assets().back().localIdentifier;
    clickRow(screen, 2);
    QTest::mouseClick(screen.favoriteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->assets().back().isFavorite; }, 60000));
    EXPECT_EQ(photos_test::sqlite(lib.temp->indexPath(), "SELECT a.local_identifier FROM favorites f JOIN assets a ON a.id = f.asset_id"),
              favourite + "\n");
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);  // DONE
    EXPECT_FALSE(screen.presenter()->selectMode());
    QTest::mouseClick(screen.tabButton(GalleryFilterMode::favorites), Qt::LeftButton);
    EXPECT_EQ(screen.navigationTitle(), "Favorites");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 1; }, 60000));
    EXPECT_EQ(model->assets()[0].localIdentifier, favourite);
    QTest::mouseClick(screen.tabButton(GalleryFilterMode::videos), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.presenter()->fetching(); }, 60000));
    EXPECT_EQ(shown(*model), photos_test::sqlite(lib.temp->indexPath(), "SELECT local_identifier FROM assets WHERE media_type = 2 "
                                                        "ORDER BY creation_date DESC"));
    EXPECT_EQ(resets.count(), 0);
    std::vector<std::string> albums;
    for (const auto &e : analytics.named("gallery_album_viewed"))
        albums.push_back(std::get<std::string>(e.parameters.at("album_viewed")));
    EXPECT_EQ(albums, (std::vector<std::string>{"favorites", "videos"}));
}

// A deletion and a favourite that fail are shown, keep their items selected and log
// no event; the library keeps every row and file.
TEST(GalleryScreen, AFailedChangeIsShownAndKeepsItsSelection)
{
    Library lib;
    Analytics analytics;
    for (const char *name : {"a.JPG", "b.JPG", "c.JPG"})
        lib.save(name);
    GalleryViewController screen(lib.model);
    auto *model = screen.gridModel();
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 3; }, 60000));
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    clickRow(screen, 0);
    clickRow(screen, 2);
    const auto selected = screen.presenter()->selectedIdentifiers();
    ASSERT_EQ(selected.size(), 2u);
    // Done, then a press held on a cell: select mode again with that cell alone selected.
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    ASSERT_FALSE(screen.presenter()->selectMode());
    const auto at = screen.gridView()->visualRect(model->index(1)).center();
    QTest::mousePress(screen.gridView()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.presenter()->selectMode(); }, 60000));
    QTest::mouseRelease(screen.gridView()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(screen.navigationTitle(), "1 SELECTED");
    EXPECT_EQ(screen.presenter()->selectedIdentifiers(), std::set<std::string>{model->assets()[1].localIdentifier});
    clickRow(screen, 1);
    clickRow(screen, 0);
    clickRow(screen, 2);
    ASSERT_EQ(screen.presenter()->selectedIdentifiers(), selected);
    for (auto *button : {screen.deleteButton(), screen.favoriteButton()}) {
        lib.temp->failNextChanges(1);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.failureLabel()->isVisible(); }, 60000));
        EXPECT_TRUE(screen.failureLabel()->text().contains("2 items")) << screen.failureLabel()->text().toStdString();
        EXPECT_EQ(screen.presenter()->selectedIdentifiers(), selected);
        EXPECT_EQ(screen.gridView()->selectionModel()->selectedIndexes().size(), 2);
        EXPECT_EQ(model->rowCount(), 3);
        screen.failureLabel()->hide();
    }
    EXPECT_EQ(photos_test::sqlite(lib.temp->indexPath(), "SELECT COUNT(*) FROM assets"), "3\n");
    EXPECT_EQ(photos_test::sqlite(lib.temp->indexPath(), "SELECT COUNT(*) FROM favorites"), "0\n");
    EXPECT_TRUE(analytics.named("gallery_media_deleted").empty());
    EXPECT_TRUE(analytics.named("gallery_media_favorited").empty());
}

// A library on a folder that cannot be written, whose index an older build made (no
// favourite marks): its photos are shown newest first, the screen says that it can
// only be read and offers no selection; the Favorites tab is empty, not an error.
TEST(GalleryScreen, ALibraryThatCanOnlyBeReadIsShown)
{
    // A folder of this process: the machine's temporary folder is shared by every run.
    const auto root = fs::temp_directory_path() / ("vantor-read-only-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto folder = root / "Library";
    std::vector<std::string> ids;
    {
        auto writable = photos::Library::open(folder);
        ASSERT_TRUE(writable);
        (*writable)->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
        for (const char *name : {"a.JPG", "b.MOV", "c.JPG"})
            ids.push_back(saveMade(**writable, folder.parent_path() / "in", name));
    }
    const auto index = folder / ".library" / "index.sqlite";
    ASSERT_EQ(photos_test::sqlite(index, "DROP TABLE favorites; PRAGMA user_version = 1;"), "");
    // The folder is made writable again however the test ends.
    struct Writable {
        fs::path folder;
        void restore() const
        {
            photos_test::makeReadOnly(folder, false);
            photos_test::makeReadOnly(folder / ".library", false);
        }
        ~Writable() { restore(); }
    } writableAgain{folder};
    if (!photos_test::makeReadOnly(folder / ".library", true) || !photos_test::makeReadOnly(folder, true))
        GTEST_SKIP() << "the folder cannot be made read-only here";
    {
        auto readOnly = photos::Library::open(folder);
        ASSERT_TRUE(readOnly) << photos::text(readOnly.error());
        (*readOnly)->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
        GalleryViewController screen(app::PhotosModel::make(*readOnly));
        auto *model = screen.gridModel();
        screen.resize(390, 844);
        screen.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 3; }, 60000)) << model->rowCount();
        EXPECT_EQ(shown(*model), ids[2] + "\n" + ids[1] + "\n" + ids[0] + "\n");
        EXPECT_TRUE(screen.readOnlyNotice()->isVisible());
        EXPECT_TRUE(screen.readOnlyNotice()->text().contains("can only be read"));
        EXPECT_FALSE(screen.selectButton()->isVisible());
        QTest::mouseClick(screen.tabButton(GalleryFilterMode::videos), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 1; }, 60000));
        EXPECT_EQ(shown(*model), ids[1] + "\n");
        QTest::mouseClick(screen.tabButton(GalleryFilterMode::favorites), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 0 && !screen.presenter()->fetching(); }, 60000));
        EXPECT_FALSE(screen.failureLabel()->isVisible());
    }
    writableAgain.restore();
    // Nothing was written: the index keeps its layout.
    EXPECT_EQ(photos_test::sqlite(index, "PRAGMA user_version"), "1\n");
    fs::remove_all(root);
}

// Files in the recovery folder bring the prompt at every appearance until "Ignore",
// which stores the folder's fingerprint; a new file brings it back.
TEST(GalleryScreen, TheRecoveryPromptFollowsTheFolder)
{
    Library lib;
    app::KeyValueGallerySettingsProvider settings(std::make_shared<app::InMemoryKeyValueStore>());
    const auto folder = lib.temp.root() / "Recovered Media";
    photos_test::writeFile(folder / "IMG_0001.JPG", photos_test::kJpeg);
    photos_test::writeFile(folder / "IMG_0002.JPG", photos_test::kJpeg);
    std::vector<fs::path> opened;
    auto appear = [&](const char *answer) -> bool {
        GalleryViewController screen(lib.model);
        screen.settingsProvider = &settings;
        screen.recoveryFolder = folder;
        screen.openFolder = [&](const fs::path &f) { opened.push_back(f); };
        screen.show();
        auto *box = qobject_cast<QMessageBox *>(screen.recoveryPrompt());
        if (!box)
            return false;
        EXPECT_EQ(box->text().toStdString(), "Some files could not be saved to your camera roll, either because they were "
                                             "corrupted or because communication with the photo library failed.");
        EXPECT_EQ(box->windowTitle(), "Recoverable Media Detected");
        std::vector<std::string> titles;
        for (auto *b : box->buttons())
            titles.push_back(b->text().toStdString());
        EXPECT_EQ(titles.size(), 3u);
        for (auto *b : box->buttons())
            if (b->text() == answer)
                b->click();
        return true;
    };
    EXPECT_TRUE(appear("Show in Files"));
    EXPECT_EQ(opened, std::vector<fs::path>{folder});
    EXPECT_TRUE(appear("Remind Me Later"));
    EXPECT_FALSE(settings.lastDismissedRecoveredMediaHash());
    EXPECT_TRUE(appear("Ignore"));
    const auto hash = app::MediaRecovery::unsavedMediaHash(folder);
    ASSERT_TRUE(hash);
    EXPECT_EQ(settings.lastDismissedRecoveredMediaHash(), std::int64_t(*hash));
    EXPECT_GE(*settings.lastDismissedRecoveredMediaHash(), 0);
    EXPECT_FALSE(appear("Ignore")) << "ignored: the same files bring no prompt";
    photos_test::writeFile(folder / "IMG_0003.JPG", photos_test::kJpeg);
    EXPECT_TRUE(appear("Remind Me Later")) << "a new file brings it back";
    // A folder of other files only, and an empty one: no prompt.
    for (const auto &entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
    photos_test::writeFile(folder / "notes.txt", {'x'});
    EXPECT_FALSE(appear("Ignore"));
    fs::remove(folder / "notes.txt");
    EXPECT_FALSE(appear("Ignore"));
}


// A time-lapse frame of one colour, made by ffmpeg as a JPEG.
platform::media::Bytes frameOf(const fs::path &scratch, const std::string &colour)
{
    const auto file = scratch / (colour + ".jpg");
    fs::create_directories(scratch);
    run(fmt::format("ffmpeg -v error -f lavfi -i color=c={}:size=320x240 -frames:v 1 -q:v 2 -y {}", colour, quoted(file)));
    const auto bytes = photos_test::readAll(file);
    return platform::media::Bytes(bytes.begin(), bytes.end());
}

// The centre pixel of an image file as ffmpeg decodes it.
QColor centreByFfmpeg(const fs::path &file)
{
    const auto rgb = run(fmt::format("ffmpeg -v error -i {} -vf crop=2:2:iw/2:ih/2 -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                                     quoted(file)));
    if (rgb.size() < 3)
        return {};
    return QColor(std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2]));
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 && std::abs(a.blue() - b.blue()) <= 16;
}

bool pumpUntil(const std::function<bool()> &done, int ms = 60000)
{
    return QTest::qWaitFor(
        [&] {
            platform::dispatch::MainQueue::drain();
            return done();
        },
        ms);
}

// Three groups written by the time-lapse library (two, three and one frames; their
// folders' times set apart): the tab lists them newest first, each with its frame
// count and, painted in its cell, its first frame's colour as ffmpeg decodes the
// file. Select the middle one → Delete asks first; Cancel keeps everything; Delete
// removes that folder only, its cell goes (a row removal), the selection empties and
// select mode stays. A group whose folder cannot be written stays, is shown as not
// deleted and stays selected. The camera roll's photo comes back on its own tab.
TEST(GalleryScreen, TheTimelapseTabListsGroupsAndDeletesTheChosenOnes)
{
    Library lib;
    const auto photo = lib.save("a.JPG");
    const fs::path base = lib.temp.root() / "Documents", caches = lib.temp.root() / "Caches", scratch = lib.temp.root() / "frames";
    fs::create_directories(base);
    auto timelapses = std::make_shared<app::TimelapsePhotoModel>(base, caches);
    struct Group {
        std::string name;
        std::vector<std::string> colours;
    };
    const std::vector<Group> written = {
        {"timelapse-20261201080000000", {"red", "white"}},
        {"timelapse-20261202080000000", {"lime", "magenta", "yellow"}},
        {"timelapse-20261203080000000", {"blue"}},
    };
    const auto now = fs::file_time_type::clock::now();
    for (std::size_t g = 0; g < written.size(); ++g) {
        for (std::size_t i = 0; i < written[g].colours.size(); ++i)
            ASSERT_TRUE(timelapses->saveProcessedFrame(frameOf(scratch, written[g].colours[i]), std::nullopt,
                                                       std::int64_t(i + 1), written[g].name,
                                                       camera::PhotoCodecType::jpeg, std::nullopt));
        fs::last_write_time(base / written[g].name, now - std::chrono::hours(24 * (3 - int(g))));
    }
    app::TimelapsePhotoModel::waitForThumbnailWork();

    GalleryViewController screen(lib.model);
    screen.setTimelapseModel(timelapses);
    auto *model = screen.gridModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    screen.resize(390, 844);
    screen.show();
    screen.selectFilter(GalleryFilterMode::timelapses);
    ASSERT_TRUE(pumpUntil([&] { return model->rowCount() == 3; }));
    EXPECT_EQ(screen.navigationTitle(), "Timelapses");
    auto name = [&](int row) { return model->index(row).data(GalleryGridModel::IdentifierRole).toString().toStdString(); };
    auto mark = [&](int row) { return model->index(row).data(GalleryGridModel::DurationTextRole).toString().toStdString(); };
    EXPECT_EQ(name(0), written[2].name);
    EXPECT_EQ(name(1), written[1].name);
    EXPECT_EQ(name(2), written[0].name);
    EXPECT_EQ(mark(0), "1 Fs");
    EXPECT_EQ(mark(1), "3 Fs");
    EXPECT_EQ(mark(2), "2 Fs");

    // Each cell shows its group's first frame.
    for (int row = 0; row < 3; ++row)
        (void)model->index(row).data(GalleryGridModel::ThumbnailRole);
    ASSERT_TRUE(pumpUntil([&] {
        for (int row = 0; row < 3; ++row)
            if (model->index(row).data(GalleryGridModel::ThumbnailRole).value<QImage>().isNull())
                return false;
        return true;
    }));
    const QImage painted = screen.gridView()->viewport()->grab().toImage();
    for (int row = 0; row < 3; ++row) {
        const auto &group = written[std::size_t(2 - row)];
        const auto first = base / group.name / fmt::format("VNTR_LAPSE_{}_1.JPG", group.name.substr(10));
        ASSERT_TRUE(fs::exists(first)) << first;
        const QColor expected = centreByFfmpeg(first);
        const QColor cell = painted.pixelColor(screen.gridView()->visualRect(model->index(row)).center());
        EXPECT_TRUE(near(cell, expected)) << group.name << ": painted " << cell.name().toStdString() << ", ffmpeg "
                                          << expected.name().toStdString();
    }
    screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-timelapses.png");

    // A group opened full screen: its export button opens the group's export screen.
    clickRow(screen, 0);
    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(pager);
    pager->actionBarDidTapExport();
    app::TimelapseExportViewController *exportScreen = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<app::TimelapseExportViewController *>(w); e && e->isVisible())
                exportScreen = e;
        return exportScreen != nullptr;
    }));
    exportScreen->close();
    // Back zooms the group's picture into its cell (on a clock the test moves).
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage() && !pager->currentPage()->image().isNull(); }, 30000));
    {
        // The program's clock goes only once nothing runs on it (a run holds its clock,
        // and the last one to end would release it while it delivers that frame).
        ASSERT_TRUE(QTest::qWaitFor([] { return platform::ui::AnimationRunner::shared().runningCount() == 0; }, 5000));
        ManualFrames frames;
        auto &clock = frames.clock;
        QTest::mouseClick(pager->backButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.previewView(); }, 5000));
        ASSERT_TRUE(screen.transitionView());
        EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), screen.gridModel()->groups()[0].name);
        clock->runFor(0.5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));
        EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), "");
    }

    // Only Delete in the select tool bar.
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.presenter()->selectMode());
    EXPECT_FALSE(screen.shareButton()->isVisible());
    EXPECT_FALSE(screen.favoriteButton()->isVisible());
    EXPECT_TRUE(screen.deleteButton()->isVisible());
    clickRow(screen, 1);
    EXPECT_EQ(screen.navigationTitle(), "1 SELECTED");

    auto answer = [&](const QString &button) {
        QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.deletionPrompt() != nullptr; }, 10000));
        auto *box = qobject_cast<QMessageBox *>(screen.deletionPrompt());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Do you want to delete the selected timelapses?");
        EXPECT_EQ(box->windowTitle(), "Are you sure?");
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        for (auto *b : box->buttons())
            if (b->text() == button)
                return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << button.toStdString();
    };
    answer("Cancel");
    // The prompt has gone and whatever its answer set going (on the pool and then the
    // main queue) has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.deletionPrompt() == nullptr; }, 10000));
    ASSERT_TRUE(platform::dispatch::waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(fs::exists(base / written[1].name));
    EXPECT_EQ(screen.navigationTitle(), "1 SELECTED");

    QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);
    answer("Delete");
    ASSERT_TRUE(pumpUntil([&] { return model->rowCount() == 2; }));
    EXPECT_FALSE(fs::exists(base / written[1].name));
    EXPECT_TRUE(fs::exists(base / written[0].name / "VNTR_LAPSE_20261201080000000_2.JPG"));
    EXPECT_TRUE(fs::exists(base / written[2].name / "VNTR_LAPSE_20261203080000000_1.JPG"));
    EXPECT_EQ(name(0), written[2].name);
    EXPECT_EQ(name(1), written[0].name);
    EXPECT_GE(removals.count(), 1);
    ASSERT_TRUE(pumpUntil([&] { return screen.navigationTitle() == "SELECT PHOTOS"; }));
    EXPECT_TRUE(screen.presenter()->selectMode());
    EXPECT_TRUE(screen.failureLabel()->isHidden());

    // A folder that cannot be written keeps its group, which stays selected and is reported.
    ASSERT_TRUE(photos_test::makeReadOnly(base / written[0].name, true));
    clickRow(screen, 1);
    answer("Delete");
    ASSERT_TRUE(pumpUntil([&] { return screen.failureLabel()->isVisible(); }));
    EXPECT_EQ(screen.failureLabel()->text(), "Could not delete 1 timelapse");
    EXPECT_EQ(screen.navigationTitle(), "1 SELECTED");
    EXPECT_EQ(screen.presenter()->selectedIdentifiers(), std::set<std::string>{written[0].name});
    ASSERT_TRUE(photos_test::makeReadOnly(base / written[0].name, false));
    EXPECT_TRUE(fs::exists(base / written[0].name / "VNTR_LAPSE_20261201080000000_1.JPG"));
    EXPECT_EQ(model->rowCount(), 2);

    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    ASSERT_FALSE(screen.presenter()->selectMode());
    QTest::mouseClick(screen.tabButton(GalleryFilterMode::cameraRoll), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return model->rowCount() == 1 && name(0) == photo; }));
    EXPECT_EQ(mark(0), "");
    EXPECT_EQ(screen.navigationTitle(), "Camera Roll");
    EXPECT_EQ(resets.count(), 0);
}


// A portrait run's frames are stored turned, with EXIF orientation 6 (here set by
// exiv2 on a 320 x 240 JPEG whose left half is red and right half blue: upright,
// red on top). The group's cell, its page in the full-screen preview and the page's
// preview movie (as ffprobe and ffmpeg read it) all show it upright.
TEST(GalleryScreen, APortraitRunIsUprightInItsCellItsPageAndItsPreviewMovie)
{
    Library lib;
    const fs::path base = lib.temp.root() / "Documents", caches = lib.temp.root() / "Caches",
                   scratch = lib.temp.root() / "frames";
    fs::create_directories(base);
    fs::create_directories(scratch);
    const auto still = scratch / "turned.jpg";
    run(fmt::format("ffmpeg -v error -f lavfi -i color=c=red:size=160x240 -f lavfi -i color=c=blue:size=160x240 "
                    "-filter_complex hstack -frames:v 1 -q:v 2 -y {}",
                    quoted(still)));
    run(fmt::format("exiv2 -M'set Exif.Image.Orientation Short 6' {}", quoted(still)));
    ASSERT_EQ(run(fmt::format("exiv2 -K Exif.Image.Orientation -Pv {}", quoted(still))), "6\n");
    const auto bytes = photos_test::readAll(still);
    auto timelapses = std::make_shared<app::TimelapsePhotoModel>(base, caches);
    const std::string name = "timelapse-20261204080000000";
    for (std::int64_t i = 1; i <= 2; ++i)
        ASSERT_TRUE(timelapses->saveProcessedFrame(platform::media::Bytes(bytes.begin(), bytes.end()), std::nullopt, i,
                                                   name, camera::PhotoCodecType::jpeg, std::nullopt));
    app::TimelapsePhotoModel::waitForThumbnailWork();

    const QColor red(Qt::red), blue(Qt::blue);
    // Upright: red above blue, at a quarter and three quarters of the height.
    const auto upright = [&](const QImage &image, QRect area) {
        const QColor top = image.pixelColor(area.center().x(), area.top() + area.height() / 4);
        const QColor bottom = image.pixelColor(area.center().x(), area.top() + area.height() * 3 / 4);
        return near(top, red) && near(bottom, blue);
    };
    GalleryViewController screen(lib.model);
    screen.setTimelapseModel(timelapses);
    auto *model = screen.gridModel();
    screen.resize(390, 844);
    screen.show();
    screen.selectFilter(GalleryFilterMode::timelapses);
    ASSERT_TRUE(pumpUntil([&] { return model->rowCount() == 1; }));
    (void)model->index(0).data(GalleryGridModel::ThumbnailRole);
    ASSERT_TRUE(pumpUntil([&] { return !model->index(0).data(GalleryGridModel::ThumbnailRole).value<QImage>().isNull(); }));
    const QImage painted = screen.gridView()->viewport()->grab().toImage();
    EXPECT_TRUE(upright(painted, screen.gridView()->visualRect(model->index(0)))) << "the cell";

    clickRow(screen, 0);
    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(pager);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage() && !pager->currentPage()->image().isNull(); }, 30000));
    const QImage page = pager->currentPage()->image();
    EXPECT_GT(page.height(), page.width()) << page.width() << "x" << page.height();
    EXPECT_TRUE(upright(page, page.rect())) << "the page";

    const auto &presenter = pager->currentPage()->presenter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter->timelapsePreviewUrl().has_value(); }, 120000));
    const auto movie = *presenter->timelapsePreviewUrl();
    const auto size = run(fmt::format("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 {}",
                                      quoted(movie)));
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d,%d", &w, &h), 2) << size;
    EXPECT_GT(h, w) << "the preview movie is " << size;
    const auto rgb = run(fmt::format("ffmpeg -v error -i {} -frames:v 1 -f rawvideo -pix_fmt rgb24 -", quoted(movie)));
    ASSERT_EQ(rgb.size(), std::size_t(w) * std::size_t(h) * 3);
    QImage frame(reinterpret_cast<const uchar *>(rgb.data()), w, h, w * 3, QImage::Format_RGB888);
    EXPECT_TRUE(upright(frame, frame.rect())) << "the preview movie's first frame";
}


// The tab the gallery opens on: the one asked for, else Timelapses when the camera is
// in time-lapse mode, else Camera Roll.
TEST(GalleryScreen, OpensOnTheTabOfTheCaptureMode)
{
    using app::CaptureModeType;
    struct Case {
        std::optional<GalleryFilterMode> asked;
        std::optional<CaptureModeType> mode;
        GalleryFilterMode opened;
    };
    const std::vector<Case> cases = {
        {std::nullopt, CaptureModeType::timelapse, GalleryFilterMode::timelapses},
        {GalleryFilterMode::favorites, CaptureModeType::timelapse, GalleryFilterMode::favorites},
        {std::nullopt, CaptureModeType::photo, GalleryFilterMode::cameraRoll},
        {std::nullopt, CaptureModeType::slowShutter, GalleryFilterMode::cameraRoll},
        {std::nullopt, std::nullopt, GalleryFilterMode::cameraRoll},
    };
    for (const auto &c : cases) {
        Library lib;
        GalleryViewController screen(lib.model);
        screen.initialFilter = c.asked;
        screen.currentMode = c.mode;
        screen.resize(390, 844);
        screen.show();
        const auto label = fmt::format("{} opens {}", c.mode ? int(*c.mode) : -1, app::title(c.opened));
        EXPECT_EQ(screen.presenter()->currentFilterMode(), c.opened) << label;
        EXPECT_TRUE(screen.tabButton(c.opened)->isChecked()) << label;
        EXPECT_EQ(screen.navigationTitle().toStdString(), app::title(c.opened)) << label;
    }
}


// The cells about to come into view have their pictures decoded ahead at the size
// scrolling asks for: a screenful below the visible rows at the start, and the next
// screenful once the grid has moved down; nothing far beyond is decoded. A tap on the
// bar below then brings the first row back.
TEST(GalleryScreen, TheCellsAboutToShowAreDecodedAheadAndABarTapGoesBackToTheTop)
{
    Library lib;
    for (int i = 0; i < 60; ++i)
        lib.save(fmt::format("IMG_{:04}.JPG", i));
    GalleryViewController screen(lib.model);
    screen.resize(390, 560);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.gridModel()->rowCount() == 60; }, 60000));
    auto *grid = screen.gridView();
    auto &manager = lib.model->manager();
    const auto rowsWhere = [&](auto wanted) {
        std::vector<int> rows;
        const QRect area = grid->viewport()->rect();
        for (int row = 0; row < 60; ++row) {
            const QRect cell = grid->visualRect(screen.gridModel()->index(row));
            if (wanted(cell, area))
                rows.push_back(row);
        }
        return rows;
    };
    const auto cachedAhead = [&](const std::vector<int> &rows) {
        for (const int row : rows)
            if (!manager.isCached(screen.gridModel()->assets()[std::size_t(row)].localIdentifier,
                                  app::kGalleryPrefetchPixels))
                return false;
        return true;
    };
    const auto below = [](const QRect &cell, const QRect &area) {
        return cell.top() > area.bottom() && cell.top() <= area.bottom() + area.height();
    };
    const auto farBelow = [](const QRect &cell, const QRect &area) { return cell.top() > area.bottom() + 2 * area.height(); };
    const auto soon = rowsWhere(below);
    ASSERT_FALSE(soon.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return cachedAhead(soon); }, 30000)) << "rows " << soon.front() << "-" << soon.back();
    const auto far = rowsWhere(farBelow);
    ASSERT_FALSE(far.empty());
    for (const int row : far)
        EXPECT_FALSE(manager.isCached(screen.gridModel()->assets()[std::size_t(row)].localIdentifier,
                                      app::kGalleryPrefetchPixels))
            << row;

    grid->verticalScrollBar()->setValue(grid->viewport()->height());
    const auto next = rowsWhere(below);
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return cachedAhead(next); }, 30000)) << "rows " << next.front() << "-" << next.back();

    // Further down and back up, the rows shown on the way down are near again: the
    // cache dropped, they are decoded ahead once more.
    manager.stopCachingImagesForAllAssets();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() + 3 * grid->viewport()->height());
    QTest::qWait(50);
    grid->verticalScrollBar()->setValue(grid->viewport()->height() * 2);
    const auto above = rowsWhere([](const QRect &cell, const QRect &area) {
        return cell.bottom() < area.top() && cell.bottom() >= area.top() - area.height();
    });
    ASSERT_FALSE(above.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return cachedAhead(above); }, 30000)) << "rows " << above.front() << "-" << above.back();

    // A tap on the tab bar beside its tabs takes the grid back to its first item.
    auto *tabBar = screen.findChild<QWidget *>("GalleryTabBar");
    ASSERT_TRUE(tabBar);
    ASSERT_GT(grid->verticalScrollBar()->value(), 0);
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, QPoint(3, tabBar->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->verticalScrollBar()->value() == 0; }, 2000));
}


// Select mode: the select bar is there at once and fades in over 0.2 s over the tabs,
// which fade out over the next 0.1 s and go; leaving select mode does the reverse.
TEST(GalleryScreen, TheBarsCrossFadeAsSelectModeComesAndGoes)
{
    Library lib;
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::ui::AnimationRunner::shared().runningCount() == 0; }, 5000));
    ManualFrames frames;
    auto *tabBar = screen.findChild<QWidget *>("GalleryTabBar");
    auto *selectBar = screen.findChild<QWidget *>("SelectTabBar");
    ASSERT_TRUE(tabBar && selectBar);
    EXPECT_TRUE(tabBar->isVisible());
    EXPECT_FALSE(selectBar->isVisible());
    const auto opacity = [](QWidget *bar) {
        const auto *e = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
        return e ? e->opacity() : 1.0;
    };
    struct Side {
        QWidget *in, *out;
    };
    for (const auto [in, out] : {Side{selectBar, tabBar}, Side{tabBar, selectBar}}) {
        QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
        EXPECT_TRUE(in->isVisible());
        EXPECT_LT(opacity(in), 0.05);
        frames.clock->runFor(0.1);
        EXPECT_NEAR(opacity(in), 0.5, 0.2);
        EXPECT_TRUE(out->isVisible());
        frames.clock->runFor(0.12);
        EXPECT_DOUBLE_EQ(opacity(in), 1.0);
        EXPECT_TRUE(out->isVisible()) << "the other bar is still fading";
        frames.clock->runFor(0.15);
        EXPECT_FALSE(out->isVisible());
        EXPECT_TRUE(in->isVisible());
    }
    EXPECT_FALSE(screen.presenter()->selectMode());
}

// The bar's SELECT / DONE and CLEAR are the shared text buttons: SELECT enters select
// mode and becomes DONE (bold, the done style) beside CLEAR; CLEAR empties the
// selection and stays in select mode; DONE leaves it.
TEST(GalleryScreen, TheBarsTextButtonsSelectClearAndFinish)
{
    Library lib;
    for (const char *name : {"a.JPG", "b.JPG"})
        lib.save(name);
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.gridModel()->rowCount() == 2; }, 60000));
    const int twelve = platform::ui::layoutFont(QFont(), 12).pixelSize();
    for (QPushButton *b : {screen.selectButton(), screen.clearButton()}) {
        ASSERT_TRUE(qobject_cast<app::TextualNavigationBarButton *>(b)) << b->text().toStdString();
        EXPECT_TRUE(b->isFlat());
        EXPECT_EQ(b->font().pixelSize(), twelve) << b->text().toStdString();
    }
    EXPECT_EQ(screen.selectButton()->text(), "SELECT");
    EXPECT_FALSE(screen.selectButton()->font().bold());
    EXPECT_FALSE(screen.clearButton()->isVisible());
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.presenter()->selectMode());
    EXPECT_EQ(screen.selectButton()->text(), "DONE");
    EXPECT_TRUE(screen.selectButton()->font().bold());
    EXPECT_EQ(screen.selectButton()->font().pixelSize(), twelve);
    ASSERT_TRUE(screen.clearButton()->isVisible());
    EXPECT_EQ(screen.clearButton()->text(), "CLEAR");
    EXPECT_TRUE(screen.clearButton()->font().bold());
    clickRow(screen, 0);
    clickRow(screen, 1);
    ASSERT_EQ(screen.presenter()->selectedIdentifiers().size(), 2u);
    QTest::mouseClick(screen.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(screen.presenter()->selectedIdentifiers().empty());
    EXPECT_TRUE(screen.presenter()->selectMode());
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    EXPECT_FALSE(screen.presenter()->selectMode());
    EXPECT_EQ(screen.selectButton()->text(), "SELECT");
    EXPECT_FALSE(screen.selectButton()->font().bold());
    EXPECT_FALSE(screen.clearButton()->isVisible());
}

// Each tab's title is drawn whole at phone widths: its ink, as the tab draws it, is as
// wide as the same text drawn alone in the tab's font, and keeps clear of the tab's
// edges (at 390 the first letter of "CAMERA ROLL" was cut).
TEST(GalleryScreen, TabTitlesAreDrawnWhole)
{
    const auto inkColumns = [](const QImage &image, QColor background) {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                        std::abs(c.blue() - background.blue()) > 90) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
        return std::pair{first, last};
    };
    for (const int width : {320, 375, 390, 430}) {
        Library lib;
        GalleryViewController screen(lib.model);
        screen.resize(width, 844);
        screen.show();
        QCoreApplication::processEvents();
        for (const auto mode : {GalleryFilterMode::cameraRoll, GalleryFilterMode::videos, GalleryFilterMode::favorites,
                                GalleryFilterMode::timelapses}) {
            QPushButton *tab = screen.tabButton(mode);
            const QString label = QString::fromStdString(app::tabText(mode));
            SCOPED_TRACE(fmt::format("{} at {}", label.toStdString(), width));
            ASSERT_EQ(tab->text(), label);
            const QColor background(9, 9, 11);
            // The tab as the screen shows it, over the gallery's background.
            const QImage drawn = screen.grab(QRect(tab->mapTo(&screen, QPoint(0, 0)), tab->size())).toImage();
            const auto [first, last] = inkColumns(drawn, background);
            ASSERT_GE(first, 0);
            // The same text alone, in the font the tab drew with, on a canvas with room.
            QImage alone(tab->width() * 3, tab->height(), QImage::Format_RGB32);
            alone.fill(background);
            {
                QPainter p(&alone);
                p.setFont(tab->font());
                p.setPen(Qt::white);
                p.drawText(alone.rect(), Qt::AlignCenter, label);
            }
            const auto [aloneFirst, aloneLast] = inkColumns(alone, background);
            EXPECT_GE(last - first, aloneLast - aloneFirst - 1);
            EXPECT_GT(first, 0);
            EXPECT_LT(last, drawn.width() - 1);
            // The design's size where it fits; never below 9 pixels.
            EXPECT_GE(tab->font().pixelSize(), 9);
        }
    }
}


// As a person would: choose a RAW+JPEG photo and a movie, Share, "Save to…" a
// folder; the folder holds the library's very bytes, and the share folder's copies
// are gone once the sheet has closed.
TEST(GalleryScreen, ShareSavesTheChosenFilesAsTheLibraryHoldsThem)
{
    Library lib;
    const auto photo = lib.save("a.JPG", true);
    const auto movie = lib.save("b.MOV");
    const fs::path destination = lib.temp.root() / "chosen folder";
    fs::create_directories(destination);
    GalleryViewController screen(lib.model);
    platform::share::SystemShareSheetHooks hooks;
    hooks.chooseFolder = [&](QWidget *) { return std::optional(destination); };
    screen.setShareSheet(platform::share::makeSystemShareSheet(hooks));
    screen.resize(390, 844);
    screen.show();
    auto *model = screen.gridModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 60000));
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    clickRow(screen, 0);
    clickRow(screen, 1);
    ASSERT_EQ(screen.presenter()->selectedIdentifiers().size(), 2u);
    QTest::mouseClick(screen.shareButton(), Qt::LeftButton);
    QDialog *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = screen.findChild<QDialog *>("ShareSheet")) != nullptr; }, 60000));
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-share.png");
    std::vector<fs::path> shareFolders;
    for (const auto &entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().starts_with("share-"))
            shareFolders.push_back(entry.path());
    ASSERT_EQ(shareFolders.size(), 1u);
    EXPECT_EQ(fs::status(shareFolders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    auto *save = sheet->findChild<QPushButton *>(QStringLiteral("ShareAction%1").arg(int(platform::share::ShareAction::saveTo)));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    // The sheet stays and says where the copies went, until Done.
    auto *saved = sheet->findChild<QLabel *>("ShareSaved");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->isVisible(); }, 20000));
    EXPECT_EQ(saved->text().toStdString(), "Saved 3 files to " + destination.string());
    auto *done = sheet->findChild<QPushButton *>("ShareCancel");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), "Done");
    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.findChild<QDialog *>("ShareSheet"); }, 20000));
    std::vector<photos::AssetResource> stored;
    for (const auto &id : {photo, movie}) {
        auto fetched = lib.temp->fetchAssets(std::vector<std::string>{id});
        ASSERT_TRUE(fetched && fetched->count() == 1);
        for (const auto &r : lib.temp->assetResources(fetched->objects[0]))
            stored.push_back(r);
    }
    ASSERT_EQ(stored.size(), 3u);  // JPEG, DNG, movie
    for (const auto &r : stored) {
        const auto copy = destination / fs::path(r.originalFilename).filename();
        EXPECT_EQ(run(fmt::format("cmp {} {} && echo same", quoted(copy), quoted(r.fileURL))), "same\n") << copy;
    }
    EXPECT_FALSE(fs::exists(shareFolders[0]));
    EXPECT_TRUE(screen.failureLabel()->text().isEmpty() || screen.failureLabel()->isHidden());
}

// Three photos chosen newest first are handed to the sheet oldest first, and the
// share is counted with their number.
TEST(GalleryScreen, ASharedSelectionGoesOldestFirstAndIsCounted)
{
    Library lib;
    Analytics analytics;
    for (const char *name : {"first.JPG", "second.JPG", "third.JPG"})
        lib.save(name);
    GalleryViewController screen(lib.model);
    auto sheet = std::make_shared<platform::share::RecordingShareSheet>();
    screen.setShareSheet(sheet);
    screen.resize(390, 844);
    screen.show();
    auto *model = screen.gridModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 3; }, 60000));
    QTest::mouseClick(screen.selectButton(), Qt::LeftButton);
    for (int row : {0, 1, 2})
        clickRow(screen, row);
    QTest::mouseClick(screen.shareButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isOpen(); }, 60000));
    std::string names;
    for (const auto &file : sheet->presented().at(0))
        names += file.filename().string() + "\n";
    EXPECT_EQ(names, photos_test::sqlite(lib.temp->indexPath(),
                                         "SELECT r.original_filename FROM assets a JOIN resources r ON r.asset_id = a.id "
                                         "ORDER BY a.creation_date ASC"));
    ASSERT_EQ(analytics.named("gallery_media_shared").size(), 1u);
    EXPECT_EQ(std::get<double>(analytics.named("gallery_media_shared")[0].parameters.at("amount")), 3.0);
    sheet->close();

    // Assets without a creation date keep their places; the dated ones are ordered.
    using app::GalleryPresenter;
    const auto at = [](const char *id, long long us) {
        return photos::Asset{id, photos::MediaType::image, photos::Date(std::chrono::microseconds(us)), false};
    };
    std::string order;
    for (const auto &a : GalleryPresenter::oldestFirst({at("c", 30), at("x", 0), at("b", 20), at("a", 10)}))
        order += a.localIdentifier;
    EXPECT_EQ(order, "axbc");
}

// A 48 MP photo opened full screen shows its full-size picture, fitted to 4000 x 4000,
// and the loading indicator goes.
TEST(GalleryScreen, AFullSizePictureFollowsTheThumbnail)
{
    Library lib;
    fs::create_directories(lib.in);
    const auto big = lib.in / "BIG.JPG";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=8000x6000 -frames:v 1 -q:v 3 -y {}", quoted(big)));
    ASSERT_TRUE(lib.temp->performChangesAndWait([&](photos::ChangeRequests &c) {
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        c.creationRequestForAsset().addResource(photos::ResourceType::photo, big, moved);
    }));
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.gridModel()->rowCount() == 1; }, 60000));
    clickRow(screen, 0);
    ASSERT_TRUE(screen.previewView());
    ASSERT_TRUE(screen.previewLoadingIndicator());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.previewFullImageSize().has_value(); }, 120000));
    EXPECT_EQ(*screen.previewFullImageSize(), QSize(4000, 3000));
    EXPECT_TRUE(screen.previewLoadingIndicator()->isHidden());
    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(pager && pager->currentPage() && pager->currentPage()->showsFullImage());
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-full-size.png");
    screen.closePreview();
    EXPECT_FALSE(screen.previewView());
}

void dragOn(QWidget *widget, QPoint from, QPoint to)
{
    const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) {
        QTest::qWait(5);
        send(QEvent::MouseMove, from + (to - from) * i / 8, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// From the grid: a tap opens the photo full screen, a drag reaches the video, which
// plays (its grabs differ), a drag back pauses it, a swipe up shows the sheet with
// the size exiftool reads, and deleting the items one by one ends on the grid.
TEST(GalleryScreen, ThePreviewPagesPlaysShowsTheSheetAndDeletesBackToTheGrid)
{
    Library lib;
    lib.temp->setDeletionConfirmation([](const photos::DeletionRequest &, std::function<void(bool)> answer) { answer(true); });
    const auto movieId = lib.save("b.MOV");
    const auto photoId = lib.save("a.JPG");
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.gridModel()->rowCount() == 2; }, 60000));
    const auto photoRow = *screen.gridModel()->rowOf(photoId);
    const auto movieRow = *screen.gridModel()->rowOf(movieId);
    clickRow(screen, photoRow);
    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(pager && pager->currentPage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage()->showsFullImage(); }, 60000));
    const bool videoAfter = movieRow > photoRow;
    const QPoint left(40, 422), right(340, 422);
    dragOn(pager, videoAfter ? right : left, videoAfter ? left : right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentIndex() == movieRow; }, 5000));
    auto *page = pager->currentPage();
    QTest::mouseClick(page->videoPlayButton(), Qt::LeftButton);
    // The movie is asked of the library, then plays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsPlayer(); }, 30000));
    const QImage first = page->grab().toImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->grab().toImage() != first; }, 10000)) << "the video plays";
    dragOn(pager, videoAfter ? left : right, videoAfter ? right : left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentIndex() == photoRow; }, 5000));
    EXPECT_EQ(pager->sharedPresenter().player()->rate(), 0.0f) << "paused";

    page = pager->currentPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->metadataSheet()->model().filename.empty(); }, 30000));
    dragOn(pager, QPoint(195, 600), QPoint(195, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->sharedPresenter().state() == app::ImagePreviewState::shown; }, 5000));
    const auto photoFile = lib.temp->assetResources(*lib.temp->fetchAssets(std::vector<std::string>{photoId})->firstObject()).front().fileURL;
    const auto width = run(fmt::format("exiftool -s3 -ImageWidth {}", quoted(photoFile)));
    const auto height = run(fmt::format("exiftool -s3 -ImageHeight {}", quoted(photoFile)));
    const auto sizeLine = std::to_string(std::stoi(width)) + " x " + std::to_string(std::stoi(height));
    bool found = false;
    for (const auto &t : page->metadataSheet()->texts())
        found = found || t.rfind(sizeLine, 0) == 0;
    EXPECT_TRUE(found) << sizeLine;
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    screen.grab().save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-preview-sheet.png");

    // Delete the shown photo: the video's page takes its place; delete that: the grid.
    QTest::mouseClick(pager->actionToolBar()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage() && pager->currentPage()->asset() &&
                                             pager->currentPage()->asset()->localIdentifier == movieId; }, 30000));
    QTest::mouseClick(pager->actionToolBar()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.previewView(); }, 30000));
    EXPECT_EQ(screen.gridModel()->rowCount(), 0);
    EXPECT_EQ(lib.newestFirst(), "");
}

// A press held on a cell peeks at its item (the page alone, in the shape of the
// cell's picture) until the release, which leaves the grid as it was (no select mode,
// no preview); a release after a drag upwards opens the item full screen.
TEST(GalleryScreen, AHeldPressPeeksUntilTheReleaseAndADragUpOpensTheItem)
{
    Library lib;
    lib.save("a.JPG");
    lib.save("b.JPG");
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    auto *model = screen.gridModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->index(1).data(GalleryGridModel::ThumbnailRole).value<QImage>().isNull(); }, 30000));
    auto *viewport = screen.gridView()->viewport();
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "released");
        const QPoint at = screen.gridView()->visualRect(model->index(1)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.peekView() != nullptr; }, 10000));
        auto *peek = screen.peekView();
        EXPECT_TRUE(peek->isPeeking());
        EXPECT_TRUE(peek->isVisible());
        EXPECT_EQ(peek->currentIndex(), 1);
        EXPECT_FALSE(peek->navigationBar()->isVisible());
        EXPECT_FALSE(peek->mainTabBarView()->isVisible());
        EXPECT_FALSE(screen.presenter()->selectMode()) << "the hold's selection is taken back";
        EXPECT_TRUE(screen.presenter()->selectedIdentifiers().empty());
        const QSize picture = model->index(1).data(GalleryGridModel::ThumbnailRole).value<QImage>().size();
        EXPECT_EQ(peek->geometry(), GalleryViewController::peekFrame(screen.size(), picture));
        const QPoint to = commit ? at - QPoint(0, GalleryViewController::kPeekCommitDistance + 10) : at;
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.peekView() == nullptr; }, 5000));
        EXPECT_FALSE(screen.presenter()->selectMode());
        auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
        if (!commit) {
            EXPECT_FALSE(pager);
            continue;
        }
        ASSERT_TRUE(pager);
        EXPECT_NE(pager, peek) << "a pager of its own";
        EXPECT_FALSE(pager->isPeeking());
        EXPECT_EQ(pager->currentIndex(), 1);
        EXPECT_EQ(pager->geometry(), screen.rect());
        EXPECT_TRUE(pager->navigationBar()->isVisible());
        screen.closePreview();
    }
}

// Opening zooms the cell's picture (filling the cell) into the page's fitted frame
// as the backdrop darkens; closing zooms the page's picture back into its cell, left
// empty meanwhile, as the backdrop clears; the copy goes 0.15 s after each. On a
// frame clock the test moves.
TEST(GalleryScreen, OpeningAndClosingZoomBetweenTheCellAndThePage)
{
    Library lib;
    const auto id = lib.save("a.JPG");
    ManualFrames frames;
    auto &clock = frames.clock;
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    auto *model = screen.gridModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 1; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->index(0).data(GalleryGridModel::ThumbnailRole).value<QImage>().isNull(); }, 30000));
    const QRect visual = screen.gridView()->visualRect(model->index(0));
    const QRectF cell(QRect(screen.gridView()->viewport()->mapTo(&screen, visual.topLeft()), visual.size()));
    // The 320 x 240 picture fitted in 390 x 844.
    const QRectF page(0, (844 - 292.5) / 2, 390, 292.5);
    const auto near = [](QRectF a, QRectF b) {
        return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5 && std::abs(a.width() - b.width()) < 0.5 &&
               std::abs(a.height() - b.height()) < 0.5;
    };
    const auto settle = [&] {
        clock->runFor(0.32);
        return screen.transitionView();
    };

    clickRow(screen, 0);
    ASSERT_TRUE(screen.previewView());
    auto *copy = screen.transitionView();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(near(copy->currentFrame(), cell));
    EXPECT_TRUE(copy->currentImageRect().contains(cell)) << "cropped as the cell shows it";
    EXPECT_EQ(copy->backdropAlpha(), 0.0);
    // The picture moves in the shared transition image view, which clips it to its frame.
    auto *content = copy->findChild<app::AnimatingContentImageView *>();
    ASSERT_TRUE(content);
    EXPECT_EQ(content, copy->contentView());
    EXPECT_EQ(content->image().size(), copy->image().size());
    EXPECT_EQ(content->geometry(), cell.toAlignedRect());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(near(copy->currentFrame(), page));
    EXPECT_TRUE(near(copy->currentImageRect(), page)) << "whole";
    EXPECT_EQ(content->geometry(), copy->currentFrame().toAlignedRect());
    {
        // Drawn: the picture over the page's frame, the black backdrop around it.
        const QImage drawn = copy->grab().toImage();
        int inside = 0, insideLit = 0, outside = 0, outsideLit = 0;
        for (int y = 0; y < drawn.height(); y += 7)
            for (int x = 0; x < drawn.width(); x += 7) {
                const QPointF at = QPointF(x, y) * (1.0 / drawn.devicePixelRatio());
                const bool lit = drawn.pixelColor(x, y).lightness() > 20;
                if (page.adjusted(2, 2, -2, -2).contains(at)) {
                    ++inside;
                    insideLit += lit;
                } else if (!page.adjusted(-2, -2, 2, 2).contains(at)) {
                    ++outside;
                    outsideLit += lit;
                }
            }
        EXPECT_GT(insideLit, inside * 3 / 4);
        EXPECT_EQ(outsideLit, 0) << "of " << outside;
    }
    EXPECT_EQ(copy->backdropAlpha(), 1.0);
    clock->runFor(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));

    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage()->showsFullImage(); }, 60000));
    screen.closePreview();
    EXPECT_FALSE(screen.previewView());
    copy = screen.transitionView();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(near(copy->currentFrame(), page));
    EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), id) << "the cell waits for the picture";
    ASSERT_TRUE(copy->contentView());
    EXPECT_TRUE(near(copy->contentView()->shownImageRect().translated(copy->currentFrame().topLeft()), page))
        << "the page's whole picture";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(near(copy->currentFrame(), cell));
    EXPECT_TRUE(copy->currentImageRect().contains(cell));
    EXPECT_EQ(copy->contentView()->geometry(), cell.toAlignedRect());
    EXPECT_EQ(copy->backdropAlpha(), 0.0);
    clock->runFor(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));
    EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), "");
}

// The preview is presented modally over the grid: it fills the screen (and follows
// its size), and once its opening zoom has ended the grid is removed (a click reaches
// the pager, nothing of the grid is drawn). A swipe-down brings the grid back beneath
// the pager, seen dimmed through its fading backdrop; one that snaps back removes it
// again, one that goes through leaves the grid alone on the screen.
TEST(GalleryScreen, ThePreviewIsPresentedOverTheGridAndASwipeDownHandsBackToIt)
{
    Library lib;
    lib.save("a.JPG");
    lib.save("b.JPG");
    ManualFrames frames;
    auto &clock = frames.clock;
    GalleryViewController screen(lib.model);
    screen.resize(390, 844);
    screen.show();
    auto *model = screen.gridModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 60000));
    const auto middleOf = [&](int row) {
        return screen.gridView()->viewport()->mapTo(&screen, screen.gridView()->visualRect(model->index(row)).center());
    };
    for (int row = 0; row < 2; ++row)
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->index(row).data(GalleryGridModel::ThumbnailRole).value<QImage>().isNull(); }, 30000));
    // The opened item's cell, and the other one (which stays in view while the first
    // is left empty for the closing zoom).
    const QPoint cellMiddle = middleOf(0), otherMiddle = middleOf(1);
    const QImage gridShot = screen.grab().toImage();
    const QColor cellColour = gridShot.pixelColor(cellMiddle), otherColour = gridShot.pixelColor(otherMiddle);

    clickRow(screen, 0);
    auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->geometry(), screen.rect());
    EXPECT_TRUE(screen.contentView()->isVisible()) << "under the opening zoom";
    clock->runFor(0.6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));
    EXPECT_FALSE(screen.contentView()->isVisible()) << "the grid is removed once presented";
    EXPECT_TRUE(pager->isAncestorOf(screen.childAt(cellMiddle))) << "a click reaches the pager";
    screen.resize(844, 390);
    EXPECT_EQ(pager->geometry(), QRect(0, 0, 844, 390)) << "fills the screen as it turns";
    screen.resize(390, 844);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager->currentPage()->showsFullImage(); }, 60000));

    using Phase = app::ImagePageViewController::PanPhase;
    // Snapped back: the grid goes again.
    pager->handlePan(Phase::began, {0, 1}, {0, 500});
    EXPECT_TRUE(screen.contentView()->isVisible()) << "back beneath the pager";
    pager->handlePan(Phase::changed, {0, 20}, {0, 0});
    pager->handlePan(Phase::ended, {0, 20}, {0, 0});
    clock->runFor(0.3);
    ASSERT_FALSE(pager->dismissEndingRunning());
    EXPECT_EQ(screen.previewView(), pager);
    EXPECT_FALSE(screen.contentView()->isVisible()) << "removed again";

    // Dragged far: the grid shows through the faded backdrop, dimmed, then takes the screen.
    pager->handlePan(Phase::began, {0, 1}, {0, 500});
    pager->handlePan(Phase::changed, {0, 150}, {0, 800});
    ASSERT_LT(pager->backdropAlpha(), 1.0);
    ASSERT_GT(pager->backdropAlpha(), 0.0);
    // The other cell lies above where the dragged picture is now: only the backdrop
    // covers it.
    const QImage dimmedShot = screen.grab().toImage();
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    dimmedShot.save(QString(VANTOR_ARTIFACTS_DIR) + "/gallery-swipe-down-dimmed.png");
    const QColor dimmed = dimmedShot.pixelColor(otherMiddle);
    ASSERT_GT(otherColour.lightness(), 40);
    EXPECT_NEAR(dimmed.lightness(), otherColour.lightness() * (1 - pager->backdropAlpha()), 12)
        << "the cell seen through the pager's backdrop";
    pager->handlePan(Phase::ended, {0, 150}, {0, 800});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.previewView(); }, 5000));
    EXPECT_TRUE(screen.contentView()->isVisible());
    clock->runFor(0.6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));
    EXPECT_EQ(screen.grab().toImage().pixelColor(cellMiddle), cellColour) << "the grid alone again";
    EXPECT_FALSE(screen.presentation());
}

// After paging to an item whose cell is scrolled out of the grid, closing brings that
// cell into view at once (the grid jumps, no animation) and the zoom ends in it: by
// the back button from the page's frame, by a swipe-down from where the finger left
// the picture, the backdrop from the fade it had. The swipe gets the cell ready as it
// begins (scrolled in, left empty while the finger drags); one that snaps back shows
// the cell again and the preview stays.
TEST(GalleryScreen, ClosingOnAnItemScrolledOutOfTheGridZoomsIntoItsCell)
{
    Library lib;
    for (int i = 0; i < 15; ++i)
        lib.save(fmt::format("p{:02}.JPG", i));
    ManualFrames frames;
    auto &clock = frames.clock;
    GalleryViewController screen(lib.model);
    screen.resize(390, 420);
    screen.show();
    auto *model = screen.gridModel();
    auto *grid = screen.gridView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 15; }, 60000));
    const int last = 14;
    const auto cellOnScreen = [&](int row) {
        const QRect visual = grid->visualRect(model->index(row));
        return QRectF(QRect(grid->viewport()->mapTo(&screen, visual.topLeft()), visual.size()));
    };
    const auto inView = [&](int row) { return grid->viewport()->rect().intersects(grid->visualRect(model->index(row))); };
    const auto near = [](QRectF a, QRectF b) {
        return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5 && std::abs(a.width() - b.width()) < 0.5 &&
               std::abs(a.height() - b.height()) < 0.5;
    };
    const std::string lastId = model->assets()[last].localIdentifier;
    // Opens the first item and pages to the last; the grid back at its top.
    const auto openOnTheLast = [&]() -> app::ImagePageViewController * {
        screen.scrollToTop();
        clickRow(screen, 0);
        clock->runFor(0.5);
        auto *pager = qobject_cast<app::ImagePageViewController *>(screen.previewView());
        if (!pager)
            return nullptr;
        for (int i = 0; i < last; ++i)
            pager->showNeighbour(true);
        EXPECT_EQ(pager->currentIndex(), last);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pager->currentPage()->image().isNull(); }, 30000));
        EXPECT_FALSE(inView(last)) << "the last cell is out of the grid";
        return pager;
    };
    using Phase = app::ImagePageViewController::PanPhase;

    struct Way {
        const char *name;
        QPointF drag;  // none: the back button
        double velocity;
    };
    const Way ways[] = {{"back", {}, 0}, {"swipe-down", {12, 90}, 800}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        auto *pager = openOnTheLast();
        ASSERT_TRUE(pager);
        auto *page = pager->currentPage();
        QRectF from = page->imageFrame();
        double backdrop = 1;
        if (way.drag.isNull()) {
            QTest::mouseClick(pager->backButton(), Qt::LeftButton);
        } else {
            pager->handlePan(Phase::began, {0, 1}, {0, 500});
            EXPECT_TRUE(inView(last)) << "scrolled in as the swipe begins";
            EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), lastId);
            pager->handlePan(Phase::changed, way.drag, {0, way.velocity});
            backdrop = 1 - 0.9 * way.drag.y() / (420 / 2.0);
            EXPECT_NEAR(pager->backdropAlpha(), backdrop, 1e-9);
            from.translate(way.drag);
            pager->handlePan(Phase::ended, way.drag, {0, way.velocity});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.previewView() && screen.transitionView(); }, 5000));
        EXPECT_TRUE(inView(last));
        const QRectF cell = cellOnScreen(last);
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(model->index(last)))) << "wholly in view";
        auto *copy = screen.transitionView();
        EXPECT_TRUE(near(copy->currentFrame(), from));
        EXPECT_NEAR(copy->backdropAlpha(), backdrop, 1e-6);
        EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), lastId);
        clock->runFor(0.32);
        ASSERT_TRUE(screen.transitionView());
        EXPECT_TRUE(near(copy->currentFrame(), cell)) << "into the last item's cell";
        clock->runFor(0.2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));
        EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), "");
        EXPECT_TRUE(near(cellOnScreen(last), cell)) << "the grid stays where the zoom ended";
    }

    // Short of the threshold: back to rest, the cell shown again, the preview kept.
    auto *pager = openOnTheLast();
    ASSERT_TRUE(pager);
    pager->handlePan(Phase::began, {0, 1}, {0, 500});
    pager->handlePan(Phase::changed, {0, 20}, {0, 0});
    EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), lastId);
    pager->handlePan(Phase::ended, {0, 20}, {0, 0});
    clock->runFor(0.25);
    EXPECT_EQ(screen.previewView(), pager);
    EXPECT_EQ(pager->currentPage()->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(screen.cellDelegate()->hiddenIdentifier(), "");
    EXPECT_FALSE(screen.interactiveDismiss().shouldAnimateUsingAnimator);
    EXPECT_FALSE(screen.interactiveDismiss().transitionRunning());
    screen.closePreview();
    clock->runFor(0.6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.transitionView(); }, 5000));
}

// The peek's frame: the picture's shape fitted in the screen's middle, a square
// without a picture.
TEST(GalleryScreen, ThePeekFrameKeepsThePictureShape)
{
    struct Case {
        QSize screen;
        std::optional<QSize> picture;
        QRect frame;
    } cases[] = {
        {{390, 844}, QSize(320, 240), QRect(24, 294, 342, 256)},
        {{390, 844}, QSize(240, 320), QRect(24, 194, 342, 456)},
        {{390, 844}, std::nullopt, QRect(24, 251, 342, 342)},
        {{390, 844}, QSize(0, 0), QRect(24, 251, 342, 342)},
        {{844, 390}, QSize(320, 240), QRect(290, 96, 264, 198)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GalleryViewController::peekFrame(c.screen, c.picture), c.frame) << c.screen.width() << "x" << c.screen.height();
}

}  // namespace

// The favourite mark is seen on any picture: on a white one as on a black one.
TEST(GalleryCellDelegateTest, TheFavouriteMarkShowsOnWhiteAndBlackPictures)
{
    for (const QColor picture : {QColor(Qt::white), QColor(Qt::black)}) {
        SCOPED_TRACE(picture.name().toStdString());
        QStandardItemModel model;
        auto *item = new QStandardItem;
        QImage thumbnail(64, 64, QImage::Format_RGB32);
        thumbnail.fill(picture);
        item->setData(thumbnail, app::GalleryGridModel::ThumbnailRole);
        model.appendRow(item);
        app::GalleryCellDelegate delegate;
        delegate.setSide(129);
        auto paint = [&](bool favourite) {
            item->setData(favourite, app::GalleryGridModel::IsFavoriteRole);
            QImage cell(129, 129, QImage::Format_RGB32);
            cell.fill(Qt::magenta);
            QPainter painter(&cell);
            QStyleOptionViewItem option;
            option.rect = cell.rect();
            delegate.paint(&painter, option, model.index(0, 0));
            painter.end();
            return cell;
        };
        const QImage plain = paint(false), marked = paint(true);
        // The mark's pixels differ from the picture's by at least a third of the range.
        int seen = 0;
        for (int y = 0; y < marked.height(); ++y)
            for (int x = 0; x < marked.width(); ++x) {
                const QColor a = plain.pixelColor(x, y), b = marked.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 255)
                    ++seen;
            }
        EXPECT_GT(seen, 15);
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing_support::keepApplication<QApplication>(argc, argv);
    // The main queue runs on the event loop, as in the program (the preview's player).
    platform::dispatch::MainQueue::bindToCurrentThread();
    platform::dispatch::MainQueue::setWakeHandler([] {
        QMetaObject::invokeMethod(qApp, [] { platform::dispatch::MainQueue::drain(); }, Qt::QueuedConnection);
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    platform::dispatch::MainQueue::setWakeHandler({});
    return failed;
}

