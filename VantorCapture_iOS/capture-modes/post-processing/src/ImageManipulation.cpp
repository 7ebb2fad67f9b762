/*
 * Turns a squeezed photo into its final shape by decoding the stored bytes to BGRA rows, widening
 * them, cropping them around the centre and encoding them again in the container they came from.
 * desqueezing drives the sequence and hands one pixel buffer from step to step. When decoding or
 * encoding fails it returns the input bytes, so the caller still has a photo to save. The stretch
 * and crop steps share no state and report a refusal as an empty optional.
 */
#include <App/PostProcessing/ImageManipulation.h>

#include "StillCodec.h"

#include <App/Logging/OSLogging.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {

std::optional<ManipulatedPixels> ImageManipulation::stretchHorizontally(const ManipulatedPixels &image, double factor)
{
    if (!std::isfinite(factor) || factor <= 0.0 || factor > kMaxStretchFactor || image.width <= 0 || image.height <= 0)
        return std::nullopt;
    // The width is rounded and never falls below 1: 4032 by 1.33 is 5362.56 and becomes 5363,
    // while 1 by 0.3 rounds to 0 and is raised to 1.
    const int newWidth = std::max(1, int(std::lround(double(image.width) * factor)));
    SwsContext *sws = sws_getContext(image.width, image.height, AV_PIX_FMT_BGRA, newWidth, image.height,
                                     AV_PIX_FMT_BGRA, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    if (!sws)
        return std::nullopt;
    ManipulatedPixels out{newWidth, image.height, std::vector<std::uint8_t>(std::size_t(newWidth) * std::size_t(image.height) * 4)};
    const std::uint8_t *src[4] = {image.bgra.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {image.width * 4, 0, 0, 0};
    std::uint8_t *dst[4] = {out.bgra.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {newWidth * 4, 0, 0, 0};
    const int rows = sws_scale(sws, src, srcStride, 0, image.height, dst, dstStride);
    // The context is freed before the row count is checked, so both ways out release it.
    sws_freeContext(sws);
    if (rows != image.height)
        return std::nullopt;
    return out;
}

std::optional<PixelRect> ImageManipulation::cropRect(int width, int height, double aspectRatio)
{
    if (!std::isfinite(aspectRatio) || aspectRatio <= 0.0 || width <= 0 || height <= 0)
        return std::nullopt;
    const int shortSide = std::min(width, height), longSide = std::max(width, height);
    // Clamping before the rounding keeps a tiny ratio from overflowing the integer and keeps the
    // rectangle inside the picture. For 4000x3000 at 16:9 the target is 2250 and the offset 375,
    // giving {0, 375, 4000, 2250}; a ratio below 1 leaves the whole picture.
    const int target = int(std::lround(std::clamp(double(longSide) / aspectRatio, 1.0, double(shortSide))));
    const int offset = (shortSide - target) / 2;
    if (height < width)
        return PixelRect{0, offset, longSide, target};
    // Square pictures land here too and lose width: 3000x3000 at 1.5 gives {500, 0, 2000, 3000}.
    return PixelRect{offset, 0, target, longSide};
}

std::optional<ManipulatedPixels> ImageManipulation::crop(const ManipulatedPixels &image, double aspectRatio)
{
    const auto rect = cropRect(image.width, image.height, aspectRatio);
    if (!rect)
        return std::nullopt;
    ManipulatedPixels out{rect->width, rect->height, std::vector<std::uint8_t>(std::size_t(rect->width) * std::size_t(rect->height) * 4)};
    // Rows are copied one at a time because the source stride is the full picture width while the
    // output is packed to the rectangle's width.
    for (int y = 0; y < rect->height; ++y)
        std::memcpy(&out.bgra[std::size_t(y) * std::size_t(rect->width) * 4],
                    &image.bgra[(std::size_t(rect->y + y) * std::size_t(image.width) + std::size_t(rect->x)) * 4],
                    std::size_t(rect->width) * 4);
    return out;
}

std::vector<std::uint8_t> ImageManipulation::desqueezing(const std::vector<std::uint8_t> &data, std::optional<double> scale,
                                                         std::optional<double> aspectRatio)
{
    const auto container = stillcodec::containerOf(data);
    if (!container)
        return data;
    auto decoded = stillcodec::decode(data);
    if (!decoded)
        return data;
    const int longSide = std::max(decoded->width, decoded->height), shortSide = std::min(decoded->width, decoded->height);
    // Measured on the decoded size, before any stretch: 4000x2000 is returned as it came, but a
    // 4000x3000 photo that a stretch takes past 2:1 is still processed.
    if (double(longSide) / double(shortSide) >= 2.0)
        return data;
    ManipulatedPixels image{decoded->width, decoded->height, std::move(decoded->bgra)};
    // A refused scale skips only the stretch; the crop and the new encoding still follow.
    if (scale)
        if (auto stretched = stretchHorizontally(image, *scale))
            image = std::move(*stretched);
    // The crop comes after the stretch because the ratio applies to the widened picture: 4000x3000
    // by 1.33 is 5320x3000, and a ratio of 2 then keeps 2660 rows.
    if (aspectRatio)
        if (auto cropped = crop(image, *aspectRatio))
            image = std::move(*cropped);
    if (*container == stillcodec::Container::heif) {
        auto heif = stillcodec::encodeHEIFWithMetadataOf(data, image.bgra.data(), image.width, image.height, kHeifQuality);
        if (!heif)
            OSLogging::fileIO().error("The de-squeezed HEIF photo could not be encoded: it is saved as shot");
        return heif ? std::move(*heif) : data;
    }
    const auto encoded = stillcodec::encodeJPEG(image.bgra.data(), image.width, image.height, std::size_t(image.width) * 4, 95);
    if (!encoded)
        return data;
    stillcodec::MetadataEdit edit;
    edit.pixelDimensions = std::pair{image.width, image.height};
    auto withMetadata = stillcodec::withMetadataOf(data, *encoded, edit);
    // If the metadata cannot be carried over, the original bytes win over a reshaped photo that
    // has lost it.
    return withMetadata ? std::move(*withMetadata) : data;
}

}  // namespace app
