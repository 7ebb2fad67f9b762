#pragma once
// What the effect-node kernels share (EffectNodeKernels.h): reading their parameter
// blocks, hashed noise that depends only on its inputs (so a frame renders the same
// bytes for the same time and parameters), edge-clamped and bilinear reads, and the
// row loop that writes an output one row at a time.
#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/Shader.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::gpu::effectnodes {

inline constexpr float kPi = 3.14159265358979f;

// Buffer 0 of every effect pass: frame time and the chain's global intensity (1
// when the pass binds none).
struct Globals {
    float time = 0;
    float intensity = 1;
};
inline Globals globalsOf(const BoundArguments &args)
{
    Globals g;
    const auto b = args.buffer(0);
    if (b.size() >= 4)
        std::memcpy(&g.time, b.data(), 4);
    if (b.size() >= 8)
        std::memcpy(&g.intensity, b.data() + 4, 4);
    if (!std::isfinite(g.time))
        g.time = 0;
    if (!std::isfinite(g.intensity))
        g.intensity = 1;
    return g;
}

// The members of one parameter block, read by the layout of its structure. A block
// shorter than its structure yields nothing: the kernel then draws nothing.
class Params {
public:
    Params(const BoundArguments &args, std::size_t index, const ArgumentEncoder &layout)
        : bytes_(args.buffer(index)), layout_(layout)
    {
    }
    bool complete() const { return bytes_.size() >= layout_.encodedLength(); }
    template<typename T>
    T get(std::size_t id) const
    {
        T v{};
        std::memcpy(&v, bytes_.data() + layout_.memberOffset(id), sizeof(T));
        return v;
    }
    // A float member made finite (NaN and infinities read as `fallback`).
    float f(std::size_t id, float fallback = 0) const
    {
        const float v = get<float>(id);
        return std::isfinite(v) ? v : fallback;
    }
    Float2 f2(std::size_t id) const
    {
        const Float2 v = get<Float2>(id);
        return {std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f};
    }
    Float4 f4(std::size_t id) const
    {
        const Float4 v = get<Float4>(id);
        const auto fin = [](float c) { return std::isfinite(c) ? c : 0.0f; };
        return {fin(v.x), fin(v.y), fin(v.z), fin(v.w)};
    }
    bool flag(std::size_t id) const { return get<std::uint8_t>(id) != 0; }

private:
    std::span<std::byte> bytes_;
    const ArgumentEncoder &layout_;
};

// A pass from texture 0 to texture 1 with its parameters at buffer 2; none when the
// parameter block is short or the source is unbound.
struct OneInput {
    Params p;
    TextureAccess src, dst;
};
inline std::optional<OneInput> oneInput(const KernelContext &c, const ArgumentEncoder &layout)
{
    OneInput pass{Params(c.arguments, 2, layout), c.arguments.texture(0), c.arguments.texture(1)};
    if (!pass.p.complete() || !pass.src.valid())
        return std::nullopt;
    return pass;
}

// Integer hash (a 32-bit finaliser) and the noise built on it.
inline std::uint32_t mix32(std::uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}
inline std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return mix32(a * 0x9e3779b9u ^ mix32(b * 0x85ebca6bu ^ mix32(c + 0x27d4eb2fu)));
}
// In [0, 1).
inline float unit(std::uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }
inline float hash01(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    return unit(hash3(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed));
}
// hash01 along one row: y and the seed fixed, their part of the hash made once.
class RowHash {
public:
    RowHash() = default;
    RowHash(std::int64_t y, std::uint32_t seed)
        : inner_(mix32(static_cast<std::uint32_t>(y) * 0x85ebca6bu ^ mix32(seed + 0x27d4eb2fu)))
    {
    }
    float operator()(std::int64_t x) const { return unit(mix32(static_cast<std::uint32_t>(x) * 0x9e3779b9u ^ inner_)); }

private:
    std::uint32_t inner_ = 0;
};
// A float's bits as a seed (the same time gives the same seed).
inline std::uint32_t seedOf(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return mix32(u);
}
// floor() for values within ±2^31 without a library call (the baseline instruction
// set has no rounding instruction).
inline float floorOf(float v)
{
    const float t = static_cast<float>(static_cast<std::int32_t>(v));
    return t > v ? t - 1.0f : t;
}
inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
// Value noise in [0, 1): lattice values hashed, smoothly interpolated. Coordinates
// are clamped to ±1e6 so that a huge input cannot overflow the lattice index.
// ValueNoiseCells gives the same values for a run of points, keeping the lattice
// values of the cell it was last asked for: along a row of pixels over a lattice of
// cells many pixels wide, each cell's corners are hashed once.
class ValueNoiseCells {
public:
    // A coordinate's place on the lattice: clamped, its cell and the smoothed weight of
    // the cell's far side. A row of points shares its y, a column its x, and the slices
    // of ValueNoise3Cells and the channels of a field with the same coordinates both.
    struct Place {
        float floor, weight;
        std::int64_t cell;
        explicit Place(float v)
        {
            v = std::clamp(v, -1.0e6f, 1.0e6f);
            floor = floorOf(v);
            cell = static_cast<std::int64_t>(floor);
            weight = smooth(v - floor);
        }
    };
    explicit ValueNoiseCells(std::uint32_t seed) : seed_(seed) {}
    float operator()(float x, float y) { return (*this)(Place(x), Place(y)); }
    float operator()(const Place &x, const Place &y)
    {
        const std::int64_t ix = x.cell, iy = y.cell;
        if (!known_ || ix != ix_ || iy != iy_) {
            a_ = hash01(ix, iy, seed_), b_ = hash01(ix + 1, iy, seed_);
            c_ = hash01(ix, iy + 1, seed_), d_ = hash01(ix + 1, iy + 1, seed_);
            ix_ = ix, iy_ = iy, known_ = true;
        }
        const float tx = x.weight, ty = y.weight;
        return (a_ + (b_ - a_) * tx) + ((c_ + (d_ - c_) * tx) - (a_ + (b_ - a_) * tx)) * ty;
    }

private:
    std::uint32_t seed_;
    bool known_ = false;
    std::int64_t ix_ = 0, iy_ = 0;
    float a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};
