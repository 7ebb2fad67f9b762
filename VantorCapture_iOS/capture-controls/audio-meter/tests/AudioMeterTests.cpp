// The audio meter's views as real widgets on the offscreen platform: the bar
// colours against the stops worked out by hand, the lit bars of a level, what a
// drawn channel shows, the scale, the gain panel and the pages, the slider held
// by the user, the slider's grown touch area, and the labels turned with the device.

#include <App/AudioMeter/AudioMeterChannelView.h>
#include <App/AudioMeter/AudioMeterView.h>
#include <App/Theme/Buttons.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <Testing/ApplicationMain.h>

using namespace app;

namespace {

struct MeterRecorder final : AudioMeterDelegate {
    std::vector<std::pair<bool, float>> calls;
    void updateAudioGainReadout(bool isMix, float value) override { calls.emplace_back(isMix, value); }
};

// The stops as integers, interpolated here by bar: 0-23 green, 24-35 green to
// yellow over 12 bars, 36-38 yellow, 39-43 yellow to orange over 5, 44-48 red.
QColor expectedBar(int i)
{
    auto mix = [](int a, int b, int j, int k) { return a + double(j) / k * (b - a); };
    const int green[3] = {175, 230, 159}, yellow[3] = {248, 231, 28}, orange[3] = {244, 166, 54}, red[3] = {244, 67, 54};
    auto make = [&](const int *a, const int *b, int j, int k) {
        return QColor::fromRgbF(float(mix(a[0], b[0], j, k) / 255), float(mix(a[1], b[1], j, k) / 255),
                                float(mix(a[2], b[2], j, k) / 255));
    };
    if (i < 24)
        return make(green, green, 0, 1);
    if (i < 36)
        return make(green, yellow, i - 24, 12);
    if (i < 39)
        return make(yellow, yellow, 0, 1);
    if (i < 44)
        return make(yellow, orange, i - 39, 5);
    return make(red, red, 0, 1);
}

bool near(const QColor &a, const QColor &b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(AudioMeterColorsTest, FortyNineBarsFromTheStops)
{
    const auto &colors = audioMeterBarColors();
    ASSERT_EQ(colors.size(), 49u);
    for (int i = 0; i < 49; ++i)
        EXPECT_TRUE(near(colors[std::size_t(i)], expectedBar(i)))
            << "bar " << i << ": " << colors[std::size_t(i)].name().toStdString() << " against "
            << expectedBar(i).name().toStdString();
    EXPECT_TRUE(gradientColors({Qt::red}, {0.0}, 49).empty());
    EXPECT_TRUE(gradientColors({Qt::red, Qt::blue}, {0.0}, 49).empty());
    EXPECT_EQ(gradientColors({Qt::red, Qt::red, Qt::blue}, {0.5, 0.5, 1.0}, 10).size(), 5u) << "equal positions give none";
}

TEST(AudioMeterChannelTest, LevelsLightTheirBars)
{
    struct Row {
        float average, peak;
        std::vector<int> lit;
    };
    auto range = [](int from, int to) {
        std::vector<int> bars;
        for (int i = from; i <= to; ++i)
            bars.push_back(i);
        return bars;
    };
    auto with = [](std::vector<int> bars, int extra) {
        bars.push_back(extra);
        return bars;
    };
    const std::vector<Row> rows = {
        {1.0f, 0.0f, with(range(0, 47), 0)},
        {1.0f, 48.0f / 49, range(0, 48)},
        {0.5f, 0.8f, with(range(0, 23), 39)},
        {0.0f, 0.0f, {0}},  // −48 dB and below: only the peak's first bar
    };
    for (const auto &row : rows) {
        AudioMeterChannelView view;
        view.avgPowerLevel = row.average;
        view.peakHoldLevel = row.peak;
        std::vector<int> lit;
        for (int i = 0; i < 49; ++i)
            if (view.isBarLit(i))
                lit.push_back(i);
        std::vector<int> expected = row.lit;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(lit, expected) << row.average << " / " << row.peak;
    }
}

// A 244-pt channel draws 4-pt bars with 1-pt gaps, lit bars in their colour.
TEST(AudioMeterChannelTest, DrawnBarsAreFourPointsWideWithGaps)
{
    AudioMeterChannelView view;
    view.resize(244, 5);
    view.avgPowerLevel = 0.5f;
    view.peakHoldLevel = 0.8f;
    QImage image(244, 5, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image);
    for (int i = 0; i < 49; ++i) {
        const QColor centre = image.pixelColor(i * 5 + 2, 2);
        const QColor expected = (i < 24 || i == 39) ? expectedBar(i) : QColor(96, 96, 96);
        EXPECT_TRUE(near(centre, expected)) << "bar " << i << " " << centre.name().toStdString();
        if (i < 48) {
            EXPECT_EQ(image.pixelColor(i * 5 + 4, 2).alpha(), 0) << "the gap after bar " << i;
        }
    }
}

class AudioMeterViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        meter_ = std::make_unique<AudioMeterView>(&recorder_, QRect(0, 0, 230, 43));
        meter_->show();
    }
    MeterRecorder recorder_;
    std::unique_ptr<AudioMeterView> meter_;
};

