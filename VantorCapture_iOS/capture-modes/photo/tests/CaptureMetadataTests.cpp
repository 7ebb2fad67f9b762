#include <App/PhotoCapture/CaptureMetadata.h>

#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Settings/KeyValueStore.h>

#include <Platform/Image/Image.h>

#include "StillTestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace app {
namespace {

namespace media = platform::media;

class CaptureMetadataTest : public ::testing::Test {
protected:
    std::shared_ptr<AppSettingsProvider> settings_ =
        std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
    SharedCaptureSettingsProvider &shared() { return settings_->shared(); }

    static LocationReading fix()
    {
        return [] {
            Location l;
            l.latitude = 47.3769;
            l.longitude = -8.5417;
            l.altitude = 408;
            l.horizontalAccuracy = 5;
            Heading h;
            h.trueHeading = 271;
            return std::pair{std::optional<Location>(l), std::optional<Heading>(h)};
        };
    }
    static LocationReading noFix()
    {
        return [] { return std::pair{std::optional<Location>(), std::optional<Heading>()}; };
    }
    static VantorLensSpecification lens() { return wSeriesLenses().front(); }
};

TEST_F(CaptureMetadataTest, LocationOnlyWithGeotaggingAndAFix)
{
    shared().setGeotaggingEnabled(false);
    auto off = captureMetadata(shared(), false, 1, fix());
    EXPECT_FALSE(off.location);
    EXPECT_FALSE(off.heading);

    shared().setGeotaggingEnabled(true);
    auto none = captureMetadata(shared(), false, 1, noFix());
    EXPECT_FALSE(none.location);
    EXPECT_FALSE(none.heading);

    auto on = captureMetadata(shared(), false, 1, fix());
    ASSERT_TRUE(on.location);
    EXPECT_DOUBLE_EQ(on.location->latitude, 47.3769);
    EXPECT_DOUBLE_EQ(on.location->longitude, -8.5417);
    EXPECT_DOUBLE_EQ(on.location->altitude, 408);
    ASSERT_TRUE(on.heading);
    EXPECT_DOUBLE_EQ(on.heading->trueHeading, 271);
    const auto gps = on.getMetadata({camera::Metadata::Options::location}, std::nullopt)["{GPS}"];
    EXPECT_EQ(gps["LongitudeRef"], "W");
    EXPECT_EQ(gps["ImgDirection"], 271);
}

TEST_F(CaptureMetadataTest, LensRecordOnlyOnTheBackCamera)
{
    auto nothing = captureMetadata(shared(), false, 1, noFix());
    EXPECT_FALSE(nothing.attachedLens);
    EXPECT_TRUE(nothing.customExifData.empty());

    shared().setVantorLens(lens());
    auto back = captureMetadata(shared(), false, 1, noFix());
    ASSERT_TRUE(back.attachedLens);
    EXPECT_EQ(*back.attachedLens, "Vantor Wide 18mm [W-Series]");
    EXPECT_EQ(back.customExifData["LensMake"], "Vantor");
    EXPECT_EQ(back.customExifData["LensModel"], "Vantor Wide 18mm [W-Series]");
    EXPECT_EQ(back.customExifData["LensSerialNumber"], lens().sku);

    auto front = captureMetadata(shared(), true, 1, noFix());
    EXPECT_FALSE(front.attachedLens);
    EXPECT_TRUE(front.customExifData.empty());
}

TEST_F(CaptureMetadataTest, TiffOrientationOfTheDevice)
{
    // Raw device orientations: 0 unknown, 1 portrait, 2 upside down, 3 landscape
    // left, 4 landscape right, 5 face up, 6 face down.
    const std::pair<int, int> table[] = {{0, 6}, {1, 6}, {2, 8}, {3, 1}, {4, 3}, {5, 6}, {6, 6}};
    for (const auto &[device, tiff] : table) {
        EXPECT_EQ(tiffOrientation(device), tiff) << device;
        EXPECT_EQ(captureMetadata(shared(), false, device, noFix()).customTiffData["Orientation"], tiff) << device;
    }
}

// A 200 x 150 Display P3 frame whose top-left quarter is white and the rest black
// (sides that are no multiple of the turn's 64-pixel blocks).
std::shared_ptr<media::PixelBuffer> quarterFrame()
{
    auto buffer = media::PixelBuffer::make(200, 150, media::pixel_format::yuv420BiPlanarFullRange);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            buffer->row(0, y)[x] = (x < 100 && y < 75) ? 255 : 0;
    for (int y = 0; y < buffer->planeHeight(1); ++y)
        std::fill_n(buffer->row(1, y), buffer->planeWidth(1) * 2, std::uint8_t(128));
    buffer->setAttachment(media::attachment_key::colorPrimaries, std::string(media::color_primaries::p3_d65));
    buffer->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_601_4));
    return buffer;
}

