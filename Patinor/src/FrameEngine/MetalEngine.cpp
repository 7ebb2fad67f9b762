/*
 * Takes a camera frame through its GPU passes. receivedVideoFrame snapshots the settings under
 * mutex_, prepares textures and pipeline states when the format, size or colour spaces change,
 * lets the frame processors run and calls renderFrame. That converts YCbCr to RGB, applies the
 * point filters and the LUT and, depending on who wants the frame, writes the result back into the
 * camera buffer, draws it for the viewfinder, or both. Ownership travels in Frame: the capture
 * request, viewfinder texture and hand-on callback leave it through a GPU completion or when the
 * frame ends early.
 */
#include <Patinor/ColorProfileFilter.h>
#include <Patinor/LUTFilter.h>
#include <Patinor/MetalCore.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/TexturePool.h>
#include <Patinor/VideoPixelFormat.h>
#include <Patinor/VideoRenderContext.h>
#include <Patinor/ViewfinderEngine.h>

#include "FrameEngine/Core.h"
#include "FrameEngine/FrameLog.h"

#include <Platform/GPU/BlockingCopy.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/FrameShaders.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <utility>

namespace patinor {

namespace gpu = platform::gpu;
namespace media = platform::media;

// Luma gets one channel and interleaved CbCr two, in 16-bit channels for the 10-bit formats.
// Anything else counts as 8-bit, so a caller has to check that the format is supported.
std::pair<gpu::PixelFormat, gpu::PixelFormat> getMTLPixelFormats(std::uint32_t pixelFormat)
{
    if (isSupported10bitYCbCrFormat(pixelFormat))
        return {gpu::PixelFormat::r16Unorm, gpu::PixelFormat::rg16Unorm};
    return {gpu::PixelFormat::r8Unorm, gpu::PixelFormat::rg8Unorm};
}

namespace {

// 10-bit frames work in half float to keep their precision, 8-bit ones in bgra8Unorm, which the
// two 8-bit kernels of renderFrame require of their target.
gpu::PixelFormat workingFormat(std::uint32_t pixelFormat)
{
    return isSupported10bitYCbCrFormat(pixelFormat) ? gpu::PixelFormat::rgba16Float : gpu::PixelFormat::bgra8Unorm;
}

gpu::RenderPassDescriptor pass(std::shared_ptr<gpu::Texture> target, gpu::LoadAction load, gpu::StoreAction store)
{
    gpu::RenderPassDescriptor d;
    d.colorAttachments[0].texture = std::move(target);
    d.colorAttachments[0].loadAction = load;
    d.colorAttachments[0].storeAction = store;
    return d;
}

}  // namespace

// What one frame reads once and carries through its passes.
struct MetalEngine::Frame {
    std::shared_ptr<media::PixelBuffer> buffer;
    media::Time timestamp;
    bool isRecording = false;
    // Copied under mutex_ together with bakedIn, so a setLUT from another thread takes effect with
    // the next frame and not between two passes of this one.
    std::shared_ptr<MetalLUTFilter> lut;
    bool bakedIn = true;
    std::shared_ptr<ViewfinderEngine> viewfinder;
    // Cleared once deliver or a completion has it, so that fail does not answer it again.
    std::optional<MetalEngineCaptureRequest> request;
    // A failing frame signals its semaphore to return the texture to the pool; a completed one
    // passes it to the viewfinder.
    std::optional<ManagedTexture> viewfinderTexture;
    MetalEngine::HandOn handOn;  // empty: the caller waits for a write-back

