/*
 * Builds test pictures from a color function and reads finished files back as normalized RGB, so
 * that a test can compare the two. Output of outside programs passes through quoted() and run(),
 * and the parsers turn that text or those bytes into JSON, warning lines or an RgbImage. TIFF and
 * JPEG bytes are decoded in process with libtiff and libjpeg-turbo instead. The decoders signal
 * failure by an image with zero size and no pixels, so a caller checks the size before it samples.
 */
#pragma once
// Helpers of the still-image tests: filling buffers from RGB by a small reference
// conversion, running the outside readers (exiftool, dcraw, heif-info) and
// reading their answers.

#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tiffio.h>
#include <turbojpeg.h>

namespace still_test {

using Rgb = std::array<double, 3>;

// Writes display-referred RGB into a buffer of any supported format: YCbCr by
// the buffer's matrix attachment (BT.709 when absent) and its range; chroma from
// the top-left pixel of each chroma block.
inline void fill(platform::media::PixelBuffer &b, const std::function<Rgb(int, int)> &color)
{
    using namespace platform::media;
    // The color function is called once per luma sample and again for chroma, so it must give the
    // same answer for the same coordinates.
    const auto f = b.pixelFormat();
    if (f == pixel_format::bgra32) {
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // Components must lie in [0, 1] here, since this branch does not clamp as the
                // YCbCr one does: 1.01 would round to 258 and wrap to 2 in a byte.
                const Rgb c = color(x, y);
                std::uint8_t *px = b.row(0, y) + 4 * x;
                px[0] = std::uint8_t(std::lround(c[2] * 255));
                px[1] = std::uint8_t(std::lround(c[1] * 255));
                px[2] = std::uint8_t(std::lround(c[0] * 255));
                px[3] = 255;
            }
        return;
    }
    // Only the red and blue weights are kept; green is the remainder, so that the three sum to 1
    // and neutral grey gets centered chroma.
    double kr = 0.2126, kb = 0.0722;
    if (auto m = b.attachment(attachment_key::yCbCrMatrix)) {
        if (std::get<std::string>(*m) == ycbcr_matrix::itu_r_601_4)
            kr = 0.299, kb = 0.114;
        else if (std::get<std::string>(*m) == ycbcr_matrix::itu_r_2020)
            kr = 0.2627, kb = 0.0593;
    }
    // A format in neither list below is written as 8-bit video range with two planes.
    const bool wide = f == pixel_format::yuv420BiPlanar10VideoRange || f == pixel_format::yuv420BiPlanar10FullRange ||
                      f == pixel_format::yuv422BiPlanar10VideoRange || f == pixel_format::yuv422BiPlanar10FullRange;
    const bool full = f == pixel_format::yuv420BiPlanarFullRange || f == pixel_format::yuv420BiPlanar10FullRange ||
                      f == pixel_format::yuv422BiPlanarFullRange || f == pixel_format::yuv422BiPlanar10FullRange;
    // Ten-bit video levels are the 8-bit ones times 4: black is 64 and white is 64 + 876 = 940.
    const double unit = wide ? 4 : 1, maxCode = wide ? 1023 : 255;
    const double yOff = full ? 0 : 16 * unit, yScale = full ? maxCode : 219 * unit;
    const double cOff = 128 * unit, cScale = full ? maxCode : 224 * unit;
    auto store = [&](std::uint8_t *row, int index, double code) {
        // Clamping is needed even for legal colors: full-range 8-bit chroma of pure blue is 128 +
        // 127.5, which rounds to 256 and would wrap to 0.
        const auto v = unsigned(std::clamp(std::lround(code), 0L, long(maxCode)));
        if (wide) {
            // Ten-bit codes sit in the high bits of a little-endian 16-bit word: 940 becomes
            // 0xEB00, stored as 00 then EB.
            const unsigned s = v << 6;
            row[2 * index] = std::uint8_t(s & 0xff);
            row[2 * index + 1] = std::uint8_t(s >> 8);
        } else {
            row[index] = std::uint8_t(v);
        }
    };
    auto luma = [&](const Rgb &c) { return kr * c[0] + (1 - kr - kb) * c[1] + kb * c[2]; };
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            store(b.row(0, y), x, yOff + yScale * luma(color(x, y)));
    // A chroma plane as tall as the picture means 4:2:2, so rows map one to one. Chroma sample (3,
    // 2) then reads pixel (6, 2), while in 4:2:0 it reads (6, 4).
    const int ySub = b.planeHeight(1) == b.height() ? 1 : 2;
    for (int y = 0; y < b.planeHeight(1); ++y)
        for (int x = 0; x < b.planeWidth(1); ++x) {
            const Rgb c = color(2 * x, ySub * y);
            const double l = luma(c);
            // The divisor scales the blue difference to [-0.5, 0.5]: pure blue in 8-bit video
            // range gives 128 + 112 = 240. Cb goes first in each pair, Cr second.
            store(b.row(1, y), 2 * x, cOff + cScale * (c[2] - l) / (2 * (1 - kb)));
            store(b.row(1, y), 2 * x + 1, cOff + cScale * (c[0] - l) / (2 * (1 - kr)));
        }
}

