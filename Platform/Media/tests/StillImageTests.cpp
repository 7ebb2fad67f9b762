// Still-image files, read back by independent readers: the libraries' decoders,
// exiftool, heif-info and dcraw.

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <nlohmann/json.hpp>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "StillTestSupport.h"

using namespace platform::media;
namespace fs = std::filesystem;
using still_test::Rgb;

namespace {

// Four quadrants of known colours (display-referred RGB in [0, 1]).
constexpr std::array<Rgb, 4> kQuadrants = {{{0.8, 0.2, 0.1}, {0.1, 0.7, 0.2}, {0.2, 0.3, 0.9}, {0.5, 0.5, 0.5}}};

// The index is 2 for the lower half plus 1 for the right half, so the order is top left, top
// right, bottom left, bottom right. With odd sides the middle column and row go to the right and
// lower halves: at 61x37 the split is at 30 and 18, and pixel (30, 18) has index 3.
Rgb quadrantColor(int x, int y, int w, int h)
{
    return kQuadrants[std::size_t((y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0))];
}

// Centres of the four quadrants.
std::array<std::pair<int, int>, 4> quadrantCentres(int w, int h)
{
    // Same order as kQuadrants, so one index gives both a place and its expected colour. Divisions
    // round down: 61x37 gives (15, 9), (45, 9), (15, 27) and (45, 27), well away from the borders
    // at column 30 and row 18.
    return {{{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}};
}

// A null `matrix` leaves the buffer without a matrix attachment, as for BGRA. The attachment is
// set before the pixels are filled, so the buffer already names its matrix when the RGB colours
// are turned into samples.
std::shared_ptr<PixelBuffer> quadrantBuffer(int w, int h, FourCharCode format, const char *matrix)
{
    auto b = PixelBuffer::make(w, h, format);
    if (matrix)
        b->setAttachment(attachment_key::yCbCrMatrix, std::string(matrix));
    still_test::fill(*b, [&](int x, int y) { return quadrantColor(x, y, w, h); });
    return b;
}

// `name` labels failures; `matrix` is null where the format holds RGB and no YCbCr matrix applies.
struct ColorCase {
    const char *name;
    FourCharCode format;
    const char *matrix;
};
// The JPEG test walks the whole table, but the HEIF and TIFF tests pick entries by position ([4]
// is BGRA, for example). Inserting or reordering rows silently changes what those tests cover; a
// new row belongs at the end.
const ColorCase kColorCases[] = {
    {"420f_601", pixel_format::yuv420BiPlanarFullRange, ycbcr_matrix::itu_r_601_4},
    {"420v_709", pixel_format::yuv420BiPlanarVideoRange, ycbcr_matrix::itu_r_709_2},
    {"x420_709", pixel_format::yuv420BiPlanar10VideoRange, ycbcr_matrix::itu_r_709_2},
    {"xf22_2020", pixel_format::yuv422BiPlanar10FullRange, ycbcr_matrix::itu_r_2020},
    {"BGRA", pixel_format::bgra32, nullptr},
};

// Looks at one pixel in the middle of each quadrant, where neither shared chroma samples nor block
// compression mix in a neighbouring colour. `decoded` must hold w * h pixels row by row: at 64x48
// the bottom left centre (16, 36) is element 36 * 64 + 16 = 2320.
void expectQuadrants(const std::vector<Rgb> &decoded, int w, int h, double tolerance, const std::string &what)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [x, y] = quadrantCentres(w, h)[i];
        const Rgb got = decoded[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], kQuadrants[i][c], tolerance)
                << what << " quadrant " << i << " channel " << c << " got " << got[0] << "," << got[1] << ","
                << got[2];
    }
}

// `w` and `h` are results, taken from the file's own header, so that the caller can compare them
// with the size it encoded. Pixels come back row by row as RGB in [0, 1].
std::vector<Rgb> decodeJPEG(const Bytes &jpeg, int &w, int &h)
{
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    // Has to precede the allocation below: it fills in the width and height the RGB buffer is
    // sized from.
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs);
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    // The pitch of 0 tells TurboJPEG that rows are packed without padding, which is how `rgb` is
    // sized and then read.
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(tj);
    std::vector<Rgb> out(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {rgb[3 * i] / 255.0, rgb[3 * i + 1] / 255.0, rgb[3 * i + 2] / 255.0};
    return out;
}

// Decodes the primary item to 8-bit RGB whatever its stored depth. `w` and `h` describe the
// picture as shown, with libheif's default handling of rotation and mirroring applied, so a
// quarter turn swaps them compared with the encoded buffer.
std::vector<Rgb> decodeHEIF(const Bytes &heif, int &w, int &h, int &lumaBits)
{
    heif_context *ctx = heif_context_alloc();
    // The context reads straight from `heif` without a copy, so those bytes have to outlive it;
    // the context is freed before this function returns.
    EXPECT_EQ(heif_context_read_from_memory_without_copy(ctx, heif.data(), heif.size(), nullptr).code, heif_error_Ok);
    heif_image_handle *handle = nullptr;
    heif_context_get_primary_image_handle(ctx, &handle);
    // The stored depth has to come from the handle. The image decoded below is 8-bit interleaved
    // RGB, so its own depth would say nothing about how the file was coded.
    lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
    heif_image *img = nullptr;
    EXPECT_EQ(heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    w = heif_image_get_width(img, heif_channel_interleaved);
    h = heif_image_get_height(img, heif_channel_interleaved);
    // Rows may be padded beyond 3 * w bytes, so row starts are found by libheif's stride; stepping
    // by the width would skew the picture.
    int stride = 0;
    const std::uint8_t *p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    std::vector<Rgb> out(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *px = p + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3;
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
        }
    // `p` points into `img`, so the pixels are copied to `out` before the release. The image, its
    // handle and the context are let go in the reverse order of their creation.
    heif_image_release(img);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return out;
}

// GoogleTest builds a new fixture for each test, so every test writes into a temporary folder of
// its own, which is removed with all its contents afterwards, even when an assertion ended the
// test early.
class StillFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = still_test::makeTempDir("still"); }
    void TearDown() override { fs::remove_all(dir); }
    // Names must differ within one test, because writeFileExclusively refuses a name that exists.
    // The check is an EXPECT because the ASSERT macros return without a value and cannot be used
    // in a function that returns a path.
    fs::path save(const std::string &name, const Bytes &bytes)
    {
        const auto path = dir / name;
        EXPECT_TRUE(writeFileExclusively(path, bytes).has_value());
        return path;
    }
    fs::path dir;
};

// The properties a camera shot carries.
ImageProperties shotProperties()
{
    // The read-back tests compare with these very numbers, so a change here means a change there.
    // Latitude is given without a sign next to its reference: 33.9 with "S" is expected back as
    // -33.9. Altitude carries its own sign. Orientation 6 is a quarter turn, which swaps the sides
    // that heif-info reports.
    return {
        {"Orientation", 6},
        {"{TIFF}", {{"Make", "Vantor"}, {"Model", "iPhone 13 Pro"}, {"Software", "Vantor 1.0"},
                    {"DateTime", "2024:01:31 14:25:01"}}},
        {"{Exif}", {{"ExposureTime", 1.0 / 60.0}, {"ISOSpeedRatings", {400}}, {"FNumber", 1.8},
                    {"LensMake", "Vantor"}, {"LensModel", "Anamorphic 1.33x"}, {"FocalLength", 5.7}}},
        {"{GPS}", {{"Latitude", 33.9}, {"LatitudeRef", "S"}, {"Longitude", 151.2}, {"LongitudeRef", "E"},
                   {"Altitude", -12.5}, {"HPositioningError", 4.0}, {"TimeStamp", "21:30:00"},
                   {"DateStamp", "2024:12:31"}, {"Speed", 36.0}, {"SpeedRef", "K"}, {"DestBearing", 90.0},
                   {"DestBearingRef", "T"}, {"ImgDirection", 270.5}, {"ImgDirectionRef", "T"}}},
    };
}

// A mosaic the DNG encoder accepts, for tests to alter: 64 * 48 = 3072 samples of 1000, between
// the black level 64 and the white level 4095, with an identity colour matrix. The colour filter
// pattern and the neutral keep their defaults. A test that changes the size must change the number
// of samples too.
RawImage smallRaw()
{
    RawImage raw;
    raw.width = 64;
    raw.height = 48;
    raw.samples.assign(std::size_t(raw.width * raw.height), 1000);
    raw.blackLevel = 64;
    raw.whiteLevel = 4095;
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    raw.uniqueCameraModel = "Vantor Simulated";
    return raw;
}

}  // namespace

