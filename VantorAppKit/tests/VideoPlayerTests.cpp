// The preview player on a manual clock: clip times, stepping, slow-motion spans and rates.

#include <VantorAppKit/VideoPlayer.h>

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/Clips.h"
#include "support/Times.h"
#include "../../Platform/Audio/tests/support/SoundAnalysis.h"
#include "../../Platform/Media/tests/support/MovieProbe.h"

namespace appkit {
namespace {

using platform::dispatch::MainQueue;
using testing::sec;
using testing::span;
using testing::trimmed;

// Passes images through untouched and offers no composition, so its one visible effect in a test
// is the list of rates handed to setRenderSpeed, kept in call order.
class SpeedLook final : public Filter {
public:
    UUID identifier() const override { return id; }
    std::string name() const override { return "Speed"; }
    double intensity() const override { return 1; }
    void setIntensity(double) override {}
    std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &, std::optional<AffineTransform>,
                                                     const Image &, const EditedVideo &, std::optional<MediaTime>) override
    {
        return std::nullopt;
    }
    Image outputImage(const Image &image) override { return image; }
    FilterInfo info() const override { return FilterInfo{"Speed", id, 1, false}; }
    std::vector<std::shared_ptr<WatermarkElement>> watermarks() const override { return {}; }
    void setRenderSpeed(float rate) override { speeds.push_back(rate); }
    UUID id = UUID::random();
    std::vector<float> speeds;
};

// A look that records how it is asked for its composition.
class AskedLook final : public Filter {
public:
    // One entry per videoComposition call. The asset is held by shared pointer so a test can
    // compare identity with the project's composition; for the overlay it is enough to know
    // whether one was given.
    struct Asked {
        std::shared_ptr<Asset> asset;
        std::optional<AffineTransform> transform;
        bool overlay;
        std::optional<MediaTime> frameDuration;
    };
    UUID identifier() const override { return id; }
    std::string name() const override { return "Asked"; }
    double intensity() const override { return 1; }
    void setIntensity(double) override {}
    std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &asset,
                                                     std::optional<AffineTransform> transform, const Image &overlay,
                                                     const EditedVideo &, std::optional<MediaTime> frameDuration) override
    {
        // The arguments are stored before nullopt is returned, so a call counts as asked even
        // though the player gets no composition from it.
        asked.push_back({asset, transform, overlay != nullptr, frameDuration});
        return std::nullopt;
    }
    Image outputImage(const Image &image) override { return image; }
    FilterInfo info() const override { return FilterInfo{"Asked", id, 1, false}; }
    std::vector<std::shared_ptr<WatermarkElement>> watermarks() const override { return {}; }
    void setRenderSpeed(float) override {}
    UUID id = UUID::random();
    std::vector<Asked> asked;
};

class AskedLookProvider final : public FilterProvider {
public:
    explicit AskedLookProvider(std::shared_ptr<Filter> look) : look_(std::move(look)) {}
    std::shared_ptr<Filter> filter(const FilterInfo &info) override
    {
        // Matches by identifier, so the look is found from the FilterInfo stored in an edit; any
        // other info gets null.
        return info.identifier == look_->identifier() ? look_ : nullptr;
    }

private:
    std::shared_ptr<Filter> look_;
};

class Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock goes in before the player is made, so the player's construction already
        // runs on test time.
        platform::dispatch::setClock(clock);
        player = VideoPlayer::make();
    }
    void TearDown() override
    {
        // The player goes first, then the queue is drained while the manual clock is still
        // installed, so blocks it left behind run before the default clock returns and do not
        // spill into the next test.
        player.reset();
        MainQueue::drain();
        platform::dispatch::setClock(nullptr);
    }
    // Moves time in 10 ms steps and drains the main queue after each, so queued work runs close to
    // the moment it falls due rather than after one big jump. Positions seen by a test are
    // therefore good to about one step.
    void advance(double seconds)
    {
        // The small slack absorbs rounding in the repeated sum of 0.01: advance(0.6) makes 60
        // steps, not a 61st when the sum lands just under 0.6.
        for (double done = 0; done < seconds - 1e-9; done += 0.01) {
            clock->advance(std::chrono::milliseconds(10));
            MainQueue::drain();
        }
    }
    // Seeks and waits for the seek's callback.
    void seekTo(double seconds)
    {
        bool done = false;
        player->seek(sec(seconds), [&] { done = true; });
        MainQueue::drain();
        // A failed ASSERT leaves this helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_TRUE(done);
    }
    double stepTo(bool next)
    {
        bool done = false;
        if (next)
            player->seekToNextClip([&] { done = true; });
        else
            player->seekToPreviousClip([&] { done = true; });
        MainQueue::drain();
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void and this one returns the position reached.
        EXPECT_TRUE(done);
        return player->currentTime().seconds();
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock =
        std::make_shared<platform::dispatch::ManualClock>(platform::dispatch::Clock::TimePoint(std::chrono::hours(1)));
    std::shared_ptr<VideoPlayer> player;
};

// Three clips of 2 s each (trimmed lengths); the third trimmed to 1-3 s of a 4 s clip.
std::shared_ptr<EditedVideo> threeClips(std::optional<TimeRange> slowMoOfThird)
{
    const auto a = URLAsset::make(testing::clip(testing::kClip320Sine));
    const auto b = URLAsset::make(testing::clip(testing::kClip120));
    const auto c = URLAsset::make(testing::clip(testing::kClip30WithSine));
    // The edits sit end to end at 0, 2 and 4 s, 6 s in total. Since the third starts at 1 s of its
    // source, source time t in it lands at project time t + 3. The slow-motion range is given in
    // source time.
    return EditedVideo::make({a, b, c},
                             {{a, trimmed(a, 0, 2)}, {b, trimmed(b, 0, 2)}, {c, trimmed(c, 1, 3, slowMoOfThird)}}, {},
                             nullptr, {}, "p", false).value();
}

