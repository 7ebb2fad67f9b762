// The full-screen preview under Qt's offscreen platform over a temporary library of
// files made by ffmpeg and tagged by exiftool: the photo at full size, the sheet
// swiped up showing what exiftool and ffprobe report, a drag to the video that plays
// (its grabs differ), a drag back that pauses it, zoom by double click, share with
// the format choice, favourite and delete read back from the library, the RAW
// message, the outside editor's link, a time-lapse group's preview movie written
// once, reused, and written again when truncated.

#include <App/GalleryLibrary/PhotosModel.h>
#include <App/ImageEditor/ImageEditViewController.h>
#include <App/PostProcessing/ImagePostProcessing.h>
#include <App/GalleryResources/ImageResources.h>

#include <Patinor/ViewfinderFilters.h>
#include <App/Preview/ImagePageViewController.h>
#include <App/Theme/ActivityViews.h>
#include <App/Preview/MetaOneLineView.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/WebLinks/LaunchWebLink.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Player/MovieFile.h>
#include <Platform/Player/Player.h>
#include <Platform/Share/Share.h>
#include <Platform/UI/FrameClock.h>

#include "FakeNominatim.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorSpace>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMessageBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <Testing/OffscreenApplication.h>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using app::ImagePageViewController;
using app::ImagePreviewState;
using photos_test::quoted;
using photos_test::run;

std::string addToLibrary(photos::Library &library, const fs::path &file, photos::ResourceType type)
{
    std::string id;
    EXPECT_TRUE(library.performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(type, file, moved);
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    return id;
}

struct PreviewLibrary {
    photos::TemporaryLibrary temp;
    std::shared_ptr<app::PhotosModel> model = app::PhotosModel::make(temp.library());
    fs::path in = temp.root() / "in";
    PreviewLibrary()
    {
        temp->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
        temp->setDeletionConfirmation([](const photos::DeletionRequest &, std::function<void(bool)> answer) { answer(true); });
        fs::create_directories(in);
    }
    // A 640 x 480 photo with its camera, exposure and place written by exiftool.
    fs::path photo(const std::string &name, const std::string &extra = "")
    {
        const auto file = in / name;
        run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=640x480 -frames:v 1 -q:v 2 -y {}", quoted(file)));
        run(fmt::format("exiftool -q -overwrite_original -Make=Vantor -Model='Vantor Phone 2' -ISO=400 -ExposureTime=0.004 "
                        "-FNumber=1.8 -DateTimeOriginal='2026:12:01 10:30:00' {} {}",
                        extra, quoted(file)));
        return file;
    }
    // A 2 s 320 x 240 moving picture with a tone, H.264 and AAC.
    fs::path movie(const std::string &name)
    {
        const auto file = in / name;
        run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi "
                        "-i sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -y {}",
                        quoted(file)));
        return file;
    }
    // A file of the library by its name.
    fs::path assetsFolderFile(const std::string &name) const
    {
        for (const auto &entry : fs::recursive_directory_iterator(temp.root()))
            if (entry.path().filename() == name && entry.path().parent_path() != in)
                return entry.path();
        return {};
    }
    std::vector<photos::Asset> assets() const
    {
        auto fetched = temp->fetchAssets();
        return fetched ? fetched->objects : std::vector<photos::Asset>{};
    }
};

void drag(QWidget *widget, QPoint from, QPoint to, int steps = 8)
{
    const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(5);
        send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

std::string exiftool(const fs::path &file, const char *tag)
{
    auto text = run(fmt::format("exiftool -s3 -{} {}", tag, quoted(file)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool contains(const std::vector<std::string> &texts, const std::string &part)
{
    for (const auto &t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

void saveShot(QWidget &widget, const char *name)
{
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    widget.grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/" + name);
}

class PreviewScreen : public ::testing::Test {
protected:
    PreviewLibrary lib;
};

// Full screen, the sheet, a drag to the video (it plays), a drag back (paused).
TEST_F(PreviewScreen, PhotoSheetVideoAndBack)
{
    const auto photoFile = lib.photo("a.JPG");
    const std::string model = exiftool(photoFile, "Model");
    const std::string width = exiftool(photoFile, "ImageWidth"), height = exiftool(photoFile, "ImageHeight");
    ASSERT_EQ(model, "Vantor Phone 2");
    addToLibrary(*lib.temp.library(), photoFile, photos::ResourceType::photo);
    const auto movieFile = lib.movie("b.MOV");
    const auto probed = run(fmt::format("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 {}",
                                        quoted(movieFile)));
    addToLibrary(*lib.temp.library(), movieFile, photos::ResourceType::video);
    auto assets = lib.assets();
    ASSERT_EQ(assets.size(), 2u);
    // The photo first, the video after it.
    std::sort(assets.begin(), assets.end(), [](const auto &a, const auto &b) { return a.mediaType < b.mediaType; });
    ASSERT_EQ(assets[0].mediaType, photos::MediaType::image);

    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(assets, 0);
    auto *page = pager.currentPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsFullImage(); }, 60000));
    EXPECT_EQ(page->image().size(), QSize(640, 480));
    EXPECT_TRUE(page->loadingIndicator()->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->metadataLineView()->text().isEmpty(); }, 30000));
    EXPECT_EQ(page->metadataLineView()->text().toStdString(), "1/250 s  \u2022  ISO 400");
    saveShot(pager, "preview-photo.png");

    // Double click zooms in to 5 on the picture, again out to 1.
    const QPoint middle(195, 422);
    QTest::mouseDClick(&pager, Qt::LeftButton, {}, middle);
    EXPECT_EQ(page->zoomScale(), 5.0);
    EXPECT_TRUE(pager.sharedPresenter().lightsOut());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.navigationBar()->isHidden() && pager.mainTabBarView()->isHidden(); }, 2000))
        << "the chrome fades out";
    saveShot(pager, "preview-zoomed.png");
    QTest::mouseDClick(&pager, Qt::LeftButton, {}, middle);
    EXPECT_EQ(page->zoomScale(), 1.0);
    // Off the picture (the letterbox above it) it never zooms in.
    QTest::mouseDClick(&pager, Qt::LeftButton, {}, QPoint(195, 60));
    EXPECT_EQ(page->zoomScale(), 1.0);
    // A single click toggles lights-out (after the double click's wait), and zoomed in
    // it also zooms back out.
    const bool dark = pager.sharedPresenter().lightsOut();
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // not taken as the last click's second
    QTest::mouseClick(&pager, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().lightsOut() != dark; }, 3000));
    page->setZoomScale(3, middle);
    const bool darkZoomed = pager.sharedPresenter().lightsOut();
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(&pager, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->zoomScale() == 1.0; }, 3000));
    EXPECT_NE(pager.sharedPresenter().lightsOut(), darkZoomed);
    // Within 0.01 of the most, a double click zooms out.
    page->setZoomScale(4.995, middle);
    page->handleDoubleTap(middle);
    EXPECT_EQ(page->zoomScale(), 1.0);
    page->setZoomScale(4.98, middle);
    page->handleDoubleTap(middle);
    EXPECT_EQ(page->zoomScale(), 5.0);
    page->setZoomScale(1, middle);

    // Swipe up: the sheet shows what exiftool reports.
    drag(&pager, QPoint(195, 600), QPoint(195, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().state() == ImagePreviewState::shown; }, 5000));
    const auto texts = page->metadataSheet()->texts();
    EXPECT_TRUE(contains(texts, model)) << "device row";
    EXPECT_TRUE(contains(texts, width + " x " + height + " (0 MP)"));
    EXPECT_TRUE(contains(texts, "a.JPG"));
    EXPECT_TRUE(contains(texts, "ISO 400"));
    EXPECT_TRUE(contains(texts, "JPG"));
    EXPECT_TRUE(page->metadataSheet()->isVisible());
    EXPECT_EQ(page->metadataSheet()->sheetHeight(), 400) << "no place: no map";
    EXPECT_LT(page->contentOffset().y(), 0) << "the picture lifted";
    saveShot(pager, "preview-sheet.png");
    // Swipe down closes it again.
    drag(&pager, QPoint(195, 300), QPoint(195, 600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().state() == ImagePreviewState::hidden; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->metadataSheet()->isHidden(); }, 5000));
    // A tap on the one-line strip opens the sheet, a second closes it.
    QWidget *strip = page->metadataLineView();
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().state() == ImagePreviewState::shown; }, 5000));
    EXPECT_TRUE(page->metadataSheet()->isVisible());
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().state() == ImagePreviewState::hidden; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->metadataSheet()->isHidden(); }, 5000));

    // Drag to the video; it plays.
    drag(&pager, QPoint(300, 422), QPoint(40, 422));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.currentIndex() == 1; }, 5000));
    page = pager.currentPage();
    ASSERT_TRUE(page->videoPlayback());
    ASSERT_TRUE(page->videoPlayButton()->isVisible());
    QTest::mouseClick(page->videoPlayButton(), Qt::LeftButton);
    // The movie is asked of the library, then plays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsPlayer(); }, 30000));
    EXPECT_FALSE(page->loadingMovie());
    EXPECT_EQ(pager.sharedPresenter().state(), ImagePreviewState::video);
    EXPECT_FALSE(page->videoPlayButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.videoPlayerBarView()->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().player()->currentTime().seconds() > 0.1; }, 10000));
    const QImage first = page->grab().toImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->grab().toImage() != first; }, 10000)) << "the picture moves";
    saveShot(pager, "preview-video.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.timeSlider()->value() > 0; }, 5000));

    // The video's sheet reads what ffprobe reads.
    pager.sharedPresenter().pauseVideo();
    EXPECT_TRUE(page->videoPlayButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->metadataSheet()->model().filename.empty(); }, 30000));
    auto size = probed;
    while (!size.empty() && size.back() == '\n')
        size.pop_back();
    const auto sizeLine = size.substr(0, size.find('x')) + " x " + size.substr(size.find('x') + 1);
    const auto videoTexts = page->metadataSheet()->texts();
    EXPECT_TRUE(std::any_of(videoTexts.begin(), videoTexts.end(), [&](const std::string &t) { return t.rfind(sizeLine, 0) == 0; }))
        << sizeLine;

    // Play again, then drag back: the player pauses.
    QTest::mouseClick(page->videoPlayButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().player()->rate() > 0; }, 2000));
    drag(&pager, QPoint(40, 422), QPoint(330, 422));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.currentIndex() == 0; }, 5000));
    EXPECT_EQ(pager.sharedPresenter().player()->rate(), 0.0f);
    EXPECT_FALSE(pager.sharedPresenter().videoPlaying());
    EXPECT_EQ(pager.sharedPresenter().state(), ImagePreviewState::hidden);
    // No page before the first.
    EXPECT_FALSE(pager.showNeighbour(false));
}

