#include <Patinor/ViewPoints.h>

#include "FrameEngine/FrameLog.h"

namespace patinor {

namespace gpu = platform::gpu;

gpu::Float2 devicePointInView(gpu::RenderView &view, gpu::Float2 point)
{
    if (!view.currentDrawable()) {
        frameLog().error("Cannot calculate device point - no image");
        return {0.5f, 0.5f};
    }
    const gpu::Size drawable = view.layer()->drawableSize();
    const double dw = double(drawable.width), dh = double(drawable.height);
    const double vw = view.frameSize().width, vh = view.frameSize().height;
    // The width in points of the image when its height fills the view.
    const double d = dw * (vw / vh) * (vh / (dh * (vw / vh)));
    return {float(point.y / vh), float((vw + d - 2.0 * point.x) / (2.0 * d))};
}

}  // namespace patinor
