/*
 * Checks the orientation rules, the sample streams and the choice of backend without a sensor. The
 * stream tests put a manual clock in place of the real one, start updates on a serial queue,
 * advance time with run() and count what the handlers got. Because time moves only when told, the
 * counts are exact.
 */
#include <Platform/Sensors/Motion.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace dispatch = platform::dispatch;
namespace sensors = platform::sensors;
using sensors::Acceleration;
using sensors::DeviceOrientation;
using namespace std::chrono_literals;

namespace {

// Holds the clock, queue and upright phone of one test; gtest builds a fresh fixture for each, so
// intervals and samples do not carry over.
class SimulatedMotion : public ::testing::Test {
protected:
    void SetUp() override { dispatch::setClock(clock); }
    void TearDown() override
    {
        // The manager goes first, so that its timers are cancelled while the manual clock is still
        // installed.
        motion.reset();
        dispatch::setClock(nullptr);
    }
    // Advances the clock in steps of `step` and lets the queue run what came due.
    void run(dispatch::Duration total, dispatch::Duration step = 1ms)
    {
        for (dispatch::Duration t{}; t < total; t += step) {
            // Steps shorter than the sample interval keep ticks from being folded together: one
            // jump of 1000 ms would give a 20 ms stream a single sample. The empty sync() returns
            // after the handlers queued before it on the serial queue have run.
            clock->advance(step);
            (void)queue->sync([] {});
        }
    }

    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("motion-test");
    std::shared_ptr<sensors::SimulatedMotionManager> motion = sensors::SimulatedMotionManager::make();
    // Guards the two vectors, which the handlers fill on the queue while the test reads them from
    // its own thread.
    std::mutex mutex;
    std::vector<Acceleration> accelerometer, gravity;
};

}  // namespace

TEST(MotionOrientation, GravityGivesTheDeviceOrientation)
{
    const struct {
        Acceleration g;
        DeviceOrientation expected;
    } cases[] = {
        {{0, -1, 0}, DeviceOrientation::portrait},
        {{0, 1, 0}, DeviceOrientation::portraitUpsideDown},
        {{1, 0, 0}, DeviceOrientation::landscapeRight},
        {{-1, 0, 0}, DeviceOrientation::landscapeLeft},
        {{0, 0, -1}, DeviceOrientation::faceUp},
        {{0, 0, 1}, DeviceOrientation::faceDown},
        {{0.5, -0.5, -0.7}, DeviceOrientation::portrait},  // a diagonal tie reads as portrait
        {{0.6, -0.3, -0.75}, DeviceOrientation::landscapeRight},
        {{0.01, 0.02, 0.03}, DeviceOrientation::unknown},  // free fall
    };
    for (const auto &c : cases)
        EXPECT_EQ(sensors::orientationForGravity(c.g), c.expected) << c.g.x << "," << c.g.y << "," << c.g.z;
}

TEST(MotionOrientation, UprightGravityTurnsClockwiseAndTipsBack)
{
    constexpr double pi = std::numbers::pi;
    const auto near = [](Acceleration a, Acceleration b) {
        // A tolerance is needed because std::cos(π/2) in doubles is about 6e-17, not 0.
        return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12 && std::abs(a.z - b.z) < 1e-12;
    };
    EXPECT_TRUE(near(sensors::uprightGravity(0), {0, -1, 0}));
    EXPECT_TRUE(near(sensors::uprightGravity(pi / 2), {1, 0, 0}));  // landscape right
    EXPECT_TRUE(near(sensors::uprightGravity(0, pi / 2), {0, 0, -1}));  // lying face up
    // The roll the level reads back: atan2(x, y) − π.
    const Acceleration g = sensors::uprightGravity(0.3);
    // Here g is (sin 0.3, -cos 0.3, 0), whose atan2(x, y) is π - 0.3, so taking π away leaves
    // -0.3.
    EXPECT_NEAR(std::atan2(g.x, g.y) - pi, -0.3, 1e-12);
}

TEST_F(SimulatedMotion, SamplesArriveAtTheirIntervalsOnTheQueue)
{
    EXPECT_EQ(motion->backendName(), "simulated");
    EXPECT_DOUBLE_EQ(motion->accelerometerUpdateInterval(), 0.5);
    EXPECT_DOUBLE_EQ(motion->deviceMotionUpdateInterval(), 0.02);
    motion->startAccelerometerUpdates(queue, [this](Acceleration a) {
        EXPECT_TRUE(queue->isCurrent());
        std::lock_guard lock(mutex);
        accelerometer.push_back(a);
    });
    motion->startDeviceMotionUpdates(queue, [this](Acceleration g) {
        std::lock_guard lock(mutex);
        gravity.push_back(g);
    });
    EXPECT_TRUE(motion->isAccelerometerActive());
    EXPECT_TRUE(motion->isDeviceMotionActive());
    // Gives accelerometer samples at 500 and 1000 ms, and 1000 / 20 = 50 on the gravity stream.
    run(1000ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(accelerometer.size(), 2u);  // 0.5 s apart
        EXPECT_EQ(gravity.size(), 50u);       // 50 Hz
        EXPECT_EQ(gravity.back(), (Acceleration{0, -1, 0}));  // upright until told otherwise
    }
    // The phone turns: the next samples carry the new vector.
    motion->setGravity({1, 0, 0});
    // One interval of 20 ms brings gravity sample 51, the count still expected after the stop.
    run(20ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(gravity.back(), (Acceleration{1, 0, 0}));
    }
    EXPECT_EQ(motion->deviceOrientation(), DeviceOrientation::landscapeRight);
    // Stopped streams send nothing more.
    motion->stopDeviceMotionUpdates();
    motion->stopAccelerometerUpdates();
    EXPECT_FALSE(motion->isDeviceMotionActive());
    EXPECT_FALSE(motion->isAccelerometerActive());
    run(1000ms, 10ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(gravity.size(), 51u);
    EXPECT_EQ(accelerometer.size(), 2u);
}

TEST_F(SimulatedMotion, ARestartReplacesTheHandlerAndTheManagerEndsItsSamples)
{
    int first = 0, second = 0;
    motion->startDeviceMotionUpdates(queue, [&](Acceleration) { ++first; });
    run(40ms);
    motion->setDeviceMotionUpdateInterval(0.1);
    motion->startDeviceMotionUpdates(queue, [&](Acceleration) { ++second; });
    run(200ms);
    // The first handler ran at 20 and 40 ms. Had its timer survived the restart, 200 ms more would
    // have brought it to 12; the second, at 0.1 s, gets 2.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    // A manager that goes stops its timers: nothing runs after it.
    motion.reset();
    // Long enough for two more samples at 0.1 s if the timer still ran.
    run(200ms, 10ms);
    EXPECT_EQ(second, 2);
}

TEST(MotionBackend, WithoutASensorTheSimulatedPhoneStandsUpright)
{
    // No Qt application runs here, so even a build with Qt Sensors reads no sensor.
    const auto motion = sensors::makeMotionManager();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->backendName(), "simulated");
    EXPECT_EQ(motion->deviceOrientation(), DeviceOrientation::portrait);
}
