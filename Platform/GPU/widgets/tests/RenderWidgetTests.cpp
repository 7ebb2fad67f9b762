// The Qt widget backend on the offscreen platform: it lays its view out and paints
// what the view presents, from the drawable's memory.

#include <Platform/GPUWidgets/RenderWidget.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "PresentColour.h"

using namespace platform::gpu;
using widgettest::presentColour;

TEST(RenderWidget, LaysTheViewOutAndPaintsWhatItPresents)
{
    auto view = RenderView::make();
    widgets::RenderWidget widget(view);
    widget.resize(120, 80);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_EQ(view->frameSize(), (ViewSize{120, 80}));
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->drawableSize(), (Size{std::size_t(120 * widget.devicePixelRatioF()),
                                          std::size_t(80 * widget.devicePixelRatioF()), 1}));

    presentColour(*view, {1, 0, 0, 1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() == 1; }, 10000));
    const QImage grabbed = widget.grab().toImage();
    EXPECT_EQ(QColor(grabbed.pixel(60, 40)), QColor(255, 0, 0));
    EXPECT_EQ(widget.shownImage().pixelColor(0, 0), QColor(255, 0, 0));

    presentColour(*view, {0, 0, 1, 1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() == 2; }, 10000));
    EXPECT_EQ(QColor(widget.grab().toImage().pixel(10, 10)), QColor(0, 0, 255));

    widget.hide();
    EXPECT_TRUE(view->isHidden());
}

TEST(RenderWidget, PresentsAfterTheWidgetIsGoneAreDropped)
{
    auto view = RenderView::make();
    {
        widgets::RenderWidget widget(view);
        widget.resize(16, 16);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    presentColour(*view, {0, 1, 0, 1});  // no widget to tell: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(view->layer()->presentedCount(), 1u);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
