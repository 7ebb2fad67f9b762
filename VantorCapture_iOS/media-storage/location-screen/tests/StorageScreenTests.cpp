// The storage-location screen under Qt's offscreen platform: the rows it shows for
// the stored choices, clicks that pick and refuse folders, and the drive panel.

#include <App/StorageScreen/StorageScreen.h>
#include <App/StorageScreen/HorizontalCaptureModeSelectorView.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Storage/Volumes.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <Testing/ApplicationMain.h>

namespace fs = std::filesystem;
using namespace app;
using platform::dispatch::MainQueue;

namespace {

class StorageScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. Tests within one
        // process share this path, so leftovers are removed first.
        root_ = fs::temp_directory_path() / ("screen-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        // Resolves symbolic links in the temporary path, which works only once the folder exists.
        // The tests compare whole paths for equality, so both sides must be in this form.
        root_ = fs::canonical(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        manager_ = CustomStorageManager::make(settings_);
        screen_ = std::make_unique<CustomStorageSelectionView>(manager_->viewModel(), [this] { ++changes_; });
        screen_->setFolderPicker([this](QWidget *, const std::optional<fs::path> &start) {
            ++pickerRuns_;
            pickerStart_ = start;
            return nextPick_;
        });
        screen_->resize(390, 844);
        // isVisible() is false for a child of a window that was not shown, so the visibility
        // checks depend on this.
        screen_->show();
    }
    void TearDown() override
    {
        // The screen goes first because its callbacks capture this fixture. Blocks still queued
        // then run while the manager and settings exist, and the volume list is cleared because it
        // belongs to the process and would reach the next test.
        screen_.reset();
        MainQueue::drain();
        platform::storage::setProcessVolumes({});
        fs::remove_all(root_);
    }
    template<typename T>
    T *child(const char *name)
    {
        // gtest's ASSERT macros need a void function, so a missing widget is recorded as a failure
        // and null is returned.
        auto *w = screen_->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void settle()
    {
        // A queued block may post Qt events and an event handler may queue blocks, so the two are
        // drained in turn. Five rounds bound the wait; a longer chain of follow-up work would need
        // more.
        for (int i = 0; i < 5; ++i) {
            MainQueue::drain();
            QApplication::processEvents();
        }
    }
    // A click on the selector's button of `mode`, in the middle of its share of the row.
    void clickMode(CaptureModeType mode)
    {
        auto *selector = child<HorizontalCaptureModeSelectorView>("captureModeSelector");
        ASSERT_TRUE(selector->isVisible());
        const auto &modes = selector->modes();
        const auto at = std::find(modes.begin(), modes.end(), mode);
        ASSERT_NE(at, modes.end());
        // The position in the mode list is also the button's index: with photo, video and
        // timelapse, timelapse gives index 2, the last third. A failed ASSERT above leaves only
        // this helper, and the test goes on.
        QTest::mouseClick(selector, Qt::LeftButton, {},
                          selector->buttonRect(std::size_t(at - modes.begin())).center().toPoint());
        settle();
    }
    void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        // Check boxes and radio buttons react only over their indicator and label, which may end
        // well before the middle of a wide row. Eight pixels from the left falls on the indicator.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        settle();
    }
    fs::path folder(const std::string &relative)
    {
        fs::create_directories(root_ / relative);
        return fs::canonical(root_ / relative);
    }

    fs::path root_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<CustomStorageManager> manager_;
    std::unique_ptr<CustomStorageSelectionView> screen_;
    // Counts calls of the screen's change callback: a completed pick raises it, a cancelled one
    // does not.
    int changes_ = 0;
    int pickerRuns_ = 0;
    std::optional<fs::path> pickerStart_;
    // Empty means the user cancels the picker.
    std::optional<fs::path> nextPick_;
};

TEST_F(StorageScreenTest, TitlesFollowPerModeAndTheEditedMode)
{
    EXPECT_EQ(child<QLabel>("pickerTitle")->text(), "Media Storage Location (All Modes)");
    EXPECT_EQ(child<QRadioButton>("standardRow")->text(), "Camera Roll");
    EXPECT_FALSE(child<HorizontalCaptureModeSelectorView>("captureModeSelector")->isVisible());
    click(child<QCheckBox>("perMode"));
    EXPECT_TRUE(settings_->shared().perModeStorageLocations());
    EXPECT_EQ(child<QLabel>("pickerTitle")->text(), "Media Storage Location (Photo Mode)");
    // The selector offers photo, video and time-lapse, a third of the row each, with
    // the edited mode selected.
    auto *selector = child<HorizontalCaptureModeSelectorView>("captureModeSelector");
    EXPECT_EQ(selector->modes(),
              (std::vector<CaptureModeType>{CaptureModeType::photo, CaptureModeType::video, CaptureModeType::timelapse}));
    EXPECT_NEAR(selector->buttonRect(1).width(), selector->width() / 3.0, 1e-9);
    EXPECT_TRUE(selector->isSelected(0));
    clickMode(CaptureModeType::timelapse);
    EXPECT_EQ(child<QLabel>("pickerTitle")->text(), "Media Storage Location (Timelapse Mode)");
    EXPECT_TRUE(selector->isSelected(2));
    EXPECT_FALSE(selector->isSelected(0));
    // The standard choice is worded by mode: time-lapse shows the documents folder where the
    // screen first showed the camera roll.
    EXPECT_EQ(child<QRadioButton>("standardRow")->text(), "Default (Documents)");
    // Slow shutter is not offered, but a screen opened in it names it.
    manager_->viewModel()->setEditedCaptureMode(CaptureModeType::slowShutter);
    // The mode was set on the view model without a click, so the update has to be delivered here.
    settle();
    EXPECT_EQ(child<QLabel>("pickerTitle")->text(), "Media Storage Location (Slow Shutter Mode)");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(selector->isSelected(i)) << "slow shutter is not in the row";
    // A click toggles the box, so this also relies on the setting starting as true.
    click(child<QCheckBox>("autoConnect"));
    EXPECT_FALSE(settings_->shared().autoConnectToExternalDrives());
}

// The list paints the theme's dark background under and between its sections (the
// scroll area's viewport painted the application's light grey).
TEST_F(StorageScreenTest, TheListPaintsTheThemesBackground)
{
    // The extra height leaves an empty strip under the last section, where only the background is
    // painted.
    screen_->resize(390, 1600);
    settle();
    auto *list = child<QWidget>("mediaLocationList");
    ASSERT_NE(list, nullptr);
    const QImage shot = screen_->grab().toImage();
    const QColor background = qColor(screen_colors::darkBackground);
    // The bottom of the list, below the last section, at its left and right.
    for (const QPoint at : {QPoint(4, list->height() - 4), QPoint(list->width() - 4, list->height() - 4)}) {
        // The picture covers the whole screen widget, so a point in the list is moved to the
        // screen's coordinates first. Using it as a pixel index assumes a device pixel ratio of 1.
        const QPoint onScreen = list->mapTo(screen_.get(), at);
        EXPECT_EQ(shot.pixelColor(onScreen).rgb(), background.rgb())
            << "at " << onScreen.x() << "," << onScreen.y() << ": " << shot.pixelColor(onScreen).name().toStdString();
    }
}

// The chosen location's ring is filled with the theme's accent; the other's is not,
// whichever of the two is chosen.
TEST_F(StorageScreenTest, TheChosenLocationsRadioLooksChosen)
{
    settle();
    auto *standard = child<QRadioButton>("standardRow");
    auto *custom = child<QRadioButton>("customRow");
    ASSERT_TRUE(standard && custom);
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    // Pixels of the indicator (the left 20 x 20 of the button) near the accent.
    auto accentPixels = [&](QRadioButton *radio) {
        // Grabbing only the left strip keeps the label's pixels out of the count.
        const QImage image = radio->grab(QRect(0, 0, 20, radio->height())).toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The summed channel difference lets slightly blended edge pixels count: 10 off in
                // each channel gives 30 and counts, while 20, 10 and 10 gives 40 and does not.
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                        std::abs(c.blue() - accent.blue()) < 40)
                    ++count;
            }
        return count;
    };
    for (QRadioButton *chosen : {standard, custom}) {
        SCOPED_TRACE(chosen->objectName().toStdString());
        // Set directly, because a click on the custom row without a folder would open the picker
        // and leave the standard row chosen.
        chosen->setChecked(true);
        settle();
        QRadioButton *other = chosen == standard ? custom : standard;
        ASSERT_FALSE(other->isChecked());
        EXPECT_GT(accentPixels(chosen), 40) << "a filled accent dot";
        EXPECT_EQ(accentPixels(other), 0);
    }
}

