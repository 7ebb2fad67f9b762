#include <Platform/GPU/GaussianBlur.h>

#include <Platform/GPU/Library.h>

#include "../CpuFeatures.h"
#include "../Internal.h"
#include "GaussianBlurLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace platform::gpu {

namespace {

std::size_t radiusFor(double sigma)
{
    return sigma > 0 ? static_cast<std::size_t>(std::ceil(3.0 * sigma)) : 0;
}

std::vector<double> kernelFor(double sigma)
{
    const std::size_t r = radiusFor(sigma);
    std::vector<double> w(r + 1, 1.0);
    if (r == 0)
        return w;
    double sum = 0;
    for (std::size_t k = 0; k <= r; ++k) {
        w[k] = std::exp(-0.5 * static_cast<double>(k * k) / (sigma * sigma));
        sum += k == 0 ? w[k] : 2 * w[k];
    }
    for (auto &v : w)
        v /= sum;
    return w;
}

// ---- long kernels as cubic runs -------------------------------------------------
// A long kernel is cut into runs of equal length, each fitted (least squares) with a
// cubic; the blur then costs the same at any radius (GaussianBlurLines.h). The fit is
// used only when the summed absolute difference between the fitted and the exact
// kernel is at most kFitTolerance: an 8-bit output then moves by at most
// 255 × 2.5e-4 ≈ 0.064 of a level per pass, so the rounded result stays within one
// level of the exact blur.
constexpr double kFitTolerance = 2.5e-4;
constexpr std::size_t kMinPolynomialRadius = 64;

struct PolynomialPlan {
    std::size_t length = 0, segments = 0, extra = 0;
    std::vector<double> coefficients, extraWeights;
};

// Least squares of a cubic in v = u / length through (v, y[u]) for u < n.
std::optional<std::array<double, 4>> fitCubic(const double *y, std::size_t n, std::size_t length)
{
    double a[4][5] = {};
    for (std::size_t u = 0; u < n; ++u) {
        const double v = static_cast<double>(u) / static_cast<double>(length);
        const double p[4] = {1, v, v * v, v * v * v};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                a[r][c] += p[r] * p[c];
            a[r][4] += p[r] * y[u];
        }
    }
    for (int c = 0; c < 4; ++c) {  // Gaussian elimination, partial pivoting
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (std::abs(a[pivot][c]) < 1e-300)
            return std::nullopt;
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c] / a[c][c];
                for (int k = c; k < 5; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    std::array<double, 4> out{};
    const double l = static_cast<double>(length);
    for (int m = 0; m < 4; ++m)
        out[static_cast<std::size_t>(m)] = a[m][4] / a[m][m] / std::pow(l, m);  // in powers of u
    return out;
}

std::optional<PolynomialPlan> polynomialPlanFor(const std::vector<double> &oneSided)
{
    const std::size_t radius = oneSided.size() - 1, taps = 2 * radius + 1;
    if (radius < kMinPolynomialRadius)
        return std::nullopt;
    std::vector<double> kernel(taps);
    for (std::size_t t = 0; t < taps; ++t)
        kernel[t] = oneSided[t > radius ? t - radius : radius - t];
    for (std::size_t segments = 6; segments <= 32; ++segments) {
        // Direct taps cost about one load each per pixel, a run about eight operations.
        if (8 * segments + 16 > radius)
            return std::nullopt;
        PolynomialPlan plan;
        plan.segments = segments;
        plan.length = (taps + segments - 1) / segments;
        plan.extra = segments * plan.length - taps;
        if (plan.length < plan.extra + 8)
            continue;
        double error = 0;
        bool fitted = true;
        for (std::size_t j = 0; j < segments && fitted; ++j) {
            const std::size_t first = j * plan.length, n = std::min(plan.length, taps - first);
            const auto c = fitCubic(kernel.data() + first, n, plan.length);
            if (!c) {
                fitted = false;
                break;
            }
            plan.coefficients.insert(plan.coefficients.end(), c->begin(), c->end());
            const auto at = [&](double u) { return (*c)[0] + u * ((*c)[1] + u * ((*c)[2] + u * (*c)[3])); };
            for (std::size_t u = 0; u < n; ++u)
                error += std::abs(at(static_cast<double>(u)) - kernel[first + u]);
            if (j + 1 == segments)
                for (std::size_t e = 1; e <= plan.extra; ++e)
                    plan.extraWeights.push_back(at(static_cast<double>(n - 1 + e)));
        }
        if (fitted && error <= kFitTolerance)
            return plan;
    }
    return std::nullopt;
}

// Buffer 1 of the four-byte blur: radius, length, segments, extra, then the
// coefficients and the extra weights, all doubles; absent for a direct kernel.
std::optional<blur::PolynomialKernel> polynomialKernelOf(const BoundArguments &args)
{
    const auto bytes = args.buffer(1);
    const std::size_t n = bytes.size() / sizeof(double);
    if (n < 4)
        return std::nullopt;
    const auto *d = reinterpret_cast<const double *>(bytes.data());
    blur::PolynomialKernel k;
    k.radius = static_cast<std::size_t>(d[0]);
    k.length = static_cast<std::size_t>(d[1]);
    k.segments = static_cast<std::size_t>(d[2]);
    k.extra = static_cast<std::size_t>(d[3]);
    if (k.length == 0 || k.segments == 0 || n < 4 + 4 * k.segments + k.extra)
        return std::nullopt;
    k.coefficients = d + 4;
    k.extraWeights = d + 4 + 4 * k.segments;
    return k;
}

std::span<const float> weightsOf(const BoundArguments &args)
{
    const auto bytes = args.buffer(0);
    return {reinterpret_cast<const float *>(bytes.data()), bytes.size() / sizeof(float)};
}

// What both passes read first: the two textures, the weights and the columns of
// this region that lie inside both textures; nothing when there is nothing to do.
struct BlurPass {
    decltype(std::declval<const BoundArguments &>().texture(0)) src, dst;
    std::span<const float> w;
    std::size_t width, height, x0, x1;

