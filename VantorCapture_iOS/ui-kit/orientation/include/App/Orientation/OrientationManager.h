#pragma once
// The one process-wide source of how the phone is held. It keeps two orientations:
// the interface orientation (`deviceOrientation`, the platform's device orientation,
// which turns the controls and the banners) and the capture orientation
// (`accelerometerOrientation`, from the accelerometer with a wide dead zone, for the
// recorded video, the microphones and the viewfinder). It feeds the level of the
// viewfinder guides from device motion while someone wants it, and it has the
// orientation lock, which freezes both orientations.
//
// Orientations are the platform's raw device orientations: 0 unknown, 1 portrait,
// 2 portrait upside down, 3 landscape left, 4 landscape right, 5 face up, 6 face down.
//
// Inputs (platform::sensors::MotionManager): the accelerometer every 0.5 s and
// gravity every 0.02 s on the manager's motion queue, and the device orientation
// looked at every 0.1 s on the main queue (a change of the device's reading is the
// platform's orientation notification).
//
// Threads: the lock, the interface orientation and the observers belong to the main
// thread; samples arrive on the motion queue, so the capture-orientation and roll
// calls of the delegate run there. Both orientations are atomics, readable anywhere.

#include <Platform/Sensors/Motion.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::dispatch {
class Queue;
class Timer;
}  // namespace platform::dispatch

namespace app {

class OrientationDelegate {
public:
    virtual ~OrientationDelegate() = default;
    // Main thread: the new interface orientation.
    virtual void deviceOrientationDidChange(int /*orientation*/) {}
    // Motion queue (main thread when the lock sets it): the new capture orientation.
    virtual void captureOrientationDidChange(int /*orientation*/) {}
    // Motion queue, 50 times a second while device motion is wanted: the roll
    // (atan2(gravity x, gravity y) − π; 0 upright in portrait) and gravity's z.
    virtual void deviceRollDidChange(double /*angle*/, double /*gravityZ*/) {}
    // Main thread: the locked orientation, or none when the lock is released.
    virtual void orientationLockDidChange(std::optional<int> /*orientation*/) {}
};

// A delegate held weakly.
class OrientationDelegateSlot {
public:
    void set(std::weak_ptr<OrientationDelegate> delegate)
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<OrientationDelegate> get() const
    {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<OrientationDelegate> delegate_;
};

class OrientationManager {
public:
    // The process's manager, over a simulated phone until the program gives it the
    // machine's sensors (setMotionManager).
    static OrientationManager &shared();
    explicit OrientationManager(std::shared_ptr<platform::sensors::MotionManager> motion);
    ~OrientationManager();
    OrientationManager(const OrientationManager &) = delete;
    OrientationManager &operator=(const OrientationManager &) = delete;

    // Replaces the sensors; running updates move to the new ones.
    void setMotionManager(std::shared_ptr<platform::sensors::MotionManager> motion);
    std::shared_ptr<platform::sensors::MotionManager> motionManager() const;
    // The serial queue the samples arrive on.
    const std::shared_ptr<platform::dispatch::Queue> &motionQueue() const { return motionQueue_; }

    // The interface orientation: set through setDeviceOrientation, which tells the
    // observers and the delegate when it changes (a plain store tells no one).
    std::atomic<int> deviceOrientation{1};
    // The capture orientation.
    std::atomic<int> accelerometerOrientation{1};
    OrientationDelegateSlot delegate, rotationDelegate, orientationLockDelegate;

    void setDeviceOrientation(int orientation);
    // Observers of the interface orientation (main thread); the token removes one.
    int addObserver(std::function<void(int)> observer);
    void removeObserver(int token);

    // Whether the level needs device motion; a change starts or stops it at once
    // while the manager runs.
    void setWantsDeviceMotionUpdates(bool wants);
    bool wantsDeviceMotionUpdates() const { return wantsDeviceMotion_.load(); }

    // Locking freezes both orientations at `orientation` (the interface orientation
    // when none is given); unlocking takes the device's orientation at once, and the
    // capture orientation follows at the next accelerometer sample past a threshold.
    void setOrientationLock(bool locked, std::optional<int> orientation = std::nullopt);
    bool orientationLock() const { return locked_.load(); }

    // All three inputs (the app does this while it is active); twice is once.
    void startUpdates();
    void stopUpdates();
    bool isRunning() const;

    // The sample handlers (public for the tests that feed samples directly).
    void handleAcceleration(platform::sensors::Acceleration a);
    void handleDeviceMotion(platform::sensors::Acceleration gravity);
    void observeDeviceOrientation(bool enable);

    // The capture orientation's dead zone: a sample counts from this many g along x or y.
    static constexpr double kThreshold = 0.75;

private:
    void setDeviceMotionUpdates(bool enabled);
    void deviceOrientationTick();

    mutable std::mutex mutex_;  // guards the members below and the capture-orientation decision
    std::shared_ptr<platform::sensors::MotionManager> motion_;
    std::shared_ptr<platform::dispatch::Queue> motionQueue_;
    std::shared_ptr<platform::dispatch::Timer> orientationTimer_;
    std::map<int, std::shared_ptr<std::function<void(int)>>> observers_;
    int nextObserver_ = 1;
    bool running_ = false;
    int lastDeviceReading_ = 0;
    std::atomic<bool> locked_{false}, wantsDeviceMotion_{false};
};

}  // namespace app
