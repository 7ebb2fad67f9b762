#pragma once
// One-shot requests for the next processed camera frame, and the queue the frame
// engine takes them from (at most one per frame).
//
// Thread rules: enqueueRequest may be called from any thread and may wait for the
// queue's guard (held only for an append or a removal); dequeueRequest never waits.
// A request's handler runs once, on a GPU completion thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::media {
class PixelBuffer;
}

namespace patinor {

struct MetalEngineCaptureRequest {
    using Handler = std::function<void(std::shared_ptr<platform::media::PixelBuffer>)>;

    MetalEngineCaptureRequest(bool operatesInPlace, Handler handler)
        : operatesInPlace(operatesInPlace), handler(std::move(handler))
    {
    }

    // true: the handler gets the camera buffer itself; false: a deep copy.
    bool operatesInPlace;
    // Called once with the processed buffer, or with null when none was produced.
    Handler handler;
};

class MetalEngineCaptureRequestQueue {
public:
    void enqueueRequest(MetalEngineCaptureRequest request);
    // The oldest request, or none when the queue is empty or another thread holds
    // the guard at this instant.
    std::optional<MetalEngineCaptureRequest> dequeueRequest();
    // Every pending request, oldest first (waits for the guard).
    std::deque<MetalEngineCaptureRequest> takeAll();

private:
    std::mutex sem_;
    std::deque<MetalEngineCaptureRequest> requests_;  // guarded by sem_
};

// Makes the buffer a copy goes into (a pool of buffers, for instance).
using PixelBufferMaker = std::function<std::shared_ptr<platform::media::PixelBuffer>()>;

// A deep copy of every plane of `source`. Without a maker the copy is a new buffer of
// the source's size and format carrying the source's attachments; a maker's buffer
// must have the source's format, size and plane count, else there is no copy. Rows
// are copied whole when both sides have the same bytes per row, otherwise the
// smaller of the two row lengths per row (the rest of a wider row stays as it was).
std::shared_ptr<platform::media::PixelBuffer> copy(const platform::media::PixelBuffer &source,
                                                   const PixelBufferMaker &pool = {});

// Answers a request with a frame's camera buffer: the buffer itself or a copy,
// locked for CPU access while the handler runs; null when the copy or the lock
// fails. Used by the frame engine's completion handler.
void deliver(const MetalEngineCaptureRequest &request,
             const std::shared_ptr<platform::media::PixelBuffer> &cameraBuffer);

}  // namespace patinor
