#include <Platform/GPU/GaussianBlur.h>

#include <Platform/GPU/Library.h>

#include "../CpuFeatures.h"
#include "../Internal.h"
#include "GaussianBlurLines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>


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
// 255 × 5e-4 ≈ 0.13 of a level per pass (and by 2^-7 for the rounding of the first
// pass's 16-bit values): less than half a level in all, so the rounded result stays
// within one level of the exact blur.
constexpr double kFitTolerance = 5e-4;
// The direct kernels in fixed point stay below this radius (fixedKernelFor); from it on a
// kernel runs as cubic runs whatever they cost, below it where they cost less.
constexpr std::size_t kFixedRadiusLimit = 64;

// What a kernel costs on one value of one pass, in direct taps of radius (a tap pair of
// the fixed-point kernel), counted in instructions on a 1080p frame (one unit about 7.5 M):
// the fixed-point kernel about radius + 9, the cubic runs about 12 + 3 a run + 1 a tap
// past the kernel (radius 30: 291 M direct, 261 M as seven runs with two taps past it;
// radius 36: 337 M and 276 M with four; radius 45: 250 M as six runs with five). At
// radius 24 (seven runs, none past) the two cost the same, and the direct kernel stays.
double directCost(std::size_t radius) { return static_cast<double>(radius) + 9.0; }
double polynomialCost(std::size_t segments, std::size_t extra)
{
    return 12.0 + 3.0 * static_cast<double>(segments) + static_cast<double>(extra);
}
// The last run keeps at least this many taps within the kernel (its cubic fitted to
// them, the taps past the kernel taken from it).
constexpr std::size_t kLastRunTaps = 7;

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

// The cheapest plan of cubic runs that fits the kernel, when it costs less than the
// direct kernel (or there is no direct kernel in fixed point); else nothing.
std::optional<PolynomialPlan> polynomialPlanFor(const std::vector<double> &oneSided)
{
    const std::size_t radius = oneSided.size() - 1, taps = 2 * radius + 1;
    const double direct = radius >= kFixedRadiusLimit ? HUGE_VAL : directCost(radius);
    std::vector<double> kernel(taps);
    for (std::size_t t = 0; t < taps; ++t)
        kernel[t] = oneSided[t > radius ? t - radius : radius - t];
    std::optional<PolynomialPlan> best;
    double bestCost = direct;
    for (std::size_t segments = 6; segments <= blur::kMaxPolynomialSegments; ++segments) {
        if (polynomialCost(segments, 0) >= bestCost)
            break;
        PolynomialPlan plan;
        plan.segments = segments;
        plan.length = (taps + segments - 1) / segments;
        plan.extra = segments * plan.length - taps;
        if (plan.length < plan.extra + kLastRunTaps || polynomialCost(segments, plan.extra) >= bestCost)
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
        if (fitted && error <= kFitTolerance) {
            bestCost = polynomialCost(segments, plan.extra);
            best = std::move(plan);
        }
    }
    return best;
}

// ---- short kernels in 16-bit fixed point ----------------------------------------
// Radii below kFixedRadiusLimit where cubic runs do not cost less. Every weight is
// rounded to `bits` fractional bits (as many as keep the centre within 16 bits) and the
// centre takes up the difference, so that the taps sum to 2^bits exactly. An 8-bit
// output then moves by at most 255 × (2r + 1) × 2^-(bits + 2) per pass (0.12 of a level
// at r = 63, bits = 15), and by 2^-7 for the rounding of the first pass: within one
// level of the exact blur.
std::vector<std::int16_t> fixedKernelFor(const std::vector<double> &oneSided)
{
    const std::size_t radius = oneSided.size() - 1;
    if (radius >= kFixedRadiusLimit)
        return {};
    for (unsigned bits = 15; bits >= 7; --bits) {
        const double scale = std::ldexp(1.0, static_cast<int>(bits));
        std::vector<std::int16_t> w(radius + 2, 0);
        long sum = 0;
        for (std::size_t k = 1; k <= radius; ++k) {
            w[k] = static_cast<std::int16_t>(std::lround(oneSided[k] * scale));
            sum += 2 * w[k];
        }
        const long centre = (1L << bits) - sum;
        if (centre < 0 || centre > 32767)
            continue;
        w[0] = static_cast<std::int16_t>(centre);
        // Buffer 2 of the four-byte blur: bits, radius, then the weights.
        w.insert(w.begin(), {static_cast<std::int16_t>(bits), static_cast<std::int16_t>(radius)});
        return w;
    }
    return {};
}

// ---- long kernels on a smaller picture ------------------------------------------
// A long kernel can run on the picture halved `levels` times ((1 3 3 1) / 8 down and
// across, each sample between two pixels), blurred there by a short kernel in fixed
// point and doubled back as often ((1 3) and (3 1) / 4 either way): the halvings and
// doublings together add a variance of (4^levels − 1) / 2 pixels², which that kernel
// leaves out, and cost a few passes over the picture whatever the sigma. The result is
// not the truncated kernel exactly: its cut at ceil(3 sigma) is softened over a few
// pixels, and each output phase of the doublings sees its own kernel. So a plan is
// taken only where the whole chain, worked out here on an impulse in each phase
// (chainError), keeps an 8-bit output within kDecimatedBound of a level of the exact blur: half the
// summed difference between the chain's impulse response and the exact kernel, times
// 255, along each direction (the two differences sum to 0, and the other direction's
// kernel is positive and sums to 1), plus every rounding of the 16-bit values (1/128
// of a level each) on the way. Within that bound the rounded result stays within one
// level of the exact one, as the direct kernels' does.
constexpr double kDecimatedBound = 0.5;
// The smallest picture that is halved: below it the direct kernels cost next to nothing.
constexpr std::size_t kDecimatedMinSize = 64;

struct DecimatedPlan {
    std::size_t levels = 0;           // 0: the rows alone, halved once (halvedRowsPlanFor)
    std::vector<std::int16_t> fixed;  // fixedKernelFor of the kernel on the smallest picture; none: no plan
};

