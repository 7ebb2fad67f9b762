#pragma once
// What the effect benchmarks share: the frame every contender works on, the pixel
// rate counter, and the time ffmpeg takes for one frame of a filter chain.
#include <Bench/ReferenceRows.h>
#include <Bench/TemporaryFile.h>
#include <Bench/ToolTiming.h>
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Device.h>

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace effects_bench {

// The BGRA bytes every contender works on.
inline std::vector<std::uint8_t> frameBytes(std::size_t w, std::size_t h)
{
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    return bytes;
}

inline std::shared_ptr<platform::gpu::Texture> frame(std::size_t w, std::size_t h)
{
    namespace gpu = platform::gpu;
    auto t = *patinor::MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::bgra8Unorm, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
    const auto bytes = frameBytes(w, h);
    (void)t->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, bytes.data(), w * 4);
    return t;
}

inline void setPixels(benchmark::State &state, std::size_t w, std::size_t h)
{
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(w * h) / 1e6 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// `frames` copies of the frame in a raw BGRA file of this run's own (removed with the
// returned object).
inline bench::TemporaryFile writeFrames(const std::string &name, std::size_t w, std::size_t h, int frames)
{
    bench::TemporaryFile file(fmt::format("{}-{}x{}", name, w, h), ".bgra");
    const auto bytes = frameBytes(w, h);
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < frames; ++i)
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Whether ffmpeg can be run at all; a row skips (with the package) when not.
inline bool ffmpegInstalled(benchmark::State &state)
{
    static const bool installed = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    if (!installed)
        state.SkipWithError("ffmpeg is not installed (Debian: ffmpeg)");
    return installed;
}

// Process CPU time so far (all threads), in seconds.
inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
// What ffmpeg takes for one frame of `filters` over the raw BGRA file, in wall and CPU
// seconds (bench::toolCostPerFrame: start-up and probing cancel); negative when ffmpeg
// failed. `threads` threads for ffmpeg and for its filters (0: its defaults).
using FrameCost = bench::ToolCost;
inline FrameCost ffmpegCostPerFrameOnThreads(const std::filesystem::path &file, std::size_t w, std::size_t h,
                                             std::size_t threads, const std::string &filters, int frames)
{
    const std::string limit = threads ? fmt::format("-threads {0} -filter_threads {0}", threads) : std::string();
    return bench::toolCostPerFrame(
        [&](int count) {
            return fmt::format("ffmpeg -nostdin -v error {} -f rawvideo -pix_fmt bgra -s {}x{} -i '{}' "
                               "-frames:v {} -vf \"{}\" -f null - 2>/dev/null",
                               limit, w, h, file.string(), count, filters);
        },
        frames);
}
// The same, oneThread giving ffmpeg one thread in all (else its defaults).
inline FrameCost ffmpegCostPerFrame(const std::filesystem::path &file, std::size_t w, std::size_t h, bool oneThread,
                                    const std::string &filters, int frames)
{
    return ffmpegCostPerFrameOnThreads(file, w, h, oneThread ? 1 : 0, filters, frames);
}
inline double ffmpegSecondsPerFrame(const std::filesystem::path &file, std::size_t w, std::size_t h, bool oneThread,
                                    const std::string &filters, int frames)
{
    return ffmpegCostPerFrame(file, w, h, oneThread, filters, frames).wall;
}

}  // namespace effects_bench
