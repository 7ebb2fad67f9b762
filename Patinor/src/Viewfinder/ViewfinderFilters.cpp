#include <Patinor/ViewfinderFilters.h>
#include <Patinor/Statistics.h>

#include "FrameEngine/Core.h"
#include "FrameEngine/FrameLog.h"

#include <Platform/Device/Device.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace patinor {

namespace gpu = platform::gpu;

std::uint32_t Color::asUInt() const { return patinor::asUInt(red, green, blue); }

std::string_view description(LensForDistortionCorrectionType type)
{
    return type == LensForDistortionCorrectionType::Fisheye15mm ? "FISHEYE 15MM" : "FISHEYE 14MM";
}

std::array<float, 3> distortionCoefficients(LensForDistortionCorrectionType type, std::string_view model)
{
    struct Row {
        std::initializer_list<std::string_view> models;
        std::array<float, 3> fisheye15, fisheye14;
    };
    static const Row rows[] = {
        {{"iPhone 11", "iPhone 11 Pro", "iPhone 11 Pro Max"}, {0.0475f, -0.083f, -0.268f}, {0.008f, -0.056f, -0.27f}},
        {{"iPhone X", "iPhone XS", "iPhone XS Max"}, {0.048f, -0.13f, -0.074f}, {0.0613f, -0.07f, -0.325f}},
        {{"iPhone XR"}, {0.074f, -0.22f, -0.139f}, {0.0415f, -0.097f, -0.253f}},
        {{"iPhone 7", "iPhone 7 Plus", "iPhone 8", "iPhone 8 Plus"}, {0.115f, -0.207f, -0.19f},
         {0.0845f, -0.127f, -0.294f}},
    };
    for (const Row &row : rows)
        for (std::string_view name : row.models)
            if (name == model)
                return type == LensForDistortionCorrectionType::Fisheye15mm ? row.fisheye15 : row.fisheye14;
    return {0.168f, -0.224f, -0.204f};
}

LensCorrectionUniforms makeLensCorrectionUniforms(LensForDistortionCorrectionType type, float strength,
                                                  std::string_view modelName)
{
    const auto k = distortionCoefficients(type, modelName);
    LensCorrectionUniforms u{};
    for (int i = 0; i < 3; ++i) {
        u.scaled[i] = k[i] * strength * 2.25f;
        u.raw[i] = k[i];
    }
    u.lensType = static_cast<std::uint8_t>(type);
    return u;
}

namespace {

// The cached dispatch size of a filter, recomputed when the input size changes.
ThreadgroupSize dispatchSize(const gpu::ComputePipelineState &state, gpu::Size input,
                             std::optional<ThreadgroupSize> &cached, std::optional<gpu::Size> &previous)
{
    if (cached && previous && *previous == input)
        return *cached;
    previous = gpu::Size{input.width, input.height, 0};
    cached = MetalCore::getThreadgroups(state, input);
    return *cached;
}

// One labelled pass from texture 0 into texture 1 with its parameters in a new
// buffer at index 0.
void encodeOnePass(gpu::ComputeCommandEncoder &e, std::pair<const char *, const char *> labels,
                   const std::shared_ptr<gpu::ComputePipelineState> &state, const TextureRef &input,
                   const TextureRef &output, const void *parameters, std::size_t length, const ThreadgroupSize &size)
{
    auto buffer = core::device()->makeBuffer(parameters, length);
    e.setLabel(labels.first);
    e.pushDebugGroup(labels.second);
    e.setComputePipelineState(state);
    e.setTexture(input, 0);
    e.setTexture(output, 1);
    if (buffer)
        e.setBuffer(*buffer, 0, 0);
    e.dispatchThreadgroups(size.groupCount, size.threadCount);
    e.popDebugGroup();
    e.endEncoding();
}

void notConfigured() { frameLog().error("Failed at {}", "encode(context:commandBuffer:originalSource:previousOutput:)"); }

}  // namespace

LensCorrectionFilter::LensCorrectionFilter(float strength, LensForDistortionCorrectionType lensType)
    : strength_(strength), lensType_(lensType)
{
}

