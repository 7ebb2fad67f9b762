/*
 * Turns motion readings into two orientation numbers and a roll angle, and reports them to
 * delegates and observers. A main-queue timer polls the source's own orientation into
 * deviceOrientation, while accelerometer samples on a serial motion queue set
 * accelerometerOrientation, so callbacks arrive on different threads. mutex_ guards the source,
 * the timer, the observers and the running flag, and is released before a delegate or observer is
 * called. While the orientation lock is on, ticks and accelerometer samples leave both numbers
 * alone; roll samples ignore it.
 */
#include <App/Orientation/OrientationManager.h>
#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace app {

namespace dispatch = platform::dispatch;
namespace sensors = platform::sensors;

namespace {
constexpr auto kDeviceOrientationPeriod = std::chrono::milliseconds(100);
}

OrientationManager &OrientationManager::shared()
{
    // Never destroyed: motion samples may still arrive while the process exits.
    static OrientationManager &manager = *new OrientationManager(sensors::SimulatedMotionManager::make());
    return manager;
}

OrientationManager::OrientationManager(std::shared_ptr<sensors::MotionManager> motion)
    : motion_(std::move(motion)), motionQueue_(dispatch::Queue::makeSerial("com.vantor.capture.motion"))
{
    // Seconds between samples: two a second for the coarse orientation, fifty a second for the
    // roll.
    motion_->setAccelerometerUpdateInterval(0.5);
    motion_->setDeviceMotionUpdateInterval(0.02);
    // Both numbers start from the current reading, so a device that has not turned reports no
    // change on start.
    const int now = static_cast<int>(motion_->deviceOrientation());
    deviceOrientation.store(now);
    accelerometerOrientation.store(now);
}

OrientationManager::~OrientationManager()
{
    // The handlers capture a bare this, so stopping comes first and the empty block then waits
    // behind queued samples. On the motion queue itself that wait would never end, hence the
    // check.
    stopUpdates();
    // A sample already on its way finishes before the manager goes.
    if (!motionQueue_->isCurrent())
        (void)motionQueue_->sync([] {});
}

void OrientationManager::setMotionManager(std::shared_ptr<sensors::MotionManager> motion)
{
    // stopUpdates acts on whatever motion_ holds, so the old source must be stopped before the
    // swap and the new one started after it.
    const bool wasRunning = isRunning();
    if (wasRunning)
        stopUpdates();
    motion->setAccelerometerUpdateInterval(0.5);
    motion->setDeviceMotionUpdateInterval(0.02);
    {
        std::lock_guard lock(mutex_);
        motion_ = std::move(motion);
    }
    if (wasRunning)
        startUpdates();
}

std::shared_ptr<sensors::MotionManager> OrientationManager::motionManager() const
{
    std::lock_guard lock(mutex_);
    return motion_;
}

bool OrientationManager::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void OrientationManager::setDeviceOrientation(int orientation)
{
    // The exchange tests and stores in one step, so of two threads bringing the same value just
    // one notifies.
    if (deviceOrientation.exchange(orientation) == orientation)
        return;
    // Observers run from a copy without the mutex, so they may add or remove observers. One
    // removed after the copy still hears this change.
    std::vector<std::shared_ptr<std::function<void(int)>>> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[token, observer] : observers_)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        (*observer)(orientation);
    if (auto d = delegate.get())
        d->deviceOrientationDidChange(orientation);
}

int OrientationManager::addObserver(std::function<void(int)> observer)
{
    std::lock_guard lock(mutex_);
    const int token = nextObserver_++;
    observers_.emplace(token, std::make_shared<std::function<void(int)>>(std::move(observer)));
    return token;
}

