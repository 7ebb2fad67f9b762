/*
 * Writes one frame as raw picture files, PPM or Y4M, for external tools to read. Each writer sends
 * a text header and then the samples, and checks the stream once at the end.
 */
#include <Bench/ToolInputs.h>

#include <Platform/Media/StillImage.h>

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

namespace media = platform::media;

namespace {

// A stream's failure state persists, so one call after the last write also reports a failed open.
void check(const std::ofstream &out, const std::filesystem::path &path)
{
    if (!out)
        throw std::runtime_error(fmt::format("cannot write {}", path.string()));
}

// One plane of `width` x `height` samples, sample (x, y) read by `at`, written row
// by row, turned when asked.
template <typename At>
void writePlane(std::ofstream &out, int width, int height, Turn turn, At at)
{
    const bool turned = turn == Turn::quarterClockwise;
    const int outWidth = turned ? height : width, outHeight = turned ? width : height;
    std::string row(std::size_t(outWidth), '\0');
    for (int y = 0; y < outHeight; ++y) {
        // A quarter turn clockwise: output row y is source column y read from the bottom up. For a
        // 3 x 2 plane the output is 2 x 3, and its first row holds source samples (0, 1) and (0,
        // 0).
        for (int x = 0; x < outWidth; ++x)
            row[std::size_t(x)] = char(turned ? at(y, height - 1 - x) : at(x, y));
        out.write(row.data(), std::streamsize(row.size()));
    }
}

}  // namespace

void writePPM(const std::filesystem::path &path, const media::PixelBuffer &frame)
{
    const auto rgb = media::rgbSamples(frame, 255);
    std::string bytes(rgb.size(), '\0');
    for (std::size_t i = 0; i < rgb.size(); ++i)
        bytes[i] = char(rgb[i]);
    std::ofstream out(path, std::ios::binary);
    out << fmt::format("P6\n{} {}\n255\n", frame.width(), frame.height());
    out.write(bytes.data(), std::streamsize(bytes.size()));
    check(out, path);
}

void writeY4M(const std::filesystem::path &path, const media::PixelBuffer &frame, Turn turn)
{
    // Checked before the stream opens, so a refused frame does not truncate an existing file.
    if (frame.planeCount() != 2)
        throw std::invalid_argument("writeY4M takes a bi-planar 4:2:0 frame");
    const bool turned = turn == Turn::quarterClockwise;
    std::ofstream out(path, std::ios::binary);
    // Width and height swap here just as in writePlane; the two must agree or readers would split
    // the rows wrongly.
    out << fmt::format("YUV4MPEG2 W{} H{} F1:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\nFRAME\n",
                       turned ? frame.height() : frame.width(), turned ? frame.width() : frame.height());
    writePlane(out, frame.width(), frame.height(), turn, [&](int x, int y) { return frame.row(0, y)[x]; });
    // Y4M wants all of Cb before Cr, hence two passes over the interleaved plane: for x = 3 the
    // first takes byte 6, the second byte 7.
    for (int c = 0; c < 2; ++c)
        writePlane(out, frame.planeWidth(1), frame.planeHeight(1), turn,
                   [&](int x, int y) { return frame.row(1, y)[2 * x + c]; });
    check(out, path);
}

}  // namespace bench