TEST_F(StorageScreenTest, PickingKeepingAndRefusingFolders)
{
    // No folder: the row opens the picker; a cancelled pick changes nothing.
    click(child<QRadioButton>("customRow"));
    EXPECT_EQ(pickerRuns_, 1);
    EXPECT_TRUE(child<QRadioButton>("standardRow")->isChecked());
    EXPECT_FALSE(child<QPushButton>("folderButton")->isVisible());
    EXPECT_EQ(changes_, 0);

    const auto clips = folder("Clips");
    nextPick_ = clips;
    click(child<QRadioButton>("customRow"));
    EXPECT_EQ(pickerRuns_, 2);
    EXPECT_TRUE(child<QRadioButton>("customRow")->isChecked());
    EXPECT_EQ(child<QPushButton>("folderButton")->text(), "Clips");
    EXPECT_TRUE(child<QPushButton>("folderButton")->isEnabled());
    EXPECT_EQ(settings_->shared().globalStorageLocation().customDirectory->url, clips);
    EXPECT_EQ(changes_, 1);

    // The library keeps the folder (button disabled); the folder again needs no picker.
    click(child<QRadioButton>("standardRow"));
    EXPECT_FALSE(child<QPushButton>("folderButton")->isEnabled());
    click(child<QRadioButton>("customRow"));
    // Still 2: the remembered folder was chosen again without asking.
    EXPECT_EQ(pickerRuns_, 2);
    EXPECT_FALSE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    // The folder button opens the picker at the folder.
    nextPick_.reset();
    // With nextPick_ empty this pick is cancelled, so the run only shows where the picker starts
    // and Clips stays the folder.
    click(child<QPushButton>("folderButton"));
    EXPECT_EQ(pickerStart_, clips);

    // Trashed: warning beside the name, the row refuses with the alert.
    click(child<QRadioButton>("standardRow"));
    // SetUp points XDG_DATA_HOME at "data", so this is the user's trash folder for this process.
    fs::create_directories(root_ / "data/Trash/files");
    fs::rename(clips, root_ / "data/Trash/files/Clips");
    // The folder was moved behind the screen's back, so the screen is told to look again.
    screen_->refresh();
    EXPECT_TRUE(child<QLabel>("folderWarning")->isVisible());
    click(child<QRadioButton>("customRow"));
    EXPECT_TRUE(child<QFrame>("locationUnavailable")->isVisible());
    EXPECT_TRUE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    const auto other = folder("Other");
    nextPick_ = other;
    click(child<QPushButton>("pickAnother"));
    EXPECT_FALSE(child<QFrame>("locationUnavailable")->isVisible());
    EXPECT_EQ(child<QPushButton>("folderButton")->text(), "Other");
    EXPECT_FALSE(settings_->shared().globalStorageLocation().saveToCameraRoll);
}

