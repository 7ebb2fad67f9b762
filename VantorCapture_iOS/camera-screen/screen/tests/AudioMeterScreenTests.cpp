// The audio meter on the camera screen, driven through the presenter on the
// simulated phone: shown in video mode with metering on, fed the presenter's
// levels on its 0.1 s timer, named after the session's input, its gain slider
// setting the session's gain with the read-out coming back; gone in photo mode; its
// labels turned with the device.

#include "CameraScreenFixture.h"

#include <App/LutBrowser/LUTBrowser.h>

#include <App/AudioMeter/AudioMeterChannelView.h>
#include <App/AudioMeter/AudioMeterView.h>
#include <App/AudioModel/AudioModel.h>
#include <App/AudioModel/MotivMicrophoneManager.h>
#include <App/AudioModel/MotivSdk.h>
#include <Camera/CameraDelegates.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Input/HardwareShutter.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>

#include <QImage>
#include <QLabel>
#include <QRegion>
#include <algorithm>
#include <fmt/format.h>
#include <QPushButton>

#include <cmath>

namespace app_test {
namespace {

class AudioMeterScreenTest : public CameraScreenTest {};

// The process's microphone SDK for one case.
struct AttachedMicrophone {
    std::shared_ptr<motiv::SimulatedMotivSdk> sdk = std::make_shared<motiv::SimulatedMotivSdk>();
    AttachedMicrophone()
    {
        sdk->attach();
        motiv::MotivSdk::setShared(sdk);
    }
    ~AttachedMicrophone() { motiv::MotivSdk::setShared(nullptr); }
};

TEST_F(AudioMeterScreenTest, TheMeterShowsTheLevelsAndItsGainSliderSetsTheGain)
{
    startVideoMode();
    auto presenter = screen_->cameraPresenter();
    presenter->setAudioMeteringEnabled(true);
    auto *meter = screen_->audioMeterView();
    ASSERT_TRUE(runCamera([&] { return meter->isVisible(); }));
    EXPECT_TRUE(presenter->audioMeterTimerRunning());
    // The video mode records in stereo: the front microphone with its stereo pattern.
    const auto route = platform::audio::AudioSession::sharedInstance().currentRoute();
    ASSERT_FALSE(route.inputs.empty());
    ASSERT_TRUE(route.inputs.front().preferredDataSource);
    EXPECT_EQ(route.inputs.front().preferredDataSource->preferredPolarPattern, platform::audio::PolarPattern::stereo);
    EXPECT_EQ(meter->micLabel()->text().toStdString(), "INTERNAL");

    // Before anything records the meter reads the phone's microphone, which hears its
    // tone: a sine at a quarter of full scale, its power 20·log10(0.25/√2) dB and its
    // peak 20·log10(0.25) dB on the meter's -48…0 dB.
    const float avg = 1 + float(20 * std::log10(0.25 / std::sqrt(2.0))) / 48;
    const float peak = 1 + float(20 * std::log10(0.25)) / 48;
    ASSERT_TRUE(runCamera([&] { return std::abs(meter->leftMeterBar()->avgPowerLevel - avg) < 0.01f; }))
        << meter->leftMeterBar()->avgPowerLevel;
    EXPECT_NEAR(meter->leftMeterBar()->peakHoldLevel, peak, 0.01f);
    EXPECT_NEAR(meter->rightMeterBar()->avgPowerLevel, avg, 0.01f);

    // The gain panel opens on a click on the button's "0dB" (where the eye finds it),
    // and pushes the LUT button down clear of it.
    ASSERT_TRUE(meter->gainButtonView()->isVisible());
    const QRect lutClosed = screen_->lutButton()->geometry();
    {
        const QPoint at = meter->gainValueLabel()->mapTo(screen_.get(), meter->gainValueLabel()->rect().center());
        QWidget *hit = screen_->childAt(at);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(screen_.get(), at));
    }
    ASSERT_TRUE(runCamera([&] { return meter->gainSliderView()->isVisible(); }));
    EXPECT_EQ(meter->height(), 86);
    const QRect panel(meter->gainSliderView()->mapTo(screen_.get(), QPoint()), meter->gainSliderView()->size());
    const QRect lut(screen_->lutButton()->mapTo(screen_.get(), QPoint()), screen_->lutButton()->size());
    EXPECT_FALSE(lut.intersects(panel)) << "the LUT button lies over the gain slider";
    EXPECT_EQ(lut.top() - (panel.top() + panel.height()), lutClosed.top() - (meter->geometry().top() + 43))
        << "the gap kept";
    auto *sliderView = meter->gainSlider();
    const QRect track = sliderView->slider()->geometry();
    QTest::mouseClick(sliderView, Qt::LeftButton, {}, QPoint(track.left() + track.width() / 4, track.center().y()));
    EXPECT_NEAR(platform::audio::AudioSession::sharedInstance().inputGain(), 0.25f, 0.01f);
    EXPECT_EQ(meter->gainValueLabel()->text().toStdString(),
              fmt::format("{:.2f}", platform::audio::AudioSession::sharedInstance().inputGain()));
    EXPECT_EQ(sliderView->sliderRightLabel()->text(), meter->gainValueLabel()->text());

