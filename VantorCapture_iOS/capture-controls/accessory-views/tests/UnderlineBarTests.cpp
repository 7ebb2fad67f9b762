#include <App/AccessoryViews/UnderlineBar.h>

#include <Platform/UI/Animation.h>
#include <Platform/UI/FrameClock.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <Testing/ApplicationMain.h>

namespace {

using app::UnderlineBar;
using Shape = UnderlineBar::Shape;

class UnderlineBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<platform::ui::ManualFrameClock>(1.0);
        platform::ui::setFrameClock(clock_);
    }
    void TearDown() override { platform::ui::setFrameClock(nullptr); }

    // The bar drawn into an 80 x 32 image on black.
    static QImage drawn(const UnderlineBar &bar)
    {
        QImage image(80, 32, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        bar.paint(p);
        return image;
    }

    std::shared_ptr<platform::ui::ManualFrameClock> clock_;
    int repaints_ = 0;
};

TEST_F(UnderlineBarTest, BatteryDotsFollowTheChargeAndAnUnknownChargeIsGrey)
{
    struct Case {
        float percent;
        QColor low, mid, high;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, UnderlineBar::red(), UnderlineBar::gray(), UnderlineBar::gray()},
        {29.9f, UnderlineBar::red(), UnderlineBar::gray(), UnderlineBar::gray()},
        {30, UnderlineBar::yellow(), UnderlineBar::yellow(), UnderlineBar::gray()},
        {69.9f, UnderlineBar::yellow(), UnderlineBar::yellow(), UnderlineBar::gray()},
        {70, UnderlineBar::green(), UnderlineBar::green(), UnderlineBar::green()},
        {100, UnderlineBar::green(), UnderlineBar::green(), UnderlineBar::green()},
        {-1, UnderlineBar::gray(), UnderlineBar::gray(), UnderlineBar::gray()},
        {nan, UnderlineBar::gray(), UnderlineBar::gray(), UnderlineBar::gray()},
    };
    UnderlineBar bar(QRectF(0, 0, 80, 32), [this] { ++repaints_; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        bar.showBatteryLevel(c.percent);
        // The same three shapes recoloured, named as the button's tests find them.
        EXPECT_EQ(bar.names(), (std::vector<std::string>{"Battery Low Circle", "Battery Mid Circle",
                                                          "Battery High Circle"}));
        EXPECT_EQ(*bar.layer(Shape::batteryLowCircle).fill, c.low);
        EXPECT_EQ(*bar.layer(Shape::batteryMidCircle).fill, c.mid);
        EXPECT_EQ(*bar.layer(Shape::batteryHighCircle).fill, c.high);
        // Drawn: each dot's centre (30 + 1.5, 37 + 1.5, 44 + 1.5 across, y0 = 26) in its colour.
        const QImage image = drawn(bar);
        const std::array<QColor, 3> expected = {c.low, c.mid, c.high};
        const double xs[] = {31.5, 38.5, 45.5};
        for (int i = 0; i < 3; ++i) {
            const QColor got = image.pixelColor(int(xs[i] - 1.5 + 1), 26);
            EXPECT_LE(std::abs(got.red() - expected[std::size_t(i)].red()) +
                          std::abs(got.green() - expected[std::size_t(i)].green()) +
                          std::abs(got.blue() - expected[std::size_t(i)].blue()),
                      30)
                << i << ": " << got.name().toStdString();
        }
    }
    EXPECT_GT(repaints_, 0);
}

TEST_F(UnderlineBarTest, TheConnectingLightRunsToTheFarEndAndBack)
{
    UnderlineBar bar(QRectF(0, 0, 80, 32), [this] { ++repaints_; });
    bar.animateConnecting();
    EXPECT_EQ(bar.names(), (std::vector<std::string>{"Underline Connection Holder Bar",
                                                      "Underline Animating Connection Bar"}));
    const auto &light = bar.layer(Shape::animatingConnectionBar);
    EXPECT_DOUBLE_EQ(light.strokeStart, 0);
    EXPECT_DOUBLE_EQ(light.strokeEnd, 0.3);
    clock_->runFor(0.4);
    EXPECT_NEAR(light.strokeStart, 0.7, 0.03);
    EXPECT_NEAR(light.strokeEnd, 1.0, 0.03);
    clock_->runFor(0.4);
    EXPECT_NEAR(light.strokeStart, 0, 0.03);
    clock_->runFor(10.2);
    EXPECT_NEAR(light.strokeStart, 0.7 * 0.5, 0.05) << "still running, half way out";
    bar.stopConnecting();
    const double stopped = light.strokeStart;
    clock_->runFor(0.3);
    EXPECT_DOUBLE_EQ(light.strokeStart, stopped);
}

