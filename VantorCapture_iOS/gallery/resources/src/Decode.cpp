// The full-size decoders. Each reads the declared size first, checks it against the
// caps, then decodes at the smallest size its library offers that still covers the
// shown size, and fits the rest with libswscale's Lanczos filter.

#include <App/GalleryResources/ImageResources.h>

#include <Platform/Media/ColorManagement.h>
#include <App/Metadata/AssetType.h>

#include <QBuffer>
#include <QImageReader>

#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <turbojpeg.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace app {

namespace {

bool tooLarge(std::uint64_t width, std::uint64_t height, std::uint64_t cap)
{
    return width == 0 || height == 0 || width * height > cap;
}

// An AVFrame over pixels that stay ours (libswscale refers to frames, and would copy
// pixels held by none).
struct FrameView {
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame{av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); }};
    FrameView(std::uint8_t *pixels, std::size_t bytes, int width, int height, AVPixelFormat format,
              std::span<std::uint8_t *const> planes, std::span<const int> strides)
    {
        if (!frame)
            return;
        frame->width = width;
        frame->height = height;
        frame->format = format;
        for (std::size_t i = 0; i < planes.size() && i < 4; ++i) {
            frame->data[i] = planes[i];
            frame->linesize[i] = strides[i];
        }
        frame->buf[0] = av_buffer_create(pixels, bytes, [](void *, std::uint8_t *) {}, nullptr, 0);
    }
    bool valid() const { return frame && frame->buf[0]; }
};

// `image` (RGB888 or RGBA8888) at `width` x `height` through the Lanczos filter, in
// slices on up to four threads. libswscale scales into planes and the rows are packed
// here: its packed-RGB output step is plain C and took as long as the filtering (4000
// x 3000 to 2667 x 2000: 420 against 260 ms on one thread); its planar output holds
// the same values, and so do its slices.
std::optional<QImage> lanczos(const QImage &image, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return image;
    const bool alpha = image.format() == QImage::Format_RGBA8888;
    const AVPixelFormat packed = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    const AVPixelFormat planar = alpha ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
    std::unique_ptr<SwsContext, void (*)(SwsContext *)> sws(sws_alloc_context(), sws_freeContext);
    if (!sws)
        return std::nullopt;
    SwsContext *c = sws.get();
    if (av_opt_set_int(c, "srcw", image.width(), 0) < 0 || av_opt_set_int(c, "srch", image.height(), 0) < 0 ||
        av_opt_set_int(c, "src_format", packed, 0) < 0 || av_opt_set_int(c, "dstw", width, 0) < 0 ||
        av_opt_set_int(c, "dsth", height, 0) < 0 || av_opt_set_int(c, "dst_format", planar, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", SWS_LANCZOS, 0) < 0 ||
        av_opt_set_int(c, "threads", std::clamp(av_cpu_count(), 1, 4), 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0)
        return std::nullopt;
    QImage out(width, height, image.format());
    if (out.isNull())
        return std::nullopt;
    const int channels = alpha ? 4 : 3;
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> planes(plane * std::size_t(channels));
    // libswscale's planar order: G, B, R (, A).
    std::uint8_t *g = planes.data(), *b = g + plane, *r = b + plane, *a = alpha ? r + plane : nullptr;
    std::uint8_t *const sourcePlanes[] = {const_cast<std::uint8_t *>(image.constBits())};
    const int sourceStrides[] = {int(image.bytesPerLine())};
    std::uint8_t *const targetPlanes[] = {g, b, r, a};
    const int targetStrides[] = {width, width, width, alpha ? width : 0};
    FrameView source(sourcePlanes[0], std::size_t(image.sizeInBytes()), image.width(), image.height(), packed,
                     sourcePlanes, sourceStrides);
    FrameView target(planes.data(), planes.size(), width, height, planar,
                     std::span(targetPlanes, std::size_t(alpha ? 4 : 3)), targetStrides);
    if (!source.valid() || !target.valid() || sws_scale_frame(c, target.frame.get(), source.frame.get()) < 0)
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const std::size_t at = std::size_t(y) * std::size_t(width);
        std::uint8_t *row = out.scanLine(y);
        for (int x = 0; x < width; ++x, row += channels) {
            row[0] = r[at + std::size_t(x)];
            row[1] = g[at + std::size_t(x)];
            row[2] = b[at + std::size_t(x)];
            if (alpha)
                row[3] = a[at + std::size_t(x)];
        }
    }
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
    // libtiff's RGBA reader follows only the flips (orientations 1-4) and reads the
    // quarter turns (5-8) as some flip of them: the rows are taken as stored and
    // turned here, as every other format is.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    if (image.isNull() ||
        !TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<std::uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0))
        return std::nullopt;
    const auto [tw, th] = fullImageSize(int(width), int(height));
    auto fitted = lanczos(image, tw, th);
    if (!fitted)
        return std::nullopt;
    return upright(std::move(*fitted), orientation >= 1 && orientation <= 8 ? int(orientation) : 1);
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

