/*
 * Exercises the toolbar and its drop-down menus as live widgets. The tests set a state, click with
 * simulated mouse events, and then check what is shown and what a recording delegate received.
 * Anything queued or animated is awaited by polling with a limit of five seconds, since it needs
 * the event loop to run. The tests for the microphone menu come after main() and reuse the
 * recorder and the short names declared before it.
 */
#include <App/CaptureBar/ToolbarTypes.h>
#include <App/TopToolbar/TopToolbarIcons.h>
#include <App/TopToolbar/TopToolbarMenus.h>
#include <App/Theme/Buttons.h>
#include <App/TopToolbar/TopToolbarView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

using T = TopToolbarButtonType;
using platform::capture::FlashMode;

// Stands in for both delegates and keeps what it is told in order of arrival. The lists are never
// cleared, so the counts in a test add up from its start.
struct Taps final : TopToolbarDelegate, TopToolbarMenuDelegate {
    std::vector<T> buttons;
    std::vector<std::pair<TopSelectionOption, T>> choices;
    void topToolbarButtonTapped(T type) override { buttons.push_back(type); }
    void topToolbarMenuDidSelect(const TopSelectionOption &option, T type) override { choices.emplace_back(option, type); }
};

// The strip of each capture mode, left to right, with and without the accessories.
TEST(TopToolbar, EachModeShowsItsButtonsInTheFixedOrder)
{
    struct Case {
        CaptureModeType mode;
        bool gimbal, microphone;
        std::vector<T> strip;
    };
    // Photo mode with both accessories connected still shows no microphone button: a connection is
    // not enough, the mode's list must name the kind too.
    const Case cases[] = {
        {CaptureModeType::photo, false, false, {T::flash, T::timer, T::photoFormat}},
        {CaptureModeType::photo, true, true, {T::gimbal, T::flash, T::timer, T::photoFormat}},
        {CaptureModeType::video, false, false, {T::flash, T::color, T::resolution, T::fps}},
        {CaptureModeType::video, false, true, {T::shureMOTIV, T::flash, T::color, T::resolution, T::fps}},
        {CaptureModeType::video, true, true, {T::shureMOTIV, T::gimbal, T::flash, T::color, T::resolution, T::fps}},
        {CaptureModeType::slowShutter, false, false, {T::flash, T::timer}},
        {CaptureModeType::slowShutter, true, false, {T::gimbal, T::flash, T::timer}},
        {CaptureModeType::timelapse, false, false, {T::flash, T::photoFormat, T::resolution}},
        {CaptureModeType::timelapse, true, false, {T::gimbal, T::flash, T::photoFormat, T::resolution}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(selectorTitle(c.mode)) + (c.gimbal ? " +gimbal" : "") + (c.microphone ? " +mic" : ""));
        TopToolbarView toolbar;
        // At this width the fullest strip, six buttons, has 65 points for each, the tightest case
        // for the check that titles do not meet.
        toolbar.resize(390, 48);
        toolbar.setButtonConnected(T::gimbal, c.gimbal);  // before the first types: recorded only
        toolbar.setButtonConnected(T::shureMOTIV, c.microphone);
        // Every button starts hidden, and a connection reported before any list leaves it so.
        EXPECT_TRUE(toolbar.visibleButtonTypes().empty());
        toolbar.setToolbarButtonTypes(topToolbarButtonTypes(c.mode));
        EXPECT_EQ(toolbar.visibleButtonTypes(), c.strip);
        // Left to right on screen too, and no two titles meet.
        const auto rects = toolbar.titleRects();
        ASSERT_EQ(rects.size(), c.strip.size());
        for (std::size_t i = 1; i < rects.size(); ++i)
            EXPECT_LE(rects[i - 1].right(), rects[i].left());
    }
}

