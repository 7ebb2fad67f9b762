// Texture sampling with the GPU's conventions: texel i covers [i, i + 1) in texel
// space, its centre is at i + 0.5; normalised coordinates are scaled by the size;
// linear filtering weighs the two nearest texel centres on each axis.

#include <Platform/GPU/Shader.h>

#include <cmath>

namespace platform::gpu {

namespace {

// The texel index along one axis under an address mode; -1 when the sample lies
// outside and the mode gives the border.
inline long address(long i, long n, SamplerAddressMode mode)
{
    switch (mode) {
    case SamplerAddressMode::repeat: return ((i % n) + n) % n;
    case SamplerAddressMode::clampToZero: return (i < 0 || i >= n) ? -1 : i;
    case SamplerAddressMode::clampToEdge: break;
    }
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Texel-space coordinate, kept finite and in a range where floor() fits a long.
float texelSpace(float c, std::size_t size, bool normalized)
{
    const float u = normalized ? c * static_cast<float>(size) : c;
    return u > -1.0e7f ? (u < 1.0e7f ? u : 1.0e7f) : (u == u ? -1.0e7f : 0.0f);
}

Float4 border(PixelFormat format)
{
    return pixelFormatInfo(format).channels == 4 ? Float4{0, 0, 0, 0} : Float4{0, 0, 0, 1};
}

struct Axis {
    long i0, i1;  // addressed texel indices (−1: border)
    float weight; // of i1
};

// floor() for the bounded values texelSpace() gives.
inline long floorToLong(float v)
{
    const long i = static_cast<long>(v);
    return static_cast<float>(i) > v ? i - 1 : i;
}

inline Axis linearAxis(float u, std::size_t n, SamplerAddressMode mode)
{
    const float s = u - 0.5f;
    const long i = floorToLong(s);
    return {address(i, static_cast<long>(n), mode), address(i + 1, static_cast<long>(n), mode),
            s - static_cast<float>(i)};
}

inline long nearestAxis(float u, std::size_t n, SamplerAddressMode mode)
{
    return address(floorToLong(u), static_cast<long>(n), mode);
}

}  // namespace

Float4 TextureAccess::sample(const SamplerDescriptor &s, Float2 c) const
{
    if (!valid())
        return {};
    const float u = texelSpace(c.x, width_, s.normalizedCoordinates);
    const float v = texelSpace(c.y, height_, s.normalizedCoordinates);
    const auto fetch = [&](long x, long y) {
        return (x < 0 || y < 0) ? border(format_) : read(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
    };
    if (s.magFilter == SamplerFilter::nearest)
        return fetch(nearestAxis(u, width_, s.sAddressMode), nearestAxis(v, height_, s.tAddressMode));
    const Axis ax = linearAxis(u, width_, s.sAddressMode);
    const Axis ay = linearAxis(v, height_, s.tAddressMode);
    const Float4 top = mix(fetch(ax.i0, ay.i0), fetch(ax.i1, ay.i0), ax.weight);
    const Float4 bottom = mix(fetch(ax.i0, ay.i1), fetch(ax.i1, ay.i1), ax.weight);
    return mix(top, bottom, ay.weight);
}

Float4 TextureAccess::sample(const SamplerDescriptor &s, Float3 c) const
{
    if (!valid())
        return {};
    const float u = texelSpace(c.x, width_, s.normalizedCoordinates);
    const float v = texelSpace(c.y, height_, s.normalizedCoordinates);
    const float w = texelSpace(c.z, depth_, s.normalizedCoordinates);
    const auto fetch = [&](long x, long y, long z) {
        return (x < 0 || y < 0 || z < 0)
                   ? border(format_)
                   : read(static_cast<std::size_t>(x), static_cast<std::size_t>(y), static_cast<std::size_t>(z));
    };
    if (s.magFilter == SamplerFilter::nearest)
        return fetch(nearestAxis(u, width_, s.sAddressMode), nearestAxis(v, height_, s.tAddressMode),
                     nearestAxis(w, depth_, s.rAddressMode));
    const Axis ax = linearAxis(u, width_, s.sAddressMode);
    const Axis ay = linearAxis(v, height_, s.tAddressMode);
    const Axis az = linearAxis(w, depth_, s.rAddressMode);
    const auto plane = [&](long z) {
        const Float4 top = mix(fetch(ax.i0, ay.i0, z), fetch(ax.i1, ay.i0, z), ax.weight);
        const Float4 bottom = mix(fetch(ax.i0, ay.i1, z), fetch(ax.i1, ay.i1, z), ax.weight);
        return mix(top, bottom, ay.weight);
    };
    return mix(plane(az.i0), plane(az.i1), az.weight);
}

}  // namespace platform::gpu
