// The app's still-frame encoding of a 12 MP processed frame (4032 x 3024, the
// simulated phone's back camera in Display P3, full-range 4:2:0 planes), with the
// capture metadata the app writes (lens, orientation, location and heading), beside
// the command-line tools on the same pixels in the same run. Target: within 10 %.
// - JPEG (quality 90, Display P3 profile, metadata) beside `cjpeg` (-quality 90,
//   fast DCT, 4:2:0, the same ICC profile, from a PPM of the frame) followed by
//   `exiv2` writing the same TIFF, EXIF and GPS entries.
// - HEIF (quality 90, 10 bits, turned upright as the app stores it) beside
//   `heif-enc` with the writer's preset and quality (`heifEncoderParameters`) on
//   the upright frame: from a 16-bit PNG with `-b 10` (the
//   same bit depth; the tool reads and converts the PNG), and from the 8-bit
//   planes as Y4M (no conversion, 8 bits).
// The tools' times are whole runs, reading their input file included.

#include <App/PhotoCapture/CaptureMetadata.h>

#include <Bench/ToolInputs.h>

#include <Platform/Capture/Simulated.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace media = platform::media;

namespace {

constexpr int kWidth = 4032, kHeight = 3024;

// Removes the benchmark's folder when the program ends.
struct RemovedAtExit {
    fs::path path;
    ~RemovedAtExit()
    {
        std::error_code ignored;
        if (!std::getenv("VANTOR_BENCH_KEEP_FILES"))
            fs::remove_all(path, ignored);
    }
};

const fs::path &folder()
{
    static const RemovedAtExit folder{[] {
        auto p = fs::temp_directory_path() / fmt::format("vantor-still-frame-bench-{}", ::getpid());
        fs::create_directories(p);
        return p;
    }()};
    return folder.path;
}

// The frame as the frame engine hands it over: the camera's P3 stream format.
const media::PixelBuffer &frame()
{
    static const auto buffer = [] {
        auto backend = platform::capture::simulated::SimulatedBackend::make("iPhone14,2");
        auto device = backend->device("iPhone14,2:back-wide");
        auto f = backend->renderFrame(*device, kWidth, kHeight, media::pixel_format::yuv420BiPlanarFullRange);
        f->setAttachment(media::attachment_key::colorPrimaries, std::string(media::color_primaries::p3_d65));
        f->setAttachment(media::attachment_key::transferFunction, std::string(media::transfer_function::itu_r_709_2));
        f->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_709_2));
        return f;
    }();
    return *buffer;
}

// A portrait shot with a lens attached, geotagged.
app::StillFrameCaptureState captureState()
{
    camera::Location location;
    location.latitude = -33.8688;
    location.longitude = 151.2093;
    location.altitude = 12.5;
    location.horizontalAccuracy = 5;
    location.course = 90;
    location.speed = 1;
    location.timestamp = std::chrono::system_clock::now();
    media::ImageProperties exif = {{"LensMake", "Vantor"}, {"LensModel", "Vantor Anamorphic Lens 1.55x"},
                                   {"LensSerialNumber", "VNT-ANA-155"}};
    app::StillFrameCaptureState state;
    state.orientationWhenCaptureBegan = 1;
    state.currentMetadata = camera::Metadata(exif, {{"Orientation", 6}}, location, camera::Heading{45},
                                             std::string("Vantor Anamorphic Lens 1.55x"));
    return state;
}

// The same entries for exiv2, as the app's file carries them.
const fs::path &exiv2Commands()
{
    static const fs::path path = [] {
        auto p = folder() / "metadata.exv";
        std::ofstream(p) << R"(set Exif.Image.Orientation Short 6
set Exif.Image.DateTime Ascii "2026:12:17 06:40:00"
set Exif.Image.Software Ascii "Vantor 1.0"
set Exif.Image.Model Ascii "iPhone 13 Pro"
set Exif.Photo.LensMake Ascii "Vantor"
set Exif.Photo.LensModel Ascii "Vantor Anamorphic Lens 1.55x"
set Exif.Photo.LensSerialNumber Ascii "VNT-ANA-155"
set Exif.GPSInfo.GPSLatitudeRef Ascii S
set Exif.GPSInfo.GPSLatitude Rational 33/1 52/1 768/100
set Exif.GPSInfo.GPSLongitudeRef Ascii E
set Exif.GPSInfo.GPSLongitude Rational 151/1 12/1 3348/100
set Exif.GPSInfo.GPSHPositioningError Rational 5/1
set Exif.GPSInfo.GPSTimeStamp Rational 6/1 40/1 0/1
set Exif.GPSInfo.GPSDateStamp Ascii "2026:12:17"
set Exif.GPSInfo.GPSAltitude Rational 125/10
set Exif.GPSInfo.GPSDestBearingRef Ascii T
set Exif.GPSInfo.GPSDestBearing Rational 90/1
set Exif.GPSInfo.GPSSpeedRef Ascii K
set Exif.GPSInfo.GPSSpeed Rational 36/10
set Exif.GPSInfo.GPSImgDirectionRef Ascii T
set Exif.GPSInfo.GPSImgDirection Rational 45/1
)";
        return p;
    }();
    return path;
}

