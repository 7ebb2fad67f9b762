#pragma once
// One effect node applied to a still image as an image filter of the image layer
// (input under kInputImageKey, outputImage()). The filter owns its command queue, its
// two working textures ("effect_texture_src", "effect_texture_dst", BGRA 8-bit, the
// size given at construction, whole pixels) and its global arguments; each output
// renders synchronously: the input drawn into the source texture, the node's passes,
// commit and wait. A single-input node renders the input; without an input a
// generator node renders alone; anything else gives nothing.
//
// Every output advances the filter's own time by 0.0333 (0.0333, 0.0666, … in float
// steps). The returned image is a copy: a later output does not change it.
//
// No output when: no size was given (or one that is not a finite number of whole
// pixels from 1 to 16384), the node has no kernel, the UV map of the type is missing,
// or the node renders neither way.
//
// Thread rules: one thread at a time; outputImage() blocks until the GPU work is done.

#include <Patinor/CustomLooks/CustomEffect.h>
#include <Patinor/EffectGraph/ComputeNode.h>
#include <Patinor/EffectGraph/EffectNode.h>
#include <Patinor/EffectGraph/UVMapper.h>

#include <Platform/Image/Image.h>

#include <memory>
#include <optional>

namespace patinor {

// A size in points (not yet whole pixels).
struct EffectFilterSize {
    double width = 0, height = 0;
};

class EffectFilter final : public platform::image::Filter {
public:
    static constexpr const char *kFilterName = "VantorEffectFilter";
    static constexpr float kTimeStep = 0.0333f;
    // Side of the largest working texture.
    static constexpr std::size_t kMaxSide = 16384;

    EffectFilter(const CustomEffect &effect, std::optional<EffectFilterSize> size, UVMapType uvMapType);
    EffectFilter(EffectNode::Ptr effectNode, std::optional<EffectFilterSize> size, UVMapType uvMapType);
    ~EffectFilter() override;

    std::optional<platform::image::Image> outputImage() const override;

    void setInputImage(std::optional<platform::image::Image> image);
    float intensity() const { return intensity_; }
    void setIntensity(float intensity) { intensity_ = intensity; }
    UVMapType uvMapType() const { return uvMapType_; }
    void setUVMapType(UVMapType type) { uvMapType_ = type; }
    float time() const { return time_; }
    const EffectNode::Ptr &effectNode() const { return effectNode_; }
    // The working size in pixels, once set up.
    std::optional<platform::gpu::Size> workingSize() const { return mtlSize_; }

private:
    bool makeWorkingTextures() const;

    EffectNode::Ptr effectNode_;
    float intensity_ = 0.5f;
    UVMapType uvMapType_;
    std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
    std::shared_ptr<platform::gpu::ArgumentEncoder> globalArgEncoder_;
    std::shared_ptr<platform::gpu::Buffer> globalArgBuffer_;
    std::unique_ptr<UVMapper> uvMapper_;
    std::optional<platform::gpu::Size> mtlSize_;
    std::optional<ThreadgroupSize> threadGroupSize_;
    mutable TexturePtr srcTexture_, dstTexture_;
    mutable float time_ = 0;
};

}  // namespace patinor