TEST_F(Player, ClipTimesEndsAndStepping)
{
    // Filled from the load onwards and not cleared after the stepping below, so a clip end
    // reported by one of those seeks would also break the final comparison.
    std::vector<double> ends;
    player->set(threeClips(std::nullopt), nullptr, [&](const MediaTime &t) { ends.push_back(t.seconds()); });
    ASSERT_EQ(player->clipTimes().size(), 3u);
    EXPECT_EQ(player->clipTimes()[0].seconds(), 0);
    EXPECT_EQ(player->clipTimes()[1].seconds(), 2);
    EXPECT_EQ(player->clipTimes()[2].seconds(), 4);

    struct Step {
        double at;
        bool next;
        double to;
    };
    // Previous goes to the clip before the current one, not to the start of the current one: from
    // 3 s it lands on 0, not 2. Next from the last clip wraps to 0, and previous in the first
    // stays at 0. A time exactly on a boundary belongs to the later clip, so 2 s steps to 0 or 4.
    for (const Step &s : {Step{3, true, 4}, Step{3, false, 0}, Step{5, true, 0}, Step{2, false, 0}, Step{2, true, 4},
                          Step{5, false, 2}, Step{0, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << (s.next ? "next" : "previous") << " from " << s.at);
        seekTo(s.at);
        EXPECT_DOUBLE_EQ(stepTo(s.next), s.to);
    }

    // Every clip end is reported with the time it was reached.
    seekTo(0);
    player->play();
    advance(6.3);
    // The times are compared exactly, so the callback has to carry the boundary itself. The 0.3 s
    // played beyond the 6 s end shows that playback stops there and adds no fourth report.
    EXPECT_EQ(ends, (std::vector<double>{2, 4, 6}));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(Player, LoadingAsksTheLookWithoutAFrameDurationAndRebuildsWithAMillisecond)
{
    const auto look = std::make_shared<AskedLook>();
    const auto clip = URLAsset::make(testing::clip(testing::kClip120));
    EditFields fields;
    // The edit carries just the look's info; the player gets the object itself back through the
    // provider passed to set().
    fields.filter = look->info();
    const auto video = EditedVideo::make({clip}, {{clip, Edit::make(clip, fields)}}, {}, nullptr, {}, "p", false).value();
    player->set(video, std::make_shared<AskedLookProvider>(look), {});
    ASSERT_EQ(look->asked.size(), 1u);
    EXPECT_EQ(look->asked[0].asset, video->composition());
    EXPECT_FALSE(look->asked[0].transform);
    EXPECT_FALSE(look->asked[0].overlay);
    EXPECT_FALSE(look->asked[0].frameDuration);

    struct Case {
        const char *name;
        std::function<void()> step;
    };
    // Both cases run in order on the same loaded player, so the second refreshes with the look the
    // first one set.
    for (const Case &c : {Case{"the look set", [&] { player->setFilter(look); }},
                          Case{"a refresh while paused", [&] {
                               player->pause();
                               player->updateVideoComposition();
                           }}}) {
        SCOPED_TRACE(c.name);
        // Counting from here makes each case answer for its own single request, whatever came
        // before.
        const std::size_t before = look->asked.size();
        c.step();
        ASSERT_EQ(look->asked.size(), before + 1);
        EXPECT_EQ(look->asked.back().asset, video->composition());
        ASSERT_TRUE(look->asked.back().frameDuration);
        EXPECT_EQ(*look->asked.back().frameDuration, MediaTime::make(1, 1000));
    }
}

TEST_F(Player, SlowMotionSpansAreCutToTheClip)
{
    struct Case {
        const char *name;
        std::optional<TimeRange> range;
        std::vector<std::pair<double, double>> spans;
    };
    // The third clip keeps source 1-3 s. A span of 0.5-1.5 is cut to 1-1.5, which is 4-4.5 in the
    // project; 2.5-4.5 is cut to 2.5-3, which is 5.5-6. The cases without a span follow those with
    // one, so observers left over from an earlier load would show in the count.
    for (const Case &c : {Case{"starts before the trim", span(0.5, 1.5), {{4, 4.5}}},
                          Case{"ends after the trim", span(2.5, 4.5), {{5.5, 6}}},
                          Case{"empty", span(2, 2), {}}, Case{"none", std::nullopt, {}}}) {
        SCOPED_TRACE(c.name);
        player->set(threeClips(c.range), nullptr, {});
        // Fatal, since the loop below indexes the player's ranges by the expected count.
        ASSERT_EQ(player->slowMoRanges().size(), c.spans.size());
        for (std::size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_DOUBLE_EQ(player->slowMoRanges()[i].start.seconds(), c.spans[i].first);
            EXPECT_DOUBLE_EQ(player->slowMoRanges()[i].end().seconds(), c.spans[i].second);
        }
        // The periodic and clip-end observers, and two slow-motion observers only with a span:
        // those of the previous project went at this load.
        EXPECT_EQ(player->player()->timeObserverCount(), c.spans.empty() ? 2u : 4u);
    }
}

TEST_F(Player, SlowMotionPlaysAtTheFactorsRate)
{
    struct Case {
        float rate;
        float want;
    };
    // The wanted values equal 30 divided by the clip's frame rate: 30 / 240 = 0.125, and 30 fps
    // stays at normal speed. All are powers of two, so exact float comparison holds.
    for (const Case &c : {Case{120, 0.25f}, Case{240, 0.125f}, Case{60, 0.5f}, Case{30, 1.0f}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(VideoPlayer::slowMoRate(c.rate), c.want);
    }
    // Without a known frame rate the result is the one for 120 fps.
    EXPECT_EQ(VideoPlayer::slowMoRate(std::nullopt), 0.25f);

    // A 120 fps clip slowed from 0.5 s to 1 s, then played through.
    const auto fast = URLAsset::make(testing::clip(testing::kClip120Sine));
    const auto video = EditedVideo::make({fast}, {{fast, trimmed(fast, 0, 2, span(0.5, 1.0))}}, {}, nullptr, {}, "p", false).value();
    auto look = std::make_shared<SpeedLook>();
    // The look is set before the project and no provider is passed, so the speed checks below
    // depend on it staying in place through set().
    player->setFilter(look);
    player->set(video, nullptr, {});
    player->play();
    EXPECT_EQ(player->player()->rate(), 1.0f);
    advance(0.6);
    EXPECT_EQ(player->player()->rate(), 0.25f);
    EXPECT_EQ(look->speeds.back(), 0.25f);
    // Of the 0.6 s, 0.5 s run at full rate and 0.1 s at a quarter, giving 0.525 s. The tolerance
    // is just over one 10 ms step.
    EXPECT_NEAR(player->currentTime().seconds(), 0.5 + 0.1 * 0.25, 0.011);
    advance(2.0);  // 0.5 s of the span takes 2 s
    EXPECT_EQ(player->player()->rate(), 1.0f);
    EXPECT_EQ(look->speeds.back(), 1.0f);

    // play() inside a span takes the span's rate at once.
    player->pause();
    // The middle of the 0.5-1 s span. The clock is not moved after play(), so the rate cannot come
    // from crossing the span's start.
    seekTo(0.75);
    player->play();
    EXPECT_EQ(player->player()->rate(), 0.25f);
}

TEST_F(Player, ReplaysFromTheStartWhenAsked)
{
    const auto clip = URLAsset::make(testing::clip(testing::kClip320Sine));
    // With no edits listed, the whole 2 s clip is the project.
    player->set(EditedVideo::make({clip}, {}, {}, nullptr, {}, "p", false).value(), nullptr, {});
    player->setReplayWhenDone(true);
    player->play();
    advance(2.3);
    EXPECT_TRUE(player->isPlaying());
    // 2.3 s of play on a 2 s project leaves the position near 0.3 s if it wrapped. The next 2.3 s
    // then cross the end again, this time with replay off, and playback rests exactly at 2.
    EXPECT_LT(player->currentTime().seconds(), 1.0);
    player->setReplayWhenDone(false);
    advance(2.3);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime().seconds(), 2.0);
    // Toggling at the end starts again from zero.
    player->togglePlayback();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentTime().seconds(), 0.0);
    // A frame has to be there right after the restart, before the clock moves.
    ASSERT_TRUE(player->player()->currentFrame());
}

}  // namespace
}  // namespace appkit

