/*
 * Checks the lens catalogue and the older lens enumeration against expected rows, texts and icon
 * names written out here. The catalogue tests pick lenses by row index, so reordering a table
 * means updating them together with the row indices of the older lenses. One test goes beyond the
 * catalogue and renders each icon through assetImage, which needs a Qt application object.
 */
#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Theme/Buttons.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <set>

namespace {

using app::VantorLens;
using app::VantorLensCategory;
using app::VantorLensSeries;
using app::VantorLensSpecification;

// Uses at(), so an index beyond the table throws and fails the test instead of reading out of
// bounds.
const VantorLensSpecification &row(const std::vector<VantorLensSpecification> &table, std::size_t index)
{
    return table.at(index);
}

TEST(LensCatalogue, TablesHoldTheirRowsInOrderWithUniqueSKUs)
{
    const auto &w = app::wSeriesLenses();
    const auto &y = app::ySeriesLenses();
    // The sizes are asserted, not just expected, because the loop and the fixed indices below rely
    // on them.
    ASSERT_EQ(w.size(), 8u);
    ASSERT_EQ(y.size(), 9u);
    // Focal lengths and scales as the rows list them.
    const std::vector<std::pair<VantorLensCategory, std::optional<int>>> wRows = {
        {VantorLensCategory::wide, 18},   {VantorLensCategory::tele, 58},   {VantorLensCategory::macro, 25},
        {VantorLensCategory::fisheye, 14}, {VantorLensCategory::fisheye, 15}, {VantorLensCategory::anamorphic, {}},
        {VantorLensCategory::anamorphic, {}}, {VantorLensCategory::anamorphic, {}}};
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].category, wRows[i].first) << i;
        // Both sides are optionals, so the anamorphic rows must have no focal length at all; a
        // stored 0 would fail.
        EXPECT_EQ(w[i].specs.focalLength, wRows[i].second) << i;
        EXPECT_EQ(w[i].series, VantorLensSeries::wSeries);
    }
    EXPECT_EQ(w[2].specs.magnification, 10);
    EXPECT_EQ(w[7].specs.desqueezeScale, 1.55);
    EXPECT_EQ(y[3].specs.focalLength, 75);
    for (const auto &lens : y)
        EXPECT_EQ(lens.series, VantorLensSeries::ySeries);

    const auto &all = app::allVantorLenses();
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(all[0].sku, w[0].sku);
    // Index 8 is where the Y-Series begins, right after the eight W-Series rows, which pins the
    // order of the joined list.
    EXPECT_EQ(all[8].sku, y[0].sku);
    std::set<std::string> skus;
    for (const auto &lens : all) {
        EXPECT_NE(lens.category, VantorLensCategory::all);
        // insert reports false for a SKU already in the set, so a number repeated within a series
        // or across the two fails here. Lookup and equality both depend on that uniqueness.
        EXPECT_TRUE(skus.insert(lens.sku).second) << "SKU " << lens.sku << " twice";
    }
}

TEST(LensCatalogue, LookupBySKUFindsEitherSeriesAndNothingElse)
{
    const auto &first133 = row(app::wSeriesLenses(), 5);
    const auto found = app::findLensSpecification(first133.sku);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->series, VantorLensSeries::wSeries);
    // The name is compared as well because lens equality looks at the SKU alone and would not
    // notice a wrong name.
    EXPECT_EQ(found->name, first133.name);
    for (const auto &lens : app::ySeriesLenses()) {
        const auto y = app::findLensSpecification(lens.sku);
        ASSERT_TRUE(y) << lens.sku;
        EXPECT_EQ(y->series, VantorLensSeries::ySeries);
        // Specs have a memberwise comparison of their own, so this checks each technical value,
        // which comparing whole lenses would not.
        EXPECT_EQ(y->specs, lens.specs);
    }
    // The last two are near misses of "301-118": one character short and one too long. They would
    // be found if the lookup matched by prefix.
    for (std::string_view missing : {"NO_LENS", "", "301-11", "301-1180"})
        EXPECT_FALSE(app::findLensSpecification(missing)) << missing;
    // Case-sensitive: the prefixed fisheye's SKU in lower case is no lens.
    std::string lower = row(app::wSeriesLenses(), 4).sku;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(app::findLensSpecification(lower));
}

TEST(LensCatalogue, IdentityIsTheSKUAlone)
{
    const auto &macros = app::ySeriesLenses();
    EXPECT_NE(macros[2], macros[3]) << "two rows named Macro";
    // A copy, so the edits below leave the shared catalogue row as it was.
    VantorLensSpecification renamed = macros[2];
    renamed.name = "Something else";
    renamed.specs = {};
    EXPECT_EQ(renamed, macros[2]);
}

TEST(LensCatalogue, DisplayTexts)
{
    const auto &w = app::wSeriesLenses();
    const auto &y = app::ySeriesLenses();
    EXPECT_EQ(app::displayName(w[1]), "Tele 58mm");
    EXPECT_EQ(app::fullDisplayName(y[0]), "Vantor Wide 18mm [Y-Series]");
    EXPECT_EQ(app::displayNameWithSeries(w[1]), "Tele 58mm \u2022 W-Series");
    EXPECT_EQ(app::displayName(w[5]), w[5].name) << "no focal length: the name alone";
    // Row 8 is an anamorphic lens without a focal length, so no millimetres appear between the
    // name and the series.
    EXPECT_EQ(app::displayNameWithSeries(y[8]), y[8].name + " \u2022 Y-Series");
}

