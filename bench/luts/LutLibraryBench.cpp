// Listing a folder of 1,000 `.cube` files the way the LUT browser lists a collection:
// the folder's `.cube` entries, each file's header read (title, size, comments) with
// its colour-space tags, and the list put in alphabetical order. Beside it, in the same
// run, `find <folder> -name '*.cube' -exec head -c 4096 {} +`: the same entries and
// the same first 4 KiB of every file, read by two stock tools.
//
// Cold: every file's (and the folder's) cached pages are dropped before each pass
// (posix_fadvise DONTNEED; pages of files in use elsewhere may stay). Warm: the files
// are in the page cache. The files are 17-point tables written at start into a folder
// beside the system's temporary files (on disk, not in memory).
#include <App/Files/FileHelpers.h>
#include <App/LutLibrary/LUTCollections.h>
#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <Lutrix/FastLutrix.h>

#include "CubeGenerator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;

class Library {
public:
    Library()
    {
        std::string pattern = (fs::temp_directory_path() / "lut-library-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        const std::string body = lutrix::tools::filmLookCubeText(17);
        const char *spaces[] = {"1-1-1", "9-2-9", "12-1-6", "9-18-9"};
        for (int i = 0; i < kFiles; ++i) {
            const fs::path file = folder_ / ("Look " + std::to_string((i * 7919) % kFiles) + ".cube");
            std::ofstream(file, std::ios::binary)
                << "#INPUT_COLOR_SPACE " << spaces[i % 4] << "\n#OUTPUT_COLOR_SPACE 1-1-1\n" << body;
            files_.push_back(file);
        }
        // Something that is not a table, as a real folder has.
        std::ofstream(folder_ / "notes.txt") << "read me";
    }
    ~Library()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path &folder() const { return folder_; }

    void dropCaches() const
    {
        sync();
        for (const auto &file : files_)
            drop(file);
        drop(folder_);
    }

private:
    static void drop(const fs::path &p)
    {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    fs::path folder_;
    std::vector<fs::path> files_;
};

const Library &library()
{
    static const Library lib;
    return lib;
}

std::size_t listWithHeaders(const fs::path &folder)
{
    auto urls = app::fileURLs(folder, app::UniformType::cubeLUT);
    if (!urls)
        return 0;
    std::vector<app::DisplayableLUT> luts;
    for (const auto &url : *urls) {
        app::DisplayableLUT lut{app::LUTFile(url), false, true, app::LUTIOColorSpace::unspecified,
                                app::LUTIOColorSpace::unspecified, false};
        if (const auto header = lutrix::FastLutrix(url).parse(true)) {
            lut.inputColorSpace = app::lutIOColorSpace(app::inputColorSpace(*header));
            lut.outputColorSpace = app::lutIOColorSpace(app::outputColorSpace(*header));
        }
        luts.push_back(std::move(lut));
    }
    app::sortAlphabetically(luts);
    return luts.size();
}

void ListingWithHeaders(benchmark::State &state, bool cold)
{
    const auto &lib = library();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            lib.dropCaches();
            state.ResumeTiming();
        }
        if (listWithHeaders(lib.folder()) != kFiles)
            state.SkipWithError("the listing missed files");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void FindHead(benchmark::State &state, bool cold)
{
    const auto &lib = library();
    const std::string command =
        "find '" + lib.folder().string() + "' -name '*.cube' -exec head -c 4096 {} + > /dev/null";
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            lib.dropCaches();
            state.ResumeTiming();
        }
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK_CAPTURE(ListingWithHeaders, warm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FindHead, warm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ListingWithHeaders, cold, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(FindHead, cold, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
