#include <Platform/Photos/Photos.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace platform::photos {

std::optional<Thumbnail> makeThumbnail(const std::filesystem::path &file, int targetPixels)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    Bytes data(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size())))
        return std::nullopt;
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return std::nullopt;
    std::optional<Thumbnail> result;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colourspace) == 0 && width > 0 && height > 0) {
        // Scaling factors come largest first; keep the last one still big enough.
        int count = 0;
        const tjscalingfactor *factors = tjGetScalingFactors(&count);
        tjscalingfactor chosen{1, 1};
        for (int i = 0; i < count; ++i) {
            const auto &f = factors[i];
            if (f.num > f.denom)
                continue;
            if (std::min(TJSCALED(width, f), TJSCALED(height, f)) >= targetPixels &&
                f.num * chosen.denom < chosen.num * f.denom)
                chosen = f;
        }
        Thumbnail t;
        t.width = TJSCALED(width, chosen);
        t.height = TJSCALED(height, chosen);
        t.rgb.resize(std::size_t(t.width) * std::size_t(t.height) * 3);
        if (tjDecompress2(handle, data.data(), static_cast<unsigned long>(data.size()), t.rgb.data(), t.width, 0,
                          t.height, TJPF_RGB, TJFLAG_FASTDCT) == 0)
            result = std::move(t);
    }
    tjDestroy(handle);
    return result;
}

}  // namespace platform::photos