    static std::optional<BlurPass> of(const KernelContext &c, const GridRegion &region)
    {
        auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
        const auto w = weightsOf(c.arguments);
        if (!src.valid() || !dst.valid() || w.empty())
            return std::nullopt;
        const std::size_t width = std::min(src.width(), dst.width()), height = std::min(src.height(), dst.height());
        const std::size_t x0 = region.x0, x1 = std::min(region.x1, width);
        if (x0 >= x1)
            return std::nullopt;
        return BlurPass{src, dst, w, width, height, x0, x1};
    }
};

// Rows: texture 0 (any format) → texture 1 (rgba32Float), weights at buffer 0.
void blurRows(const KernelContext &c, const GridRegion &region)
{
    const auto pass = BlurPass::of(c, region);
    if (!pass)
        return;
    const auto &[src, dst, w, width, height, x0, x1] = *pass;
    const long r = static_cast<long>(w.size()) - 1;
    const long lo = static_cast<long>(x0) - r, hi = static_cast<long>(x1) + r;  // [lo, hi)
    std::vector<Float4> padded(static_cast<std::size_t>(hi - lo));
    std::vector<Float4> row(width);
    for (std::size_t y = region.y0; y < std::min(region.y1, height); ++y) {
        src.readRow(0, y, 0, width, row.data());
        for (long i = lo; i < hi; ++i)
            padded[static_cast<std::size_t>(i - lo)] = row[static_cast<std::size_t>(std::clamp(i, 0L, static_cast<long>(width) - 1))];
        auto *out = reinterpret_cast<float *>(dst.texelAddress(x0, y));
        for (std::size_t x = x0; x < x1; ++x) {
            const Float4 *centre = padded.data() + (static_cast<long>(x) - lo);
            float s0 = w[0] * centre->x, s1 = w[0] * centre->y, s2 = w[0] * centre->z, s3 = w[0] * centre->w;
            for (long k = 1; k <= r; ++k) {
                const Float4 a = centre[k], b = centre[-k];
                const float wk = w[static_cast<std::size_t>(k)];
                s0 += wk * (a.x + b.x);
                s1 += wk * (a.y + b.y);
                s2 += wk * (a.z + b.z);
                s3 += wk * (a.w + b.w);
            }
            float *o = out + 4 * (x - x0);
            o[0] = s0, o[1] = s1, o[2] = s2, o[3] = s3;
        }
    }
}

// Columns: texture 0 (rgba32Float) → texture 1 (the destination format).
void blurColumns(const KernelContext &c, const GridRegion &region)
{
    const auto pass = BlurPass::of(c, region);
    if (!pass)
        return;
    const auto &[src, dst, w, width, height, x0, x1] = *pass;
    const std::size_t n = (x1 - x0) * 4;
    const long r = static_cast<long>(w.size()) - 1, h = static_cast<long>(height);
    std::vector<float> sum(n);
    std::vector<Float4> out(x1 - x0);
    const auto rowAt = [&](long y) {
        return reinterpret_cast<const float *>(src.texelAddress(x0, static_cast<std::size_t>(std::clamp(y, 0L, h - 1))));
    };
    for (std::size_t y = region.y0; y < std::min(region.y1, height); ++y) {
        const long yy = static_cast<long>(y);
        const float *centre = rowAt(yy);
        for (std::size_t i = 0; i < n; ++i)
            sum[i] = w[0] * centre[i];
        for (long k = 1; k <= r; ++k) {
            const float *a = rowAt(yy + k), *b = rowAt(yy - k);
            const float wk = w[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += wk * (a[i] + b[i]);
        }
        for (std::size_t i = 0; i < x1 - x0; ++i)
            out[i] = Float4{sum[4 * i], sum[4 * i + 1], sum[4 * i + 2], sum[4 * i + 3]};
        dst.writeRow(x0, y, 0, x1 - x0, out.data());
    }
}

// ---- 8-bit four-channel textures ------------------------------------------------
// One dispatch runs both passes on the layer's pool: rows into an intermediate held
// transposed (one column of the picture after another, floats), then the columns of
// the picture as rows of the intermediate, so that every pass walks memory in rows.
// Blocks of rows (and of columns) are written out together, a cache line at a time.

struct LineFunctions {
    decltype(&blur::portable::widenBytes) widenBytes;
    decltype(&blur::portable::convolveLine) convolveLine;
    decltype(&blur::portable::convolveLinePolynomial) convolveLinePolynomial;
    decltype(&blur::portable::narrowToBytes) narrowToBytes;
};

const LineFunctions &lineFunctions()
{
    static const LineFunctions f = [] {
#if defined(__x86_64__) || defined(__i386__)
        if (detail::cpuRunsAVX2Variants())
            return LineFunctions{blur::avx2::widenBytes, blur::avx2::convolveLine, blur::avx2::convolveLinePolynomial,
                                 blur::avx2::narrowToBytes};
#endif
        return LineFunctions{blur::portable::widenBytes, blur::portable::convolveLine,
                            blur::portable::convolveLinePolynomial, blur::portable::narrowToBytes};
    }();
    return f;
}

// The intermediate of the last blur, kept for the next one: a 4K frame's is 130 MB
// and allocating it anew each time cost more than the passes (page faults).
class Intermediate {
public:
    static std::unique_ptr<float[]> take(std::size_t floats, std::size_t &capacity)
    {
        std::lock_guard lock(mutex_);
        if (kept_ && keptFloats_ >= floats) {
            capacity = keptFloats_;
            keptFloats_ = 0;
            return std::move(kept_);
        }
        capacity = floats;
        std::unique_ptr<float[]> memory(new (std::nothrow) float[floats]);
#ifdef MADV_HUGEPAGE
        // Columns of the intermediate lie a page or more apart: large pages spare the TLB.
        if (memory) {
            const auto first = (reinterpret_cast<std::uintptr_t>(memory.get()) + 4095) / 4096 * 4096;
            const auto last = (reinterpret_cast<std::uintptr_t>(memory.get() + floats)) / 4096 * 4096;
            if (last > first)
                madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
        }
#endif
        return memory;
    }
    static void giveBack(std::unique_ptr<float[]> memory, std::size_t floats)
    {
        std::lock_guard lock(mutex_);
        if (floats >= keptFloats_) {
            kept_ = std::move(memory);
            keptFloats_ = floats;
        }
    }

private:
    static inline std::mutex mutex_;
    static inline std::unique_ptr<float[]> kept_;
    static inline std::size_t keptFloats_ = 0;
};

constexpr std::size_t kBlock = 16;  // rows (columns) written out together: 64 bytes of a destination row

// A padded line: `radius` copies of the first pixel, the pixels (rounded up to a
// multiple of 8), `radius` more and a tail, all copies of the last pixel past the end.
constexpr std::size_t kTail = 48;  // ≥ 8 for the loops, and the extra taps of a polynomial
std::size_t paddedPixels(std::size_t pixels, std::size_t radius) { return radius + (pixels + 7) / 8 * 8 + radius + kTail; }
void replicateEdges(float *padded, std::size_t pixels, std::size_t radius)
{
    const float *first = padded + 4 * radius, *last = first + 4 * (pixels - 1);
    for (std::size_t k = 0; k < radius; ++k)
        std::memcpy(padded + 4 * k, first, 16);
    for (float *p = padded + 4 * (radius + pixels), *end = padded + 4 * paddedPixels(pixels, radius); p < end; p += 4)
        std::memcpy(p, last, 16);
}

// dst(x0 + b, y) = texel y of column b (32 bits each, columns `columnStride` bytes
// apart) for b < n, y < height: four by four through registers where it can.
void writeColumns(const std::uint8_t *columns, std::size_t columnStride, std::size_t n, std::size_t height,
                  const TextureAccess &dst, std::size_t x0)
{
    std::size_t y = 0;
#if defined(__SSE2__)
    if (n % 4 == 0)
        for (; y + 4 <= height; y += 4)
            for (std::size_t b = 0; b < n; b += 4) {
                const auto at = [&](std::size_t k) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(columns + (b + k) * columnStride + 4 * y));
                };
                const __m128i c0 = at(0), c1 = at(1), c2 = at(2), c3 = at(3);
                const __m128i t0 = _mm_unpacklo_epi32(c0, c1), t1 = _mm_unpacklo_epi32(c2, c3);
                const __m128i t2 = _mm_unpackhi_epi32(c0, c1), t3 = _mm_unpackhi_epi32(c2, c3);
                const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                         _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                for (std::size_t k = 0; k < 4; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst.texelAddress(x0 + b, y + k)), rows[k]);
            }
