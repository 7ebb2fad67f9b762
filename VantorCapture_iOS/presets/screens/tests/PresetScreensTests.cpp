// The presets list and editor as real widgets on the offscreen platform, over a
// store in a folder of their own; what the store wrote is read back with jq.
#include <App/PresetScreens/PresetScreens.h>

#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Theme/Buttons.h>

#include <Platform/UI/FontSize.h>

#include <Testing/ChildProcess.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <Testing/ApplicationMain.h>

namespace {

namespace fs = std::filesystem;
using app::Preset;
using app::PresetModel;

using testing_support::commandOutput;

// Keeps the given order, so comparing the result with a list checks the order as well as the
// members.
std::vector<std::string> names(const std::vector<Preset> &presets)
{
    std::vector<std::string> out;
    for (const auto &p : presets)
        out.push_back(p.name);
    return out;
}

// Sets only the name and the mode; the place in the list comes from adding it to the store.
Preset named(std::string name, app::CaptureModeType mode = app::CaptureModeType::photo)
{
    Preset p = Preset::draft();
    p.name = std::move(name);
    p.captureModeType = mode;
    return p;
}

// Notes the names of applied presets and answers each request for the current settings with the
// same video preset, whose values the editor test looks for in the summary. ISO is left as the
// draft has it and shows there as "Auto".
class RecordingDelegate final : public app::PresetViewDelegate {
public:
    void applyPreset(const Preset &preset) override { applied.push_back(preset.name); }
    Preset makePresetFromCurrentSettings() override
    {
        Preset p = Preset::draft();
        p.captureModeType = app::CaptureModeType::video;
        p.shutterSpeed = appkit::MediaTime::make(1, 250);
        p.whiteBalanceTemp = 5600;
        return p;
    }
    std::vector<std::string> applied;
};

// Each test fills a store with storeWith, opens the list over it and works the widgets by mouse
// and keys. Results are checked on three sides: what the screen shows, what the model holds and
// what lies on disk. The services record events and donations, and TearDown puts them back and
// removes the folder.
class PresetScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store gets the "presets" folder inside this one, which leaves room beside it for the
        // "widgets-reload" file that a save from the editor writes.
        container_ = fs::temp_directory_path() / ("preset-screens-" + std::to_string(::getpid()));
        fs::remove_all(container_);
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        donor_ = std::make_shared<app::RecordingInteractionDonor>();
        app::OutsideServices::setAnalytics(analytics_);
        app::OutsideServices::setInteractionDonor(donor_);
        // With alerts off, the tests read a refusal from lastAlertMessage. The flag is static and
        // TearDown does not restore it, so it holds for the rest of the run.
        app::NewPresetViewController::showsAlerts = false;
    }
    void TearDown() override
    {
        app::OutsideServices::reset();
        fs::remove_all(container_);
    }
    // Adds the names one by one, and each takes the next order: with A, B and C, B is stored with
    // order 1. A failed add is recorded and the model is still returned.
    std::shared_ptr<PresetModel> storeWith(const std::vector<std::string> &presetNames)
    {
        auto model = std::make_shared<PresetModel>(container_ / "presets");
        for (const auto &name : presetNames)
            EXPECT_TRUE(model->add(named(name), false));
        return model;
    }
    // Each file's name and order, as jq reads them, by order.
    std::string ordersOnDisk() const
    {
        // jq gathers the files into one array, sorts it by order and keeps the pairs, so two
        // presets give [["A",0],["B",1]]. With no preset file the pattern is passed on as typed
        // and jq fails.
        return commandOutput("cd '" + (container_ / "presets").string() +
                      "' && jq -c -s 'sort_by(.order) | map([.name, .order])' *.json");
    }
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const auto &e : analytics_->events())
            out.push_back(e.name);
        return out;
    }
    // A tap in the middle of a row of the list.
    static void tapRow(app::PresetsViewController &screen, int row)
    {
        QListWidget *list = screen.tableView();
        // This list has no header item, so the row is also the preset's index. The rectangle is in
        // viewport coordinates, and the row must exist.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    fs::path container_;
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<app::RecordingInteractionDonor> donor_;
};