std::expected<TextureRef, MetalError> LensCorrectionFilter::encode(const MetalRenderContext &, gpu::CommandBuffer &cb,
                                                                   const TextureRef &, const TextureRef &input)
{
    auto state = core::computeState("distortionCorrectionKernel");
    if (!state || !input)
        return input;
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return input;
    if (!correctedTexture_)
        correctedTexture_ = core::makeTexture("lens_correction_texture", input->size(),
                                              gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                              gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    if (!correctedTexture_) {
        (*encoder)->endEncoding();
        return input;
    }
    const ThreadgroupSize size = dispatchSize(*state, input->size(), threadgroupSize_, previousSize_);
    const LensCorrectionUniforms uniforms =
        makeLensCorrectionUniforms(lensType_, strength_, platform::device::modelName());
    encodeOnePass(**encoder, {"Lens Correction Encoder", "Lens Correction Pass"}, state, input, correctedTexture_,
                  &uniforms, sizeof uniforms, size);
    return correctedTexture_;
}

RotationRenderer::RotationRenderer(std::int64_t rotation)
    : rotation_(static_cast<std::uint32_t>(std::clamp<std::int64_t>(rotation, 0, 0xFFFFFFFFll)))
{
}

std::expected<TextureRef, MetalError> RotationRenderer::encode(const MetalRenderContext &, gpu::CommandBuffer &cb,
                                                               const TextureRef &, const TextureRef &input)
{
    auto state = core::computeState("rotateKernel");
    if (!state || !input)
        return input;
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return input;
    if (!outputTexture_) {
        const bool swap = rotation_ == 2 || rotation_ == 3 || rotation_ == 6 || rotation_ == 7;
        const gpu::Size size = swap ? gpu::Size{input->height(), input->width(), 1} : input->size();
        outputTexture_ = core::makeTexture("rotation_texture", size,
                                           gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                           gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    }
    if (!outputTexture_) {
        (*encoder)->endEncoding();
        return input;
    }
    const ThreadgroupSize size = dispatchSize(*state, input->size(), threadgroupSize_, previousSize_);
    encodeOnePass(**encoder, {"Rotation Encoder", "Rotation Pass"}, state, input, outputTexture_, &rotation_,
                  sizeof rotation_, size);
    return outputTexture_;
}

// ---- zebras ---------------------------------------------------------------------

ZebraStripeRenderer::ZebraStripeRenderer() : zebraPipelineState_(core::computeState("zebraStripeKernel"))
{
    if (!zebraPipelineState_) {
        frameLog().fault("Failed to create zebra stripe kernel");
        std::abort();
    }
}

void ZebraStripeRenderer::setOutput(TextureRef texture, std::optional<ThreadgroupSize> threadgroupSize)
{
    std::lock_guard lock(mutex_);
    outputTexture_ = std::move(texture);
    threadgroupSize_ = threadgroupSize;
}

TextureRef ZebraStripeRenderer::outputTexture() const
{
    std::lock_guard lock(mutex_);
    return outputTexture_;
}

std::optional<ZebraStripeRenderer::PassArguments> ZebraStripeRenderer::passArguments(const MetalRenderContext &context)
{
    for (MetalFilterType t : context.enabledFilters)
        if (t == MetalFilterType::depthBlur)
            return std::nullopt;
    TextureRef output;
    std::optional<ThreadgroupSize> size;
    {
        std::lock_guard lock(mutex_);
        output = outputTexture_;
        size = threadgroupSize_;
    }
    if (!output || !size)
        return std::nullopt;
    time_ = static_cast<float>(
        std::chrono::duration<double>(platform::dispatch::clock()->now().time_since_epoch()).count());
    lowThreshold_ = shadowClippingEnabled() ? defaultLowThreshold : -1.0f;
    highThreshold_ = highlightClippingEnabled() ? defaultHighThreshold : std::numeric_limits<float>::max();
    return PassArguments{output, *size, time_, lowThreshold_, highThreshold_};
}

std::expected<TextureRef, MetalError> ZebraStripeRenderer::encode(const MetalRenderContext &context,
                                                                  gpu::CommandBuffer &cb, const TextureRef &original,
                                                                  const TextureRef &previous)
{
    for (MetalFilterType t : context.enabledFilters)
        if (t == MetalFilterType::depthBlur)
            return previous;
    const auto arguments = passArguments(context);
    if (!arguments) {
        notConfigured();
        return previous;
    }
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return previous;
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel("Zebra Stripe");
    e.setComputePipelineState(zebraPipelineState_);
    e.setTexture(original, 0);
    e.setTexture(previous, 1);
    e.setTexture(arguments->output, 2);
    e.setBytes(&arguments->time, 4, 0);
    e.setBytes(&arguments->low, 4, 1);
    e.setBytes(&arguments->high, 4, 2);
    e.dispatchThreadgroups(arguments->size.groupCount, arguments->size.threadCount);
    e.endEncoding();
    return arguments->output;
}

// ---- focus peaking --------------------------------------------------------------

FocusPeakingRenderer::FocusPeakingRenderer()
    : thresholdPipelineState_(core::computeState("focusPeakingThreshold")),
      onePassPipelineState_(core::computeState("focusPeakingKernel"))
{
    if (!thresholdPipelineState_)
        std::abort();  // a defect of the shader library
    highPassFilter_.emplace(highPassMatrix);
    highPassFilter_->label = "Sharpen Convolution";
    highPassCounts_.emplace();
    highPassCounts_->label = "Peaking Noise Histogram";
    // The noise's quartile from every second row: half the counting of a full count
    // (the largest part of the peaking's cost), and the same statistic for any
    // picture whose noise does not change with the row's parity.
    highPassCounts_->rowStep = 2;
    // One per draw in flight, the latest completed and a spare.
    countRing_ = std::make_shared<CountBufferRing>(gpu::ImageHistogram::histogramSize(gpu::PixelFormat::bgra8Unorm), 5);
}

FocusPeakingRenderer::~FocusPeakingRenderer() = default;

Color FocusPeakingRenderer::peakingColor() const
{
    std::lock_guard lock(mutex_);
    return peakingColor_;
}

void FocusPeakingRenderer::setPeakingColor(Color color)
{
    std::lock_guard lock(mutex_);
    peakingColor_ = color;
}

std::optional<float> FocusPeakingRenderer::fixedThreshold() const
{
    std::lock_guard lock(mutex_);
    return fixedThreshold_;
}

void FocusPeakingRenderer::setPeakingThreshold(std::optional<float> threshold)
{
    if (threshold && !std::isfinite(*threshold))
        return;
    std::lock_guard lock(mutex_);
    fixedThreshold_ = threshold;
}

float FocusPeakingRenderer::automaticThreshold(const std::uint32_t *counts)
{
    // The luma weights of the threshold kernel, over the channels' own noise.
    constexpr double weights[3] = {27.0 / 128, 92.0 / 128, 9.0 / 128};
    double sigma = 0;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::uint32_t *bins = counts + 256 * channel;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < 256; ++i)
            total += bins[i];
        if (total == 0)
            return kMaximumThreshold;
        // The first code at which three quarters of the pixels are counted.
        const std::uint64_t quarterOfThree = (3 * total + 3) / 4;
        std::uint64_t below = 0;
        std::size_t code = 0;
        for (; code < 255; ++code) {
            below += bins[code];
            if (below >= quarterOfThree)
                break;
        }
        sigma += weights[channel] * (double(code) / 255.0) / 0.6745;
    }
    return float(std::clamp(double(kNoiseMultiple) * sigma, double(kMinimumThreshold), double(kMaximumThreshold)));
}