// Encodes the quadrants from every format in the table and decodes them with TurboJPEG. The size
// 61x37 is there for the odd sides, where the last column and row have no partner to share a
// chroma sample with.
TEST(StillEncode, JpegColoursSurviveEveryPixelFormat)
{
    for (const auto &c : kColorCases)
        for (const auto &[width, height] : {std::pair{64, 48}, std::pair{61, 37}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width) + "x" + std::to_string(height));
            auto buffer = quadrantBuffer(width, height, c.format, c.matrix);
            auto jpeg = encodeJPEG(*buffer, {.quality = 0.95});
            ASSERT_TRUE(jpeg.has_value()) << text(jpeg.error());
            int w = 0, h = 0;
            const auto decoded = decodeJPEG(*jpeg, w, h);
            // Fatal, because the decoded pixels are indexed by width and height; with a wrong size
            // the colour checks would look at the wrong places.
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            // About 0.026 in all, or between six and seven steps of 255: room for rounding in the
            // YCbCr conversion and for the loss at quality 0.95, but far less than a wrong matrix
            // or range would need.
            expectQuadrants(decoded, w, h, 4.0 / 255.0 + 0.01, c.name);
        }
}

namespace {

// The entropy-coded picture of a JPEG: everything from its first table on (the
// markers before it, JFIF, EXIF and ICC, are left out).
Bytes pictureOf(const Bytes &jpeg)
{
    std::size_t at = 2;  // after SOI
    // Skips application segments (0xe0 to 0xef). A segment's big-endian length counts its own two
    // bytes but not the two marker bytes, hence the extra 2: a JFIF segment of length 16 at offset
    // 2 leads to offset 20. The size test keeps the length bytes within the data. The first other
    // marker, such as a quantisation table, ends the loop.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff && jpeg[at + 1] >= 0xe0 && jpeg[at + 1] <= 0xef)
        at += 2 + std::size_t((jpeg[at + 2] << 8) | jpeg[at + 3]);
    // A length that points past the end gives an empty result instead of an invalid range. The
    // test that uses this asserts that the reference is not empty, so two empty results cannot
    // pass as equal.
    return at < jpeg.size() ? Bytes(jpeg.begin() + std::ptrdiff_t(at), jpeg.end()) : Bytes{};
}

// TurboJPEG's compression of the same pixels: planes with the luma padded to even
// sides as it expects them (the edge repeated), or the 'BGRA' rows.
Bytes turboJpegOf(const PixelBuffer &b, int quality)
{
    tjhandle tj = tjInitCompress();
    // A null pointer with size 0 makes TurboJPEG allocate the output itself, so it has to go back
    // through tjFree.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    int rc;
    if (b.pixelFormat() == pixel_format::bgra32) {
        // Full-resolution chroma (4:4:4) for BGRA: this is the sampling the encoder under test has
        // to choose for its bytes to match.
        rc = tjCompress2(tj, b.baseAddress(0), b.width(), int(b.bytesPerRow(0)), b.height(), TJPF_BGRA, &out, &size,
                         TJSAMP_444, quality, 0);
    } else {
        // Only this format is taken as 4:2:2; any other that is not BGRA is compressed as 8-bit
        // 4:2:0.
        const bool full = b.pixelFormat() == pixel_format::yuv422BiPlanarFullRange;
        const int cw = b.planeWidth(1), ch = b.planeHeight(1);
        // Luma is sized from the chroma plane: a 31x19 chroma plane at 4:2:0 calls for 62x38 luma
        // samples, though the picture is 61x37. At 4:2:2 chroma is halved only across, so the
        // height stays as it is.
        const int yw = 2 * cw, yh = full ? b.height() : 2 * ch;
        std::vector<std::uint8_t> y(std::size_t(yw * yh)), cb(std::size_t(cw * ch)), cr(cb.size());
        // The two std::min calls repeat the last column and row into the padding: for a 61 pixel
        // wide picture, column 61 takes the sample of column 60. Any other filling would change
        // the blocks at the edge and with them the compressed bytes.
        for (int r = 0; r < yh; ++r)
            for (int c = 0; c < yw; ++c)
                y[std::size_t(r * yw + c)] = b.row(0, std::min(r, b.height() - 1))[std::min(c, b.width() - 1)];
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                // The second plane holds Cb and Cr in turn, while TurboJPEG wants them apart: byte
                // 2 * c is Cb and the one after it Cr.
                cb[std::size_t(r * cw + c)] = b.row(1, r)[2 * c];
                cr[std::size_t(r * cw + c)] = b.row(1, r)[2 * c + 1];
            }
        const unsigned char *planes[3] = {y.data(), cb.data(), cr.data()};
        const int strides[3] = {yw, cw, cw};
        // The true width and height go in, not the padded ones, so the JPEG header states the
        // picture's size; TurboJPEG works out the padded plane sizes from the sampling.
        rc = tjCompressFromYUVPlanes(tj, planes, b.width(), strides, b.height(), full ? TJSAMP_422 : TJSAMP_420, &out,
                                     &size, quality, 0);
    }
    // The error text belongs to the handle, so it is read before tjDestroy.
    EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
    // Copies the output before TurboJPEG's own buffer is freed.
    Bytes jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

}  // namespace

// Compares compressed bytes rather than colours, so a different DCT, sampling, quantisation table
// or edge padding shows up even where the decoded picture would look the same.
TEST(StillEncode, JpegPictureIsTurboJpegsForTheSamePixels)
{
    struct Case {
        const char *name;
        FourCharCode format;
        // `quality` is a whole percent here. The encoder gets it divided by 100 and TurboJPEG gets
        // it as it is, so the encoder has to arrive at the same whole number again, or the
        // quantisation tables differ.
        int width, height, quality;
    };
    const Case cases[] = {
        {"4:2:0, whole blocks", pixel_format::yuv420BiPlanarFullRange, 64, 48, 90},
        {"4:2:0, odd sides", pixel_format::yuv420BiPlanarFullRange, 61, 37, 90},
        {"4:2:0, one row", pixel_format::yuv420BiPlanarFullRange, 9, 1, 75},
        {"4:2:2, odd sides, accurate DCT", pixel_format::yuv422BiPlanarFullRange, 45, 23, 97},
        {"4:4:4 from BGRA", pixel_format::bgra32, 30, 19, 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto b = PixelBuffer::make(c.width, c.height, c.format);
        // BT.601 is the matrix JPEG itself uses, so the samples can go into the file without
        // conversion. The reference is made from the raw planes; with another matrix the two would
        // not be compressing the same values.
        b->setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_601_4));
        // Every sample of every plane different from its neighbours.
        for (std::size_t plane = 0; plane < b->planeCount(); ++plane)
            for (int y = 0; y < b->planeHeight(plane); ++y)
                for (std::size_t x = 0; x < b->bytesPerRow(plane); ++x)
                    b->row(plane, y)[x] = std::uint8_t((x * 37 + std::size_t(y) * 101 + plane * 53) % 251);
        // The pattern above runs over bytesPerRow, so it also fills any padding at the end of a
        // row; samples taken from there instead of the repeated edge would make the bytes differ.
        // The properties add metadata segments, which pictureOf removes, and so show that metadata
        // leaves the picture alone.
        auto jpeg = encodeJPEG(*b, {.quality = c.quality / 100.0, .properties = shotProperties()});
        ASSERT_TRUE(jpeg.has_value()) << text(jpeg.error());
        const Bytes ours = pictureOf(*jpeg), reference = pictureOf(turboJpegOf(*b, c.quality));
        ASSERT_FALSE(reference.empty());
        // The form with four iterators stops at the shorter range. Both ends must be reached for
        // equality, so a picture that is merely the beginning of the other still fails.
        const auto differ = std::mismatch(ours.begin(), ours.end(), reference.begin(), reference.end());
        EXPECT_TRUE(differ.first == ours.end() && differ.second == reference.end())
            << "sizes " << ours.size() << " and " << reference.size() << ", first difference at byte "
            << (differ.first - ours.begin());
    }
}

// Checks two things for each depth: what the file says it stores and whether the colours survive.
// Decoding is to 8 bits in every case, so the depth itself is visible only through `bits`.
TEST(StillEncode, HeifColoursAndBitDepths)
{
    struct Case {
        ColorCase color;
        int requested, stored;
    };
    const Case cases[] = {
        {kColorCases[0], 8, 8},
        {kColorCases[1], 10, 10},
        {kColorCases[2], 16, 10},  // no 16-bit HEVC: written at 10 bits
        {kColorCases[3], 8, 8},
        {kColorCases[4], 10, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.color.name) + " " + std::to_string(c.requested));
        auto buffer = quadrantBuffer(64, 48, c.color.format, c.color.matrix);
        auto heif = encodeHEIF(*buffer, {.quality = 0.95, .bitDepth = c.requested});
        ASSERT_TRUE(heif.has_value()) << text(heif.error());
        int w = 0, h = 0, bits = 0;
        const auto decoded = decodeHEIF(*heif, w, h, bits);
        EXPECT_EQ(bits, c.stored);
        ASSERT_EQ(w, 64);
        // 0.04 is about ten steps of 255, wider than for JPEG above.
        expectQuadrants(decoded, w, h, 0.04, c.color.name);
    }
    // An unsupported depth is an error and not rounded to a supported one: 16 is accepted and
    // written at 10 bits, but 12 is refused with invalidImage.
    auto buffer = quadrantBuffer(16, 16, pixel_format::yuv420BiPlanarFullRange, nullptr);
    EXPECT_EQ(encodeHEIF(*buffer, {.bitDepth = 12}).error(), StillImageError::invalidImage);
    // Has to agree with the encodes above, which have just succeeded.
    EXPECT_TRUE(isHEIFEncoderAvailable());
}

