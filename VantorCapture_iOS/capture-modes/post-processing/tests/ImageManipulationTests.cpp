// The anamorphic de-squeeze: sizes, placement of the centred band, the EXIF pixel
// dimensions as exiftool reads them, and what comes back untouched.
#include <App/PostProcessing/ImageManipulation.h>

#include "StillCodec.h"
#include "StillFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using post_fixtures::Rgb;

// exiftool names EXIF's PixelXDimension and PixelYDimension ExifImageWidth and ExifImageHeight.

// The 1.33x lens: stretch 1.33, aspect ratio 1.33 x 16 / 9.
constexpr double kAnamorphicScale = 1.33;
// About 2.364, the wide picture's long side over its short one. The tests below expect the crop to
// use it on the longer side of landscape and portrait stills alike.
constexpr double kAnamorphicRatio = 1.33 * 16.0 / 9.0;

// Red follows the column, green the row, slowly enough to survive JPEG and resampling.
Rgb desqueezeRamp(int x, int y) { return {std::uint8_t(x / 16), std::uint8_t(y / 16), 128}; }

// Runs a full-size landscape still through both steps. 4032 x 1.33 = 5362.56 rounds to 5363
// columns, and 5363 / 2.364 gives 2268 of the 3024 rows. The EXIF numbers must follow the new size
// while Make is carried over unchanged.
TEST(ImageManipulationDesqueeze, LandscapeFourByThreeComesOutWideWithACentredBandAndItsPixelDimensions)
{
    const auto photo = post_fixtures::drawJpeg(4032, 3024, desqueezeRamp);
    const auto out = app::ImageManipulation::desqueezing(photo, kAnamorphicScale, kAnamorphicRatio);
    const auto decoded = post_fixtures::decodeJpeg(out);
    // The size is asserted, not just expected, because the pixel positions read below lie inside a
    // 5363 x 2268 picture only.
    ASSERT_EQ(decoded.width, 5363);
    ASSERT_EQ(decoded.height, 2268);
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageWidth"), "5363");
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageHeight"), "2268");
    EXPECT_EQ(post_fixtures::exiftool(out, "Make"), "Vantor");
    EXPECT_EQ(post_fixtures::exiftool(out, "FileType"), "JPEG");
    // The band starts (3024 - 2268) / 2 = 378 rows down; column X shows source column X / 1.33.
    for (const auto &[x, y] : {std::pair{0, 0}, {2681, 1134}, {5362, 2267}, {1000, 2000}, {4000, 10}}) {
        const Rgb pixel = decoded.at(x, y);
        // Maps the centre of an output column back to the source. The divisor is the real ratio of
        // the two widths, since 5363 was rounded and is not exactly 1.33 times 4032. Column 2681
        // gives 2681.5 / 1.3301 - 0.5, about 2015.5.
        const double sourceX = (x + 0.5) / (5363.0 / 4032.0) - 0.5;
        // The first and last columns map slightly outside the source (column 0 to about -0.12), so
        // the position is clamped to 0-4031. The tolerance of 2.5 leaves room for the ramp's
        // whole-number steps, the resampling and the JPEG loss.
        EXPECT_NEAR(pixel.r, std::floor(std::clamp(sourceX, 0.0, 4031.0)) / 16.0, 2.5) << x << "," << y;
        // Rows are cropped but not scaled, so green only needs the 378 rows cut from the top:
        // output row 1134 is source row 1512, which is 94.5.
        EXPECT_NEAR(pixel.g, (378 + y) / 16.0, 2.5) << x << "," << y;
    }
}

// Width is the stretched side here too: 3024 x 1.33 rounds to 4022. The ratio then applies the
// other way up, so the height stays and 4032 / 2.364 leaves 1705 columns. Orientation 6 would show
// the still as landscape, yet the stored rows decide which case applies.
TEST(ImageManipulationDesqueeze, PortraitIsStretchedInWidthAndCroppedToACentredColumnBand)
{
    const auto photo = post_fixtures::drawJpeg(3024, 4032, desqueezeRamp, true, 6);
    const auto out = app::ImageManipulation::desqueezing(photo, kAnamorphicScale, kAnamorphicRatio);
    const auto decoded = post_fixtures::decodeJpeg(out);
    EXPECT_EQ(decoded.width, 1705);
    EXPECT_EQ(decoded.height, 4032);
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageWidth"), "1705");
    EXPECT_EQ(post_fixtures::exiftool(out, "Orientation#"), "6");  // kept: the stored rows were widened
    // Stretched to 4022 wide, the band starts (4022 - 1705) / 2 = 1158 columns in.
    const double sourceX = (1158 + 852 + 0.5) / (4022.0 / 3024.0) - 0.5;
    // Column 852 of the band is column 2010 of the stretched picture and about 1511 of the source,
    // so red should be near 94. An error in the band's start would move this value.
    EXPECT_NEAR(decoded.at(852, 100).r, std::floor(sourceX) / 16.0, 2.5);
}