TEST(TopToolbar, AccessoriesComeAndGoAndNothingStaysSelected)
{
    TopToolbarView toolbar;
    toolbar.resize(390, 48);
    toolbar.setToolbarButtonTypes(topToolbarButtonTypes(CaptureModeType::video));
    // Connecting applies the current list again, so the button appears without a new call to
    // setToolbarButtonTypes().
    toolbar.setButtonConnected(T::gimbal, true);
    EXPECT_EQ(toolbar.visibleButtonTypes().front(), T::gimbal);
    toolbar.setButtonConnected(T::gimbal, false);
    EXPECT_EQ(toolbar.visibleButtonTypes().front(), T::flash);
    toolbar.setButtonConnected(T::timer, true);  // not an accessory: nothing
    toolbar.scrollToButton(T::color);
    EXPECT_TRUE(toolbar.button(T::color)->buttonSelected());
    toolbar.scrollToButton(T::fps);
    EXPECT_FALSE(toolbar.button(T::color)->buttonSelected());
    // The fps button is still marked at this point and has no place in photo mode. The loop below
    // covers hidden buttons as well, so a mark left behind on one would be found.
    toolbar.setToolbarButtonTypes(topToolbarButtonTypes(CaptureModeType::photo));
    for (auto *b : toolbar.allToolbarButtons())
        EXPECT_FALSE(b->buttonSelected());
    toolbar.setToolbarButtonTypes({});
    EXPECT_TRUE(toolbar.visibleButtonTypes().empty());
}

TEST(TopToolbar, ButtonsReportTheirKindAndFollowTheirImages)
{
    TopToolbarView toolbar;
    Taps taps;
    toolbar.setDelegate(&taps);
    toolbar.resize(390, 48);
    toolbar.setToolbarButtonTypes(topToolbarButtonTypes(CaptureModeType::photo));
    toolbar.show();
    // Each click lands in the middle of its button, so this also shows that the layout gave every
    // visible button a place of its own.
    for (auto type : toolbar.visibleButtonTypes())
        QTest::mouseClick(toolbar.button(type), Qt::LeftButton);
    EXPECT_EQ(taps.buttons, (std::vector{T::flash, T::timer, T::photoFormat}));
    // The color button is not shown in photo mode, yet its image is kept up to date. Without a
    // profile the color space picks the icon; with one, as in the next call, the profile wins over
    // hdr.
    toolbar.updateColorButton(patinor::ColorProfile::none, ColorSpace::hdr);
    EXPECT_EQ(toolbar.buttonImage(T::color), "ico_color_hdr");
    toolbar.updateColorButton(patinor::ColorProfile::flat, ColorSpace::hdr);
    EXPECT_EQ(toolbar.buttonImage(T::color), "ico_profile_flat");
    // A disabled button is half transparent and takes no taps (it changes on the main queue).
    toolbar.setButtonDisabled(T::flash, true);
    // The call above has only queued the change; waiting here runs the event loop until it has
    // taken effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toolbar.button(T::flash)->isEnabled(); }, 5000));
    QTest::mouseClick(toolbar.button(T::flash), Qt::LeftButton);
    EXPECT_EQ(taps.buttons.size(), 3u);
    // Flash was disabled singly and timer was not, so only timer comes back when the general
    // disabling ends.
    toolbar.setButtonsDisabled(true);
    toolbar.setButtonsDisabled(false);
    EXPECT_FALSE(toolbar.button(T::flash)->isEnabled()) << "the presenter's disabling outlasts the capture's";
    EXPECT_TRUE(toolbar.button(T::timer)->isEnabled());
}

// Rows: three choices are packed into 196 points; four reach to 19 points from the
// right edge; the title sits 19 points in.
TEST(TopToolbarMenus, RowsPackOrSpreadTheirChoices)
{
    auto *timer = SingleRowMenu::timerMenu(TimedShotState::on(3));
    timer->resize(390, 48);
    timer->show();
    EXPECT_EQ(timer->row()->titleLabel()->geometry().left(), 19);
    EXPECT_DOUBLE_EQ(timer->row()->optionsRect().width(), 196);
    // QRect::right() is the last pixel inside, hence the + 1 to reach the edge. The choices begin
    // 25 points after the title, give or take one for rounding.
    EXPECT_NEAR(timer->row()->optionsRect().left(), timer->row()->titleLabel()->geometry().right() + 1 + 25, 1);
    auto *fps = SingleRowMenu::fpsMenu({VideoFrameRate(24), VideoFrameRate(30), VideoFrameRate(60), VideoFrameRate(120)},
                                       VideoFrameRate(30));
    fps->resize(390, 48);
    fps->show();
    EXPECT_DOUBLE_EQ(fps->row()->optionsRect().right(), 390 - 19);
    EXPECT_EQ(fps->row()->buttons().back()->geometry().right() + 1, 390 - 19);
    // Both heights grow by 48 with each row: one row gives 96 and 48, the two rows of the gimbal
    // menu give 144 and 96.
    EXPECT_EQ(timer->containerHeights(), (std::pair{96.0, 48.0}));
    GimbalMenu gimbal;
    EXPECT_EQ(gimbal.containerHeights(), (std::pair{144.0, 96.0}));
    // The menus were made without a parent, so nothing else deletes them.
    delete timer;
    delete fps;
}

