// 100 JPEG photos of 12 MP (4032 x 3024) saved into a photo library: each save moves
// the file in and writes its index row and thumbnail in one change; the thumbnail is
// made from the photo's pixels, which the capture still holds in memory.
// Beside it: one `mv` of the same 100 files and one `sqlite3` call inserting the same
// 100 rows in a transaction (the work a bare file move plus index amounts to).

#include <Platform/Photos/Photos.h>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>

namespace fs = std::filesystem;
namespace photos = platform::photos;

namespace {

constexpr int kPhotos = 100;

constexpr int kWidth = 4032, kHeight = 3024;

// The captured picture's pixels.
const photos::Bytes &pixels12MP()
{
    static const photos::Bytes rgb = [] {
        const int w = kWidth, h = kHeight;
        photos::Bytes rgb(std::size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto *p = &rgb[(std::size_t(y) * w + x) * 3];
                p[0] = std::uint8_t(x * 255 / w);
                p[1] = std::uint8_t(y * 255 / h);
                p[2] = std::uint8_t((x ^ y) & 0xff);
            }
        return rgb;
    }();
    return rgb;
}

const photos::Bytes &jpeg12MP()
{
    static const photos::Bytes bytes = [] {
        const int w = kWidth, h = kHeight;
        const auto &rgb = pixels12MP();
        tjhandle tj = tjInitCompress();
        unsigned char *out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
        photos::Bytes result(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        return result;
    }();
    return bytes;
}

fs::path freshFolder(const char *name)
{
    const auto folder = fs::temp_directory_path() / fmt::format("vantor-photos-bench-{}-{}", name, ::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder / "in");
    return folder;
}

void writeInputs(const fs::path &folder)
{
    for (int i = 0; i < kPhotos; ++i) {
        std::ofstream out(folder / "in" / fmt::format("VNTR_{:03}.JPG", i), std::ios::binary);
        out.write(reinterpret_cast<const char *>(jpeg12MP().data()), std::streamsize(jpeg12MP().size()));
    }
}

void BM_LibrarySaves(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = freshFolder("library");
        writeInputs(folder);
        auto library = photos::Library::open(folder / "Library");
        (*library)->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
        state.ResumeTiming();
        for (int i = 0; i < kPhotos; ++i) {
            const auto file = folder / "in" / fmt::format("VNTR_{:03}.JPG", i);
            std::string id;
            auto saved = (*library)->performChangesAndWait([&](photos::ChangeRequests &changes) {
                auto &request = changes.creationRequestForAsset();
                photos::ResourceCreationOptions moved;
                moved.shouldMoveFile = true;
                request.addResource(photos::ResourceType::photo, file, moved);
                const photos::ImagePixels image{pixels12MP().data(), kWidth, kHeight, std::size_t(kWidth) * 3,
                                                photos::ImagePixels::Layout::rgb};
                if (auto thumbnail = photos::makeThumbnail(image, 165))
                    request.setThumbnail(std::move(*thumbnail));
                id = request.placeholderForCreatedAsset()->localIdentifier;
            });
            if (!saved) {
                state.SkipWithError("a save failed");
                return;
            }
            auto asset = (*library)->fetchAssets(std::vector<std::string>{id});
            benchmark::DoNotOptimize((*library)->thumbnail(*asset->firstObject(), 165));
        }
        state.PauseTiming();
        library->reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

void BM_MvAndSqliteBulkInsert(benchmark::State &state)
{
    if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("sqlite3 is not installed (Debian: sqlite3)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = freshFolder("mv");
        writeInputs(folder);
        fs::create_directories(folder / "out");
        std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE assets(id INTEGER PRIMARY KEY, local_identifier TEXT "
                          "UNIQUE, media_type INTEGER, creation_date INTEGER, filename TEXT); BEGIN;";
        for (int i = 0; i < kPhotos; ++i)
            sql += fmt::format("INSERT INTO assets(local_identifier, media_type, creation_date, filename) "
                               "VALUES('{:08X}-0000-4000-8000-000000000000/L0/001', 1, {}, 'VNTR_{:03}.JPG');",
                               i, 1700000000000000LL + i, i);
        sql += "COMMIT;";
        std::ofstream(folder / "rows.sql") << sql;
        const auto command = fmt::format("mv -n '{0}/in/'* '{0}/out/' && sqlite3 '{0}/index.sqlite' < '{0}/rows.sql' >/dev/null",
                                         folder.string());
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mv or sqlite3 failed");
            return;
        }
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

}  // namespace

BENCHMARK(BM_LibrarySaves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MvAndSqliteBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
