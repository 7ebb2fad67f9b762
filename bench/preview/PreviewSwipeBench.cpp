// The time from a swipe in the full-screen preview to the full-size picture on the
// page, beside `vipsthumbnail --size 4000` of the same file (a process per
// iteration; its row includes its start). Each iteration pages to the other of two
// equal assets and waits until the new page shows its full-size picture (the
// quick picture and the metadata come first, as in use).
//
//   swipe_jpeg_12mp / _48mp   4032 x 3024 / 8000 x 6000 JPEG
//   swipe_heic_12mp / _48mp   the same pictures as HEIF (heif-enc)
//   swipe_dng_12mp / _48mp    4032 x 3024 / 8000 x 6000 DNGs of the camera's writer (a
//                             16-bit Bayer mosaic and its 1024-pixel preview), developed
//   vipsthumbnail_*           the reference on each file; a DNG it reads as a plain TIFF
//                             (the mosaic of its first directory shrunk as one grey band,
//                             nothing developed), so for the DNGs it times no like work
//   dcraw_dng_*               the DNGs' reference: developed by dcraw as the page develops
//                             them (the camera's white balance, no auto brightening; half
//                             size for 48 MP, which the page then fits to a third, a step
//                             this row leaves out), PPM to /dev/null
#include <App/GalleryLibrary/PhotosModel.h>
#include <App/Preview/ImagePageViewController.h>

#include <Bench/ReferenceRows.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>
#include <Platform/Photos/Photos.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <unistd.h>

namespace fs = std::filesystem;
namespace photos = platform::photos;

