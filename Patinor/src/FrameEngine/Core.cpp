#include "FrameEngine/Core.h"

#include <Patinor/TexturePool.h>

#include "FrameEngine/FrameLog.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/FrameShaders.h>
#include <Platform/Media/PixelBuffer.h>

#include <mutex>

namespace patinor::core {

namespace gpu = platform::gpu;

namespace {

// The full-frame quad (4-vertex strip); varying 0 is the texture coordinate.
void mapTextureDefault(const gpu::VertexContext &, std::uint32_t id, std::uint32_t, gpu::VertexOut &out)
{
    const float x = (id & 1) ? 1.0f : -1.0f;
    const float y = (id & 2) ? 1.0f : -1.0f;
    out.position = {x, y, 0.0f, 1.0f};
    out.varyings[0] = {(x + 1.0f) * 0.5f, (1.0f - y) * 0.5f, 0.0f, 0.0f};
}

// Texture 0 sampled linearly at the quad's texture coordinate.
void displayTexture(const gpu::FragmentContext &c, const gpu::FragmentSpan &s)
{
    const gpu::TextureAccess t = c.arguments.texture(0);
    if (!t.valid() || !s.colors[0])
        return;
    gpu::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = gpu::SamplerFilter::linear;
    for (std::size_t i = 0; i < s.count; ++i) {
        const gpu::Float4 uv = s.varying(0, i);
        s.colors[0][i] = t.sample(linear, gpu::Float2{uv.x, uv.y});
    }
}

struct Core {
    std::shared_ptr<gpu::Device> device = gpu::Device::systemDefault();
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Library> library;

    Core()
    {
        queue = device->makeCommandQueue();
        queue->setLabel("Metal Core Queue");
        auto functions = gpu::frameShaderFunctions();
        functions.push_back(gpu::FunctionDescriptor::makeVertex("mapTextureDefault", mapTextureDefault));
        functions.push_back(gpu::FunctionDescriptor::makeFragment("displayTexture", displayTexture));
        gpu::registerLibrary("PatinorFrame", std::move(functions));
        library = *gpu::findLibrary("PatinorFrame");
    }
};

Core &shared()
{
    static Core core;
    return core;
}

}  // namespace

std::shared_ptr<gpu::Device> device() { return shared().device; }
std::shared_ptr<gpu::CommandQueue> preprocessQueue() { return shared().queue; }

std::shared_ptr<gpu::RenderPipelineState> renderState(std::string_view vertex, std::string_view fragment,
                                                      const std::vector<gpu::PixelFormat> &formats)
{
    auto &c = shared();
    auto v = c.library->makeFunction(vertex);
    auto f = c.library->makeFunction(fragment);
    if (!v || !f)
        return nullptr;
    gpu::RenderPipelineDescriptor d;
    d.label = std::string(vertex) + " " + std::string(fragment) + " Render State";
    d.vertexFunction = *v;
    d.fragmentFunction = *f;
    for (std::size_t i = 0; i < formats.size() && i < d.colorAttachmentPixelFormats.size(); ++i)
        d.colorAttachmentPixelFormats[i] = formats[i];
    auto state = c.device->makeRenderPipelineState(d);
    if (!state) {
        frameLog().error("Failed to create render state pipeline: {}, {}", vertex, fragment);
        return nullptr;
    }
    return *state;
}

std::shared_ptr<gpu::ComputePipelineState> computeState(std::string_view kernel)
{
    auto &c = shared();
    auto f = c.library->makeFunction(kernel);
    if (!f)
        return nullptr;
    auto state = c.device->makeComputePipelineState(*f);
    return state ? *state : nullptr;
}

Threadgroups threadgroups(const gpu::ComputePipelineState &state, gpu::Size size)
{
    const std::size_t w = state.threadExecutionWidth();
    const std::size_t h = state.maxTotalThreadsPerThreadgroup() / w;
    return {{(size.width + w - 1) / w, (size.height + h - 1) / h, 1}, {w, h, 1}};
}

std::shared_ptr<gpu::Texture> makeTexture(std::string_view name, gpu::Size size, gpu::TextureUsage usage,
                                          gpu::PixelFormat format, gpu::StorageMode storageMode)
{
    auto t = shared().device->makeTexture(gpu::TextureDescriptor::texture2D(format, size.width, size.height, usage,
                                                                            storageMode));
    if (!t)
        return nullptr;
    (*t)->setLabel(std::string(name));
    return *t;
}

}  // namespace patinor::core

namespace patinor {

namespace gpu = platform::gpu;

std::shared_ptr<gpu::Texture> MetalTextureCache::createTexture(const std::shared_ptr<platform::media::PixelBuffer> &buffer,
                                                               std::size_t planeIndex, gpu::PixelFormat pixelFormat)
{
    if (!buffer || (buffer->isPlanar() && planeIndex >= buffer->planeCount()))
        return nullptr;
    const std::size_t plane = buffer->isPlanar() ? planeIndex : 0;
    const auto w = std::size_t(buffer->isPlanar() ? buffer->planeWidth(plane) : buffer->width());
    const auto h = std::size_t(buffer->isPlanar() ? buffer->planeHeight(plane) : buffer->height());
    gpu::ExternalMemory memory{buffer->baseAddress(plane), buffer->bytesPerRow(plane), 0, buffer};
    auto t = core::device()->makeTexture(
        gpu::TextureDescriptor::texture2D(pixelFormat, w, h,
                                          gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite |
                                              gpu::TextureUsage::renderTarget),
        memory);
    return t ? *t : nullptr;
}

std::shared_ptr<MetalTexturePool> MetalTexturePool::make(gpu::Size size, gpu::TextureUsage usage,
                                                         gpu::PixelFormat pixelFormat, gpu::StorageMode storageMode,
                                                         std::size_t count)
{
    auto pool = std::make_shared<MetalTexturePool>();
    pool->semaphore_ = std::make_shared<PoolSemaphore>(std::ptrdiff_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        auto t = core::makeTexture("Pool texture #" + std::to_string(i), size, usage, pixelFormat, storageMode);
        if (!t)
            return nullptr;
        pool->textures_.push_back(std::move(t));
    }
    return pool;
}

std::optional<ManagedTexture> MetalTexturePool::getUnusedTexture()
{
    if (textures_.empty() || !semaphore_->try_acquire())
        return std::nullopt;
    // Textures lent out are held by someone besides the pool.
    for (std::size_t k = 0; k < textures_.size(); ++k) {
        const std::size_t i = (currentIndex_ + k) % textures_.size();
        if (textures_[i].use_count() == 1) {
            currentIndex_ = (i + 1) % textures_.size();
            return ManagedTexture{textures_[i], semaphore_};
        }
    }
    semaphore_->release();
    return std::nullopt;
}

}  // namespace patinor