// Sets the parameters on a real libheif encoder and reads them back, so a name or value that
// libheif does not take shows here. heifEncoderParameters must report the same pair that the
// encoder ended up with.
TEST(StillEncode, HeifEncoderParametersReadBackFromLibheif)
{
    // x265's fastest preset, one quality step above the photo's percent (libheif's
    // default preset is "slow": seven times the CPU time for a 12 MP still).
    struct Case {
        double quality;
        int libheifQuality;
    };
    // 0.9 is 90 percent and one step above is 91. At 1.0 the step would give 101, so it stays at
    // 100. The lowest quality, 0.0, must come out as 2, and a NaN must behave like 0.9 instead of
    // reaching the conversion to an integer.
    const Case cases[] = {{0.9, 91}, {0.5, 51}, {1.0, 100}, {0.0, 2}, {std::nan(""), 91}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quality);
        // A new context and encoder for each case, so no parameter set by one case can satisfy the
        // next.
        heif_context *context = heif_context_alloc();
        heif_encoder *encoder = nullptr;
        ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
        EXPECT_TRUE(setHEIFEncoderParameters(encoder, c.quality));
        char preset[32] = {};
        EXPECT_EQ(heif_encoder_get_parameter_string(encoder, "preset", preset, sizeof preset).code, heif_error_Ok);
        EXPECT_STREQ(preset, "ultrafast");
        // Starts at a value that no case expects, so a failed read cannot pass for a match.
        int quality = -1;
        EXPECT_EQ(heif_encoder_get_parameter_integer(encoder, "quality", &quality).code, heif_error_Ok);
        EXPECT_EQ(quality, c.libheifQuality);
        EXPECT_EQ(heifEncoderParameters(c.quality).preset, preset);
        EXPECT_EQ(heifEncoderParameters(c.quality).quality, quality);
        heif_encoder_release(encoder);
        heif_context_free(context);
    }
}

// Reads the file back at its stored depth. BGRA needs no colour conversion and so must match to
// the last step, while YCbCr formats are compared at the quadrant centres.
TEST(StillEncode, TiffSamplesAtEightAndSixteenBits)
{
    // 'BGRA' is stored exactly (every pixel compared); YCbCr decoded by its matrix.
    struct Case {
        ColorCase color;
        int width, height, bits;
    };
    // With 72 rows a strip, the 97 rows make one full strip and one of 25, which shows whether the
    // end of the picture is written with its own row count.
    const Case cases[] = {
        {kColorCases[4], 40, 30, 8},
        {kColorCases[4], 301, 97, 8},  // 72 rows a strip: a short last strip
        {kColorCases[4], 301, 97, 16},
        {kColorCases[1], 61, 37, 8},
        {kColorCases[3], 64, 48, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.color.name) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " at " + std::to_string(c.bits));
        auto buffer = quadrantBuffer(c.width, c.height, c.color.format, c.color.matrix);
        const bool bgra = c.color.format == pixel_format::bgra32;
        // Replaces the flat quadrants by a pattern, so swapped channels or shifted rows are
        // noticed. It covers the fourth byte too: the first pixel is B 0, G 31, R 62 and alpha 93.
        // The expected colours are the plain bytes, so alpha must not be multiplied into them.
        if (bgra)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < 4 * c.width; ++x)
                    buffer->row(0, y)[x] = std::uint8_t((x * 31 + y * 17) % 256);
        auto tiff = encodeTIFF(*buffer, {.bitDepth = c.bits, .properties = shotProperties()});
        ASSERT_TRUE(tiff.has_value()) << text(tiff.error());
        const auto rgb = still_test::readTiffRgb(*tiff);
        ASSERT_EQ(rgb.bits, c.bits);
        ASSERT_EQ(rgb.width, c.width);
        ASSERT_EQ(rgb.height, c.height);
        if (!bgra) {
            // Two steps of 255, much tighter than for JPEG and HEIF: only the matrix and rounding
            // may move a colour here, as no lossy picture coding is expected.
            expectQuadrants(rgb.pixels, c.width, c.height, 2.0 / 255.0, c.color.name);
            continue;
        }
        // Mismatches are counted and checked once; a separate check for each of 301 * 97 = 29197
        // pixels could bury the log in failures.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t *px = buffer->row(0, y) + 4 * x;
                // BGRA keeps blue first, so red is byte 2 and blue byte 0.
                const Rgb expected{px[2] / 255.0, px[1] / 255.0, px[0] / 255.0};
                // The tolerance allows only for floating point. At 16 bits an 8-bit value v
                // therefore has to be stored as v * 257: 62 becomes 15934, and 15934 / 65535
                // equals 62 / 255. A shift by 8 bits would give 15872, about 0.001 too low.
                for (std::size_t k = 0; k < 3; ++k)
                    wrong += std::fabs(rgb.at(x, y)[k] - expected[k]) > 1e-9;
            }
        EXPECT_EQ(wrong, 0);
    }
    auto buffer = quadrantBuffer(8, 8, pixel_format::bgra32, nullptr);
    // TIFF is written at 8 or 16 bits here; a request for 10 is refused, although the HEIF encoder
    // accepts it.
    EXPECT_EQ(encodeTIFF(*buffer, {.bitDepth = 10}).error(), StillImageError::invalidImage);
}

// Starts from a mosaic that is valid and spoils one thing at a time, so a refusal can be traced to
// the named reason. Every case must give the same error, invalidImage.
TEST(StillEncode, DngRefusesBadMosaics)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(RawImage &);
    };
    // Some cases sit right at a limit. A width of 63 leaves more samples than 63 * 48 needs, so a
    // check for too few samples alone would not catch it. The white level equals the black level,
    // which leaves no range to scale by. Colour 3 is the first number after red 0, green 1 and
    // blue 2.
    const Case cases[] = {
        {"odd width", [](RawImage &r) { r.width = 63; }},
        {"too few samples", [](RawImage &r) { r.samples.pop_back(); }},
        {"white below black", [](RawImage &r) { r.whiteLevel = r.blackLevel; }},
        {"unknown colour", [](RawImage &r) { r.cfaPattern[1] = 3; }},
        {"empty", [](RawImage &r) { r = RawImage{}; }},
        {"colour matrix not finite", [](RawImage &r) { r.colorMatrix[4] = std::numeric_limits<double>::quiet_NaN(); }},
        {"negative neutral", [](RawImage &r) { r.asShotNeutral[2] = -0.5; }},
    };
    for (const auto &c : cases) {
        RawImage raw = smallRaw();
        c.change(raw);
        auto dng = encodeDNG(raw, {});
        ASSERT_FALSE(dng.has_value()) << c.name;
        EXPECT_EQ(dng.error(), StillImageError::invalidImage) << c.name;
    }
}

