/*
 * Measures pictures and charts the result: a scaled and rotated copy, a 16-bin luma histogram, an
 * RGB histogram view and a waveform view. Each pass is encoded on the caller's command buffer, so
 * its counts exist only once that buffer has completed. Counts that the CPU reads go through
 * CountBufferRing: next gives a buffer to write, the completed handler reports it, and
 * latestCompleted serves readers. The waveform keeps its counts on the GPU. Textures, thread sizes
 * and uniforms that can be replaced are copied out under a mutex before encoding.
 */
#include <Patinor/Statistics.h>

#include <Patinor/MetalCore.h>

#include "FrameEngine/Core.h"
#include "FrameEngine/FrameLog.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace patinor {

namespace gpu = platform::gpu;

namespace {

// A labelled GPU capture scope (for frame captures in the GPU tools).
std::shared_ptr<gpu::CaptureScope> makeCaptureScope(const char *label)
{
    auto scope = std::make_shared<gpu::CaptureScope>();
    scope->setLabel(label);
    return scope;
}

// Holds a scope open for one pass, whichever way the pass ends.
class InScope {
public:
    explicit InScope(gpu::CaptureScope &scope) : scope_(scope) { scope_.beginScope(); }
    ~InScope() { scope_.endScope(); }
    // A copy would end the scope a second time.
    InScope(const InScope &) = delete;
    InScope &operator=(const InScope &) = delete;

private:
    gpu::CaptureScope &scope_;
};

}  // namespace

// ---- statistics copy ------------------------------------------------------------

void WarpedScaleAndRotationRenderer::initTextures(std::size_t side)
{
    // State and texture are made before the lock is taken, so a pass running meanwhile waits only
    // for the swap.
    auto state = core::computeState("rotateAndScaleKernel");
    auto texture = core::makeTexture("Warped Rotated", {side, side, 1},
                                     gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                     gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage);
    std::lock_guard lock(mutex_);
    rotationPipelineState_ = state;
    maximumEdgeLength_ = side;
    rotatedTexture_ = texture;
    // Cleared first, so without a state no old thread size is left and makeRotationPass takes its
    // failure path.
    threadSize_.reset();
    if (state)
        threadSize_ = MetalCore::getThreadgroups(*state, {side, side, 1});
}

std::size_t WarpedScaleAndRotationRenderer::maximumEdgeLength() const
{
    std::lock_guard lock(mutex_);
    return maximumEdgeLength_;
}

TextureRef WarpedScaleAndRotationRenderer::rotatedTexture() const
{
    std::lock_guard lock(mutex_);
    return rotatedTexture_;
}

WarpedScaleAndRotationRenderer::WarpedScaleAndRotationRenderer() : captureScope_(makeCaptureScope("Rotation Renderer"))
{
}

// Draws `input`, scaled and turned, into the square rotated texture and returns that texture. On a
// failure it returns `input` itself, so the caller can go on with the picture as it was, but must
// not count on the square size. The same texture is reused until initTextures runs again, so a
// later pass overwrites an earlier result.
TextureRef WarpedScaleAndRotationRenderer::makeRotationPass(const TextureRef &input, gpu::CommandBuffer &cb)
{
    const InScope scope(*captureScope_);
    std::shared_ptr<gpu::ComputePipelineState> state;
    TextureRef output;
    std::optional<ThreadgroupSize> size;
    std::size_t side;
    {
        std::lock_guard lock(mutex_);
        state = rotationPipelineState_;
        output = rotatedTexture_;
        size = threadSize_;
        side = maximumEdgeLength_;
    }
    const auto failed = [&] {
        frameLog().error("Failed at {}", "makeRotationPass(in_texture:commandBuffer:)");
        return input;
    };
    if (!state || !output || !size || !input)
        return failed();
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return failed();
    // The kernel gets these 16 bytes as they lie: two 32-bit words, then two floats. The scale is
    // input texels per output texel: 1920x1080 into a side of 320 gives 6.0 and 3.375.
    struct {
        std::uint32_t rotation, padding;
        float scale[2];
    } block{static_cast<std::uint32_t>(currentRotation()), 0,
            {float(input->width()) / float(side), float(input->height()) / float(side)}};
    static_assert(sizeof block == 16);
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel("Scale and Rotate Encoder");
    e.setComputePipelineState(state);
    e.setBytes(&block, sizeof block, 0);
    e.setTexture(input, 0);
    e.setTexture(output, 1);
    e.dispatchThreadgroups(size->groupCount, size->threadCount);
    e.endEncoding();
    return output;
}