// Creates a fresh directory that the caller owns and must remove; an empty path reports failure.
inline std::filesystem::path makeTempDir(const std::string &stem)
{
    // mkdtemp overwrites the six X characters in place, hence a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// Makes a path one shell word. A single quote cannot be escaped inside single quotes, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string quoted(const std::filesystem::path &path)
{
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns the standard output of a shell command, binary bytes included. The exit status is
// dropped, so callers judge success by the output, and they redirect the error stream themselves.
inline std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A file that cannot be opened gives an empty vector.
inline std::vector<std::uint8_t> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// exiftool's numeric view of a file's tags (an empty object when it fails);
// `options` adds to the command ("-validate").
inline nlohmann::json exiftool(const std::filesystem::path &path, const std::string &options = "")
{
    const auto out = run("exiftool -j -n " + options + " " + quoted(path) + " 2>/dev/null");
    // With exceptions off, bad or empty output parses to a discarded value, which fails the array
    // test below.
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    if (!parsed.is_array() || parsed.empty())
        return nlohmann::json::object();
    // exiftool prints an array with one object per file, and only one file was passed.
    return parsed[0];
}

// Pixels are stored row by row from the top left; at() throws when the index falls past the end.
struct RgbImage {
    int width = 0, height = 0, bits = 0;
    std::vector<Rgb> pixels;  // in [0, 1]
    Rgb at(int x, int y) const { return pixels.at(std::size_t(y) * std::size_t(width) + std::size_t(x)); }
};

inline RgbImage readTiffRgb(const std::vector<std::uint8_t> &bytes)
{
    const auto dir = makeTempDir("tiff");
    const auto path = dir / "x.tif";
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before libtiff opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    RgbImage img;
    if (TIFF *t = TIFFOpen(path.c_str(), "r")) {
        std::uint32_t w = 0, h = 0;
        std::uint16_t bits = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        img.width = int(w), img.height = int(h), img.bits = bits;
        std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(t)));
        // Depths other than 16 are read as 8 bits per sample, with three interleaved samples per
        // pixel.
        const double maxCode = bits == 16 ? 65535.0 : 255.0;
        for (std::uint32_t y = 0; y < h; ++y) {
            TIFFReadScanline(t, row.data(), y, 0);
            for (std::uint32_t x = 0; x < w; ++x) {
                Rgb c{};
                for (int k = 0; k < 3; ++k) {
                    const std::size_t i = std::size_t(x) * 3 + std::size_t(k);
                    // Low byte first, as libtiff hands out 16-bit samples in host order on a
                    // little-endian machine. Green of pixel 2 is sample 7, bytes 14 and 15.
                    c[std::size_t(k)] =
                        (bits == 16 ? double(row[2 * i] | (row[2 * i + 1] << 8)) : double(row[i])) / maxCode;
                }
                img.pixels.push_back(c);
            }
        }
        TIFFClose(t);
    }
    std::filesystem::remove_all(dir);
    return img;
}