// One set of properties goes through four encoders, and exiftool must read the same values from
// each file. All four are encoded while the table is built; a failure is kept in `bytes` and
// reported when its case is reached.
TEST_F(StillFiles, ShotMetadataReadByExiftool)
{
    auto buffer = quadrantBuffer(64, 48, pixel_format::yuv420BiPlanarVideoRange, ycbcr_matrix::itu_r_709_2);
    const EncodeOptions options{.profile = ColorProfile::displayP3, .properties = shotProperties()};
    struct Case {
        const char *name;
        std::expected<Bytes, StillImageError> bytes;
        // Null for the DNG, whose encoder is given the properties but no colour profile.
        const char *profile;
        bool layout;  // laid out here rather than by a library
    };
    Case cases[] = {
        {"shot.jpg", encodeJPEG(*buffer, options), "Display P3", false},
        {"shot.heic", encodeHEIF(*buffer, options), "Display P3", false},
        {"shot.tif", encodeTIFF(*buffer, options), "Display P3", true},
        {"shot.dng", encodeDNG(smallRaw(), options.properties), nullptr, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.has_value()) << text(c.bytes.error());
        const auto path = save(c.name, *c.bytes);
        if (c.layout) {  // files this project lays out itself: no errors in exiftool's structure check
            // The answer is three counts: errors, warnings and minor warnings. "0 1 0" passes and
            // "1 0 0" does not. The space after the 0 is part of the test, although no count above
            // zero starts with that digit.
            const std::string validation = still_test::exiftool(path, "-validate").value("Validate", "");
            EXPECT_TRUE(validation.starts_with("0 ")) << "errors, warnings, minor warnings: " << validation;
        }
        // The second argument of value() is the result for an absent tag. It differs from the
        // expected value, so a tag left out fails the comparison. Some names are exiftool's own:
        // ModifyDate is TIFF's DateTime, and ISO is ISOSpeedRatings.
        const auto tags = still_test::exiftool(path);
        EXPECT_EQ(tags.value("Orientation", 0), 6);
        EXPECT_EQ(tags.value("Make", ""), "Vantor");
        EXPECT_EQ(tags.value("Model", ""), "iPhone 13 Pro");
        EXPECT_EQ(tags.value("Software", ""), "Vantor 1.0");
        EXPECT_EQ(tags.value("ModifyDate", ""), "2024:01:31 14:25:01");
        EXPECT_NEAR(tags.value("ExposureTime", 0.0), 1.0 / 60.0, 1e-9);
        EXPECT_EQ(tags.value("ISO", 0), 400);
        EXPECT_NEAR(tags.value("FNumber", 0.0), 1.8, 1e-6);
        EXPECT_EQ(tags.value("LensMake", ""), "Vantor");
        EXPECT_EQ(tags.value("LensModel", ""), "Anamorphic 1.33x");
        // exiftool's signed value joins the number and its reference, so the minus sign shows that
        // "S" was written as well as 33.9.
        EXPECT_NEAR(tags.value("GPSLatitude", 0.0), -33.9, 1e-6);
        EXPECT_NEAR(tags.value("GPSLongitude", 0.0), 151.2, 1e-6);
        EXPECT_NEAR(tags.value("GPSAltitude", 0.0), -12.5, 1e-6);
        EXPECT_NEAR(tags.value("GPSHPositioningError", 0.0), 4.0, 1e-6);
        EXPECT_EQ(tags.value("GPSTimeStamp", ""), "21:30:00");
        EXPECT_EQ(tags.value("GPSDateStamp", ""), "2024:12:31");
        EXPECT_NEAR(tags.value("GPSSpeed", 0.0), 36.0, 1e-6);
        EXPECT_NEAR(tags.value("GPSDestBearing", 0.0), 90.0, 1e-6);
        EXPECT_NEAR(tags.value("GPSImgDirection", 0.0), 270.5, 1e-6);
        // TIFF's rules ask for the way the location was found; the others carry it
        // only when the properties say.
        EXPECT_EQ(tags.value("GPSProcessingMethod", ""), std::string_view(c.name) == "shot.tif" ? "FUSED" : "");
        if (c.profile) {
            EXPECT_EQ(tags.value("ProfileDescription", ""), c.profile);
        }
    }
    // A way the properties name, coded as EXIF wants it (a character-code prefix).
    auto named = options.properties;
    // Changes a copy; `options.properties` stays as it was for the files already made.
    named["{GPS}"]["ProcessingMethod"] = "GPS";
    for (auto [name, bytes] : {std::pair{"named.jpg", encodeJPEG(*buffer, {.properties = named})},
                               std::pair{"named.tif", encodeTIFF(*buffer, {.properties = named})}}) {
        ASSERT_TRUE(bytes.has_value()) << name;
        const auto path = save(name, *bytes);
        EXPECT_EQ(still_test::exiftool(path).value("GPSProcessingMethod", ""), "GPS") << name;
        // grep passes on only lines about this tag, so an empty result means exiftool has no
        // complaint about how it is coded. Warnings on other tags do not count here.
        EXPECT_EQ(still_test::run("exiftool -validate -warning -a -s " + still_test::quoted(path) +
                                  " | grep -i processingmethod"),
                  "")
            << name;
    }
}

// A Live Photo still names its movie by the content identifier in the phone's maker
// note (entry 17), read back by exiftool, whether the encoder writes it or it is
// written into a finished file; the file stays valid. Other entries and keys that are
// not numbers are left out.
TEST_F(StillFiles, TheContentIdentifierIsInTheMakerNote)
{
    constexpr const char *kIdentifier = "6F1A0B2C-3D4E-4F50-8192-A3B4C5D6E7F8";
    auto properties = nlohmann::json::object();
    // Only "17" may reach the file. "8" is a number but not the entry that is written, and "name"
    // is not a number at all, so it must be skipped without failing the encode.
    properties["{MakerApple}"] = {{"17", kIdentifier}, {"name", "left out"}, {"8", 3}};
    auto buffer = quadrantBuffer(64, 48, pixel_format::yuv420BiPlanarVideoRange, ycbcr_matrix::itu_r_709_2);
    const EncodeOptions options{.properties = properties};
    // Has no metadata of its own, so whatever is found in rewritten.jpg was put there by
    // writeMetadata. It serves again at the end as the file without a maker note.
    const auto plain = encodeJPEG(*buffer, EncodeOptions{});
    ASSERT_TRUE(plain.has_value());
    struct Case {
        const char *name;
        std::expected<Bytes, StillImageError> bytes;
    };
    Case cases[] = {
        {"live.jpg", encodeJPEG(*buffer, options)},
        {"live.heic", encodeHEIF(*buffer, options)},
        {"live.tif", encodeTIFF(*buffer, options)},
        {"rewritten.jpg", writeMetadata(*plain, properties)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.has_value()) << text(c.bytes.error());
        const auto path = save(c.name, *c.bytes);
        // exiftool 12 names entry 17 MediaGroupUUID, later ones ContentIdentifier.
        const auto tags = still_test::exiftool(path, "-Apple:all");
        // The inner lookup is the fallback of the outer one, so either name will do; with neither
        // present the result is empty and the check fails.
        EXPECT_EQ(tags.value("ContentIdentifier", tags.value("MediaGroupUUID", "")), kIdentifier) << tags.dump();
        EXPECT_EQ(tags.size(), 2u) << "only the entry 17 (and the file name): " << tags.dump();
        // `grep -c` prints a count, so success is the text "0" with its newline, not an empty
        // string.
        EXPECT_EQ(still_test::run("exiftool -validate -warning -a -q " + still_test::quoted(path) + " 2>&1 | grep -ic maker"), "0\n");
    }
    // Without the property the note must be absent altogether, not present and empty.
    EXPECT_FALSE(still_test::exiftool(save("plain.jpg", *plain)).contains("MakerNoteApple"));
}

// A bad value costs only itself: the file is still encoded and the valid values beside it are
// kept. Most of these cases therefore pair a tag that must be missing with one that must be there.
TEST_F(StillFiles, GpsValuesOutOfRangeAreLeftOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        nlohmann::json gps;
        std::vector<const char *> absent, present;
    };
    // The edges matter: a bearing of 360 is already out of range, as 0 says the same, and negative
    // speed, course and accuracy count as unknown. When nothing valid is left, the version tag
    // must go too, so no GPS directory holds just its version. NaN and infinity pass through
    // nlohmann::json unchanged in memory; only writing it out as text turns them into null.
    const Case cases[] = {
        {"nan latitude", {{"Latitude", nan}, {"Longitude", 10.0}}, {"GPSLatitude"}, {"GPSLongitude"}},
        {"latitude beyond the pole", {{"Latitude", 95.0}, {"Longitude", 10.0}}, {"GPSLatitude"}, {"GPSLongitude"}},
        {"infinite longitude", {{"Latitude", 10.0}, {"Longitude", inf}}, {"GPSLongitude"}, {"GPSLatitude"}},
        {"longitude beyond 180", {{"Latitude", 10.0}, {"Longitude", -181.0}}, {"GPSLongitude"}, {"GPSLatitude"}},
        {"unknown speed and course", {{"Latitude", 1.0}, {"Speed", -1.0}, {"DestBearing", -1.0}},
         {"GPSSpeed", "GPSDestBearing"}, {"GPSLatitude"}},
        {"bearing of 360", {{"Latitude", 1.0}, {"ImgDirection", 360.0}}, {"GPSImgDirection"}, {"GPSLatitude"}},
        {"negative accuracy, infinite altitude", {{"Latitude", 1.0}, {"HPositioningError", -1.0}, {"Altitude", -inf}},
         {"GPSHPositioningError", "GPSAltitude"}, {"GPSLatitude"}},
        {"nothing valid", {{"Latitude", nan}, {"Longitude", nan}}, {"GPSLatitude", "GPSLongitude", "GPSVersionID"}, {}},
    };
    auto buffer = quadrantBuffer(16, 16, pixel_format::yuv420BiPlanarFullRange, nullptr);
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto jpeg = encodeJPEG(*buffer, {.properties = {{"{GPS}", c.gps}}});
        ASSERT_TRUE(jpeg.has_value());
        // The running number keeps the file names apart, since saving over an existing file is
        // refused.
        const auto tags = still_test::exiftool(save("gps" + std::to_string(index++) + ".jpg", *jpeg));
        for (const char *key : c.absent)
            EXPECT_FALSE(tags.contains(key)) << key << " = " << tags.value(key, nlohmann::json()).dump();
        for (const char *key : c.present)
            EXPECT_TRUE(tags.contains(key)) << key;
    }
}