// ---- count buffers --------------------------------------------------------------

CountBufferRing::CountBufferRing(std::size_t length, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        auto b = core::device()->makeBuffer(length, gpu::StorageMode::shared);
        if (!b) {
            // All or nothing: if one buffer cannot be made the ring stays empty, and next returns
            // nullopt.
            buffers_.clear();
            return;
        }
        buffers_.push_back(std::move(*b));
    }
}

// Gives the buffers out in turn, stepping over the latest completed one. With five buffers,
// nextIndex_ 5 and latest_ 0, 5 % 5 = 0 is taken, so index 1 is given and the next call starts at
// 2. Buffers still being written are not tracked, so the ring must be longer than the number of
// passes in flight.
std::optional<std::pair<std::size_t, std::shared_ptr<gpu::Buffer>>> CountBufferRing::next()
{
    std::lock_guard lock(mutex_);
    if (buffers_.empty())
        return std::nullopt;
    // Never the one readers take now.
    std::size_t i = nextIndex_ % buffers_.size();
    if (latest_ && i == *latest_)
        i = (i + 1) % buffers_.size();
    nextIndex_ = i + 1;
    return std::pair{i, buffers_[i]};
}

void CountBufferRing::completed(std::size_t index)
{
    std::lock_guard lock(mutex_);
    latest_ = index;
}

std::shared_ptr<gpu::Buffer> CountBufferRing::latestCompleted() const
{
    std::lock_guard lock(mutex_);
    return latest_ ? buffers_[*latest_] : nullptr;
}

// One per draw in flight, one for the latest completed and one spare.
constexpr std::size_t kCountBuffers = 5;

// ---- luminance histogram --------------------------------------------------------

HistogramRenderer::HistogramRenderer() : captureScope_(makeCaptureScope("Histogram"))
{
    histCalculation_.emplace();
    histCalculation_->label = "Image Histogram";
    histCalculation_->luminance = true;
    ring_ = std::make_shared<CountBufferRing>(gpu::ImageHistogram::histogramSize(gpu::PixelFormat::bgra8Unorm),
                                              kCountBuffers);
}

// Folds 256 levels into 16 bins of 16 and divides by the total, so the bins add up to about 1.
// With 300 texels at level 40 and 100 at level 200, bin 2 (levels 32 to 47) is 0.75 and bin 12
// (192 to 207) is 0.25. An empty count gives zeros, not NaN.
std::vector<float> HistogramRenderer::binnedFractions(const std::uint32_t *counts)
{
    std::vector<float> bins(16, 0.0f);
    double total = 0;
    for (std::size_t i = 0; i < 256; ++i)
        total += counts[i];
    if (total == 0)
        return bins;
    for (std::size_t j = 0; j < 16; ++j) {
        double sum = 0;
        for (std::size_t i = 16 * j; i < 16 * j + 16; ++i)
            sum += counts[i];
        bins[j] = static_cast<float>(sum / total);
    }
    return bins;
}

