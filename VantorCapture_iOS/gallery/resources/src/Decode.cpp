// The full-size decoders. Each reads the declared size first, checks it against the
// caps, then decodes at the smallest size its library offers that still covers the
// shown size, and fits the rest with libswscale's Lanczos filter.

#include <App/GalleryResources/ImageResources.h>
#include <App/Metadata/AssetType.h>

#include <QBuffer>
#include <QImageReader>

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

namespace app {

namespace {

bool tooLarge(std::uint64_t width, std::uint64_t height, std::uint64_t cap)
{
    return width == 0 || height == 0 || width * height > cap;
}

// `image` (RGB888 or RGBA8888) at `width` x `height` through the Lanczos filter.
std::optional<QImage> lanczos(const QImage &image, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return image;
    const bool alpha = image.format() == QImage::Format_RGBA8888;
    const AVPixelFormat pixel = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    SwsContext *sws = sws_getContext(image.width(), image.height(), pixel, width, height, pixel, SWS_LANCZOS, nullptr,
                                     nullptr, nullptr);
    if (!sws)
        return std::nullopt;
    QImage out(width, height, image.format());
    if (out.isNull()) {
        sws_freeContext(sws);
        return std::nullopt;
    }
    const std::uint8_t *src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    std::uint8_t *dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, image.height(), dst, dstStride);
    sws_freeContext(sws);
    return out;
}

// The picture as a viewer shows the TIFF orientation (1-8).
QImage upright(QImage image, int orientation)
{
    QTransform t;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(t.rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(t.rotate(90));
    case 7: return image.transformed(QTransform().rotate(-90)).mirrored(true, false);
    case 8: return image.transformed(t.rotate(-90));
    default: return image;
    }
}

int exifOrientation(std::span<const std::uint8_t> data)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), long(data.size()));
        if (!image.get())
            return 1;
        image->readMetadata();
        auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != image->exifData().end() && it->count() > 0)
            return int(it->toLong());
    } catch (const std::exception &) {
    }
    return 1;
}

// The fitted size of a picture whose stored sides (before turning) are `w` x `h`.
std::pair<int, int> storedTarget(int w, int h, bool swapped)
{
    if (!swapped)
        return fullImageSize(w, h);
    const auto [tw, th] = fullImageSize(h, w);
    return {th, tw};
}

std::optional<QImage> decodeJPEG(std::span<const std::uint8_t> data, const DecodeLimits &limits, std::optional<int> orientation = {})
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return std::nullopt;
    std::unique_ptr<void, int (*)(tjhandle)> guard(handle, tjDestroy);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colourspace) != 0 ||
        tooLarge(std::uint64_t(width), std::uint64_t(height), limits.maxSourcePixels))
        return std::nullopt;
    const int turn = orientation.value_or(exifOrientation(data));
    const auto [tw, th] = storedTarget(width, height, turn >= 5 && turn <= 8);
    // The smallest DCT scale that still covers the target.
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    int sw = width, sh = height;
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        if (w >= tw && h >= th && std::int64_t(w) * h < std::int64_t(sw) * sh) {
            sw = w;
            sh = h;
        }
    }
    if (tooLarge(std::uint64_t(sw), std::uint64_t(sh), limits.maxDecodedPixels))
        return std::nullopt;
    QImage image(sw, sh, QImage::Format_RGB888);
    if (image.isNull() ||
        tjDecompress2(handle, data.data(), static_cast<unsigned long>(data.size()), image.bits(), sw, int(image.bytesPerLine()),
                      sh, TJPF_RGB, 0) != 0)
        return std::nullopt;
    auto fitted = lanczos(image, tw, th);
    if (!fitted)
        return std::nullopt;
    return upright(std::move(*fitted), turn);
}

std::optional<QImage> decodeHEIF(std::span<const std::uint8_t> data, const DecodeLimits &limits)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    heif_image_handle *handle = nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> h(handle, heif_image_handle_release);
    // The size as shown (libheif turns the picture as its boxes say).
    const int width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    if (tooLarge(std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0)), limits.maxDecodedPixels))
        return std::nullopt;
    heif_image *decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image *)> img(decoded, heif_image_release);
    int stride = 0;
    const std::uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(decoded, heif_channel_interleaved);
    const int ht = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || w <= 0 || ht <= 0 || stride < w * 3)
        return std::nullopt;
    const QImage view(plane, w, ht, stride, QImage::Format_RGB888);
    const auto [tw, th] = fullImageSize(w, ht);
    if (tw == w && th == ht)
        return view.copy();
    return lanczos(view, tw, th);
}

struct TiffMemory {
    std::span<const std::uint8_t> data;
    toff_t at = 0;
};

tsize_t tiffRead(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto &m = *static_cast<TiffMemory *>(h);
    if (m.at >= m.data.size())
        return 0;
    const auto n = std::min<toff_t>(toff_t(size), m.data.size() - m.at);
    std::memcpy(buffer, m.data.data() + m.at, n);
    m.at += n;
    return tsize_t(n);
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto &m = *static_cast<TiffMemory *>(h);
    const toff_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.data.size() : 0;
    m.at = base + offset;
    return m.at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory *>(h)->data.size(); }
int tiffMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}
void tiffQuiet(const char *, const char *, va_list) {}

