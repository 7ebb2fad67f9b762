#include <App/CaptureBar/ToolbarTypes.h>
#include <App/TopToolbar/TopToolbarIcons.h>
#include <App/TopToolbar/TopToolbarMenus.h>
#include <App/TopToolbar/TopToolbarView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace app {
namespace {

using T = TopToolbarButtonType;
using platform::capture::FlashMode;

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
        toolbar.resize(390, 48);
        toolbar.setButtonConnected(T::gimbal, c.gimbal);  // before the first types: recorded only
        toolbar.setButtonConnected(T::shureMOTIV, c.microphone);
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
    toolbar.setButtonConnected(T::gimbal, true);
    EXPECT_EQ(toolbar.visibleButtonTypes().front(), T::gimbal);
    toolbar.setButtonConnected(T::gimbal, false);
    EXPECT_EQ(toolbar.visibleButtonTypes().front(), T::flash);
    toolbar.setButtonConnected(T::timer, true);  // not an accessory: nothing
    toolbar.scrollToButton(T::color);
    EXPECT_TRUE(toolbar.button(T::color)->buttonSelected());
    toolbar.scrollToButton(T::fps);
    EXPECT_FALSE(toolbar.button(T::color)->buttonSelected());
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
    for (auto type : toolbar.visibleButtonTypes())
        QTest::mouseClick(toolbar.button(type), Qt::LeftButton);
    EXPECT_EQ(taps.buttons, (std::vector{T::flash, T::timer, T::photoFormat}));
    toolbar.updateColorButton(patinor::ColorProfile::none, ColorSpace::hdr);
    EXPECT_EQ(toolbar.buttonImage(T::color), "ico_color_hdr");
    toolbar.updateColorButton(patinor::ColorProfile::flat, ColorSpace::hdr);
    EXPECT_EQ(toolbar.buttonImage(T::color), "ico_profile_flat");
    // A disabled button is half transparent and takes no taps (it changes on the main queue).
    toolbar.setButtonDisabled(T::flash, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toolbar.button(T::flash)->isEnabled(); }, 5000));
    QTest::mouseClick(toolbar.button(T::flash), Qt::LeftButton);
    EXPECT_EQ(taps.buttons.size(), 3u);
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
    EXPECT_NEAR(timer->row()->optionsRect().left(), timer->row()->titleLabel()->geometry().right() + 1 + 25, 1);
    auto *fps = SingleRowMenu::fpsMenu({VideoFrameRate(24), VideoFrameRate(30), VideoFrameRate(60), VideoFrameRate(120)},
                                       VideoFrameRate(30));
    fps->resize(390, 48);
    fps->show();
    EXPECT_DOUBLE_EQ(fps->row()->optionsRect().right(), 390 - 19);
    EXPECT_EQ(fps->row()->buttons().back()->geometry().right() + 1, 390 - 19);
    EXPECT_EQ(timer->containerHeights(), (std::pair{96.0, 48.0}));
    GimbalMenu gimbal;
    EXPECT_EQ(gimbal.containerHeights(), (std::pair{144.0, 96.0}));
    delete timer;
    delete fps;
}

TEST(TopToolbarMenus, TheGimbalMenuNamesTheConnectedGimbal)
{
    GimbalMenu named(nullptr, std::string("DJI Osmo Mobile 2"));
    GimbalMenu unnamed;
    ASSERT_EQ(named.rowButtons().size(), 2u);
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
    EXPECT_EQ(menu.content()->y(), -96) << "starts above the drawer's top, clipped away";
    QTRY_COMPARE_WITH_TIMEOUT(menu.content()->y(), 0, 5000);
    EXPECT_GE(watch.elapsed(), GimbalMenu::kSlideMilliseconds - 20);

    int closed = 0;
    menu.close([&] { ++closed; });
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY_WITH_TIMEOUT(menu.content()->y() < -10, 5000);
    EXPECT_EQ(closed, 0);
    menu.open();  // interrupts the close
    QTRY_COMPARE_WITH_TIMEOUT(menu.content()->y(), 0, 5000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed, 0) << "the interrupted close skips its completion";
    EXPECT_FALSE(menu.testAttribute(Qt::WA_TransparentForMouseEvents));

    menu.close([&] { ++closed; });
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 5000);
    EXPECT_EQ(menu.content()->y(), -96);
}

TEST(TopToolbarMenus, TheChoiceEqualToTheSettingIsMarked)
{
    auto marked = [](const SingleRowMenu &menu) {
        std::vector<QString> texts;
        for (auto *b : menu.row()->buttons())
            if (b->optionSelected())
                texts.push_back(b->shownText());
        return texts;
    };
    std::unique_ptr<SingleRowMenu> timer(SingleRowMenu::timerMenu(TimedShotState::on(5)));
    EXPECT_EQ(marked(*timer), std::vector<QString>{"OFF"}) << "5 s shows as off";
    std::unique_ptr<SingleRowMenu> color(SingleRowMenu::colorMenu(
        {ColorSpace::standard, ColorSpace::hdr}, {patinor::ColorProfile::flat, patinor::ColorProfile::vantorLog},
        patinor::ColorProfile::vantorLog));
    EXPECT_EQ(marked(*color), std::vector<QString>{"LOG"});
    std::unique_ptr<SingleRowMenu> flash(SingleRowMenu::flashMenu(FlashMode::on));
    EXPECT_EQ(marked(*flash), std::vector<QString>{"ON"});
    std::vector<QString> order;
    for (auto *b : flash->row()->buttons())
        order.push_back(b->shownText());
    EXPECT_EQ(order, (std::vector<QString>{"AUTO", "ON", "OFF"}));
    // Every choice's text stays inside its button (the longest: "ProRAW").
    std::unique_ptr<SingleRowMenu> formats(SingleRowMenu::photoCodecMenu(
        {camera::PhotoCodecType::tiff, camera::PhotoCodecType::heif, camera::PhotoCodecType::raw,
         camera::PhotoCodecType::proRaw},
        camera::PhotoCodecType::heif));
    for (auto *b : formats->row()->buttons()) {
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&probe);
        const QRectF text = drawToolbarIcon(p, QRectF(b->rect()), *optionImage(b->option()), Qt::white);
        EXPECT_TRUE(QRectF(b->rect()).contains(text)) << b->shownText().toStdString();
    }
    std::unique_ptr<SingleRowMenu> res(SingleRowMenu::resolutionMenu(
        {camera::Resolution(1920, 1080), camera::Resolution(2560, 1080)}, camera::Resolution(2560, 1080)));
    EXPECT_EQ(res->row()->buttons()[1]->shownText(), "") << "a custom resolution has an empty button";
}

TEST(TopToolbarMenus, ATapMarksAndReportsEvenTheMarkedChoice)
{
    Taps taps;
    std::unique_ptr<SingleRowMenu> flash(SingleRowMenu::flashMenu(FlashMode::on));
    flash->setDelegate(&taps);
    flash->resize(390, 48);
    flash->show();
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
    ASSERT_EQ(taps.choices.size(), 3u);
    EXPECT_TRUE(isEqual(taps.choices[2].first, GimbalRowOption::settings));
    EXPECT_EQ(taps.choices[2].second, T::gimbal);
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
