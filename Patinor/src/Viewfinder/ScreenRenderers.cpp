/*
 * Puts finished pictures on screen: a viewfinder that shapes its drawable to each frame, and a
 * clean feed that fits the frame into an external display. Each drawFrame first settles the
 * drawable's size, then has drawStep encode the picture, then presents the drawable on the
 * caller's command buffer. drawStep chooses between a compute copy, a compute scale and a render
 * pass, and relies on the pipelines that ViewRenderer::configure builds. Sizes and anamorphic
 * states sit behind mutexes and are copied out before use.
 */
#include <Patinor/ScreenRenderers.h>

#include <Patinor/MetalCore.h>

#include "FrameEngine/Core.h"
#include "FrameEngine/FrameLog.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <algorithm>

namespace patinor {

namespace gpu = platform::gpu;

// ---- screen renderer ------------------------------------------------------------

ScreenRenderer::ScreenRenderer(std::shared_ptr<gpu::RenderView> view, MetalFilterType identifier)
    : view_(view), identifier_(identifier)
{
}

void ScreenRenderer::configure()
{
    auto v = view();
    if (!v)
        return;
    v->setDevice(MetalCore::shared().device());
    v->setColorPixelFormat(gpu::PixelFormat::bgra8Unorm);
    v->setContentMode(1);
    // shared_from_this needs a shared_ptr that already owns the renderer, so this cannot run from
    // the constructor.
    v->setDelegate(std::static_pointer_cast<gpu::RenderViewDelegate>(shared_from_this()));
}

bool ScreenRenderer::viewIsShowing() const
{
    auto v = view();
    return v && v->isVisible();
}

void ScreenRenderer::setupForManualDrawing()
{
    if (auto v = view()) {
        // Paused and without set-needs-display, the view draws only when code calls draw(), as
        // drawFrame does.
        v->setPaused(true);
        v->setEnableSetNeedsDisplay(false);
    }
}

void ScreenRenderer::setupForDrawLoop(int frameRate)
{
    if (auto v = view()) {
        // Set before the pause is lifted, so the loop starts at the new rate.
        v->setPreferredFramesPerSecond(frameRate);
        v->setPaused(false);
    }
}

void ScreenRenderer::setFrameRate(int rate)
{
    if (auto v = view())
        v->setPreferredFramesPerSecond(rate);
}

void ScreenRenderer::noteDrawableSize(bool empty, const char *what)
{
    if (!empty) {
        emptyLogged_.store(false);
        return;
    }
    // exchange returns the old flag, so a run of empty frames logs one line even if two threads
    // arrive together; a drawable with a size arms the notice again.
    if (!emptyLogged_.exchange(true))
        frameLog().notice("{}: the drawable has no size; nothing is drawn until it has one", what);
}

// ---- shared pipelines and drawing -----------------------------------------------

std::string_view displayColorSpaceName(DisplayColorSpace colorSpace)
{
    switch (colorSpace) {
    case DisplayColorSpace::itur709: return "ITU-R BT.709";
    case DisplayColorSpace::displayP3: return "Display P3";
    case DisplayColorSpace::itur2020: return "ITU-R BT.2020";
    case DisplayColorSpace::itur2100HLG: return "ITU-R BT.2100 HLG";
    }
    return "";
}

// Builds both pipelines before taking the lock, so a drawing thread that asks for one waits only
// for the two moves. A pipeline's format has to match the attachment it draws into, hence the view
// gets the same pixelFormat. If the view is gone, the pipelines are replaced all the same.
void ViewRenderer::configure(gpu::PixelFormat pixelFormat, std::optional<DisplayColorSpace> colorSpace, bool edr)
{
    auto defaultState = core::renderState("mapTextureDefault", "displayTexture", {pixelFormat});
    auto anamorphic = core::renderState("mapTextureCenteredAspectCrop", "displayTexture", {pixelFormat});
    {
        std::lock_guard lock(pipelineMutex_);
        default_ = std::move(defaultState);
        anamorphic_ = std::move(anamorphic);
    }
    auto v = viewForPipelines();
    if (!v)
        return;
    v->setColorPixelFormat(pixelFormat);
    v->layer()->setColorSpace(colorSpace ? std::string(displayColorSpaceName(*colorSpace)) : std::string());
    v->layer()->setWantsExtendedDynamicRangeContent(edr);
    v->setFramebufferOnly(!edr && pixelFormat == gpu::PixelFormat::bgra8Unorm);
}

std::shared_ptr<gpu::RenderPipelineState> ViewRenderer::defaultViewfinderPipeline() const
{
    std::lock_guard lock(pipelineMutex_);
    return default_;
}

std::shared_ptr<gpu::RenderPipelineState> ViewRenderer::anamorphicViewfinderPipeline() const
{
    std::lock_guard lock(pipelineMutex_);
    return anamorphic_;
}

namespace {

// Encodes one render pass of four strip vertices with no vertex buffer bound, so the vertex
// function has to derive the corners from the vertex index. `aspects` is null or points to two
// floats, input then output, which go to vertex indices 0 and 1. With a null state or no encoder,
// nothing is drawn.
void encodeDraw(gpu::CommandBuffer &cb, const gpu::RenderPassDescriptor &d, const TextureRef &texture,
                const std::shared_ptr<gpu::RenderPipelineState> &state, const char *label, const float *aspects)
{
    if (!state)
        return;
    auto encoder = cb.makeRenderCommandEncoder(d);
    if (!encoder)
        return;
    gpu::RenderCommandEncoder &e = **encoder;
    e.setLabel(label);
    e.setRenderPipelineState(state);
    if (aspects) {
        e.setVertexBytes(&aspects[0], 4, 0);
        e.setVertexBytes(&aspects[1], 4, 1);
    }
    e.setFragmentTexture(texture, 0);
    e.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, 1);
    e.endEncoding();
}

bool encodeOver(gpu::CommandBuffer &cb, const std::shared_ptr<gpu::ComputePipelineState> &state,
                const TextureRef &texture, const TextureRef &target);

// A picture of the target's size and format into it, texel for texel.
bool encodeCopy(gpu::CommandBuffer &cb, const TextureRef &texture, const TextureRef &target)
{
    // Built on first use and kept for the life of the program. If that build gave null it stays
    // null, each call returns false, and drawStep uses the render pass.
    static const auto state = core::computeState("copyKernel");
    return state && encodeOver(cb, state, texture, target);
}

// The default pipeline's picture between 8-bit textures of one format, as a compute
// pass; false (nothing encoded) for other formats.
bool encodeScaledBytes(gpu::CommandBuffer &cb, const TextureRef &texture, const TextureRef &target)
{
    const auto format = texture->pixelFormat();
    if (format != gpu::PixelFormat::bgra8Unorm && format != gpu::PixelFormat::rgba8Unorm)
        return false;
    static const auto state = core::computeState("scaleTextureKernel");
    return state && encodeOver(cb, state, texture, target);
}

// `state` over the target's texels, reading texture 0 and writing texture 1.
bool encodeOver(gpu::CommandBuffer &cb, const std::shared_ptr<gpu::ComputePipelineState> &state,
                const TextureRef &texture, const TextureRef &target)
{
    auto encoder = cb.makeComputeCommandEncoder();
    if (!encoder)
        return false;
    gpu::ComputeCommandEncoder &e = **encoder;
    e.setLabel("Default Viewfinder Encoder");
    e.setComputePipelineState(state);
    e.setTexture(texture, 0);
    e.setTexture(target, 1);
    // The grid follows the target, so the dispatch covers the target whatever size the source has.
    const auto groups = core::threadgroups(*state, target->size());
    e.dispatchThreadgroups(groups.groupCount, groups.threadCount);
    e.endEncoding();
    return true;
}

}  // namespace