// A line of values from index `first` on.
struct Signal {
    long first = 0;
    std::vector<double> v;
    long last() const { return first + static_cast<long>(v.size()) - 1; }
    double at(long i) const { return i < first || i > last() ? 0.0 : v[static_cast<std::size_t>(i - first)]; }
};
long floorHalf(long n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// h[i] = (s[2i − 1] + 3 s[2i] + 3 s[2i + 1] + s[2i + 2]) / 8: sample i centred at 2i + 1/2.
Signal halved(const Signal &s)
{
    Signal h{floorHalf(s.first - 2), {}};
    h.v.resize(static_cast<std::size_t>(floorHalf(s.last() + 1) - h.first + 1));
    for (long i = h.first; i <= h.last(); ++i)
        h.v[static_cast<std::size_t>(i - h.first)] =
            (s.at(2 * i - 1) + 3 * s.at(2 * i) + 3 * s.at(2 * i + 1) + s.at(2 * i + 2)) / 8;
    return h;
}
// out[2i] = (h[i − 1] + 3 h[i]) / 4, out[2i + 1] = (3 h[i] + h[i + 1]) / 4.
Signal doubled(const Signal &h)
{
    Signal out{2 * h.first - 1, {}};
    out.v.resize(static_cast<std::size_t>(2 * h.last() + 2 - out.first + 1));
    for (long n = out.first; n <= out.last(); ++n) {
        const long i = floorHalf(n);
        out.v[static_cast<std::size_t>(n - out.first)] =
            n % 2 == 0 ? (h.at(i - 1) + 3 * h.at(i)) / 4 : (3 * h.at(i) + h.at(i + 1)) / 4;
    }
    return out;
}
Signal convolved(const Signal &s, const std::vector<double> &oneSided)
{
    const long r = static_cast<long>(oneSided.size()) - 1;
    Signal out{s.first - r, std::vector<double>(s.v.size() + 2 * static_cast<std::size_t>(r), 0.0)};
    for (long i = out.first; i <= out.last(); ++i) {
        double sum = 0;
        for (long k = -r; k <= r; ++k)
            sum += oneSided[static_cast<std::size_t>(std::labs(k))] * s.at(i - k);
        out.v[static_cast<std::size_t>(i - out.first)] = sum;
    }
    return out;
}

// The largest over the output phases of Σ |chain − exact| along one direction. The
// chain is its own transpose (a doubling is twice the transpose of a halving), so the
// weights of output n are the response to an impulse at n: phase m's sum is that of
// the impulse at m. Past 16 phases, 16 spread evenly stand for them all (neighbouring
// phases' kernels differ by a fraction of a pixel's shift).
constexpr long kChainPhases = 16;
double chainError(std::size_t levels, const std::vector<double> &kernel, const std::vector<double> &exact)
{
    const long period = 1L << levels, r = static_cast<long>(exact.size()) - 1;
    const long phases = std::min(period, kChainPhases);
    double worst = 0;
    for (long j = 0; j < phases; ++j) {
        const long m = j * period / phases;
        Signal s{m, {1.0}};
        for (std::size_t l = 0; l < levels; ++l)
            s = halved(s);
        s = convolved(s, kernel);
        for (std::size_t l = 0; l < levels; ++l)
            s = doubled(s);
        double sum = 0;
        for (long n = std::min(s.first, m - r); n <= std::max(s.last(), m + r); ++n) {
            const long d = std::labs(n - m);
            sum += std::abs(s.at(n) - (d <= r ? exact[static_cast<std::size_t>(d)] : 0.0));
        }
        worst = std::max(worst, sum);
    }
    return worst;
}

// The kernel of the picture halved `levels` times, and the largest summed difference of
// its chain from the exact kernel along one direction (chainError): a Gaussian of the
// variance left, its last tap weighed down (a cut between two samples), cut and
// weighed where the chain comes closest to the exact kernel. No kernel where the
// variance left is too small or the kernel too long for fixed point.
struct HalvedKernel {
    double error = HUGE_VAL;
    std::vector<std::int16_t> fixed;
};
HalvedKernel halvedKernelFor(double sigma, std::size_t levels, const std::vector<double> &exact)
{
    HalvedKernel best;
    const double scale = std::ldexp(1.0, static_cast<int>(levels));
    const double variance = (sigma * sigma - (scale * scale - 1) / 2) / (scale * scale);
    if (variance < 1.5 * 1.5)
        return best;
    const std::size_t cut = static_cast<std::size_t>(std::ceil(3 * std::sqrt(variance)));
    for (std::size_t radius = cut - 1; radius <= cut; ++radius)
        for (const double last : {0.2, 0.4, 0.6, 0.8, 1.0}) {
            std::vector<double> w(radius + 1);
            double sum = 0;
            for (std::size_t k = 0; k <= radius; ++k) {
                w[k] = std::exp(-0.5 * static_cast<double>(k * k) / variance) * (k == radius ? last : 1.0);
                sum += k == 0 ? w[k] : 2 * w[k];
            }
            for (auto &v : w)
                v /= sum;
            auto fixed = fixedKernelFor(w);
            if (fixed.empty())
                continue;
            // The chain with the weights as they are run.
            const double unit = std::ldexp(1.0, -fixed[0]);
            for (std::size_t k = 0; k <= radius; ++k)
                w[k] = fixed[2 + k] * unit;
            if (const double error = chainError(levels, w, exact); error < best.error)
                best = {error, std::move(fixed)};
        }
    return best;
}

// The most halvings whose chain stays within kDecimatedBound. None for a short kernel.
DecimatedPlan decimatedPlanFor(double sigma, const std::vector<double> &exact)
{
    DecimatedPlan best;
    for (std::size_t levels = 1; levels < 16; ++levels) {
        const double area = std::ldexp(1.0, static_cast<int>(2 * levels));
        if (sigma * sigma - (area - 1) / 2 < 1.5 * 1.5 * area)
            break;  // too little variance left at this size (halvedKernelFor)
        auto kernel = halvedKernelFor(sigma, levels, exact);
        // Roundings, half a unit of 2^-kFixedFraction each: four a halving past the first
        // (which is exact; each direction halves two sums, then quarters), two in the
        // kernel, two a doubling but the last, whose second is the output's own.
        const double roundings = static_cast<double>(4 * (levels - 1) + 2 + 2 * levels - 1) / 128;
        if (kernel.fixed.empty())
            continue;  // the kernel still too long for fixed point: halve again
        if (255 * kernel.error + roundings > kDecimatedBound)
            break;  // each halving more only takes the chain further from the kernel
        best.levels = levels;
        best.fixed = std::move(kernel.fixed);
    }
    return best;
}

// Failing that, the rows alone halved once, the columns blurred by the direct kernel
// (`direct`, fixedKernelFor of the exact one): the chain's difference along the rows
// (half of it, times 255), the direct kernel's along the columns, and the rows' two
// roundings of 16-bit values. levels 0 says so.
DecimatedPlan halvedRowsPlanFor(double sigma, const std::vector<double> &exact, const std::vector<std::int16_t> &direct)
{
    if (direct.empty())
        return {};
    auto kernel = halvedKernelFor(sigma, 1, exact);
    if (kernel.fixed.empty())
        return {};
    const double unit = std::ldexp(1.0, -direct[0]);
    double columns = 0;
    for (std::size_t k = 0; k < exact.size(); ++k)
        columns += (k == 0 ? 1 : 2) * std::abs(direct[2 + k] * unit - exact[k]);
    if (255 * (kernel.error + columns) / 2 + 2.0 / 128 > kDecimatedBound)
        return {};
    return {0, std::move(kernel.fixed)};
}

// Plans by sigma: a blur is made for every pass of a node, and working a plan out takes
// a few milliseconds.
DecimatedPlan cachedDecimatedPlan(float sigma, const std::vector<double> &exact, const std::vector<std::int16_t> &direct)
{
    static std::mutex mutex;
    static std::unordered_map<float, DecimatedPlan> plans;
    {
        std::lock_guard lock(mutex);
        if (const auto it = plans.find(sigma); it != plans.end())
            return it->second;
    }
    auto plan = decimatedPlanFor(sigma, exact);
    if (!plan.levels)
        plan = halvedRowsPlanFor(sigma, exact, direct);
    std::lock_guard lock(mutex);
    if (plans.size() >= 64)
        plans.clear();
    plans.emplace(sigma, plan);
    return plan;
}

std::optional<blur::FixedKernel> fixedKernelOf(const BoundArguments &args, std::size_t radius)
{
    const auto bytes = args.buffer(2);
    const std::size_t n = bytes.size() / sizeof(std::int16_t);
    if (n < 2)
        return std::nullopt;
    const auto *d = reinterpret_cast<const std::int16_t *>(bytes.data());
    if (d[0] < 7 || d[0] > 15 || d[1] < 0 || static_cast<std::size_t>(d[1]) != radius || n < radius + 4)
        return std::nullopt;
    return blur::FixedKernel{radius, blur::fixedPairs(radius), static_cast<unsigned>(d[0]), 0, d + 2};
}

// Buffer 4 of the four-byte blur: the halvings (0: the rows alone, once), then the
// kernel of the smallest picture as buffer 2 holds one.
struct DecimatedKernel {
    std::size_t levels = 0;
    blur::FixedKernel kernel;
};
std::optional<DecimatedKernel> decimatedKernelOf(const BoundArguments &args)
{
    const auto bytes = args.buffer(4);
    const std::size_t n = bytes.size() / sizeof(std::int16_t);
    if (n < 3)
        return std::nullopt;
    const auto *d = reinterpret_cast<const std::int16_t *>(bytes.data());
    const auto levels = static_cast<std::size_t>(d[0]), radius = static_cast<std::size_t>(d[2]);
    if (d[0] < 0 || d[0] > 15 || d[1] < 7 || d[1] > 15 || d[2] < 1 || radius >= kFixedRadiusLimit ||
        n < radius + 5)
        return std::nullopt;
    return DecimatedKernel{levels,
                           blur::FixedKernel{radius, blur::fixedPairs(radius), static_cast<unsigned>(d[1]), 0, d + 3}};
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
// One dispatch runs both passes on the layer's pool. Short kernels run in tiles
// (blurTiles); cubic runs store the first pass in strips of columns and run down them
// (blurBandsPolynomial); any other kernel stores rows transposed (one column of the
// picture after another) and blurs the columns of the picture as rows of it, so that
// every pass walks memory in rows.
// Blocks of rows (and of columns) are written out together, a cache line at a time.

struct LineFunctions {
    decltype(&blur::portable::widenBytes) widenBytes;
    decltype(&blur::portable::convolveLine) convolveLine;
    decltype(&blur::portable::convolveLinePolynomial) convolveLinePolynomial;
    decltype(&blur::portable::narrowToBytes) narrowToBytes;
    decltype(&blur::portable::narrowToFixed) narrowToFixed;
    decltype(&blur::portable::widenFixed) widenFixed;
    decltype(&blur::portable::pairPixels) pairPixels;
    decltype(&blur::portable::convolvePixelPairs) convolvePixelPairs;
    decltype(&blur::portable::widenBytesToFixed) widenBytesToFixed;
    decltype(&blur::portable::convolveLineFixed) convolveLineFixed;
    decltype(&blur::portable::convolveRows) convolveRows;
    decltype(&blur::portable::convolveColumnsPolynomial) convolveColumnsPolynomial;
    decltype(&blur::portable::convolveRowsFixed) convolveRowsFixed;
    decltype(&blur::portable::pairPixelsFixed) pairPixelsFixed;
    decltype(&blur::portable::decimateBytes) decimateBytes;
    decltype(&blur::portable::decimateFixed) decimateFixed;
    decltype(&blur::portable::upsampleFixed) upsampleFixed;
    decltype(&blur::portable::upsampleToBytes) upsampleToBytes;
    decltype(&blur::portable::halveLine) halveLine;
    decltype(&blur::portable::doubleLine) doubleLine;
};

std::atomic<GaussianBlur::Loops> gLoops{GaussianBlur::Loops::best};  // GaussianBlur::setLoops

#define GAUSSIAN_BLUR_LOOPS(ns)                                                                              \
    LineFunctions                                                                                            \
    {                                                                                                        \
        blur::ns::widenBytes, blur::ns::convolveLine, blur::ns::convolveLinePolynomial, blur::ns::narrowToBytes, \
            blur::ns::narrowToFixed, blur::ns::widenFixed, blur::ns::pairPixels, blur::ns::convolvePixelPairs, \
            blur::ns::widenBytesToFixed, blur::ns::convolveLineFixed,                                        \
            blur::ns::convolveRows, blur::ns::convolveColumnsPolynomial, blur::ns::convolveRowsFixed,        \
            blur::ns::pairPixelsFixed, blur::ns::decimateBytes, blur::ns::decimateFixed, blur::ns::upsampleFixed, \
            blur::ns::upsampleToBytes, blur::ns::halveLine, blur::ns::doubleLine                              \
    }

const LineFunctions &lineFunctions()
{
    static const LineFunctions portable = GAUSSIAN_BLUR_LOOPS(portable);
#if defined(__x86_64__) || defined(__i386__)
    static const LineFunctions avx2 = GAUSSIAN_BLUR_LOOPS(avx2);
    if (gLoops.load(std::memory_order_relaxed) != GaussianBlur::Loops::portable && detail::cpuRunsAVX2Variants())
        return avx2;
#endif
    return portable;
}
#undef GAUSSIAN_BLUR_LOOPS

// ---- intermediates --------------------------------------------------------------
// Memory a blur needs beyond its textures (the transposed intermediate, or a copy of
// the source of a blur in place), reserved when the blur is encoded and held until
// its command buffer completes. All of them together stay within a limit; the
// largest block given back is kept for the next blur when it is no larger than
// kKeptBytesDefault: what a 4K blur in place needs (a copy of the frame and one band,
// 66 MB), so that a stream of frames does not fault its memory in again each time;
// anything larger goes back to the system.
constexpr std::size_t kLimitBytesDefault = std::size_t{1} << 30;
constexpr std::size_t kKeptBytesDefault = std::size_t{80} << 20;

class IntermediatePool {
public:
    static IntermediatePool &shared()
    {
        static IntermediatePool &pool = *new IntermediatePool();  // pool threads may still give back at exit
        return pool;
    }

    // Null when the blocks reserved would pass the limit or the memory is not there.
    std::shared_ptr<std::byte[]> reserve(std::size_t bytes)
    {
        std::unique_ptr<std::byte[]> memory;
        {
            std::lock_guard lock(mutex_);
            if (bytes > limit_ || reserved_ > limit_ - bytes)
                return nullptr;
            if (kept_ && keptBytes_ >= bytes) {
                memory = std::move(kept_);
                bytes = std::exchange(keptBytes_, 0);
            }
            reserved_ += bytes;
        }
        if (!memory)
            memory = allocate(bytes);
        if (!memory) {
            std::lock_guard lock(mutex_);
            reserved_ -= bytes;
            return nullptr;
        }
        return std::shared_ptr<std::byte[]>(memory.release(), [this, bytes](std::byte *m) {
            giveBack(std::unique_ptr<std::byte[]>(m), bytes);
        });
    }

    void setLimits(std::size_t limit, std::size_t kept)
    {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        keptLimit_ = kept;
        if (keptBytes_ > keptLimit_) {
            kept_.reset();
            keptBytes_ = 0;
        }
    }
    std::size_t keptBytes() const
    {
        std::lock_guard lock(mutex_);
        return keptBytes_;
    }

private:
    // Plain pages: asking for large ones (madvise) lets the kernel compact memory on the
    // first touch, and with little free memory that stalled a blur for up to a second.
    static std::unique_ptr<std::byte[]> allocate(std::size_t bytes)
    {
        return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[bytes]);
    }
    void giveBack(std::unique_ptr<std::byte[]> memory, std::size_t bytes)
    {
        std::unique_ptr<std::byte[]> dropped;  // freed outside the lock
        std::lock_guard lock(mutex_);
        reserved_ -= bytes;
        if (bytes <= keptLimit_ && bytes > keptBytes_) {
            dropped = std::move(kept_);
            kept_ = std::move(memory);
            keptBytes_ = bytes;
        } else {
            dropped = std::move(memory);
        }
    }

    mutable std::mutex mutex_;
    std::size_t limit_ = kLimitBytesDefault, keptLimit_ = kKeptBytesDefault, reserved_ = 0;
    std::unique_ptr<std::byte[]> kept_;
    std::size_t keptBytes_ = 0;
};

// Buffer 3 of the four-byte blur: where the reserved block lies and its size.
struct IntermediateBinding {
    std::byte *memory = nullptr;
    std::size_t bytes = 0;
};

std::span<std::byte> intermediateOf(const BoundArguments &args, std::size_t needed)
{
    const auto bytes = args.buffer(3);
    IntermediateBinding b;
    if (bytes.size() == sizeof b)
        std::memcpy(&b, bytes.data(), sizeof b);
    if (!b.memory || b.bytes < needed)
        throw std::runtime_error("Gaussian blur: no intermediate memory was reserved for this pass");
    return {b.memory, b.bytes};
}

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
    std::vector<std::int16_t> fixed;
    std::vector<std::uint8_t> bytes;
};
Scratch &threadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