TEST_F(UnderlineBarTest, OpenAndCloseMorphTheFirmwareLineAndTheCloseCompletesOnce)
{
    UnderlineBar bar(QRectF(0, 0, 80, 32), [this] { ++repaints_; });
    bar.showFirmwareLine();
    const auto &line = bar.layer(Shape::firmwareLine);
    EXPECT_EQ(bar.names(), std::vector<std::string>{"Firmware Line"});
    EXPECT_EQ(*line.stroke, UnderlineBar::blue());
    EXPECT_DOUBLE_EQ(line.lineWidth, 3);

    bar.animateOpen();
    EXPECT_DOUBLE_EQ(bar.morph(), 0) << "from the chevron";
    // The chevron's tip (38.5, y0 + 3) is drawn.
    EXPECT_NE(drawn(bar).pixelColor(38, 26 + 3).rgb(), QColor(Qt::black).rgb());
    clock_->runFor(0.1);
    EXPECT_GT(bar.morph(), 0.3);
    EXPECT_LT(bar.morph(), 1);
    clock_->runFor(0.2);
    EXPECT_DOUBLE_EQ(bar.morph(), 1);

    int completions = 0;
    bar.animateClose([&] { ++completions; });
    EXPECT_EQ(completions, 0);
    clock_->runFor(0.1);
    EXPECT_EQ(completions, 0);
    clock_->runFor(0.3);
    EXPECT_EQ(completions, 1);
    clock_->runFor(1);
    EXPECT_EQ(completions, 1);
    // It ends on the straight line, with nothing drawn where the chevron's tip was.
    EXPECT_DOUBLE_EQ(bar.morph(), 1);
    const QImage image = drawn(bar);
    EXPECT_NE(image.pixelColor(38, 26).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixelColor(38, 26 + 3).rgb(), QColor(Qt::black).rgb());
}

TEST_F(UnderlineBarTest, FadesStartFromWhereEachShapeIsAndAnEmptyListDoesNothing)
{
    UnderlineBar bar(QRectF(0, 0, 80, 32), [this] { ++repaints_; });
    bar.showBatteryLevel(50);
    const std::vector<Shape> dots = {Shape::batteryLowCircle, Shape::batteryMidCircle, Shape::batteryHighCircle};
    bar.setVisible(dots, false);
    clock_->runFor(0.1);
    const double half = bar.layer(Shape::batteryLowCircle).opacity;
    EXPECT_GT(half, 0);
    EXPECT_LT(half, 1);
    // Shown again from there: never a jump back to 0.
    bar.setVisible({Shape::batteryLowCircle}, true);
    clock_->advance(1.0 / 120);
    EXPECT_GE(bar.layer(Shape::batteryLowCircle).opacity, half - 1e-9);
    clock_->runFor(0.3);
    EXPECT_DOUBLE_EQ(bar.layer(Shape::batteryLowCircle).opacity, 1);
    EXPECT_DOUBLE_EQ(bar.layer(Shape::batteryMidCircle).opacity, 0);
    EXPECT_EQ(drawn(bar).pixelColor(38, 26).rgb(), QColor(Qt::black).rgb()) << "the faded dot is not drawn";

    const int before = repaints_;
    bar.setVisible({}, true);
    clock_->runFor(0.3);
    EXPECT_EQ(repaints_, before);
}

TEST_F(UnderlineBarTest, ABarDestroyedMidMorphCallsNobody)
{
    int completions = 0;
    {
        UnderlineBar bar(QRectF(0, 0, 80, 32), [this] { ++repaints_; });
        bar.animateOpen();
        bar.animateClose([&] { ++completions; });
        bar.animateConnecting();
        clock_->runFor(0.05);
    }
    clock_->runFor(0.5);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(platform::ui::AnimationRunner::shared().runningCount(), 0u);
}

}  // namespace

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QGuiApplication>(argc, argv);
}
