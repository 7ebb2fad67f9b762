#pragma once
// A gimbal's motion time-lapse as the time-lapse mode starts and stops it: a run
// begins through the gimbal when one is connected with a path of at least two
// positions and no motion time-lapse of its own running. The gimbal answers the start
// through two callbacks, on any thread: prepare(preparing, failed) — (true, false)
// while it gets ready, (false, false) once it moves, (false, true) when its action
// failed — and progress(percent, failed), (0, true) on a failure after the start.

#include <functional>
#include <memory>

namespace app {

class MotionTimelapseGimbal {
public:
    using Prepare = std::function<void(bool preparing, bool failed)>;
    using Progress = std::function<void(double percent, bool failed)>;

    virtual ~MotionTimelapseGimbal() = default;
    virtual bool isConnected() const = 0;
    virtual int pathPositionCount() const = 0;
    virtual bool isTimelapseRunning() const = 0;
    // `durationSeconds` is the run's length (0: no frame limit).
    virtual void startMotionTimelapse(int durationSeconds, Prepare prepare, Progress progress) = 0;
    virtual void stopMotionTimelapse() = 0;
};

}  // namespace app
