/*
 * Makes synthetic bi-planar frames, moves their codes into and out of the reference frame type,
 * and turns colour tables into GPU textures. Samples pass through readCode and writeCode, which
 * hide whether one takes a byte or a 16-bit word, so the loops that call them work in plain codes.
 * A scene goes from makeScene through makeFrame into a pixel buffer; codesOf gives the arrays the
 * scalar reference works on, and storeCodes puts such arrays back. RGB tables gain an alpha
 * channel in rgbaOf before upload. Several helpers record a failed step with EXPECT, which does
 * not end the test by itself.
 */
#include "Frames.h"

#include <Lutrix/FastLutrix.h>
#include <Platform/GPU/Half.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace frames {

// Decides the sample width for the helpers below: a format not listed here is handled as one byte
// per sample.
bool isTenBit(media::FourCharCode f)
{
    namespace pf = media::pixel_format;
    return f == pf::yuv420BiPlanar10VideoRange || f == pf::yuv420BiPlanar10FullRange ||
           f == pf::yuv422BiPlanar10VideoRange || f == pf::yuv422BiPlanar10FullRange;
}

int chromaRows(media::FourCharCode f)
{
    namespace pf = media::pixel_format;
    return f == pf::yuv422BiPlanarVideoRange || f == pf::yuv422BiPlanarFullRange ||
                   f == pf::yuv422BiPlanar10VideoRange || f == pf::yuv422BiPlanar10FullRange
               ? 1
               : 2;
}

namespace {

// x counts samples, not pixels: in the interleaved plane 1, chroma texel 3 has its Cb at x = 6 and
// its Cr at x = 7.
int readCode(const media::PixelBuffer &b, std::size_t plane, int x, int y, bool wide)
{
    const std::uint8_t *row = b.row(plane, y);
    if (!wide)
        return row[x];
    std::uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    // The code sits in the top ten bits: a stored 60160 gives 940.
    return v >> 6;
}

// Codes are not clamped, so the caller must keep them within 0 to 255, or 0 to 1023 for wide
// samples; 256 would be stored as 0 in a byte.
void writeCode(media::PixelBuffer &b, std::size_t plane, int x, int y, bool wide, int code)
{
    std::uint8_t *row = b.row(plane, y);
    if (!wide) {
        row[x] = std::uint8_t(code);
        return;
    }
    const auto v = std::uint16_t(code << 6);
    std::memcpy(row + 2 * x, &v, 2);
}

}  // namespace