    // A top toolbar menu opened over the meter pushes it (and the LUT button under it)
    // down below the menu, and closing the menu puts both back.
    const QRect meterAt = meter->geometry();
    const QRect lutAt = screen_->lutButton()->geometry();
    auto *colour = screen_->topToolbarView()->button(TopToolbarButtonType::color);
    ASSERT_TRUE(colour && colour->isVisible());
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());
    ASSERT_TRUE(runCamera([&] { return screen_->topToolbarMenu() && screen_->topToolbarMenu()->isVisible(); }));
    const QRect menuAt = screen_->topToolbarMenu()->geometry();
    EXPECT_FALSE(meter->geometry().intersects(menuAt)) << "the menu covers the meter";
    EXPECT_EQ(meter->geometry().top(), menuAt.bottom() + 1 + 16);
    EXPECT_EQ(screen_->lutButton()->geometry().top() - lutAt.top(), meter->geometry().top() - meterAt.top());
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());  // the same button again
    ASSERT_TRUE(runCamera([&] { return !screen_->topToolbarMenu(); }));
    EXPECT_EQ(meter->geometry(), meterAt);
    EXPECT_EQ(screen_->lutButton()->geometry(), lutAt);

    // Photo mode records no sound: the meter goes and its timer stops.
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::photo));
    ASSERT_TRUE(runCamera([&] { return !meter->isVisible(); }));
    EXPECT_FALSE(presenter->audioMeterTimerRunning());
}