TEST_F(AudioMeterViewTest, TheScaleAndItsBandLineUpWithTheirSegments)
{
    for (bool gain : {false, true}) {
        meter_->setGainAvailable(gain);
        std::vector<std::string> texts;
        for (auto *label : meter_->tickLabels())
            texts.push_back(label->text().toStdString());
        EXPECT_EQ(texts, (std::vector<std::string>{"0dB", "-6", "-12", "-24", "-48"}));
        const QRect bar = meter_->leftMeterBar()->geometry();
        const double s = (bar.width() - 48) / 49.0;
        const QRect band = meter_->cautionArea()->geometry();
        EXPECT_NEAR(band.left(), bar.x() + s / 2 + (s + 1) * 24, 1.0) << "gain " << gain;
        EXPECT_NEAR(band.left() + band.width(), bar.x() + s / 2 + (s + 1) * 45, 1.0) << "gain " << gain;
        const QRect minus24 = meter_->tickLabels()[3]->geometry();
        EXPECT_NEAR(minus24.center().x() + 0.5, bar.x() + bar.width() - (s / 2 + (s + 1) * 24), 1.0);
        // "0dB" sits just right of the bars, past the meter's own box: it is drawn whole,
        // and clear of the gain button.
        const QLabel *zero = meter_->tickLabels().front();
        EXPECT_EQ(zero->visibleRegion().boundingRect(), zero->rect()) << "gain " << gain;
        EXPECT_LE(QFontMetrics(zero->font()).horizontalAdvance(zero->text()), zero->width());
        if (gain) {
            const QRect button(meter_->gainButtonView()->mapTo(meter_.get(), QPoint()), meter_->gainButtonView()->size());
            const QRect label(zero->mapTo(meter_.get(), QPoint()), zero->size());
            EXPECT_FALSE(label.intersects(button)) << "0dB under the gain button";
        }
        EXPECT_EQ(meter_->gainButtonView()->isVisible(), gain);
    }
}

TEST_F(AudioMeterViewTest, GainPanelAndPages)
{
    meter_->setGainAvailable(true);
    EXPECT_EQ(meter_->height(), 43);
    QTest::mouseClick(meter_->gainButton(), Qt::LeftButton);
    EXPECT_EQ(meter_->currentMode(), AudioMeterMode::gain);
    EXPECT_EQ(meter_->height(), 86);
    EXPECT_TRUE(meter_->gainSliderView()->isVisible());
    QTest::mouseClick(meter_->gainButton(), Qt::LeftButton);
    EXPECT_EQ(meter_->height(), 43);
    EXPECT_EQ(meter_->currentMode(), AudioMeterMode::standard);

    QTest::mouseClick(meter_->gainButton(), Qt::LeftButton);
    meter_->didTapSwitcherButton();
    EXPECT_EQ(meter_->currentMode(), AudioMeterMode::mix);
    EXPECT_EQ(meter_->currentPage(), 0);
    EXPECT_EQ(meter_->height(), 43) << "the switcher closes the gain panel";
    meter_->didTapSwitcherButton();
    EXPECT_EQ(meter_->currentMode(), AudioMeterMode::standard);
    EXPECT_EQ(meter_->currentPage(), 1);

    // Gain no longer available: the panel goes, the mode is standard.
    QTest::mouseClick(meter_->gainButton(), Qt::LeftButton);
    meter_->setGainAvailable(false);
    EXPECT_EQ(meter_->height(), 43);
    EXPECT_EQ(meter_->currentMode(), AudioMeterMode::standard);
}

