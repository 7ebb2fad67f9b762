/*
 * Applies 3D colour lookup tables to a frame. MetalLUTFilter binds a ready table and its sampling
 * numbers and draws into an encoder that the caller opened, in a one-target or a luma-and-RGB
 * form. LUTFilter builds the table from a parsed cube and then changes the input texture in place,
 * through an image filter if there is one and otherwise through a pass that uses MetalLUTFilter. A
 * cube that cannot be used leaves the table empty, and encode then returns its input unchanged.
 */
#include <Patinor/LUTFilter.h>

#include <Lutrix/Cube.h>
#include <Patinor/MetalCore.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>

#include <cmath>
#include <vector>

namespace patinor {

namespace gpu = platform::gpu;

void LUTSpecification::applyColorTags(platform::media::PixelBuffer &pixelBuffer) const
{
    if (outputColorSpace)
        outputColorSpace->applyTo(pixelBuffer);
}

MetalLUTFilter::MetalLUTFilter(LUTSpecification lut, float intensity, PointFilterRenderPrecision precision)
    : fragmentFunction_("lutFragment" + std::string(suffix(precision))),
      dualFragmentFunction_("dualLUTFragment" + std::string(suffix(precision))),
      lutSpecification_(std::move(lut))
{
    const float n = lutSpecification_.lutTexture ? float(lutSpecification_.lutTexture->depth()) : 1.0f;
    // Scale and offset map 0..1 onto the centres of the first and last texels, so the ends of the
    // table are met exactly. For n = 33 they are 32/33 and 0.5/33: 0 gives 0.0152 and 1 gives
    // 0.9848, which is 32.5/33. Without a table n is 1 and the scale is 0.
    samplingUniforms_ = {(n - 1.0f) / n, 0.5f / n, intensity};
}

void MetalLUTFilter::draw(gpu::RenderCommandEncoder &encoder, const RenderState &state)
{
    // At intensity 0 the draw is skipped and the attachments keep their colours.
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

LUTFilter::LUTFilter(const lutrix::Cube &cube, std::shared_ptr<gpu::Device> device)
    : device_(std::move(device)), title_(cube.title())
{
    const std::uint64_t n = cube.size3D().value_or(0);
    // The bound on n is tested before n is cubed, so a huge size does not reach the product.
    if (!device_ || n == 0 || n > gpu::kMaxTextureSize3D || cube.values().size() < n * n * n)
        return;
    std::vector<float> rgba;
    rgba.reserve(n * n * n * 4);
    for (std::size_t i = 0; i < n * n * n; ++i) {
        const auto &v = cube.values()[i];
        // A NaN or an infinity would spread to every pixel it is blended into: no table.
        if (!std::isfinite(v.red()) || !std::isfinite(v.green()) || !std::isfinite(v.blue()))
            return;
        rgba.insert(rgba.end(), {v.red(), v.green(), v.blue(), 1.0f});
    }
    auto texture = device_->makeTexture(gpu::TextureDescriptor::texture3D(gpu::PixelFormat::rgba32Float, n, n, n));
    // A texel is four floats or 16 bytes, so a row is n * 16, 528 bytes for n = 33. The upload
    // reads rgba and has to come before the move into filter_ below.
    if (texture && (*texture)->replaceRegion(gpu::makeRegion(n, n, n), 0, rgba.data(), n * 16))
        table_ = *texture;
    if (!table_)
        return;
    filter_ = platform::image::Filter::make("CIColorCubeWithColorSpace");
    if (filter_) {
        filter_->setValue("inputCubeDimension", std::int64_t(n));
        filter_->setValue("inputCubeData", std::move(rgba));
        filter_->setValue("inputColorSpace", MetalCore::shared().colorSpace());
    }
}

TextureRef LUTFilter::encode(gpu::CommandBuffer &commandBuffer, const TextureRef &inputTexture)
{
    if (!table_ || !inputTexture || !gpu::contains(inputTexture->usage(), gpu::TextureUsage::renderTarget))
        return inputTexture;
    const auto &core = MetalCore::shared();
    if (filter_) {
        if (auto image = platform::image::Image::fromTexture(*inputTexture, core.colorSpace())) {
            filter_->setValue(platform::image::kInputImageKey, std::move(*image));
            if (auto output = filter_->outputImage())
                (void)core.ciContext()->render(*output, *inputTexture,
                                               {0, 0, int(inputTexture->width()), int(inputTexture->height())},
                                               core.colorSpace());
            // Overwrites the image so that filter_ does not hold on to it between calls.
            filter_->setValue(platform::image::kInputImageKey, std::int64_t(0));
            return inputTexture;
        }
    }
    MetalLUTFilter lut(LUTSpecification(table_), 1.0f, PointFilterRenderPrecision::float_);
    lut.updatePipelineState(inputTexture->pixelFormat());
    if (!lut.pipelineState())
        return inputTexture;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = inputTexture;
    // MetalLUTFilter binds no texture but the table, so the input's colours have to be loaded into
    // the attachment for the lookup to read them.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::load;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
    if (!encoder)
        return inputTexture;
    lut.encode(**encoder);
    (*encoder)->endEncoding();
    return inputTexture;
}

std::expected<TextureRef, MetalError> LUTFilter::encode(const MetalRenderContext &, gpu::CommandBuffer &commandBuffer,
                                                        const TextureRef &originalSource, const TextureRef &)
{
    // The context and the second texture are not used, and this overload returns no MetalError.
    return encode(commandBuffer, originalSource);
}

}  // namespace patinor