namespace {

std::string q(const fs::path &p)
{
    return "'" + p.string() + "'";
}

bool sh(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

const fs::path &folder()
{
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / fmt::format("vantor-preview-bench-{}", ::getpid());
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// A DNG of the camera's writer: a mosaic of smooth colour bands (copy shifts them) and
// a small preview, as the camera writes them.
void writeDng(const fs::path &out, int width, int height, int copy)
{
    namespace media = platform::media;
    media::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.samples.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cell = (y % 2) * 2 + x % 2;  // RGGB
            const int band = ((x + copy * 97) * 7 / width + (y * 5 / height) * (cell + 1)) % 8;
            raw.samples[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint16_t(256 + band * 420 + ((x ^ y) & 63));
        }
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    raw.uniqueCameraModel = "Vantor Simulated";
    auto preview = media::PixelBuffer::make(1024, 768, media::pixel_format::bgra32);
    for (int y = 0; y < 768; ++y) {
        auto *row = preview->row(0, y);
        for (int x = 0; x < 1024; ++x) {
            row[std::size_t(x) * 4] = std::uint8_t(x + copy * 40);
            row[std::size_t(x) * 4 + 1] = std::uint8_t(y);
            row[std::size_t(x) * 4 + 2] = std::uint8_t(x ^ y);
            row[std::size_t(x) * 4 + 3] = 255;
        }
    }
    if (auto bytes = media::encodeDNG(raw, nullptr, preview.get()))
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(bytes->data()), std::streamsize(bytes->size()));
}

// "jpeg-12", "heic-48", "dng-12", …: the file, made once.
fs::path input(const std::string &kind, int copy)
{
    const bool big = kind.ends_with("48");
    const bool heic = kind.starts_with("heic");
    if (kind.starts_with("dng")) {
        const auto out = folder() / fmt::format("{}-{}.dng", big ? 48 : 12, copy);
        if (!fs::exists(out))
            writeDng(out, big ? 8000 : 4032, big ? 6000 : 3024, copy);
        return out;
    }
    const auto jpeg = folder() / fmt::format("{}-{}.jpg", big ? 48 : 12, copy);
    if (!fs::exists(jpeg))
        sh(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size={} -frames:v 1 -q:v 2 -vf hue=h={} -y {}",
                       big ? "8000x6000" : "4032x3024", copy * 40, q(jpeg)));
    if (!heic)
        return jpeg;
    const auto out = folder() / fmt::format("{}-{}.heic", big ? 48 : 12, copy);
    if (!fs::exists(out))
        sh(fmt::format("heif-enc -q 80 -o {} {} >/dev/null 2>&1", q(out), q(jpeg)));
    return out;
}

struct BenchLibrary {
    photos::TemporaryLibrary temp;
    std::shared_ptr<app::PhotosModel> model = app::PhotosModel::make(temp.library());
    BenchLibrary() { temp->setAuthorizationStatus(photos::AuthorizationStatus::authorized); }
};

void swipe(benchmark::State &state, const std::string &kind)
{
    BenchLibrary lib;
    for (int copy = 0; copy < 2; ++copy) {
        const auto file = input(kind, copy);
        const auto staged = lib.temp.root() / fmt::format("in-{}{}", copy, file.extension().string());
        fs::copy_file(file, staged, fs::copy_options::overwrite_existing);
        lib.temp->performChangesAndWait([&](photos::ChangeRequests &c) {
            photos::ResourceCreationOptions moved;
            moved.shouldMoveFile = true;
            c.creationRequestForAsset().addResource(photos::ResourceType::photo, staged, moved);
        });
    }
    auto fetched = lib.temp->fetchAssets();
    if (!fetched || fetched->count() != 2) {
        state.SkipWithError("library not made");
        return;
    }
    app::ImagePageViewController pager(lib.model, nullptr);
    pager.resize(390, 844);
    pager.show();
    pager.setAssets(fetched->objects, 0);
    // Waits in the event loop as the program does: a loop that polled would take a core
    // from the decoder (on two cores, a third of the swipe's time).
    const auto waitFull = [&] {
        const auto shown = [&] { return pager.currentPage() && pager.currentPage()->showsFullImage(); };
        QElapsedTimer waited;
        waited.start();
        QTimer wake;  // the deadline's wake-up
        wake.start(1000);
        while (!shown() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return shown();
    };
    if (!waitFull()) {
        state.SkipWithError("no full-size picture");
        return;
    }
    bool forward = true;
    for (auto _ : state) {
        pager.showNeighbour(forward);
        forward = !forward;
        if (!waitFull()) {
            state.SkipWithError("no full-size picture");
            return;
        }
    }
    pager.close();
}

void vipsthumbnail(benchmark::State &state, const std::string &kind)
{
    const auto file = input(kind, 0);
    const auto line = fmt::format("vipsthumbnail --size 4000 -o {} {} >/dev/null 2>&1", q(folder() / "tool-%s.jpg"), q(file));
    for (auto _ : state)
        if (!sh(line)) {
            bench::failReference(state, "failed: " + line);
            return;
        }
}

void dcraw(benchmark::State &state, const std::string &kind)
{
    const auto file = input(kind, 0);
    const auto line = fmt::format("dcraw -c -w -W {} {} >/dev/null 2>&1", kind.ends_with("48") ? "-h" : "", q(file));
    for (auto _ : state)
        if (!sh(line)) {
            bench::failReference(state, "failed: " + line);
            return;
        }
}

}  // namespace

BENCHMARK_CAPTURE(swipe, jpeg_12mp, "jpeg-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vipsthumbnail, jpeg_12mp, "jpeg-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(swipe, jpeg_48mp, "jpeg-48")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vipsthumbnail, jpeg_48mp, "jpeg-48")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(swipe, heic_12mp, "heic-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vipsthumbnail, heic_12mp, "heic-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(swipe, heic_48mp, "heic-48")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vipsthumbnail, heic_48mp, "heic-48")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(swipe, dng_12mp, "dng-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vipsthumbnail, dng_12mp, "dng-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(dcraw, dng_12mp, "dng-12")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(swipe, dng_48mp, "dng-48")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(vipsthumbnail, dng_48mp, "dng-48")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(dcraw, dng_48mp, "dng-48")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    platform::dispatch::MainQueue::bindToCurrentThread();
    platform::dispatch::MainQueue::setWakeHandler([] {
        QMetaObject::invokeMethod(qApp, [] { platform::dispatch::MainQueue::drain(); }, Qt::QueuedConnection);
    });
    const int result = bench::runBenchmarks(argc, argv);
    platform::dispatch::MainQueue::setWakeHandler({});
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return result;
}
