#pragma once
// The capture framework's own surface for showing a texture: a render view that holds
// the texture to show and hands the drawing to a pluggable render context. It runs no
// display loop and draws only when its owner calls draw() after setting the texture.
//
// Thread rules: as the render view's (Platform/GPU/Drawable.h); the texture and the
// render context are read whole at each draw.

#include <Platform/GPU/Drawable.h>

#include <memory>
#include <mutex>

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

namespace camera {

class QCameraMetalViewRenderContext {
public:
    virtual ~QCameraMetalViewRenderContext() = default;
    // Draws the texture into the drawable and presents it.
    virtual void render(const std::shared_ptr<platform::gpu::Drawable> &drawable,
                        const std::shared_ptr<platform::gpu::Texture> &texture) = 0;
};

class QCameraMetalView final : public platform::gpu::RenderView {
public:
    // Framebuffer-only off, drawable following the view's size, no set-needs-display
    // drawing, paused.
    static std::shared_ptr<QCameraMetalView> make(platform::gpu::ViewSize frame,
                                                  std::shared_ptr<platform::gpu::Device> device,
                                                  double screenScale = 1.0);

    std::shared_ptr<platform::gpu::Texture> currentTexture() const;
    void setCurrentTexture(std::shared_ptr<platform::gpu::Texture> texture);
    std::shared_ptr<QCameraMetalViewRenderContext> renderContext() const;
    void setRenderContext(std::shared_ptr<QCameraMetalViewRenderContext> context);

protected:
    // The view's drawable, then the texture, then the render context: a missing one
    // stops the step and nothing is touched.
    void drawContent() override;

private:
    QCameraMetalView(platform::gpu::ViewSize frame, double screenScale) : RenderView(frame, screenScale) {}
    mutable std::mutex mutex_;
    std::shared_ptr<platform::gpu::Texture> currentTexture_;
    std::shared_ptr<QCameraMetalViewRenderContext> renderContext_;
};

}  // namespace camera