TEST_F(StillFiles, HeifInfoReadsTheFile)
{
    // The sides differ, so the turn is visible in the reported size: 128x96 stored is 96x128
    // shown.
    auto buffer = quadrantBuffer(128, 96, pixel_format::yuv420BiPlanar10FullRange, ycbcr_matrix::itu_r_709_2);
    auto heif = encodeHEIF(*buffer, {.bitDepth = 10, .properties = shotProperties()});
    ASSERT_TRUE(heif.has_value());
    const auto out = still_test::run("heif-info " + still_test::quoted(save("a.heic", *heif)) + " 2>&1");
    // Orientation 6 turns the picture a quarter: heif-info reports it as shown.
    EXPECT_NE(out.find("image: 96x128"), std::string::npos) << out;
    // "prof" is the HEIF type code for an embedded ICC profile. The options name no profile, so
    // the encoder's default must write one as well.
    EXPECT_NE(out.find("color profile: prof"), std::string::npos) << out;
    EXPECT_NE(out.find("Exif:"), std::string::npos) << out;
}

// The item properties as heif-info dumps them: each property's box type and, for
// `ispe`, its size; each item's associations in their order.
struct HeifItems {
    struct Property {
        std::string type;
        int width = 0, height = 0;
    };
    struct Association {
        // Counts from 1 as in the file format, so property i is properties[i - 1]; 0 stands for no
        // property.
        int index = 0;
        bool essential = false;
    };
    std::vector<Property> properties;
    // Keyed by item ID. The vector keeps the file's order, which matters because a reader applies
    // transformations in that order.
    std::map<int, std::vector<Association>> items;
};

// A small line parser with a state: `in` says whether the current lines belong to the property
// container (ipco), to the association table (ipma) or to something else. It depends on the exact
// layout of heif-info's dump. If that changes, the result is incomplete or empty, which the count
// of pictures in the test below turns into a failure.
HeifItems heifItems(const fs::path &file)
{
    HeifItems out;
    std::istringstream dump(still_test::run("heif-info -d " + still_test::quoted(file) + " 2>&1"));
    std::string line;
    enum { other, ipco, ipma } in = other;
    int item = 0;
    while (std::getline(dump, line)) {
        const auto box = line.find("Box: ");
        if (box != std::string::npos) {
            // Skips the five characters of "Box: " and takes the four-letter type.
            const std::string type = line.substr(box + 5, 4);
            // ipco's children sit one level deeper than ipco itself.
            if (type == "ipco" || type == "ipma") {
                in = type == "ipco" ? ipco : ipma;
                continue;
            }
            // Three bars right at the start of the line mark a direct child of ipco. A box at any
            // other depth ends the current section, so its lines are not taken for properties or
            // associations.
            if (in == ipco && line.find("| | | Box: ") == 0)
                out.properties.push_back({type});
            else if (line.find("| | | Box: ") != 0)
                in = other;
            continue;
        }
        // Detail lines follow the box they describe, so a width or height belongs to the property
        // added last.
        if (in == ipco && !out.properties.empty()) {
            // The offset is the length of the label searched for, 13 for the width and 14 for the
            // height. std::stoi stops at the first character that is not a digit, so text after
            // the number does no harm.
            if (const auto at = line.find("image width: "); at != std::string::npos)
                out.properties.back().width = std::stoi(line.substr(at + 13));
            if (const auto at = line.find("image height: "); at != std::string::npos)
                out.properties.back().height = std::stoi(line.substr(at + 14));
        }
        // The line with the item ID comes before the lines of its properties, so `item` is
        // remembered from line to line until the next ID.
        if (in == ipma) {
            if (const auto at = line.find("associations for item ID: "); at != std::string::npos)
                item = std::stoi(line.substr(at + 26));
            if (const auto at = line.find("property index: "); at != std::string::npos)
                out.items[item].push_back(
                    {std::stoi(line.substr(at + 16)), line.find("essential: true") != std::string::npos});
        }
    }
    return out;
}

// Every EXIF orientation: the picture and its thumbnail show turned as the tag says
// (libheif's decoder, transformations applied), and their properties follow the file
// format: `ispe` holds the coded size, and `irot`/`imir` come after the descriptive
// properties, marked essential, so that a reader that applies them in order gets the
// shown size too.
TEST_F(StillFiles, TurnedHeifPicturesHoldTheCodedSizeAndTurnAfterIt)
{
    // The thumbnail's box has the picture's 4:3 shape, so the thumbnail fills it exactly and its
    // coded size is known in advance.
    constexpr int kW = 256, kH = 192, kThumbW = 96, kThumbH = 72;
    auto buffer = quadrantBuffer(kW, kH, pixel_format::yuv420BiPlanarFullRange, ycbcr_matrix::itu_r_709_2);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        auto heif = encodeHEIF(*buffer, {.properties = {{"Orientation", orientation}},
                                         .thumbnailWidth = kThumbW, .thumbnailHeight = kThumbH});
        ASSERT_TRUE(heif.has_value());
        const auto path = save("turned" + std::to_string(orientation) + ".heic", *heif);
        // Orientations 5 to 8 include a quarter turn, so width and height change places when
        // shown.
        const bool quarter = orientation >= 5;
        int w = 0, h = 0, bits = 0;
        const auto shown = decodeHEIF(*heif, w, h, bits);
        ASSERT_EQ(w, quarter ? kH : kW);
        ASSERT_EQ(h, quarter ? kW : kH);
        // Where a stored pixel shows, by the tag's definition.
        const auto place = [&](int x, int y) -> std::pair<int, int> {
            // Takes stored to shown coordinates. With orientation 6 the top left centre (64, 48)
            // goes to (191 - 48, 64) = (143, 64) in a picture 192 wide, which is its top right.
            // Cases 5 to 8 swap x and y, so their results lie within kH by kW.
            switch (orientation) {
            case 2: return {kW - 1 - x, y};
            case 3: return {kW - 1 - x, kH - 1 - y};
            case 4: return {x, kH - 1 - y};
            case 5: return {y, x};
            case 6: return {kH - 1 - y, x};
            case 7: return {kH - 1 - y, kW - 1 - x};
            case 8: return {y, kW - 1 - x};
            default: return {x, y};
            }
        };
        for (std::size_t q = 0; q < 4; ++q) {
            const auto [x, y] = quadrantCentres(kW, kH)[q];
            const auto [sx, sy] = place(x, y);
            // The row length is the shown width `w`, not kW: after a quarter turn a row has 192
            // pixels.
            const Rgb got = shown[std::size_t(sy) * std::size_t(w) + std::size_t(sx)];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], kQuadrants[q][c], 0.05) << "quadrant " << q << " channel " << c;
        }

        const auto items = heifItems(path);
        int pictures = 0;
        for (const auto &[id, associations] : items.items) {
            std::vector<std::string> types;
            // Points into items.properties, which does not change while it is in use.
            const HeifItems::Property *size = nullptr;
            for (const auto &a : associations) {
                // Both bounds are fatal checks because the index is used for the lookup right
                // after them; 0 would turn into a huge offset.
                ASSERT_GE(a.index, 1);
                ASSERT_LE(a.index, int(items.properties.size()));
                const auto &p = items.properties[std::size_t(a.index - 1)];
                types.push_back(p.type);
                if (p.type == "ispe")
                    size = &p;
                // An essential property is one a reader must understand to use the item. Without
                // the mark, a reader that does not know the transform could ignore it and show the
                // picture unturned.
                if (p.type == "irot" || p.type == "imir") {
                    EXPECT_TRUE(a.essential) << "item " << id << " " << p.type;
                }
            }
            // hvcC is the HEVC decoder configuration, so an item without it is no coded picture,
            // such as the EXIF data, and has no size or turn to check.
            if (std::find(types.begin(), types.end(), "hvcC") == types.end())
                continue;
            ++pictures;
            ASSERT_NE(size, nullptr) << "item " << id;
            // The picture and its thumbnail as coded (unturned).
            EXPECT_TRUE((size->width == kW && size->height == kH) || (size->width == kThumbW && size->height == kThumbH))
                << "item " << id << " ispe " << size->width << "x" << size->height;
            // Set at the first transformation and never cleared within an item. "ispe, hvcC, irot,
            // imir" passes; "irot, ispe" fails at ispe. Cropping (clap) is a transformation too.
            bool turned = false;
            for (const auto &type : types) {
                if (type == "irot" || type == "imir" || type == "clap") {
                    turned = true;
                } else {
                    EXPECT_FALSE(turned) << "item " << id << ": " << type << " after a transform";
                }
            }
        }
        // Exactly the picture and its thumbnail. It also keeps the loop above from passing without
        // having checked anything when the dump yields no items.
        EXPECT_EQ(pictures, 2);
        const auto validate = still_test::run("exiftool -validate -warning -a " + still_test::quoted(path) + " 2>&1");
        EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;
    }
}

