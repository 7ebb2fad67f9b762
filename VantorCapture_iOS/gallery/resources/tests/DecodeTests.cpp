// The full-size decoders: fitted sizes against ffmpeg's Lanczos scaling of the same
// file, declared sizes refused before allocation, RAW previews and development (against
// dcraw's development of the same file).
#include <App/GalleryResources/ImageResources.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace app;
using photos_test::quoted;
using photos_test::run;

struct DecodeFolder : photos_test::ScratchFolder {
    DecodeFolder() : ScratchFolder("decode") {}
};


// PSNR of two RGB888 pictures of one size.
double psnr(const QImage &a, const std::vector<std::uint8_t> &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *row = a.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x) {
            const double d = double(row[x]) - b[std::size_t(y) * std::size_t(a.width()) * 3 + std::size_t(x)];
            sum += d * d;
        }
    }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(FullSizeDecode, A48MegapixelJpegComesFittedTo4000)
{
    DecodeFolder folder;
    const auto file = folder.root / "big.jpg";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=8000x6000 -frames:v 1 -q:v 2 -y {}", quoted(file)));
    const auto bytes = photos_test::readAll(file);
    ASSERT_FALSE(bytes.empty());
    auto image = decodeImage(bytes, "public.jpeg", {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 4000);
    EXPECT_EQ(image->height(), 3000);
    const auto reference = folder.root / "ref.rgb";
    run(fmt::format("ffmpeg -v error -i {} -vf scale=4000:3000:flags=lanczos -f rawvideo -pix_fmt rgb24 -y {}", quoted(file),
                    quoted(reference)));
    const auto ref = photos_test::readAll(reference);
    ASSERT_EQ(ref.size(), std::size_t(4000) * 3000 * 3);
    EXPECT_GT(psnr(image->convertToFormat(QImage::Format_RGB888), ref), 30.0);
}

// The camera's own HEIF (the still writer) of a 21 MP BT.709 video-range frame,
// with colour everywhere so that the matrix and range matter.
std::vector<std::uint8_t> cameraHeic(int width, int height)
{
    namespace media = platform::media;
    auto buffer = media::PixelBuffer::make(width, height, media::pixel_format::yuv420BiPlanarVideoRange);
    buffer->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_709_2));
    for (int y = 0; y < height; ++y) {
        auto *row = buffer->row(0, y);
        for (int x = 0; x < width; ++x)
            row[x] = std::uint8_t(16 + (x * 219) / width);
    }
    for (int y = 0; y < height / 2; ++y) {
        auto *row = buffer->row(1, y);
        for (int x = 0; x < width / 2; ++x) {
            row[2 * x] = std::uint8_t(16 + (y * 448 / height) % 224);
            row[2 * x + 1] = std::uint8_t(240 - (x * 448 / width) % 224);
        }
    }
    auto heic = media::encodeHEIF(*buffer, {});
    return heic ? *heic : std::vector<std::uint8_t>{};
}

// The camera's HEIF larger than it is shown (21 MP) comes fitted to 4000 as
// libheif's own RGB of it (heif-convert) fitted by ffmpeg's Lanczos.
TEST(FullSizeDecode, ALargeCameraHeicComesFittedAsLibheifDecodesIt)
{
    DecodeFolder folder;
    const auto heic = folder.root / "big.heic";
    const auto reference = folder.root / "ref.png";
    const auto fitted = folder.root / "ref.rgb";
    const auto bytes = cameraHeic(5200, 4000);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(heic, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    run(fmt::format("heif-convert {} {} >/dev/null 2>&1", quoted(heic), quoted(reference)));
    run(fmt::format("ffmpeg -v error -i {} -vf scale=4000:3077:flags=lanczos -f rawvideo -pix_fmt rgb24 -y {}",
                    quoted(reference), quoted(fitted)));
    const auto ref = photos_test::readAll(fitted);
    ASSERT_EQ(ref.size(), std::size_t(4000) * 3077 * 3);
    auto image = decodeImage(bytes, "public.heic", {});
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), QSize(4000, 3077));
    EXPECT_GT(psnr(image->convertToFormat(QImage::Format_RGB888), ref), 35.0);
}

TEST(FullSizeDecode, SmallPicturesKeepTheirSize)
{
    DecodeFolder folder;
    for (const char *ext : {"jpg", "tif", "png"}) {
        const auto file = folder.root / fmt::format("small.{}", ext);
        run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -y {}", quoted(file)));
        const std::string uti = ext == std::string("jpg") ? "public.jpeg" : ext == std::string("tif") ? "public.tiff" : "public.png";
        auto image = decodeImage(photos_test::readAll(file), uti, {});
        ASSERT_TRUE(image) << ext;
        EXPECT_EQ(image->size(), QSize(320, 240)) << ext;
    }
    const auto heic = folder.root / "small.heic";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -y {} && heif-enc -q 80 -o {} {}",
                    quoted(folder.root / "small.png"), quoted(heic), quoted(folder.root / "small.png")));
    if (fs::exists(heic)) {
        auto image = decodeImage(photos_test::readAll(heic), "public.heic", {});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(320, 240));
    }
}

