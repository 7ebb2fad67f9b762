// The effect graph's kernels. Per-pixel formulas (EffectOps.inc) are shared by the
// fast path (8-bit rows, eight pixels at a time, EffectRowsImpl.inc) and by the scalar
// reference, which goes through TextureAccess one texel at a time.
#include <Platform/GPU/EffectKernels.h>

#include "../CpuFeatures.h"
#include "EffectRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace platform::gpu {

namespace effects {

namespace {
// Relaxed ordering is enough for this flag, since no other data is published through it.
std::atomic<bool> portableRowsForced{false};
}

// Both tables are built once, on first use, and live to the end of the program, so the reference
// can be kept. Callers here ask again for each row, so a change of the flag takes effect at the
// next row, even in the middle of a picture.
const RowFunctions &rowFunctions()
{
    static const RowFunctions portableRows{portable::blendRow, portable::mapRow, portable::grainRow,
                                           portable::vignetteRow, portable::lensRow, portable::bilinearRow,
                                           portable::leakRow};
#if defined(__x86_64__) || defined(__i386__)
    static const RowFunctions avx2Rows{avx2::blendRow, avx2::mapRow, avx2::grainRow, avx2::vignetteRow,
                                       avx2::lensRow, avx2::bilinearRow, avx2::leakRow};
    // The CPU check must stay in front of the AVX2 table: on a CPU without those instructions,
    // calling through it would stop the program with an illegal instruction.
    if (detail::cpuRunsAVX2Variants() && !portableRowsForced.load(std::memory_order_relaxed))
        return avx2Rows;
#endif
    return portableRows;
}
// Reports the forced setting alone. It stays false on a CPU that gets the portable rows for lack
// of AVX2.
bool plainRoads() { return portableRowsForced.load(std::memory_order_relaxed); }

}  // namespace effects

// Applies to the whole process and to all threads, not to one command buffer or kernel.
void setEffectRowLoops(EffectRowLoops loops)
{
    effects::portableRowsForced.store(loops == EffectRowLoops::portable, std::memory_order_relaxed);
}

