#pragma once
// The add-on lens catalogue: its records and the lookup by part number (SKU).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class VantorLensCategory : std::uint8_t { all, wide, tele, macro, fisheye, anamorphic };
enum class VantorLensSeries : std::uint8_t { wSeries, ySeries };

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

// The identifier stored for "no lens".
inline constexpr std::string_view kNoLensIdentifier = "NO_LENS";

// The two series tables, in order.
const std::vector<VantorLensSpecification> &wSeriesLenses();
const std::vector<VantorLensSpecification> &ySeriesLenses();
// The catalogue lens whose SKU equals `identifier` exactly, W-Series first.
std::optional<VantorLensSpecification> findLensSpecification(std::string_view identifier);

}  // namespace app
