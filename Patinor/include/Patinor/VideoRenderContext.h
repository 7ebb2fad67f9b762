#pragma once
// The inputs of one camera frame's passes, built by the frame engine for every frame
// and read by the converters and the point filters.

#include <Patinor/ColorConversion.h>

#include <memory>

namespace platform::gpu {
class Texture;
}

namespace patinor {

struct VideoRenderContext {
    std::shared_ptr<platform::gpu::Texture> yTexture;     // the camera buffer's luma plane
    std::shared_ptr<platform::gpu::Texture> cbCrTexture;  // the camera buffer's chroma plane
    std::shared_ptr<platform::gpu::Texture> rgbTexture;   // the RGB target of the frame's first pass
    ColorConversionInfo yCbCrInfo;
    YConversionInfo rgbToYInfo;
    CbCrConversionInfo rgbToCbCrInfo;
};

}  // namespace patinor