void OrientationManager::removeObserver(int token)
{
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void OrientationManager::setWantsDeviceMotionUpdates(bool wants)
{
    // While stopped, the wish is just stored; startUpdates applies it later.
    if (wantsDeviceMotion_.exchange(wants) == wants)
        return;
    if (isRunning())
        setDeviceMotionUpdates(wants);
}

void OrientationManager::startUpdates()
{
    observeDeviceOrientation(true);
    auto motion = motionManager();
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    if (!motion->isAccelerometerActive())
        motion->startAccelerometerUpdates(motionQueue_, [this](sensors::Acceleration a) { handleAcceleration(a); });
    setDeviceMotionUpdates(wantsDeviceMotion_.load());
}

void OrientationManager::stopUpdates()
{
    observeDeviceOrientation(false);
    auto motion = motionManager();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    motion->stopAccelerometerUpdates();
    motion->stopDeviceMotionUpdates();
}

void OrientationManager::observeDeviceOrientation(bool enable)
{
    std::shared_ptr<dispatch::Timer> stopped;
    int reading = 0;
    {
        std::lock_guard lock(mutex_);
        // The timer's existence is the on/off state, which makes a repeated start or stop do
        // nothing here.
        if (enable == (orientationTimer_ != nullptr))
            return;
        if (!enable) {
            stopped = std::move(orientationTimer_);
        } else {
            reading = lastDeviceReading_ = static_cast<int>(motion_->deviceOrientation());
            orientationTimer_ = dispatch::Timer::make(nullptr);  // the main queue
            orientationTimer_->setEventHandler([this] { deviceOrientationTick(); });
            orientationTimer_->schedule(kDeviceOrientationPeriod, kDeviceOrientationPeriod);
            orientationTimer_->resume();
        }
    }
    if (stopped) {
        stopped->cancel();
        return;
    }
    // Called after the mutex is released, because setDeviceOrientation takes it again to copy the
    // observers.
    setDeviceOrientation(reading);
}

void OrientationManager::deviceOrientationTick()
{
    int reading;
    {
        std::lock_guard lock(mutex_);
        reading = static_cast<int>(motion_->deviceOrientation());
        // Only a change of the device's own reading is a notification.
        if (reading == lastDeviceReading_)
            return;
        // Remembered even while locked, so a turn made under the lock is not reported by a later
        // tick; releasing the lock reads the source afresh.
        lastDeviceReading_ = reading;
    }
    if (!locked_.load())
        setDeviceOrientation(reading);
}

void OrientationManager::setDeviceMotionUpdates(bool enabled)
{
    auto motion = motionManager();
    if (!enabled) {
        motion->stopDeviceMotionUpdates();
        return;
    }
    if (!motion->isDeviceMotionActive())
        motion->startDeviceMotionUpdates(motionQueue_, [this](sensors::Acceleration g) { handleDeviceMotion(g); });
}

void OrientationManager::handleAcceleration(sensors::Acceleration a)
{
    int orientation;
    {
        // The lock flag is read under the mutex so that setOrientationLock, which sets the flag
        // and then takes the mutex, always writes after a sample already in here.
        std::lock_guard lock(mutex_);
        if (locked_.load())
            return;
        // The first rule that holds; flat or diagonal keeps the last orientation.
        if (a.x >= kThreshold)
            orientation = 4;  // landscape right
        else if (a.x <= -kThreshold)
            orientation = 3;  // landscape left
        else if (a.y <= -kThreshold)
            orientation = 1;  // portrait
        else if (a.y >= kThreshold)
            orientation = 2;  // portrait upside down
        else
            return;
        if (accelerometerOrientation.load() == orientation)
            return;
        accelerometerOrientation.store(orientation);
    }
    if (auto d = delegate.get())
        d->captureOrientationDidChange(orientation);
}

void OrientationManager::handleDeviceMotion(sensors::Acceleration gravity)
{
    // Upright gravity (0, -1) gives π − π = 0, and landscape right (1, 0) gives π/2 − π = −π/2.
    // The result lies between −2π and 0.
    const double angle = std::atan2(gravity.x, gravity.y) - std::numbers::pi;
    if (auto d = rotationDelegate.get())
        d->deviceRollDidChange(angle, gravity.z);
}

void OrientationManager::setOrientationLock(bool locked, std::optional<int> orientation)
{
    // Set before the values below, or a tick or sample could replace them right after they are
    // written.
    locked_.store(locked);
    if (locked) {
        const int o = orientation.value_or(deviceOrientation.load());
        setDeviceOrientation(o);
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            changed = accelerometerOrientation.exchange(o) != o;
        }
        if (changed)
            if (auto d = delegate.get())
                d->captureOrientationDidChange(o);
        if (auto d = orientationLockDelegate.get())
            d->orientationLockDidChange(o);
        return;
    }
    int reading;
    {
        std::lock_guard lock(mutex_);
        reading = static_cast<int>(motion_->deviceOrientation());
        // Keeps the next tick from treating this reading as new. The capture orientation waits for
        // the next sample: locked at 3 with the device at 4, release reports device 4 now and
        // capture 4 later.
        lastDeviceReading_ = reading;
    }
    setDeviceOrientation(reading);
    if (auto d = orientationLockDelegate.get())
        d->orientationLockDidChange(std::nullopt);
}

}  // namespace app
