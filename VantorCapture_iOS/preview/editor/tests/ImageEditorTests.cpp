// The fisheye editor as a person uses it, on the offscreen platform with a temporary
// library: opening a photo, the dial and its header, Done's choices, what the library
// then holds (read back with sqlite3 and exiftool), reopening an edited photo, and a
// save the library refuses.
#include <App/ImageEditor/ImageEditViewController.h>

#include <App/PostProcessing/MTLTextureImage.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/Photos/Photos.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

namespace app {
namespace {

namespace photos = platform::photos;
using Distortion = AdjustmentControlType::Kind;

std::string editorCommand(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> chunk{};
    while (pipe && fgets(chunk.data(), int(chunk.size()), pipe.get()))
        out += chunk.data();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A grid of straight lines, 320 x 240.
std::vector<std::uint8_t> editorGridJpeg()
{
    std::vector<std::uint8_t> rgb(320 * 240 * 3, 255);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (x % 20 == 0 || y % 20 == 0)
                for (int c = 0; c < 3; ++c)
                    rgb[(std::size_t(y) * 320 + std::size_t(x)) * 3 + std::size_t(c)] = 0;
    return *MTLTextureImage::jpegData(rgb.data(), 320, 240, 95);
}

class ImageEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library_->performChangesAndWait([](photos::ChangeRequests &c) {
            c.creationRequestForAsset().addResource(photos::ResourceType::photo, editorGridJpeg());
        }));
        asset_ = *library_->fetchAssets()->firstObject();
    }
    // The editor on the photo, its preview drawn once.
    std::unique_ptr<ImageEditViewController> open()
    {
        auto screen = std::make_unique<ImageEditViewController>(library_.library(), asset_);
        screen->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->presenter()->postProcessing() &&
                                                 screen->presenter()->postProcessing()->isInitialised(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->imageMtlView()->view()->layer()->presentedCount() > 0; }, 20000));
        return screen;
    }
    void choose(ImageEditViewController &screen, const char *choice)
    {
        QTest::mouseClick(screen.doneButton(), Qt::LeftButton);
        ASSERT_TRUE(screen.saveOptions());
        for (QAction *action : screen.saveOptions()->actions())
            if (action->text() == choice) {
                action->trigger();
                return;
            }
        FAIL() << choice;
    }
    std::string sqlite(const std::string &query)
    {
        return editorCommand("sqlite3 '" + library_->indexPath().string() + "' \"" + query + "\"");
    }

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
    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(screen->saveOptions());
}

TEST_F(ImageEditorTest, ModifyOriginalStoresTheRenderAndTheAdjustmentAndReopensAtTheStoredTick)
{
    auto screen = open();
    const auto framesBefore = screen->imageMtlView()->view()->layer()->presentedCount();
    screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 16, true);
    EXPECT_EQ(screen->headerView()->text(), "DISTORTION: 0.400");
    EXPECT_EQ(screen->presenter()->distortionCorrectionValue(), 0.4f);
    EXPECT_GT(screen->imageMtlView()->view()->layer()->presentedCount(), framesBefore);  // the preview re-rendered

    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    choose(*screen, "Modify Original");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
    EXPECT_FALSE(screen->errorLabel()->isVisible());

    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM assets"), "1");
    EXPECT_EQ(sqlite("SELECT CAST(data AS TEXT) FROM adjustments"),
              *encodeDistortionCorrectionAdjustment(DistortionCorrectionAdjustment::forStrength(0.4f)));
    std::filesystem::path rendition;
    for (const auto &r : library_->assetResources(asset_))
        if (r.type == photos::ResourceType::fullSizePhoto)
            rendition = r.fileURL;
    ASSERT_FALSE(rendition.empty());
    EXPECT_EQ(editorCommand("exiftool -s3 -ProfileDescription '" + rendition.string() + "'"), "Display P3");
    EXPECT_EQ(editorCommand("exiftool -s3 -Orientation '" + rendition.string() + "'"), "");
    EXPECT_EQ(editorCommand("exiftool -s3 -FileType '" + rendition.string() + "'"), "JPEG");

    // Reopened, the editor starts from the stored strength, the dial at its tick.
    screen.reset();
    auto again = open();
    EXPECT_TRUE(again->presenter()->distortionCorrectionPreviouslyEdited());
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
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "0");
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM resources WHERE type = 5"), "0");
}

TEST_F(ImageEditorTest, ASaveTheLibraryRefusesKeepsTheEditorOpenWithTheError)
{
    auto screen = open();
    screen->adjustmentControlDidChangeTick(adjustmentControl(Distortion::distortion), 16, true);
    QSignalSpy dismissed(screen.get(), &ImageEditViewController::dismissed);
    for (const char *choice : {"Modify Original", "Save as Copy"}) {
        library_->failNextChanges(1);
        screen->errorLabel()->hide();
        choose(*screen, choice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorLabel()->isVisible(); }, 20000)) << choice;
        EXPECT_TRUE(screen->errorLabel()->text().startsWith("The photo library did not take the photo")) << choice;
        EXPECT_EQ(dismissed.count(), 0) << choice;
        EXPECT_FALSE(screen->presenter()->isSaving());
    }
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM assets"), "1");
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "0");
    // The next try goes through.
    choose(*screen, "Modify Original");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 20000));
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM adjustments"), "1");
}

}  // namespace
}  // namespace app

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
