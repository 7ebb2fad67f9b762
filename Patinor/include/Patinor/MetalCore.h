#pragma once
// The one owner of the GPU in this framework: the system default device, the two
// command queues all GPU work is submitted on, and the table of pipeline states.
// Every renderer, filter, converter and texture pool takes its device and queues
// from MetalCore::shared().
//
// Thread rules: shared() may be called from any thread; the first call creates the
// core (once, whatever the number of racing callers) and is slow, because it builds
// every compute pipeline state. Afterwards the core does not change; its queues and
// device may be used from any thread.

#include <Patinor/PipelineStates.h>

#include <Platform/GPU/Types.h>
#include <Platform/Image/Image.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace platform::gpu {
class CommandQueue;
class ComputePipelineState;
class Device;
class Texture;
}  // namespace platform::gpu

namespace platform::log {
class Logger;
}

namespace patinor {

// The framework's errors.
enum class MetalError {
    outOfBuffers,
    couldNotMakeCommandBuffer,
    couldNotMakeCommandEncoder,
    couldNotRetrievePipelineState,
    invalidFormat,
    couldNotCreateTexture,
    noPipelineState,
};
const char *text(MetalError error);

// How a compute pass divides its texture: threadgroups per grid and threads per
// threadgroup.
struct ThreadgroupSize {
    platform::gpu::Size groupCount;
    platform::gpu::Size threadCount;
};

// The framework's logger: subsystem "com.vantor.capture.patinor", category "app".
struct OSLogging {
    static const platform::log::Logger &patinor();
};

class MetalCore {
public:
    static MetalCore &shared();

    // The pixel format of the framework's default colour targets.
    static constexpr platform::gpu::PixelFormat pixelFormat = platform::gpu::PixelFormat::bgra8Unorm;

    const std::shared_ptr<platform::gpu::Device> &device() const { return device_; }
    // "Metal Core Queue": per-frame camera processing.
    const std::shared_ptr<platform::gpu::CommandQueue> &preprocessQueue() const { return preprocessQueue_; }
    // "Metal Post Queue": viewfinder drawing and analysis, and the app's own views.
    const std::shared_ptr<platform::gpu::CommandQueue> &postprocessQueue() const { return postprocessQueue_; }
    // The image context on the device, shared by every image filter of the framework and the app.
    const std::shared_ptr<platform::image::Context> &ciContext() const { return ciContext_; }
    // Device RGB: the colour space of images made from textures and rendered back into them.
    platform::image::ColorSpace colorSpace() const { return platform::image::ColorSpace::deviceRGB; }
    bool metalPerformanceShadersAreSupported() const { return performanceShaders_; }
    const PipelineStates &pipelineStates() const { return *pipelineStates_; }

    // A labelled 2-D texture on the shared device (the depth of `size` is ignored),
    // or null when the device refuses.
    static std::shared_ptr<platform::gpu::Texture> makeTexture(std::string_view name, platform::gpu::Size size,
                                                               platform::gpu::TextureUsage usage,
                                                               platform::gpu::PixelFormat format,
                                                               platform::gpu::StorageMode storageMode);
    // Threads per group = (execution width, max threads / width, 1); groups cover
    // the texture's width and height, rounded up (the depth is ignored).
    static ThreadgroupSize getThreadgroups(const platform::gpu::ComputePipelineState &pipelineState,
                                           platform::gpu::Size textureSize);

    MetalCore(const MetalCore &) = delete;
    MetalCore &operator=(const MetalCore &) = delete;

private:
    MetalCore();
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> preprocessQueue_;
    std::shared_ptr<platform::gpu::CommandQueue> postprocessQueue_;
    std::shared_ptr<platform::image::Context> ciContext_;
    bool performanceShaders_ = false;
    std::unique_ptr<PipelineStates> pipelineStates_;
};

}  // namespace patinor
