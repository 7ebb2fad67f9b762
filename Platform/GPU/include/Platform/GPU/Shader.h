#pragma once
// What shader functions see. A shader function of this layer is a C++ function
// registered in a library under its name (Library.h):
//
// - a kernel runs over a rectangular region of its grid (many threads per call, never
//   one call per thread). Grids made with dispatchThreadgroups may overrun the
//   kernel's output; like on a GPU, the kernel skips positions outside it.
// - a vertex function turns one vertex index into a clip-space position and up to
//   kMaxVaryings varyings;
// - a fragment function processes a horizontal span of covered pixels of one
//   primitive. It reads the current values of the colour attachments (programmable
//   blending) and writes the new values in place; values are rounded to each
//   attachment's pixel format after every call, as tile memory holds them.
//
// Coordinates follow the phone platform's GPU conventions: texel centres at +0.5,
// normalised texture coordinates with (0, 0) at the top-left corner, window
// coordinates with y down, clip space with y up.

#include <Platform/GPU/Half.h>
#include <Platform/GPU/Types.h>
#include <Platform/GPU/Vector.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace platform::gpu {

// Direct access to a texture's texels for shader functions. Coordinates must lie
// inside the texture (the caller checks, as GPU code does); an unbound access has
// valid() false and size 0.
class TextureAccess {
public:
    TextureAccess() = default;
    TextureAccess(std::byte *base, PixelFormat format, std::size_t width, std::size_t height, std::size_t depth,
                  std::size_t bytesPerRow, std::size_t bytesPerImage);