namespace appkit {
namespace {

// The project's sound on the simulated speaker, the clock running with it.
class PlayerSound : public Player {
protected:
    void SetUp() override
    {
        // The audio session is shared by the whole process, so the simulated speaker is set before
        // the base fixture makes the player and removed after the player is gone.
        platform::audio::AudioSession::sharedInstance().setBackend(speaker);
        Player::SetUp();
    }
    void TearDown() override
    {
        Player::TearDown();
        platform::audio::AudioSession::sharedInstance().setBackend(nullptr);
    }
    // The speaker plays `seconds` in 10 ms blocks; the left channel of it.
    std::vector<float> listen(double seconds)
    {
        std::vector<float> heard;
        for (double done = 0; done < seconds - 1e-9; done += 0.01) {
            // 441 frames are 10 ms at 44100 Hz, matching the clock step below, so sound and time
            // advance together.
            auto block = speaker->play(441);
            // 441 stereo frames are 882 samples. A short or empty block is filled with silence,
            // which keeps the index in the result equal to elapsed time.
            block.resize(882, 0.0f);
            const auto left = audiotest::channelOf(block, 2);
            heard.insert(heard.end(), left.begin(), left.end());
            clock->advance(std::chrono::milliseconds(10));
            MainQueue::drain();
        }
        return heard;
    }
    static std::size_t at(double seconds) { return std::size_t(seconds * 44100); }
    // The level ffmpeg reads from `from`-`to` s of a clip's sound made stereo (as the
    // player makes it), linear.
    static double ffmpegLevel(const std::filesystem::path &clip, double from, double to)
    {
        // ffmpeg logs to stderr, hence the redirect into the captured output.
        const std::string out = movietest::run("ffmpeg -hide_banner -nostats -i " + movietest::shellQuote(clip.string()) +
                                               " -af atrim=" + std::to_string(from) + ":" + std::to_string(to) +
                                               ",aformat=sample_fmts=flt:channel_layouts=stereo,astats -f null - 2>&1");
        // astats prints its overall figures after those of each channel, so the last match is the
        // level over both channels.
        const auto at = out.rfind("RMS level dB:");
        // 13 is the length of the searched label. Decibels become linear as 10^(dB/20), so -20 dB
        // gives 0.1. The -1 for a missing figure makes the callers' tolerance negative, and their
        // comparison fails.
        return at == std::string::npos ? -1 : std::pow(10.0, std::stod(out.substr(at + 13)) / 20);
    }