TEST(TopToolbarMenus, TheGimbalMenuNamesTheConnectedGimbal)
{
    GimbalMenu named(nullptr, std::string("DJI Osmo Mobile 2"));
    GimbalMenu unnamed;
    ASSERT_EQ(named.rowButtons().size(), 2u);
    // The name is used when there is one; otherwise the text falls back to a general word.
    EXPECT_EQ(named.rowButtons()[0]->text(), "Disconnect DJI Osmo Mobile 2");
    EXPECT_EQ(unnamed.rowButtons()[0]->text(), "Disconnect Device");
    EXPECT_EQ(named.rowButtons()[1]->text(), "Osmo Settings");
}

// The drawer slides its rows down from above its top edge and back up; a close that an
// open interrupts never runs its completion, and a closing drawer takes no taps.
TEST(TopToolbarMenus, TheGimbalDrawerSlidesDownOpenAndUpClosedIn300ms)
{
    GimbalMenu menu;
    menu.resize(390, 96);
    menu.show();
    EXPECT_EQ(menu.content()->geometry(), QRect(0, 0, 390, 96)) << "in place until opened";
    QElapsedTimer watch;
    watch.start();
    menu.open();
    // Checked before the event loop runs again, so this is the jump to the starting position and
    // not a step of the slide.
    EXPECT_EQ(menu.content()->y(), -96) << "starts above the drawer's top, clipped away";
    QTRY_COMPARE_WITH_TIMEOUT(menu.content()->y(), 0, 5000);
    // The watch was started before open(), so it covers the whole slide. The 20 ms of slack allow
    // for coarse timers.
    EXPECT_GE(watch.elapsed(), GimbalMenu::kSlideMilliseconds - 20);

    int closed = 0;
    menu.close([&] { ++closed; });
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Waits until the rows are visibly on their way up, so that the open() below catches the close
    // halfway and not before it began or after it ended.
    QTRY_VERIFY_WITH_TIMEOUT(menu.content()->y() < -10, 5000);
    EXPECT_EQ(closed, 0);
    menu.open();  // interrupts the close
    QTRY_COMPARE_WITH_TIMEOUT(menu.content()->y(), 0, 5000);
    // Handles pending deleteLater() calls as well, so objects left over from the interrupted close
    // are gone before its completion count is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed, 0) << "the interrupted close skips its completion";
    EXPECT_FALSE(menu.testAttribute(Qt::WA_TransparentForMouseEvents));

    menu.close([&] { ++closed; });
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 5000);
    // By the time the completion runs, the rows have reached the top: a caller may remove the
    // drawer there without cutting the slide short.
    EXPECT_EQ(menu.content()->y(), -96);
}

