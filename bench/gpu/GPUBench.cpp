// The .cube upload path: 65³ RGBA entries (32-bit floats) converted to halves and
// written into a 3-D RGBA16Float texture, with the portable and the F16C conversion.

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

}  // namespace

BENCHMARK(halfUpload<convertFloatToHalfScalar>)->Name("HalfUpload65/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK(halfUpload<convertFloatToHalf>)->Name("HalfUpload65/vectorised")->Unit(benchmark::kMicrosecond);
BENCHMARK(floatUpload)->Name("FloatUpload65")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
