/*
 * Loads two shader libraries, builds compute states for their kernels up front and keeps vertex
 * and fragment functions by name. Kernel lookups then only read a map, while render states are
 * built on request, as they also depend on the attachments' pixel formats. The maps are filled
 * during construction and the lookups leave them unchanged. A lookup that finds nothing gives
 * null, which callers must check.
 */
#include <Patinor/MetalCore.h>
#include <Patinor/PipelineStates.h>
#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Library.h>
#include <Platform/Log/Log.h>

#include <expected>
#include <string>

namespace patinor {

namespace gpu = platform::gpu;

PipelineStates::PipelineStates(std::shared_ptr<gpu::Device> device) : device_(std::move(device))
{
    if (auto library = device_->makeDefaultLibrary())
        appLibrary_ = *library;
    if (auto library = device_->makeDefaultLibrary(kShaderLibraryName))
        cameraLibrary_ = *library;
    // Both libraries must be loaded before this first pass: a pass takes only the names from its
    // argument and fetches the functions through the two members.
    createPipelineStates(appLibrary_);
    createPipelineStates(cameraLibrary_);
}

PipelineStates::~PipelineStates() = default;

void PipelineStates::createPipelineStates(const std::shared_ptr<gpu::Library> &library)
{
    if (!library)
        return;
    for (const std::string &name : library->functionNames()) {
        // The program's library wins for a name both hold.
        std::shared_ptr<gpu::Function> function;
        if (appLibrary_)
            if (auto f = appLibrary_->makeFunction(name))
                function = *f;
        if (!function && cameraLibrary_)
            if (auto f = cameraLibrary_->makeFunction(name))
                function = *f;
        if (!function)
            continue;
        switch (function->kind()) {
        case gpu::FunctionKind::vertex:
            vertexFunctions_[name] = std::move(function);
            break;
        case gpu::FunctionKind::fragment:
            fragmentFunctions_[name] = std::move(function);
            break;
        case gpu::FunctionKind::kernel:
            // A kernel that fails to build has no entry, so its lookup gives null; the erase also
            // drops a state that the earlier pass stored under the same name.
            if (auto state = device_->makeComputePipelineState(function))
                computePipelineStates_[name] = *state;
            else
                computePipelineStates_.erase(name);
            break;
        }
    }
}

std::shared_ptr<gpu::ComputePipelineState> PipelineStates::pipelineState(std::string_view kernel) const
{
    const auto it = computePipelineStates_.find(kernel);
    return it == computePipelineStates_.end() ? nullptr : it->second;
}

std::shared_ptr<gpu::ComputePipelineState> PipelineStates::copy() const { return pipelineState("copyKernel"); }

// Builds a state on each call and does not store it, so code that draws repeatedly should keep the
// result. An unknown function name gives null without a log line, whereas a failed build is
// logged.
std::shared_ptr<gpu::RenderPipelineState> PipelineStates::pipelineState(std::string_view vertex,
                                                                        std::string_view fragment,
                                                                        std::span<const gpu::PixelFormat> formats) const
{
    const auto v = vertexFunctions_.find(vertex);
    if (v == vertexFunctions_.end())
        return nullptr;
    const auto f = fragmentFunctions_.find(fragment);
    if (f == fragmentFunctions_.end())
        return nullptr;
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = std::string(vertex) + " " + std::string(fragment) + " Render State";
    descriptor.rasterSampleCount = 1;
    descriptor.vertexFunction = v->second;
    descriptor.fragmentFunction = f->second;
    // Starts as an error so that a list longer than kMaxColorAttachments skips the build and ends
    // in the same log and null as a failed one. The size test also keeps the loop inside the
    // descriptor's array.
    std::expected<std::shared_ptr<gpu::RenderPipelineState>, gpu::GPUError> state =
        std::unexpected(gpu::GPUError::tooManyAttachments);
    if (formats.size() <= gpu::kMaxColorAttachments) {
        for (std::size_t i = 0; i < formats.size(); ++i)
            descriptor.colorAttachmentPixelFormats[i] = formats[i];
        state = device_->makeRenderPipelineState(descriptor);
    }
    if (!state) {
        OSLogging::patinor().error("Failed to create render state pipeline: {}, {}", vertex, fragment);
        return nullptr;
    }
    return *state;
}

std::shared_ptr<gpu::RenderPipelineState> PipelineStates::pipelineState(std::string_view vertex,
                                                                        std::string_view fragment,
                                                                        gpu::PixelFormat format) const
{
    // The span points at the parameter, which suffices because the formats are copied into the
    // descriptor before the call returns.
    return pipelineState(vertex, fragment, std::span<const gpu::PixelFormat>(&format, 1));
}

std::shared_ptr<gpu::RenderPipelineState> PipelineStates::defaultViewfinder(gpu::PixelFormat format) const
{
    return pipelineState("mapTextureDefault", "displayTexture", format);
}

}  // namespace patinor
