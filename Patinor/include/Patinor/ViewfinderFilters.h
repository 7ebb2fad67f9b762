#pragma once
// The viewfinder's render filters: lens correction of the add-on fisheye lenses,
// rotation of stills to their upright orientation, clipping zebras and focus
// peaking. Each is one or two compute passes from its input into a texture it owns,
// and gives its input unchanged when it cannot encode.
//
// Thread rules: encode runs on the thread of the engine that holds the chain (the
// viewfinder queue); the overlay switches and the peaking colour may be set from any
// thread and are read whole once per frame.

#include <Patinor/Color.h>
#include <Patinor/RenderFilter.h>

#include <Platform/GPU/ViewfinderShaders.h>

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform::gpu {
class ComputePipelineState;
}

namespace patinor {

enum class LensForDistortionCorrectionType : std::uint8_t { Fisheye15mm = 0, Fisheye14mm = 1 };
// "FISHEYE 15MM", "FISHEYE 14MM".
std::string_view description(LensForDistortionCorrectionType type);

// k1, k2, k3 of a lens on a phone model (marketing name); the last row of the table
// for models it does not list.
std::array<float, 3> distortionCoefficients(LensForDistortionCorrectionType type, std::string_view modelName);

// The 28-byte parameter block of "distortionCorrectionKernel".
struct LensCorrectionUniforms {
    float scaled[3];  // k × strength × 2.25
    float raw[3];
    std::uint8_t lensType;
    std::uint8_t padding[3];
};
static_assert(sizeof(LensCorrectionUniforms) == 28);
LensCorrectionUniforms makeLensCorrectionUniforms(LensForDistortionCorrectionType type, float strength,
                                                  std::string_view modelName);

class LensCorrectionFilter final : public MetalRenderFilter {
public:
    LensCorrectionFilter(float strength, LensForDistortionCorrectionType lensType);
    MetalFilterType identifier() const override { return MetalFilterType::lensCorrection; }
    float strength() const { return strength_; }
    LensForDistortionCorrectionType lensType() const { return lensType_; }
    // Works on previousOutput; the model is read at every encode.
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                 platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource,
                                                 const TextureRef &previousOutput) override;
    const TextureRef &correctedTexture() const { return correctedTexture_; }
    std::optional<ThreadgroupSize> threadgroupSize() const { return threadgroupSize_; }

private:
    float strength_;
    LensForDistortionCorrectionType lensType_;
    std::optional<ThreadgroupSize> threadgroupSize_;
    std::optional<platform::gpu::Size> previousSize_;
    TextureRef correctedTexture_;
};

// Turns an image upright by its still-image orientation code (0 up … 7 right
// mirrored; 2, 3, 6 and 7 swap width and height).
class RotationRenderer final : public MetalRenderFilter {
public:
    explicit RotationRenderer(std::int64_t rotation);
    MetalFilterType identifier() const override { return MetalFilterType::rotation; }
    std::uint32_t rotation() const { return rotation_; }
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                 platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource,
                                                 const TextureRef &previousOutput) override;
    const TextureRef &outputTexture() const { return outputTexture_; }
    std::optional<ThreadgroupSize> threadgroupSize() const { return threadgroupSize_; }

private:
    std::uint32_t rotation_;
    std::optional<ThreadgroupSize> threadgroupSize_;
    std::optional<platform::gpu::Size> previousSize_;
    TextureRef outputTexture_;
};

// Marks clipped highlights and shadows of the unfiltered picture over the picture so far.
class ZebraStripeRenderer final : public MetalRenderFilter {
public:
    static constexpr float defaultLowThreshold = 0.1f;
    static constexpr float defaultHighThreshold = 0.9f;

    ZebraStripeRenderer();
    MetalFilterType identifier() const override { return MetalFilterType::zebraStripe; }
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                 platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource,
                                                 const TextureRef &previousOutput) override;

    bool highlightClippingEnabled() const { return highlight_.load(); }
    void setHighlightClippingEnabled(bool on) { highlight_.store(on); }
    bool shadowClippingEnabled() const { return shadow_.load(); }
    void setShadowClippingEnabled(bool on) { shadow_.store(on); }
    // The thresholds passed at the last encode.
    float lowThreshold() const { return lowThreshold_; }
    float highThreshold() const { return highThreshold_; }
    // Made by the viewfinder engine's configure.
    void setOutput(TextureRef texture, std::optional<ThreadgroupSize> threadgroupSize);
    TextureRef outputTexture() const;

    // What the next encode would pass to its kernel, for a pass that draws the zebras
    // together with another (focus peaking's): the output, its dispatch, the time and
    // the thresholds (noted as an encode notes them). Nothing where encode would leave
    // the picture as it is.
    struct PassArguments {
        TextureRef output;
        ThreadgroupSize size;
        float time, low, high;
    };
    std::optional<PassArguments> passArguments(const MetalRenderContext &context);

