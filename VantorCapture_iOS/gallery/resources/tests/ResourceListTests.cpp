// The listed resources of an asset: their order, titles and flags, and the RAW
// display options of a full-size load.
#include <App/GalleryResources/ImageResources.h>

#include <gtest/gtest.h>

namespace {

using namespace app;
namespace photos = platform::photos;
using RT = photos::ResourceType;

// Every resource gets the same asset identifier and a path built from its name, so entries made
// from one name and type differ only in what a test changes.
photos::AssetResource listedResource(RT type, const char *name)
{
    return {"asset-1", type, name, std::string("/library/") + name};
}

std::vector<std::string> titles(const std::vector<ImageResourceDescription> &list)
{
    std::vector<std::string> out;
    for (const auto &d : list)
        out.push_back(d.title());
    return out;
}

// The titles depend on kind and format, not on input order: both JPEG and DNG rows expect JPG,
// RAW, RAW Preview. An edited version comes before its original, a DNG yields a second entry for
// its preview, and adjustment data and the adjustment base photo add none.
TEST(ResourceList, OrderAndTitles)
{
    struct Row {
        const char *name;
        std::vector<photos::AssetResource> resources;
        bool isProRAW;
        MediaSubtypes subtypes;
        // Empty where no entry is expected, as for a video or a name ending in .HEIF; a .HEIC name
        // does give an entry, titled HEIF.
        std::vector<std::string> titles;
    };
    const Row rows[] = {
        {"JPEG with DNG", {listedResource(RT::photo, "IMG_1.JPG"), listedResource(RT::alternatePhoto, "IMG_1.DNG")}, false, 0,
         {"JPG", "RAW", "RAW Preview"}},
        {"DNG listed first", {listedResource(RT::alternatePhoto, "IMG_1.DNG"), listedResource(RT::photo, "IMG_1.JPG")}, false, 0,
         {"JPG", "RAW", "RAW Preview"}},
        {"edited", {listedResource(RT::photo, "IMG_1.JPG"), listedResource(RT::alternatePhoto, "IMG_1.DNG"),
                    listedResource(RT::fullSizePhoto, "FullSizeRender.JPG"), listedResource(RT::adjustmentData, "Adjustments.plist"),
                    listedResource(RT::adjustmentBasePhoto, "base.JPG")}, false, 0,
         {"JPG + Edits", "JPG", "RAW", "RAW Preview"}},
        {"ProRAW alone", {listedResource(RT::photo, "IMG_2.DNG")}, true, 0, {"ProRAW", "RAW Preview"}},
        {"portrait", {listedResource(RT::photo, "IMG_3.HEIC"), listedResource(RT::fullSizePhoto, "FullSizeRender.HEIC")}, false,
         kMediaSubtypePhotoDepthEffect, {"HEIF + Depth", "HEIF"}},
        {"TIFF and PNG", {listedResource(RT::photo, "a.TIF"), listedResource(RT::alternatePhoto, "b.PNG")}, false, 0, {"PNG", "TIFF"}},
        {"video", {listedResource(RT::video, "IMG_4.MOV")}, false, 0, {}},
        {"generic HEIF identifier", {listedResource(RT::photo, "IMG_5.HEIF")}, false, 0, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(titles(PHAssetResourceLoader::resources(row.resources, row.isProRAW, row.subtypes)), row.titles) << row.name;
}

TEST(ResourceList, FlagsAndEquality)
{
    const auto list = PHAssetResourceLoader::resources({listedResource(RT::photo, "IMG_2.DNG")}, true);
    // Must stop the test on failure, since the lines below index both entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].isProRAW);
    EXPECT_FALSE(list[1].isProRAW);  // the preview is never ProRAW
    EXPECT_EQ(list[0].text(), "original(com.adobe.raw-image): IMG_2.DNG");
    auto same = list[0];
    same.resource.fileURL = "/elsewhere";  // not part of the identity
    EXPECT_EQ(same, list[0]);
    auto other = list[0];
    // Unlike the file URL, the asset identifier takes part in equality, so the same file name in
    // two assets stays two items.
    other.resource.assetLocalIdentifier = "asset-2";
    EXPECT_NE(other, list[0]);
    EXPECT_NE(list[0], list[1]);
}

// The two options are independent: the rawPreview kind adds embeddedPreview, and a false ProRAW
// flag adds neutralTone. A ProRAW original therefore has 0, and a non-ProRAW preview has both.
TEST(ResourceList, RawDisplayOptionsOfALoad)
{
    using K = ImageDisplayFormat::Kind;
    const std::tuple<K, bool, int> rows[] = {
        {K::original, true, 0},
        {K::edited, true, 0},
        {K::original, false, RAWDisplayOptions::neutralTone},
        {K::edited, false, RAWDisplayOptions::neutralTone},
        {K::rawPreview, true, RAWDisplayOptions::embeddedPreview},
        {K::rawPreview, false, RAWDisplayOptions::embeddedPreview | RAWDisplayOptions::neutralTone},
    };
    for (const auto &[kind, proRaw, options] : rows) {
        ImageResourceDescription d{{kind, FileFormat::adobeRaw}, listedResource(RT::photo, "a.DNG"), proRaw, false};
        EXPECT_EQ(rawDisplayOptions(d).rawValue, options) << int(kind) << proRaw;
    }
    // The rows above use the constants on both sides; this pins the combined number itself.
    EXPECT_EQ((RAWDisplayOptions{RAWDisplayOptions::embeddedPreview | RAWDisplayOptions::neutralTone}.rawValue), 3);
}

TEST(ResourceList, DisplaySizes)
{
    // Above 20,000,000 pixels the full image is scaled to a longer side of 4000, rounding to
    // nearest: 6000 x 4000 gives 4000 * 4000 / 6000 = 2666.67, so 2667. The RAW size matches it at
    // 24 MP, but at 48 MP is a third of each side: 8000 / 3 gives 2667. For 4000 x 12000 both
    // rules give 1333 x 4000.
    const std::tuple<int, int, std::pair<int, int>, std::pair<int, int>> rows[] = {
        // width, height, full image, developed RAW
        {8000, 6000, {4000, 3000}, {2667, 2000}},  // 48 MP: a third of each side as RAW
        {5000, 4000, {5000, 4000}, {5000, 4000}},  // exactly 20,000,000: neither
        {6000, 4000, {4000, 2667}, {4000, 2667}},
        {4000, 12000, {1333, 4000}, {1333, 4000}},
        {100, 50, {100, 50}, {100, 50}},
    };
    for (const auto &[w, h, full, raw] : rows) {
        EXPECT_EQ(fullImageSize(w, h), full) << w << "x" << h;
        EXPECT_EQ(rawDevelopedSize(w, h), raw) << w << "x" << h;
    }
}

}  // namespace