// Delivers the bins later, from the command buffer's completed handler. `completion` is not called
// when there is no slot, when the encode is refused or when the command buffer fails, so a caller
// must not wait for it.
void HistogramRenderer::processHistogram(const TextureRef &input, gpu::CommandBuffer &cb,
                                         std::function<void(std::vector<float>)> completion)
{
    auto slot = ring_ ? ring_->next() : std::nullopt;
    if (!slot || !histCalculation_) {
        frameLog().error("Failed at {}", "processHistogram(in_texture:commandBuffer:completion:)");
        return;
    }
    const InScope scope(*captureScope_);
    // The luma counted in one pass over the picture (as the luminance kernel in place
    // and the colour histogram would count it, without writing the picture).
    if (!histCalculation_->encode(cb, input, slot->second, 0))
        return;
    (void)cb.addCompletedHandler([ring = ring_, slot = *slot, completion = std::move(completion)](gpu::CommandBuffer &b) {
        // The handler shares ownership of the ring and the buffer, so it can still run after the
        // renderer is gone.
        if (b.status() != gpu::CommandBufferStatus::completed)
            return;
        // The red counts hold the luma; copied before anything else may reuse the buffer.
        std::uint32_t counts[256];
        std::memcpy(counts, slot.second->contents(), sizeof counts);
        ring->completed(slot.first);
        if (completion)
            completion(binnedFractions(counts));
    });
}

// ---- RGB histogram view ---------------------------------------------------------

RGBHistogramMetalRenderer::RGBHistogramMetalRenderer(std::shared_ptr<gpu::RenderView> view)
    : ScreenRenderer(std::move(view), MetalFilterType::undefined),
      drawHistogramPipelineState_(core::computeState("drawRGBHistogram")),
      captureScope_(makeCaptureScope("RGB Histogram Metal"))
{
    // Stopping here lets initComputePipelineState and render use the state without a test.
    if (!drawHistogramPipelineState_)
        std::abort();  // a defect of the shader library
}

void RGBHistogramMetalRenderer::afterConfigure()
{
    if (auto v = view())
        v->setOpaque(false);
}

void RGBHistogramMetalRenderer::drawableSizeWillChange(gpu::RenderView &, gpu::ViewSize)
{
    initComputePipelineState();
}