// A TIFF shows as a JPEG of the same pixels and orientation does, for every one of
// the eight orientations (5-8 turn a quarter and swap the sides).
TEST(FullSizeDecode, TiffOrientationsShowAsTheJpegOfTheSamePixels)
{
    DecodeFolder folder;
    const auto png = folder.root / "stored.png";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=96x64 -frames:v 1 -y {}", quoted(png)));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const auto tif = folder.root / fmt::format("o{}.tif", orientation);
        const auto jpg = folder.root / fmt::format("o{}.jpg", orientation);
        run(fmt::format("ffmpeg -v error -i {} -y {} && ffmpeg -v error -i {} -q:v 1 -y {} && "
                        "exiftool -q -overwrite_original -n -IFD0:Orientation={} {} {}",
                        quoted(png), quoted(tif), quoted(png), quoted(jpg), orientation, quoted(tif), quoted(jpg)));
        auto fromTiff = decodeImage(photos_test::readAll(tif), "public.tiff", {});
        auto fromJpeg = decodeImage(photos_test::readAll(jpg), "public.jpeg", {});
        ASSERT_TRUE(fromTiff && fromJpeg);
        EXPECT_EQ(fromTiff->size(), orientation >= 5 ? QSize(64, 96) : QSize(96, 64));
        ASSERT_EQ(fromTiff->size(), fromJpeg->size());
        const QImage a = fromTiff->convertToFormat(QImage::Format_RGB888);
        const QImage b = fromJpeg->convertToFormat(QImage::Format_RGB888);
        std::vector<std::uint8_t> reference;
        for (int y = 0; y < b.height(); ++y)
            reference.insert(reference.end(), b.constScanLine(y), b.constScanLine(y) + b.width() * 3);
        EXPECT_GT(psnr(a, reference), 30);  // a wrong turn is far below 20 dB
    }
}

// A JPEG whose frame header declares 65535 x 65535: refused before anything of that size is made.
TEST(FullSizeDecode, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
    DecodeFolder folder;
    const auto file = folder.root / "small.jpg";
    run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -y {}", quoted(file)));
    auto bytes = photos_test::readAll(file);
    bool patched = false;
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc1 || bytes[i + 1] == 0xc2)) {
            bytes[i + 5] = bytes[i + 6] = bytes[i + 7] = bytes[i + 8] = 0xff;  // height, width
            patched = true;
            break;
        }
    ASSERT_TRUE(patched);
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto before = photos_test::procStatusKiB("VmRSS:");
    EXPECT_FALSE(decodeImage(bytes, "public.jpeg", {}));
    EXPECT_LT(photos_test::procStatusKiB("VmHWM:") - before, 50 * 1024);
    // A cap below the picture refuses it too; the same file passes a larger one.
    const auto good = photos_test::readAll(file);
    EXPECT_FALSE(decodeImage(good, "public.jpeg", {}, DecodeLimits{1000, 1000}));
    EXPECT_TRUE(decodeImage(good, "public.jpeg", {}, DecodeLimits{4000, 4000}));
}

std::vector<std::uint8_t> makeTestDng(int width, int height, bool withPreview)
{
    platform::media::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.samples.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raw.samples[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint16_t(x < width / 2 ? 3000 : 600);
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::shared_ptr<platform::media::PixelBuffer> preview;
    if (withPreview)
        preview = platform::media::PixelBuffer::make(160, 120, platform::media::pixel_format::bgra32);
    auto bytes = platform::media::encodeDNG(raw, nlohmann::json::object(), preview.get());
    EXPECT_TRUE(bytes);
    return bytes.value_or(platform::media::Bytes{});
}

TEST(FullSizeDecode, RawPreviewAndDevelopment)
{
    const auto dng = makeTestDng(128, 96, true);
    auto preview = decodeImage(dng, "com.adobe.raw-image", RAWDisplayOptions{RAWDisplayOptions::embeddedPreview});
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(160, 120));
    auto developed = decodeImage(dng, "com.adobe.raw-image", RAWDisplayOptions{RAWDisplayOptions::neutralTone});
    ASSERT_TRUE(developed);
    EXPECT_EQ(developed->size(), QSize(128, 96));
    // The bright left half stays brighter than the dark right half.
    const QColor left = developed->pixelColor(20, 48), right = developed->pixelColor(108, 48);
    EXPECT_GT(left.lightness(), right.lightness() + 30);
    // Without a preview in the file: none, not the developed picture.
    EXPECT_FALSE(decodeImage(makeTestDng(64, 48, false), "com.adobe.raw-image",
                             RAWDisplayOptions{RAWDisplayOptions::embeddedPreview}));
    EXPECT_FALSE(decodeImage(std::vector<std::uint8_t>{1, 2, 3}, "com.adobe.raw-image", {}));
}