// The gain button carries the expand chevron, white, 8 x 3, centred, 5 points above
// its bottom: a V while the panel is shut, turned over by each tap, a V again when
// gain goes away. Read from the drawn button: the chevron's tip row is brighter at
// the middle than at the ends.
TEST_F(AudioMeterViewTest, TheGainButtonsChevronFlipsWithThePanel)
{
    meter_->setGainAvailable(true);
    QCoreApplication::processEvents();
    ExtenderSymbolView *chevron = meter_->gainExtender();
    ASSERT_TRUE(chevron);
    QWidget *button = meter_->gainButtonView();
    EXPECT_EQ(QRect(chevron->mapTo(button, QPoint()), chevron->size()),
              QRect((button->width() - 8) / 2, button->height() - 5 - 3, 8, 3));
    EXPECT_EQ(chevron->color(), QColor(Qt::white));
    // Brightness of the chevron's bottom row, at its middle and at its two ends.
    const auto pointsDown = [&] {
        const QImage shot = button->grab().toImage();
        const QPoint origin = chevron->mapTo(button, QPoint());
        const int y = origin.y() + 2;
        const int middle = qGray(shot.pixel(origin.x() + 4, y)) + qGray(shot.pixel(origin.x() + 3, y));
        const int ends = qGray(shot.pixel(origin.x(), y)) + qGray(shot.pixel(origin.x() + 7, y));
        return middle > ends;
    };
    struct Step {
        const char *what;
        std::function<void()> act;
        bool open;
    };
    for (const Step &step : {Step{"shown", [] {}, true},
                             Step{"gain opened", [&] { QTest::mouseClick(meter_->gainButton(), Qt::LeftButton); }, false},
                             Step{"gain shut", [&] { QTest::mouseClick(meter_->gainButton(), Qt::LeftButton); }, true},
                             Step{"opened again", [&] { QTest::mouseClick(meter_->gainButton(), Qt::LeftButton); }, false},
                             Step{"gain gone and back",
                                  [&] {
                                      meter_->setGainAvailable(false);
                                      meter_->setGainAvailable(true);
                                  },
                                  true}}) {
        SCOPED_TRACE(step.what);
        step.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(chevron->isOpen(), step.open);
        EXPECT_EQ(chevron->drawnPath(), step.open ? chevron->openPath() : chevron->closedPath());
        EXPECT_EQ(pointsDown(), step.open);
    }
}

// A click on the gain button's texts ("0dB" and "MIC GAIN") opens and closes the gain
// panel as one anywhere else on it does: the click goes to whatever lies under it.
TEST_F(AudioMeterViewTest, AClickOnTheGainButtonsTextsTogglesThePanel)
{
    meter_->setGainAvailable(true);
    QLabel *caption = nullptr;
    for (auto *label : meter_->gainButtonView()->findChildren<QLabel *>())
        if (label->text() == "MIC GAIN")
            caption = label;
    ASSERT_TRUE(caption);
    const auto clickAt = [&](QWidget *over) {
        const QPoint at = over->mapTo(meter_.get(), over->rect().center());
        QWidget *hit = meter_->childAt(at);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(meter_.get(), at));
    };
    for (QWidget *text : {static_cast<QWidget *>(meter_->gainValueLabel()), static_cast<QWidget *>(caption)}) {
        SCOPED_TRACE(static_cast<QLabel *>(text)->text().toStdString());
        clickAt(text);
        EXPECT_EQ(meter_->currentMode(), AudioMeterMode::gain);
        EXPECT_EQ(meter_->height(), 86);
        clickAt(text);
        EXPECT_EQ(meter_->currentMode(), AudioMeterMode::standard);
        EXPECT_EQ(meter_->height(), 43);
    }
}

