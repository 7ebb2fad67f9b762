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

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>
#include <thread>

namespace platform::player {
namespace {

using dispatch::MainQueue;

// Tones over stretches of time, silence elsewhere; each tone's phase counts
// from time zero, so a stretch read in pieces is the same as read whole. Read
// from samples worked out once, as a decoded sound is: computed per read, the
// pitch-keeping renderers' reads (about four times what they play, on the
// sound server's thread) ran a checked build's output dry on a loaded machine.
struct ToneSpan {
    double from, to, hz, amplitude;
};
class Tones final : public SoundSource {
public:
    Tones(double rate, std::uint32_t channels, std::vector<ToneSpan> spans)
        : rate_(rate), channels_(channels), spans_(std::move(spans))
    {
        double end = 0;
        for (const auto &span : spans_)
            end = std::max(end, span.to);
        samples_.resize(std::size_t(std::ceil(end * rate_)) + 1);
        for (std::size_t i = 0; i < samples_.size(); ++i)
            samples_[i] = at(std::int64_t(i));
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
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int64_t frame = first + std::int64_t(i);
            const float sample =
                frame >= 0 && std::size_t(frame) < samples_.size() ? samples_[std::size_t(frame)] : 0.0f;
            std::fill_n(samples + i * channels_, channels_, sample);
        }
    }

private:
    double rate_;
    std::uint32_t channels_;
    std::vector<ToneSpan> spans_;
    std::vector<float> samples_;  // at(frame) from frame 0 to the last span's end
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

// A speaker whose sound server is slow to answer: `delay` runs before each output opens.
class SlowSpeaker final : public audio::Backend {
public:
    SlowSpeaker(std::shared_ptr<audio::SimulatedAudioBackend> speaker, std::function<void()> delay)
        : speaker_(std::move(speaker)), delay_(std::move(delay))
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
        delay_();
        return speaker_->openOutputStream(std::move(request));
    }

private:
    std::shared_ptr<audio::SimulatedAudioBackend> speaker_;
    std::function<void()> delay_;
};

// Playback starts once the output is open: the sound from the play's time on is
// heard, however long the output took.
TEST_F(PlayerSound, AnOutputSlowToOpenLosesNoSound)
{
    // Half a second of the clock.
    audio::AudioSession::sharedInstance().setBackend(
        std::make_shared<SlowSpeaker>(speaker, [this] { clock->advance(std::chrono::milliseconds(500)); }));
    auto tones = load(2, {{0, 0.5, 440, 0.5}, {0.5, 2, 1250, 0.3}}, TimePitchAlgorithm::varispeed);
    player->play();
    ASSERT_EQ(speaker->outputStreamCount(), 1u);
    EXPECT_EQ(player->currentTime().seconds(), 0.0);
    const auto heard = listen(0.3);
    EXPECT_LT(differenceFrom(heard, 0, *tones, 0.0), 1e-5);
    EXPECT_NEAR(player->currentTime().seconds(), 0.3, 1e-9);
}

// An output that takes long to open: play() does not wait for it, the time runs
// from the play, and the sound joins where the time is when it is heard.
TEST_F(PlayerSound, AnOutputLateToOpenDoesNotHoldThePicture)
{
    // Two seconds of real time (an idle sink starting up).
    audio::AudioSession::sharedInstance().setBackend(
        std::make_shared<SlowSpeaker>(speaker, [] { std::this_thread::sleep_for(std::chrono::seconds(2)); }));
    auto tones = load(2, {{0, 0.5, 440, 0.5}, {0.5, 2, 1250, 0.3}}, TimePitchAlgorithm::varispeed);
    player->play();
    EXPECT_EQ(speaker->outputStreamCount(), 0u) << "play() waited for the output";
    clock->advance(std::chrono::milliseconds(300));
    MainQueue::drain();
    EXPECT_NEAR(player->currentTime().seconds(), 0.3, 1e-9);
    ASSERT_TRUE(MainQueue::runUntil([&] { return speaker->outputStreamCount() == 1; }, std::chrono::seconds(60)));
    const auto heard = listen(0.2);
    EXPECT_LT(differenceFrom(heard, 0, *tones, 0.3), 1e-5);
    EXPECT_NEAR(player->currentTime().seconds(), 0.5, 1e-9);
    EXPECT_FALSE(player->soundError());
    audio::AudioSession::sharedInstance().setBackend(speaker);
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

// A sound card on the manual clock, as PulseAudio drives one: opening the output
// fills its buffer at once (two blocks), then every 10 ms it plays 10 ms and asks
// for a block whenever fewer than two wait; each frame is heard kDeviceDelay after
// it leaves the buffer, and each render call is told its latency (what waits,
// and that delay).
class BufferedSpeaker final : public audio::Backend, public std::enable_shared_from_this<BufferedSpeaker> {
public:
    static constexpr double kDeviceDelay = 0.03;
    static constexpr std::size_t kTickFrames = 160;    // 10 ms at 16 kHz
    static constexpr std::size_t kBlockFrames = 800;   // 50 ms

    explicit BufferedSpeaker(std::shared_ptr<dispatch::ManualClock> clock) : clock_(std::move(clock)) {}
    std::string name() const override { return "buffered"; }
    std::optional<std::vector<audio::PortDescription>> inputs() override { return std::vector<audio::PortDescription>{}; }
    std::vector<audio::PortDescription> outputs() override { return {}; }
    audio::RecordPermission recordPermission() override { return audio::RecordPermission::granted; }
    void requestRecordPermission(std::function<void(bool)> answer) override { answer(true); }
    void setRouteChangeHandler(std::function<void(audio::RouteChangeReason)>) override {}
    std::expected<std::unique_ptr<audio::InputStream>, audio::SessionError>
    openInputStream(audio::InputStreamRequest) override
    {
        return std::unexpected(audio::SessionError::notSupported);
    }
    std::expected<std::unique_ptr<audio::OutputStream>, audio::SessionError>
    openOutputStream(audio::OutputStreamRequest request) override
    {
        render_ = std::move(request.render);
        rate_ = request.format.sampleRate;
        buffer_.clear();
        fill();
        struct Stream final : audio::OutputStream {
            explicit Stream(std::weak_ptr<BufferedSpeaker> speaker) : speaker(std::move(speaker)) {}
            ~Stream() override { stop(); }
            void stop() override
            {
                if (auto alive = speaker.lock())
                    alive->render_ = nullptr;
            }
            std::weak_ptr<BufferedSpeaker> speaker;
        };
        return std::make_unique<Stream>(weak_from_this());
    }

    // Plays 10 ms (the clock moves with it); what is heard, and when.
    void tick()
    {
        const double now = seconds();
        const std::size_t take = std::min(kTickFrames, buffer_.size());
        for (std::size_t i = 0; i < take; ++i) {
            heard.push_back(buffer_.front());
            heardAt.push_back(now + double(i) / rate_ + kDeviceDelay);
            buffer_.pop_front();
        }
        clock_->advance(std::chrono::milliseconds(10));
        fill();
    }
    std::vector<float> heard;
    std::vector<double> heardAt;

private:
    double seconds() const { return std::chrono::duration<double>(clock_->now().time_since_epoch()).count(); }
    void fill()
    {
        while (render_ && buffer_.size() < 2 * kBlockFrames) {
            std::vector<float> block(kBlockFrames, 0.0f);
            render_(block.data(), block.size(), std::int64_t((double(buffer_.size()) / rate_ + kDeviceDelay) * 1e9));
            buffer_.insert(buffer_.end(), block.begin(), block.end());
        }
    }

    std::shared_ptr<dispatch::ManualClock> clock_;
    audio::RenderFunction render_;
    double rate_ = 16000;
    std::deque<float> buffer_;
};

// Clicks (10 ms of 2 kHz) at every quarter second from time zero: each is heard
// when the player's time reaches it, the first from its start, after a play
// from the start, a pause and a play again, and a seek.
TEST_F(PlayerSound, ClicksAreHeardWhenTheTimeReachesThemOnABufferedOutput)
{
    auto device = std::make_shared<BufferedSpeaker>(clock);
    audio::AudioSession::sharedInstance().setBackend(device);
    std::vector<ToneSpan> clicks;
    for (int k = 0; k < 12; ++k)
        clicks.push_back({k * 0.25, k * 0.25 + 0.01, 2000, 0.8});
    load(3, clicks, TimePitchAlgorithm::spectral);
    std::vector<std::pair<double, double>> shown;  // clock, player time
    auto clockSeconds = [&] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };
    auto run = [&](double seconds) {
        for (int i = 0; i < int(std::lround(seconds * 100)); ++i) {
            shown.emplace_back(clockSeconds(), player->currentTime().seconds());
            device->tick();
            MainQueue::drain();
        }
    };
    shown.emplace_back(clockSeconds(), 0.0);
    player->play();
    run(0.6);  // the clicks at 0, 0.25 and 0.5 s
    player->pause();
    run(0.2);
    player->play();  // from where it paused: the clicks at 0.75 and 1 s
    run(0.6);
    player->seek(Time::make(2, 1));  // those at 2, 2.25 and 2.5 s
    run(0.7);
    shown.emplace_back(clockSeconds(), player->currentTime().seconds());
    // Each click's first loud sample, when it was heard, and what the picture showed then.
    std::vector<std::pair<double, double>> heardClicks;  // clock, the time shown then
    for (std::size_t i = 0, quietSince = 0; i < device->heard.size(); ++i) {
        if (std::fabs(device->heard[i]) < 0.05)
            continue;
        if (i - quietSince > 1600 || (heardClicks.empty() && quietSince == 0)) {
            const double at = device->heardAt[i];
            const auto after = std::find_if(shown.begin(), shown.end(), [&](const auto &s) { return s.first >= at; });
            ASSERT_TRUE(after != shown.end() && after != shown.begin());
            const auto before = after - 1;
            heardClicks.emplace_back(
                at, before->second + (after->second - before->second) * (at - before->first) / (after->first - before->first));
            // Whole from its start: its first 5 ms at full level.
            EXPECT_NEAR(audiotest::rms(device->heard, i, i + 80), 0.8 / std::sqrt(2.0), 0.05) << at;
        }
        quietSince = i;
    }
    const std::vector<double> expected = {0, 0.25, 0.5, 0.75, 1.0, 2.0, 2.25, 2.5};
    ASSERT_EQ(heardClicks.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        // The first loud sample is within a cycle of the click's start (0.5 ms).
        EXPECT_NEAR(heardClicks[k].second, expected[k], 0.002) << "click at " << expected[k];
    audio::AudioSession::sharedInstance().setBackend(speaker);
}

// Playing again after a pause on a buffered output: the time runs on at once (it
// does not stand until the sound played from there is heard, 130 ms later), and the
// sound heard then is the sound of the time shown then.
TEST_F(PlayerSound, PlayingAgainMovesThePictureAtOnceOnABufferedOutput)
{
    auto device = std::make_shared<BufferedSpeaker>(clock);
    audio::AudioSession::sharedInstance().setBackend(device);
    auto tones = load(3, {{0, 3, 440, 0.5}}, TimePitchAlgorithm::varispeed);
    auto clockSeconds = [&] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            device->tick();
            MainQueue::drain();
        }
    };
    player->play();
    run(40);
    player->pause();
    run(20);
    const double pausedAt = player->currentTime().seconds();
    const double playedAt = clockSeconds();
    player->play();
    run(1);
    EXPECT_NEAR(player->currentTime().seconds(), pausedAt + 0.01, 1e-6);
    run(30);
    EXPECT_NEAR(player->currentTime().seconds(), pausedAt + 0.31, 0.005);
    // What is heard from the play on is the tone at the time shown when it is heard.
    const auto first = std::find_if(device->heardAt.begin(), device->heardAt.end(), [&](double at) {
        return at >= playedAt + 0.2;
    });
    ASSERT_TRUE(first != device->heardAt.end());
    const std::size_t from = std::size_t(first - device->heardAt.begin());
    ASSERT_GT(device->heard.size(), from + 400);
    const double shownThen = pausedAt + (*first - playedAt);
    // Within a sample or two of it (the block's start is rounded to a frame).
    double best = 1;
    for (int shift = -2; shift <= 2; ++shift) {
        double worst = 0;
        for (std::size_t i = 0; i < 400; ++i)
            worst = std::max(worst, double(std::fabs(device->heard[from + i] -
                                                     tones->at(std::llround(shownThen * kRate) + shift + std::int64_t(i)))));
        best = std::min(best, worst);
    }
    EXPECT_LT(best, 1e-4) << "the sound heard at " << *first << " is not the tone at " << shownThen;
    audio::AudioSession::sharedInstance().setBackend(speaker);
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

// A sink's monitor recorded on a PulseAudio connection of the test's own, each
// sample placed on the monotonic clock (the dispatch clock's) at the time the
// sink plays it: the time a fragment is read less the stream's latency (which
// is negative on a monitor: its sound is handed out before the sink's clock
// reaches it).
class TimedMonitor {
public:
    TimedMonitor(const std::string &sink, int rate) : rate_(rate)
    {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "timed monitor");
        pa_context_set_state_callback(context_, [](pa_context *, void *loop) { wake(loop); }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0)
            return;
        pa_threaded_mainloop_lock(loop_);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               pa_context_get_state(context_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), 1};
            const auto tenMilliseconds = std::uint32_t(rate / 100 * sizeof(float));
            stream_ = pa_stream_new(context_, "timed monitor", &spec, nullptr);
            pa_stream_set_read_callback(
                stream_, [](pa_stream *, std::size_t, void *self) { static_cast<TimedMonitor *>(self)->read(); }, this);
            pa_buffer_attr attributes{};
            attributes.maxlength = std::uint32_t(-1);
            attributes.fragsize = tenMilliseconds;
            const std::string monitor = sink + ".monitor";
            const bool recording =
                connected(stream_, pa_stream_connect_record(stream_, monitor.c_str(), &attributes,
                                                            pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                                                              PA_STREAM_AUTO_TIMING_UPDATE)));
            // Silence played into the sink at 10 ms: it renders in small blocks, as a
            // sound card does, rather than seconds ahead as an idle null sink does.
            quiet_ = pa_stream_new(context_, "timed monitor's silence", &spec, nullptr);
            pa_stream_set_write_callback(
                quiet_,
                [](pa_stream *stream, std::size_t bytes, void *) {
                    std::vector<char> zeros(bytes, 0);
                    pa_stream_write(stream, zeros.data(), zeros.size(), nullptr, 0, PA_SEEK_RELATIVE);
                },
                nullptr);
            pa_buffer_attr quietAttributes{};
            quietAttributes.maxlength = std::uint32_t(-1);
            quietAttributes.tlength = tenMilliseconds;
            quietAttributes.prebuf = std::uint32_t(-1);
            quietAttributes.minreq = std::uint32_t(-1);
            ready_ = recording && connected(quiet_, pa_stream_connect_playback(quiet_, sink.c_str(), &quietAttributes,
                                                                              PA_STREAM_ADJUST_LATENCY, nullptr, nullptr));
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~TimedMonitor()
    {
        if (loop_)
            pa_threaded_mainloop_stop(loop_);
        if (stream_)
            pa_stream_unref(stream_);
        if (quiet_)
            pa_stream_unref(quiet_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_threaded_mainloop_free(loop_);
    }
    bool ready() const { return ready_; }
    // The latency of the latest fragment read (s; huge before any).
    double latency() const { return lastLatency_.load(); }

    // Each sample recorded so far with the monotonic time (s) at which it is played.
    struct Heard {
        std::vector<float> samples;
        std::vector<double> seconds;
    };
    Heard heard()
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    static void wake(void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); }
    // With the loop's lock: waits for a stream whose connect call gave `connecting`.
    bool connected(pa_stream *stream, int connecting)
    {
        pa_stream_set_state_callback(stream, [](pa_stream *, void *loop) { wake(loop); }, loop_);
        while (connecting == 0 && PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) &&
               pa_stream_get_state(stream) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(loop_);
        return connecting == 0 && pa_stream_get_state(stream) == PA_STREAM_READY;
    }
    // On the loop's thread.
    void read()
    {
        while (pa_stream_readable_size(stream_) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
                return;
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            pa_usec_t latency = 0;
            int negative = 0;
            const bool timed = pa_stream_get_latency(stream_, &latency, &negative) == 0;
            const double first = now - (negative ? -1.0 : 1.0) * double(latency) * 1e-6;
            const std::size_t count = bytes / sizeof(float);
            lastLatency_.store(timed ? (negative ? -1.0 : 1.0) * double(latency) * 1e-6 : 1e9);
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = 0; i < count; ++i) {
                    heard_.samples.push_back(data ? static_cast<const float *>(data)[i] : 0.0f);
                    heard_.seconds.push_back(timed ? first + double(i) / rate_ : -1);
                }
            }
            pa_stream_drop(stream_);
        }
    }

    int rate_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_stream *quiet_ = nullptr;
    bool ready_ = false;
    std::atomic<double> lastLatency_{1e9};
    std::mutex mutex_;
    TimedMonitor::Heard heard_;  // guarded by mutex_
};