#endif
    for (; y < height; ++y) {
        std::byte *out = dst.texelAddress(x0, y);
        for (std::size_t b = 0; b < n; ++b)
            std::memcpy(out + 4 * b, columns + b * columnStride + 4 * y, 4);
    }
}

// What one worker keeps from block to block (looked up once a block).
struct Scratch {
    std::vector<float> line, block, moments;
    std::vector<std::uint8_t> bytes;
};
Scratch &threadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

// One texel (four floats) of the intermediate; `aligned`: at a 16-byte boundary.
inline void storeTexel(float *to, const float *from, bool aligned)
{
#if defined(__SSE2__)
    if (aligned) {
        _mm_stream_ps(to, _mm_loadu_ps(from));
        return;
    }
#endif
    (void)aligned;
    std::memcpy(to, from, 16);
}
inline void storesDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

bool isFourByte(PixelFormat f) { return f == PixelFormat::bgra8Unorm || f == PixelFormat::rgba8Unorm; }

void blurFourByte(const KernelContext &c, const GridRegion &)
{
    const auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
    const auto w = weightsOf(c.arguments);
    if (!src.valid() || !dst.valid() || w.empty() || src.pixelFormat() != dst.pixelFormat() ||
        !isFourByte(src.pixelFormat()) || src.width() != dst.width() || src.height() != dst.height() ||
        src.width() == 0 || src.height() == 0)
        return;
    const auto &f = lineFunctions();
    const auto polynomial = polynomialKernelOf(c.arguments);
    const std::size_t width = src.width(), height = src.height(), radius = w.size() - 1;
    if (polynomial && (polynomial->radius != radius || polynomial->extra + 8 > kTail))
        return;
    // One line of either pass, `padded` prepared by the caller; `moments` is the
    // caller's scratch for a polynomial kernel.
    const auto convolve = [&](const float *padded, std::size_t pixels, std::vector<float> &moments, float *out) {
        if (!polynomial) {
            f.convolveLine(padded, pixels, w.data(), radius, out);
            return;
        }
        moments.resize(16 * blur::polynomialWindows(pixels, *polynomial));
        f.convolveLinePolynomial(padded, pixels, *polynomial, moments.data(), out);
    };
    const std::size_t rowStride = 4 * ((width + 7) / 8 * 8), columnStride = 4 * ((height + 7) / 8 * 8);
    // The intermediate holds each column as a padded line, ready for the second pass.
    const std::size_t columnLength = paddedPixels(height, radius);
    std::size_t capacity = 0;
    auto t = Intermediate::take(4 * width * columnLength, capacity);
    if (!t)
        return;
    float *const transposed = t.get();  // texel (x, y) at 4 × (x × columnLength + radius + y)
    const bool aligned = reinterpret_cast<std::uintptr_t>(transposed) % 16 == 0;

    detail::parallelFor((height + kBlock - 1) / kBlock, [&](std::size_t block) {
        auto &scratch = threadScratch();
        auto &line = scratch.line;
        auto &rows = scratch.block;
        rows.resize(kBlock * rowStride);
        line.resize(4 * paddedPixels(width, radius));
        const std::size_t y0 = block * kBlock, n = std::min(kBlock, height - y0);
        for (std::size_t b = 0; b < n; ++b) {
            f.widenBytes(reinterpret_cast<const std::uint8_t *>(src.texelAddress(0, y0 + b)), 4 * width,
                         line.data() + 4 * radius);
            replicateEdges(line.data(), width, radius);
            convolve(line.data(), width, scratch.moments, rows.data() + b * rowStride);
        }
        // Whole cache lines of the intermediate are written here and read back only by
        // the second pass: stored past the caches, they are not read in first.
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t b = 0; b < n; ++b)
                storeTexel(transposed + 4 * (x * columnLength + radius + y0 + b), rows.data() + b * rowStride + 4 * x,
                           aligned);
        storesDone();
    });
    detail::parallelFor((width + kBlock - 1) / kBlock, [&](std::size_t block) {
        auto &scratch = threadScratch();
        auto &columns = scratch.block;
        auto &bytes = scratch.bytes;
        columns.resize(kBlock * columnStride);
        bytes.resize(kBlock * columnStride);
        const std::size_t x0 = block * kBlock, n = std::min(kBlock, width - x0);
        for (std::size_t b = 0; b < n; ++b) {
            float *column = transposed + 4 * (x0 + b) * columnLength;
            replicateEdges(column, height, radius);
            convolve(column, height, scratch.moments, columns.data() + b * columnStride);
        }
        f.narrowToBytes(columns.data(), n * columnStride, bytes.data());
        writeColumns(bytes.data(), columnStride, n, height, dst, x0);
    });
    Intermediate::giveBack(std::move(t), capacity);
}

