#pragma once
// The fisheye lens type the distortion correction works with, for an add-on lens:
// the 15 mm and the 14 mm fisheye; none for any other lens or focal length.

#include <App/PresetValues/VantorLensSpecification.h>
#include <Patinor/ViewfinderFilters.h>

#include <optional>

namespace app {

std::optional<patinor::LensForDistortionCorrectionType> lensForDistortionCorrection(const VantorLensSpecification &lens);

}  // namespace app