TEST(ImageManipulationDesqueeze, WithoutScaleAndRatioTheSizeStaysAndThePixelDimensionsAreRewritten)
{
    // The EXIF claims 4032 x 3024 for a picture that is really 640 x 480, so a result that merely
    // copied the metadata would be caught.
    const auto photo = post_fixtures::drawJpeg(640, 480, desqueezeRamp, true, 1, {4032, 3024});
    const auto out = app::ImageManipulation::desqueezing(photo, std::nullopt, std::nullopt);
    // Without this check, a call that handed its input straight back would look like success up to
    // the EXIF checks.
    EXPECT_NE(out, photo);
    EXPECT_EQ(post_fixtures::exiftool(out, "ImageSize"), "640x480");
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageWidth"), "640");
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageHeight"), "480");
}

TEST(ImageManipulationDesqueeze, AHeifStaysAHeifWithItsExifXmpAndOrientation)
{
    // 400 x 300 with the 1.33x lens: 532 wide, a centred band 532 / 2.364 = 225 rows high.
    const auto photo = post_fixtures::heifOf(post_fixtures::drawJpeg(400, 300, desqueezeRamp, true, 6, {400, 300}), "Grid");
    // The fixture comes back empty when one of the command line tools fails. Stopping here keeps
    // that apart from a failure of the de-squeeze.
    ASSERT_FALSE(photo.empty());
    const auto out = app::ImageManipulation::desqueezing(photo, kAnamorphicScale, kAnamorphicRatio);
    ASSERT_NE(out, photo);
    EXPECT_EQ(post_fixtures::exiftool(out, "FileType"), "HEIC");
    // The stored rows were widened; the orientation stays the file's to apply.
    const auto stored = app::stillcodec::decode(out);
    // The codec reports the orientation without applying it, so 532 x 225 is the size of the
    // stored rows, not of the picture as shown.
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::pair(stored->width, stored->height), std::pair(532, 225));
    EXPECT_EQ(stored->orientation, 6);
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageWidth"), "532");
    EXPECT_EQ(post_fixtures::exiftool(out, "ExifImageHeight"), "225");
    EXPECT_EQ(post_fixtures::exiftool(out, "Orientation#"), "6");
    EXPECT_EQ(post_fixtures::exiftool(out, "Make"), "Vantor");
    EXPECT_EQ(post_fixtures::exiftool(out, "Title"), "Grid");
}