    // Gives the buffer on now, once.
    void handOnNow()
    {
        // Emptied before the call, so a second handOnNow, or one after a completion has taken the
        // callback, does nothing.
        if (auto h = std::exchange(handOn, nullptr))
            h(buffer);
    }
};

MetalEngine::MetalEngine() : records_(defaultColorConversionRecords())
{
    captureScope_ = std::make_shared<gpu::CaptureScope>();
    captureScope_->setLabel("Process Video Frame");
}

MetalEngine::~MetalEngine()
{
    // Every request is answered exactly once: those still queued get none.
    for (auto &request : captureRequestQueue_.takeAll())
        if (request.handler)
            request.handler(nullptr);
}

bool MetalEngine::mpsSupported() const { return core::device()->supportsPerformanceShaders(); }

void MetalEngine::attachViewfinder(const std::shared_ptr<ViewfinderEngine> &viewfinder)
{
    std::lock_guard lock(mutex_);
    viewfinderEngine_ = viewfinder;
}

void MetalEngine::requestCapture(MetalEngineCaptureRequest request)
{
    // renderFrame takes one request per frame that gets as far as its plane textures, so several
    // requests spread over several frames.
    captureRequestQueue_.enqueueRequest(std::move(request));
}

void MetalEngine::setAnamorphicViewfinderState(const MetalRenderFilterType &type)
{
    std::shared_ptr<ViewfinderEngine> viewfinder;
    {
        std::lock_guard lock(mutex_);
        // The weak pointer is locked under the mutex and the calls below come after its release,
        // so a renderer that calls back into the engine does not block on mutex_.
        viewfinder = viewfinderEngine_.lock();
    }
    if (!viewfinder)
        return;
    const AnamorphicState state = anamorphicState(type);
    viewfinder->setAnamorphicState(state);
    if (auto renderer = viewfinder->viewfinderRenderer())
        renderer->setAnamorphicState(state);
    if (auto external = viewfinder->externalDisplayRenderer())
        external->markAnamorphicState(state);
}

void MetalEngine::setLUT(const std::shared_ptr<MetalLUTFilter> &filter, bool bakedIn)
{
    if (filter) {
        // The states are set before the filter is published in lutFilter_, so the frame thread
        // does not pick up a filter that was not updated. The two-target form takes luma first,
        // the order of the attachments in the in-place pass.
        filter->SingleTargetPointFilter::updatePipelineState(pointFilterChain_.currentRGBPixelFormat());
        filter->DualTargetPointFilter::updatePipelineState(pointFilterChain_.currentYPixelFormat(),
                                                           pointFilterChain_.currentRGBPixelFormat());
    }
    std::lock_guard lock(mutex_);
    lutFilter_ = filter;
    bakedInLUT_ = bakedIn;
}

void MetalEngine::clearLUT()
{
    std::lock_guard lock(mutex_);
    lutFilter_.reset();
}

void MetalEngine::enableColorProfile(ColorProfile type)
{
    // Removing first keeps repeated calls from stacking profiles, and for none the removal is the
    // whole job.
    pointFilterChain_.removeFilter<ColorProfileRenderFilter>();
    if (type == ColorProfile::none)
        return;
    pointFilterChain_.appendFilter(std::make_shared<ColorProfileRenderFilter>(type));
}

void MetalEngine::add(const std::vector<std::shared_ptr<MetalRenderFilter>> &preprocessFilters)
{
    for (const auto &f : preprocessFilters)
        preprocessEngine_.addFilter(f);
}

void MetalEngine::remove(const std::vector<std::shared_ptr<MetalRenderFilter>> &preprocessFilters)
{
    // Matches by identifier, so another object with the same identifier removes the filter too;
    // the elements must not be null.
    for (const auto &f : preprocessFilters)
        preprocessEngine_.removeFilter(f->identifier());
}

void MetalEngine::clearPreprocessFilters() { preprocessEngine_.removeAllFilters(); }

void MetalEngine::addFrameProcessor(const std::shared_ptr<FrameProcessor> &processor)
{
    std::lock_guard lock(mutex_);
    frameProcessors_.push_back(processor);
}

// Erases the first entry with this identifier. addFrameProcessor does not look for duplicates, so
// a processor added twice needs two removals.
void MetalEngine::removeFrameProcessor(const FrameProcessor &processor)
{
    const std::string id = processor.identifier();
    std::lock_guard lock(mutex_);
    auto it = std::find_if(frameProcessors_.begin(), frameProcessors_.end(),
                           [&](const auto &p) { return p->identifier() == id; });
    if (it != frameProcessors_.end())
        frameProcessors_.erase(it);
}

bool MetalEngine::hasFrameProcessor(const FrameProcessor &processor) const
{
    const std::string id = processor.identifier();
    std::lock_guard lock(mutex_);
    return std::any_of(frameProcessors_.begin(), frameProcessors_.end(),
                       [&](const auto &p) { return p->identifier() == id; });
}

void MetalEngine::waitForFrame()
{
    // The frame thread replaces the buffer while a caller on another thread waits:
    // the caller waits on its own reference, taken under the lock.
    std::shared_ptr<gpu::CommandBuffer> last;
    {
        std::lock_guard lock(lastCommandBufferMutex_);
        last = lastCommandBuffer_;
    }
    if (last)
        last->waitUntilCompleted();
}

void MetalEngine::prepareEngineIfNecessary(const media::PixelBuffer &buffer, const media::FormatDescription &description,
                                           const std::shared_ptr<MetalLUTFilter> &lut,
                                           const std::shared_ptr<ViewfinderEngine> &viewfinder)
{
    const std::pair<int, int> size{buffer.width(), buffer.height()};
    const std::uint32_t fourcc = buffer.pixelFormat();
    // Without colour information the input counts as REC_709, and the output keeps the input's
    // colour space unless the LUT names its own.
    const PixelBufferColorSpace input = getColorSpaceInfo(description).value_or(PixelBufferColorSpace::REC_709());
    const PixelBufferColorSpace output =
        lut && lut->lutSpecification().outputColorSpace ? *lut->lutSpecification().outputColorSpace : input;
    // A new LUT with the same output space does not trigger a rebuild and draws with the states
    // that setLUT gave it.
    if (currentInputColorSpace_ == input && currentOutputColorSpace_ == output && isPrepared_ &&
        lastPixelFormat_ == fourcc && lastFrameSize_ == size)
        return;

    lastFrameSize_ = size;
    lastPixelFormat_ = fourcc;
    currentInputColorSpace_ = input;
    currentOutputColorSpace_ = output;

    const auto [luma, chroma] = getMTLPixelFormats(fourcc);
    const gpu::PixelFormat working = workingFormat(fourcc);
    // The input's matrix decodes the camera planes and the output's encodes the way back, so a LUT
    // that changes the colour space gets planes that match its tags.
    records_ = makeColorConversionRecords(fourcc, input.yCbCrMatrix, output.yCbCrMatrix);

    yCbCrConverter_.SingleTargetPointFilter::updatePipelineState(working);
    yCbCrConverter_.DualTargetPointFilter::updatePipelineState(luma, working);
    if (lut) {
        lut->SingleTargetPointFilter::updatePipelineState(working);
        lut->DualTargetPointFilter::updatePipelineState(luma, working);
    }
    pointFilterChain_.updateRGBPipelineStates(working);
    pointFilterChain_.updateYRGBPipelineStates(luma, working);
    rgbYConverter_.updatePipelineState(luma, working);
    chromaSubsampler_.updatePipelineState(chroma);
    fastScaleRenderer_.updatePipelineState(working);

    frameLog().notice("Preparing buffers for {} {}x{}", media::fourCCText(description.mediaSubType),
                      description.dimensions.width, description.dimensions.height);
    textureCache_.reset();
    // Stays false while the resources are replaced, so a rebuild cut short from here on runs again
    // with the next frame.
    isPrepared_ = false;
    textureCache_ = std::make_shared<MetalTextureCache>();

    // The working texture is a colour attachment next to the luma plane, so it takes
    // the buffer's own size.
    const gpu::Size frameSize{std::size_t(buffer.width()), std::size_t(buffer.height()), 1};
    if (viewfinder)
        viewfinder->configure(frameSize, working, output);
    auto texture = core::device()->makeTexture(gpu::TextureDescriptor::texture2D(
        working, frameSize.width, frameSize.height, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
        gpu::StorageMode::privateStorage));
    workingRGBTexture_ = texture ? *texture : nullptr;
    // Both depend on the old size or the old records; they are built again when a recorded frame
    // needs them.
    recordingChromaTexture_.reset();
    lutRecordingPlan_.reset();
    isPrepared_ = true;
}

std::shared_ptr<gpu::Buffer> MetalEngine::lutRecordingPlan(const std::shared_ptr<MetalLUTFilter> &lut)
{
    // The plan is kept while filter, intensity and conversion records are the same. The weak
    // pointer keeps a freed filter from matching a new one at the same address.
    if (lutRecordingPlan_ && lutRecordingPlan_->lut.lock() == lut && lutRecordingPlan_->intensity == lut->intensity() &&
        lutRecordingPlan_->records == records_)
        return lutRecordingPlan_->buffer;
    // Stored with a null buffer before the work starts, so a LUT whose plan cannot be built is not
    // tried again for every frame, and renderFrame uses the passes for it.
    lutRecordingPlan_ = LUTRecordingPlan{lut, lut->intensity(), records_, nullptr};
    std::shared_ptr<gpu::Texture> table = lut->lutSpecification().lutTexture;
    if (!table)
        return nullptr;
    if (table->storageMode() == gpu::StorageMode::privateStorage) {
        // The CPU reads the table through a shared copy, made once per LUT.
        auto copy = core::device()->makeTexture(
            gpu::TextureDescriptor::texture3D(table->pixelFormat(), table->width(), table->height(), table->depth(),
                                              gpu::TextureUsage::shaderRead, gpu::StorageMode::shared));
        if (!copy || !gpu::copyAndWait(*core::device(), table, *copy))
            return nullptr;
        table = *copy;
    }
    const auto yCbCr = records_.yCbCr.toBytes();
    const auto rgbY = records_.rgbY.toBytes();
    const auto rgbCbCr = records_.rgbCbCr.toBytes();
    const LUTSamplingUniforms sampling = lut->samplingUniforms();
    const auto plan = gpu::lutRecording8Parameters(
        *table, yCbCr, rgbY, rgbCbCr, std::as_bytes(std::span<const LUTSamplingUniforms, 1>(&sampling, 1)));
    if (!plan)
        return nullptr;
    if (auto buffer = core::device()->makeBuffer(plan->data(), plan->size()))
        lutRecordingPlan_->buffer = *buffer;
    return lutRecordingPlan_->buffer;
}

void MetalEngine::receivedVideoFrame(const std::shared_ptr<media::PixelBuffer> &pixelBuffer,
                                     const media::FormatDescription &videoFormatDescription, media::Time timestamp,
                                     bool isRecording)
{
    // Without a callback renderFrame waits for a committed write-back, so the caller can read the
    // buffer when this returns.
    receivedVideoFrame(pixelBuffer, videoFormatDescription, timestamp, isRecording, nullptr);
}

void MetalEngine::receivedVideoFrame(const std::shared_ptr<media::PixelBuffer> &pixelBuffer,
                                     const media::FormatDescription &videoFormatDescription, media::Time timestamp,
                                     bool isRecording, HandOn handOn)
{
    // An unusable frame still gets its callback, with the buffer unchanged or null as it came, so
    // the caller is not left waiting.
    if (!pixelBuffer || !isSupportedVideoFormat(pixelBuffer->pixelFormat())) {
        if (handOn)
            handOn(pixelBuffer);
        return;
    }

    Frame frame;
    frame.handOn = std::move(handOn);
    frame.buffer = pixelBuffer;
    frame.timestamp = timestamp;
    frame.isRecording = isRecording;
    std::vector<std::shared_ptr<FrameProcessor>> processors;
    {
        std::lock_guard lock(mutex_);
        frame.lut = lutFilter_;
        frame.bakedIn = bakedInLUT_;
        frame.viewfinder = viewfinderEngine_.lock();
        // A copy, so the processors run without mutex_ held and may add or remove processors; the
        // change counts from the next frame.
        processors = frameProcessors_;
    }
    prepareEngineIfNecessary(*pixelBuffer, videoFormatDescription, frame.lut, frame.viewfinder);
    // Processors run before a pass is encoded for this frame, so they get the camera's pixels and
    // not the written-back ones.
    for (const auto &p : processors)
        p->process(*pixelBuffer);

    captureScope_->beginScope();
    renderFrame(frame);
    captureScope_->endScope();
    frame.handOnNow();  // unless the command buffer's completion took it
}

void MetalEngine::renderFrame(Frame &frame)
{
    media::PixelBuffer &buffer = *frame.buffer;
    // Whatever way the frame ends, a request it took is answered exactly once and a
    // viewfinder texture it took goes back to its pool.
    auto fail = [&](std::optional<MetalError> error) {
        if (frame.viewfinderTexture)
            frame.viewfinderTexture->semaphore->signal();
        if (frame.request && frame.request->handler)
            frame.request->handler(nullptr);
        if (error)
            frameLog().error("Render frame failed: {}", text(*error));
    };

    // Each queued recorded frame holds its camera buffer and the movie's writer until
    // its passes have run: beyond the bound the frame is dropped, not queued.
    if (frame.handOn && frame.isRecording && (pointFilterChain_.doesAnything() || frame.lut) &&
        recordedInFlight_->load() >= kMaxRecordedFramesInFlight) {
        // The count has reached the bound. The null buffer tells the caller that the frame is
        // dropped, and a queued capture request stays for a later frame, since none has been taken
        // yet.
        frameLog().debug("Dropped a recorded frame: {} frames wait for their passes", kMaxRecordedFramesInFlight);
        if (auto h = std::exchange(frame.handOn, nullptr))
            h(nullptr);
        return;
    }

    auto commandBuffer = core::preprocessQueue()->makeCommandBuffer();
    // Failures that go through fail leave frame.handOn set, so receivedVideoFrame passes the
    // camera buffer on after the return.
    if (!commandBuffer)
        return fail(MetalError::couldNotMakeCommandBuffer);

    const std::uint32_t fourcc = buffer.pixelFormat();
    if (!buffer.isPlanar() || !isSupportedYCbCrFormat(fourcc))
        return fail(MetalError::invalidFormat);
    const auto [lumaFormat, chromaFormat] = getMTLPixelFormats(fourcc);
    std::shared_ptr<gpu::Texture> yTexture, cbCrTexture;
    if (textureCache_) {
        // Plane 0 is luma and plane 1 interleaved chroma. The textures lie over the camera
        // buffer's own planes, so drawing into them changes the buffer that goes downstream.
        yTexture = textureCache_->createTexture(frame.buffer, 0, lumaFormat);
        cbCrTexture = textureCache_->createTexture(frame.buffer, 1, chromaFormat);
    }
    if (!yTexture || !cbCrTexture) {
        frameLog().error("Failed at {}", "makeYCbCrTextures(for:)");
        return fail(MetalError::couldNotCreateTexture);
    }

    // Taken after the planes are mapped, so a frame that fails before this leaves the request
    // queued for a later one.
    frame.request = captureRequestQueue_.dequeueRequest();

    const bool filtersActive = pointFilterChain_.doesAnything() || frame.lut != nullptr;
    const bool cumulative = pointFilterChain_.hasCumulativeFilter();
    const bool fullsizeExternal = frame.viewfinder && frame.viewfinder->externalDisplayRenderer() &&
                                  frame.viewfinder->wantsFullsizeExternalRendering();
    const bool wantedDownstream = frame.isRecording || frame.request.has_value();
    // Filtered pixels go into the camera buffer just when a recording or a capture will read them;
    // without filters the buffer already holds the wanted picture.
    const bool writeBack = filtersActive && wantedDownstream;
    // The full-size working texture is needed for cumulative filters, for a full-size external
    // display and as the RGB source of a write-back; otherwise the viewfinder's texture can be
    // drawn directly.
    const bool inPlace = cumulative || fullsizeExternal || writeBack;

    if (frame.viewfinder) {
        const double since = frame.timestamp.seconds() - frame.viewfinder->lastUpdateTimestamp().seconds();
        // One millisecond of slack absorbs jitter in the timestamps: at a nominal 33.3 ms a gap of
        // 32.5 ms still draws, while one of 16.7 ms skips the viewfinder.
        if (since >= frame.viewfinder->nominalMinFrameDuration() - 0.001)
            if (auto pool = frame.viewfinder->viewfinderTexturePool())
                frame.viewfinderTexture = pool->getUnusedTexture();
    }

    const std::shared_ptr<gpu::Texture> target =
        inPlace ? workingRGBTexture_ : (frame.viewfinderTexture ? frame.viewfinderTexture->texture : nullptr);
    if (!target) {
        // Nothing to draw into. Without an active filter the camera buffer is already
        // what a request asks for; otherwise the request gets none.
        if (frame.request && !filtersActive) {
            deliver(*frame.request, frame.buffer);
            frame.request.reset();
        }
        return fail(std::nullopt);
    }

    VideoRenderContext context{yTexture, cbCrTexture, target, records_.yCbCr, records_.rgbY, records_.rgbCbCr};
    const MetalLUTFilter *lut = frame.lut.get();

    // An 8-bit frame written back with a baked-in LUT and nothing else goes through one
    // kernel over the planes (within one code of the passes below); the viewfinder still
    // gets the looked-up colours in the working texture.
    std::shared_ptr<gpu::Buffer> recordingPlan;
    std::shared_ptr<gpu::ComputePipelineState> recordingState;
    // The conditions rule out what the kernel does not cover: point filters, a LUT that is shown
    // but not recorded, a full-size external image, 10-bit planes, and an intensity of 0, at which
    // the passes skip the lookup.
    if (onePassRecording_ && writeBack && frame.bakedIn && lut && lut->intensity() != 0.0f &&
        !pointFilterChain_.doesAnything() &&
        !fullsizeExternal && lumaFormat == gpu::PixelFormat::r8Unorm && target == workingRGBTexture_ &&
        target->pixelFormat() == gpu::PixelFormat::bgra8Unorm) {
        recordingState = core::computeState("lutRecording8Kernel");
        if (recordingState)
            recordingPlan = lutRecordingPlan(frame.lut);
        // The scratch chroma is kept between frames and made again when the chroma size differs.
        if (recordingPlan && (!recordingChromaTexture_ || recordingChromaTexture_->width() != cbCrTexture->width() ||
                              recordingChromaTexture_->height() != cbCrTexture->height())) {
            auto chroma = core::device()->makeTexture(gpu::TextureDescriptor::texture2D(
                chromaFormat, cbCrTexture->width(), cbCrTexture->height(),
                gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite, gpu::StorageMode::privateStorage));
            recordingChromaTexture_ = chroma ? *chroma : nullptr;
        }
        if (!recordingChromaTexture_)
            recordingPlan.reset();
    }

    // An 8-bit frame drawn for the viewfinder alone with nothing applied to it goes
    // through one kernel over the planes into the viewfinder's 8-bit texture (the
    // recording kernel's conversion, within one code of the conversion pass), of the
    // frame's size or, for a 4:2:0 frame of even sizes, half of it (a 4K frame's
    // 1080p viewfinder texture).
    std::shared_ptr<gpu::ComputePipelineState> conversionState;
    const auto sameSize = [&](const gpu::Texture &t, std::size_t w, std::size_t h) {
        return t.width() == w && t.height() == h;
    };
    // A 3840x2160 4:2:0 frame has 1920x1080 chroma, so a 1920x1080 target passes. In 4:2:2 the
    // chroma is as high as the luma and the third test fails.
    const bool halfSize = yTexture->width() % 2 == 0 && yTexture->height() % 2 == 0 &&
                          2 * cbCrTexture->height() == yTexture->height() &&
                          sameSize(*target, cbCrTexture->width(), cbCrTexture->height());
    if (onePassRecording_ && !recordingPlan && !inPlace && !lut && !pointFilterChain_.doesAnything() &&
        lumaFormat == gpu::PixelFormat::r8Unorm && target->pixelFormat() == gpu::PixelFormat::bgra8Unorm &&
        (halfSize || sameSize(*target, yTexture->width(), yTexture->height())))
        conversionState = core::computeState("yCbCr8ToBGRAKernel");

    if (conversionState) {
        auto compute = commandBuffer->makeComputeCommandEncoder();
        if (!compute)
            return fail(MetalError::couldNotMakeCommandEncoder);
        (*compute)->setLabel("Point Filter Encoder (Viewfinder Only)");
        (*compute)->setComputePipelineState(conversionState);
        (*compute)->setTexture(yTexture, 0);
        (*compute)->setTexture(cbCrTexture, 1);
        (*compute)->setTexture(target, 2);
        const auto record = records_.yCbCr.toBytes();
        (*compute)->setBytes(record.data(), record.size(), 0);
        // The grid is the chroma plane's: one thread takes a CbCr sample and the luma samples that
        // share it, four in 4:2:0.
        const auto groups = core::threadgroups(*conversionState, cbCrTexture->size());
        (*compute)->dispatchThreadgroups(groups.groupCount, groups.threadCount);
        (*compute)->endEncoding();
    } else if (recordingPlan) {
        auto compute = commandBuffer->makeComputeCommandEncoder();
        if (!compute)
            return fail(MetalError::couldNotMakeCommandEncoder);
        (*compute)->setLabel("LUT Recording Encoder");
        (*compute)->setComputePipelineState(recordingState);
        (*compute)->setTexture(yTexture, 0);
        (*compute)->setTexture(cbCrTexture, 1);
        (*compute)->setTexture(recordingChromaTexture_, 2);
        // The working texture keeps the looked-up colours wherever a viewfinder may
        // read it (its full-size image), as the passes would have left it.
        if (frame.viewfinder)
            (*compute)->setTexture(target, 3);
        (*compute)->setBuffer(recordingPlan, 0, 0);
        const auto groups = core::threadgroups(*recordingState, recordingChromaTexture_->size());
        (*compute)->dispatchThreadgroups(groups.groupCount, groups.threadCount);
        (*compute)->endEncoding();
        // The kernel reads the camera's chroma while it runs, so it writes into the scratch
        // texture, and this copy brings the result into the plane afterwards.
        auto blit = commandBuffer->makeBlitCommandEncoder();
        if (!blit)
            return fail(MetalError::couldNotMakeCommandEncoder);
        (*blit)->copy(recordingChromaTexture_, cbCrTexture);
        (*blit)->endEncoding();
    } else if (inPlace) {
        // Luma is loaded because the conversion reads it from the attachment.
        gpu::RenderPassDescriptor d = pass(yTexture, gpu::LoadAction::load,
                                           writeBack ? gpu::StoreAction::store : gpu::StoreAction::dontCare);
        d.colorAttachments[1].texture = target;
        // The conversion draws over the whole target, so its old contents need no loading.
        d.colorAttachments[1].loadAction = gpu::LoadAction::dontCare;
        d.colorAttachments[1].storeAction = gpu::StoreAction::store;
        auto encoder = commandBuffer->makeRenderCommandEncoder(d);
        if (!encoder)
            return fail(MetalError::couldNotMakeCommandEncoder);
        gpu::RenderCommandEncoder &e = **encoder;
        e.setLabel("Point Filter Encoder");
        yCbCrConverter_.encodeYRGB(e, context);
        pointFilterChain_.encodeYRGB(e, context);
        // The baked-in LUT comes before the RGB-to-Y draw, so that the luma written back carries
        // it.
        if (frame.bakedIn && lut)
            frame.lut->encodeYRGB(e, context);
        if (writeBack)
            rgbYConverter_.encodeYRGB(e, context);
        if (!frame.bakedIn && fullsizeExternal && lut)
            frame.lut->encodeYRGB(e, context);
        e.endEncoding();
    } else {
        auto encoder = commandBuffer->makeRenderCommandEncoder(
            pass(target, gpu::LoadAction::dontCare, gpu::StoreAction::store));
        if (!encoder)
            return fail(MetalError::couldNotMakeCommandEncoder);
        gpu::RenderCommandEncoder &e = **encoder;
        e.setLabel("Point Filter Encoder (Viewfinder Only)");
        yCbCrConverter_.encode(e, context);
        pointFilterChain_.encodeRGB(e, context);
        // Baked in or not, the LUT is drawn here, since this pass feeds the viewfinder and not the
        // camera buffer.
        if (lut)
            frame.lut->encode(e);
        e.endEncoding();
    }

    // Chroma needs a pass of its own: its plane is smaller than the attachments above, and the
    // finished RGB has to be read as a texture.
    if (writeBack && !recordingPlan) {
        auto encoder = commandBuffer->makeRenderCommandEncoder(
            pass(cbCrTexture, gpu::LoadAction::dontCare, gpu::StoreAction::store));
        if (!encoder)
            return fail(MetalError::couldNotMakeCommandEncoder);
        chromaSubsampler_.encode(**encoder, context);
        (*encoder)->endEncoding();
    }

    if (frame.bakedIn && lut && lut->lutSpecification().outputColorSpace)
        lut->lutSpecification().outputColorSpace->applyTo(buffer);

    if (frame.viewfinderTexture && inPlace) {
        auto encoder = commandBuffer->makeRenderCommandEncoder(
            pass(frame.viewfinderTexture->texture, gpu::LoadAction::dontCare, gpu::StoreAction::store));
        if (!encoder)
            return fail(MetalError::couldNotMakeCommandEncoder);
        fastScaleRenderer_.encode(**encoder, context);
        // A LUT that is not baked in is drawn into the viewfinder's texture alone. With
        // fullsizeExternal it is already in the working texture, and a second draw would apply it
        // twice.
        if (lut && !frame.bakedIn && !fullsizeExternal)
            frame.lut->encode(**encoder);
        (*encoder)->endEncoding();
    }

    gpu::CommandBuffer &cb = *commandBuffer;
    if (frame.viewfinderTexture) {
        std::weak_ptr<ViewfinderEngine> weak = frame.viewfinder;
        // The viewfinder draws on its own queue as soon as it has the texture, so the
        // texture goes over once this buffer has drawn it, not when it is scheduled.
        (void)cb.addCompletedHandler([weak, managed = *frame.viewfinderTexture, working = workingRGBTexture_,
                                      time = frame.timestamp](gpu::CommandBuffer &b) {
            auto viewfinder = weak.lock();
            // With the viewfinder gone or the buffer failed, the texture has no taker, so it goes
            // back to the pool here.
            if (!viewfinder || b.status() == gpu::CommandBufferStatus::error) {
                managed.semaphore->signal();
                return;
            }
            viewfinder->viewfinderBuffer().pushUpdatedTexture(managed);
            if ((viewfinder = weak.lock()))
                viewfinder->viewfinderBuffer().setFullRGBTexture(working);
            // The minimum-duration test of later frames reads this time; a frame that failed on
            // the GPU does not move it.
            if ((viewfinder = weak.lock()))
                viewfinder->setLastUpdateTimestamp(time);
        });
    }
    if (frame.request) {
        (void)cb.addCompletedHandler([request = std::move(*frame.request), buffer = frame.buffer](gpu::CommandBuffer &b) {
            // After a GPU error the buffer may hold a partly drawn picture, so the request gets
            // null.
            if (b.status() == gpu::CommandBufferStatus::error) {
                if (request.handler)
                    request.handler(nullptr);
                return;
            }
            deliver(request, buffer);
        });
        frame.request.reset();
    }
    // A written buffer goes on once the writing is complete: from the completion when
    // the caller handed a way on, else by waiting here, because the buffer goes on to
    // the movie writer and the still capture as soon as this call returns.
    const bool handOnAtCompletion = writeBack && frame.handOn;
    if (handOnAtCompletion) {
        // In flight until handed on, or until its completion is dropped unrun.
        struct InFlight {
            explicit InFlight(std::shared_ptr<std::atomic<std::size_t>> c) : count(std::move(c)) { ++*count; }
            ~InFlight() { end(); }
            void end()
            {
                // once() and the destructor both come here, and the exchange lets the count go
                // down a single time: 3 becomes 2 at the first call and stays 2 at the second.
                if (!ended.exchange(true))
                    --*count;
            }
            std::shared_ptr<std::atomic<std::size_t>> count;
            std::atomic<bool> ended{false};
        };
        // The counter is shared, so a completion that runs after the engine is gone still has it.
        auto inFlight = std::make_shared<InFlight>(recordedInFlight_);
        // The copies of once share this one callback, so the first to run empties it and a later
        // one hands nothing on.
        auto handOn = std::make_shared<HandOn>(std::exchange(frame.handOn, nullptr));
        const auto once = [handOn, inFlight, buffer = frame.buffer] {
            if (auto h = std::exchange(*handOn, nullptr))
                h(buffer);
            inFlight->end();
        };
        // The test stops at a handler that could not be added, so a buffer without its hand-on is
        // not committed.
        if (!cb.addCompletedHandler([once](gpu::CommandBuffer &) { once(); }) || !cb.commit()) {
            // The buffer never runs, so its completion never comes: the camera buffer is
            // as the camera made it and goes on now.
            frameLog().error("Render frame failed: {}", "the command buffer could not be committed");
            once();
            return;
        }
    } else if (!cb.commit()) {
        // If the caller gave a callback, it is still in frame.handOn here, and receivedVideoFrame
        // calls it.
        frameLog().error("Render frame failed: {}", "the command buffer could not be committed");
        return;
    }
    {
        // Published after the commit, because waitForFrame can count on completion just for a
        // committed buffer.
        std::lock_guard lock(lastCommandBufferMutex_);
        lastCommandBuffer_ = commandBuffer;
    }
    if (writeBack && !handOnAtCompletion)
        cb.waitUntilCompleted();
}

}  // namespace patinor