// dcraw's development of a raw file as 16-bit linear RGB (PPM on its output).
inline RgbImage dcrawDevelop(const std::filesystem::path &path, const std::string &options)
{
    const auto out = run("dcraw -c -4 " + options + " " + quoted(path) + " 2>/dev/null");
    RgbImage img;
    int maxValue = 0;
    int consumed = 0;
    // %n records the characters read but does not count as a conversion, so a complete header
    // returns 3.
    if (std::sscanf(out.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &maxValue, &consumed) != 3)
        return {};
    // One whitespace byte separates the header from the samples. For "P6", "4 2" and "65535" on
    // separate lines, consumed is 12 and the data starts at 13.
    const std::size_t start = std::size_t(consumed) + 1;
    const std::size_t count = std::size_t(img.width) * std::size_t(img.height);
    // Six bytes per pixel must be present, so truncated output gives an empty image and the loop
    // cannot read past the end.
    if (out.size() < start + count * 6)
        return {};
    img.bits = 16;
    for (std::size_t i = 0; i < count; ++i) {
        Rgb c{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto *p = reinterpret_cast<const unsigned char *>(out.data() + start + (i * 3 + k) * 2);
            // PPM stores 16-bit samples high byte first, unlike the TIFF rows above.
            c[k] = double((p[0] << 8) | p[1]) / double(maxValue);
        }
        img.pixels.push_back(c);
    }
    return img;
}

// A JPEG decoded by libjpeg-turbo into RGB; empty when it does not decode.
inline RgbImage decodeJpeg(const std::string &bytes)
{
    RgbImage img;
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    if (!bytes.empty() && tjDecompressHeader3(handle, data, static_cast<unsigned long>(bytes.size()), &w, &h,
                                              &subsampling, &colorspace) == 0) {
        std::vector<unsigned char> rgb(std::size_t(w) * std::size_t(h) * 3);
        // A pitch of 0 means rows without padding, which lets the loop below walk the buffer as
        // one run of triples.
        if (tjDecompress2(handle, data, static_cast<unsigned long>(bytes.size()), rgb.data(), w, 0, h, TJPF_RGB, 0) ==
            0) {
            img.width = w, img.height = h, img.bits = 8;
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                img.pixels.push_back({rgb[i] / 255.0, rgb[i + 1] / 255.0, rgb[i + 2] / 255.0});
        }
    }
    tjDestroy(handle);
    return img;
}

// exiftool's "Missing required …" warnings of its EXIF check, one a line (its TIFF
// rules also ask a location for the way it was found, GPSProcessingMethod).
inline std::string missingRequiredTags(const std::filesystem::path &path)
{
    std::string missing;
    // The error stream is merged in so that warnings are found on either stream.
    const auto out = run("exiftool -validate -warning -a -s " + quoted(path) + " 2>&1");
    std::size_t at = 0;
    while (at < out.size()) {
        // For a last line without a newline find returns npos, which min cuts to the end of the
        // text; the step past it then ends the loop.
        const auto end = std::min(out.find('\n', at), out.size());
        const auto line = out.substr(at, end - at);
        if (line.find("Missing required") != std::string::npos)
            missing += line + "\n";
        at = end + 1;
    }
    return missing;
}

// The embedded thumbnail or preview exiftool extracts (a JPEG), decoded.
inline RgbImage embeddedPicture(const std::filesystem::path &path, const char *tag)
{
    // The tag goes into the command unquoted, so pass a plain tag name. When nothing is extracted,
    // the empty output decodes to an empty image.
    return decodeJpeg(run(std::string("exiftool -b -") + tag + " " + quoted(path) + " 2>/dev/null"));
}

}  // namespace still_test
