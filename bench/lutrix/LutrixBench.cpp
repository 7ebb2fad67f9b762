// Full parse of a 65-point `.cube` file (274,625 data lines, generated at start) by
// FastLutrix and by Lutrix, and, on the same file, by OpenColorIO's `.cube` reader; and
// the upload of that table into a 3-D texture.
//
// What the OpenColorIO case measures: with every OpenColorIO cache cleared, building a
// processor for a FileTransform of the file on a raw config. That is opening and reading
// the file, parsing it with OpenColorIO's `.cube` file format and building the 3-D LUT
// operator from it; no CPU processor is finalised and no pixel is processed.
#include <Lutrix/FastLutrix.h>
#include <Lutrix/Lutrix.h>

#include "CubeGenerator.h"

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#ifdef LUTRIX_BENCH_OPENCOLORIO
#include <OpenColorIO/OpenColorIO.h>
#endif

namespace {

namespace fs = std::filesystem;

// The 65-point film look, written once per run into a temporary folder.
class Film65 {
public:
    Film65()
    {
        std::string pattern = (fs::temp_directory_path() / "lutrix-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        file_ = folder_ / "film65.cube";
        std::ofstream(file_, std::ios::binary) << lutrix::tools::filmLookCubeText(65);
        bytes_ = static_cast<std::int64_t>(fs::file_size(file_));
    }
    ~Film65()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path &file() const { return file_; }
    std::int64_t bytes() const { return bytes_; }

private:
    fs::path folder_;
    fs::path file_;
    std::int64_t bytes_ = 0;
};

const Film65 &film65()
{
    static const Film65 film;
    return film;
}

void setCounters(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * film65().bytes());
    state.SetItemsProcessed(state.iterations() * 65 * 65 * 65);
}

void FastLutrixFullParse65(benchmark::State &state)
{
    const lutrix::FastLutrix reader(film65().file());
    for (auto _ : state) {
        auto cube = reader.parse(false);
        if (!cube || cube->values().size() != 65u * 65u * 65u)
            state.SkipWithError("FastLutrix gave no table");
        benchmark::DoNotOptimize(cube);
    }
    setCounters(state);
}
BENCHMARK(FastLutrixFullParse65)->Unit(benchmark::kMillisecond);

void LutrixFullParse65(benchmark::State &state)
{
    const lutrix::Lutrix reader = lutrix::Lutrix::fromFileURL(film65().file());
    for (auto _ : state) {
        auto cube = reader.parse();
        if (!cube || cube->values().size() != 65u * 65u * 65u)
            state.SkipWithError("Lutrix gave no table");
        benchmark::DoNotOptimize(cube);
    }
    setCounters(state);
}
BENCHMARK(LutrixFullParse65)->Unit(benchmark::kMillisecond);

#ifdef LUTRIX_BENCH_OPENCOLORIO
void OpenColorIOCubeRead65(benchmark::State &state)
{
    namespace OCIO = OCIO_NAMESPACE;
    const auto config = OCIO::Config::CreateRaw();
    const auto editable = config->createEditableCopy();
    editable->setProcessorCacheFlags(OCIO::PROCESSOR_CACHE_OFF);
    const auto transform = OCIO::FileTransform::Create();
    transform->setSrc(film65().file().c_str());
    transform->setInterpolation(OCIO::INTERP_LINEAR);
    for (auto _ : state) {
        OCIO::ClearAllCaches();
        auto processor = editable->getProcessor(transform);
        benchmark::DoNotOptimize(processor);
    }
    setCounters(state);
}
BENCHMARK(OpenColorIOCubeRead65)->Unit(benchmark::kMillisecond);
#else
// Built without OpenColorIO: the comparison shows up as skipped, not as missing.
void OpenColorIOCubeRead65(benchmark::State &state)
{
    state.SkipWithError("skipped: OpenColorIO was not found at build time (Debian: libopencolorio-dev)");
    for (auto _ : state) {
    }
}
BENCHMARK(OpenColorIOCubeRead65);
#endif

// Upload of the 65-point table into a 3-D texture: arg 0 full float, 1 half float (the
// conversion of 65^3 x 4 floats to binary16 included), 2 half float into private storage
// (plus the blit and the wait).
void Upload65(benchmark::State &state)
{
    static const auto cube = lutrix::FastLutrix(film65().file()).parse(false);
    const auto device = platform::gpu::Device::systemDefault();
    const bool half = state.range(0) >= 1;
    const bool privateStorage = state.range(0) == 2;
    state.SetLabel(std::string(half ? "half" : "full") + (privateStorage ? " private" : " shared") +
                   (half && platform::gpu::halfConversionIsVectorised() ? ", F16C" : ""));
    for (auto _ : state) {
        auto texture = cube->asMetalTexture(device, half, privateStorage);
        if (!texture)
            state.SkipWithError("no texture");
        benchmark::DoNotOptimize(texture);
    }
    state.SetItemsProcessed(state.iterations() * 65 * 65 * 65);
}
BENCHMARK(Upload65)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
