// The player's sound: on the simulated speaker with a manual clock (the sound
// compared with the source sample by sample, its pitch and length measured), and
// on a PulseAudio server of the test's own (its sink's monitor recorded and
// measured).

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Player/Player.h>

#include <gtest/gtest.h>

#include "../../Audio/tests/support/PulseFixture.h"
#include "../../Audio/tests/support/SoundAnalysis.h"

#include <cmath>
#include <numbers>
#include <thread>

namespace platform::player {
namespace {

using dispatch::MainQueue;

// Tones over stretches of time, silence elsewhere; each tone's phase counts
// from time zero, so a stretch read in pieces is the same as read whole.
struct ToneSpan {
    double from, to, hz, amplitude;
};
class Tones final : public SoundSource {
public:
    Tones(double rate, std::uint32_t channels, std::vector<ToneSpan> spans)
        : rate_(rate), channels_(channels), spans_(std::move(spans))
    {
    }
    double sampleRate() const override { return rate_; }
    std::uint32_t channels() const override { return channels_; }
    float at(std::int64_t frame) const
    {
        const double t = double(frame) / rate_;
        for (const auto &span : spans_)
            if (t >= span.from && t < span.to)
                return float(span.amplitude * std::sin(2 * std::numbers::pi * span.hz * t));
        return 0;
    }
    void read(std::int64_t first, std::size_t frames, float *samples) override
    {
        for (std::size_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < channels_; ++c)
                samples[i * channels_ + c] = at(first + std::int64_t(i));
    }

private:
    double rate_;
    std::uint32_t channels_;
    std::vector<ToneSpan> spans_;
};

class Sounding final : public PlayerSource {
public:
    Sounding(double seconds, std::shared_ptr<SoundSource> sound)
        : duration_(Time::fromSeconds(seconds, 600)), sound_(std::move(sound))
    {
    }
    Time duration() const override { return duration_; }
    Image frameAt(const Time &) override { return nullptr; }
    std::shared_ptr<SoundSource> sound() override { return sound_; }

private:
    Time duration_;
    std::shared_ptr<SoundSource> sound_;
};

constexpr double kRate = 16000;
constexpr std::size_t kBlock = 320;  // 20 ms

class PlayerSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setClock(clock);
        audio::AudioSession::sharedInstance().setBackend(speaker);
        player = Player::make();
    }
    void TearDown() override
    {
        player.reset();
        MainQueue::drain();
        audio::AudioSession::sharedInstance().setBackend(nullptr);
        dispatch::setClock(nullptr);
    }
    std::shared_ptr<Tones> load(double seconds, std::vector<ToneSpan> spans, TimePitchAlgorithm pitch)
    {
        auto tones = std::make_shared<Tones>(kRate, 1, std::move(spans));
        auto item = PlayerItem::make(std::make_shared<Sounding>(seconds, tones));
        item->setAudioTimePitchAlgorithm(pitch);
        player->replaceCurrentItem(item);
        return tones;
    }
    // The speaker plays `seconds` in blocks of 20 ms, the clock running with it.
    std::vector<float> listen(double seconds)
    {
        std::vector<float> heard;
        const auto blocks = std::size_t(std::llround(seconds * kRate / double(kBlock)));
        for (std::size_t i = 0; i < blocks; ++i) {
            auto block = speaker->play(kBlock);
            block.resize(kBlock, 0.0f);
            heard.insert(heard.end(), block.begin(), block.end());
            clock->advance(std::chrono::duration_cast<dispatch::Duration>(
                std::chrono::duration<double>(double(kBlock) / kRate)));
            MainQueue::drain();
        }
        return heard;
    }
    // Largest difference between what was heard from sample `from` on and the
    // source from `sourceSeconds` on.
    static double differenceFrom(const std::vector<float> &heard, std::size_t from, const Tones &tones,
                                 double sourceSeconds)
    {
        double worst = 0;
        const auto first = std::int64_t(std::llround(sourceSeconds * kRate));
        for (std::size_t i = from; i < heard.size(); ++i)
            worst = std::max(worst, double(std::fabs(heard[i] - tones.at(first + std::int64_t(i - from)))));
        return worst;
    }

    std::shared_ptr<dispatch::ManualClock> clock =
        std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint(std::chrono::hours(1)));
    std::shared_ptr<audio::SimulatedAudioBackend> speaker = audio::SimulatedAudioBackend::makePhone();
    std::shared_ptr<Player> player;
};