std::shared_ptr<media::PixelBuffer> makeFrame(int width, int height, media::FourCharCode format,
                                              const std::function<int(int, int)> &luma,
                                              const std::function<std::array<int, 2>(int, int)> &chroma)
{
    auto b = media::PixelBuffer::make(width, height, format);
    const bool wide = isTenBit(format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            writeCode(*b, 0, x, y, wide, luma(x, y));
    // The limits come from the buffer's own chroma plane, so the callback gets texel indices, not
    // pixel positions, and one loop serves both subsamplings.
    for (int y = 0; y < b->planeHeight(1); ++y)
        for (int x = 0; x < b->planeWidth(1); ++x) {
            const auto c = chroma(x, y);
            writeCode(*b, 1, 2 * x, y, wide, c[0]);
            writeCode(*b, 1, 2 * x + 1, y, wide, c[1]);
        }
    return b;
}

std::shared_ptr<media::PixelBuffer> makeScene(int width, int height, media::FourCharCode format, int seed)
{
    // The scene is laid out in 8-bit codes and scaled by 4 for ten bits, so luma 16 becomes 64.
    const int unit = isTenBit(format) ? 4 : 1;
    const int sy = chromaRows(format);
    auto hash = [seed](int x, int y) {
        // Unsigned products wrap by definition, where signed ones this large could overflow. The
        // noise depends on position and seed alone, so a repeated call gives the same frame.
        return int((unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(seed) * 83492791u) & 0xffu);
    };
    // Luma reaches at most 16 + 109 + 99 + 15 = 239, or 956 at ten bits, so it fits its sample
    // without clamping.
    return makeFrame(
        width, height, format,
        [&](int x, int y) { return (16 + (x * 219) / std::max(1, width - 1) / 2 + (y * 100) / std::max(1, height) + (hash(x, y) & 15)) * unit; },
        [&](int cx, int cy) {
            // Back to pixel positions, so the chroma ramps span the picture at either subsampling.
            const int x = cx * 2, y = cy * sy;
            return std::array<int, 2>{(40 + (x * 176) / std::max(1, width) + (hash(y, x) & 7)) * unit,
                                      (230 - (y * 200) / std::max(1, height) - (hash(x + 1, y) & 7)) * unit};
        });
}

reference::Frame codesOf(const media::PixelBuffer &b)
{
    const bool wide = isTenBit(b.pixelFormat());
    reference::Frame f;
    f.width = b.width();
    f.height = b.height();
    // The reference derives the height of the chroma plane from this, so it has to match the
    // buffer's format.
    f.chromaRows = chromaRows(b.pixelFormat());
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            f.y.push_back(std::uint16_t(readCode(b, 0, x, y, wide)));
    for (int y = 0; y < b.planeHeight(1); ++y)
        for (int x = 0; x < 2 * b.planeWidth(1); ++x)
            f.cbcr.push_back(std::uint16_t(readCode(b, 1, x, y, wide)));
    return f;
}

// Positions are computed from the buffer's size, not from codes.width, so both must have the same
// dimensions and subsampling; a smaller frame would be read past its end.
void storeCodes(const reference::Frame &codes, media::PixelBuffer &b)
{
    const bool wide = isTenBit(b.pixelFormat());
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            writeCode(b, 0, x, y, wide, codes.y[std::size_t(y * b.width() + x)]);
    const int cw = 2 * b.planeWidth(1);
    for (int y = 0; y < b.planeHeight(1); ++y)
        for (int x = 0; x < cw; ++x)
            writeCode(b, 1, x, y, wide, codes.cbcr[std::size_t(y * cw + x)]);
}

std::vector<std::uint8_t> planeBytes(const media::PixelBuffer &b)
{
    std::vector<std::uint8_t> out;
    const std::size_t sample = isTenBit(b.pixelFormat()) ? 2 : 1;
    for (std::size_t p = 0; p < b.planeCount(); ++p) {
        // Row padding is left out, so buffers with different strides give equal bytes when their
        // samples are equal. A 1920-wide ten-bit 4:2:0 frame has 1920 * 2 * 1 bytes in a luma row
        // and 960 * 2 * 2 in a chroma row, 3840 each.
        const std::size_t rowBytes = std::size_t(b.planeWidth(p)) * sample * (p == 0 ? 1 : 2);
        for (int y = 0; y < b.planeHeight(p); ++y)
            out.insert(out.end(), b.row(p, y), b.row(p, y) + rowBytes);
    }
    return out;
}

media::FormatDescription describe(const media::PixelBuffer &b, const char *matrix)
{
    media::FormatDescription d{b.pixelFormat(), {b.width(), b.height()}, {}};
    namespace key = media::attachment_key;
    // Only the BT.2020 matrix brings its own primaries; another name, BT.601 included, is
    // described with BT.709 primaries.
    d.extensions[key::colorPrimaries] = std::string(std::string_view(matrix) == "ITU_R_2020" ? "ITU_R_2020" : "ITU_R_709_2");
    d.extensions[key::transferFunction] = std::string("ITU_R_709_2");
    d.extensions[key::yCbCrMatrix] = std::string(matrix);
    return d;
}

// n must be at least 2, because the step is 1 / (n - 1). With n = 33, index 16 becomes 0.5.
std::vector<float> identityTable(int n)
{
    std::vector<float> t;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                for (int v : {r, g, b})
                    t.push_back(float(v) / float(n - 1));
    return t;
}

std::vector<float> gradeTable(int n)
{
    std::vector<float> t;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float R = float(r) / float(n - 1), G = float(g) / float(n - 1), B = float(b) / float(n - 1);
                // Each output mixes two inputs along different curves, so swapped axes or channels
                // change the result. White (1, 1, 1) becomes about (1, 0.9, 0.95).
                t.push_back(std::clamp(0.05f + 0.9f * R * R + 0.05f * G, 0.0f, 1.0f));
                t.push_back(std::clamp(std::sqrt(G) * 0.8f + 0.1f * B, 0.0f, 1.0f));
                t.push_back(std::clamp(0.7f * B + 0.2f * R + 0.05f, 0.0f, 1.0f));
            }
    return t;
}

