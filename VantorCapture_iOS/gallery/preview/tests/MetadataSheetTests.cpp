// The sheet's texts from its view model: megapixels, the size line, the device and
// lens rows, the date, the coordinate; the map's pin at the region's centre.

#include <App/Preview/MetadataSheet.h>
#include <App/PresetValues/VantorLensSpecification.h>

#include <gtest/gtest.h>

#include <QApplication>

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
    // 33.8688 S is 33° 52' 7.68" (rounded), 151.2093 E is 151° 12' 33.48" (cut).
    EXPECT_EQ(locationText({-33.8688, 151.2093}), "Location: 33\u00b0 52' 8\" S 151\u00b0 12' 33\" E");
}

// The symbols of the header and of the device and lens rows, and where the capture
// values' dividers go.
TEST(MetadataSheetTexts, SymbolsLensesAndDividers)
{
    MetadataViewModel m;
    EXPECT_TRUE(subtypeSymbols(m).empty());
    m.subtypes = kMediaSubtypePhotoLive | kMediaSubtypePhotoScreenshot | kMediaSubtypePhotoHDR;
    EXPECT_EQ(subtypeSymbols(m), (std::vector<std::string>{"iphone", "livephoto"}));
    EXPECT_EQ(deviceSymbol(m), "questionmark.square");
    m.device = "Pixel 8";
    EXPECT_EQ(deviceSymbol(m), "camera");
    m.device = "iPad Pro";
    EXPECT_EQ(deviceSymbol(m), "iphone");

    // The part number names the add-on lens, whatever the model text says.
    const auto &wide = wSeriesLenses().front();
    m.lens = MetadataViewModel::LensInfo{};
    EXPECT_EQ(lensSymbol(m), "camera.aperture");
    m.lens->sku = wide.sku;
    m.lens->model = "iPhone 15 Pro back camera 6.86mm f/1.78";
    EXPECT_EQ(lensText(m), fullDisplayName(wide));
    EXPECT_EQ(lensSymbol(m), std::string(iconImage(wide)));
    // An older version's lens name in the model text.
    m.lens->sku.reset();
    m.lens->model = std::string(displayName(VantorLens::tele));
    ASSERT_TRUE(catalogueEntry(VantorLens::tele));
    EXPECT_EQ(lensText(m), fullDisplayName(*catalogueEntry(VantorLens::tele)));
    // The phone's own camera, named when the maker is the platform's.
    m.lens->model = "iPhone 15 Pro back camera 6.86mm f/1.78";
    m.lens->make = "Apple";
    m.lens->focalLength35mm = 24;
    const auto builtIn = lensText(m);
    EXPECT_NE(builtIn, *m.lens->model);
    EXPECT_NE(builtIn.find("\u0192/1.78"), std::string::npos) << builtIn;

    const struct {
        std::vector<std::string> values;
        std::vector<bool> after;
    } rows[] = {
        {{"ISO 100"}, {false}},
        {{"A", "B", "C"}, {true, true, false}},
        {{"A", "C", "B", "C"}, {true, false, true, false}},
        {{}, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(dividersAfter(row.values), row.after) << row.values.size();
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The sheet's rows follow its model: the chips and symbols in the header, the
// capture values with their dividers, a long value drawn smaller rather than cut,
// the rows without data left out.
TEST(MetadataSheetViews, RowsFollowTheModel)
{
    MetadataSheetView sheet;
    sheet.resize(390, 400);
    MetadataViewModel m;
    m.filename = "IMG_0001.DNG";
    m.subtypes = kMediaSubtypePhotoLive | kMediaSubtypePhotoScreenshot;
    m.codecs = std::vector<std::string>{"ProRAW", "HEIF"};
    m.extraInfo = std::vector<std::string>{"ISO 100", "1/250 s", "ISO 100"};
    m.device = "Vantor Phone 2";
    sheet.setModel(m);
    sheet.show();
    EXPECT_EQ(sheet.headerSymbols(), (std::vector<std::string>{"iphone", "livephoto"}));
    EXPECT_EQ(sheet.deviceSymbolView()->name(), "camera");
    EXPECT_EQ(sheet.lensSymbolView()->name(), "camera.aperture");
    std::vector<bool> divided;
    for (const auto &[cell, after] : sheet.captureValueCells())
        divided.push_back(after);
    EXPECT_EQ(divided, (std::vector<bool>{false, true, false})) << "none after a value equal to the last";
    EXPECT_TRUE(sheet.captureValuesRow()->isVisible());
    EXPECT_LE(sheet.captureValuesRow()->height(), 35);
    EXPECT_FALSE(sheet.mapView()->isVisible());
    const std::vector<std::string> texts = sheet.texts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), (std::vector<std::string>{"IMG_0001.DNG", "ProRAW", "HEIF"}));

    // A value far too long for its share shrinks, down to a tenth of the font.
    m.extraInfo = std::vector<std::string>{std::string(60, 'W'), "B"};
    sheet.setModel(m);
    QApplication::processEvents();
    const auto cells = sheet.captureValueCells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_LT(cells[0].first->shownScale(), 0.5);
    EXPECT_GE(cells[0].first->shownScale(), 0.1);
    EXPECT_EQ(cells[1].first->shownScale(), 1.0);

    m.extraInfo.reset();
    m.codecs = std::vector<std::string>{};
    m.subtypes = 0;
    sheet.setModel(m);
    EXPECT_TRUE(sheet.captureValuesRow()->isHidden());
    EXPECT_TRUE(sheet.headerSymbols().empty());
}

}  // namespace
}  // namespace app
