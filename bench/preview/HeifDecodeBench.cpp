// The full-size decode of a 48 MP HEIF (8000 x 6000, heif-enc -q 80, as the swipe
// benchmark's) fitted to 4000 x 3000 by `decodeImage`, beside `vipsthumbnail --size
// 4000` of the same file in the same run: the decode alone, without the page around
// it (PreviewSwipeBench).

#include <App/GalleryResources/ImageResources.h>

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path &folder()
{
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("vantor-heif-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const fs::path &heic48()
{
    // Made once, on first use: ffmpeg draws a test picture as JPEG and heif-enc converts it, the
    // second only if the first succeeds. A failure is only printed and the path returned all the
    // same; without a file, bytes() is then empty.
    static const fs::path file = [] {
        const auto jpeg = folder() / "48.jpg", heic = folder() / "48.heic";
        const std::string line = "ffmpeg -v error -f lavfi -i testsrc2=size=8000x6000 -frames:v 1 -q:v 2 -y '" +
                                 jpeg.string() + "' && heif-enc -q 80 -o '" + heic.string() + "' '" + jpeg.string() +
                                 "' >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            std::fprintf(stderr, "could not make the 48 MP HEIF\n");
        return heic;
    }();
    return file;
}

std::vector<std::uint8_t> bytes()
{
    std::ifstream in(heic48(), std::ios::binary);
    // The stream buffer iterators copy each byte as it is, where formatted reading would skip
    // whitespace.
    return {std::istreambuf_iterator<char>(in), {}};
}

void BM_DecodeFitted(benchmark::State &state)
{
    // Read before the loop, so that the file access is not part of the decode's time.
    const auto data = bytes();
    for (auto _ : state) {
        auto image = app::decodeImage(data, "public.heic", {});
        // 8000 x 6000 fitted to 4000 x 3000 is exactly half, so a width of 8000 would mean a
        // picture decoded but not fitted, which also ends the run.
        if (!image || image->width() != 4000) {
            state.SkipWithError("no fitted picture");
            return;
        }
    }
}

void BM_Vipsthumbnail(benchmark::State &state)
{
    // vipsthumbnail puts the input's base name for %s, so 48.heic gives tool-48.jpg in the same
    // folder. Its time includes the process start, reading the file and writing this JPEG.
    const std::string line = "vipsthumbnail --size 4000 -o '" + (folder() / "tool-%s.jpg").string() + "' '" +
                             heic48().string() + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
}

BENCHMARK(BM_DecodeFitted)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Wall time again counts the work of the child process.
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the JPEG, the HEIF and the tool's output together, once no benchmark needs them.
    fs::remove_all(folder());
}