// The sheet is counted by how it was opened or closed (a swipe that snaps back is not
// counted), and the picture does not zoom under it.
TEST_F(PreviewScreen, TheSheetIsCountedByHowItWasMovedAndHoldsThePictureStill)
{
    auto analytics = std::make_shared<app::RecordingAnalyticsLogger>();
    app::OutsideServices::setAnalytics(analytics);
    struct Unset {
        ~Unset() { app::OutsideServices::setAnalytics(nullptr); }
    } unset;
    const auto viewed = [&] {
        std::vector<std::string> ways;
        for (const auto &e : analytics->events())
            if (e.name == "gallery_media_metadata_viewed")
                ways.push_back(std::get<std::string>(e.parameters.at("access_type")));
        return ways;
    };
    addToLibrary(*lib.temp.library(), lib.photo("m.JPG"), photos::ResourceType::photo);
    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(lib.assets(), 0);
    auto *page = pager.currentPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsFullImage(); }, 60000));
    auto &shared = pager.sharedPresenter();
    const auto settled = [&] { return !page->sheetTransition().exists(); };

    // Up past the drag distance, then back to a point above the start: under 2.5 % of
    // the way, so it snaps back.
    const auto send = [&](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, at, pager.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pager, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(195, 600));
    for (int y : {596, 588, 580, 590, 599}) {
        QTest::qWait(5);
        send(QEvent::MouseMove, QPoint(195, y));
    }
    send(QEvent::MouseButtonRelease, QPoint(195, 599));
    ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
    EXPECT_EQ(shared.state(), ImagePreviewState::hidden);
    EXPECT_TRUE(viewed().empty()) << "a swipe that snapped back";

    drag(&pager, QPoint(195, 600), QPoint(195, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.state() == ImagePreviewState::shown; }, 5000));
    EXPECT_EQ(viewed(), std::vector<std::string>{"Via Swipe"});

    // Lights-out turned on and off leaves the page's overlay hidden under the open sheet.
    ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
    EXPECT_EQ(page->chromeAlpha(), 0.0);
    shared.setLightsOut(true, false);
    shared.setLightsOut(false, false);
    EXPECT_EQ(page->chromeAlpha(), 0.0) << "the strip stays under the sheet";

    // The wheel leaves the picture alone under the open sheet.
    const QPoint onPicture(195, 300);
    QWheelEvent wheel(onPicture, page->mapToGlobal(onPicture), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &wheel);
    EXPECT_EQ(page->zoomScale(), 1.0);

    // The bar's button closes it; pressed twice, the second press turns the slide back.
    ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
    pager.actionBarDidTapMetadata();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.state() == ImagePreviewState::hidden; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
    EXPECT_EQ(viewed(), (std::vector<std::string>{"Via Swipe", "Via Button Tap"}));
    pager.actionBarDidTapMetadata();
    ASSERT_TRUE(page->sheetTransition().exists());
    pager.actionBarDidTapMetadata();
    ASSERT_TRUE(QTest::qWaitFor(settled, 5000));
    EXPECT_EQ(shared.state(), ImagePreviewState::hidden) << "the second press reversed the slide";
    EXPECT_EQ(viewed(), (std::vector<std::string>{"Via Swipe", "Via Button Tap", "Via Button Tap", "Via Button Tap"}));

    // Closed, the wheel zooms again.
    QWheelEvent again(onPicture, page->mapToGlobal(onPicture), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &again);
    EXPECT_GT(page->zoomScale(), 1.0);
}

// Each opening of the full-screen preview is one screen view for the usage tracker.
TEST_F(PreviewScreen, EachOpeningIsAScreenView)
{
    auto tracker = std::make_shared<app::RecordingUsageTracker>();
    app::OutsideServices::setUsageTracker(tracker);
    struct Unset {
        ~Unset() { app::OutsideServices::setUsageTracker(nullptr); }
    } unset;
    for (int i = 0; i < 2; ++i) {
        ImagePageViewController pager(lib.model, nullptr);
        pager.show();
    }
    EXPECT_EQ(tracker->screenViews(), (std::vector<std::string>{"Single Photo Screen", "Single Photo Screen"}));
}

