#pragma once
// The steps between the end of the event loop and the end of the process. The app
// quits (window closed, --quit-after-launch, SIGTERM/SIGINT/SIGHUP) through its
// event loop; then, on the main thread:
//   1. finishCapture: a recording in progress is finished (the movie written to its
//      end), then the capture session is stopped, while the screens and the frame
//      engine still run;
//   2. the app's objects are released (the window with its screens and presenter);
//   3. drainQueues: the worker queues and the GPU command queues run dry (committed
//      command buffers with their handlers), and the layers' counted threads end (a
//      camera stream closing its device, an accessory reader, a movie's finish), so
//      that no such thread still runs camera, frame or app code when static objects
//      are destroyed; photos still being processed are waited for (bounds.photos).
// Every wait is bounded: a step that does not end in time is logged (general
// logger) and the next step runs.

#include <chrono>
#include <memory>

namespace camera {
class Camera;
}

namespace app {

struct ShutdownBounds {
    // A movie's last frames are encoded and written (a slow encoder, a busy machine).
    std::chrono::milliseconds recording{30000};
    std::chrono::milliseconds session{5000};
    std::chrono::milliseconds queues{10000};
    // While photos whose shutter was pressed are still being processed, the queues'
    // bound starts again, up to this in all: their files are written and saved before
    // the process ends (a sanitizer build on a busy machine takes a minute a photo).
    std::chrono::milliseconds photos{180000};
};

void finishCapture(camera::Camera &camera, const ShutdownBounds &bounds);

// `camera` is the camera the app ran, held weakly: it should be gone once the
// queues are idle (one still held is logged).
void drainQueues(const std::weak_ptr<camera::Camera> &camera, const ShutdownBounds &bounds);

}  // namespace app
