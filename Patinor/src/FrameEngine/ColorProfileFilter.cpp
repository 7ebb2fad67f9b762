/*
 * Encodes a colour-profile or transfer-function draw: the parameters go to fragment buffer index 0
 * and a quad is drawn over the target. Without a pipeline state a method encodes nothing, so the
 * target keeps its contents.
 */
#include <Patinor/ColorProfileFilter.h>

#include <Platform/GPU/Commands.h>

namespace patinor {

namespace gpu = platform::gpu;

ColorProfileRenderFilter::ColorProfileRenderFilter(ColorProfile colorProfileType)
    : colorProfile_(colorProfileBuffer(colorProfileType))
{
}

void ColorProfileRenderFilter::encode(gpu::RenderCommandEncoder &encoder)
{
    if (const RenderState state = pipelineState()) {
        encoder.setFragmentBytes(&colorProfile_, sizeof colorProfile_, 0);
        drawQuad(encoder, state);
    }
}

void ColorProfileRenderFilter::encodeYRGB(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &)
{
    if (const RenderState state = dualPipelineState()) {
        encoder.setFragmentBytes(&colorProfile_, sizeof colorProfile_, 0);
        drawQuad(encoder, state);
    }
}

void TransferFunctionFilter::encode(gpu::RenderCommandEncoder &encoder)
{
    if (const RenderState state = pipelineState()) {
        // Widened to 64 bits so that the shader gets eight bytes whatever the width of type_.
        const std::int64_t code = type_;
        encoder.setFragmentBytes(&code, sizeof code, 0);
        drawQuad(encoder, state);
    }
}

}  // namespace patinor