// A peek (press and hold in the gallery) shows the picture without its strip of
// capture values; the preview opened for real shows the strip.
TEST_F(PreviewScreen, APeekKeepsTheStripTransparent)
{
    addToLibrary(*lib.temp.library(), lib.photo("a.JPG"), photos::ResourceType::photo);
    const auto assets = lib.assets();
    ASSERT_EQ(assets.size(), 1u);
    for (const bool peeking : {true, false}) {
        SCOPED_TRACE(peeking);
        ImagePageViewController pager(lib.model, nullptr);
        pager.setPeeking(peeking);
        pager.resize(390, 844);
        pager.show();
        pager.setAssets(assets, 0);
        auto *page = pager.currentPage();
        ASSERT_TRUE(page);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(page->metadataLineView()->graphicsEffect());
        EXPECT_EQ(effect ? effect->opacity() : 1.0, peeking ? 0.0 : 1.0);
    }
}

// Share asks for the format when a photo has several, and hands the sheet a file
// of that format; the favourite and the deletion reach the library; the last item
// gone closes the preview. A share is counted with its format; a failed export is not.
TEST_F(PreviewScreen, ShareFavouriteDelete)
{
    auto analytics = std::make_shared<app::RecordingAnalyticsLogger>();
    app::OutsideServices::setAnalytics(analytics);
    struct Unset {
        ~Unset() { app::OutsideServices::setAnalytics(nullptr); }
    } unset;
    const auto shares = [&] {
        std::vector<std::string> types;
        for (const auto &e : analytics->events())
            if (e.name == "gallery_media_shared_type")
                types.push_back(std::get<std::string>(e.parameters.at("type")));
        return types;
    };
    const auto jpeg = lib.photo("c.JPG");
    const auto dng = lib.in / "c.DNG";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -f image2 -c:v tiff -y {}", quoted(dng)));
    std::string id;
    ASSERT_TRUE(lib.temp->performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(photos::ResourceType::photo, jpeg, moved);
        r.addResource(photos::ResourceType::alternatePhoto, dng, moved);
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    auto sheet = std::make_shared<platform::share::RecordingShareSheet>();
    ImagePageViewController pager(lib.model, nullptr);
    pager.setShareSheet(sheet);
    std::vector<std::string> offered;
    pager.chooseFormat = [&](const std::vector<std::string> &titles, std::function<void(std::optional<std::size_t>)> answer) {
        offered = titles;
        // The DNG itself (the second of the list).
        answer(1);
    };
    bool closed = false;
    pager.didClose = [&] { closed = true; };
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(lib.assets(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.currentPage()->showsFullImage(); }, 60000));

    QTest::mouseClick(pager.actionToolBar()->shareButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->presented().empty(); }, 30000))
        << (offered.empty() ? std::string() : offered.back()) << ", " << offered.size() << " formats; " << (pager.quickHeader() ? pager.quickHeader()->text().toStdString() : "");
    ASSERT_GE(offered.size(), 2u);
    // The switcher offers the same formats, the shown one first; a choice loads it.
    auto *switcher = pager.currentPage()->formatSwitcher();
    EXPECT_FALSE(switcher->isHidden());
    EXPECT_EQ(switcher->formatsMenu()->actions().size(), int(offered.size()));
    EXPECT_EQ(switcher->currentTitle(), pager.currentPage()->presenter()->currentResource()->title());
    ASSERT_EQ(sheet->presented().front().size(), 1u);
    const auto shared = sheet->presented().front().front();
    EXPECT_TRUE(fs::exists(shared));
    // The chosen format's file, byte for byte.
    EXPECT_EQ(offered[1], "RAW");
    EXPECT_EQ(shared.filename(), "c.DNG");
    EXPECT_EQ(photos_test::readAll(shared), photos_test::readAll(lib.assetsFolderFile("c.DNG")));
    sheet->close();
    EXPECT_FALSE(fs::exists(shared)) << "removed when the sheet closed";
    EXPECT_EQ(shares(), std::vector<std::string>{"RAW"});

    // A file that cannot be read gives nothing to share: a message, no sheet.
    const auto dngInLibrary = lib.assetsFolderFile("c.DNG");
    const auto kept = photos_test::readAll(dngInLibrary);
    fs::remove(dngInLibrary);
    QTest::mouseClick(pager.actionToolBar()->shareButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.quickHeader() != nullptr; }, 30000));
    EXPECT_EQ(pager.quickHeader()->text(), "COULD NOT PREPARE THE ITEM TO SHARE");
    EXPECT_EQ(sheet->presented().size(), 1u);
    EXPECT_FALSE(pager.sharing());
    photos_test::writeFile(dngInLibrary, kept);
    EXPECT_EQ(shares(), std::vector<std::string>{"RAW"}) << "a failed export is no share";

    // The editor's link names the asset.
    std::string opened;
    pager.openUrl = [&](const std::string &url) { opened = url; };
    pager.actionBarDidTapDarkroom();
    EXPECT_EQ(opened, "darkroom://edit_asset?id=" + id);
    const auto logged = analytics->events();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const auto &e) { return e.name == "darkroom_button_tapped"; }), 1);

    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto &a : pager.makePreviewActions())
            out.push_back(a.title);
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Favorite", "Share", "Delete"}));
    QTest::mouseClick(pager.actionToolBar()->favoriteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.actionToolBar()->favorite(); }, 10000));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Unfavorite", "Share", "Delete"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lib.assets().empty() && lib.assets().front().isFavorite; }, 10000));

    QTest::mouseClick(pager.actionToolBar()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib.assets().empty(); }, 10000));
    EXPECT_FALSE(fs::exists(lib.temp.root() / "in" / "c.JPG"));
    pager.libraryChanged(lib.assets());  // the gallery hands on the change
    EXPECT_TRUE(closed);
}

namespace {
// The colour a widget's text is drawn in: its pixel farthest from the background
// (the corner), drawn over what lies behind it as the screen shows it.
QColor textColour(QWidget *widget)
{
    const QImage image = widget->parentWidget()->grab(widget->geometry()).toImage();
    const QColor back = image.pixelColor(0, 0);
    QColor best = back;
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) + std::abs(c.blue() - back.blue());
            if (d > most) {
                most = d;
                best = c;
            }
        }
    return best;
}

struct OpensDarkroom final : app::UrlOpener {
    void open(const std::string &) override {}
    bool canOpen(const std::string &url) override { return url.starts_with("darkroom:"); }
};

struct RecordingBarDelegate final : app::ActionBarDelegate {
    std::vector<bool> distortion;
    void actionBarDidTapMetadata() override {}
    void actionBarDidTapShare() override {}
    void actionBarDidTapDelete() override {}
    void actionBarDidTapFavorite() override {}
    void actionBarDidTapDarkroom() override {}
    void actionBarDidTapExport() override {}
    void actionBarDidTapDistortionCorrection(bool isDisabled) override { distortion.push_back(isDisabled); }
};
}  // namespace