// A file's bytes in one read (the tests' reader goes a character at a time: seconds
// for the 64 MB of a 32 MP DNG in a sanitizer build).
std::vector<std::uint8_t> readWhole(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(fs::exists(file) ? std::size_t(fs::file_size(file)) : 0);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// A DNG of the camera's writer: colour bands across the whole mosaic (the greatest
// sample 2581, below LibRaw's 0.75 of the 4095 white level, where it takes the white
// level as declared) and, with `brightTop`, a patch of 3700 high in the top half, so
// that a development of the top rows alone adjusts the white level and one of the
// bottom rows does not.
void writeBandDng(const fs::path &file, int width, int height, int orientation, bool brightTop)
{
    platform::media::RawImage raw;
    raw.width = width;
    raw.height = height;
    raw.samples.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        auto *row = raw.samples.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const int cell = (y % 2) * 2 + x % 2;
            row[x] = std::uint16_t(300 + ((x * 5 / width + y * 7 / height + cell) % 6) * 450 + ((x + y) & 31));
        }
    }
    if (brightTop)
        for (int y = height / 8; y < height / 4; ++y)
            std::fill_n(raw.samples.data() + std::size_t(y) * std::size_t(width) + std::size_t(width / 3),
                        std::size_t(width / 3), std::uint16_t(3700));
    raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    raw.asShotNeutral = {0.8, 1, 0.7};
    auto bytes = platform::media::encodeDNG(raw, nlohmann::json{{"Orientation", orientation}});
    ASSERT_TRUE(bytes);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes->data()), std::streamsize(bytes->size()));
}

// What the page shows of a DNG is dcraw's development of it (the camera's white
// balance, no auto brightening, `-h` where the page develops at half size), fitted by
// ffmpeg's Lanczos to the shown size. Above 32 MP the page develops bands of rows at
// once (two to four, by the CPUs the test may use), each by a LibRaw reading only its
// own rows, and puts them where the file's turn says (upside down the top band comes
// last; turned a quarter the bands lie side by side); when the bands would take
// different white levels (the bright patch), the whole is developed at once: LibRaw
// then takes the brightest sample as the white level, which dcraw is told with `-S`.
TEST(FullSizeDecode, DevelopedRawIsDcrawsDevelopment)
{
    struct Row {
        const char *name;
        int width, height, orientation;
        bool brightTop;
        QSize shown;
        const char *dcraw;
    };
    const Row rows[] = {
        {"whole", 1200, 900, 6, false, {900, 1200}, ""},
        {"halves", 6560, 4920, 1, false, {3252, 2439}, "-h"},
        {"halves turned", 6560, 4920, 6, false, {2439, 3252}, "-h"},
        {"halves upside down", 6560, 4920, 3, false, {3252, 2439}, "-h"},
        {"halves disagree", 6560, 4920, 1, true, {3252, 2439}, "-h -S 3700"},
    };
    DecodeFolder folder;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto dng = folder.root / "in.dng", developed = folder.root / "ref.ppm", fitted = folder.root / "ref.rgb";
        writeBandDng(dng, row.width, row.height, row.orientation, row.brightTop);
        run(fmt::format("dcraw -c -w -W {} {} > {}", row.dcraw, quoted(dng), quoted(developed)));
        run(fmt::format("ffmpeg -v error -i {} -vf scale={}:{}:flags=lanczos -f rawvideo -pix_fmt rgb24 -y {}", quoted(developed),
                        row.shown.width(), row.shown.height(), quoted(fitted)));
        const auto ref = readWhole(fitted);
        ASSERT_EQ(ref.size(), std::size_t(row.shown.width()) * std::size_t(row.shown.height()) * 3);
        const RAWDisplayOptions neutral{RAWDisplayOptions::neutralTone};
        auto image = decodeRAWFile(dng, neutral);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), row.shown);
        EXPECT_GT(psnr(image->convertToFormat(QImage::Format_RGB888), ref), 45.0);
        // The file's bytes develop as the file does.
        if (row.height < 1000) {
            auto fromBytes = decodeImage(readWhole(dng), "com.adobe.raw-image", neutral);
            ASSERT_TRUE(fromBytes);
            EXPECT_TRUE(*fromBytes == *image);
        }
    }
}

}  // namespace
