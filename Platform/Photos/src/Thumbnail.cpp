#include <Platform/Photos/Photos.h>

#include <Platform/Media/ColorManagement.h>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::photos {

namespace media = platform::media;

namespace {

// The EXIF orientation of a JPEG file's bytes (1 without one): the first "Exif" APP1
// segment before the scan, its TIFF block read by exiv2.
int exifOrientation(const Bytes &jpeg)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    std::size_t at = 2;  // past the start of image
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)  // start of scan, end of image
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        const std::uint8_t *payload = jpeg.data() + at + 4;
        const std::size_t size = length - 2;
        if (marker == 0xE1 && size > sizeof kExif && std::equal(std::begin(kExif), std::end(kExif), payload)) {
            try {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif, payload + sizeof kExif, std::uint32_t(size - sizeof kExif));
                const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
                if (found != exif.end() && found->count() > 0)
                    return int(found->toLong());
            } catch (const std::exception &) {
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

}  // namespace

Thumbnail upright(Thumbnail thumbnail, int orientation)
{
    const std::ptrdiff_t w = thumbnail.width, h = thumbnail.height;
    if (orientation < 2 || orientation > 8 || w <= 0 || h <= 0 || thumbnail.rgb.size() != std::size_t(w * h) * 3)
        return thumbnail;
    // Where the shown picture's top-left pixel lies in the stored one, and how far (in
    // stored pixels) a step right and a step down the shown picture move in it.
    std::ptrdiff_t start = 0, right = 1, down = w;
    switch (orientation) {
    case 2: start = w - 1, right = -1, down = w; break;
    case 3: start = w * h - 1, right = -1, down = -w; break;
    case 4: start = (h - 1) * w, right = 1, down = -w; break;
    case 5: start = 0, right = w, down = 1; break;
    case 6: start = (h - 1) * w, right = -w, down = 1; break;
    case 7: start = w * h - 1, right = -w, down = -1; break;
    case 8: start = w - 1, right = w, down = -1; break;
    }
    Thumbnail shown;
    shown.width = orientation >= 5 ? thumbnail.height : thumbnail.width;
    shown.height = orientation >= 5 ? thumbnail.width : thumbnail.height;
    shown.rgb.resize(thumbnail.rgb.size());
    const std::uint8_t *from = thumbnail.rgb.data();
    std::uint8_t *to = shown.rgb.data();
    for (int y = 0; y < shown.height; ++y) {
        std::ptrdiff_t at = start + y * down;
        for (int x = 0; x < shown.width; ++x, at += right, to += 3)
            std::memcpy(to, from + at * 3, 3);
    }
    return shown;
}

std::optional<Thumbnail> makeThumbnail(const std::filesystem::path &file, int targetPixels)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    Bytes data(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size())))
        return std::nullopt;
    return makeJpegThumbnail(data, targetPixels);
}

std::optional<Thumbnail> makeJpegThumbnail(const Bytes &data, int targetPixels)
{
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
    if (!result)
        return result;
    // In sRGB, as the grid shows it: the editor's renditions and the camera's photos
    // are Display P3.
    media::convertToSRGB(result->rgb.data(), result->width, result->height, std::size_t(result->width) * 3, 3,
                         media::embeddedIccProfile(data));
    return upright(std::move(*result), exifOrientation(data));
}

}  // namespace platform::photos