// The bar's one slot holds distortion correction for photos (greyed for a RAW one,
// which still reports its taps) and the media information for videos; a time-lapse
// group's "EXPORT" is in the accent colour; the editor's pop-up fades in as it rises.
TEST_F(PreviewScreen, TheActionBarSlotsLooksAndPopUp)
{
    app::UrlOpener::setShared(std::make_shared<OpensDarkroom>());
    struct Unset {
        ~Unset() { app::UrlOpener::setShared(nullptr); }
    } unset;
    const auto dng = lib.in / "r.DNG";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -f image2 -c:v tiff -y {}", quoted(dng)));
    addToLibrary(*lib.temp.library(), dng, photos::ResourceType::photo);
    addToLibrary(*lib.temp.library(), lib.photo("j.JPG"), photos::ResourceType::photo);
    addToLibrary(*lib.temp.library(), lib.movie("v.MOV"), photos::ResourceType::video);
    app::KeyValueGallerySettingsProvider settings(std::make_shared<app::InMemoryKeyValueStore>());
    const auto named = [&](const std::string &name) {
        for (const auto &a : lib.assets())
            for (const auto &r : lib.temp->assetResources(a))
                if (r.originalFilename == name)
                    return a;
        ADD_FAILURE() << name;
        return photos::Asset{};
    };

    {
        ImagePageViewController pager(lib.model, &settings);
        pager.resize(390, 844);
        pager.show();
        pager.setAssets({named("r.DNG")}, 0);
        auto *bar = pager.actionToolBar();
        // The pop-up starts clear, 16 points into the bar, and rises 10 as it fades in.
        auto *popUp = bar->darkroomPopUp();
        ASSERT_TRUE(popUp);
        EXPECT_TRUE(settings.hasShownDarkroomPopover());
        const int barTop = bar->mapTo(pager.window(), QPoint(0, 0)).y();
        EXPECT_EQ(popUp->geometry().bottom() + 1, barTop + 16);
        EXPECT_LT(popUp->alpha(), 0.5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popUp->alpha() == 1.0; }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popUp->geometry().bottom() + 1 == barTop + 6; }, 3000));
        // Lights-out takes it away.
        QPointer<app::NotificationPopUpView> fading(popUp);
        pager.sharedPresenter().setLightsOut(true, false);
        EXPECT_FALSE(bar->darkroomPopUp());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fading.isNull(); }, 3000)) << "faded and removed";
        pager.sharedPresenter().setLightsOut(false, false);

        ASSERT_TRUE(QTest::qWaitFor([&] { return pager.currentPage()->presenter()->metadata().has_value(); }, 30000));
        EXPECT_TRUE(bar->distortionCorrectionButton()->isVisible());
        EXPECT_FALSE(bar->metadataButton()->isVisible()) << "one slot";
        EXPECT_TRUE(bar->distortionCorrectionButtonDisabled());
        const QColor greyed = textColour(bar->distortionCorrectionButton());
        EXPECT_NEAR(greyed.red(), 153, 12);
        EXPECT_NEAR(greyed.blue(), 153, 12);
        RecordingBarDelegate taps;
        auto *own = bar->selectDelegate;
        bar->selectDelegate = &taps;
        QTest::mouseClick(bar->distortionCorrectionButton(), Qt::LeftButton);
        bar->selectDelegate = own;
        EXPECT_EQ(taps.distortion, std::vector<bool>{true});
    }
    {
        ImagePageViewController pager(lib.model, &settings);
        pager.resize(390, 844);
        pager.show();
        pager.setAssets({named("j.JPG"), named("v.MOV")}, 0);
        auto *bar = pager.actionToolBar();
        EXPECT_FALSE(bar->darkroomPopUp()) << "once per installation";
        ASSERT_TRUE(QTest::qWaitFor([&] { return pager.currentPage()->presenter()->metadata().has_value(); }, 30000));
        EXPECT_TRUE(bar->distortionCorrectionButton()->isVisible());
        EXPECT_FALSE(bar->distortionCorrectionButtonDisabled());
        const QColor white = textColour(bar->distortionCorrectionButton());
        EXPECT_GT(white.red(), 230);
        EXPECT_GT(white.blue(), 230);
        ASSERT_TRUE(pager.showNeighbour(true));
        EXPECT_TRUE(bar->metadataButton()->isVisible());
        EXPECT_FALSE(bar->distortionCorrectionButton()->isVisible());
    }
    {
        const auto folder = lib.temp.root() / "timelapses" / "timelapse-20261201103000000";
        fs::create_directories(folder);
        for (int i = 0; i < 2; ++i)
            run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -y {}",
                            quoted(folder / fmt::format("TL_{:04}.JPG", i))));
        auto timelapses = std::make_shared<app::TimelapsePhotoModel>(lib.temp.root() / "timelapses", lib.temp.root() / "caches");
        auto group = app::TimelapsePhotoGroup::make(folder, lib.temp.root() / "caches");
        ASSERT_TRUE(group);
        ImagePageViewController pager(lib.model, &settings);
        pager.resize(390, 844);
        pager.show();
        pager.setGroup(*group, timelapses);
        auto *exportButton = pager.actionToolBar()->exportButton();
        EXPECT_EQ(exportButton->text(), "EXPORT");
        const QColor accent = app::qColor(app::AppThemeManager::shared().colorTheme().accentColor);
        const QColor drawn = textColour(exportButton);
        EXPECT_NEAR(drawn.red(), accent.red(), 40);
        EXPECT_NEAR(drawn.green(), accent.green(), 40);
        EXPECT_NEAR(drawn.blue(), accent.blue(), 40);

        // Delete asks first; "Delete" removes the run's folder and closes the preview.
        bool closed = false;
        pager.didClose = [&] { closed = true; };
        QTest::mouseClick(pager.actionToolBar()->deleteButton(), Qt::LeftButton);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = pager.findChild<QMessageBox *>("TimelapseDeletionPrompt")) != nullptr; }, 5000));
        EXPECT_EQ(box->windowTitle().isEmpty() ? box->text() : box->windowTitle(), "Are you sure?");
        EXPECT_EQ(box->informativeText().isEmpty() ? box->text() : box->informativeText(),
                  "Do you want to delete the selected timelapse?");
        QAbstractButton *remove = nullptr;
        for (auto *b : box->buttons())
            if (b->text() == "Delete")
                remove = b;
        ASSERT_TRUE(remove);
        ASSERT_TRUE(QTest::qWaitFor([&] { return remove->isVisible(); }, 5000));
        QTest::mouseClick(remove, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000))
            << (pager.quickHeader() ? pager.quickHeader()->text().toStdString() : "");
        EXPECT_FALSE(fs::exists(folder));
    }
}

// A run of which no movie can be made gives no preview movie: "Preview Error" once,
// and the page does not try again.
TEST_F(PreviewScreen, APreviewMovieThatCannotBeWrittenIsSaidOnce)
{
    const auto folder = lib.temp.root() / "timelapses" / "timelapse-20261202-090000";
    fs::create_directories(folder);
    // One pixel across: no movie can be made of it.
    QImage dot(1, 1, QImage::Format_RGB888);
    dot.fill(Qt::red);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(dot.save(QString::fromStdString((folder / fmt::format("TL_{:04}.JPG", i)).string()), "PNG"));
    const auto caches = lib.temp.root() / "caches";
    fs::create_directories(caches);
    auto timelapses = std::make_shared<app::TimelapsePhotoModel>(lib.temp.root() / "timelapses", caches);
    auto group = app::TimelapsePhotoGroup::make(folder, caches);
    ASSERT_TRUE(group);
    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setGroup(*group, timelapses);
    auto *page = pager.currentPage();
    ASSERT_TRUE(page);
    page->presenter()->loadTimelapsePreview(caches);
    ASSERT_TRUE(group->previewPhotoUrls() && group->previewPhotoUrls()->size() == 30u);
    EXPECT_TRUE(page->presenter()->writingTimelapsePreview());
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = page->findChild<QMessageBox *>("PreviewErrorAlert")) != nullptr; }, 60000));
    EXPECT_EQ(box->windowTitle(), "Preview Error");
    EXPECT_EQ(box->text(), "Unable to create preview at this time. Please make sure device has enough storage.");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text().remove('&'), "OK");
    EXPECT_TRUE(page->presenter()->timelapsePreviewFailed());
    page->presenter()->loadTimelapsePreview(caches);
    EXPECT_FALSE(page->presenter()->writingTimelapsePreview()) << "not written again";
    EXPECT_FALSE(page->presenter()->timelapsePreviewUrl());
}