TEST_F(AudioMeterViewTest, LabelsNameAndSliders)
{
    meter_->setMicName("Headset");
    EXPECT_EQ(meter_->micName(), "Headset");
    EXPECT_EQ(meter_->micLabel()->text(), "HEADSET");
    meter_->updateMixSliderLabels();
    EXPECT_EQ(meter_->mixSlider()->sliderLeftLabel()->text(), "VOL. -");
    EXPECT_EQ(meter_->mixSlider()->sliderRightLabel()->text(), "VOL. +");
    meter_->supportsMotivMonitorMix = true;
    meter_->updateMixSliderLabels();
    EXPECT_EQ(meter_->mixSlider()->sliderLeftLabel()->text(), "MIC");
    EXPECT_EQ(meter_->mixSlider()->sliderRightLabel()->text(), "PLAYBACK");

    // The model's gain moves the slider, except while the user holds it.
    meter_->setGain(0.3f);
    EXPECT_FLOAT_EQ(meter_->gainSlider()->slider()->valueF(), 0.3f);
    meter_->gainSlider()->slider()->setSliderDown(true);
    meter_->setGain(0.9f);
    EXPECT_FLOAT_EQ(meter_->gainSlider()->slider()->valueF(), 0.3f);
    meter_->gainSlider()->slider()->setSliderDown(false);
    EXPECT_TRUE(recorder_.calls.empty()) << "the model's values are not the user's moves";

    AudioMeterLevels levels;
    levels.ch1AvgPowerLevelPct = 0.5f;
    levels.ch2PeakHoldLevelPct = 0.25f;
    meter_->updateLevels(levels);
    EXPECT_FLOAT_EQ(meter_->leftMeterBar()->avgPowerLevel, 0.5f);
    EXPECT_FLOAT_EQ(meter_->rightMeterBar()->peakHoldLevel, 0.25f);
}

// A touch 12 pt above the slider still moves it, and the meter tells its
// delegate which slider moved.
TEST_F(AudioMeterViewTest, ATouchNearTheSliderMovesIt)
{
    meter_->setGainAvailable(true);
    QTest::mouseClick(meter_->gainButton(), Qt::LeftButton);
    auto *view = meter_->gainSlider();
    auto *slider = view->slider();
    const QPoint above(slider->geometry().center().x(), slider->geometry().top() - 12);
    QTest::mouseClick(view, Qt::LeftButton, {}, above);
    EXPECT_NEAR(slider->valueF(), 0.5f, 0.02f);
    ASSERT_FALSE(recorder_.calls.empty());
    EXPECT_FALSE(recorder_.calls.back().first);
    const QPoint far(slider->geometry().center().x(), slider->geometry().top() - 30);
    const float before = slider->valueF();
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(slider->geometry().left() + 2, far.y()));
    EXPECT_FLOAT_EQ(slider->valueF(), before);
}


// The meter drawn on black, without the window's background.
QImage drawn(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The bounding box of the light grey to white ink in `area` outside `left out` (the
// text; the panel is dark, the marks coloured, the bars' unlit segments grey and lit
// ones coloured), as the squares of its pixels.
QRectF whiteInk(const QImage &image, const QRect &area, const std::vector<QRect> &leftOut = {})
{
    QRect ink;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::min({qRed(p), qGreen(p), qBlue(p)}) < 110 ||
                std::any_of(leftOut.begin(), leftOut.end(), [&](const QRect &r) { return r.contains(x, y); }))
                continue;
            ink |= QRect(x, y, 1, 1);
        }
    return QRectF(ink);
}

QRect frameIn(QWidget *view, QWidget *top) { return QRect(view->mapTo(top, QPoint()), view->size()); }

