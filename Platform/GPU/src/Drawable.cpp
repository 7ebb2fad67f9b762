/*
 * Recycles a bounded set of textures as drawables and ties them to a view that a delegate draws
 * into. The view takes a drawable from its layer on first request and keeps it until the draw
 * ends. Presenting it, directly or when a command buffer completes, reports it to the layer, which
 * records it and calls the present handler. Reference counts steer the reuse: a texture is free
 * once the layer's list holds the only reference to its drawable. Drawable, layer and view each
 * have their own mutex, released before a delegate or handler runs so that it can call back in.
 * Where two are held, the view's is taken before the layer's.
 */
#include <Platform/GPU/Drawable.h>

#include "Internal.h"

#include <Platform/GPU/Device.h>

#include <cmath>

namespace platform::gpu {

// ---- drawable -------------------------------------------------------------------

Drawable::Drawable(std::shared_ptr<Texture> texture, std::weak_ptr<DrawableLayer> layer)
    : texture_(std::move(texture)), layer_(std::move(layer))
{
}

// Hold the drawable while reading through this pointer: once the layer's reference is the only one
// left, nextDrawable may give the same texture out for another frame.
const std::byte *Drawable::pixels() const { return detail::ResourceAccess::access(*texture_).texelAddress(0, 0); }

std::size_t Drawable::bytesPerRow() const { return texture_->bytesPerRow(); }

void Drawable::present()
{
    {
        std::lock_guard lock(mutex_);
        if (presented_)
            return;
        // Set under the lock, so of two threads presenting at once only one reaches the layer. The
        // lock is dropped before the layer is called, since the present handler may ask this
        // drawable isPresented().
        presented_ = true;
    }
    // The layer's list owns its drawables, so they refer back weakly to avoid a cycle. If the
    // layer is gone, the drawable is merely marked as presented.
    if (auto layer = layer_.lock())
        layer->presented(shared_from_this());
}

bool Drawable::isPresented() const
{
    std::lock_guard lock(mutex_);
    return presented_;
}

std::expected<void, GPUError> present(CommandBuffer &commandBuffer, const std::shared_ptr<Drawable> &drawable)
{
    // No drawable counts as success, so the result of currentDrawable() can be passed on
    // unchecked.
    if (!drawable)
        return {};
    // The captured reference keeps the use count above one, so the layer can't recycle the texture
    // while the handler still waits for the buffer.
    return commandBuffer.addCompletedHandler([drawable](CommandBuffer &buffer) {
        // A buffer that ends in any other status leaves the drawable unpresented, and the last
        // presented picture stays as it was.
        if (buffer.status() == CommandBufferStatus::completed)
            drawable->present();
    });
}

// ---- layer ----------------------------------------------------------------------

std::shared_ptr<DrawableLayer> DrawableLayer::make(std::shared_ptr<Device> device)
{
    // The layer has to be owned by a shared_ptr: nextDrawable passes weak_from_this() to its
    // drawables, which would otherwise find no layer to present to.
    return std::shared_ptr<DrawableLayer>(new DrawableLayer(std::move(device)));
}

Size DrawableLayer::drawableSize() const
{
    std::lock_guard lock(mutex_);
    return drawableSize_;
}

void DrawableLayer::setDrawableSize(Size size)
{
    std::lock_guard lock(mutex_);
    if (size == drawableSize_)
        return;
    drawableSize_ = Size{size.width, size.height, 1};
    drawables_.clear();  // those in use stay valid with their holders
}

PixelFormat DrawableLayer::pixelFormat() const
{
    std::lock_guard lock(mutex_);
    return pixelFormat_;
}

void DrawableLayer::setPixelFormat(PixelFormat format)
{
    std::lock_guard lock(mutex_);
    if (format == pixelFormat_)
        return;
    pixelFormat_ = format;
    // The pooled textures have the old format. Drawables still in use leave the list too, so they
    // no longer count towards the maximum.
    drawables_.clear();
}

double DrawableLayer::contentsScale() const
{
    std::lock_guard lock(mutex_);
    return contentsScale_;
}

void DrawableLayer::setContentsScale(double scale)
{
    std::lock_guard lock(mutex_);
    contentsScale_ = scale;
}

std::string DrawableLayer::colorSpace() const
{
    std::lock_guard lock(mutex_);
    return colorSpace_;
}

void DrawableLayer::setColorSpace(std::string name)
{
    std::lock_guard lock(mutex_);
    colorSpace_ = std::move(name);
}

bool DrawableLayer::wantsExtendedDynamicRangeContent() const
{
    std::lock_guard lock(mutex_);
    return edr_;
}

void DrawableLayer::setWantsExtendedDynamicRangeContent(bool wants)
{
    std::lock_guard lock(mutex_);
    edr_ = wants;
}

std::shared_ptr<Drawable> DrawableLayer::nextDrawable()
{
    std::lock_guard lock(mutex_);
    if (drawableSize_.width == 0 || drawableSize_.height == 0 || !device_)
        return nullptr;
    // A drawable only the layer holds is free again.
    for (auto &d : drawables_)
        if (d.use_count() == 1) {
            // Keeps the texture but wraps it in a new Drawable, because presented_ is never reset
            // and an old one could not be presented again. lastPresented_ also counts as a holder,
            // so the picture last shown isn't drawn over until another is presented.
            d = std::make_shared<Drawable>(d->texture(), weak_from_this());
            return d;
        }
    // With every drawable in use this returns null at once instead of waiting; callers have to
    // cope with a skipped frame.
    if (drawables_.size() >= kMaximumDrawableCount)
        return nullptr;
    auto texture = device_->makeTexture(TextureDescriptor::texture2D(
        pixelFormat_, drawableSize_.width, drawableSize_.height,
        TextureUsage::renderTarget | TextureUsage::shaderRead | TextureUsage::shaderWrite, StorageMode::shared));
    if (!texture)
        return nullptr;
    (*texture)->setLabel("Drawable");
    drawables_.push_back(std::make_shared<Drawable>(std::move(*texture), weak_from_this()));
    return drawables_.back();
}

void DrawableLayer::setPresentHandler(PresentHandler handler)
{
    std::lock_guard lock(mutex_);
    presentHandler_ = std::move(handler);
}

std::shared_ptr<Drawable> DrawableLayer::lastPresented() const
{
    std::lock_guard lock(mutex_);
    return lastPresented_;
}

std::size_t DrawableLayer::presentedCount() const
{
    std::lock_guard lock(mutex_);
    return presentedCount_;
}

void DrawableLayer::presented(const std::shared_ptr<Drawable> &drawable)
{
    PresentHandler handler;
    {
        std::lock_guard lock(mutex_);
        lastPresented_ = drawable;
        // Copied so that it can run without the lock: a handler may then call lastPresented() or
        // even replace itself. While it runs, lastPresented() already gives the new drawable.
        handler = presentHandler_;
    }
    if (handler)
        handler(drawable);
    // Counted once the display has it (a widget's handler draws it for the screen
    // first): a reader that waits for the count then finds the picture there.
    std::lock_guard lock(mutex_);
    ++presentedCount_;
}

// ---- view -----------------------------------------------------------------------

RenderView::RenderView(ViewSize frameSize, double screenScale)
    : layer_(DrawableLayer::make(Device::systemDefault())), device_(Device::systemDefault())
{
    std::unique_lock lock(mutex_);
    screenScale_ = screenScale;
    layer_->setContentsScale(screenScale);
    frameSize_ = frameSize;
    resizeDrawable(frameSize, screenScale, lock);
}

std::shared_ptr<RenderView> RenderView::make(ViewSize frameSize, double screenScale)
{
    return std::shared_ptr<RenderView>(new RenderView(frameSize, screenScale));
}

std::shared_ptr<Device> RenderView::device() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

void RenderView::setDevice(std::shared_ptr<Device> device)
{
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

ViewSize RenderView::frameSize() const
{
    std::lock_guard lock(mutex_);
    return frameSize_;
}

// Expects the lock to be held and returns with it held, but releases it around the delegate call.
// Other threads may change the view in that gap, so callers shouldn't rely on values read before.
void RenderView::resizeDrawable(ViewSize frame, double scale, std::unique_lock<std::mutex> &lock)
{
    if (!autoResize_ || frame.isEmpty())
        return;
    // Rounded to whole pixels: a frame of 33.3 by 20 at scale 1.5 gives 49.95 by 30, so 50 by 30.
    // A side that rounds to 0 makes nextDrawable return null.
    const ViewSize pixels{std::round(frame.width * scale), std::round(frame.height * scale)};
    const Size size{std::size_t(pixels.width), std::size_t(pixels.height), 1};
    if (size == layer_->drawableSize())
        return;
    layer_->setDrawableSize(size);
    auto delegate = delegate_.lock();
    lock.unlock();
    // The layer already has the new size when the delegate hears of it.
    if (delegate)
        delegate->drawableSizeWillChange(*this, pixels);
    lock.lock();
}

void RenderView::setFrameSize(ViewSize size)
{
    std::unique_lock lock(mutex_);
    frameSize_ = size;
    resizeDrawable(size, screenScale_, lock);
}

double RenderView::screenScale() const
{
    std::lock_guard lock(mutex_);
    return screenScale_;
}

void RenderView::setScreenScale(double scale)
{
    std::unique_lock lock(mutex_);
    screenScale_ = scale;
    layer_->setContentsScale(scale);
    resizeDrawable(frameSize_, scale, lock);
}

// The setters only store the flag. Turning autoResizeDrawable on, for instance, resizes nothing
// until the next setFrameSize or setScreenScale.
#define VANTOR_VIEW_FLAG(getter, setter, member)                                                                      \
    bool RenderView::getter() const                                                                                   \
    {                                                                                                                 \
        std::lock_guard lock(mutex_);                                                                                 \
        return member;                                                                                                \
    }                                                                                                                 \
    void RenderView::setter(bool on)                                                                                  \
    {                                                                                                                 \
        std::lock_guard lock(mutex_);                                                                                 \
        member = on;                                                                                                  \
    }
VANTOR_VIEW_FLAG(isHidden, setHidden, hidden_)
VANTOR_VIEW_FLAG(hasSuperview, setHasSuperview, superview_)
VANTOR_VIEW_FLAG(autoResizeDrawable, setAutoResizeDrawable, autoResize_)
VANTOR_VIEW_FLAG(framebufferOnly, setFramebufferOnly, framebufferOnly_)
VANTOR_VIEW_FLAG(enableSetNeedsDisplay, setEnableSetNeedsDisplay, setNeedsDisplay_)
VANTOR_VIEW_FLAG(isPaused, setPaused, paused_)
VANTOR_VIEW_FLAG(isOpaque, setOpaque, opaque_)
#undef VANTOR_VIEW_FLAG

bool RenderView::isVisible() const
{
    std::lock_guard lock(mutex_);
    return superview_ && !hidden_ && !frameSize_.isEmpty();
}

bool RenderView::setDrawableSize(ViewSize size)
{
    // Checked before the casts below, as converting a NaN or out-of-range double to an integer is
    // undefined.
    if (size.isEmpty() || !std::isfinite(size.width) || !std::isfinite(size.height) || size.width > 1e9 ||
        size.height > 1e9)
        return false;
    // Fractions are cut off, not rounded: 640.9 becomes 640, and 0.5 becomes 0 and is refused. The
    // delegate isn't told of a size set here.
    const Size pixels{std::size_t(size.width), std::size_t(size.height), 1};
    if (pixels.width == 0 || pixels.height == 0)
        return false;
    layer_->setDrawableSize(pixels);
    return true;
}

int RenderView::preferredFramesPerSecond() const
{
    std::lock_guard lock(mutex_);
    return preferredFramesPerSecond_;
}

void RenderView::setPreferredFramesPerSecond(int rate)
{
    std::lock_guard lock(mutex_);
    preferredFramesPerSecond_ = rate;
}

int RenderView::contentMode() const
{
    std::lock_guard lock(mutex_);
    return contentMode_;
}

void RenderView::setContentMode(int mode)
{
    std::lock_guard lock(mutex_);
    contentMode_ = mode;
}

void RenderView::setDelegate(std::weak_ptr<RenderViewDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<RenderViewDelegate> RenderView::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<Drawable> RenderView::currentDrawable()
{
    std::lock_guard lock(mutex_);
    // Repeated calls within one draw get the same drawable, even if the layer is resized
    // meanwhile. A null result isn't kept, so the next call tries again.
    if (!currentDrawable_)
        currentDrawable_ = layer_->nextDrawable();
    return currentDrawable_;
}

std::optional<RenderPassDescriptor> RenderView::currentRenderPassDescriptor()
{
    // Called before taking any lock, since currentDrawable() locks the same mutex.
    auto drawable = currentDrawable();
    if (!drawable)
        return std::nullopt;
    RenderPassDescriptor d;
    d.colorAttachments[0].texture = drawable->texture();
    // A recycled texture still holds an earlier picture, hence the clear.
    d.colorAttachments[0].loadAction = LoadAction::clear;
    d.colorAttachments[0].storeAction = StoreAction::store;
    return d;
}

void RenderView::drawContent()
{
    if (auto d = delegate())
        d->draw(*this);
}

void RenderView::draw()
{
    drawContent();
    std::lock_guard lock(mutex_);
    // Lets go of the drawable so that the next draw asks the layer for another; whoever is to
    // present it must hold a reference by now. The draw is counted even without a delegate.
    currentDrawable_.reset();
    ++drawCount_;
}

std::size_t RenderView::drawCount() const
{
    std::lock_guard lock(mutex_);
    return drawCount_;
}

}  // namespace platform::gpu
