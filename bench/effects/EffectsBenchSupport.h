#pragma once
// What the effect benchmarks share: the frame every contender works on, the pixel
// rate counter, and the time ffmpeg takes for one frame of a filter chain.
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Device.h>

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <chrono>
#include <ctime>
#include <tuple>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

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

// `frames` copies of the frame in a raw BGRA file.
inline std::filesystem::path writeFrames(const std::string &name, std::size_t w, std::size_t h, int frames)
{
    const auto file = std::filesystem::temp_directory_path() / fmt::format("{}-{}x{}.bgra", name, w, h);
    const auto bytes = frameBytes(w, h);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < frames; ++i)
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Process CPU time so far (all threads), in seconds.
inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
// CPU time of the waited-for children so far (user + system), in seconds.
inline double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// What ffmpeg takes for one frame of `filters` over the raw BGRA file, in wall and CPU
// seconds: a run over `frames` frames less a run over one, divided by frames − 1
// (start-up and probing cancel); negative when ffmpeg failed. oneThread gives ffmpeg one
// thread in all.
struct FrameCost {
    double wall = -1, cpu = -1;
};
inline FrameCost ffmpegCostPerFrame(const std::filesystem::path &file, std::size_t w, std::size_t h, bool oneThread,
                                    const std::string &filters, int frames)
{
    const auto run = [&](int count) {
        const auto command = fmt::format("ffmpeg -nostdin -v error {} -f rawvideo -pix_fmt bgra -s {}x{} -i '{}' "
                                         "-frames:v {} -vf \"{}\" -f null - 2>/dev/null",
                                         oneThread ? "-threads 1 -filter_threads 1" : "", w, h, file.string(), count,
                                         filters);
        const double cpu = childrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        return std::tuple{status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                          childrenCpuSeconds() - cpu};
    };
    const auto [one, oneTime, oneCpu] = run(1);
    const auto [all, allTime, allCpu] = run(frames);
    if (one != 0 || all != 0)
        return {};
    return {std::max(0.0, allTime - oneTime) / (frames - 1), std::max(0.0, allCpu - oneCpu) / (frames - 1)};
}
inline double ffmpegSecondsPerFrame(const std::filesystem::path &file, std::size_t w, std::size_t h, bool oneThread,
                                    const std::string &filters, int frames)
{
    return ffmpegCostPerFrame(file, w, h, oneThread, filters, frames).wall;
}

}  // namespace effects_bench