namespace platform::photos {

namespace {

// Where a cell's samples lie along one axis: `grid` points spread evenly over each
// of `cells` cells of a side of `size` pixels (cell i spans [i * size / cells,
// (i + 1) * size / cells)), as pixel indexes, cell by cell.
std::vector<int> samplePositions(int size, int cells, int grid)
{
    std::vector<int> positions(std::size_t(cells) * std::size_t(grid));
    for (int i = 0; i < cells; ++i)
        for (int g = 0; g < grid; ++g) {
            const long long scaled = (2LL * i * grid + 2LL * g + 1) * size;
            positions[std::size_t(i) * grid + g] = std::min(size - 1, int(scaled / (2LL * grid * cells)));
        }
    return positions;
}

// Samples of each thumbnail pixel's area: rows cost memory traffic (every cache line
// of a sampled row is read), columns within a row almost nothing.
constexpr int kRows = 2, kColumns = 4;
// The same in a half-size chroma plane.
constexpr int kChromaRows = 1, kChromaColumns = 2;

void sampleInterleaved(const ImagePixels &pixels, Thumbnail &t)
{
    const int bytesPerPixel = pixels.layout == ImagePixels::Layout::rgb ? 3 : 4;
    const int red = pixels.layout == ImagePixels::Layout::bgra ? 2 : 0, blue = 2 - red;
    auto columns = samplePositions(pixels.width, t.width, kColumns);
    for (auto &c : columns)
        c *= bytesPerPixel;
    const auto rows = samplePositions(pixels.height, t.height, kRows);
    std::uint8_t *out = t.rgb.data();
    for (int ty = 0; ty < t.height; ++ty) {
        const std::uint8_t *row[kRows];
        for (int g = 0; g < kRows; ++g)
            row[g] = pixels.data + std::size_t(rows[std::size_t(ty) * kRows + g]) * pixels.bytesPerRow;
        for (int tx = 0; tx < t.width; ++tx) {
            const int *x = &columns[std::size_t(tx) * kColumns];
            unsigned r = 0, g = 0, b = 0;
            for (const std::uint8_t *line : row)
                for (int i = 0; i < kColumns; ++i) {
                    const std::uint8_t *p = line + x[i];
                    r += p[red];
                    g += p[1];
                    b += p[blue];
                }
            constexpr unsigned n = kRows * kColumns;
            *out++ = std::uint8_t((r + n / 2) / n);
            *out++ = std::uint8_t((g + n / 2) / n);
            *out++ = std::uint8_t((b + n / 2) / n);
        }
    }
}

// Luma averaged over the pixel's samples, Cb and Cr over those of the same area in
// the chroma plane, then to RGB (the conversion is affine, so averaging the codes
// first gives the average colour). Integer arithmetic in 1/65536 of a code: each
// channel is a weighted sum of the three sample sums plus a constant.
void sampleYCbCr420(const ImagePixels &pixels, Thumbnail &t)
{
    const int chromaWidth = (pixels.width + 1) / 2, chromaHeight = (pixels.height + 1) / 2;
    const auto columns = samplePositions(pixels.width, t.width, kColumns);
    const auto rows = samplePositions(pixels.height, t.height, kRows);
    auto chromaColumns = samplePositions(chromaWidth, t.width, kChromaColumns);
    for (auto &c : chromaColumns)
        c *= 2;
    const auto chromaRows = samplePositions(chromaHeight, t.height, kChromaRows);
    const bool bt709 = pixels.matrix == ImagePixels::Matrix::bt709;
    const double kr = bt709 ? 1.5748 : 1.402, kgb = bt709 ? 0.187324 : 0.344136, kgr = bt709 ? 0.468124 : 0.714136,
                 kb = bt709 ? 1.8556 : 1.772;
    const double lumaScale = pixels.videoRange ? 255.0 / 219.0 : 1.0, lumaOffset = pixels.videoRange ? 16.0 : 0.0;
    const double chromaScale = pixels.videoRange ? 255.0 / 224.0 : 1.0;
    auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    // Per unit of each sum, and the constant: luma = lumaSum * perLuma + lumaBase, and
    // the chroma differences likewise around 128.
    const double perLuma = lumaScale / (kRows * kColumns), perChroma = chromaScale / (kChromaRows * kChromaColumns);
    const double lumaBase = -lumaOffset * lumaScale + 0.5, chromaBase = -128.0 * chromaScale;
    const std::int32_t yL = fixed(perLuma);
    const std::int32_t rCr = fixed(kr * perChroma), rBase = fixed(lumaBase + kr * chromaBase);
    const std::int32_t gCb = fixed(-kgb * perChroma), gCr = fixed(-kgr * perChroma),
                       gBase = fixed(lumaBase - (kgb + kgr) * chromaBase);
    const std::int32_t bCb = fixed(kb * perChroma), bBase = fixed(lumaBase + kb * chromaBase);
    auto toByte = [](std::int32_t v) { return std::uint8_t(std::clamp(v >> 16, 0, 255)); };
    std::uint8_t *out = t.rgb.data();
    for (int ty = 0; ty < t.height; ++ty) {
        const std::uint8_t *row[kRows], *chromaRow[kChromaRows];
        for (int g = 0; g < kRows; ++g)
            row[g] = pixels.data + std::size_t(rows[std::size_t(ty) * kRows + g]) * pixels.bytesPerRow;
        for (int g = 0; g < kChromaRows; ++g)
            chromaRow[g] = pixels.chroma + std::size_t(chromaRows[std::size_t(ty) * kChromaRows + g]) * pixels.chromaBytesPerRow;
        for (int tx = 0; tx < t.width; ++tx) {
            const int *x = &columns[std::size_t(tx) * kColumns];
            const int *cx = &chromaColumns[std::size_t(tx) * kChromaColumns];
            std::int32_t luma = 0, cb = 0, cr = 0;
            for (const std::uint8_t *line : row)
                for (int i = 0; i < kColumns; ++i)
                    luma += line[x[i]];
            for (const std::uint8_t *line : chromaRow)
                for (int i = 0; i < kChromaColumns; ++i) {
                    cb += line[cx[i]];
                    cr += line[cx[i] + 1];
                }
            const std::int32_t y = luma * yL;
            *out++ = toByte(y + cr * rCr + rBase);
            *out++ = toByte(y + cb * gCb + cr * gCr + gBase);
            *out++ = toByte(y + cb * bCb + bBase);
        }
    }
}

}  // namespace

std::optional<Thumbnail> makeThumbnail(const ImagePixels &pixels, int targetPixels)
{
    const bool planar = pixels.layout == ImagePixels::Layout::yCbCr420BiPlanar;
    if (!pixels.data || pixels.width <= 0 || pixels.height <= 0 || targetPixels <= 0 || (planar && !pixels.chroma))
        return std::nullopt;
    // The shorter side becomes `targetPixels` (never larger than the image).
    const int shorter = std::min(pixels.width, pixels.height);
    const double scale = std::min(1.0, double(targetPixels) / shorter);
    Thumbnail t;
    t.width = std::max(1, int(pixels.width * scale + 0.5));
    t.height = std::max(1, int(pixels.height * scale + 0.5));
    t.rgb.resize(std::size_t(t.width) * std::size_t(t.height) * 3);
    if (planar)
        sampleYCbCr420(pixels, t);
    else
        sampleInterleaved(pixels, t);
    return t;
}

}  // namespace platform::photos