// The RAW message instead of the editor; a photo with a place opens the taller
// sheet with the map's pin at the place.
TEST_F(PreviewScreen, RawPhotosAndPlaces)
{
    const auto placed = lib.photo("p.JPG", "-GPSLatitude=40.7128 -GPSLatitudeRef=N -GPSLongitude=74.006 -GPSLongitudeRef=W");
    addToLibrary(*lib.temp.library(), placed, photos::ResourceType::photo);
    ImagePageViewController pager(lib.model, nullptr);
    bool editorOpened = false;
    pager.openEditor = [&](const photos::Asset &) { editorOpened = true; };
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(lib.assets(), 0);
    auto *page = pager.currentPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->metadataSheet()->model().location.has_value(); }, 30000));
    EXPECT_EQ(page->metadataSheet()->sheetHeight(), 550);
    EXPECT_NEAR(page->metadataSheet()->model().location->latitude, 40.7128, 1e-4);
    EXPECT_NEAR(page->metadataSheet()->model().location->longitude, -74.006, 1e-4);
    auto *map = page->metadataSheet()->mapView();
    map->resize(300, 150);
    EXPECT_EQ(map->pointOf(map->region().center), QPointF(150, 75));
    pager.actionBarDidTapMetadata();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pager.sharedPresenter().state() == ImagePreviewState::shown; }, 5000));
    // 40.7128 N is 40° 42' 46.08", 74.006 W is 74° 0' 21.6" (its seconds cut).
    EXPECT_TRUE(contains(page->metadataSheet()->texts(), "Location: 40\u00b0 42' 46\" N 74\u00b0 0' 21\" W"));
    EXPECT_EQ(map->region().latitudeDelta, 0.5);
    EXPECT_EQ(map->region().longitudeDelta, 0.5);
    // The map moves with a drag (the pin stays on the place) and the sheet stays open.
    const double startLongitude = map->region().center.longitude;
    const QPointF pinBefore = map->pointOf(map->place());
    const int fifth = map->width() / 5;
    const QPoint from(map->width() / 2, map->height() / 2);
    QTest::mousePress(map, Qt::LeftButton, {}, from);
    QTest::mouseMove(map, from + QPoint(fifth, 0));
    QTest::mouseRelease(map, Qt::LeftButton, {}, from + QPoint(fifth, 0));
    EXPECT_NEAR(map->region().center.longitude, startLongitude - 0.5 * fifth / map->width(), 1e-9);
    EXPECT_NEAR(map->pointOf(map->place()).x(), pinBefore.x() + fifth, 1e-6);
    EXPECT_EQ(pager.sharedPresenter().state(), ImagePreviewState::shown);
    saveShot(pager, "preview-sheet-map.png");
    pager.actionBarDidTapDistortionCorrection(false);
    EXPECT_TRUE(editorOpened);

    app::MetadataModel raw;
    raw.primaryFormat = app::FileFormat::raw;
    pager.sharedPresenter().updateRAWState(raw);
    editorOpened = false;
    pager.actionBarDidTapDistortionCorrection(false);
    EXPECT_FALSE(editorOpened);
    ASSERT_TRUE(pager.quickHeader());
    EXPECT_EQ(pager.quickHeader()->text(), "CANNOT APPLY DISTORTION CORRECTION TO RAW PHOTOS");
}

// "Modify Original" from the page's editor: as the editor closes, the page shows the
// edited rendition, without waiting for the gallery to hand on the library's change.
TEST_F(PreviewScreen, TheEditOfModifyOriginalShowsAsTheEditorCloses)
{
    addToLibrary(*lib.temp.library(), lib.photo("e.JPG"), photos::ResourceType::photo);
    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(lib.assets(), 0);
    auto *page = pager.currentPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsFullImage(); }, 60000));
    const QImage before = page->image();

    pager.actionBarDidTapDistortionCorrection(false);
    auto *editor = pager.findChild<app::ImageEditViewController *>("ImageEditViewController");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->presenter()->postProcessing() &&
                                             editor->presenter()->postProcessing()->isInitialised(); }, 30000));
    editor->adjustmentControlDidChangeTick(app::adjustmentControl(app::AdjustmentControlType::Kind::distortion), 40, true);
    QPointer<app::ImageEditViewController> open = editor;
    QTest::mouseClick(editor->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(editor->saveOptions());
    QAction *modify = nullptr;
    for (QAction *action : editor->saveOptions()->actions())
        if (action->text() == "Modify Original")
            modify = action;
    ASSERT_TRUE(modify);
    modify->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 30000)) << "the editor closes";
    EXPECT_EQ(pager.currentPage(), page) << "the same page";
    // The rendition the library now holds, as the page would decode it.
    std::optional<fs::path> rendition;
    for (const auto &resource : lib.temp->assetResources(lib.assets().at(0)))
        if (resource.type == photos::ResourceType::fullSizePhoto)
            rendition = resource.fileURL;
    ASSERT_TRUE(rendition);
    QImage edited(QString::fromStdString(rendition->string()));
    ASSERT_FALSE(edited.isNull());
    // The rendition carries its own profile (Display P3): shown as sRGB, as Qt turns it.
    if (edited.colorSpace().isValid() && edited.colorSpace() != QColorSpace(QColorSpace::SRgb))
        edited.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    edited = edited.convertToFormat(QImage::Format_RGB888);
    const auto meanDifference = [](QImage a, const QImage &b) {
        a = a.convertToFormat(QImage::Format_RGB888).scaled(b.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double sum = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width() * 3; ++x)
                sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
        return sum / (double(b.width()) * b.height() * 3);
    };
    ASSERT_GT(meanDifference(before, edited), 5) << "the edit changes the picture";
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsFullImage() && meanDifference(page->image(), edited) < 3; }, 30000))
        << "the page shows the edit: " << meanDifference(page->image(), edited);
    saveShot(pager, "preview-edited.png");
}

