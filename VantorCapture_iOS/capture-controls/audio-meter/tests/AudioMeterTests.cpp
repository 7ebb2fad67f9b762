// The audio meter's views as real widgets on the offscreen platform: the bar
// colours against the stops worked out by hand, the lit bars of a level, what a
// drawn channel shows, the scale, the gain panel and the pages, the slider held
// by the user, and the slider's grown touch area.

#include <App/AudioMeter/AudioMeterChannelView.h>
#include <App/AudioMeter/AudioMeterView.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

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
        if (i < 48)
            EXPECT_EQ(image.pixelColor(i * 5 + 4, 2).alpha(), 0) << "the gap after bar " << i;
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

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