// Which quarter of the decoded image is bright: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
int brightQuarter(const platform::image::Image &image)
{
    int best = -1;
    float bestValue = -1;
    for (int q = 0; q < 4; ++q) {
        const int x = (q % 2) * image.width() / 2 + image.width() / 4;
        const int y = (q / 2) * image.height() / 2 + image.height() / 4;
        const float v = image.rgba()[(std::size_t(y) * image.width() + x) * 4 + 1];
        if (v > bestValue) {
            bestValue = v;
            best = q;
        }
    }
    return best;
}

struct StillCase {
    const char *name;
    camera::PhotoCodecType codec;
    int orientation;  // raw device orientation at the start
    bool mirrored;
    int width, height, quarter;
};
void PrintTo(const StillCase &c, std::ostream *os) { *os << c.name; }

class StillFrameEncoding : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillFrameEncoding, TurnsAndFlipsAsTheCaptureWasHeld)
{
    const auto &c = GetParam();
    StillFrameCaptureState state;
    state.orientationWhenCaptureBegan = c.orientation;
    state.mirroringWhenCaptureBegan = c.mirrored;
    media::ImageProperties tiff = {{"Orientation", tiffOrientation(c.orientation)}};
    state.currentMetadata = camera::Metadata(media::ImageProperties::object(), tiff, std::nullopt, std::nullopt,
                                             std::nullopt);
    if (c.codec == camera::PhotoCodecType::heif && !media::isHEIFEncoderAvailable())
        GTEST_SKIP() << "no HEIF encoder";
    auto bytes = encodeStillFrame(*quarterFrame(), c.codec, state, false);
    ASSERT_TRUE(bytes);
    auto image = platform::image::Image::fromData(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    EXPECT_EQ(brightQuarter(*image), c.quarter);
    // An embedded thumbnail, as every photo of the camera has, of the picture's shape.
    const auto file = std::filesystem::temp_directory_path() / (std::string("still-frame-") + c.name +
                                                               (c.codec == camera::PhotoCodecType::heif ? ".heic" : ".jpg"));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes->data()),
                                                std::streamsize(bytes->size()));
    if (c.codec == camera::PhotoCodecType::heif) {
        // About half the picture's size: libheif makes none as large as the picture.
        const auto info = still_test::run("heif-info " + still_test::quoted(file));
        EXPECT_NE(info.find(fmt::format("x{}\n", c.height / 2), info.find("thumbnail: ")), std::string::npos) << info;
    } else {
        const auto thumbnail = still_test::embeddedPicture(file, "ThumbnailImage");
        EXPECT_EQ(thumbnail.width, 160);
        EXPECT_EQ(thumbnail.height, 120);
    }
    std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StillFrameEncoding,
    ::testing::Values(StillCase{"jpegAsIs", camera::PhotoCodecType::jpeg, 1, false, 200, 150, 0},
                      StillCase{"jpegMirroredPortrait", camera::PhotoCodecType::jpeg, 1, true, 200, 150, 2},
                      StillCase{"jpegMirroredLandscape", camera::PhotoCodecType::jpeg, 3, true, 200, 150, 1},
                      StillCase{"heifTurned", camera::PhotoCodecType::heif, 1, false, 150, 200, 1},
                      StillCase{"heifTurnedMirrored", camera::PhotoCodecType::heif, 1, true, 150, 200, 3}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app