// Short kernels from one texture into another: tiles of columns × rows, each run by
// one worker from top to bottom. The first pass of a row (its columns and the radius
// either side) goes into a ring of rows kept in the worker's cache; every kBatch rows
// the second pass makes the output rows whose neighbours are all in, a few columns of
// all of them at a time, so that those columns of the ring stay in the first-level
// cache while they are read again. No intermediate of the whole frame.
constexpr std::size_t kRingBytes = 256 * 1024;  // the ring of one tile: well inside a core's L2
constexpr std::size_t kTargetTiles = 64;        // enough for a full pool to even out
constexpr std::size_t kBatch = 8;               // output rows made together
constexpr std::size_t kColumnValues = 128;      // values of a row read together by the second pass

template<typename T>
T *alignedTo64(T *p)
{
    return reinterpret_cast<T *>((reinterpret_cast<std::uintptr_t>(p) + 63) / 64 * 64);
}

struct FixedScratch {
    std::vector<std::uint8_t> bytes, out;
    std::vector<std::int16_t> line, forward, backward, ring, values, out16, halved;
    std::vector<const std::int16_t *> rows;
};
FixedScratch &fixedScratch()
{
    thread_local FixedScratch scratch;
    return scratch;
}

// A picture of four values a pixel (bytes, or 16-bit values × 2^kFixedFraction) in memory.
struct Plane {
    std::byte *base = nullptr;
    std::size_t width = 0, height = 0, rowBytes = 0;

