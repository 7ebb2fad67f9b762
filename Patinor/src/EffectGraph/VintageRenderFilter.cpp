/*
 * Runs an effect chain over a frame, in place, by encoding into the caller's command buffer. Both
 * encode() overloads go through framePass(), where each node reads the frame and writes a scratch
 * texture that is copied back for the next node. Photo output is then cropped into a new texture.
 * The scratch texture, threadgroup size and node caches are tied to the frame size and renewed
 * when it changes, while the chain's clock moves on once per rendered frame.
 */
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <Patinor/EffectGraph/EffectNodePattern.h>
#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/NodeTraits.h>
#include <Patinor/ShaderLibrary.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Log/Log.h>

#include <algorithm>

namespace patinor {
namespace gpu = platform::gpu;

const char *text(VintageRenderFilterError error)
{
    switch (error) {
    case VintageRenderFilterError::grainKernelUnavailable:
        return "The effect kernels' global arguments cannot be made.";
    case VintageRenderFilterError::uvMapsUnavailable: return "The UV maps cannot be made.";
    }
    return "";
}

// A null chain becomes an empty one, here and in setEffectChain(), which is why the other methods
// use effectChain_ without testing it.
std::expected<std::shared_ptr<VintageRenderFilter>, VintageRenderFilterError> VintageRenderFilter::make(
    std::shared_ptr<EffectChain> effectChain)
{
    std::shared_ptr<VintageRenderFilter> filter(new VintageRenderFilter());
    filter->effectChain_ = effectChain ? std::move(effectChain) : std::make_shared<EffectChain>();
    auto mapper = UVMapper::make();
    if (!mapper)
        return std::unexpected(VintageRenderFilterError::uvMapsUnavailable);
    filter->uvMapper_ = std::move(*mapper);

    // The grain kernel is the template of every pass's global arguments and threadgroups.
    const GrainEffectNode grain;
    const auto &config = grain.kernelConfig();
    if (!config)
        return std::unexpected(VintageRenderFilterError::grainKernelUnavailable);
    const auto &device = MetalCore::shared().device();
    const auto library = device->makeDefaultLibrary(kShaderLibraryName);
    if (!library)
        return std::unexpected(VintageRenderFilterError::grainKernelUnavailable);
    // Index 0 selects the global arguments; the UV mapper builds its encoder for index 1 of its
    // layout kernel.
    auto encoder = gpu::makeArgumentEncoder((*library)->name(), *config->kernelFunction, 0);
    if (!encoder)
        return std::unexpected(VintageRenderFilterError::grainKernelUnavailable);
    auto buffer = device->makeBuffer((*encoder)->encodedLength());
    if (!buffer)
        return std::unexpected(VintageRenderFilterError::grainKernelUnavailable);
    filter->globalArgEncoder_ = *encoder;
    filter->globalArgBuffer_ = *buffer;
    filter->templatePipeline_ = config->pipelineState;
    filter->applyPerformanceMode();
    return filter;
}

void VintageRenderFilter::setPerformanceMode(PerformanceMode mode)
{
    performanceMode_ = mode;
    applyPerformanceMode();
}

void VintageRenderFilter::setEffectChain(std::shared_ptr<EffectChain> chain)
{
    effectChain_ = chain ? std::move(chain) : std::make_shared<EffectChain>();
    // The caching flag lives in the nodes, not in the filter, so a new chain has to be given the
    // current mode.
    applyPerformanceMode();
}

void VintageRenderFilter::applyPerformanceMode()
{
    for (const auto &node : effectChain_->effects())
        if (auto *cachable = dynamic_cast<NoiseCachable *>(node->effect().get()))
            cachable->cachingEnabled = performanceMode_ == PerformanceMode::performance;
}

void VintageRenderFilter::regenerate()
{
    for (const auto &node : effectChain_->effects())
        if (auto *generative = dynamic_cast<GenerativeNode *>(node->effect().get()))
            generative->generate();
}

// Viewfinder path: draws into the source and returns that same texture. It takes no UV map type,
// so the one last set by the other overload applies.
std::expected<TextureRef, MetalError> VintageRenderFilter::encode(const MetalRenderContext &,
                                                                  gpu::CommandBuffer &commandBuffer,
                                                                  const TextureRef &originalSource, const TextureRef &)
{
    renderDest_ = RenderDestination::viewfinder;
    if (originalSource)
        framePass(commandBuffer, originalSource);
    return originalSource;
}

// The input is modified in place. For photo output the result may be a different, smaller texture,
// so callers must use the returned one.
TextureRef VintageRenderFilter::encode(gpu::CommandBuffer &commandBuffer, const TextureRef &inputTexture,
                                       UVMapType uvMapType, RenderDestination renderDest)
{
    uvMapType_ = uvMapType;
    renderDest_ = renderDest;
    if (!inputTexture)
        return inputTexture;
    framePass(commandBuffer, inputTexture);
    if (renderDest == RenderDestination::photoOutput)
        return cropForPhoto(commandBuffer, inputTexture);
    return inputTexture;
}

void VintageRenderFilter::framePass(gpu::CommandBuffer &commandBuffer, const TextureRef &frame)
{
    const gpu::Size size{frame->width(), frame->height(), 1};
    // Refused before anything is made for the frame: a chain of many heavy nodes would
    // otherwise take memory without bound from a small chain file.
    if (auto fits = effectChain_->checkFrame(size.width, size.height); !fits) {
        // The same chain would be refused on every frame, so only a refusal that differs from the
        // last is logged. A frame that fits clears the memory, and a later refusal is logged
        // again.
        if (lastRefusal_ != fits.error())
            OSLogging::patinor().error("Effect chain not rendered: {}", fits.error().description());
        lastRefusal_ = fits.error();
        return;
    }
    lastRefusal_.reset();
    const bool sizeChanged =
        !lastInputSize_ || lastInputSize_->width != size.width || lastInputSize_->height != size.height;
    // Locked only when the size changes, and then held until the function returns.
    std::unique_lock setup(setupMutex_, std::defer_lock);
    if (sizeChanged) {
        setup.lock();
        lastInputSize_ = size;
    }
    // A scratch texture that could not be made is tried again on the next frame, even at an
    // unchanged size.
    if (sizeChanged || !tempTexture_) {
        effectChain_->clearCaches();
        // Of the frame's format, so that the copy-back is a plain copy whatever the
        // frame engine hands over; the device's new memory is zeroed.
        tempTexture_ = MetalCore::makeTexture("main temp texture", size,
                                              gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                              frame->pixelFormat(), gpu::StorageMode::shared);
    }
    const auto uvBuffer = uvMapper_->uvBuffers().find(uvMapType_);
    if (uvBuffer == uvMapper_->uvBuffers().end() || !tempTexture_)
        return;
    if (sizeChanged || !threadgroupSize_)
        threadgroupSize_ = MetalCore::getThreadgroups(*templatePipeline_, size);

    const auto &clock = effectChain_->clock();
    const float intensity = static_cast<float>(EffectChain::globalIntensity());
    // Member 0 is the time and member 1 the intensity. They are written once, before the node
    // loop, so the nodes of a frame do not each get their own time.
    globalArgEncoder_->setArgumentBuffer(globalArgBuffer_, 0);
    if (auto *t = static_cast<float *>(globalArgEncoder_->constantData(0)))
        *t = clock->time();
    if (auto *i = static_cast<float *>(globalArgEncoder_->constantData(1)))
        *i = intensity;
    // shared_from_this() requires the command buffer to be owned by a shared_ptr already.
    const NodeRenderConfig config{commandBuffer.shared_from_this(), *threadgroupSize_, globalArgBuffer_,
                                  uvBuffer->second, intensity};

    for (const auto &node : effectChain_->effects()) {
        // With effects switched off, frameSystem nodes still run.
        if (!enableEffects_ && node->type() != EffectNodeType::frameSystem)
            continue;
        auto *single = dynamic_cast<SingleInputRenderable *>(node->effect().get());
        if (!single)
            continue;
        if (auto *lockable = dynamic_cast<OrientationLockable *>(node->effect().get()))
            lockable->setLockOrientation(lockEffectOrientation_);
        // A node that says it encoded nothing leaves the frame as it is: copying the
        // scratch texture back would put the previous node's or stale pixels there.
        bool wrote = true;
        // Only parametric nodes report whether they encoded. Others return nothing, so their
        // output is taken as written.
        if (auto *parametric = dynamic_cast<ParametricEffectNode *>(node->effect().get()))
            wrote = parametric->renderChecked(frame, tempTexture_, config).has_value();
        else
            single->render(frame, tempTexture_, config);
        if (!wrote)
            continue;
        // Without this copy the next node would read the frame as it was before this node, and the
        // effect would be lost.
        if (auto blit = commandBuffer.makeBlitCommandEncoder()) {
            (*blit)->copy(tempTexture_, frame);
            (*blit)->endEncoding();
        }
    }
    // Reached only by frames that were not turned away above, so effect time stands still during a
    // refusal. A multiplier of 0 freezes it as well.
    clock->advance(timeIncrementMultiplier_ * kFrameTimeInc);
}

// Cuts a centred region given by the first Croppable node in the chain. If there is none, or a
// step fails, the uncropped frame is returned instead of an error.
TextureRef VintageRenderFilter::cropForPhoto(gpu::CommandBuffer &commandBuffer, const TextureRef &frame)
{
    const Croppable *croppable = nullptr;
    for (const auto &node : effectChain_->effects())
        if ((croppable = dynamic_cast<const Croppable *>(node->effect().get())))
            break;
    if (!croppable)
        return frame;
    // The axes are crossed: aspect.y scales the width and aspect.x the height. For a 4000x3000
    // frame with x = 1 and y = 0.75, w and h are both 3000, x0 is 500 + 1 = 501 and y0 is 1, which
    // the limit below brings back to 0.
    const Float2 aspect = croppable->cropAspect();
    const float W = static_cast<float>(frame->width()), H = static_cast<float>(frame->height());
    // Negative values and NaN become 0, as converting them to an unsigned size is undefined.
    const auto truncated = [](float v) { return v > 0 ? static_cast<std::size_t>(v) : std::size_t(0); };
    std::size_t w = truncated(aspect.y * W), h = truncated(aspect.x * H);
    std::size_t x0 = truncated((1.0f - aspect.y) * (W * 0.5f)) + 1, y0 = truncated((1.0f - aspect.x) * (H * 0.5f)) + 1;
    // The one-texel shift stays inside the frame: the region is cut at its edges.
    w = std::min(w, frame->width());
    h = std::min(h, frame->height());
    // The sizes must be limited first, otherwise this unsigned subtraction could wrap around.
    x0 = std::min(x0, frame->width() - w);
    y0 = std::min(y0, frame->height() - h);
    if (w == 0 || h == 0)
        return frame;
    // Takes the frame's pixel format because a blit copies texels without converting them.
    auto cropped = MetalCore::makeTexture("cropped", {w, h, 1}, frame->usage(), frame->pixelFormat(),
                                          gpu::StorageMode::shared);
    if (!cropped)
        return frame;
    auto blit = commandBuffer.makeBlitCommandEncoder();
    if (!blit)
        return frame;
    (*blit)->copy(frame, {x0, y0, 0}, {w, h, 1}, cropped, {0, 0, 0});
    (*blit)->endEncoding();
    return cropped;
}

}  // namespace patinor
