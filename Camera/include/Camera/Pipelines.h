#pragma once
// The photo, recording and audio pipelines as far as the camera object uses them:
// the shared audio controller (its configuration, its observers and microphone
// authorisation), the recording pipeline's frame path from the video data output
// to the video delegate, and the photo pipeline's hold on the photo output.
//
// Thread rules: every member may be called from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <Camera/AudioController.h>
#include <Camera/CameraDelegates.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/PhotoCapture.h>
#include <Camera/VideoCapture.h>
#include <Platform/Capture/Session.h>

namespace camera {
}  // namespace camera