// The close button draws a mark (its artwork or a drawn cross), so that a user can find it.
TEST_F(PresetScreens, TheCloseButtonIsSeenAndCloses)
{
    auto model = storeWith({"Street"});
    // Declared before the screen and so destroyed after it: the screen is handed a bare pointer.
    RecordingDelegate delegate;
    auto screen = app::PresetsViewController::create(model, &delegate);
    screen->resize(390, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QPushButton *close = screen->closeButton();
    ASSERT_TRUE(close->isVisible());
    const QImage image = close->grab().toImage();
    // The corner pixel is taken as the background, so the mark must not reach it.
    const QRgb background = image.pixel(0, 0);
    int marked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            marked += image.pixel(x, y) != background;
    // A few stray pixels are not enough to count as a mark.
    EXPECT_GT(marked, 20) << "the close button draws nothing";
    // A spy counts only what is emitted after it is made, so it has to come before the click.
    QSignalSpy closed(screen.get(), &app::PresetsViewController::closed);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(PresetScreens, ATapAppliesThePresetClosesAndDonatesIt)
{
    auto model = storeWith({"Street", "Night"});
    RecordingDelegate delegate;
    auto screen = app::PresetsViewController::create(model, &delegate);
    screen->resize(390, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QSignalSpy closed(screen.get(), &app::PresetsViewController::closed);
    // Makes sure that row 0 is Street before the tap, so that the names checked below mean
    // something.
    ASSERT_EQ(screen->cell(0)->presetLabel()->text(), "Street");

    tapRow(*screen, 0);
    EXPECT_EQ(delegate.applied, std::vector<std::string>{"Street"});
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(screen->isVisible());
    const auto donations = donor_->donations();
    ASSERT_EQ(donations.size(), 1u);
    EXPECT_EQ(donations[0].intentType, "OpenPresetIntent");
    EXPECT_EQ(donations[0].suggestedInvocationPhrase, "Open Street");
    // The whole list is compared: viewing is logged before applying, and nothing else is logged.
    EXPECT_EQ(events(), (std::vector<std::string>{"preset_viewed", "preset_applied"}));
}

TEST_F(PresetScreens, DoneRewritesEveryOrderInTheShownOrder)
{
    auto model = storeWith({"A", "B", "C", "D"});
    // No preset is applied or created here, so the screen can do without a delegate.
    auto screen = app::PresetsViewController::create(model, nullptr);
    screen->show();
    // EDIT then DONE without a move still rewrites each file.
    fs::remove(container_ / "presets" / "C.json");
    // The bar's EDIT is the shared text button: flat, 12 points.
    ASSERT_TRUE(qobject_cast<app::TextualNavigationBarButton *>(screen->editButton()));
    EXPECT_TRUE(screen->editButton()->isFlat());
    // The expected size is worked out by the same layoutFont call, so the check does not depend on
    // how 12 points turn into pixels.
    EXPECT_EQ(screen->editButton()->font().pixelSize(), platform::ui::layoutFont(QFont(), 12).pixelSize());
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_EQ(screen->editButton()->text(), "DONE");
    EXPECT_TRUE(screen->cell(0)->isEditing());
    EXPECT_TRUE(screen->cell(0)->editButton()->isHidden()) << "VIEW hides while editing";
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    // C's file was removed behind the store's back. Its return with order 2 shows that DONE writes
    // each preset again from memory, not just those that moved.
    EXPECT_EQ(ordersOnDisk(), "[[\"A\",0],[\"B\",1],[\"C\",2],[\"D\",3]]");

    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    // The second number is the row's final place. A, B, C, D becomes B, C, A, D, and then moving
    // row 3 to 0 gives D, B, C, A.
    screen->moveRow(0, 2);  // A dragged below C
    screen->moveRow(3, 0);  // D to the top
    // The presets held by the screen change with each move, while the files wait for DONE.
    EXPECT_EQ(names(screen->presets()), (std::vector<std::string>{"D", "B", "C", "A"}));
    EXPECT_EQ(ordersOnDisk(), "[[\"A\",0],[\"B\",1],[\"C\",2],[\"D\",3]]") << "nothing is written before DONE";
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_EQ(screen->editButton()->text(), "EDIT");
    EXPECT_EQ(ordersOnDisk(), "[[\"D\",0],[\"B\",1],[\"C\",2],[\"A\",3]]");
    // The model must take the new order too, or the next screen over the same store would show the
    // old one.
    EXPECT_EQ(names(model->currentPresets()), (std::vector<std::string>{"D", "B", "C", "A"}));
    EXPECT_EQ(screen->cell(0)->presetLabel()->text(), "D");
}

// A drag in edit mode ends with the list's own model moving the item: the presets
// follow the rows, and DONE writes the orders the list shows.
TEST_F(PresetScreens, ADraggedRowTakesItsPresetAlong)
{
    auto model = storeWith({"A", "B", "C", "D"});
    auto screen = app::PresetsViewController::create(model, nullptr);
    screen->show();
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    QListWidget *list = screen->tableView();
    // The moves below go straight to the list's model, so this is what shows that a user's drag
    // would move a row within the list.
    ASSERT_EQ(list->dragDropMode(), QAbstractItemView::InternalMove);

    // A dropped below C (the drop lands before D's row).
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    // Qt counts the destination before the row is taken out: 3 means in front of D, and A ends at
    // row 2. The screen may follow only once events are handled, so the result is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(screen->presets()) == std::vector<std::string>{"B", "C", "A", "D"}; }));
    EXPECT_EQ(screen->cell(2)->presetLabel()->text(), "A") << "the rows are built again";
    EXPECT_TRUE(screen->cell(2)->isEditing());
    // D dropped on the top.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0));
    // Moving upwards needs no such correction: destination 0 is the final row. Waiting here also
    // makes sure the presets are in step before DONE writes them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(screen->presets()) == std::vector<std::string>{"D", "B", "C", "A"}; }));

    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_EQ(ordersOnDisk(), "[[\"D\",0],[\"B\",1],[\"C\",2],[\"A\",3]]");
}

TEST_F(PresetScreens, TheTrashDeletesTheSelectedRowsAndLeavesEditModeWhenNoneAreLeft)
{
    // Six presets leave gaps between the chosen rows, which shows whether removing one row shifts
    // the choice of the others.
    auto model = storeWith({"P0", "P1", "P2", "P3", "P4", "P5"});
    auto screen = app::PresetsViewController::create(model, nullptr);
    // A click reaches a row only where it lies in the viewport, so the window is tall enough for
    // the sixth row.
    screen->resize(390, 900);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->deleteButton()->isEnabled());
    EXPECT_FALSE(screen->tutorialCell()->isEnabled()) << "the tutorial row takes no tap while editing";
    // In edit mode a tap adds the row to the selection and applies nothing.
    for (int row : {0, 2, 5})
        tapRow(*screen, row);
    EXPECT_TRUE(screen->deleteButton()->isEnabled());
    QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
    // Rows 0, 2 and 5 are P0, P2 and P5. If the rows were removed in rising order by their old
    // numbers, removing row 0 would make row 2 mean P3, and the wrong presets would go.
    EXPECT_EQ(names(screen->presets()), (std::vector<std::string>{"P1", "P3", "P4"}));
    EXPECT_EQ(names(model->currentPresets()), (std::vector<std::string>{"P1", "P3", "P4"}));
    EXPECT_FALSE(fs::exists(container_ / "presets" / "P2.json"));
    EXPECT_TRUE(screen->isEditing());
    // The remaining rows are numbered 0 to 2 again, and the next taps rely on that.
    ASSERT_EQ(screen->tableView()->count(), 3);

    for (int row : {0, 1, 2})
        tapRow(*screen, row);
    QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->presets().empty());
    EXPECT_FALSE(screen->isEditing()) << "no preset left: edit mode ends by itself";
    EXPECT_FALSE(screen->editButton()->isEnabled());
    // The -A option lists hidden files as well, so a leftover of any name would show.
    EXPECT_EQ(commandOutput("ls -A '" + (container_ / "presets").string() + "'"), "");
}

// In edit mode the delete button is seen where it is: it draws its bin, dimmed until
// rows are chosen; a click where the bin is drawn deletes them.
TEST_F(PresetScreens, TheDeleteButtonIsSeenWhereItDeletes)
{
    auto model = storeWith({"P0", "P1"});
    auto screen = app::PresetsViewController::create(model, nullptr);
    screen->resize(390, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    QPushButton *trash = screen->deleteButton();
    ASSERT_TRUE(trash->isVisible());
    // The bin's ink in the screen's picture: where it differs from the bar around it.
    const auto ink = [&] {
        // The picture is taken from the screen and not from the button alone, so it has the bar
        // behind the bin and anything lying over it.
        const QRect area(trash->mapTo(screen.get(), QPoint()), trash->size());
        const QImage image = screen->grab(area).toImage();
        // The area's corner stands for the bar's colour and has to be free of the bin.
        const QRgb background = image.pixel(0, 0);
        QRect inked;
        int contrast = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QRgb c = image.pixel(x, y); c != background) {
                    // Uniting with the empty starting rectangle gives the single pixel, and from
                    // then on the rectangle grows to enclose each differing one.
                    inked |= QRect(x, y, 1, 1);
                    // Keeps the strongest difference in grey from the background: on a bar of grey
                    // 20, a pixel of grey 90 gives 70.
                    contrast = std::max(contrast, std::abs(qGray(c) - qGray(background)));
                }
        // Moved from the picture's coordinates to the screen's, which childAt and mapFrom below
        // expect.
        return std::pair{inked.translated(area.topLeft()), contrast};
    };
    const auto [dimmedAt, dimmed] = ink();
    // This is the area of the enclosing rectangle, not the number of drawn pixels: a bin 10 wide
    // and 10 high just passes.
    EXPECT_GE(dimmedAt.width() * dimmedAt.height(), 100) << "no bin drawn before rows are chosen";
    // Dimmed still has to be visible. The lower limit here and the 60 below let the bin be fainter
    // before rows are chosen.
    EXPECT_GT(dimmed, 20);
    tapRow(*screen, 1);
    // Measured again, since choosing a row changes how the bin is drawn.
    const auto [at, lit] = ink();
    ASSERT_GE(at.width() * at.height(), 100) << "no bin drawn";
    EXPECT_GT(lit, 60) << "the bin is hard to see";
    QWidget *hit = screen->childAt(at.center());
    // The topmost widget at the middle of the drawn bin must be the button itself, or a user's
    // click there would go elsewhere.
    ASSERT_EQ(hit, trash);
    // The same point is turned into the button's own coordinates, so the click lands where the bin
    // was seen.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(screen.get(), at.center()));
    EXPECT_EQ(names(screen->presets()), (std::vector<std::string>{"P0"}));
}

TEST_F(PresetScreens, AnEmptyStoreStillOffersTheTutorialAndANewPreset)
{
    auto model = storeWith({});
    RecordingDelegate delegate;
    auto screen = app::PresetsViewController::create(model, &delegate);
    screen->show();
    // With no preset there is nothing to reorder or delete, so edit mode cannot be entered.
    EXPECT_FALSE(screen->editButton()->isEnabled());
    QTest::mouseClick(screen->tutorialCell(), Qt::LeftButton);
    ASSERT_NE(screen->presentedTutorial(), nullptr);
    // The presets' new-feature pages as the content folder lists them.
    ASSERT_EQ(screen->presentedTutorial()->numberOfPages(), 2);
    EXPECT_EQ(screen->presentedTutorial()->newFeatureContents().front().title, "Save your settings");
    screen->presentedTutorial()->close();

    QTest::mouseClick(screen->newPresetButton(), Qt::LeftButton);
    ASSERT_NE(screen->presentedEditor(), nullptr);
    EXPECT_EQ(screen->presentedEditor()->windowTitle(), "New Preset");
    // The button is not made at all, rather than hidden, so code that uses it must check for null.
    EXPECT_EQ(screen->presentedEditor()->addToSiriButton(), nullptr) << "a new preset has no shortcut button";
}

// A preset file the store skipped at launch is named on the list, with why; a store
// that skipped none shows no notice.
TEST_F(PresetScreens, APresetFileSkippedAtLaunchIsNamedOnTheList)
{
    // Only the file left on disk matters here, so the returned model is dropped.
    storeWith({"Night"});
    // This parses as JSON but is not accepted as a preset. The stream is a temporary and closes at
    // the end of the statement, so the file is complete before the store reads it.
    std::ofstream(container_ / "presets" / "Broken.json") << R"({"name":"Broken","flash":0})";
    RecordingDelegate delegate;
    // The store is made after the broken file is written, because skipped files are found as it
    // loads the folder.
    auto screen = app::PresetsViewController::create(std::make_shared<PresetModel>(container_ / "presets"), &delegate);
    screen->show();
    ASSERT_TRUE(screen->skippedNotice()->isVisible());
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(screen->skippedNotice()->text().startsWith("Broken.json was not loaded: it is no preset: "))
        << screen->skippedNotice()->text().toStdString();
    // One bad file does not keep the good preset from being listed.
    EXPECT_EQ(screen->tableView()->count(), 1);

    fs::remove(container_ / "presets" / "Broken.json");
    // A new store is needed to read the folder again; the first one keeps the notice of what it
    // skipped.
    auto clean = app::PresetsViewController::create(std::make_shared<PresetModel>(container_ / "presets"), &delegate);
    clean->show();
    EXPECT_FALSE(clean->skippedNotice()->isVisible());
}

// The list sits inside the app's phone-sized window: its tutorial covers that window,
// not the monitor, opens no window of its own and goes when its pages end.
TEST_F(PresetScreens, TheTutorialCoversTheAppsWindowAndGoesWhenItsPagesEnd)
{
    auto model = storeWith({"Night"});
    RecordingDelegate delegate;
    // Declared before the screen so that it is destroyed after it. The screen sits in this window,
    // and a parent that went first would delete a child that its own pointer still holds.
    QWidget appWindow;
    appWindow.resize(390, 844);
    auto screen = app::PresetsViewController::create(model, &delegate, &appWindow);
    // The list covers only y 60 to 760 of a window 844 high, so a tutorial sized to the list would
    // differ from one sized to the window.
    screen->setGeometry(0, 60, 390, 700);
    appWindow.show();
    // Counted after the app's window is shown, so a larger number later can only come from a
    // window opened by the tutorial.
    const auto windowsBefore = QApplication::topLevelWidgets().size();

    QTest::mouseClick(screen->tutorialCell(), Qt::LeftButton);
    // A QPointer turns null when its object is deleted, which makes the check at the end possible
    // where a bare pointer would dangle.
    QPointer<app::NewFeatureOnboardingViewController> tutorial = screen->presentedTutorial();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_FALSE(tutorial->isWindow());
    EXPECT_EQ(tutorial->window(), &appWindow);
    EXPECT_EQ(tutorial->geometry(), appWindow.rect());
    EXPECT_TRUE(tutorial->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    // The first point lies above the list and the last below it, so both are covered only if the
    // tutorial fills the whole window.
    for (const QPoint at : {QPoint(195, 30), QPoint(20, 400), QPoint(370, 830)}) {
        QWidget *hit = appWindow.childAt(at);
        EXPECT_TRUE(hit == tutorial || tutorial->isAncestorOf(hit)) << "the pages lie over the window at " << at.x()
                                                                    << "," << at.y();
    }

    tutorial->skipButtonTapped();
    EXPECT_FALSE(tutorial->isVisible());
    // An object given to deleteLater lives until its event is handled. No event loop runs here, so
    // those events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tutorial, nullptr);
    // The screen must forget the tutorial too and not hand out a pointer to a deleted widget.
    EXPECT_EQ(screen->presentedTutorial(), nullptr);
}

TEST_F(PresetScreens, ANewPresetIsNamedSavedAndListedAtOnce)
{
    auto model = storeWith({"A", "B", "C"});
    RecordingDelegate delegate;
    auto screen = app::PresetsViewController::create(model, &delegate);
    screen->show();
    // The editor opens with the delegate's current settings: video, 1/250 and 5600.
    QTest::mouseClick(screen->newPresetButton(), Qt::LeftButton);
    auto *editor = screen->presentedEditor();
    ASSERT_NE(editor, nullptr);
    QTableWidget *summary = editor->summaryTable();
    // Keyed by title, so the order of the rows does not matter. A missing title reads as an empty
    // text and fails the comparison.
    std::map<std::string, std::string> rows;
    for (int r = 0; r < summary->rowCount(); ++r) {
        auto *cell = editor->summaryCell(r);
        ASSERT_NE(cell, nullptr) << r;
        rows[cell->metaTitle()->text().toStdString()] = cell->metaValue()->text().toStdString();
    }
    EXPECT_EQ(rows["SHUTTER SPEED"], "1/250 S");
    EXPECT_EQ(rows["WHITE BALANCE"], "5600k");
    EXPECT_EQ(rows["ISO"], "Auto");
    // Each row as the metadata rows look: a grey semibold title, a white value.
    auto *first = editor->summaryCell(0);
    // Style is applied when a widget is polished, normally on showing it. Forcing it here makes
    // the font and colours below the final ones.
    first->metaTitle()->ensurePolished();
    first->metaValue()->ensurePolished();
    EXPECT_EQ(first->metaTitle()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(first->metaTitle()->palette().color(QPalette::WindowText), QColor(119, 119, 119));
    EXPECT_EQ(first->metaValue()->palette().color(QPalette::WindowText), QColor(Qt::white));
    // A value far longer than the row leaves the title whole.
    first->metaValue()->setText(QString(400, 'W'));
    first->resize(320, first->height());
    // The layout would otherwise wait for an event before it shares out the new width.
    first->layout()->activate();
    // The title must get at least the width of its text, so it is the long value that gives way.
    EXPECT_GE(first->metaTitle()->width(), first->metaTitle()->fontMetrics().horizontalAdvance(first->metaTitle()->text()));

    // SAVE and CANCEL are the shared text buttons.
    for (QPushButton *button : {editor->saveButton(), editor->cancelButton()}) {
        ASSERT_TRUE(qobject_cast<app::TextualNavigationBarButton *>(button)) << button->text().toStdString();
        EXPECT_EQ(button->font().pixelSize(), platform::ui::layoutFont(QFont(), 12).pixelSize());
    }

    // No name, then a name typed and deleted: the same refusal, nothing written.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // At this point no name has been reported at all, which is a different state from the empty
    // text tested next.
    EXPECT_EQ(editor->lastAlertMessage(), "Unable to save Preset with no name");
    QLineEdit *field = editor->nameCell()->textField();
    QTest::keyClicks(field, "X");
    QTest::keyClick(field, Qt::Key_Backspace);
    // Typing and deleting leaves an empty text and not an absent one, so a save that looked only
    // for an absent name would let it through.
    ASSERT_EQ(editor->presetName(), std::optional<std::string>(""));
    EXPECT_FALSE(editor->savePreset());
    // This file appears once the editor has saved. The three adds in storeWith do not write it, so
    // its absence means that neither refused save got that far.
    EXPECT_FALSE(fs::exists(container_ / "widgets-reload"));

    // A taken name is refused and the screen stays.
    QTest::keyClicks(field, "B");
    // B is already in the store, and a new preset may not overwrite it.
    EXPECT_FALSE(editor->savePreset());
    EXPECT_EQ(editor->lastAlertMessage(), "Unable to save Preset");
    EXPECT_TRUE(editor->isVisible());

    // One key press clears the field, as it holds only the single letter B.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "Street");
    // Made after the refusals, so it counts only the closing that follows the successful save.
    QSignalSpy closed(editor, &app::NewPresetViewController::closed);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(names(screen->presets()), (std::vector<std::string>{"A", "B", "C", "Street"}));
    // A, B and C hold orders 0 to 2, so the new preset gets 3. The 1 is how the video mode from
    // the delegate is stored.
    EXPECT_EQ(commandOutput("jq -c '[.order, .captureMode]' '" + (container_ / "presets" / "Street.json").string() + "'"),
              "[3,1]");
    EXPECT_TRUE(fs::exists(container_ / "widgets-reload"));
    const auto logged = events();
    // Looked up in the list and not compared whole, since opening the screens logs events of its
    // own.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "preset_created"), logged.end());
}

TEST_F(PresetScreens, ARenameKeepsThePlaceAndARefusedOneKeepsTheStoredPreset)
{
    auto model = storeWith({"A", "B", "C"});
    auto screen = app::PresetsViewController::create(model, nullptr);
    screen->show();
    QTest::mouseClick(screen->cell(1)->editButton(), Qt::LeftButton);  // VIEW on B
    auto *editor = screen->presentedEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Preset");
    EXPECT_EQ(editor->nameCell()->textField()->text(), "B");
    ASSERT_NE(editor->addToSiriButton(), nullptr);
    QSignalSpy siri(editor, &app::NewPresetViewController::addToSiriRequested);
    QTest::mouseClick(editor->addToSiriButton(), Qt::LeftButton);
    ASSERT_EQ(siri.count(), 1);
    // Read as the first argument of the first emission: the phrase is made from the stored name.
    EXPECT_EQ(siri.at(0).at(0).toString().toStdString(), "Open B");

    QLineEdit *field = editor->nameCell()->textField();
    // With the old text selected, typing replaces it instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "C");
    EXPECT_FALSE(editor->savePreset()) << "another preset has the name";
    EXPECT_EQ(editor->lastAlertMessage(), "Unable to save Preset");
    EXPECT_EQ(names(model->currentPresets()), (std::vector<std::string>{"A", "B", "C"}));
    // The old file must outlast a refused rename. If it were removed before the new name was
    // accepted, B would be lost.
    EXPECT_TRUE(fs::exists(container_ / "presets" / "B.json"));

    field->selectAll();
    QTest::keyClicks(field, "Night");
    EXPECT_TRUE(editor->savePreset());
    // Night stands where B stood. A rename done as a delete and an add would put it last.
    EXPECT_EQ(names(screen->presets()), (std::vector<std::string>{"A", "Night", "C"}));
    // Files are named after their preset, so a rename has to remove the old one, or B would be
    // back at the next load.
    EXPECT_FALSE(fs::exists(container_ / "presets" / "B.json"));
    // The order 1 that B had goes over to the new file.
    EXPECT_EQ(commandOutput("jq '.order' '" + (container_ / "presets" / "Night.json").string() + "'"), "1");
    const auto logged = events();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "preset_updated"), logged.end());
}

TEST(PresetCells, TheNameFieldReportsEveryEditAndACellWithoutDelegateIgnoresVIEW)
{
    app::NewPresetNameCell nameCell;
    std::vector<std::optional<std::string>> reported;
    nameCell.presetNameDidChange = [&](std::optional<std::string> text) { reported.push_back(text); };
    QTest::keyClicks(nameCell.textField(), "ab");
    QTest::keyClick(nameCell.textField(), Qt::Key_Backspace);
    QTest::keyClick(nameCell.textField(), Qt::Key_Backspace);
    // Each key is reported once: "a", "ab", "a" and the empty text make four.
    ASSERT_EQ(reported.size(), 4u);
    EXPECT_EQ(reported.back(), std::optional<std::string>("")) << "cleared: an empty text, not nothing";

    app::PresetCell cell;
    // Set so that the check after prepareForReuse has something to see cleared.
    cell.row = 3;
    QTest::mouseClick(cell.editButton(), Qt::LeftButton);  // no delegate: nothing happens
    cell.prepareForReuse();
    // A reused cell must not keep its old row, or a tap on VIEW could be taken for another preset.
    EXPECT_FALSE(cell.row);
}

}  // namespace

int main(int argc, char **argv)
{
    // Widgets can be made only once a QApplication exists, so the tests are run through a helper
    // that is given that type.
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
