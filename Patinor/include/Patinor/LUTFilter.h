#pragma once
// A 3-D colour look-up table applied as a point filter, with its intensity, and the
// colour spaces the table expects and produces.
//
// Thread rules: the app makes a new filter for every change of LUT or intensity and
// hands it to the frame engine instead of editing the one in use.

#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/PointFilter.h>
#include <Patinor/RenderFilter.h>

#include <memory>
#include <optional>
#include <string>

namespace lutrix {
class Cube;
}
namespace platform::gpu {
class Device;
}
namespace platform::media {
class PixelBuffer;
}

namespace patinor {

struct LUTSpecification {
    // The colour spaces are taken by reference and copied: moving a defaulted, empty
    // optional in trips GCC's -Wmaybe-uninitialized in optimised builds.
    LUTSpecification(std::shared_ptr<platform::gpu::Texture> lutTexture)
        : lutTexture(std::move(lutTexture))
    {
    }
    LUTSpecification(std::shared_ptr<platform::gpu::Texture> lutTexture,
                     const std::optional<PixelBufferColorSpace> &inputColorSpace,
                     const std::optional<PixelBufferColorSpace> &outputColorSpace = std::nullopt)
        : lutTexture(std::move(lutTexture)), inputColorSpace(inputColorSpace), outputColorSpace(outputColorSpace)
    {
    }

    // A 3-D texture whose width, height and depth are the table's edge length N.
    std::shared_ptr<platform::gpu::Texture> lutTexture;
    std::optional<PixelBufferColorSpace> inputColorSpace;
    std::optional<PixelBufferColorSpace> outputColorSpace;

    // Stamps the output colour space on the buffer when there is one.
    void applyColorTags(platform::media::PixelBuffer &pixelBuffer) const;
};

// The shaders' LUT parameters: 12 bytes, three floats.
struct LUTSamplingUniforms {
    float scale = 1;      // (N - 1) / N
    float offset = 0;     // 0.5 / N
    float intensity = 1;
};
static_assert(sizeof(LUTSamplingUniforms) == 12);

class MetalLUTFilter final : public VideoRenderFilter {
public:
    MetalLUTFilter(LUTSpecification lut, float intensity, PointFilterRenderPrecision precision);

    MetalFilterType identifier() const { return MetalFilterType::lut; }
    bool isCumulative() const override { return false; }
    std::string fragmentFunction() const override { return fragmentFunction_; }
    std::string dualFragmentFunction() const override { return dualFragmentFunction_; }
    const LUTSpecification &lutSpecification() const { return lutSpecification_; }
    const LUTSamplingUniforms &samplingUniforms() const { return samplingUniforms_; }
    float intensity() const { return samplingUniforms_.intensity; }

    // Nothing is drawn without a state or when the intensity is exactly 0.
    void encode(platform::gpu::RenderCommandEncoder &encoder) override;
    void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;

private:
    void draw(platform::gpu::RenderCommandEncoder &encoder, const RenderState &state);

    std::string fragmentFunction_, dualFragmentFunction_;
    LUTSpecification lutSpecification_;
    LUTSamplingUniforms samplingUniforms_;
};

// The render-filter form of a LUT: applies a cube in place to the chain's input
// (the original source, not the previous filter's result) and gives it back,
// through the image layer's "CIColorCubeWithColorSpace" filter rendered with
// MetalCore's image context (device RGB, at once, outside the command buffer). A
// texture the CPU cannot read (private storage) gets the same table as a render
// pass in the command buffer instead. The table is made once, as RGBA floats with
// alpha 1 whatever the entries' alpha. Offered by the framework; nothing in the
// camera path makes one.
class LUTFilter final : public MetalRenderFilter {
public:
    LUTFilter(const lutrix::Cube &cube, std::shared_ptr<platform::gpu::Device> device);

    MetalFilterType identifier() const override { return MetalFilterType::lut; }
    const std::optional<std::string> &title() const { return title_; }
    // The table; none for a cube without a size, with fewer than N^3 entries or with an
    // entry that is not finite.
    const std::shared_ptr<platform::gpu::Texture> &table() const { return table_; }
    // The image filter holding the table; null without a table.
    const std::shared_ptr<platform::image::Filter> &filter() const { return filter_; }

    // Applies the table to `inputTexture` in place (a render target) and gives it
    // back; without a table, or for a texture that can't be a render target, the
    // texture is given back untouched.
    TextureRef encode(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &inputTexture);
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                 platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource,
                                                 const TextureRef &previousOutput) override;

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::Texture> table_;
    std::shared_ptr<platform::image::Filter> filter_;
    std::optional<std::string> title_;
};

}  // namespace patinor