    template<typename T>
    T *row(std::size_t y) const
    {
        return reinterpret_cast<T *>(base + y * rowBytes);
    }
};
Plane planeOf(const TextureAccess &t) { return {t.texelAddress(0, 0), t.width(), t.height(), t.bytesPerRow()}; }

// The kernel's weights in pairs as its loops take them (FixedKernel::weightPairs and
// evenPairs, pointing into what this returns).
std::vector<std::int32_t> packPairs(blur::FixedKernel &kernel)
{
    const std::size_t r = kernel.radius;
    std::vector<std::int32_t> pairs(kernel.pairs + (r + 2) / 2);
    const auto pack = [](std::int16_t a, std::int16_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint16_t>(a) | (std::uint32_t{static_cast<std::uint16_t>(b)} << 16));
    };
    for (std::size_t t = 0; t < kernel.pairs; ++t)
        pairs[t] = t == 0 ? pack(kernel.weights[0], 0) : pack(kernel.weights[2 * t - 1], kernel.weights[2 * t]);
    for (std::size_t t = 0; t < (r + 2) / 2; ++t)
        pairs[kernel.pairs + t] = pack(kernel.weights[2 * t], kernel.weights[2 * t + 1]);
    kernel.weightPairs = pairs.data();
    kernel.evenPairs = pairs.data() + kernel.pairs;
    return pairs;
}

