/*
 * Decodes JPEG and HEIF stills to BGRA pixels and encodes them again without losing the photo's
 * metadata. Decoding leaves the pixels as stored and reports the orientation and colour profile
 * beside them; upright() then applies the orientation as a separate step. On the way back, JPEG is
 * encoded bare and gets its metadata through withMetadataOf, while HEIF takes pixels and source
 * together and writes both in one go. TurboJPEG and libheif handle the pixels and Exiv2 the tags.
 * Exiv2 reports errors by throwing, so its parsing and writing are wrapped to give an empty result
 * instead.
 */
#include "StillCodec.h"

#include <Platform/Media/Orientation.h>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace app::stillcodec {

namespace {

// Runs its body once per process, however many threads arrive. Exiv2 leaves its reader for
// HEIF-like containers off until enableBMFF is called, so this has to come before an image is
// opened.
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

// Returns the image with its metadata already read, or null if Exiv2 rejects the data. Exiv2 reads
// from the caller's bytes without copying them, so the data must outlive the image.
std::unique_ptr<Exiv2::Image> openImage(const Bytes &data)
{
    quietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), long(data.size()));
        if (image.get() == nullptr)
            return nullptr;
        image->readMetadata();
        // Moving the pointer out with release() gives callers a unique_ptr whichever smart pointer
        // type Exiv2 itself returns.
        return std::unique_ptr<Exiv2::Image>(image.release());
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Falls back to 1, meaning upright as stored, when the tag is missing, has no value or lies
// outside 1 to 8; a stored 0 or 9 gives 1.
int orientationIn(const Exiv2::ExifData &exif)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0)
        return 1;
    const long value = it->toLong();
    return value >= 1 && value <= 8 ? int(value) : 1;
}

using HeifContext = std::unique_ptr<heif_context, void (*)(heif_context *)>;
using HeifHandle = std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)>;

// The primary image's handle of a HEIF read from `data` (which must outlive it).
std::optional<std::pair<HeifContext, HeifHandle>> openHEIF(const Bytes &data)
{
    HeifContext ctx(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    // The order of the pair matters for clean-up: members are destroyed in reverse, so the handle
    // is released before its context.
    return std::pair{std::move(ctx), HeifHandle(handle, heif_image_handle_release)};
}

// The metadata blocks of one kind ("Exif", or "mime" with `contentType`).
std::vector<Bytes> metadataBlocks(const heif_image_handle *handle, const char *type, const char *contentType = nullptr)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    // A negative count is treated as zero, since converting it to size_t would ask for a huge
    // vector.
    std::vector<heif_item_id> ids(std::size_t(std::max(count, 0)));
    if (count > 0)
        heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    std::vector<Bytes> blocks;
    for (const heif_item_id id : ids) {
        // With no contentType given, all blocks of the type are taken. Blocks that are empty or
        // fail to read are left out, so the result can be shorter than the count.
        if (contentType && std::strcmp(heif_image_handle_get_metadata_content_type(handle, id), contentType) != 0)
            continue;
        Bytes block(heif_image_handle_get_metadata_size(handle, id));
        if (!block.empty() && heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok)
            blocks.push_back(std::move(block));
    }
    return blocks;
}

// A HEIF Exif item: a 4-byte big-endian offset to the TIFF header, then the bytes
// (usually "Exif\0\0" and the TIFF structure). The TIFF part, empty when malformed.
Bytes tiffPart(const Bytes &item)
{
    if (item.size() < 4)
        return {};
    // The offset is counted from the end of these four bytes. In a 100-byte item with offset 6,
    // "Exif\0\0" is skipped and the last 90 bytes are returned.
    const std::size_t offset = (std::size_t(item[0]) << 24) | (std::size_t(item[1]) << 16) | (std::size_t(item[2]) << 8) | item[3];
    if (offset > item.size() - 4)
        return {};
    return Bytes(item.begin() + std::ptrdiff_t(4 + offset), item.end());
}

// The TIFF-structured EXIF with the new pixel dimensions, in the source's byte order;
// empty when it cannot be read.
Bytes withPixelDimensions(const Bytes &tiff, int width, int height)
{
    quietExiv2();
    try {
        Exiv2::ExifData exif;
        // Decoding reports the byte order it found, which is passed on to the encoder below;
        // big-endian is used only when none was recognised.
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, tiff.data(), std::uint32_t(tiff.size()));
        if (exif.empty())
            return {};
        exif["Exif.Photo.PixelXDimension"] = std::uint32_t(width);
        exif["Exif.Photo.PixelYDimension"] = std::uint32_t(height);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::bigEndian : order, exif);
        return Bytes(blob.begin(), blob.end());
    } catch (const std::exception &) {
        return {};
    }
}

