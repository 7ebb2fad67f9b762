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

namespace platform::media {
class PixelBuffer;
}

namespace patinor {

struct LUTSpecification {
    LUTSpecification(std::shared_ptr<platform::gpu::Texture> lutTexture,
                     std::optional<PixelBufferColorSpace> inputColorSpace = std::nullopt,
                     std::optional<PixelBufferColorSpace> outputColorSpace = std::nullopt)
        : lutTexture(std::move(lutTexture)), inputColorSpace(std::move(inputColorSpace)),
          outputColorSpace(std::move(outputColorSpace))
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
    MetalLUTFilter(LUTSpecification specification, float intensity, PointFilterRenderPrecision precision);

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

}  // namespace patinor
