#pragma once
// The GPU device: the one object that makes queues, resources, libraries and pipeline
// states. Work runs on the CPU, parallel over tiles on a shared thread pool; results
// are the same bytes whatever the number of threads.
//
// Thread rules: every member may be called from any thread.

#include <Platform/GPU/Library.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Types.h>

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::gpu {

class CommandQueue;

class ComputePipelineState : public Labelled {
public:
    explicit ComputePipelineState(std::shared_ptr<const Function> function) : function_(std::move(function)) {}
    const Function &function() const { return *function_; }
    std::size_t threadExecutionWidth() const { return function_->descriptor().threadExecutionWidth; }
    std::size_t maxTotalThreadsPerThreadgroup() const { return function_->descriptor().maxTotalThreadsPerThreadgroup; }

private:
    std::shared_ptr<const Function> function_;
};

struct RenderPipelineDescriptor {
    std::string label;
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    std::array<PixelFormat, kMaxColorAttachments> colorAttachmentPixelFormats{};
    PixelFormat depthAttachmentPixelFormat = PixelFormat::invalid;  // no depth attachments
    std::size_t rasterSampleCount = 1;
};

class RenderPipelineState : public Labelled {
public:
    explicit RenderPipelineState(const RenderPipelineDescriptor &descriptor);
    const Function &vertexFunction() const { return *vertex_; }
    const Function &fragmentFunction() const { return *fragment_; }
    const std::array<PixelFormat, kMaxColorAttachments> &colorAttachmentPixelFormats() const { return formats_; }

private:
    std::shared_ptr<const Function> vertex_;
    std::shared_ptr<const Function> fragment_;
    std::array<PixelFormat, kMaxColorAttachments> formats_;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    // The system default device: the same instance on every call.
    static std::shared_ptr<Device> systemDefault();

    const std::string &name() const { return name_; }

    // A new command queue; its command buffers run in commit order.
    std::shared_ptr<CommandQueue> makeCommandQueue();

    // A zero-filled buffer.
    std::expected<std::shared_ptr<Buffer>, GPUError> makeBuffer(std::size_t length,
                                                                StorageMode mode = StorageMode::shared);
    std::expected<std::shared_ptr<Buffer>, GPUError> makeBuffer(const void *bytes, std::size_t length,
                                                                StorageMode mode = StorageMode::shared);

    // A texture with its own zero-filled memory. Refused for sizes of 0, 2-D textures
    // deeper than 1, more than one mipmap level, sample or array slice, sizes beyond
    // kMaxTextureSize2D / kMaxTextureSize3D and formats the layer does not know.
    std::expected<std::shared_ptr<Texture>, GPUError> makeTexture(const TextureDescriptor &descriptor);
    // A texture over memory it does not own (see ExternalMemory); no copy is made.
    std::expected<std::shared_ptr<Texture>, GPUError> makeTexture(const TextureDescriptor &descriptor,
                                                                  const ExternalMemory &memory);

    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor &descriptor);

    // The program's library (kMainLibraryName), or the library of a named bundle.
    std::expected<std::shared_ptr<Library>, GPUError> makeDefaultLibrary();
    std::expected<std::shared_ptr<Library>, GPUError> makeDefaultLibrary(std::string_view bundleName);

    // Refused with wrongFunctionKind for a function that is not a kernel.
    std::expected<std::shared_ptr<ComputePipelineState>, GPUError> makeComputePipelineState(
        const std::shared_ptr<Function> &function);
    // Refused when a function is missing or of the wrong kind, when the fragment
    // function writes an attachment that has no pixel format, for depth attachments
    // and for sample counts other than 1.
    std::expected<std::shared_ptr<RenderPipelineState>, GPUError> makeRenderPipelineState(
        const RenderPipelineDescriptor &descriptor);

    // The image histogram and the 3 x 3 convolution of the platform's
    // performance-shader library exist (ImageHistogram, ImageConvolution).
    bool supportsPerformanceShaders() const { return true; }
    // Linear filtering of 32-bit float textures.
    bool supports32BitFloatFiltering() const { return true; }

    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

private:
    Device();
    std::string name_;
};

// Caps the number of threads GPU work runs on (0: one per core). Results do not
// depend on it; tests use it to show that.
void setMaxThreads(std::size_t threads);

}  // namespace platform::gpu
