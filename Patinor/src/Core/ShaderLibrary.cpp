// The framework's shader library. The frame path's conversion, LUT, colour-profile,
// accumulation and camera-kernel functions come from the GPU layer's frame shaders;
// this file adds the shared vertex function, the display fragment and the copy kernel.

#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Library.h>
#include <Platform/GPU/Shader.h>

#include <algorithm>
#include <string>
#include <vector>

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

// "displayTexture": fragment texture 0 sampled bilinearly (clamped to its edges) at
// the texture coordinate.
void displayTexture(const gpu::FragmentContext &context, const gpu::FragmentSpan &span)
{
    const gpu::TextureAccess source = context.arguments.texture(0);
    if (!source.valid() || !span.colors[0])
        return;
    gpu::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = gpu::SamplerFilter::linear;
    for (std::size_t i = 0; i < span.count; ++i) {
        const gpu::Float4 uv = span.varying(0, i);
        span.colors[0][i] = source.sample(linear, gpu::Float2{uv.x, uv.y});
    }
}

// "copyKernel": texture 0 into texture 1, texel for texel, where both have the texel.
void copyKernel(const gpu::KernelContext &context, const gpu::GridRegion &region)
{
    const gpu::TextureAccess in = context.arguments.texture(0), out = context.arguments.texture(1);
    if (!in.valid() || !out.valid())
        return;
    const std::size_t x1 = std::min({region.x1, in.width(), out.width()});
    const std::size_t y1 = std::min({region.y1, in.height(), out.height()});
    if (region.x0 >= x1)
        return;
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
        gpu::FunctionDescriptor::makeFragment("displayTexture", displayTexture),
        gpu::FunctionDescriptor::makeKernel("copyKernel", copyKernel),
    };
    for (auto &f : gpu::frameShaderFunctions())
        functions.push_back(std::move(f));
    gpu::registerLibrary(std::string(kShaderLibraryName), std::move(functions));
}

}  // namespace patinor
