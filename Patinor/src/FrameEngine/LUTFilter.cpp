#include <Patinor/LUTFilter.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Resources.h>

namespace patinor {

namespace gpu = platform::gpu;

void LUTSpecification::applyColorTags(platform::media::PixelBuffer &pixelBuffer) const
{
    if (outputColorSpace)
        outputColorSpace->applyTo(pixelBuffer);
}

MetalLUTFilter::MetalLUTFilter(LUTSpecification specification, float intensity, PointFilterRenderPrecision precision)
    : fragmentFunction_("lutFragment" + std::string(suffix(precision))),
      dualFragmentFunction_("dualLUTFragment" + std::string(suffix(precision))),
      lutSpecification_(std::move(specification))
{
    const float n = lutSpecification_.lutTexture ? float(lutSpecification_.lutTexture->depth()) : 1.0f;
    samplingUniforms_ = {(n - 1.0f) / n, 0.5f / n, intensity};
}

void MetalLUTFilter::draw(gpu::RenderCommandEncoder &encoder, const RenderState &state)
{
    if (!state || samplingUniforms_.intensity == 0.0f)
        return;
    encoder.setFragmentTexture(lutSpecification_.lutTexture, 0);
    encoder.setFragmentBytes(&samplingUniforms_, sizeof samplingUniforms_, 0);
    drawQuad(encoder, state);
}

void MetalLUTFilter::encode(gpu::RenderCommandEncoder &encoder) { draw(encoder, pipelineState()); }

void MetalLUTFilter::encodeYRGB(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &)
{
    draw(encoder, dualPipelineState());
}

}  // namespace patinor
