#pragma once
// The conversions around the frame engine's filter chain, each one full-frame draw
// into render targets the frame engine sets up (YCbCr to RGB, RGB back to luma and
// to subsampled chroma, a plain scaled copy), and two passes of the viewfinder's
// analysis renderers (CameraRender, CameraComputer).
//
// Thread rules: the converters are used from the frame engine's frame thread only;
// CameraRender and CameraComputer from the viewfinder's render queue.

#include <Patinor/FilterTypes.h>
#include <Patinor/PointFilter.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::gpu {
class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Texture;
struct RenderPassDescriptor;
}  // namespace platform::gpu

namespace patinor {

class YCbCrConverter final : public MetalPointFilterWithContext,
                             public SingleTargetPointFilter,
                             public DualYRGBMetalPointFilter {
public:
    explicit YCbCrConverter(PointFilterRenderPrecision precision);
    bool isCumulative() const override { return false; }
    std::string fragmentFunction() const override { return fragmentFunction_; }
    std::string dualFragmentFunction() const override { return dualFragmentFunction_; }
    using DualTargetPointFilter::updatePipelineState;
    using SingleTargetPointFilter::updatePipelineState;
    using SingleTargetPointFilter::vertexFunction;

    // Textures 0 luma and 1 chroma, the 64-byte conversion record -> attachment 0.
    void encode(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;
    // Luma read from attachment 0, chroma texture 0 -> RGB attachment 1.
    void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;

private:
    std::string fragmentFunction_, dualFragmentFunction_;
};

class RGBToYConverter final : public DualYRGBMetalPointFilter {
public:
    explicit RGBToYConverter(std::string dualFragmentFunction = "rgbToYDualFragment_half");
    bool isCumulative() const override { return false; }
    std::string dualFragmentFunction() const override { return dualFragmentFunction_; }
    // RGB attachment 1 -> luma attachment 0, with the 32-byte luma record.
    void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;

private:
    std::string dualFragmentFunction_;
};

class RGBToCbCrSubsamplingConverter final : public MetalPointFilterWithContext, public SingleTargetPointFilter {
public:
    explicit RGBToCbCrSubsamplingConverter(std::string fragmentFunction = "rgbToCbCrFragment_half");
    bool isCumulative() const override { return false; }
    std::string fragmentFunction() const override { return fragmentFunction_; }
    // Texture 0 the context's RGB texture -> attachment 0 the chroma plane.
    void encode(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;

private:
    std::string fragmentFunction_;
};

class FastScaleRenderer final : public MetalPointFilterWithContext, public SingleTargetPointFilter {
public:
    bool isCumulative() const override { return false; }
    std::string fragmentFunction() const override { return "displayTexture"; }
    // Texture 0 the context's RGB texture -> attachment 0 (any size). Without a
    // state it draws nothing and says nothing.
    void encode(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;
};

class CameraRender {
public:
    CameraRender();
    // Draws `texture` into the pass of `descriptor` with the display functions;
    // AnamorphicVideo draws nothing.
    void encode(const MetalRenderFilterType &filterType, platform::gpu::CommandBuffer &commandBuffer,
                const platform::gpu::RenderPassDescriptor &descriptor,
                const std::shared_ptr<platform::gpu::Texture> &texture,
                const std::shared_ptr<platform::gpu::Buffer> &fragmentBuffer = nullptr);

private:
    RenderState defaultRenderPipelineState_;
    RenderState anamorphicPhotoRenderPipelineState_;
};

enum class ComputeFunction : std::uint8_t { Luminance, DepthToGrayscale, ColorInversion };

class CameraComputer {
public:
    CameraComputer();
    // One compute pass of the function's kernel from `source` (texture 0) into
    // `destination` (texture 1); bytes go at buffer index 0 when both bytes and
    // length are given. minTexture, minFloat and maxFloat are accepted and unused.
    void encode(ComputeFunction function, platform::gpu::CommandBuffer &commandBuffer,
                const std::shared_ptr<platform::gpu::Texture> &source,
                const std::shared_ptr<platform::gpu::Texture> &destination, const void *bytes = nullptr,
                std::optional<std::size_t> length = std::nullopt,
                const std::shared_ptr<platform::gpu::Texture> &minTexture = nullptr,
                std::optional<float> minFloat = std::nullopt, std::optional<float> maxFloat = std::nullopt);

private:
    std::map<ComputeFunction, std::shared_ptr<platform::gpu::ComputePipelineState>> computeFunctionDict_;
};

}  // namespace patinor