void ViewRenderer::encodeDefaultViewfinder(gpu::CommandBuffer &cb, const gpu::RenderPassDescriptor &d,
                                           const TextureRef &texture) const
{
    encodeDraw(cb, d, texture, defaultViewfinderPipeline(), "Default Viewfinder Encoder", nullptr);
}

void ViewRenderer::encodeAnamorphicPhotoViewfinder(float inputAspect, float outputAspect, gpu::CommandBuffer &cb,
                                                   const gpu::RenderPassDescriptor &d, const TextureRef &texture) const
{
    const float aspects[2] = {inputAspect, outputAspect};
    encodeDraw(cb, d, texture, anamorphicViewfinderPipeline(), "Anamorphic Photo Viewfinder Encoder", aspects);
}

void ViewRenderer::drawStep(gpu::RenderView &view, gpu::CommandBuffer &cb, const TextureRef &texture,
                            AnamorphicState state)
{
    auto descriptor = view.currentRenderPassDescriptor();
    if (!descriptor)
        return;
    descriptor->colorAttachments[0].storeAction = gpu::StoreAction::store;
    // dontCare gives up the old contents, which works only while the picture covers the whole
    // attachment.
    descriptor->colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    // A picture of the drawable's size and format drawn with the default pipeline
    // samples every texel at its centre, which returns the texel: a copy draws the
    // same picture without the float round trip of the render pass (a compute copy,
    // which runs tile by tile with the overlay passes before it). Between 8-bit
    // pictures of one format of other sizes the same bilinear picture is scaled
    // straight from bytes to bytes (within a code of the render pass's).
    const auto &target = descriptor->colorAttachments[0].texture;
    if (target && target == texture)
        return;  // drawn there already (drawableFor)
    // The compute routes don't use the default pipeline but still ask for it, so a renderer
    // without pipelines draws nothing on either route. A photo state needs the anamorphic crop,
    // which no copy can give.
    if (state.kind != AnamorphicState::Kind::photo && target && texture &&
        target->pixelFormat() == texture->pixelFormat() && defaultViewfinderPipeline()) {
        // A helper that returns false has encoded nothing, so the render pass below never draws a
        // second time.
        if (target->size() == texture->size() ? encodeCopy(cb, texture, target)
                                              : encodeScaledBytes(cb, texture, target))
            return;
    }
    // The crop is told 4:3 in and 16:9 out, whatever the texture's real shape;
    // getScaledViewfinderSize uses the same 16:9 for the height.
    if (state.kind == AnamorphicState::Kind::photo)
        encodeAnamorphicPhotoViewfinder(4.0f / 3.0f, 16.0f / 9.0f, cb, *descriptor, texture);
    else
        encodeDefaultViewfinder(cb, *descriptor, texture);
}

