#pragma once
// The phone's motion sensors as the screens use them: the accelerometer (for the
// orientation the device is held in) and device motion (gravity, for the level),
// each delivered on a queue at its own interval, and the device orientation that
// the platform derives from gravity.
//
// Axes are the phone's, in g: x to the right of the screen, y to its top, z out of
// the glass. Gravity of a phone held upright in portrait is (0, -1, 0); turned a
// quarter turn clockwise (landscape right) it is (1, 0, 0); lying face up (0, 0, -1).
//
// Backends: `SimulatedMotionManager` (tests, and desktops without a sensor: it holds
// the phone upright in portrait until told otherwise and never turns on its own) and,
// when the build has Qt Sensors, the machine's accelerometer (iio-sensor-proxy on
// convertibles). `makeMotionManager()` picks the real one only when a sensor answers.
//
// Samples are timers on platform::dispatch's clock (tests drive them with a
// ManualClock), each reading the backend's latest values; a late timer folds missed
// ticks into one sample.
//
// Thread rules: every member may be called from any thread; handlers run on the
// queue given to their start call, one sample at a time.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::dispatch {
class Queue;
class Timer;
}  // namespace platform::dispatch

namespace platform::sensors {

struct Acceleration {
    double x = 0, y = 0, z = 0;
    bool operator==(const Acceleration &) const = default;
};

// The platform's raw device orientations.
enum class DeviceOrientation : int {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

// The orientation the platform reports for a gravity vector: face up or down while
// the glass is within about 35° of level (|z| above 0.8 g), else the side that
// points down most (ties go to portrait); a vector too short to tell (under
// 0.1 g) is unknown.
DeviceOrientation orientationForGravity(Acceleration gravity);

// Gravity of a phone held upright in portrait and then turned by `roll` radians
// clockwise in the plane of the glass, its top tipped back by `pitch` radians.
Acceleration uprightGravity(double roll, double pitch = 0);

class MotionManager : public std::enable_shared_from_this<MotionManager> {
public:
    using Handler = std::function<void(Acceleration)>;

    virtual ~MotionManager();
    // The backend's latest raw acceleration and gravity.
    virtual Acceleration acceleration() const = 0;
    virtual Acceleration gravity() const = 0;
    // "simulated", "qt:<sensor identifier>".
    virtual std::string backendName() const = 0;

    // Seconds between samples; a change applies at the next start.
    void setAccelerometerUpdateInterval(double seconds);
    void setDeviceMotionUpdateInterval(double seconds);
    double accelerometerUpdateInterval() const;
    double deviceMotionUpdateInterval() const;

    // Accelerometer samples (raw acceleration) on `queue`; a second start replaces
    // the first.
    void startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue, Handler handler);
    void stopAccelerometerUpdates();
    bool isAccelerometerActive() const;
    // Device-motion samples (gravity) on `queue`.
    void startDeviceMotionUpdates(std::shared_ptr<dispatch::Queue> queue, Handler handler);
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive() const;

    // The device orientation now (from gravity).
    DeviceOrientation deviceOrientation() const { return orientationForGravity(gravity()); }

protected:
    MotionManager() = default;

private:
    struct Stream {
        std::shared_ptr<dispatch::Timer> timer;
        double interval = 0;
    };
    void start(Stream &stream, std::shared_ptr<dispatch::Queue> queue, Handler handler, bool gravity);
    static void stop(Stream &stream);

    mutable std::mutex mutex_;
    Stream accelerometer_{nullptr, 0.5};
    Stream deviceMotion_{nullptr, 0.02};
};

// A phone that moves only when told: upright in portrait at first.
class SimulatedMotionManager final : public MotionManager {
public:
    static std::shared_ptr<SimulatedMotionManager> make(Acceleration gravity = {0, -1, 0});
    Acceleration acceleration() const override;
    Acceleration gravity() const override;
    std::string backendName() const override { return "simulated"; }
    // The phone at rest: acceleration and gravity both become `gravity`.
    void setGravity(Acceleration gravity);

private:
    explicit SimulatedMotionManager(Acceleration gravity) : gravity_(gravity) {}
    mutable std::mutex mutex_;
    Acceleration gravity_;
};

// The machine's accelerometer when the build has Qt Sensors and a sensor answers
// (VANTOR_SENSORS_BACKEND=simulated keeps the simulated phone), else the simulated
// phone. Call it on the thread of the Qt application: the Qt backend reads its
// sensor there.
std::shared_ptr<MotionManager> makeMotionManager();
// Whether this build can read a real sensor.
bool hasSensorBackend();

}  // namespace platform::sensors
