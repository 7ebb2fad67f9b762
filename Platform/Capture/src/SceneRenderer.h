#pragma once
// The synthetic scene of the simulated cameras, rendered into a pixel buffer.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    std::optional<double> movingObjectAt;  // the moving disc at this time (seconds), when shown
};

// Exposure scale of a duration (seconds), ISO and bias (EV): 1 at 1/60 s, ISO 100, 0 EV.
double exposureScale(double seconds, double iso, double bias);

// Renders at width x height in '420v', '420f' or 'BGRA'; null for anything else.
// Every sample of the picture is written, so `reuse`, a buffer of that size and
// format nobody else holds, may take the frame instead of a new one.
std::shared_ptr<media::PixelBuffer> renderScene(const RenderParameters &parameters, int width, int height,
                                                FourCharCode pixelFormat,
                                                std::shared_ptr<media::PixelBuffer> reuse = nullptr);

// Frames handed out by a stream go back to the pool when their last holder lets
// go, so that streaming reuses a few buffers instead of allocating every frame.
class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    // A free buffer of the size and format, or null.
    std::shared_ptr<media::PixelBuffer> take(int width, int height, FourCharCode pixelFormat);
    // `frame` as its holders see it: when the last of them lets go it comes back
    // here, its attachments cleared.
    std::shared_ptr<media::PixelBuffer> lend(std::shared_ptr<media::PixelBuffer> frame);

private:
    void give(std::shared_ptr<media::PixelBuffer> frame);
    std::mutex mutex_;
    std::vector<std::shared_ptr<media::PixelBuffer>> free_;  // guarded by mutex_
};

}  // namespace platform::capture::detail
