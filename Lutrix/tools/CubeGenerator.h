#pragma once
// A plausible look for test and benchmark tables: a slight colour matrix followed by a
// film-like tone curve, written as a `.cube` file in the style grading tools export.

#include <array>
#include <string>

namespace lutrix::tools {

// The look at one input colour; every component of input and output in [0, 1].
std::array<double, 3> filmLook(double red, double green, double blue);

// `.cube` text of the look sampled on a size^3 grid: header comments, "TITLE",
// "LUT_3D_SIZE", "DOMAIN_MIN", "DOMAIN_MAX", then one line per grid point with six
// decimals, red changing fastest.
std::string filmLookCubeText(int size);

}  // namespace lutrix::tools
