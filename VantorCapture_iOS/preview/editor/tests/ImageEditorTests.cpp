// The fisheye editor as a person uses it, on the offscreen platform with a temporary
// library: opening a photo, the dial and its header, Done's choices, what the library
// then holds (read back with sqlite3 and exiftool), reopening an edited photo, and a
// save the library refuses.
#include <App/ImageEditor/ImageEditViewController.h>
#include <App/Theme/OverlayViews.h>

#include <App/PostProcessing/MTLTextureImage.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <Platform/Media/StillImage.h>

#include <nlohmann/json.hpp>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/Photos/Photos.h>

#include <QAction>
#include <QImage>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <Testing/TextContrast.h>
#include <QTest>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

namespace photos = platform::photos;
using Distortion = AdjustmentControlType::Kind;

// Runs the command through the shell and gives back what it printed on standard output, without
// the newlines at its end, so that a one-line answer compares directly with a literal. A command
// that prints nothing gives an empty string, as does a pipe that did not open.
std::string editorCommand(const std::string &command)
{
    // The deleter is pclose, which also waits for the child to end. unique_ptr does not call it on
    // null, so a failed popen needs no branch of its own.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> chunk{};
    // fgets takes at most 255 characters at a time and stops after a newline, so a longer line
    // arrives in pieces that are joined in order.
    while (pipe && fgets(chunk.data(), int(chunk.size()), pipe.get()))
        out += chunk.data();
    // Only the newlines at the end go. Those between rows stay: "1\n2\n" becomes "1\n2".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A grid of straight lines, 320 x 240.
std::vector<std::uint8_t> editorGridJpeg()
{
    // Three bytes a pixel, all 255, so the sheet starts white and only the lines have to be drawn.
    std::vector<std::uint8_t> rgb(320 * 240 * 3, 255);
    // Lines fall on the multiples of 20: 16 columns (0 to 300) and 12 rows (0 to 220), one pixel
    // wide. The index is the row's start plus the column, times three: x 20 in row 1 is pixel 340,
    // bytes 1020 to 1022.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (x % 20 == 0 || y % 20 == 0)
                for (int c = 0; c < 3; ++c)
                    rgb[(std::size_t(y) * 320 + std::size_t(x)) * 3 + std::size_t(c)] = 0;
    return *MTLTextureImage::jpegData(rgb.data(), 320, 240, 95);
}

// googletest makes a new fixture for each test, so a test starts from its own library with one
// photo in it, and the counts the tests expect are counted from that one. The tests go through
// open() for the screen, choose() for a save and sqlite() for what was stored.
class ImageEditorTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test's body, so a body can rely on asset_
    // being a stored photo.
    void SetUp() override
    {
        ASSERT_TRUE(library_->performChangesAndWait([](photos::ChangeRequests &c) {
            c.creationRequestForAsset().addResource(photos::ResourceType::photo, editorGridJpeg());
        }));
        // The library holds a single asset at this point, so the first one is the photo just
        // added, whatever order the fetch uses.
        asset_ = *library_->fetchAssets()->firstObject();
    }
    // The editor on the photo, its preview drawn once.
    std::unique_ptr<ImageEditViewController> open()
    {
        // The editor gets the asset as asset_ holds it at the call, so a test that assigns another
        // asset first opens that one.
        auto screen = std::make_unique<ImageEditViewController>(library_.library(), asset_);
        screen->show();
        // The post-processing object may not exist yet after show(), so the predicate tests the
        // pointer before asking whether it is initialised. The checks are EXPECT because ASSERT
        // returns without a value and would not compile in a function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->presenter()->postProcessing() &&
                                                 screen->presenter()->postProcessing()->isInitialised(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->imageMtlView()->view()->layer()->presentedCount() > 0; }, 20000));
        return screen;
    }
    // Takes the user's way to a save: a click on Done, then the entry of the sheet with this exact
    // text. It needs an edit that Done has to ask about, since without a change Done closes the
    // editor and offers no sheet. A failure here ends only this helper, not the test that called
    // it.
    void choose(ImageEditViewController &screen, const char *choice)
    {
        QTest::mouseClick(screen.doneButton(), Qt::LeftButton);
        ASSERT_TRUE(screen.saveOptions());
        for (QAction *action : screen.saveOptions()->actions())
            if (action->text() == choice) {
                // Returning right after the trigger leaves the FAIL below for the case where no
                // entry has the text.
                action->trigger();
                return;
            }
        FAIL() << choice;
    }
    // Reads the index file from a separate process, so it sees what the library has committed and
    // not what its objects hold in memory. The query stands between double quotes in a shell
    // command: it may contain single quotes, but no double quotes, dollar signs or backticks.
    std::string sqlite(const std::string &query)
    {
        return editorCommand("sqlite3 '" + library_->indexPath().string() + "' \"" + query + "\"");
    }

    // Lives in the fixture, so it outlasts the screens, which are locals of the test bodies and
    // are destroyed first.
    photos::TemporaryLibrary library_;
    photos::Asset asset_;
};

