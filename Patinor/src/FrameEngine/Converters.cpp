/*
 * Encodes the draws and dispatches that move a frame between YCbCr planes and RGB, scale it, and
 * show or process camera textures. The converters draw one quad into an encoder that the caller
 * opened, so the order of calls on that encoder decides what a later draw finds in the
 * attachments. CameraRender and CameraComputer instead open and end their own encoder on the
 * caller's command buffer and leave the commit to the caller. A missing pipeline state or kernel
 * turns a call into a no-op.
 */
#include <Patinor/Converters.h>
#include <Patinor/VideoRenderContext.h>

#include "FrameEngine/Core.h"
#include "FrameEngine/FrameLog.h"

#include <Platform/GPU/Commands.h>

namespace patinor {

namespace gpu = platform::gpu;

// The precision picks the shader variant by name, for example yCbCrToRGBFragment_half for half.
YCbCrConverter::YCbCrConverter(PointFilterRenderPrecision precision)
    : fragmentFunction_("yCbCrToRGBFragment" + std::string(suffix(precision))),
      dualFragmentFunction_("yCbCrToRGBDualFragment" + std::string(suffix(precision)))
{
}

void YCbCrConverter::encode(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context)
{
    const RenderState state = pipelineState();
    if (!state) {
        frameLog().error("Failed at {}", "encode(commandEncoder:context:)");
        return;
    }
    encoder.setFragmentTexture(context.yTexture, 0);
    encoder.setFragmentTexture(context.cbCrTexture, 1);
    // The struct goes over as it lies in memory, while MetalEngine's compute paths send toBytes(),
    // so a change of its fields has to be made in both forms.
    encoder.setFragmentBytes(&context.yCbCrInfo, sizeof context.yCbCrInfo, 0);
    drawQuad(encoder, state);
}

void YCbCrConverter::encodeYRGB(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context)
{
    const RenderState state = dualPipelineState();
    if (!state) {
        frameLog().error("Failed at {}", "encodeYRGB(commandEncoder:context:)");
        return;
    }
    // Luma is not bound here: in MetalEngine's in-place pass the luma plane is colour attachment 0
    // with its contents loaded. Chroma therefore takes texture index 0, not 1 as in encode.
    encoder.setFragmentTexture(context.cbCrTexture, 0);
    encoder.setFragmentBytes(&context.yCbCrInfo, sizeof context.yCbCrInfo, 0);
    drawQuad(encoder, state);
}

RGBToYConverter::RGBToYConverter(std::string dualFragmentFunction)
    : dualFragmentFunction_(std::move(dualFragmentFunction))
{
}

void RGBToYConverter::encodeYRGB(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context)
{
    const RenderState state = dualPipelineState();
    if (!state) {
        frameLog().error("Failed at {}", "encodeYRGB(commandEncoder:context:)");
        return;
    }
    // No texture is bound, because the RGB comes from what earlier draws of the same pass left in
    // the attachments; the conversion and the filters have to be encoded first.
    encoder.setFragmentBytes(&context.rgbToYInfo, sizeof context.rgbToYInfo, 0);
    drawQuad(encoder, state);
}

RGBToCbCrSubsamplingConverter::RGBToCbCrSubsamplingConverter(std::string fragmentFunction)
    : fragmentFunction_(std::move(fragmentFunction))
{
}

void RGBToCbCrSubsamplingConverter::encode(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context)
{
    const RenderState state = pipelineState();
    if (!state) {
        frameLog().error("Failed at {}", "encode(commandEncoder:context:)");
        return;
    }
    // Reads the finished RGB as a texture, so the pass that drew it has to end before the pass of
    // this encoder begins.
    encoder.setFragmentTexture(context.rgbTexture, 0);
    encoder.setFragmentBytes(&context.rgbToCbCrInfo, sizeof context.rgbToCbCrInfo, 0);
    drawQuad(encoder, state);
}

void FastScaleRenderer::encode(gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context)
{
    const RenderState state = pipelineState();
    if (!state)
        return;
    encoder.setFragmentTexture(context.rgbTexture, 0);
    drawQuad(encoder, state);
}

CameraRender::CameraRender()
    : defaultRenderPipelineState_(core::renderState(kMapTextureDefault, "displayTexture", {gpu::PixelFormat::bgra8Unorm})),
      anamorphicPhotoRenderPipelineState_(
          core::renderState(kMapTextureDefault, "displayTexture", {gpu::PixelFormat::bgra8Unorm}))
{
}

void CameraRender::encode(const MetalRenderFilterType &filterType, gpu::CommandBuffer &commandBuffer,
                          const gpu::RenderPassDescriptor &descriptor, const std::shared_ptr<gpu::Texture> &texture,
                          const std::shared_ptr<gpu::Buffer> &fragmentBuffer)
{
    RenderState state;
    switch (filterType.kind) {
    case MetalRenderFilterType::Kind::Default:
        state = defaultRenderPipelineState_;
        break;
    case MetalRenderFilterType::Kind::AnamorphicPhoto:
        state = anamorphicPhotoRenderPipelineState_;
        break;
    case MetalRenderFilterType::Kind::AnamorphicVideo:
        // Returns before an encoder is made, so the descriptor's pass does not run and its load
        // action has no effect on the target.
        return;
    }
    if (!state)
        return;
    auto encoder = commandBuffer.makeRenderCommandEncoder(descriptor);
    if (!encoder)
        return;
    (*encoder)->setFragmentTexture(texture, 0);
    if (fragmentBuffer)
        (*encoder)->setFragmentBuffer(fragmentBuffer, 0, 1);
    drawQuad(**encoder, state);
    (*encoder)->endEncoding();
    (*encoder)->setLabel("Camera Render");
}

CameraComputer::CameraComputer()
{
    const std::pair<ComputeFunction, const char *> kernels[] = {{ComputeFunction::Luminance, "luminanceKernel"},
                                                                {ComputeFunction::DepthToGrayscale, "depthToGrayscale"},
                                                                {ComputeFunction::ColorInversion, "colorInversionKernel"}};
    // A kernel without a state gets no entry, and encode returns when it finds none.
    for (const auto &[function, name] : kernels)
        if (auto state = core::computeState(name))
            computeFunctionDict_[function] = std::move(state);
}

void CameraComputer::encode(ComputeFunction function, gpu::CommandBuffer &commandBuffer,
                            const std::shared_ptr<gpu::Texture> &source,
                            const std::shared_ptr<gpu::Texture> &destination, const void *bytes,
                            std::optional<std::size_t> length, const std::shared_ptr<gpu::Texture> &,
                            std::optional<float>, std::optional<float>)
{
    const auto it = computeFunctionDict_.find(function);
    if (it == computeFunctionDict_.end() || !source)
        return;
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder)
        return;
    // The grid covers the source's size, not the destination's.
    const auto groups = core::threadgroups(*it->second, source->size());
    (*encoder)->setComputePipelineState(it->second);
    (*encoder)->setTexture(source, 0);
    (*encoder)->setTexture(destination, 1);
    // Both are needed: a pointer without a length, or the reverse, leaves buffer index 0 unset.
    if (bytes && length)
        (*encoder)->setBytes(bytes, *length, 0);
    (*encoder)->dispatchThreadgroups(groups.groupCount, groups.threadCount);
    (*encoder)->endEncoding();
}

}  // namespace patinor