// Turned with the device, each label's text turns about its own centre, or with its
// caption's column about the column's: the white ink seen after the turn is the ink
// seen upright turned about that point by Qt's own transform, and a wide text stands
// up. The buttons under the turned labels still take presses, and turned back the
// meter is drawn as before.
TEST_F(AudioMeterViewTest, LabelsTurnInPlaceAndBack)
{
    meter_->setGainAvailable(true);
    QTest::mouseClick(meter_->gainButton(), Qt::LeftButton);
    ASSERT_EQ(meter_->currentMode(), AudioMeterMode::gain);
    meter_->setMicName("No audio");
    QLabel *minus48 = meter_->tickLabels().back();
    ASSERT_EQ(minus48->text(), "-48");
    QLabel *left = nullptr;
    for (auto *label : meter_->findChildren<QLabel *>())
        if (label->text() == "L")
            left = label;
    ASSERT_NE(left, nullptr);
    QLabel *gainCaption = meter_->gainSliderView()->findChild<QLabel *>("caption");
    ASSERT_NE(gainCaption, nullptr);
    ASSERT_EQ(gainCaption->text(), "MIC\nGAIN");

    struct Item {
        const char *name;
        QLabel *label;
        QWidget *turnsWith;  // the view whose centre the label turns about
        bool wide;           // a text wider than tall
    };
    const Item items[] = {{"-48", minus48, minus48, true},
                          {"L", left, left, false},
                          {"mic caption", meter_->micLabel(), meter_->micLabel()->parentWidget(), true},
                          {"gain caption", gainCaption, gainCaption->parentWidget(), false}};
    const QImage upright = drawn(*meter_);
    const std::vector<QRect> bars{frameIn(meter_->leftMeterBar(), meter_.get()),
                                  frameIn(meter_->rightMeterBar(), meter_.get())};
    struct Seen {
        QRect frame;
        QPointF pivot;
        QRect area;  // the upright frame and its turned box, with a margin
        QRectF ink;
    };
    std::vector<Seen> seen;
    for (const Item &item : items) {
        Seen s;
        s.frame = frameIn(item.label, meter_.get());
        const QRectF around(frameIn(item.turnsWith, meter_.get()));
        s.pivot = around.center();
        const double side = std::max(around.width(), around.height()) + 4;
        // Within the label's page (the meter page or the gain panel under it).
        QWidget *page = item.label;
        while (page->parentWidget() != meter_.get())
            page = page->parentWidget();
        s.area = QRectF(s.pivot.x() - side / 2, s.pivot.y() - side / 2, side, side).toAlignedRect() &
                 page->geometry();
        s.ink = whiteInk(upright, s.area, bars);
        ASSERT_FALSE(s.ink.isEmpty()) << item.name;
        if (item.wide) {
            EXPECT_GT(s.ink.width(), s.ink.height()) << item.name;
        }
        seen.push_back(s);
    }
    const QPoint gainButton = frameIn(meter_->gainButton(), meter_.get()).center();
    const QPoint switcher = frameIn(meter_->switcherButton(), meter_.get()).center();

    for (const double angle : {M_PI / 2, -M_PI / 2}) {
        SCOPED_TRACE(angle);
        meter_->rotateLabels(angle);
        EXPECT_DOUBLE_EQ(meter_->labelRotation(), angle);
        const QImage turned = drawn(*meter_);
        for (std::size_t i = 0; i < std::size(items); ++i) {
            const Item &item = items[i];
            const Seen &s = seen[i];
            QTransform about;
            about.translate(s.pivot.x(), s.pivot.y());
            about.rotateRadians(angle);
            about.translate(-s.pivot.x(), -s.pivot.y());
            const QRectF expected = about.mapRect(s.ink);
            const QRectF ink = whiteInk(turned, s.area, bars);
            ASSERT_FALSE(ink.isEmpty()) << item.name;
            EXPECT_NEAR(ink.left(), expected.left(), 1.5) << item.name;
            EXPECT_NEAR(ink.right(), expected.right(), 1.5) << item.name;
            EXPECT_NEAR(ink.top(), expected.top(), 1.5) << item.name;
            EXPECT_NEAR(ink.bottom(), expected.bottom(), 1.5) << item.name;
            if (item.wide) {
                EXPECT_GT(ink.height(), ink.width()) << item.name << " does not stand up";
            }
        }
        // A turned tick label keeps its centre.
        const QRectF minus48Frame(frameIn(minus48, meter_.get()));
        EXPECT_NEAR(minus48Frame.center().x(), QRectF(seen[0].frame).center().x(), 0.5);
        EXPECT_NEAR(minus48Frame.center().y(), QRectF(seen[0].frame).center().y(), 0.5);
        EXPECT_EQ(meter_->childAt(gainButton), meter_->gainButton());
        EXPECT_EQ(meter_->childAt(switcher), meter_->switcherButton());
    }
    // A layout while turned keeps the turn (the scale's labels are made anew).
    meter_->resize(meter_->width(), meter_->height());
    meter_->setGainAvailable(true);
    EXPECT_GT(meter_->tickLabels().back()->height(), meter_->tickLabels().back()->width());

    meter_->rotateLabels(0);
    EXPECT_EQ(frameIn(meter_->tickLabels().back(), meter_.get()), seen[0].frame);
    EXPECT_TRUE(drawn(*meter_) == upright) << "turned back, the meter is not drawn as before";
}

}  // namespace

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