// CIE L*a*b* (D65) of an sRGB pixel, by the standards' formulas.
std::array<double, 3> labOfSRGB(const std::uint8_t *rgb)
{
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        const double v = rgb[c] / 255.0;
        linear[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    const double x = (0.4124564 * linear[0] + 0.3575761 * linear[1] + 0.1804375 * linear[2]) / 0.95047;
    const double y = 0.2126729 * linear[0] + 0.7151522 * linear[1] + 0.0721750 * linear[2];
    const double z = (0.0193339 * linear[0] + 0.1191920 * linear[1] + 0.9503041 * linear[2]) / 1.08883;
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// An edit of strength 0 is stored as a Display P3 rendition: shown (the preview's and
// the grid's decodes), it looks as its sRGB original does, within a mean ΔE of 1.
TEST(RenditionColours, AStrengthZeroEditLooksLikeItsOriginal)
{
    photos_test::ScratchFolder folder("rendition-colours");
    const auto chart = folder.root / "chart.jpg";
    // Colour bars, softened so that the JPEG's chroma subsampling does not count.
    run(fmt::format("ffmpeg -v error -f lavfi -i smptehdbars=s=320x240 -vf gblur=sigma=3 -frames:v 1 -q:v 1 -y {}",
                    quoted(chart)));
    const auto original = photos_test::readAll(chart);
    const auto rendition = app::ImagePostProcessing::render(
        {std::make_shared<patinor::LensCorrectionFilter>(0.0f, patinor::LensForDistortionCorrectionType::Fisheye15mm)},
        original);
    ASSERT_TRUE(rendition);
    const auto shownOriginal = app::decodeImage(original, "public.jpeg", {});
    const auto shownEdit = app::decodeImage(*rendition, "public.jpeg", {});
    ASSERT_TRUE(shownOriginal && shownEdit);
    ASSERT_EQ(shownOriginal->size(), shownEdit->size());
    const auto thumbOriginal = photos::makeJpegThumbnail(original, 120);
    const auto thumbEdit = photos::makeJpegThumbnail(*rendition, 120);
    ASSERT_TRUE(thumbOriginal && thumbEdit);
    const auto meanDeltaE = [](const std::uint8_t *a, const std::uint8_t *b, std::size_t pixels) {
        double sum = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            const auto p = labOfSRGB(a + i * 3), q = labOfSRGB(b + i * 3);
            sum += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
        }
        return sum / double(pixels);
    };
    const QImage a = shownOriginal->convertToFormat(QImage::Format_RGB888), b = shownEdit->convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> pa, pb;
    for (int y = 0; y < a.height(); ++y) {
        pa.insert(pa.end(), a.constScanLine(y), a.constScanLine(y) + a.width() * 3);
        pb.insert(pb.end(), b.constScanLine(y), b.constScanLine(y) + b.width() * 3);
    }
    EXPECT_LT(meanDeltaE(pa.data(), pb.data(), std::size_t(a.width()) * a.height()), 1.0) << "the preview";
    ASSERT_EQ(thumbOriginal->rgb.size(), thumbEdit->rgb.size());
    EXPECT_LT(meanDeltaE(thumbOriginal->rgb.data(), thumbEdit->rgb.data(), thumbOriginal->rgb.size() / 3), 1.0)
        << "the grid's thumbnail";
}

// A Live Photo shows its badge; a click on it plays the paired movie over the still.
TEST_F(PreviewScreen, ALivePhotoPlaysItsMovie)
{
    const auto still = lib.photo("l.JPG");
    const auto paired = lib.movie("l.MOV");
    ASSERT_TRUE(lib.temp->performChangesAndWait([&](photos::ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        photos::ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(photos::ResourceType::photo, still, moved);
        r.addResource(photos::ResourceType::pairedVideo, paired, moved);
    }));
    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(lib.assets(), 0);
    auto *page = pager.currentPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsFullImage(); }, 60000));
    // The library model's Live Photo request answers with the still and its movie.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->livePhotoBadge()->isVisible(); }, 30000));
    ASSERT_TRUE(page->presenter()->livePhoto());
    EXPECT_EQ(page->presenter()->livePhoto()->pairedVideoURL.filename(), "l.MOV");
    EXPECT_FALSE(page->videoPlayButton()->isVisible()) << "a photo, not a video";
    const QPoint badge = page->livePhotoBadge()->geometry().center();
    QTest::mouseClick(&pager, Qt::LeftButton, {}, badge);
    ASSERT_TRUE(page->showsPlayer());
    const QImage first = page->grab().toImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->grab().toImage() != first; }, 10000)) << "the movie plays";
}

// A movie held upright (coded on its side, turned by its track's matrix) plays
// upright: its played picture is its upright still; at its end the page shows the
// still again, with the play button.
TEST_F(PreviewScreen, APortraitMoviePlaysUprightAndEndsOnItsStill)
{
    const auto movieFile = lib.movie("p.MOV");
    run(fmt::format("exiftool -q -overwrite_original -Rotation=90 {}", quoted(movieFile)));
    addToLibrary(*lib.temp.library(), movieFile, photos::ResourceType::video);
    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(lib.assets(), 0);
    auto *page = pager.currentPage();
    ASSERT_TRUE(page && page->videoPlayback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->image().isNull(); }, 60000));
    const QImage still = page->image().convertToFormat(QImage::Format_RGB888);
    ASSERT_LT(still.width(), still.height()) << "the still is upright";

    QTest::mouseClick(page->videoPlayButton(), Qt::LeftButton);
    // The movie is asked of the library, then plays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsPlayer(); }, 30000));
    auto player = pager.sharedPresenter().player();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentFrame() != nullptr; }, 10000));
    EXPECT_EQ(player->currentFrame()->width(), 240u);
    EXPECT_EQ(player->currentFrame()->height(), 320u);
    // The first played picture against the still, at the still's size.
    auto source = platform::player::MovieFileSource::open(lib.assetsFolderFile("p.MOV"));
    ASSERT_TRUE(source);
    const auto frame = (*source)->frameAt(platform::player::Time::make(0, 1));
    ASSERT_TRUE(frame);
    QImage played(frame->row(0, 0), int(frame->width()), int(frame->height()), int(frame->bytesPerRow(0)),
                  QImage::Format_ARGB32);
    played = played.scaled(still.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    double difference = 0;
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width() * 3; ++x)
            difference += std::abs(int(still.constScanLine(y)[x]) - int(played.constScanLine(y)[x]));
    EXPECT_LT(difference / (double(still.width()) * still.height() * 3), 6.0) << "mean difference in levels";
    saveShot(pager, "preview-portrait-movie.png");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->showsPlayer(); }, 20000)) << "the movie ends";
    EXPECT_TRUE(page->videoPlayButton()->isVisible());
    EXPECT_EQ(page->image().size(), still.size());
}

