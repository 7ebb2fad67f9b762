#include <App/PresetValues/VantorLensSpecification.h>

namespace app {

namespace {

using C = VantorLensCategory;
using S = VantorLensSeries;

VantorLensSpecification lens(std::string name, C category, S series, std::string sku, VantorLensSpecs specs)
{
    return VantorLensSpecification{std::move(name), category, series, std::move(sku), specs};
}

}  // namespace

const std::vector<VantorLensSpecification> &wSeriesLenses()
{
    static const std::vector<VantorLensSpecification> lenses = {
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
    static const std::vector<VantorLensSpecification> lenses = {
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

}  // namespace app

namespace app {

std::string displayName(const VantorLensSpecification &lens)
{
    if (lens.specs.focalLength)
        return lens.name + " " + std::to_string(*lens.specs.focalLength) + "mm";
    return lens.name;
}

std::string fullDisplayName(const VantorLensSpecification &lens)
{
    return "Vantor " + displayName(lens) + " [" +
           (lens.series == VantorLensSeries::ySeries ? "Y-Series" : "W-Series") + "]";
}

}  // namespace app