// ---- viewfinder -----------------------------------------------------------------

ViewfinderRenderer::ViewfinderRenderer(std::shared_ptr<gpu::RenderView> view)
    : ScreenRenderer(std::move(view), MetalFilterType::viewfinder)
{
}

AnamorphicState ViewfinderRenderer::anamorphicState() const
{
    std::lock_guard lock(mutex_);
    return anamorphicState_;
}

void ViewfinderRenderer::setAnamorphicState(AnamorphicState state)
{
    std::lock_guard lock(mutex_);
    anamorphicState_ = state;
}

gpu::ViewSize ViewfinderRenderer::frameSize() const
{
    std::lock_guard lock(mutex_);
    return frameSize_;
}

void ViewfinderRenderer::drawableSizeWillChange(gpu::RenderView &view, gpu::ViewSize)
{
    // Layout runs on the main thread, where the frame size is read.
    std::lock_guard lock(mutex_);
    // Makes the next updateDrawableSize recompute even when the texture size and state are
    // unchanged.
    drawableSizeChanged_ = true;
    frameSize_ = view.frameSize();
}

// Fits the picture into the view as if turned by a quarter: picture width against view height,
// picture height against view width. Take 1920x1080, kind none, in a 390x844 view at scale 3: vw
// is 1170, vh 2532. The ratio 2532/1170 = 2.16 is not below 1.78, so k = 1170/1080 and the result
// is 2080x1170. A non-photo state with scale 1.33 makes w 2553.6; now 2.16 is below 2.36, k =
// 2532/2553.6, and the result is about 2532x1071.
gpu::ViewSize ViewfinderRenderer::getScaledViewfinderSize(gpu::Size textureSize, AnamorphicState state,
                                                          gpu::ViewSize viewSize, double screenScale)
{
    const double tw = double(textureSize.width), th = double(textureSize.height);
    const double w = state.kind == AnamorphicState::Kind::none ? tw : tw * double(state.scale);
    const double h = state.kind == AnamorphicState::Kind::photo ? tw / 1.7777777777777777 : th;
    const double vw = viewSize.width * screenScale, vh = viewSize.height * screenScale;
    // A view with no size gives 0/0 here; comparing NaN is false, k becomes 0, and
    // updateDrawableSize drops the zero result.
    const double k = vh / vw < w / h ? vh / w : vw / h;
    return {w * k, h * k};
}

void ViewfinderRenderer::updateDrawableSize(gpu::Size newSize, AnamorphicState state)
{
    gpu::ViewSize frame;
    {
        std::lock_guard lock(mutex_);
        // When drawableFor has already run this for the frame, the call from drawFrame ends here,
        // so the drawable is not resized after its texture was handed out.
        if (newSize == lastSize_ && state == lastAnamorphicState_ && !drawableSizeChanged_)
            return;
        drawableSizeChanged_ = false;
        lastSize_ = newSize;
        lastAnamorphicState_ = state;
        frame = frameSize_;
    }
    // The view is called with the mutex released, because a size change may call back into
    // drawableSizeWillChange, which takes the same mutex.
    auto v = view();
    if (!v)
        return;
    const gpu::ViewSize scaled = getScaledViewfinderSize(newSize, state, frame, v->screenScale());
    if (scaled.width > 0 && scaled.height > 0)
        v->setDrawableSize(scaled);
}

void ViewfinderRenderer::drawFrame(gpu::CommandBuffer &cb, const TextureRef &texture)
{
    auto v = view();
    if (!v || !texture)
        return;
    // The drawable takes the frame's shape before the frame is drawn into it: drawn
    // first, the first frame after a change of size or layout was stretched to the
    // drawable's old shape (a landscape picture squeezed into a portrait one).
    const AnamorphicState state = anamorphicState();
    updateDrawableSize(texture->size(), state);
    const bool empty = v->drawableSize().width == 0 || v->drawableSize().height == 0;
    noteDrawableSize(empty, "Viewfinder");
    if (empty)
        return;
    drawStep(*v, cb, texture, state);
    if (auto drawable = v->currentDrawable()) {
        (void)gpu::present(cb, drawable);
        v->draw();
    }
}

