#pragma once
// Where a photo of the simulated scene is bright along the moving disc's row: the
// first and last column whose red, green and blue are all above 0.9 (-1, -1 when none).

#include <Platform/Capture/Simulated.h>

#include "StillTestSupport.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace app_test {

inline std::pair<int, int> brightSpanOnDiscRow(const still_test::RgbImage &image)
{
    namespace layout = platform::capture::simulated::scene_layout;
    const int row = int(std::lround(layout::kMovingObjectCentre * image.height));
    int first = -1, last = -1;
    for (int x = 0; x < image.width; ++x) {
        const auto px = image.at(x, row);
        if (std::min({px[0], px[1], px[2]}) > 0.9) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

}  // namespace app_test
