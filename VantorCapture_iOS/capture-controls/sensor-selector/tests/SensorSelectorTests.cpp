/*
 * Drives the selector as its owner would: it sets the sensors, resizes to preferredWidth and
 * clicks the buttons, then checks titles, sizes and reports. Title rotation is checked on rendered
 * pixels, and the telephoto titles by calling sensorTitle directly.
 */
#include <App/SensorSelector/SensorSelector.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

// The same two thin spaces and multiplication sign that sensorTitle appends to a selected title.
const QString kSuffix = QString::fromUtf8("\u2009\u2009\u00D7");

TEST(SensorSelector, ShowsTheChosenCameraAloneUntilTappedOpen)
{
    ExpandingSensorSelector selector("iPhone 13 Pro");
    std::vector<CameraSensor> reported;
    selector.onSensorSelected = [&](CameraSensor s) { reported.push_back(s); };
    selector.setAvailableSensors({CameraSensor::ultraWide, CameraSensor::wide, CameraSensor::tele});
    // The selector never resizes itself, so the test plays the owner's part; the closed width is
    // 42.
    selector.resize(selector.preferredWidth(), 42);
    selector.show();
    ASSERT_EQ(selector.visibleItems().size(), 1u);
    auto *ultraWide = selector.visibleItems().front();
    EXPECT_EQ(ultraWide->text(), "0.5" + kSuffix);
    // The chosen button's diameter, 42 - 2 * 2; the unchosen ones are checked against 32 further
    // down.
    EXPECT_EQ(ultraWide->width(), 38);
    EXPECT_EQ(selector.selectedSensor(), CameraSensor::ultraWide);

    // Tapping the lone button opens the group and reports nothing.
    QTest::mouseClick(ultraWide, Qt::LeftButton);
    EXPECT_TRUE(selector.isExpanded());
    // The opening tap lands on a camera that is already chosen, so a report here would be a
    // needless camera change.
    EXPECT_TRUE(reported.empty());
    ASSERT_EQ(selector.visibleItems().size(), 3u);
    std::vector<QString> titles;
    for (auto *b : selector.visibleItems())
        titles.push_back(b->text());
    // Opening keeps the order given to setAvailableSensors, and only the chosen camera carries the
    // suffix.
    EXPECT_EQ(titles, (std::vector<QString>{"0.5" + kSuffix, "1", "3"}));
    EXPECT_EQ(selector.visibleItems()[1]->width(), 32);

    // A tap on another camera chooses it, closes the group and reports it.
    selector.resize(selector.preferredWidth(), 42);
    // Index 2 is the telephoto, and it can be reached only because the open group shows all three
    // buttons.
    QTest::mouseClick(selector.visibleItems()[2], Qt::LeftButton);
    EXPECT_FALSE(selector.isExpanded());
    // Exactly one entry: the opening tap added none and the choosing tap added one.
    EXPECT_EQ(reported, std::vector<CameraSensor>{CameraSensor::tele});
    ASSERT_EQ(selector.visibleItems().size(), 1u);
    EXPECT_EQ(selector.visibleItems().front()->text(), "3" + kSuffix);

    // The camera in use comes back; the front camera and empty lists change nothing.
    selector.selectSensor(CameraSensor::wide);
    EXPECT_EQ(selector.selectedSensor(), CameraSensor::wide);
    selector.selectSensor(CameraSensor::front);
    selector.setAvailableSensors({});
    // The front camera is filtered out for lack of a button, which leaves the same empty result as
    // the call above.
    selector.setAvailableSensors({CameraSensor::front});
    EXPECT_EQ(selector.selectedSensor(), CameraSensor::wide);
    // The three earlier buttons are still on offer, so neither call replaced the list.
    EXPECT_EQ(selector.items().size(), 3u);
}

// The box of a button's bright title ink, once drawn.
QRect titleInk(SensorSelectorButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so the black fill stays behind the
    // button.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 150)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Turned with the interface, each camera's title turns about its button's centre (the
// chosen "0.5  ×" then stands taller than wide) and the group keeps its shape.
TEST(SensorSelector, TitlesTurnInTheirButtons)
{
    ExpandingSensorSelector selector("iPhone 13 Pro");
    selector.setAvailableSensors({CameraSensor::ultraWide, CameraSensor::wide, CameraSensor::tele});
    selector.resize(selector.preferredWidth(), 42);
    auto *chosen = selector.visibleItems().front();
    const QRect upright = titleInk(*chosen);
    // The comparison in the loop means something only if the upright title is wider than tall.
    ASSERT_GT(upright.width(), upright.height());
    const QSize size = selector.size();
    // The second angle follows the first without a reset, which also shows that rotate sets an
    // angle and does not add to the last one.
    for (const double angle : {M_PI / 2, -M_PI / 2}) {
        selector.rotate(angle);
        for (auto *item : selector.items())
            EXPECT_DOUBLE_EQ(item->contentRotation(), angle);
        const QRect turned = titleInk(*chosen);
        EXPECT_GT(turned.height(), turned.width()) << angle;
        // The tolerance of 2 pixels allows for whole-pixel boxes and for glyphs whose ink is not
        // quite centred in their line.
        EXPECT_NEAR(turned.center().y(), chosen->height() / 2.0, 2);
        EXPECT_EQ(selector.size(), size);
    }
    selector.rotate(0);
    // Back at zero the ink box must match exactly, so no part of the earlier turns remains.
    EXPECT_EQ(titleInk(*chosen), upright);
}

TEST(SensorSelector, TelephotoTitleFollowsThePhone)
{
    EXPECT_EQ(sensorTitle(CameraSensor::tele, "iPhone 12 Pro", false), "2");
    EXPECT_EQ(sensorTitle(CameraSensor::tele, "iPhone 12 Pro Max", false), "2.5");
    EXPECT_EQ(sensorTitle(CameraSensor::tele, "iPhone 14 Pro", false), "3");
    // Checks the model's factor and the selected suffix together; the next line shows that the
    // front camera's title does not depend on the model.
    EXPECT_EQ(sensorTitle(CameraSensor::tele, "iPhone 15 Pro Max", true), "5" + kSuffix);
    EXPECT_EQ(sensorTitle(CameraSensor::front, "iPhone 15 Pro Max", false), "1");
}

}  // namespace
}  // namespace app

// Qt widgets can be created only while a QApplication exists, so the tests run through the helper
// with that application type.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
