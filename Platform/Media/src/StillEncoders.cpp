// JPEG (libjpeg-turbo), HEIF (libheif) and TIFF (laid out as StillTiffLayout.h says)
// encoders; DNG is in StillDng.cpp.

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>

#include <libheif/heif.h>
#include <nlohmann/json.hpp>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include "HeifLayout.h"
#include "StillExif.h"
#include "StillPixels.h"
#include "StillTiffLayout.h"

namespace platform::media {

namespace {

// The object test matters because nlohmann's `empty()` is false for a bare number or string. Null,
// an array and `{}` all count as no metadata, so the JPEG and HEIF writers then embed no EXIF.
bool hasProperties(const ImageProperties &p)
{
    return p.is_object() && !p.empty();
}

// Maps the 0...1 quality option onto libjpeg's 1...100 scale.
int qualityPercent(double quality)
{
    // NaN and infinity have no usable rounded value, so they are caught before `lround` and get
    // 90.
    if (!std::isfinite(quality))
        return 90;
    // 0.9 gives 90. 0.004 rounds to 0 and is raised to 1, and 1.5 is cut to 100.
    return int(std::clamp(std::lround(quality * 100.0), 1L, 100L));
}

// --- JPEG -------------------------------------------------------------------

// A libjpeg error ends the compression through longjmp back into
// `compressJpeg`, whose frame holds no C++ object; warnings are dropped.
struct JpegError {
    // Must stay the first member: libjpeg keeps only a pointer to this manager, and `jpegFailed`
    // casts that pointer back to the whole struct to reach `jump`.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that its `error_exit` hook does not return, since the failing routine has no
// way to go on. The jump lands in the `setjmp` branch of `compressJpeg`, which must still be
// running.
[[noreturn]] void jpegFailed(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

// Replaces the default hook, which prints the message to stderr.
void jpegMessage(j_common_ptr) {}

// The compressed stream goes straight into the file's bytes, grown by doubling.
struct JpegSink {
    // First member for the same reason as in `JpegError`: the three sink callbacks get only
    // `cinfo->dest` and cast it back to `JpegSink`.
    jpeg_destination_mgr manager;
    // Borrowed from the caller. While compressing, its size is the capacity offered to libjpeg;
    // only after `sinkTerm` is it the length of the file.
    Bytes *out;
};

// Offers the whole presized vector to libjpeg, so a picture that fits in it needs no reallocation.
void sinkInit(j_compress_ptr cinfo)
{
    auto *sink = reinterpret_cast<JpegSink *>(cinfo->dest);
    sink->manager.next_output_byte = sink->out->data();
    sink->manager.free_in_buffer = sink->out->size();
}

// Called when the offered space has run out. By libjpeg's contract the whole buffer counts as
// written at this point, whatever `free_in_buffer` says, so the old size is the number of bytes
// used. A full 65536-byte buffer becomes 131072 bytes, with writing resumed at offset 65536.
// Doubling needs a starting size above zero, which `compressed` provides.
boolean sinkGrow(j_compress_ptr cinfo)
{
    auto *sink = reinterpret_cast<JpegSink *>(cinfo->dest);
    const std::size_t used = sink->out->size();
    // The failure is carried out of the handler in a flag because ERREXIT ends in `longjmp`, and
    // jumping out of an active catch block would skip the end of the exception's handling.
    bool grown = true;
    try {
        sink->out->resize(used * 2);
    } catch (const std::bad_alloc &) {
        grown = false;
    }
    if (!grown)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    // The resize may have moved the storage, so the write pointer is worked out anew from
    // `data()`.
    sink->manager.next_output_byte = sink->out->data() + used;
    sink->manager.free_in_buffer = sink->out->size() - used;
    // TRUE tells libjpeg that the space was made and it can carry on; FALSE would ask it to
    // suspend.
    return TRUE;
}

// Cuts the unused tail off, leaving exactly the compressed file: 100000 bytes offered with 30000
// still free leave 70000.
void sinkTerm(j_compress_ptr cinfo)
{
    auto *sink = reinterpret_cast<JpegSink *>(cinfo->dest);
    sink->out->resize(sink->out->size() - sink->manager.free_in_buffer);
}

// What one compression needs, made before it starts (a libjpeg error jumps over
// every frame between the failing call and `compressJpeg`).
struct JpegJob {
    // The pointers in a job own nothing. What they refer to lives in `compressed` or its callers
    // and must outlast the call to `compressJpeg`.
    const PixelBuffer *buffer = nullptr;
    const detail::JfifRows *rows = nullptr;  // none: 'BGRA' pixels, 4:4:4
    bool chromaFullHeight = false;           // 4:2:2, else 4:2:0
    int quality = 90;
    const Bytes *exif = nullptr;
    const Bytes *icc = nullptr;
    Bytes *out = nullptr;
    // Strips of one row of MCUs, each row padded to whole blocks by repeating its
    // last sample (the blocks past the right and bottom edges repeat the edge).
    int lumaStride = 0, chromaStride = 0;
    // All three point into one allocation made by `compressed`, and stay null for 'BGRA' pixels.
    // The luma strip has room for 16 rows, each chroma strip for 8.
    std::uint8_t *lumaStrip = nullptr, *cbStrip = nullptr, *crStrip = nullptr;
};

// Needs at least one sample in the row and a stride no smaller than the width. A row of 1922
// samples with a stride of 1928 gets six copies of its last sample; where the two are equal
// nothing is written.
void padRow(std::uint8_t *row, int width, int stride)
{
    std::memset(row + width, row[width - 1], std::size_t(stride - width));
}

// Points `rows` at luma rows first..first+count-1 (the last image row repeated below
// the image), copying and padding them into the strip where needed.
void lumaRows(const JpegJob &job, int first, int count, JSAMPROW *rows)
{
    const auto &source = *job.rows;
    // libjpeg reads whole blocks of 8 samples from raw rows. A source row may be handed over
    // uncopied only if its width is already a multiple of 8, otherwise the read would run past its
    // end.
    const bool direct = source.width() == job.lumaStride;
    for (int i = 0; i < count; ++i) {
        const int y = std::min(first + i, source.height() - 1);
        if (direct && first + i < source.height()) {
            // A null answer means the source has no row to lend, and the code falls through to the
            // copy below.
            if (const std::uint8_t *lent = source.lentLuma(y)) {
                // The cast only satisfies libjpeg's non-const row type; the compressor reads its
                // input rows and does not write to them.
                rows[i] = const_cast<JSAMPROW>(lent);
                continue;
            }
        }
        // `y` is clamped to the last row, so being past it means the row lies below the image.
        // Reusing the previous pointer costs no copy, but it needs `first` itself to be inside the
        // image, or `rows[-1]` would be read. The loop in `compressJpeg` ensures that.
        if (first + i > y) {  // below the image: the last row again
            rows[i] = rows[i - 1];
            continue;
        }
        std::uint8_t *row = job.lumaStrip + std::size_t(i) * std::size_t(job.lumaStride);
        source.luma(y, row);
        padRow(row, source.width(), job.lumaStride);
        rows[i] = row;
    }
}

// Chroma counterpart of `lumaRows`, with `first` counted in chroma rows. Both planes are fetched
// by one call and are always copied into their strips, never lent. As there, the first row asked
// for must lie inside the plane, because rows below it reuse the pointers of the row before.
void chromaRows(const JpegJob &job, int first, int count, JSAMPROW *cbRows, JSAMPROW *crRows)
{
    const auto &source = *job.rows;
    for (int i = 0; i < count; ++i) {
        if (first + i >= source.chromaHeight()) {
            cbRows[i] = cbRows[i - 1];
            crRows[i] = crRows[i - 1];
            continue;
        }
        std::uint8_t *cb = job.cbStrip + std::size_t(i) * std::size_t(job.chromaStride);
        std::uint8_t *cr = job.crStrip + std::size_t(i) * std::size_t(job.chromaStride);
        source.chroma(first + i, cb, cr);
        padRow(cb, source.chromaWidth(), job.chromaStride);
        padRow(cr, source.chromaWidth(), job.chromaStride);
        cbRows[i] = cb;
        crRows[i] = cr;
    }
}

// The settings TurboJPEG uses for the same quality and subsampling: the standard
// tables scaled to the quality, the fast integer DCT below quality 96, JFIF, and
// YCbCr planes fed as they are (no colour conversion or downsampling here).
bool compressJpeg(const JpegJob &job)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    JpegSink sink;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.output_message = jpegMessage;
    // Armed before the first call that can fail. `setjmp` returns 0 here and the code goes on; a
    // later libjpeg error returns here a second time with 1, frees what the compressor had
    // allocated and reports failure.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // `jpeg_start_compress` calls the first hook, a full buffer the second, and
    // `jpeg_finish_compress` the third.
    sink.manager.init_destination = sinkInit;
    sink.manager.empty_output_buffer = sinkGrow;
    sink.manager.term_destination = sinkTerm;
    sink.out = job.out;
    cinfo.dest = &sink.manager;

    const PixelBuffer &buffer = *job.buffer;
    cinfo.image_width = JDIMENSION(buffer.width());
    cinfo.image_height = JDIMENSION(buffer.height());
    // The input colour space has to be set before `jpeg_set_defaults`, which reads it.
    // JCS_EXT_BGRA is a libjpeg-turbo extension that takes four bytes a pixel and ignores the
    // fourth, so 'BGRA' rows need no repacking.
    cinfo.in_color_space = job.rows ? JCS_YCbCr : JCS_EXT_BGRA;
    cinfo.input_components = job.rows ? 3 : 4;
    jpeg_set_defaults(&cinfo);
    // Has to follow `jpeg_set_defaults`, which loads its own quality. TRUE keeps the table entries
    // within 255, as baseline JPEG demands.
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    cinfo.dct_method = job.quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    // This call resets the sampling factors, so those below must be set after it.
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    // Luma factors relative to 1x1 chroma give the subsampling: 2x2 is 4:2:0, 2x1 is 4:2:2, and
    // 1x1, used for 'BGRA', is 4:4:4.
    const bool halfHeight = job.rows && !job.chromaFullHeight;
    cinfo.comp_info[0].h_samp_factor = job.rows ? 2 : 1;
    cinfo.comp_info[0].v_samp_factor = halfHeight ? 2 : 1;
    for (int c = 1; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // Raw mode makes libjpeg take ready planes through `jpeg_write_raw_data` in place of
    // scanlines. It is set this late because `jpeg_set_defaults` clears it.
    cinfo.raw_data_in = job.rows ? TRUE : FALSE;

    // TRUE writes all tables, making the file complete in itself. The EXIF and ICC markers must
    // come after this call and before the first row of pixels.
    jpeg_start_compress(&cinfo, TRUE);
    if (job.exif && !job.exif->empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, job.exif->data(), unsigned(job.exif->size()));
    if (job.icc)
        jpeg_write_icc_profile(&cinfo, job.icc->data(), unsigned(job.icc->size()));
    if (job.rows) {
        // One row of MCUs: 16 luma rows for 4:2:0, 8 for 4:2:2. Either way 8 chroma rows go with
        // them, which is why the arrays below have fixed sizes.
        const int lumaCount = cinfo.max_v_samp_factor * DCTSIZE;
        JSAMPROW y[2 * DCTSIZE], cb[DCTSIZE], cr[DCTSIZE];
        JSAMPARRAY planes[3] = {y, cb, cr};
        // A 4:2:0 picture 1080 rows high ends with the pass at row 1072: luma rows 1072 to 1079
        // are real and the other eight repeat row 1079, while chroma starts at 1072 / 2 = 536.
        for (int row = 0; row < buffer.height(); row += lumaCount) {
            lumaRows(job, row, lumaCount, y);
            chromaRows(job, row / cinfo.max_v_samp_factor, DCTSIZE, cb, cr);
            jpeg_write_raw_data(&cinfo, planes, JDIMENSION(lumaCount));
        }
    } else {
        // `jpeg_write_scanlines` advances `next_scanline` itself, so the loop has no counter of
        // its own.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(buffer.row(0, int(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    }
    // Flushes the last data and runs `sinkTerm`, so `job.out` has its final length only after this
    // call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The EXIF block as an APP1 segment's payload ("Exif\0\0", then the block).
constexpr std::size_t kMaxMarkerPayload = 65533;

// Thumbnails are small pictures: a little below the photo's usual quality.
constexpr int kReducedQuality = 85;

// The picture as a JPEG file with these APP1 and ICC payloads (either may be
// none); none when libjpeg refuses it.
std::optional<Bytes> compressed(const PixelBuffer &buffer, int quality, const Bytes *exif, const Bytes *icc)
{
    // A layout means YCbCr planes that can be fed as they are; without one the job is treated as
    // 'BGRA'.
    const auto layout = detail::layoutOf(buffer);
    std::optional<detail::JfifRows> rows;
    if (layout)
        rows.emplace(buffer, *layout);

    JpegJob job;
    job.buffer = &buffer;
    job.rows = rows ? &*rows : nullptr;
    job.chromaFullHeight = layout && layout->chromaFullHeight;
    job.quality = quality;
    job.exif = exif;
    job.icc = icc;
    Bytes strips;
    if (rows) {
        // Rounds up to whole blocks of 8: a width of 1922 gives (1922 + 7) / 8 * 8 = 1928, and a
        // chroma width of 961 gives 968.
        job.lumaStride = (rows->width() + DCTSIZE - 1) / DCTSIZE * DCTSIZE;
        job.chromaStride = (rows->chromaWidth() + DCTSIZE - 1) / DCTSIZE * DCTSIZE;
        const std::size_t luma = std::size_t(job.lumaStride) * 2 * DCTSIZE;
        const std::size_t chroma = std::size_t(job.chromaStride) * DCTSIZE;
        // One block of memory holds the luma strip, then Cb, then Cr. It is sized for 16 luma rows
        // even when 4:2:2 uses 8. It has to stay unresized from here on, because the job keeps raw
        // pointers into it.
        strips.resize(luma + 2 * chroma);
        job.lumaStrip = strips.data();
        job.cbStrip = strips.data() + luma;
        job.crStrip = job.cbStrip + chroma;
    }
    // About a tenth of the raw pixels is ample for a camera picture; larger files grow.
    Bytes out(std::max<std::size_t>(std::size_t(buffer.width()) * std::size_t(buffer.height()) / 10, 65536) +
              (exif ? exif->size() : 0) + (icc ? icc->size() : 0));
    // A 4000 x 3000 picture starts with 1200000 bytes plus its metadata. The floor of 65536 serves
    // small pictures and keeps the size above zero for the doubling in `sinkGrow`.
    job.out = &out;
    if (!compressJpeg(job))
        return std::nullopt;
    return out;
}

}  // namespace

// The null EXIF and ICC payloads keep the embedded picture small. Every failure is folded into
// empty bytes, which the JPEG and TIFF writers take as "no thumbnail", so a failed thumbnail does
// not fail the photo.
Bytes detail::reducedJpeg(const PixelBuffer &picture, int maxWidth, int maxHeight)
{
    const auto small = thumbnailOf(picture, maxWidth, maxHeight);
    if (!small)
        return {};
    return compressed(*small, kReducedQuality, nullptr, nullptr).value_or(Bytes{});
}

// Builds the EXIF payload first, since its size decides whether the thumbnail can stay, and then
// compresses the full picture with it.
std::expected<Bytes, StillImageError> encodeJPEG(const PixelBuffer &buffer, const EncodeOptions &options)
{
    // The product is taken in 64 bits, because two large `int` sides could overflow before the
    // comparison with the limit.
    if (buffer.width() <= 0 || buffer.height() <= 0 || std::int64_t(buffer.width()) * buffer.height() > detail::kMaxPixels)
        return std::unexpected(StillImageError::invalidImage);
    Bytes exif;
    if (hasProperties(options.properties)) {
        Bytes thumbnail;
        if (options.thumbnailWidth > 0 && options.thumbnailHeight > 0)
            thumbnail = detail::reducedJpeg(buffer, std::min(options.thumbnailWidth, kMaxExifThumbnailSide),
                                            std::min(options.thumbnailHeight, kMaxExifThumbnailSide));
        auto block = detail::exifBlock(options.properties, {detail::FileKind::jpeg, buffer.width(), buffer.height(),
                                                            options.profile, &thumbnail});
        // The 6 bytes are the "Exif\0\0" header added below. A block of 65527 bytes just fits, as
        // 65527 + 6 = 65533; one byte more and the block is built again without the thumbnail,
        // giving up the small picture before any properties.
        if (block && block->size() + 6 > kMaxMarkerPayload && !thumbnail.empty())  // no room for the thumbnail
            block = detail::exifBlock(options.properties,
                                      {detail::FileKind::jpeg, buffer.width(), buffer.height(), options.profile});
        if (!block)
            return std::unexpected(block.error());
        // With an empty block `exif` stays empty too, and `compressJpeg` then writes no APP1
        // segment.
        if (!block->empty()) {
            static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
            exif.assign(std::begin(kExifHeader), std::end(kExifHeader));
            exif.insert(exif.end(), block->begin(), block->end());
        }
        // Reached when the properties alone are too big for one segment. The call fails rather
        // than writing a photo with part of its metadata missing.
        if (exif.size() > kMaxMarkerPayload)
            return std::unexpected(StillImageError::metadataFailed);
    }
    auto out = compressed(buffer, qualityPercent(options.quality), &exif, &iccProfile(options.profile));
    if (!out)
        return std::unexpected(StillImageError::encodingFailed);
    return std::move(*out);
}

// --- HEIF -------------------------------------------------------------------

namespace {

struct HeifContextDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HeifImageDeleter {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};

// The write callback for `heif_context_write`: `userdata` is the `Bytes` passed there, and each
// piece is added at its end.
heif_error appendBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    auto *out = static_cast<Bytes *>(userdata);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Adds one plane to the image and copies tightly packed samples into it. Above 8 bits `T` must be
// a 16-bit type, since the copy takes two bytes a sample straight from the vector.
template <typename T>
bool fillPlane(heif_image *image, heif_channel channel, int width, int height, int bits, const std::vector<T> &src)
{
    if (heif_image_add_plane(image, channel, width, height, bits).code != heif_error_Ok)
        return false;
    int stride = 0;
    std::uint8_t *dst = heif_image_get_plane(image, channel, &stride);
    if (!dst)
        return false;
    // Copied row by row because libheif picks the stride, counted in bytes, and it may be wider
    // than the row.
    for (int y = 0; y < height; ++y) {
        if (bits == 8) {
            auto *row = dst + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x)
                row[x] = std::uint8_t(src[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
        } else {
            std::memcpy(dst + std::size_t(y) * std::size_t(stride), src.data() + std::size_t(y) * std::size_t(width),
                        std::size_t(width) * 2);
        }
    }
    return true;
}

// HEIF thumbnails as the phones write them: at most 320 pixels a side.
constexpr int kMaxHeifThumbnailSide = 320;

// The side of the box libheif reduces the thumbnail into, 0 for none. libheif
// refuses a box that is not smaller than the picture (the whole photo would fail):
// a picture no larger than the box gets a thumbnail of half its size.
int heifThumbnailBox(const PixelBuffer &picture, const EncodeOptions &options)
{
    // The larger of the two options counts, so one positive side is enough here, unlike in the
    // JPEG and TIFF writers, which need both.
    int box = std::min(std::max(options.thumbnailWidth, options.thumbnailHeight), kMaxHeifThumbnailSide);
    const int side = std::max(picture.width(), picture.height());
    // A 4000 x 3000 picture asked for 640 x 480 gets a box of 320. A 200 x 100 picture is within
    // that box and gets 100. A 3 x 3 picture would get 1, which the last line turns into no
    // thumbnail.
    if (box >= side)
        box = side / 2;
    return box >= 2 ? box : 0;
}

// BT.709 leaves the switch and shares the final return, which also covers any value not listed.
heif_matrix_coefficients matrixOf(detail::Matrix m)
{
    switch (m) {
    case detail::Matrix::bt601: return heif_matrix_coefficients_ITU_R_BT_601_6;
    case detail::Matrix::bt2020: return heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    case detail::Matrix::bt709: break;
    }
    return heif_matrix_coefficients_ITU_R_BT_709_5;
}

}  // namespace

bool isHEIFEncoderAvailable()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

// One step above the JPEG percentage, capped at 100: 0.9 gives 91, 1.0 gives 100.
HEIFEncoderParameters heifEncoderParameters(double quality)
{
    return {"ultrafast", std::min(qualityPercent(quality) + 1, 100)};
}

// False if the encoder refuses either setting, for example one that has no "preset" parameter;
// `encodeHEIF` reports that as an unavailable codec.
bool setHEIFEncoderParameters(heif_encoder *encoder, double quality)
{
    const auto parameters = heifEncoderParameters(quality);
    return heif_encoder_set_parameter_string(encoder, "preset", parameters.preset.c_str()).code == heif_error_Ok &&
           heif_encoder_set_lossy_quality(encoder, parameters.quality).code == heif_error_Ok;
}

// The order of steps follows from libheif: colour profiles go on the image before it is encoded,
// the thumbnail and the EXIF need the handle that encoding returns, and the write comes after all
// of them. Each early return frees what was made so far through the owners.
std::expected<Bytes, StillImageError> encodeHEIF(const PixelBuffer &buffer, const EncodeOptions &options)
{
    if (!isHEIFEncoderAvailable())
        return std::unexpected(StillImageError::codecUnavailable);
    if (options.bitDepth != 8 && options.bitDepth != 10 && options.bitDepth != 16)
        return std::unexpected(StillImageError::invalidImage);
    // The HEVC encoder has no 16-bit mode: a 16-bit request is written at 10 bits.
    const int bits = options.bitDepth == 8 ? 8 : 10;

    // Declared first and so destroyed last, after the image, encoder and handle below have been
    // released.
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    heif_image *raw = nullptr;
    std::unique_ptr<heif_image, HeifImageDeleter> image;
    heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx *)> nclxOwner(
        nclx, heif_nclx_color_profile_free);
    nclx->color_primaries = options.profile == ColorProfile::displayP3 ? heif_color_primaries_SMPTE_EG_432_1
                                                                        : heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;

    if (auto layout = detail::layoutOf(buffer)) {
        const heif_chroma chroma = layout->chromaFullHeight ? heif_chroma_422 : heif_chroma_420;
        if (heif_image_create(buffer.width(), buffer.height(), heif_colorspace_YCbCr, chroma, &raw).code !=
            heif_error_Ok)
            return std::unexpected(StillImageError::encodingFailed);
        image.reset(raw);
        // Samples are asked for at the output depth, so `fillPlane` only has to copy them.
        const auto planes = detail::nativePlanes(buffer, *layout, bits);
        if (!fillPlane(image.get(), heif_channel_Y, planes.width, planes.height, bits, planes.y) ||
            !fillPlane(image.get(), heif_channel_Cb, planes.chromaWidth, planes.chromaHeight, bits, planes.cb) ||
            !fillPlane(image.get(), heif_channel_Cr, planes.chromaWidth, planes.chromaHeight, bits, planes.cr))
            return std::unexpected(StillImageError::encodingFailed);
        // The file states the matrix and range the samples already have, so a decoder undoes
        // exactly that conversion.
        nclx->matrix_coefficients = matrixOf(layout->matrix);
        nclx->full_range_flag = layout->fullRange ? 1 : 0;
    } else {
        const heif_chroma chroma = bits == 8 ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RRGGBB_LE;
        if (heif_image_create(buffer.width(), buffer.height(), heif_colorspace_RGB, chroma, &raw).code !=
            heif_error_Ok)
            return std::unexpected(StillImageError::encodingFailed);
        image.reset(raw);
        if (heif_image_add_plane(image.get(), heif_channel_interleaved, buffer.width(), buffer.height(), bits).code !=
            heif_error_Ok)
            return std::unexpected(StillImageError::encodingFailed);
        int stride = 0;
        std::uint8_t *dst = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        // The second argument is the largest sample value: 255 at 8 bits, 1023 at 10.
        const auto rgb = detail::rgbSamples(buffer, (1 << bits) - 1);
        for (int y = 0; y < buffer.height(); ++y) {
            const std::uint16_t *src = rgb.data() + std::size_t(y) * std::size_t(buffer.width()) * 3;
            std::uint8_t *row = dst + std::size_t(y) * std::size_t(stride);
            for (int i = 0; i < buffer.width() * 3; ++i) {
                if (bits == 8) {
                    row[i] = std::uint8_t(src[i]);
                } else {
                    // The RRGGBB_LE layout wants the low byte first whatever the machine's own
                    // order: 1023 (0x3FF) is stored as 0xFF, 0x03.
                    row[2 * i] = std::uint8_t(src[i] & 0xff);
                    row[2 * i + 1] = std::uint8_t(src[i] >> 8);
                }
            }
        }
        // RGB pixels bring no matrix of their own, so one is chosen here: BT.601 at full range.
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
    }
    const Bytes &icc = iccProfile(options.profile);
    if (heif_image_set_nclx_color_profile(image.get(), nclx).code != heif_error_Ok ||
        heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()).code != heif_error_Ok)
        return std::unexpected(StillImageError::encodingFailed);

    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::unexpected(StillImageError::codecUnavailable);
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    if (!setHEIFEncoderParameters(encoder.get(), options.quality))
        return std::unexpected(StillImageError::codecUnavailable);
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options *)> optionsOwner(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    heif_encoding_options *encodingOptions = optionsOwner.get();
    // Keeps both colour descriptions set above, the nclx values and the ICC profile, in the file.
    encodingOptions->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    // libheif numbers its orientations as EXIF does, 1 to 8, so the value can be cast directly.
    // Anything else leaves the default in the options.
    if (const int orientation = orientationOf(options.properties); orientation >= 1 && orientation <= 8)
        encodingOptions->image_orientation = heif_orientation(orientation);
    heif_image_handle *rawHandle = nullptr;
    const heif_error encoded =
        heif_context_encode_image(context.get(), image.get(), encoder.get(), encodingOptions, &rawHandle);
    if (encoded.code != heif_error_Ok)
        return std::unexpected(StillImageError::encodingFailed);
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);

    if (const int box = heifThumbnailBox(buffer, options); box > 0) {
        // libheif reduces the picture to the box itself.
        heif_image_handle *rawThumbnail = nullptr;
        // The thumbnail turns as the picture does.
        if (heif_context_encode_thumbnail(context.get(), image.get(), handle.get(), encoder.get(), encodingOptions, box,
                                          &rawThumbnail)
                .code != heif_error_Ok)
            return std::unexpected(StillImageError::encodingFailed);
        // Only the handle is released; the encoded thumbnail stays in the context and is written
        // with it.
        if (rawThumbnail)
            heif_image_handle_release(rawThumbnail);
    }
    if (hasProperties(options.properties)) {
        auto exif = detail::exifBlock(options.properties, {detail::FileKind::heif, buffer.width(), buffer.height(),
                                                           options.profile});
        if (!exif)
            return std::unexpected(exif.error());
        if (!exif->empty() &&
            heif_context_add_exif_metadata(context.get(), handle.get(), exif->data(), int(exif->size())).code !=
                heif_error_Ok)
            return std::unexpected(StillImageError::metadataFailed);
    }
    Bytes out;
    heif_writer writer{1, appendBytes};
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok)
        return std::unexpected(StillImageError::encodingFailed);
    // Works on the finished file in `out`, so it has to follow the write.
    detail::conformTurnedItems(out);
    return out;
}

// --- TIFF ---------------------------------------------------------------------

std::expected<Bytes, StillImageError> encodeTIFF(const PixelBuffer &buffer, const EncodeOptions &options)
{
    using namespace detail;
    // Unlike HEIF, 10 bits is refused here: samples are written as whole bytes or whole 16-bit
    // words.
    if (options.bitDepth != 8 && options.bitDepth != 16)
        return std::unexpected(StillImageError::invalidImage);
    const int width = buffer.width(), height = buffer.height();
    // Done before any pixel work, so unusable properties fail the call early.
    auto metadata = metadataDirectory(options.properties, {FileKind::tiff, width, height, options.profile});
    if (!metadata)
        return std::unexpected(metadata.error());
    const auto bits = std::uint16_t(options.bitDepth);
    // The thumbnail in IFD 1, as EXIF lays it out for JPEG files (an old-style
    // JPEG found through its interchange-format tags), no larger than a JPEG's: the
    // camera asks for its largest thumbnail, as big as the photo.
    std::optional<TiffReducedImage> thumbnail;
    if (options.thumbnailWidth > 0 && options.thumbnailHeight > 0) {
        const int maxWidth = std::min(options.thumbnailWidth, kMaxExifThumbnailSide);
        const int maxHeight = std::min(options.thumbnailHeight, kMaxExifThumbnailSide);
        auto jpeg = reducedJpeg(buffer, maxWidth, maxHeight);
        // Computed with the same limits as the JPEG above, because the width and length tags below
        // have to describe that picture.
        const auto small = thumbnailSize(width, height, maxWidth, maxHeight);
        if (!jpeg.empty())
            thumbnail = TiffReducedImage{
                std::move(jpeg),
                {
                    tiffEntry<std::uint32_t>(254, tiffLong, {1}),  // NewSubfileType: a reduced picture
                    tiffEntry<std::uint32_t>(256, tiffLong, {std::uint32_t(small.first)}),
                    tiffEntry<std::uint32_t>(257, tiffLong, {std::uint32_t(small.second)}),
                    tiffEntry<std::uint16_t>(258, tiffShort, {8, 8, 8}),
                    tiffEntry<std::uint16_t>(259, tiffShort, {6}),  // Compression: JPEG (EXIF's thumbnail)
                    tiffEntry<std::uint16_t>(262, tiffShort, {6}),  // PhotometricInterpretation: YCbCr
                    tiffEntry<std::uint16_t>(277, tiffShort, {3}),
                    tiffEntry<std::uint32_t>(282, tiffRational, {72, 1}),
                    tiffEntry<std::uint32_t>(283, tiffRational, {72, 1}),
                    tiffEntry<std::uint16_t>(296, tiffShort, {2}),
                },
                513, 514, false};  // JPEGInterchangeFormat, JPEGInterchangeFormatLength
    }
    const Bytes &icc = iccProfile(options.profile);
    const TiffEntry entries[] = {
        tiffEntry<std::uint32_t>(256, tiffLong, {std::uint32_t(width)}),
        tiffEntry<std::uint32_t>(257, tiffLong, {std::uint32_t(height)}),
        tiffEntry<std::uint16_t>(258, tiffShort, {bits, bits, bits}),  // BitsPerSample
        tiffEntry<std::uint16_t>(259, tiffShort, {1}),                 // Compression: none
        tiffEntry<std::uint16_t>(262, tiffShort, {2}),                 // PhotometricInterpretation: RGB
        tiffEntry<std::uint16_t>(277, tiffShort, {3}),                 // SamplesPerPixel
        tiffEntry<std::uint32_t>(282, tiffRational, {72, 1}),          // XResolution
        tiffEntry<std::uint32_t>(283, tiffRational, {72, 1}),          // YResolution
        tiffEntry<std::uint16_t>(284, tiffShort, {1}),                 // PlanarConfiguration: chunky
        tiffEntry<std::uint16_t>(296, tiffShort, {2}),                 // ResolutionUnit: inch
        tiffEntry(34675, tiffUndefined, icc),                          // ICC profile
    };
    // Three samples a pixel, one or two bytes each: a 4000-pixel row takes 12000 bytes at 8 bits
    // and 24000 at 16.
    const std::size_t rowBytes = std::size_t(width) * 3 * (bits / 8);
    // Aims at strips of about 64 KiB, counted in samples: a width of 4000 gives 65536 / 12000 = 5
    // rows. Rows longer than that get a strip each. At 16 bits the row count is the same and the
    // strips are twice as large.
    const auto rowsPerStrip = std::uint32_t(std::max(1, 65536 / (width * 3)));
    // Interleaved R, G, B rows: 'BGRA' reordered as it is (16 bits: v * 257, the
    // exact scaling of 0...255 to 0...65535), YCbCr decoded by its matrix and range.
    const bool bgra = buffer.pixelFormat() == pixel_format::bgra32;
    // Left empty for 'BGRA', whose rows are read straight from the buffer, so no second copy of
    // the whole picture is made.
    const auto samples = bgra ? std::vector<std::uint16_t>{} : detail::rgbSamples(buffer, bits == 8 ? 255 : 65535);
    Bytes row(rowBytes);
    // `layOutTiff` is given the sizes and the tags, and the lambda supplies the pixels, appending
    // exactly `rowBytes` for each of `height` rows. The single `row` buffer is reused throughout.
    return layOutTiff(rowBytes, height, rowsPerStrip, std::move(*metadata), entries, [&](Bytes &out) {
        for (int y = 0; y < height; ++y) {
            if (bgra) {
                const std::uint8_t *src = buffer.row(0, y);
                if (bits == 8) {
                    for (int x = 0; x < width; ++x) {
                        // Source bytes lie B, G, R, A, so red comes from offset 2 and blue from
                        // offset 0; alpha is dropped.
                        row[std::size_t(x) * 3] = src[4 * x + 2];
                        row[std::size_t(x) * 3 + 1] = src[4 * x + 1];
                        row[std::size_t(x) * 3 + 2] = src[4 * x];
                    }
                } else {
                    auto *dst = reinterpret_cast<std::uint16_t *>(row.data());
                    for (int x = 0; x < width; ++x) {
                        // 255 * 257 = 65535 and 128 * 257 = 32896, so black and white land exactly
                        // on the ends of the 16-bit range.
                        dst[std::size_t(x) * 3] = std::uint16_t(src[4 * x + 2] * 257);
                        dst[std::size_t(x) * 3 + 1] = std::uint16_t(src[4 * x + 1] * 257);
                        dst[std::size_t(x) * 3 + 2] = std::uint16_t(src[4 * x] * 257);
                    }
                }
            } else {
                const std::uint16_t *src = samples.data() + std::size_t(y) * std::size_t(width) * 3;
                // The samples were already scaled to 0...255, so narrowing them to a byte loses
                // nothing.
                if (bits == 8)
                    std::transform(src, src + std::size_t(width) * 3, row.begin(),
                                   [](std::uint16_t v) { return std::uint8_t(v); });
                else
                    std::memcpy(row.data(), src, rowBytes);
            }
            out.insert(out.end(), row.begin(), row.end());
        }
    }, thumbnail ? &*thumbnail : nullptr);
}

}  // namespace platform::media