const fs::path &frameP3Profile()
{
    static const fs::path path = [] {
        auto p = folder() / "display-p3.icc";
        const auto &icc = media::iccProfile(media::ColorProfile::displayP3);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(icc.data()), std::streamsize(icc.size()));
        return p;
    }();
    return path;
}

// The frame as a PPM (cjpeg's input).
const fs::path &framePPM()
{
    static const fs::path path = [] {
        auto p = folder() / "frame.ppm";
        bench::writePPM(p, frame());
        return p;
    }();
    return path;
}

// The frame's planes turned a quarter clockwise (as the app stores a HEIF still) as a
// 4:2:0 Y4M.
const fs::path &uprightY4M()
{
    static const fs::path path = [] {
        auto p = folder() / "upright.y4m";
        bench::writeY4M(p, frame(), bench::Turn::quarterClockwise);
        return p;
    }();
    return path;
}

bool hasTool(const char *tool) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0; }

// The upright frame as a 16-bit PNG, made once with ImageMagick; empty without it.
const fs::path &uprightPNG16()
{
    static const fs::path path = [] {
        auto p = folder() / "upright16.png";
        if (!hasTool("convert"))
            return fs::path();
        const auto command = fmt::format("convert '{}' -rotate 90 -depth 16 -define png:compression-level=1 '{}'",
                                         framePPM().string(), p.string());
        return std::system(command.c_str()) == 0 ? p : fs::path();
    }();
    return path;
}

void encodeStill(benchmark::State &state, camera::PhotoCodecType codec)
{
    if (codec == camera::PhotoCodecType::heif && !media::isHEIFEncoderAvailable())
        return state.SkipWithError("no HEIF encoder");
    const auto capture = captureState();
    (void)frame();
    std::optional<media::Bytes> encoded;
    for (auto _ : state) {
        encoded = app::encodeStillFrame(frame(), codec, capture, false);
        if (!encoded)
            return state.SkipWithError("the still frame was not encoded");
    }
    state.counters["file_bytes"] = double(encoded->size());
    // Kept beside the tools' files while the run lasts, to compare them.
    std::ofstream(folder() / fmt::format("app.{}", camera::fileExtension(codec)), std::ios::binary)
        .write(reinterpret_cast<const char *>(encoded->data()), std::streamsize(encoded->size()));
}

void BM_StillFrameJPEG(benchmark::State &state) { encodeStill(state, camera::PhotoCodecType::jpeg); }
void BM_StillFrameHEIF(benchmark::State &state) { encodeStill(state, camera::PhotoCodecType::heif); }

void runTool(benchmark::State &state, const std::string &command, const fs::path &output)
{
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(output);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError(fmt::format("failed: {}", command).c_str());
    }
    std::error_code ignored;
    state.counters["file_bytes"] = double(fs::file_size(output, ignored));
}

void BM_CjpegAndExiv2(benchmark::State &state)
{
    if (!hasTool("cjpeg") || !hasTool("exiv2"))
        return state.SkipWithError("cjpeg or exiv2 is not installed (Debian: libjpeg-turbo-progs, exiv2)");
    const auto output = folder() / "cjpeg.jpg";
    const auto command = fmt::format("cjpeg -quality 90 -dct fast -sample 2x2 -icc '{}' -outfile '{}' '{}' && "
                                     "exiv2 -q -m '{}' mo '{}'",
                                     frameP3Profile().string(), output.string(), framePPM().string(),
                                     exiv2Commands().string(), output.string());
    runTool(state, command, output);
}

void BM_HeifEnc10BitFromPNG(benchmark::State &state)
{
    if (!hasTool("heif-enc"))
        return state.SkipWithError("heif-enc is not installed (Debian: libheif-examples)");
    if (uprightPNG16().empty())
        return state.SkipWithError("no 16-bit PNG of the frame (ImageMagick's convert is missing)");
    const auto output = folder() / "heif-enc-10.heic";
    const auto parameters = media::heifEncoderParameters(0.9);
    runTool(state,
            fmt::format("heif-enc -q {} -p preset={} -b 10 --no-alpha -o '{}' '{}' >/dev/null 2>&1",
                        parameters.quality, parameters.preset, output.string(), uprightPNG16().string()),
            output);
}

void BM_HeifEnc8BitFromY4M(benchmark::State &state)
{
    if (!hasTool("heif-enc"))
        return state.SkipWithError("heif-enc is not installed (Debian: libheif-examples)");
    const auto output = folder() / "heif-enc-8.heic";
    const auto parameters = media::heifEncoderParameters(0.9);
    runTool(state,
            fmt::format("heif-enc -q {} -p preset={} --no-alpha -o '{}' '{}' >/dev/null 2>&1",
                        parameters.quality, parameters.preset, output.string(), uprightY4M().string()),
            output);
}

}  // namespace

BENCHMARK(BM_StillFrameJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CjpegAndExiv2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_StillFrameHEIF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HeifEnc10BitFromPNG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HeifEnc8BitFromY4M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
