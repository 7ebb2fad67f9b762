#pragma once
// How many photo requests are being processed in this process: issued (or about to
// be) and not yet ended, answered or dropped, across every camera and burst. A
// request outlives the camera that issued it, so the app's quit asks here whether
// photos whose shutter was pressed are still on their way.

#include <cstddef>

namespace camera {

std::size_t photoRequestsInProcess();

}  // namespace camera
