#include "StillCodec.h"

#include <Platform/Media/Orientation.h>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace app::stillcodec {

namespace {

void quietExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

std::unique_ptr<Exiv2::Image> openImage(const Bytes &data)
{
    quietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), long(data.size()));
        if (image.get() == nullptr)
            return nullptr;
        image->readMetadata();
        return std::unique_ptr<Exiv2::Image>(image.release());
    } catch (const std::exception &) {
        return nullptr;
    }
}

int orientationIn(const Exiv2::ExifData &exif)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0)
        return 1;
    const long value = it->toLong();
    return value >= 1 && value <= 8 ? int(value) : 1;
}

std::optional<Pixels> decodeJPEG(const Bytes &data)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return std::nullopt;
    std::optional<Pixels> out;
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, data.data(), (unsigned long)data.size(), &w, &h, &sub, &cs) == 0 && w > 0 && h > 0 &&
        std::int64_t(w) * h <= kMaxPixels) {
        Pixels p;
        p.width = w;
        p.height = h;
        p.bgra.resize(std::size_t(w) * std::size_t(h) * 4);
        if (tjDecompress2(tj, data.data(), (unsigned long)data.size(), p.bgra.data(), w, 0, h, TJPF_BGRA,
                          TJFLAG_ACCURATEDCT) == 0)
            out = std::move(p);
    }
    tjDestroy(tj);
    if (out)
        if (auto image = openImage(data)) {
            out->orientation = orientationIn(image->exifData());
            if (image->iccProfileDefined())
                out->iccProfile.assign(image->iccProfile()->pData_, image->iccProfile()->pData_ + image->iccProfile()->size_);
        }
    return out;
}

std::optional<Pixels> decodeHEIF(const Bytes &data)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handleOwner(handle, heif_image_handle_release);
    if (std::int64_t(heif_image_handle_get_width(handle)) * heif_image_handle_get_height(handle) > kMaxPixels)
        return std::nullopt;
    // As stored: the rotation and mirroring boxes are the orientation, not applied here.
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options *)> options(heif_decoding_options_alloc(),
                                                                                      heif_decoding_options_free);
    options->ignore_transformations = 1;
    heif_image *img = nullptr;
    if (heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()).code !=
        heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image *)> imgOwner(img, heif_image_release);
    const int w = heif_image_get_width(img, heif_channel_interleaved);
    const int h = heif_image_get_height(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t *rows = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    if (!rows || w <= 0 || h <= 0)
        return std::nullopt;
    Pixels p;
    p.width = w;
    p.height = h;
    p.container = Container::heif;
    p.bgra.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *in = rows + std::size_t(y) * std::size_t(stride);
        std::uint8_t *out = p.bgra.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
        p.iccProfile.resize(size);
        if (heif_image_handle_get_raw_color_profile(handle, p.iccProfile.data()).code != heif_error_Ok)
            p.iccProfile.clear();
    }
    if (auto image = openImage(data))
        p.orientation = orientationIn(image->exifData());
    return p;
}

}  // namespace

std::optional<Container> containerOf(const Bytes &data)
{
    if (data.size() > 3 && data[0] == 0xff && data[1] == 0xd8)
        return Container::jpeg;
    if (data.size() > 12 && std::memcmp(&data[4], "ftyp", 4) == 0)
        return Container::heif;
    return std::nullopt;
}

std::optional<Pixels> decode(const Bytes &data)
{
    switch (containerOf(data).value_or(Container::jpeg)) {
    case Container::jpeg: return containerOf(data) ? decodeJPEG(data) : std::nullopt;
    case Container::heif: return decodeHEIF(data);
    }
    return std::nullopt;
}

Pixels upright(Pixels p)
{
    const int o = p.orientation;
    if (o < 2 || o > 8)
        return p;
    const bool swap = o >= 5;
    const int w = p.width, h = p.height;
    const int ow = swap ? h : w, oh = swap ? w : h;
    Bytes out(p.bgra.size());
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const auto [sx, sy] = platform::media::storedPixelShownAt(o, x, y, w, h);
            std::memcpy(&out[(std::size_t(y) * std::size_t(ow) + std::size_t(x)) * 4],
                        &p.bgra[(std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4], 4);
        }
    p.bgra = std::move(out);
    p.width = ow;
    p.height = oh;
    p.orientation = 1;
    return p;
}

std::optional<Bytes> encodeJPEG(const std::uint8_t *bgra, int width, int height, std::size_t bytesPerRow, int quality,
                                bool rgb)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return std::nullopt;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    std::optional<Bytes> out;
    if (tjCompress2(tj, bgra, width, int(bytesPerRow), height, rgb ? TJPF_RGB : TJPF_BGRA, &jpeg, &size, TJSAMP_420, quality,
                    TJFLAG_ACCURATEDCT) == 0)
        out = Bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::optional<Bytes> withMetadataOf(const Bytes &source, const Bytes &target, const MetadataEdit &edit)
{
    quietExiv2();
    try {
        auto out = Exiv2::ImageFactory::open(target.data(), long(target.size()));
        if (out.get() == nullptr)
            return std::nullopt;
        if (auto in = openImage(source)) {
            Exiv2::ExifData exif = in->exifData();
            if (edit.removeOrientation)
                if (auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end())
                    exif.erase(it);
            if (edit.pixelDimensions && !exif.empty()) {
                exif["Exif.Photo.PixelXDimension"] = std::uint32_t(edit.pixelDimensions->first);
                exif["Exif.Photo.PixelYDimension"] = std::uint32_t(edit.pixelDimensions->second);
            }
            out->setExifData(exif);
            out->setIptcData(in->iptcData());
            Exiv2::XmpData xmp = in->xmpData();
            if (edit.removeOrientation)
                if (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")); it != xmp.end())
                    xmp.erase(it);
            out->setXmpData(xmp);
            if (!edit.iccProfile && in->iccProfileDefined())
                out->setIccProfile(*in->iccProfile());
        }
        if (edit.iccProfile) {
            Exiv2::DataBuf profile(edit.iccProfile->data(), long(edit.iccProfile->size()));
            out->setIccProfile(profile);
        }
        out->writeMetadata();
        Exiv2::BasicIo &io = out->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return Bytes(written.pData_, written.pData_ + written.size_);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<std::pair<long, long>> exifPixelDimensions(const Bytes &data)
{
    auto image = openImage(data);
    if (!image)
        return std::nullopt;
    const auto &exif = image->exifData();
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
    if (x == exif.end() || y == exif.end())
        return std::nullopt;
    return std::pair{x->toLong(), y->toLong()};
}

}  // namespace app::stillcodec