private:
    std::shared_ptr<platform::gpu::ComputePipelineState> zebraPipelineState_;
    std::atomic<bool> highlight_{false}, shadow_{false};
    float time_ = 0, lowThreshold_ = defaultLowThreshold, highThreshold_ = defaultHighThreshold;
    mutable std::mutex mutex_;
    TextureRef outputTexture_;
    std::optional<ThreadgroupSize> threadgroupSize_;
};

class CountBufferRing;

// Marks sharp edges of the unfiltered picture in a colour: a 3 x 3 high-pass, then a
// threshold over the picture so far.
//
// The threshold follows the picture's noise unless one is fixed: each frame counts its
// high-pass result (a 256-bin histogram per channel), and the next frame's threshold is
// kNoiseMultiple times the noise those counts show (the 75th percentile of the clamped
// high-pass is 0.6745 of its standard deviation for noise, which is symmetric), within
// [kMinimumThreshold, kMaximumThreshold]. A clean picture so marks edges of modest
// contrast and slightly soft ones, while sensor noise of 12 codes marks well under 1 %.
// The first frame, before any count, uses kMaximumThreshold.
class FocusPeakingRenderer final : public MetalRenderFilter {
public:
    static constexpr float highPassMatrix[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    static constexpr float kMinimumThreshold = 0.15f, kMaximumThreshold = 1.0f, kNoiseMultiple = 2.7f;

    FocusPeakingRenderer();
    ~FocusPeakingRenderer() override;
    MetalFilterType identifier() const override { return MetalFilterType::focusPeaking; }
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                 platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource,
                                                 const TextureRef &previousOutput) override;

    Color peakingColor() const;
    void setPeakingColor(Color color);
    // The high-pass luma (0 … 1) from which a pixel marks; lower marks softer edges and
    // more noise. None (the default): chosen per frame as above. Values that are not
    // finite are ignored.
    std::optional<float> fixedThreshold() const;
    void setPeakingThreshold(std::optional<float> threshold);
    // The threshold the last encode used (kMaximumThreshold before any).
    float peakingThreshold() const { return lastThreshold_.load(); }
    // The threshold for a frame after one whose high-pass counted `counts` (3 x 256:
    // red, green, blue bins of the clamped high-pass).
    static float automaticThreshold(const std::uint32_t *counts);
    void setTextures(TextureRef sharpened, TextureRef output, std::optional<ThreadgroupSize> threadgroupSize);
    TextureRef outputTexture() const;

    // Focus peaking followed by `zebras` in one pass into the zebras' output (or into
    // `into`, a texture of the picture's size and format such as the view's drawable),
    // as encode and then zebras.encode give it (8-bit BGRA pictures of one size);
    // nothing encoded and no texture where the one pass cannot take them.
    std::optional<TextureRef> encodeWithZebras(const MetalRenderContext &context,
                                               platform::gpu::CommandBuffer &commandBuffer,
                                               const TextureRef &originalSource, const TextureRef &previousOutput,
                                               ZebraStripeRenderer &zebras, const TextureRef &into = nullptr);

private:
    struct Encoding {
        TextureRef sharpened, output;
        std::optional<ThreadgroupSize> size;
        std::uint32_t colour;
    };
    Encoding encoding() const;
    void countedFor(platform::gpu::CommandBuffer &commandBuffer, std::size_t index) const;
    bool takesOnePass(const TextureRef &original, const TextureRef &previous, const TextureRef &output) const;
    bool encodeOnePass(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &original,
                       const TextureRef &previous, const TextureRef &output, const ThreadgroupSize &size,
                       std::uint32_t colour, const ZebraStripeRenderer::PassArguments *zebras);
    float chooseThreshold() const;

    std::shared_ptr<platform::gpu::ComputePipelineState> thresholdPipelineState_;
    // The three passes in one for 8-bit BGRA pictures of the textures' size.
    std::shared_ptr<platform::gpu::ComputePipelineState> onePassPipelineState_;
    std::optional<platform::gpu::ImageConvolution> highPassFilter_;
    std::optional<platform::gpu::ImageHistogram> highPassCounts_;
    std::shared_ptr<CountBufferRing> countRing_;
    std::atomic<float> lastThreshold_{kMaximumThreshold};
    mutable std::mutex mutex_;
    Color peakingColor_{0, 1, 0, 1};
    std::optional<float> fixedThreshold_;
    TextureRef sharpenedTexture_, outputTexture_;
    std::optional<ThreadgroupSize> threadgroupSize_;
};

}  // namespace patinor
