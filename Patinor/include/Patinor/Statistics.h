#pragma once
// The viewfinder's statistics: the rotated 512 x 512 copy they are made from, the
// 16-bin luminance histogram for the engine's delegate, the RGB histogram view and
// the waveform view.
//
// Counts the CPU reads are never read while a later pass may be writing them: each
// histogram pass counts into its own buffer of a small ring (one per draw in flight
// and one more), and a reader takes the buffer of the latest completed pass.
//
// Thread rules: the passes are encoded on the viewfinder queue; completions run on the
// GPU queue's thread; the RGB view's sizing runs on the main thread (layout).

#include <Patinor/Converters.h>
#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/ScreenRenderers.h>

#include <Platform/GPU/ViewfinderShaders.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::gpu {
class Buffer;
class CaptureScope;
class ComputePipelineState;
}  // namespace platform::gpu

namespace patinor {

// Device orientations (the platform's raw values).
enum class DeviceOrientation : std::uint32_t {
    unknown = 0, portrait = 1, portraitUpsideDown = 2, landscapeLeft = 3, landscapeRight = 4, faceUp = 5, faceDown = 6
};

class WarpedScaleAndRotationRenderer {
public:
    WarpedScaleAndRotationRenderer();
    void initTextures(std::size_t outputSideLength);
    // The copy of `input` turned to the current orientation, or `input` itself when
    // the pass cannot be encoded (logged).
    TextureRef makeRotationPass(const TextureRef &input, platform::gpu::CommandBuffer &commandBuffer);
    DeviceOrientation currentRotation() const { return currentRotation_.load(); }
    void setCurrentRotation(DeviceOrientation o) { currentRotation_.store(o); }
    std::size_t maximumEdgeLength() const;
    TextureRef rotatedTexture() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::gpu::ComputePipelineState> rotationPipelineState_;
    TextureRef rotatedTexture_;
    std::optional<ThreadgroupSize> threadSize_;
    std::size_t maximumEdgeLength_ = 960;
    std::atomic<DeviceOrientation> currentRotation_{DeviceOrientation::unknown};
    std::shared_ptr<platform::gpu::CaptureScope> captureScope_;  // "Rotation Renderer"
};

// A ring of count buffers: the pass in flight writes one, readers take the latest
// completed one.
class CountBufferRing {
public:
    CountBufferRing(std::size_t length, std::size_t count);
    // The buffer for the next pass and its index; none when the buffers cannot be made.
    std::optional<std::pair<std::size_t, std::shared_ptr<platform::gpu::Buffer>>> next();
    void completed(std::size_t index);
    // The buffer of the latest completed pass, or null before any completed.
    std::shared_ptr<platform::gpu::Buffer> latestCompleted() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<platform::gpu::Buffer>> buffers_;
    std::size_t nextIndex_ = 0;
    std::optional<std::size_t> latest_;
};

class HistogramRenderer {
public:
    HistogramRenderer();
    // Counts the luma of `input` (leaving it as it is) and hands the 16 fractions to
    // `completion` on the GPU queue's thread once the buffer has completed.
    void processHistogram(const TextureRef &input, platform::gpu::CommandBuffer &commandBuffer,
                          std::function<void(std::vector<float>)> completion);
    // The 16 bins of 256 counts, as fractions of their sum.
    static std::vector<float> binnedFractions(const std::uint32_t *counts);

private:
    std::optional<platform::gpu::ImageHistogram> histCalculation_;
    std::shared_ptr<CountBufferRing> ring_;
    std::shared_ptr<platform::gpu::CaptureScope> captureScope_;  // "Histogram"
};

class RGBHistogramMetalRenderer final : public ScreenRenderer {
public:
    static constexpr std::size_t bucketsPerChannel = 256, totalChannels = 3, bucketInset = 1, numAverageSamples = 30;

    // (Re)makes the picture, the counts and the dispatch sizes for the view's size.
    void initComputePipelineState();
    // Smallest and largest count of bins 1 to 253 of each channel, averaged over the
    // last 30 frames once there are 30.
    std::pair<std::int32_t, std::int32_t> getMinMax(const std::uint32_t *counts);
    void render(const MetalRenderContext &context, platform::gpu::CommandBuffer &commandBuffer,
                const TextureRef &inTexture) override;
    void drawableSizeWillChange(platform::gpu::RenderView &view, platform::gpu::ViewSize size) override;
    TextureRef outputTexture() const;
    // The counts the next picture is scaled by (the latest completed pass), for tests.
    std::shared_ptr<platform::gpu::Buffer> countsForScaling() const;

private:
    friend class ScreenRenderer;
    explicit RGBHistogramMetalRenderer(std::shared_ptr<platform::gpu::RenderView> view);
    void afterConfigure() override;

    mutable std::mutex mutex_;
    TextureRef outputTexture_;
    std::optional<ThreadgroupSize> threadgroupSize_;
    std::optional<platform::gpu::ImageHistogram> histogram_;
    std::shared_ptr<CountBufferRing> ring_;
    std::shared_ptr<platform::gpu::ComputePipelineState> drawHistogramPipelineState_;
    CameraRender renderer_;
    std::deque<std::int32_t> lastMin_, lastMax_;
    std::shared_ptr<platform::gpu::CaptureScope> captureScope_;  // "RGB Histogram Metal"
};

// The 24-byte parameter block of the waveform kernels.
struct WaveformUniforms {
    std::uint32_t numColumns = 256;
    std::uint32_t binsPerColumn = 128;
    std::uint16_t lumaWeights[3] = {};
    std::uint16_t padding = 0;
    std::int64_t transferFunctionType = 1;
};
static_assert(sizeof(WaveformUniforms) == 24);
WaveformUniforms makeWaveformUniforms(const PixelBufferColorSpace &colorSpace);

class WaveformMetalPass {
public:
    static constexpr std::size_t numColumns = 256, binsPerColumn = 128;
    WaveformMetalPass();
    void updateUniforms(const PixelBufferColorSpace &colorSpace);
    std::optional<WaveformUniforms> uniforms() const;
    // The 256 x 128 picture of `input`, or null when the pass cannot be encoded.
    TextureRef makeWaveformPass(platform::gpu::CommandBuffer &commandBuffer, const TextureRef &inputTexture);

private:
    std::shared_ptr<platform::gpu::ComputePipelineState> clear_, calculate_, copy_;
    std::optional<ThreadgroupSize> clearSize_, copySize_;
    mutable std::mutex mutex_;
    std::optional<WaveformUniforms> uniforms_;
    std::shared_ptr<platform::gpu::Buffer> waveformBuffer_;
    TextureRef outputTexture_;
};

class WaveformRenderer final : public ScreenRenderer {
public:
    WaveformMetalPass &waveformPass() { return waveformPass_; }
    void render(const MetalRenderContext &context, platform::gpu::CommandBuffer &commandBuffer,
                const TextureRef &inTexture) override;

private:
    friend class ScreenRenderer;
    explicit WaveformRenderer(std::shared_ptr<platform::gpu::RenderView> view);
    WaveformMetalPass waveformPass_;
    CameraRender renderer_;
};

}  // namespace patinor