namespace {

using effects::RowOp;
using effects::rowFunctions;
using effects::RowParams;

inline float rootOf(float v) { return std::sqrt(v); }

#include "EffectOps.inc"

Px<float> px(Float4 v) { return {v.x, v.y, v.z, v.w}; }
Float4 float4(const Px<float> &p) { return {p.r, p.g, p.b, p.a}; }

// The floats an operation hands to the row loops.
template<typename Op>
RowParams paramsOf(const Op &) { return {}; }
// These overloads win over the template above for operations that carry floats. An operation with
// parameters but no overload would still compile and hand the row loops empty parameters, so a new
// one needs its line here, with the floats in the order its row loop reads them.
RowParams paramsOf(const NoiseMix &m) { return {m.fade}; }
RowParams paramsOf(const LumaMix &m) { return {m.value}; }
RowParams paramsOf(const Level &l) { return {l.brightness, l.contrast, l.opacity}; }
RowParams paramsOf(const Threshold &t) { return {t.value}; }

// Reads a value of type T from a bound buffer at a byte offset, or gives nullopt when the buffer
// is too short: a float at offset 8 needs 12 bytes. The kernels take nullopt as a reason to write
// nothing.
template<typename T>
std::optional<T> member(const BoundArguments &args, std::size_t index, std::size_t offset = 0)
{
    const auto bytes = args.buffer(index);
    if (bytes.size() < offset + sizeof(T))
        return std::nullopt;
    T v;
    // Copies the bytes because the buffer need not be aligned for T at that offset.
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// The rectangle of the region inside the destination.
struct Span2D {
    // The ends are exclusive, so x1 − x0 is the width. Test empty() before using that difference,
    // as it wraps around when x0 is larger.
    std::size_t x0, x1, y0, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
// Limits the ends and leaves the starts alone. A region wholly outside, such as columns 8 to 16 of
// a texture 4 wide, becomes x0 = 8, x1 = 4, which empty() catches.
Span2D clip(const GridRegion &r, const TextureAccess &dst)
{
    return {r.x0, std::min(r.x1, dst.width()), r.y0, std::min(r.y1, dst.height())};
}

bool isBGRA8(const TextureAccess &t) { return t.valid() && t.pixelFormat() == PixelFormat::bgra8Unorm; }
// The row loops take 8-bit four-channel textures all of one channel order.
bool fourBytesAlike(std::initializer_list<const TextureAccess *> ts)
{
    // The first texture sets the order the others must match, so the list must not be empty. Mixed
    // BGRA and RGBA fails the test, because the row loops get a single order flag for all their
    // rows.
    const PixelFormat f = (*ts.begin())->pixelFormat();
    if (f != PixelFormat::bgra8Unorm && f != PixelFormat::rgba8Unorm)
        return false;
    for (const auto *t : ts)
        if (!t->valid() || t->pixelFormat() != f)
            return false;
    return true;
}
const std::uint8_t *bytesAt(const TextureAccess &t, std::size_t x, std::size_t y)
{
    return reinterpret_cast<const std::uint8_t *>(t.texelAddress(x, y));
}

// One-input pass: src (tex 0) → dst (tex 1). Sources smaller than the destination
// are read clamped to their edge.
template<typename Op>
void mapPixels(const TextureAccess &src, const TextureAccess &dst, Span2D s, Op op)
{
    // Zero sizes must be rejected before the loops: width() − 1 would wrap around and the clamp
    // would no longer limit the index.
    if (!src.valid() || !dst.valid() || s.empty() || src.width() == 0 || src.height() == 0)
        return;
    // The row loops read straight through memory without clamping to an edge, so the source has to
    // cover the whole span. Otherwise the texel loop below does the work.
    if (fourBytesAlike({&src, &dst}) && src.width() >= s.x1 && src.height() >= s.y1) {
        const bool bgr = dst.pixelFormat() == PixelFormat::bgra8Unorm;
        for (std::size_t y = s.y0; y < s.y1; ++y)
            rowFunctions().mapRow(Op::id, paramsOf(op), bgr, bytesAt(src, s.x0, y),
                                  reinterpret_cast<std::uint8_t *>(dst.texelAddress(s.x0, y)), s.x1 - s.x0);
        return;
    }
    // The clamped path: with a source 4 texels wide, columns 4 and up read column 3. It also
    // serves other formats, as read() and write() convert.
    for (std::size_t y = s.y0; y < s.y1; ++y)
        for (std::size_t x = s.x0; x < s.x1; ++x)
            dst.write(float4(op(px(src.read(std::min(x, src.width() - 1), std::min(y, src.height() - 1))))), x, y);
}

template<typename Op>
void blendPixels(const TextureAccess &a, const TextureAccess &b, const TextureAccess &dst, Span2D s, Op op)
{
    // The same guards as in mapPixels(), for both inputs, since each is clamped by its own size
    // below.
    if (!a.valid() || !b.valid() || !dst.valid() || s.empty() || a.width() == 0 || b.width() == 0 ||
        a.height() == 0 || b.height() == 0)
        return;
    // Three roads, fastest first: bytes through the row loops when the formats agree, whole float
    // rows when the inputs merely cover the span, and single clamped texels when one of them is
    // smaller.
    if (fourBytesAlike({&a, &b, &dst}) && a.width() >= s.x1 && a.height() >= s.y1 && b.width() >= s.x1 &&
        b.height() >= s.y1) {
        const bool bgr = dst.pixelFormat() == PixelFormat::bgra8Unorm;
        for (std::size_t y = s.y0; y < s.y1; ++y)
            rowFunctions().blendRow(Op::id, paramsOf(op), bgr, bytesAt(a, s.x0, y), bytesAt(b, s.x0, y),
                                    reinterpret_cast<std::uint8_t *>(dst.texelAddress(s.x0, y)), s.x1 - s.x0);
        return;
    }
    if (a.width() >= s.x1 && a.height() >= s.y1 && b.width() >= s.x1 && b.height() >= s.y1) {
        // Inputs of other formats (an 8-bit single-channel noise over the picture) that
        // cover the span: row by row through the layer's row conversions, which give
        // the texels read() and write() give.
        const std::size_t n = s.x1 - s.x0;
        // The buffers keep their capacity from call to call, which saves an allocation per region,
        // and each thread has its own, so regions can run in parallel.
        thread_local std::vector<Float4> rowA, rowB;
        rowA.resize(n);
        rowB.resize(n);
        for (std::size_t y = s.y0; y < s.y1; ++y) {
            a.readRow(s.x0, y, 0, n, rowA.data());
            b.readRow(s.x0, y, 0, n, rowB.data());
            // The result replaces rowA in place; each pixel depends on its own two inputs and
            // nothing else.
            for (std::size_t i = 0; i < n; ++i)
                rowA[i] = float4(op(px(rowA[i]), px(rowB[i])));
            dst.writeRow(s.x0, y, 0, n, rowA.data());
        }
        return;
    }
    for (std::size_t y = s.y0; y < s.y1; ++y)
        for (std::size_t x = s.x0; x < s.x1; ++x)
            dst.write(float4(op(px(a.read(std::min(x, a.width() - 1), std::min(y, a.height() - 1))),
                                px(b.read(std::min(x, b.width() - 1), std::min(y, b.height() - 1))))),
                      x, y);
}

// --- kernels (fast path) and their references --------------------------------

std::optional<Level> levelOf(const BoundArguments &args)
{
    // Three floats in a row in buffer 0: brightness, contrast, opacity. If the buffer is too short
    // for one of them the whole operation is dropped, so no level runs with partly read settings.
    const auto b = member<float>(args, 0, 0), c = member<float>(args, 0, 4), o = member<float>(args, 0, 8);
    if (!b || !c || !o)
        return std::nullopt;
    return Level{*b, *c, *o};
}
std::optional<Threshold> thresholdOf(const BoundArguments &args)
{
    // Buffer 2 comes first and buffer 0 is the fallback. effectArgumentStructures() lists a float
    // in both places for this kernel.
    auto t = member<float>(args, 2);
    if (!t)
        t = member<float>(args, 0);
    if (!t)
        return std::nullopt;
    return Threshold{*t};
}

// Params is a function fixed at compile time that builds the operation from the arguments. Each
// table entry thus gets its own instance, with the formula open to inlining in the pixel loops.
template<typename Op, auto Params>
void oneInputKernel(const KernelContext &c, const GridRegion &r)
{
    const auto op = Params(c.arguments);
    const auto dst = c.arguments.texture(1);
    if (op && dst.valid())
        mapPixels(c.arguments.texture(0), dst, clip(r, dst), *op);
}

// Returns an engaged optional at all times, so operations without settings fit the same templates
// as those whose arguments may be missing.
template<typename Op>
std::optional<Op> noParams(const BoundArguments &) { return Op{}; }
std::optional<NoiseMix> noiseMixOf(const BoundArguments &args)
{
    // The fade is a lone float in buffer 0. Without it the kernel leaves the destination as it
    // was.
    const auto v = member<float>(args, 0);
    return v ? std::optional(NoiseMix{*v}) : std::nullopt;
}
std::optional<LumaMix> lumaMixOf(const BoundArguments &args)
{
    const auto v = member<float>(args, 0);
    return v ? std::optional(LumaMix{*v}) : std::nullopt;
}

// Grain: a first input of one channel is noise centred on ½, added to the picture
// (second) rather than mixed with it: picture + (n − ½) × weight / 2, where the weight
// is the fade (noise mix) or 1 − value × the picture's luma (luma mix).
bool singleChannel(const TextureAccess &t)
{
    // Lists the one-channel formats by hand. A new one must be added here, or the mixes would
    // blend it as a picture and not add it as grain.
    const auto f = t.pixelFormat();
    return f == PixelFormat::r8Unorm || f == PixelFormat::r16Unorm || f == PixelFormat::r16Float ||
           f == PixelFormat::r32Float;
}
inline float grainWeight(const NoiseMix &m, const Px<float> &) { return m.fade; }
// Bright areas get less grain: with value 0.8 and a luma of 0.5 the weight is 0.6, and in black it
// is 1.
inline float grainWeight(const LumaMix &m, const Px<float> &picture) { return 1.0f - m.value * luma(picture); }
// The bare setting for the row loops, which get the raw value plus a flag for the kind of mix in
// place of a finished weight.
inline float grainValue(const NoiseMix &m) { return m.fade; }
inline float grainValue(const LumaMix &m) { return m.value; }
// The kernel passes bytes = true to allow the row loops. The reference leaves it false, so it
// stays on the texel path and can serve as a check of the fast one.
template<typename Op>
void addGrain(const TextureAccess &noise, const TextureAccess &picture, const TextureAccess &dst, Span2D s, const Op &op,
              bool bytes = false)
{
    // The loops below clamp by these sizes less one, so an empty noise or picture has to be turned
    // away first.
    if (!picture.valid() || picture.width() == 0 || picture.height() == 0 || noise.width() == 0 || noise.height() == 0)
        return;
    // 8-bit noise over 8-bit pictures of one channel order, through the row loops: bytes
    // decoded and rounded as TextureAccess does, so the same values as the texel path.
    if (bytes && noise.pixelFormat() == PixelFormat::r8Unorm && fourBytesAlike({&picture, &dst}) &&
        noise.width() >= s.x1 && noise.height() >= s.y1 && picture.width() >= s.x1 && picture.height() >= s.y1) {
        const bool bgr = dst.pixelFormat() == PixelFormat::bgra8Unorm;
        for (std::size_t y = s.y0; y < s.y1; ++y)
            rowFunctions().grainRow(std::is_same_v<Op, LumaMix>, grainValue(op), bgr, bytesAt(noise, s.x0, y),
                                    bytesAt(picture, s.x0, y), reinterpret_cast<std::uint8_t *>(dst.texelAddress(s.x0, y)),
                                    s.x1 - s.x0);
        return;
    }
    for (std::size_t y = s.y0; y < s.y1; ++y)
        for (std::size_t x = s.x0; x < s.x1; ++x) {
            // Noise and picture are clamped separately, so either may be smaller than the
            // destination.
            const Px<float> p = px(picture.read(std::min(x, picture.width() - 1), std::min(y, picture.height() - 1)));
            const float n = noise.read(std::min(x, noise.width() - 1), std::min(y, noise.height() - 1)).x;
            // Noise of 0.5 changes nothing. At weight 1, noise of 0.75 adds 0.25 × 0.5 = 0.125, so
            // full-range noise moves a channel by at most 0.25. The same amount goes to red, green
            // and blue, and alpha stays the picture's.
            const float add = (n - 0.5f) * grainWeight(op, p) * 0.5f;
            dst.write(Float4{p.r + add, p.g + add, p.b + add, p.a}, x, y);
        }
}
// Marks the operations that have grain overloads. The callers test it with if constexpr, so
// addGrain() is not instantiated for the other blends, which lack grainWeight() and would not
// compile.
template<typename Op>
constexpr bool isMix = std::is_same_v<Op, NoiseMix> || std::is_same_v<Op, LumaMix>;

// Inputs are textures 0 and 1, the result is texture 2. The order matters for the grain case: the
// noise has to be texture 0, as that is the one whose format is tested.
template<typename Op, auto Params>
void twoInputKernel(const KernelContext &c, const GridRegion &r)
{
    const auto op = Params(c.arguments);
    const auto dst = c.arguments.texture(2);
    if (!op || !dst.valid())
        return;
    // The format of the first input decides at run time between adding grain and an ordinary mix
    // of two pictures.
    if constexpr (isMix<Op>)
        if (singleChannel(c.arguments.texture(0)))
            return addGrain(c.arguments.texture(0), c.arguments.texture(1), dst, clip(r, dst), *op, true);
    blendPixels(c.arguments.texture(0), c.arguments.texture(1), dst, clip(r, dst), *op);
}

// Encodes the colour once and then copies bytes, so the cost of the format conversion does not
// grow with the area.
void solidColor(const KernelContext &c, const GridRegion &r)
{
    const auto color = member<Float4>(c.arguments, 2);
    const auto dst = c.arguments.texture(0);
    if (!color || !dst.valid())
        return;
    const Span2D s = clip(r, dst);
    if (s.empty())
        return;
    // One encoded texel, copied along the row.
    std::byte texel[16];
    // The 16 bytes hold one texel of the widest format, rgba32Float.
    dst.encode(*color, texel);
    const std::size_t bpp = pixelFormatInfo(dst.pixelFormat()).bytesPerPixel;
    // The first row by doubling copies, the others copies of it.
    const std::size_t rowBytes = (s.x1 - s.x0) * bpp;
    std::byte *first = dst.texelAddress(s.x0, s.y0);
    std::memcpy(first, texel, bpp);
    // Each pass copies what is already filled, so the filled part doubles. A row of 20 bytes with
    // 4-byte texels grows 4, 8, 16, 20; the min() cuts the last copy to the row. Source and target
    // never overlap, as memcpy requires, because at most done bytes are copied to offset done.
    for (std::size_t done = bpp; done < rowBytes; done *= 2)
        std::memcpy(first + done, first, std::min(done, rowBytes - done));
    // Goes through texelAddress() for each row, so bytes between the end of the span and the next
    // row are left untouched.
    for (std::size_t y = s.y0 + 1; y < s.y1; ++y)
        std::memcpy(dst.texelAddress(s.x0, y), first, rowBytes);
}

// Each output pixel reads the picture at its own position moved by the offset texel:
// ((r, g) − 0.5) × weights × (width, height), to the nearest texel (halves away from
// zero), clamped to the edge. The kernel reads the offsets a row at a time; its
// reference (referenceDisplaceRegion) one texel at a time.
struct DisplaceInputs {
    // Obtained through of(), which returns a value only when weights, textures and span are
    // usable. move() relies on that and checks nothing itself.
    Float2 weights;
    TextureAccess pic, off, dst;
    static std::optional<DisplaceInputs> of(const BoundArguments &args, Span2D s)
    {
        const auto weights = member<Float2>(args, 0);
        // The zero weights merely let the struct be built when the buffer is too short; the test
        // that follows then discards it.
        DisplaceInputs in{weights ? *weights : Float2{}, args.texture(0), args.texture(1), args.texture(2)};
        if (!weights || !in.pic.valid() || !in.off.valid() || !in.dst.valid() || s.empty() || in.pic.width() == 0 ||
            in.off.width() == 0 || in.pic.height() == 0 || in.off.height() == 0)
            return std::nullopt;
        return in;
    }
    // The moved pixel's source texel along an axis of n texels.
    static std::size_t referenceIndex(float v, long n)
    {
        // lround() has no defined result for values a long cannot hold. The bound stays within a
        // 32-bit long and lies far beyond any texture edge, so it does not change which texel is
        // chosen.
        const float bounded = std::clamp(v, -1.0e7f, 1.0e7f);
        const long i = std::lround(bounded);
        return static_cast<std::size_t>(std::clamp(i, 0L, n - 1));
    }
    // The same without the library call: within ±1e7 the sum with ±½ is exact in double,
    // and truncating it rounds halves away from zero; no number reads texel 0 (as
    // lround's out-of-range value, clamped, does).
    static std::size_t index(float v, long n)
    {
        // Widening to double matters for the sum below: in float, 0.49999997 + 0.5 would round up
        // to 1 and pick the next texel.
        const double bounded = std::clamp(v, -1.0e7f, 1.0e7f);
        if (!(bounded == bounded))
            return 0;
        // 2.5 becomes 3.0 and gives texel 3, while −0.5 becomes −1 and is then clamped to 0.
        const long i = static_cast<long>(bounded + std::copysign(0.5, bounded));
        return static_cast<std::size_t>(std::clamp(i, 0L, n - 1));
    }
    // Moves one pixel; both the kernel and the reference end here and differ in the index
    // function. The byte copy takes four raw bytes and needs BGRA8 on both sides, which the caller
    // must have checked.
    void move(std::size_t x, std::size_t y, Float4 o, bool bytes, bool reference) const
    {
        const auto w = static_cast<long>(pic.width()), h = static_cast<long>(pic.height());
        // The offset scales with the picture's size: a red of 0.75 with weight 0.1 on a picture
        // 200 wide moves the read 0.25 × 0.1 × 200 = 5 texels to the right.
        const float dx = (o.x - 0.5f) * weights.x * static_cast<float>(w);
        const float dy = (o.y - 0.5f) * weights.y * static_cast<float>(h);
        const float fx = static_cast<float>(x) + dx, fy = static_cast<float>(y) + dy;
        const std::size_t sx = reference ? referenceIndex(fx, w) : index(fx, w);
        const std::size_t sy = reference ? referenceIndex(fy, h) : index(fy, h);
        if (bytes)
            std::memcpy(dst.texelAddress(x, y), pic.texelAddress(sx, sy), 4);
        else
            dst.write(pic.read(sx, sy), x, y);
    }
};
void referenceDisplaceRegion(const BoundArguments &args, Span2D s)
{
    const auto in = DisplaceInputs::of(args, s);
    if (!in)
        return;
    for (std::size_t y = s.y0; y < s.y1; ++y)
        for (std::size_t x = s.x0; x < s.x1; ++x) {
            // The offset texture is clamped at its own edge, so a smaller one repeats its last
            // column and row over the rest.
            const Float4 o = in->off.read(std::min(x, in->off.width() - 1), std::min(y, in->off.height() - 1));
            in->move(x, y, o, isBGRA8(in->pic) && isBGRA8(in->dst), true);
        }
}
void displaceRegion(const BoundArguments &args, Span2D s)
{
    const auto in = DisplaceInputs::of(args, s);
    if (!in)
        return;
    // Depends on the textures and not on the pixel, so it is worked out once for the region.
    const bool bytes = isBGRA8(in->pic) && isBGRA8(in->dst);
    const std::size_t n = s.x1 - s.x0;
    // One row of offsets, kept per thread so that its memory is reused between regions.
    thread_local std::vector<Float4> offsets;
    offsets.resize(n);
    for (std::size_t y = s.y0; y < s.y1; ++y) {
        const std::size_t oy = std::min(y, in->off.height() - 1);
        // readRow() is used when the offset texture covers the span's columns. A narrower one is
        // read texel by texel with the column clamped; the row index is clamped already.
        if (in->off.width() >= s.x1)
            in->off.readRow(s.x0, oy, 0, n, offsets.data());
        else
            for (std::size_t i = 0; i < n; ++i)
                offsets[i] = in->off.read(std::min(s.x0 + i, in->off.width() - 1), oy);
        for (std::size_t i = 0; i < n; ++i)
            in->move(s.x0 + i, y, offsets[i], bytes, false);
    }
}
void displace(const KernelContext &c, const GridRegion &r)
{
    // Clips to texture 2, the destination; of() then makes the remaining checks before a pixel is
    // touched.
    displaceRegion(c.arguments, clip(r, c.arguments.texture(2)));
}

// Scalar references: every pixel through TextureAccess::read/write.
template<typename Op>
void referenceMap(const TextureAccess &src, const TextureAccess &dst, Op op)
{
    // Covers the whole destination, not a region. Callers must have ruled out an empty source, or
    // the clamp would wrap around.
    for (std::size_t y = 0; y < dst.height(); ++y)
        for (std::size_t x = 0; x < dst.width(); ++x)
            dst.write(float4(op(px(src.read(std::min(x, src.width() - 1), std::min(y, src.height() - 1))))), x, y);
}
// Uses the same formula object as blendPixels() but none of its shortcuts, so a difference between
// the two points to a row loop or a row conversion.
template<typename Op>
void referenceBlend(const TextureAccess &a, const TextureAccess &b, const TextureAccess &dst, Op op)
{
    for (std::size_t y = 0; y < dst.height(); ++y)
        for (std::size_t x = 0; x < dst.width(); ++x)
            dst.write(float4(op(px(a.read(std::min(x, a.width() - 1), std::min(y, a.height() - 1))),
                                px(b.read(std::min(x, b.width() - 1), std::min(y, b.height() - 1))))),
                      x, y);
}

// Ties a kernel's name to its fast form and its scalar reference, so that both are found by one
// name.
struct KernelEntry {
    const char *name;
    KernelFunction kernel;
    bool (*reference)(const BoundArguments &);
};

// Returns true even when the arguments are unusable and nothing is written, because the kernel
// does nothing in that case either. The result says that a reference exists, not that pixels
// changed.
template<typename Op, auto Params>
bool referenceOne(const BoundArguments &args)
{
    const auto op = Params(args);
    const auto src = args.texture(0), dst = args.texture(1);
    if (!op || !src.valid() || !dst.valid() || src.width() == 0 || src.height() == 0)
        return true;
    referenceMap(src, dst, *op);
    return true;
}
template<typename Op, auto Params>
bool referenceTwo(const BoundArguments &args)
{
    const auto op = Params(args);
    const auto a = args.texture(0), b = args.texture(1), dst = args.texture(2);
    if (!op || !a.valid() || !b.valid() || !dst.valid() || a.width() == 0 || b.width() == 0 || a.height() == 0 ||
        b.height() == 0)
        return true;
    // Must branch on the same condition as twoInputKernel(), or the reference would compute a mix
    // where the kernel adds grain.
    if constexpr (isMix<Op>)
        if (singleChannel(a)) {
            addGrain(a, b, dst, Span2D{0, dst.width(), 0, dst.height()}, *op);
            return true;
        }
    referenceBlend(a, b, dst, *op);
    return true;
}
// Encodes the colour anew for every texel through write(), where the kernel encodes once and
// copies.
bool referenceSolid(const BoundArguments &args)
{
    const auto color = member<Float4>(args, 2);
    const auto dst = args.texture(0);
    if (color && dst.valid())
        for (std::size_t y = 0; y < dst.height(); ++y)
            for (std::size_t x = 0; x < dst.width(); ++x)
                dst.write(*color, x, y);
    return true;
}
bool referenceDisplace(const BoundArguments &args)
{
    const auto dst = args.texture(2);
    // The size of the destination is needed to form the span, so validity is tested here ahead of
    // the checks in of().
    if (dst.valid())
        referenceDisplaceRegion(args, Span2D{0, dst.width(), 0, dst.height()});
    return true;
}

// For blends without settings. It names the operation once for kernel and reference, so the two
// cannot be paired wrongly by a slip in the table.
#define BLEND(name, Op) \
    KernelEntry { name, twoInputKernel<Op, noParams<Op>>, referenceTwo<Op, noParams<Op>> }

// The single list behind both effectKernelFunctions() and runEffectKernelReference(): an entry
// added here is registered and gets its reference at once. It is built on first use and not
// changed after that.
const std::vector<KernelEntry> &kernels()
{
    static const std::vector<KernelEntry> all = {
        {"levelKernel", oneInputKernel<Level, levelOf>, referenceOne<Level, levelOf>},
        {"thresholdKernel", oneInputKernel<Threshold, thresholdOf>, referenceOne<Threshold, thresholdOf>},
        BLEND("addRKernel", AddR),
        BLEND("addRGBAKernel", AddRGBA),
        BLEND("subtractKernel", Subtract),
        BLEND("multiplyKernel", Multiply),
        BLEND("softLightRGBAKernel", SoftLightRGBA),
        BLEND("screenKernel", Screen),
        BLEND("atopKernel", Atop),
        BLEND("overKernel", Over),
        BLEND("softLightRKernel", SoftLightR),
        BLEND("hardLightRKernel", HardLightR),
        {"noiseMixKernel", twoInputKernel<NoiseMix, noiseMixOf>, referenceTwo<NoiseMix, noiseMixOf>},
        {"lumaMixKernel", twoInputKernel<LumaMix, lumaMixOf>, referenceTwo<LumaMix, lumaMixOf>},
        {"solidColorKernel", solidColor, referenceSolid},
        {"displaceKernel", displace, referenceDisplace},
    };
    return all;
}
#undef BLEND

}  // namespace

// Builds new descriptors on each call, with the fast kernels; the references are not exposed as
// functions.
std::vector<FunctionDescriptor> effectKernelFunctions()
{
    std::vector<FunctionDescriptor> out;
    for (const auto &k : kernels())
        out.push_back(FunctionDescriptor::makeKernel(k.name, k.kernel));
    return out;
}

std::vector<std::pair<std::string, std::vector<ArgumentStructure>>> effectArgumentStructures()
{
    using T = ArgumentType;
    // The number is the buffer index and the list gives the types in it. Sharing global and uvMap
    // keeps the layouts of the blends and the solid colour alike.
    const ArgumentStructure global{0, {T::float1, T::float1}};
    const ArgumentStructure uvMap{1, {T::long1, T::boolean}};
    std::vector<std::pair<std::string, std::vector<ArgumentStructure>>> out = {
        {"levelKernel", {{0, {T::float1, T::float1, T::float1}}}},
        {"thresholdKernel", {{0, {T::float1}}, uvMap, {2, {T::float1}}}},
        {"solidColorKernel", {global, uvMap, {2, {T::float4}}}},
        {"displaceKernel", {{0, {T::float2}}}},
        {"noiseMixKernel", {}},
        {"lumaMixKernel", {}},
    };
    // These names are typed a second time, apart from the table in kernels(). A blend added there
    // needs its name here too, or it will have no argument layout.
    for (const char *blend : {"addRKernel", "addRGBAKernel", "subtractKernel", "multiplyKernel", "softLightRGBAKernel",
                              "screenKernel", "atopKernel", "overKernel", "softLightRKernel", "hardLightRKernel"})
        out.push_back({blend, {global, uvMap}});
    return out;
}

// Looks the name up by a linear search and runs the reference over the whole destination. False
// means that no kernel has that name.
bool runEffectKernelReference(std::string_view kernelName, const BoundArguments &arguments, Size)
{
    for (const auto &k : kernels())
        if (kernelName == k.name)
            return k.reference(arguments);
    return false;
}

}  // namespace platform::gpu