std::vector<float> readCube(const std::string &path, int &n)
{
    const auto cube = lutrix::FastLutrix(path).parse(false);
    EXPECT_TRUE(cube.has_value()) << path;
    std::vector<float> t;
    // n is 0 when parsing fails or the file has no 3-D size, so a caller can test it before using
    // the table.
    n = cube && cube->size3D() ? int(*cube->size3D()) : 0;
    if (cube)
        for (const auto &v : cube->values())
            t.insert(t.end(), {v.red(), v.green(), v.blue()});
    return t;
}

namespace {

std::vector<float> rgbaOf(const std::vector<float> &table)
{
    std::vector<float> rgba;
    // Whole RGB triples are padded to four channels; leftover floats at the end are dropped.
    for (std::size_t i = 0; i < table.size() / 3; ++i)
        rgba.insert(rgba.end(), {table[3 * i], table[3 * i + 1], table[3 * i + 2], 1.0f});
    return rgba;
}

}  // namespace

std::vector<std::uint16_t> halfTexels(const std::vector<float> &table)
{
    const auto rgba = rgbaOf(table);
    std::vector<std::uint16_t> h(rgba.size());
    gpu::convertFloatToHalf(rgba.data(), h.data(), rgba.size());
    return h;
}

std::shared_ptr<gpu::Texture> lutTexture(const std::vector<float> &table, int n, bool half)
{
    auto d = gpu::TextureDescriptor::texture3D(half ? gpu::PixelFormat::rgba16Float : gpu::PixelFormat::rgba32Float,
                                               std::size_t(n), std::size_t(n), std::size_t(n));
    auto t = gpu::Device::systemDefault()->makeTexture(d);
    EXPECT_TRUE(t.has_value());
    // Four channels of 2 or 4 bytes per texel. The table must hold n * n * n triples, since the
    // upload covers that many texels.
    const std::size_t row = std::size_t(n) * (half ? 8 : 16);
    if (half) {
        const auto h = halfTexels(table);
        EXPECT_TRUE((*t)->replaceRegion(gpu::makeRegion(std::size_t(n), std::size_t(n), std::size_t(n)), 0, h.data(), row).has_value());
    } else {
        const auto rgba = rgbaOf(table);
        EXPECT_TRUE((*t)->replaceRegion(gpu::makeRegion(std::size_t(n), std::size_t(n), std::size_t(n)), 0, rgba.data(), row).has_value());
    }
    return *t;
}

std::shared_ptr<gpu::Texture> sharedTexture(gpu::PixelFormat format, std::size_t w, std::size_t h)
{
    auto t = gpu::Device::systemDefault()->makeTexture(gpu::TextureDescriptor::texture2D(
        format, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderWrite));
    EXPECT_TRUE(t.has_value());
    return *t;
}

std::shared_ptr<gpu::CommandQueue> queue()
{
    // Made on the first call and kept, so later calls in the process share one queue.
    static auto q = gpu::Device::systemDefault()->makeCommandQueue();
    return q;
}

std::vector<gpu::Float4> readFloats(const gpu::Texture &t)
{
    std::vector<gpu::Float4> v(t.width() * t.height());
    EXPECT_TRUE(t.getBytes(v.data(), t.width() * 16, gpu::makeRegion(t.width(), t.height())).has_value());
    return v;
}

bool run(const std::shared_ptr<gpu::CommandBuffer> &buffer)
{
    if (!buffer->commit())
        return false;
    // The status is final only after the wait. A refused commit has already returned false without
    // recording a test failure, while an error during execution is recorded with its detail.
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), gpu::CommandBufferStatus::completed) << buffer->errorDetail();
    return buffer->status() == gpu::CommandBufferStatus::completed;
}

}  // namespace frames
