/*
 * Looks up pixel formats, turns error codes into messages, fills in descriptors and rounds colours
 * to the values a format can store. A single colour is rounded by encoding and decoding it through
 * TextureAccess. A row is rounded in place: the CPU checks pick an AVX2 or SSE4.1 loop for
 * normalised formats, and a portable loop finishes the pixels that loop left. Labels and the
 * capture depth are the mutable state, read and written under their object's mutex.
 */
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Shader.h>
#include <Platform/GPU/Types.h>
#include <Platform/GPU/VectorVariants.h>

#include "CpuFeatures.h"
#include "Rows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::gpu {

namespace {

// pixelFormatInfo() picks these rows by fixed index, so a row inserted in the middle shifts the
// ones after it and their cases must be renumbered. The two numbers are bytes per pixel and
// channels: rg16Float has 2 channels of 2 bytes, hence 4 and 2.
constexpr std::array<PixelFormatInfo, 11> kFormats = {{
    {PixelFormat::r8Unorm, "r8Unorm", 1, 1, ComponentType::unorm8, false},
    {PixelFormat::r16Unorm, "r16Unorm", 2, 1, ComponentType::unorm16, false},
    {PixelFormat::r16Float, "r16Float", 2, 1, ComponentType::float16, false},
    {PixelFormat::rg8Unorm, "rg8Unorm", 2, 2, ComponentType::unorm8, false},
    {PixelFormat::r32Float, "r32Float", 4, 1, ComponentType::float32, false},
    {PixelFormat::rg16Unorm, "rg16Unorm", 4, 2, ComponentType::unorm16, false},
    {PixelFormat::rg16Float, "rg16Float", 4, 2, ComponentType::float16, false},
    {PixelFormat::rgba8Unorm, "rgba8Unorm", 4, 4, ComponentType::unorm8, false},
    {PixelFormat::bgra8Unorm, "bgra8Unorm", 4, 4, ComponentType::unorm8, true},
    {PixelFormat::rgba16Float, "rgba16Float", 8, 4, ComponentType::float16, false},
    {PixelFormat::rgba32Float, "rgba32Float", 16, 4, ComponentType::float32, false},
}};

// Has static storage like the table, so the reference pixelFormatInfo() returns stays good for the
// whole run in the failure case too.
constexpr PixelFormatInfo kInvalid{};

}  // namespace

const PixelFormatInfo &pixelFormatInfo(PixelFormat format)
{
    // There is no default label, so a compiler with switch warnings on can point at a format added
    // without a case. A value outside the enumeration also ends at kInvalid.
    switch (format) {
    case PixelFormat::r8Unorm: return kFormats[0];
    case PixelFormat::r16Unorm: return kFormats[1];
    case PixelFormat::r16Float: return kFormats[2];
    case PixelFormat::rg8Unorm: return kFormats[3];
    case PixelFormat::r32Float: return kFormats[4];
    case PixelFormat::rg16Unorm: return kFormats[5];
    case PixelFormat::rg16Float: return kFormats[6];
    case PixelFormat::rgba8Unorm: return kFormats[7];
    case PixelFormat::bgra8Unorm: return kFormats[8];
    case PixelFormat::rgba16Float: return kFormats[9];
    case PixelFormat::rgba32Float: return kFormats[10];
    case PixelFormat::invalid: break;
    }
    return kInvalid;
}

// Returns string literals, which the caller may keep but must not free. A number cast to the enum
// that matches no case gets the last text, so the result is never null.
const char *text(GPUError error)
{
    switch (error) {
    case GPUError::invalidDescriptor: return "The descriptor is invalid";
    case GPUError::unsupportedPixelFormat: return "The pixel format is not supported";
    case GPUError::sizeOutOfRange: return "The size is beyond the device's limits";
    case GPUError::outOfMemory: return "Out of memory";
    case GPUError::invalidExternalMemory: return "The external memory cannot hold the texture";
    case GPUError::privateStorage: return "The resource is in private storage and not accessible to the CPU";
    case GPUError::regionOutOfBounds: return "The region lies outside the texture";
    case GPUError::invalidBytesPerRow: return "The row stride is smaller than a row";
    case GPUError::libraryNotFound: return "No library is registered under that name";
    case GPUError::functionNotFound: return "The library has no function of that name";
    case GPUError::wrongFunctionKind: return "The function is of the wrong kind";
    case GPUError::missingAttachmentFormat: return "The fragment function writes an attachment without pixel format";
    case GPUError::tooManyAttachments: return "Too many colour attachments";
    case GPUError::invalidRenderPass: return "The render pass is invalid";
    case GPUError::encoderAlreadyOpen: return "Another command encoder is still open";
    case GPUError::commandBufferCommitted: return "The command buffer was already committed";
    }
    return "Unknown GPU error";
}