// A time-lapse page writes its preview movie once (ffprobe reads it), reuses it on
// the next visit, and writes it again when the cached one was cut short.
TEST_F(PreviewScreen, TimelapsePreviewMovieIsWrittenOnceAndValidated)
{
    const auto base = lib.temp.root() / "timelapses";
    const auto caches = lib.temp.root() / "caches";
    fs::create_directories(caches);
    const auto folder = base / "timelapse-20261201-103000";
    fs::create_directories(folder);
    for (int i = 0; i < 12; ++i)
        run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -vf 'hue=h={}' -frames:v 1 -q:v 3 -y {}", i * 30,
                        quoted(folder / fmt::format("TL_{:04}.JPG", i))));
    auto timelapses = std::make_shared<app::TimelapsePhotoModel>(base, caches);
    auto group = app::TimelapsePhotoGroup::make(folder, caches);
    ASSERT_TRUE(group);
    const auto frames = group->previewPhotoUrls();
    ASSERT_TRUE(frames && frames->size() == 12u);
    const auto movie = app::previewMovieURL(caches, group->name);
    auto visit = [&](bool expectWriting) {
        ImagePageViewController pager(lib.model, nullptr);
        std::optional<std::filesystem::path> exported;
        pager.exportTimelapse = [&](const app::TimelapsePhotoGroup &, const std::optional<fs::path> &cached) {
            exported = cached.value_or("none");
        };
        pager.resize(390, 844);
        pager.show();
        pager.setGroup(*group, timelapses);
        auto *page = pager.currentPage();
        EXPECT_TRUE(page->metadataLineView()->isHidden());
        EXPECT_TRUE(page->videoPlayButton()->isVisible());
        EXPECT_TRUE(pager.actionToolBar()->exportButton()->isVisible());
        EXPECT_FALSE(pager.actionToolBar()->shareButton()->isVisible());
        EXPECT_EQ(page->presenter()->writingTimelapsePreview(), expectWriting);
        // Pressed before the movie exists: it plays once it is ready.
        QTest::mouseClick(page->videoPlayButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->presenter()->timelapsePreviewUrl().has_value(); }, 120000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->showsPlayer(); }, 5000));
        pager.actionBarDidTapExport();
        EXPECT_EQ(exported, movie);
        // Sharing a run is its export.
        exported.reset();
        pager.actionBarDidTapShare();
        EXPECT_EQ(exported, movie);
    };
    // Left at once: the cancelled writer's reports are ignored and its file goes.
    {
        ImagePageViewController pager(lib.model, nullptr);
        pager.resize(390, 844);
        pager.show();
        pager.setGroup(*group, timelapses);
        EXPECT_TRUE(pager.currentPage()->presenter()->writingTimelapsePreview());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(caches / (group->name + "-preview.mov.part")); }, 30000));
    EXPECT_FALSE(fs::exists(movie));
    visit(true);
    ASSERT_TRUE(fs::exists(movie));
    EXPECT_FALSE(fs::exists(caches / (group->name + "-preview.mov.part")));
    const auto count = run(fmt::format("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                                       "-of csv=p=0 {}", quoted(movie)));
    EXPECT_EQ(std::stoi(count), 12);
    const auto written = fs::last_write_time(movie);
    visit(false);  // reused
    EXPECT_EQ(fs::last_write_time(movie), written);
    // Cut short: not trusted by its name or size; written again.
    fs::resize_file(movie, fs::file_size(movie) / 2);
    EXPECT_FALSE(app::ImagePreviewPresenter::isCompletePreview(movie, 12));
    visit(true);
    EXPECT_TRUE(app::ImagePreviewPresenter::isCompletePreview(movie, 12));
}

// The page's progress is its ring: shown only strictly between 0 and 1, its arc in the
// accent colour growing with the value; writing a time-lapse's preview movie turns it.
TEST_F(PreviewScreen, ProgressShowsOnTheRing)
{
    const auto base = lib.temp.root() / "timelapses";
    const auto caches = lib.temp.root() / "caches";
    fs::create_directories(caches);
    const auto folder = base / "timelapse-20261202-090000";
    fs::create_directories(folder);
    // Enough frames that writing the movie spans several paints even in an optimised build.
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=960x720 -frames:v 60 -q:v 3 -start_number 0 -y {}",
                    quoted(folder / "TL_%04d.JPG")));
    auto timelapses = std::make_shared<app::TimelapsePhotoModel>(base, caches);
    auto group = app::TimelapsePhotoGroup::make(folder, caches);
    ASSERT_TRUE(group);

    ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    // Every paint of the ring while the movie is written, with the value it drew.
    struct Watch : QObject {
        app::LoadingSpinner *ring = nullptr;
        std::vector<double> drawn;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                drawn.push_back(ring->progress);
            return false;
        }
    } watch;
    pager.setGroup(*group, timelapses);
    auto *page = pager.currentPage();
    ASSERT_TRUE(page);
    watch.ring = page->progressSpinner();
    ASSERT_TRUE(watch.ring);
    watch.ring->installEventFilter(&watch);
    ASSERT_TRUE(page->presenter()->writingTimelapsePreview());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->presenter()->writingTimelapsePreview(); }, 120000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::any_of(watch.drawn.begin(), watch.drawn.end(), [](double v) { return v > 0 && v < 1; }))
        << "the ring was drawn " << watch.drawn.size() << " times";
    EXPECT_TRUE(watch.ring->isHidden()) << "the finished movie hides it";
    EXPECT_TRUE(page->loadingIndicator()->isHidden());
    watch.ring->removeEventFilter(&watch);

    // The ring's accent-coloured pixels, read from the page.
    const auto accentPixels = [&] {
        const QColor accent = watch.ring->spinnerForegroundColor;
        const QImage shot = page->grab(watch.ring->geometry()).toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                         std::abs(c.blue() - accent.blue()) < 90;
            }
        return n;
    };
    EXPECT_EQ(watch.ring->size(), QSize(30, 30));
    struct Case {
        double progress;
        bool shown;
    };
    std::map<double, int> pixels;
    for (const Case c : {Case{-0.5, false}, Case{0, false}, Case{0.25, true}, Case{0.5, true}, Case{0.999, true},
                         Case{1, false}, Case{1.5, false}, Case{std::nan(""), false}}) {
        SCOPED_TRACE(c.progress);
        page->updateProgress(c.progress);
        QCoreApplication::processEvents();
        EXPECT_EQ(watch.ring->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_DOUBLE_EQ(watch.ring->progress, c.progress);
            pixels[c.progress] = accentPixels();
        }
    }
    EXPECT_GT(pixels[0.25], 3);
    EXPECT_GT(pixels[0.5], pixels[0.25] + 3) << "half a circle against a quarter";
    EXPECT_GT(pixels[0.999], pixels[0.5] + 3);
}

}  // namespace