TEST_F(ImageEditorTest, OpensAtZeroWithFifteenMillimetresAndDoneWithoutAChangeCloses)
{
    auto screen = open();
    EXPECT_EQ(screen->presenter()->distortionCorrectionValue(), 0.0f);
    EXPECT_TRUE(screen->fisheye15mmBtn()->isChecked());
    EXPECT_FALSE(screen->fisheye14mmBtn()->isChecked());
    EXPECT_FALSE(screen->headerView()->isVisible());
    // The buttons are the app's on its black screen, readable (not the platform's light
    // grey face), the chosen lens too.
    for (QPushButton *button : {screen->cancelButton(), screen->doneButton(), screen->fisheye15mmBtn(),
                                screen->fisheye14mmBtn()}) {
        SCOPED_TRACE(button->text().toStdString());
        // The button's rectangle is cut out of a grab of the whole screen, so what is measured
        // includes the screen's background wherever the button does not paint. mapTo turns the
        // button's corner into the screen's coordinates.
        const QImage drawn = screen->grab(QRect(button->mapTo(screen.get(), QPoint()), button->size())).toImage();
        EXPECT_GT(testing_support::faceToTextContrast(drawn), 120);
        // The pixel next to the corner lies beside the text, so it gives the face's grey on the
        // scale of 0 to 255.
        EXPECT_LT(qGray(drawn.pixel(1, 1)), 120) << "a light face on the dark screen";
    }
    // A spy counts only what is emitted after it is made, so it has to exist before the click.
    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // Checked without a wait: closing with nothing to save happens within the click, whereas the
    // tests that save have to wait for the signal.
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(screen->saveOptions());
}

// The preview fits the picture into its area with black bands beside it; the guides
// divide the picture, so none may fall on the bands. The picture's rectangle is read
// from what the preview shows (a plain grey photo, the bands black), the guides from
// what the overlay adds to it.
TEST_F(ImageEditorTest, TheGuidesLieWithinThePicturesRectangle)
{
    struct Case {
        int width, height;
    };
    // One wide and one tall picture, so the bands lie above and below it in the first pass and to
    // its left and right in the second.
    for (const Case c : {Case{320, 120}, Case{120, 320}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Grey 128 is well above the limit of 60 used below to tell the picture from the black
        // bands, which leaves room for changes made by JPEG and scaling.
        const std::vector<std::uint8_t> grey(std::size_t(c.width) * std::size_t(c.height) * 3, 128);
        std::string id;
        // The library already holds the fixture's photo, so the new one is found again by the
        // identifier its placeholder gives inside the change block.
        ASSERT_TRUE(library_->performChangesAndWait([&](photos::ChangeRequests &changes) {
            auto &request = changes.creationRequestForAsset();
            request.addResource(photos::ResourceType::photo, *MTLTextureImage::jpegData(grey.data(), c.width, c.height, 95));
            id = request.placeholderForCreatedAsset()->localIdentifier;
        }));
        asset_ = *library_->fetchAssets(std::vector<std::string>{id})->firstObject();
        auto screen = open();
        // The preview is grabbed alone and then its parent with everything that lies over it, so
        // the pixels that differ are the guides. The comparison goes pixel by pixel, hence the
        // stop below if the two sizes differ.
        QWidget *preview = screen->imageMtlView();
        QWidget *area = preview->parentWidget();
        const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage withGuides = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), withGuides.size());

        // Starts as a null rectangle, which a union ignores, and grows by each bright pixel into
        // the bounding box of the picture.
        QRect picture;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) > 60)
                    picture |= QRect(x, y, 1, 1);
        ASSERT_FALSE(picture.isEmpty());
        // The bands are really there (the case is one of a letterboxed picture).
        ASSERT_TRUE(c.width > c.height ? picture.height() < shown.height() - 20 : picture.width() < shown.width() - 20);

        int outside = 0;
        // Each entry counts the changed pixels in its column or row. A column that carries a guide
        // reaches about the picture's height, while one that is merely crossed by the horizontal
        // guides collects only a few.
        std::vector<int> columns(std::size_t(shown.width()), 0), rows(std::size_t(shown.height()), 0);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (std::abs(qGray(withGuides.pixel(x, y)) - qGray(shown.pixel(x, y))) > 20) {
                    if (!picture.contains(x, y))
                        ++outside;
                    ++columns[std::size_t(x)];
                    ++rows[std::size_t(y)];
                }
        EXPECT_EQ(outside, 0) << "picture " << picture.x() << "," << picture.y() << " " << picture.width() << " x "
                              << picture.height();
        // The shared ten-by-ten grid over the picture's rectangle: nine lines each way
        // inside, and its border on the picture's edges, each across the whole picture.
        const auto grids = screen->findChildren<GridOverlayView *>();
        ASSERT_EQ(grids.size(), 1);
        EXPECT_EQ(grids[0]->gridWidth(), 10);
        EXPECT_EQ(grids[0]->gridHeight(), 10);
        EXPECT_EQ(QRect(grids[0]->mapTo(area, QPoint()), grids[0]->size()), picture);
        // Ten cells need eleven lines: nine inside and two at the border. Two pixels of slack are
        // allowed on the length, none on the number, so a guide drawn two pixels wide would be
        // counted twice and fail.
        EXPECT_EQ(std::count_if(columns.begin(), columns.end(), [&](int n) { return n >= picture.height() - 2; }), 11);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](int n) { return n >= picture.width() - 2; }), 11);
        // QRect::right() is left + width - 1, the last column still inside the picture, so it can
        // serve as an index here.
        for (const int x : {picture.left(), picture.right()})
            EXPECT_GE(columns[std::size_t(x)], picture.height() - 2) << "the border at x " << x;
    }
}