    std::shared_ptr<platform::audio::SimulatedAudioBackend> speaker = platform::audio::SimulatedAudioBackend::makePhone();
};

// Two clips with a 440 Hz sine, the second muted: the first is heard at its
// pitch and at the level ffmpeg reads from the clip, without dips; the second not.
TEST_F(PlayerSound, PlaysTheClipsSoundWithTheProjectsMix)
{
    const auto a = URLAsset::make(testing::clip(testing::kClip320Sine));
    const auto c = URLAsset::make(testing::clip(testing::kClip30WithSine));
    player->set(EditedVideo::make({a, c}, {{a, trimmed(a, 0, 2)}, {c, trimmed(c, 1, 3, std::nullopt, true)}}, {}, nullptr,
                                  {}, "p", false).value(),
                nullptr, {});
    player->play();
    // Two clips of 2 s plus 0.2 s after the end.
    const auto heard = listen(4.2);
    EXPECT_NEAR(audiotest::frequency(heard, 44100, at(0.1), at(1.9)), 440.0, 1.0);
    const double level = ffmpegLevel(testing::clip(testing::kClip320Sine), 0.1, 1.9);
    EXPECT_NEAR(audiotest::rms(heard, at(0.1), at(1.9)), level, level * 0.05);
    // 441 samples hold a little over four cycles of the sine, so its own zero crossings do not
    // count as dips.
    EXPECT_EQ(audiotest::longestQuiet(heard, at(0.1), at(1.9), 441, level * 0.7), 0u);
    // Covers the muted clip and the time after the project's end, starting 50 ms late to clear the
    // cut.
    EXPECT_LT(audiotest::rms(heard, at(2.05), at(4.2)), 1e-4);
}

// A slow-motion span plays four times slower with the sine at its pitch.
TEST_F(PlayerSound, SlowMotionKeepsThePitch)
{
    const auto fast = URLAsset::make(testing::clip(testing::kClip120Sine));
    player->set(EditedVideo::make({fast}, {{fast, trimmed(fast, 0, 2, span(0.5, 1.0))}}, {}, nullptr, {}, "p", false).value(),
                nullptr, {});
    player->play();
    const auto heard = listen(3.0);
    // The span ends at 0.5 + 0.5 / 0.25 = 2.5 s of listening, so by 3 s the rate is back to
    // normal.
    EXPECT_EQ(player->player()->rate(), 1.0f);
    // 0.5 s of the clip, then its slowed half second over 2 s.
    EXPECT_NEAR(audiotest::frequency(heard, 44100, at(0.1), at(0.45)), 440.0, 2.0);
    // The window lies inside the slowed stretch from 0.5 to 2.5 s. Sound merely stretched to a
    // quarter speed would read 110 Hz here.
    EXPECT_NEAR(audiotest::cycleFrequency(heard, 44100, at(0.6), at(2.4)), 440.0, 2.0);
    // The reference is read in source time, from inside the same half second that is heard slowed.
    const double level = ffmpegLevel(testing::clip(testing::kClip120Sine), 0.55, 0.95);
    EXPECT_NEAR(audiotest::rms(heard, at(0.6), at(2.4)), level, level * 0.05);
    EXPECT_EQ(audiotest::longestQuiet(heard, at(0.6), at(2.4), 441, level * 0.7), 0u);
}

}  // namespace
}  // namespace appkit
