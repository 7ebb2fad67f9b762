/*
 * Picks the correction type in two steps: the category must be fisheye, then the focal length must
 * equal 15 or 14, so a 15 mm lens of another category gets none.
 */
#include <App/PresetStore/LensForDistortionCorrection.h>

namespace app {

std::optional<patinor::LensForDistortionCorrectionType> lensForDistortionCorrection(const VantorLensSpecification &lens)
{
    if (lens.category != VantorLensCategory::fisheye)
        return std::nullopt;
    if (lens.specs.focalLength == 15)
        return patinor::LensForDistortionCorrectionType::Fisheye15mm;
    if (lens.specs.focalLength == 14)
        return patinor::LensForDistortionCorrectionType::Fisheye14mm;
    return std::nullopt;
}

}  // namespace app
