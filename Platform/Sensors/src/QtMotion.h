#pragma once
// The Qt Sensors backend of the motion manager, when the build has Qt Sensors.

#include <Platform/Sensors/Motion.h>

#include <memory>

namespace platform::sensors::detail {

bool qtSensorsBuilt();
// The machine's accelerometer, or null when the build has no Qt Sensors, no Qt
// application runs, or no real sensor answers.
std::shared_ptr<MotionManager> makeQtMotionManager();

}  // namespace platform::sensors::detail