// Remakes what depends on the view's size in pixels. Until the view first has a size there is no
// ring, and render returns early. Passes in flight hold the old ring and report to that one, so
// the new ring has no completed counts until a pass of its own ends.
void RGBHistogramMetalRenderer::initComputePipelineState()
{
    auto v = view();
    if (!v || v->frameSize().isEmpty())
        return;
    const auto width = std::size_t(v->frameSize().width * v->screenScale());
    const auto height = std::size_t(v->frameSize().height * v->screenScale());
    if (width == 0 || height == 0)
        return;
    auto texture = core::makeTexture("rgb histogram texture", {width, height, 1},
                                     gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                     gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    std::lock_guard lock(mutex_);
    outputTexture_ = texture;
    histogram_.emplace();
    ring_ = std::make_shared<CountBufferRing>(gpu::ImageHistogram::histogramSize(gpu::PixelFormat::bgra8Unorm),
                                              kCountBuffers);
    threadgroupSize_ = MetalCore::getThreadgroups(*drawHistogramPipelineState_, {width, height, 1});
}

TextureRef RGBHistogramMetalRenderer::outputTexture() const
{
    std::lock_guard lock(mutex_);
    return outputTexture_;
}

std::shared_ptr<gpu::Buffer> RGBHistogramMetalRenderer::countsForScaling() const
{
    std::lock_guard lock(mutex_);
    return ring_ ? ring_->latestCompleted() : nullptr;
}

// Finds the smallest and largest count over all channels, leaving out the buckets below
// bucketInset and the last two, so that a pile of clipped whites does not set the scale. While the
// history fills, the frame's own values are returned; after that, the averages of the last
// numAverageSamples frames. The history is not under the mutex, so calls must not overlap.
std::pair<std::int32_t, std::int32_t> RGBHistogramMetalRenderer::getMinMax(const std::uint32_t *counts)
{
    std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = 0;
    for (std::size_t c = 0; c < totalChannels; ++c)
        for (std::size_t i = bucketInset; i < bucketsPerChannel - 2; ++i) {
            const auto v = static_cast<std::int32_t>(counts[c * bucketsPerChannel + i]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // A frame with nothing in these buckets stays out of the history, so a black frame does not
    // pull the averages down.
    if (hi == 0)
        return {lo, 0};
    lastMin_.push_back(lo);
    lastMax_.push_back(hi);
    if (lastMin_.size() <= numAverageSamples)
        return {lo, hi};
    lastMin_.pop_front();
    lastMax_.pop_front();
    const auto average = [](const std::deque<std::int32_t> &d) {
        return static_cast<std::int32_t>(std::accumulate(d.begin(), d.end(), std::int64_t{0}) /
                                         static_cast<std::int64_t>(d.size()));
    };
    return {average(lastMin_), average(lastMax_)};
}

void RGBHistogramMetalRenderer::render(const MetalRenderContext &, gpu::CommandBuffer &cb, const TextureRef &input)
{
    const InScope scope(*captureScope_);
    std::shared_ptr<CountBufferRing> ring;
    TextureRef output;
    std::optional<ThreadgroupSize> size;
    std::optional<gpu::ImageHistogram> histogram;
    {
        std::lock_guard lock(mutex_);
        ring = ring_;
        output = outputTexture_;
        size = threadgroupSize_;
        histogram = histogram_;
    }
    auto slot = ring ? ring->next() : std::nullopt;
    if (!histogram || !slot)
        return;
    if (!histogram->encode(cb, input, slot->second, 0))
        return;
    (void)cb.addCompletedHandler([ring, index = slot->first](gpu::CommandBuffer &b) {
        if (b.status() == gpu::CommandBufferStatus::completed)
            ring->completed(index);
    });
    // Scaled by the latest completed pass: one frame or more behind, never the
    // buffer a pass in flight writes.
    std::pair<std::int32_t, std::int32_t> range{0, 0};
    if (auto counts = ring->latestCompleted())
        range = getMinMax(static_cast<const std::uint32_t *>(counts->contents()));
    if (!output || !size)
        return;
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return;
    const std::int32_t pair[2] = {range.first, range.second};
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel("RGB Histogram make texture");
    e.setComputePipelineState(drawHistogramPipelineState_);
    // These are this frame's counts, written by the histogram pass encoded earlier in the same
    // command buffer; only the range below comes from an older pass.
    e.setBuffer(slot->second, 0, 0);
    e.setBytes(pair, sizeof pair, 1);
    e.setTexture(output, 0);
    e.dispatchThreadgroups(size->groupCount, size->threadCount);
    e.endEncoding();
    auto v = view();
    if (!v)
        return;
    if (auto descriptor = v->currentRenderPassDescriptor()) {
        renderer_.encode(MetalRenderFilterType::Default(), cb, *descriptor, output);
        if (auto drawable = v->currentDrawable()) {
            (void)gpu::present(cb, drawable);
            v->draw();
        }
    }
}

// ---- waveform -------------------------------------------------------------------

WaveformUniforms makeWaveformUniforms(const PixelBufferColorSpace &colorSpace)
{
    WaveformUniforms u;
    const auto weights = colorSpace.getLumaWeights();
    for (int i = 0; i < 3; ++i)
        u.lumaWeights[i] = gpu::floatToHalf(weights[i]);
    const std::string &t = colorSpace.transferFunction;
    // HLG gives 3, Apple Log 5, and every other transfer function 1, unknown names included.
    u.transferFunctionType = t == platform::media::transfer_function::itu_r_2100_hlg ? 3
                             : t == appleLogTransferFunction()                        ? 5
                                                                                      : 1;
    return u;
}

WaveformMetalPass::WaveformMetalPass()
    : clear_(core::computeState("clearWaveformBufferKernel")),
      calculate_(core::computeState("waveformCalculateKernel")),
      copy_(core::computeState("waveformCopyToTexture"))
{
    if (!clear_ || !copy_)
        std::abort();  // a defect of the shader library
    // Clear and copy run over a fixed grid, so their thread sizes are worked out once. The
    // calculate grid depends on the input's height and is sized in each pass.
    clearSize_ = MetalCore::getThreadgroups(*clear_, {numColumns, binsPerColumn, 1});
    copySize_ = MetalCore::getThreadgroups(*copy_, {numColumns, binsPerColumn, 1});
    // Four bytes for each cell of column and bin. If the allocation fails the buffer stays null,
    // and makeWaveformPass returns null.
    if (auto b = core::device()->makeBuffer(numColumns * binsPerColumn * 4, gpu::StorageMode::privateStorage))
        waveformBuffer_ = *b;
    outputTexture_ = core::makeTexture("Waveform Texture", {numColumns, binsPerColumn, 1},
                                       gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                       gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage);
    updateUniforms(PixelBufferColorSpace::REC_709());
}

void WaveformMetalPass::updateUniforms(const PixelBufferColorSpace &colorSpace)
{
    const WaveformUniforms u = makeWaveformUniforms(colorSpace);
    std::lock_guard lock(mutex_);
    uniforms_ = u;
}

std::optional<WaveformUniforms> WaveformMetalPass::uniforms() const
{
    std::lock_guard lock(mutex_);
    return uniforms_;
}

// Runs three dispatches in one encoder: clear the counts, count the input, copy the counts into
// the picture. The order matters, as each works on what the one before left in the buffer.
// Uniforms and counts are bound once, because bindings outlast a change of pipeline.
TextureRef WaveformMetalPass::makeWaveformPass(gpu::CommandBuffer &cb, const TextureRef &input)
{
    const auto u = uniforms();
    if (!clear_ || !calculate_ || !copy_ || !u || !waveformBuffer_ || !outputTexture_ || !input)
        return nullptr;
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return nullptr;
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel("Waveform Encoder");
    e.setComputePipelineState(clear_);
    e.setBytes(&*u, sizeof *u, 0);
    e.setBuffer(waveformBuffer_, 0, 1);
    e.dispatchThreadgroups(clearSize_->groupCount, clearSize_->threadCount);
    // One thread for each column and input row, so a 1080-row picture gives numColumns x 1080
    // threads.
    const ThreadgroupSize count = MetalCore::getThreadgroups(*calculate_, {numColumns, input->height(), 1});
    e.setComputePipelineState(calculate_);
    e.setTexture(input, 0);
    e.dispatchThreadgroups(count.groupCount, count.threadCount);
    e.setComputePipelineState(copy_);
    // Takes texture slot 0 over from the input, which the calculate dispatch has used by then.
    e.setTexture(outputTexture_, 0);
    const auto height = static_cast<std::uint32_t>(input->height());
    // The number of rows counted per column changes with the input, while the output grid stays
    // fixed, so the copy kernel has to be told.
    e.setBytes(&height, 4, 2);
    e.dispatchThreadgroups(copySize_->groupCount, copySize_->threadCount);
    e.endEncoding();
    return outputTexture_;
}

WaveformRenderer::WaveformRenderer(std::shared_ptr<gpu::RenderView> view)
    : ScreenRenderer(std::move(view), MetalFilterType::waveform)
{
}

void WaveformRenderer::render(const MetalRenderContext &, gpu::CommandBuffer &cb, const TextureRef &input)
{
    auto picture = waveformPass_.makeWaveformPass(cb, input);
    auto v = view();
    if (!picture || !v)
        return;
    if (auto descriptor = v->currentRenderPassDescriptor()) {
        // The waveform texture is reused by each frame, so it is drawn on the same command buffer,
        // right after the pass that fills it.
        renderer_.encode(MetalRenderFilterType::Default(), cb, *descriptor, picture);
        if (auto drawable = v->currentDrawable()) {
            (void)gpu::present(cb, drawable);
            v->draw();
        }
    }
}

}  // namespace patinor