float FocusPeakingRenderer::chooseThreshold() const
{
    if (auto fixed = fixedThreshold())
        return *fixed;
    auto counts = countRing_->latestCompleted();
    if (!counts)
        return kMaximumThreshold;
    std::array<std::uint32_t, 3 * 256> copy;
    std::memcpy(copy.data(), counts->contents(), sizeof(copy));
    return automaticThreshold(copy.data());
}

void FocusPeakingRenderer::setTextures(TextureRef sharpened, TextureRef output,
                                       std::optional<ThreadgroupSize> threadgroupSize)
{
    std::lock_guard lock(mutex_);
    sharpenedTexture_ = std::move(sharpened);
    outputTexture_ = std::move(output);
    threadgroupSize_ = threadgroupSize;
}

TextureRef FocusPeakingRenderer::outputTexture() const
{
    std::lock_guard lock(mutex_);
    return outputTexture_;
}

FocusPeakingRenderer::Encoding FocusPeakingRenderer::encoding() const
{
    std::lock_guard lock(mutex_);
    return {sharpenedTexture_, outputTexture_, threadgroupSize_, peakingColor_.asUInt()};
}

void FocusPeakingRenderer::countedFor(gpu::CommandBuffer &cb, std::size_t index) const
{
    (void)cb.addCompletedHandler([ring = countRing_, index](gpu::CommandBuffer &b) {
        if (b.status() == gpu::CommandBufferStatus::completed)
            ring->completed(index);
    });
}