// In, Out: bytes (std::uint8_t) or 16-bit values × 2^kFixedFraction (std::int16_t).
// With `halvedRows` (bytes in only) the first pass runs on each row halved across,
// blurred there by that kernel and doubled back (halvedPass), the second as always.
template<typename In, typename Out>
void blurTiles(const Plane &src, const Plane &dst, blur::FixedKernel kernel,
               std::optional<blur::FixedKernel> halvedRows = std::nullopt)
{
    constexpr bool fromBytes = std::is_same_v<In, std::uint8_t>, toBytes = std::is_same_v<Out, std::uint8_t>;
    kernel.inputFraction = fromBytes ? 0 : blur::kFixedFraction;
    const auto &f = lineFunctions();
    const std::size_t r = kernel.radius;
    const auto pairs = packPairs(kernel);
    std::vector<std::int32_t> rowPairs;
    if (halvedRows) {
        halvedRows->inputFraction = 3;  // the halved row's sums: bytes × 8
        rowPairs = packPairs(*halvedRows);
    }
    // Short kernels take the first pass over widened lines, wider ones over pair lines.
    const bool widened = r <= blur::kUnrolledFixedRadius;

    const std::size_t width = src.width, height = src.height;
    const std::size_t slots = 2 * r + kBatch + 1;  // rows c - r … c + r + 1 for kBatch rows c
    const std::size_t widest = std::max<std::size_t>(32, kRingBytes / (slots * 8) / 8 * 8);
    const std::size_t chunks = (width + widest - 1) / widest;
    // Chunks of whole cache lines of the destination (16 texels), so that no two tiles write one line.
    const std::size_t chunkWidth = ((width + chunks - 1) / chunks + 15) / 16 * 16;
    // Strips at least three rings tall: each repeats the first pass of the r rows above it and below it.
    // Four tiles a thread even out a smaller pool; one thread runs one strip.
    const std::size_t threads = detail::poolThreads();
    const std::size_t targetTiles = threads <= 1 ? 1 : std::min(kTargetTiles, 4 * threads);
    const std::size_t strips = std::clamp<std::size_t>((targetTiles + chunks - 1) / chunks, 1,
                                                       std::max<std::size_t>(1, height / std::max<std::size_t>(32, 3 * slots)));
    const std::size_t stripHeight = (height + strips - 1) / strips;

    detail::parallelFor(chunks * strips, [&](std::size_t tile) {
        const std::size_t x0 = tile % chunks * chunkWidth, x1 = std::min(width, x0 + chunkWidth);
        const std::size_t y0 = tile / chunks * stripHeight, y1 = std::min(height, y0 + stripHeight);
        if (x0 >= x1 || y0 >= y1)
            return;
        const std::size_t pixels = (x1 - x0 + 7) / 8 * 8, values = 4 * pixels;
        const std::size_t widePixels = pixels + 2 * r;
        const std::size_t linePairs = (pixels + 2 * r + 2 + 3) / 4 * 4;  // pixel pairs of a line
        auto &s = fixedScratch();
        auto &outRows = [&]() -> auto & {
            if constexpr (toBytes)
                return s.out;
            else
                return s.out16;
        }();
        auto &copy = [&]() -> auto & {
            if constexpr (fromBytes)
                return s.bytes;
            else
                return s.values;
        }();
        outRows.resize(kBatch * values);
        if (widened) {
            s.line.resize(4 * widePixels);
        } else {
            copy.resize(4 * (linePairs + 8));
            s.forward.resize(8 * linePairs);
            s.backward.resize(8 * linePairs);
        }
        // Rows of the ring a cache line longer than they need: rows a multiple of 4 KiB
        // apart would all fall into the same sets of the first-level cache.
        const std::size_t ringRow = values + 32;
        s.ring.resize(slots * ringRow + 32);
        s.rows.resize(2 * r + kBatch);
        std::int16_t *const ring = alignedTo64(s.ring.data());  // no load of the second pass splits a line
        const auto slot = [&](std::size_t i) { return ring + (i % slots) * ringRow; };

        // Short kernels: one line of 16-bit values a row, pixel 0 at column x0 - r
        // (columns outside the texture repeat its edges). Pixels [wideFrom, wideTo) of the line lie in the row and are widened from it, the
        // rest copy the widened edge pixel.
        const long wideLeft = static_cast<long>(x0) - static_cast<long>(r);
        const std::size_t wideFrom = static_cast<std::size_t>(std::max(0L, -wideLeft));
        const std::size_t wideTo = std::min(widePixels, static_cast<std::size_t>(static_cast<long>(width) - wideLeft));
        const auto widenedPass = [&](const In *row, std::int16_t *out) {
            std::int16_t *line = s.line.data();
            if constexpr (fromBytes)
                f.widenBytesToFixed(row + 4 * (static_cast<long>(wideFrom) + wideLeft), 4 * (wideTo - wideFrom),
                                    line + 4 * wideFrom);
            else
                std::memcpy(line + 4 * wideFrom, row + 4 * (static_cast<long>(wideFrom) + wideLeft),
                            4 * (wideTo - wideFrom) * sizeof(In));
            for (std::size_t p = 0; p < wideFrom; ++p)
                std::memcpy(line + 4 * p, line + 4 * wideFrom, 4 * sizeof(std::int16_t));
            for (std::size_t p = wideTo; p < widePixels; ++p)
                std::memcpy(line + 4 * p, line + 4 * (wideTo - 1), 4 * sizeof(std::int16_t));
            f.convolveLineFixed(line, pixels, kernel, out);
        };

        // Wider kernels: pair lines, pixel 0 at column x0 - r - 1 (edges repeated as above).
        const long left = static_cast<long>(x0) - static_cast<long>(r) - 1;
        const std::size_t linePixels = linePairs + 8;
        const std::size_t inFrom = static_cast<std::size_t>(std::max(0L, -left));
        const std::size_t inTo = std::min(linePixels, static_cast<std::size_t>(static_cast<long>(width) - left));
        // A line that lies inside the row is read where it is. Otherwise only its ends
        // are copied with the edges repeated: pairs [0, head) and [middleEnd, linePairs)
        // from a copy, the pairs between from the row itself (pairPixels reads the pixel
        // after its last pair, which lies inside the row there).
        const bool inside = inFrom == 0 && inTo == linePixels;
        const std::size_t head = std::min(linePairs, (inFrom + 3) / 4 * 4);
        const std::size_t middleEnd = inTo > head + 4 ? std::min(linePairs, head + (inTo - 1 - head) / 4 * 4) : head;
        // Pixels [from, to) of a line whose pixel 0 is column `start`, edges repeated, into
        // the copy: the pixels the row holds in one piece, the repeated edges one by one.
        const auto copyFrom = [&](const In *row, long start, std::size_t from, std::size_t to) {
            copy.resize(std::max(copy.size(), 4 * (to - from)));
            In *padded = copy.data();
            const long begin = static_cast<long>(from) + start, end = static_cast<long>(to) + start;
            const long w = static_cast<long>(width);
            const long inFrom = std::clamp(begin, 0L, w), inTo = std::clamp(end, inFrom, w);
            In *out = padded;
            for (long x = begin; x < std::min(end, 0L); ++x, out += 4)
                std::memcpy(out, row, 4 * sizeof(In));
            std::memcpy(out, row + 4 * inFrom, std::size_t(inTo - inFrom) * 4 * sizeof(In));
            out += 4 * (inTo - inFrom);
            for (long x = std::max(begin, w); x < end; ++x, out += 4)
                std::memcpy(out, row + 4 * (w - 1), 4 * sizeof(In));
            return static_cast<const In *>(padded);
        };
        const auto copyLine = [&](const In *row, std::size_t from, std::size_t to) { return copyFrom(row, left, from, to); };
        const auto pairPixels = [&](const In *from, std::size_t n, std::int16_t *forward, std::int16_t *backward) {
            if constexpr (fromBytes)
                f.pairPixels(from, n, forward, backward);
            else
                f.pairPixelsFixed(from, n, forward, backward);
        };
        const auto pairedPass = [&](const In *row, std::int16_t *out) {
            if (inside) {
                pairPixels(row + 4 * left, linePairs, s.forward.data(), s.backward.data());
            } else if (middleEnd > head) {
                pairPixels(copyLine(row, 0, head + 8), head, s.forward.data(), s.backward.data());
                pairPixels(row + 4 * (static_cast<long>(head) + left), middleEnd - head, s.forward.data() + 8 * head,
                           s.backward.data() + 8 * head);
                pairPixels(copyLine(row, middleEnd, linePixels), linePairs - middleEnd,
                           s.forward.data() + 8 * middleEnd, s.backward.data() + 8 * middleEnd);
            } else {
                pairPixels(copyLine(row, 0, linePixels), linePairs, s.forward.data(), s.backward.data());
            }
            f.convolvePixelPairs(s.forward.data(), s.backward.data(), pixels, kernel, out);
        };
        // Rows halved: the tile's outputs from x0 on are doubled from samples x0 / 2 …,
        // blurred from the halved samples a radius either side, halved from the row's
        // pixels 2 × that first sample − 3 on (edges repeated: a sample outside the
        // halved row then comes out as the halved row's own edge sample).
        const std::size_t rh = halvedRows ? halvedRows->radius : 0, blurred = (pixels / 2 + 2 + 3) / 4 * 4;
        const std::size_t samples = blurred + 2 * rh, halvedPixels = 2 * samples + 2;
        const long first = 2 * (static_cast<long>(x0 / 2) - static_cast<long>(rh)) - 3;
        // Pixels the row holds are read where they are; a line that passes an edge goes
        // through a copy with the edge pixels repeated.
        const bool halvedInside = first >= 0 && first + static_cast<long>(halvedPixels) <= static_cast<long>(width);
        if (halvedRows)
            s.halved.resize(4 * (samples + 16) + 4 * (blurred + 16));
        std::int16_t *const half = halvedRows ? s.halved.data() : nullptr;
        std::int16_t *const smooth = halvedRows ? half + 4 * (samples + 16) : nullptr;
        const auto halvedPass = [&](const In *row, std::int16_t *out) {
            if constexpr (fromBytes) {
                const std::uint8_t *line = halvedInside ? row + 4 * first : copyFrom(row, first, 0, halvedPixels);
                f.halveLine(line, samples, half);
                f.convolveLineFixed(half, blurred, *halvedRows, smooth);
                f.doubleLine(smooth, pixels, out);
            }
        };
        const auto firstPass = [&](std::size_t y, std::int16_t *out) {
            const In *row = src.row<In>(y);
            if (halvedRows)
                halvedPass(row, out);
            else if (widened)
                widenedPass(row, out);
            else
                pairedPass(row, out);
        };
        // Rows i = 0, 1 … of the first pass are rows top + i of the texture (its edges
        // repeated outside it); output row top + c needs rows c - r … c + r.
        const long top = static_cast<long>(y0) - static_cast<long>(r);
        // Values of a row the second pass writes into the destination itself: the runs of
        // kColumnValues that end inside the tile's columns. The rest (the rounding up to
        // eight pixels) goes through a row of its own and is copied without its excess.
        const std::size_t tileValues = 4 * (x1 - x0);
        const std::size_t direct = std::min(values, tileValues / kColumnValues * kColumnValues);
        const auto secondPass = [&](std::size_t c0, std::size_t n) {
            for (std::size_t i = 0; i < 2 * r + n; ++i)  // rows c0 - r … c0 + n - 1 + r
                s.rows[i] = slot(c0 - r + i);
            const auto outputRow = [&](std::size_t b) {
                return dst.row<Out>(static_cast<std::size_t>(top + static_cast<long>(c0 + b))) + 4 * x0;
            };
            for (std::size_t j = 0; j < values; j += kColumnValues)
                for (std::size_t b = 0; b < n; b += 2) {
                    const bool pair = b + 1 < n;
                    Out *out0 = outRows.data() + b * values, *out1 = pair ? out0 + values : nullptr;
                    if (j < direct) {
                        out0 = outputRow(b);
                        out1 = pair ? outputRow(b + 1) : nullptr;
                    }
                    if constexpr (toBytes)
                        f.convolveRows(s.rows.data() + b, j, std::min(kColumnValues, values - j), kernel, out0, out1);
                    else
                        f.convolveRowsFixed(s.rows.data() + b, j, std::min(kColumnValues, values - j), kernel, out0,
                                            out1);
                }
            if (direct < tileValues)
                for (std::size_t b = 0; b < n; ++b)
                    std::memcpy(outputRow(b) + direct, outRows.data() + b * values + direct,
                                (tileValues - direct) * sizeof(Out));
        };

        const std::size_t firstOutput = r, endOutput = firstOutput + (y1 - y0);
        long previous = -1;
        std::size_t nextOutput = firstOutput;
        for (std::size_t i = 0; nextOutput < endOutput; ++i) {
            const long row = std::clamp(static_cast<long>(i) + top, 0L, static_cast<long>(height) - 1);
            if (row == previous)
                std::memcpy(slot(i), slot(i - 1), values * sizeof(std::int16_t));
            else
                firstPass(static_cast<std::size_t>(row), slot(i));
            previous = row;
            // Rows up to i are in: outputs up to i - r are ready.
            if (i < r || i - r < nextOutput)
                continue;
            const std::size_t ready = std::min(endOutput, i - r + 1);
            if (ready - nextOutput == kBatch || ready == endOutput) {
                secondPass(nextOutput, ready - nextOutput);
                nextOutput = ready;
            }
        }
    });
}

