/*
 * Turns gravity vectors into device orientations and runs two sample streams, one for acceleration
 * and one for gravity. A start call makes a timer that reads the backend through its virtual
 * accessors at every tick and passes the value to the handler on the caller's queue. One mutex
 * guards both streams; the simulated phone keeps its vector under another.
 */
#include <Platform/Sensors/Motion.h>

#include <Platform/Dispatch/Dispatch.h>

#include "QtMotion.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform::sensors {

DeviceOrientation orientationForGravity(Acceleration g)
{
    const double ax = std::abs(g.x), ay = std::abs(g.y), az = std::abs(g.z);
    // Must come before the side tests, which would name a side even for noise: (0.01, 0.02, 0.03)
    // is about 0.037 long, so it is unknown.
    if (std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z) < 0.1)
        return DeviceOrientation::unknown;
    if (az > 0.8)
        return g.z < 0 ? DeviceOrientation::faceUp : DeviceOrientation::faceDown;
    if (ax > ay)
        return g.x > 0 ? DeviceOrientation::landscapeRight : DeviceOrientation::landscapeLeft;
    // Reached with |x| equal to |y| too, so (0.5, -0.5, -0.7) is portrait; a y of zero, as in (0,
    // 0, 0.5), also counts as portrait.
    return g.y <= 0 ? DeviceOrientation::portrait : DeviceOrientation::portraitUpsideDown;
}

Acceleration uprightGravity(double roll, double pitch)
{
    // Upright: (0, -1, 0). Tipping the top back moves gravity into the glass (−z);
    // turning the phone clockwise moves it towards +x.
    const double inPlane = std::cos(pitch);
    // The length stays 1 g at all angles. With roll 0 and pitch π/2, inPlane is 0 and the result
    // is (0, 0, -1), face up.
    return {std::sin(roll) * inPlane, -std::cos(roll) * inPlane, -std::sin(pitch)};
}

MotionManager::~MotionManager()
{
    std::lock_guard lock(mutex_);
    stop(accelerometer_);
    stop(deviceMotion_);
}

void MotionManager::setAccelerometerUpdateInterval(double seconds)
{
    std::lock_guard lock(mutex_);
    accelerometer_.interval = seconds;
}

void MotionManager::setDeviceMotionUpdateInterval(double seconds)
{
    std::lock_guard lock(mutex_);
    deviceMotion_.interval = seconds;
}

double MotionManager::accelerometerUpdateInterval() const
{
    std::lock_guard lock(mutex_);
    return accelerometer_.interval;
}

double MotionManager::deviceMotionUpdateInterval() const
{
    std::lock_guard lock(mutex_);
    return deviceMotion_.interval;
}

// The caller must hold mutex_, since this reads the interval and swaps the timer.
void MotionManager::start(Stream &stream, std::shared_ptr<dispatch::Queue> queue, Handler handler, bool gravity)
{
    stop(stream);
    auto timer = dispatch::Timer::make(std::move(queue));
    // The manager is held weakly: samples end with it.
    timer->setEventHandler([weak = weak_from_this(), handler = std::move(handler), gravity] {
        // Locking keeps the manager alive until the handler returns; mutex_ is not taken here.
        if (auto self = weak.lock())
            handler(gravity ? self->gravity() : self->acceleration());
    });
    // An interval that is zero, negative or NaN falls back to 0.02 s, which is 50 samples a
    // second.
    const auto period = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(stream.interval > 0 ? stream.interval : 0.02));
    timer->schedule(period, period);
    timer->resume();
    stream.timer = std::move(timer);
}

void MotionManager::stop(Stream &stream)
{
    if (stream.timer)
        stream.timer->cancel();
    stream.timer.reset();
}

void MotionManager::startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue, Handler handler)
{
    std::lock_guard lock(mutex_);
    start(accelerometer_, std::move(queue), std::move(handler), false);
}

void MotionManager::stopAccelerometerUpdates()
{
    std::lock_guard lock(mutex_);
    stop(accelerometer_);
}

bool MotionManager::isAccelerometerActive() const
{
    std::lock_guard lock(mutex_);
    return accelerometer_.timer != nullptr;
}

void MotionManager::startDeviceMotionUpdates(std::shared_ptr<dispatch::Queue> queue, Handler handler)
{
    std::lock_guard lock(mutex_);
    start(deviceMotion_, std::move(queue), std::move(handler), true);
}

void MotionManager::stopDeviceMotionUpdates()
{
    std::lock_guard lock(mutex_);
    stop(deviceMotion_);
}

bool MotionManager::isDeviceMotionActive() const
{
    std::lock_guard lock(mutex_);
    return deviceMotion_.timer != nullptr;
}

std::shared_ptr<SimulatedMotionManager> SimulatedMotionManager::make(Acceleration gravity)
{
    // The private constructor rules out std::make_shared. A shared_ptr must own the manager, or
    // weak_from_this() in start() would be empty and no sample delivered.
    return std::shared_ptr<SimulatedMotionManager>(new SimulatedMotionManager(gravity));
}

Acceleration SimulatedMotionManager::acceleration() const
{
    std::lock_guard lock(mutex_);
    return gravity_;
}

Acceleration SimulatedMotionManager::gravity() const
{
    std::lock_guard lock(mutex_);
    return gravity_;
}

void SimulatedMotionManager::setGravity(Acceleration gravity)
{
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

bool hasSensorBackend() { return detail::qtSensorsBuilt(); }

std::shared_ptr<MotionManager> makeMotionManager()
{
    const char *env = std::getenv("VANTOR_SENSORS_BACKEND");
    const std::string choice = env ? env : "";
    // Only the exact word skips the sensor; an unset or other value tries it, and a null result
    // falls through to the simulated phone.
    if (choice != "simulated")
        if (auto real = detail::makeQtMotionManager())
            return real;
    return SimulatedMotionManager::make();
}

}  // namespace platform::sensors
