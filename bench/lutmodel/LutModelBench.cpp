// Selecting a LUT is what the user waits for after a tap: the whole file parsed and
// uploaded as a half-float 3-D texture (the model's loader). ffmpeg's lut3d, asked
// for one 16x16 frame, also reads and prepares the same table, so its run time is
// the reference ("ffmpeg -f lavfi -i color=s=16x16 -vf lut3d=file=X.cube -frames:v 1
// -f null -"). The preview is the sample image through the table (512x512) beside
// ffmpeg's lut3d on a 512x512 picture.

#include <App/LutModel/LUTModel.h>
#include <App/LutModel/LUTPreview.h>

#include "CubeGenerator.h"

#include <Lutrix/FastLutrix.h>
#include <Platform/GPU/Resources.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path root, cube, picture;
    Files()
    {
        std::string pattern = (fs::temp_directory_path() / "lutmodel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        cube = root / "film65.cube";
        std::ofstream(cube) << lutrix::tools::filmLookCubeText(65);
        picture = root / "base512.ppm";
        const auto &base = app::lutBaseImage(512);
        std::ofstream out(picture, std::ios::binary);
        out << "P6\n512 512\n255\n";
        for (std::size_t i = 0; i < base.rgba.size(); i += 4)
            out.write(reinterpret_cast<const char *>(&base.rgba[i]), 3);
    }
    ~Files()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const Files &files()
{
    static const Files f;
    return f;
}

void run(benchmark::State &state, const std::string &command)
{
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)
        state.SkipWithError(("failed: " + command).c_str());
}

void SelectLUT65(benchmark::State &state)
{
    const auto &f = files();
    for (auto _ : state) {
        auto table = app::loadLUTTexture(f.cube);
        if (!table.texture || table.texture->width() != 65)
            state.SkipWithError("no texture");
        benchmark::DoNotOptimize(table);
    }
}

void FfmpegLut3d16x16(benchmark::State &state)
{
    const auto &f = files();
    const auto command = "ffmpeg -nostdin -v error -f lavfi -i color=s=16x16 -vf lut3d=file='" + f.cube.string() +
                         "' -frames:v 1 -f null -";
    for (auto _ : state)
        run(state, command);
}

void Preview512(benchmark::State &state)
{
    const auto &f = files();
    const auto cube = lutrix::FastLutrix(f.cube).parse(false);
    const auto &base = app::lutBaseImage(512);
    for (auto _ : state) {
        auto image = app::makePreviewImage(*cube, base);
        if (!image)
            state.SkipWithError("no preview");
        benchmark::DoNotOptimize(image);
    }
}

void FfmpegLut3d512(benchmark::State &state)
{
    const auto &f = files();
    const auto command = "ffmpeg -nostdin -v error -i '" + f.picture.string() + "' -vf lut3d=file='" +
                         f.cube.string() + "':interp=trilinear -f null -";
    for (auto _ : state)
        run(state, command);
}

}  // namespace

BENCHMARK(SelectLUT65)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FfmpegLut3d16x16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Preview512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FfmpegLut3d512)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