// The pictures of a blur on a smaller picture, in its intermediate: the source halved
// once, twice … `levels` times (16-bit values × 2^kFixedFraction, rows whole cache lines
// of eight pixels), then the smallest one blurred. Planes 1 … levels − 1 take the
// doublings back on the way up.
std::vector<Plane> decimatedPlanes(std::size_t width, std::size_t height, std::size_t levels, std::byte *memory,
                                   std::size_t *bytes = nullptr)
{
    std::vector<Plane> planes;
    std::size_t w = width, h = height, offset = 0;
    for (std::size_t k = 0; k <= levels; ++k) {
        if (k < levels)
            w = blur::decimatedPixels(w), h = blur::decimatedPixels(h);
        const std::size_t rowBytes = (w + 7) / 8 * 8 * 8;
        planes.push_back(Plane{memory ? memory + offset : nullptr, w, h, rowBytes});
        offset += rowBytes * h;
    }
    if (bytes)
        *bytes = offset;
    return planes;
}
std::size_t decimatedBytes(std::size_t width, std::size_t height, std::size_t levels)
{
    std::size_t bytes = 0;
    decimatedPlanes(width, height, levels, nullptr, &bytes);
    return bytes;
}
bool decimates(std::size_t width, std::size_t height)
{
    return width >= kDecimatedMinSize && height >= kDecimatedMinSize;
}

// A long kernel on the source halved `levels` times (decimatedPlanFor). In place it needs
// no copy: every halving has read the whole source before the last doubling writes.
void blurDecimated(const TextureAccess &src, const TextureAccess &dst, std::size_t levels,
                   const blur::FixedKernel &kernel, std::byte *memory)
{
    const auto &f = lineFunctions();
    const auto smaller = decimatedPlanes(src.width(), src.height(), levels, memory);
    const Plane source = planeOf(src), destination = planeOf(dst), &blurred = smaller[levels];
    // Level k of the way: the source for 0, else plane k − 1 of the intermediate.
    const auto level = [&](std::size_t k) -> const Plane & { return k == 0 ? source : smaller[k - 1]; };
    for (std::size_t k = 1; k <= levels; ++k) {
        const Plane &from = level(k - 1), &to = level(k);
        detail::parallelFor((to.height + kBlock - 1) / kBlock, [&](std::size_t block) {
            auto &line = threadScratch().fixed;
            line.resize(4 * (from.width + 16));
            for (std::size_t y = block * kBlock; y < std::min(to.height, (block + 1) * kBlock); ++y) {
                // Rows 2y − 3 … 2y, the edge rows repeated.
                const long last = static_cast<long>(from.height) - 1;
                std::size_t rows[4];
                for (std::size_t t = 0; t < 4; ++t)
                    rows[t] = static_cast<std::size_t>(std::clamp(2 * static_cast<long>(y) - 3 + static_cast<long>(t), 0L, last));
                if (k == 1) {
                    const std::uint8_t *in[4] = {from.row<std::uint8_t>(rows[0]), from.row<std::uint8_t>(rows[1]),
                                                 from.row<std::uint8_t>(rows[2]), from.row<std::uint8_t>(rows[3])};
                    f.decimateBytes(in, from.width, line.data(), to.row<std::int16_t>(y));
                } else {
                    const std::int16_t *in[4] = {from.row<std::int16_t>(rows[0]), from.row<std::int16_t>(rows[1]),
                                                 from.row<std::int16_t>(rows[2]), from.row<std::int16_t>(rows[3])};
                    f.decimateFixed(in, from.width, line.data(), to.row<std::int16_t>(y));
                }
            }
        });
    }
    blurTiles<std::int16_t, std::int16_t>(level(levels), blurred, kernel);
    for (std::size_t k = levels; k >= 1; --k) {
        const Plane &from = k == levels ? blurred : level(k);
        const Plane &to = k == 1 ? destination : level(k - 1);
        detail::parallelFor((to.height + kBlock - 1) / kBlock, [&](std::size_t block) {
            auto &line = threadScratch().fixed;
            line.resize(4 * ((from.width + 3) / 4 * 4 + 8));
            for (std::size_t y = block * kBlock; y < std::min(to.height, (block + 1) * kBlock); ++y) {
                const std::int16_t *nearer = from.row<std::int16_t>(y / 2 + 1);
                const std::int16_t *farther = from.row<std::int16_t>(y % 2 ? y / 2 + 2 : y / 2);
                if (k == 1)
                    f.upsampleToBytes(nearer, farther, to.width, line.data(), to.row<std::uint8_t>(y));
                else
                    f.upsampleFixed(nearer, farther, to.width, line.data(), to.row<std::int16_t>(y));
            }
        });
    }
}

// Whether two textures' texels overlap in memory (a blur in place).
bool sharesMemory(const TextureAccess &a, const TextureAccess &b)
{
    const auto span = [](const TextureAccess &t) {
        return std::pair{t.texelAddress(0, 0), t.texelAddress(t.width() - 1, t.height() - 1) + 4};
    };
    const auto [a0, a1] = span(a);
    const auto [b0, b1] = span(b);
    return a0 < b1 && b0 < a1;
}

// Texels from one column of the transposed intermediate to the next: whole cache lines.
std::size_t columnTexels(std::size_t height) { return (height + 7) / 8 * 8; }

// Columns of one band of the transposed path: as many as keep its intermediate (16-bit
// values, kFixedFraction bits of a level) within kBandBytes, a multiple of kBlock, the
// bands of a texture about equally wide.
constexpr std::size_t kBandBytes = std::size_t{36} << 20;  // a 4K frame in two bands
std::size_t bandWidth(std::size_t width, std::size_t height)
{
    const std::size_t widest = std::max(kBlock, kBandBytes / (8 * columnTexels(height)) / kBlock * kBlock);
    const std::size_t bands = (width + widest - 1) / widest;
    return ((width + bands - 1) / bands + kBlock - 1) / kBlock * kBlock;
}

// Rows of n texels (8 bytes each, rows `rowStride` values apart) into columns of the
// transposed intermediate (`columnStep` values apart): texel x of row b to
// to[x × columnStep + 4b]. Each column's part is written whole and read back only
// by the second pass, so that it goes past the caches (no read of the lines first).
void storeTransposed(const std::int16_t *rows, std::size_t rowStride, std::size_t n, std::size_t columns,
                     std::int16_t *to, std::size_t columnStep)
{
    const std::size_t pairs = n / 2;
    std::size_t done = 0;  // rows stored past the caches
#if defined(__SSE2__)
    if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0 && columnStep % 8 == 0) {
        for (std::size_t x = 0; x < columns; ++x)
            for (std::size_t b = 0; b < 2 * pairs; b += 2) {
                const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows + b * rowStride + 4 * x));
                const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows + (b + 1) * rowStride + 4 * x));
                _mm_stream_si128(reinterpret_cast<__m128i *>(to + x * columnStep + 4 * b), _mm_unpacklo_epi64(a, c));
            }
        _mm_sfence();
        done = 2 * pairs;
    }
#endif
    for (std::size_t x = 0; x < columns; ++x)
        for (std::size_t b = done; b < n; ++b)
            std::memcpy(to + x * columnStep + 4 * b, rows + b * rowStride + 4 * x, 8);
}

// Whether a blur in place first copies its source: the tiles of a short kernel read
// rows that other tiles write, and each band of a long kernel after the first reads
// columns that the band before it wrote. A long kernel in one band reads the whole
// source into its intermediate before it writes a texel, so it needs no copy.
bool copiesSource(std::size_t width, std::size_t height, bool fixed, bool inPlace)
{
    return inPlace && (fixed || bandWidth(width, height) < width);
}

// The memory a four-byte blur needs beyond its textures: a copy of the source when it
// runs in place (copiesSource), and for a long kernel the transposed intermediate of
// one band.
std::size_t intermediateBytes(std::size_t width, std::size_t height, bool fixed, bool inPlace)
{
    return (copiesSource(width, height, fixed, inPlace) ? 4 * width * height : 0) +
           (fixed ? 0 : 8 * bandWidth(width, height) * columnTexels(height));
}

