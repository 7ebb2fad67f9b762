#pragma once
// A Gaussian blur (the platform's performance-shader blur): two passes, rows then
// columns, with an intermediate in 32-bit floats; edges clamp. 8-bit four-channel
// textures (source and destination of one format) take a vectorised path that runs
// both passes in one dispatch. The kernel is the
// normalised Gaussian of the given sigma truncated at ceil(3 sigma) texels each side
// (sigma ≤ 0 copies the source).
//
// Thread rules: encode from one thread at a time; the blur keeps no per-call state.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Shader.h>

#include <memory>
#include <vector>

namespace platform::gpu {

class GaussianBlur {
public:
    GaussianBlur(std::shared_ptr<Device> device, float sigma);

    float sigma() const { return sigma_; }
    // The one-sided weights w[0] (centre) … w[radius], summing with the mirrored side to 1.
    const std::vector<float> &weights() const { return weights_; }

    // Blurs `source` into `destination` (same size; 2-D). False when nothing was
    // encoded (sizes differ, no intermediate texture, no encoder).
    bool encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                const std::shared_ptr<Texture> &destination) const;
    // Blurs a texture in place (the intermediate holds the rows).
    bool encodeInPlace(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &texture) const
    {
        return encode(commandBuffer, texture, texture);
    }

private:
    std::shared_ptr<Device> device_;
    float sigma_;
    std::vector<float> weights_;
    std::shared_ptr<Buffer> weightBuffer_, polynomialBuffer_;  // the second for long kernels (GaussianBlur.cpp)
    std::shared_ptr<ComputePipelineState> rows_, columns_, fourByte_;
};

// The double-precision reference: the same truncated kernel applied to 8-bit BGRA
// bytes (width × height, 4 bytes a texel), rounded once at the end.
std::vector<std::uint8_t> referenceGaussianBlurBGRA8(const std::vector<std::uint8_t> &bgra, std::size_t width,
                                                     std::size_t height, double sigma);

}  // namespace platform::gpu
