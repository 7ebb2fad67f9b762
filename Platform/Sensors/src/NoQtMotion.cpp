/*
 * Reports no sensor support, so makeMotionManager() falls back to the simulated phone.
 */
#include "QtMotion.h"

namespace platform::sensors::detail {

bool qtSensorsBuilt() { return false; }
std::shared_ptr<MotionManager> makeQtMotionManager() { return nullptr; }

}  // namespace platform::sensors::detail