const char *text(CommandBufferError error)
{
    switch (error) {
    case CommandBufferError::internal: return "A shader function failed";
    case CommandBufferError::invalidUsage: return "The command buffer holds invalid commands";
    }
    return "Unknown command buffer error";
}

// Fields not assigned here, such as the depth and texture type, keep the defaults of
// TextureDescriptor.
TextureDescriptor TextureDescriptor::texture2D(PixelFormat format, std::size_t width, std::size_t height,
                                               TextureUsage usage, StorageMode storageMode)
{
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    d.usage = usage;
    d.storageMode = storageMode;
    return d;
}

TextureDescriptor TextureDescriptor::texture3D(PixelFormat format, std::size_t width, std::size_t height,
                                               std::size_t depth, TextureUsage usage, StorageMode storageMode)
{
    // Starts from the 2D descriptor, so a change to what texture2D() sets reaches 3D textures as
    // well. The type and depth must be set after it.
    TextureDescriptor d = texture2D(format, width, height, usage, storageMode);
    d.textureType = TextureType::type3D;
    d.depth = depth;
    return d;
}

// Returns a copy made under the lock. A reference would let the caller read the string while
// setLabel() replaces it on another thread.
std::string Labelled::label() const
{
    std::lock_guard lock(labelMutex_);
    return label_;
}

// Takes the text by value, so a copy the caller needs is made before the lock is taken and the
// locked part is just a move.
void Labelled::setLabel(std::string label)
{
    std::lock_guard lock(labelMutex_);
    label_ = std::move(label);
}

// Sets the function pointer that belongs to the kind and leaves the other two at their defaults.
// The kind therefore tells which pointer to use; makeVertex() and makeFragment() keep the same
// rule.
FunctionDescriptor FunctionDescriptor::makeKernel(std::string name, KernelFunction function)
{
    FunctionDescriptor d;
    d.name = std::move(name);
    d.kind = FunctionKind::kernel;
    d.kernel = function;
    return d;
}

FunctionDescriptor FunctionDescriptor::makeVertex(std::string name, VertexFunction function)
{
    FunctionDescriptor d;
    d.name = std::move(name);
    d.kind = FunctionKind::vertex;
    d.vertex = function;
    return d;
}

FunctionDescriptor FunctionDescriptor::makeFragment(std::string name, FragmentFunction function,
                                                    std::uint32_t colorOutputMask, std::uint32_t colorOverwriteMask)
{
    FunctionDescriptor d;
    d.name = std::move(name);
    d.kind = FunctionKind::fragment;
    d.fragment = function;
    d.colorOutputMask = colorOutputMask;
    // An attachment the function does not write cannot count as overwritten, so the mask is cut to
    // the outputs: outputs 0b0011 with overwrites 0b0110 leave 0b0010.
    d.colorOverwriteMask = colorOverwriteMask & colorOutputMask;
    return d;
}

// Sends the colour through one texel on the stack, so the result is by construction what a texture
// of this format would read back.
Float4 roundToPixelFormat(PixelFormat format, Float4 value)
{
    // 32-bit floats in four channels lose nothing in storage, so the trip through the texel is
    // skipped.
    if (format == PixelFormat::rgba32Float)
        return value;
    // Sixteen bytes hold one texel of the widest format in the table, rgba32Float. A wider format
    // would need a larger buffer here.
    alignas(16) std::byte texel[16] = {};
    const TextureAccess access(texel, format, 1, 1, 1, sizeof texel, sizeof texel);
    access.encode(value, texel);
    return access.decode(texel);
}

namespace {

// rint(saturate(v) * scale) / scale, as encode() then decode() give it, four
// channels at a time; channels the format lacks read 0 (alpha 1).
typedef float Lanes __attribute__((vector_size(16)));

// The vector variants return how many pixels they converted; the pointer and count move past
// those, and the loop below handles the remainder, or the whole row when neither variant runs.
template<std::size_t kChannels>
void roundUnorm(Float4 *values, std::size_t count, float scale, float inverse)
{
#if defined(__x86_64__)
    if (detail::rowsAreVectorised()) {
        const std::size_t done = detail::avx2::roundUnormRow(values, count, scale, kChannels);
        values += done;
        count -= done;
    } else if (detail::rowsRunSSE41()) {
        const std::size_t done = detail::sse41::roundUnormRow(values, count, scale, kChannels);
        values += done;
        count -= done;
    }
#endif
    // 8388608 is 2^23, where neighbouring floats lie 1 apart. Adding it to a value in 0 to 65535
    // rounds away the fraction, and subtracting it leaves the integer: 0.5 × 255 = 127.5 becomes
    // 128, as ties go to even. Compiler options that let float sums be reordered would cancel the
    // pair and lose the rounding.
    const Lanes zero{0, 0, 0, 0}, one{1, 1, 1, 1}, magic{8388608.0f, 8388608.0f, 8388608.0f, 8388608.0f};
    // Multiplying by keep clears the channels the format lacks, and fill then sets a missing alpha
    // to 1. For two channels they are {1, 1, 0, 0} and {0, 0, 0, 1}.
    const Lanes keep{1, kChannels > 1 ? 1.0f : 0.0f, kChannels > 2 ? 1.0f : 0.0f, kChannels > 3 ? 1.0f : 0.0f};
    const Lanes fill{0, 0, 0, kChannels > 3 ? 0.0f : 1.0f};
    for (std::size_t i = 0; i < count; ++i) {
        Lanes v;
        std::memcpy(&v, &values[i], sizeof v);
        v = v > zero ? v : zero;  // NaN gives 0
        v = v < one ? v : one;
        v = ((v * scale + magic) - magic) * inverse;
        v = v * keep + fill;
        std::memcpy(static_cast<void *>(&values[i]), &v, sizeof v);
    }
}

}  // namespace