namespace platform::photos {

namespace {

// Where a cell's samples lie along one axis: `grid` points spread evenly over each
// of `cells` cells of a side of `size` pixels (cell i spans [i * size / cells,
// (i + 1) * size / cells)), as pixel indexes, cell by cell.
std::vector<int> samplePositions(int size, int cells, int grid)
{
    // Sample k (k = i * grid + g) lies at floor((2k + 1) * size / (2 * cells * grid)):
    // stepped by quotient and remainder, as a division per sample costs more than the
    // sampling itself.
    const long long denominator = 2LL * grid * cells, step = 2LL * size;
    const long long stepQuotient = step / denominator, stepRemainder = step % denominator;
    long long quotient = size / denominator, remainder = size % denominator;
    std::vector<int> positions(std::size_t(cells) * std::size_t(grid));
    for (auto &position : positions) {
        position = std::min(size - 1, int(quotient));
        quotient += stepQuotient;
        remainder += stepRemainder;
        if (remainder >= denominator) {
            remainder -= denominator;
            ++quotient;
        }
    }
    return positions;
}

// Samples of each thumbnail pixel's area: rows cost memory traffic (every cache line
// of a sampled row is read), columns within a row almost nothing.
constexpr int kRows = 2, kColumns = 4;
// The same in a half-size chroma plane.
constexpr int kChromaRows = 1, kChromaColumns = 2;

#if defined(__SSE2__)
// The low 32 bits of each lane's product (signed or not, they are the same bits).
inline __m128i multiply(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
#endif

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
    // Where each pixel's samples lie, laid out pixel by pixel: the luma columns, then
    // the chroma pair's byte offsets.
    struct Cell {
        std::int32_t x[kColumns];
        std::int32_t cx[kChromaColumns];
    };
    std::vector<Cell> cells(std::size_t(t.width));
    for (int tx = 0; tx < t.width; ++tx) {
        for (int i = 0; i < kColumns; ++i)
            cells[std::size_t(tx)].x[i] = columns[std::size_t(tx) * kColumns + i];
        for (int i = 0; i < kChromaColumns; ++i)
            cells[std::size_t(tx)].cx[i] = chromaColumns[std::size_t(tx) * kChromaColumns + i];
    }
    static_assert(kRows == 2 && kChromaRows == 1 && kChromaColumns == 2);
    // One thumbnail row at a time: the sample sums first (scattered reads), then the
    // conversion over the row's sums, four pixels at a time.
    const std::size_t width = std::size_t(t.width);
    std::vector<std::int32_t> sums(width * 3);
    std::int32_t *lumaSums = sums.data(), *cbSums = lumaSums + width, *crSums = cbSums + width;
#if defined(__SSE2__)
    // The leading pixels whose four luma columns are distinct and fit in a 16-byte load
    // that stays within the row, and each one's mask of those columns.
    struct Mask {
        alignas(16) std::uint8_t bytes[16];
    };
    std::vector<Mask> lumaMasks;
    for (const Cell &cell : cells) {
        const std::int32_t x = cell.x[0];
        if (x + 16 > pixels.width || cell.x[kColumns - 1] - x >= 16 ||
            !std::is_sorted(cell.x, cell.x + kColumns, std::less_equal<>()))
            break;
        Mask &mask = lumaMasks.emplace_back();
        std::fill(std::begin(mask.bytes), std::end(mask.bytes), 0);
        for (std::int32_t column : cell.x)
            mask.bytes[column - x] = 0xff;
    }
    const std::size_t maskedCells = lumaMasks.size();
#endif
    std::uint8_t *out = t.rgb.data();
    for (int ty = 0; ty < t.height; ++ty) {
        const std::uint8_t *row0 = pixels.data + std::size_t(rows[std::size_t(ty) * kRows]) * pixels.bytesPerRow;
        const std::uint8_t *row1 = pixels.data + std::size_t(rows[std::size_t(ty) * kRows + 1]) * pixels.bytesPerRow;
        const std::uint8_t *chromaRow =
            pixels.chroma + std::size_t(chromaRows[std::size_t(ty)]) * pixels.chromaBytesPerRow;
        std::size_t first = 0;
#if defined(__SSE2__)
        // A pixel's luma samples of one row lie within 16 bytes: one load per row, the
        // samples picked by a mask and added by the sum of absolute differences to zero.
        const __m128i zero = _mm_setzero_si128();
        for (; first < maskedCells; ++first) {
            const std::int32_t x = cells[first].x[0];
            const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(lumaMasks[first].bytes));
            const __m128i a = _mm_sad_epu8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row0 + x)), mask), zero);
            const __m128i b = _mm_sad_epu8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row1 + x)), mask), zero);
            const __m128i sum = _mm_add_epi32(a, b);
            lumaSums[first] = _mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_srli_si128(sum, 8)));
        }
#endif
        for (std::size_t tx = first; tx < width; ++tx) {
            const Cell &cell = cells[tx];
            lumaSums[tx] = row0[cell.x[0]] + row0[cell.x[1]] + row0[cell.x[2]] + row0[cell.x[3]] + row1[cell.x[0]] +
                           row1[cell.x[1]] + row1[cell.x[2]] + row1[cell.x[3]];
        }
        for (std::size_t tx = 0; tx < width; ++tx) {
            const Cell &cell = cells[tx];
            const std::uint8_t *c0 = chromaRow + cell.cx[0], *c1 = chromaRow + cell.cx[1];
            cbSums[tx] = c0[0] + c1[0];
            crSums[tx] = c0[1] + c1[1];
        }
        std::size_t tx = 0;
#if defined(__SSE2__)
        // Four pixels at a time; the packs saturate to 0..255, which is the clamp.
        const __m128i vyL = _mm_set1_epi32(yL), vrCr = _mm_set1_epi32(rCr), vrBase = _mm_set1_epi32(rBase),
                      vgCb = _mm_set1_epi32(gCb), vgCr = _mm_set1_epi32(gCr), vgBase = _mm_set1_epi32(gBase),
                      vbCb = _mm_set1_epi32(bCb), vbBase = _mm_set1_epi32(bBase);
        for (; tx + 4 < width; tx += 4) {
            const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lumaSums + tx));
            const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cbSums + tx));
            const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(crSums + tx));
            const __m128i y = multiply(luma, vyL);
            const __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(y, multiply(cr, vrCr)), vrBase), 16);
            const __m128i g = _mm_srai_epi32(
                _mm_add_epi32(_mm_add_epi32(y, _mm_add_epi32(multiply(cb, vgCb), multiply(cr, vgCr))), vgBase), 16);
            const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(y, multiply(cb, vbCb)), vbBase), 16);
            // Bytes r0..r3 b0..b3 g0..g3 0.., then interleaved to one r g b 0 word per pixel.
            const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(r, b), _mm_packs_epi32(g, zero));
            const __m128i rg = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
            const __m128i rgb = _mm_unpacklo_epi16(rg, _mm_srli_si128(rg, 8));
            // Each word's fourth byte is overwritten by the next pixel's red; the last
            // pixel of a row is left to the loop below, so nothing is written past the end.
            std::uint8_t *o = out + 3 * tx;
            const std::int32_t words[4] = {_mm_cvtsi128_si32(rgb), _mm_cvtsi128_si32(_mm_srli_si128(rgb, 4)),
                                           _mm_cvtsi128_si32(_mm_srli_si128(rgb, 8)),
                                           _mm_cvtsi128_si32(_mm_srli_si128(rgb, 12))};
            for (int i = 0; i < 4; ++i)
                std::memcpy(o + 3 * i, &words[i], 4);
        }
