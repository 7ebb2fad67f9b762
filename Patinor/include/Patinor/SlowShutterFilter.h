#pragma once
// Slow-shutter accumulation: every frame is folded into an accumulation texture
// and the folded result replaces the frame (light trails keep the brighter value,
// motion blur the running mean).
//
// Thread rules: drawn only on the frame engine's frame thread; the app adds and
// removes the filter through the chain.

#include <Patinor/PointFilter.h>

#include <cstdint>
#include <memory>

namespace platform::gpu {
class Texture;
}

namespace patinor {

class SlowShutterFilter : public VideoRenderFilter {
public:
    SlowShutterFilter(std::string fragmentFunction, std::string dualFragmentFunction);

    bool isCumulative() const override { return true; }
    std::string fragmentFunction() const override { return fragmentFunction_; }
    std::string dualFragmentFunction() const override { return dualFragmentFunction_; }
    // The running accumulation (rgba32Float, the working texture's size); none
    // before the first dual-target draw.
    const std::shared_ptr<platform::gpu::Texture> &accumulatedTexture() const { return accumulatedTexture_; }

    // Nothing without a state or an accumulation texture (this form never makes one).
    void encode(platform::gpu::RenderCommandEncoder &encoder) override;
    // Makes (or, for a new working size, replaces) the accumulation texture, zero
    // filled, then draws; nothing without a state or when the texture can't be made.
    void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;

protected:
    // Binds the subclass's own parameters before the draw; the base binds nothing.
    virtual void setBuffers(platform::gpu::RenderCommandEncoder &encoder);

private:
    void draw(platform::gpu::RenderCommandEncoder &encoder, const RenderState &state);

    std::string fragmentFunction_, dualFragmentFunction_;
    std::shared_ptr<platform::gpu::Texture> accumulatedTexture_;
};

class LightTrailsFilter final : public SlowShutterFilter {
public:
    LightTrailsFilter() : SlowShutterFilter("lightenAccumulatorFragment", "lightenAccumulatorDualFragment") {}
};

class MotionBlurFilter final : public SlowShutterFilter {
public:
    MotionBlurFilter() : SlowShutterFilter("averageAccumulatorFragment", "averageAccumulatorDualFragment") {}
    // How many times the filter has drawn.
    std::int64_t numFrames() const { return numFrames_; }

protected:
    // The 1-based count of this draw, 8 bytes at fragment buffer 0.
    void setBuffers(platform::gpu::RenderCommandEncoder &encoder) override;

private:
    std::int64_t numFrames_ = 0;
};

}  // namespace patinor
