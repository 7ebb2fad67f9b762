#pragma once
// The synthetic scene of the simulated cameras, rendered into a pixel buffer.

#include <memory>

#include <Platform/Capture/Types.h>

#include "ColorScience.h"

namespace platform::media {
class PixelBuffer;
}

namespace platform::capture::detail {

struct RenderParameters {
    Rgb light{1, 1, 1};                 // colour and strength of the light on the scene
    WhiteBalanceGains gains;            // the sensor's white-balance gains
    double exposure = 1;                // linear scale: 1 renders a reflectance as itself
    double magnification = 1;           // lens magnification times zoom factor
    double defocus = 0;                 // |lens position - sharp lens position|
};

// Exposure scale of a duration (seconds), ISO and bias (EV): 1 at 1/60 s, ISO 100, 0 EV.
double exposureScale(double seconds, double iso, double bias);

// Renders at width x height in '420v', '420f' or 'BGRA'; null for anything else.
std::shared_ptr<media::PixelBuffer> renderScene(const RenderParameters &parameters, int width, int height,
                                                FourCharCode pixelFormat);

}  // namespace platform::capture::detail
