/*
 * Gives the effect tests their textures and per-frame configurations, and carries the recorded GPU
 * work through to readable bytes. A test builds a configuration, lets a node record into its
 * command buffer, then hands it to run, which commits and waits; the destination is read after
 * that. A configuration serves one run, because its command buffer is committed there. The helpers
 * share the one MetalCore device and its library, so a kernel added here joins the library that
 * the nodes' kernels come from.
 */
#pragma once
// Textures, render configurations and test kernels for the effect-graph tests.

#include <Patinor/EffectGraph/ComputeNode.h>
#include <Patinor/MetalCore.h>
#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Library.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace patinor::testing_support {

namespace gpu = platform::gpu;

inline TexturePtr makeBGRA(std::size_t w, std::size_t h, const std::vector<std::uint8_t> &bytes = {},
                           gpu::PixelFormat format = gpu::PixelFormat::bgra8Unorm)
{
    auto t = MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
        format, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
    EXPECT_TRUE(t.has_value());
    // The upload takes rows of w * 4 bytes, so bytes must cover w * h * 4; a format with another
    // texel size needs an empty vector and its own upload.
    if (!bytes.empty()) {
        EXPECT_TRUE((*t)->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, bytes.data(), w * 4).has_value());
    }
    return *t;
}

inline std::vector<std::uint8_t> bytesOf(const TexturePtr &t)
{
    std::vector<std::uint8_t> out(t->width() * t->height() * 4);
    EXPECT_TRUE(t->getBytes(out.data(), t->width() * 4, gpu::Region{{0, 0, 0}, {t->width(), t->height(), 1}}).has_value());
    return out;
}

// A frame's configuration for an output of w × h: global arguments (time 0, the
// intensity) from the solid-colour kernel's layout, no UV map unless given.
inline NodeRenderConfig makeConfig(std::size_t w, std::size_t h, float intensity = 1.0f)
{
    auto &core = MetalCore::shared();
    NodeRenderConfig config;
    config.commandBuffer = core.preprocessQueue()->makeCommandBuffer();
    auto library = core.device()->makeDefaultLibrary(kShaderLibraryName);
    auto function = (*library)->makeFunction("solidColorKernel");
    auto pipeline = core.device()->makeComputePipelineState(*function);
    config.threadgroupSize = MetalCore::getThreadgroups(**pipeline, gpu::Size{w, h, 1});
    const float globals[2] = {0.0f, intensity};
    config.globalArgBuffer = *core.device()->makeBuffer(globals, sizeof globals);
    config.intensity = intensity;
    return config;
}

inline void run(const NodeRenderConfig &config)
{
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(config.commandBuffer->commit().has_value());
    config.commandBuffer->waitUntilCompleted();
    ASSERT_EQ(config.commandBuffer->status(), gpu::CommandBufferStatus::completed) << config.commandBuffer->errorDetail();
}

template<typename T>
T read(const std::vector<std::byte> &bytes, std::size_t offset)
{
    // A read past the end fails the test and yields zero without touching memory beyond the
    // vector.
    T v{};
    EXPECT_LE(offset + sizeof(T), bytes.size());
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// A kernel that does nothing, added to the framework's library under `name` with the
// given argument structures.
inline void addTestKernel(const std::string &name, std::vector<gpu::ArgumentStructure> structures)
{
    MetalCore::shared();
    const auto library = *gpu::findLibrary(kShaderLibraryName);
    // The library is registered again under its own name with a complete list, so its present
    // functions are gathered first and the new kernel goes last.
    std::vector<gpu::FunctionDescriptor> functions;
    for (const auto &n : library->functionNames())
        functions.push_back((*library->makeFunction(n))->descriptor());
    functions.push_back(gpu::FunctionDescriptor::makeKernel(name, [](const gpu::KernelContext &, const gpu::GridRegion &) {}));
    gpu::registerLibrary(std::string(kShaderLibraryName), std::move(functions));
    gpu::registerArgumentStructures(std::string(kShaderLibraryName), name, std::move(structures));
}

}  // namespace patinor::testing_support