TEST_F(StillFiles, DcrawIdentifiesAndDevelopsTheDng)
{
    // A mosaic whose left half is red and right half blue in camera RGB.
    RawImage raw = smallRaw();
    // The position within the 2x2 pattern gives the sample's colour. Green is 300 everywhere. The
    // comparison `(colour == 0) == left` holds for red sites on the left and for blue sites on the
    // right, which get 3000; the remaining red and blue sites get 100.
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x) {
            const int colour = raw.cfaPattern[std::size_t((y % 2) * 2 + x % 2)];
            const bool left = x < raw.width / 2;
            const int value = colour == 1 ? 300 : (colour == 0) == left ? 3000 : 100;
            raw.samples[std::size_t(y * raw.width + x)] = std::uint16_t(value);
        }
    auto dng = encodeDNG(raw, {{"{TIFF}", {{"Make", "Vantor"}, {"Model", "Simulated"}}}});
    ASSERT_TRUE(dng.has_value()) << text(dng.error());
    const auto path = save("raw.dng", *dng);
    const auto info = still_test::run("dcraw -i -v " + still_test::quoted(path) + " 2>&1");
    EXPECT_NE(info.find("Camera: Vantor Simulated"), std::string::npos) << info;
    EXPECT_NE(info.find("Filter pattern: RG/GB"), std::string::npos) << info;
    EXPECT_NE(info.find("Image size:    64 x 48"), std::string::npos) << info;
    // `-o 0` keeps the camera's raw colours and `-W` turns off automatic brightening, so the
    // developed channels still follow the mosaic.
    const auto developed = still_test::dcrawDevelop(path, "-o 0 -W");
    ASSERT_EQ(developed.width, 64);
    // The middle of each half, 16 columns from the border at 32, where interpolation between
    // neighbours does not mix the two colours. A factor of 2 is a modest demand: above the black
    // level of 64 the samples are 2936 and 36.
    const Rgb leftPx = developed.at(16, 24), rightPx = developed.at(48, 24);
    EXPECT_GT(leftPx[0], 2 * leftPx[2]);
    EXPECT_GT(rightPx[2], 2 * rightPx[0]);
}

TEST_F(StillFiles, DngHoldsTheMosaicAndColourTags)
{
    // 2000 samples a row: 32 rows a strip, so 70 rows end in a short strip.
    RawImage raw = smallRaw();
    raw.width = 2000;
    raw.height = 70;
    // Brings the number of samples in line with the new size, 2000 * 70 = 140000; the encoder
    // refuses a mosaic with too few.
    raw.samples.resize(std::size_t(raw.width * raw.height));
    // 7919 is odd, so any 4096 samples in a row are all different and a shifted or repeated row is
    // noticed. The values run from 0 to 4095, some of them below the black level, and must be
    // stored as they are.
    for (std::size_t i = 0; i < raw.samples.size(); ++i)
        raw.samples[i] = std::uint16_t((i * 7919) % 4096);
    raw.colorMatrix = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
    raw.asShotNeutral = {0.5, 1.0, 0.7};
    // Green first instead of red, so the pattern in the file must come from the mosaic and not
    // from a fixed default.
    raw.cfaPattern = {1, 0, 2, 1};
    auto dng = encodeDNG(raw, shotProperties());
    ASSERT_TRUE(dng.has_value()) << text(dng.error());
    const auto path = save("mosaic.dng", *dng);

    TIFF *t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // 70 rows make strips of 32, 32 and 6, so the last strip is shorter than the others.
    EXPECT_GT(TIFFNumberOfStrips(t), 2u);
    std::vector<std::uint16_t> row(std::size_t(raw.width));
    int wrongRows = 0;
    for (int y = 0; y < raw.height; ++y) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), std::uint32_t(y), 0), 1) << "row " << y;
        // Compares a whole row at a time and counts those that differ, so the failure is a single
        // number.
        wrongRows += !std::equal(row.begin(), row.end(), raw.samples.begin() + std::ptrdiff_t(y * raw.width));
    }
    TIFFClose(t);
    EXPECT_EQ(wrongRows, 0);

    // exiftool's check of the structure: no errors, warnings or minor warnings.
    EXPECT_EQ(still_test::exiftool(path, "-validate").value("Validate", ""), "0 0 0");
    const auto tags = still_test::exiftool(path);
    EXPECT_EQ(tags.value("CFAPattern2", ""), "1 0 2 1");
    EXPECT_EQ(tags.value("BlackLevel", 0), 64);
    EXPECT_EQ(tags.value("WhiteLevel", 0), 4095);
    // Compared as text: the fractions stored in the file must give back the decimals put in.
    // 1.2460 prints as 1.246.
    EXPECT_EQ(tags.value("ColorMatrix1", ""), "0.6722 -0.0635 -0.0963 -0.4287 1.246 0.2028 -0.0908 0.2162 0.5668");
    EXPECT_EQ(tags.value("AsShotNeutral", ""), "0.5 1 0.7");
    EXPECT_EQ(tags.value("UniqueCameraModel", ""), "Vantor Simulated");
    EXPECT_EQ(tags.value("Orientation", 0), 6);
    EXPECT_EQ(tags.value("LensModel", ""), "Anamorphic 1.33x");
    EXPECT_NEAR(tags.value("GPSLatitude", 0.0), -33.9, 1e-6);
}

TEST_F(StillFiles, ExclusiveWritesNeverReplaceOrLeaveParts)
{
    // The two differ in length and content, so even a partial replacement of the first file would
    // be seen.
    const Bytes first{1, 2, 3}, second{9, 9};
    const auto path = dir / "photo.jpg";
    ASSERT_TRUE(writeFileExclusively(path, first).has_value());
    auto again = writeFileExclusively(path, second);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), StillImageError::fileExists);
    EXPECT_EQ(still_test::readFile(path), first);

    // A missing folder is a failed write, not an existing file; callers can tell the two errors
    // apart.
    auto missing = writeFileExclusively(dir / "no-such-folder" / "x.jpg", first);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), StillImageError::writeFailed);

    // A write cut short by the file-size limit leaves nothing behind.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error, so the signal must be ignored before the limit is lowered.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so that it can be raised again without privileges. The
    // 100000 bytes written below go well past it.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    auto cut = writeFileExclusively(dir / "big.dng", Bytes(100000, 7));
    // The limit and then the handler are put back before any assertion, because a failed ASSERT
    // returns at once and would leave the whole test process with the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), StillImageError::writeFailed);

    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Neither the refused second write nor the one cut short may leave a file, whether under its
    // final name or a temporary one.
    EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
}

namespace {

// One form for a result obtained directly or through a pipe, so the test compares both alike. A
// default value reads as a failed write without a system error.
struct WriteOutcome {
    bool written = false;
    StillImageError error = StillImageError::writeFailed;
    int systemError = 0;
    std::string message;
};

// On success `error` is just a zero value and has no meaning; look at `written` first.
WriteOutcome outcomeOf(const std::expected<void, FileWriteError> &result)
{
    if (result)
        return {true, {}, 0, {}};
    return {false, result.error().error, result.error().systemError, text(result.error())};
}

// Writes as an unprivileged user ("nobody") when the tests run as root, whom no
// permission stops: in a child process, answering through a pipe.
WriteOutcome writeAsUser(const fs::path &path, const Bytes &bytes)
{
    if (::geteuid() != 0)
        return outcomeOf(writeFileExclusively(path, bytes));
    int fds[2];
    // Without a pipe the default outcome is returned, and its system error of 0 does not match
    // what the test expects.
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The -1 stays in place unless the child managed to change its user, and so tells "never
        // tried" from "refused".
        int answer[3] = {-1, 0, 0};
        // The order matters: groups first, then the group ID, the user ID last. After setuid the
        // process no longer has the right to change its groups, and one left over could still open
        // a folder to it.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const auto result = writeFileExclusively(path, bytes);
            answer[0] = result ? 1 : 0;
            answer[1] = result ? 0 : int(result.error().error);
            answer[2] = result ? 0 : result.error().systemError;
        }
        // Three integers are far below the size up to which a pipe write is atomic, so they arrive
        // together. The child then leaves through _exit, which skips GoogleTest's and the
        // fixture's cleanup; that would otherwise run a second time and remove the folder the
        // parent still uses.
        [[maybe_unused]] auto n = ::write(fds[1], answer, sizeof answer);
        ::_exit(0);
    }
    ::close(fds[1]);
    int answer[3] = {-1, 0, 0};
    // The parent closed its writing end first, so if the child dies without an answer this read
    // ends instead of waiting forever, and the -1 remains.
    [[maybe_unused]] auto n = ::read(fds[0], answer, sizeof answer);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(answer[0], -1) << "the child could not become an unprivileged user";
    // Only the two numbers cross the pipe; the message is put together again from them on this
    // side.
    FileWriteError error{StillImageError(answer[1]), answer[2]};
    return {answer[0] == 1, error.error, error.systemError, answer[0] == 1 ? "" : text(error)};
}

