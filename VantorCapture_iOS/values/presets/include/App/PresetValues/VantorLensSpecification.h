#pragma once
// The add-on lens catalogue: its records, the two series tables, the lookup by part
// number (SKU), the texts and icon names every screen shows for a lens, and the
// older eight-case lens enumeration that presets, intents and media metadata of
// earlier versions still carry.
//
// Thread rules: immutable data made once on first use; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class VantorLensCategory : std::uint8_t { all, wide, tele, macro, fisheye, anamorphic };
inline constexpr std::array<VantorLensCategory, 6> kVantorLensCategoryAllCases = {
    VantorLensCategory::all,   VantorLensCategory::wide,    VantorLensCategory::tele,
    VantorLensCategory::macro, VantorLensCategory::fisheye, VantorLensCategory::anamorphic};
enum class VantorLensSeries : std::uint8_t { wSeries, ySeries };
// "W-Series", "Y-Series".
std::string_view seriesText(VantorLensSeries series);

// Technical values; a lens carries only those that apply to it.
struct VantorLensSpecs {
    std::optional<int> focalLength;     // millimetres
    std::optional<int> magnification;
    std::optional<double> desqueezeScale;

    friend bool operator==(const VantorLensSpecs &, const VantorLensSpecs &) = default;
};

struct VantorLensSpecification {
    std::string name;
    VantorLensCategory category = VantorLensCategory::all;
    VantorLensSeries series = VantorLensSeries::wSeries;
    std::string sku;
    VantorLensSpecs specs;

    // Identity is the SKU alone.
    friend bool operator==(const VantorLensSpecification &a, const VantorLensSpecification &b)
    {
        return a.sku == b.sku;
    }
};

// The name, then " <n>mm" when the specs carry a focal length ("Wide 18mm").
std::string displayName(const VantorLensSpecification &lens);
// "Vantor ", the display name, " [" and the series text ("Y-Series", "W-Series"), "]".
std::string fullDisplayName(const VantorLensSpecification &lens);
// The display name, " • " and the series text ("Tele 58mm • W-Series").
std::string displayNameWithSeries(const VantorLensSpecification &lens);

// The width-to-height ratios of a 16:9 and a 4:3 frame.
inline constexpr double kWidescreenAspectRatio = 16.0 / 9.0;
inline constexpr double kStandardAspectRatio = 4.0 / 3.0;
// The de-squeeze scale times the widescreen ratio: the ratio of a 16:9 frame once
// de-squeezed (1.33 gives 2.364…); none for a lens without a scale.
std::optional<double> desqueezeFactor(const VantorLensSpecification &lens);

// The name of the lens's icon in the app's images, drawn by assetImage (ui-kit/theme):
// "ico_vantor_nolens" for no lens, "ico_vantor_wide", "ico_vantor_tele",
// "ico_vantor_macro", "ico_vantor_fisheye15", "ico_vantor_fisheye14",
// "ico_vantor_anamorphic_1_55x", "ico_vantor_anamorphic"; a fisheye or anamorphic
// lens without a known focal length or scale gets the no-lens icon.
std::string_view iconImage(const std::optional<VantorLensSpecification> &lens);
// The eight names iconImage gives.
inline constexpr std::array<std::string_view, 8> kVantorLensIconNames = {
    "ico_vantor_nolens",    "ico_vantor_wide",        "ico_vantor_tele",
    "ico_vantor_macro",     "ico_vantor_fisheye15",   "ico_vantor_fisheye14",
    "ico_vantor_anamorphic_1_55x", "ico_vantor_anamorphic"};

// The identifier stored for "no lens".
inline constexpr std::string_view kNoLensIdentifier = "NO_LENS";

// The two series tables, in order.
const std::vector<VantorLensSpecification> &wSeriesLenses();
const std::vector<VantorLensSpecification> &ySeriesLenses();
// Every catalogue lens: the W-Series rows, then the Y-Series rows.
const std::vector<VantorLensSpecification> &allVantorLenses();
// The catalogue lens whose SKU equals `identifier` exactly, W-Series first.
std::optional<VantorLensSpecification> findLensSpecification(std::string_view identifier);

// The older lens enumeration; its raw values are stored data (presets, intents) and
// never renumbered: 4 is the 15 mm fisheye, 6 the 14 mm one.
enum class VantorLens : std::int32_t {
    noLens = 0,
    wide = 1,
    tele = 2,
    macro = 3,
    fisheye15mm = 4,
    anamorphic1_33x = 5,
    fisheye14mm = 6,
    anamorphic1_55x = 7,
};
inline constexpr std::array<VantorLens, 8> kVantorLensAllCases = {
    VantorLens::noLens,      VantorLens::wide,           VantorLens::tele,        VantorLens::macro,
    VantorLens::fisheye15mm, VantorLens::anamorphic1_33x, VantorLens::fisheye14mm, VantorLens::anamorphic1_55x};
// None outside 0-7.
std::optional<VantorLens> vantorLensFromRawValue(std::int64_t raw);
// "Vantor Lens Not Attached", "Vantor Wide 18mm", "Vantor Tele 58-60mm", …
std::string_view displayName(VantorLens lens);
// The case whose display name equals the text exactly (the lens named in a media
// file's metadata by an earlier version); none for any other text.
std::optional<VantorLens> vantorLensForMetadata(std::string_view displayName);
// Its W-Series row; none for noLens.
std::optional<VantorLensSpecification> catalogueEntry(VantorLens lens);

}  // namespace app
