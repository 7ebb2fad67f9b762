// The .cube upload path: 65³ RGBA entries (32-bit floats) converted to halves and
// written into a 3-D RGBA16Float texture, with the portable and the F16C conversion;
// and the viewfinder's scaling pass over a 1080p half-float frame.

#include <Patinor/MetalCore.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace platform::gpu;

constexpr std::size_t kN = 65;

std::vector<float> cube()
{
    std::vector<float> values(kN * kN * kN * 4);
    for (std::size_t i = 0; i < kN * kN * kN; ++i) {
        const float r = static_cast<float>(i % kN) / (kN - 1), g = static_cast<float>(i / kN % kN) / (kN - 1),
                    b = static_cast<float>(i / (kN * kN)) / (kN - 1);
        values[i * 4 + 0] = std::pow(r, 0.9f);
        values[i * 4 + 1] = std::pow(g, 1.1f);
        values[i * 4 + 2] = b * 0.95f;
        values[i * 4 + 3] = 1.0f;
    }
    return values;
}

template<void (*Convert)(const float *, std::uint16_t *, std::size_t)>
void halfUpload(benchmark::State &state)
{
    const auto values = cube();
    auto texture = *Device::systemDefault()->makeTexture(TextureDescriptor::texture3D(PixelFormat::rgba16Float, kN, kN, kN));
    for (auto _ : state) {
        std::vector<std::uint16_t> halves(values.size());  // the upload's temporary buffer
        Convert(values.data(), halves.data(), values.size());
        const auto done = texture->replaceRegion(makeRegion(kN, kN, kN), 0, halves.data(), kN * 8, kN * kN * 8);
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kN * kN * kN));
    state.SetLabel(halfConversionIsVectorised() ? "F16C available" : "no F16C: both scalar");
}

void floatUpload(benchmark::State &state)
{
    const auto values = cube();
    auto texture = *Device::systemDefault()->makeTexture(TextureDescriptor::texture3D(PixelFormat::rgba32Float, kN, kN, kN));
    for (auto _ : state) {
        const auto done = texture->replaceRegion(makeRegion(kN, kN, kN), 0, values.data(), kN * 16, kN * kN * 16);
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kN * kN * kN));
}

// "displayTexture" from a 1920 × 1080 RGBA16Float frame into a BGRA8 target.
void displayPass(benchmark::State &state)
{
    using patinor::MetalCore;
    const Size target{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 1};
    auto &core = MetalCore::shared();
    auto source = MetalCore::makeTexture("frame", {1920, 1080, 1}, TextureUsage::shaderRead, PixelFormat::rgba16Float,
                                         StorageMode::privateStorage);
    auto destination = MetalCore::makeTexture("viewfinder", target, TextureUsage::renderTarget,
                                              PixelFormat::bgra8Unorm, StorageMode::privateStorage);
    auto pipeline = core.pipelineStates().defaultViewfinder(PixelFormat::bgra8Unorm);
    for (auto _ : state) {
        auto buffer = core.preprocessQueue()->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = destination;
        auto encoder = *buffer->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setFragmentTexture(source, 0);
        encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        encoder->endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * target.width * target.height));
}

}  // namespace

BENCHMARK(displayPass)->Name("DisplayPass")->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(halfUpload<convertFloatToHalfScalar>)->Name("HalfUpload65/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK(halfUpload<convertFloatToHalf>)->Name("HalfUpload65/vectorised")->Unit(benchmark::kMicrosecond);
BENCHMARK(floatUpload)->Name("FloatUpload65")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