TEST_F(ImageEditorTest, ModifyOriginalStoresTheRenderAndTheAdjustmentAndReopensAtTheStoredTick)
{
    auto screen = open();
    // open() has already waited for a first frame, so a new one can only be recognised by a count
    // above this.
    const auto framesBefore = screen->imageMtlView()->view()->layer()->presentedCount();
    // Tick 16 reads 0.400 here and tick 40 reads 1.000 in the copy test, so a tick is worth 0.025:
    // 16 x 0.025 = 0.4.
    screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 16, true);
    EXPECT_EQ(screen->headerView()->text(), "DISTORTION: 0.400");
    EXPECT_EQ(screen->presenter()->distortionCorrectionValue(), 0.4f);
    // The preview re-rendered, shown at the view's next frame (its drawing cycles run
    // on the main queue, which the app pumps from Qt's loop).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            platform::dispatch::MainQueue::drain();
            return screen->imageMtlView()->view()->layer()->presentedCount() > framesBefore;
        },
        5000));

    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    choose(*screen, "Modify Original");
    // The save finishes some time after the choice. This is an ASSERT because the queries below
    // read what the save has written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
    EXPECT_FALSE(screen->errorLabel()->isVisible());

    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM assets"), "1");
    // The cast makes sqlite3 print the stored bytes as text. The expected side comes from the
    // app's own encoder, so this checks which strength was stored, not the layout of the encoding.
    EXPECT_EQ(sqlite("SELECT CAST(data AS TEXT) FROM adjustments"),
              *encodeDistortionCorrectionAdjustment(DistortionCorrectionAdjustment::forStrength(0.4f)));
    std::filesystem::path rendition;
    for (const auto &r : library_->assetResources(asset_))
        if (r.type == photos::ResourceType::fullSizePhoto)
            rendition = r.fileURL;
    ASSERT_FALSE(rendition.empty());
    EXPECT_EQ(editorCommand("exiftool -s3 -ProfileDescription '" + rendition.string() + "'"), "Display P3");
    // With -s3 exiftool prints bare values and nothing for a tag the file lacks, so the empty
    // answer stands for a rendition without an Orientation tag.
    EXPECT_EQ(editorCommand("exiftool -s3 -Orientation '" + rendition.string() + "'"), "");
    EXPECT_EQ(editorCommand("exiftool -s3 -FileType '" + rendition.string() + "'"), "JPEG");

    // Reopened, the editor starts from the stored strength, the dial at its tick.
    screen.reset();
    auto again = open();
    EXPECT_TRUE(again->presenter()->distortionCorrectionPreviouslyEdited());
    // The strength can only come from the library, since the first screen is gone and the test
    // passes none in. The dial makes the way back from 0.4 to tick 16.
    EXPECT_EQ(again->presenter()->originalDistortionCorrectionValue(), 0.4f);
    EXPECT_EQ(again->captureAdjView()->dial()->curTick(), 16);
    EXPECT_EQ(again->headerView()->text(), "DISTORTION: 0.400");
}

