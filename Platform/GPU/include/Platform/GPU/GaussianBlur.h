#pragma once
// A Gaussian blur (the platform's performance-shader blur): two passes, rows then
// columns; edges clamp. 8-bit four-channel textures (source and destination of one
// format) take a vectorised path that runs both passes in one dispatch (short kernels
// in 16-bit fixed point over cache-sized tiles; longer ones, on textures of 64 texels
// and more each way, on the picture halved as often as keeps the result within half a
// level of the exact blur and blurred there by a short kernel: from sigma 4.2 the rows
// alone, from 6.4 the whole picture once or more; long ones on smaller textures as
// fitted cubic runs); other formats go through an intermediate texture of 32-bit
// floats. The kernel is the normalised Gaussian of the given sigma truncated at
// ceil(3 sigma) texels each side, and 8-bit results are within one level of it (sigma
// ≤ 0 copies the source; a sigma that is not finite, or wider than the largest
// texture, encodes nothing).
//
// Memory beyond the textures (an intermediate for long kernels, the halved pictures,
// and a copy of the source for a short kernel in place) is reserved when a blur is encoded and given back when its command buffer
// has run; all of it together stays within a limit (1 GiB), and one block of at most
// 80 MiB is kept for the next blur.
//
// Thread rules: encode from one thread at a time; the blur keeps no per-call state.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Shader.h>

#include <expected>
#include <memory>
#include <vector>

namespace platform::gpu {

enum class GaussianBlurError {
    invalidSigma,        // not finite, or wider than the largest texture
    invalidTextures,     // missing, not 2-D, or of different sizes
    outOfMemory,         // no memory for the intermediate
    encoderUnavailable,  // the command buffer gave no encoder
};
const char *text(GaussianBlurError error);

class GaussianBlur {
public:
    // The widest blur: its kernel as wide as the largest texture.
    static constexpr float kMaxSigma = static_cast<float>(kMaxTextureSize2D) / 3.0f;
    static bool sigmaIsValid(float sigma);

    GaussianBlur(std::shared_ptr<Device> device, float sigma);

    float sigma() const { return sigma_; }
    // The one-sided weights w[0] (centre) … w[radius], summing with the mirrored side to 1.
    const std::vector<float> &weights() const { return weights_; }

    // Blurs `source` into `destination` (same size; 2-D). On an error nothing was
    // encoded and the destination stays as it is.
    std::expected<void, GaussianBlurError> encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                                                  const std::shared_ptr<Texture> &destination) const;
    // Blurs a texture in place.
    std::expected<void, GaussianBlurError> encodeInPlace(CommandBuffer &commandBuffer,
                                                         const std::shared_ptr<Texture> &texture) const
    {
        return encode(commandBuffer, texture, texture);
    }

    // The memory limits above (for tests: a low limit shows the out-of-memory path),
    // back to the defaults, and the bytes kept for the next blur now.
    static void setIntermediateLimits(std::size_t totalBytes, std::size_t keptBytes);
    static void resetIntermediateLimits();
    static std::size_t keptIntermediateBytes();
    // For tests: the loops blurs run (where the CPU has them; else the portable ones):
    // portable, AVX2, or the best there are (AVX2; the default).
    enum class Loops { portable, avx2, best };
    static void setLoops(Loops loops);

private:
    std::shared_ptr<Device> device_;
    float sigma_;
    std::vector<float> weights_;
    // The second for long kernels, the third for short ones, the fourth for long ones on
    // a smaller picture (GaussianBlur.cpp).
    std::shared_ptr<Buffer> weightBuffer_, polynomialBuffer_, fixedBuffer_, decimatedBuffer_;
    std::size_t decimatedLevels_ = 0;
    std::shared_ptr<ComputePipelineState> rows_, columns_, fourByte_;
};

// The double-precision reference: the same truncated kernel applied to 8-bit BGRA
// bytes (width × height, 4 bytes a texel), rounded once at the end.
std::vector<std::uint8_t> referenceGaussianBlurBGRA8(const std::vector<std::uint8_t> &bgra, std::size_t width,
                                                     std::size_t height, double sigma);

}  // namespace platform::gpu
