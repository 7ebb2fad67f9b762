#include <Camera/CameraQueues.h>
#include <Camera/Pipelines.h>

#include <algorithm>

#include <Platform/Dispatch/Dispatch.h>

namespace camera {

using namespace platform::capture;

}  // namespace camera
