#pragma once
// How the phone is held, from the accelerometer of Platform/Sensors: gravity along the
// screen's x or y axis beyond 0.75 g picks one of the four upright orientations (x
// first); anything in between, and a reading that is not finite, keeps the last one.
// Samples come twice a second while the app is active: the manager stops the
// accelerometer at the application's will-resign-active notification and starts it
// again at did-become-active (AppEnvironment.h).
//
// Thread rules: samples, the update and the delegate's orientationDidChange() run on
// the manager's own serial queue, never the main thread; a delegate that touches the
// interface moves there itself. Every member may be called from any thread.

#include <Platform/Sensors/Motion.h>

#include <VantorAppKit/AppEnvironment.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::dispatch {
class Queue;
}

namespace appkit {

class OrientationDelegate {
public:
    virtual ~OrientationDelegate() = default;
    virtual void orientationDidChange() = 0;
};

using DeviceOrientation = platform::sensors::DeviceOrientation;

class OrientationManager : public std::enable_shared_from_this<OrientationManager> {
public:
    // Built and started over `motion` (a simulated phone when null).
    static std::shared_ptr<OrientationManager> make(std::shared_ptr<platform::sensors::MotionManager> motion = nullptr);
    ~OrientationManager();

    void setDelegate(std::weak_ptr<OrientationDelegate> delegate);
    DeviceOrientation currentDeviceOrientation() const;
    // A different value is stored and reported once; the same value reports nothing.
    void setCurrentDeviceOrientation(DeviceOrientation orientation);

    // Samples handled so far (tests wait on it).
    std::uint64_t samplesHandled() const { return samples_.load(); }

private:
    explicit OrientationManager(std::shared_ptr<platform::sensors::MotionManager> motion);
    void startAccelerometerUpdates();
    void stopAccelerometerUpdates();
    void processAccelerometerData(platform::sensors::Acceleration acceleration);
    void beginObserving();
    void endObserving();

    std::shared_ptr<platform::sensors::MotionManager> motionManager_;
    std::shared_ptr<platform::dispatch::Queue> operationQueue_;
    mutable std::mutex mutex_;  // guards delegate_ and orientation_
    std::weak_ptr<OrientationDelegate> delegate_;
    DeviceOrientation orientation_ = DeviceOrientation::unknown;
    application::Observation activeObserver_;
    application::Observation resignActiveObserver_;
    std::atomic<std::uint64_t> samples_{0};
};

}  // namespace appkit