// Pixels first … first + count − 1 of a row of `width` pixels as floats, pixels outside
// the row repeating its edges.
void widenSegment(const std::uint8_t *row, std::size_t width, long first, std::size_t count, float *out)
{
    const auto &f = lineFunctions();
    const std::size_t from = static_cast<std::size_t>(std::clamp(-first, 0L, static_cast<long>(count)));
    const std::size_t to = static_cast<std::size_t>(std::clamp(static_cast<long>(width) - first, static_cast<long>(from),
                                                               static_cast<long>(count)));
    for (std::size_t p = 0; p < from; ++p)
        for (std::size_t ch = 0; ch < 4; ++ch)
            out[4 * p + ch] = row[ch];
    f.widenBytes(row + 4 * (first + static_cast<long>(from)), 4 * (to - from), out + 4 * from);
    for (std::size_t p = to; p < count; ++p)
        for (std::size_t ch = 0; ch < 4; ++ch)
            out[4 * p + ch] = row[4 * (width - 1) + ch];
}

// A long kernel in bands of columns one after the other, so that the intermediate stays
// small: the rows of a band (with the radius either side) are blurred and stored as
// 16-bit values in strips of kStrip columns, each strip's rows one after the other; the
// second pass then runs down a strip row by row, reading memory in order, straight into
// the destination.
void blurBandsPolynomial(const TextureAccess &source, const TextureAccess &dst, const blur::PolynomialKernel &kernel,
                         std::byte *intermediate)
{
    const auto &f = lineFunctions();
    const std::size_t width = source.width(), height = source.height(), radius = kernel.radius;
    const std::size_t band = bandWidth(width, height);
    constexpr std::size_t kStrip = 16, kStripValues = 4 * kStrip;  // a multiple of kBlock: bands hold whole strips
    std::int16_t *const strips = reinterpret_cast<std::int16_t *>(intermediate);
    for (std::size_t x0 = 0; x0 < width; x0 += band) {
        const std::size_t columns = std::min(band, width - x0), count = (columns + kStrip - 1) / kStrip;
        const std::size_t values = 4 * ((columns + 7) / 8 * 8);  // made by the first pass
        detail::parallelFor((height + kBlock - 1) / kBlock, [&](std::size_t block) {
            auto &scratch = threadScratch();
            const std::size_t lineFloats = 4 * paddedPixels(columns, radius);
            scratch.line.resize(2 * lineFloats);
            scratch.moments.resize(blur::polynomialMoments(columns, kernel));
            const std::size_t y0 = block * kBlock, n = std::min(kBlock, height - y0);
            if (values < count * kStripValues)
                for (std::size_t y = y0; y < y0 + n; ++y)
                    std::fill_n(strips + ((count - 1) * height + y) * kStripValues + values % kStripValues,
                                kStripValues - values % kStripValues, std::int16_t{0});
            // Two rows at a time (the last of an odd count alone).
            float *const line0 = scratch.line.data(), *const line1 = line0 + lineFloats;
            for (std::size_t y = y0; y < y0 + n; y += 2) {
                const bool two = y + 1 < y0 + n;
                for (std::size_t r = 0; r < (two ? 2 : 1); ++r)
                    widenSegment(reinterpret_cast<const std::uint8_t *>(source.texelAddress(0, y + r)), width,
                                 static_cast<long>(x0) - static_cast<long>(radius), lineFloats / 4,
                                 r == 0 ? line0 : line1);
                // The last strip's piece past `values` stays zero.
                f.convolveLinePolynomial(line0, two ? line1 : line0, columns, kernel, scratch.moments.data(),
                                         strips + y * kStripValues, two ? strips + (y + 1) * kStripValues : nullptr,
                                         height * kStripValues);
            }
        });
        detail::parallelFor(count, [&](std::size_t strip) {
            auto &scratch = threadScratch();
            scratch.moments.resize(blur::polynomialSums(height));
            const std::int16_t *rows = strips + strip * height * kStripValues;
            const std::size_t first = strip * kStrip, n = std::min(kStrip, columns - first);
            // A whole strip goes straight into the destination: its 64 bytes of a row are
            // one cache line, written a quarter at a time, and the strip's lines of all
            // rows stay in the second-level cache from one quarter to the next. A partial
            // strip is made in whole pieces of sixteen values, past its columns, so it
            // goes through a copy.
            if (n == kStrip) {
                f.convolveColumnsPolynomial(rows, kStripValues, height, kStripValues, kernel, scratch.moments.data(),
                                            reinterpret_cast<std::uint8_t *>(dst.texelAddress(x0 + first, 0)),
                                            dst.bytesPerRow());
                return;
            }
            scratch.bytes.resize(kStripValues * height);
            f.convolveColumnsPolynomial(rows, kStripValues, height, (4 * n + 15) / 16 * 16, kernel,
                                        scratch.moments.data(), scratch.bytes.data(), kStripValues);
            for (std::size_t y = 0; y < height; ++y)
                std::memcpy(dst.texelAddress(x0 + first, y), scratch.bytes.data() + kStripValues * y, 4 * n);
        });
    }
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
    const std::size_t width = src.width(), height = src.height(), radius = w.size() - 1;
    const auto decimated = decimates(width, height) ? decimatedKernelOf(c.arguments) : std::nullopt;
    if (decimated && decimated->levels > 0) {
        blurDecimated(src, dst, decimated->levels, decimated->kernel,
                      intermediateOf(c.arguments, decimatedBytes(width, height, decimated->levels)).data());
        return;
    }
    const auto polynomial = polynomialKernelOf(c.arguments);
    if (polynomial && (polynomial->radius != radius || polynomial->extra + 8 > kTail ||
                       polynomial->extra > blur::kMaxPolynomialExtra || polynomial->segments > blur::kMaxPolynomialSegments))
        return;
    const auto fixed = polynomial ? std::nullopt : fixedKernelOf(c.arguments, radius);
    const bool inPlace = sharesMemory(src, dst), copySource = copiesSource(width, height, !!fixed, inPlace);
    std::byte *intermediate =
        copySource || !fixed ? intermediateOf(c.arguments, intermediateBytes(width, height, !!fixed, inPlace)).data()
                             : nullptr;
    // In place, both passes read a copy of the source where they write what others still read.
    TextureAccess source = src;
    if (copySource) {
        const std::size_t rowBytes = 4 * width;
        std::byte *const copy = std::exchange(intermediate, intermediate + rowBytes * height);
        detail::parallelFor((height + kBlock - 1) / kBlock, [&](std::size_t block) {
            for (std::size_t y = block * kBlock; y < std::min(height, (block + 1) * kBlock); ++y)
                std::memcpy(copy + y * rowBytes, src.texelAddress(0, y), rowBytes);
        });
        source = TextureAccess(copy, src.pixelFormat(), width, height, 1, rowBytes, rowBytes * height);
    }
    if (fixed) {
        blurTiles<std::uint8_t, std::uint8_t>(planeOf(source), planeOf(dst), *fixed,
                                              decimated ? std::optional(decimated->kernel) : std::nullopt);
        return;
    }

    if (polynomial) {
        blurBandsPolynomial(source, dst, *polynomial, intermediate);
        return;
    }
    // One line of either pass, `padded` prepared by the caller.
    const auto convolve = [&](const float *padded, std::size_t pixels, float *out) {
        f.convolveLine(padded, pixels, w.data(), radius, out);
    };
    // Bands of columns one after the other, so that the intermediate stays small: the
    // rows of a band (with the radius either side) are blurred and stored transposed as
    // 16-bit values; each column of the band is then widened into a padded line for
    // the second pass.
    const std::size_t band = bandWidth(width, height), columnLength = paddedPixels(height, radius);
    const std::size_t rowStride = 4 * ((band + 7) / 8 * 8), columnStride = 4 * ((height + 7) / 8 * 8);
    // Texel (x0 + x, y) of the band from x0 at 4 × (x × columnTexels + y).
    const std::size_t columnStep = 4 * columnTexels(height);
    std::int16_t *const transposed = reinterpret_cast<std::int16_t *>(intermediate);
    for (std::size_t x0 = 0; x0 < width; x0 += band) {
        const std::size_t columns = std::min(band, width - x0);
        detail::parallelFor((height + kBlock - 1) / kBlock, [&](std::size_t block) {
            auto &scratch = threadScratch();
            auto &line = scratch.line;
            auto &rows = scratch.block;
            auto &fixedRows = scratch.fixed;
            rows.resize(kBlock * rowStride);
            fixedRows.resize(kBlock * rowStride);
            line.resize(4 * paddedPixels(columns, radius));
            const std::size_t y0 = block * kBlock, n = std::min(kBlock, height - y0);
            for (std::size_t b = 0; b < n; ++b) {
                widenSegment(reinterpret_cast<const std::uint8_t *>(source.texelAddress(0, y0 + b)), width,
                             static_cast<long>(x0) - static_cast<long>(radius), line.size() / 4, line.data());
                convolve(line.data(), columns, rows.data() + b * rowStride);
            }
            f.narrowToFixed(rows.data(), n * rowStride, fixedRows.data());
            storeTransposed(fixedRows.data(), rowStride, n, columns, transposed + 4 * y0, columnStep);
        });
        detail::parallelFor((columns + kBlock - 1) / kBlock, [&](std::size_t block) {
            auto &scratch = threadScratch();
            auto &line = scratch.line;
            auto &out = scratch.block;
            auto &bytes = scratch.bytes;
            out.resize(kBlock * columnStride);
            bytes.resize(kBlock * columnStride);
            line.resize(4 * columnLength);
            const std::size_t first = block * kBlock, n = std::min(kBlock, columns - first);
            for (std::size_t b = 0; b < n; ++b) {
                f.widenFixed(transposed + (first + b) * columnStep, 4 * height, line.data() + 4 * radius);
                replicateEdges(line.data(), height, radius);
                convolve(line.data(), height, out.data() + b * columnStride);
            }
            f.narrowToBytes(out.data(), n * columnStride, bytes.data());
            writeColumns(bytes.data(), columnStride, n, height, dst, x0 + first);
        });
    }
}