TEST_F(ImageEditorTest, SaveAsCopyAddsAPhotoAndLeavesTheOriginalUntouched)
{
    auto screen = open();
    screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 40, true);
    EXPECT_EQ(screen->headerView()->text(), "DISTORTION: 1.000");
    QTest::mouseClick(screen->fisheye14mmBtn(), Qt::LeftButton);
    EXPECT_EQ(screen->presenter()->lensType(), patinor::LensForDistortionCorrectionType::Fisheye14mm);
    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    choose(*screen, "Save as Copy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM assets"), "2");
    // The copy is a photo of its own without a stored adjustment, unlike Modify Original, which
    // leaves one row here.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "0");
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM resources WHERE type = 5"), "0");
}

// The copy is named as the gallery's file-name setting says, as a shot is.
TEST_F(ImageEditorTest, SaveAsCopyNamesTheNewPhotoByTheFileNameSetting)
{
    struct Case {
        CameraRollFilenameFormat format;
        bool namedLikeAShot;
    };
    for (const auto &c : {Case{CameraRollFilenameFormat::date, true}, Case{CameraRollFilenameFormat::standardiOS, false}}) {
        SCOPED_TRACE(int(c.format));
        auto screen = open();
        // Each pass has a new screen and presenter, so the format is set again, and before the
        // save that uses it.
        screen->presenter()->setFilenameFormat(c.format);
        screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 16, true);
        QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
        choose(*screen, "Save as Copy");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
        // The highest id belongs to the newest row, the copy this pass has just added.
        const auto name = sqlite("SELECT original_filename FROM resources WHERE type = 1 ORDER BY id DESC LIMIT 1");
        // Compares two truth values, so it works both ways: the date format has to give such a
        // name and the standard one must not.
        EXPECT_EQ(name.starts_with("VNTR_") && name.ends_with(".JPG"), c.namedLikeAShot) << name;
    }
    // The fixture's photo and one copy from each of the two passes.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM assets"), "3");
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "0");
}

TEST_F(ImageEditorTest, ASaveTheLibraryRefusesKeepsTheEditorOpenWithTheError)
{
    auto screen = open();
    screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 16, true);
    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    for (const char *choice : {"Modify Original", "Save as Copy"}) {
        // Refuses one change only. Each pass asks for its own refusal, and none is left over for
        // the save at the end.
        library_->failNextChanges(1);
        // The label still shows the first pass's error in the second, and the wait below would end
        // at once on it.
        screen->errorLabel()->hide();
        choose(*screen, choice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorLabel()->isVisible(); }, 20000)) << choice;
        EXPECT_TRUE(screen->errorLabel()->text().startsWith("The photo library did not take the photo")) << choice;
        EXPECT_EQ(dismissed.count(), 0) << choice;
        // Together with the missing dismissal this shows that the editor is ready for another try.
        // The last save below uses the same edit without touching the dial again.
        EXPECT_FALSE(screen->presenter()->isSaving());
    }
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM assets"), "1");
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "0");
    // The next try goes through.
    choose(*screen, "Modify Original");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "1");
}

// The grid photo with a lens, a capture date three days back and a Live Photo content
// identifier in its maker note.
std::vector<std::uint8_t> livePhotoStill()
{
    // Counted back from now, so the photo is less than a week old on whatever day the test runs,
    // which is the age the expected event names.
    const std::time_t taken = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(72));
    std::tm local{};
    // DateTimeOriginal carries no time zone, so it is written as local time.
    localtime_r(&taken, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &local);
    auto properties = platform::media::ImageProperties::object();
    // The lens model is what the expected event reports as "fisheye_14mm".
    properties["{Exif}"] = {{"LensModel", "Fisheye 14mm"}, {"DateTimeOriginal", date}};
    properties["{MakerApple}"] = {{"17", "7C2F1D0E-5A8B-4E21-9B6F-3D4C5A6B7E8F"}};
    return *platform::media::writeMetadata(editorGridJpeg(), properties);
}