    bool valid() const { return base_ != nullptr; }
    PixelFormat pixelFormat() const { return format_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t depth() const { return depth_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t bytesPerImage() const { return bytesPerImage_; }

    std::byte *texelAddress(std::size_t x, std::size_t y, std::size_t z = 0) const
    {
        return base_ + z * bytesPerImage_ + y * bytesPerRow_ + x * bytesPerPixel_;
    }

    // One texel as (r, g, b, a).
    Float4 read(std::size_t x, std::size_t y, std::size_t z = 0) const { return decode(texelAddress(x, y, z)); }
    // Writes one texel, converted to the pixel format (unorm: clamped to [0, 1] and
    // rounded to nearest even; half: rounded to nearest even).
    void write(Float4 value, std::size_t x, std::size_t y, std::size_t z = 0) const
    {
        encode(value, texelAddress(x, y, z));
    }
    // `count` texels of one row from (x, y, z) rightwards.
    void readRow(std::size_t x, std::size_t y, std::size_t z, std::size_t count, Float4 *out) const;
    void writeRow(std::size_t x, std::size_t y, std::size_t z, std::size_t count, const Float4 *values) const;

    // Sampling with a sampler's filter and addressing (Sampling.cpp); coordinates are
    // normalised unless the sampler says otherwise.
    Float4 sample(const SamplerDescriptor &sampler, Float2 coordinate) const;
    Float4 sample(const SamplerDescriptor &sampler, Float3 coordinate) const;

    Float4 decode(const std::byte *texel) const;
    void encode(Float4 value, std::byte *texel) const;

private:
    std::byte *base_ = nullptr;
    PixelFormat format_ = PixelFormat::invalid;
    std::size_t width_ = 0, height_ = 0, depth_ = 0;
    std::size_t bytesPerRow_ = 0, bytesPerImage_ = 0;
    std::size_t bytesPerPixel_ = 0;
};

// Rounds a value in [0, 2^23) to the nearest integer, ties to even: adding and
// taking away 2^23 leaves no fraction bits (the default rounding mode rounds to
// nearest even). Inline code where rintf would be a library call.
inline float roundToIntegerEven(float nonNegative)
{
    return (nonNegative + 8388608.0f) - 8388608.0f;
}

// Converting single values to a pixel format's storage: clamped to [0, 1] (NaN gives
// 0), scaled and rounded to nearest even.
inline std::uint8_t toUnorm8(float value)
{
    return static_cast<std::uint8_t>(roundToIntegerEven(saturate(value) * 255.0f));
}
inline std::uint16_t toUnorm16(float value)
{
    return static_cast<std::uint16_t>(roundToIntegerEven(saturate(value) * 65535.0f));
}
// `value` as it reads back after being stored in `format`.
Float4 roundToPixelFormat(PixelFormat format, Float4 value);
// The same for `count` values in place (what tile memory holds after a draw).
void roundToPixelFormat(PixelFormat format, Float4 *values, std::size_t count);

// The arguments bound at the indices of one shader stage.
struct BoundArguments {
    std::array<TextureAccess, kMaxTextureArguments> textures{};
    std::array<std::span<std::byte>, kMaxBufferArguments> buffers{};  // buffers and bytes share the indices
    std::array<std::optional<SamplerDescriptor>, kMaxSamplerArguments> samplers{};

    TextureAccess texture(std::size_t index) const { return index < textures.size() ? textures[index] : TextureAccess{}; }
    std::span<std::byte> buffer(std::size_t index) const
    {
        return index < buffers.size() ? buffers[index] : std::span<std::byte>{};
    }
    // The first sizeof(T) bytes bound at `index`, or none when fewer are bound.
    template<typename T>
    std::optional<T> value(std::size_t index) const
    {
        const auto bytes = buffer(index);
        if (bytes.size() < sizeof(T))
            return std::nullopt;
        T v;
        std::memcpy(&v, bytes.data(), sizeof(T));
        return v;
    }
    std::optional<SamplerDescriptor> sampler(std::size_t index) const
    {
        return index < samplers.size() ? samplers[index] : std::nullopt;
    }
};

// Grid positions [x0, x1) × [y0, y1) × [z0, z1).
struct GridRegion {
    std::size_t x0 = 0, y0 = 0, z0 = 0;
    std::size_t x1 = 0, y1 = 0, z1 = 0;
};

struct KernelContext {
    const BoundArguments &arguments;
    Size gridSize;               // threads in the whole grid
    Size threadsPerThreadgroup;  // as dispatched
};
using KernelFunction = void (*)(const KernelContext &context, const GridRegion &region);

struct VertexOut {
    Float4 position;  // clip space
    std::array<Float4, kMaxVaryings> varyings{};
};
struct VertexContext {
    const BoundArguments &arguments;
    Size targetSize;  // render target width and height
};
using VertexFunction = void (*)(const VertexContext &context, std::uint32_t vertexId, std::uint32_t instanceId,
                                VertexOut &out);

// Pixels (x0 + i, y) for i in [0, count) of one primitive.
struct FragmentSpan {
    std::size_t y = 0;
    std::size_t x0 = 0;
    std::size_t count = 0;
    std::uint32_t instanceId = 0;
    std::array<Float4, kMaxVaryings> varyings{};      // at the centre of pixel x0
    std::array<Float4, kMaxVaryings> varyingSteps{};  // change per pixel to the right
    // colors[a][i]: attachment a's value at pixel x0 + i, read and written in place;
    // null for attachments the pass does not have.
    std::array<Float4 *, kMaxColorAttachments> colors{};
    // The function's answer: bit a set when it has left what it wrote to attachment a
    // rounded to that attachment's pixel format itself (the layer then leaves it).
    mutable std::uint32_t roundedAttachments = 0;

    Float4 varying(std::size_t index, std::size_t i) const
    {
        return varyings[index] + varyingSteps[index] * static_cast<float>(i);
    }
};
struct FragmentContext {
    const BoundArguments &arguments;
    Size targetSize;
    std::array<PixelFormat, kMaxColorAttachments> attachmentFormats{};
};
using FragmentFunction = void (*)(const FragmentContext &context, const FragmentSpan &span);

enum class FunctionKind : std::uint8_t { vertex, fragment, kernel };

// One function of a library.
struct FunctionDescriptor {
    std::string name;
    FunctionKind kind = FunctionKind::kernel;
    KernelFunction kernel = nullptr;
    VertexFunction vertex = nullptr;
    FragmentFunction fragment = nullptr;
    // Fragment functions: bit a set for every colour attachment a the function writes;
    // a render pipeline needs a pixel format for each of them.
    std::uint32_t colorOutputMask = 1;
    // Fragment functions: bit a set for every colour attachment a that the function
    // sets at every pixel of every span without reading it first (the don't-care
    // loads of a pass whose first draw covers a tile are then left out).
    std::uint32_t colorOverwriteMask = 0;
    // Kernels: what the compute pipeline state reports.
    std::uint32_t threadExecutionWidth = 32;
    std::uint32_t maxTotalThreadsPerThreadgroup = 1024;
    // Bit i set for every texture index i the function may write (all, unless it says
    // less): which passes meet in memory that one of them writes.
    std::uint32_t writtenTextures = ~0u;

    // Kernels: bit i set for every texture index i that the kernel reads and writes
    // only at its own grid position: consecutive passes over grids of one width that
    // meet only in such textures run tile by tile together (each tile through all of
    // them while it is in the cache).
    std::uint32_t pixelLocalTextures = 0;

    // The same function, writing only the textures at `indices`.
    FunctionDescriptor writing(std::initializer_list<std::size_t> indices) &&
    {
        writtenTextures = 0;
        for (std::size_t i : indices)
            writtenTextures |= 1u << i;
        return std::move(*this);
    }
    // The same kernel, touching the textures at `indices` only at its own grid position.
    FunctionDescriptor pixelLocal(std::initializer_list<std::size_t> indices) &&
    {
        pixelLocalTextures = 0;
        for (std::size_t i : indices)
            pixelLocalTextures |= 1u << i;
        return std::move(*this);
    }

    static FunctionDescriptor makeKernel(std::string name, KernelFunction function);
    static FunctionDescriptor makeVertex(std::string name, VertexFunction function);
    static FunctionDescriptor makeFragment(std::string name, FragmentFunction function,
                                           std::uint32_t colorOutputMask = 1, std::uint32_t colorOverwriteMask = 0);
};

inline Float4 TextureAccess::decode(const std::byte *t) const
{
    constexpr float k8 = 1.0f / 255.0f;
    constexpr float k16 = 1.0f / 65535.0f;
    const auto u8 = [t](int i) { return static_cast<float>(std::to_integer<std::uint8_t>(t[i])); };
    const auto u16 = [t](int i) {
        std::uint16_t v;
        std::memcpy(&v, t + 2 * i, 2);
        return v;
    };
    const auto f32 = [t](int i) {
        float v;
        std::memcpy(&v, t + 4 * i, 4);
        return v;
    };
    switch (format_) {
    case PixelFormat::r8Unorm: return {u8(0) * k8, 0.0f, 0.0f, 1.0f};
    case PixelFormat::rg8Unorm: return {u8(0) * k8, u8(1) * k8, 0.0f, 1.0f};
    case PixelFormat::rgba8Unorm: return {u8(0) * k8, u8(1) * k8, u8(2) * k8, u8(3) * k8};
    case PixelFormat::bgra8Unorm: return {u8(2) * k8, u8(1) * k8, u8(0) * k8, u8(3) * k8};
    case PixelFormat::r16Unorm: return {u16(0) * k16, 0.0f, 0.0f, 1.0f};
    case PixelFormat::rg16Unorm: return {u16(0) * k16, u16(1) * k16, 0.0f, 1.0f};
    case PixelFormat::r16Float: return {halfToFloat(u16(0)), 0.0f, 0.0f, 1.0f};
    case PixelFormat::rg16Float: return {halfToFloat(u16(0)), halfToFloat(u16(1)), 0.0f, 1.0f};
    case PixelFormat::rgba16Float:
        return {halfToFloat(u16(0)), halfToFloat(u16(1)), halfToFloat(u16(2)), halfToFloat(u16(3))};
    case PixelFormat::r32Float: return {f32(0), 0.0f, 0.0f, 1.0f};
    case PixelFormat::rgba32Float: return {f32(0), f32(1), f32(2), f32(3)};
    case PixelFormat::invalid: break;
    }
    return {};
}

inline void TextureAccess::encode(Float4 v, std::byte *t) const
{
    const auto u8 = [t](int i, float f) { t[i] = std::byte{toUnorm8(f)}; };
    const auto u16 = [t](int i, std::uint16_t h) { std::memcpy(t + 2 * i, &h, 2); };
    const auto f32 = [t](int i, float f) { std::memcpy(t + 4 * i, &f, 4); };
    switch (format_) {
    case PixelFormat::r8Unorm: u8(0, v.x); return;
    case PixelFormat::rg8Unorm: u8(0, v.x); u8(1, v.y); return;
    case PixelFormat::rgba8Unorm: u8(0, v.x); u8(1, v.y); u8(2, v.z); u8(3, v.w); return;
    case PixelFormat::bgra8Unorm: u8(0, v.z); u8(1, v.y); u8(2, v.x); u8(3, v.w); return;
    case PixelFormat::r16Unorm: u16(0, toUnorm16(v.x)); return;
    case PixelFormat::rg16Unorm: u16(0, toUnorm16(v.x)); u16(1, toUnorm16(v.y)); return;
    case PixelFormat::r16Float: u16(0, floatToHalf(v.x)); return;
    case PixelFormat::rg16Float: u16(0, floatToHalf(v.x)); u16(1, floatToHalf(v.y)); return;
    case PixelFormat::rgba16Float:
        u16(0, floatToHalf(v.x)); u16(1, floatToHalf(v.y)); u16(2, floatToHalf(v.z)); u16(3, floatToHalf(v.w));
        return;
    case PixelFormat::r32Float: f32(0, v.x); return;
    case PixelFormat::rgba32Float: f32(0, v.x); f32(1, v.y); f32(2, v.z); f32(3, v.w); return;
    case PixelFormat::invalid: return;
    }
}

}  // namespace platform::gpu