TEST(LensCatalogue, DesqueezeFactorIsTheScaleTimesSixteenNinths)
{
    const auto &w = app::wSeriesLenses();
    ASSERT_TRUE(app::desqueezeFactor(w[7]));
    // The expected value multiplies by 16 before dividing by 9, while the code multiplies by a
    // ready-made ratio. Rounding may differ in the last bits, which EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(*app::desqueezeFactor(w[7]), 1.55 * 16 / 9);
    // 1.33 × 16 / 9 = 2.36444…, within 0.0001 of the rounded figure.
    EXPECT_NEAR(*app::desqueezeFactor(w[5]), 2.3644, 1e-4);
    EXPECT_FALSE(app::desqueezeFactor(w[3]));
    EXPECT_DOUBLE_EQ(app::kStandardAspectRatio, 4.0 / 3.0);
}

TEST(LensCatalogue, IconNames)
{
    const auto &w = app::wSeriesLenses();
    const auto &y = app::ySeriesLenses();
    struct Case {
        std::optional<VantorLensSpecification> lens;
        std::string_view icon;
    };
    // These three are altered copies of catalogue rows that reach the fallback branches: a fisheye
    // of 16 mm, an anamorphic scale of 2.0, and the category all, which no catalogue row uses.
    VantorLensSpecification fisheye16 = w[3];
    fisheye16.specs.focalLength = 16;
    VantorLensSpecification anamorphic2 = w[5];
    anamorphic2.specs.desqueezeScale = 2.0;
    VantorLensSpecification filter = w[0];
    filter.category = VantorLensCategory::all;
    const Case cases[] = {
        {std::nullopt, "ico_vantor_nolens"},     {w[0], "ico_vantor_wide"},
        {w[1], "ico_vantor_tele"},               {y[3], "ico_vantor_macro"},
        {w[3], "ico_vantor_fisheye14"},          {w[4], "ico_vantor_fisheye15"},
        {w[5], "ico_vantor_anamorphic"},         {w[7], "ico_vantor_anamorphic_1_55x"},
        {fisheye16, "ico_vantor_nolens"},        {anamorphic2, "ico_vantor_nolens"},
        {filter, "ico_vantor_nolens"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::iconImage(c.lens), c.icon) << (c.lens ? c.lens->sku : "none");
}

TEST(LensCatalogue, EveryIconIsDrawnAndNoTwoAlike)
{
    // QGuiApplication takes argc by reference and keeps using both arguments, so they are locals
    // that outlive it.
    int argc = 1;
    char name[] = "LensIcons";
    char *argv[] = {name};
    // Must be set before the application object is constructed, since Qt picks its platform plugin
    // then. The offscreen plugin lets the test run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<QImage> images;
    for (const auto icon : app::kVantorLensIconNames) {
        const QImage image = app::assetImage(icon, QSize(32, 32)).toImage();
        ASSERT_FALSE(image.isNull()) << icon << " has no artwork";
        // Counts pixels that are not fully transparent, so an image that exists but has nothing
        // drawn on it still fails.
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, 20) << icon << " is empty";
        // Each image is compared with all earlier ones, which covers every pair once. images grows
        // in step with kVantorLensIconNames, so index i also names the earlier icon in the
        // message.
        for (std::size_t i = 0; i < images.size(); ++i)
            EXPECT_NE(images[i], image) << icon << " looks like " << app::kVantorLensIconNames[i];
        images.push_back(image);
    }
}

TEST(LegacyLens, RawValuesDisplayNamesAndSpecifications)
{
    const auto &w = app::wSeriesLenses();
    struct Case {
        std::int64_t raw;
        VantorLens lens;
        std::string_view name;
        // The expected W-Series row, empty where catalogueEntry must give none.
        std::optional<std::size_t> wRow;
    };
    const Case cases[] = {
        {0, VantorLens::noLens, "Vantor Lens Not Attached", std::nullopt},
        {1, VantorLens::wide, "Vantor Wide 18mm", 0},
        {2, VantorLens::tele, "Vantor Tele 58-60mm", 1},
        {3, VantorLens::macro, "Vantor Macro 25mm", 2},
        {4, VantorLens::fisheye15mm, "Vantor Fisheye 15mm", 4},
        {5, VantorLens::anamorphic1_33x, "Vantor Anamorphic 1.33x", 5},
        {6, VantorLens::fisheye14mm, "Vantor Fisheye 14mm", 3},
        {7, VantorLens::anamorphic1_55x, "Vantor Anamorphic 1.55x", 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(app::vantorLensFromRawValue(c.raw), c.lens) << c.raw;
        EXPECT_EQ(app::displayName(c.lens), c.name);
        EXPECT_EQ(app::vantorLensForMetadata(c.name), c.lens);
        const auto entry = app::catalogueEntry(c.lens);
        // Stops the test when just one side has a value, so the check below can dereference wRow
        // whenever entry is set.
        ASSERT_EQ(entry.has_value(), c.wRow.has_value()) << c.raw;
        if (entry) {
            EXPECT_EQ(entry->sku, w[*c.wRow].sku) << c.raw;
        }
    }
    // The two fisheyes are checked by focal length too, because their row order is the reverse of
    // their raw values: raw 4 is row 4 and raw 6 is row 3.
    EXPECT_EQ(app::catalogueEntry(VantorLens::fisheye15mm)->specs.focalLength, 15);
    EXPECT_EQ(app::catalogueEntry(VantorLens::fisheye14mm)->specs.focalLength, 14);
    // 8 and -1 lie just outside the valid range on either side.
    EXPECT_FALSE(app::vantorLensFromRawValue(8));
    EXPECT_FALSE(app::vantorLensFromRawValue(-1));
    // Differs from a real display name in its first letter's case alone, so it shows that the
    // match is case-sensitive.
    EXPECT_FALSE(app::vantorLensForMetadata("vantor wide 18mm"));
    EXPECT_FALSE(app::vantorLensForMetadata(""));
}

}  // namespace
