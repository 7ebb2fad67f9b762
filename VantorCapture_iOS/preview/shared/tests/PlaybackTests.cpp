// The preview's one player: fractions of a duration held to what can be played,
// a movie played to its end on the manual clock, pause and resume.

#include <App/PreviewShared/ImageSharedPresenter.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Player/Player.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace app {
namespace {

using platform::media::Time;

// Checks both directions: fractionTime gives no time when the input is unusable, while
// timeFraction falls back to 0.
TEST(PreviewPlayback, FractionsNeedAFiniteDurationAndAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double fraction;
        Time duration;
        std::optional<double> seconds;
    } cases[] = {
        {0.5, Time::make(10, 1), 5.0},
        {1.5, Time::make(10, 1), 10.0},
        {-0.2, Time::make(10, 1), 0.0},
        {nan, Time::make(10, 1), std::nullopt},
        {inf, Time::make(10, 1), std::nullopt},
        {0.5, Time::make(0, 1), std::nullopt},
        {0.5, Time::make(-3, 1), std::nullopt},
        {0.5, Time::invalid(), std::nullopt},
    };
    for (const auto &c : cases) {
        // Names the failing row, since all of them share the same assertions.
        SCOPED_TRACE(::testing::Message() << c.fraction << " of " << c.duration.value << "/" << c.duration.timescale);
        const auto time = fractionTime(c.fraction, c.duration);
        ASSERT_EQ(time.has_value(), c.seconds.has_value());
        if (time) {
            EXPECT_NEAR(time->seconds(), *c.seconds, 1e-9);
        }
    }
    EXPECT_EQ(timeFraction(Time::make(3, 1), Time::make(0, 1)), 0.0);
    // 30 s of 10 s would be 3 and is held to 1; below, 5/2 is 2.5 s, a quarter of 10 s.
    EXPECT_EQ(timeFraction(Time::make(30, 1), Time::make(10, 1)), 1.0);
    EXPECT_NEAR(timeFraction(Time::make(5, 2), Time::make(10, 1)), 0.25, 1e-12);
}

TEST(PreviewPlayback, AMoviePlaysToItsEndAndStopsTheVideoState)
{
    const auto movie = std::filesystem::temp_directory_path() / "preview-clip.mov";
    // Makes a one-second clip of ten frames, so seconds and fractions are the same number below.
    // The test needs ffmpeg on the path.
    const auto command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=32x24:rate=10:duration=1 -c:v libx264 "
                         "-pix_fmt yuv420p '" + movie.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto clock = std::make_shared<platform::dispatch::ManualClock>(platform::dispatch::Clock::TimePoint(std::chrono::hours(1)));
    // Installed before the presenter makes its player, so that playback moves only when the test
    // advances the clock.
    platform::dispatch::setClock(clock);
    {
        ImageSharedPresenter shared;
        std::vector<ImagePreviewState> states;
        int stopped = 0, paused = 0;
        double lastFraction = -1;
        shared.onStateChange = [&](ImagePreviewState s) { states.push_back(s); };
        shared.onStopped = [&] { ++stopped; };
        shared.onPaused = [&] { ++paused; };
        shared.onPlaybackTime = [&](double, double fraction) { lastFraction = fraction; };
        // A file that cannot be opened must not even create the player.
        EXPECT_FALSE(shared.playMovie(movie.parent_path() / "missing.mov"));
        EXPECT_FALSE(shared.hasPlayer());
        ASSERT_TRUE(shared.playMovie(movie));
        // Playback has already begun, but the state and the lights change only with this call.
        shared.videoDidStartPlaying();
        EXPECT_TRUE(shared.lightsOut());
        EXPECT_EQ(shared.state(), ImagePreviewState::video);
        // Advances 10 ms at a time and drains after each step, so observer blocks run close to the
        // moment they are due.
        auto step = [&](double seconds) {
            for (double t = 0; t < seconds; t += 0.01) {
                clock->advance(std::chrono::milliseconds(10));
                platform::dispatch::MainQueue::drain();
            }
        };
        step(0.5);
        EXPECT_NEAR(shared.player()->currentTime().seconds(), 0.5, 0.02);
        // Looser than the position check, because reports come every 1/30 s and the last one may
        // lag by about 0.033.
        EXPECT_NEAR(lastFraction, 0.5, 0.05);
        shared.pauseVideo();
        EXPECT_EQ(paused, 1);
        EXPECT_EQ(shared.state(), ImagePreviewState::hidden);
        // Time passes while paused, yet the position must stay where it was.
        step(0.3);
        EXPECT_NEAR(shared.player()->currentTime().seconds(), 0.5, 0.02) << "paused";
        // Yields no time and is ignored; the next call then seeks to 0.8 of one second.
        shared.seekVideo(std::numeric_limits<double>::quiet_NaN());
        shared.seekVideo(0.8);
        platform::dispatch::MainQueue::drain();
        EXPECT_NEAR(shared.player()->currentTime().seconds(), 0.8, 1e-6);
        shared.resumeVideo();
        // Only 0.2 s remain after the seek, so 0.5 s is enough to pass the end.
        step(0.5);
        EXPECT_EQ(stopped, 1);
        EXPECT_FALSE(shared.videoPlaying());
        EXPECT_EQ(shared.state(), ImagePreviewState::hidden);
        // Exact equality holds because reachedEnd passes 1.0 itself instead of a computed
        // fraction.
        EXPECT_EQ(lastFraction, 1.0);
        shared.tearDown();
        EXPECT_FALSE(shared.hasPlayer());
    }
    // Runs blocks still queued after the presenter is gone, while the manual clock is still
    // installed.
    platform::dispatch::MainQueue::drain();
    platform::dispatch::setClock(nullptr);
}

}  // namespace
}  // namespace app
