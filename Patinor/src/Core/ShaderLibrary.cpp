// The framework's shader library. The frame path's conversion, LUT, colour-profile,
// accumulation and camera-kernel functions come from the GPU layer's frame shaders;
// the viewfinder's kernels and the display fragment from the GPU layer's viewfinder
// shaders; this file adds the vertex functions and the copy kernel.

#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/EffectKernels.h>
#include <Platform/GPU/EffectNodeKernels.h>
#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Library.h>
#include <Platform/GPU/Shader.h>
#include <Platform/GPU/ViewfinderShaders.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace patinor {

namespace gpu = platform::gpu;

namespace {

// "mapTextureDefault": a quad covering the target from the vertex index of a 4-vertex
// triangle strip (0 bottom left, 1 bottom right, 2 top left, 3 top right); varying 0
// is the texture coordinate, (0, 0) at the top-left corner of the target.
void mapTextureDefault(const gpu::VertexContext &, std::uint32_t vertexId, std::uint32_t, gpu::VertexOut &out)
{
    const float x = (vertexId & 1u) ? 1.0f : -1.0f;
    const float y = (vertexId & 2u) ? 1.0f : -1.0f;
    out.position = {x, y, 0.0f, 1.0f};
    out.varyings[0] = {(x + 1.0f) * 0.5f, (1.0f - y) * 0.5f, 0.0f, 0.0f};
}

// "mapTextureCenteredAspectCrop": the same quad, its texture coordinates narrowed to
// the centre crop of aspect outputAspect (vertex bytes 1) of a picture of aspect
// inputAspect (vertex bytes 0): a wider crop keeps the full width and the middle rows,
// a narrower one the full height and the middle columns.
void mapTextureCenteredAspectCrop(const gpu::VertexContext &context, std::uint32_t vertexId, std::uint32_t instance,
                                  gpu::VertexOut &out)
{
    mapTextureDefault(context, vertexId, instance, out);
    const auto input = context.arguments.value<float>(0), output = context.arguments.value<float>(1);
    if (!input || !output || !(*input > 0.0f) || !(*output > 0.0f))
        return;
    gpu::Float4 &uv = out.varyings[0];
    if (*output > *input) {
        const float visible = *input / *output;
        uv.y = 0.5f + (uv.y - 0.5f) * visible;
    } else {
        const float visible = *output / *input;
        uv.x = 0.5f + (uv.x - 0.5f) * visible;
    }
}

// `bytes` bytes from `source` to `target` with stores that go past the caches: the
// copy's target is a drawable, which the display reads later, not this pass, and a
// store that goes through the cache first reads the line it fills from memory.
void streamBytes(std::byte *target, const std::byte *source, std::size_t bytes)
{
#if defined(__SSE2__)
    const std::size_t head = std::min(bytes, (16 - reinterpret_cast<std::uintptr_t>(target) % 16) % 16);
    std::memcpy(target, source, head);
    std::size_t i = head;
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i *>(target + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i)));
    std::memcpy(target + i, source + i, bytes - i);
#else
    std::memcpy(target, source, bytes);
#endif
}

// "copyKernel": texture 0 into texture 1, texel for texel, where both have the texel;
// between textures of one format the bytes as they are.
void copyKernel(const gpu::KernelContext &context, const gpu::GridRegion &region)
{
    const gpu::TextureAccess in = context.arguments.texture(0), out = context.arguments.texture(1);
    if (!in.valid() || !out.valid())
        return;
    const std::size_t x1 = std::min({region.x1, in.width(), out.width()});
    const std::size_t y1 = std::min({region.y1, in.height(), out.height()});
    if (region.x0 >= x1)
        return;
    if (in.pixelFormat() == out.pixelFormat()) {
        const std::size_t bytes = (x1 - region.x0) * gpu::pixelFormatInfo(in.pixelFormat()).bytesPerPixel;
        for (std::size_t y = region.y0; y < y1; ++y)
            streamBytes(out.texelAddress(region.x0, y), in.texelAddress(region.x0, y), bytes);
#if defined(__SSE2__)
        _mm_sfence();  // the streamed stores before whatever follows the pass
#endif
        return;
    }
    thread_local std::vector<gpu::Float4> row;
    row.resize(x1 - region.x0);
    for (std::size_t y = region.y0; y < y1; ++y) {
        in.readRow(region.x0, y, 0, row.size(), row.data());
        out.writeRow(region.x0, y, 0, row.size(), row.data());
    }
}

}  // namespace

void registerShaderLibrary()
{
    std::vector<gpu::FunctionDescriptor> functions = {
        gpu::FunctionDescriptor::makeVertex("mapTextureDefault", mapTextureDefault),
        gpu::FunctionDescriptor::makeVertex("mapTextureCenteredAspectCrop", mapTextureCenteredAspectCrop),
        gpu::FunctionDescriptor::makeKernel("copyKernel", copyKernel).writing({1}).pixelLocal({0, 1}),
    };
    for (auto &f : gpu::frameShaderFunctions())
        functions.push_back(std::move(f));
    for (auto &f : gpu::viewfinderShaderFunctions())
        functions.push_back(std::move(f));
    for (auto &f : gpu::effectKernelFunctions())
        functions.push_back(std::move(f));
    for (auto &[kernel, structures] : gpu::effectArgumentStructures())
        gpu::registerArgumentStructures(std::string(kShaderLibraryName), kernel, std::move(structures));
    for (auto &f : gpu::effectNodeKernelFunctions())
        functions.push_back(std::move(f));
    for (auto &[kernel, structures] : gpu::effectNodeArgumentStructures())
        gpu::registerArgumentStructures(std::string(kShaderLibraryName), kernel, std::move(structures));
    gpu::registerLibrary(std::string(kShaderLibraryName), std::move(functions));
}

}  // namespace patinor
