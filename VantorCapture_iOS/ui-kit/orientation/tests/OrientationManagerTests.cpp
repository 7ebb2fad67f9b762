#include <App/Orientation/OrientationManager.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace dispatch = platform::dispatch;
namespace sensors = platform::sensors;
using namespace std::chrono_literals;

namespace {

constexpr double pi = std::numbers::pi;

// What the manager told its delegate, and on which queue.
struct Recorder final : app::OrientationDelegate {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::pair<double, double>> rolls;
    bool captureOnMain = false;
    void deviceOrientationDidChange(int o) override { add("device " + std::to_string(o)); }
    void captureOrientationDidChange(int o) override
    {
        captureOnMain = dispatch::MainQueue::isMainThread();
        add("capture " + std::to_string(o));
    }
    void deviceRollDidChange(double angle, double z) override
    {
        std::lock_guard lock(mutex);
        rolls.emplace_back(angle, z);
    }
    void orientationLockDidChange(std::optional<int> o) override
    {
        add(o ? "lock " + std::to_string(*o) : std::string("unlock"));
    }
    void add(std::string s)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

class Orientation : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setClock(clock);
        manager = std::make_unique<app::OrientationManager>(motion);
        manager->delegate.set(recorder);
        manager->rotationDelegate.set(recorder);
        manager->orientationLockDelegate.set(recorder);
    }
    void TearDown() override
    {
        manager.reset();
        dispatch::setClock(nullptr);
    }
    // Moves the simulated phone and lets `time` pass: every sample of that time is
    // delivered (motion queue) and the main queue has run.
    void hold(sensors::Acceleration g, dispatch::Duration time = 1000ms)
    {
        motion->setGravity(g);
        for (dispatch::Duration t{}; t < time; t += 10ms) {
            clock->advance(10ms);
            (void)manager->motionQueue()->sync([] {});
            dispatch::MainQueue::drain();
        }
    }

    std::shared_ptr<dispatch::ManualClock> clock =
        std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint{} + std::chrono::hours(1));
    std::shared_ptr<sensors::SimulatedMotionManager> motion = sensors::SimulatedMotionManager::make();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<app::OrientationManager> manager;
};

}  // namespace

TEST_F(Orientation, CaptureOrientationHasADeadZoneAndTestsXFirst)
{
    // Samples fed directly, in order: the orientation after each.
    const struct {
        sensors::Acceleration a;
        int expected;
    } steps[] = {
        {{0.75, 0, 0}, 4},       // exactly 0.75 g counts: landscape right
        {{0.5, -0.5, -0.7}, 4},  // diagonal: kept
        {{0, 0, -1}, 4},         // flat: kept
        {{-0.8, -0.9, 0}, 3},    // x is tested first: landscape left
        {{0, -0.74, 0}, 3},      // inside the dead zone
        {{0, -0.76, 0}, 1},      // portrait
        {{0, 0.9, 0}, 2},        // upside down
        {{0, 0.9, 0}, 2},        // the same again: no call
    };
    for (const auto &s : steps) {
        manager->handleAcceleration(s.a);
        EXPECT_EQ(manager->accelerometerOrientation.load(), s.expected) << s.a.x << "," << s.a.y;
    }
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"capture 4", "capture 3", "capture 1", "capture 2"}));
}

TEST_F(Orientation, SensorsDriveBothOrientationsAndTheLevelAtFiftyHertz)
{
    manager->startUpdates();
    manager->startUpdates();  // twice is once
    EXPECT_TRUE(motion->isAccelerometerActive());
    EXPECT_FALSE(motion->isDeviceMotionActive());  // nobody wants the level yet
    hold(sensors::uprightGravity(0));
    EXPECT_TRUE(recorder->take().empty());  // upright from the start: nothing changed
    EXPECT_TRUE(recorder->rolls.empty());

    // Turned to landscape right: the capture orientation on the motion queue, the
    // interface orientation on the main thread, each once.
    hold(sensors::uprightGravity(pi / 2));
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"device 4", "capture 4"}));
    EXPECT_FALSE(recorder->captureOnMain);
    EXPECT_EQ(manager->deviceOrientation.load(), 4);

    // The level: 50 samples a second of roll and gravity's z while wanted.
    manager->setWantsDeviceMotionUpdates(true);
    hold(sensors::uprightGravity(0.5 * pi / 180));
    {
        std::lock_guard lock(recorder->mutex);
        ASSERT_EQ(recorder->rolls.size(), 50u);
        // atan2(x, y) − π of a half-degree clockwise turn.
        EXPECT_NEAR(recorder->rolls.back().first, -0.5 * pi / 180, 1e-9);
        EXPECT_NEAR(recorder->rolls.back().second, 0, 1e-12);
        recorder->rolls.clear();
    }
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"device 1", "capture 1"}));
    manager->setWantsDeviceMotionUpdates(false);
    hold(sensors::uprightGravity(0));
    EXPECT_TRUE(recorder->rolls.empty());

    // Lying face up: the interface says so (observers hear it); the capture
    // orientation keeps the last one.
    std::vector<int> heard;
    const int token = manager->addObserver([&](int o) { heard.push_back(o); });
    hold(sensors::uprightGravity(0, pi / 2));
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"device 5"}));
    EXPECT_EQ(heard, (std::vector<int>{5}));
    EXPECT_EQ(manager->accelerometerOrientation.load(), 1);
    manager->removeObserver(token);

    manager->stopUpdates();
    EXPECT_FALSE(motion->isAccelerometerActive());
    hold(sensors::uprightGravity(pi / 2));
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(Orientation, TheLockFreezesBothOrientationsUntilReleased)
{
    manager->startUpdates();
    hold(sensors::uprightGravity(0));
    // Locking with no orientation locks the interface orientation.
    manager->setOrientationLock(true);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"lock 1"}));
    hold(sensors::uprightGravity(pi / 2));
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(manager->deviceOrientation.load(), 1);
    EXPECT_EQ(manager->accelerometerOrientation.load(), 1);

    // Locking to a given orientation turns both to it.
    manager->setOrientationLock(true, 3);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"device 3", "capture 3", "lock 3"}));

    // Releasing takes the device's orientation at once; the capture orientation
    // follows at the next accelerometer sample.
    manager->setOrientationLock(false);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"device 4", "unlock"}));
    EXPECT_EQ(manager->accelerometerOrientation.load(), 3);
    hold(sensors::uprightGravity(pi / 2));
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"capture 4"}));
}

TEST_F(Orientation, ASensorlessDesktopStaysUprightAndNeverTurns)
{
    manager->setWantsDeviceMotionUpdates(true);
    manager->startUpdates();
    for (int i = 0; i < 5; ++i)
        hold(motion->gravity());
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(manager->deviceOrientation.load(), 1);
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->rolls.size(), 250u);
    for (const auto &[angle, z] : recorder->rolls) {
        EXPECT_EQ(angle, 0);  // level
        EXPECT_EQ(z, 0);      // upright
    }
}