// A released swipe-down without a zoom into the grid below: short of the threshold
// (H x 50 / 667) or cancelled it snaps back in |v| x 0.00007 + 0.2 s, past it the
// picture flies one screen height down in the distance over the speed, at most
// 0.45 s; both ease out (1 - (1 - s)^3 of the run's share s), the backdrop and the
// bars going with it (back to what they were, or to 0). While the finger drags, the picture
// follows it opaque and the black behind it fades, showing what lies below. The
// pager closes when a fly-off ends, never before; after a snap-back it stays with
// everything back at rest.
TEST_F(PreviewScreen, ASwipeDownSnapsBackOrFliesOffFrameByFrame)
{
    addToLibrary(*lib.temp.library(), lib.photo("a.JPG"), photos::ResourceType::photo);
    const auto assets = lib.assets();
    auto clock = std::make_shared<platform::ui::ManualFrameClock>();
    platform::ui::setFrameClock(clock);
    struct ResetClock {
        ~ResetClock() { platform::ui::setFrameClock(nullptr); }
    } resetClock;
    using Phase = ImagePageViewController::PanPhase;
    constexpr double h = 844, mid = h / 2;
    const double threshold = h * 50 / 667;  // 63.27
    const auto fadeAt = [&](double y) { return y < 0 ? 1.0 : y <= mid ? 1 - 0.9 * y / mid : 0.1; };
    struct Release {
        const char *name;
        QPointF at;
        double velocity;
        Phase phase;
        bool closes;
        double seconds;
        QPointF to;
    };
    const Release releases[] = {
        {"short of the threshold at 1000 points a second", {10, 40}, 1000, Phase::ended, false, 0.27, {0, 0}},
        {"exactly the threshold", {0, threshold}, 0, Phase::ended, false, 0.2, {0, 0}},
        {"a cancelled pan past the threshold", {0, 200}, 3000, Phase::cancelled, false, 0.2, {0, 0}},
        {"past it at 2000 points a second", {30, 100}, 2000, Phase::ended, true, (mid + h - (mid + 100)) / 2000, {0, h}},
        {"past it without speed", {0, threshold + 1}, 0, Phase::ended, true, 0.45, {0, h}},
    };
    // The eased share of the run at a quarter, a half and the whole of it.
    const std::pair<double, double> frames[] = {{0.25, 0.578125}, {0.5, 0.875}, {1.0, 1.0}};
    for (const auto &r : releases) {
        SCOPED_TRACE(r.name);
        QWidget below;  // white, to see through the backdrop
        below.setAutoFillBackground(true);
        QPalette white = below.palette();
        white.setColor(QPalette::Window, Qt::white);
        below.setPalette(white);
        below.resize(390, 844);
        ImagePageViewController pager(lib.model, nullptr, &below);
        pager.resize(390, 844);
        below.show();
        pager.setAssets(assets, 0);
        int closed = 0;
        pager.didClose = [&] { ++closed; };
        auto *page = pager.currentPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->showsFullImage() && !page->metadataLineView()->text().isEmpty() &&
                                                 !pager.titleLabel()->text().isEmpty(); }, 60000));
        clock->runFor(0.5);  // the bars' fades of the opening
        const QImage atRest = below.grab().toImage();
        // The action bar and the navigation bar, each from its alpha at rest.
        QWidget *const bars[] = {pager.mainTabBarView(), pager.navigationBar()};
        const auto alphaOf = [](QWidget *bar) {
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
            return effect ? effect->opacity() : 1.0;
        };
        const double barAlpha[] = {alphaOf(bars[0]), alphaOf(bars[1])};

        pager.handlePan(Phase::began, {0, 1}, {0, 500});
        pager.handlePan(Phase::changed, r.at, {0, r.velocity});
        EXPECT_EQ(page->contentOffset(), r.at);
        const double f = fadeAt(r.at.y());
        EXPECT_NEAR(page->backdropAlpha(), f, 1e-9);
        for (int b = 0; b < 2; ++b)
            EXPECT_NEAR(alphaOf(bars[b]), barAlpha[b] * f, 1e-9) << b;
        if (r.at == QPointF(10, 40)) {
            // The picture moved with the finger, its colours as at rest; the white below
            // shows through the black where there is no picture.
            const QImage dragged = below.grab().toImage();
            const QPoint onPicture(195, 422);
            EXPECT_EQ(dragged.pixelColor(onPicture + QPoint(10, 40)), atRest.pixelColor(onPicture));
            EXPECT_EQ(atRest.pixelColor(195, 200), QColor(Qt::black));
            EXPECT_NEAR(dragged.pixelColor(195, 200).red(), 255 * (1 - f), 2);
        }

        pager.handlePan(r.phase, r.at, {0, r.velocity});
        EXPECT_TRUE(pager.dismissEndingRunning());
        const QPointF from = r.at;
        const double backdropTo = r.closes ? 0 : 1;
        double elapsed = 0;
        for (const auto &[share, eased] : frames) {
            SCOPED_TRACE(share);
            EXPECT_EQ(closed, 0) << "not before the end";
            clock->advance(share * r.seconds - elapsed);
            elapsed = share * r.seconds;
            const QPointF offset = from + (r.to - from) * eased;
            EXPECT_NEAR(page->contentOffset().x(), offset.x(), 1e-6);
            EXPECT_NEAR(page->contentOffset().y(), offset.y(), 1e-6);
            EXPECT_NEAR(page->backdropAlpha(), f + (backdropTo - f) * eased, 1e-6);
            for (int b = 0; b < 2; ++b) {
                const double barTo = r.closes ? 0 : barAlpha[b];
                EXPECT_NEAR(alphaOf(bars[b]), barAlpha[b] * f + (barTo - barAlpha[b] * f) * eased, 1e-6) << b;
            }
        }
        clock->advance(1.0 / 60);
        EXPECT_FALSE(pager.dismissEndingRunning());
        EXPECT_EQ(closed, r.closes ? 1 : 0);
        if (!r.closes) {
            EXPECT_EQ(page->contentOffset(), QPointF(0, 0));
            EXPECT_EQ(page->backdropAlpha(), 1.0);
            for (int b = 0; b < 2; ++b)
                EXPECT_EQ(alphaOf(bars[b]), barAlpha[b]) << b;
            EXPECT_FALSE(pager.sharedPresenter().isDismissing);
            EXPECT_EQ(below.grab().toImage(), atRest) << "at rest again";
        }
    }
}

// A geocoder that marks, on the main queue, when its answer has been handed on (the
// presenter's own hand-over to the main queue runs before the mark).
class MarkingGeocoder final : public app::ReverseGeocoder {
public:
    explicit MarkingGeocoder(std::shared_ptr<app::ReverseGeocoder> inner) : inner_(std::move(inner)) {}
    void reverseGeocode(const app::Coordinate &location, std::function<void(std::vector<app::Placemark>)> completion) override
    {
        inner_->reverseGeocode(location, [this, completion = std::move(completion)](std::vector<app::Placemark> found) {
            completion(std::move(found));
            platform::dispatch::Queue::main()->async([this] { ++answered; });
        });
    }
    std::atomic<int> answered = 0;

private:
    std::shared_ptr<app::ReverseGeocoder> inner_;
};

// The title names the place a photo was taken, from the Nominatim service (a local
// fake here); with no service or no answer it stays the photo's date.
TEST_F(PreviewScreen, TitleIsThePlaceThePhotoWasTakenElseItsDate)
{
    // Lisbon, as a phone writes it: degrees with their hemispheres.
    const auto photoFile = lib.photo("lisbon.JPG", "-GPSLatitude=38.7223 -GPSLatitudeRef=N -GPSLongitude=9.1393 "
                                                   "-GPSLongitudeRef=W");
    ASSERT_EQ(exiftool(photoFile, "GPSLongitudeRef"), "West");
    addToLibrary(*lib.temp.library(), photoFile, photos::ResourceType::photo);
    const auto assets = lib.assets();
    ASSERT_EQ(assets.size(), 1u);
    const std::string date = app::dateTitle(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(assets[0].creationDate), std::chrono::system_clock::now());

    platform::geocoding::testing::FakeNominatim knowsLisbon, knowsNothing;
    knowsLisbon.place(38.7223, -9.1393, {{"city", "Lisbon"}});
    struct Row {
        const char *what;
        std::string service;
        std::string title;
    };
    const std::vector<Row> rows = {
        {"the service names it", knowsLisbon.baseURL(), "Lisbon"},
        {"the service knows no place there", knowsNothing.baseURL(), date},
        {"no network (nothing answers)", platform::geocoding::serviceURL(), date},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        auto geocoder = std::make_shared<MarkingGeocoder>(app::makePlaceGeocoder(row.service));
        app::setSharedPlaceGeocoder(geocoder);
        ImagePageViewController pager(lib.model, nullptr);
        pager.resize(390, 844);
        pager.show();
        pager.setAssets(assets, 0);
        // The date at once, while the page reads where the photo was taken.
        EXPECT_EQ(pager.titleLabel()->text().toStdString(), date);
        ASSERT_TRUE(QTest::qWaitFor([&] { return geocoder->answered > 0; }, 60000));
        QApplication::processEvents();
        EXPECT_EQ(pager.titleLabel()->text().toStdString(), row.title);
        if (row.title != date)
            saveShot(pager, "preview-place-title.png");
    }
    EXPECT_EQ(knowsLisbon.requests().size(), 1u);
    EXPECT_EQ(knowsNothing.requests().size(), 1u);
    app::setSharedPlaceGeocoder(nullptr);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing_support::keepApplication<QApplication>(argc, argv);
    // The main queue runs on the event loop, as in the program (the player's timers).
    platform::dispatch::MainQueue::bindToCurrentThread();
    platform::dispatch::MainQueue::setWakeHandler([] {
        QMetaObject::invokeMethod(qApp, [] { platform::dispatch::MainQueue::drain(); }, Qt::QueuedConnection);
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    platform::dispatch::MainQueue::setWakeHandler({});
    return failed;
}
