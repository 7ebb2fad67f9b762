/*
 * Draws the latest camera texture into the view's drawable through an exchangeable render context.
 * Other code sets the texture and the context at any time under mutex_, and drawContent picks up
 * whatever is current when it runs. If the drawable, the texture or the context is missing, that
 * draw is skipped.
 */
#include <Camera/QCameraMetalView.h>

namespace camera {

namespace gpu = platform::gpu;

std::shared_ptr<QCameraMetalView> QCameraMetalView::make(gpu::ViewSize frame, std::shared_ptr<gpu::Device> device,
                                                         double screenScale)
{
    std::shared_ptr<QCameraMetalView> view(new QCameraMetalView(frame, screenScale));
    view->setDevice(std::move(device));
    view->setFramebufferOnly(false);
    view->setAutoResizeDrawable(true);
    view->setEnableSetNeedsDisplay(false);
    // Paused and with needs-display requests disabled, the view is left to be drawn on explicit
    // request.
    view->setPaused(true);
    return view;
}

std::shared_ptr<gpu::Texture> QCameraMetalView::currentTexture() const
{
    std::lock_guard lock(mutex_);
    return currentTexture_;
}

void QCameraMetalView::setCurrentTexture(std::shared_ptr<gpu::Texture> texture)
{
    std::lock_guard lock(mutex_);
    currentTexture_ = std::move(texture);
}

std::shared_ptr<QCameraMetalViewRenderContext> QCameraMetalView::renderContext() const
{
    std::lock_guard lock(mutex_);
    return renderContext_;
}

void QCameraMetalView::setRenderContext(std::shared_ptr<QCameraMetalViewRenderContext> context)
{
    std::lock_guard lock(mutex_);
    renderContext_ = std::move(context);
}

void QCameraMetalView::drawContent()
{
    auto drawable = currentDrawable();
    if (!drawable)
        return;
    // The accessors lock and release one after the other, so render runs without mutex_ held and
    // setters are not blocked by drawing. The local shared pointer keeps this texture alive even
    // if a new one is set meanwhile.
    auto texture = currentTexture();
    if (!texture)
        return;
    if (auto context = renderContext())
        context->render(drawable, texture);
}

}  // namespace camera
