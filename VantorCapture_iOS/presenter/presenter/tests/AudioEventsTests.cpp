// The presenter's side of the audio meter and the external microphone, on the
// simulated phone and its manual clock: the meter's 0.1 s timer exists only
// while a mode that records sound with metering is shown (one timer, however
// often it is shown), the levels it hands on, and the microphone's reports
// reaching the meter only while the audio model has a microphone manager.

#include <App/Presenter/CameraPresenter.h>

#include <App/AudioModel/MotivSdk.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Dispatch/Dispatch.h>

#include <cmath>
#include <time.h>

#include "PresenterOverSettingsFixture.h"

namespace app_test {
namespace {

class AudioMeterScreenRecorder : public CameraPresenterAudioDelegate {
public:
    std::vector<bool> visible;
    std::vector<AudioMeterLevels> levels;
    std::vector<float> mixValues;
    std::vector<std::pair<float, std::string>> gains;
    void setAudioMetersVisible(bool on) override { visible.push_back(on); }
    void updateAudioMeter(const AudioMeterLevels &l) override { levels.push_back(l); }
    void setAudioMixValue(float v) override { mixValues.push_back(v); }
    void setAudioGain(float v, const std::string &text) override { gains.emplace_back(v, text); }
};

class AudioEventsTest : public PresenterOverSettingsFixture {
protected:
    void SetUp() override
    {
        // A microphone that hears only what the test plays (the app's is live).
        platform::audio::AudioSession::sharedInstance().setBackend(microphone_);
        CaptureModeFixture::SetUp();
        start("vantor-audio-events");
        audioScreen_ = std::make_shared<AudioMeterScreenRecorder>();
        presenter_->setAudioDelegate(audioScreen_);
        reload();
    }
    void TearDown() override
    {
        motiv::MotivSdk::setShared(nullptr);
        PresenterOverSettingsFixture::TearDown();
        platform::audio::AudioSession::sharedInstance().setBackend(nullptr);
    }
    // The microphone hears a tenth of a second of its tone (a sine at a quarter of
    // full scale) ending now.
    void playTone()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        microphone_->record(0.1, std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
    std::shared_ptr<platform::audio::SimulatedAudioBackend> microphone_ =
        platform::audio::SimulatedAudioBackend::makePhone();
    void tick()
    {
        clock_->advance(std::chrono::milliseconds(100));
        platform::dispatch::MainQueue::drain();
    }
    std::shared_ptr<AudioMeterScreenRecorder> audioScreen_;
};

TopSelectionOption notAMicrophoneChoice() { return platform::capture::FlashMode::on; }

}  // namespace

TEST_F(AudioEventsTest, TheMeterTimerRunsOnlyWhileAModeRecordsSoundWithMetering)
{
    settings_->video().setAudioMeteringEnabled(true);
    presenter_->setAudioMetersVisible();
    EXPECT_FALSE(presenter_->audioMeterTimerRunning()) << "the photo mode records no sound";
    ASSERT_FALSE(audioScreen_->visible.empty());
    EXPECT_FALSE(audioScreen_->visible.back());

    switchTo<CaptureMode>(CaptureModeType::video);
    EXPECT_TRUE(presenter_->audioMeterTimerRunning());
    EXPECT_TRUE(audioScreen_->visible.back());
    presenter_->setAudioMetersVisible();
    presenter_->setAudioMetersVisible();
    presenter_->audioLevelsUpdated({{-24.0f, -12.0f}, {-12.0f, 3.0f}});
    audioScreen_->levels.clear();
    tick();
    ASSERT_EQ(audioScreen_->levels.size(), 1u) << "one timer";
    const auto &l = audioScreen_->levels.front();
    EXPECT_FLOAT_EQ(l.ch1AvgPowerLevelPct, 0.5f);
    EXPECT_FLOAT_EQ(l.ch1PeakHoldLevelPct, 0.75f);
    EXPECT_FLOAT_EQ(l.ch2AvgPowerLevelPct, 0.75f);
    EXPECT_FLOAT_EQ(l.ch2RawAudioPeakHoldLevel, 3.0f) << "over full scale";
    tick();
    EXPECT_EQ(audioScreen_->levels.size(), 2u);

    switchTo<CaptureMode>(CaptureModeType::photo);
    EXPECT_FALSE(presenter_->audioMeterTimerRunning());
    EXPECT_FALSE(audioScreen_->visible.back());
    const auto count = audioScreen_->levels.size();
    tick();
    EXPECT_EQ(audioScreen_->levels.size(), count);
}

// The meter reads the input while nothing records (the gain is set before the take),
// and shows silence within half a second of the input stopping: when no sound comes,
// and when a recording whose sound it showed stops.
TEST_F(AudioEventsTest, TheMeterReadsTheInputBeforeRecordingAndFallsToSilenceWhenItStops)
{
    settings_->video().setAudioMeteringEnabled(true);
    presenter_->startAudio();  // as the camera screen does once it is wired
    switchTo<CaptureMode>(CaptureModeType::video);
    ASSERT_TRUE(presenter_->audioMeterTimerRunning());
    ASSERT_TRUE(presenter_->audioLevelStreamOpen());
    // A sine at a quarter of full scale: its power 20·log10(0.25/√2) dB, its peak
    // 20·log10(0.25) dB, on a meter from -48 dB to 0 dB.
    const float avg = 1 + float(20 * std::log10(0.25 / std::sqrt(2.0))) / 48;
    const float peak = 1 + float(20 * std::log10(0.25)) / 48;
    playTone();
    tick();
    ASSERT_FALSE(audioScreen_->levels.empty());
    const auto heard = audioScreen_->levels.back();
    EXPECT_NEAR(heard.ch1AvgPowerLevelPct, avg, 0.01f);
    EXPECT_NEAR(heard.ch1PeakHoldLevelPct, peak, 0.01f);
    EXPECT_NEAR(heard.ch2AvgPowerLevelPct, avg, 0.01f);

    const auto silentWithinHalfASecond = [&](const char *after) {
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(audioScreen_->levels.back(), AudioMeterLevels{}) << after;
    };
    silentWithinHalfASecond("the input stopped");

    // A recording meters its own sound; once it stops, the meter falls to silence
    // and reads the input again.
    presenter_->videoRecordingStarted();
    EXPECT_FALSE(presenter_->audioLevelStreamOpen()) << "the recording's sound is metered";
    presenter_->audioLevelsUpdated({{-12.0f, -6.0f}, {-12.0f, -6.0f}});
    tick();
    EXPECT_FLOAT_EQ(audioScreen_->levels.back().ch1AvgPowerLevelPct, 0.75f);
    presenter_->videoRecordingFinished();
    EXPECT_TRUE(presenter_->audioLevelStreamOpen());
    silentWithinHalfASecond("the recording stopped");
    playTone();
    tick();
    EXPECT_NEAR(audioScreen_->levels.back().ch1AvgPowerLevelPct, avg, 0.01f);

    silentWithinHalfASecond("the input stopped again");

    // A route change (a headset plugged in) silences the meter at once: it reads the
    // new input from then on.
    playTone();
    tick();
    ASSERT_NEAR(audioScreen_->levels.back().ch1AvgPowerLevelPct, avg, 0.01f);
    microphone_->connect({platform::audio::port_type::headsetMic, "Headset", "headset-mic", std::nullopt, std::nullopt, 1});
    platform::dispatch::MainQueue::drain();
    tick();
    EXPECT_EQ(audioScreen_->levels.back(), AudioMeterLevels{}) << "the last input's level after the route changed";
    EXPECT_TRUE(presenter_->audioLevelStreamOpen());
    playTone();
    tick();
    EXPECT_NEAR(audioScreen_->levels.back().ch1AvgPowerLevelPct, avg, 0.01f) << "the new input is read";

    // An input that hands its sound on in bursts a second apart (a source with a long
    // latency) shows its level between them once its pace is seen, and silence a second
    // and a half after the last.
    for (int burst = 0; burst < 4; ++burst) {
        playTone();
        for (int i = 0; i < 10; ++i) {
            tick();
            if (burst > 0 || i < 3)
                EXPECT_NEAR(audioScreen_->levels.back().ch1AvgPowerLevelPct, avg, 0.01f)
                    << "burst " << burst << ", tick " << i;
        }
    }
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(audioScreen_->levels.back(), AudioMeterLevels{}) << "the bursts stopped";

    switchTo<CaptureMode>(CaptureModeType::photo);
    EXPECT_FALSE(presenter_->audioLevelStreamOpen());
}

TEST_F(AudioEventsTest, MicrophoneReportsReachTheMeterOnlyWithAManager)
{
    presenter_->microphoneGainChanged(0.4f);
    presenter_->microphoneMonitorMixChanged(27);
    EXPECT_TRUE(audioScreen_->gains.empty());
    EXPECT_TRUE(audioScreen_->mixValues.empty());

    auto sdk = std::make_shared<motiv::SimulatedMotivSdk>();
    sdk->attach();
    motiv::MotivSdk::setShared(sdk);
    presenter_->audioModel()->connectMicrophoneIfAvailable();
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    ASSERT_TRUE(presenter_->audioModel()->motivModel());
    audioScreen_->mixValues.clear();
    presenter_->microphoneMonitorMixChanged(27);
    ASSERT_EQ(audioScreen_->mixValues.size(), 1u);
    EXPECT_FLOAT_EQ(audioScreen_->mixValues[0], 1.0f);
    presenter_->microphoneGainChanged(40);
    ASSERT_EQ(audioScreen_->gains.size(), 1u);
    EXPECT_EQ(audioScreen_->gains[0].second, "40.0 dB");
}

// The microphone menu's choices reach the connected microphone, unknown values do
// not, and the menu stays open (its button stays selected).
TEST_F(AudioEventsTest, MicrophoneMenuChoicesReachTheMicrophone)
{
    using T = TopToolbarButtonType;
    // Without a manager nothing happens.
    presenter_->topToolbarOptionSelected(MotivDspMode{3}, T::shureMOTIV);

    auto sdk = std::make_shared<motiv::SimulatedMotivSdk>();
    sdk->attach();
    motiv::MotivSdk::setShared(sdk);
    presenter_->audioModel()->connectMicrophoneIfAvailable();
    platform::dispatch::MainQueue::drain();
    platform::dispatch::MainQueue::drain();
    ASSERT_TRUE(presenter_->audioModel()->motivModel());
    auto microphone = std::dynamic_pointer_cast<motiv::SimulatedMotivMicrophone>(
        presenter_->audioModel()->motivModel()->currentMicrophone());
    ASSERT_TRUE(microphone);
    presenter_->selectTopToolButton(T::shureMOTIV);
    const auto before = microphone->calls().size();
    presenter_->topToolbarOptionSelected(MotivDspMode{3}, T::shureMOTIV);
    presenter_->topToolbarOptionSelected(MotivPolarPattern{2}, T::shureMOTIV);
    presenter_->topToolbarOptionSelected(MotivStereoWidth{4}, T::shureMOTIV);
    presenter_->topToolbarOptionSelected(MotivDspMode{9}, T::shureMOTIV);        // beyond the SDK's table
    presenter_->topToolbarOptionSelected(notAMicrophoneChoice(), T::shureMOTIV);       // not a microphone choice
    const auto calls = microphone->calls();
    const std::vector<std::string> sent(calls.begin() + std::ptrdiff_t(before), calls.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"setDspMode 3", "setPolarPattern 2", "setStereoWidth 4"}));
    EXPECT_EQ(presenter_->selectedTopToolButton(), T::shureMOTIV);
}

}  // namespace app_test