const char *name(TimePitchAlgorithm pitch)
{
    switch (pitch) {
    case TimePitchAlgorithm::lowQualityZeroLatency: return "lowQualityZeroLatency";
    case TimePitchAlgorithm::timeDomain: return "timeDomain";
    case TimePitchAlgorithm::spectral: return "spectral";
    case TimePitchAlgorithm::varispeed: return "varispeed";
    }
    return "?";
}

// At rate 1 every algorithm plays the source as it is: varispeed from the first
// sample, the pitch-keeping ones after their first half window (a fade in of 32 ms).
TEST_F(PlayerSound, RateOnePlaysTheSourceUnchanged)
{
    const std::vector<ToneSpan> music = {{0, 0.4, 440, 0.5}, {0.4, 0.7, 1250, 0.3}, {0.7, 2, 97, 0.8}};
    const struct {
        TimePitchAlgorithm pitch;
        std::size_t exactFrom;
    } cases[] = {{TimePitchAlgorithm::varispeed, 0},
                 {TimePitchAlgorithm::timeDomain, 512},
                 {TimePitchAlgorithm::spectral, 512},
                 {TimePitchAlgorithm::lowQualityZeroLatency, 512}};
    for (const auto &c : cases) {
        SCOPED_TRACE(name(c.pitch));
        auto tones = load(2, music, c.pitch);
        EXPECT_EQ(speaker->outputStreamCount(), 0u);  // opened by the first play
        player->play();
        ASSERT_EQ(speaker->outputStreamCount(), 1u);
        const auto heard = listen(1.0);
        ASSERT_EQ(heard.size(), std::size_t(kRate));
        EXPECT_LT(differenceFrom(heard, c.exactFrom, *tones, double(c.exactFrom) / kRate), 1e-5);
        EXPECT_FALSE(player->soundError());
        player->pause();
    }
}

// A speaker whose sound server takes half a second of the clock to answer.
class SlowSpeaker final : public audio::Backend {
public:
    SlowSpeaker(std::shared_ptr<audio::SimulatedAudioBackend> speaker, std::shared_ptr<dispatch::ManualClock> clock)
        : speaker_(std::move(speaker)), clock_(std::move(clock))
    {
    }
    std::string name() const override { return "slow"; }
    std::optional<std::vector<audio::PortDescription>> inputs() override { return speaker_->inputs(); }
    std::vector<audio::PortDescription> outputs() override { return speaker_->outputs(); }
    audio::RecordPermission recordPermission() override { return speaker_->recordPermission(); }
    void requestRecordPermission(std::function<void(bool)> answer) override
    {
        speaker_->requestRecordPermission(std::move(answer));
    }
    void setRouteChangeHandler(std::function<void(audio::RouteChangeReason)> handler) override
    {
        speaker_->setRouteChangeHandler(std::move(handler));
    }
    std::expected<std::unique_ptr<audio::InputStream>, audio::SessionError>
    openInputStream(audio::InputStreamRequest request) override
    {
        return speaker_->openInputStream(std::move(request));
    }
    std::expected<std::unique_ptr<audio::OutputStream>, audio::SessionError>
    openOutputStream(audio::OutputStreamRequest request) override
    {
        clock_->advance(std::chrono::milliseconds(500));
        return speaker_->openOutputStream(std::move(request));
    }

private:
    std::shared_ptr<audio::SimulatedAudioBackend> speaker_;
    std::shared_ptr<dispatch::ManualClock> clock_;
};

// Playback starts once the output is open: the sound from the play's time on is
// heard, however long the output took.
TEST_F(PlayerSound, AnOutputSlowToOpenLosesNoSound)
{
    audio::AudioSession::sharedInstance().setBackend(std::make_shared<SlowSpeaker>(speaker, clock));
    auto tones = load(2, {{0, 0.5, 440, 0.5}, {0.5, 2, 1250, 0.3}}, TimePitchAlgorithm::varispeed);
    player->play();
    ASSERT_EQ(speaker->outputStreamCount(), 1u);
    EXPECT_EQ(player->currentTime().seconds(), 0.0);
    const auto heard = listen(0.3);
    EXPECT_LT(differenceFrom(heard, 0, *tones, 0.0), 1e-5);
    EXPECT_NEAR(player->currentTime().seconds(), 0.3, 1e-9);
}