bool FocusPeakingRenderer::takesOnePass(const TextureRef &original, const TextureRef &previous,
                                        const TextureRef &output) const
{
    const auto eightBit = [&](const TextureRef &t) {
        return t && t->pixelFormat() == gpu::PixelFormat::bgra8Unorm && t->size() == output->size();
    };
    return onePassPipelineState_ && highPassCounts_ && output && eightBit(original) && eightBit(previous) &&
           eightBit(output);
}

// 8-bit pictures of one size: the high-pass, its count and the marks (and the zebras
// where given) in one walk over the picture, the high-pass kept in each tile's own rows.
bool FocusPeakingRenderer::encodeOnePass(gpu::CommandBuffer &cb, const TextureRef &original,
                                         const TextureRef &previous, const TextureRef &output,
                                         const ThreadgroupSize &size, std::uint32_t colour,
                                         const ZebraStripeRenderer::PassArguments *zebras)
{
    auto slot = countRing_->next();
    if (!slot)
        return false;
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return false;
    const float threshold = chooseThreshold();
    lastThreshold_.store(threshold);
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel(zebras ? "Focus Peaking and Zebra Stripe" : "Focus Peaking");
    e.setComputePipelineState(onePassPipelineState_);
    e.setTexture(original, 0);
    e.setTexture(previous, 1);
    e.setTexture(output, 2);
    e.setBuffer(slot->second, 0, 0);
    e.setBytes(&highPassCounts_->rowStep, sizeof highPassCounts_->rowStep, 1);
    e.setBytes(highPassMatrix, sizeof highPassMatrix, 2);
    e.setBytes(&colour, 4, 3);
    e.setBytes(&threshold, 4, 4);
    if (zebras) {
        const float block[3] = {zebras->time, zebras->low, zebras->high};
        e.setBytes(block, sizeof block, 5);
    }
    e.dispatchThreadgroups(size.groupCount, size.threadCount);
    e.endEncoding();
    countedFor(cb, slot->first);
    return true;
}

std::optional<TextureRef> FocusPeakingRenderer::encodeWithZebras(const MetalRenderContext &context,
                                                                 gpu::CommandBuffer &cb, const TextureRef &original,
                                                                 const TextureRef &previous,
                                                                 ZebraStripeRenderer &zebras, const TextureRef &into)
{
    const Encoding now = encoding();
    if (!highPassFilter_ || !now.sharpened || !now.output || !now.size)
        return std::nullopt;
    const auto arguments = zebras.passArguments(context);
    if (!arguments)
        return std::nullopt;
    const TextureRef output = into ? into : arguments->output;
    if (!takesOnePass(original, previous, output) ||
        !encodeOnePass(cb, original, previous, output, *now.size, now.colour, &*arguments))
        return std::nullopt;
    return output;
}

std::expected<TextureRef, MetalError> FocusPeakingRenderer::encode(const MetalRenderContext &, gpu::CommandBuffer &cb,
                                                                   const TextureRef &original,
                                                                   const TextureRef &previous)
{
    const Encoding now = encoding();
    if (!highPassFilter_ || !now.sharpened || !now.output || !now.size) {
        notConfigured();
        return previous;
    }
    if (takesOnePass(original, previous, now.output) &&
        encodeOnePass(cb, original, previous, now.output, *now.size, now.colour, nullptr))
        return now.output;
    const float threshold = chooseThreshold();
    lastThreshold_.store(threshold);
    highPassFilter_->encode(cb, original, now.sharpened);
    // This frame's high-pass counted for the next frame's threshold.
    if (auto slot = countRing_->next();
        slot && highPassCounts_ && highPassCounts_->encode(cb, now.sharpened, slot->second, 0))
        countedFor(cb, slot->first);
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return previous;
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel("Focus Peaking");
    e.setComputePipelineState(thresholdPipelineState_);
    e.setTexture(previous, 0);
    e.setTexture(now.sharpened, 1);
    e.setTexture(now.output, 2);
    e.setBytes(&now.colour, 4, 0);
    e.setBytes(&threshold, 4, 1);
    e.dispatchThreadgroups(now.size->groupCount, now.size->threadCount);
    e.endEncoding();
    return now.output;
}

}  // namespace patinor
