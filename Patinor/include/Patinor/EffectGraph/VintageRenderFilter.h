#pragma once
// The chain render filter: renders an effect chain over one texture per frame, in
// place. It owns what the chain's nodes share for a frame: a scratch texture of the
// frame's size ("main temp texture", zeroed when made), the threadgroup size (from
// the grain kernel, once per size) and the global arguments (the chain clock's time
// at argument 0, the global intensity at 1). Each node renders from the frame into
// the scratch texture, which is copied back, so the next node sees the result; a
// node that encoded nothing is not copied back (the frame keeps what it had).
//
// Effects off: only the frame-system nodes run. The orientation lock is handed to the
// frame nodes every frame. Photo output is cropped to the first look that crops. The
// performance mode switches the noise caches of the chain's noise nodes. After every
// frame that reached its passes the chain's clock advances by 0.0333 × speed.
//
// A frame whose size differs from the last one (the first frame too) empties the
// noise caches, remakes the scratch texture and the threadgroups, holding the set-up
// lock for that frame. A frame of a size the device refuses, or without its UV map,
// is returned untouched and the clock does not move. So is a frame for which the
// chain's working set passes its limit (EffectChain::checkFrame): no node renders, the
// refusal is logged once per size and kept (lastRefusal()).
//
// Thread rules: encode on one thread at a time (the frame engine's render thread or
// the caller of the image filter); setters on that thread between frames. Encoding
// never waits for the GPU.

#include <Patinor/EffectGraph/ComputeNode.h>
#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/UVMapper.h>
#include <Patinor/RenderFilter.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace patinor {

enum class RenderDestination { viewfinder, videoPreview, videoOutput, photoOutput };

enum class VintageRenderFilterError {
    grainKernelUnavailable,  // the template kernel, its global-argument encoder or buffer cannot be made
    uvMapsUnavailable,       // the UV-map buffers cannot be made
};
const char *text(VintageRenderFilterError error);

class VintageRenderFilter final : public MetalRenderFilter {
public:
    enum class PerformanceMode { performance, quality };
    static constexpr float kFrameTimeInc = EffectClock::kFrameTimeIncrement;

    // Null chain: an empty one.
    static std::expected<std::shared_ptr<VintageRenderFilter>, VintageRenderFilterError> make(
        std::shared_ptr<EffectChain> effectChain);

    // The time of the shared clock (every chain on it), settable.
    static float frameTime() { return EffectClock::shared()->time(); }
    static void setFrameTime(float time) { EffectClock::shared()->set(time); }

    MetalFilterType identifier() const override { return MetalFilterType::vintageEffect; }
    // The frame pass in place on `originalSource` for the viewfinder (no crop).
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &context,
                                                 platform::gpu::CommandBuffer &commandBuffer,
                                                 const TextureRef &originalSource,
                                                 const TextureRef &previousOutput) override;
    // The frame pass; for photo output the texture cropped to the first croppable look
    // (a new texture), otherwise the input.
    TextureRef encode(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &inputTexture, UVMapType uvMapType,
                      RenderDestination renderDest);

    // Asks every generative node of the chain for a new variant.
    void regenerate();

    PerformanceMode performanceMode() const { return performanceMode_; }
    void setPerformanceMode(PerformanceMode mode);
    const std::shared_ptr<EffectChain> &effectChain() const { return effectChain_; }
    void setEffectChain(std::shared_ptr<EffectChain> chain);
    bool lockEffectOrientation() const { return lockEffectOrientation_; }
    void setLockEffectOrientation(bool lock) { lockEffectOrientation_ = lock; }
    float timeIncrementMultiplier() const { return timeIncrementMultiplier_; }
    void setTimeIncrementMultiplier(float multiplier) { timeIncrementMultiplier_ = multiplier; }
    bool enableEffects() const { return enableEffects_; }
    void setEnableEffects(bool enable) { enableEffects_ = enable; }
    UVMapType uvMapType() const { return uvMapType_; }
    void setUVMapType(UVMapType type) { uvMapType_ = type; }
    RenderDestination renderDest() const { return renderDest_; }
    // Why the last frame was not rendered (the chain's working set), or none.
    const std::optional<EffectChainFrameRefusal> &lastRefusal() const { return lastRefusal_; }

    // For tests: the scratch texture, the threadgroups and the size of the last frame.
    const TexturePtr &tempTexture() const { return tempTexture_; }
    const std::optional<ThreadgroupSize> &threadgroupSize() const { return threadgroupSize_; }
    const std::optional<platform::gpu::Size> &lastInputSize() const { return lastInputSize_; }

private:
    VintageRenderFilter() = default;
    void framePass(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &frame);
    TextureRef cropForPhoto(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &frame);
    void applyPerformanceMode();

    PerformanceMode performanceMode_ = PerformanceMode::performance;
    std::shared_ptr<EffectChain> effectChain_;
    std::unique_ptr<UVMapper> uvMapper_;
    UVMapType uvMapType_ = UVMapType::CamVideoPortrait;
    bool lockEffectOrientation_ = false;
    RenderDestination renderDest_ = RenderDestination::viewfinder;
    TexturePtr tempTexture_;
    std::optional<ThreadgroupSize> threadgroupSize_;
    std::shared_ptr<platform::gpu::ArgumentEncoder> globalArgEncoder_;
    std::shared_ptr<platform::gpu::Buffer> globalArgBuffer_;
    std::shared_ptr<platform::gpu::ComputePipelineState> templatePipeline_;
    float timeIncrementMultiplier_ = 1.0f;
    std::optional<platform::gpu::Size> lastInputSize_;
    bool enableEffects_ = true;
    std::optional<EffectChainFrameRefusal> lastRefusal_;
    std::mutex setupMutex_;  // held across a frame whose size changed
};

}  // namespace patinor