// Slowed and sped-up sound: varispeed moves the pitch with the rate, the others
// keep it; the tone lasts its length divided by the rate, without holes.
TEST_F(PlayerSound, RatesKeepOrMoveThePitch)
{
    const struct {
        TimePitchAlgorithm pitch;
        float rate;
        double hz;
    } cases[] = {
        {TimePitchAlgorithm::timeDomain, 0.5f, 500},  {TimePitchAlgorithm::spectral, 0.25f, 500},
        {TimePitchAlgorithm::varispeed, 0.5f, 250},   {TimePitchAlgorithm::varispeed, 0.25f, 125},
        {TimePitchAlgorithm::timeDomain, 2.0f, 500},  {TimePitchAlgorithm::varispeed, 2.0f, 1000},
        {TimePitchAlgorithm::lowQualityZeroLatency, 0.5f, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(name(c.pitch)) + " at " + std::to_string(c.rate));
        // Half a second of 500 Hz from 0.25 s.
        load(1.5, {{0.25, 0.75, 500, 0.5}}, c.pitch);
        player->setRate(c.rate);
        const auto heard = listen(1.5 / c.rate + 0.1);
        const auto span = audiotest::loudSpan(heard, 160, 0.1);
        ASSERT_TRUE(span);
        const double seconds = double(span->last - span->first) / kRate;
        // Within a piece of the overlap-add (64 ms): its edges are spread over one.
        EXPECT_NEAR(seconds, 0.5 / c.rate, 0.07);
        EXPECT_NEAR(double(span->first) / kRate, 0.25 / c.rate, 0.035);
        const std::size_t margin = 800;
        EXPECT_NEAR(audiotest::frequency(heard, kRate, span->first + margin, span->last - margin), c.hz, c.hz * 0.005);
        EXPECT_NEAR(audiotest::rms(heard, span->first + margin, span->last - margin), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_EQ(audiotest::longestQuiet(heard, span->first + margin, span->last - margin, 160, 0.1), 0u);
        player->pause();
    }
}

// Pausing holds the sound where it is; muting silences it while the time runs
// on; a seek plays from where it went; nothing past the end.
TEST_F(PlayerSound, PauseMuteSeekAndTheEnd)
{
    auto tones = load(2, {{0, 2, 440, 0.5}}, TimePitchAlgorithm::varispeed);
    player->play();
    listen(0.2);
    player->pause();
    const auto paused = listen(0.1);
    EXPECT_EQ(audiotest::rms(paused, 0, paused.size()), 0.0);
    player->play();
    const auto resumed = listen(0.2);
    EXPECT_LT(differenceFrom(resumed, 0, *tones, 0.2), 1e-5);

    player->setMuted(true);
    EXPECT_EQ(audiotest::rms(listen(0.2), 0, std::size_t(0.2 * kRate)), 0.0);
    player->setMuted(false);
    EXPECT_NEAR(player->currentTime().seconds(), 0.6, 1e-9);
    EXPECT_LT(differenceFrom(listen(0.1), 0, *tones, 0.6), 1e-5);

    player->seek(Time::make(3, 2));
    EXPECT_LT(differenceFrom(listen(0.2), 0, *tones, 1.5), 1e-5);
    // 0.3 s left: sound until the end, then silence.
    const auto last = listen(0.5);
    EXPECT_LT(differenceFrom({last.begin(), last.begin() + 4800}, 0, *tones, 1.7), 1e-5);
    EXPECT_EQ(audiotest::rms(last, 4800, last.size()), 0.0);
}

// An output that runs ahead of the clock (or falls behind it) plays on while it
// is within 80 ms of the player's time, and starts again at that time beyond.
TEST_F(PlayerSound, SoundFollowsThePlayersTime)
{
    auto tones = load(10, {{0, 10, 440, 0.5}}, TimePitchAlgorithm::varispeed);
    player->play();
    listen(0.1);
    // Ahead: 60 ms, then 110 ms (the clock stands at 0.1 s).
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(differenceFrom(speaker->play(kBlock), 0, *tones, 0.1 + 0.02 * i), 1e-5) << i;
    EXPECT_LT(differenceFrom(speaker->play(800), 0, *tones, 0.16), 1e-5);
    EXPECT_LT(differenceFrom(speaker->play(kBlock), 0, *tones, 0.1), 1e-5);
    // Behind: the clock moves 0.2 s without the speaker asking.
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_LT(differenceFrom(speaker->play(kBlock), 0, *tones, 0.3), 1e-5);
}

// A source without sound opens no output; an output that cannot open leaves the
// player playing without sound, saying why.
TEST_F(PlayerSound, WithoutSoundOrOutputThePictureStillPlays)
{
    player->replaceCurrentItem(PlayerItem::make(std::make_shared<Sounding>(2, nullptr)));
    player->play();
    EXPECT_EQ(speaker->outputStreamCount(), 0u);
    EXPECT_FALSE(player->soundError());

    speaker->refuse("output");
    load(2, {{0, 2, 440, 0.5}}, TimePitchAlgorithm::spectral);
    player->play();
    EXPECT_EQ(speaker->outputStreamCount(), 0u);
    ASSERT_TRUE(player->soundError());
    EXPECT_EQ(*player->soundError(), audio::text(audio::SessionError::refused));
    listen(0.5);
    EXPECT_NEAR(player->currentTime().seconds(), 0.5, 1e-9);
    // The next item tries again.
    speaker->refuse("output", false);
    load(2, {{0, 2, 440, 0.5}}, TimePitchAlgorithm::spectral);
    player->play();
    EXPECT_EQ(speaker->outputStreamCount(), 1u);
    EXPECT_FALSE(player->soundError());
}

// On a PulseAudio server of the test's own: the player's sound in the sink's
// monitor, at the real clock.
class PlayerPulseSound : public audiotest::PulseFixture {
protected:
    void SetUp() override
    {
        startServer("pp", false);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(server_->addSink("out", 44100, 2, true)) << server_->pactl("list short sinks");
        auto backend = audio::PulseAudioBackend::make(std::chrono::seconds(15));
        ASSERT_TRUE(backend->serverAvailable());
        audio::AudioSession::sharedInstance().setBackend(backend);
    }
    void TearDown() override
    {
        PulseFixture::TearDown();  // drops the session's backend
        MainQueue::drain();
    }
};

TEST_F(PlayerPulseSound, ToneIsHeardAtItsPitchLevelAndLength)
{
    const struct {
        TimePitchAlgorithm pitch;
        float rate;
        double hz;
    } cases[] = {{TimePitchAlgorithm::timeDomain, 1.0f, 440},
                 {TimePitchAlgorithm::spectral, 0.5f, 440},
                 {TimePitchAlgorithm::varispeed, 0.5f, 220}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(name(c.pitch)) + " at " + std::to_string(c.rate));
        const auto file = folder_ / (std::string(name(c.pitch)) + ".raw");
        auto recording = server_->recordSink("out", file, 44100, 2);
        ASSERT_TRUE(recording.running());
        // The recorder records before anything plays.
        ASSERT_TRUE(audiotest::PulseServer::Recording::waitForSeconds(file, 0.05, 44100, 2));
        // Half a second of 440 Hz from 0.3 s of a 1.2 s item.
        auto player = Player::make();
        auto item = PlayerItem::make(
            std::make_shared<Sounding>(1.2, std::make_shared<Tones>(44100, 2, std::vector<ToneSpan>{{0.3, 0.8, 440, 0.5}})));
        item->setAudioTimePitchAlgorithm(c.pitch);
        player->replaceCurrentItem(item);
        player->setRate(c.rate);
        ASSERT_FALSE(player->soundError()) << *player->soundError();
        // The item's end at the rate, and half a second more (the recording starts
        // before the play).
        ASSERT_TRUE(audiotest::PulseServer::Recording::waitForSeconds(file, 1.2 / c.rate + 0.6, 44100, 2));
        player.reset();
        recording.stop();
        const auto left = audiotest::channelOf(audiotest::readFloats(file), 2);
        const auto span = audiotest::loudSpan(left, 441, 0.1);
        ASSERT_TRUE(span);
        const double seconds = double(span->last - span->first) / 44100;
        EXPECT_NEAR(seconds, 0.5 / c.rate, 0.1);
        const std::size_t margin = 2205;
        // A loaded machine may leave holes: the pitch of the single cycles.
        EXPECT_NEAR(audiotest::cycleFrequency(left, 44100, span->first + margin, span->last - margin), c.hz, 3.0);
        EXPECT_NEAR(audiotest::rms(left, span->first + margin, span->last - margin), 0.5 / std::sqrt(2.0), 0.03);
    }
}

}  // namespace
}  // namespace platform::player
