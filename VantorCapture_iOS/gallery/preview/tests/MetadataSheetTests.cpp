// The sheet's texts from its view model: megapixels, the size line, the device and
// lens rows, the date, the coordinate; the map's pin at the region's centre.

#include <App/Preview/MetadataSheet.h>

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(MetadataSheetTexts, SizeLinesAndRows)
{
    MetadataViewModel photo;
    photo.type = platform::photos::MediaType::image;
    photo.pixelWidth = 4032;
    photo.pixelHeight = 3024;
    photo.fileSizeBytes = 2'100'000;
    EXPECT_EQ(megapixels(photo), 12);
    EXPECT_EQ(sizeText(photo), "4032 x 3024 (12 MP) \u2022 2.1 MB");
    MetadataViewModel video;
    video.type = platform::photos::MediaType::video;
    video.pixelWidth = 3840;
    video.pixelHeight = 2160;
    EXPECT_EQ(sizeText(video), "3840 x 2160");
    MetadataViewModel empty;
    EXPECT_EQ(sizeText(empty), "0 x 0 (0 MP)");
    EXPECT_EQ(dateText(std::nullopt), "No Date");
    EXPECT_EQ(deviceText(empty), "No device information");
    EXPECT_EQ(lensText(empty), "No lens information");
    const struct {
        std::optional<std::string> device;
        bool apple;
    } devices[] = {{"iPhone 15 Pro", true}, {"IPAD Air", true}, {"Pixel 8", false}, {std::nullopt, false}};
    for (const auto &d : devices) {
        MetadataViewModel m;
        m.device = d.device;
        EXPECT_EQ(isAppleDevice(m), d.apple) << d.device.value_or("none");
    }
    MetadataViewModel withLens;
    withLens.lens = MetadataViewModel::LensInfo{};
    EXPECT_EQ(lensText(withLens), "No lens information");
    withLens.lens->model = "iPhone 15 Pro back camera 6.86mm f/1.78";
    EXPECT_EQ(lensText(withLens), "iPhone 15 Pro back camera 6.86mm f/1.78");
    // The phone maker's own cameras by name; what does not say enough stays the raw text.
    const struct {
        const char *make;
        const char *model;
        std::optional<int> focal35;
        std::optional<double> zoom;
        const char *row;
    } builtIn[] = {
        {"Apple", "iPhone 13 Pro back triple camera 5.7mm f/1.5", 26, std::nullopt, "Wide Camera \u2013 26mm \u0192/1.5"},
        {"Apple", "iPhone 13 Pro back triple camera 5.7mm f/1.5", 52, 2.0, "Wide Camera \u2013 26mm \u0192/1.5"},
        {"Apple", "iPhone 12 front camera 2.71mm f/2.2", std::nullopt, std::nullopt, "Front Camera \u2013 \u0192/2.2"},
        {"Apple", "iPhone 8 back camera 3.99mm f/1.8", 50, std::nullopt, "Rear Camera \u2013 28mm \u0192/1.8"},
        {"Vantor", "iPhone 8 back camera 3.99mm f/1.8", 28, std::nullopt, "iPhone 8 back camera 3.99mm f/1.8"},
        {"Apple", "iPhone 6 back camera 4.15mm f/2.2", 29, std::nullopt, "iPhone 6 back camera 4.15mm f/2.2"},
    };
    for (const auto &c : builtIn) {
        MetadataViewModel m;
        m.lens = MetadataViewModel::LensInfo{};
        m.lens->make = c.make;
        m.lens->model = c.model;
        m.lens->focalLength35mm = c.focal35;
        m.lens->digitalZoomFactor = c.zoom;
        EXPECT_EQ(lensText(m), c.row) << c.model;
    }
    EXPECT_EQ(coordinateText({40.7128, -74.006}), "40.7128\u00b0 N, 74.0060\u00b0 W");
    EXPECT_EQ(coordinateText({-33.8688, 151.2093}), "33.8688\u00b0 S, 151.2093\u00b0 E");
}

}  // namespace
}  // namespace app
