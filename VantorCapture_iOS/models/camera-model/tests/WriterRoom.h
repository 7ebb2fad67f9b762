#pragma once
// Tests that step the camera's clock faster than a loaded machine encodes wait, before
// each frame, until the movie writer has room for it, as a phone recording in real
// time would: no frame is dropped for lack of room.

#include "CameraModelFixture.h"

#include <Camera/VideoCapture.h>
#include <Camera/VideoFileRecorder.h>

#include <chrono>
#include <thread>

namespace app_test {

// Waits (at most 30 s) until the writer of `camera`'s recording, if one runs, is ready
// for more video.
inline void waitForWriterRoom(camera::Camera &camera)
{
    auto recorder = camera.videoCapture()->captureDelegate()->videoFileRecorder();
    if (!recorder)
        return;
    (void)flushedWithin(camera::queues::assetFile());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder->status() == camera::RecordingStatus::recording &&
           !recorder->assetWriter().isReadyForMoreMediaData(camera::RecordingWriter::Track::video) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

}  // namespace app_test
