/*
 * Holds the add-on lens tables and derives from them the texts, icon names and de-squeeze ratios
 * shown for a lens. Lookups by SKU walk the W-Series and then the Y-Series table and return a copy
 * of the row. The older numbered lenses go through a table of their own, kLegacyLenses, whose
 * entries point into the W-Series table by row index, which ties the order of those rows to stored
 * numbers.
 */
#include <App/PresetValues/VantorLensSpecification.h>

namespace app {

namespace {

using C = VantorLensCategory;
using S = VantorLensSeries;

// Each table row gives its specs by position: focal length, magnification, de-squeeze scale, with
// {} for a value that does not apply.
VantorLensSpecification lens(std::string name, C category, S series, std::string sku, VantorLensSpecs specs)
{
    return VantorLensSpecification{std::move(name), category, series, std::move(sku), specs};
}

}  // namespace

// Row positions matter: kLegacyLenses refers to them by index, so inserting or moving a row here
// changes what catalogueEntry returns unless those indices are changed too.
const std::vector<VantorLensSpecification> &wSeriesLenses()
{
    // The vector is built on the first call and never deleted, so references to it stay valid even
    // while other static objects are destroyed at exit.
    static const std::vector<VantorLensSpecification> &lenses = *new std::vector<VantorLensSpecification>{
        lens("Wide", C::wide, S::wSeries, "301-118", {18, {}, {}}),
        lens("Tele", C::tele, S::wSeries, "301-158", {58, {}, {}}),
        lens("Macro", C::macro, S::wSeries, "301-125", {25, 10, {}}),
        lens("Fisheye", C::fisheye, S::wSeries, "301-114", {14, {}, {}}),
        lens("Fisheye", C::fisheye, S::wSeries, "F-301-115", {15, {}, {}}),
        lens("Anamorphic 1.33x (Blue Flare)", C::anamorphic, S::wSeries, "301-133", {{}, {}, 1.33}),
        lens("Anamorphic 1.33x (Gold Flare)", C::anamorphic, S::wSeries, "301-134", {{}, {}, 1.33}),
        lens("Anamorphic 1.55x (Gold Flare)", C::anamorphic, S::wSeries, "301-156", {{}, {}, 1.55}),
    };
    return lenses;
}

const std::vector<VantorLensSpecification> &ySeriesLenses()
{
    static const std::vector<VantorLensSpecification> &lenses = *new std::vector<VantorLensSpecification>{
        lens("Wide", C::wide, S::ySeries, "401-118", {18, {}, {}}),
        lens("Tele", C::tele, S::ySeries, "401-158", {58, {}, {}}),
        lens("Macro", C::macro, S::ySeries, "401-124", {24, 10, {}}),
        lens("Macro", C::macro, S::ySeries, "401-175", {75, 10, {}}),
        lens("Fisheye", C::fisheye, S::ySeries, "401-114", {14, {}, {}}),
        lens("Anamorphic 1.33x (Blue Flare)", C::anamorphic, S::ySeries, "401-133", {{}, {}, 1.33}),
        lens("Anamorphic 1.33x (Gold Flare)", C::anamorphic, S::ySeries, "401-134", {{}, {}, 1.33}),
        lens("Anamorphic 1.55x (Blue Flare)", C::anamorphic, S::ySeries, "401-155", {{}, {}, 1.55}),
        lens("Anamorphic 1.55x (Gold Flare)", C::anamorphic, S::ySeries, "401-156", {{}, {}, 1.55}),
    };
    return lenses;
}

const std::vector<VantorLensSpecification> &allVantorLenses()
{
    // The rows are copied, so an element here is a different object from its series row, though
    // the two compare equal by SKU. The eight W-Series rows take 0 to 7, and the first Y-Series
    // row is at 8.
    static const std::vector<VantorLensSpecification> &all = *[] {
        auto *lenses = new std::vector<VantorLensSpecification>(wSeriesLenses());
        lenses->insert(lenses->end(), ySeriesLenses().begin(), ySeriesLenses().end());
        return lenses;
    }();
    return all;
}

std::optional<VantorLensSpecification> findLensSpecification(std::string_view identifier)
{
    for (const auto *table : {&wSeriesLenses(), &ySeriesLenses()}) {
        for (const VantorLensSpecification &l : *table) {
            if (l.sku == identifier)
                return l;
        }
    }
    return std::nullopt;
}

std::string_view seriesText(VantorLensSeries series)
{
    return series == VantorLensSeries::ySeries ? "Y-Series" : "W-Series";
}

std::string displayName(const VantorLensSpecification &lens)
{
    if (lens.specs.focalLength)
        return lens.name + " " + std::to_string(*lens.specs.focalLength) + "mm";
    return lens.name;
}

std::string fullDisplayName(const VantorLensSpecification &lens)
{
    return "Vantor " + displayName(lens) + " [" + std::string(seriesText(lens.series)) + "]";
}

std::string displayNameWithSeries(const VantorLensSpecification &lens)
{
    return displayName(lens) + " \u2022 " + std::string(seriesText(lens.series));
}

std::optional<double> desqueezeFactor(const VantorLensSpecification &lens)
{
    if (!lens.specs.desqueezeScale)
        return std::nullopt;
    return *lens.specs.desqueezeScale * kWidescreenAspectRatio;
}

std::string_view iconImage(const std::optional<VantorLensSpecification> &lens)
{
    constexpr std::string_view noLens = "ico_vantor_nolens";
    if (!lens)
        return noLens;
    const auto &specs = lens->specs;
    switch (lens->category) {
    case C::wide: return "ico_vantor_wide";
    case C::tele: return "ico_vantor_tele";
    case C::macro: return "ico_vantor_macro";
    case C::fisheye:
        // An empty optional compares unequal to a number, so a fisheye without a focal length
        // falls through to the no-lens icon.
        if (specs.focalLength == 15)
            return "ico_vantor_fisheye15";
        if (specs.focalLength == 14)
            return "ico_vantor_fisheye14";
        return noLens;
    case C::anamorphic:
        // Exact comparison of doubles holds because the tables store these same literals. A scale
        // that was calculated and is merely close to 1.55 would get the no-lens icon.
        if (specs.desqueezeScale == 1.55)
            return "ico_vantor_anamorphic_1_55x";
        if (specs.desqueezeScale == 1.33)
            return "ico_vantor_anamorphic";
        return noLens;
    case C::all: return noLens;
    }
    return noLens;
}

namespace {

// Ties an older lens case to its fixed display text and to the catalogue row that describes it.
struct LegacyLens {
    VantorLens lens;
    std::string_view displayName;
    int wSeriesRow;  // index into the W-Series table; -1 for none
};
// Indexed by raw value, so entry n must hold the case numbered n. The row indices do not follow
// the raw values throughout: raw 6, the 14 mm fisheye, points at row 3. Raw 5 points at row 5, the
// blue flare lens, and no entry refers to row 6, its gold flare twin.
constexpr std::array<LegacyLens, 8> kLegacyLenses = {{
    {VantorLens::noLens, "Vantor Lens Not Attached", -1},
    {VantorLens::wide, "Vantor Wide 18mm", 0},
    {VantorLens::tele, "Vantor Tele 58-60mm", 1},
    {VantorLens::macro, "Vantor Macro 25mm", 2},
    {VantorLens::fisheye15mm, "Vantor Fisheye 15mm", 4},
    {VantorLens::anamorphic1_33x, "Vantor Anamorphic 1.33x", 5},
    {VantorLens::fisheye14mm, "Vantor Fisheye 14mm", 3},
    {VantorLens::anamorphic1_55x, "Vantor Anamorphic 1.55x", 7},
}};

}  // namespace

std::optional<VantorLens> vantorLensFromRawValue(std::int64_t raw)
{
    // The range is checked on the 64-bit value before it becomes an index, so -1 and 8 both give
    // none.
    if (raw < 0 || raw >= std::int64_t(kLegacyLenses.size()))
        return std::nullopt;
    return kLegacyLenses[std::size_t(raw)].lens;
}

// The case's own value is the index, so it must be one of the eight enumerators; stored numbers go
// through vantorLensFromRawValue first.
std::string_view displayName(VantorLens lens) { return kLegacyLenses[std::size_t(lens)].displayName; }

// Catalogue texts do not match here: "Vantor Wide 18mm" is found, while fullDisplayName's "Vantor
// Wide 18mm [W-Series]" is not.
std::optional<VantorLens> vantorLensForMetadata(std::string_view text)
{
    for (const auto &legacy : kLegacyLenses)
        if (legacy.displayName == text)
            return legacy.lens;
    return std::nullopt;
}

std::optional<VantorLensSpecification> catalogueEntry(VantorLens lens)
{
    const int row = kLegacyLenses[std::size_t(lens)].wSeriesRow;
    if (row < 0)
        return std::nullopt;
    return wSeriesLenses()[std::size_t(row)];
}

}  // namespace app
