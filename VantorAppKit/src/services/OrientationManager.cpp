/*
 * Turns accelerometer readings into a device orientation and tells a weakly held delegate when it
 * changes. Readings arrive on a serial queue, are compared with a threshold and pass through one
 * setter, which stores the value under a mutex. Updates start on creation, stop when the
 * application resigns active and start again when it becomes active.
 */
#include <VantorAppKit/OrientationManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <cmath>

namespace appkit {

std::shared_ptr<OrientationManager> OrientationManager::make(std::shared_ptr<platform::sensors::MotionManager> motion)
{
    if (!motion)
        motion = platform::sensors::SimulatedMotionManager::make();
    // Starting and observing use weak_from_this(), which is empty until a shared_ptr owns the
    // object, so both happen here and not in the constructor.
    std::shared_ptr<OrientationManager> manager(new OrientationManager(std::move(motion)));
    manager->motionManager_->setAccelerometerUpdateInterval(0.5);
    manager->startAccelerometerUpdates();
    manager->beginObserving();
    return manager;
}

// The argument is moved into motionManager_, so the first orientation is read through the member;
// motionManager_ must stay declared before orientation_.
OrientationManager::OrientationManager(std::shared_ptr<platform::sensors::MotionManager> motion)
    : motionManager_(std::move(motion)),
      operationQueue_(platform::dispatch::Queue::makeSerial("com.vantor.appkit.orientation")),
      orientation_(motionManager_->deviceOrientation())
{
}

OrientationManager::~OrientationManager()
{
    endObserving();
    motionManager_->stopAccelerometerUpdates();
}

void OrientationManager::setDelegate(std::weak_ptr<OrientationDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

DeviceOrientation OrientationManager::currentDeviceOrientation() const
{
    std::lock_guard lock(mutex_);
    return orientation_;
}

// An unchanged value returns early, so the delegate hears of changes only. It is called after the
// mutex is released and can therefore call currentDeviceOrientation() without deadlock.
void OrientationManager::setCurrentDeviceOrientation(DeviceOrientation orientation)
{
    std::shared_ptr<OrientationDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (orientation_ == orientation)
            return;
        orientation_ = orientation;
        delegate = delegate_.lock();
    }
    if (delegate)
        delegate->orientationDidChange();
}

void OrientationManager::startAccelerometerUpdates()
{
    // The handler holds a weak pointer so that it does not keep the manager alive; a late reading
    // finds nothing to lock and is dropped.
    std::weak_ptr<OrientationManager> weak = weak_from_this();
    motionManager_->startAccelerometerUpdates(operationQueue_, [weak](platform::sensors::Acceleration a) {
        if (auto self = weak.lock())
            self->processAccelerometerData(a);
    });
}

void OrientationManager::stopAccelerometerUpdates() { motionManager_->stopAccelerometerUpdates(); }

void OrientationManager::processAccelerometerData(platform::sensors::Acceleration a)
{
    // A reading that is not finite says nothing about how the phone is held.
    if (std::isfinite(a.x) && std::isfinite(a.y)) {
        // x is tested before y, so (0.8, -0.8) gives landscapeRight. A reading such as (0.5, -0.5)
        // matches no branch and the previous orientation stays.
        if (a.x >= 0.75)
            setCurrentDeviceOrientation(DeviceOrientation::landscapeRight);
        else if (a.x <= -0.75)
            setCurrentDeviceOrientation(DeviceOrientation::landscapeLeft);
        else if (a.y <= -0.75)
            setCurrentDeviceOrientation(DeviceOrientation::portrait);
        else if (a.y >= 0.75)
            setCurrentDeviceOrientation(DeviceOrientation::portraitUpsideDown);
    }
    // Counts non-finite readings too, as well as those that change nothing.
    ++samples_;
}

void OrientationManager::beginObserving()
{
    std::weak_ptr<OrientationManager> weak = weak_from_this();
    activeObserver_ = application::addObserver(application::Notification::didBecomeActive, [weak] {
        if (auto self = weak.lock())
            self->startAccelerometerUpdates();
    });
    resignActiveObserver_ = application::addObserver(application::Notification::willResignActive, [weak] {
        if (auto self = weak.lock())
            self->stopAccelerometerUpdates();
    });
}

void OrientationManager::endObserving()
{
    activeObserver_.reset();
    resignActiveObserver_.reset();
}

}  // namespace appkit
