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
//
// HostileImport: importing files that are no tables (a FIFO, a folder, 200 MB of
// comments, 0 bytes, junk) into a library, each refused as no LUT.
#include <App/Files/FileHelpers.h>
#include <App/LutLibrary/LUTCollections.h>
#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/LutLibrary/LUTFileManager.h>
#include <Lutrix/FastLutrix.h>

#include "CubeGenerator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Importing files that are no tables: each must be refused at once (the target is
// well under 100 ms each): a FIFO, a folder, 200 MB of comments, 0 bytes, junk.
class HostileFiles {
public:
    HostileFiles()
    {
        std::string pattern = (fs::temp_directory_path() / "lut-hostile-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        ::mkfifo((root_ / "fifo.cube").c_str(), 0600);
        fs::create_directories(root_ / "folder.cube");
        std::string block;
        while (block.size() < (1u << 20))
            block += "# nothing but comments, line after line after line\n";
        std::ofstream comments(root_ / "comments.cube", std::ios::binary);
        for (int i = 0; i < 200; ++i)
            comments.write(block.data(), std::streamsize(block.size()));
        comments.close();
        std::ofstream(root_ / "empty.cube").flush();
        std::string junk;
        for (int i = 0; i < 100000; ++i)
            junk.push_back(char((i * 131 + 7) % 256));
        std::ofstream(root_ / "junk.cube", std::ios::binary) << junk;
        manager_ = app::LUTFileManager::make({root_ / "Documents", root_ / "Caches", root_ / "Support"});
        if (!manager_)
            std::abort();
    }
    ~HostileFiles()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path file(const char *name) const { return root_ / name; }
    const app::LUTFileManager &manager() const { return *manager_; }

private:
    fs::path root_;
    std::optional<app::LUTFileManager> manager_;
};

void HostileImport(benchmark::State &state, const char *name)
{
    static const HostileFiles files;
    const fs::path source = files.file(name);
    for (auto _ : state) {
        const auto result = files.manager().importLUT(source, files.manager().lutDocumentDirectory());
        if (result || result.error() != app::LUTImportError::invalidLUT)
            state.SkipWithError("the file was not refused as no LUT");
    }
}

BENCHMARK_CAPTURE(HostileImport, fifo, "fifo.cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(HostileImport, folder, "folder.cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(HostileImport, comments200MB, "comments.cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(HostileImport, empty, "empty.cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(HostileImport, junk, "junk.cube")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(ListingWithHeaders, warm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FindHead, warm, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ListingWithHeaders, cold, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(FindHead, cold, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
