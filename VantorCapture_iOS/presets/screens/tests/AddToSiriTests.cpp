// The add-to-assistant screen as real widgets on the offscreen platform: its rows,
// the sheet that takes a phrase, and what is donated.
#include <App/PresetScreens/AddToSiri.h>

#include <App/PresetStore/PresetModel.h>
#include <App/Services/RecordingServices.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using app::AddToSiriTableViewController;

// Each test gets an empty preset folder and recording services of its own. makeScreen opens the
// screen over that folder, tapTableRow brings up the sheet by a mouse click, and the outcome is
// read from the screen's shortcuts and cells, the logged events and the donations.
class AddToSiriTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs of the tests out of each other's folder. The presets sit
        // one level down, so removing the parent also takes whatever is written beside them.
        folder_ = fs::temp_directory_path() / ("add-to-siri-" + std::to_string(::getpid())) / "presets";
        fs::remove_all(folder_.parent_path());
        fs::create_directories(folder_);
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        app::OutsideServices::setAnalytics(analytics_);
        app::OutsideServices::setInteractionDonor(donor_);
    }
    void TearDown() override
    {
        // The services are set through static calls and would outlive the fixture, so they are put
        // back before the next test.
        app::OutsideServices::reset();
        fs::remove_all(folder_.parent_path());
    }
    void storePreset(const std::string &name, int order)
    {
        app::Preset p = app::Preset::draft();
        p.name = name;
        p.order = order;
        // A failed assertion leaves only this helper: the test is marked as failed but carries on
        // without the preset.
        ASSERT_TRUE(app::PresetModel(folder_).save(p));
    }
    std::unique_ptr<AddToSiriTableViewController> makeScreen()
    {
        app::Preset current = app::Preset::draft();
        current.captureModeType = app::CaptureModeType::video;
        auto screen = std::make_unique<AddToSiriTableViewController>(current, folder_);
        screen->resize(390, 700);
        screen->show();
        // An ASSERT cannot be used in a function that returns a value, so a window that never
        // shows is recorded and the screen is returned all the same.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return screen;
    }
    static std::vector<std::string> titles(const AddToSiriTableViewController &screen)
    {
        std::vector<std::string> out;
        for (const auto &s : screen.shortcuts())
            out.push_back(s.title);
        return out;
    }
    static void tapTableRow(AddToSiriTableViewController &screen, int listRow)
    {
        QListWidget *list = screen.table();
        // The row counts the list's items with the header as item 0, so item 2 is shortcut 1. The
        // click goes to the viewport because visualItemRect answers in its coordinates; the item
        // must exist.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(listRow)).center());
    }
    int pressedEvents() const
    {
        int n = 0;
        for (const auto &e : analytics_->events())
            n += e.name == "siri_shortcut_add_to_siri_pressed";
        return n;
    }

    fs::path folder_;
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<app::RecordingInteractionDonor> donor_ = std::make_shared<app::RecordingInteractionDonor>();
};

}  // namespace

TEST_F(AddToSiriTest, WithoutPresetsThereIsNoOpenPresetRow)
{
    auto screen = makeScreen();
    EXPECT_EQ(titles(*screen), (std::vector<std::string>{"Start Shooting", "Trigger Shutter"}));
    EXPECT_EQ(screen->numberOfRows(0), 1);
    EXPECT_EQ(screen->numberOfRows(1), 2);
    EXPECT_EQ(screen->numberOfRows(2), 0);
    EXPECT_EQ(screen->shortcuts()[0].shortcut.intentType, "OpenAppIntent");
    EXPECT_EQ(screen->shortcuts()[1].shortcut.intentType, "TriggerShutterIntent");
    EXPECT_EQ(screen->cell(0)->shortcutName()->text(), "Start Shooting");
    EXPECT_TRUE(screen->cell(0)->plusIcon()->isVisible());
    EXPECT_FALSE(screen->cell(0)->shortcutSuccess()->isVisible());
}

TEST_F(AddToSiriTest, OpenPresetStandsForThePresetWithTheLowestOrder)
{
    // The first saved is Zebra and the first by name is Alpha, so only a choice by order gives
    // Night.
    storePreset("Zebra", 2);
    storePreset("Night", 0);
    storePreset("Alpha", 1);
    auto screen = makeScreen();
    EXPECT_EQ(titles(*screen), (std::vector<std::string>{"Open Preset", "Start Shooting", "Trigger Shutter"}));
    EXPECT_EQ(screen->shortcuts()[0].shortcut.suggestedInvocationPhrase, "Open Night");

    tapTableRow(*screen, 1);
    ASSERT_TRUE(screen->sheet());
    EXPECT_EQ(screen->sheet()->phraseField()->text(), "Open Night");
}

TEST_F(AddToSiriTest, APhraseRecordedForARowIsDonatedAndShownInPlaceOfThePlus)
{
    auto screen = makeScreen();
    tapTableRow(*screen, 0);  // the header
    EXPECT_FALSE(screen->sheet());
    EXPECT_EQ(pressedEvents(), 0);

    tapTableRow(*screen, 2);  // "Trigger Shutter"
    ASSERT_TRUE(screen->sheet());
    // Item 2 less the header is shortcut 1.
    EXPECT_EQ(screen->currentlyAddingIndex(), 1);
    EXPECT_EQ(pressedEvents(), 1);
    // The field opens with the suggested phrase, which would otherwise be mixed with the typed
    // one.
    screen->sheet()->phraseField()->clear();
    QTest::keyClicks(screen->sheet()->phraseField(), "Shoot now");
    QTest::mouseClick(screen->sheet()->addButton(), Qt::LeftButton);
    // Both signs are waited for, as the sheet may be gone before the row has its title, or the
    // other way round.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->sheet() && screen->shortcuts()[1].confirmTitle; }));

    const auto donations = donor_->donations();
    ASSERT_EQ(donations.size(), 1u);
    EXPECT_EQ(donations[0].intentType, "TriggerShutterIntent");
    EXPECT_EQ(donations[0].suggestedInvocationPhrase, "Shoot now");
    EXPECT_EQ(screen->cell(1)->shortcutSuccess()->text(), "\"Shoot now\"");
    EXPECT_TRUE(screen->cell(1)->shortcutSuccess()->isVisible());
    EXPECT_FALSE(screen->cell(1)->plusIcon()->isVisible());
    EXPECT_TRUE(screen->cell(0)->plusIcon()->isVisible()) << "the other row is as it was";

    // A cell made ready for another row shows the plus again.
    screen->cell(1)->prepareForReuse();
    EXPECT_TRUE(screen->cell(1)->plusIcon()->isVisible());
    EXPECT_FALSE(screen->cell(1)->shortcutSuccess()->isVisible());
}

TEST_F(AddToSiriTest, ACancelOrAFailureLeavesTheRowAsItWas)
{
    auto screen = makeScreen();
    tapTableRow(*screen, 1);
    ASSERT_TRUE(screen->sheet());
    QTest::mouseClick(screen->sheet()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->sheet());
    EXPECT_TRUE(donor_->donations().empty());

    // The failure is set only now, so that the empty donations above are the cancel's doing alone.
    donor_->setFailure("not allowed");
    tapTableRow(*screen, 1);
    ASSERT_TRUE(screen->sheet());
    QTest::mouseClick(screen->sheet()->addButton(), Qt::LeftButton);
    // The sheet closes after a failure too. No title will come, so its closing is the one thing to
    // wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->sheet(); }));
    EXPECT_FALSE(screen->shortcuts()[0].confirmTitle);
    EXPECT_TRUE(screen->cell(0)->plusIcon()->isVisible());
}
