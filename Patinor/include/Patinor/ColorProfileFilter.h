#pragma once
// The colour-profile point filter (the flat or log-like look of a ColorProfile) and
// the transfer-function filter the LUT preview uses on its own.

#include <Patinor/ColorProfile.h>
#include <Patinor/PointFilter.h>

#include <cstdint>

namespace patinor {

class ColorProfileRenderFilter final : public VideoRenderFilter {
public:
    explicit ColorProfileRenderFilter(ColorProfile colorProfileType);

    bool isCumulative() const override { return false; }
    std::string fragmentFunction() const override { return "colorProfileFragment"; }
    std::string dualFragmentFunction() const override { return "colorProfileDualFragment"; }
    const ColorProfileBuffer &colorProfile() const { return colorProfile_; }

    // The 16 bytes of the parameters at fragment buffer 0; nothing without a state.
    void encode(platform::gpu::RenderCommandEncoder &encoder) override;
    void encodeYRGB(platform::gpu::RenderCommandEncoder &encoder, const VideoRenderContext &context) override;

private:
    ColorProfileBuffer colorProfile_;
};

// Transfer-function codes shared with the shaders (a 64-bit integer, little-endian
// in parameter blocks): 1 BT.709, 3 BT.2100 HLG, 5 Apple Log, 4 the encoding the LUT
// preview applies to linear BT.2020 colours.
using TransferFunctionType = std::int64_t;

class TransferFunctionFilter final : public ContextlessMetalPointFilter, public SingleTargetPointFilter {
public:
    explicit TransferFunctionFilter(TransferFunctionType type) : type_(type) {}

    bool isCumulative() const override { return false; }
    std::string fragmentFunction() const override { return "transferFunctionFragment"; }
    TransferFunctionType type() const { return type_; }
    void setType(TransferFunctionType type) { type_ = type; }

    // The 8 bytes of the code at fragment buffer 0; nothing without a state.
    void encode(platform::gpu::RenderCommandEncoder &encoder) override;

private:
    TransferFunctionType type_;
};

}  // namespace patinor