// Write callback for libheif, which may deliver the file in several pieces; each is appended to
// the Bytes passed as userdata.
heif_error appendToBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    auto *out = static_cast<Bytes *>(userdata);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The orientation (1-8) the EXIF item of a HEIF asks for; 1 without one. Read
// through libheif and exiv2's EXIF parser (exiv2's own HEIF reader misses the item
// of some writers).
int heifExifOrientation(const heif_image_handle *handle)
{
    quietExiv2();
    for (const Bytes &item : metadataBlocks(handle, "Exif")) {
        const Bytes tiff = tiffPart(item);
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, tiff.data(), std::uint32_t(tiff.size()));
            // The first block that yields tags decides. An empty or unparsable block is passed
            // over and the next one is tried.
            if (!exif.empty())
                return orientationIn(exif);
        } catch (const std::exception &) {
        }
    }
    return 1;
}

std::optional<Pixels> decodeJPEG(const Bytes &data)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return std::nullopt;
    std::optional<Pixels> out;
    int w = 0, h = 0, sub = 0, cs = 0;
    // The header is checked before memory is reserved, so a small file that claims vast dimensions
    // is turned away early. The product is taken in 64 bits because 50,000 x 50,000 already
    // exceeds a 32-bit int.
    if (tjDecompressHeader3(tj, data.data(), (unsigned long)data.size(), &w, &h, &sub, &cs) == 0 && w > 0 && h > 0 &&
        std::int64_t(w) * h <= kMaxPixels) {
        Pixels p;
        p.width = w;
        p.height = h;
        p.bgra.resize(std::size_t(w) * std::size_t(h) * 4);
        // The 0 is the pitch and stands for tightly packed rows of four bytes per pixel, the
        // layout p.bgra was sized for.
        if (tjDecompress2(tj, data.data(), (unsigned long)data.size(), p.bgra.data(), w, 0, h, TJPF_BGRA,
                          TJFLAG_ACCURATEDCT) == 0)
            out = std::move(p);
    }
    tjDestroy(tj);
    // Metadata is optional: if Exiv2 cannot open the data, the pixels are still returned with the
    // default orientation and profile.
    if (out)
        if (auto image = openImage(data)) {
            out->orientation = orientationIn(image->exifData());
            if (image->iccProfileDefined())
                out->iccProfile.assign(image->iccProfile()->pData_, image->iccProfile()->pData_ + image->iccProfile()->size_);
        }
    return out;
}

// Decodes the primary image only. The metadata is read through the same handle, so orientation and
// profile belong to the image that was decoded.
std::optional<Pixels> decodeHEIF(const Bytes &data)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handleOwner(handle, heif_image_handle_release);
    // Checked on the handle, before the costly decode and its allocations.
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
        // libheif may pad its rows, so the input advances by stride while the output advances by
        // exactly four bytes per pixel.
        const std::uint8_t *in = rows + std::size_t(y) * std::size_t(stride);
        std::uint8_t *out = p.bgra.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            // Swaps red and blue to turn RGBA into BGRA: the bytes 10, 20, 30, 255 become 30, 20,
            // 10, 255.
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
    // Only an embedded ICC profile is picked up. Without one, or if reading it fails, the profile
    // stays empty, which MTLTextureImage treats as sRGB.
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
        p.iccProfile.resize(size);
        if (heif_image_handle_get_raw_color_profile(handle, p.iccProfile.data()).code != heif_error_Ok)
            p.iccProfile.clear();
    }
    // With the container's own transformations switched off above, this value alone tells
    // upright() how to turn the pixels.
    p.orientation = heifExifOrientation(handle);
    return p;
}

}  // namespace

// Looks at the leading bytes only: FF D8 opens a JPEG, and "ftyp" at offset 4 marks the container
// family HEIF belongs to. The brand after it is not checked, so other files of that family are
// left for libheif to refuse.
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
    // Data of an unknown kind is sent through the jpeg case, where the second containerOf call
    // turns it into an empty result.
    switch (containerOf(data).value_or(Container::jpeg)) {
    case Container::jpeg: return containerOf(data) ? decodeJPEG(data) : std::nullopt;
    case Container::heif: return decodeHEIF(data);
    }
    return std::nullopt;
}

// Walks the output pixels and looks up the stored pixel for each, so every output position is
// filled exactly once. Orientations 5 to 8 exchange the sides: a 4000 x 3000 image with
// orientation 6 becomes 3000 x 4000.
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
            // Output rows are ow pixels long and source rows w pixels long; mixing them up would
            // shear the picture whenever the sides are exchanged.
            std::memcpy(&out[(std::size_t(y) * std::size_t(ow) + std::size_t(x)) * 4],
                        &p.bgra[(std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4], 4);
        }
    p.bgra = std::move(out);
    p.width = ow;
    p.height = oh;
    // Reset so that a second call, or a later reader of the struct, does not turn the pixels
    // again.
    p.orientation = 1;
    return p;
}

// Reads height rows that lie bytesPerRow apart, so padded input works too. With rgb set, the input
// has three bytes per pixel instead of four; alpha in BGRA input is ignored, as JPEG has none.
std::optional<Bytes> encodeJPEG(const std::uint8_t *bgra, int width, int height, std::size_t bytesPerRow, int quality,
                                bool rgb)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return std::nullopt;
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    std::optional<Bytes> out;
    // Starting from a null buffer and size 0 lets TurboJPEG allocate the output itself, which is
    // why it is released with tjFree after being copied.
    if (tjCompress2(tj, bgra, width, int(bytesPerRow), height, rgb ? TJPF_RGB : TJPF_BGRA, &jpeg, &size, TJSAMP_420, quality,
                    TJFLAG_ACCURATEDCT) == 0)
        out = Bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// Returns target with the EXIF, IPTC and XMP of source. If source cannot be opened, only
