#pragma once
// Plain values of the GPU layer: sizes and regions, pixel formats, resource options,
// render-pass actions and the layer's error enumerations.
//
// Enumerations that have a numeric value on the phone platform's GPU API keep that
// value, because stored settings and the frame engine's tables name them by number.

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

// A size in texels (or threads). Two sizes compare equal when their width and height
// are equal: the depth is ignored, as the frame engine expects of 2-D image sizes
// (depth 0 and depth 1 both describe one layer). Use sameExtent() to compare all three.
struct Size {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 1;

    friend bool operator==(const Size &a, const Size &b) { return a.width == b.width && a.height == b.height; }
};
inline bool sameExtent(const Size &a, const Size &b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

struct Origin {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t z = 0;
    friend bool operator==(const Origin &, const Origin &) = default;
};

struct Region {
    Origin origin;
    Size size;
};
inline Region makeRegion(std::size_t width, std::size_t height, std::size_t depth = 1)
{
    return Region{Origin{}, Size{width, height, depth}};
}

// Pixel formats (numeric values of the phone platform's API).
//
// Memory layout, one texel, lowest address first:
//   r8Unorm      R (1 byte)            rg8Unorm     R G (1 byte each)
//   r16Unorm     R (uint16)            rg16Unorm    R G (uint16 each)
//   r16Float     R (binary16)          rg16Float    R G (binary16 each)
//   r32Float     R (binary32)
//   rgba8Unorm   R G B A               bgra8Unorm   B G R A (1 byte each)
//   rgba16Float  R G B A (binary16)    rgba32Float  R G B A (binary32)
// Shaders see every format as (r, g, b, a): missing colour channels read 0, a missing
// alpha reads 1.
enum class PixelFormat : std::uint32_t {
    invalid = 0,
    r8Unorm = 10,
    r16Unorm = 20,
    r16Float = 25,
    rg8Unorm = 30,
    r32Float = 55,
    rg16Unorm = 60,
    rg16Float = 65,
    rgba8Unorm = 70,
    bgra8Unorm = 80,
    rgba16Float = 115,
    rgba32Float = 125,
};

enum class ComponentType : std::uint8_t { unorm8, unorm16, float16, float32 };

struct PixelFormatInfo {
    PixelFormat format = PixelFormat::invalid;
    const char *name = "invalid";
    std::uint8_t bytesPerPixel = 0;
    std::uint8_t channels = 0;  // stored channels
    ComponentType component = ComponentType::unorm8;
    bool bgr = false;           // stored as B G R A
};
// Facts about a format; `bytesPerPixel` is 0 for invalid and unknown values.
const PixelFormatInfo &pixelFormatInfo(PixelFormat format);
inline bool isValid(PixelFormat format) { return pixelFormatInfo(format).bytesPerPixel != 0; }

enum class TextureType : std::uint8_t {
    type2D = 2,
    type3D = 7,
};

// Texture usage flags (combine with |).
enum class TextureUsage : std::uint32_t {
    unknown = 0,
    shaderRead = 1,
    shaderWrite = 2,
    renderTarget = 4,
    pixelFormatView = 16,
};
constexpr TextureUsage operator|(TextureUsage a, TextureUsage b)
{
    return static_cast<TextureUsage>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool contains(TextureUsage set, TextureUsage flag)
{
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) == static_cast<std::uint32_t>(flag);
}

// Where a resource lives. Shared: the CPU reads and writes it (contents(), getBytes,
// replaceRegion). Private: only GPU work (kernels, render passes, blits) touches it;
// CPU access is refused with GPUError::privateStorage.
enum class StorageMode : std::uint8_t {
    shared = 0,
    privateStorage = 2,
};

enum class LoadAction : std::uint8_t { dontCare = 0, load = 1, clear = 2 };
enum class StoreAction : std::uint8_t { dontCare = 0, store = 1 };

enum class PrimitiveType : std::uint8_t {
    point = 0,
    line = 1,
    lineStrip = 2,
    triangle = 3,
    triangleStrip = 4,
};

struct ClearColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
};

struct Viewport {
    double originX = 0.0;
    double originY = 0.0;
    double width = 0.0;
    double height = 0.0;
    double znear = 0.0;
    double zfar = 1.0;
};

struct ScissorRect {
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

enum class SamplerFilter : std::uint8_t { nearest = 0, linear = 1 };
enum class SamplerAddressMode : std::uint8_t {
    clampToEdge = 0,
    repeat = 2,
    clampToZero = 4,
};

// How a shader samples a texture. Textures here have one mipmap level, so the
// magnification filter decides; minFilter is kept for parity and must equal it.
struct SamplerDescriptor {
    SamplerFilter minFilter = SamplerFilter::nearest;
    SamplerFilter magFilter = SamplerFilter::nearest;
    SamplerAddressMode sAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::clampToEdge;
    bool normalizedCoordinates = true;
};

// Errors of the synchronous calls of the layer (resource creation, CPU access,
// libraries, pipeline states, encoders).
enum class GPUError {
    invalidDescriptor,      // a size of 0, a 2-D texture with depth > 1, mipmaps, …
    unsupportedPixelFormat,
    sizeOutOfRange,         // beyond the device's limits
    outOfMemory,
    invalidExternalMemory,  // null memory, a row stride too small or misaligned memory
    privateStorage,         // CPU access to a resource in private storage
    regionOutOfBounds,
    invalidBytesPerRow,
    libraryNotFound,
    functionNotFound,
    wrongFunctionKind,      // e.g. a fragment function where a kernel is needed
    missingAttachmentFormat,  // a fragment function writes an attachment with no format
    tooManyAttachments,
    invalidRenderPass,      // no attachment, attachments of different sizes, not a render target
    encoderAlreadyOpen,
    commandBufferCommitted,
};
const char *text(GPUError error);

// Why a committed command buffer ended in the error state.
enum class CommandBufferError {
    internal,       // a shader function failed while running
    invalidUsage,   // the encoded commands were invalid (see the buffer's errorDetail())
};
const char *text(CommandBufferError error);

// Limits of the device.
inline constexpr std::size_t kMaxTextureSize2D = 16384;
inline constexpr std::size_t kMaxTextureSize3D = 2048;
inline constexpr std::size_t kMaxBufferLength = std::size_t{1} << 32;
inline constexpr std::size_t kMaxColorAttachments = 8;
inline constexpr std::size_t kMaxBufferArguments = 31;
inline constexpr std::size_t kMaxTextureArguments = 31;
inline constexpr std::size_t kMaxSamplerArguments = 16;
inline constexpr std::size_t kMaxVaryings = 4;

}  // namespace platform::gpu