std::shared_ptr<ComputePipelineState> pipelineOf(const char *name, KernelFunction f)
{
    auto d = FunctionDescriptor::makeKernel(name, f);
    return std::make_shared<ComputePipelineState>(std::make_shared<const Function>(std::move(d)));
}

}  // namespace

GaussianBlur::GaussianBlur(std::shared_ptr<Device> device, float sigma) : device_(std::move(device)), sigma_(sigma)
{
    const auto exact = kernelFor(sigma);
    for (const double v : exact)
        weights_.push_back(static_cast<float>(v));
    if (auto b = device_->makeBuffer(weights_.data(), weights_.size() * sizeof(float)))
        weightBuffer_ = *b;
    if (const auto plan = polynomialPlanFor(exact)) {
        std::vector<double> d = {static_cast<double>(exact.size() - 1), static_cast<double>(plan->length),
                                 static_cast<double>(plan->segments), static_cast<double>(plan->extra)};
        d.insert(d.end(), plan->coefficients.begin(), plan->coefficients.end());
        d.insert(d.end(), plan->extraWeights.begin(), plan->extraWeights.end());
        if (auto b = device_->makeBuffer(d.data(), d.size() * sizeof(double)))
            polynomialBuffer_ = *b;
    }
    rows_ = pipelineOf("gaussianBlurRows", blurRows);
    columns_ = pipelineOf("gaussianBlurColumns", blurColumns);
    fourByte_ = pipelineOf("gaussianBlurFourByte", blurFourByte);
}