// edit.iccProfile is applied and the call still succeeds.
std::optional<Bytes> withMetadataOf(const Bytes &source, const Bytes &target, const MetadataEdit &edit)
{
    quietExiv2();
    try {
        auto out = Exiv2::ImageFactory::open(target.data(), long(target.size()));
        if (out.get() == nullptr)
            return std::nullopt;
        if (auto in = openImage(source)) {
            Exiv2::ExifData exif = in->exifData();
            // Orientation can be stored in EXIF and again in XMP. Both copies are removed, since a
            // viewer that reads either one would turn the upright pixels.
            if (edit.removeOrientation)
                if (auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end())
                    exif.erase(it);
            // The dimensions are only set where the source has other EXIF tags left, so a photo
            // without EXIF does not gain a block holding nothing but its size.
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
            // A profile in the edit takes precedence; the one in source is carried over only when
            // the edit has none.
            if (!edit.iccProfile && in->iccProfileDefined())
                out->setIccProfile(*in->iccProfile());
        }
        if (edit.iccProfile) {
            Exiv2::DataBuf profile(edit.iccProfile->data(), long(edit.iccProfile->size()));
            out->setIccProfile(profile);
        }
        out->writeMetadata();
        Exiv2::BasicIo &io = out->io();
        // Writing leaves the in-memory file at an arbitrary position, so it is rewound before the
        // whole of it is read back.
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        return Bytes(written.pData_, written.pData_ + written.size_);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Encodes tightly packed BGRA pixels as HEVC and gives them the source's profile, orientation,
// EXIF and XMP. The pixels must therefore be in the stored, unturned orientation and in the colour
// space of the source. Fails if source is not a readable HEIF or no HEVC encoder is available.
std::optional<Bytes> encodeHEIFWithMetadataOf(const Bytes &source, const std::uint8_t *bgra, int width, int height,
                                              int quality)
{
    // Must stay alive to the end of the function: sourceHandle is a plain pointer into it, and the
    // metadata is read from it after encoding.
    auto opened = openHEIF(source);
    if (!opened || width <= 0 || height <= 0)
        return std::nullopt;
    const heif_image_handle *sourceHandle = opened->second.get();

    heif_image *raw = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image *)> image(raw, heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    std::uint8_t *rows = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!rows)
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *in = bgra + std::size_t(y) * std::size_t(width) * 4;
        std::uint8_t *out = rows + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x) {
            // Reorders BGRA to RGB and drops alpha; the bytes 30, 20, 10, 255 become 10, 20, 30.
            // The output uses libheif's stride because its rows may be padded.
            out[3 * x] = in[4 * x + 2];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x];
        }
    }
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(sourceHandle); size > 0) {
        Bytes profile(size);
        // A profile that exists but cannot be copied ends the call, since without it the colours
        // would be read differently.
        if (heif_image_handle_get_raw_color_profile(sourceHandle, profile.data()).code != heif_error_Ok ||
            heif_image_set_raw_color_profile(image.get(), "prof", profile.data(), profile.size()).code != heif_error_Ok)
            return std::nullopt;
    }

    HeifContext context(heif_context_alloc(), heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> encoder(rawEncoder, heif_encoder_release);
    if (heif_encoder_set_lossy_quality(encoder.get(), quality).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options *)> options(heif_encoding_options_alloc(),
                                                                                      heif_encoding_options_free);
    // libheif numbers its orientations as EXIF does, so the value can be cast directly. For 1 the
    // option keeps its default.
    if (const int orientation = heifExifOrientation(sourceHandle); orientation > 1)
        options->image_orientation = heif_orientation(orientation);
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    // Owns the handle of the newly encoded image, to which the metadata below is attached; it has
    // to be released once that is done.
    const HeifHandle handle(rawHandle, heif_image_handle_release);

    for (const Bytes &item : metadataBlocks(sourceHandle, "Exif")) {
        // The EXIF gets the new dimensions while its orientation tag stays, in agreement with the
        // one given to the encoder. A block that cannot be parsed is skipped, but one that libheif
        // will not add ends the call.
        const Bytes exif = withPixelDimensions(tiffPart(item), width, height);
        if (!exif.empty() &&
            heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size())).code != heif_error_Ok)
            return std::nullopt;
    }
    for (const Bytes &xmp : metadataBlocks(sourceHandle, "mime", "application/rdf+xml"))
        if (heif_context_add_XMP_metadata(context.get(), handle.get(), xmp.data(), int(xmp.size())).code != heif_error_Ok)
            return std::nullopt;

    Bytes out;
    // The 1 is the version of the writer struct, followed by the callback that fills out.
    heif_writer writer{1, appendToBytes};
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok)
        return std::nullopt;
    return out;
}

// Gives the size the EXIF claims, which need not match the real pixels. Both tags must be present,
// otherwise the result is empty.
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