// The microphone button opens the microphone's menu under the toolbar, which asks
// the microphone for its settings, shows what it answers, grows as its rows open
// and closes when the microphone is unplugged.
TEST_F(AudioMeterScreenTest, TheMicrophoneMenuFollowsTheMicrophone)
{
    using T = TopToolbarButtonType;
    AttachedMicrophone attached;
    startVideoMode();
    auto presenter = screen_->cameraPresenter();
    auto *toolbar = screen_->topToolbarView();
    ASSERT_TRUE(runCamera([&] {
        const auto shown = toolbar->visibleButtonTypes();
        return std::ranges::find(shown, T::shureMOTIV) != shown.end();
    }));
    (void)runCamera([] { return false; }, 0.5);  // the connection settles
    auto microphone = std::dynamic_pointer_cast<motiv::SimulatedMotivMicrophone>(
        presenter->audioModel()->motivModel()->currentMicrophone());
    ASSERT_TRUE(microphone);
    microphone->setDspMode(1);  // "Singing", set on the microphone itself
    const auto before = microphone->calls().size();
    QTest::mouseClick(toolbar->button(T::shureMOTIV), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return screen_->microphoneMenu() && screen_->microphoneMenu()->isVisible(); }));
    auto *menu = screen_->microphoneMenu();
    const auto calls = microphone->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + std::ptrdiff_t(before), calls.end()),
              (std::vector<std::string>{"readDspMode", "readStereoWidth", "readPolarPattern"}));
    ASSERT_TRUE(runCamera([&] { return menu->selectedPreset().has_value(); }));
    EXPECT_EQ(std::get<MotivDspMode>(*menu->selectedPreset()).raw, 1u);
    EXPECT_EQ(menu->height(), 48);

    // The reported preset tapped: pattern and width rows, and the menu grows.
    QTest::mouseClick(menu->presetRow()->buttons()[2], Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return menu->height() == 144; }));
    EXPECT_EQ(screen_->audioMeterView()->geometry().top(), menu->geometry().bottom() + 1 + 16)
        << "the meter follows the menu as it grows";
    EXPECT_EQ(screen_->microphoneMenu(), menu) << "the menu stays open";
    // A pattern chosen goes to the microphone.
    QTest::mouseClick(menu->patternRow()->buttons()[1], Qt::LeftButton);  // mono cardioid
    ASSERT_TRUE(runCamera([&] { return microphone->calls().back() == "setPolarPattern 3"; }));
    EXPECT_EQ(menu->height(), 96);

    microphone->unplug();
    ASSERT_TRUE(runCamera([&] { return !screen_->topToolbarMenu(); }));
    EXPECT_EQ(presenter->selectedTopToolButton(), T::none);
}


// The light grey to white ink (the labels' text) of the meter drawn on black, in
// `area` and off the channel bars (grey where unlit, coloured where lit).
QRectF meterInk(AudioMeterView &meter, const QRect &area)
{
    QImage image(meter.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    meter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRegion bars;
    for (QWidget *bar : {static_cast<QWidget *>(meter.leftMeterBar()), static_cast<QWidget *>(meter.rightMeterBar())})
        bars += QRect(bar->mapTo(&meter, QPoint()), bar->size());
    QRect ink;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::min({qRed(p), qGreen(p), qBlue(p)}) >= 110 && !bars.contains(QPoint(x, y)))
                ink |= QRect(x, y, 1, 1);
        }
    return QRectF(ink);
}

// The device turned to landscape: in the screen's 0.3 s turn the meter's scale labels
// stand up where they were (the "-48" reads up the screen, its ink about the same
// centre), and stand back in portrait.
TEST_F(AudioMeterScreenTest, TheMetersLabelsTurnWithTheDevice)
{
    startVideoMode();
    screen_->cameraPresenter()->setAudioMeteringEnabled(true);
    auto *meter = screen_->audioMeterView();
    ASSERT_TRUE(runCamera([&] { return meter->isVisible(); }));
    QLabel *label = meter->tickLabels().back();
    ASSERT_EQ(label->text(), "-48");
    const QRect frame(label->mapTo(meter, QPoint()), label->size());
    const int side = std::max(frame.width(), frame.height()) + 4;
    const QRect area(frame.center() - QPoint(side / 2, side / 2), QSize(side, side));
    const QRectF upright = meterInk(*meter, area);
    ASSERT_FALSE(upright.isEmpty());
    EXPECT_GT(upright.width(), upright.height());
    for (const auto &c : kTurns) {
        SCOPED_TRACE(c.orientation);
        turnDevice(c.orientation, c.angle);
        EXPECT_DOUBLE_EQ(meter->labelRotation(), c.angle);
        const QRectF ink = meterInk(*meter, area);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR(ink.center().x(), upright.center().x(), 1.5);
        EXPECT_NEAR(ink.center().y(), upright.center().y(), 1.5);
        if (c.angle == 0) {
            EXPECT_EQ(ink, upright);
        } else {
            EXPECT_NEAR(ink.width(), upright.height(), 1.5);
            EXPECT_NEAR(ink.height(), upright.width(), 1.5);
        }
    }
}