// Inputs with nothing to do must come back as the same bytes, not as a fresh encoding that looks
// alike. This holds for stills at least twice as long as wide, either way up, and for data that
// cannot be decoded, including no data.
TEST(ImageManipulationDesqueeze, ComesBackByteForByteWhenAlreadyWideOrNotAnImage)
{
    const std::vector<std::vector<std::uint8_t>> unchanged = {
        post_fixtures::drawJpeg(2000, 1000, desqueezeRamp),           // exactly 2:1
        post_fixtures::drawJpeg(1000, 2400, desqueezeRamp),           // tall and narrow
        post_fixtures::drawJpeg(2400, 1000, desqueezeRamp, false),    // wide, without EXIF
        {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
        {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10},                         // a JPEG cut short
        {},
    };
    // Each case gets the same scale and ratio as the real conversions above, so only the input can
    // be the reason it stays unchanged. The index names the failing case.
    for (std::size_t i = 0; i < unchanged.size(); ++i)
        EXPECT_EQ(app::ImageManipulation::desqueezing(unchanged[i], kAnamorphicScale, kAnamorphicRatio), unchanged[i])
            << "case " << i;
}

TEST(ImageManipulationStretch, RefusesFactorsThatAreNotFiniteOrOutsideZeroToFour)
{
    const app::ManipulatedPixels image{8, 2, post_fixtures::drawBgra(8, 2, desqueezeRamp)};
    // 4.0001 lies just past the upper limit, while 4.0 itself is accepted below. Infinity and NaN
    // are tried as well because neither can give a width.
    for (const double factor : {0.0, -1.0, 4.0001, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(app::ImageManipulation::stretchHorizontally(image, factor)) << factor;
    // With 8 columns, 1.33 gives 10.64 and so 11, and 1.0625 gives exactly 8.5 and so 9, where
    // rounding half to even would give 8. A factor of 1e-9 rounds to 0 columns, but at least one
    // is kept.
    for (const auto &[factor, width] : {std::pair{4.0, 32}, {1.0, 8}, {1.33, 11}, {0.5, 4}, {1e-9, 1}, {1.0625, 9}}) {
        const auto out = app::ImageManipulation::stretchHorizontally(image, factor);
        ASSERT_TRUE(out) << factor;
        EXPECT_EQ(out->width, width) << factor;  // rounded half away from zero
        EXPECT_EQ(out->height, 2);
    }
    // The factor is valid here, so the refusal comes from the picture having no pixels.
    EXPECT_FALSE(app::ImageManipulation::stretchHorizontally(app::ManipulatedPixels{}, 1.33));
}

TEST(ImageManipulationStretch, KeepsALinearRampLinearAndRowsApart)
{
    // Red rises 2 a column, green marks the row: Lanczos reproduces a ramp inside it.
    const auto ramp = [](int x, int y) { return Rgb{std::uint8_t(2 * x), std::uint8_t(y * 200), 50}; };
    // Red ends at 2 x 99 = 198 and green at 200, so no value wraps around in its byte.
    const app::ManipulatedPixels image{100, 2, post_fixtures::drawBgra(100, 2, ramp)};
    const auto out = app::ImageManipulation::stretchHorizontally(image, 1.5);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 150);
    // The ten columns at either end are left out, because there the filter reaches past the
    // picture's edge and the ramp need not stay straight. Columns 10 to 139 map to source
    // positions 6.5 to 92.5.
    for (int y = 0; y < 2; ++y)
        for (int x = 10; x < 140; ++x) {
            const std::uint8_t *p = &out->bgra[(std::size_t(y) * 150 + std::size_t(x)) * 4];
            const double sourceX = (x + 0.5) / 1.5 - 0.5;
            // Output column 10 shows source position 6.5, so its red should be about 13.
            EXPECT_NEAR(p[2], 2 * sourceX, 1.5) << x << "," << y;
            // Compared exactly: the rows hold 0 and 200, so the slightest mixing between them
            // would show.
            EXPECT_EQ(p[1], y * 200) << x << "," << y;
            EXPECT_EQ(p[0], 50);
        }
}

TEST(ImageManipulationCrop, CentresTheBandAndKeepsItInsideThePicture)
{
    struct Row {
        int width, height;
        double ratio;
        app::PixelRect rect;
    };
    // In the square case the height is kept and the width cut, 100 / 2 = 50 columns starting at
    // 25. The ratio 1e-300 asks for a band far too tall for an int and must end as the whole
    // picture. The ratio 1e300 asks for less than one row, so one is kept, at (300 - 1) / 2 = 149
    // after rounding down.
    for (const Row row : {Row{5363, 3024, kAnamorphicRatio, {0, 378, 5363, 2268}},
                          Row{4022, 4032, kAnamorphicRatio, {1158, 0, 1705, 4032}},
                          Row{100, 100, 2.0, {25, 0, 50, 100}},
                          Row{400, 300, 0.5, {0, 0, 400, 300}},  // a band taller than the picture: the picture
                          Row{400, 300, 1e-300, {0, 0, 400, 300}},
                          Row{400, 300, 1e300, {0, 149, 400, 1}}}) {
        const auto rect = app::ImageManipulation::cropRect(row.width, row.height, row.ratio);
        ASSERT_TRUE(rect) << row.width << "x" << row.height << " " << row.ratio;
        EXPECT_EQ(*rect, row.rect) << row.width << "x" << row.height << " " << row.ratio << ": " << rect->x << ","
                                   << rect->y << " " << rect->width << "x" << rect->height;
    }
    // Unlike the extreme but finite ratios above, these describe no band at all, so there is no
    // rectangle to return.
    for (const double ratio : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(app::ImageManipulation::cropRect(400, 300, ratio)) << ratio;
}

}  // namespace
