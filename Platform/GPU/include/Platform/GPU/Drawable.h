#pragma once
// Drawables and the view that shows them, in place of the phone platform's Metal layer
// and Metal view.
//
// - A DrawableLayer hands out drawables: BGRA textures of its drawable size (shared
//   storage, render target and shader read), at most three at a time. Presenting a
//   drawable (CommandBuffer::present, or Drawable::present) hands it to the layer's
//   present handler, which a backend sets to show it: the Qt widget backend
//   (PlatformGPUWidgets) wraps the drawable's memory in an image and repaints; the
//   headless backend keeps the last presented drawable for tests.
// - A RenderView is the view: its frame size in points and screen scale, the drawable
//   size that follows them (auto-resize), the drawing switches of the platform's view
//   (paused, set-needs-display drawing, preferred frame rate, framebuffer-only), its
//   visibility, and the current drawable and render-pass descriptor of one drawing
//   cycle. draw() calls the delegate and ends the cycle.
//
// Thread rules: every member may be called from any thread. The delegate's
// drawableSizeWillChange runs on the thread that changed the size (the main thread
// for layout); draw runs on the caller of draw(). The present handler runs on the GPU
// queue's thread.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {

class Device;
class DrawableLayer;

// A size in points or pixels that may be fractional or empty.
struct ViewSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const ViewSize &, const ViewSize &) = default;
    bool isEmpty() const { return !(width > 0.0) || !(height > 0.0); }
};

class Drawable : public std::enable_shared_from_this<Drawable> {
public:
    const std::shared_ptr<Texture> &texture() const { return texture_; }
    // The pixels, rows of bytesPerRow() bytes (B G R A), for a backend that shows them.
    const std::byte *pixels() const;
    std::size_t bytesPerRow() const;
    // Hands the drawable to its layer's present handler (once; later calls do nothing).
    void present();
    bool isPresented() const;

    Drawable(std::shared_ptr<Texture> texture, std::weak_ptr<DrawableLayer> layer);

private:
    std::shared_ptr<Texture> texture_;
    std::weak_ptr<DrawableLayer> layer_;
    mutable std::mutex mutex_;
    bool presented_ = false;
};

// Adds a completed handler that presents the drawable when the buffer completes
// without error.
std::expected<void, GPUError> present(CommandBuffer &commandBuffer, const std::shared_ptr<Drawable> &drawable);

class DrawableLayer : public std::enable_shared_from_this<DrawableLayer> {
public:
    using PresentHandler = std::function<void(const std::shared_ptr<Drawable> &)>;
    static constexpr std::size_t kMaximumDrawableCount = 3;

    static std::shared_ptr<DrawableLayer> make(std::shared_ptr<Device> device);

    // Pixels; whole numbers, as the layer allocates them.
    Size drawableSize() const;
    void setDrawableSize(Size size);
    PixelFormat pixelFormat() const;
    void setPixelFormat(PixelFormat format);
    double contentsScale() const;
    void setContentsScale(double scale);
    // The colour space name the picture is tagged with (empty: the display's own).
    std::string colorSpace() const;
    void setColorSpace(std::string name);
    bool wantsExtendedDynamicRangeContent() const;
    void setWantsExtendedDynamicRangeContent(bool wants);

    // A drawable of the current size, or null when the size is empty or all three
    // are in use (presented but still shown, or still being drawn). Never waits.
    std::shared_ptr<Drawable> nextDrawable();

