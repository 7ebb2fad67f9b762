/*
 * Draws a quad whose fragment stage works with a float texture that outlives the frame. encodeYRGB
 * makes that texture, at the size of the context's RGB texture, and draws with the dual pipeline;
 * encode draws with the single pipeline and does nothing until encodeYRGB has made the texture.
 * Both end in draw, which binds the texture, calls setBuffers for extra arguments and then draws
 * the quad.
 */
#include <Patinor/SlowShutterFilter.h>
#include <Patinor/VideoRenderContext.h>

#include "FrameEngine/Core.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Resources.h>

namespace patinor {

namespace gpu = platform::gpu;

SlowShutterFilter::SlowShutterFilter(std::string fragmentFunction, std::string dualFragmentFunction)
    : fragmentFunction_(std::move(fragmentFunction)), dualFragmentFunction_(std::move(dualFragmentFunction))
{
}

void SlowShutterFilter::setBuffers(gpu::RenderCommandEncoder &) {}

void SlowShutterFilter::draw(gpu::RenderCommandEncoder &encoder, const RenderState &state)
{
    encoder.setFragmentTexture(accumulatedTexture_, 0);
    setBuffers(encoder);
    drawQuad(encoder, state);
}

void SlowShutterFilter::encode(gpu::RenderCommandEncoder &encoder)
{
    const RenderState state = pipelineState();
    if (!state || !accumulatedTexture_)
        return;
    draw(encoder, state);
}

void SlowShutterFilter::encodeYRGB(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context)
{
    const RenderState state = dualPipelineState();
    if (!state || !context.rgbTexture)
        return;
    const gpu::Size size = context.rgbTexture->size();
    if (!accumulatedTexture_ || !(accumulatedTexture_->size() == size)) {
        // A new texture starts from zero (the device hands out zero-filled memory),
        // never from what an earlier texture held.
        accumulatedTexture_ = core::makeTexture("accum_texture", size,
                                                gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                                gpu::PixelFormat::rgba32Float, gpu::StorageMode::shared);
    }
    if (!accumulatedTexture_)
        return;
    draw(encoder, state);
}

void MotionBlurFilter::setBuffers(gpu::RenderCommandEncoder &encoder)
{
    // Raised before it is bound, so the first draw passes 1; a draw through either encode path
    // adds one.
    ++numFrames_;
    encoder.setFragmentBytes(&numFrames_, sizeof numFrames_, 0);
}

}  // namespace patinor
