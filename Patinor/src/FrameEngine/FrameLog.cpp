#include "FrameEngine/FrameLog.h"

namespace patinor {

const platform::log::Logger &frameLog()
{
    static const platform::log::Logger logger("com.vantor.capture.patinor", "app");
    return logger;
}

}  // namespace patinor
