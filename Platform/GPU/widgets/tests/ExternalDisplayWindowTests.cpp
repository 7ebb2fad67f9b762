// The external display window on the offscreen platform started with two screens: the
// window fills the second one and shows what its view presents; closing it (what a
// disconnected screen does) hides the view and tells the owner, and a new look at
// the screens brings it back.

#include <Platform/GPUWidgets/ExternalDisplayWindow.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/GPUWidgets/TwoOffscreenScreens.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "PresentColour.h"

#include <vector>

using namespace platform::gpu;
using widgettest::presentColour;

namespace {

struct Change {
    bool connected;
    QSize size;
};

}  // namespace

TEST(ExternalDisplayWindow, FillsTheSecondScreenAndClosesWhenItGoes)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test starts the offscreen platform with two screens";
    QScreen *second = QGuiApplication::screens().at(1);
    ASSERT_NE(second, QGuiApplication::primaryScreen());

    auto view = RenderView::make();
    widgets::ExternalDisplayWindow external(view);
    std::vector<Change> changes;
    external.onScreenChanged = [&](bool connected, QSize size) { changes.push_back({connected, size}); };
    EXPECT_EQ(external.window(), nullptr);

    external.refresh();
    ASSERT_NE(external.window(), nullptr);
    EXPECT_EQ(external.screen(), second);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(external.window()));
    EXPECT_EQ(external.window()->screen(), second);
    EXPECT_EQ(external.window()->geometry(), second->geometry());
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->frameSize(), (ViewSize{double(second->geometry().width()), double(second->geometry().height())}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].connected);
    EXPECT_EQ(changes[0].size, second->geometry().size());

    // Looking again changes nothing while the screen stays.
    external.refresh();
    EXPECT_EQ(changes.size(), 1u);

    presentColour(*view, {0, 1, 0, 1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return external.window()->paintedFrames() == 1; }, 10000));
    EXPECT_EQ(external.window()->shownImage().pixelColor(5, 5), QColor(0, 255, 0));

    // The screen goes: the window closes, the view is hidden and the owner is told.
    external.showOn(nullptr);
    EXPECT_EQ(external.window(), nullptr);
    EXPECT_EQ(external.screen(), nullptr);
    EXPECT_TRUE(view->isHidden());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1].connected);

    external.refresh();
    ASSERT_NE(external.window(), nullptr);
    EXPECT_EQ(changes.size(), 3u);
}

int main(int argc, char **argv)
{
    return platform::gpu::widgets::runOnTwoOffscreenScreens(argc, argv, [&] {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
