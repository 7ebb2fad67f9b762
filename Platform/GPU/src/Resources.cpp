/*
 * Holds the memory behind buffers and textures and moves pixels in and out of it. CPU copies go
 * through one shared check of region and strides and then copy raw rows, while shader and render
 * code goes through TextureAccess, which converts rows between the stored format and Float4. An
 * atomic total tracks the bytes of textures that own their memory. Nothing here locks pixel
 * memory, so callers must order overlapping reads and writes themselves.
 */
#include "Internal.h"
#include "Rows.h"

#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Shader.h>
#include <Platform/GPU/TextureMemory.h>

#include <atomic>
#include <cstring>

namespace platform::gpu {

// The row converters treat an array of Float4 as a flat array of floats, which holds only without
// padding.
static_assert(sizeof(Float4) == 4 * sizeof(float));

namespace {
std::atomic<std::size_t> &ownedTextureCount()
{
    // Holds a number of bytes, not of textures.
    static std::atomic<std::size_t> bytes{0};
    return bytes;
}
}  // namespace

Buffer::Buffer(std::size_t length, StorageMode mode, std::unique_ptr<std::byte[]> memory)
    : length_(length), storageMode_(mode), memory_(std::move(memory))
{
}

Buffer::~Buffer() = default;

void *Buffer::contents() const
{
    // Private memory exists here too but is not exposed, so callers must handle null.
    return storageMode_ == StorageMode::shared ? memory_.get() : nullptr;
}

Texture::Texture(const TextureDescriptor &d, std::byte *memory, std::size_t bytesPerRow, std::size_t bytesPerImage,
                 std::unique_ptr<std::byte[]> owned, std::shared_ptr<const void> owner)
    : type_(d.textureType),
      format_(d.pixelFormat),
      width_(d.width),
      height_(d.height),
      depth_(d.depth),
      usage_(d.usage),
      storageMode_(d.storageMode),
      memory_(memory),
      bytesPerRow_(bytesPerRow),
      bytesPerImage_(bytesPerImage),
      owned_(std::move(owned)),
      owner_(std::move(owner))
{
    // Tests the member owned_, since the parameter of the constructor has been moved from by now.
    // Textures over borrowed memory add 0. Relaxed order is enough for a total that publishes no
    // other data.
    ownedTextureCount().fetch_add(owned_ ? bytesPerImage_ * depth_ : 0, std::memory_order_relaxed);
}

// Must subtract exactly what the constructor added. The body runs before members are destroyed, so
// owned_ still tells whether the texture was counted.
Texture::~Texture() { ownedTextureCount().fetch_sub(owned_ ? bytesPerImage_ * depth_ : 0, std::memory_order_relaxed); }

std::size_t ownedTextureBytes() { return ownedTextureCount().load(std::memory_order_relaxed); }

namespace {

// Checks a CPU copy of `region` with the given strides; gives the image stride to use.
std::expected<std::size_t, GPUError> checkCopy(const Texture &t, const Region &region, std::size_t mipmapLevel,
                                               const void *bytes, std::size_t bytesPerRow, std::size_t bytesPerImage)
{
    if (t.storageMode() == StorageMode::privateStorage)
        return std::unexpected(GPUError::privateStorage);
    // Null is refused even when the region is empty.
    if (bytes == nullptr)
        return std::unexpected(GPUError::invalidDescriptor);
    // Only level 0 can be copied.
    if (mipmapLevel != 0)
        return std::unexpected(GPUError::regionOutOfBounds);
    const auto fits = [](std::size_t origin, std::size_t size, std::size_t limit) {
        // Subtracting from the limit avoids the overflow that origin + size could have. With limit
        // 100 and origin 90, size 10 fits and 11 does not; origin 100 passes only with size 0.
        return origin <= limit && size <= limit - origin;
    };
    if (!fits(region.origin.x, region.size.width, t.width()) || !fits(region.origin.y, region.size.height, t.height()) ||
        !fits(region.origin.z, region.size.depth, t.depth()))
        return std::unexpected(GPUError::regionOutOfBounds);
    const std::size_t rowBytes = region.size.width * pixelFormatInfo(t.pixelFormat()).bytesPerPixel;
    if (bytesPerRow < rowBytes)
        return std::unexpected(GPUError::invalidBytesPerRow);
    const std::size_t imageBytes = bytesPerRow * region.size.height;
    // An image stride of 0 means that slices follow each other directly: 3 rows of 64 bytes put
    // the second slice at byte 192.
    if (bytesPerImage == 0)
        bytesPerImage = imageBytes;
    // The image stride matters only from the second slice on, so a single slice accepts a small
    // one.
    if (region.size.depth > 1 && bytesPerImage < imageBytes)
        return std::unexpected(GPUError::invalidBytesPerRow);
    return bytesPerImage;
}

}  // namespace

std::expected<void, GPUError> Texture::replaceRegion(const Region &region, std::size_t mipmapLevel, const void *bytes,
                                                     std::size_t bytesPerRow, std::size_t bytesPerImage)
{
    // The check comes before the first write, so a refused copy leaves the texture unchanged.
    const auto image = checkCopy(*this, region, mipmapLevel, bytes, bytesPerRow, bytesPerImage);
    if (!image)
        return std::unexpected(image.error());
    const std::size_t bpp = pixelFormatInfo(format_).bytesPerPixel;
    const std::size_t rowBytes = region.size.width * bpp;
    const auto *source = static_cast<const std::byte *>(bytes);
    // Copies row by row because the two sides may have different strides, and padding after a row
    // is left alone. With 4 bytes per pixel and a texture stride of 256, origin (2, 1, 0) starts
    // at 256 + 2 * 4 = 264.
    for (std::size_t z = 0; z < region.size.depth; ++z)
        for (std::size_t y = 0; y < region.size.height; ++y)
            std::memcpy(memory_ + (region.origin.z + z) * bytesPerImage_ + (region.origin.y + y) * bytesPerRow_ +
                            region.origin.x * bpp,
                        source + z * *image + y * bytesPerRow, rowBytes);
    return {};
}

std::expected<void, GPUError> Texture::getBytes(void *bytes, std::size_t bytesPerRow, std::size_t bytesPerImage,
                                                const Region &region, std::size_t mipmapLevel) const
{
    // The same check as for writing, here applied to the destination's strides; on failure the
    // destination is untouched.
    const auto image = checkCopy(*this, region, mipmapLevel, bytes, bytesPerRow, bytesPerImage);
    if (!image)
        return std::unexpected(image.error());
    const std::size_t bpp = pixelFormatInfo(format_).bytesPerPixel;
    const std::size_t rowBytes = region.size.width * bpp;
    auto *destination = static_cast<std::byte *>(bytes);
    // Mirrors replaceRegion with source and destination exchanged; bytes are copied as stored,
    // with no format conversion.
    for (std::size_t z = 0; z < region.size.depth; ++z)
        for (std::size_t y = 0; y < region.size.height; ++y)
            std::memcpy(destination + z * *image + y * bytesPerRow,
                        memory_ + (region.origin.z + z) * bytesPerImage_ + (region.origin.y + y) * bytesPerRow_ +
                            region.origin.x * bpp,
                        rowBytes);
    return {};
}

// Takes a plain pointer and owns nothing, so the texture's memory must outlive the access.
TextureAccess::TextureAccess(std::byte *base, PixelFormat format, std::size_t width, std::size_t height,
                             std::size_t depth, std::size_t bytesPerRow, std::size_t bytesPerImage)
    : base_(base),
      format_(format),
      width_(width),
      height_(height),
      depth_(depth),
      bytesPerRow_(bytesPerRow),
      bytesPerImage_(bytesPerImage),
      bytesPerPixel_(pixelFormatInfo(format).bytesPerPixel)
{
}

void TextureAccess::readRow(std::size_t x, std::size_t y, std::size_t z, std::size_t count, Float4 *out) const
{
    // Neither the position nor the count is checked against the size in this function; callers
    // pass runs that lie within one row.
    const std::byte *row = texelAddress(x, y, z);
#if defined(__x86_64__)
    if (detail::rowsAreVectorised()) {
        // The vector reader returns how many leading pixels it converted. Pointers and count move
        // past them and the switch below finishes the rest: 35 pixels with 32 done leave 3. Row
        // advances in bytes, out in pixels.
        const std::size_t done = detail::avx2::readUnorm8Row(format_, row, out, count);
        row += done * bytesPerPixel_;
        out += done;
        count -= done;
    } else if (detail::rowsRunSSE41()) {
        const std::size_t done = detail::sse41::readUnorm8Row(format_, row, out, count);
        row += done * bytesPerPixel_;
        out += done;
        count -= done;
    }
#endif
    switch (format_) {
    case PixelFormat::rgba16Float:
        // The converter counts components, four to a pixel.
        convertHalfToFloat(reinterpret_cast<const std::uint16_t *>(row), reinterpret_cast<float *>(out), 4 * count);
        return;
    case PixelFormat::rgba32Float:
        std::memcpy(static_cast<void *>(out), row, count * sizeof(Float4));
        return;
    case PixelFormat::r8Unorm:
        // Channels the format lacks read as 0, and alpha as 1.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = {float(std::to_integer<std::uint8_t>(row[i])) * (1.0f / 255.0f), 0.0f, 0.0f, 1.0f};
        return;
    case PixelFormat::rg8Unorm:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = {float(std::to_integer<std::uint8_t>(row[2 * i])) * (1.0f / 255.0f),
                      float(std::to_integer<std::uint8_t>(row[2 * i + 1])) * (1.0f / 255.0f), 0.0f, 1.0f};
        return;
    case PixelFormat::bgra8Unorm:
        for (std::size_t i = 0; i < count; ++i) {
            const auto *b = reinterpret_cast<const std::uint8_t *>(row + 4 * i);
            // Memory order is blue, green, red, alpha, so bytes 0 and 2 trade places to give x =
            // red.
            out[i] = {float(b[2]) * (1.0f / 255.0f), float(b[1]) * (1.0f / 255.0f), float(b[0]) * (1.0f / 255.0f),
                      float(b[3]) * (1.0f / 255.0f)};
        }
        return;
    default:
        // Other formats are decoded one pixel at a time.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = decode(row + i * bytesPerPixel_);
    }
}

void TextureAccess::writeRow(std::size_t x, std::size_t y, std::size_t z, std::size_t count,
                             const Float4 *values) const
{
    // Const covers only the access object: the texture memory it points to is written.
    std::byte *row = texelAddress(x, y, z);
#if defined(__x86_64__)
    if (detail::rowsAreVectorised()) {
        // Works as in readRow: the switch encodes only the pixels that the vector writer left
        // over.
        const std::size_t done = detail::avx2::writeUnorm8Row(format_, values, row, count);
        row += done * bytesPerPixel_;
        values += done;
        count -= done;
    } else if (detail::rowsRunSSE41()) {
        const std::size_t done = detail::sse41::writeUnorm8Row(format_, values, row, count);
        row += done * bytesPerPixel_;
        values += done;
        count -= done;
    }
#endif
    switch (format_) {
    case PixelFormat::rgba16Float:
        convertFloatToHalf(reinterpret_cast<const float *>(values), reinterpret_cast<std::uint16_t *>(row), 4 * count);
        return;
    case PixelFormat::rgba32Float:
        std::memcpy(row, static_cast<const void *>(values), count * sizeof(Float4));
        return;
    case PixelFormat::r8Unorm:
        // Only x is stored; the other three components are dropped.
        for (std::size_t i = 0; i < count; ++i)
            row[i] = std::byte{toUnorm8(values[i].x)};
        return;
    case PixelFormat::rg8Unorm:
        for (std::size_t i = 0; i < count; ++i) {
            row[2 * i] = std::byte{toUnorm8(values[i].x)};
            row[2 * i + 1] = std::byte{toUnorm8(values[i].y)};
        }
        return;
    case PixelFormat::bgra8Unorm:
        for (std::size_t i = 0; i < count; ++i) {
            auto *b = reinterpret_cast<std::uint8_t *>(row + 4 * i);
            // The inverse of the swap in readRow: z (blue) goes first and x (red) third.
            b[0] = toUnorm8(values[i].z);
            b[1] = toUnorm8(values[i].y);
            b[2] = toUnorm8(values[i].x);
            b[3] = toUnorm8(values[i].w);
        }
        return;
    default:
        for (std::size_t i = 0; i < count; ++i)
            encode(values[i], row + i * bytesPerPixel_);
    }
}

}  // namespace platform::gpu
