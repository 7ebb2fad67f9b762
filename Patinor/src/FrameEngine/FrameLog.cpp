/*
 * Gives the frame engine's log calls the logger of OSLogging::patinor().
 */
#include "FrameEngine/FrameLog.h"

#include <Patinor/MetalCore.h>

namespace patinor {

const platform::log::Logger &frameLog() { return OSLogging::patinor(); }

}  // namespace patinor
