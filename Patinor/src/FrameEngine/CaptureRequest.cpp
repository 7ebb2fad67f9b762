/*
 * Queues still-capture requests between threads and hands each one its pixels. Requests leave the
 * queue singly or all at once; deliver() then gives a request's handler either the camera buffer
 * itself or a copy of it.
 */
#include <Patinor/CaptureRequest.h>

#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace patinor {

using platform::media::PixelBuffer;

void MetalEngineCaptureRequestQueue::enqueueRequest(MetalEngineCaptureRequest request)
{
    std::lock_guard lock(sem_);
    requests_.push_back(std::move(request));
}

// Never waits for the lock. An empty result can mean that the queue is empty or merely busy, and
// in the latter case the request stays for a later call.
std::optional<MetalEngineCaptureRequest> MetalEngineCaptureRequestQueue::dequeueRequest()
{
    std::unique_lock lock(sem_, std::try_to_lock);
    if (!lock.owns_lock() || requests_.empty())
        return std::nullopt;
    MetalEngineCaptureRequest first = std::move(requests_.front());
    requests_.pop_front();
    return first;
}

std::deque<MetalEngineCaptureRequest> MetalEngineCaptureRequestQueue::takeAll()
{
    // The queue is emptied under the lock, so the caller can work through the requests without
    // holding it.
    std::lock_guard lock(sem_);
    return std::exchange(requests_, {});
}

// Returns null when no buffer can be had or the pool's buffer differs in format, size or plane
// count. Attachments are copied only when there is no pool.
std::shared_ptr<PixelBuffer> copy(const PixelBuffer &source, const PixelBufferMaker &pool)
{
    std::shared_ptr<PixelBuffer> out;
    if (pool) {
        out = pool();
        if (out && (out->pixelFormat() != source.pixelFormat() || out->width() != source.width() ||
                    out->height() != source.height() || out->planeCount() != source.planeCount()))
            out.reset();
    } else {
        out = PixelBuffer::makeForOverwrite(source.width(), source.height(), source.pixelFormat());
        if (out)
            for (const auto &[key, value] : source.attachments())
                out->setAttachment(key, value);
    }
    if (!out)
        return nullptr;
    for (std::size_t plane = 0; plane < source.planeCount(); ++plane) {
        const std::size_t from = source.bytesPerRow(plane), to = out->bytesPerRow(plane);
        const int rows = source.planeHeight(plane);
        if (from == to) {
            std::memcpy(out->baseAddress(plane), source.baseAddress(plane), from * std::size_t(rows));
            continue;
        }
        // Row padding can differ: with strides of 1024 and 1088, each row copies 1024 bytes and
        // starts at its own buffer's offset.
        const std::size_t n = std::min(from, to);
        for (int y = 0; y < rows; ++y)
            std::memcpy(out->row(plane, y), source.row(plane, y), n);
    }
    return out;
}

// A handler that is set gets called exactly once, with null if the copy or the lock fails.
void deliver(const MetalEngineCaptureRequest &request, const std::shared_ptr<PixelBuffer> &cameraBuffer)
{
    if (!request.handler)
        return;
    std::shared_ptr<PixelBuffer> buffer = request.operatesInPlace || !cameraBuffer ? cameraBuffer
                                                                                  : copy(*cameraBuffer);
    if (!buffer || !buffer->lockBaseAddress()) {
        request.handler(nullptr);
        return;
    }
    // The base address is locked only while the handler runs, so one that keeps the buffer must
    // lock it again before reading.
    request.handler(buffer);
    buffer->unlockBaseAddress();
}

}  // namespace patinor