bool detail::rowsAreVectorised() { return vectorVariantsRun(); }

bool detail::rowsRunSSE41()
{
#if defined(__x86_64__)
    return detail::cpuRunsSSE41Variants();
#else
    return false;
#endif
}

bool vectorVariantsRun()
{
#if defined(__x86_64__)
    return detail::cpuRunsAVX2Variants();
#else
    return false;
#endif
}

const char *vectorVariantsAbsence()
{
#if defined(__x86_64__)
    // The overrides are tested before the hardware reason, so a capable CPU held back by a setting
    // gets that setting named and not a missing instruction set.
    if (detail::cpuRunsAVX2Variants())
        return "";
    if (detail::scalarLoopsForced())
        return "VANTOR_SCALAR_LOOPS forces the scalar loops";
    if (detail::portableLoopsForced())
        return "VANTOR_PORTABLE_LOOPS takes the road of a CPU without AVX2, FMA and F16C";
    return "this CPU lacks AVX2, FMA or F16C";
#else
    return "the vectorised variants are built for x86-64 only";
#endif
}

// The row form of the function above, rounding in place. The normalised formats differ just in
// channel count and scale.
void roundToPixelFormat(PixelFormat format, Float4 *values, std::size_t count)
{
    constexpr float k8 = 1.0f / 255.0f, k16 = 1.0f / 65535.0f;
    switch (format) {
    case PixelFormat::rgba32Float:
        return;
    case PixelFormat::r8Unorm:
        return roundUnorm<1>(values, count, 255.0f, k8);
    case PixelFormat::rg8Unorm:
        return roundUnorm<2>(values, count, 255.0f, k8);
    // Both orders share a case because Float4 holds the channels by name; the byte order in memory
    // does not change how a value rounds.
    case PixelFormat::rgba8Unorm:
    case PixelFormat::bgra8Unorm:
        return roundUnorm<4>(values, count, 255.0f, k8);
    case PixelFormat::r16Unorm:
        return roundUnorm<1>(values, count, 65535.0f, k16);
    case PixelFormat::rg16Unorm:
        return roundUnorm<2>(values, count, 65535.0f, k16);
    case PixelFormat::rgba16Float: {
        // Works in blocks of 64 pixels to keep the buffer small and on the stack: 150 pixels go as
        // 64, 64 and 22.
        std::uint16_t half[4 * 64];
        for (std::size_t done = 0; done < count; done += 64) {
            const std::size_t n = std::min<std::size_t>(64, count - done);
            // Treats the pixels as one run of floats, which needs Float4 to be four floats without
            // padding.
            auto *f = reinterpret_cast<float *>(values + done);
            convertFloatToHalf(f, half, 4 * n);
            convertHalfToFloat(half, f, 4 * n);
        }
        return;
    }
    default:
        // r16Float, rg16Float and r32Float arrive here and go one pixel at a time through the
        // encode and decode.
        for (std::size_t i = 0; i < count; ++i)
            values[i] = roundToPixelFormat(format, values[i]);
    }
}

// A counter and not a flag, so scopes may nest: after two begins, one end still leaves the scope
// open.
void CaptureScope::beginScope()
{
    std::lock_guard lock(mutex_);
    ++depth_;
}

void CaptureScope::endScope()
{
    std::lock_guard lock(mutex_);
    // An end without a begin is ignored, which keeps the depth from passing zero and upsetting the
    // next pair.
    if (depth_ > 0)
        --depth_;
}

bool CaptureScope::isInScope() const
{
    std::lock_guard lock(mutex_);
    return depth_ > 0;
}

}  // namespace platform::gpu