// Opens a LibRaw on a file's bytes or on the file itself.
using RawOpener = std::function<int(LibRaw &)>;

// The embedded preview of an opened RAW file, turned as the file says.
std::optional<QImage> embeddedPreviewOf(LibRaw &raw, const DecodeLimits &limits)
{
    if (raw.unpack_thumb() != LIBRAW_SUCCESS)
        return std::nullopt;
    const auto &thumb = raw.imgdata.thumbnail;
    const int turn = orientationOfFlip(raw.imgdata.sizes.flip);
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG && thumb.thumb && thumb.tlength > 0)
        return decodeJPEG(std::span(reinterpret_cast<const std::uint8_t *>(thumb.thumb), thumb.tlength), limits, turn);
    if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.thumb && thumb.tcolors == 3 &&
        std::uint64_t(thumb.twidth) * thumb.theight * 3 <= thumb.tlength) {
        QImage image(reinterpret_cast<const uchar *>(thumb.thumb), thumb.twidth, thumb.theight, thumb.twidth * 3,
                     QImage::Format_RGB888);
        return upright(image.copy(), turn);
    }
    return std::nullopt;
}

// How the page develops: the camera's white balance, 8 bits, at half size when that
// still covers the shown size; for a neutral tone without boost or baseline exposure.
void setDevelopment(LibRaw &raw, RAWDisplayOptions options, bool halfSize)
{
    auto &params = raw.imgdata.params;
    params.output_bps = 8;
    params.use_camera_wb = 1;
    params.half_size = halfSize ? 1 : 0;
    if (options.contains(RAWDisplayOptions::neutralTone)) {
        params.no_auto_bright = 1;
        params.exp_correc = 0;
    }
}

bool develop(LibRaw &raw, const std::stop_token &stop)
{
    return !stop.stop_requested() && raw.unpack() == LIBRAW_SUCCESS && !stop.stop_requested() &&
           raw.dcraw_process() == LIBRAW_SUCCESS;
}

