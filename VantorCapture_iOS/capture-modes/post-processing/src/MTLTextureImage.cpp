/*
 * Turns encoded photos into GPU textures and textures back into JPEG bytes, keeping one convention
 * between the two directions: pixels in a texture are upright, BGRA and in Display P3. Loading
 * decodes the bytes, applies the stored orientation, converts the colours and uploads the rows.
 * Saving reads the rows back, encodes them, then copies the metadata of the source photo across
 * with the orientation dropped and the P3 profile attached. Each step that fails ends the call
 * with an error value that text() turns into a sentence.
 */
#include <App/PostProcessing/MTLTextureImage.h>

#include "StillCodec.h"

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Media/StillImage.h>

#include <lcms2.h>

#include <fstream>
#include <iterator>

namespace app {

namespace gpu = platform::gpu;

// The pointer is to a string literal, so callers may keep it. The return after the switch covers a
// value outside the enumerators.
const char *text(MTLTextureImageConversionError error)
{
    switch (error) {
    case MTLTextureImageConversionError::unreadableFile: return "The image file cannot be read.";
    case MTLTextureImageConversionError::unreadableImage: return "The data is not an image that can be decoded.";
    case MTLTextureImageConversionError::couldNotCreateTexture: return "No texture could be made for the image.";
    case MTLTextureImageConversionError::couldNotReadTexture: return "The texture's pixels cannot be read.";
    case MTLTextureImageConversionError::encodingFailed: return "The image could not be encoded.";
    }
    return "The image could not be converted.";
}

namespace {

// Converts BGRA rows in place from `profile` (sRGB when empty or unreadable) to Display P3.
void toDisplayP3(std::vector<std::uint8_t> &bgra, const std::vector<std::uint8_t> &profile)
{
    const auto &p3 = platform::media::iccProfile(platform::media::ColorProfile::displayP3);
    // The comparison is byte for byte, so another profile that also describes Display P3 still
    // goes through the transform below.
    if (profile == p3)
        return;
    cmsHPROFILE from = profile.empty() ? nullptr : cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    // A profile for grey or CMYK data cannot describe BGRA pixels, so it is closed and sRGB takes
    // its place.
    if (from && cmsGetColorSpace(from) != cmsSigRgbData) {
        cmsCloseProfile(from);
        from = nullptr;
    }
    if (!from)
        from = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
    cmsHTRANSFORM transform =
        from && to ? cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA)
                   : nullptr;
    if (transform) {
        // Little CMS counts pixels, not bytes: a 4000 x 3000 image has 48,000,000 bytes and passes
        // 12,000,000. If no transform could be made, the pixels keep their values.
        cmsDoTransform(transform, bgra.data(), bgra.data(), cmsUInt32Number(bgra.size() / 4));
        cmsDeleteTransform(transform);
    }
    if (from)
        cmsCloseProfile(from);
    if (to)
        cmsCloseProfile(to);
}

}  // namespace

// The image is decoded before the device is looked at, so undecodable data gives unreadableImage
// even when the device is null.
std::expected<std::shared_ptr<gpu::Texture>, MTLTextureImageConversionError> MTLTextureImage::loadTexture(
    const Bytes &imageData, const std::shared_ptr<gpu::Device> &device)
{
    auto decoded = stillcodec::decode(imageData);
    if (!decoded)
        return std::unexpected(MTLTextureImageConversionError::unreadableImage);
    auto pixels = stillcodec::upright(std::move(*decoded));
    toDisplayP3(pixels.bgra, pixels.iccProfile);
    if (!device)
        return std::unexpected(MTLTextureImageConversionError::couldNotCreateTexture);
    const auto descriptor = gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::bgra8Unorm, std::size_t(pixels.width), std::size_t(pixels.height),
        gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite, gpu::StorageMode::shared);
    auto texture = device->makeTexture(descriptor);
    if (!texture || !*texture)
        return std::unexpected(MTLTextureImageConversionError::couldNotCreateTexture);
    // The rows are tightly packed, so the stride is four bytes per pixel, 16,128 for a width of
    // 4032.
    if (!(*texture)->replaceRegion(gpu::makeRegion(std::size_t(pixels.width), std::size_t(pixels.height)), 0,
                                   pixels.bgra.data(), std::size_t(pixels.width) * 4))
        return std::unexpected(MTLTextureImageConversionError::couldNotCreateTexture);
    return *texture;
}

std::expected<std::shared_ptr<gpu::Texture>, MTLTextureImageConversionError> MTLTextureImage::loadTexture(
    const std::filesystem::path &file, const std::shared_ptr<gpu::Device> &device)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(MTLTextureImageConversionError::unreadableFile);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives empty data, which then fails as unreadableImage rather than
    // unreadableFile.
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(MTLTextureImageConversionError::unreadableFile);
    return loadTexture(data, device);
}

// Expects a texture that follows the convention of loadTexture, as the result is labelled Display
// P3 without any conversion.
std::expected<MTLTextureImage::Bytes, MTLTextureImageConversionError> MTLTextureImage::jpegData(
    const gpu::Texture &texture, const Bytes &propertiesSource, int quality)
{
    // The buffer size and stride below assume four bytes per pixel in BGRA order, so other formats
    // are refused here.
    if (texture.pixelFormat() != gpu::PixelFormat::bgra8Unorm || texture.width() == 0 || texture.height() == 0)
        return std::unexpected(MTLTextureImageConversionError::couldNotReadTexture);
    const std::size_t w = texture.width(), h = texture.height();
    Bytes bgra(w * h * 4);
    if (!texture.getBytes(bgra.data(), w * 4, gpu::makeRegion(w, h)))
        return std::unexpected(MTLTextureImageConversionError::couldNotReadTexture);
    const auto jpeg = stillcodec::encodeJPEG(bgra.data(), int(w), int(h), w * 4, quality);
    if (!jpeg)
        return std::unexpected(MTLTextureImageConversionError::encodingFailed);
    stillcodec::MetadataEdit edit;
    // The pixels were already turned when loaded; a copied orientation tag would make viewers turn
    // them a second time.
    edit.removeOrientation = true;
    edit.iccProfile = platform::media::iccProfile(platform::media::ColorProfile::displayP3);
    // If propertiesSource cannot be read, the JPEG still gets the colour profile, only without the
    // photo's other metadata.
    auto tagged = stillcodec::withMetadataOf(propertiesSource, *jpeg, edit);
    if (!tagged)
        return std::unexpected(MTLTextureImageConversionError::encodingFailed);
    return std::move(*tagged);
}

// Takes tightly packed RGB rows, three bytes per pixel, and returns the plain encoder output with
// no profile or metadata added.
std::expected<MTLTextureImage::Bytes, MTLTextureImageConversionError> MTLTextureImage::jpegData(const std::uint8_t *rgb,
                                                                                               int width, int height,
                                                                                               int quality)
{
    if (!rgb || width <= 0 || height <= 0)
        return std::unexpected(MTLTextureImageConversionError::encodingFailed);
    auto jpeg = stillcodec::encodeJPEG(rgb, width, height, std::size_t(width) * 3, quality, true);
    if (!jpeg)
        return std::unexpected(MTLTextureImageConversionError::encodingFailed);
    return std::move(*jpeg);
}

}  // namespace app