std::optional<QImage> decodeTIFF(std::span<const std::uint8_t> data, const DecodeLimits &limits)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(tiffQuiet);
        TIFFSetWarningHandler(tiffQuiet);
    });
    TiffMemory memory{data};
    TIFF *tif = TIFFClientOpen("memory", "rm", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (!tif)
        return std::nullopt;
    std::unique_ptr<TIFF, void (*)(TIFF *)> guard(tif, TIFFClose);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // libtiff decodes whole; the cap bounds its buffer.
    if (tooLarge(width, height, limits.maxDecodedPixels))
        return std::nullopt;
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (image.isNull() ||
        !TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<std::uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0))
        return std::nullopt;
    const auto [tw, th] = fullImageSize(int(width), int(height));
    return lanczos(image, tw, th);
}

// LibRaw's flip (0, 3, 5, 6) as a TIFF orientation.
int orientationOfFlip(int flip)
{
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
    }
}

std::optional<QImage> decodeRAW(std::span<const std::uint8_t> data, RAWDisplayOptions options, const DecodeLimits &limits,
                                std::stop_token stop)
{
    auto raw = std::make_unique<LibRaw>(0);
    if (raw->open_buffer(const_cast<std::uint8_t *>(data.data()), data.size()) != LIBRAW_SUCCESS)
        return std::nullopt;
    const auto &sizes = raw->imgdata.sizes;
    if (tooLarge(sizes.raw_width, sizes.raw_height, limits.maxSourcePixels))
        return std::nullopt;
    if (options.contains(RAWDisplayOptions::embeddedPreview)) {
        if (raw->unpack_thumb() != LIBRAW_SUCCESS)
            return std::nullopt;
        const auto &thumb = raw->imgdata.thumbnail;
        if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG && thumb.thumb && thumb.tlength > 0)
            return decodeJPEG(std::span(reinterpret_cast<const std::uint8_t *>(thumb.thumb), thumb.tlength), limits,
                              orientationOfFlip(sizes.flip));
        if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.thumb && thumb.tcolors == 3 &&
            std::uint64_t(thumb.twidth) * thumb.theight * 3 <= thumb.tlength) {
            QImage image(reinterpret_cast<const uchar *>(thumb.thumb), thumb.twidth, thumb.theight, thumb.twidth * 3,
                         QImage::Format_RGB888);
            return upright(image.copy(), orientationOfFlip(sizes.flip));
        }
        return std::nullopt;
    }
    // Developed: above 20 MP scaled by 16,000,000 / pixels on each axis.
    const double pixels = double(float(sizes.width) * float(sizes.height));
    const double scale = pixels > kFullImagePixelLimit ? 16'000'000.0 / pixels : 1.0;
    auto &params = raw->imgdata.params;
    params.output_bps = 8;
    params.use_camera_wb = 1;
    params.half_size = scale <= 0.5 ? 1 : 0;
    if (options.contains(RAWDisplayOptions::neutralTone)) {
        params.no_auto_bright = 1;
        params.exp_correc = 0;
    }
    const std::uint64_t developed = std::uint64_t(sizes.width) * sizes.height / (params.half_size ? 4 : 1);
    if (developed > limits.maxDecodedPixels || stop.stop_requested())
        return std::nullopt;
    if (raw->unpack() != LIBRAW_SUCCESS || stop.stop_requested() || raw->dcraw_process() != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    libraw_processed_image_t *processed = raw->dcraw_make_mem_image(&error);
    if (!processed)
        return std::nullopt;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> guard(processed, LibRaw::dcraw_clear_mem);
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->colors != 3 || processed->bits != 8)
        return std::nullopt;
    const QImage view(processed->data, processed->width, processed->height, processed->width * 3, QImage::Format_RGB888);
    // The scale applies to the full-size sides (half-size development is a step on the way).
    const bool swapped = sizes.flip == 5 || sizes.flip == 6;
    const int fullW = swapped ? sizes.height : sizes.width, fullH = swapped ? sizes.width : sizes.height;
    const auto [tw, th] = rawDevelopedSize(fullW, fullH);
    if (tw == view.width() && th == view.height())
        return view.copy();
    return lanczos(view, tw, th);
}

}  // namespace

std::pair<int, int> rawDevelopedSize(int width, int height)
{
    const double pixels = double(float(width) * float(height));
    if (width <= 0 || height <= 0 || !(pixels > kFullImagePixelLimit))
        return {width, height};
    const double scale = 16'000'000.0 / pixels;
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

std::pair<int, int> fullImageSize(int width, int height)
{
    if (width <= 0 || height <= 0 || double(width) * double(height) <= kFullImagePixelLimit)
        return {width, height};
    // The largest rectangle of the picture's shape inside 4000 x 4000.
    const double s = std::min(double(kFullImageFitSide) / width, double(kFullImageFitSide) / height);
    return {std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s)))};
}

std::optional<QImage> decodeImage(std::span<const std::uint8_t> data, std::string_view uti, RAWDisplayOptions options,
                                  const DecodeLimits &limits, std::stop_token stop)
{
    if (data.empty())
        return std::nullopt;
    if (conformsToRawImage(uti))
        return decodeRAW(data, options, limits, stop);
    if (uti == "public.jpeg")
        return decodeJPEG(data, limits);
    if (uti == "public.heic" || uti == "public.heif")
        return decodeHEIF(data, limits);
    if (uti == "public.tiff")
        return decodeTIFF(data, limits);
    if (uti == "public.png") {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "PNG");
        const QSize size = reader.size();
        if (!size.isValid() || tooLarge(std::uint64_t(size.width()), std::uint64_t(size.height()), limits.maxDecodedPixels))
            return std::nullopt;
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        image = image.convertToFormat(QImage::Format_RGB888);
        const auto [tw, th] = fullImageSize(image.width(), image.height());
        return lanczos(image, tw, th);
    }
    return std::nullopt;
}

}  // namespace app
