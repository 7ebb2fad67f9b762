// The player on a manual clock: time, rates, the item's end, boundaries, seeks.

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Player/Player.h>

#include <gtest/gtest.h>

namespace platform::player {
namespace {

using dispatch::MainQueue;

// A source of fixed length that hands out a fresh 2x2 picture on each request and records the
// requested time in asked, so a test can check which moment the player wanted a frame for.
class Still final : public PlayerSource {
public:
    explicit Still(double seconds) : duration_(Time::fromSeconds(seconds, 600)) {}
    Time duration() const override { return duration_; }
    Image frameAt(const Time &time) override
    {
        asked.push_back(time.seconds());
        return media::PixelBuffer::make(2, 2, media::pixel_format::bgra32);
    }
    std::vector<double> asked;

private:
    Time duration_;
};

class Playing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock goes in before the player is made, so the player never starts out on
        // real time.
        dispatch::setClock(clock);
        player = Player::make();
        source = std::make_shared<Still>(10);
        player->replaceCurrentItem(PlayerItem::make(source));
    }
    void TearDown() override
    {
        // The order matters: the player goes first, then work still queued runs while the manual
        // clock is installed, and only then is that clock taken away.
        player.reset();
        MainQueue::drain();
        dispatch::setClock(nullptr);
    }
    // Moves the clock in display-refresh steps, running what falls due.
    void advance(double seconds, double step = 0.01)
    {
        // The small tolerance absorbs rounding in the repeated addition. Without it, fifty steps
        // of 0.01 summing to just under 0.5 would let a 51st step through.
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock->advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(step)));
            MainQueue::drain();
        }
    }
    // One jump of the clock (timers fold into one firing).
    void jump(double seconds)
    {
        clock->advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)));
        MainQueue::drain();
    }

    // The test framework builds a new fixture for each test, so every test starts with its own
    // clock at the same reading.
    std::shared_ptr<dispatch::ManualClock> clock =
        std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint(std::chrono::hours(1)));
    std::shared_ptr<Player> player;
    std::shared_ptr<Still> source;
};

TEST_F(Playing, TimeRunsAtTheRateAndStopsAtTheEnd)
{
    EXPECT_EQ(player->currentTime().seconds(), 0);
    jump(1);
    EXPECT_EQ(player->currentTime().seconds(), 0) << "paused";
    player->play();
    jump(2);
    EXPECT_NEAR(player->currentTime().seconds(), 2, 1e-6);
    player->setRate(0.25f);
    // Four seconds at a quarter of the speed add one second to the 2 already played, giving 3.
    jump(4);
    EXPECT_NEAR(player->currentTime().seconds(), 3, 1e-6);
    player->pause();
    jump(4);
    EXPECT_NEAR(player->currentTime().seconds(), 3, 1e-6);
    player->play();
    // From 3 s this jump would reach 33 s, but time is held at the item's length of 10 s and the
    // rate drops to 0.
    jump(30);
    EXPECT_EQ(player->currentTime(), Time::fromSeconds(10, 600));
    EXPECT_EQ(player->rate(), 0);
    ASSERT_TRUE(player->currentFrame());
    EXPECT_NEAR(source->asked.back(), 10, 1e-9);
}

TEST_F(Playing, BoundariesFireInOrderAtTheirOwnTimesEvenAfterOneLongJump)
{
    std::vector<std::pair<double, double>> seen;  // (boundary handler, time it saw)
    // One handler serves both 2 s and 4 s, so its number 1 turns up twice in seen.
    player->addBoundaryTimeObserver({Time::make(2, 1), Time::make(4, 1)}, dispatch::Queue::main(), [&] {
        seen.emplace_back(1, player->currentTime().seconds());
        player->setRate(0.5f);  // slow down from 2 s on (and again at 4 s)
    });
    player->addBoundaryTimeObserver({Time::make(3, 1)}, dispatch::Queue::main(), [&] {
        seen.emplace_back(2, player->currentTime().seconds());
        player->setRate(1.0f);
    });
    player->play();
    // 2 s to the first boundary, 2 s at half speed to the second (3 s), 1 s at
    // full speed to the third (4 s), then half speed: 1.5 s more reach 4.75 s.
    jump(6.5);
    // Stops the test here if the count is wrong, because the lines below index into seen. Each
    // entry must hold the boundary's own time, not the time where the jump ends.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<double, double>{1, 2}));
    EXPECT_EQ(seen[1], (std::pair<double, double>{2, 3}));
    EXPECT_EQ(seen[2], (std::pair<double, double>{1, 4}));
    EXPECT_NEAR(player->currentTime().seconds(), 4.75, 1e-6);
    EXPECT_EQ(player->rate(), 0.5f);
}

TEST_F(Playing, SeeksAreExactAndOnlyTheLastOneFinishes)
{
    std::vector<bool> finished;
    // The second seek replaces this one before the queue is drained, so this handler gets false
    // and the later one true. The new position, 7/2 or 3.5 s, already shows before the drain.
    player->seek(Time::make(4, 1), [&](bool done) { finished.push_back(done); });
    player->seek(Time::make(7, 2), [&](bool done) { finished.push_back(done); });
    EXPECT_EQ(player->currentTime(), Time::make(7, 2));
    MainQueue::drain();
    EXPECT_EQ(finished, (std::vector<bool>{false, true}));
    // Targets outside the item are clamped: -3 s becomes 0 and 99 s becomes 10.
    player->seek(Time::make(-3, 1));
    EXPECT_EQ(player->currentTime().seconds(), 0);
    player->seek(Time::make(99, 1));
    EXPECT_EQ(player->currentTime().seconds(), 10);

    // A boundary passed by a seek does not fire; one reached by playing does.
    int fired = 0;
    player->addBoundaryTimeObserver({Time::make(5, 1)}, nullptr, [&] { ++fired; });
    // Both seeks skip over 5 s, first from 10 to 6 and then from 6.5 back to 4. Only the last
    // stretch, played from 4 to 5.5, crosses it, hence a single firing.
    player->seek(Time::make(6, 1));
    player->play();
    advance(0.5);
    player->seek(Time::make(4, 1));
    advance(1.5);
    EXPECT_EQ(fired, 1);
}

TEST_F(Playing, ObserversGoWhenRemoved)
{
    int ticks = 0, boundaries = 0;
    auto periodic = player->addPeriodicTimeObserver(Time::make(1, 10), nullptr, [&](const Time &) { ++ticks; });
    auto boundary = player->addBoundaryTimeObserver({Time::make(1, 1)}, nullptr, [&] { ++boundaries; });
    EXPECT_EQ(player->timeObserverCount(), 2u);
    advance(0.5);
    EXPECT_EQ(ticks, 0) << "no ticks while paused";
    player->play();
    advance(0.55);
    // Ticks every tenth of a second over 0.55 s come to about five, so the lower bound leaves room
    // for one fewer.
    EXPECT_GE(ticks, 4);
    player->removeTimeObserver(periodic);
    player->removeTimeObserver(boundary);
    EXPECT_EQ(player->timeObserverCount(), 0u);
    const int before = ticks;
    // The player is still running and goes from about 0.55 s to 1.55 s, past the 1 s boundary, so
    // a zero count shows that the removal took effect.
    advance(1);
    EXPECT_EQ(ticks, before);
    EXPECT_EQ(boundaries, 0);
}

}  // namespace
}  // namespace platform::player