    void setPresentHandler(PresentHandler handler);
    // The last presented drawable (the headless backend's picture).
    std::shared_ptr<Drawable> lastPresented() const;
    // How many drawables were presented, each counted after the present handler ran.
    std::size_t presentedCount() const;

private:
    friend class Drawable;
    explicit DrawableLayer(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    void presented(const std::shared_ptr<Drawable> &drawable);

    std::shared_ptr<Device> device_;
    mutable std::mutex mutex_;
    Size drawableSize_{0, 0, 1};
    PixelFormat pixelFormat_ = PixelFormat::bgra8Unorm;
    double contentsScale_ = 1.0;
    std::string colorSpace_;
    bool edr_ = false;
    std::vector<std::shared_ptr<Drawable>> drawables_;
    PresentHandler presentHandler_;
    std::shared_ptr<Drawable> lastPresented_;
    std::size_t presentedCount_ = 0;
};

class RenderView;

class RenderViewDelegate {
public:
    virtual ~RenderViewDelegate() = default;
    virtual void drawableSizeWillChange(RenderView &view, ViewSize size) = 0;
    virtual void draw(RenderView &view) = 0;
};

class RenderView : public std::enable_shared_from_this<RenderView> {
public:
    // A view of `frameSize` points shown at `screenScale` pixels per point, attached
    // to a window and visible.
    static std::shared_ptr<RenderView> make(ViewSize frameSize = {}, double screenScale = 1.0);
    virtual ~RenderView() = default;

    const std::shared_ptr<DrawableLayer> &layer() const { return layer_; }
    std::shared_ptr<Device> device() const;
    void setDevice(std::shared_ptr<Device> device);

    ViewSize frameSize() const;
    // Lays the view out: with auto-resize the drawable follows (frame x scale, each
    // side rounded) and the delegate hears of the new drawable size.
    void setFrameSize(ViewSize size);
    double screenScale() const;
    void setScreenScale(double scale);
    bool isHidden() const;
    void setHidden(bool hidden);
    // Whether the view is in a window (has a superview).
    bool hasSuperview() const;
    void setHasSuperview(bool has);
    // Whether drawing here would show anything: in a window, not hidden, a non-empty frame.
    bool isVisible() const;

    Size drawableSize() const { return layer_->drawableSize(); }
    // Sets the layer's drawable size (pixels; fractions truncated, as the layer keeps
    // whole pixels). Refused (false, nothing changes) for empty or negative sizes.
    bool setDrawableSize(ViewSize size);

    PixelFormat colorPixelFormat() const { return layer_->pixelFormat(); }
    void setColorPixelFormat(PixelFormat format) { layer_->setPixelFormat(format); }
    bool autoResizeDrawable() const;
    void setAutoResizeDrawable(bool on);
    bool framebufferOnly() const;
    void setFramebufferOnly(bool on);
    bool enableSetNeedsDisplay() const;
    void setEnableSetNeedsDisplay(bool on);
    bool isPaused() const;
    void setPaused(bool paused);
    int preferredFramesPerSecond() const;
    void setPreferredFramesPerSecond(int rate);
    bool isOpaque() const;
    void setOpaque(bool opaque);
    // 1: scale to fit, keeping the aspect ratio.
    int contentMode() const;
    void setContentMode(int mode);

    void setDelegate(std::weak_ptr<RenderViewDelegate> delegate);
    std::shared_ptr<RenderViewDelegate> delegate() const;

    // The drawable of this drawing cycle (taken from the layer on first use), or null.
    std::shared_ptr<Drawable> currentDrawable();
    // A pass over the current drawable (load clear, store), or none without one.
    std::optional<RenderPassDescriptor> currentRenderPassDescriptor();
    // One drawing cycle: drawContent() (the delegate's draw by default), then the
    // cycle ends and the next one takes a new drawable.
    void draw();
    std::size_t drawCount() const;

protected:
    RenderView(ViewSize frameSize, double screenScale);
    virtual void drawContent();

private:
    void resizeDrawable(ViewSize frame, double scale, std::unique_lock<std::mutex> &lock);

    std::shared_ptr<DrawableLayer> layer_;
    mutable std::mutex mutex_;
    std::shared_ptr<Device> device_;
    ViewSize frameSize_;
    double screenScale_ = 1.0;
    bool hidden_ = false, superview_ = true;
    bool autoResize_ = true, framebufferOnly_ = true, setNeedsDisplay_ = true, paused_ = false, opaque_ = true;
    int preferredFramesPerSecond_ = 60;
    int contentMode_ = 0;
    std::weak_ptr<RenderViewDelegate> delegate_;
    std::shared_ptr<Drawable> currentDrawable_;
    std::size_t drawCount_ = 0;
};

}  // namespace platform::gpu