// The size of LibRaw's developed picture, turned as the file says; none unless 8-bit RGB.
std::optional<QSize> developedSize(LibRaw &raw)
{
    int width = 0, height = 0, colors = 0, bits = 0;
    raw.get_mem_image_format(&width, &height, &colors, &bits);
    if (colors != 3 || bits != 8 || width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

// LibRaw's output step (its gamma curve to 8 bits, turned as the file says) written
// straight into `picture` at `at`: no buffer of LibRaw's own to copy from.
bool writeDeveloped(LibRaw &raw, QImage &picture, QPoint at)
{
    const auto size = developedSize(raw);
    if (!size || !picture.rect().contains(QRect(at, *size)))
        return false;
    auto *origin = picture.bits() + std::ptrdiff_t(at.y()) * picture.bytesPerLine() + std::ptrdiff_t(at.x()) * 3;
    return raw.copy_mem_image(origin, int(picture.bytesPerLine()), 0) == LIBRAW_SUCCESS;
}

std::optional<QImage> developedPicture(LibRaw &raw)
{
    const auto size = developedSize(raw);
    if (!size)
        return std::nullopt;
    QImage picture(*size, QImage::Format_RGB888);
    if (picture.isNull() || !writeDeveloped(raw, picture, {0, 0}))
        return std::nullopt;
    return picture;
}

// Whether a half-size development can be made in bands of rows, each by a LibRaw of
// its own, all at once: a 2 x 2 RGB mosaic, which LibRaw's half size takes cell by
// cell (so a band's rows are the whole's), and none of the steps that look at the
// whole picture or move pixels across it (auto brightening's histogram, a Fuji
// layout, non-square pixels).
bool developsInBands(LibRaw &raw)
{
    const auto &params = raw.imgdata.params;
    const auto &sizes = raw.imgdata.sizes;
    return params.half_size && params.no_auto_bright && raw.imgdata.idata.filters >= 1000 &&
           raw.imgdata.idata.colors == 3 && !raw.is_fuji_rotated() && sizes.pixel_aspect == 1.0 && sizes.height >= 8 &&
           sizes.width >= 2;
}

// Whether LibRaw reads the mosaic row after row from one offset with no rows above or
// below the picture's (an uncompressed 16-bit DNG in strips, as the camera writes
// them): a band of rows then reads alone from its own offset and holds the samples a
// whole read gives there.
bool readsRowsApart(LibRaw &raw)
{
    const auto &unpacker = raw.get_internal_data_pointer()->unpacker_data;
    const auto &sizes = raw.imgdata.sizes;
    return std::string_view(raw.unpack_function_name()) == "packed_dng_load_raw()" && unpacker.tiff_bps == 16 &&
           unpacker.tiff_samples == 1 && unpacker.tile_length >= unsigned(INT_MAX) && sizes.top_margin == 0 &&
           sizes.raw_height == sizes.height;
}

// Only the `rows` rows from `top` on are read (and developed): the band's picture.
void readRows(LibRaw &raw, int top, int rows)
{
    auto &sizes = raw.imgdata.sizes;
    raw.get_internal_data_pointer()->unpacker_data.data_offset += INT64(top) * sizes.raw_width * 2;
    sizes.raw_height = sizes.height = ushort(rows);
}

// All rows read, the `rows` rows from `top` on developed.
void cropRows(LibRaw &raw, int top, int rows)
{
    auto &crop = raw.imgdata.params.cropbox;
    crop[0] = 0;
    crop[1] = unsigned(top);
    crop[2] = raw.imgdata.sizes.width;
    crop[3] = unsigned(rows);
}

// The CPUs this process may run on.
int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// What LibRaw derived from the pixels of a band: the white level (adjusted to the
// brightest sample when that is close below the declared one) and, without the
// camera's, the white balance.
struct BandResult {
    bool done = false;
    unsigned maximum = 0;
    float balance[4] = {};
    bool operator==(const BandResult &) const = default;
};

// The picture developed in bands of rows at once, band 0 by `first` on this thread,
// the others each by a LibRaw of its own on a thread of its own, each written into
// the picture where the file's turn puts it as soon as it is developed. Where LibRaw
// reads rows apart, each band reads only its own rows (a 48 MP mosaic: a quarter of
// 700 ms of reading per band of four) and there is a band per usable CPU, up to four;
// else two halves, each reading all rows. When the bands disagree on what LibRaw
// derived from their pixels, the whole is developed again at once, so the picture is
// always what one development gives.
std::optional<QImage> developInBands(LibRaw &first, const RawOpener &open, RAWDisplayOptions options,
                                     const std::stop_token &stop)
{
    const auto &sizes = first.imgdata.sizes;
    const int height = sizes.height;
    const auto whole = [&]() -> std::optional<QImage> {
        return develop(first, stop) ? developedPicture(first) : std::nullopt;
    };
    std::vector<std::unique_ptr<LibRaw>> others;
    const auto openOther = [&] {
        auto raw = std::make_unique<LibRaw>(0);
        if (open(*raw) != LIBRAW_SUCCESS)
            return false;
        setDevelopment(*raw, options, true);
        others.push_back(std::move(raw));
        return true;
    };
    if (!openOther())
        return whole();
    const bool apart = readsRowsApart(first) && readsRowsApart(*others.front());
    const int count = apart ? std::clamp(usableCpus(), 2, std::min(4, height / 4)) : 2;
    while (int(others.size()) + 1 < count)
        if (!openOther())
            return whole();
    // Band i's rows from starts[i] (even: the mosaic's cells stay whole); half size:
    // a picture cell per mosaic cell, rows and columns rounded up.
    std::vector<int> starts(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i)
        starts[std::size_t(i)] = i == count ? height : (height * i / count) & ~1;
    const int columns = (sizes.width + 1) / 2, total = (height + 1) / 2;
    // LibRaw's turn: bit 4 swaps the axes (the bands then lie side by side), bit 2
    // reverses the rows (the top band then comes last).
    const bool sideBySide = (sizes.flip & 4) != 0;
    const bool topFirst = (sizes.flip & 2) == 0;
    const auto rowsOf = [&](int i) { return (starts[std::size_t(i) + 1] - starts[std::size_t(i)] + 1) / 2; };
    const auto part = [&](int rows) { return sideBySide ? QSize(rows, columns) : QSize(columns, rows); };
    const auto place = [&](int i) {
        const int before = topFirst ? starts[std::size_t(i)] / 2 : total - starts[std::size_t(i)] / 2 - rowsOf(i);
        return sideBySide ? QPoint(before, 0) : QPoint(0, before);
    };
    QImage picture(part(total), QImage::Format_RGB888);
    if (picture.isNull())
        return std::nullopt;
    unsigned uncropped[4];
    std::copy(std::begin(first.imgdata.params.cropbox), std::end(first.imgdata.params.cropbox), uncropped);
    const auto band = apart ? readRows : cropRows;
    for (int i = 0; i < count; ++i)
        band(i == 0 ? first : *others[std::size_t(i) - 1], starts[std::size_t(i)],
             starts[std::size_t(i) + 1] - starts[std::size_t(i)]);
    // Developed and written where its rows go (none past the picture's part for it).
    std::vector<BandResult> results(static_cast<std::size_t>(count));
    const auto developBand = [&](LibRaw &raw, int i) {
        auto &result = results[std::size_t(i)];
        result.done = develop(raw, stop) && developedSize(raw) == part(rowsOf(i)) &&
                      writeDeveloped(raw, picture, place(i));
        result.maximum = raw.imgdata.color.maximum;
        std::copy(std::begin(raw.imgdata.color.pre_mul), std::end(raw.imgdata.color.pre_mul), result.balance);
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i)
        threads.emplace_back([&, i] {
            auto &raw = *others[std::size_t(i) - 1];
            developBand(raw, i);
            raw.recycle();  // its mosaic and working picture, freed on this thread
        });
    developBand(first, 0);
    for (auto &thread : threads)
        thread.join();
    if (stop.stop_requested())
        return std::nullopt;
    if (results.front().done && std::all_of(results.begin(), results.end(), [&](const BandResult &r) { return r == results.front(); }))
        return picture;
    others.clear();
    if (apart) {
        // The first band read its own rows only: read again, whole.
        first.recycle();
        if (open(first) != LIBRAW_SUCCESS)
            return std::nullopt;
        setDevelopment(first, options, true);
        return whole();
    }
    std::copy(std::begin(uncropped), std::end(uncropped), first.imgdata.params.cropbox);
    // Unpacked already unless its own unpack failed.
    if (first.imgdata.rawdata.raw_alloc && first.dcraw_process() == LIBRAW_SUCCESS)
        return developedPicture(first);
    return whole();
}

std::optional<QImage> decodeRAW(const RawOpener &open, RAWDisplayOptions options, const DecodeLimits &limits,
                                std::stop_token stop)
{
    if (stop.stop_requested())
        return std::nullopt;
    auto raw = std::make_unique<LibRaw>(0);
    if (open(*raw) != LIBRAW_SUCCESS)
        return std::nullopt;
    const auto &sizes = raw->imgdata.sizes;
    if (tooLarge(sizes.raw_width, sizes.raw_height, limits.maxSourcePixels))
        return std::nullopt;
    if (options.contains(RAWDisplayOptions::embeddedPreview))
        return embeddedPreviewOf(*raw, limits);
    // Developed: above 20 MP scaled by 16,000,000 / pixels on each axis, from the
    // native sides read now (a half-size development leaves LibRaw's sizes at the
    // half: a 48 MP file showed at 4000 x 3000 when they were read after it).
    const double pixels = double(float(sizes.width) * float(sizes.height));
    const double scale = pixels > kFullImagePixelLimit ? 16'000'000.0 / pixels : 1.0;
    const bool swapped = (sizes.flip & 4) != 0;
    const auto [tw, th] = rawDevelopedSize(swapped ? sizes.height : sizes.width, swapped ? sizes.width : sizes.height);
    setDevelopment(*raw, options, scale <= 0.5);
    const std::uint64_t developed = std::uint64_t(sizes.width) * sizes.height / (raw->imgdata.params.half_size ? 4 : 1);
    if (developed > limits.maxDecodedPixels)
        return std::nullopt;
    std::optional<QImage> picture;
    if (developsInBands(*raw))
        picture = developInBands(*raw, open, options, stop);
    else if (develop(*raw, stop))
        picture = developedPicture(*raw);
    raw.reset();  // the mosaic and LibRaw's working picture go before the fit
    if (!picture || stop.stop_requested())
        return std::nullopt;
    if (tw == picture->width() && th == picture->height())
        return picture;
    return lanczos(*picture, tw, th);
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

std::optional<QImage> decodeRAWFile(const std::filesystem::path &path, RAWDisplayOptions options, const DecodeLimits &limits,
                                    std::stop_token stop)
{
    const std::string name = path.string();
    return decodeRAW([&name](LibRaw &raw) { return raw.open_file(name.c_str()); }, options, limits, std::move(stop));
}

namespace {

// The picture in sRGB, as the screen shows it: a file in another space (the
// editor's renditions and the camera's photos are Display P3) is turned by its
// embedded profile.
std::optional<QImage> inSRGB(std::optional<QImage> image, std::span<const std::uint8_t> data)
{
    if (!image || image->isNull())
        return image;
    const auto profile = platform::media::embeddedIccProfile(data);
    if (profile.empty())
        return image;
    if (image->format() != QImage::Format_RGB888 && image->format() != QImage::Format_RGBA8888)
        *image = image->convertToFormat(QImage::Format_RGB888);
    platform::media::convertToSRGB(image->bits(), image->width(), image->height(), std::size_t(image->bytesPerLine()),
                                   image->format() == QImage::Format_RGBA8888 ? 4 : 3, profile);
    return image;
}

std::optional<QImage> decodeStill(std::span<const std::uint8_t> data, std::string_view uti, const DecodeLimits &limits)
{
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

}  // namespace

std::optional<QImage> decodeImage(std::span<const std::uint8_t> data, std::string_view uti, RAWDisplayOptions options,
                                  const DecodeLimits &limits, std::stop_token stop)
{
    if (data.empty())
        return std::nullopt;
    if (conformsToRawImage(uti))
        return decodeRAW([data](LibRaw &raw) { return raw.open_buffer(const_cast<std::uint8_t *>(data.data()), data.size()); },
                         options, limits, std::move(stop));
    return inSRGB(decodeStill(data, uti, limits), data);
}

}  // namespace app
