// The camera screen's presets button and lens button over the simulated phone: the
// list opens over the presenter's store and a tap applies the preset through the
// presenter; the lens browser opens from the hardware column, a chosen lens reaches
// the settings and the button's icon, and the sheet closes by itself.

#include "CameraScreenFixture.h"

#include <App/LensScreens/LensBrowser.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/PresetScreens/PresetScreens.h>

#include <QListWidget>
#include <QPushButton>

namespace app_test {
namespace {

class PresetsAndLensScreenTest : public CameraScreenTest {};

// The preset goes into the store before the list opens, so the list has a row to find. That row is
// picked by calling the list's own selection handler, not by a mouse click.
TEST_F(PresetsAndLensScreenTest, ThePresetButtonOpensTheListAndATapAppliesThePreset)
{
    makeScreen();
    show();
    ASSERT_TRUE(loadAndWaitForMode());
    Preset video = Preset::draft();
    video.name = "Street Video";
    video.captureModeType = CaptureModeType::video;
    auto store = screen_->cameraPresenter()->presetModel();
    ASSERT_TRUE(store->add(video, false));

    QTest::mouseClick(screen_->bottomCaptureBarView()->presetButton(), Qt::LeftButton);
    auto *list = screen_->findChild<PresetsViewController *>("presetsScreen");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    const auto &shown = list->presets();
    const auto row = std::ranges::find(shown, video) - shown.begin();
    // A preset that isn't found gives an index equal to the size, so this stops the test before a
    // row past the end is selected.
    ASSERT_LT(std::size_t(row), shown.size());
    list->didSelectRow(int(row));
    // Both conditions must hold in the same check: the mode has become video and the camera has
    // loaded for it.
    EXPECT_TRUE(runCamera([&] {
        return screen_->captureMode()->captureModeType() == CaptureModeType::video && screen_->cameraLoaded();
    }, 20));
    // The sheet is looked up by name again, because the earlier pointer may dangle once it has
    // closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen_->findChild<QWidget *>("presetsScreen") == nullptr; }));
}

TEST_F(PresetsAndLensScreenTest, TheLensButtonOpensTheBrowserAndAChosenLensReachesTheSettingsAndTheIcon)
{
    makeScreen();
    show();
    ASSERT_TRUE(loadAndWaitForMode());
    auto *button = screen_->hardwareControlsStackView()->vantorLensButton();
    EXPECT_EQ(button->type(), HardwareControlButtonType::vantorLens);
    // Compared as QImage, which tests the pixels; QPixmap has no equality operator.
    EXPECT_EQ(button->image().toImage(), assetImage("ico_vantor_nolens", QSize(24, 24)).toImage());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return screen_->findChild<LensBrowserView *>("lensBrowser") != nullptr; }));
    auto *browser = screen_->findChild<LensBrowserView *>("lensBrowser");
    QTest::mouseClick(browser->seriesSegment(VantorLensSeries::wSeries), Qt::LeftButton);
    // Read after the series is switched, and kept in a named copy so that the iterator found below
    // stays valid.
    const auto rows = browser->rows();
    const auto anamorphic = std::ranges::find_if(rows, [](auto *r) { return r->lens().sku == "301-133"; });
    ASSERT_NE(anamorphic, rows.end());
    QTest::mouseClick(*anamorphic, Qt::LeftButton);
    // Checked straight after the click without pumping, so the choice has to be stored within the
    // click itself. It also guards the dereference below.
    ASSERT_TRUE(settings_->shared().vantorLens());
    EXPECT_EQ(settings_->shared().vantorLens()->sku, "301-133");
    ASSERT_FALSE(settings_->shared().recentVantorLenses().empty());
    EXPECT_EQ(settings_->shared().recentVantorLenses().front().sku, "301-133");
    // The icon may follow later, so this one waits.
    EXPECT_TRUE(runCamera([&] {
        return button->image().toImage() == assetImage("ico_vantor_anamorphic", QSize(24, 24)).toImage();
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen_->findChild<QWidget *>("lensBrowser") == nullptr; }))
        << "the sheet closes 0.3 s after a lens is chosen";
}

}  // namespace
}  // namespace app_test
