// A locked capture's content folder taken in: 200 JPEG photos of 12 MP saved into a
// photo library (moved in, index rows, the thumbnails the capture kept, or decoded
// from each photo when it kept none) and a time-lapse of 300 frames
// moved into the time-lapse folder, then the folder released. Beside it, in the same
// run: `mv` of the same files and one `sqlite3` call inserting 200 rows in a
// transaction (what a bare move plus an index amounts to). Target: within 1.5x.

#include <App/LockScreen/LockedCameraCaptureManager.h>
#include <App/LockScreen/LockedCameraCaptureSessionContentHandler.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/StorageProviders.h>
#include <Platform/Photos/Photos.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace photos = platform::photos;

namespace {

constexpr int kIntakePhotos = 200;
constexpr int kIntakeFrames = 300;

std::vector<unsigned char> pixelsOf(int w, int h)
{
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto *px = &rgb[(std::size_t(y) * w + x) * 3];
            px[0] = std::uint8_t(x * 255 / w);
            px[1] = std::uint8_t(y * 255 / h);
            px[2] = std::uint8_t((x ^ y) & 0xff);
        }
    return rgb;
}

std::vector<unsigned char> jpegOf(int w, int h)
{
    const auto rgb = pixelsOf(w, h);
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    std::vector<unsigned char> result(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return result;
}

const std::vector<unsigned char> &photo12MP()
{
    static const auto bytes = jpegOf(4032, 3024);
    return bytes;
}

// The thumbnail the locked capture keeps beside each photo, made from the pixels it
// still holds (as the camera's photo handler does).
const photos::Thumbnail &photoThumbnail()
{
    static const auto thumbnail = [] {
        const auto rgb = pixelsOf(4032, 3024);
        const photos::ImagePixels pixels{rgb.data(), 4032, 3024, 4032 * 3, photos::ImagePixels::Layout::rgb};
        return *photos::makeThumbnail(pixels, app::kThumbnailPixelSize);
    }();
    return thumbnail;
}

const std::vector<unsigned char> &frameHD()
{
    static const auto bytes = jpegOf(1920, 1080);
    return bytes;
}

void writeBytes(const fs::path &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A content folder as a locked capture leaves it: with the thumbnails it kept, or
// (`keptThumbnails` false, as a capture whose pixels were gone) without.
fs::path writeSession(const fs::path &root, bool keptThumbnails = true)
{
    const fs::path session = root / "content" / "session";
    fs::create_directories(session / "media");
    fs::create_directories(session / "timelapses" / "Timelapse_1");
    fs::create_directories(session / app::kLockedCaptureThumbnailFolder);
    for (int i = 0; i < kIntakePhotos; ++i) {
        const auto name = fmt::format("IMG_{:04}.JPG", i);
        writeBytes(session / "media" / name, photo12MP());
        if (keptThumbnails)
            (void)photos::writeThumbnailFile(session / app::kLockedCaptureThumbnailFolder / (name + ".ppm"),
                                             photoThumbnail());
    }
    for (int i = 0; i < kIntakeFrames; ++i)
        writeBytes(session / "timelapses" / "Timelapse_1" / fmt::format("frame_{:04}.jpg", i), frameHD());
    return session;
}

fs::path freshBenchFolder(const char *name)
{
    const auto folder = fs::temp_directory_path() / fmt::format("vantor-lock-bench-{}-{}", name, ::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// range(0): 1 the capture kept its thumbnails, 0 each photo is decoded for one.
void BM_LockedCaptureIntake(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = freshBenchFolder("intake");
        const auto session = writeSession(root, state.range(0) == 1);
        {
            photos::TemporaryLibrary library;
            auto cameraRoll = app::CameraRollData::make([lib = library.library()] { return lib; }, root / "recovered");
            auto manager = std::make_shared<app::FolderLockedCameraCaptureManager>(root / "content");
            auto handler = app::LockedCameraCaptureSessionContentHandler::make(
                manager, app::CameraRollFilenameFormat::standardiOS, {root / "recovered", root / "timelapses"},
                cameraRoll);
            state.ResumeTiming();
            handler->handleSessionContent(session);
            state.PauseTiming();
            if (fs::exists(session) || library->fetchAssets()->count() != std::size_t(kIntakePhotos)) {
                state.SkipWithError("the folder was not taken in whole");
                return;
            }
        }
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kIntakePhotos + kIntakeFrames));
}

void BM_MvAndSqliteInsert(benchmark::State &state)
{
    if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("sqlite3 is not installed (Debian: sqlite3)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = freshBenchFolder("mv");
        const auto session = writeSession(root);
        fs::create_directories(root / "library");
        fs::create_directories(root / "timelapses");
        std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE assets(id INTEGER PRIMARY KEY, local_identifier TEXT "
                          "UNIQUE, media_type INTEGER, creation_date INTEGER, filename TEXT); BEGIN;";
        for (int i = 0; i < kIntakePhotos; ++i)
            sql += fmt::format("INSERT INTO assets(local_identifier, media_type, creation_date, filename) "
                               "VALUES('{:08X}-0000-4000-8000-000000000000/L0/001', 1, {}, 'IMG_{:04}.JPG');",
                               i, 1700000000000000LL + i, i);
        sql += "COMMIT;";
        std::ofstream(root / "rows.sql") << sql;
        const auto command = fmt::format(
            "mv -n '{0}/media/'* '{1}/library/' && mv -n '{0}/timelapses/Timelapse_1' '{1}/timelapses/' && "
            "sqlite3 '{1}/index.sqlite' < '{1}/rows.sql' >/dev/null && sync",
            session.string(), root.string());
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mv or sqlite3 failed");
            return;
        }
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kIntakePhotos + kIntakeFrames));
}

}  // namespace

BENCHMARK(BM_LockedCaptureIntake)->ArgName("keptThumbnails")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MvAndSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
