#pragma once
// Still files to GPU textures and textures to JPEG data.
//
// A loaded texture is 8-bit BGRA ('bgra8Unorm', shared storage, shader read and
// write), upright (the file's orientation applied) and in Display P3 (the file's
// ICC profile, or sRGB without one, converted with lcms2). JPEG data made from a
// texture is Display P3 with that profile embedded, rows as the texture holds them
// (top row first).
//
// Thread rules: stateless, any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

namespace app {

enum class MTLTextureImageConversionError : std::uint8_t {
    unreadableFile,
    unreadableImage,
    couldNotCreateTexture,
    couldNotReadTexture,
    encodingFailed,
};
const char *text(MTLTextureImageConversionError error);

struct MTLTextureImage {
    using Bytes = std::vector<std::uint8_t>;

    static std::expected<std::shared_ptr<platform::gpu::Texture>, MTLTextureImageConversionError> loadTexture(
        const std::filesystem::path &file, const std::shared_ptr<platform::gpu::Device> &device);
    static std::expected<std::shared_ptr<platform::gpu::Texture>, MTLTextureImageConversionError> loadTexture(
        const Bytes &imageData, const std::shared_ptr<platform::gpu::Device> &device);

    // The texture as a Display P3 JPEG carrying the EXIF, IPTC and XMP of
    // `propertiesSource` (an image file's bytes; empty for none) without any
    // orientation tag.
    static std::expected<Bytes, MTLTextureImageConversionError> jpegData(const platform::gpu::Texture &texture,
                                                                         const Bytes &propertiesSource,
                                                                         int quality = 95);
    // A JPEG of 8-bit RGB rows (width * 3 bytes each), without metadata or profile.
    static std::expected<Bytes, MTLTextureImageConversionError> jpegData(const std::uint8_t *rgb, int width, int height,
                                                                         int quality);
};

}  // namespace app