inline float valueNoise(float x, float y, std::uint32_t seed) { return ValueNoiseCells(seed)(x, y); }
// Value noise with a third, animated dimension (two slices mixed); ValueNoise3Cells at
// one z for a run of points (x, y), as ValueNoiseCells.
class ValueNoise3Cells {
public:
    ValueNoise3Cells(float z, std::uint32_t seed) : ValueNoise3Cells(slice(z), seed) {}
    using Place = ValueNoiseCells::Place;
    float operator()(float x, float y) { return (*this)(Place(x), Place(y)); }
    float operator()(const Place &x, const Place &y)
    {
        const float a = lower_(x, y), b = upper_(x, y);
        return a + (b - a) * weight_;
    }

private:
    struct Slice {
        std::uint32_t index;
        float weight;
    };
    static Slice slice(float z)
    {
        z = std::clamp(z, -1.0e6f, 1.0e6f);
        const float fz = floorOf(z);
        return {static_cast<std::uint32_t>(static_cast<std::int64_t>(fz)), smooth(z - fz)};
    }
    ValueNoise3Cells(Slice s, std::uint32_t seed)
        : lower_(mix32(seed ^ s.index)), upper_(mix32(seed ^ (s.index + 1))), weight_(s.weight)
    {
    }
    ValueNoiseCells lower_, upper_;
    float weight_;
};
inline float valueNoise3(float x, float y, float z, std::uint32_t seed) { return ValueNoise3Cells(z, seed)(x, y); }

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float smoothstep(float e0, float e1, float v)
{
    if (!(e1 > e0))
        return v < e0 ? 0.0f : 1.0f;
    return smooth(clamp01((v - e0) / (e1 - e0)));
}
inline Float4 lerp4(Float4 a, Float4 b, float t) { return a + (b - a) * t; }

// The texel nearest to (x, y), clamped to the texture's edge.
inline Float4 readClamped(const TextureAccess &t, std::int64_t x, std::int64_t y)
{
    const auto w = static_cast<std::int64_t>(t.width()), h = static_cast<std::int64_t>(t.height());
    return t.read(static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, w - 1)),
                  static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, h - 1)));
}
// One axis of a bilinear read at a pixel coordinate (texel centres at +0.5): the
// coordinate made finite and held to ±4e6, the texels either side of it clamped to
// the texture's edge, and the fraction towards the second.
struct BilinearTap {
    std::size_t first, second;
    float t;
};
inline BilinearTap bilinearTap(float v, std::size_t size)
{
    const float limit = 4.0e6f;
    v = std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0f;
    const float p = v - 0.5f, f = floorOf(p);
    const auto i = static_cast<std::int64_t>(f), last = static_cast<std::int64_t>(size) - 1;
    return {static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last)),
            static_cast<std::size_t>(std::clamp<std::int64_t>(i + 1, 0, last)), p - f};
}
// Bilinear read at pixel coordinates (texel centres at +0.5), edges clamped.
inline Float4 readBilinear(const TextureAccess &t, float x, float y)
{
    const BilinearTap tx = bilinearTap(x, t.width()), ty = bilinearTap(y, t.height());
    const Float4 a = t.read(tx.first, ty.first), b = t.read(tx.second, ty.first);
    const Float4 c = t.read(tx.first, ty.second), d = t.read(tx.second, ty.second);
    return lerp4(lerp4(a, b, tx.t), lerp4(c, d, tx.t), ty.t);
}

