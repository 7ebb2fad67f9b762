// 100 JPEG photos of 12 MP (4032 x 3024) saved into a photo library as a burst
// saves them: each save moves the file in and writes its index row and thumbnail, and
// the saves are handed over together (each answered once it is on disk), then each
// saved asset's thumbnail is read back as the gallery button does. The thumbnail is
// made from the photo's pixels, which the capture still holds in memory in the
// camera's layout (4:2:0 Y'CbCr, two planes): the save hands them over and the
// library makes it on its workers while the batch goes to disk.
// Beside it: one `mv` of the same 100 files and one `sqlite3` call inserting the same
// 100 rows in a transaction (the work a bare file move plus index amounts to), and the
// same followed by `sync` (the library syncs every file and its folder before it answers:
// like for like).
// Last, the gallery button's thumbnail read while a 20-shot burst is being saved, next
// to the same read on an idle library (p99 of each, in milliseconds).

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

constexpr int kThumbnailPixels = 165;  // the gallery button: 55 points at 3x

// The saves of a batch handed over at once, as a burst hands them: the files
// `in/VNTR_<first…first+count-1>.JPG` of `folder` moved into the library with their
// thumbnails; answered tells how many have answered and whether one failed.
class Batch {
public:
    Batch(photos::Library &library, const fs::path &folder, int first, int count) : ids_(std::size_t(count))
    {
        const auto &picture = picture12MP();
        photos::ImagePixels pixels{picture.luma.data(), kWidth, kHeight, std::size_t(kWidth),
                                   photos::ImagePixels::Layout::yCbCr420BiPlanar};
        pixels.chroma = picture.chroma.data();
        pixels.chromaBytesPerRow = std::size_t(kWidth);
        for (int i = 0; i < count; ++i) {
            const auto file = folder / "in" / fmt::format("VNTR_{:03}.JPG", first + i);
            library.performChanges(
                [this, i, file, pixels](photos::ChangeRequests &changes) {
                    auto &request = changes.creationRequestForAsset();
                    photos::ResourceCreationOptions moved;
                    moved.shouldMoveFile = true;
                    request.addResource(photos::ResourceType::photo, file, moved);
                    // Made by the library's workers while the batch goes to disk, upright
                    // as a phone held in portrait writes its photos (orientation 6).
                    request.setThumbnail([pixels] { return photos::makeThumbnail(pixels, kThumbnailPixels, 6); });
                    ids_[std::size_t(i)] = request.placeholderForCreatedAsset()->localIdentifier;
                },
                [this](bool ok, std::optional<photos::PhotosError>) {
                    std::lock_guard lock(mutex_);
                    ++answers_;
                    failures_ += ok ? 0 : 1;
                    answered_.notify_all();
                });
        }
    }
    bool done() const
    {
        std::lock_guard lock(mutex_);
        return answers_ == int(ids_.size());
    }
    // Empty once every save answered and none failed, else what went wrong.
    std::string wait()
    {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, std::chrono::minutes(2), [&] { return answers_ == int(ids_.size()); }))
            return "the saves did not answer within two minutes";
        return failures_ > 0 ? "a save failed" : "";
    }
    const std::vector<std::string> &ids() const { return ids_; }

private:
    std::vector<std::string> ids_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    int answers_ = 0, failures_ = 0;
};

bool readThumbnail(photos::Library &library, const std::string &id)
{
    auto asset = library.fetchAssets(std::vector<std::string>{id});
    auto thumbnail = library.thumbnail(*asset->firstObject(), kThumbnailPixels);
    benchmark::DoNotOptimize(thumbnail);
    return thumbnail && std::min(thumbnail->width, thumbnail->height) == kThumbnailPixels;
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
        Batch batch(**library, folder, 0, kPhotos);
        if (const auto failed = batch.wait(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        for (const auto &id : batch.ids()) {
            if (!readThumbnail(**library, id)) {
                state.SkipWithError("a saved asset has no thumbnail");
                return;
            }
        }
        state.PauseTiming();
        library->reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
    reportLoad(state);
}

void BM_MvAndSqliteBulkInsert(benchmark::State &state, bool synced)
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
        const auto command = fmt::format("mv -n '{0}/in/'* '{0}/out/' && sqlite3 '{0}/index.sqlite' < '{0}/rows.sql' >/dev/null{1}",
                                         folder.string(), synced ? " && sync" : "");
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

double percentile99(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * 0.99))];
}

// The gallery button's thumbnail (the newest of 20 saved photos) read over and over:
// first on an idle library (200 reads), then while a burst of 20 more is saved. The
// reads have their own connection and never wait for a batch's commit: the p99 during
// the burst should stay near the idle one (over_idle).
void BM_ThumbnailReadsDuringABurst(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kShots = 20;
    std::vector<double> idle, busy;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = freshFolder("burst");
        writeInputs(folder);
        auto library = photos::Library::open(folder / "Library");
        (*library)->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
        Batch earlier(**library, folder, 0, kShots);
        if (const auto failed = earlier.wait(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        const std::string newest = earlier.ids().back();
        state.ResumeTiming();
        auto timedRead = [&](std::vector<double> &into) {
            const auto start = Clock::now();
            const bool ok = readThumbnail(**library, newest);
            into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            return ok;
        };
        for (int i = 0; i < 200; ++i)
            if (!timedRead(idle)) {
                state.SkipWithError("the newest photo has no thumbnail");
                return;
            }
        Batch burst(**library, folder, kShots, kShots);
        while (!burst.done())
            if (!timedRead(busy)) {
                state.SkipWithError("the thumbnail could not be read during the burst");
                return;
            }
        if (const auto failed = burst.wait(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        state.PauseTiming();
        library->reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["p99_idle_ms"] = percentile99(idle);
    state.counters["p99_burst_ms"] = percentile99(busy);
    state.counters["reads_during_burst"] = double(busy.size());
    state.counters["over_idle"] = percentile99(idle) > 0 ? percentile99(busy) / percentile99(idle) : 0;
    reportLoad(state);
}

}  // namespace

BENCHMARK(BM_LibrarySaves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_MvAndSqliteBulkInsert, unsynced, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_MvAndSqliteBulkInsert, synced, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ThumbnailReadsDuringABurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
