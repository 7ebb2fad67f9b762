// 100 JPEG photos of 12 MP (4032 x 3024) saved into a photo library as a burst
// saves them: each save moves the file in and writes its index row and thumbnail, and
// the saves are handed over together (each answered once it is on disk), then each
// saved asset's thumbnail is read back as the gallery button does. The thumbnail is
// made from the photo's pixels, which the capture still holds in memory in the
// camera's layout (4:2:0 Y'CbCr, two planes): the save hands them over and the
// library makes it on its workers while the batch goes to disk.
// Beside it: one `mv` of the same 100 files and one `sqlite3` call inserting the same
// 100 rows in a transaction (the work a bare file move plus index amounts to).

#include <Platform/Photos/Photos.h>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <fmt/format.h>
#include <fstream>

namespace fs = std::filesystem;
namespace photos = platform::photos;

namespace {

constexpr int kPhotos = 100;

constexpr int kWidth = 4032, kHeight = 3024;

// The captured picture: RGB for the JPEG, and the camera's 4:2:0 planes of it.
struct Picture {
    photos::Bytes rgb, luma, chroma;
};

const Picture &picture12MP()
{
    static const Picture picture = [] {
        const int w = kWidth, h = kHeight;
        Picture p;
        p.rgb.resize(std::size_t(w) * h * 3);
        p.luma.resize(std::size_t(w) * h);
        p.chroma.resize(std::size_t(w) * (h / 2));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto *px = &p.rgb[(std::size_t(y) * w + x) * 3];
                px[0] = std::uint8_t(x * 255 / w);
                px[1] = std::uint8_t(y * 255 / h);
                px[2] = std::uint8_t((x ^ y) & 0xff);
                p.luma[std::size_t(y) * w + x] = std::uint8_t((77 * px[0] + 150 * px[1] + 29 * px[2]) >> 8);
                if (x % 2 == 0 && y % 2 == 0) {
                    auto *c = &p.chroma[std::size_t(y / 2) * w + x];
                    c[0] = std::uint8_t(128 + ((-43 * px[0] - 85 * px[1] + 128 * px[2]) >> 8));
                    c[1] = std::uint8_t(128 + ((128 * px[0] - 107 * px[1] - 21 * px[2]) >> 8));
                }
            }
        return p;
    }();
    return picture;
}

const photos::Bytes &jpeg12MP()
{
    static const photos::Bytes bytes = [] {
        const auto &rgb = picture12MP().rgb;
        tjhandle tj = tjInitCompress();
        unsigned char *out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
        photos::Bytes result(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        return result;
    }();
    return bytes;
}

// The machine's load when a run ends (the comparison with `mv` and `sqlite3` moves
// with it: the saves use several cores and sync their folders).
void reportLoad(benchmark::State &state)
{
    double load = 0;
    if (::getloadavg(&load, 1) == 1)
        state.counters["load1"] = load;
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
    const auto &picture = picture12MP();
    photos::ImagePixels pixels{picture.luma.data(), kWidth, kHeight, std::size_t(kWidth), photos::ImagePixels::Layout::yCbCr420BiPlanar};
    pixels.chroma = picture.chroma.data();
    pixels.chromaBytesPerRow = std::size_t(kWidth);
    constexpr int kThumbnailPixels = 165;  // the gallery button: 55 points at 3x
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = freshFolder("library");
        writeInputs(folder);
        auto library = photos::Library::open(folder / "Library");
        (*library)->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
        std::vector<std::string> ids(kPhotos);
        std::mutex mutex;
        std::condition_variable answered;
        int answers = 0, failures = 0;
        state.ResumeTiming();
        for (int i = 0; i < kPhotos; ++i) {
            const auto file = folder / "in" / fmt::format("VNTR_{:03}.JPG", i);
            (*library)->performChanges(
                [&, i, file](photos::ChangeRequests &changes) {
                    auto &request = changes.creationRequestForAsset();
                    photos::ResourceCreationOptions moved;
                    moved.shouldMoveFile = true;
                    request.addResource(photos::ResourceType::photo, file, moved);
                    // Made by the library's workers while the batch goes to disk, upright
                    // as a phone held in portrait writes its photos (orientation 6).
                    request.setThumbnail([pixels] { return photos::makeThumbnail(pixels, kThumbnailPixels, 6); });
                    ids[std::size_t(i)] = request.placeholderForCreatedAsset()->localIdentifier;
                },
                [&](bool ok, std::optional<photos::PhotosError>) {
                    std::lock_guard lock(mutex);
                    ++answers;
                    failures += ok ? 0 : 1;
                    answered.notify_all();
                });
        }
        {
            std::unique_lock lock(mutex);
            if (!answered.wait_for(lock, std::chrono::minutes(2), [&] { return answers == kPhotos; })) {
                state.SkipWithError("the saves did not answer within two minutes");
                return;
            }
        }
        if (failures > 0) {
            state.SkipWithError("a save failed");
            return;
        }
        for (const auto &id : ids) {
            auto asset = (*library)->fetchAssets(std::vector<std::string>{id});
            auto thumbnail = (*library)->thumbnail(*asset->firstObject(), kThumbnailPixels);
            if (!thumbnail || std::min(thumbnail->width, thumbnail->height) != kThumbnailPixels) {
                state.SkipWithError("a saved asset has no thumbnail");
                return;
            }
            benchmark::DoNotOptimize(thumbnail);
        }
        state.PauseTiming();
        library->reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
    reportLoad(state);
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
    reportLoad(state);
}

}  // namespace

BENCHMARK(BM_LibrarySaves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MvAndSqliteBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
