#pragma once
// What the frame engine and its filters take from the shared GPU core: the device,
// the per-frame command queue, pipeline states by function name and labelled
// textures.

#include <Platform/GPU/Types.h>

#include <memory>
#include <string_view>
#include <vector>

namespace platform::gpu {
class CommandQueue;
class ComputePipelineState;
class Device;
class RenderPipelineState;
class Texture;
}  // namespace platform::gpu

namespace patinor::core {

std::shared_ptr<platform::gpu::Device> device();
std::shared_ptr<platform::gpu::CommandQueue> preprocessQueue();
std::shared_ptr<platform::gpu::RenderPipelineState> renderState(std::string_view vertex, std::string_view fragment,
                                                                const std::vector<platform::gpu::PixelFormat> &formats);
std::shared_ptr<platform::gpu::ComputePipelineState> computeState(std::string_view kernel);
// Threads per group and groups covering `size` for a compute state.
struct Threadgroups {
    platform::gpu::Size groupCount;
    platform::gpu::Size threadCount;
};
Threadgroups threadgroups(const platform::gpu::ComputePipelineState &state, platform::gpu::Size size);
std::shared_ptr<platform::gpu::Texture> makeTexture(std::string_view name, platform::gpu::Size size,
                                                    platform::gpu::TextureUsage usage,
                                                    platform::gpu::PixelFormat format,
                                                    platform::gpu::StorageMode storageMode);

}  // namespace patinor::core
