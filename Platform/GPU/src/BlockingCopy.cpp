/*
 * Copies one texture to another through a fresh queue and command buffer, blocking the calling
 * thread until the work has ended.
 */
#include <Platform/GPU/BlockingCopy.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

namespace platform::gpu {

bool copyAndWait(Device &device, const std::shared_ptr<Texture> &source, const std::shared_ptr<Texture> &destination)
{
    const auto queue = device.makeCommandQueue();
    const auto commandBuffer = queue ? queue->makeCommandBuffer() : nullptr;
    if (!commandBuffer)
        return false;
    auto blit = commandBuffer->makeBlitCommandEncoder();
    if (!blit || !*blit)
        return false;
    (*blit)->copy(source, destination);
    (*blit)->endEncoding();
    if (!commandBuffer->commit())
        return false;
    commandBuffer->waitUntilCompleted();
    // The end of the wait is not taken as success; only a completed status is.
    return commandBuffer->status() == CommandBufferStatus::completed;
}

}  // namespace platform::gpu
