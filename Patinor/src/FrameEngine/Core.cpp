/*
 * Forwards to MetalCore, so that the frame engine gets its device, queue, pipeline states and
 * textures through free functions and no state is kept here. The calls that need an instance go
 * through MetalCore::shared(); threadgroups and makeTexture use static functions.
 */
#include "FrameEngine/Core.h"

#include <Patinor/MetalCore.h>

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>

namespace patinor::core {

namespace gpu = platform::gpu;

std::shared_ptr<gpu::Device> device() { return MetalCore::shared().device(); }
std::shared_ptr<gpu::CommandQueue> preprocessQueue() { return MetalCore::shared().preprocessQueue(); }

std::shared_ptr<gpu::RenderPipelineState> renderState(std::string_view vertex, std::string_view fragment,
                                                      const std::vector<gpu::PixelFormat> &formats)
{
    return MetalCore::shared().pipelineStates().pipelineState(vertex, fragment, formats);
}

// The single name argument selects the pipelineState overload for compute kernels, where
// renderState passes two names and the formats.
std::shared_ptr<gpu::ComputePipelineState> computeState(std::string_view kernel)
{
    return MetalCore::shared().pipelineStates().pipelineState(kernel);
}

Threadgroups threadgroups(const gpu::ComputePipelineState &state, gpu::Size size)
{
    const ThreadgroupSize t = MetalCore::getThreadgroups(state, size);
    return {t.groupCount, t.threadCount};
}

std::shared_ptr<gpu::Texture> makeTexture(std::string_view name, gpu::Size size, gpu::TextureUsage usage,
                                          gpu::PixelFormat format, gpu::StorageMode storageMode)
{
    return MetalCore::makeTexture(name, size, usage, format, storageMode);
}

}  // namespace patinor::core