// Headphones plugged in: monitoring starts and the monitor slider shows the machine's
// output volume. Moving the slider sets that volume through the screen's hidden
// volume slider while the volume keys rest (no key press is taken from the change),
// and the keys work again after; the change is logged and read out.
TEST_F(AudioMeterScreenTest, TheMonitorSliderSetsTheOutputVolumeWhileTheVolumeKeysRest)
{
    using platform::audio::AudioSession;
    auto phone = platform::audio::SimulatedAudioBackend::makePhone();
    phone->setLive(true);
    AudioSession::sharedInstance().setBackend(phone);
    auto analytics = std::make_shared<RecordingAnalyticsLogger>();
    OutsideServices::setAnalytics(analytics);
    struct Restore {
        ~Restore()
        {
            OutsideServices::setAnalytics(nullptr);
            AudioSession::sharedInstance().setBackend(nullptr);
        }
    } restore;
    ASSERT_TRUE(phone->setOutputVolume(0.8f));  // the user's volume before the app starts
    startVideoMode();
    auto presenter = screen_->cameraPresenter();
    presenter->setAudioMeteringEnabled(true);
    auto *meter = screen_->audioMeterView();
    ASSERT_TRUE(runCamera([&] { return meter->isVisible(); }));
    const auto &handler = presenter->volumeHandler();
    ASSERT_TRUE(handler);
    ASSERT_TRUE(handler->enabled());

    phone->connect({platform::audio::port_type::headsetMic, "Headset Microphone", "Wired Headset", std::nullopt,
                    std::nullopt, 1});
    ASSERT_TRUE(runCamera([&] { return presenter->audioModel()->isMonitoring(); }));
    auto *mix = meter->mixSlider()->slider();
    ASSERT_TRUE(runCamera([&] { return mix->value() == 800; })) << mix->value();

    // Whether the keys were listening each time the volume changed.
    std::vector<bool> keysOnAtChange;
    const auto observer =
        AudioSession::sharedInstance().addOutputVolumeObserver([&](float) { keysOnAtChange.push_back(handler->enabled()); });
    QTest::mouseClick(meter->switcherButton(), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return meter->currentPage() == 0 && meter->mixSlider()->isVisible(); }));
    const QRect track = mix->geometry();
    QTest::mouseClick(meter->mixSlider(), Qt::LeftButton, {},
                      QPoint(track.left() + track.width() * 3 / 10, track.center().y()));
    AudioSession::sharedInstance().removeOutputVolumeObserver(observer);
    const float moved = mix->valueF();
    EXPECT_NEAR(moved, 0.3f, 0.03f);
    ASSERT_TRUE(AudioSession::sharedInstance().outputVolume());
    EXPECT_FLOAT_EQ(*AudioSession::sharedInstance().outputVolume(), moved);
    EXPECT_EQ(screen_->hiddenSystemVolumeSlider()->value(), mix->value());
    EXPECT_FALSE(screen_->hiddenSystemVolumeSlider()->isVisible());
    EXPECT_EQ(keysOnAtChange, std::vector<bool>{false}) << "the volume keys listened while the volume moved";
    EXPECT_TRUE(handler->enabled()) << "the volume keys are back on";
    EXPECT_TRUE(presenter->audioModel()->isMonitoring());
    const auto events = analytics->events();
    const auto logged = std::find_if(events.begin(), events.end(),
                                     [](const auto &e) { return e.name == "audio_monitor_volume_changed"; });
    ASSERT_NE(logged, events.end());
    EXPECT_EQ(std::get<std::string>(logged->parameters.at("value")), fmt::format("{}", moved));
    EXPECT_EQ(meter->gainValueLabel()->text().toStdString(), fmt::format("{}", moved));
}

}  // namespace
}  // namespace app_test