std::shared_ptr<ComputePipelineState> pipelineOf(const char *name, KernelFunction f)
{
    auto d = FunctionDescriptor::makeKernel(name, f);
    return std::make_shared<ComputePipelineState>(std::make_shared<const Function>(std::move(d)));
}

}  // namespace

GaussianBlur::GaussianBlur(std::shared_ptr<Device> device, float sigma) : device_(std::move(device)), sigma_(sigma)
{
    rows_ = pipelineOf("gaussianBlurRows", blurRows);
    columns_ = pipelineOf("gaussianBlurColumns", blurColumns);
    fourByte_ = pipelineOf("gaussianBlurFourByte", blurFourByte);
    if (!sigmaIsValid(sigma))
        return;  // encodes nothing: GaussianBlurError::invalidSigma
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
    const auto fixed = polynomialBuffer_ ? std::vector<std::int16_t>{} : fixedKernelFor(exact);
    if (!fixed.empty())
        if (auto b = device_->makeBuffer(fixed.data(), fixed.size() * sizeof(std::int16_t)))
            fixedBuffer_ = *b;
    if (const auto plan = cachedDecimatedPlan(sigma, exact, fixed); !plan.fixed.empty() && (plan.levels || fixedBuffer_)) {
        decimatedLevels_ = plan.levels;
        std::vector<std::int16_t> d = {static_cast<std::int16_t>(plan.levels)};
        d.insert(d.end(), plan.fixed.begin(), plan.fixed.end());
        if (auto b = device_->makeBuffer(d.data(), d.size() * sizeof(std::int16_t)))
            decimatedBuffer_ = *b;
    }
}

bool GaussianBlur::sigmaIsValid(float sigma) { return std::isfinite(sigma) && sigma <= kMaxSigma; }

std::expected<void, GaussianBlurError> GaussianBlur::encode(CommandBuffer &commandBuffer,
                                                            const std::shared_ptr<Texture> &source,
                                                            const std::shared_ptr<Texture> &destination) const
{
    if (!weightBuffer_)
        return std::unexpected(GaussianBlurError::invalidSigma);
    if (!source || !destination || source->width() != destination->width() ||
        source->height() != destination->height() || source->textureType() != TextureType::type2D ||
        destination->textureType() != TextureType::type2D)
        return std::unexpected(GaussianBlurError::invalidTextures);
    if (source->pixelFormat() == destination->pixelFormat() && isFourByte(source->pixelFormat())) {
        // What the pass needs beyond its textures (blurFourByte), reserved now so that a
        // blur that cannot run says so here.
        const bool inPlace =
            sharesMemory(detail::ResourceAccess::access(*source), detail::ResourceAccess::access(*destination));
        const bool decimated = decimatedBuffer_ && decimates(source->width(), source->height());
        const std::size_t width = source->width(), height = source->height();
        const std::size_t needed = decimated && decimatedLevels_ ? decimatedBytes(width, height, decimatedLevels_)
                                             : intermediateBytes(width, height, fixedBuffer_ && !polynomialBuffer_, inPlace);
        std::shared_ptr<std::byte[]> intermediate;
        if (needed) {
            intermediate = IntermediatePool::shared().reserve(needed);
            if (!intermediate)
                return std::unexpected(GaussianBlurError::outOfMemory);
        }
        auto encoder = commandBuffer.makeComputeCommandEncoder();
        if (!encoder)
            return std::unexpected(GaussianBlurError::encoderUnavailable);
        auto &e = **encoder;
        e.setComputePipelineState(fourByte_);
        e.setTexture(source, 0);
        e.setTexture(destination, 1);
        e.setBuffer(weightBuffer_, 0, 0);
        if (polynomialBuffer_)
            e.setBuffer(polynomialBuffer_, 0, 1);
        if (fixedBuffer_)
            e.setBuffer(fixedBuffer_, 0, 2);
        if (decimated)
            e.setBuffer(decimatedBuffer_, 0, 4);
        if (intermediate) {
            const IntermediateBinding binding{intermediate.get(), needed};
            e.setBytes(&binding, sizeof binding, 3);
            // Held until the buffer has run (or is dropped unrun).
            (void)commandBuffer.addCompletedHandler([intermediate](CommandBuffer &) {});
        }
        e.dispatchThreads(Size{1, 1, 1}, Size{1, 1, 1});
        e.endEncoding();
        return {};
    }
    auto temp = device_->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba32Float, source->width(),
                                                                  source->height(),
                                                                  TextureUsage::shaderRead | TextureUsage::shaderWrite,
                                                                  StorageMode::privateStorage));
    if (!temp)
        return std::unexpected(temp.error() == GPUError::outOfMemory ? GaussianBlurError::outOfMemory
                                                                     : GaussianBlurError::invalidTextures);
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder)
        return std::unexpected(GaussianBlurError::encoderUnavailable);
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
    return {};
}

void GaussianBlur::setIntermediateLimits(std::size_t totalBytes, std::size_t keptBytes)
{
    IntermediatePool::shared().setLimits(totalBytes, keptBytes);
}
void GaussianBlur::resetIntermediateLimits()
{
    IntermediatePool::shared().setLimits(kLimitBytesDefault, kKeptBytesDefault);
}
std::size_t GaussianBlur::keptIntermediateBytes() { return IntermediatePool::shared().keptBytes(); }
void GaussianBlur::setLoops(Loops loops) { gLoops = loops; }

const char *text(GaussianBlurError error)
{
    switch (error) {
    case GaussianBlurError::invalidSigma: return "The blur radius is not a finite number within the texture limits";
    case GaussianBlurError::invalidTextures: return "The blur needs two 2-D textures of the same size";
    case GaussianBlurError::outOfMemory: return "There is not enough memory for the blur's intermediate";
    case GaussianBlurError::encoderUnavailable: return "The command buffer gave no compute encoder";
    }
    return "";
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