std::vector<std::string> namesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory order is not specified, so names are sorted before anyone compares them.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Checks what a user would be told: the kind of error, the system's error number and the finished
// sentence. The numbers must survive whatever cleanup the writer does after the failure.
TEST_F(StillFiles, FailedWritesSayWhy)
{
    const Bytes bytes{1, 2, 3};
    const auto closed = dir / "closed";    // nobody else may enter
    const auto readOnly = dir / "shared";  // others may look, not write
    fs::create_directory(closed);
    fs::create_directory(readOnly);
    // Permissions are set explicitly after the folders exist, so the umask of the test run has no
    // say in them.
    fs::permissions(closed, fs::perms::owner_all);
    fs::permissions(readOnly, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // Others need to pass through the parent folder to reach the two inside it. Without this, both
    // permission cases could fail at the parent and report EACCES for the wrong folder.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    ASSERT_TRUE(writeFileExclusively(dir / "a-file", bytes));
    struct Case {
        const char *name;
        fs::path path;
        bool asUser;
        StillImageError error;
        int systemError;
        const char *message;
    };
    // The long name is 252 + 4 = 256 bytes, one over the limit. Only the two permission cases need
    // the unprivileged user; the other errors come whoever writes.
    const Case cases[] = {
        {"folder that cannot be entered", closed / "photo.jpg", true, StillImageError::writeFailed, EACCES,
         "The file could not be written: Permission denied."},
        {"folder that cannot be written", readOnly / "photo.jpg", true, StillImageError::writeFailed, EACCES,
         "The file could not be written: Permission denied."},
        {"name over 255 bytes", dir / (std::string(252, 'n') + ".jpg"), false, StillImageError::writeFailed,
         ENAMETOOLONG, "The file could not be written: File name too long."},
        {"a file where a folder should be", dir / "a-file" / "photo.jpg", false, StillImageError::writeFailed,
         ENOTDIR, "The file could not be written: Not a directory."},
        {"missing folder", dir / "missing" / "photo.jpg", false, StillImageError::writeFailed, ENOENT,
         "The file could not be written: No such file or directory."},
        {"the file exists", dir / "a-file", false, StillImageError::fileExists, EEXIST,
         "A file of that name exists already."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = c.asUser ? writeAsUser(c.path, bytes) : outcomeOf(writeFileExclusively(c.path, bytes));
        EXPECT_FALSE(got.written);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.systemError, c.systemError) << std::strerror(got.systemError);
        EXPECT_EQ(got.message, c.message);
    }
    // A failed write must not leave a temporary in the folder either.
    EXPECT_EQ(namesIn(closed), std::vector<std::string>{});
    EXPECT_EQ(namesIn(readOnly), std::vector<std::string>{});
}

TEST_F(StillFiles, NewFilesTakeTheModeTheUmaskGives)
{
    struct Case {
        mode_t umask;
        fs::perms mode;
    };
    using P = fs::perms;
    // A new file asks for 0666 and the umask takes bits away: 022 gives 0644, 027 gives 0640 and
    // 002 gives 0664. A temporary created with 0600 and merely renamed would fail all three.
    const Case cases[] = {
        {022, P::owner_read | P::owner_write | P::group_read | P::others_read},
        {027, P::owner_read | P::owner_write | P::group_read},
        {002, P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read},
    };
    int index = 0;
    for (const auto &c : cases) {
        // Prints the umask as three octal digits by shifting out three bits at a time: 027 becomes
        // 0, 2 and 7.
        SCOPED_TRACE("umask " + std::to_string(c.umask >> 6 & 7) + std::to_string(c.umask >> 3 & 7) +
                     std::to_string(c.umask & 7));
        const auto path = dir / ("photo" + std::to_string(index++) + ".jpg");
        // The umask belongs to the whole process, so it is changed just for this one write and
        // restored before the assertions, which may return early.
        const mode_t old = ::umask(c.umask);
        const auto written = writeFileExclusively(path, Bytes{1});
        ::umask(old);
        ASSERT_TRUE(written.has_value()) << text(written.error());
        EXPECT_EQ(fs::status(path).permissions(), c.mode);
    }
}

TEST_F(StillFiles, LongestLegalNamesAreWritten)
{
    // NAME_MAX is 255 bytes: the hidden temporary beside the file must not be longer.
    for (const std::size_t length : {std::size_t(254), std::size_t(255)}) {
        SCOPED_TRACE(length);
        // The extension counts towards the length: 251 letters and ".jpg" make 255 bytes.
        const std::string name = std::string(length - 4, 'x') + ".jpg";
        const auto path = dir / name;
        const auto written = writeFileExclusively(path, Bytes{4, 5, 6});
        ASSERT_TRUE(written.has_value()) << text(written.error());
        EXPECT_EQ(still_test::readFile(path), (Bytes{4, 5, 6}));
        // `-s3` prints the bare value, so the name on disk is compared in full and a shortened one
        // would show.
        EXPECT_EQ(still_test::run("exiftool -s3 -FileName " + still_test::quoted(path)), name + "\n");
    }
    EXPECT_EQ(namesIn(dir).size(), 2u) << "no temporary left behind";
}

namespace {

// The quadrant colours at the centres of a decoded picture, within `tolerance`.
void expectQuadrants(const still_test::RgbImage &img, double tolerance)
{
    // A picture that failed to decode has no pixels to look at. The fatal check leaves only this
    // helper; the test that called it goes on.
    ASSERT_GT(img.width, 0);
    for (std::size_t q = 0; q < 4; ++q) {
        // The centres come from the picture's own size, so a thumbnail is checked at the same
        // relative places as the original: (40, 30) is the first centre at 160x120.
        const auto [x, y] = quadrantCentres(img.width, img.height)[q];
        const Rgb got = img.at(x, y);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], kQuadrants[q][c], tolerance) << "quadrant " << q << " channel " << c;
    }
}

}  // namespace