// A click track: a 2 kHz burst of 10 ms at every quarter second from time zero.
constexpr double kClickEvery = 0.25;
constexpr int kClicks = 8;

// The player's sound and its picture: every click is heard when the player's
// time (what the picture shows) reaches it, within 20 ms, the first one at time
// zero included and whole (no sound is lost at play).
TEST_F(PlayerPulseSound, ClicksAreHeardWithTheirPictures)
{
    TimedMonitor monitor("out", 44100);
    ASSERT_TRUE(monitor.ready());
    // Once what the monitor held from before is read, its times are those of the sink.
    for (int i = 0; i < 1000 && std::fabs(monitor.latency()) > 0.01; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_LT(std::fabs(monitor.latency()), 0.01);

    std::vector<ToneSpan> clicks;
    for (int k = 0; k < kClicks; ++k)
        clicks.push_back({k * kClickEvery, k * kClickEvery + 0.01, 2000, 0.8});
    auto player = Player::make();
    player->replaceCurrentItem(
        PlayerItem::make(std::make_shared<Sounding>(kClicks * kClickEvery, std::make_shared<Tones>(44100, 2, clicks))));
    // What the picture shows: the player's time against the clock, read as often as the main thread can.
    std::vector<std::pair<double, double>> shown;  // clock, player time
    auto clockNow = [] {
        return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
    };
    // Until play() returns the picture shows time zero.
    shown.emplace_back(clockNow(), 0.0);
    player->play();
    ASSERT_FALSE(player->soundError()) << *player->soundError();
    MainQueue::runUntil([&] {
        shown.emplace_back(clockNow(), player->currentTime().seconds());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        return player->rate() == 0;
    }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto heard = monitor.heard();
    player.reset();
    // Where each click starts in the recording (the first loud sample after a
    // quiet 100 ms), and its level (each whole: the first too).
    std::vector<double> heardAt;
    std::vector<std::size_t> clickStarts;
    for (std::size_t i = 0, quietSince = 0; i < heard.samples.size(); ++i) {
        if (std::fabs(heard.samples[i]) < 0.05)
            continue;
        if (i - quietSince > 4410 || (heardAt.empty() && quietSince == 0)) {
            heardAt.push_back(heard.seconds[i]);
            clickStarts.push_back(i);
        }
        quietSince = i;
    }
    ASSERT_EQ(heardAt.size(), std::size_t(kClicks));
    // The first at its full level from its start (not faded in). A loaded machine
    // may leave holes in the later ones (an output run dry): not looked at.
    EXPECT_NEAR(audiotest::rms(heard.samples, clickStarts[0], clickStarts[0] + 441), 0.8 / std::sqrt(2.0), 0.05);
    for (int k = 0; k < kClicks; ++k) {
        // The player's time at the clock time the click was heard.
        const auto after = std::find_if(shown.begin(), shown.end(), [&](const auto &s) { return s.first >= heardAt[k]; });
        ASSERT_TRUE(after != shown.end() && after != shown.begin()) << k;
        const auto before = after - 1;
        const double shownThen = before->second + (after->second - before->second) * (heardAt[k] - before->first) /
                                                     (after->first - before->first);
        EXPECT_NEAR(shownThen, k * kClickEvery, 0.02) << "click " << k;
    }
}

}  // namespace
}  // namespace platform::player