TEST_F(StorageScreenTest, DrivePanel)
{
    EXPECT_FALSE(child<QWidget>("panelSection")->isVisible());
    const auto stick = folder("drives/STICK");
    // Declares a plain temporary folder as a mounted volume, so the test needs no real drive.
    platform::storage::setProcessVolumes({{"S", stick, true}});
    const auto dcim = folder("drives/STICK/DCIM");
    // The folder on the drive is remembered but not in use, which gives "startUsing" something to
    // switch on.
    manager_->setPreference({true, URLBookmark::make(dcim)}, CaptureModeType::photo);
    auto unnamed = std::make_shared<MockStorage>(std::nullopt, 1'000'000'000'000, 500'000'000'000, true, "A");
    auto card = std::make_shared<MockStorage>("CARD", 64'000'000'000, 1'500'000'000, false, "B");
    manager_->viewModel()->setConnectedDevices({unnamed, card});
    settle();
    EXPECT_TRUE(child<QWidget>("panelSection")->isVisible());
    // Skips the three characters in front of the wording, so they are not compared.
    EXPECT_EQ(child<QLabel>("panelTitle")->text().mid(3), "External Storage Available");
    // The views have no meta-object of their own: found by name.
    std::vector<ExternalStorageSpaceView *> lines;
    for (auto *w : screen_->findChildren<QWidget *>("externalStorageSpaceView"))
        lines.push_back(dynamic_cast<ExternalStorageSpaceView *>(w));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->nameText(), "Unknown*");
    // Sizes use powers of 1000: 500'000'000'000 bytes read as 500 GB and 1'000'000'000'000 as 1
    // TB.
    EXPECT_EQ(lines[0]->spaceText(), "500 GB free of 1 TB");
    EXPECT_EQ(lines[1]->spaceText(), "1.5 GB free of 64 GB");
    bool footnote = false;
    for (auto *l : screen_->findChildren<QLabel *>())
        footnote = footnote || l->text() == "*Not recommended for video capture.";
    EXPECT_TRUE(footnote);

    // Half used: the accent colour fills the left half of the bar only.
    lines[0]->resize(200, lines[0]->sizeHint().height());
    QImage image(lines[0]->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Black differs from the expected bar colours, so an
    // unpainted bar cannot pass.
    image.fill(Qt::black);
    lines[0]->render(&image);
    const int y = image.height() - 4;
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    // At 200 wide and half used, the fill ends at x = 100, so 50 lies in the used part and 150 in
    // the rest.
    EXPECT_EQ(image.pixelColor(50, y).rgb(), accent.rgb());
    EXPECT_EQ(image.pixelColor(150, y).rgb(), QColor::fromRgbF(0.35f, 0.35f, 0.4f).rgb());

    click(child<QPushButton>("startUsing"));
    EXPECT_FALSE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    EXPECT_EQ(child<QLabel>("panelTitle")->text().mid(3), "External Storage (In Use)");
    // Looked up directly, since child() would record the expected null as a failure.
    EXPECT_EQ(screen_->findChild<QPushButton *>("startUsing"), nullptr);

    // A custom folder outside the drive is now in use, so the panel offers to configure storage,
    // which opens the picker. The count of 1 also shows that "startUsing" did not.
    manager_->setPreference({false, URLBookmark::make(folder("home/Pictures"))}, CaptureModeType::photo);
    settle();
    click(child<QPushButton>("configureStorage"));
    EXPECT_EQ(pickerRuns_, 1);

    // A capacity of 0 must not be divided by, and 20 free of 10 would give (10 - 20) / 10 = -1;
    // both count as nothing used.
    MockStorage empty("E", 0, 0, false, "E"), over("O", 10, 20, false, "O");
    EXPECT_EQ(usedFraction(empty), 0);
    EXPECT_EQ(usedFraction(over), 0);
}

TEST(HorizontalSelector, TapWritesTheBindingAndOnlyTheBoundModeIsSelected)
{
    CaptureModeType bound = CaptureModeType::slowShutter;
    HorizontalCaptureModeSelectorView view({CaptureModeType::photo, CaptureModeType::video, CaptureModeType::timelapse},
                                           {[&] { return bound; }, [&](CaptureModeType m) { bound = m; }});
    view.resize(300, 44);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(view.buttonRect(i).width(), 100);
        EXPECT_FALSE(view.isSelected(i));  // slow shutter is not in the row
    }
    // In a row of 300 each button is 100 wide, so x = 150 falls in the second, video. The repeated
    // tap below shows that tapping the selected mode does not clear it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 22));
    EXPECT_EQ(bound, CaptureModeType::video);
    EXPECT_TRUE(view.isSelected(1));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 22));
    EXPECT_EQ(bound, CaptureModeType::video);
    const std::pair<CaptureModeType, std::string_view> icons[] = {{CaptureModeType::photo, "ico_camera"},
                                                                  {CaptureModeType::video, "ico_video"},
                                                                  {CaptureModeType::slowShutter, "ico_slow_shutter"},
                                                                  {CaptureModeType::timelapse, "ico_timelapse"}};
    // Slow shutter has an icon too, although the row above does not offer it.
    for (const auto &[mode, icon] : icons)
        EXPECT_EQ(HorizontalCaptureModeSelectorView::iconName(mode), icon);
}

}  // namespace

// Widgets need a QApplication before they are constructed, so the tests run through this main
// instead of gtest's own.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