TEST(TopToolbarMenus, TheChoiceEqualToTheSettingIsMarked)
{
    // Returns a list, not a single text, so that a second marked choice would fail the comparison
    // too.
    auto marked = [](const SingleRowMenu &menu) {
        std::vector<QString> texts;
        for (auto *b : menu.row()->buttons())
            if (b->optionSelected())
                texts.push_back(b->shownText());
        return texts;
    };
    std::unique_ptr<SingleRowMenu> timer(SingleRowMenu::timerMenu(TimedShotState::on(5)));
    EXPECT_EQ(marked(*timer), std::vector<QString>{"OFF"}) << "5 s shows as off";
    // Color spaces and profiles share one row here, and the chosen profile is the one mark in it.
    std::unique_ptr<SingleRowMenu> color(SingleRowMenu::colorMenu(
        {ColorSpace::standard, ColorSpace::hdr}, {patinor::ColorProfile::flat, patinor::ColorProfile::vantorLog},
        patinor::ColorProfile::vantorLog));
    EXPECT_EQ(marked(*color), std::vector<QString>{"LOG"});
    std::unique_ptr<SingleRowMenu> flash(SingleRowMenu::flashMenu(FlashMode::on));
    EXPECT_EQ(marked(*flash), std::vector<QString>{"ON"});
    std::vector<QString> order;
    for (auto *b : flash->row()->buttons())
        order.push_back(b->shownText());
    // The tap test below picks its buttons by position and relies on this order: 1 is on, 2 is
    // off.
    EXPECT_EQ(order, (std::vector<QString>{"AUTO", "ON", "OFF"}));
    // Every choice's text stays inside its button (the longest: "ProRAW").
    std::unique_ptr<SingleRowMenu> formats(SingleRowMenu::photoCodecMenu(
        {camera::PhotoCodecType::tiff, camera::PhotoCodecType::heif, camera::PhotoCodecType::raw,
         camera::PhotoCodecType::proRaw},
        camera::PhotoCodecType::heif));
    for (auto *b : formats->row()->buttons()) {
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&probe);
        // The drawing itself is thrown away; what counts is the returned rectangle of the text.
        // Each of these formats must have an image, because the result is dereferenced unchecked.
        const QRectF text = drawToolbarIcon(p, QRectF(b->rect()), *optionImage(b->option()), Qt::white);
        EXPECT_TRUE(QRectF(b->rect()).contains(text)) << b->shownText().toStdString();
    }
    std::unique_ptr<SingleRowMenu> res(SingleRowMenu::resolutionMenu(
        {camera::Resolution(1920, 1080), camera::Resolution(2560, 1080)}, camera::Resolution(2560, 1080)));
    // The button is still there and keeps its place in the row, it just has no text.
    EXPECT_EQ(res->row()->buttons()[1]->shownText(), "") << "a custom resolution has an empty button";
}

TEST(TopToolbarMenus, ATapMarksAndReportsEvenTheMarkedChoice)
{
    Taps taps;
    std::unique_ptr<SingleRowMenu> flash(SingleRowMenu::flashMenu(FlashMode::on));
    flash->setDelegate(&taps);
    flash->resize(390, 48);
    flash->show();
    // Unlike the microphone's stored preset, a marked choice in this menu is reported again when
    // tapped.
    QTest::mouseClick(flash->row()->buttons()[1], Qt::LeftButton);  // on, already marked
    QTest::mouseClick(flash->row()->buttons()[2], Qt::LeftButton);  // off
    ASSERT_EQ(taps.choices.size(), 2u);
    EXPECT_TRUE(isEqual(taps.choices[0].first, FlashMode::on));
    EXPECT_TRUE(isEqual(taps.choices[1].first, FlashMode::off));
    EXPECT_EQ(taps.choices[1].second, T::flash);
    EXPECT_TRUE(flash->row()->buttons()[2]->optionSelected());
    EXPECT_FALSE(flash->row()->buttons()[1]->optionSelected());

    GimbalMenu gimbal;
    gimbal.setDelegate(&taps);
    gimbal.resize(390, 144);
    gimbal.show();
    QTest::mouseClick(gimbal.rowButtons()[1], Qt::LeftButton);
    // The recorder is shared with the flash menu above, so the gimbal's choice is the third.
    ASSERT_EQ(taps.choices.size(), 3u);
    EXPECT_TRUE(isEqual(taps.choices[2].first, GimbalRowOption::settings));
    EXPECT_EQ(taps.choices[2].second, T::gimbal);
}

}  // namespace
}  // namespace app

// The tests further down run as well, because each TEST registers itself before main() starts.
// Widgets need a QApplication to exist first, which is why the run is wrapped in one.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}

