/*
 * Waits, within time limits, for the asynchronous work left when the app quits. finishCapture
 * turns the camera's callbacks into blocking steps: each sets a shared flag while the main queue
 * is pumped, first for the recording, then for the session. drainQueues then polls until the
 * queues are idle, moving its deadline while photos are in process. Neither reports a result to
 * the caller; an overrun is logged.
 */
#include "Shutdown.h"

#include <App/Logging/OSLogging.h>
#include <Camera/Camera.h>
#include <Camera/PhotosInProcess.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <algorithm>
#include <atomic>

namespace app {

namespace {

using platform::dispatch::MainQueue;

double seconds(std::chrono::milliseconds duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

void finishCapture(camera::Camera &camera, const ShutdownBounds &bounds)
{
    const auto &log = OSLogging::general();
    // The answers of a stop come through the main queue (pumped while waiting), and
    // may come after the bound: the flags outlive this call.
    if (camera.isRecording()) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        camera.stopVideoRecording({}, [finished](std::optional<std::filesystem::path>, std::optional<std::string>,
                                                 std::optional<std::string> error) {
            if (error)
                OSLogging::general().error("The recording ended with an error at quit: {}", *error);
            *finished = true;
        });
        // The flag is set with or without an error, so a failed recording ends this wait at once
        // instead of using up the bound.
        if (MainQueue::runUntil([&] { return finished->load(); }, bounds.recording))
            log.notice("Recording finished at quit");
        else
            log.error("The recording did not finish within {} s at quit", seconds(bounds.recording));
    }
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    camera.stop([stopped] { *stopped = true; });
    if (MainQueue::runUntil([&] { return stopped->load(); }, bounds.session))
        log.notice("Capture session stopped at quit");
    else
        log.error("The capture session did not stop within {} s at quit", seconds(bounds.session));
}

void drainQueues(const std::weak_ptr<camera::Camera> &camera, const ShutdownBounds &bounds)
{
    const auto &log = OSLogging::general();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto deadline = start + bounds.queues;
    bool idle = false, waitedForPhotos = false;
    while (!idle) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Slices of at most 1 s let the loop look at the photo count again between waits; past the
        // deadline the clamp gives 0 ms, not a negative time.
        idle = platform::dispatch::waitUntilIdle(std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(1000)));
        if (idle)
            break;
        if (const auto photos = camera::photoRequestsInProcess(); photos > 0) {
            if (!waitedForPhotos)
                log.notice("Waiting for {} photo(s) still being processed at quit", photos);
            waitedForPhotos = true;
            // With the default bounds, a photo pending at 9 s moves the deadline from 10 s to 19
            // s, and one pending at 175 s moves it no further than 180 s. The inner max keeps the
            // deadline from moving back.
            deadline = std::min(start + bounds.photos, std::max(deadline, Clock::now() + bounds.queues));
        }
        if (Clock::now() >= deadline)
            break;
    }
    if (!idle)
        log.error("Work still ran on the queues {} s after quit",
                  std::chrono::duration<double>(Clock::now() - start).count());
    else if (!camera.expired())
        log.error("The camera was still held once the queues had run dry at quit");
    else
        log.notice("Queues drained at quit");
}

}  // namespace app