#endif
        for (; tx < width; ++tx) {
            const std::int32_t y = lumaSums[tx] * yL, cb = cbSums[tx], cr = crSums[tx];
            out[3 * tx] = toByte(y + cr * rCr + rBase);
            out[3 * tx + 1] = toByte(y + cb * gCb + cr * gCr + gBase);
            out[3 * tx + 2] = toByte(y + cb * bCb + bBase);
        }
        out += 3 * width;
    }
}

}  // namespace

std::optional<Thumbnail> makeThumbnail(const ImagePixels &pixels, int targetPixels, int orientation)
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
    return upright(std::move(t), orientation);
}

}  // namespace platform::photos

namespace platform::photos {

namespace {

constexpr int kMaxThumbnailFileSide = 4096;

}  // namespace

std::expected<void, int> writeThumbnailFile(const std::filesystem::path &file, const Thumbnail &thumbnail)
{
    if (thumbnail.width <= 0 || thumbnail.height <= 0 || thumbnail.width > kMaxThumbnailFileSide ||
        thumbnail.height > kMaxThumbnailFileSide ||
        thumbnail.rgb.size() != std::size_t(thumbnail.width) * std::size_t(thumbnail.height) * 3)
        return std::unexpected(EINVAL);
    const std::string header = "P6\n" + std::to_string(thumbnail.width) + " " + std::to_string(thumbnail.height) + "\n255\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(errno);
    auto writeAll = [fd](const void *data, std::size_t size) {
        const auto *p = static_cast<const std::uint8_t *>(data);
        while (size > 0) {
            const auto n = ::write(fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= std::size_t(n);
        }
        return true;
    };
    const bool written = writeAll(header.data(), header.size()) && writeAll(thumbnail.rgb.data(), thumbnail.rgb.size());
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(file.c_str());  // a short file would only be refused later
        return std::unexpected(error ? error : EIO);
    }
    return {};
}

std::optional<Thumbnail> parseThumbnailFile(const Bytes &bytes)
{
    // "P6" <ws> width <ws> height <ws> "255" <one ws> pixels: decimal fields without
    // signs or comments, as the writer makes them.
    std::size_t at = 0;
    auto whitespace = [&] {
        const std::size_t start = at;
        while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\t' || bytes[at] == '\r'))
            ++at;
        return at > start;
    };
    auto number = [&]() -> std::optional<int> {
        int value = 0, digits = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 6) {
            value = value * 10 + (bytes[at++] - '0');
            ++digits;
        }
        if (digits == 0 || (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'))
            return std::nullopt;
        return value;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
        return std::nullopt;
    at = 2;
    if (!whitespace())
        return std::nullopt;
    const auto width = number();
    if (!width || !whitespace())
        return std::nullopt;
    const auto height = number();
    if (!height || !whitespace())
        return std::nullopt;
    const auto maxval = number();
    if (!maxval || *maxval != 255 || at >= bytes.size() ||
        !(bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\t' || bytes[at] == '\r'))
        return std::nullopt;
    ++at;
    if (*width < 1 || *height < 1 || *width > kMaxThumbnailFileSide || *height > kMaxThumbnailFileSide)
        return std::nullopt;
    const std::size_t size = std::size_t(*width) * std::size_t(*height) * 3;
    if (bytes.size() - at != size)
        return std::nullopt;
    Thumbnail thumbnail;
    thumbnail.width = *width;
    thumbnail.height = *height;
    thumbnail.rgb.assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
    return thumbnail;
}

std::optional<Thumbnail> readThumbnailFile(const std::filesystem::path &file)
{
    // Bounded by the largest file the reader takes.
    constexpr std::size_t kLimit = std::size_t(kMaxThumbnailFileSide) * kMaxThumbnailFileSide * 3 + 64;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<Thumbnail> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && std::size_t(st.st_size) <= kLimit) {
        Bytes bytes(std::size_t(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        if (done == bytes.size())
            result = parseThumbnailFile(bytes);
    }
    ::close(fd);
    return result;
}

}  // namespace platform::photos
