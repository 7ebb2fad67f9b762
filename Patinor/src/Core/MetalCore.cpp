/*
 * Sets up the GPU state the process shares: one device, two command queues, an image context and
 * the pipeline states, all made on the first call of shared(). It also holds the logger, the error
 * names and two helpers, which make labelled textures and size compute dispatches. Without a
 * device and both queues the process aborts, so code that has the core need not test them for
 * null.
 */
#include <Patinor/MetalCore.h>
#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Log/Log.h>

#include <cstdlib>

namespace patinor {

namespace gpu = platform::gpu;

const char *text(MetalError error)
{
    switch (error) {
    case MetalError::outOfBuffers: return "outOfBuffers";
    case MetalError::couldNotMakeCommandBuffer: return "couldNotMakeCommandBuffer";
    case MetalError::couldNotMakeCommandEncoder: return "couldNotMakeCommandEncoder";
    case MetalError::couldNotRetrievePipelineState: return "couldNotRetrievePipelineState";
    case MetalError::invalidFormat: return "invalidFormat";
    case MetalError::couldNotCreateTexture: return "couldNotCreateTexture";
    case MetalError::noPipelineState: return "noPipelineState";
    }
    return "unknown";
}

const platform::log::Logger &OSLogging::patinor()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const platform::log::Logger &logger = *new platform::log::Logger("com.vantor.capture.patinor", "app");
    return logger;
}

MetalCore::MetalCore()
{
    auto device = gpu::Device::systemDefault();
    auto first = device ? device->makeCommandQueue() : nullptr;
    auto second = device ? device->makeCommandQueue() : nullptr;
    if (!device || !first || !second) {
        // There is no mode without a GPU.
        OSLogging::patinor().fault("Failed to create Metal Default Device");
        std::abort();
    }
    device_ = std::move(device);
    preprocessQueue_ = std::move(first);
    preprocessQueue_->setLabel("Metal Core Queue");
    postprocessQueue_ = std::move(second);
    postprocessQueue_->setLabel("Metal Post Queue");
    ciContext_ = platform::image::Context::make(device_);
    performanceShaders_ = device_->supportsPerformanceShaders();
    // Has to precede the pipeline states, whose constructor at once opens the library named
    // kShaderLibraryName and builds its kernels.
    registerShaderLibrary();
    // The device is passed in because calling shared() during this constructor would re-enter the
    // static's initialisation, which is undefined.
    pipelineStates_ = std::make_unique<PipelineStates>(device_);
}

MetalCore &MetalCore::shared()
{
    // Created once, never released.
    static MetalCore *const core = new MetalCore();
    return *core;
}

// Gives null when the device cannot make the texture. The first call may build the whole core
// through shared().
std::shared_ptr<gpu::Texture> MetalCore::makeTexture(std::string_view name, gpu::Size size, gpu::TextureUsage usage,
                                                     gpu::PixelFormat format, gpu::StorageMode storageMode)
{
    auto texture =
        shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(format, size.width, size.height, usage,
                                                                         storageMode));
    if (!texture)
        return nullptr;
    (*texture)->setLabel(std::string(name));
    return *texture;
}

// Rounds the group count up so that the edges are covered. With an execution width of 32 and 1024
// threads at most, a group is 32 x 32, and 1920 x 1080 takes 60 x 34 groups. Those span 1088 rows,
// so a kernel also runs for 8 rows below the picture.
ThreadgroupSize MetalCore::getThreadgroups(const gpu::ComputePipelineState &pipelineState, gpu::Size textureSize)
{
    const std::size_t w = pipelineState.threadExecutionWidth();
    const std::size_t h = pipelineState.maxTotalThreadsPerThreadgroup() / w;
    return ThreadgroupSize{
        gpu::Size{(textureSize.width + w - 1) / w, (textureSize.height + h - 1) / h, 1},
        gpu::Size{w, h, 1},
    };
}

}  // namespace patinor