// Replaces the base SetUp instead of extending it. With the base's photo in the library as well,
// the first asset fetched need not be the Live Photo still.
class ImageEditorEventsTest : public ImageEditorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library_->performChangesAndWait([](photos::ChangeRequests &c) {
            c.creationRequestForAsset().addResource(photos::ResourceType::photo, livePhotoStill());
        }));
        asset_ = *library_->fetchAssets()->firstObject();
        // The recorders have to be in place before open(), since the editor reports as it opens.
        OutsideServices::setAnalytics(logger_);
        OutsideServices::setUsageTracker(tracker_);
    }
    // The services are set through static calls and would outlive the fixture, so they are reset
    // to keep this test's recorders out of the next one.
    void TearDown() override { OutsideServices::reset(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &event : logger_->events())
            out.push_back(event.name);
        return out;
    }
    std::shared_ptr<RecordingAnalyticsLogger> logger_ = std::make_shared<RecordingAnalyticsLogger>();
    std::shared_ptr<RecordingUsageTracker> tracker_ = std::make_shared<RecordingUsageTracker>();
};

TEST_F(ImageEditorEventsTest, TheEditReportsItsStepsAndTheLivePhotosIdentifierStaysWithTheRendition)
{
    using Event = RecordingAnalyticsLogger::Event;
    const auto began = [](const char *previously) {
        return Event{"image_editor_began_editing", {{"vantor_lens", std::string("fisheye_14mm")},
                                                    {"age_of_image", std::string("lessthanoneweek")},
                                                    {"correction_previously_applied", std::string(previously)}}};
    };
    const auto saveTapped = [](const char *type) { return Event{"image_editor_save_tapped", {{"type", std::string(type)}}}; };
    {
        auto screen = open();
        // The first event arrives some time after the screen is ready. Waiting for it before the
        // edit fixes its place at the head of the list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logger_->events().empty(); }, 20000));
        EXPECT_EQ(logger_->events(), std::vector<Event>{began("false")});
        screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 40, true);
        // The sheet's Cancel leaves the editor open; Modify Original then saves.
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        ASSERT_TRUE(screen->saveOptions());
        for (QAction *action : screen->saveOptions()->actions())
            if (action->text() == "Cancel")
                action->trigger();
        QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
        choose(*screen, "Modify Original");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
        // Comparing the whole list checks the order too, and that nothing else was reported. Done
        // appears twice because the sheet was opened twice, once for Cancel and once for the save.
        EXPECT_EQ(logger_->events(),
                  (std::vector<Event>{began("false"), {"image_editor_done_tapped", {}}, saveTapped("cancel"),
                                      {"image_editor_done_tapped", {}}, saveTapped("modifyoriginal")}));
    }
    // The rendition is still the Live Photo's still: its maker note keeps the identifier (exiftool 12
    // names entry 17 MediaGroupUUID, later ones ContentIdentifier).
    std::filesystem::path rendition, original;
    // The conditional picks the variable that is assigned: the full-size photo goes to rendition,
    // any other resource to original.
    for (const auto &r : library_->assetResources(asset_))
        (r.type == photos::ResourceType::fullSizePhoto ? rendition : original) = r.fileURL;
    ASSERT_FALSE(rendition.empty());
    // Confirms first that the stored original carries the identifier. Without that, the check on
    // the rendition would say nothing about keeping it.
    ASSERT_EQ(editorCommand("exiftool -s3 -MediaGroupUUID -ContentIdentifier '" + original.string() + "'"),
              "7C2F1D0E-5A8B-4E21-9B6F-3D4C5A6B7E8F");
    EXPECT_EQ(editorCommand("exiftool -s3 -MediaGroupUUID -ContentIdentifier '" + rendition.string() + "'"),
              "7C2F1D0E-5A8B-4E21-9B6F-3D4C5A6B7E8F");

    // Reopened: the earlier correction is reported; Cancel closes and says so.
    const auto before = logger_->events().size();
    auto again = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logger_->events().size() > before; }, 20000));
    QSignalSpy dismissed(again.get(), &ImageEditViewController::dismissed);
    QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    const auto events = logger_->events();
    EXPECT_EQ(std::vector<Event>(events.begin() + std::ptrdiff_t(before), events.end()),
              (std::vector<Event>{began("true"), {"image_editor_cancel_tapped", {}}}));
    // One entry for each of the two times the editor was opened.
    EXPECT_EQ(tracker_->screenViews(), (std::vector<std::string>{"Image Edit Screen", "Image Edit Screen"}));
}

}  // namespace
}  // namespace app

int main(int argc, char **argv)
{
    // The screens are Qt widgets, which need a QApplication before the first of them is made.
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
