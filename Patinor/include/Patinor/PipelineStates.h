#pragma once
// The table through which every GPU pass gets its pipeline states. Created once with
// the shared core: it reads the program's shader library and the framework's
// (ShaderLibrary.h), keeps every vertex and fragment function by name and builds the
// compute state of every kernel. Render states are built on request from a vertex
// name, a fragment name and the colour attachments' pixel formats; nothing is
// cached, so callers build their states when their formats change and keep them.
//
// Thread rules: the maps are written only while the table is created; lookups and
// render-state creation may run on any thread at the same time.

#include <Platform/GPU/Types.h>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::gpu {
class ComputePipelineState;
class Device;
class Function;
class Library;
class RenderPipelineState;
}  // namespace platform::gpu

namespace patinor {

class PipelineStates {
public:
    explicit PipelineStates(std::shared_ptr<platform::gpu::Device> device);
    ~PipelineStates();

    // The framework's library ("Patinor"), and the program's; null when absent.
    const std::shared_ptr<platform::gpu::Library> &cameraLibrary() const { return cameraLibrary_; }
    const std::shared_ptr<platform::gpu::Library> &appLibrary() const { return appLibrary_; }
    const std::shared_ptr<platform::gpu::Device> &device() const { return device_; }

    // The compute state of a kernel, or null when no library has it.
    std::shared_ptr<platform::gpu::ComputePipelineState> pipelineState(std::string_view kernel) const;
    // The state of "copyKernel".
    std::shared_ptr<platform::gpu::ComputePipelineState> copy() const;

    // A new render state for one colour attachment per format, or null: silently when
    // a function is not in the table, with the log line "Failed to create render state
    // pipeline: <vertex>, <fragment>" when the state cannot be built.
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState(
        std::string_view vertex, std::string_view fragment, std::span<const platform::gpu::PixelFormat> formats) const;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipelineState(std::string_view vertex,
                                                                      std::string_view fragment,
                                                                      platform::gpu::PixelFormat format) const;
    // "mapTextureDefault" and "displayTexture" for one format.
    std::shared_ptr<platform::gpu::RenderPipelineState> defaultViewfinder(platform::gpu::PixelFormat format) const;

private:
    void createPipelineStates(const std::shared_ptr<platform::gpu::Library> &library);

    std::shared_ptr<platform::gpu::Library> cameraLibrary_;
    std::shared_ptr<platform::gpu::Library> appLibrary_;
    std::map<std::string, std::shared_ptr<platform::gpu::ComputePipelineState>, std::less<>> computePipelineStates_;
    std::map<std::string, std::shared_ptr<platform::gpu::Function>, std::less<>> fragmentFunctions_;
    std::map<std::string, std::shared_ptr<platform::gpu::Function>, std::less<>> vertexFunctions_;
    std::shared_ptr<platform::gpu::Device> device_;
};

}  // namespace patinor