bool GaussianBlur::encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                          const std::shared_ptr<Texture> &destination) const
{
    if (!source || !destination || !weightBuffer_ || source->width() != destination->width() ||
        source->height() != destination->height() || source->textureType() != TextureType::type2D ||
        destination->textureType() != TextureType::type2D)
        return false;
    if (source->pixelFormat() == destination->pixelFormat() && isFourByte(source->pixelFormat())) {
        auto encoder = commandBuffer.makeComputeCommandEncoder();
        if (!encoder)
            return false;
        auto &e = **encoder;
        e.setComputePipelineState(fourByte_);
        e.setTexture(source, 0);
        e.setTexture(destination, 1);
        e.setBuffer(weightBuffer_, 0, 0);
        if (polynomialBuffer_)
            e.setBuffer(polynomialBuffer_, 0, 1);
        e.dispatchThreads(Size{1, 1, 1}, Size{1, 1, 1});
        e.endEncoding();
        return true;
    }
    auto temp = device_->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba32Float, source->width(),
                                                                  source->height(),
                                                                  TextureUsage::shaderRead | TextureUsage::shaderWrite,
                                                                  StorageMode::privateStorage));
    if (!temp)
        return false;
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder)
        return false;
    auto &e = **encoder;
    const Size grid{source->width(), source->height(), 1};
    e.setComputePipelineState(rows_);
    e.setTexture(source, 0);
    e.setTexture(*temp, 1);
    e.setBuffer(weightBuffer_, 0, 0);
    e.dispatchThreads(grid, Size{32, 8, 1});
    e.setComputePipelineState(columns_);
    e.setTexture(*temp, 0);
    e.setTexture(destination, 1);
    e.dispatchThreads(grid, Size{32, 8, 1});
    e.endEncoding();
    return true;
}

std::vector<std::uint8_t> referenceGaussianBlurBGRA8(const std::vector<std::uint8_t> &bgra, std::size_t width,
                                                     std::size_t height, double sigma)
{
    const auto w = kernelFor(sigma);
    const long r = static_cast<long>(w.size()) - 1;
    const auto cl = [](long v, std::size_t n) { return static_cast<std::size_t>(std::clamp(v, 0L, static_cast<long>(n) - 1)); };
    std::vector<double> rows(width * height * 4);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                double s = 0;
                for (long k = -r; k <= r; ++k)
                    s += w[static_cast<std::size_t>(std::labs(k))] *
                         bgra[(y * width + cl(static_cast<long>(x) + k, width)) * 4 + ch] / 255.0;
                rows[(y * width + x) * 4 + ch] = s;
            }
    std::vector<std::uint8_t> out(bgra.size());
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                double s = 0;
                for (long k = -r; k <= r; ++k)
                    s += w[static_cast<std::size_t>(std::labs(k))] *
                         rows[(cl(static_cast<long>(y) + k, height) * width + x) * 4 + ch];
                out[(y * width + x) * 4 + ch] = static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
            }
    return out;
}

}  // namespace platform::gpu