// Offers the drawable's own texture as the target of the frame's last pass. When drawFrame is then
// given that texture, drawStep finds nothing left to encode and the drawable is just presented.
// Null means the caller needs a texture of its own: there is no view, pipeline or drawable, the
// state is photo, or the drawable's size or format differs from the frame's.
TextureRef ViewfinderRenderer::drawableFor(const TextureRef &texture)
{
    auto v = view();
    const AnamorphicState state = anamorphicState();
    if (!v || !texture || state.kind == AnamorphicState::Kind::photo || !defaultViewfinderPipeline())
        return nullptr;
    updateDrawableSize(texture->size(), state);
    if (v->drawableSize().width == 0 || v->drawableSize().height == 0)
        return nullptr;
    const auto descriptor = v->currentRenderPassDescriptor();
    if (!descriptor)
        return nullptr;
    const auto &target = descriptor->colorAttachments[0].texture;
    return target && target->size() == texture->size() && target->pixelFormat() == texture->pixelFormat() ? target
                                                                                                         : nullptr;
}

// ---- clean feed -----------------------------------------------------------------

CleanFeedRenderer::CleanFeedRenderer(std::shared_ptr<gpu::RenderView> view)
    : ScreenRenderer(std::move(view), MetalFilterType::externalDisplay)
{
}

void CleanFeedRenderer::afterConfigure()
{
    setupForManualDrawing();
    // Qualified because ScreenRenderer has a configure of its own.
    ViewRenderer::configure(gpu::PixelFormat::bgra8Unorm, std::nullopt, false);
    if (auto v = view()) {
        std::lock_guard lock(mutex_);
        displayState_.viewSize = v->frameSize();
    }
}

CleanFeedRenderer::DisplayState CleanFeedRenderer::displayState() const
{
    std::lock_guard lock(mutex_);
    return displayState_;
}

void CleanFeedRenderer::markAnamorphicState(AnamorphicState state)
{
    std::lock_guard lock(mutex_);
    displayState_.anamorphicState = state;
    displayState_.needsUpdate = true;
}

void CleanFeedRenderer::updateDeviceOrientation(int orientation)
{
    std::lock_guard lock(mutex_);
    displayState_.deviceOrientation = orientation;
    displayState_.needsUpdate = true;
}

void CleanFeedRenderer::updateViewSize(gpu::ViewSize size)
{
    std::lock_guard lock(mutex_);
    displayState_.viewSize = size;
    displayState_.needsUpdate = true;
}

// Fits the picture upright, without the viewfinder's quarter turn: 1920x1080 in a 1280x800 view
// gives k = min(800/1080, 1280/1920) = 0.667 and a 1280x720 drawable. It changes the caller's copy
// of the state, which drawFrame merges back.
void CleanFeedRenderer::updateDrawableSize(gpu::Size textureSize, gpu::RenderView &view, DisplayState &state)
{
    if (!state.needsUpdate && state.lastTextureSize && *state.lastTextureSize == textureSize)
        return;
    const AnamorphicState a = state.anamorphicState;
    const double w = double(textureSize.width) * (a.kind == AnamorphicState::Kind::none ? 1.0 : double(a.scale));
    const double h = double(textureSize.height);
    const double k = std::min(state.viewSize.height / h, state.viewSize.width / w);
    // The view is thread-safe here: set at once instead of on the main thread.
    const bool accepted = view.setDrawableSize({w * k, h * k});
    noteDrawableSize(!accepted, "External display");
    if (!accepted)
        return;  // tried again at the next frame
    state.lastTextureSize = textureSize;
    state.needsUpdate = false;
}

void CleanFeedRenderer::drawFrame(gpu::CommandBuffer &cb, const TextureRef &texture)
{
    auto v = view();
    if (!v || !texture)
        return;
    DisplayState state = displayState();
    updateDrawableSize(texture->size(), *v, state);
    {
        std::lock_guard lock(mutex_);
        // The whole copy is not written back, since that would undo a view size, orientation or
        // anamorphic state set in the meantime.
        displayState_.lastTextureSize = state.lastTextureSize;
        displayState_.needsUpdate = displayState_.needsUpdate && state.needsUpdate;
    }
    const bool empty = v->drawableSize().width == 0 || v->drawableSize().height == 0;
    if (empty)
        return;
    drawStep(*v, cb, texture, state.anamorphicState);
    if (auto drawable = v->currentDrawable()) {
        (void)gpu::present(cb, drawable);
        v->draw();
    }
}

}  // namespace patinor