TEST_F(StillFiles, EmbeddedThumbnailsDecodeToThePicture)
{
    auto buffer = quadrantBuffer(640, 480, pixel_format::yuv420BiPlanarFullRange, ycbcr_matrix::itu_r_601_4);
    struct Case {
        const char *name;
        int boxWidth, boxHeight;
        int width, height;  // what the file holds
    };
    // The box is a limit, not a size. For 640x480 in 160x160 the width decides, with a factor of
    // 1/4, giving 160x120. Larger boxes give no more than that in JPEG and TIFF. Some names
    // contain spaces, so they also depend on the quoting of shell commands.
    const Case cases[] = {
        {"shot.jpg", 160, 120, 160, 120},
        {"shape kept.jpg", 160, 160, 160, 120},
        {"an EXIF thumbnail stays small.jpg", 1920, 1080, 160, 120},
        {"shot.tif", 160, 120, 160, 120},
        {"a TIFF thumbnail stays as small.tif", 4032, 3024, 160, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageProperties properties = shotProperties();
        properties.erase("{GPS}");  // see missingRequiredTags
        EncodeOptions options{.properties = properties, .thumbnailWidth = c.boxWidth, .thumbnailHeight = c.boxHeight};
        const bool tiff = std::string_view(c.name).ends_with(".tif");
        auto file = tiff ? encodeTIFF(*buffer, options) : encodeJPEG(*buffer, options);
        ASSERT_TRUE(file.has_value()) << text(file.error());
        const auto path = save(c.name, *file);
        const auto thumbnail = still_test::embeddedPicture(path, "ThumbnailImage");
        EXPECT_EQ(thumbnail.width, c.width);
        EXPECT_EQ(thumbnail.height, c.height);
        // Wider than for full pictures, because a thumbnail is scaled down and compressed.
        expectQuadrants(thumbnail, 0.06);
        EXPECT_EQ(still_test::missingRequiredTags(path), "");
        if (tiff) {  // the main picture is still the first image a reader finds
            EXPECT_EQ(still_test::readTiffRgb(*file).width, 640);
            EXPECT_EQ(still_test::exiftool(path, "-validate").value("Validate", ""), "0 0 0");
        }
    }
    // Without a box, no thumbnail.
    auto plain = encodeJPEG(*buffer, {.properties = shotProperties()});
    ASSERT_TRUE(plain.has_value());
    // The absence of its length tag shows that no thumbnail was written.
    EXPECT_FALSE(still_test::exiftool(save("plain.jpg", *plain)).contains("ThumbnailLength"));
}

// HEIF allows a larger thumbnail than EXIF: a box of 4000 gives 320x240 for a 640x480 picture, and
// a box of 0 gives none. The thumbnail has to be smaller than its picture, so a 320x240 picture
// gets 160x120 however large the box is.
TEST_F(StillFiles, HeifThumbnailItemIsListed)
{
    struct Case {
        const char *name;
        int width, height;
        int box;
        const char *listed;  // heif-info's line, or none
    };
    const Case cases[] = {
        {"thumbnail.heic", 640, 480, 160, "thumbnail: 160x120"},
        {"kept to 320.heic", 640, 480, 4000, "thumbnail: 320x240"},
        {"none.heic", 640, 480, 0, nullptr},
        // A picture no larger than the largest thumbnail (the camera asks for its
        // photo size): half its size.
        {"small picture.heic", 320, 240, 4032, "thumbnail: 160x120"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = quadrantBuffer(c.width, c.height, pixel_format::yuv420BiPlanarFullRange, ycbcr_matrix::itu_r_601_4);
        auto heif = encodeHEIF(*buffer, {.thumbnailWidth = c.box, .thumbnailHeight = c.box});
        ASSERT_TRUE(heif.has_value()) << text(heif.error());
        const auto info = still_test::run("heif-info " + still_test::quoted(save(c.name, *heif)) + " 2>&1");
        // A null `listed` turns the check round: the word must not appear at all.
        if (c.listed)
            EXPECT_NE(info.find(c.listed), std::string::npos) << info;
        else
            EXPECT_EQ(info.find("thumbnail:"), std::string::npos) << info;
    }
}

TEST_F(StillFiles, DngPreviewIsExtractedByDcrawAndExiftool)
{
    RawImage raw = smallRaw();
    raw.width = 2400;
    raw.height = 1800;
    // Each side is widened before the multiplication, and the samples are assigned anew to match
    // the 2400x1800 size.
    raw.samples.assign(std::size_t(raw.width) * std::size_t(raw.height), 1000);
    auto preview = quadrantBuffer(2400, 1800, pixel_format::bgra32, nullptr);
    auto dng = encodeDNG(raw, shotProperties(), preview.get());
    ASSERT_TRUE(dng.has_value()) << text(dng.error());
    const auto path = save("preview.dng", *dng);

    // `-e` extracts the embedded preview and `-c` sends it to standard output, where it is decoded
    // directly. Messages are dropped so that none can end up in the JPEG bytes.
    const auto byDcraw = still_test::decodeJpeg(still_test::run("dcraw -e -c " + still_test::quoted(path) + " 2>/dev/null"));
    EXPECT_EQ(byDcraw.width, kDngPreviewSide);
    // The preview keeps the 4:3 shape, so 768 rows go with a long side of 1024.
    EXPECT_EQ(byDcraw.height, 768);
    expectQuadrants(byDcraw, 0.06);
    const auto byExiftool = still_test::embeddedPicture(path, "PreviewImage");
    EXPECT_EQ(byExiftool.width, kDngPreviewSide);
    expectQuadrants(byExiftool, 0.06);

    // The mosaic is still what a raw developer reads, and the structure checks out.
    const auto info = still_test::run("dcraw -i -v " + still_test::quoted(path) + " 2>&1");
    // dcraw pads the width to a fixed field, hence two spaces here and four before the 64 of the
    // small mosaic.
    EXPECT_NE(info.find("Image size:  2400 x 1800"), std::string::npos) << info;
    EXPECT_EQ(still_test::exiftool(path, "-validate").value("Validate", ""), "0 0 0");
    // `-G1` puts the directory in front of the tag name and `-a` keeps duplicates, so the same tag
    // can be read from both directories.
    const auto tags = still_test::exiftool(path, "-a -G1");
    // The value 1 marks a reduced copy and 0 the full picture: the preview sits in the
    // sub-directory and the mosaic in the main one. The fallbacks, 0 and then -1, differ from the
    // expected values, so a missing tag fails.
    EXPECT_EQ(tags.value("SubIFD:SubfileType", 0), 1);
    EXPECT_EQ(tags.value("IFD0:SubfileType", -1), 0);
}

TEST_F(StillFiles, RequiredExifTagsAreWritten)
{
    auto buffer = quadrantBuffer(64, 48, pixel_format::yuv420BiPlanarVideoRange, ycbcr_matrix::itu_r_709_2);
    auto bgra = quadrantBuffer(64, 48, pixel_format::bgra32, nullptr);
    struct Case {
        const char *name;
        std::expected<Bytes, StillImageError> bytes;
        int colorSpace;         // 1 sRGB, 65535 uncalibrated (Display P3)
        bool pixelDimensions;   // EXIF's image width and height (not allowed in a TIFF)
    };
    ImageProperties stale = shotProperties();
    // Not the size of the 64x48 picture, so a copied value would be seen in srgb.jpg. In srgb.tif
    // the pair must be dropped, even though the properties name it.
    stale["{Exif}"]["PixelXDimension"] = 4032;  // the picture's own size wins
    stale["{Exif}"]["PixelYDimension"] = 3024;
    Case cases[] = {
        {"srgb.jpg", encodeJPEG(*buffer, {.properties = stale}), 1, true},
        {"p3.jpg", encodeJPEG(*buffer, {.profile = ColorProfile::displayP3, .properties = shotProperties()}), 65535,
         true},
        {"bgra.jpg", encodeJPEG(*bgra, {.properties = shotProperties()}), 1, true},
        {"p3.heic", encodeHEIF(*buffer, {.profile = ColorProfile::displayP3, .properties = shotProperties()}), 65535,
         true},
        {"srgb.tif", encodeTIFF(*bgra, {.properties = stale}), 1, false},
        {"p3.tif", encodeTIFF(*buffer, {.profile = ColorProfile::displayP3, .properties = shotProperties()}), 65535,
         false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.has_value()) << text(c.bytes.error());
        const auto path = save(c.name, *c.bytes);
        EXPECT_EQ(still_test::missingRequiredTags(path), "");
        const auto tags = still_test::exiftool(path);
        EXPECT_EQ(tags.value("ExifVersion", ""), "0232");
        EXPECT_EQ(tags.value("FlashpixVersion", ""), "0100");
        EXPECT_EQ(tags.value("ColorSpace", 0), c.colorSpace);
        // For the TIFF cases the 0 is the fallback for an absent tag, so the check passes only if
        // the size is left out.
        EXPECT_EQ(tags.value("ExifImageWidth", 0), c.pixelDimensions ? 64 : 0);
        EXPECT_EQ(tags.value("ExifImageHeight", 0), c.pixelDimensions ? 48 : 0);
        EXPECT_EQ(tags.value("XResolution", 0), 72);
        // The unit 2 is the inch, so the resolution reads as 72 dots per inch.
        EXPECT_EQ(tags.value("ResolutionUnit", 0), 2);
        // What the shot said is still there.
        EXPECT_EQ(tags.value("Model", ""), "iPhone 13 Pro");
        EXPECT_EQ(tags.value("ISO", 0), 400);
    }
    // A DNG's EXIF directory says its version too.
    auto dng = encodeDNG(smallRaw(), shotProperties());
    ASSERT_TRUE(dng.has_value());
    EXPECT_EQ(still_test::exiftool(save("raw.dng", *dng)).value("ExifVersion", ""), "0232");
}

TEST_F(StillFiles, CaptureTimeTagsAreWritten)
{
    auto buffer = quadrantBuffer(64, 48, pixel_format::yuv420BiPlanarFullRange, ycbcr_matrix::itu_r_601_4);
    ImageProperties properties = shotProperties();
    // Merges into the existing group, so exposure, lens and the other values of the shot stay
    // beside the times.
    properties["{Exif}"].update({{"DateTimeOriginal", "2024:01:31 14:25:01"}, {"DateTimeDigitized", "2024:01:31 14:25:01"},
                                 {"SubsecTimeOriginal", "123"}, {"SubsecTimeDigitized", "123"}, {"SubsecTime", "123"},
                                 {"OffsetTimeOriginal", "+01:00"}, {"OffsetTimeDigitized", "+01:00"},
                                 {"OffsetTime", "+01:00"}});
    struct Case {
        const char *name;
        std::expected<Bytes, StillImageError> bytes;
    };
    Case cases[] = {
        {"time.jpg", encodeJPEG(*buffer, {.properties = properties})},
        {"time.heic", encodeHEIF(*buffer, {.properties = properties})},
        {"time.tif", encodeTIFF(*buffer, {.properties = properties})},
        {"time.dng", encodeDNG(smallRaw(), properties)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.has_value()) << text(c.bytes.error());
        const auto tags = still_test::exiftool(save(c.name, *c.bytes));
        EXPECT_EQ(tags.value("DateTimeOriginal", ""), "2024:01:31 14:25:01");
        // CreateDate is exiftool's name for EXIF's DateTimeDigitized.
        EXPECT_EQ(tags.value("CreateDate", ""), "2024:01:31 14:25:01");
        // exiftool may print a value made of digits as a JSON number. value() with a string
        // fallback would then throw, so the value is fetched as JSON and turned into text either
        // way.
        const auto subseconds = tags.value("SubSecTimeOriginal", nlohmann::json());
        EXPECT_EQ(subseconds.is_string() ? subseconds.get<std::string>() : subseconds.dump(), "123");
        EXPECT_EQ(tags.value("OffsetTimeOriginal", ""), "+01:00");
        EXPECT_EQ(tags.value("OffsetTime", ""), "+01:00");
        // exiftool puts this together from the date, the fraction and the offset, so it comes out
        // complete only if all three are stored where a reader looks for them.
        EXPECT_EQ(tags.value("SubSecDateTimeOriginal", ""), "2024:01:31 14:25:01.123+01:00");
    }
}