namespace app {
namespace {

// The external microphone's menu: which rows show, the heights it asks of its
// container, and what reaches the delegate.
TEST(ShureMOTIVMenuTest, TheSelectedPresetOpensAndClosesTheAdvancedRows)
{
    Taps taps;
    ShureMOTIVMenu menu;
    menu.setDelegate(&taps);
    int heightChanges = 0;
    QObject::connect(&menu, &TopToolbarMenu::containerHeightsChanged, [&] { ++heightChanges; });
    menu.resize(390, 48);
    menu.show();
    auto titles = [&] {
        std::vector<QString> t;
        for (auto *row : menu.shownRows())
            t.push_back(row->titleLabel()->text());
        return t;
    };
    // A star after the text stands for the mark, so one comparison checks the order, the texts and
    // the selection.
    auto texts = [](MenuRow *row) {
        std::vector<QString> t;
        for (auto *b : row->buttons())
            t.push_back(b->shownText() + (b->optionSelected() ? "*" : ""));
        return t;
    };
    auto presetButton = [&](const char *text) {
        for (auto *b : menu.presetRow()->buttons())
            if (b->shownText() == text)
                return b;
        // The cast gives both returns the same pointer type, which a lambda without a declared
        // return type needs.
        return static_cast<TopSelectionOptionButton *>(nullptr);
    };
    // Nothing reported yet: the preset row alone, "Flat" marked.
    EXPECT_EQ(titles(), std::vector<QString>{"Preset"});
    EXPECT_EQ(texts(menu.presetRow()), (std::vector<QString>{"GENERAL", "SPEECH", "SINGING", "FLAT*", "LOUD"}));
    EXPECT_EQ(menu.containerHeights(), (std::pair{96.0, 48.0}));
    EXPECT_EQ(menu.presetRow()->buttons()[0]->buttonStyle(), TopSelectionOptionButton::ButtonStyle::extendable);

    // The marked "Flat" is not yet a stored preset: the first tap sends it.
    QTest::mouseClick(presetButton("FLAT"), Qt::LeftButton);
    ASSERT_EQ(taps.choices.size(), 1u);
    // The raw value is not the position in the row: "Flat" is fourth and has 4, "Loud" is fifth
    // and has 3, "Singing" is third and has 1.
    EXPECT_EQ(std::get<MotivDspMode>(taps.choices[0].first).raw, 4u);
    EXPECT_EQ(taps.choices[0].second, T::shureMOTIV);
    EXPECT_EQ(titles(), std::vector<QString>{"Preset"});

    // Again: the pattern row, and with stereo selected the width row (192 points).
    QTest::mouseClick(presetButton("FLAT"), Qt::LeftButton);
    // The first tap stored the preset, so this one only opens the rows.
    EXPECT_EQ(taps.choices.size(), 1u) << "the same preset is not sent again";
    EXPECT_EQ(titles(), (std::vector<QString>{"Preset", "Pattern", "Stereo Width"}));
    // With all three rows out this is the width row; with the preset row alone it is the preset
    // row.
    EXPECT_EQ(menu.openedRow(), ShureMOTIVMenu::Row::stereoWidth);
    EXPECT_EQ(menu.containerHeights(), (std::pair{192.0, 144.0}));
    EXPECT_TRUE(menu.patternRow()->showTopDivider());
    EXPECT_TRUE(menu.stereoWidthRow()->showTopDivider());
    EXPECT_FALSE(menu.presetRow()->showTopDivider());
    EXPECT_TRUE(presetButton("FLAT")->extenderShown());
    EXPECT_TRUE(presetButton("FLAT")->extenderOpen());
    // The shared chevron shows it: open, under the button, in the accent colour.
    {
        ExtenderSymbolView *chevron = presetButton("FLAT")->extenderView();
        ASSERT_TRUE(chevron);
        // isVisibleTo() asks whether the chevron would show along with its button, whatever is on
        // screen at the moment.
        EXPECT_TRUE(chevron->isVisibleTo(presetButton("FLAT")));
        EXPECT_TRUE(chevron->isOpen());
        EXPECT_EQ(chevron->drawnPath(), chevron->openPath());
        // Centred, 8 wide and 3 high, with 13 points left below it. A button 60 wide and 48 high
        // would have it at x = 26, y = 32.
        EXPECT_EQ(chevron->geometry(), QRect((presetButton("FLAT")->width() - 8) / 2,
                                             presetButton("FLAT")->height() - 13 - 3, 8, 3));
        EXPECT_FALSE(presetButton("GENERAL")->extenderView()->isVisibleTo(presetButton("GENERAL")));
    }
    EXPECT_EQ(texts(menu.patternRow()), (std::vector<QString>{"STEREO*", "MONO", "BI"}));
    // The mark on 120° is a default for display, as "Flat" was: no width is stored yet, which the
    // check after the width tap confirms.
    EXPECT_EQ(texts(menu.stereoWidthRow()), (std::vector<QString>{"60°", "75°", "90°", "105°", "120°*"}));
    EXPECT_FALSE(presetButton("GENERAL")->extenderShown());

    // Bidirectional hides the width row (144 points) and is sent.
    QTest::mouseClick(menu.patternRow()->buttons()[2], Qt::LeftButton);
    EXPECT_EQ(titles(), (std::vector<QString>{"Preset", "Pattern"}));
    EXPECT_EQ(menu.containerHeights(), (std::pair{144.0, 96.0}));
    ASSERT_EQ(taps.choices.size(), 2u);
    EXPECT_EQ(std::get<MotivPolarPattern>(taps.choices[1].first).raw, 2u);
    // Stereo brings it back; a width is sent but the marked width follows the
    // microphone's report, not the tap.
    QTest::mouseClick(menu.patternRow()->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(menu.openedRow(), ShureMOTIVMenu::Row::stereoWidth);
    QTest::mouseClick(menu.stereoWidthRow()->buttons()[1], Qt::LeftButton);
    // In order: the preset, bidirectional, stereo, and now 75°. Here too the raw value, 4, differs
    // from the position, 1.
    ASSERT_EQ(taps.choices.size(), 4u);
    EXPECT_EQ(std::get<MotivStereoWidth>(taps.choices[3].first).raw, 4u);
    EXPECT_FALSE(menu.selectedStereoWidth());
    // This is the microphone's report. It stores the width and sends nothing, so the count of
    // choices stays at four.
    menu.stereoWidthChanged(4);
    EXPECT_EQ(std::get<MotivStereoWidth>(*menu.selectedStereoWidth()).raw, 4u);

    // The selected preset once more closes both rows.
    QTest::mouseClick(presetButton("FLAT"), Qt::LeftButton);
    EXPECT_EQ(titles(), std::vector<QString>{"Preset"});
    EXPECT_EQ(menu.containerHeights(), (std::pair{96.0, 48.0}));
    EXPECT_FALSE(presetButton("FLAT")->extenderOpen());
    // Closing flips the chevron but does not hide it, since the preset is still the selected one.
    EXPECT_TRUE(presetButton("FLAT")->extenderView()->isVisibleTo(presetButton("FLAT")));
    EXPECT_EQ(presetButton("FLAT")->extenderView()->drawnPath(), presetButton("FLAT")->extenderView()->closedPath());
    EXPECT_EQ(taps.choices.size(), 4u);
    // Checks that the container was told at all, not how many times.
    EXPECT_GT(heightChanges, 0);

    // Reopened with bidirectional marked: only the pattern row comes.
    menu.polarPatternChanged(2);
    QTest::mouseClick(presetButton("FLAT"), Qt::LeftButton);
    EXPECT_EQ(titles(), (std::vector<QString>{"Preset", "Pattern"}));
    // Another preset closes them and is sent.
    QTest::mouseClick(presetButton("LOUD"), Qt::LeftButton);
    EXPECT_EQ(titles(), std::vector<QString>{"Preset"});
    // One more than before: neither the reported pattern nor the reopening was sent, only "Loud".
    ASSERT_EQ(taps.choices.size(), 5u);
    EXPECT_EQ(std::get<MotivDspMode>(taps.choices[4].first).raw, 3u);
}

// The microphone's own preset re-marks the row and leaves the rows as they are.
TEST(ShureMOTIVMenuTest, AReportedPresetIsMarkedWithoutOpeningOrSending)
{
    Taps taps;
    ShureMOTIVMenu menu;
    menu.setDelegate(&taps);
    menu.resize(390, 48);
    menu.show();
    // A report stores the preset just as a tap does, which is what lets the first tap below open
    // the rows at once.
    menu.dspModeChanged(1);  // "Singing"
    EXPECT_EQ(std::get<MotivDspMode>(*menu.selectedPreset()).raw, 1u);
    std::vector<bool> marks;
    for (auto *b : menu.presetRow()->buttons())
        marks.push_back(b->optionSelected());
    EXPECT_EQ(marks, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(menu.openedRow(), ShureMOTIVMenu::Row::preset);
    // Now stored: a tap on it opens the advanced rows and sends nothing.
    QTest::mouseClick(menu.presetRow()->buttons()[2], Qt::LeftButton);
    // No pattern was reported or tapped, so the default, stereo, applies and the width row comes
    // too.
    EXPECT_EQ(menu.openedRow(), ShureMOTIVMenu::Row::stereoWidth);
    EXPECT_TRUE(taps.choices.empty());
    // The same report again, this time with the rows open: it must not close them under the user's
    // finger.
    menu.dspModeChanged(1);
    EXPECT_EQ(menu.openedRow(), ShureMOTIVMenu::Row::stereoWidth);
}

}  // namespace
}  // namespace app