inline float luma(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// Calls f(x, y, in) for every position of the region inside `dst` and writes what it
// returns; `in` is the source texel at the same position (or transparent black when
// `src` is unbound or smaller). Rows go through one buffer per worker.
// forEachPixelOfTwo gives f a second texel, of `second` (clamped to its edge, or
// transparent black when unbound), at the same position.
namespace detail {
// Texels x0 … x0 + n − 1 of row y of `src` as forEachPixel gives them.
inline void readRowOrEdge(const TextureAccess &src, std::size_t x0, std::size_t y, std::size_t n, Float4 *out)
{
    if (src.valid() && src.width() >= x0 + n && src.height() > y)
        src.readRow(x0, y, 0, n, out);
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = src.valid() && src.width() > 0 && src.height() > 0
                         ? readClamped(src, static_cast<std::int64_t>(x0 + i), static_cast<std::int64_t>(y))
                         : Float4{};
}
}  // namespace detail
template<typename F>
void forEachPixel(const TextureAccess &src, const TextureAccess &dst, const GridRegion &r, F f)
{
    if (!dst.valid())
        return;
    const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
    if (r.x0 >= x1 || r.y0 >= y1)
        return;
    const std::size_t n = x1 - r.x0;
    thread_local std::vector<Float4> in, out;
    in.resize(n);
    out.resize(n);
    for (std::size_t y = r.y0; y < y1; ++y) {
        detail::readRowOrEdge(src, r.x0, y, n, in.data());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = f(r.x0 + i, y, in[i]);
        dst.writeRow(r.x0, y, 0, n, out.data());
    }
}
template<typename F>
void forEachPixelOfTwo(const TextureAccess &src, const TextureAccess &second, const TextureAccess &dst,
                       const GridRegion &r, F f)
{
    thread_local std::vector<Float4> row;
    std::size_t rowY = ~std::size_t{0};
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        if (y != rowY) {
            row.resize(std::min(r.x1, dst.width()) - r.x0);
            detail::readRowOrEdge(second, r.x0, y, row.size(), row.data());
            rowY = y;
        }
        return f(x, y, in, row[x - r.x0]);
    });
}

// What a kernel works out from a pixel's row alone (noise down the picture, a row's
// shift), once per row of the region instead of once per pixel: `of(y)` runs when the
// row changes, and gives the same value as it would per pixel.
template<typename Of>
class PerRow {
public:
    explicit PerRow(Of of) : of_(std::move(of)) {}
    const auto &operator()(std::size_t y)
    {
        if (!known_ || y != y_) {
            value_ = of_(y);
            y_ = y;
            known_ = true;
        }
        return value_;
    }

private:
    Of of_;
    std::size_t y_ = 0;
    bool known_ = false;
    std::invoke_result_t<Of, std::size_t> value_{};
};

// The position of a pixel centre in [0, 1] of the texture.
inline Float2 uvOf(std::size_t x, std::size_t y, const TextureAccess &t)
{
    return {(static_cast<float>(x) + 0.5f) / static_cast<float>(t.width()),
            (static_cast<float>(y) + 0.5f) / static_cast<float>(t.height())};
}

// One kernel of a family file and what it declares.
struct NodeKernel {
    std::string name;
    KernelFunction kernel;
    std::vector<ArgumentStructure> structures;
    std::uint32_t writtenTextures = ~0u;
};
inline ArgumentStructure globalArguments() { return {0, {ArgumentType::float1, ArgumentType::float1}}; }
inline ArgumentStructure uvMapArguments() { return {1, {ArgumentType::long1, ArgumentType::boolean}}; }
// `count` floats at buffer 2.
inline std::vector<ArgumentType> floats(std::size_t count) { return std::vector<ArgumentType>(count, ArgumentType::float1); }
inline std::vector<ArgumentStructure> standardArguments(std::vector<ArgumentType> parameters)
{
    return {globalArguments(), uvMapArguments(), {2, std::move(parameters)}};
}
inline std::uint32_t textureBits(std::initializer_list<std::size_t> indices)
{
    std::uint32_t bits = 0;
    for (std::size_t i : indices)
        bits |= 1u << i;
    return bits;
}

void addOpticsKernels(std::vector<NodeKernel> &out);
void addFilmKernels(std::vector<NodeKernel> &out);
void addVHSKernels(std::vector<NodeKernel> &out);
void addGeneratorKernels(std::vector<NodeKernel> &out);
void addFrameKernels(std::vector<NodeKernel> &out);

// The hue circle at full value: hue in [0, 1) (wrapped), saturation s.
inline Float4 hueColor(float hue, float s)
{
    hue = hue - std::floor(hue);
    const float h6 = hue * 6.0f;
    const float r = clamp01(std::fabs(h6 - 3.0f) - 1.0f);
    const float g = clamp01(2.0f - std::fabs(h6 - 2.0f));
    const float b = clamp01(2.0f - std::fabs(h6 - 4.0f));
    return Float4{1.0f + (r - 1.0f) * s, 1.0f + (g - 1.0f) * s, 1.0f + (b - 1.0f) * s, 1.0f};
}

}  // namespace platform::gpu::effectnodes
